// app/develop/range_pick.cpp
#include "app/develop/logic/range_pick.h"

#include <algorithm>

namespace zelto::RangePicks {

RangeMask centredLuminance(const std::optional<RangeMask>& range, float l) {
  RangeMask out = range.value_or(RangeMask{});
  const float oldSmoothness = out.luminance ? out.luminance->smoothness : 0.1f;
  out.luminance = LuminanceRange{std::max(l - 0.15f, 0.0f), std::min(l + 0.15f, 1.0f),
                                 std::max(oldSmoothness, 0.15f)};
  return out;
}

RangeMask withColorHue(const std::optional<RangeMask>& range, float hue) {
  RangeMask out = range.value_or(RangeMask{});
  ColorRange c = out.color.value_or(ColorRange{0, 30, 0.5f});
  c.hue = hue;
  out.color = c;
  return out;
}

RangeMask withLimit(const std::optional<RangeMask>& range, RangeLimit limit, float v) {
  RangeMask out = range.value_or(RangeMask{});
  LuminanceRange l = out.luminance.value_or(LuminanceRange{});
  ColorRange c = out.color.value_or(ColorRange{});
  switch (limit) {
    case RangeLimit::luminanceMin:
      // The moved limit stops at the other one, which stays put: with max 0.6, a slider value of
      // 80 gives min 0.6.
      l.min = std::min(v / 100, l.max);
      break;
    case RangeLimit::luminanceMax:
      l.max = std::max(v / 100, l.min);
      break;
    case RangeLimit::luminanceSmoothness:
      l.smoothness = v / 100;
      break;
    case RangeLimit::colorHue:
      c.hue = v;
      break;
    case RangeLimit::colorTolerance:
      c.tolerance = v;
      break;
    case RangeLimit::colorSmoothness:
      c.smoothness = v / 100;
      break;
  }
  // The comparison relies on RangeLimit listing its luminance limits first. Only the part the
  // slider belongs to is written, so an absent other part stays absent.
  if (limit <= RangeLimit::luminanceSmoothness) {
    out.luminance = l;
  } else {
    out.color = c;
  }
  return out;
}

}  // namespace zelto::RangePicks
