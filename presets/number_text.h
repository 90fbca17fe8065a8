// presets/number_text.h: numbers in issue texts and rule summaries.
//
// Locale-free on purpose: the application sets the process locale, under
// which printf would write "2,8".
//
// Example:
//   float32Text(1500) == "1500.0";  float32Text(0.5f) == "0.5"
//   boundText(3200) == "3200";      boundText(2.8) == "2.8"
#pragma once

#include <string>

namespace zelto {

/// The shortest decimal that reads back as `value`, with ".0" after a whole
/// number; "nan", "inf" and "-inf" for the values that are not finite.
std::string float32Text(float value);
/// A whole number as its integer; anything else as printf's "%g" would
/// write it in the C locale (six significant digits).
std::string boundText(double value);

}  // namespace zelto
