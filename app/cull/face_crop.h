// app/cull/face_crop.h: the square cut around a face for its tile and for
// the large face of cull mode.
//
// The square's side is 1.7 times the face box's larger side (never more than
// the image's short side), centred on the face horizontally and placed a
// little above its centre (0.55 of the side above it), pushed back inside
// the image at the edges and rounded outward to whole pixels.
//
// Example:
//   faceCrop(1000, 800, {0.4, 0.3, 0.1, 0.1})  // {365, 186, 170, 171}
#pragma once

#include <optional>

#include "recipe/plane_geometry.h"

namespace zelto {

struct FaceCropRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const FaceCropRect&) const = default;
};

/// The crop of `box` (fractions of the image, top-left origin) in an image
/// of `width` × `height` pixels; none for an empty image or box.
std::optional<FaceCropRect> faceCrop(int width, int height, const Rect2D& box);

}  // namespace zelto
