/*
 * Removes the card files of copied photos in two passes per photo: the first checks that the
 * copies exist and the card files are unchanged, the second unlinks. One failed check keeps the
 * whole photo, so a raw file is not parted from its JPEG by a change to either. The summary
 * supplies the ids and the recorded state of each source, the plan supplies the paths.
 */
#include "ingest/card_eraser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "ingest/ingest_planner.h"
#include "platform/crypto/sha256.h"

namespace zelto::CardEraser {

namespace fs = std::filesystem;

namespace {

bool copyFound(const IngestFile& file) {
  struct stat st {};
  return ::stat(file.destination.c_str(), &st) == 0 && static_cast<std::int64_t>(st.st_size) == file.size;
}

// The card file is still what the verified copy read: the size and the
// modification time the copy found, then the content's SHA-256.
bool unchangedSinceCopied(const IngestFile& file, const FileCopier::SourceRecord& copied) {
  // lstat does not follow a link at the path itself, so a link put in the file's place fails
  // S_ISREG and counts as changed.
  struct stat st {};
  if (::lstat(file.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != copied.size) return false;
  if (static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec != copied.modifiedNanos) return false;
  try {
    // Hashing reads the whole file, so it comes after the cheaper checks. An empty digest or a
    // read error counts as changed, which keeps the photo.
    return !copied.sha256.empty() && sha256HexOfFile(file.source) == copied.sha256;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Outcome erase(const IngestPlan& plan, const IngestSummary& summary, const fs::path& cardRoot) {
  Outcome out;
  if (!summary.verified || summary.wasCancelled) return out;
  const std::string root = resolvedPath(cardRoot);
  auto onCard = [&](const IngestFile& file) {
    const std::string source = resolvedPath(file.source);
    // A file that is its own destination has no second copy, so it does not count as on the card.
    return (source == root || liesInside(source, root)) && source != resolvedPath(file.destination);
  };
  for (std::int64_t id : summary.copied) {
    if (summary.failed.count(id) || summary.companionFailures.count(id)) continue;
    auto item = std::find_if(plan.items.begin(), plan.items.end(), [&](const IngestItem& i) { return i.id == id; });
    if (item == plan.items.end()) continue;
    const std::vector<IngestFile> files = item->allFiles();
    if (!std::all_of(files.begin(), files.end(), copyFound)) {
      out.problems.push_back(item->primary.source.filename().string() + ": copy not found");
      continue;
    }
    std::optional<std::string> keep;
    for (const auto& file : files) {
      if (!onCard(file)) continue;
      auto copied = summary.copiedSources.find(file.source);
      if (copied == summary.copiedSources.end()) {
        keep = file.source.filename().string() + ": not copied by this import, so the photo was kept";
      } else if (!unchangedSinceCopied(file, copied->second)) {
        keep = file.source.filename().string() + ": changed on the card after it was copied, so the photo was kept";
      }
      if (keep) break;
    }
    if (keep) {
      out.problems.push_back(*keep);
      continue;
    }
    // A failed unlink does not stop the loop: the remaining files are still tried, and the photo
    // goes uncounted, as does one with a file off the card.
    bool all = true;
    for (const auto& file : files) {
      if (!onCard(file)) {
        all = false;
        continue;
      }
      if (::unlink(file.source.c_str()) != 0) {
        out.problems.push_back(file.source.filename().string() + ": " + std::strerror(errno));
        all = false;
      }
    }
    if (all) ++out.erasedPhotos;
  }
  return out;
}

}  // namespace zelto::CardEraser
