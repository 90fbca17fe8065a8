// app/develop/spot_placement.cpp
#include "app/develop/logic/spot_placement.h"

#include <cmath>

namespace zelto::SpotPlacement {

// 24 points at 2 pixels each are 48 view pixels, 96 source pixels at a mapping scale of 0.5, and
// 96 / 6000 = 0.016.
float toolRadius(double points, double viewScale, double mappingScale, double longSide) {
  return float(points * viewScale / mappingScale / longSide);
}

MaskPoint offsetSource(MaskPoint target, float radius, ImageExtent extent) {
  // The radius is a fraction of the longer side but x one of the width: radius 0.02 on 4000 x 6000
  // gives 0.09.
  const double dx = 3.0 * radius * extent.longSide() / extent.width;
  const double right = target.x + dx;
  return {float(right <= 1 ? right : target.x - dx), target.y};
}

std::optional<Hit> nearest(const std::vector<SpotEnds>& spots, Point2D q, double tolerance) {
  std::optional<Hit> best;
  double bestDistance = 0;
  const auto consider = [&](const std::optional<Point2D>& p, std::size_t i, SpotHandle h) {
    if (!p) return;
    const double d = std::hypot(p->x - q.x, p->y - q.y);
    // The limit itself still counts, and >= keeps the earlier end on a tie.
    if (d > tolerance || (best && d >= bestDistance)) return;
    best = Hit{i, h};
    bestDistance = d;
  };
  for (std::size_t i = 0; i < spots.size(); ++i) {
    consider(spots[i].target, i, SpotHandle::target);
    consider(spots[i].source, i, SpotHandle::source);
  }
  return best;
}

}  // namespace zelto::SpotPlacement
