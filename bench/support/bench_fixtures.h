// bench/support/bench_fixtures.h: fixtures the benchmarks share, fast to
// build at any scale: a catalog filled by bulk SQL in one transaction, and
// the previews of the sample camera files copied into a disk preview cache
// under as many photos as a benchmark needs.
//
// Example:
//   CatalogStore store(home / "data" / "catalog.sqlite");
//   fillCatalog(store, {.count = 100'000, .folder = home / "photos"});
//   const auto raw = linkSampleRaws(home / "photos", 0, 5000);  // IMG_0.CR2 ...
//   SamplePreviews previews;
//   previews.copyInto(home / "previews", PreviewTier::thumb, 1, 5000, raw.stamp);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/preview_types.h"
#include "platform/imageio/image.h"

namespace zelto {
class CatalogStore;
}

namespace zelto::bench {

struct CatalogFill {
  std::int64_t count = 0;
  std::filesystem::path folder;    // photo i is folder/IMG_<i>.CR2
  double firstCapture = 1.7e9;     // seconds since 1970 of photo 0
  double secondsApart = 60;        // between consecutive captures
  std::int64_t width = 3504, height = 2336;
};

/// Adds `fill.count` photos to an empty catalog, photo i with id i + 1,
/// in one transaction of a few statements. Throws when the catalog was
/// not empty (the ids would not follow).
void fillCatalog(CatalogStore& store, const CatalogFill& fill);

/// The file name of photo `i` in a filled catalog ("IMG_<i>.CR2").
std::string photoFileName(std::int64_t i);

/// The sample CR2 (a Canon 30D file of 7.5 MB). Throws without it.
std::filesystem::path sampleCR2();

struct LinkedRaws {
  std::filesystem::path copy;  // the sample's copy the photos link to
  SourceStamp stamp;           // every link's stamp (they share one inode)
};

/// Copies the sample CR2 into `folder` once and links photos [first,
/// first + count) of a filled catalog to that copy, so each is a real
/// camera file at no cost in time or space. Throws without the sample.
LinkedRaws linkSampleRaws(const std::filesystem::path& folder, std::int64_t first, std::int64_t count);

/// The embedded previews of the sample camera files that have one that
/// decodes (the CR2's 1728 x 1152 JPEG at least), decoded once.
class SamplePreviews {
 public:
  SamplePreviews();
  const std::vector<ImageRef>& images() const { return images_; }

  /// Stores `tier` previews of photos with ids [firstID, firstID + count)
  /// in the disk preview cache folder `directory`, each from one of the
  /// sample previews in turn: each sample is encoded once and the file
  /// copied under every other photo's name. Previews smaller than the
  /// tier are marked undersized, as the cache marks them.
  void copyInto(const std::filesystem::path& directory, PreviewTier tier, std::int64_t firstID,
                std::int64_t count, SourceStamp stamp) const;

 private:
  std::vector<ImageRef> images_;
};

}  // namespace zelto::bench
