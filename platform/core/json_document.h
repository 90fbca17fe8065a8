// platform/core/json_document.h: a one-pass JSON reader for texts read often or from outside.
//
// The text is parsed in one pass into a flat array of values
// (`JsonDocument`) instead of a nlohmann DOM: no allocation per value,
// strings without escapes point into the text, and each container's
// children are stored side by side. Readers look a `JsonValue` up by key;
// a duplicated key reads as its last occurrence.
//
// What the reader accepts is standard JSON: malformed or truncated text,
// invalid UTF-8 in a string, a number too large for a double, or nesting
// deeper than the caller's bound (`JsonDocument::maxDepth` unless given)
// throw JsonError::malformed with the byte offset, so hostile text cannot
// exhaust the stack. A document read by nlohmann can be taken over with
// `JsonDocument::fromJson`, under the same depth bound. The records' read
// helpers are in recipe/json_reader.h; the mutation test that checks this
// reader against nlohmann is recipe/recipe_json_fuzz_test.cpp.
//
// Example:
//   JsonDocument doc = JsonDocument::parse(R"({"a":[1,2.5]})");
//   const JsonValue* a = doc.root().find("a");
//   for (const JsonValue& v : *a) v.number();  // 1, 2.5
//   JsonDocument::parse("[[[1]]]", 2);         // throws: nested too deeply
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"

namespace zelto {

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
  /// Deeper nesting is refused by default; a recipe needs about ten levels.
  static constexpr int maxDepth = 256;

  /// Parses `text`, which must outlive the document (strings may point
  /// into it). Throws JsonError::malformed on any syntax error and on
  /// nesting deeper than `depthLimit` containers (1 allows `[]` but not
  /// `[[]]`). The recursion is as deep as the nesting, never deeper.
  static JsonDocument parse(std::string_view text, int depthLimit = maxDepth);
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

}  // namespace zelto
