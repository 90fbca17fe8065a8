// merge/registration.h: bringing two frames of one camera into register.
//
// Registration never touches full-resolution data. Each frame becomes a
// `FrameThumb` (block means straight from the sensor samples); the caller
// turns a thumbnail into a pyramid of weighted planes; `align` finds
// candidate shifts by FFT phase correlation, refines each coarse-to-fine
// with a robust (Huber), damped Gauss-Newton solver and keeps the candidate
// whose refined transform correlates best. Transforms are `MergeMatrix` merge
// homographies from A's normalised coordinates to B's: for W × H sensor
// pixels, cx = (W − 1) / 2, cy = (H − 1) / 2, R = max(W, H) / 2, and pixel
// (i, j) of a level of scale s sits at x = ((i + 0.5) s − 0.5 − cx) / R.
//
// Everything is a pure function of its inputs; nothing is thrown, a bad
// alignment shows in the coverage and correlation. Solver bands run in
// parallel into their own accumulators, merged in band order, so results do
// not depend on thread timing.
//
// Example:
//   FrameThumb ta = FrameThumb::make(mosaicA, modelA, 1400);
//   auto pa = Registration::pyramid(valuesA, weightsA, ta.w, ta.h, 20, double(ta.block));
//   auto r = Registration::align(pa, pb, W, H, Registration::Model::rotation,
//                                MergeMatrix::identity(), true, 0.15, 0.15);
//   r.transform, r.coverage
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "merge/merge_matrix.h"
#include "merge/sensor_model.h"
#include "raw/raw_types.h"

namespace zelto {

/// The brightness thumbnail of one frame.
struct FrameThumb {
  FrameGeometry geometry;  // the full frame's sensor size
  std::int64_t block = 2;  // sensor pixels per thumbnail pixel side; a multiple of the pattern period
  std::int64_t w = 0;      // width / block (partial blocks dropped)
  std::int64_t h = 0;
  std::vector<float> luma;  // max(1, w × h): mean black-subtracted, range-normalised, balanced value
  std::vector<float> clip;  // share of the block's samples at or above 0.985 of the range

  /// block = max(P, ceil(max(W, H) / longEdge / P) × P), P the pattern
  /// period. Rows run in parallel. Does not fail.
  static FrameThumb make(const RawMosaic& mosaic, const SensorModel& model, std::int64_t longEdge);

  bool operator==(const FrameThumb&) const = default;
};

/// One level of a registration pyramid; index 0 is the finest.
struct PyramidLevel {
  std::int64_t w = 0;
  std::int64_t h = 0;
  double block = 1;  // sensor pixels per level pixel
  std::vector<float> img, wgt, gx, gy;  // w × h each
};

namespace Registration {

enum class Model { translation, rotation, homography };

/// One band's normal equations in one solver pass.
struct Accum {
  std::vector<double> jtj;  // n × n
  std::vector<double> jtr;  // n
  double cost = 0;
  double absSum = 0;
  double validCount = 0;
  double medianAbs = 0.05;
  std::vector<std::int64_t> hist = std::vector<std::int64_t>(64, 0);
};

struct Result {
  MergeMatrix transform;
  std::int64_t iterations = 0;  // solver passes run
  double coverage = 0;          // share of A's samples used in the last pass
  double meanResidual = 0;      // mean absolute residual of the last pass
};

struct Score {
  double correlation = -1;
  double coverage = 0;
};

/// Level 0 is the given planes; each further level halves the size with
/// weight-weighted 2 × 2 means (weight a quarter of the sum) while half the
/// smaller side is still at least `minSize`. Every level gets gradients.
std::vector<PyramidLevel> pyramid(const std::vector<float>& img, const std::vector<float>& wgt, std::int64_t w,
                                  std::int64_t h, std::int64_t minSize, double scale);

/// Up to `peaks` shifts (dx, dy) in level pixels, strongest first: content
/// at p in a lies at p + (dx, dy) in b. Empty when the FFT size (the power
/// of two ≥ 2 × the longer side) is below 8 or above 2048.
std::vector<std::pair<double, double>> phaseCorrelate(const PyramidLevel& a, const PyramidLevel& b, int peaks);

/// Weighted correlation and coverage of b sampled through T at a's pixels;
/// (−1, 0) when too little overlaps.
Score score(const PyramidLevel& a, const PyramidLevel& b, std::int64_t W, std::int64_t H,
            const MergeMatrix& T);

/// Coarse-to-fine refinement of `initial` from `startLevel` (or the
/// coarsest level when `fromCoarsest`).
Result refine(const std::vector<PyramidLevel>& a, const std::vector<PyramidLevel>& b,
              std::int64_t W, std::int64_t H, Model model, const MergeMatrix& initial,
              std::int64_t iterations, std::int64_t startLevel, bool fromCoarsest);

/// The best refined candidate among the guess and (when `search`, or when
/// there is no guess) the strongest phase-correlation shifts within
/// `maxShift` normalised units that reach `minCoverage`; the refined
/// identity when none is accepted.
Result align(const std::vector<PyramidLevel>& a, const std::vector<PyramidLevel>& b, std::int64_t W,
             std::int64_t H, Model model, const std::optional<MergeMatrix>& guess, bool search,
             double minCoverage, double maxShift);

/// Solves the n × n system `a` x = `b` by Gaussian elimination with partial
/// pivoting; absent when a pivot is below 1e-14 in magnitude.
std::optional<std::vector<double>> solve(std::vector<double> a, std::vector<double> b);

}  // namespace Registration
}  // namespace zelto
