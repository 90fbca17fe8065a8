// recipe/spot_planner.h: the automatic source of a heal or clone spot.
//
// When a blemish is clicked without dragging, the spot's source is chosen
// from a nearby clean patch whose colour matches the blemish's surroundings:
// 36 candidates on three rings around the spot are scored by how far their
// mean colour is from the surroundings, how much texture they hold and how
// far out they lie. The planner reads pixels only through the caller's
// sampler, asks it for at most 336 colours, never for a point outside the
// unit square, and keeps nothing beyond the call.
//
// Points are `MaskPoint`s in unit image coordinates (the `center` and
// `source` of `HealSpot`); the radius is a fraction of the image's longer
// side; the aspect is image width / height. Distances along y are scaled by
// the aspect so that the rings are circles in pixels.
//
// Example:
//   auto sampler = [&](MaskPoint p) { return image.linearColorNearest(p); };
//   spot.source = SpotPlanner::suggestSource(sampler, 0.4f, 0.6f, spot.radius, 1.5f);
#pragma once

#include <functional>

#include "recipe/mask_shape.h"

namespace zelto::SpotPlanner {

/// Linear-light red, green and blue.
struct Color {
  float red = 0;
  float green = 0;
  float blue = 0;
  bool operator==(const Color&) const = default;
};

/// Colour at a unit point; the planner only asks for points inside 0 to 1.
using Sampler = std::function<Color(MaskPoint)>;

struct PatchStats {
  Color mean;        // component-wise mean of the 9 samples
  float texture = 0; // mean absolute luminance difference from the mean, at least 0
  bool operator==(const PatchStats&) const = default;
};

/// Statistics of the patch of radius `r` around (x, y): its centre and 8
/// points at 0.7 r, each axis offset scaled by `xScale` or `yScale`.
PatchStats patchStats(const Sampler& sampler, float x, float y, float xScale, float yScale,
                      float r);

/// The source point for a spot of radius `r` centred at (cx, cy) in an image
/// of aspect `a`. Equal scores keep the inner ring and the smaller angle. When
/// no candidate patch fits inside the image, the point 2.5 r toward the
/// image's middle horizontally, limited to the image. Non-finite arguments
/// count as the middle (centre), 0 (radius) and 1 (aspect).
MaskPoint suggestSource(const Sampler& sampler, float cx, float cy, float r, float a);

}  // namespace zelto::SpotPlanner
