// platform/fs/file_facts.h: the facts of one file that caches key on.
//
// Preview and analysis caches stay valid only while a source file's
// modification time (in nanoseconds since 1970) and size are unchanged, so
// the time keeps the file system's full precision.
//
// Example:
//   if (auto f = fileFacts(path)) use(f->mtimeNanos, f->size);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zelto {

struct FileFacts {
  std::int64_t mtimeNanos = 0;  // modification time, ns since 1970-01-01 UTC
  std::uint64_t size = 0;       // bytes; 0 for folders
  bool isDirectory = false;
  bool isRegularFile = false;

  bool operator==(const FileFacts&) const = default;
};

/// The facts of `path` (following symbolic links), or nullopt when it does
/// not exist. Throws FsError for other failures (permission denied on a
/// parent folder, I/O errors).
std::optional<FileFacts> fileFacts(const std::filesystem::path& path);

}  // namespace zelto
