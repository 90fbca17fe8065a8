// platform/core/float_bytes.h: 32-bit floats as little-endian IEEE 754
// bytes, the layout stored files and vision results carry vectors in.
//
// Example:
//   floatBytes({1.0f}) == std::string("\x00\x00\x80\x3f", 4)
//   floatsFromBytes(floatBytes(v), v.size()) == v
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

inline std::string floatBytes(std::span<const float> values) {
  std::string bytes(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[i]);
    for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return bytes;
}

/// The first `count` floats of `bytes`; `count` must be at most bytes / 4.
inline std::vector<float> floatsFromBytes(std::string_view bytes, std::size_t count) {
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits = 0;
    for (std::size_t b = 0; b < 4; ++b) {
      bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 4 + b])) << (8 * b);
    }
    values[i] = std::bit_cast<float>(bits);
  }
  return values;
}

}  // namespace zelto
