/*
 * Derives speeds, issue lists and progress from the counters a run leaves behind, without changing
 * them. The two speed methods share one guard against meaningless divisions, and the two issue
 * lists split `issues` between them, each issue landing in exactly one.
 */
#include "archive/archive_report.h"

#include <algorithm>
#include <functional>

namespace zelto {

namespace {

// A span of 0.2 seconds or less, or no bytes, gives no rate, which also rules out division by
// zero.
std::optional<double> rate(std::int64_t bytes, double seconds) {
  if (seconds > 0.2 && bytes >= 1) return static_cast<double>(bytes) / seconds;
  return std::nullopt;
}

void combine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

// Mixes in the same six fields that `==` compares, so equal files get equal hashes.
std::size_t ArchivedFileHash::operator()(const ArchivedFile& f) const {
  std::size_t seed = std::hash<std::string>()(f.path);
  combine(seed, std::hash<std::int64_t>()(f.size));
  combine(seed, std::hash<std::string>()(f.sha256));
  combine(seed, std::hash<double>()(f.mtime == 0 ? 0.0 : f.mtime));  // -0 hashes like 0
  combine(seed, std::hash<std::int64_t>()(f.mtimeNanos));
  combine(seed, std::hash<bool>()(f.copied));
  return seed;
}

std::optional<double> ArchiveReport::copyBytesPerSecond() const { return rate(bytesCopied, copySeconds); }
std::optional<double> ArchiveReport::verifyBytesPerSecond() const { return rate(bytesVerified, verifySeconds); }

std::vector<ArchiveIssue> ArchiveReport::conflicts() const {
  std::vector<ArchiveIssue> out;
  std::copy_if(issues.begin(), issues.end(), std::back_inserter(out),
               [](const ArchiveIssue& i) { return i.kind == ArchiveIssueKind::conflict; });
  return out;
}

std::vector<ArchiveIssue> ArchiveReport::failures() const {
  std::vector<ArchiveIssue> out;
  std::copy_if(issues.begin(), issues.end(), std::back_inserter(out),
               [](const ArchiveIssue& i) { return i.kind != ArchiveIssueKind::conflict; });
  return out;
}

// Bytes win when their total is known and are capped at 1; a job of empty files falls back to file
// counts, and one with nothing to do counts as finished.
double ArchiveProgress::fraction() const {
  if (bytesTotal >= 1) return std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(bytesTotal));
  if (filesTotal != 0) return static_cast<double>(filesDone) / static_cast<double>(filesTotal);
  return 1.0;
}

std::string_view rawValue(ArchiveProgress::Phase p) {
  switch (p) {
    case ArchiveProgress::Phase::preparing: return "preparing";
    case ArchiveProgress::Phase::copying: return "copying";
    case ArchiveProgress::Phase::finishing: return "finishing";
  }
  return "preparing";
}

std::optional<ArchiveProgress::Phase> archivePhaseFromRaw(std::string_view raw) {
  // Reuses `rawValue`, so each text is spelled once; a new phase must be added to this list to be
  // readable.
  for (auto p : {ArchiveProgress::Phase::preparing, ArchiveProgress::Phase::copying,
                 ArchiveProgress::Phase::finishing}) {
    if (rawValue(p) == raw) return p;
  }
  return std::nullopt;
}

}  // namespace zelto
