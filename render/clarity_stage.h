// render/clarity_stage.h: the clarity stage (`clarity`) and the clarity pyramid.
//
// Kernels `clarity_down2`, `clarity_down4`, `clarity_blur` and
// `stage_clarity` in render/shaders/clarity.glsl; C++ reference in
// render/clarity_stage_test.cpp. The pyramid (RG16F fine level at half
// size, coarse at one eighth, each Gaussian-blurred at its own resolution)
// is also what the local adjustments measure detail on.
//
// Example:
//   ClarityKernels k = ClarityKernels::load(library, device);
//   auto pyr = buildClarityPyramid(*cb, k, pool, in);          // nullopt: no textures
//   encodeClarity(*cb, k, *pyr, in, out, clarityUniforms(recipe.detail));
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/gpu/command_buffer.h"
#include "recipe/develop_settings.h"
#include "render/shader_library.h"
#include "render/texture_pool.h"

namespace zelto {

// Mirrors `BlurUniforms` in render/shaders/clarity.glsl (std140).
struct BlurUniforms {
  std::int32_t dir[2] = {1, 0};  // (1, 0) horizontal, (0, 1) vertical
  std::int32_t radius = 1;       // taps on each side
  float inv2s2 = 0.5f;           // 1 / (2 sigma^2)
};
static_assert(sizeof(BlurUniforms) == 16);
static_assert(offsetof(BlurUniforms, radius) == 8);

// Mirrors `ClarityUniforms` in render/shaders/clarity.glsl (std140).
struct ClarityUniforms {
  float clarity = 0, texture = 0, dehaze = 0;  // -1...1
  float pad = 0;
};
static_assert(sizeof(ClarityUniforms) == 16);

struct ClarityKernels {
  std::shared_ptr<ComputePipeline> down2, down4, blur, final;
  /// Throws RenderError::shaderCompilation.
  static ClarityKernels load(const ShaderLibrary& lib, Device& device);
};

struct ClarityPyramid {
  std::shared_ptr<Texture> fine, coarse;
};

/// Sizes of the two levels of a W x H source: fine (W+1)/2 x (H+1)/2,
/// coarse (fine+3)/4 on each side.
struct PyramidSizes {
  int fineW, fineH, coarseW, coarseH;
};
PyramidSizes pyramidSizes(int width, int height);
/// Blur of a level: sigma in level pixels, radius clamp(ceil(2.5 sigma), 1, 16).
BlurUniforms fineBlur(int width, int height);
BlurUniforms coarseBlur(int width, int height);

/// Each setting clamped to -100...100 and divided by 100; NaN counts as 0.
ClarityUniforms clarityUniforms(const Detail& d);

/// Encodes the pyramid of `source`; the caller recycles fine and coarse once
/// `cb` has completed (the scratch levels go back from its completion
/// handler). nullopt, nothing encoded, when a texture cannot be had.
std::optional<ClarityPyramid> buildClarityPyramid(CommandBuffer& cb, const ClarityKernels& k, TexturePool& pool,
                                                  const std::shared_ptr<Texture>& source);
/// Encodes `stage_clarity` over `out`.
void encodeClarity(CommandBuffer& cb, const ClarityKernels& k, const ClarityPyramid& pyr,
                   const std::shared_ptr<Texture>& in, const std::shared_ptr<Texture>& out, const ClarityUniforms& u);

}  // namespace zelto
