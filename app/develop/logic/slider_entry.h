// app/develop/logic/slider_entry.h: how a parameter slider shows and reads numbers.
//
// A slider shows its value through a printf-style format with one floating
// conversion ("%+.2f EV"), always in the C locale whatever the user's
// locale, and fills its entry field with "%g". Typed text keeps only the
// characters "0123456789.-+" and must then form one decimal number (an
// optional sign, digits with at most one point); the number is clamped.
//
// Example:
//   formatSliderValue("%+.2f EV", 0)   // "+0.00 EV"
//   parseSliderEntry("+2.5 EV")        // 2.5
//   parseSliderEntry("2,5")            // 25
//   parseSliderEntry("-")              // nullopt
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto {

/// `value` through `format` (one floating conversion), C locale.
std::string formatSliderValue(std::string_view format, double value);
/// The entry field's starting text: "%g" of the value.
std::string sliderEntryText(double value);
/// The number the typed text forms after filtering, or none.
std::optional<double> parseSliderEntry(std::string_view typed);
/// Raised to `lower`, then lowered to `upper`.
double clampSliderValue(double value, double lower, double upper);
/// The change mark: |value - neutral| > 0.0001 in single precision.
bool sliderValueChanged(float value, float neutral);

}  // namespace zelto
