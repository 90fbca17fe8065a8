// app/archive/moved_archive_folder.cpp: finding a moved archive folder.
#include "app/archive/moved_archive_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "archive/archive_manifest.h"
#include "platform/crypto/sha256.h"

namespace zelto {

namespace {

using SizeTable = std::map<std::string, std::int64_t>;

// An empty file gives an empty string, not nullopt: inserting nothing marks the output stream as
// failed, while only the input is tested.
std::optional<std::string> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// Extra files in candidate do not matter; it needs each expected name with the same size.
bool holdsAll(const SizeTable& candidate, const SizeTable& expected) {
  if (candidate.empty()) return false;
  for (const auto& [name, size] : expected) {
    auto it = candidate.find(name);
    if (it == candidate.end() || it->second != size) return false;
  }
  return true;
}

}  // namespace

// Looks only at folders directly in the parent of archivePath. A manifest with the known hash
// settles it at once; otherwise names and sizes decide, and only if exactly one folder fits, since
// two matches could not be told apart.
std::optional<std::string> findMovedArchiveFolder(const std::string& archivePath,
                                                  const std::optional<std::string>& manifestHash,
                                                  const std::vector<ExpectedFile>& expected) {
  if (expected.empty()) return std::nullopt;
  SizeTable want;
  for (const auto& [name, size] : expected) want.emplace(name, size);
  std::filesystem::path parent = std::filesystem::path(archivePath).parent_path();
  std::error_code ec;
  std::filesystem::directory_iterator it(parent, ec);
  if (ec) return std::nullopt;
  bool useHash = manifestHash && !manifestHash->empty();
  std::vector<std::string> matches;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::filesystem::path folder = it->path();
    if (folder.filename().string().starts_with('.')) continue;
    std::error_code typeError;
    if (!it->is_directory(typeError) || typeError) continue;
    // A folder without a readable manifest is no candidate, even if its files would match.
    std::optional<std::string> bytes = readBytes(folder / ArchiveManifest::fileName);
    if (!bytes) continue;
    if (useHash && sha256Hex(*bytes) == *manifestHash) return folder.string();
    std::optional<ArchiveManifest> manifest = ArchiveManifest::read(folder);
    if (!manifest) continue;
    SizeTable have;
    for (const ArchiveManifest::File& f : manifest->files) {
      // Only last names are compared: raw/IMG_1.CR3 counts as IMG_1.CR3, and of two files with one
      // name emplace keeps the first.
      have.emplace(std::filesystem::path(f.path).filename().string(), f.size);
    }
    if (holdsAll(have, want)) matches.push_back(folder.string());
  }
  if (matches.size() == 1) return matches.front();
  return std::nullopt;
}

}  // namespace zelto
