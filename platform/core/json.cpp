#include "platform/core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/core/float_range.h"

namespace zelto {

Json jsonFloat(float value) {
  if (!std::isfinite(value)) {
    throw JsonError(JsonError::Case::notFinite, "", "A number that is not finite cannot be stored");
  }
  // The shortest decimal that reads back as this float, parsed as a double:
  // nlohmann writes that double's shortest form, which is the same decimal.
  char buffer[32];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double nearest = 0;
  std::from_chars(buffer, written.ptr, nearest);
  return Json(nearest);
}

Json jsonDouble(double value) {
  if (!std::isfinite(value)) {
    throw JsonError(JsonError::Case::notFinite, "", "A number that is not finite cannot be stored");
  }
  return Json(value);
}

std::optional<float> floatOfDouble(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Half a unit in the last place of the largest float, 2^103: below that
  // a double rounds to the largest float, from there to infinity.
  constexpr double kLimit = kMax + 0x1p103;
  if (!std::isfinite(value) || std::fabs(value) >= kLimit) return std::nullopt;
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

std::string dumpJSON(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parseJSON(std::string_view text) {
  // nlohmann ends the text at a NUL byte and ignores what follows; JSON has
  // no NUL byte anywhere (not even in a string), so the text is refused.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    throw JsonError(JsonError::Case::malformed, "", "The JSON text is malformed at byte " + std::to_string(nul));
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw JsonError(JsonError::Case::malformed, "",
                    "The JSON text is malformed at byte " + std::to_string(e.byte));
  } catch (const Json::exception&) {
    // A number beyond a double's range (1e400) is refused the same way.
    throw JsonError(JsonError::Case::malformed, "", "The JSON text is malformed: it holds a number out of range");
  }
}

namespace {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void wrongType(std::string_view key, const char* expected) {
  throw JsonError(JsonError::Case::wrongType, std::string(key),
                  "The value of \"" + std::string(key) + "\" is not " + expected);
}

}  // namespace

std::optional<Json> readMember(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  if (!m) return std::nullopt;
  return *m;
}

bool readBool(const Json& object, std::string_view key, bool fallback) {
  const Json* m = member(object, key);
  if (!m) return fallback;
  if (!m->is_boolean()) wrongType(key, "true or false");
  return m->get<bool>();
}

double readDouble(const Json& object, std::string_view key, double fallback) {
  const Json* m = member(object, key);
  if (!m) return fallback;
  if (!m->is_number()) wrongType(key, "a number");
  double v = m->get<double>();
  if (!std::isfinite(v)) wrongType(key, "a finite number");
  return v;
}

float readFloat(const Json& object, std::string_view key, float fallback) {
  auto f = floatOfDouble(readDouble(object, key, fallback));
  if (!f) wrongType(key, "a 32-bit number");
  return *f;
}

std::int64_t readInt(const Json& object, std::string_view key, std::int64_t fallback) {
  const Json* m = member(object, key);
  if (!m) return fallback;
  if (m->is_number_integer()) return m->get<std::int64_t>();
  // A float with an integral value (2.0) is accepted, as other writers emit it.
  if (m->is_number_float()) {
    double v = m->get<double>();
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) {
      return static_cast<std::int64_t>(v);
    }
  }
  wrongType(key, "a whole number");
}

std::string readString(const Json& object, std::string_view key, std::string_view fallback) {
  const Json* m = member(object, key);
  if (!m) return std::string(fallback);
  if (!m->is_string()) wrongType(key, "text");
  return m->get<std::string>();
}

std::optional<double> readOptionalDouble(const Json& object, std::string_view key) {
  if (!member(object, key)) return std::nullopt;
  return readDouble(object, key, 0);
}

std::optional<std::int64_t> readOptionalInt(const Json& object, std::string_view key) {
  if (!member(object, key)) return std::nullopt;
  return readInt(object, key, 0);
}

std::optional<std::string> readOptionalString(const Json& object, std::string_view key) {
  if (!member(object, key)) return std::nullopt;
  return readString(object, key, "");
}

const Json& requireMember(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  if (!m) {
    throw JsonError(JsonError::Case::missingKey, std::string(key),
                    "The required key \"" + std::string(key) + "\" is missing");
  }
  return *m;
}

double requireDouble(const Json& object, std::string_view key) {
  requireMember(object, key);
  return readDouble(object, key, 0);
}

std::int64_t requireInt(const Json& object, std::string_view key) {
  requireMember(object, key);
  return readInt(object, key, 0);
}

std::string requireString(const Json& object, std::string_view key) {
  requireMember(object, key);
  return readString(object, key, "");
}

std::uint64_t requireUInt64(const Json& object, std::string_view key) {
  const Json& m = requireMember(object, key);
  // nlohmann parses every non-negative integer as unsigned; values built in
  // memory from signed integers stay signed, so accept those when >= 0.
  if (m.is_number_unsigned()) return m.get<std::uint64_t>();
  if (m.is_number_integer() && m.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(m.get<std::int64_t>());
  }
  wrongType(key, "a non-negative whole number");
}

std::vector<std::string> requireStrings(const Json& object, std::string_view key) {
  const Json& v = requireMember(object, key);
  const std::string name(key);
  if (!v.is_array()) throw JsonError(JsonError::Case::wrongType, name, name + " is not a list of texts");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    if (!e.is_string()) throw JsonError(JsonError::Case::wrongType, name, name + " holds a value that is not a text");
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace zelto
