// archive/archive_plan.h: what one archive job copies and where.
//
// `ArchiveJob` names the source folder, the archive folder and the archive
// volume; `ArchivePlan` is the job with its files (`ArchiveEntry`, sorted by
// the UTF-8 bytes of their archive paths) and the problems found while
// planning (`ArchiveIssue`); `ArchiveOptions` say how a run copies. All are
// plain values that may be handed between threads.
//
// Example:
//   ArchiveJob job(eventFolder, root / "2024" / name, std::nullopt, ArchiveJob::Kind::event, info);
//   ArchiveOptions options(ArchiveVerification::sizeAndHash, settings.parallelism, 4 << 20);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/archive_settings.h"
#include "platform/core/json.h"

namespace zelto {

struct ArchiveJob {
  enum class Kind { event, exports };

  std::filesystem::path source;       // folder whose files are archived
  std::filesystem::path destination;  // archive folder; entries' paths are relative to it
  std::filesystem::path volumeRoot;   // checked to tell whether the volume is connected
  Kind kind = Kind::event;
  std::optional<ArchiveEventInfo> event;
  bool isFileList = false;

  ArchiveJob() = default;
  /// Without `volumeRoot` it is the destination's volume root, else the destination itself.
  ArchiveJob(std::filesystem::path source, std::filesystem::path destination,
             std::optional<std::filesystem::path> volumeRoot, Kind kind,
             std::optional<ArchiveEventInfo> event);

  /// The volume root of `destination`, or `destination` itself.
  static std::filesystem::path volumeRootFor(const std::filesystem::path& destination);

  bool operator==(const ArchiveJob&) const = default;
};

std::string_view rawValue(ArchiveJob::Kind k);
std::optional<ArchiveJob::Kind> archiveJobKindFromRaw(std::string_view raw);

struct ArchiveEntry {
  std::string path;        // relative to the destination, NFC, "/"-separated
  std::string sourcePath;  // relative to the source, as the file system spelled it
  std::int64_t size = 0;
  double mtime = 0;  // seconds since 1970
  std::int64_t mtimeNanos = 0;

  bool operator==(const ArchiveEntry&) const = default;
};

enum class ArchiveIssueKind {
  unreadable,
  nameTooLong,
  pathTooLong,
  duplicateName,
  skipped,
  conflict,
  sourceChanged,
  verifyMismatch,
  destinationNotWritable,
  io
};

std::string_view rawValue(ArchiveIssueKind k);
std::optional<ArchiveIssueKind> archiveIssueKindFromRaw(std::string_view raw);

struct ArchiveIssue {
  std::string path;
  ArchiveIssueKind kind = ArchiveIssueKind::io;
  std::string message;  // one line for the user, in English

  bool operator==(const ArchiveIssue&) const = default;
};

struct ArchivePlan {
  ArchiveJob job;
  std::vector<ArchiveEntry> entries;
  std::vector<ArchiveIssue> issues;

  std::int64_t fileCount() const { return static_cast<std::int64_t>(entries.size()); }
  std::int64_t totalBytes() const;
};

struct ArchiveOptions {
  static constexpr std::int64_t defaultChunkSize = 4 * 1024 * 1024;

  ArchiveVerification verification = ArchiveVerification::sizeAndHash;
  std::int64_t parallelism = 2;
  std::int64_t chunkSize = defaultChunkSize;

  ArchiveOptions() = default;
  /// `parallelism` limited to 1...8, `chunkSize` raised to at least 4096.
  ArchiveOptions(ArchiveVerification verification, std::int64_t parallelism, std::int64_t chunkSize);

  /// These options with the same limits applied (for values set field by field).
  ArchiveOptions clamped() const { return ArchiveOptions(verification, parallelism, chunkSize); }

  bool operator==(const ArchiveOptions&) const = default;
};

/// True when `a` comes before `b` in the byte order of their UTF-8 texts.
inline bool utf8Less(std::string_view a, std::string_view b) {
  return a.compare(b) < 0;  // std::string_view compares as unsigned char
}

Json toJSON(const ArchiveEntry& e);
Json toJSON(const ArchiveIssue& i);
/// Throw JsonError on a missing key, a wrong type or an unknown kind.
ArchiveEntry archiveEntryFromJSON(const Json& j);
ArchiveIssue archiveIssueFromJSON(const Json& j);

}  // namespace zelto
