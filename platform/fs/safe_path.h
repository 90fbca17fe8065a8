// platform/fs/safe_path.h: joining paths that come from input.
//
// A name from a file, a template or the user ("../../etc", "/abs", "a/b")
// must never address anything outside the folder it is meant for. The join
// is lexical (no symbolic links are followed and nothing is touched on
// disk), so it is cheap and gives the same answer for paths that do not
// exist yet.
//
// Example:
//   joinInside("/cards/out", "2026/2026-03-01")  // "/cards/out/2026/2026-03-01"
//   joinInside("/cards/out", "../x")             // throws FsError::escapesBase
#pragma once

#include <filesystem>
#include <string_view>

namespace zelto {

/// `base` / `relative`, normalised. Throws FsError::escapesBase when
/// `relative` is absolute, empty, contains a NUL byte, or would leave
/// `base` through "..".
std::filesystem::path joinInside(const std::filesystem::path& base, std::string_view relative);

/// True when `path` is `folder` itself or lies inside it, comparing whole
/// components of the normalised paths, case-sensitively ("/Photos/Older" is
/// not inside "/Photos/Old"). Nothing is inside an empty folder path.
bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace zelto
