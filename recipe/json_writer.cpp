/*
 * Appends JSON values to the text in `out_`, and reads record members from a nlohmann DOM. Each
 * value method calls `separate()` first, then sets `comma_`, then appends its text; a new value
 * method has to keep that order. The `recipe_json` functions are overloads for `Json` of the
 * helpers that read a `JsonValue`, and report failures as JsonError with the key, which
 * `rethrowWithPrefix` extends to a path.
 */
#include "recipe/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/core/uuid.h"

namespace zelto {

// The finite check comes before `separate()`, so a refused value leaves the text and the comma
// state as they were.
void JsonWriter::number(float value) {
  if (!std::isfinite(value)) {
    throw JsonError(JsonError::Case::notFinite, "", "A number that is not finite cannot be stored");
  }
  separate();
  comma_ = true;
  // Whole numbers below 2^24 are most recipe values (0, 1, 50, 100); the
  // writer's form for them is the integer followed by ".0" ("-0.0" for -0).
  if (value == std::trunc(value) && std::fabs(value) < 16777216.0f) {
    // -0 is written as 0: it equals 0, and equal recipes must hash alike.
    char buffer[16];
    // The bound above keeps the value within 32 bits and the digits within the buffer. 50 becomes
    // "50" and then "50.0", so it reads back as a real number, not an integer.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int32_t>(value)).ptr;
    out_.append(buffer, end);
    out_ += ".0";
    return;
  }
  // jsonFloat's exact steps then nlohmann's double formatting: its digits
  // are not always the float's shortest ones, so no shortcut is taken.
  char buffer[64];
  // Going through the shortest decimal text avoids the digits that plain widening would show: 0.1f
  // prints as "0.1", is read as the double 0.1 and is written as 0.1, not 0.10000000149011612.
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double nearest = 0;
  std::from_chars(buffer, written.ptr, nearest);
  // The buffer can be reused because `nearest` already holds the parsed value; the formatter
  // returns the end of what it wrote.
  out_.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, nearest));
}

void JsonWriter::integer(std::int64_t value) {
  separate();
  comma_ = true;
  // The longest value, -9223372036854775808, takes 20 characters.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
}

void JsonWriter::string(std::string_view value) {
  separate();
  comma_ = true;
  // Text that needs no escaping is copied straight between quotes, such as "clone" or an empty
  // string. A quote, a backslash, a control character or any byte from 0x80 up takes the slower
  // path through `dumpJSON`.
  bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    out_ += '"';
    out_ += value;
    out_ += '"';
    return;
  }
  // Escapes and invalid UTF-8 exactly as dumpJSON treats them.
  out_ += dumpJSON(Json(std::string(value)));
}

namespace recipe_json {

void requireObject(const Json& j, std::string_view what) {
  if (!j.is_object()) {
    throw JsonError(JsonError::Case::wrongType, std::string(what),
                    "The value of \"" + std::string(what) + "\" is not an object");
  }
}

const Json& required(const Json& object, std::string_view key) {
  // Null is treated as missing. The returned reference points into `object`, so it must not
  // outlive it.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    throw JsonError(JsonError::Case::missingKey, std::string(key),
                    "The key \"" + std::string(key) + "\" is missing");
  }
  return *it;
}

float floatValue(const Json& value, std::string_view key) {
  if (!value.is_number()) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "The value of \"" + std::string(key) + "\" is not a number");
  }
  double v = value.get<double>();
  // The range is tested on the double, before the cast, so that no value outside the float range
  // is ever narrowed.
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "The value of \"" + std::string(key) + "\" is not a 32-bit number");
  }
  return static_cast<float>(v);
}

float requiredFloat(const Json& object, std::string_view key) {
  return floatValue(required(object, key), key);
}

std::string requiredString(const Json& object, std::string_view key) {
  const Json& v = required(object, key);
  if (!v.is_string()) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "The value of \"" + std::string(key) + "\" is not text");
  }
  return v.get<std::string>();
}

namespace {
// Shared by the two functions below; `wantArray` picks both the accepted type and the wording of
// the error. The result points into `object` and is nullptr for an absent or null member.
const Json* optionalOf(const Json& object, std::string_view key, bool wantArray) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (wantArray ? !it->is_array() : !it->is_object()) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "The value of \"" + std::string(key) + "\" is not " +
                        (wantArray ? "a list" : "an object"));
  }
  return &*it;
}
}  // namespace

const Json* optionalArray(const Json& object, std::string_view key) {
  return optionalOf(object, key, true);
}

const Json* optionalObject(const Json& object, std::string_view key) {
  return optionalOf(object, key, false);
}

std::string identifier(const Json& object, std::string_view key) {
  std::string text = requiredString(object, key);
  if (!isUUIDString(text)) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "The value of \"" + std::string(key) + "\" is not an identifier: " + text);
  }
  // Upper-casing gives one spelling per identifier, so ids that differ only in case compare equal
  // once read. Digits and hyphens pass through unchanged.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c; });
  return text;
}

// An error with an empty key, as `JsonWriter::number` throws, takes the prefix alone as its path,
// without a trailing dot.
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
