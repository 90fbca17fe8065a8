// platform/core/float_range.h: stored numbers read back as 32-bit floats.
//
// Writers emit the shortest decimal of a float, which for the largest
// float is 3.4028235e+38: slightly above it as a double, yet it rounds to
// it. Readers must take it (and everything else that rounds to a finite
// float) and refuse the rest.
//
// Example:
//   floatOfDouble(3.4028235e38)  // FLT_MAX
//   floatOfDouble(3.5e38)        // nullopt
#pragma once

#include <optional>

namespace zelto {

/// `value` as a float when it rounds to a finite one: every double below
/// the largest float plus half its last step (2^103); nothing for larger or
/// non-finite values.
std::optional<float> floatOfDouble(double value);

}  // namespace zelto
