/*
 * Builds the user texts of import errors, and answers whether a destination can be written to and
 * how much room it has. A destination need not exist yet, so both answers can rest on
 * `existingAncestor`, which climbs to the nearest path that does. An unusable destination throws
 * IngestError, an unknown capacity FsError.
 */
#include "ingest/ingest_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include "photo/mount_info.h"
#include "platform/core/byte_count.h"
#include "platform/fs/fs_error.h"

namespace zelto {

namespace fs = std::filesystem;

IngestError::IngestError(Kind kind, std::string pathOrDetail) : IngestError(kind, std::move(pathOrDetail), 0, 0) {}

// The base class is initialised first, so `describe` reads `payload` before it is moved into the
// member.
IngestError::IngestError(Kind kind, std::string payload, std::int64_t required, std::int64_t available)
    : std::runtime_error(describe(kind, payload, required, available)),
      kind_(kind),
      payload_(std::move(payload)),
      required_(required),
      available_(available) {}

IngestError IngestError::insufficientSpace(std::int64_t required, std::int64_t available) {
  return IngestError(Kind::insufficientSpace, {}, required, available);
}

std::string IngestError::describe(Kind kind, const std::string& p, std::int64_t required, std::int64_t available) {
  switch (kind) {
    case Kind::sourceMissing: return "The source \"" + p + "\" does not exist or is not readable.";
    case Kind::sourceNotDirectory: return "The source \"" + p + "\" is not a folder.";
    case Kind::destinationNotDirectory: return "The destination \"" + p + "\" exists but is not a folder.";
    case Kind::destinationNotWritable: return "The destination \"" + p + "\" is not writable.";
    case Kind::sourceDestinationOverlap: return "Source and destination overlap: " + p + ".";
    case Kind::insufficientSpace:
      return "Not enough free space on the destination: " + formatByteCount(required) +
             " needed (including a safety margin), " + formatByteCount(available) + " available.";
    case Kind::nothingToCopy: return "There are no selected files to copy.";
  }
  return {};
}

fs::path existingAncestor(const fs::path& url) {
  std::string path = standardizedPath(url.string());
  if (path.empty()) path = "/";
  struct stat st {};
  // With just /photos present, /photos/2024/new is cut to /photos/2024 and then to /photos.
  // `lstat` makes a dangling link count as existing.
  while (path != "/" && lstat(path.c_str(), &st) != 0) {
    auto slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  return path;
}

namespace {

bool isUsableFolder(const fs::path& path) {
  struct stat st {};
  // Creating an entry in a folder takes both write and enter rights.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

void validateDestination(const fs::path& url) {
  struct stat st {};
  if (stat(url.c_str(), &st) == 0) {
    // Tested first because `isUsableFolder` also fails for a plain file, which would then be
    // called not writable.
    if (!S_ISDIR(st.st_mode)) throw IngestError(IngestError::Kind::destinationNotDirectory, url.string());
    if (!isUsableFolder(url)) throw IngestError(IngestError::Kind::destinationNotWritable, url.string());
    return;
  }
  // The error names the destination asked for, not the ancestor that failed.
  if (!isUsableFolder(existingAncestor(url))) throw IngestError(IngestError::Kind::destinationNotWritable, url.string());
}

std::int64_t SystemFreeSpaceProvider::availableBytes(const fs::path& url) const {
  fs::path at = existingAncestor(url);
  auto bytes = MountInfo::availableCapacity(at.string());
  if (!bytes) throw FsError::fromErrno(errno, "measure free space", at);
  return *bytes;
}

}  // namespace zelto
