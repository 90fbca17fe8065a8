/*
 * Turns a face box in fractions into a whole-pixel rectangle, keeping doubles until the last step
 * so that rounding happens once.
 */
#include "app/cull/face_crop.h"

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {
constexpr double kEnlargement = 1.7;
constexpr double kAboveCentre = 0.55;
}  // namespace

std::optional<FaceCropRect> faceCrop(int width, int height, const Rect2D& box) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const double w = width, h = height;
  const double side = std::min(std::min(w, h), kEnlargement * std::max(box.width * w, box.height * h));
  if (!(side > 0)) return std::nullopt;
  const double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
  double x = std::max(0.0, cx * w - 0.5 * side), y = std::max(0.0, cy * h - kAboveCentre * side);
  // The side is at most w and h, so these upper limits are never negative and cannot undo the
  // clamp at zero. Near an edge the face goes off centre and the square keeps its size.
  x = std::min(x, w - side);
  y = std::min(y, h - side);
  const int left = static_cast<int>(std::floor(x)), top = static_cast<int>(std::floor(y));
  const int right = std::min(width, static_cast<int>(std::ceil(x + side)));
  const int bottom = std::min(height, static_cast<int>(std::ceil(y + side)));
  if (right <= left || bottom <= top) return std::nullopt;
  return FaceCropRect{left, top, right - left, bottom - top};
}

}  // namespace zelto
