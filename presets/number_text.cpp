/*
 * Turns floats and doubles into text with std::to_chars, so the process locale cannot change the
 * decimal mark.
 */
#include "presets/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace zelto {

std::string float32Text(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  // to_chars picks the shorter of fixed and scientific form: 1500 gives "1500" and becomes
  // "1500.0", while 100000 gives "1e+05" and stays so.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string boundText(double value) {
  char buffer[64];
  // The 9.2e18 limit lies below 2^63, so the cast cannot overflow; 1234567 prints in full instead
  // of as "1.23457e+06".
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18) {
    auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value)).ptr;
    return std::string(buffer, end);
  }
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr;
  return std::string(buffer, end);
}

}  // namespace zelto
