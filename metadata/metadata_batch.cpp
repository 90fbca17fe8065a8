#include "metadata/metadata_batch.h"

#include "metadata/xmp_descriptive.h"

namespace zelto::MetadataBatch {

namespace fs = std::filesystem;

std::map<fs::path, std::exception_ptr> apply(const MetadataEdit& edit, const std::vector<fs::path>& photos,
                                             int concurrency) {
  std::map<fs::path, std::exception_ptr> failures;
  if (edit.isEmpty()) return failures;
  // A sidecar that several of the photos share is written once; each photo
  // gets its outcome.
  const auto errors = XMPDescriptive::writeSidecars(photos, edit, concurrency);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (errors[i]) failures[photos[i]] = errors[i];
  }
  return failures;
}

}  // namespace zelto::MetadataBatch
