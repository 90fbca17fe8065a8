#include "recipe/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>


namespace zelto {

void JsonWriter::number(float value) {
  if (!std::isfinite(value)) {
    throw JsonError(JsonError::Case::notFinite, "", "A number that is not finite cannot be stored");
  }
  separate();
  comma_ = true;
  // Whole numbers of at most five digits are most recipe values (0, 1, 50,
  // 5500); std::to_chars gives them as the bare integer, so this is the
  // same text without its shortest-digits search. -0 becomes "0.0": it
  // equals 0, and equal recipes must hash alike.
  if (value == std::trunc(value) && std::fabs(value) < 100000.0f) {
    char buffer[16];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int32_t>(value)).ptr;
    out_.append(buffer, end);
    out_ += ".0";
    return;
  }
  char buffer[32];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
  if (std::find_if(buffer, end, [](char c) { return c == '.' || c == 'e'; }) == end) out_ += ".0";
}

void JsonWriter::integer(std::int64_t value) {
  separate();
  comma_ = true;
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
}

void JsonWriter::string(std::string_view value) {
  separate();
  comma_ = true;
  bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    out_ += '"';
    out_ += value;
    out_ += '"';
    return;
  }
  // Escapes and invalid UTF-8 exactly as dumpJSON treats them.
  out_ += dumpJSON(Json(std::string(value)));
}

}  // namespace zelto
