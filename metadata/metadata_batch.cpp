#include "metadata/metadata_batch.h"

#include <set>

#include "metadata/xmp_descriptive.h"

namespace zelto::MetadataBatch {

namespace fs = std::filesystem;

std::map<fs::path, std::exception_ptr> apply(const MetadataEdit& edit, const std::vector<fs::path>& photos,
                                             int concurrency) {
  std::map<fs::path, std::exception_ptr> failures;
  if (edit.isEmpty()) return failures;
  std::vector<fs::path> unique;
  std::set<fs::path> seen;
  for (const auto& photo : photos) {
    if (seen.insert(photo).second) unique.push_back(photo);
  }
  const auto errors = XMPDescriptive::writeSidecars(unique, edit, concurrency);
  for (std::size_t i = 0; i < unique.size(); ++i) {
    if (errors[i]) failures[unique[i]] = errors[i];
  }
  return failures;
}

}  // namespace zelto::MetadataBatch
