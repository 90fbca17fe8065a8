// app/develop/panels/slider_spec.h: the sliders of each block of the adjustment panel.
//
// A block is a named run of sliders shown together: "light" (always shown),
// "lightMore", "whiteBalance", "presence", "mixer" (of one colour band),
// "grading" (of one tonal range), "gradingShared", "bw", "skin", "detail",
// "detailMore", "effects", "effectsMore", "straighten", "perspective", "lens". Each slider names its recipe
// field (app/develop/recipe_field.h), its range, its display format and
// its neutral value.
//
// Example:
//   blockSliders("light")[0]                  // Exposure, -5...5, "%+.2f EV", 0
//   blockSliders("mixer", "blue")[1].key      // "hsl.blue.saturation"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelto {

struct SliderSpec {
  std::string label;
  std::string key;
  float lower = 0, upper = 0;
  std::string format;
  float neutral = 0;
  std::string help;  // a tooltip of the slider's own, else empty
};

/// The block's sliders in the order shown; `variant` picks the band
/// ("red"..."magenta") or the tonal range ("shadows", "midtones",
/// "highlights"). Unknown names: none.
std::vector<SliderSpec> blockSliders(std::string_view block, std::string_view variant = {});
/// A colour band's display name: "Red" for "red".
std::string bandTitle(std::string_view band);

}  // namespace zelto
