/*
 * Formats a signed count by splitting off the sign, dividing the magnitude by 1000 until its
 * rounded value fits the unit, and printing at most one decimal.
 */
#include "platform/core/byte_count.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zelto {

std::string formatByteCount(std::int64_t bytes) {
  if (bytes == 0) return "Zero bytes";
  const bool negative = bytes < 0;
  // Negating the smallest int64 would overflow, so 1 is added before negating and again after the
  // cast to unsigned.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(bytes + 1)) + 1 : static_cast<std::uint64_t>(bytes);
  const std::string sign = negative ? "-" : "";
  if (magnitude < 1000) {
    return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
  }
  static constexpr std::array<const char*, 6> units = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(magnitude) / 1000.0;
  std::size_t unit = 0;
  // Round first so 999,950 bytes reads "1 MB", not "1000 kB".
  while (unit + 1 < units.size() && std::round(value * 10.0) / 10.0 >= 1000.0) {
    // Divides the unrounded value, so rounding errors do not build up from unit to unit.
    value /= 1000.0;
    ++unit;
  }
  double rounded = std::round(value * 10.0) / 10.0;
  std::array<char, 32> buffer{};
  // Whole results drop the decimal: 1.0 prints as "1", while 1.2 keeps it.
  bool whole = std::fabs(rounded - std::round(rounded)) < 1e-9;
  auto result = whole ? std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      static_cast<std::int64_t>(std::llround(rounded)))
                      : std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded,
                                      std::chars_format::fixed, 1);
  return sign + std::string(buffer.data(), result.ptr) + " " + units[unit];
}

}  // namespace zelto
