// export/export_writer.h: turning a finished bitmap into a file under its
// final name, never leaving half a file.
//
// The bitmap is encoded in memory with its metadata, written under a
// hidden temporary name in the target folder (".<name>.tmp-<UUID>", the
// name part cut at a character boundary so the whole stays within 255
// bytes), flushed, and then given its final name by the collision policy:
//   overwrite  rename over the target in one step;
//   skip       claim the target name (below); taken → skipped;
//   rename     claim name, name-1, name-2, ... until one is free.
// Claiming never replaces a file: renameat2(RENAME_NOREPLACE); where the
// file system does not know it (EINVAL, ENOSYS) a hard link; where that is
// refused too (EPERM, EOPNOTSUPP, as on exFAT) an O_EXCL placeholder of the
// final name that the temporary file is renamed over (the placeholder is
// removed again if that rename fails). EEXIST always means "taken". The
// temporary name is removed on every path.
//
// Example:
//   auto out = ExportWriter::write(bitmap, settings, {"/photos/a.cr2", exposure}, "/out/2024",
//                                  "a.jpg", CollisionPolicy::rename, [] { return false; });
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "export/export_bitmap.h"
#include "export/export_error.h"
#include "export/export_metadata.h"
#include "export/naming/collision_policy.h"

namespace zelto {

struct WriteOutcome {
  enum class Kind { written, skipped };
  Kind kind = Kind::written;
  std::filesystem::path url;  // written: the final file; skipped: the file in the way

  bool operator==(const WriteOutcome&) const = default;
};

/// The system calls placement makes, replaceable so tests can play a file
/// system that refuses some of them. Each returns 0 or -1 with errno set,
/// as the system calls do.
struct PlacementCalls {
  std::function<int(const char* from, const char* to)> renameNoReplace;
  std::function<int(const char* from, const char* to)> link;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(const char* path)> createExclusive;  // creates an empty file, or fails
  std::function<int(const char* path)> unlink;

  /// The real calls.
  static const PlacementCalls& system();
};

namespace ExportWriter {

/// Creates `directory`, encodes into a temporary file and places it.
/// Throws ExportError: invalidDestination (folder), encodeFailed,
/// writeFailed, cancelled (from `isCancelled` before or after encoding).
WriteOutcome write(const ExportBitmap& bitmap, const ExportSettings& settings,
                   const MetadataSource& metadataSource,
                   const std::filesystem::path& directory, const std::string& fileName,
                   CollisionPolicy collision, const std::function<bool()>& isCancelled,
                   const PlacementCalls& calls = PlacementCalls::system());

/// Converts, encodes and writes the image with its metadata to `file`,
/// which must not exist. Throws ExportError::encodeFailed (a full disk
/// included); a partly written `file` is removed.
void encode(const ExportBitmap& bitmap, const ExportSettings& settings,
            const MetadataSource& metadataSource, const std::filesystem::path& file);

/// Gives `temporary` its final name under `collision`. Throws writeFailed.
WriteOutcome place(const std::filesystem::path& temporary, const std::filesystem::path& target,
                   CollisionPolicy collision, const PlacementCalls& calls = PlacementCalls::system());

/// The hidden temporary name for `fileName`, at most 255 bytes.
std::string temporaryName(const std::string& fileName);

/// Deletes `file`, ignoring every failure.
void removeQuietly(const std::filesystem::path& file) noexcept;

}  // namespace ExportWriter
}  // namespace zelto
