// raw/libraw_decoder.h: the RAW decoder over LibRaw's C interface.
//
// Each operation opens the file in a LibRaw handle of its own and closes it
// before returning, on every path. The two operations that unpack sensor
// data and process it (`decode`, `mosaic`) run one at a time process-wide
// under `LibRawLock`; `metadata` and the preview reads never take it, so
// browsing a card keeps going while a full decode runs. LibRaw's failures
// become `RawError` with LibRaw's code and its `libraw_strerror` text.
// Every operation is timed as a span tagged with `rawFileTag` of the file:
// "raw.metadata", "raw.embedded-jpeg", and "raw.decode" (the tag followed
// by "-full" for `decode`); failures are timed too, lock waiting is not.
//
// LibRaw reads every file in a helper process of its own (see
// raw/raw_helper_pool.h): a fault of LibRaw's on a malformed file ends the
// helper, and the operation fails with `unpackFailed` saying so, while
// Zelto goes on. The lock keeps its meaning: one unpack at a time. The main
// JPEG of CR2 and DNG files is read by Zelto's own reader
// (`EmbeddedJpegReader`) in this process, without the helper; the mosaic of
// a CR2 that `CanonRawData` answers for is decoded by Zelto's own decoder in
// the helper, after LibRaw's parse alone (5× faster than LibRaw's unpack).
//
// Example:
//   LibRawDecoder raw;
//   RawMetadata m = raw.metadata("/photos/IMG_1.CR2");   // no lock
//   RawMosaic mosaic = raw.mosaic("/photos/IMG_1.CR2");  // under the lock
//   if (!mosaic.isUsable()) { /* fall back to raw.decode(...) */ }
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "raw/raw_decoder.h"
#include "raw/thumbnail_choice.h"

namespace zelto {

/// The one process-wide lock around LibRaw's unpack and processing. Created
/// on first use and never destroyed, so it outlives every static object that
/// might still decode during shutdown.
struct LibRawLock {
  static std::mutex& shared();
};

class LibRawDecoder final : public RawDecoder {
 public:
  RawMetadata metadata(const std::filesystem::path& file) const override;

  /// The thumbnail LibRaw unpacks by default; `noPreview` when the file has
  /// none or LibRaw does not support its format.
  /// Where `EmbeddedJpegReader` finds that thumbnail itself, no LibRaw
  /// session is opened; the bytes and facts are the same.
  EmbeddedPreview embeddedPreview(const std::filesystem::path& file) const override;

  /// The default thumbnail through a LibRaw session, never our own reader:
  /// what `embeddedPreview` falls back to (benchmarks compare the two).
  EmbeddedPreview libRawThumbnail(const std::filesystem::path& file) const;

  /// With a LibRaw that lists its thumbnails: the smallest JPEG entry whose
  /// long edge reaches `minLongEdge` and whose aspect is the photo's (see
  /// selectThumbnail), a bitmap choice replaced by the default thumbnail when
  /// that is a JPEG. Without the list (LibRaw 0.20): the default thumbnail.
  EmbeddedPreview embeddedPreview(const std::filesystem::path& file,
                                  std::int64_t minLongEdge) const override;

  /// Processed with 16 bits per sample, gamma 1, the camera's white balance
  /// and no automatic brightening; LibRaw's other defaults stand.
  DecodedImage decode(const std::filesystem::path& file) const override;

  /// The undemosaiced active area with its levels, pattern, multipliers and
  /// matrices. Sensors other than 3-colour Bayer and X-Trans with square
  /// pixels (Fuji rotated, Foveon, CMYG) give the placeholder mosaic, which
  /// is not usable; that is no error. Throws unpackFailed(-1, "inconsistent
  /// active area") when the active area lies outside the raw buffer.
  /// CR2 data that `CanonRawData` answers for are decoded by it, after
  /// LibRaw's parse alone; the result equals `libRawMosaic`'s. Data it
  /// refuses go to LibRaw's unpack.
  RawMosaic mosaic(const std::filesystem::path& file) const;

  /// The mosaic through LibRaw's unpack, never our own CR2 decoder: what
  /// `mosaic` falls back to (tests and benchmarks compare the two).
  RawMosaic libRawMosaic(const std::filesystem::path& file) const;

  /// The text `libraw_version` returns.
  static std::string version();

  /// True when this build selects among LibRaw's listed thumbnails; false
  /// with a LibRaw that unpacks only its default thumbnail.
  static bool selectsAmongThumbnails();

  using ThumbnailEntry = zelto::ThumbnailEntry;

  /// See raw/thumbnail_choice.h.
  static std::optional<std::size_t> selectThumbnail(std::span<const ThumbnailEntry> entries,
                                                    std::int64_t photoWidth,
                                                    std::int64_t photoHeight,
                                                    std::int64_t minLongEdge);

 private:
  RawMosaic mosaicThrough(const std::filesystem::path& file, bool ownCanonDecoder) const;
};

}  // namespace zelto
