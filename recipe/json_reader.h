// recipe/json_reader.h: the records' read helpers over the one-pass JSON reader.
//
// A recipe is decoded on every catalog read and every undo step, so its text
// is read by `JsonDocument` (platform/core/json_document.h) rather than into
// a nlohmann DOM. The records' decoders read a `JsonValue` by key, the same
// way whatever the text was: absent or null keys take their defaults,
// unknown keys are ignored, and a duplicated key reads as its last
// occurrence.
//
// Example:
//   JsonDocument doc = JsonDocument::parse(R"({"exposure":0.5})");
//   recipe_json::readFloat(doc.root(), "exposure", 0);  // 0.5
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/json_document.h"

namespace zelto {

// Reading helpers for the records' decoders. Every failure is a JsonError
// naming the key; null counts as absent. Numbers must be finite.
namespace recipe_json {

/// Throws JsonError::wrongType unless `j` is an object.
void requireObject(const JsonValue& j, std::string_view what);
/// The member `key`, which must be present and not null.
const JsonValue& required(const JsonValue& object, std::string_view key);
float requiredFloat(const JsonValue& object, std::string_view key);
std::string requiredString(const JsonValue& object, std::string_view key);
/// A present, non-null member that must be an array or an object.
const JsonValue* optionalArray(const JsonValue& object, std::string_view key);
const JsonValue* optionalObject(const JsonValue& object, std::string_view key);
/// Reads a 32-bit float from a bare JSON value; `key` names it in errors.
float floatValue(const JsonValue& value, std::string_view key);
/// An identifier: UUID text of either case, returned upper-case.
std::string identifier(const JsonValue& object, std::string_view key);

// Members that may be absent, read as `fallback` when absent or null.
bool readBool(const JsonValue& object, std::string_view key, bool fallback);
float readFloat(const JsonValue& object, std::string_view key, float fallback);
/// A whole number; an integral float (2.0) is accepted, as other writers emit it.
std::int64_t readInt(const JsonValue& object, std::string_view key, std::int64_t fallback);
std::string readString(const JsonValue& object, std::string_view key, std::string_view fallback);

/// Rethrows the JsonError in flight with `prefix` put before its key, so a
/// failure deep in a recipe names its path ("masks[2].shape.feather").
[[noreturn]] void rethrowWithPrefix(const JsonError& e, std::string_view prefix);

}  // namespace recipe_json

}  // namespace zelto
