/*
 * Decides by path text alone whether a name stays inside a folder. joinInside walks the normalised
 * relative path and counts its depth, while isInsideFolder compares two normalised paths component
 * by component.
 */
#include "platform/fs/safe_path.h"

#include <string>

#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

[[noreturn]] void escapes(const std::filesystem::path& base, std::string_view relative) {
  throw FsError(FsError::Case::escapesBase, base,
                "The name \"" + std::string(relative) + "\" would leave the folder \"" +
                    base.string() + "\"");
}

}  // namespace

std::filesystem::path joinInside(const std::filesystem::path& base, std::string_view relative) {
  // C path calls stop at a NUL, so the name checked would differ from the name opened.
  if (relative.empty() || relative.find('\0') != std::string_view::npos) escapes(base, relative);
  std::filesystem::path rel(relative);
  if (rel.is_absolute() || rel.has_root_name()) escapes(base, relative);
  // Depth below the base: "a/../../x" normalises to "../x", whose first part takes it to -1, while
  // "a/b/../../c" is just "c".
  int depth = 0;
  for (const auto& part : rel.lexically_normal()) {
    if (part == "..") {
      if (--depth < 0) escapes(base, relative);
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return (base / rel).lexically_normal();
}

bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.lexically_normal();
  auto f = folder.lexically_normal();
  if (f.empty()) return false;  // an empty folder holds nothing
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // trailing separator of "/a/b/"
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

}  // namespace zelto
