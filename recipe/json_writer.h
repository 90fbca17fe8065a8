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
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"
#include "recipe/json_reader.h"

namespace zelto {

class JsonWriter {
 public:
  void beginObject() { separate(); put('{'); comma_ = false; }
  void endObject() { put('}'); comma_ = true; }
  void beginArray() { separate(); put('['); comma_ = false; }
  void endArray() { put(']'); comma_ = true; }
  /// Object keys are plain ASCII names, written without escaping.
  void key(std::string_view name) {
    char* p = room(name.size() + 4);
    if (comma_) *p++ = ',';
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    used_ = static_cast<std::size_t>(p - buffer_.data());
    comma_ = false;
  }
  void number(float value);
  void integer(std::int64_t value);
  void boolean(bool value) { separate(); append(value ? "true" : "false"); comma_ = true; }
  void string(std::string_view value);
  /// Bytes outside any JSON value (the tag words of stage inputs); the next
  /// value follows them without a comma.
  void raw(std::string_view bytes) { append(bytes); comma_ = false; }

  std::string_view text() const { return {buffer_.data(), used_}; }
  std::string take() {
    buffer_.resize(used_);
    used_ = 0;
    return std::move(buffer_);
  }
  std::size_t size() const { return used_; }
  /// Drops everything written after `size`, for a piece that failed.
  void truncate(std::size_t size) { used_ = size; comma_ = false; }

 private:
  // `buffer_` is grown ahead and only its first `used_` bytes are text, so
  // each write is one capacity test and a copy.
  char* room(std::size_t n) {
    if (buffer_.size() - used_ < n) grow(n);
    return buffer_.data() + used_;
  }
  void grow(std::size_t n);
  void put(char c) { *room(1) = c; ++used_; }
  void append(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty view may have no data pointer, which memcpy must not get
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void separate() {
    if (comma_) put(',');
  }
  std::string buffer_;
  std::size_t used_ = 0;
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
