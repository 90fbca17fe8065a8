/*
 * Turns lists of curve points into callable functions and bakes them into one RGBA table.
 * `function` filters, sorts and thins the points, then computes widths and tangents that
 * `Function::operator()` relies on, and `make` samples the master curve and feeds its result to
 * each channel curve. `isIdentity` inspects the lists alone and evaluates nothing.
 */
#include "render/tone_curve_table.h"

#include <algorithm>
#include <cmath>

namespace zelto::ToneCurveTable {

namespace {
bool isIdentityList(const std::vector<CurvePoint>& p) {
  return p.empty() || (p.size() == 2 && p[0] == CurvePoint{0, 0} && p[1] == CurvePoint{1, 1});
}
}  // namespace

bool isIdentity(const std::vector<CurvePoint>& rgb, const std::vector<CurvePoint>& red,
                const std::vector<CurvePoint>& green, const std::vector<CurvePoint>& blue) {
  return isIdentityList(rgb) && isIdentityList(red) && isIdentityList(green) && isIdentityList(blue);
}

Function function(const std::vector<CurvePoint>& points) {
  std::vector<CurvePoint> sorted;
  for (const CurvePoint& p : points)
    if (std::isfinite(p.x) && std::isfinite(p.y)) sorted.push_back(p);
  std::stable_sort(sorted.begin(), sorted.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
  Function f;
  for (const CurvePoint& p : sorted) {
    // The minimum gap keeps every width h above 0, so the slope division below is finite. Because
    // the sort is stable, the first given of several points at one x survives.
    if (!f.x.empty() && !(p.x - f.x.back() >= 0.000001f)) continue;
    f.x.push_back(p.x);
    f.y.push_back(p.y);
  }
  const std::size_t n = f.x.size();
  if (n < 2) {
    f.x.clear();
    f.y.clear();
    return f;
  }
  std::vector<float> s(n - 1);
  f.h.resize(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    f.h[k] = f.x[k + 1] - f.x[k];
    s[k] = (f.y[k + 1] - f.y[k]) / f.h[k];
  }
  f.m.resize(n);
  f.m[0] = s[0];
  f.m[n - 1] = s[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k) {
    // At a peak, a valley or next to a flat stretch the tangent is 0, which prevents overshoot and
    // keeps zero slopes out of the division below.
    if (s[k - 1] * s[k] <= 0) {
      f.m[k] = 0;
      continue;
    }
    const float w1 = 2 * f.h[k] + f.h[k - 1];
    const float w2 = f.h[k] + 2 * f.h[k - 1];
    // A weighted harmonic mean, which leans towards the flatter side: equal widths with slopes 1
    // and 3 give 1.5, not 2.
    f.m[k] = (w1 + w2) / (w1 / s[k - 1] + w2 / s[k]);
  }
  return f;
}

float Function::operator()(float t) const {
  const std::size_t n = x.size();
  if (n < 2) return t;
  float v;
  if (t <= x[0]) {
    v = y[0];
  } else if (t >= x[n - 1]) {
    v = y[n - 1];
  } else {
    // Ends with x[k] < t <= x[k + 1]; the bound k + 2 < n keeps k + 1 a valid point.
    std::size_t k = 0;
    while (k + 2 < n && x[k + 1] < t) ++k;
    const float u = (t - x[k]) / h[k];
    const float u2 = u * u, u3 = u2 * u;
    v = y[k] * (2 * u3 - 3 * u2 + 1) + h[k] * m[k] * (u3 - 2 * u2 + u) + y[k + 1] * (3 * u2 - 2 * u3) +
        h[k] * m[k + 1] * (u3 - u2);
  }
  return std::clamp(v, 0.0f, 1.0f);
}

std::vector<float> make(const std::vector<CurvePoint>& rgb, const std::vector<CurvePoint>& red,
                        const std::vector<CurvePoint>& green, const std::vector<CurvePoint>& blue) {
  const Function fm = function(rgb), fr = function(red), fg = function(green), fb = function(blue);
  // Filling with 1 sets the fourth component, which the loop never writes.
  std::vector<float> table(kEntries * 4, 1.0f);
  for (int i = 0; i < kEntries; ++i) {
    const float v = fm(static_cast<float>(i) / (kEntries - 1));
    table[i * 4 + 0] = fr(v);
    table[i * 4 + 1] = fg(v);
    table[i * 4 + 2] = fb(v);
  }
  return table;
}

}  // namespace zelto::ToneCurveTable
