// recipe/json_writer.h: the recipe's own JSON writer.
//
// Recipe JSON is hashed (stage fingerprints, `recipeHash`) on every render
// and every save, so it is written straight into one string instead of
// through a nlohmann DOM: keys in ascending byte order at every depth (each
// record's writer emits its keys in that order by hand), no spaces.
//
// The writer owns its number form, and stored hashes depend on it: a 32-bit
// float is its shortest round-trip decimal from std::to_chars (never the
// locale), with ".0" appended when that text has neither '.' nor 'e', so
// 1.0f is "1.0", 0.1f is "0.1" and 1e-05f is "1e-05". -0 is written as
// "0.0", since the two compare equal and equal recipes must hash alike.
// nlohmann (and any JSON reader) reads the text back to the same floats, but
// a recipe embedded in a larger nlohmann document is re-written in
// nlohmann's own number form, which may differ in rare digits: hashes are
// always taken over this writer's bytes, never over a re-dumped document.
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
#include "recipe/json_reader.h"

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

namespace recipe_json {

/// `v` clamped to [lo, hi]; `fallback` when `v` is NaN or infinite, so a
/// damaged value never reaches a stored recipe or a shader.
inline float limit(float v, float lo, float hi, float fallback) {
  if (!(v >= -3.4e38f && v <= 3.4e38f)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace recipe_json

}  // namespace zelto
