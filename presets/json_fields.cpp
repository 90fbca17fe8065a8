/*
 * Reads typed members from a JSON object and throws an error naming the key when the value does
 * not fit. The required readers fetch through member() and then check the type; the optional ones
 * first ask present() and then hand over to the required reader. An optional member of the wrong
 * type therefore still throws instead of reading as none.
 */
#include "presets/json_fields.h"

#include <cmath>

namespace zelto::json_fields {

namespace {

[[noreturn]] void wrongType(std::string_view key, const char* expected) {
  throw JsonError(JsonError::Case::wrongType, std::string(key),
                  "The value of \"" + std::string(key) + "\" is not " + expected);
}

// Folds a missing key and an explicit null into one null pointer, so the optional readers treat
// them alike.
const JsonValue* present(const JsonValue& object, std::string_view key) {
  const JsonValue* m = object.find(key);
  return m && !m->isNull() ? m : nullptr;
}

}  // namespace

std::string string(const JsonValue& object, std::string_view key) { return recipe_json::requiredString(object, key); }

bool boolean(const JsonValue& object, std::string_view key) {
  const JsonValue& v = member(object, key);
  if (!v.isBool()) wrongType(key, "true or false");
  return v.boolean();
}

double number(const JsonValue& object, std::string_view key) {
  const JsonValue& v = member(object, key);
  if (!v.isNumber() || !std::isfinite(v.number())) wrongType(key, "a number");
  return v.number();
}

std::int64_t integer(const JsonValue& object, std::string_view key) {
  const JsonValue& v = member(object, key);
  // Integers are returned directly, because going through double would round values beyond 2^53.
  if (v.isInteger()) return v.integer();
  double d = v.isNumber() ? v.number() : NAN;
  // The limit lies just below 2^63, about 9.22e18, so the cast cannot overflow. The comparison is
  // negated so that NAN, used above for a non-number, fails it as well. 2.0 passes and gives 2;
  // 2.5 differs from its truncation and throws.
  if (!(std::fabs(d) < 9.2e18) || d != std::trunc(d)) wrongType(key, "a whole number");
  return static_cast<std::int64_t>(d);
}

std::string uuid(const JsonValue& object, std::string_view key) { return recipe_json::identifier(object, key); }

const JsonValue& array(const JsonValue& object, std::string_view key) {
  const JsonValue& v = member(object, key);
  if (!v.isArray()) wrongType(key, "a list");
  return v;
}

std::optional<double> optionalNumber(const JsonValue& object, std::string_view key) {
  if (!present(object, key)) return std::nullopt;
  return number(object, key);
}

std::optional<std::string> optionalString(const JsonValue& object, std::string_view key) {
  if (!present(object, key)) return std::nullopt;
  return string(object, key);
}

std::optional<std::string> optionalUUID(const JsonValue& object, std::string_view key) {
  if (!present(object, key)) return std::nullopt;
  return uuid(object, key);
}

}  // namespace zelto::json_fields
