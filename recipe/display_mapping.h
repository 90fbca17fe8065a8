// recipe/display_mapping.h: points between the photo entering the geometry
// stage (the source) and the picture the recipe's geometry makes of it (the
// output: cropped, straightened, keystone-corrected, oriented and flipped).
//
// Overlays draw on the output but store source positions (mask brushes, heal
// spots), so both directions are needed, plus the fit of the output into a
// view and the conversion of lengths and directions. Unit points are 32-bit
// (x 0 left to 1 right, y 0 top to 1 bottom) of the source or the output as
// named; pixels and view points are 64-bit. Nothing fails: sizes below 2
// count as 1, the crop is limited to the photo, and a singular keystone
// leaves `keystoneInverse` absent so that `outputPoint` skips that step. The
// keystone divisor is held at 0.05 or more, which keeps points beyond the
// keystone's horizon finite. A mapping is an immutable value that allocates
// nothing after it is built: every point call is per-frame safe.
//
// Example:
//   DisplayMapping map(recipe.geometry, 6000, 4000);
//   UnitPoint stored = map.sourcePointFromView(pointer, viewWidth, viewHeight);
//   Point2D drawn = map.viewPointFromSource(stored, viewWidth, viewHeight);
#pragma once

#include <cstdint>
#include <optional>

#include "recipe/geometry.h"
#include "recipe/plane_geometry.h"

namespace zelto {

struct DisplayMapping {
  Geometry geometry;               // as given, unchanged
  std::int64_t sourceWidth = 1;    // source pixels, at least 1
  std::int64_t sourceHeight = 1;
  std::int64_t outputWidth = 1;    // the crop's pixel size, swapped for `right` and `left`
  std::int64_t outputHeight = 1;
  double cropCenterX = 0.5;        // centre of the limited crop, source pixels
  double cropCenterY = 0.5;
  double cropW = 1;                // limited crop size in source pixels, whole, at least 1
  double cropH = 1;
  double cosA = 1;                 // cosine and sine of the straighten angle
  double sinA = 0;
  std::optional<Mat3> keystone;         // corrected to source pixels; absent for no perspective
  std::optional<Mat3> keystoneInverse;  // source to corrected; absent when singular

  DisplayMapping() = default;
  DisplayMapping(const Geometry& geometry, std::int64_t sourceWidth, std::int64_t sourceHeight);

  UnitPoint sourcePoint(UnitPoint output) const;
  UnitPoint outputPoint(UnitPoint source) const;

  /// The output's aspect-fitted rectangle in a view, centred along the spare
  /// axis; (0, 0, 0, 0) for a view without area.
  Rect2D fittedRect(double viewWidth, double viewHeight) const;
  /// Unit output point under a view point, not limited to [0, 1]; (0, 0) for
  /// a view without area.
  UnitPoint outputUnitPoint(Point2D view, double viewWidth, double viewHeight) const;
  Point2D viewPoint(UnitPoint output, double viewWidth, double viewHeight) const;
  UnitPoint sourcePointFromView(Point2D view, double viewWidth, double viewHeight) const;
  Point2D viewPointFromSource(UnitPoint source, double viewWidth, double viewHeight) const;

  /// A length as a fraction of the source's longer side, as a fraction of the
  /// output's longer side; `sourceLength` is the reverse.
  float outputLength(float sourceFraction) const;
  float sourceLength(float outputFraction) const;
  /// A direction in degrees in one frame as the matching direction in the
  /// other, measured one pixel away from the centre.
  double sourceAngle(float outputDegrees) const;
  double outputAngle(float sourceDegrees) const;

  bool operator==(const DisplayMapping&) const = default;
};

}  // namespace zelto
