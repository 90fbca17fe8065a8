// merge/mat3.h: the merge engine's 3 × 3 matrix and frame size.
//
// `Mat3` holds nine doubles row by row; it is separate from the recipe
// model's matrix. Merge homographies are Mat3 values that map normalised
// reference coordinates to normalised coordinates of another frame:
// centred on ((W − 1) / 2, (H − 1) / 2) and divided by max(W, H) / 2.
//
// Example:
//   Mat3 r = Mat3::yawRotation(0.5);
//   Mat3::angles({r})[0][0]      // 28.6478897565… degrees of yaw
//   Mat3::identity().inverse()   // the identity; absent when |det| ≤ 1e-300
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelto {

/// The sensor size of the frames of one merge, in pixels.
struct FrameGeometry {
  std::int64_t width = 0;
  std::int64_t height = 0;

  bool operator==(const FrameGeometry&) const = default;
};

struct Mat3 {
  std::array<double, 9> m = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  static Mat3 identity() { return {}; }
  /// Rotation about the vertical axis: rows (cos a, 0, sin a), (0, 1, 0), (−sin a, 0, cos a).
  static Mat3 yawRotation(double radians);
  static Mat3 diagonal(double a, double b, double c) { return {{a, 0, 0, 0, b, 0, 0, 0, c}}; }

  Mat3 transposed() const;
  double determinant() const;
  /// Absent when |determinant| ≤ 1e-300; else the adjugate over the determinant.
  std::optional<Mat3> inverse() const;
  Mat3 scaled(double factor) const;
  /// The closest rotation, by averaging with the inverse transpose (at most
  /// 40 rounds, until no entry moves by 1e-13); absent when an inverse fails
  /// or the result is a reflection.
  std::optional<Mat3> nearestRotation() const;
  /// (yaw, pitch, roll) in degrees of each rotation: atan2(m2, m8),
  /// atan2(m5, hypot(m2, m8)), atan2(m3, m0).
  static std::vector<std::array<double, 3>> angles(const std::vector<Mat3>& rotations);

  Mat3 operator*(const Mat3& other) const;
  double operator[](std::size_t i) const { return m[i]; }
  double& operator[](std::size_t i) { return m[i]; }
  bool operator==(const Mat3&) const = default;
};

/// Maps sensor positions of the reference through a merge homography to
/// sensor positions of the other frame.
struct HomographyMap {
  HomographyMap(const Mat3& h, std::int64_t width, std::int64_t height)
      : h(h), cx((static_cast<double>(width) - 1) / 2), cy((static_cast<double>(height) - 1) / 2),
        scale(static_cast<double>(std::max(width, height)) / 2) {}

  /// False when the denominator's magnitude is not above 1e-9.
  bool map(double x, double y, double& u, double& v) const {
    double px = (x - cx) / scale, py = (y - cy) / scale;
    double d = h[6] * px + h[7] * py + h[8];
    if (!(d > 1e-9 || d < -1e-9)) return false;
    u = cx + scale * (h[0] * px + h[1] * py + h[2]) / d;
    v = cy + scale * (h[3] * px + h[4] * py + h[5]) / d;
    return true;
  }

  Mat3 h;
  double cx, cy, scale;
};

}  // namespace zelto
