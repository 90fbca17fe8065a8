// app/develop/logic/range_pick.h: setting a mask layer's brightness and colour
// limits from a picked colour or a limit slider.
//
// Picks read the unedited linear colour of the photo. A luminance pick
// centres a band of ±0.15 on the picked tone; a colour pick takes the
// picked OKLab hue and keeps the tolerance and smoothness. The other part
// of the range always stays.
//
// Example:
//   RangeMask r = RangePicks::centredLuminance(layer.range, 0.1f);  // min 0, max 0.25
#pragma once

#include <optional>

#include "recipe/local_adjustment.h"

namespace zelto {

/// The kind of a pending pick on the photo.
enum class RangePick { color, luminance };
/// One slider of the range section.
enum class RangeLimit {
  luminanceMin,
  luminanceMax,
  luminanceSmoothness,
  colorHue,
  colorTolerance,
  colorSmoothness
};

namespace RangePicks {

/// min max(L − 0.15, 0), max min(L + 0.15, 1), smoothness at least 0.15
/// (an absent luminance part counts as smoothness 0.1).
RangeMask centredLuminance(const std::optional<RangeMask>& range, float luminance);
/// The hue with the old tolerance and smoothness (absent: 30 and 0.5).
RangeMask withColorHue(const std::optional<RangeMask>& range, float hue);
/// One slider's value written into its part: percentages for min, max and
/// smoothness, degrees for hue and tolerance; min never passes max nor max
/// falls below min. An absent part starts from its defaults.
RangeMask withLimit(const std::optional<RangeMask>& range, RangeLimit limit, float value);

}  // namespace RangePicks
}  // namespace zelto
