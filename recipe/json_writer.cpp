#include "recipe/json_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <charconv>
#include <cmath>
#include <limits>


namespace zelto {

namespace {

// Most other recipe values have a few decimals (0.35, 12.5, 0.02). For
// 0.01 <= |v| < 100000 the shortest round-trip text is always in fixed
// notation, and it is m / 10^k for the smallest k at which the integer m
// nearest v * 10^k still reads back as v: the same digits std::to_chars
// finds, without its general search. Writes it and returns its end, or
// nullptr to leave the value to std::to_chars (more digits, or a nearest m
// that is a tie).
char* shortFixed(float value, char* out) {
  double a = std::fabs(static_cast<double>(value));
  if (!(a >= 0.01 && a < 100000.0)) return nullptr;
  // Half the gap to the nearer neighbouring float: a decimal closer to v
  // than this reads back as v.
  auto bits = std::bit_cast<std::uint32_t>(std::fabs(value));
  double gap = std::min(static_cast<double>(std::bit_cast<float>(bits + 1)) - a,
                        a - static_cast<double>(std::bit_cast<float>(bits - 1)));
  double scale = 1;
  for (int k = 1; k <= 5; ++k) {
    scale *= 10;
    // Both products are exact: v has 24 significant bits, 10^k at most 17.
    double t = a * scale;
    auto m = static_cast<double>(static_cast<std::int64_t>(t + 0.5));
    if (m - t == 0.5) return nullptr;
    if (!(std::fabs(m - t) < gap * 0.5 * scale)) continue;
    // m / 10^k is not a whole number (whole floats read back as themselves),
    // so its whole part is that of v: no 64-bit division needed.
    auto whole = static_cast<std::uint32_t>(a);
    auto fraction = static_cast<std::uint32_t>(m - static_cast<double>(whole) * scale);
    char* p = out;
    if (value < 0) *p++ = '-';
    p = std::to_chars(p, p + 8, whole).ptr;
    *p++ = '.';
    for (int i = k - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    return p + k;
  }
  return nullptr;
}

}  // namespace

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
    char* p = room(9);
    p = std::to_chars(p, p + 6, static_cast<std::int32_t>(value)).ptr;
    *p++ = '.';
    *p++ = '0';
    used_ = static_cast<std::size_t>(p - buffer_.data());
    return;
  }
  char* start = room(32);
  char* end = shortFixed(value, start);
  if (!end) {
    end = std::to_chars(start, start + 30, value).ptr;
    if (std::find_if(start, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
      *end++ = '.';
      *end++ = '0';
    }
  }
  used_ = static_cast<std::size_t>(end - buffer_.data());
}

void JsonWriter::grow(std::size_t n) {
  buffer_.resize(std::max<std::size_t>({buffer_.size() * 2, used_ + n, 1024}));
}

void JsonWriter::integer(std::int64_t value) {
  separate();
  comma_ = true;
  char* p = room(24);
  used_ = static_cast<std::size_t>(std::to_chars(p, p + 24, value).ptr - buffer_.data());
}

void JsonWriter::string(std::string_view value) {
  separate();
  comma_ = true;
  bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    char* p = room(value.size() + 2);
    *p++ = '"';
    std::memcpy(p, value.data(), value.size());
    p[value.size()] = '"';
    used_ += value.size() + 2;
    return;
  }
  // Escapes and invalid UTF-8 exactly as dumpJSON treats them.
  append(dumpJSON(Json(std::string(value))));
}

}  // namespace zelto
