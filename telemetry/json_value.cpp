// telemetry/json_value.cpp
#include "telemetry/json_value.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/core/uuid.h"

namespace zelto {
namespace {

// [-2^63, 2^63): the doubles that convert to int64 exactly when whole.
constexpr double int64Low = -9223372036854775808.0;
// Excluded from the range: 2^63 is one more than the largest int64, and that largest value itself
// has no exact double.
constexpr double int64High = 9223372036854775808.0;

std::string upperCased(std::string text) {
  // The characters go through unsigned char because `toupper` is undefined for negative values,
  // which bytes above 0x7F would be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

Json toJson(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::boolean:
      return *value.boolValue();
    case JSONValue::Kind::integer:
      return *value.intValue();
    case JSONValue::Kind::number: {
      const double d = *value.doubleValue();
      // JSON cannot express NaN or infinity. They become 0, so one bad property does not make the
      // whole event impossible to encode.
      if (!std::isfinite(d)) return 0;
      return d;
    }
    case JSONValue::Kind::string:
      return *value.stringValue();
    case JSONValue::Kind::array: {
      Json out = Json::array();
      for (const JSONValue& element : *value.arrayValue()) out.push_back(toJson(element));
      return out;
    }
    case JSONValue::Kind::object:
      return toJson(*value.objectValue());
    case JSONValue::Kind::null:
      // Null leaves the switch and is returned as a JSON null below.
      break;
  }
  return nullptr;
}

Json toJson(const JSONObject& object) {
  Json out = Json::object();
  for (const auto& [key, member] : object) out.emplace(key, toJson(member));
  return out;
}

// The inverse of `toJson`, except that whole numbers come back as integers whatever kind they had:
// a number 2.0 is read as the integer 2.
JSONValue fromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return nullptr;
    case Json::value_t::boolean:
      return json.get<bool>();
    case Json::value_t::number_integer:
      return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = json.get<std::uint64_t>();
      // 9223372036854775807 still fits and stays exact; from 9223372036854775808 on the value
      // becomes a double and may lose its lowest digits.
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
      return static_cast<double>(u);
    }
    case Json::value_t::number_float: {
      const double d = json.get<double>();
      // The range is checked before the conversion, since converting a double outside int64 is
      // undefined. So 3.0 becomes the integer 3, while 3.5 and 1e300 stay doubles.
      if (d >= int64Low && d < int64High && std::trunc(d) == d) return static_cast<std::int64_t>(d);
      return d;
    }
    case Json::value_t::string:
      return json.get<std::string>();
    case Json::value_t::array: {
      JSONArray out;
      out.reserve(json.size());
      for (const Json& element : json) out.push_back(fromJson(element));
      return out;
    }
    case Json::value_t::object: {
      JSONObject out;
      for (auto it = json.begin(); it != json.end(); ++it) out.emplace(it.key(), fromJson(it.value()));
      return out;
    }
    // Only the library's binary and discarded kinds get here, and they are read as null.
    default:
      break;
  }
  return nullptr;
}

Json toJson(const TelemetryEvent& event, EventDateForm form) {
  // The id is put in upper case here as well as on reading, so an event built in code with a
  // lower-case id is written in the same form.
  return Json{{"id", upperCased(event.id)},
              {"name", event.name},
              {"properties", toJson(event.properties)},
              {"timestamp", formatISO8601(event.timestamp, form == EventDateForm::milliseconds)}};
}

// Throws at the first member that is missing, of the wrong type or malformed; unknown extra
// members are ignored.
TelemetryEvent eventFromJson(const Json& json) {
  if (!json.is_object()) throw JsonError(JsonError::Case::wrongType, "", "An event is not an object");
  // Returns a reference into `json`, so nothing is copied, and the result is valid only as long as
  // `json` is.
  auto member = [&](const char* key, Json::value_t type) -> const Json& {
    const auto it = json.find(key);
    if (it == json.end()) {
      throw JsonError(JsonError::Case::missingKey, key, std::string("An event has no \"") + key + "\"");
    }
    // The types must be identical: a number is not accepted where a string is expected, and null
    // does not count as missing.
    if (it->type() != type) {
      throw JsonError(JsonError::Case::wrongType, key, std::string("An event's \"") + key + "\" has the wrong type");
    }
    return *it;
  };
  TelemetryEvent event;
  event.id = member("id", Json::value_t::string).get<std::string>();
  if (!isUUIDString(event.id)) throw JsonError(JsonError::Case::wrongType, "id", "An event's \"id\" is not a UUID");
  // Ids are compared as plain text when events are removed from the queue, so both spellings of a
  // UUID must end up the same.
  event.id = upperCased(std::move(event.id));
  event.name = member("name", Json::value_t::string).get<std::string>();
  const Json& properties = member("properties", Json::value_t::object);
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    event.properties.emplace(it.key(), fromJson(it.value()));
  }
  const auto when = parseISO8601(member("timestamp", Json::value_t::string).get_ref<const std::string&>());
  // Text that does not parse as a date is reported as a wrong type, the same case as a timestamp
  // that is not a string.
  if (!when) throw JsonError(JsonError::Case::wrongType, "timestamp", "An event's \"timestamp\" is not a date");
  event.timestamp = *when;
  return event;
}

}  // namespace zelto
