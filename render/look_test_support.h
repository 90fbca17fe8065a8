// render/look_test_support.h: what the look stages' GPU tests share.
//
// One engine per test binary (llvmpipe under the tests' environment),
// seeded RGBA images, half-float rounding for inputs so that the C++
// references see exactly what the GPU reads, and plain C++ copies of the
// shared shader math of render/shaders/common.glsl, written from its
// formulas. Test-only; nothing outside *_test.cpp includes it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/render_engine.h"

namespace zelto::looktest {

inline RenderEngine& engine() {
  static std::shared_ptr<RenderEngine> e = RenderEngine::create(PixelFormat::bgra8Unorm, nullptr, false);
  return *e;
}
inline std::shared_ptr<ComputePipeline> kernel(const char* name) {
  return engine().library().computePipeline(engine().device(), name);
}

// IEEE half rounding (nearest even), enough for the finite range the stages use.
inline std::uint16_t halfBits(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  const int exp = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
  std::uint32_t mant = x & 0x7fffffu;
  if (((x >> 23) & 0xff) == 0xff) return static_cast<std::uint16_t>(sign | 0x7c00u | (mant ? 0x200u : 0));
  if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
  if (exp <= 0) {
    if (exp < -10) return static_cast<std::uint16_t>(sign);
    mant |= 0x800000u;
    const int shift = 14 - exp;
    std::uint32_t h = mant >> shift;
    const std::uint32_t rem = mant & ((1u << shift) - 1), half = 1u << (shift - 1);
    if (rem > half || (rem == half && (h & 1))) ++h;
    return static_cast<std::uint16_t>(sign | h);
  }
  std::uint32_t h = (static_cast<std::uint32_t>(exp) << 10) | (mant >> 13);
  const std::uint32_t rem = mant & 0x1fffu;
  if (rem > 0x1000u || (rem == 0x1000u && (h & 1))) ++h;
  return static_cast<std::uint16_t>(sign | h);
}
inline float halfValue(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  int exp = (h >> 10) & 0x1f;
  std::uint32_t mant = h & 0x3ffu;
  std::uint32_t x;
  if (exp == 0x1f) {
    x = sign | 0x7f800000u | (mant << 13);
  } else if (exp == 0) {
    if (mant == 0) {
      x = sign;
    } else {
      exp = 1;
      while (!(mant & 0x400u)) {
        mant <<= 1;
        --exp;
      }
      mant &= 0x3ffu;
      x = sign | (static_cast<std::uint32_t>(exp - 15 + 127) << 23) | (mant << 13);
    }
  } else {
    x = sign | (static_cast<std::uint32_t>(exp - 15 + 127) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &x, 4);
  return f;
}
inline float toHalf(float f) { return halfValue(halfBits(f)); }

/// An RGBA image on the CPU, row-major, 4 floats per pixel.
struct Image {
  int w = 0, h = 0;
  std::vector<float> px;
  float* at(int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; }
  const float* at(int x, int y) const { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; }
};

/// w x h pixels of channels uniform in [lo, hi), alpha 1, rounded to half.
inline Image seededImage(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  Image im{w, h, std::vector<float>(static_cast<std::size_t>(w) * h * 4)};
  for (std::size_t i = 0; i < im.px.size(); ++i) im.px[i] = (i % 4 == 3) ? 1.0f : toHalf(d(rng));
  return im;
}

/// An RGBA16F stage texture (read and write) holding `im`.
inline std::shared_ptr<Texture> upload(const Image& im, PixelFormat f = PixelFormat::rgba16Float) {
  auto t = engine().device().makeTexture({f, im.w, im.h, usageShaderRead | usageShaderWrite, StorageMode::shared});
  if (f == PixelFormat::rgba32Float) {
    t->replace(im.px.data(), static_cast<std::size_t>(im.w) * 16);
  } else {
    std::vector<std::uint16_t> bits(im.px.size());
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = halfBits(im.px[i]);
    t->replace(bits.data(), static_cast<std::size_t>(im.w) * 8);
  }
  return t;
}
inline std::shared_ptr<Texture> stageTexture(int w, int h, PixelFormat f = PixelFormat::rgba16Float) {
  return engine().device().makeTexture({f, w, h, usageShaderRead | usageShaderWrite | usageRenderTarget,
                                        StorageMode::privateStorage});
}
inline Image download(const std::shared_ptr<Texture>& t) {
  return {t->width(), t->height(), t->readFloats()};
}
/// Commits `cb` and waits; fails the test on a GPU error.
inline void finish(const std::shared_ptr<CommandBuffer>& cb) {
  cb->commit();
  cb->waitUntilCompleted();
  ASSERT_EQ(cb->status(), CommandBufferStatus::completed) << cb->error();
}

/// Largest difference of the first `channels` channels, measured
/// relative to max(1, |want|) so that bright values are held to half
/// precision and dark ones to an absolute step.
inline float maxError(const Image& got, const Image& want, int channels = 3) {
  float worst = 0;
  const int stride = static_cast<int>(got.px.size() / (static_cast<std::size_t>(got.w) * got.h));
  const int wantStride = static_cast<int>(want.px.size() / (static_cast<std::size_t>(want.w) * want.h));
  for (int i = 0; i < got.w * got.h; ++i)
    for (int c = 0; c < channels; ++c) {
      const float g = got.px[static_cast<std::size_t>(i) * stride + c];
      const float w = want.px[static_cast<std::size_t>(i) * wantStride + c];
      if (std::isnan(g) != std::isnan(w)) return INFINITY;
      worst = std::max(worst, std::abs(g - w) / std::max(1.0f, std::abs(w)));
    }
  return worst;
}

// ---- Shared shader math, from the formulas of render/shaders/common.glsl.
using V3 = std::array<float, 3>;
inline float luma(V3 c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }
inline float smooth01(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
inline float srgbEncode(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}
inline float srgbDecode(float e) { return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f); }
inline V3 linToOklab(V3 c) {
  float l = std::cbrt(0.4122214708f * c[0] + 0.5363325363f * c[1] + 0.0514459929f * c[2]);
  float m = std::cbrt(0.2119034982f * c[0] + 0.6806995451f * c[1] + 0.1073969566f * c[2]);
  float s = std::cbrt(0.0883024619f * c[0] + 0.2817188376f * c[1] + 0.6299787005f * c[2]);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}
inline V3 oklabToLin(V3 lab) {
  float l = lab[0] + 0.3963377774f * lab[1] + 0.2158037573f * lab[2];
  float m = lab[0] - 0.1055613458f * lab[1] - 0.0638541728f * lab[2];
  float s = lab[0] - 0.0894841775f * lab[1] - 1.2914855480f * lab[2];
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}
inline float hueDeg(V3 lab) {
  const float h = std::atan2(lab[2], lab[1]) * 57.29577951f;
  return h < 0 ? h + 360 : h;
}
inline V3 fixGamut(V3 c) {
  const float mn = std::min({c[0], c[1], c[2]});
  if (mn >= 0) return c;
  const float y = luma(c);
  if (y <= 0) return {0, 0, 0};
  V3 o;
  for (int i = 0; i < 3; ++i) o[i] = std::max(y + (c[i] - y) * (y / (y - mn)), 0.0f);
  return o;
}
inline void bandBlend(float h, int& i0, int& i1, float& w1) {
  static const float hc[8] = {29, 62, 110, 142, 195, 264, 300, 335};
  const float hh = h < 29 ? h + 360 : h;
  int i = 0;
  for (int k = 7; k >= 1; --k)
    if (hh >= hc[k]) {
      i = k;
      break;
    }
  const float c0 = hc[i], c1 = i == 7 ? 29 + 360 : hc[i + 1];
  const float t = std::clamp((hh - c0) / (c1 - c0), 0.0f, 1.0f);
  w1 = 0.5f - 0.5f * std::cos(3.14159265f * t);
  i0 = i;
  i1 = (i + 1) % 8;
}
inline float toneLuma(float y, float bl, float sh, float hi, float wh, float co) {
  const float bp = -bl * 0.03f;
  y = std::max((y - bp) / (1 - bp), 0.0f);
  y *= std::exp2(sh * (1 - smooth01(0.02f, 0.4f, y)));
  y *= std::exp2(0.75f * hi * smooth01(0.18f, 1.0f, y));
  y *= std::exp2(0.75f * wh * smooth01(0.4f, 1.2f, y));
  if (y > 0) y = 0.18f * std::pow(y / 0.18f, std::exp2(0.6f * co));
  return y;
}
inline V3 applyTone(V3 c, float bl, float sh, float hi, float wh, float co) {
  const float y = luma(c), yn = toneLuma(y, bl, sh, hi, wh, co);
  if (y > 1e-6f) return {c[0] * yn / y, c[1] * yn / y, c[2] * yn / y};
  return {yn, yn, yn};
}
inline V3 applySatVib(V3 c, float vib, float sat) {
  const float y = luma(c), mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  const float s0 = mx > 1e-6f ? (mx - mn) / mx : 0;
  const float f = std::max(1 + vib * (1 - s0), 0.0f) * std::max(1 + sat, 0.0f);
  return {std::max(y + (c[0] - y) * f, 0.0f), std::max(y + (c[1] - y) * f, 0.0f), std::max(y + (c[2] - y) * f, 0.0f)};
}
inline V3 stageOut(V3 c) { return {std::min(c[0], 60000.0f), std::min(c[1], 60000.0f), std::min(c[2], 60000.0f)}; }

}  // namespace zelto::looktest

namespace zelto::looktest {
/// Bilinear sample of `im` (any channel count per pixel `n`) at normalised
/// (u, v) with clamp to edge, as the GPU's linear sampler does.
inline std::array<float, 4> bilinear(const Image& im, int n, float u, float v) {
  const float x = u * im.w - 0.5f, y = v * im.h - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  auto px = [&](int xi, int yi, int c) {
    xi = std::clamp(xi, 0, im.w - 1);
    yi = std::clamp(yi, 0, im.h - 1);
    return im.px[(static_cast<std::size_t>(yi) * im.w + xi) * n + c];
  };
  std::array<float, 4> o{};
  for (int c = 0; c < n; ++c)
    o[c] = (px(x0, y0, c) * (1 - fx) + px(x0 + 1, y0, c) * fx) * (1 - fy) +
           (px(x0, y0 + 1, c) * (1 - fx) + px(x0 + 1, y0 + 1, c) * fx) * fy;
  return o;
}
/// A smooth seeded image (sums of low-frequency waves), for kernels that
/// resample: the GPU's filter weights are coarser than float.
inline Image smoothImage(int w, int h, unsigned seed, float scale = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0, 6.2831853f);
  float ph[9];
  for (float& p : ph) p = d(rng);
  Image im{w, h, std::vector<float>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        im.at(x, y)[c] = c == 3 ? 1.0f
                                : toHalf(scale * (0.5f + 0.25f * std::sin(x * 0.11f + ph[c * 3]) +
                                                  0.2f * std::cos(y * 0.13f + ph[c * 3 + 1]) +
                                                  0.05f * std::sin((x + y) * 0.3f + ph[c * 3 + 2])));
  return im;
}
}  // namespace zelto::looktest
