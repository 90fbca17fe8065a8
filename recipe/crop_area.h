// recipe/crop_area.h: whether a crop leaves a picture at all.
//
// The engine draws at least one pixel for any crop; callers that need a
// real picture (export, the batch renditions) ask this first.
//
// Example:
//   cropHasArea({0.5f, 0.5f, 0, 0}, 6000, 4000)   // false
#pragma once

#include "recipe/geometry.h"

namespace zelto {

/// False when the crop covers less than one pixel of a side of a
/// `width` × `height` photo (non-finite values count as the full side).
bool cropHasArea(const CropRect& crop, int width, int height);

}  // namespace zelto
