// presets/json_fields.h: strict member reads for the preset and rule formats.
//
// Unlike the recipe's own readers, nothing here has a default: a key that
// is missing or null, or a value of the wrong type, throws JsonError naming
// the key. Ids must be UUID text (either case) and come back upper-case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "recipe/json_reader.h"

namespace zelto::json_fields {

using recipe_json::requireObject;
/// The member `key`, present and not null.
inline const JsonValue& member(const JsonValue& object, std::string_view key) {
  return recipe_json::required(object, key);
}
std::string string(const JsonValue& object, std::string_view key);
bool boolean(const JsonValue& object, std::string_view key);
double number(const JsonValue& object, std::string_view key);
/// A whole number (an integral float such as 2.0 is taken too).
std::int64_t integer(const JsonValue& object, std::string_view key);
std::string uuid(const JsonValue& object, std::string_view key);
const JsonValue& array(const JsonValue& object, std::string_view key);
// Optional members: absent or null reads as none; a present value must have the type.
std::optional<double> optionalNumber(const JsonValue& object, std::string_view key);
std::optional<std::string> optionalString(const JsonValue& object, std::string_view key);
std::optional<std::string> optionalUUID(const JsonValue& object, std::string_view key);

}  // namespace zelto::json_fields
