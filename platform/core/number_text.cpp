/*
 * Formats doubles through std::to_chars into a 64-byte stack buffer, returning "?" when the text
 * does not fit.
 */
#include "platform/core/number_text.h"

#include <charconv>

namespace zelto {

std::string fixedText(double value, int decimals) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "?";
  return std::string(buffer, result.ptr);
}

std::string pointText(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec != std::errc()) return "?";
  std::string text(buffer, result.ptr);
  // The 'n' catches "inf" and "nan", the 'e' an exponent; only plain integers such as "15" gain
  // ".0".
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace zelto
