// catalog/archive_records.h: archived folders and archived collections.
//
// An `ArchiveLocation` records one folder copied to archive storage: in
// state `copy` the local originals remain and `folderPath` is the local
// folder; in state `moved` they were removed and `folderPath` is the
// archive folder the file rows now point at. A `CollectionArchive` records
// one archived collection. Paths saved through the location operations
// lose one trailing "/" (`normalizedArchivePath`). Stored state texts other
// than "copy" and "moved" read as `moved` for locations and as `copy` for
// collection archives.
//
// Example:
//   store.recordArchiveCopy(location);
//   ArchiveUsage u = store.archiveUsage();
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog_types.h"
#include "platform/core/dates.h"

namespace zelto {

enum class ArchiveLocationState { copy, moved };
std::string_view toString(ArchiveLocationState state);
/// "copy" or "moved", else nullopt.
std::optional<ArchiveLocationState> archiveLocationStateFromString(std::string_view text);

struct ArchiveLocation {
  std::string folderPath;
  ArchiveLocationState state = ArchiveLocationState::copy;
  std::string originalPath;
  std::string archivePath;
  std::string volumeRoot;
  std::optional<std::string> volumeName;
  std::optional<std::string> volumeUUID;
  TimePoint archivedAt{};
  std::optional<std::string> manifestHash;
  std::int64_t fileCount = 0;
  std::int64_t totalBytes = 0;
  std::optional<std::string> volumeSource;  // the mount's type and source, as `MountInfo::volumeIdentity` gives it

  const std::string& id() const { return folderPath; }
  /// The recorded volume now: `connected` when `directory(volumeRoot)`
  /// holds (`MountInfo::isAvailableDirectory` when unset) and the file
  /// system there is the one recorded by `volumeName`, `volumeUUID` and
  /// `volumeSource`; `otherVolume` when another file system is there;
  /// `unidentified` when a disk is there whose UUID cannot be read now, so
  /// that it cannot be told from another (read as not connected, said so).
  enum class VolumeState { connected, notConnected, otherVolume, unidentified };
  VolumeState volumeState(const std::function<bool(const std::string&)>& directory = {}) const;
  /// `volumeState(directory) == VolumeState::connected`.
  bool isVolumeAvailable(const std::function<bool(const std::string&)>& directory = {}) const;
  bool operator==(const ArchiveLocation&) const = default;
};

/// Volume roots and what is mounted at each.
using VolumesMounted = std::map<std::string, ArchiveLocation::VolumeState>;

struct ArchiveUsage {
  std::int64_t freedBytes = 0;
  std::int64_t movedFolders = 0;
  std::int64_t reclaimableBytes = 0;
  std::int64_t copiedFolders = 0;
  bool operator==(const ArchiveUsage&) const = default;
};

struct CollectionArchive {
  CollectionID collectionID;
  ArchiveLocationState state = ArchiveLocationState::copy;
  std::string archivePath;
  std::optional<std::string> exportPath;
  std::string volumeRoot;
  std::optional<std::string> volumeName;
  std::optional<std::string> volumeUUID;
  TimePoint archivedAt{};
  std::optional<std::string> manifestHash;
  std::int64_t fileCount = 0;
  std::int64_t totalBytes = 0;
  std::optional<std::string> volumeSource;
  bool operator==(const CollectionArchive&) const = default;
};

struct ArchiveCandidate {
  ImageID imageID;
  std::int64_t fileID = 0;
  std::string path;
  std::int64_t size = 0;
  FileStatus status = FileStatus::present;
  Flag flag = Flag::none;
  std::int64_t otherCollections = 0;
  bool alreadyArchived = false;
  bool operator==(const ArchiveCandidate&) const = default;
};

/// A file row to point at its new absolute path.
struct FileMove {
  std::int64_t fileID = 0;
  std::string newPath;
  bool operator==(const FileMove&) const = default;
};

/// The file row at `from` to point at `to` instead.
struct PathMove {
  std::string from;
  std::string to;
  bool operator==(const PathMove&) const = default;
};

/// A catalogued file directly in one folder.
struct FolderFile {
  std::string fileName;
  std::int64_t size = 0;
  bool operator==(const FolderFile&) const = default;
};

/// One trailing "/" dropped from a path of two or more characters.
std::string normalizedArchivePath(std::string_view path);

}  // namespace zelto
