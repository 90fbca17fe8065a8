// raw/libraw_reader.h: LibRaw's reading of one file's bytes: the parse, the
// thumbnail unpack and the sensor unpack with processing. Only the RAW
// helper process runs it (raw/raw_helper_main.cpp), so that a fault of
// LibRaw's on a malformed file ends the helper and never Zelto itself; the
// application reads RAW files through `LibRawDecoder`.
//
// Each operation opens the bytes in a LibRaw handle of its own; the handle
// is closed by the next `tidy`, which the helper calls once its reply is
// sent, so that freeing it (and setting up the next) is not waited for.
// The `held` forms leave a result's bulk bytes (thumbnail bytes, decoded
// samples) in LibRaw's own buffers until that `tidy`, so that the helper
// copies them once, straight to where the application reads them.
// Failures are `RawError` with LibRaw's code and `libraw_strerror` text and
// no path (the caller knows the file).
// The bytes must stay valid during the call; a file mapped into memory that
// shrinks meanwhile ends the process with SIGBUS, which for the helper is
// one more way to fail a file.
//
// Example:
//   std::span<const std::uint8_t> bytes = mapping.bytes();
//   RawMetadata m = LibRawReader::metadata(bytes);
//   RawMosaic mosaic = LibRawReader::mosaic(bytes, true);
#pragma once

#include <cstdint>
#include <span>

#include "raw/raw_types.h"

namespace zelto {

struct LibRawReader {
  using Bytes = std::span<const std::uint8_t>;

  /// A preview whose `data` is empty and whose bytes are `bytes`, or a
  /// decoded image whose `rgb16` is empty and whose samples are `samples`:
  /// LibRaw's buffers, valid until the next `tidy`.
  struct HeldPreview {
    EmbeddedPreview preview;
    Bytes bytes;
  };
  struct HeldImage {
    DecodedImage image;
    Bytes samples;  // 16-bit samples in this machine's order
  };

  static RawMetadata metadata(Bytes file);

  /// The thumbnail LibRaw unpacks by default; `noPreview` when the file has
  /// none, LibRaw does not support it, or its declared place does not fit
  /// the file.
  static EmbeddedPreview thumbnail(Bytes file);

  /// With a LibRaw that lists its thumbnails, the listed JPEG `selectThumbnail`
  /// chooses (a bitmap choice replaced by the default thumbnail when that is
  /// a JPEG); without the list, the default thumbnail.
  static EmbeddedPreview thumbnail(Bytes file, std::int64_t minLongEdge);

  /// The same previews, their bytes held (see above).
  static HeldPreview heldThumbnail(Bytes file);
  static HeldPreview heldThumbnail(Bytes file, std::int64_t minLongEdge);

  /// The undemosaiced active area with its levels (see LibRawDecoder::mosaic).
  /// `ownCanonDecoder`: CR2 data that `CanonRawData` answers for are decoded
  /// by it after LibRaw's parse alone.
  static RawMosaic mosaic(Bytes file, bool ownCanonDecoder);

  /// Processed with 16 bits per sample, gamma 1, the camera's white balance
  /// and no automatic brightening.
  static DecodedImage decode(Bytes file);

  /// The same image, its samples held (see above).
  static HeldImage heldDecode(Bytes file);

  /// Closes the handles of the operations since the last call (and frees
  /// the bytes they held) and sets up a spare one for the next operation.
  static void tidy();

  /// True when this build selects among LibRaw's listed thumbnails.
  static bool selectsAmongThumbnails();
};

}  // namespace zelto
