// archive/archive_manifest.h: the manifest and the lock file of an archive folder.
//
// "archive-manifest.json" says which files the folder holds (size, SHA-256,
// modification time, when first archived), from which machine and source
// folder, for which event, and whether the archive is complete. It is
// pretty-printed with sorted keys and replaced atomically; dates are
// ISO 8601 UTC in whole seconds, and reading accepts nothing else (a
// fractional date, a wrong kind or garbage reads as no manifest).
//
// ".zelto-archive.lock" names the machine, process and start of the run
// that writes into the folder. It appears with its whole content in one
// step (a temporary file hard-linked to the lock name; where the share
// refuses hard links, an exclusive create, and then an undecodable lock
// younger than a minute counts as being written). A lock is stale when its
// holder on this machine is gone (no such pid, or a pid recycled by a
// process that started after the lock was taken) or when it was last
// refreshed more than a day ago. A stale lock is taken over by renaming it
// aside and checking that the renamed file is the one judged stale.
// Holders refresh their lock; release removes only a lock that still
// names this holder.
//
// Example:
//   auto held = ArchiveLock::acquire(folder, std::chrono::system_clock::now());
//   if (!held.owner) refuse("Not started: " + *held.reason + ".");
//   ...
//   ArchiveLock::release(folder, *held.owner);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_plan.h"
#include "platform/fs/atomic_file.h"
#include "archive/archive_report.h"
#include "platform/core/dates.h"

namespace zelto {

/// Reads an internet date-time in UTC with whole seconds ("2024-05-01T09:30:00Z") only.
std::optional<TimePoint> parseStrictISO8601(std::string_view text);

/// PRETTY_HOSTNAME from /etc/machine-info, else the host name.
std::string currentMachineName();

struct ArchiveManifest {
  static constexpr std::string_view fileName = "archive-manifest.json";

  struct File {
    std::string path;
    std::int64_t size = 0;
    std::string sha256;
    double mtime = 0;
    TimePoint archivedAt;
    std::optional<std::int64_t> mtimeNanos;
    bool operator==(const File&) const = default;
  };

  std::int64_t version = 1;
  ArchiveJob::Kind kind = ArchiveJob::Kind::event;
  std::string hashAlgorithm = "SHA-256";
  TimePoint createdAt;
  TimePoint updatedAt;
  std::string sourceMachine;
  std::string sourcePath;
  std::optional<ArchiveEventInfo> event;
  bool complete = false;
  std::vector<File> files;

  std::int64_t totalBytes() const;

  /// The manifest of `folder`, or none when missing, unreadable or undecodable.
  static std::optional<ArchiveManifest> read(const std::filesystem::path& folder);
  /// Writes atomically; returns the SHA-256 of the bytes written. Throws
  /// FsError. With `FolderSync::byCaller` the new name waits for the next
  /// sync of the folder (a power cut before it leaves the previous manifest).
  static std::string write(const ArchiveManifest& manifest, const std::filesystem::path& folder,
                           AtomicFile::FolderSync folderSync = AtomicFile::FolderSync::now);
  /// SHA-256 of the manifest file as it lies on disk; none on any failure.
  static std::optional<std::string> fileHash(const std::filesystem::path& folder);

  bool operator==(const ArchiveManifest&) const = default;
};

std::string encodeManifest(const ArchiveManifest& m);
/// Throws JsonError.
ArchiveManifest decodeManifest(std::string_view text);

/// The folder's updated manifest: this run's files, then the previous
/// files still on the volume with their size and outside the plan; an
/// unchanged file keeps its first `archivedAt`.
ArchiveManifest mergedManifest(const ArchivePlan& plan, const std::optional<ArchiveManifest>& previous,
                               const std::vector<ArchivedFile>& archived, bool complete, TimePoint now);

namespace ArchiveLock {

inline constexpr std::string_view fileName = ".zelto-archive.lock";
inline constexpr std::chrono::seconds staleAge{86'400};

struct Owner {
  std::string host;
  std::int32_t pid = 0;
  TimePoint startedAt;
  /// The last refresh; the age of a lock is judged from it. Absent in
  /// locks that were never refreshed (it then equals `startedAt`).
  std::optional<TimePoint> refreshedAt;

  /// The same holder (host, process and start); refreshes do not count.
  bool sameHolder(const Owner& o) const { return host == o.host && pid == o.pid && startedAt == o.startedAt; }
  bool operator==(const Owner&) const = default;
};

std::string encodeOwner(const Owner& o);
/// Throws JsonError.
Owner decodeOwner(std::string_view text);

struct Acquired {
  std::optional<Owner> owner;         // set when the lock is held now
  std::optional<std::string> reason;  // set otherwise, lower case
};

Acquired acquire(const std::filesystem::path& folder, TimePoint now);

/// Rewrites the lock with a new refresh time when it still names `owner`;
/// false when it does not (or could not be written).
bool refresh(const std::filesystem::path& folder, Owner& owner, TimePoint now);

/// Removes the lock when it still names `owner`; any failure is ignored.
void release(const std::filesystem::path& folder, const Owner& owner);

/// Whether a decoded lock is stale at `now` (see the file comment).
bool isStale(const Owner& lock, TimePoint now);

}  // namespace ArchiveLock

}  // namespace zelto
