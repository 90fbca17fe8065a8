/*
 * Implements the arithmetic of the row-major 3 × 3 matrix, where entry (i, j) sits at 3 * i + j.
 * The operations return new values and leave their operands unchanged. `nearestRotation` builds on
 * `inverse`, which in turn needs `determinant` and `scaled`, so a singular matrix shows up as an
 * absent result in both.
 */
#include "merge/merge_matrix.h"

#include <cmath>
#include <numbers>

namespace zelto {

MergeMatrix MergeMatrix::yawRotation(double a) {
  double c = std::cos(a), s = std::sin(a);
  return {{c, 0, s, 0, 1, 0, -s, 0, c}};
}

MergeMatrix MergeMatrix::transposed() const {
  return {{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}};
}

double MergeMatrix::determinant() const {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

std::optional<MergeMatrix> MergeMatrix::inverse() const {
  double d = determinant();
  // The negated comparison also rejects a NaN determinant, which `<=` would let through.
  if (!(std::abs(d) > 1e-300)) return std::nullopt;
  MergeMatrix adj{{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                   m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                   m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7],
                   m[0] * m[4] - m[1] * m[3]}};
  return adj.scaled(1.0 / d);
}

MergeMatrix MergeMatrix::scaled(double f) const {
  MergeMatrix r = *this;
  for (double& v : r.m) v *= f;
  return r;
}

// A rotation equals its own inverse transpose, so averaging the two leaves it fixed and pulls
// other matrices towards one. Twice the identity goes 2, 1.25, 1.025 and on towards 1.
std::optional<MergeMatrix> MergeMatrix::nearestRotation() const {
  MergeMatrix x = *this;
  for (int round = 0; round < 40; ++round) {
    std::optional<MergeMatrix> inv = x.inverse();
    if (!inv) return std::nullopt;
    MergeMatrix it = inv->transposed();
    double d = 0;
    MergeMatrix y;
    for (std::size_t i = 0; i < 9; ++i) {
      y.m[i] = (x.m[i] + it.m[i]) / 2;
      d = std::max(d, std::abs(y.m[i] - x.m[i]));
    }
    x = y;
    if (d < 1e-13) break;
  }
  // The averaging keeps the determinant's sign, so a mirrored input settles on a reflection and is
  // refused here.
  if (!(x.determinant() > 0)) return std::nullopt;
  return x;
}

std::vector<std::array<double, 3>> MergeMatrix::angles(const std::vector<MergeMatrix>& rotations) {
  constexpr double deg = 180 / std::numbers::pi;
  std::vector<std::array<double, 3>> out;
  for (const MergeMatrix& r : rotations) {
    out.push_back({std::atan2(r[2], r[8]) * deg, std::atan2(r[5], std::hypot(r[2], r[8])) * deg,
                   std::atan2(r[3], r[0]) * deg});
  }
  return out;
}

MergeMatrix MergeMatrix::operator*(const MergeMatrix& o) const {
  MergeMatrix r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k)
        s += m[static_cast<std::size_t>(3 * i + k)] * o.m[static_cast<std::size_t>(3 * k + j)];
      r.m[static_cast<std::size_t>(3 * i + j)] = s;
    }
  }
  return r;
}

}  // namespace zelto
