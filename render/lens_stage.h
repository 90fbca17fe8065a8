// render/lens_stage.h: the lens stage (`lens`): distortion, lateral
// chromatic aberration and vignetting of the recipe's lens profile.
//
// Kernel `stage_lens` in render/shaders/optical.glsl; C++ reference in
// render/lens_stage_test.cpp, built on the model functions of
// recipe/lens_correction.h. Radii are measured in the calibration's units:
// a radius of 1 lies `radiusScale` half-diagonals from the centre. A model
// with fewer coefficients than it uses is sent as "no model", so the kernel
// evaluates to the same 1 the model functions give. Barrel or pincushion
// correction would uncover empty borders; the stage zooms about the centre
// by the smallest factor (at most 1.6) that keeps every border point of all
// three channels inside the source.
//
// Example:
//   if (auto u = LensMath::uniforms(recipe.lens, w, h)) ...;
//   bool encoded = encodeLens(*cb, optical, device, in, out, recipe.lens);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/gpu/command_buffer.h"
#include "recipe/lens_correction.h"
#include "render/optical_stages.h"

namespace zelto {

// Mirrors `LensUniforms` in render/shaders/optical.glsl (std140).
struct LensUniforms {
  float size[2] = {};
  float center[2] = {};
  float invNorm = 0;
  float zoom = 1;
  std::int32_t distModel = 0;  // 0 none, 1 poly3, 2 poly5, 3 ptlens, 4 dngWarp
  float distAmt = 0;
  float dk[4] = {};
  std::int32_t vigModel = 0;   // 0 none, 1 pa, 2 dngRadial
  float vigAmt = 0;
  std::int32_t tcaOn = 0;
  float tcaAmt = 0;
  float vk0[4] = {};
  float vk1[4] = {};
  float tcaR[4] = {};  // c0, c1, c2 of the channel's radius scale
  float tcaB[4] = {};
};
static_assert(sizeof(LensUniforms) == 128);
static_assert(offsetof(LensUniforms, dk) == 32);
static_assert(offsetof(LensUniforms, vigModel) == 48);
static_assert(offsetof(LensUniforms, vk0) == 64);
static_assert(offsetof(LensUniforms, tcaB) == 112);

namespace LensMath {

struct Params {
  std::optional<LensDistortion> distortion;
  float distortionAmount = 0;  // 0...1
  std::optional<LensTCA> tca;
  float tcaAmount = 0;         // 0...1
  float invNorm = 0;           // normalised radius per pixel
  float width = 0, height = 0;
};

/// None when the correction is not active.
std::optional<Params> params(const LensCorrection& c, int width, int height);
/// Whether every border point at `zoom` maps inside the source (within 0.01
/// pixel) for all three channels.
bool isValid(const Params& p, float zoom);
/// The crop-to-valid zoom: 1 without distortion, else the smallest valid
/// zoom up to 1.6 (bisected), 1.6 when even that is invalid.
float autoZoom(const LensCorrection& c, int width, int height);
/// The kernel's uniforms; none when the correction is not active.
std::optional<LensUniforms> uniforms(const LensCorrection& c, int width, int height);

}  // namespace LensMath

/// Encodes `stage_lens` from `in` into `out` (same size); false, nothing
/// encoded, when the correction is not active or the kernel cannot be built.
bool encodeLens(CommandBuffer& cb, OpticalStages& optical, Device& device, const std::shared_ptr<Texture>& in,
                const std::shared_ptr<Texture>& out, const LensCorrection& correction);

}  // namespace zelto
