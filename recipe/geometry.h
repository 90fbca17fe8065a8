// recipe/geometry.h: crop, straighten, orientation, flip and perspective.
//
// Crop coordinates are unit coordinates of the photo as it enters the
// geometry stage (x 0 left to 1 right, y 0 top to 1 bottom), unrotated.
// Pixel sizes below 2 count as 1. The keystone matrix maps a corrected
// pixel to the photo pixel sampled there; `Perspective::clamped` limits the
// stored values whenever a matrix is built, the record itself never clamps.
//
// Example:
//   Geometry g; g.angle = 10;
//   Geometry::autoCrop(g, 1000, 1000)   // centred crop, f about 0.86408
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/core/json.h"
#include "recipe/json_writer.h"
#include "recipe/value_hash.h"

namespace zelto {

struct CropRect {
  float x = 0;       // left edge
  float y = 0;       // top edge
  float width = 1;   // fraction of the photo's width
  float height = 1;  // fraction of the photo's height

  static constexpr CropRect full() { return {0, 0, 1, 1}; }
  bool isFull() const { return x == 0 && y == 0 && width == 1 && height == 1; }
  /// The largest crop of pixel aspect `aspect` centred in a photo of pixel
  /// aspect `imageAspect` (both width / height); the full frame when either
  /// is not above 0.
  static CropRect centered(float aspect, float imageAspect);

  bool operator==(const CropRect&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// All four keys required.
  static CropRect fromJSON(const JsonValue& j);
};

/// Clockwise turns of the output; the raw value is the angle in degrees.
enum class Orientation : std::int64_t { up = 0, right = 90, down = 180, left = 270 };
/// Exactly 0, 90, 180 or 270; none otherwise.
std::optional<Orientation> orientationFromRaw(std::int64_t degrees);

struct Mat3 {
  std::array<double, 9> m{};  // row-major; m[6..8] is the projective row

  static const Mat3& identity();
  static Mat3 translation(double tx, double ty) { return {{1, 0, tx, 0, 1, ty, 0, 0, 1}}; }
  static Mat3 scale(double sx, double sy) { return {{sx, 0, 0, 0, sy, 0, 0, 0, 1}}; }
  /// this x other.
  Mat3 multiplied(const Mat3& other) const;
  /// None when |determinant| <= 1e-14.
  std::optional<Mat3> inverted() const;
  struct Point { double x, y; };
  /// Homogeneous transform; a divisor below `minDivisor` is raised to it.
  Point transform(double x, double y, double minDivisor) const;

  bool operator==(const Mat3&) const = default;
};

struct Perspective {
  float vertical = 0;    // -100...100
  float horizontal = 0;  // -100...100
  float rotate = 0;      // degrees, -45...45
  float aspect = 0;      // -100...100
  float scale = 100;     // percent, 50...150
  float offsetX = 0;     // -100...100
  float offsetY = 0;     // -100...100

  /// Exact: all 0 and scale 100.
  bool isIdentity() const;
  bool isDefault() const { return isIdentity(); }
  /// Each value limited to its range; a non-finite value becomes its default.
  Perspective clamped() const;
  /// Corrected pixel -> photo pixel for a W x H photo; none for the identity.
  std::optional<Mat3> keystoneMatrix(std::int64_t width, std::int64_t height) const;

  bool operator==(const Perspective&) const = default;
  void hashInto(Hasher& h) const;
  /// Only values that differ from the default; the identity is `{}`.
  void writeJSON(JsonWriter& w) const;
  static Perspective fromJSON(const JsonValue& j);
};

struct Geometry {
  CropRect crop = CropRect::full();
  float angle = 0;  // straighten, degrees; positive turns clockwise on screen
  Orientation orientation = Orientation::up;
  bool flipHorizontal = false;  // applied after the orientation
  Perspective perspective;

  /// True when the picture is resampled: |angle| > 1e-4 or a perspective is
  /// set. Crop, orientation and flip move whole pixels and do not count.
  bool hasEffect() const;
  bool hasRotationOrPerspective() const { return hasEffect(); }
  /// `wanted` moved and shrunk about its centre so that it lies inside a
  /// W x H photo turned by this geometry's angle and keystoned by its
  /// perspective; never enlarged.
  CropRect fitCrop(std::int64_t width, std::int64_t height, CropRect wanted) const;
  CropRect fitCropInsideRotatedImage(std::int64_t width, std::int64_t height, CropRect wanted) const {
    return fitCrop(width, height, wanted);
  }
  /// The largest centred crop (same fraction of both sides, at least 0.05)
  /// with no empty corner after straightening and keystone.
  CropRect autoCrop(std::int64_t width, std::int64_t height) const;
  CropRect fittedCrop(std::int64_t width, std::int64_t height) const { return autoCrop(width, height); }
  /// Whether the four corners of the crop (limited to the photo's unit
  /// square as the renderer limits it), turned by the angle and keystoned,
  /// all land on a W x H photo, with half a pixel of slack.
  bool cropLiesOnPhoto(std::int64_t width, std::int64_t height) const;
  /// This geometry with a crop that shows nothing from outside a W x H
  /// photo: unchanged when the crop lies on it (or nothing is resampled);
  /// otherwise the full frame becomes `autoCrop` and any other crop is
  /// shrunk about its centre by `fitCrop`. What is rendered and exported.
  Geometry onPhoto(std::int64_t width, std::int64_t height) const;
  std::optional<Mat3> inverseKeystoneMatrix(std::int64_t width, std::int64_t height) const;

  bool operator==(const Geometry&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// Every key optional; a present key must be valid (orientation 0/90/180/270).
  static Geometry fromJSON(const JsonValue& j);
};

}  // namespace zelto
