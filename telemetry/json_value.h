// telemetry/json_value.h: the JSON values and events that telemetry records.
//
// `JSONValue` is one JSON value of seven kinds (bool, int, double, string,
// array, object, null) written as plain literals: property tables are
// `JSONObject`s such as {{"app_version", "0.1.0"}, {"display_count", 2}}.
// `TelemetryEvent` is one recorded event, the element of the event queue.
//
// Writing never fails on a value: a double that is not finite is written as
// the integer 0. Reading tries, in order: null, bool, a whole number within
// the signed 64-bit range (also when written 2.0 or 1e3) as int, any other
// number as double (18446744073709551615 reads as double), string, array,
// object. Equality is strict by kind: int 1 differs from double 1.0, and a
// NaN equals nothing, itself included.
//
// Example:
//   JSONObject props = {{"launch", true}, {"ms", 12.5}};
//   Json j = toJson(JSONValue(props));             // {"launch":true,"ms":12.5}
//   fromJson(parseJSON("2.0")) == JSONValue(2)     // true: reads as int
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

class JSONValue;
using JSONArray = std::vector<JSONValue>;
using JSONObject = std::map<std::string, JSONValue, std::less<>>;

class JSONValue {
 public:
  /// The kinds, in reading order after null.
  enum class Kind { boolean, integer, number, string, array, object, null };

  JSONValue() : value_(nullptr) {}
  JSONValue(std::nullptr_t) : value_(nullptr) {}  // NOLINT: literal form
  JSONValue(bool b) : value_(b) {}                // NOLINT
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  JSONValue(I i) : value_(static_cast<std::int64_t>(i)) {}  // NOLINT
  JSONValue(double d) : value_(d) {}                        // NOLINT
  JSONValue(const char* s) : value_(std::string(s)) {}      // NOLINT
  JSONValue(std::string s) : value_(std::move(s)) {}        // NOLINT
  JSONValue(JSONArray a) : value_(std::move(a)) {}          // NOLINT
  JSONValue(JSONObject o) : value_(std::move(o)) {}         // NOLINT

  Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }
  /// The payload of the given kind; nullptr when the value is another kind.
  const bool* boolValue() const noexcept { return std::get_if<bool>(&value_); }
  const std::int64_t* intValue() const noexcept { return std::get_if<std::int64_t>(&value_); }
  const double* doubleValue() const noexcept { return std::get_if<double>(&value_); }
  const std::string* stringValue() const noexcept { return std::get_if<std::string>(&value_); }
  const JSONArray* arrayValue() const noexcept { return std::get_if<JSONArray>(&value_); }
  const JSONObject* objectValue() const noexcept { return std::get_if<JSONObject>(&value_); }

  /// Same kind and equal payloads (doubles by ==; objects key by key).
  bool operator==(const JSONValue& other) const { return value_ == other.value_; }

 private:
  std::variant<bool, std::int64_t, double, std::string, JSONArray, JSONObject, std::nullptr_t> value_;
};

/// `value` as JSON; non-finite doubles become 0.
Json toJson(const JSONValue& value);
Json toJson(const JSONObject& object);
/// Reads by the rules above. Never fails: every JSON document has a reading
/// (nlohmann has already turned too-large numbers into doubles).
JSONValue fromJson(const Json& json);

/// One recorded event. `id` is a UUID in upper-case 8-4-4-4-12 form.
struct TelemetryEvent {
  std::string id;
  std::string name;
  JSONObject properties;
  TimePoint timestamp;
  bool operator==(const TelemetryEvent&) const = default;
};

/// How an event's "timestamp" is written: the queue file keeps whole seconds.
enum class EventDateForm { wholeSeconds, milliseconds };

/// {"id", "name", "properties", "timestamp"}.
Json toJson(const TelemetryEvent& event, EventDateForm form);
/// Requires all four members with their JSON types, an "id" that is a UUID
/// (either case; kept upper-case) and an ISO 8601 "timestamp"; other members
/// are ignored. Throws JsonError naming the member.
TelemetryEvent eventFromJson(const Json& json);

}  // namespace zelto
