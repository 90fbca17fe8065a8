// render/stage_math.h: recipe values turned into the constant records of the stage kernels.
//
// Pure functions, no state, safe from any thread. None fails: out-of-range
// recipe values are clamped as each function says. The records mirror the
// std140 uniform blocks of render/shaders/*.glsl byte for byte (offsets are
// pinned by static_asserts); the kernels' C++ references live in the stage
// tests.
//
// Example:
//   auto m = StageMath::whiteBalanceMultipliers(WhiteBalance::Mode::custom, 6500, 10);
//   OutputGeometry g = StageMath::outputGeometry(recipe.geometry, 6000, 4000);
//   // g.outWidth x g.outHeight is the rendered size
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "recipe/develop_settings.h"
#include "recipe/geometry.h"
#include "recipe/profile_ref.h"

namespace zelto {

/// Where the output pass samples the source and how big its result is.
struct OutputGeometry {
  float cropCenter[2] = {0, 0};  // source pixels
  float cropSize[2] = {1, 1};    // source pixels, before orientation, each >= 1
  float cosA = 1, sinA = 0;      // straightening angle, clockwise positive
  std::int32_t orient = 0;       // 0 up, 1 right, 2 down, 3 left
  std::int32_t flip = 0;         // 1 mirrors horizontally after the orientation
  std::int64_t outWidth = 1;     // natural output size, pixels
  std::int64_t outHeight = 1;
  float key0[4] = {1, 0, 0, 0};  // keystone rows: corrected pixel -> source pixel
  float key1[4] = {0, 1, 0, 0};
  float key2[4] = {0, 0, 1, 0};
  bool keyOn = false;
};

struct FinishingUniforms {
  float sharp[4] = {};  // strength, tap distance (source px), edge-mask threshold, 0
  float vig[4] = {};    // amount -1...1, midpoint, feather, roundness -1...1
  float grain[4] = {};  // strength (sRGB units), cell size (output px), roughness, 0
  std::int32_t sharpOn = 0, vigOn = 0, grainOn = 0;
};

// Mirrors `OutUniforms` in render/shaders/output_geometry.glsl (std140).
struct OutUniforms {
  float scale[2] = {1, 1};    // quad scale in clip space (aspect fit)
  float srcSize[2] = {1, 1};  // sampled image, pixels
  float cropCenter[2] = {};
  float cropSize[2] = {1, 1};
  float cosA = 1, sinA = 0;
  std::int32_t orient = 0, flip = 0;
  std::int32_t sharpOn = 0, vigOn = 0, grainOn = 0, pad = 0;
  float outSize[2] = {1, 1};
  float pad2[2] = {};
  float sharp[4] = {}, vig[4] = {}, grain[4] = {};
  float key0[4] = {1, 0, 0, 0}, key1[4] = {0, 1, 0, 0}, key2[4] = {0, 0, 1, 0};
  std::int32_t keyOn = 0;
  std::int32_t ovFlags = 0;  // bit 0 clipping warning, bit 1 focus peaking
  float peakThr = 0.1f;      // 0.01...0.5
  std::int32_t kpad = 0;
};
static_assert(sizeof(OutUniforms) == 192);
static_assert(offsetof(OutUniforms, cosA) == 32);
static_assert(offsetof(OutUniforms, outSize) == 64);
static_assert(offsetof(OutUniforms, sharp) == 80);
static_assert(offsetof(OutUniforms, key0) == 128);
static_assert(offsetof(OutUniforms, keyOn) == 176);
static_assert(offsetof(OutUniforms, peakThr) == 184);

namespace StageMath {

/// Linear RGB multipliers (w = 0) that keep a neutral grey's luminance. As
/// shot and auto give (1, 1, 1); custom treats temperatures below 1000 K as
/// 1000 K; higher temperatures warm, positive tint lowers green.
std::array<float, 4> whiteBalanceMultipliers(WhiteBalance::Mode mode, float temperature, float tint);

/// The crop (fractions clamped into the frame, at least one pixel), the
/// quarter turn, flip, straightening and keystone of `g` for a W x H source.
OutputGeometry outputGeometry(const Geometry& g, std::int64_t sourceWidth, std::int64_t sourceHeight);

/// Output sharpening, vignette and grain, their values clamped to range;
/// grain cells scale with `outputHeight`.
FinishingUniforms finishing(const Detail& detail, std::int64_t outputHeight, const Vignette& vignette,
                            const Grain& grain);

}  // namespace StageMath
}  // namespace zelto
