// recipe/half_float.h: IEEE 754 binary16 values to 32-bit floats and back.
//
// Used once per channel of every pixel read back from or written to 16-bit
// float textures and masks, so each way is a handful of integer operations
// with no table and no allocation. Widening is exact for every input, NaN
// payloads kept; narrowing rounds to nearest, ties to even, gives infinity
// from 65520 up, and keeps NaN a NaN.
//
// Example:
//   floatFromHalfBits(0x3C00) == 1.0f
//   floatFromHalfBits(0x0001) == 0x1p-24f
//   halfBitsFromFloat(1.0f) == 0x3C00
#pragma once

#include <bit>
#include <cstdint>

namespace zelto {

constexpr float floatFromHalfBits(std::uint16_t h) noexcept {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1Fu;
  const std::uint32_t mantissa = h & 0x3FFu;
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
  if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
  if (mantissa == 0) return std::bit_cast<float>(sign);
  // Subnormal: m x 2^-24, exact in 32 bits.
  const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
  return sign ? -magnitude : magnitude;
}

constexpr std::uint16_t halfBitsFromFloat(float f) noexcept {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
  const auto sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  const std::uint32_t a = x & 0x7FFFFFFFu;
  if (a > 0x7F800000u) return static_cast<std::uint16_t>(sign | 0x7E00u | ((a >> 13) & 0x3FFu));
  if (a >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // 65520 and up
  if (a < 0x38800000u) {                                                    // below 2^-14
    if (a < 0x33000000u) return sign;                                       // at most 2^-25
    const std::uint32_t shift = 126 - (a >> 23);                            // 14...24
    const std::uint32_t m = (a & 0x7FFFFFu) | 0x800000u;
    std::uint32_t q = m >> shift;
    const std::uint32_t rest = m & ((1u << shift) - 1), half = 1u << (shift - 1);
    if (rest > half || (rest == half && (q & 1u))) ++q;
    return static_cast<std::uint16_t>(sign | q);
  }
  std::uint32_t v = (a - 0x38000000u) >> 13;
  const std::uint32_t rest = a & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (v & 1u))) ++v;
  return static_cast<std::uint16_t>(sign | v);
}

}  // namespace zelto
