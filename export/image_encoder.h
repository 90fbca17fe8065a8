// export/image_encoder.h: JPEG, TIFF and PNG encoding of an ExportBitmap
// into memory, each with the ICC profile of the bitmap's colour space
// embedded (JPEG APP2 "ICC_PROFILE" chunks, PNG iCCP, TIFF ICC tag).
//
// Input is the RGBX layout; the fourth component is dropped, so every file
// is RGB without alpha. JPEG is 8 bits (TurboJPEG, quality 1–100, 4:4:4
// chroma at quality 90 and above, 4:2:0 below); TIFF and PNG keep the
// bitmap's 8 or 16 bits (TIFF: RGB contiguous, LZW with the horizontal
// predictor, 72 pixels per inch; PNG: zlib level 6, 16-bit samples big-endian as
// PNG requires). The choices and their measurements are in the README.
//
// Example:
//   std::vector<std::uint8_t> jpg = encodeImage(bitmap, ExportFormat::jpeg(92));
#pragma once

#include <cstdint>
#include <vector>

#include "export/export_bitmap.h"

namespace zelto {

/// Throws ExportError::encodeFailed with the library's text when encoding
/// fails (a JPEG of a 16-bit bitmap is refused: JPEG is 8 bits only).
std::vector<std::uint8_t> encodeImage(const ExportBitmap& bitmap, const ExportFormat& format);

}  // namespace zelto
