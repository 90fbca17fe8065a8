// render/tone_curve_table.h: the recipe's point curves as one 1024-entry lookup table.
//
// Each curve becomes a monotone piecewise cubic Hermite function (no
// overshoot between points, values clamped to 0...1); entry i of the table
// holds (red(master(t)), green(master(t)), blue(master(t)), 1) for
// t = i / 1023. The tone and colour stage (render/tone_color_stage.h)
// uploads it and reads it with sRGB-encoded coordinates. Points with a
// non-finite coordinate are dropped before anything else, so bad input
// never reaches the sort.
//
// Example:
//   auto f = ToneCurveTable::function({{0, 0}, {0.5f, 0.7f}, {1, 1}});
//   float y = f(0.25f);                       // between 0.25 and 0.7
//   std::vector<float> t = ToneCurveTable::make(c.rgb, c.red, c.green, c.blue);  // 4096 floats
#pragma once

#include <vector>

#include "recipe/tone_curve.h"

namespace zelto::ToneCurveTable {

inline constexpr int kEntries = 1024;

/// One curve: kept points ascending in x, widths h and tangents m. Fewer
/// than two kept points make the identity (no clamping then).
struct Function {
  std::vector<float> x, y, h, m;
  float operator()(float t) const;
};

/// True when each list is empty or exactly (0, 0), (1, 1).
bool isIdentity(const std::vector<CurvePoint>& rgb, const std::vector<CurvePoint>& red,
                const std::vector<CurvePoint>& green, const std::vector<CurvePoint>& blue);
/// Stable sort by x, points closer than 1e-6 in x to the last kept one dropped.
Function function(const std::vector<CurvePoint>& points);
/// kEntries x 4 floats, row-major RGBA.
std::vector<float> make(const std::vector<CurvePoint>& rgb, const std::vector<CurvePoint>& red,
                        const std::vector<CurvePoint>& green, const std::vector<CurvePoint>& blue);

}  // namespace zelto::ToneCurveTable
