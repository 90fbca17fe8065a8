// recipe/json_reader.h: the recipe's own JSON reader and the records' read helpers.
//
// A recipe is decoded on every catalog read and every undo step, so its text
// is parsed in one pass into a flat array of values (`JsonDocument`) instead
// of a nlohmann DOM: no allocation per value, strings without escapes point
// into the text, and each container's children are stored side by side. The records' decoders read a `JsonValue` by key, the same
// way whatever the text was: absent or null keys take their defaults, unknown
// keys are ignored, and a duplicated key reads as its last occurrence.
//
// What the reader accepts is standard JSON: malformed or truncated text,
// invalid UTF-8 in a string, a number too large for a double, or nesting
// deeper than `JsonDocument::maxDepth` throw JsonError::malformed with the
// byte offset, so hostile text cannot exhaust the stack. A document read by
// nlohmann can be taken over with `JsonDocument::fromJson`, under the same
// depth bound.
//
// Example:
//   JsonDocument doc = JsonDocument::parse(R"({"a":[1,2.5]})");
//   const JsonValue* a = doc.root().find("a");
//   for (const JsonValue& v : *a) v.number();  // 1, 2.5
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"

namespace zelto {

/// One value of a `JsonDocument`. The members of an object (elements of an
/// array) lie next to each other in the document, so iterating them is a
/// pointer walk and `find` a scan of a few adjacent 32-byte values. A value
/// is only valid while its document lives and is never copied out of it.
class JsonValue {
 public:
  enum class Type : std::uint8_t { null, boolean, integer, real, string, array, object };

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::null; }
  bool isBool() const { return type_ == Type::boolean; }
  /// A number without fraction or exponent that fits 64 bits signed.
  bool isInteger() const { return type_ == Type::integer; }
  bool isNumber() const { return type_ == Type::integer || type_ == Type::real; }
  bool isString() const { return type_ == Type::string; }
  bool isArray() const { return type_ == Type::array; }
  bool isObject() const { return type_ == Type::object; }

  bool boolean() const { return boolean_; }
  double number() const { return type_ == Type::integer ? static_cast<double>(integer_) : real_; }
  std::int64_t integer() const { return integer_; }
  std::string_view string() const { return type_ == Type::string ? std::string_view(text_, size_) : std::string_view(); }
  /// The member name, for a value inside an object.
  std::string_view key() const { return {key_, keySize_}; }

  /// Members of an object or elements of an array.
  std::size_t size() const { return isArray() || isObject() ? size_ : 0; }
  /// The last member named `key` (null members included); nullptr when the
  /// value is not an object or has no such member.
  const JsonValue* find(std::string_view key) const;

  const JsonValue* begin() const { return this + children_; }
  const JsonValue* end() const { return begin() + size(); }

 private:
  friend class JsonBuilder;
  const char* key_ = nullptr;
  union {
    std::int64_t integer_ = 0;
    double real_;
    const char* text_;
  };
  std::uint32_t keySize_ = 0;
  std::uint32_t size_ = 0;     // bytes of a string, children of a container
  std::int32_t children_ = 0;  // offset from this value to its first child
  Type type_ = Type::null;
  bool boolean_ = false;
};

class JsonDocument {
 public:
  /// Deeper nesting is refused; a recipe needs about ten levels.
  static constexpr int maxDepth = 256;

  /// Parses `text`, which must outlive the document (strings may point
  /// into it). Throws JsonError::malformed on any syntax error.
  static JsonDocument parse(std::string_view text);
  /// The values of a nlohmann document, which must outlive this one.
  static JsonDocument fromJson(const Json& j);

  /// The root is stored last, after every block of children.
  const JsonValue& root() const { return values_.back(); }

 private:
  friend class JsonBuilder;
  std::vector<JsonValue> values_;
  // Strings that held escapes; a list, so that they never move and an
  // empty one costs no allocation.
  std::forward_list<std::string> unescaped_;
};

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
