// recipe/json_reader.cpp: the records' read helpers over a JsonDocument.
#include "recipe/json_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/core/float_range.h"

namespace zelto {

namespace recipe_json {

namespace {

// Being `[[noreturn]]`, it lets `readInt` end on this call without a return value, and lets
// `floatValue` dereference its optional right after the check.
[[noreturn]] void wrongType(std::string_view key, const char* expected) {
  throw JsonError(JsonError::Case::wrongType, std::string(key),
                  "The value of \"" + std::string(key) + "\" is not " + expected);
}

// The member `key` unless absent or null.
const JsonValue* member(const JsonValue& object, std::string_view key) {
  // Null and absent both become nullptr here, so the helpers below need one test for the two: for
  // {"v":null}, `readFloat` returns its fallback and `required` throws missingKey.
  const JsonValue* m = object.find(key);
  return m && !m->isNull() ? m : nullptr;
}

}  // namespace

void requireObject(const JsonValue& j, std::string_view what) {
  if (!j.isObject()) wrongType(what, "an object");
}

const JsonValue& required(const JsonValue& object, std::string_view key) {
  const JsonValue* m = member(object, key);
  if (!m) {
    throw JsonError(JsonError::Case::missingKey, std::string(key),
                    "The key \"" + std::string(key) + "\" is missing");
  }
  return *m;
}

float floatValue(const JsonValue& value, std::string_view key) {
  if (!value.isNumber()) wrongType(key, "a number");
  // The float range is decided here, on the double. 3.4028235e+38, the writer's text for the
  // largest float, lies slightly above that float as a double and still reads back as it;
  // 3.4028236e+38 is refused, and so is NaN.
  auto f = floatOfDouble(value.number());
  if (!f) wrongType(key, "a 32-bit number");
  return *f;
}

float requiredFloat(const JsonValue& object, std::string_view key) {
  return floatValue(required(object, key), key);
}

std::string requiredString(const JsonValue& object, std::string_view key) {
  const JsonValue& v = required(object, key);
  if (!v.isString()) wrongType(key, "text");
  return std::string(v.string());
}

// nullptr means absent or null; an empty list still comes back as a pointer, so callers can tell
// the two apart.
const JsonValue* optionalArray(const JsonValue& object, std::string_view key) {
  const JsonValue* m = member(object, key);
  if (m && !m->isArray()) wrongType(key, "a list");
  return m;
}

const JsonValue* optionalObject(const JsonValue& object, std::string_view key) {
  const JsonValue* m = member(object, key);
  if (m && !m->isObject()) wrongType(key, "an object");
  return m;
}

namespace {

// Each byte of an identifier maps to its upper-case form, or 0 where it is
// not a hex digit; one pass checks and converts the 84 identifiers of a
// full recipe.
constexpr std::array<char, 256> kHexUpper = [] {
  // Entries start at 0, and that zero is what `identifier` takes as "not a hex digit". For example
  // 'b' is stored as 'B', while 'g' and '-' stay 0.
  std::array<char, 256> t{};
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = c;
  for (char c = 'A'; c <= 'F'; ++c) t[static_cast<unsigned char>(c)] = c;
  for (char c = 'a'; c <= 'f'; ++c) t[static_cast<unsigned char>(c)] = static_cast<char>(c - 'a' + 'A');
  return t;
}();

}  // namespace

// Where the 32 hex digits of the 8-4-4-4-12 form are.
constexpr std::array<std::uint8_t, 32> kHexPositions = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11,
                                                        12, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25,
                                                        26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

std::string identifier(const JsonValue& object, std::string_view key) {
  const JsonValue& v = required(object, key);
  if (!v.isString()) wrongType(key, "text");
  std::string_view text = v.string();
  // The size test must come first: && stops there, so the hyphen positions are not read in a
  // shorter text.
  bool valid = text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
  // Starting from a copy puts the four hyphens in place; the loop overwrites only the 32 digit
  // positions.
  std::string out(text);
  if (valid) {
    for (std::uint8_t i : kHexPositions) {
      // The cast keeps the index in 0...255 where plain char is signed; a byte such as 0xC3 would
      // otherwise index below the table.
      char upper = kHexUpper[static_cast<unsigned char>(text[i])];
      out[i] = upper;
      // A bad digit leaves a zero byte in `out`, but the loop runs on without branching. `out` is
      // then never returned, and the error quotes the untouched `text`.
      valid &= upper != 0;
    }
  }
  if (!valid) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "The value of \"" + std::string(key) + "\" is not an identifier: " + std::string(text));
  }
  return out;
}

bool readBool(const JsonValue& object, std::string_view key, bool fallback) {
  const JsonValue* m = member(object, key);
  if (!m) return fallback;
  if (!m->isBool()) wrongType(key, "true or false");
  return m->boolean();
}

float readFloat(const JsonValue& object, std::string_view key, float fallback) {
  const JsonValue* m = member(object, key);
  return m ? floatValue(*m, key) : fallback;
}

std::int64_t readInt(const JsonValue& object, std::string_view key, std::int64_t fallback) {
  const JsonValue* m = member(object, key);
  if (!m) return fallback;
  if (m->isInteger()) return m->integer();
  if (m->isNumber()) {
    double v = m->number();
    // 2.0 reads as 2, while 2.5 fails the floor test. The bound lies below 2^53, where doubles
    // still hold every whole number exactly, and keeps the cast inside the 64-bit range.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(v);
  }
  wrongType(key, "a whole number");
}

std::string readString(const JsonValue& object, std::string_view key, std::string_view fallback) {
  const JsonValue* m = member(object, key);
  if (!m) return std::string(fallback);
  if (!m->isString()) wrongType(key, "text");
  return std::string(m->string());
}

// Callers add one level at a time, from the inside out: key "feather" with prefix "shape" gives
// "shape.feather", and prefix "masks[2]" then gives "masks[2].shape.feather". A key that starts
// with '[' is joined without a dot.
void rethrowWithPrefix(const JsonError& e, std::string_view prefix) {
  std::string path(prefix);
  if (!e.key.empty()) {
    if (e.key.front() != '[') path += '.';
    path += e.key;
  }
  std::string message = e.what();
  // Each level re-states the whole path, so drop the one an inner level added.
  auto at = message.rfind(" (at ");
  if (at != std::string::npos) message.resize(at);
  throw JsonError(e.kase, path, message + " (at " + path + ")");
}

}  // namespace recipe_json

}  // namespace zelto
