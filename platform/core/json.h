// platform/core/json.h: JSON helpers for every stored Zelto file format.
//
// Stored JSON (recipes, presets, settings, event files) is nlohmann::json,
// whose objects are sorted maps, so keys are always written in sorted
// order. Three rules make the bytes stable enough to hash:
//  - a 32-bit float is stored as the double nearest to its shortest
//    round-trip decimal, so 0.1f is written `0.1` and reads back as 0.1f,
//    on every machine and under every locale (std::to_chars, never printf);
//  - text is written compactly with no spaces (`dumpJSON`);
//  - non-finite numbers have no JSON form: `jsonFloat` refuses them so that
//    a NaN is never silently written as `null`.
//
// Example:
//   nlohmann::json j = {{"exposure", jsonFloat(0.1f)}};
//   dumpJSON(j) == R"({"exposure":0.1})"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/error.h"

namespace zelto {

using Json = nlohmann::json;

/// Malformed JSON text, or a value of the wrong type or range at `key`.
/// `what()` names the key (dotted path where the caller gives one).
class JsonError : public Error {
 public:
  enum class Case { malformed, wrongType, notFinite, missingKey };
  JsonError(Case c, std::string key, const std::string& description)
      : Error(description), kase(c), key(std::move(key)) {}
  Case kase;
  std::string key;  // empty for `malformed`
};

/// `value` as a JSON number written in its shortest 32-bit form. Throws
/// JsonError::notFinite (key empty) for NaN and infinity.
Json jsonFloat(float value);
/// `value` as a JSON number (nlohmann writes a double's shortest form).
/// Throws JsonError::notFinite (key empty) for NaN and infinity.
Json jsonDouble(double value);

/// Compact text of `j` with sorted keys. Invalid UTF-8 in strings is
/// replaced by U+FFFD rather than throwing, so any stored value can be written.
std::string dumpJSON(const Json& j);

/// Parses `text`. Throws JsonError::malformed with the byte offset on any
/// syntax error or truncation (a NUL byte included, wherever it stands);
/// never returns a partial document.
Json parseJSON(std::string_view text);

// Typed reads of object members, for decoders where an absent key reads as
// its default. A present key of the wrong type throws JsonError::wrongType
// naming the key; null counts as absent. Numbers must be finite.
bool readBool(const Json& object, std::string_view key, bool fallback);
double readDouble(const Json& object, std::string_view key, double fallback);
float readFloat(const Json& object, std::string_view key, float fallback);
std::int64_t readInt(const Json& object, std::string_view key, std::int64_t fallback);
std::string readString(const Json& object, std::string_view key, std::string_view fallback);
/// The member `key`, or nullopt when absent or null.
std::optional<Json> readMember(const Json& object, std::string_view key);
/// The member `key` as the typed reads above read it, or nullopt when it is
/// absent or null (where they would give their fallback).
std::optional<double> readOptionalDouble(const Json& object, std::string_view key);
std::optional<std::int64_t> readOptionalInt(const Json& object, std::string_view key);
std::optional<std::string> readOptionalString(const Json& object, std::string_view key);

// Required members, for decoders where an absent key is an error: each
// throws JsonError::missingKey naming the key when it is absent or null, and
// otherwise reads as the typed reads above.
const Json& requireMember(const Json& object, std::string_view key);
double requireDouble(const Json& object, std::string_view key);
std::int64_t requireInt(const Json& object, std::string_view key);
std::string requireString(const Json& object, std::string_view key);
/// A non-negative whole number up to 2^64 − 1, read exactly.
std::uint64_t requireUInt64(const Json& object, std::string_view key);
/// A list of texts, in order; JsonError::wrongType when the member is not a
/// list or holds a value that is not text.
std::vector<std::string> requireStrings(const Json& object, std::string_view key);

}  // namespace zelto
