// merge/merge_matrix.h: the merge engine's 3 × 3 matrix and frame size.
//
// `MergeMatrix` holds nine doubles row by row; it is separate from the recipe
// model's matrix. Merge homographies are MergeMatrix values that map normalised
// reference coordinates to normalised coordinates of another frame:
// centred on ((W − 1) / 2, (H − 1) / 2) and divided by max(W, H) / 2.
//
// Example:
//   MergeMatrix r = MergeMatrix::yawRotation(0.5);
//   MergeMatrix::angles({r})[0][0]      // 28.6478897565… degrees of yaw
//   MergeMatrix::identity().inverse()   // the identity; absent when |det| ≤ 1e-300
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

struct MergeMatrix {
  std::array<double, 9> m = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  static MergeMatrix identity() { return {}; }
  /// Rotation about the vertical axis: rows (cos a, 0, sin a), (0, 1, 0), (−sin a, 0, cos a).
  static MergeMatrix yawRotation(double radians);
  static MergeMatrix diagonal(double a, double b, double c) {
    return {{a, 0, 0, 0, b, 0, 0, 0, c}};
  }

  MergeMatrix transposed() const;
  double determinant() const;
  /// Absent when |determinant| ≤ 1e-300; else the adjugate over the determinant.
  std::optional<MergeMatrix> inverse() const;
  MergeMatrix scaled(double factor) const;
  /// The closest rotation, by averaging with the inverse transpose (at most
  /// 40 rounds, until no entry moves by 1e-13); absent when an inverse fails
  /// or the result is a reflection.
  std::optional<MergeMatrix> nearestRotation() const;
  /// (yaw, pitch, roll) in degrees of each rotation: atan2(m2, m8),
  /// atan2(m5, hypot(m2, m8)), atan2(m3, m0).
  static std::vector<std::array<double, 3>> angles(const std::vector<MergeMatrix>& rotations);

  MergeMatrix operator*(const MergeMatrix& other) const;
  double operator[](std::size_t i) const { return m[i]; }
  double& operator[](std::size_t i) { return m[i]; }
  bool operator==(const MergeMatrix&) const = default;
};

/// Maps sensor positions of the reference through a merge homography to
/// sensor positions of the other frame.
struct HomographyMap {
  HomographyMap(const MergeMatrix& h, std::int64_t width, std::int64_t height)
      : h(h),
        cx((static_cast<double>(width) - 1) / 2),
        cy((static_cast<double>(height) - 1) / 2),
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

  MergeMatrix h;
  double cx, cy, scale;
};

}  // namespace zelto
