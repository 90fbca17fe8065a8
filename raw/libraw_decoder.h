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
// `metadata` and the preview reads parse a read-only mapping of the file, so
// a file truncated by another process during that read (a fraction of a
// millisecond) can end the process with SIGBUS; `decode` and `mosaic`, which
// read the whole file, and files that cannot be mapped go through LibRaw's
// own reader, where truncation is a read error. The mosaic of a CR2 that
// `CanonRawData` answers for is decoded by Zelto from bytes read with
// pread, after LibRaw's parse alone (5× faster than LibRaw's unpack). The first operation tunes
// the process's allocator so that LibRaw's per-file memory stays in the heap
// between files (see libraw_decoder.cpp).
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

  /// One entry of LibRaw's thumbnail list, as far as the choice reads it.
  struct ThumbnailEntry {
    int tformat = 0;  // LibRaw's internal kind; 4 is a JPEG thumbnail
    std::int64_t twidth = 0;
    std::int64_t theight = 0;
    std::int64_t tlength = 0;  // bytes
  };

  /// The index of the thumbnail to unpack for a preview of at least
  /// `minLongEdge` pixels, among the first eight `entries`. Eligible: JPEG,
  /// non-empty, a non-zero long edge and, when the photo's size is known,
  /// an aspect ratio within 3 % of the photo's. Result: the eligible entry
  /// with the smallest long edge ≥ `minLongEdge`, else the largest one, the
  /// first in the list on ties; nullopt when none is eligible.
  static std::optional<std::size_t> selectThumbnail(std::span<const ThumbnailEntry> entries,
                                                    std::int64_t photoWidth,
                                                    std::int64_t photoHeight,
                                                    std::int64_t minLongEdge);

 private:
  RawMosaic mosaicThrough(const std::filesystem::path& file, bool ownCanonDecoder) const;
};

}  // namespace zelto
