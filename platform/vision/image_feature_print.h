// platform/vision/image_feature_print.h: a compact description of what an
// image shows, whose Euclidean distances are small for look-alike images.
//
// The stand-in for the platform's learned image feature print. No embedding
// model is available here, so this is a classic descriptor under its own
// revision (`ImageFeaturePrint::revision`): prints of another revision are
// never compared with it. The image is reduced to a small blurred grid, and
// the vector holds
//  - the luma of a 16 × 16 grid, less its mean and divided by its standard
//    deviation, so a change of exposure or contrast leaves it alone;
//  - the chromaticity (red and green shares of R + G + B, less one third) of
//    an 8 × 8 grid, which exposure does not move either;
// weighted and scaled to unit length. Two prints are then at most 2 apart;
// unrelated scenes land near √2, frames of one scene (small shifts, crops
// of a few percent, ±1 EV, a soft focus) stay below 0.5, the distance at
// which culling calls photos look-alikes (calibrated in
// cull/feature_print_test.cpp on the real CR2 and generated scenes).
//
// Example:
//   auto print = ImageFeaturePrint::observe(*image);   // nullopt for an empty image
//   print->elementType == 1; print->data.size() == 4 * print->elementCount
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/imageio/image.h"

namespace zelto {

struct FeaturePrintObservation {
  std::int64_t elementType = 1;  // 1: 32-bit floats; 2: 64-bit floats
  std::int64_t elementCount = 0;
  std::string data;  // the elements' bytes, least significant byte first
};

namespace ImageFeaturePrint {

/// The revision of the descriptor this build makes.
inline constexpr std::int64_t revision = 1;
/// Elements per print: 256 luma and 2 × 64 chromaticity values.
inline constexpr std::int64_t elementCount = 384;

/// The print of `image`; nullopt when the image has no pixels.
std::optional<FeaturePrintObservation> observe(const Image& image);

}  // namespace ImageFeaturePrint
}  // namespace zelto
