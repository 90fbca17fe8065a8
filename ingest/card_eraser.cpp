#include "ingest/card_eraser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ingest/ingest_planner.h"

namespace zelto::CardEraser {

namespace fs = std::filesystem;

namespace {

bool copyFound(const IngestFile& file) {
  struct stat st {};
  return ::stat(file.destination.c_str(), &st) == 0 && static_cast<std::int64_t>(st.st_size) == file.size;
}

}  // namespace

Outcome erase(const IngestPlan& plan, const IngestSummary& summary, const fs::path& cardRoot) {
  Outcome out;
  if (!summary.verified || summary.wasCancelled) return out;
  const std::string root = resolvedPath(cardRoot);
  for (std::int64_t id : summary.copied) {
    if (summary.failed.count(id) || summary.companionFailures.count(id)) continue;
    auto item = std::find_if(plan.items.begin(), plan.items.end(), [&](const IngestItem& i) { return i.id == id; });
    if (item == plan.items.end()) continue;
    const std::vector<IngestFile> files = item->allFiles();
    if (!std::all_of(files.begin(), files.end(), copyFound)) {
      out.problems.push_back(item->primary.source.filename().string() + ": copy not found");
      continue;
    }
    bool all = true;
    for (const auto& file : files) {
      const std::string source = resolvedPath(file.source);
      if ((source != root && !liesInside(source, root)) || source == resolvedPath(file.destination)) {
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
