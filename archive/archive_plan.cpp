/*
 * Fills in a job's volume root, limits the copy options, and converts plan values to and from text
 * and JSON. Kinds are stored by name, so reading and writing must agree on the same spellings; an
 * unknown name gives nullopt, which the JSON reader turns into an error.
 */
#include "archive/archive_plan.h"

#include <algorithm>
#include <array>

#include "photo/mount_info.h"

namespace zelto {

namespace {

// Serves both directions of the conversion. A new enumerator needs a row here and a larger array
// size; without a row it would be written as "io" and read back as that kind.
constexpr std::array<std::pair<ArchiveIssueKind, std::string_view>, 10> issueKindNames = {{
    {ArchiveIssueKind::unreadable, "unreadable"},
    {ArchiveIssueKind::nameTooLong, "nameTooLong"},
    {ArchiveIssueKind::pathTooLong, "pathTooLong"},
    {ArchiveIssueKind::duplicateName, "duplicateName"},
    {ArchiveIssueKind::skipped, "skipped"},
    {ArchiveIssueKind::conflict, "conflict"},
    {ArchiveIssueKind::sourceChanged, "sourceChanged"},
    {ArchiveIssueKind::verifyMismatch, "verifyMismatch"},
    {ArchiveIssueKind::destinationNotWritable, "destinationNotWritable"},
    {ArchiveIssueKind::io, "io"},
}};

}  // namespace

ArchiveJob::ArchiveJob(std::filesystem::path source, std::filesystem::path destination,
                       std::optional<std::filesystem::path> volumeRoot, Kind kind,
                       std::optional<ArchiveEventInfo> event)
    : source(std::move(source)),
      destination(std::move(destination)),
      kind(kind),
      event(std::move(event)) {
  // The parameter `destination` has already been moved from and hides the member, so the member
  // must be named through `this`.
  this->volumeRoot = volumeRoot ? *volumeRoot : volumeRootFor(this->destination);
}

std::filesystem::path ArchiveJob::volumeRootFor(const std::filesystem::path& destination) {
  if (auto root = MountInfo::volumeRoot(destination.string())) return *root;
  return destination;
}

std::string_view rawValue(ArchiveJob::Kind k) { return k == ArchiveJob::Kind::event ? "event" : "exports"; }

std::optional<ArchiveJob::Kind> archiveJobKindFromRaw(std::string_view raw) {
  if (raw == "event") return ArchiveJob::Kind::event;
  if (raw == "exports") return ArchiveJob::Kind::exports;
  return std::nullopt;
}

std::string_view rawValue(ArchiveIssueKind k) {
  for (auto& [kind, name] : issueKindNames) {
    if (kind == k) return name;
  }
  return "io";
}

std::optional<ArchiveIssueKind> archiveIssueKindFromRaw(std::string_view raw) {
  for (auto& [kind, name] : issueKindNames) {
    if (name == raw) return kind;
  }
  return std::nullopt;
}

std::int64_t ArchivePlan::totalBytes() const {
  std::int64_t sum = 0;
  for (const ArchiveEntry& e : entries) sum += e.size;
  return sum;
}

// Examples: parallelism 0 becomes 1 and 12 becomes 8; a chunk size of 1000 becomes 4096. Chunk
// size has no upper limit.
ArchiveOptions::ArchiveOptions(ArchiveVerification verification, std::int64_t parallelism,
                               std::int64_t chunkSize)
    : verification(verification),
      parallelism(std::clamp<std::int64_t>(parallelism, 1, 8)),
      chunkSize(std::max<std::int64_t>(chunkSize, 4096)) {}

// Both times are written because a double cannot hold present-day nanoseconds: near 1.7e9 seconds
// its steps are about 238 ns.
Json toJSON(const ArchiveEntry& e) {
  return Json{{"path", e.path}, {"sourcePath", e.sourcePath}, {"size", e.size}, {"mtime", e.mtime},
              {"mtimeNanos", e.mtimeNanos}};
}

Json toJSON(const ArchiveIssue& i) {
  return Json{{"path", i.path}, {"kind", rawValue(i.kind)}, {"message", i.message}};
}

ArchiveEntry archiveEntryFromJSON(const Json& j) {
  ArchiveEntry e;
  e.path = requireString(j, "path");
  e.sourcePath = requireString(j, "sourcePath");
  e.size = requireInt(j, "size");
  e.mtime = requireDouble(j, "mtime");
  e.mtimeNanos = requireInt(j, "mtimeNanos");
  return e;
}

ArchiveIssue archiveIssueFromJSON(const Json& j) {
  ArchiveIssue i;
  i.path = requireString(j, "path");
  auto kind = archiveIssueKindFromRaw(requireString(j, "kind"));
  // The name is a string but matches no row, so it is reported as a wrong type for "kind" instead
  // of falling back to io.
  if (!kind) throw JsonError(JsonError::Case::wrongType, "kind", "Unknown issue kind");
  i.kind = *kind;
  i.message = requireString(j, "message");
  return i;
}

}  // namespace zelto
