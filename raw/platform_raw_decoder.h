// raw/platform_raw_decoder.h: a second RawDecoder, independent of LibRaw.
//
// Metadata and the embedded preview come from exiv2; the preview is decoded
// and re-encoded as a JPEG at quality 90 with libjpeg-turbo. The full decode
// reads the sensor data through libopenraw and renders it here: black and
// white levels, a bilinear demosaic of the 2×2 pattern, and the file's
// colour matrix to linear sRGB (camera RGB when the file has none).
// Interchangeable with `LibRawDecoder` wherever a `RawDecoder` is expected;
// it has no mosaic operation, takes no lock and keeps no state, so any
// thread may call it at any time. Its renderings need not match LibRaw's.
//
// Example:
//   PlatformRawDecoder alt;
//   DecodedImage img = alt.decode("/photos/IMG_1.CR2");  // rgb16.size() == w*h*3
#pragma once

#include "raw/raw_decoder.h"

namespace zelto {

class PlatformRawDecoder final : public RawDecoder {
 public:
  /// Make, model, lens, ISO, exposure, f-number and focal length from the
  /// Exif data, pixel size from the image; a missing or non-numeric entry
  /// gives its "none" value, orientation 1 when absent, never a capture
  /// date. Throws openFailed(-1, "exiv2 could not open file") when the file
  /// cannot be read.
  RawMetadata metadata(const std::filesystem::path& file) const override;

  /// The largest embedded JPEG preview (scaled down to at most 8192 pixels
  /// on the long edge), re-encoded; orientation always 1. noPreview when the
  /// file stores none: nothing is rendered from the sensor data.
  EmbeddedPreview embeddedPreview(const std::filesystem::path& file) const override;

  /// The same as without the minimum: the minimum is ignored.
  EmbeddedPreview embeddedPreview(const std::filesystem::path& file,
                                  std::int64_t minLongEdge) const override;

  /// Throws openFailed(-1, "libopenraw could not decode file") when
  /// libopenraw cannot read uncompressed 2×2 RGB sensor data from the file,
  /// unpackFailed(-1, "empty output") for an empty active area.
  DecodedImage decode(const std::filesystem::path& file) const override;
};

}  // namespace zelto
