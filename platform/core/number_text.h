// platform/core/number_text.h: numbers as text, independent of the locale.
//
// Log lines and texts built from protocol values ("f/5.6", "2.5 s",
// "in 0.5 s") must read the same under every locale, so they never go
// through printf's "%f" (which follows LC_NUMERIC). Both helpers use
// std::to_chars.
//
// Example:
//   fixedText(5.6, 1)      // "5.6"
//   fixedText(-1.25, 0)    // "-1"
//   pointText(15)          // "15.0"
//   pointText(0.1)         // "0.1"
#pragma once

#include <string>

namespace zelto {

/// `value` with exactly `decimals` digits after the point, rounded to nearest.
std::string fixedText(double value, int decimals);

/// The shortest decimal that reads back as `value`, with at least one digit
/// after the point ("1.0", "0.5", "2.25").
std::string pointText(double value);

}  // namespace zelto
