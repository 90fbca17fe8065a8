/*
 * Finds the 3 × 3 transform that carries one frame's thumbnail onto another's. FrameThumb::make
 * bins the raw mosaic into blocks, and pyramid turns an image and its weights into halved levels
 * with gradients. align proposes shifts by phase correlation, ranks them with score and hands the
 * best to refine, which alternates accumulate and solve from a coarse level down to the finest.
 * Transforms act on normalised coordinates that do not depend on the level, so one matrix passes
 * unchanged between levels.
 */
#include "merge/registration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <opencv2/core.hpp>

#include "platform/dispatch/parallel_for.h"

namespace zelto {
namespace {

using std::size_t;

size_t idx(std::int64_t v) { return static_cast<size_t>(v); }

double roundHalfAway(double v) { return std::round(v); }  // std::round rounds halves away from zero

// Level pixel ↔ normalised coordinate for one frame size.
struct Frame {
  double cx, cy, R;
  Frame(std::int64_t W, std::int64_t H)
      : cx((static_cast<double>(W) - 1) / 2), cy((static_cast<double>(H) - 1) / 2),
        R(static_cast<double>(std::max(W, H)) / 2) {}
  // Level pixel i averages s sensor pixels, so its centre sits at (i + 0.5)s − 0.5 and not at i·s.
  // With W = 240 and s = 2, pixel 0 is at sensor position 0.5 and normalised −0.992. Dropping the
  // half-pixel terms would shift levels against each other. px and py are the exact inverses.
  double nx(double i, double s) const { return ((i + 0.5) * s - 0.5 - cx) / R; }
  double ny(double j, double s) const { return ((j + 0.5) * s - 0.5 - cy) / R; }
  double px(double x, double s) const { return (cx + R * x + 0.5) / s - 0.5; }
  double py(double y, double s) const { return (cy + R * y + 0.5) / s - 0.5; }
};

// Hands back the divisor q as well, because accumulate needs it for the derivative. The negated
// comparison also turns away a NaN divisor.
bool mapPoint(const MergeMatrix& T, double x, double y, double& X, double& Y, double& q) {
  q = T[6] * x + T[7] * y + T[8];
  if (!(std::abs(q) >= 1e-9)) return false;
  X = (T[0] * x + T[1] * y + T[2]) / q;
  Y = (T[3] * x + T[4] * y + T[5]) / q;
  return true;
}

// Central differences per level pixel, falling back to one-sided ones at the borders. A level one
// pixel wide or high gets a zero gradient, because both samples are the same pixel.
void gradients(PyramidLevel& l) {
  auto n = idx(l.w * l.h);
  l.gx.assign(n, 0);
  l.gy.assign(n, 0);
  for (std::int64_t y = 0; y < l.h; ++y) {
    for (std::int64_t x = 0; x < l.w; ++x) {
      std::int64_t x0 = std::max<std::int64_t>(x - 1, 0), x1 = std::min(x + 1, l.w - 1);
      std::int64_t y0 = std::max<std::int64_t>(y - 1, 0), y1 = std::min(y + 1, l.h - 1);
      float dx = x1 - x0 >= 2 ? static_cast<float>(x1 - x0) : 1.0f;
      float dy = y1 - y0 >= 2 ? static_cast<float>(y1 - y0) : 1.0f;
      l.gx[idx(y * l.w + x)] = (l.img[idx(y * l.w + x1)] - l.img[idx(y * l.w + x0)]) / dx;
      l.gy[idx(y * l.w + x)] = (l.img[idx(y1 * l.w + x)] - l.img[idx(y0 * l.w + x)]) / dy;
    }
  }
}

// Basis matrices for a small change of the transform, applied as T·(I + Σ δₖGₖ). The homography
// has eight because the ninth entry would change only the overall scale, which has no effect on
// the mapping and would make the equations singular. The third rotation entry is the derivative of
// a turn at angle zero.
std::vector<std::array<double, 9>> generators(Registration::Model model) {
  auto unit = [](size_t k) {
    std::array<double, 9> g{};
    g[k] = 1;
    return g;
  };
  switch (model) {
    case Registration::Model::translation: return {unit(2), unit(5)};
    case Registration::Model::rotation: return {unit(2), unit(5), {0, -1, 0, 1, 0, 0, 0, 0, 0}};
    case Registration::Model::homography: {
      std::vector<std::array<double, 9>> g;
      for (size_t k = 0; k < 8; ++k) g.push_back(unit(k));
      return g;
    }
  }
  return {};
}

// Bilinear sample of a plane at (x, y), which lies inside [0, w − 1] × [0, h − 1].
float bilinear(const std::vector<float>& p, std::int64_t w, double x, double y) {
  auto ix = static_cast<std::int64_t>(x), iy = static_cast<std::int64_t>(y);
  auto tx = static_cast<float>(x - static_cast<double>(ix)), ty = static_cast<float>(y - static_cast<double>(iy));
  const float* r0 = p.data() + iy * w + ix;
  const float* r1 = r0 + w;
  return (1 - ty) * ((1 - tx) * r0[0] + tx * r0[1]) + ty * ((1 - tx) * r1[0] + tx * r1[1]);
}

struct Pass {
  Registration::Accum acc;
  bool ran = false;
};

// One solver pass over level a (source) and b (target) through T.
Registration::Accum accumulate(const PyramidLevel& a, const PyramidLevel& b, const Frame& f,
                               const MergeMatrix& T, const std::vector<std::array<double, 9>>& gens,
                               double c) {
  const size_t n = gens.size();
  // Above 400,000 pixels it takes every second pixel in both directions, a quarter of the work.
  // refine repeats this rule to turn the valid count into a coverage, so the two must change
  // together.
  std::int64_t M = a.w * a.h <= 400000 ? 1 : 2;
  std::int64_t cols = a.w / M, rows = a.h / M;
  // Bands of rows fill their own sums without locks. The number of bands depends on the image and
  // not on the threads, and they are added in index order, so the rounding and the result are
  // repeatable.
  std::int64_t bands = std::min<std::int64_t>(16, std::max<std::int64_t>(1, rows));
  std::vector<Registration::Accum> acc(idx(bands));
  // Level pixels of b per normalised unit, needed because the gradients are per pixel while the
  // parameters are normalised.
  const double D = f.R / b.block;
  parallelFor(idx(bands), [&](size_t k) {
    Registration::Accum& A = acc[k];
    A.jtj.assign(n * n, 0);
    A.jtr.assign(n, 0);
    std::int64_t r0 = static_cast<std::int64_t>(k) * rows / bands, r1 = (static_cast<std::int64_t>(k) + 1) * rows / bands;
    std::vector<double> J(n);
    for (std::int64_t sj = r0; sj < r1; ++sj) {
      std::int64_t j = sj * M;
      for (std::int64_t si = 0; si < cols; ++si) {
        std::int64_t i = si * M;
        float wa = a.wgt[idx(j * a.w + i)];
        if (!(wa >= 0.05f)) continue;
        double x = f.nx(static_cast<double>(i), a.block), y = f.ny(static_cast<double>(j), a.block);
        double X, Y, q;
        if (!mapPoint(T, x, y, X, Y, q)) continue;
        double xt = f.px(X, b.block), yt = f.py(Y, b.block);
        // The margin of one pixel keeps the 2 × 2 neighbourhood that bilinear reads inside the
        // plane, and gives the one-sided border gradients no weight.
        if (!(xt >= 1 && xt <= static_cast<double>(b.w) - 2 && yt >= 1 && yt <= static_cast<double>(b.h) - 2)) continue;
        float wb = bilinear(b.wgt, b.w, xt, yt);
        if (wb < 0.05f) continue;
        double r = bilinear(b.img, b.w, xt, yt) - a.img[idx(j * a.w + i)];
        double ar = std::abs(r);
        // 64 bins cover residuals from 0 to 0.5, and larger ones share the last bin. A residual of
        // 0.1 falls in bin 12.
        A.hist[idx(std::min<std::int64_t>(63, static_cast<std::int64_t>(63 * ar / 0.5)))]++;
        // Huber weighting: full weight up to c, then falling as c/|r|. With c = 0.1 a residual of
        // 0.2 counts half, so moving objects pull less on the fit.
        double w = static_cast<double>(wa) * wb * (ar > 0 ? std::min(1.0, c / ar) : 1.0);
        double gx = bilinear(b.gx, b.w, xt, yt), gy = bilinear(b.gy, b.w, xt, yt);
        for (size_t p = 0; p < n; ++p) {
          const auto& G = gens[p];
          // Derivative of the mapped point: G acts on the source point, T carries the result over,
          // and the quotient rule for the division by q gives the terms in J. It matches the
          // update T·E in refine and would be wrong for E·T.
          double g0 = G[0] * x + G[1] * y + G[2], g1 = G[3] * x + G[4] * y + G[5], g2 = G[6] * x + G[7] * y + G[8];
          double t0 = T[0] * g0 + T[1] * g1 + T[2] * g2;
          double t1 = T[3] * g0 + T[4] * g1 + T[5] * g2;
          double t2 = T[6] * g0 + T[7] * g1 + T[8] * g2;
          J[p] = gx * D * ((t0 - X * t2) / q) + gy * D * ((t1 - Y * t2) / q);
        }
        for (size_t p = 0; p < n; ++p) {
          for (size_t s = 0; s < n; ++s) A.jtj[p * n + s] += w * J[p] * J[s];
          A.jtr[p] += w * J[p] * r;
        }
        A.cost += w * r * r;
        A.absSum += ar;
        A.validCount += 1;
      }
    }
  });
  Registration::Accum& total = acc[0];
  for (size_t k = 1; k < acc.size(); ++k) {
    for (size_t p = 0; p < total.jtj.size(); ++p) total.jtj[p] += acc[k].jtj[p];
    for (size_t p = 0; p < n; ++p) total.jtr[p] += acc[k].jtr[p];
    total.cost += acc[k].cost;
    total.absSum += acc[k].absSum;
    total.validCount += acc[k].validCount;
    for (size_t p = 0; p < 64; ++p) total.hist[p] += acc[k].hist[p];
  }
  std::int64_t count = 0;
  for (auto h : total.hist) count += h;
  if (count > 0) {
    std::int64_t run = 0;
    for (size_t bin = 0; bin < 64; ++bin) {
      run += total.hist[bin];
      // The median is the centre of the first bin at which half the samples are reached. It is
      // accurate to one bin width of about 0.008 and needs no sorting.
      if (2 * run >= count) {
        total.medianAbs = (static_cast<double>(bin) + 0.5) / 63 * 0.5;
        break;
      }
    }
  }
  return std::move(total);
}

// Taper of the phase-correlation window at d pixels from the edge.
double taper(std::int64_t x, std::int64_t size) {
  // Raised-cosine ramp over an eighth of the side at either end, at least 2 pixels. At size 80 the
  // ramp is 10 pixels and the outermost one gets about 0.006. Without it the image border would
  // act as a strong edge at a fixed place and favour a zero shift.
  std::int64_t t = std::max<std::int64_t>(2, size / 8);
  std::int64_t d = std::min(x, size - 1 - x);
  if (d >= t) return 1;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(d) + 0.5) / static_cast<double>(t));
}

// Subtracting the weighted mean makes ignored pixels and the zero padding neutral, so they do not
// form a bright or dark block of their own.
cv::Mat windowed(const PyramidLevel& l, int N) {
  double sw = 0, swi = 0;
  for (size_t k = 0; k < idx(l.w * l.h); ++k) {
    sw += l.wgt[k];
    swi += static_cast<double>(l.img[k]) * l.wgt[k];
  }
  double mu = sw > 0 ? swi / sw : 0;
  cv::Mat plane = cv::Mat::zeros(N, N, CV_32F);
  for (std::int64_t y = 0; y < l.h; ++y) {
    float* row = plane.ptr<float>(static_cast<int>(y));
    double ty = taper(y, l.h);
    for (std::int64_t x = 0; x < l.w; ++x) {
      size_t k = idx(y * l.w + x);
      row[x] = static_cast<float>(ty * taper(x, l.w) * (l.img[k] - mu) * l.wgt[k]);
    }
  }
  return plane;
}

}  // namespace

// Averages whole blocks of the mosaic into luma and records which fraction of each block is
// clipped. The block is a multiple of the colour pattern's period, so all blocks hold the same mix
// of colours and no pattern shows up in the thumbnail.
FrameThumb FrameThumb::make(const RawMosaic& mosaic, const SensorModel& model, std::int64_t longEdge) {
  FrameThumb t;
  std::int64_t W = model.width, H = model.height, P = model.period();
  t.geometry = {W, H};
  // Rounding up keeps the long edge at or under the request. For 6000 pixels, a request of 1400
  // and a period of 2, the ratio 2.14 becomes 3 periods, so the block is 6 and the thumbnail 1000
  // wide.
  double blocks = std::ceil(static_cast<double>(std::max(W, H)) / static_cast<double>(std::max<std::int64_t>(longEdge, 1)) /
                            static_cast<double>(P));
  t.block = std::max<std::int64_t>(P, static_cast<std::int64_t>(blocks) * P);
  // Integer division drops an incomplete block at the right and bottom edges.
  t.w = W / t.block;
  t.h = H / t.block;
  // An image smaller than one block still gets one zero element, so the vectors are never empty.
  size_t n = idx(std::max<std::int64_t>(1, t.w * t.h));
  t.luma.assign(n, 0);
  t.clip.assign(n, 0);
  const float inv = 1.0f / model.range;
  const float area = static_cast<float>(t.block * t.block);
  parallelFor(idx(std::max<std::int64_t>(1, t.h)), [&](size_t rr) {
    auto r = static_cast<std::int64_t>(rr);
    if (r >= t.h) return;
    for (std::int64_t c = 0; c < t.w; ++c) {
      float sum = 0, clipped = 0;
      for (std::int64_t j = 0; j < t.block; ++j) {
        std::int64_t y = r * t.block + j;
        const std::uint16_t* row = mosaic.pixels.data() + y * W;
        for (std::int64_t k = 0; k < t.block; ++k) {
          std::int64_t x = c * t.block + k;
          auto cell = idx(model.cell(x, y));
          float v = (static_cast<float>(row[x]) - model.black[cell]) * inv;
          sum += model.posMul[cell] * v;
          // Clipping is tested before the colour multiplier, because saturation is a property of
          // the sensor value. A strongly multiplied colour would otherwise seem clipped too early.
          if (v >= 0.985f) clipped += 1;
        }
      }
      t.luma[idx(r * t.w + c)] = sum / area;
      t.clip[idx(r * t.w + c)] = clipped / area;
    }
  });
  return t;
}

namespace Registration {

// Halves the image as long as the short side stays at minSize or more, which must be positive for
// the loop to end. A 1000 × 667 image with minSize 20 has short sides of 667, 333, 166, 83, 41 and
// 20, so six levels.
std::vector<PyramidLevel> pyramid(const std::vector<float>& img, const std::vector<float>& wgt, std::int64_t w,
                                  std::int64_t h, std::int64_t minSize, double scale) {
  std::vector<PyramidLevel> levels;
  PyramidLevel base{w, h, scale, img, wgt, {}, {}};
  base.img.resize(idx(std::max<std::int64_t>(w * h, 1)));
  base.wgt.resize(base.img.size());
  levels.push_back(std::move(base));
  while (std::min(levels.back().w, levels.back().h) / 2 >= minSize) {
    // This reference points into levels and becomes invalid once push_back reallocates, so l must
    // be complete before it is added.
    const PyramidLevel& p = levels.back();
    PyramidLevel l;
    l.w = p.w / 2;
    l.h = p.h / 2;
    l.block = p.block * 2;
    l.img.assign(idx(l.w * l.h), 0);
    l.wgt.assign(idx(l.w * l.h), 0);
    for (std::int64_t y = 0; y < l.h; ++y) {
      for (std::int64_t x = 0; x < l.w; ++x) {
        double s = 0, si = 0;
        for (std::int64_t dy = 0; dy < 2; ++dy) {
          for (std::int64_t dx = 0; dx < 2; ++dx) {
            size_t k = idx((2 * y + dy) * p.w + 2 * x + dx);
            s += p.wgt[k];
            si += static_cast<double>(p.img[k]) * p.wgt[k];
          }
        }
        // Averaging by weight keeps ignored pixels from bleeding into coarser levels. The new
        // weight is the mean of the four: one usable pixel out of four leaves 0.25, still above
        // the 0.05 cut-off used later.
        l.img[idx(y * l.w + x)] = s > 1e-6 ? static_cast<float>(si / s) : 0.0f;
        l.wgt[idx(y * l.w + x)] = static_cast<float>(s * 0.25);
      }
    }
    levels.push_back(std::move(l));
  }
  for (PyramidLevel& l : levels) gradients(l);
  return levels;
}

std::vector<std::pair<double, double>> phaseCorrelate(const PyramidLevel& a, const PyramidLevel& b, int peaks) {
  // The padded size is at least twice the longer side, so shifts in both directions stay distinct
  // in the circular correlation. A 300 × 200 level needs 600 and gets 1024. Levels longer than
  // 1024 pixels would exceed 2048 and return no shifts.
  std::int64_t need = std::max<std::int64_t>(2, 2 * std::max(a.w, a.h));
  std::int64_t N = 1;
  while (N < need) N *= 2;
  if (N < 8 || N > 2048) return {};
  int n = static_cast<int>(N);
  cv::Mat fa, fb;
  cv::dft(windowed(a, n), fa, cv::DFT_COMPLEX_OUTPUT);
  cv::dft(windowed(b, n), fb, cv::DFT_COMPLEX_OUTPUT);
  cv::Mat cross(n, n, CV_32FC2);
  for (int y = 0; y < n; ++y) {
    const auto* pa = fa.ptr<cv::Vec2f>(y);
    const auto* pb = fb.ptr<cv::Vec2f>(y);
    auto* pc = cross.ptr<cv::Vec2f>(y);
    for (int x = 0; x < n; ++x) {
      // Product of a's spectrum with the conjugate of b's. Dividing by its magnitude leaves only
      // phase, so the peak is sharp and hardly depends on contrast or exposure; the floor of 1e-9
      // avoids a division by zero.
      float re = pa[x][0] * pb[x][0] + pa[x][1] * pb[x][1];
      float im = pa[x][1] * pb[x][0] - pa[x][0] * pb[x][1];
      float mag = std::max(std::hypot(re, im), 1e-9f);
      pc[x] = {re / mag, im / mag};
    }
  }
  cv::Mat corr;
  cv::dft(cross, corr, cv::DFT_INVERSE | cv::DFT_COMPLEX_OUTPUT);  // no scaling
  std::vector<float> real(idx(N * N));
  for (int y = 0; y < n; ++y) {
    const auto* p = corr.ptr<cv::Vec2f>(y);
    for (int x = 0; x < n; ++x) real[idx(y * N + x)] = p[x][0];
  }
  std::vector<std::pair<double, double>> shifts;
  for (int k = 0; k < peaks; ++k) {
    size_t best = 0;
    for (size_t i = 1; i < real.size(); ++i) {
      if (real[i] > real[best]) best = i;
    }
    if (!(real[best] > 0)) break;
    std::int64_t col = static_cast<std::int64_t>(best) % N, row = static_cast<std::int64_t>(best) / N;
    // Blanks 7 × 7 cells around the peak, wrapping at the edges, so the next round finds a
    // different shift and not the shoulder of this one.
    for (std::int64_t dy = -3; dy <= 3; ++dy) {
      for (std::int64_t dx = -3; dx <= 3; ++dx) {
        real[idx(((row + dy + N) % N) * N + (col + dx + N) % N)] = -std::numeric_limits<float>::infinity();
      }
    }
    // Indices in the upper half stand for negative shifts: with N = 1024, column 1000 means −24.
    // The sign is then flipped, because the peak lies opposite to the move from a to b, and 24 is
    // returned.
    if (col > N / 2) col -= N;
    if (row > N / 2) row -= N;
    shifts.emplace_back(-static_cast<double>(col), -static_cast<double>(row));
  }
  return shifts;
}

// Weighted correlation of a with b where T makes them overlap, using the nearest pixel of b and no
// interpolation. A brightness factor or offset between the images does not change it. Both levels
// must have the same block size, since a.block is used to find pixels in b.
Score score(const PyramidLevel& a, const PyramidLevel& b, std::int64_t W, std::int64_t H,
            const MergeMatrix& T) {
  Frame f(W, H);
  double E = 0, Eu = 0, Ev = 0, Euu = 0, Evv = 0, Euv = 0;
  for (std::int64_t j = 0; j < a.h; ++j) {
    for (std::int64_t i = 0; i < a.w; ++i) {
      float wa = a.wgt[idx(j * a.w + i)];
      if (!(wa >= 0.05f)) continue;
      double X, Y, q;
      if (!mapPoint(T, f.nx(static_cast<double>(i), a.block), f.ny(static_cast<double>(j), a.block), X, Y, q)) continue;
      double ti = roundHalfAway(f.px(X, a.block)), tj = roundHalfAway(f.py(Y, a.block));
      if (!(ti >= 0 && tj >= 0 && ti < static_cast<double>(b.w) && tj < static_cast<double>(b.h))) continue;
      size_t t = idx(static_cast<std::int64_t>(tj) * b.w + static_cast<std::int64_t>(ti));
      double e = static_cast<double>(wa) * b.wgt[t];
      if (e < 0.05) continue;
      double u = b.img[t], v = a.img[idx(j * a.w + i)];
      E += e;
      Eu += e * u;
      Ev += e * v;
      Euu += e * u * u;
      Evv += e * v * v;
      Euv += e * u * v;
    }
  }
  // Too little total weight or an almost flat area gives no meaningful correlation, so the default
  // score is returned.
  if (E > 20) {
    double mu = Eu / E, mv = Ev / E;
    double vu = Euu / E - mu * mu, vv = Evv / E - mv * mv;
    if (vu > 1e-9 && vv > 1e-9) {
      // Coverage is the joint weight over all pixels of a: a fully weighted pair that shares half
      // the frame scores 0.5.
      return {(Euv / E - mu * mv) / std::sqrt(vu * vv), E / static_cast<double>(a.w * a.h)};
    }
  }
  return {};
}

// Gaussian elimination on a row-major n × n matrix. The arguments are taken by value because they
// are overwritten. Swapping in the largest pivot limits rounding errors, and a pivot under 1e-14,
// or NaN, means there is no usable solution.
std::optional<std::vector<double>> solve(std::vector<double> a, std::vector<double> b) {
  size_t n = b.size();
  for (size_t col = 0; col < n; ++col) {
    size_t piv = col;
    for (size_t r = col + 1; r < n; ++r) {
      if (std::abs(a[r * n + col]) > std::abs(a[piv * n + col])) piv = r;
    }
    if (!(std::abs(a[piv * n + col]) >= 1e-14)) return std::nullopt;
    if (piv != col) {
      for (size_t k = 0; k < n; ++k) std::swap(a[piv * n + k], a[col * n + k]);
      std::swap(b[piv], b[col]);
    }
    for (size_t r = col + 1; r < n; ++r) {
      double factor = a[r * n + col] / a[col * n + col];
      if (factor == 0) continue;
      for (size_t k = col; k < n; ++k) a[r * n + k] -= factor * a[col * n + k];
      b[r] -= factor * b[col];
    }
  }
  std::vector<double> x(n);
  // Back substitution from the last unknown, where row i needs just the values already found.
  for (size_t i = n; i-- > 0;) {
    double s = b[i];
    for (size_t k = i + 1; k < n; ++k) s -= a[i * n + k] * x[k];
    x[i] = s / a[i * n + i];
  }
  return x;
}

// Damped Gauss-Newton from a coarse level down to level 0. Coarse levels tolerate a large initial
// error, and fine ones add precision. The transform carries over between levels and so does the
// Huber limit c, while the damping starts afresh.
Result refine(const std::vector<PyramidLevel>& a, const std::vector<PyramidLevel>& b,
              std::int64_t W, std::int64_t H, Model model, const MergeMatrix& initial,
              std::int64_t iterations, std::int64_t startLevel, bool fromCoarsest) {
  Frame f(W, H);
  auto gens = generators(model);
  size_t n = gens.size();
  Result out;
  out.transform = initial;
  MergeMatrix& T = out.transform;
  std::int64_t count = static_cast<std::int64_t>(std::min(a.size(), b.size()));
  if (count == 0) return out;
  std::int64_t L0 = fromCoarsest ? count - 1 : std::min(count - 1, startLevel);
  double c = 0.1;
  for (std::int64_t level = L0; level >= 0; --level) {
    const PyramidLevel& A = a[idx(level)];
    const PyramidLevel& B = b[idx(level)];
    double lambda = 0.001, previous = std::numeric_limits<double>::infinity();
    // The finest level has the most pixels and starts close to the answer, so it gets half the
    // passes but at least 10: 30 iterations give 15.
    std::int64_t passes = level == 0 ? std::max<std::int64_t>(10, iterations / 2) : iterations;
    for (std::int64_t pass = 0; pass < passes; ++pass) {
      Accum acc = accumulate(A, B, f, T, gens, c);
      double samples = static_cast<double>((A.w / (A.w * A.h <= 400000 ? 1 : 2)) * (A.h / (A.w * A.h <= 400000 ? 1 : 2)));
      // Coverage and residual are measured before this pass changes T, so the returned figures
      // belong to the transform one step earlier.
      out.coverage = samples <= 1 ? acc.validCount : acc.validCount / samples;
      out.meanResidual = acc.validCount > 0 ? acc.absSum / acc.validCount : 0;
      // 1.4826 turns a median absolute deviation into a standard deviation, and 1.345 is the usual
      // Huber constant. A median of 0.01 gives a limit of about 0.02. The floor of 0.004 keeps a
      // nearly perfect match from shrinking the limit towards zero and discounting almost all
      // pixels.
      c = std::max(acc.medianAbs * 1.345 * 1.4826, 0.004);
      out.iterations++;
      // Too few samples end this level, not the whole refinement, and the next finer level goes on
      // from the same T.
      if (acc.validCount < 50) break;
      for (size_t d = 0; d < n; ++d) acc.jtj[d * n + d] += lambda * (acc.jtj[d * n + d] + 1e-9);
      std::vector<double> rhs(n);
      for (size_t d = 0; d < n; ++d) rhs[d] = -acc.jtr[d];
      auto delta = solve(acc.jtj, rhs);
      if (!delta) break;
      // A rising cost multiplies the damping by ten and a falling one divides it by three. The
      // step already solved is still applied, so the change takes effect in the next pass and no
      // step is taken back.
      lambda = acc.cost > previous ? std::min(10.0, 10 * lambda) : std::max(1e-6, lambda / 3);
      previous = acc.cost;
      MergeMatrix E;
      if (model == Model::rotation) {
        double ang = (*delta)[2];
        // The exact sine and cosine keep the product a rigid motion. Adding the generator directly
        // would enlarge the image a little with every pass.
        E = {{std::cos(ang), -std::sin(ang), (*delta)[0], std::sin(ang), std::cos(ang), (*delta)[1], 0, 0, 1}};
      } else {
        for (size_t k = 0; k < n; ++k) {
          for (size_t e = 0; e < 9; ++e) E.m[e] += (*delta)[k] * gens[k][e];
        }
      }
      // The update multiplies on the right, in source coordinates, as the derivative in accumulate
      // assumes. Rescaling T[8] to 1 then keeps the free overall scale from drifting.
      T = T * E;
      if (std::abs(T[8]) > 1e-12) T = T.scaled(1.0 / T[8]);
      double largest = 0;
      for (double d : *delta) largest = std::max(largest, std::abs(d));
      // For a shift at R = 3000 this is about 0.006 sensor pixels, so further passes would gain
      // nothing visible.
      if (largest < 2e-6) break;
    }
  }
  return out;
}

// Collects starting transforms, refines each one and returns the best by correlation. A guess goes
// in first and runs from the coarsest level; without one, or when search is set, phase correlation
// adds up to three shifts.
Result align(const std::vector<PyramidLevel>& a, const std::vector<PyramidLevel>& b, std::int64_t W,
             std::int64_t H, Model model, const std::optional<MergeMatrix>& guess, bool search,
             double minCoverage, double maxShift) {
  struct Candidate {
    MergeMatrix transform;
    std::int64_t startLevel;
    bool fromCoarsest;
  };
  std::vector<Candidate> candidates;
  if (guess) candidates.push_back({*guess, 0, true});
  auto longer = [&](size_t l) { return std::max(a[l].w, a[l].h); };
  std::int64_t levels = static_cast<std::int64_t>(std::min(a.size(), b.size()));
  if (levels == 0) return {};
  if (!guess || search) {
    std::vector<size_t> searchLevels;
    for (size_t l = 0; l < idx(levels); ++l) {
      // Levels in this range hold enough detail for a clear peak and stay within phaseCorrelate's
      // size limit.
      if (longer(l) >= 96 && longer(l) <= 700) searchLevels.push_back(l);
    }
    size_t scoring = 0;
    if (searchLevels.empty()) {
      std::optional<size_t> coarse;
      for (size_t l = 0; l < idx(levels); ++l) {
        if (longer(l) > 47) coarse = l;
      }
      scoring = coarse.value_or(idx(levels - 1));
      searchLevels.push_back(scoring);
    } else {
      scoring = searchLevels[0];
      for (size_t l : searchLevels) {
        // Ranking uses the level closest to 300 pixels. Long edges of 1000, 500, 250 and 125
        // search the last three and rank on 250.
        if (std::abs(longer(l) - 300) < std::abs(longer(scoring) - 300)) scoring = l;
      }
    }
    Frame f(W, H);
    std::vector<std::pair<double, double>> kept;
    for (size_t l : searchLevels) {
      for (auto [dx, dy] : phaseCorrelate(a[l], b[l], 6)) {
        double tx = dx * a[l].block / f.R, ty = dy * a[l].block / f.R;
        if (std::abs(tx) > maxShift || std::abs(ty) > maxShift) continue;
        // Several levels tend to find the same shift, so shifts within 0.01 of a kept one on both
        // axes are dropped.
        bool seen = std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
          return std::abs(k.first - tx) < 0.01 && std::abs(k.second - ty) < 0.01;
        });
        if (!seen) kept.emplace_back(tx, ty);
      }
    }
    std::vector<std::pair<double, MergeMatrix>> scored;
    for (auto [tx, ty] : kept) {
      MergeMatrix t{{1, 0, tx, 0, 1, ty, 0, 0, 1}};
      Score s = score(a[scoring], b[scoring], W, H, t);
      // A thin strip of overlap can correlate well by chance, so shifts below the minimum coverage
      // are not ranked.
      if (s.coverage >= minCoverage) scored.emplace_back(s.correlation, t);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (size_t k = 0; k < std::min<size_t>(3, scored.size()); ++k) {
      // These start at the level they were ranked on, because going coarser could lose a shift
      // that is already good.
      candidates.push_back({scored[k].second, static_cast<std::int64_t>(scoring), false});
    }
    if (candidates.empty()) candidates.push_back({MergeMatrix::identity(), 0, true});
  }
  size_t finalLevel = 0;
  for (size_t l = 0; l < idx(levels); ++l) {
    if (longer(l) >= 128) finalLevel = l;
  }
  std::optional<Result> best;
  double bestMerit = -std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < candidates.size(); ++k) {
    Result r = refine(a, b, W, H, model, candidates[k].transform, 30, candidates[k].startLevel, candidates[k].fromCoarsest);
    Score s = score(a[finalLevel], b[finalLevel], W, H, r.transform);
    // The guess has a lead of 0.05: at 0.90 it still beats a searched shift at 0.94.
    double merit = s.correlation + (k == 0 && guess ? 0.05 : 0.0);
    if (s.coverage >= minCoverage && merit > bestMerit) {
      bestMerit = merit;
      best = r;
    }
  }
  if (best) return *best;
  // If no candidate covers enough, the result is refined from the identity and returned without a
  // coverage check, so callers must judge it themselves, as matchPair does with score.
  return refine(a, b, W, H, model, MergeMatrix::identity(), 30, 0, true);
}

}  // namespace Registration
}  // namespace zelto
