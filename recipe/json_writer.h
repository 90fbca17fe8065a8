// recipe/json_writer.h: the recipe's own JSON writer and reader helpers.
//
// Recipe JSON is hashed (stage fingerprints, `recipeHash`) on every render
// and every save, so it is written straight into one string instead of
// through a nlohmann DOM. The bytes are exactly those `dumpJSON` gives for
// the same document: keys in ascending byte order at every depth (each
// record's writer emits its keys in that order by hand), no spaces, and
// 32-bit floats in the form `dumpJSON(jsonFloat(v))` writes them, so a
// recipe embedded in a larger nlohmann document (a preset file) and the
// recipe's own `encodedJSON` agree byte for byte. recipe/json_writer_test.cpp
// checks both properties against nlohmann.
//
// One deliberate difference: -0 is written as 0, since the two compare
// equal and equal recipes must give equal hashes.
//
// A non-finite float throws JsonError::notFinite, as `jsonFloat` does.
//
// Example:
//   JsonWriter w;
//   w.beginObject(); w.key("a"); w.number(0.1f); w.endObject();
//   w.text() == R"({"a":0.1})"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"

namespace zelto {

class JsonWriter {
 public:
  void beginObject() { separate(); out_ += '{'; comma_ = false; }
  void endObject() { out_ += '}'; comma_ = true; }
  void beginArray() { separate(); out_ += '['; comma_ = false; }
  void endArray() { out_ += ']'; comma_ = true; }
  /// Object keys are plain ASCII names, written without escaping.
  void key(std::string_view name) {
    separate();
    out_ += '"';
    out_ += name;
    out_ += "\":";
    comma_ = false;
  }
  void number(float value);
  void integer(std::int64_t value);
  void boolean(bool value) { separate(); out_ += value ? "true" : "false"; comma_ = true; }
  void string(std::string_view value);
  /// Bytes outside any JSON value (the tag words of stage inputs); the next
  /// value follows them without a comma.
  void raw(std::string_view bytes) { out_ += bytes; comma_ = false; }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  std::size_t size() const { return out_.size(); }
  /// Drops everything written after `size`, for a piece that failed.
  void truncate(std::size_t size) { out_.resize(size); comma_ = false; }

 private:
  void separate() {
    if (comma_) out_ += ',';
  }
  std::string out_;
  bool comma_ = false;
};

// Reading helpers on top of platform/core/json.h, for the records'
// decoders. Every failure is a JsonError naming the key.
namespace recipe_json {

/// `v` clamped to [lo, hi]; `fallback` when `v` is NaN or infinite, so a
/// damaged value never reaches a stored recipe or a shader.
inline float limit(float v, float lo, float hi, float fallback) {
  if (!(v >= -3.4e38f && v <= 3.4e38f)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

/// Throws JsonError::wrongType unless `j` is an object.
void requireObject(const Json& j, std::string_view what);
/// The member `key`, which must be present and not null.
const Json& required(const Json& object, std::string_view key);
float requiredFloat(const Json& object, std::string_view key);
std::string requiredString(const Json& object, std::string_view key);
/// A present, non-null member that must be an array or an object.
const Json* optionalArray(const Json& object, std::string_view key);
const Json* optionalObject(const Json& object, std::string_view key);
/// Reads a 32-bit float from a bare JSON value; `key` names it in errors.
float floatValue(const Json& value, std::string_view key);
/// An identifier: UUID text of either case, returned upper-case.
std::string identifier(const Json& object, std::string_view key);
/// Rethrows the JsonError in flight with `prefix` put before its key, so a
/// failure deep in a recipe names its path ("masks[2].shape.feather").
[[noreturn]] void rethrowWithPrefix(const JsonError& e, std::string_view prefix);

}  // namespace recipe_json

}  // namespace zelto
