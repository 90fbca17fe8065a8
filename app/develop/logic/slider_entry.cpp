#include "app/develop/logic/slider_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale.h>

namespace zelto {

namespace {

locale_t cLocale() {
  static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

/// printf in the C locale on this thread only (the application's locale may use decimal commas).
std::string printInCLocale(const std::string& format, double value) {
  const locale_t previous = uselocale(cLocale());
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);  // NOLINT: the format is one of ours
  uselocale(previous);
  if (n < 0) return {};
  return std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string formatSliderValue(std::string_view format, double value) {
  return printInCLocale(std::string(format), value);
}
#pragma GCC diagnostic pop

std::string sliderEntryText(double value) { return printInCLocale("%g", value); }

std::optional<double> parseSliderEntry(std::string_view typed) {
  std::string kept;
  for (char c : typed) {
    if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') kept += c;
  }
  // An optional sign, then digits with at most one point, at least one digit.
  std::size_t i = 0;
  bool negative = false;
  if (i < kept.size() && (kept[i] == '-' || kept[i] == '+')) negative = kept[i++] == '-';
  bool digits = false, point = false;
  std::string number;
  for (; i < kept.size(); ++i) {
    const char c = kept[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
    } else {
      return std::nullopt;  // a second sign
    }
    number += c;
  }
  if (!digits) return std::nullopt;
  // The checked text is plain decimal; strtod in the C locale reads it exactly.
  const locale_t previous = uselocale(cLocale());
  const double v = std::strtod(number.c_str(), nullptr);
  uselocale(previous);
  if (!std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

double clampSliderValue(double value, double lower, double upper) { return std::min(std::max(value, lower), upper); }

bool sliderValueChanged(float value, float neutral) { return std::fabs(value - neutral) > 0.0001f; }

}  // namespace zelto
