// bench/support/bench_fixtures.cpp
#include "bench/support/bench_fixtures.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "catalog/catalog_store.h"
#include "files/disk_preview_cache.h"
#include "platform/imageio/jpeg_codec.h"
#include "raw/embedded_jpeg_reader.h"

namespace zelto::bench {

// Builds benchmark data in bulk: catalog rows by SQL, camera files as hard links to one copy, and
// cached previews as copies of a few encoded ones. The parts fit together by numbering: photo i is
// named here, gets id i + 1 in the catalog, and its preview is stored under that id. The name
// built here must match the one the SQL in `fillCatalog` concatenates, or links and rows part
// ways. The stamp from `linkSampleRaws` is meant for `copyInto`, which makes it part of each cache
// file's name.
std::string photoFileName(std::int64_t i) { return "IMG_" + std::to_string(i) + ".CR2"; }

// Numbers the file rows first, then derives each image row from its file's id, so the same fill
// gives the same photos. With the default spacing, id 20 is captured 19 * 60 = 1140 s after the
// first photo, at ISO 100 << 2 = 400, rated 20 % 6 = 2.
void fillCatalog(CatalogStore& store, const CatalogFill& fill) {
  const std::string folder = fill.folder.string();
  store.writer().write([&](Database& db) {
    // The second insert reads the whole file table, so rows already there would get another image
    // each.
    if (db.fetchInt("SELECT COUNT(*) FROM file").value_or(0) != 0) {
      throw std::runtime_error("fillCatalog needs an empty catalog");
    }
    // The recursion emits 0 before it tests the limit: a count of 3 gives 0, 1, 2, but a count of
    // 0 still gives one row, which the id check below then turns into an exception.
    db.execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)\n"
        "INSERT INTO file (folderPath, fileName, absolutePath, size, mtime, status)\n"
        "SELECT ?, 'IMG_' || i || '.CR2', ? || '/IMG_' || i || '.CR2', 0, 0, 'present' FROM n",
        {fill.count, folder, folder});
    // One photo in ten rated, a few picked and labelled, five cameras.
    db.execute(
        "INSERT INTO image (fileName, captureDate, make, model, iso, width, height, rating, flag, label,\n"
        "                   contentHash, importedAt, fileID)\n"
        "SELECT fileName, ? + (id - 1) * ?, 'Canon', 'Canon EOS ' || (id % 5), 100 << (id % 6), ?, ?,\n"
        "       CASE WHEN id % 10 = 0 THEN id % 6 ELSE 0 END,\n"
        "       CASE id % 17 WHEN 0 THEN 'pick' WHEN 1 THEN 'reject' ELSE 'none' END,\n"
        "       CASE id % 23 WHEN 0 THEN 'red' WHEN 1 THEN 'blue' ELSE 'none' END,\n"
        "       'h' || id, ?, id\n"
        "FROM file ORDER BY id",
        {fill.firstCapture, fill.secondsApart, fill.width, fill.height, fill.firstCapture});
    // SQLite assigns the file ids, and the images take them over. A highest id equal to the count
    // shows that they run from 1 without gaps.
    if (db.fetchInt("SELECT MAX(id) FROM image").value_or(0) != fill.count) {
      throw std::runtime_error("fillCatalog: the photos' ids do not follow their numbers");
    }
    return 0;
  });
}

std::filesystem::path sampleCR2() {
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) throw std::runtime_error("no CR2 sample at " ZELTO_CR2_SAMPLE);
  return ZELTO_CR2_SAMPLE;
}

// Can be called again for the same folder, with overlapping ranges too: the copy and the links
// already there are kept. The sample is copied into the folder first because a hard link cannot
// cross file systems.
LinkedRaws linkSampleRaws(const std::filesystem::path& folder, std::int64_t first, std::int64_t count) {
  const std::filesystem::path sample = sampleCR2();
  std::filesystem::create_directories(folder);
  LinkedRaws out;
  out.copy = folder / "sample.CR2";
  if (!std::filesystem::exists(out.copy)) std::filesystem::copy_file(sample, out.copy);
  for (std::int64_t i = first; i < first + count; ++i) {
    std::error_code ec;
    std::filesystem::create_hard_link(out.copy, folder / photoFileName(i), ec);
    // A name that is already taken counts as linked; another failure ends the whole call.
    if (ec && ec != std::errc::file_exists) throw std::filesystem::filesystem_error("link", out.copy, ec);
  }
  out.stamp = *SourceStamp::read(out.copy);
  return out;
}

// A sample without a usable JPEG preview is passed over, and only having none at all throws.
// `copyInto` relies on `images_` not being empty.
SamplePreviews::SamplePreviews() {
  const std::filesystem::path samples[] = {ZELTO_CR2_SAMPLE,
                                           std::filesystem::path(ZELTO_SAMPLES_DIR) / "GoPro_HERO6_GOPR0024.GPR"};
  for (const auto& file : samples) {
    auto preview = EmbeddedJpegReader::read(file);
    if (!preview || preview->format != EmbeddedPreview::Format::jpeg) continue;
    // Only real photos: a camera's tiny thumbnail is no preview to scroll over.
    if (std::max(preview->width, preview->height) < longEdge(PreviewTier::grid)) continue;
    if (ImageRef image = decodeJpeg(preview->data)) images_.push_back(std::move(image));
  }
  if (images_.empty()) throw std::runtime_error("no sample camera file with an embedded preview");
}

// The first photos get the encoded samples, the rest copies of those in turn. With two samples,
// firstID 1 and count 5, ids 1 and 2 are encoded, 3 and 5 copy the file of 1, and 4 copies that of
// 2.
void SamplePreviews::copyInto(const std::filesystem::path& directory, PreviewTier tier, std::int64_t firstID,
                              std::int64_t count, SourceStamp stamp) const {
  std::filesystem::create_directories(directory);
  const std::int64_t edge = longEdge(tier);
  std::vector<std::pair<std::filesystem::path, bool>> encoded;  // each sample's file, undersized
  {
    DiskPreviewCache disk(directory);
    for (std::size_t s = 0; s < images_.size() && s < static_cast<std::size_t>(count); ++s) {
      const Image& full = *images_[s];
      const std::int64_t longSide = std::max(full.width(), full.height());
      const bool undersized = longSide < edge;
      // Scales the long side to the tier's edge and never enlarges. For an edge of 256, 1728 x
      // 1152 becomes 256 x 170, as the integer division rounds down; the minimum of 1 keeps a very
      // narrow image from losing a side.
      ImageRef sized = undersized ? images_[s]
                                  : areaDownscale(full, std::max<std::int64_t>(1, full.width() * edge / longSide),
                                                  std::max<std::int64_t>(1, full.height() * edge / longSide));
      const PreviewKey key{ImageID{firstID + static_cast<std::int64_t>(s)}, 0, tier};
      disk.store(*sized, key, stamp, undersized);
      // The name must be built from the same key, stamp and flag as the store call above, since
      // the copies below read the file by it.
      encoded.emplace_back(directory / DiskPreviewCache::fileName(key, stamp, undersized), undersized);
    }
  }
  // Starts after the photos encoded above. `encoded` is empty only when the count is not positive,
  // and then the loop does not run, so the modulus never divides by zero.
  for (std::int64_t i = static_cast<std::int64_t>(encoded.size()); i < count; ++i) {
    const auto& [file, undersized] = encoded[static_cast<std::size_t>(i) % encoded.size()];
    const PreviewKey key{ImageID{firstID + i}, 0, tier};
    std::filesystem::copy_file(file, directory / DiskPreviewCache::fileName(key, stamp, undersized),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace zelto::bench
