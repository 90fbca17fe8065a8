/*
 * Clamps the crop's origin and extent to the photo edge, then rounds each side to whole pixels;
 * 0.0001 of 4000 is 0.4 and fails.
 */
#include "recipe/crop_area.h"

#include <algorithm>
#include <cmath>

namespace zelto {

bool cropHasArea(const CropRect& crop, int width, int height) {
  auto side = [](float origin, float extent, int pixels) {
    const float o = std::isfinite(origin) ? std::clamp(origin, 0.0f, 1.0f) : 0.0f;
    const float e = std::isfinite(extent) ? std::min(extent, 1 - o) : 1.0f;
    return std::llround(static_cast<double>(e) * pixels) >= 1;
  };
  return side(crop.x, crop.width, width) && side(crop.y, crop.height, height);
}

}  // namespace zelto
