// recipe/half_float.h: widening IEEE 754 binary16 values to 32-bit floats.
//
// Used once per channel of every pixel read back from 16-bit float
// textures and masks, so it is a handful of integer operations with no
// table and no allocation. Exact for every input, NaN payloads kept.
//
// Example:
//   floatFromHalfBits(0x3C00) == 1.0f
//   floatFromHalfBits(0x0001) == 0x1p-24f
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

}  // namespace zelto
