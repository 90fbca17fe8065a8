// tether/testing/mock_jpeg.h: the small test picture of simulated live view.
//
// A flat colour that depends on the seed (t = (seed mod 10) / 10: red
// 0.2 + 0.6·t, green 0.4, blue 0.8 − 0.5·t, in 8-bit sRGB) with a white
// rectangle in the middle half, encoded at quality 0.7. When the picture
// cannot be made, the 6-byte placeholder FF D8 FF E0 FF D9 comes back.
//
// Example:
//   Bytes jpeg = MockJPEG::make(160, 120, 3);   // decodes to 160 × 120
#pragma once

#include <cstdint>

#include "tether/ptp/ptp_bytes.h"

namespace zelto::MockJPEG {

Bytes make(std::int64_t width, std::int64_t height, std::int64_t seed);
/// The background colour of `seed` as 8-bit sRGB.
struct RGB {
  std::uint8_t r, g, b;
};
RGB background(std::int64_t seed);

}  // namespace zelto::MockJPEG
