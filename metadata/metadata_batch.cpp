#include "metadata/metadata_batch.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "metadata/xmp_descriptive.h"

namespace zelto::MetadataBatch {

namespace fs = std::filesystem;

namespace {

// The photos of one sidecar, in list order; the first one names the write.
struct SidecarGroup {
  fs::path sidecar;
  std::vector<fs::path> photos;
};

std::vector<SidecarGroup> groupBySidecar(const std::vector<fs::path>& photos) {
  std::vector<SidecarGroup> groups;
  std::map<fs::path, std::size_t> index;
  std::set<fs::path> seen;
  for (const auto& photo : photos) {
    if (!seen.insert(photo).second) continue;
    const fs::path sidecar = XMPDescriptive::sidecarURL(photo).lexically_normal();
    auto [it, added] = index.emplace(sidecar, groups.size());
    if (added) groups.push_back({sidecar, {}});
    groups[it->second].photos.push_back(photo);
  }
  return groups;
}

}  // namespace

std::map<fs::path, std::exception_ptr> apply(const MetadataEdit& edit, const std::vector<fs::path>& photos,
                                             int concurrency) {
  std::map<fs::path, std::exception_ptr> failures;
  if (edit.isEmpty()) return failures;
  const std::vector<SidecarGroup> groups = groupBySidecar(photos);
  if (groups.empty()) return failures;

  std::vector<std::exception_ptr> errors(groups.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    const MetadataEdit own = edit;
    for (std::size_t i = next++; i < groups.size(); i = next++) {
      try {
        XMPDescriptive::writeSidecar(groups[i].photos.front(), own);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(concurrency, 1)), groups.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (!errors[i]) continue;
    for (const auto& photo : groups[i].photos) failures[photo] = errors[i];
  }
  return failures;
}

}  // namespace zelto::MetadataBatch
