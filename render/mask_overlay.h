// render/mask_overlay.h: the editor's mask overlay, drawn after the output
// pass with the same geometry.
//
// Fragment function `fs_overlay` in render/shaders/output_geometry.glsl,
// drawn with `vs_geo` and the output pass's `OutUniforms` at buffer 0, the
// overlay's selection weight (render/local_stage.h, `encodeMaskWeight`) as
// fragment texture 0 and `OverlayUniforms` at buffer 1. Tint mode blends
// the colour over the image with source alpha (weight x strength); mask
// mode paints the weight as opaque grey. Reference in
// render/mask_overlay_test.cpp.
//
// Example:
//   auto p = overlayPipeline(library, device, PixelFormat::bgra8Unorm);
//   encodeOverlay(*cb, p, pass, outUniforms(recipe, w, h, W, H, overlays), weight, overlayUniforms(overlay));
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/command_buffer.h"
#include "render/shader_library.h"
#include "render/stage_math.h"

namespace zelto {

struct MaskOverlay {
  enum class Style { tint, maskOnly };
  std::string maskID;  // id of the local adjustment shown
  Style style = Style::tint;
  std::array<float, 4> color{1, 0, 0, 0.5f};  // colour, strength in the fourth
};

// Mirrors `OverlayUniforms` in render/shaders/output_geometry.glsl (std140).
struct OverlayUniforms {
  float color[4] = {};
  std::int32_t mode = 0;  // 0 tint, 1 mask only
  std::int32_t pad[3] = {};
};
static_assert(sizeof(OverlayUniforms) == 32);
static_assert(offsetof(OverlayUniforms, mode) == 16);

/// What a frame draws of its overlay: the shown adjustment's selection
/// weight at mask resolution and the colour and mode.
struct OverlayDraw {
  std::shared_ptr<Texture> weight;
  OverlayUniforms uniforms;
};

/// Non-finite colour components count as 0; strength clamped to 0...1.
OverlayUniforms overlayUniforms(const MaskOverlay& o);
/// Source-alpha blending over the image, as every overlay pipeline draws.
BlendState overlayBlend();
/// `vs_geo` + `fs_overlay` into `format`, blending with source alpha.
/// Throws RenderError::shaderCompilation.
std::shared_ptr<RenderPipeline> overlayPipeline(const ShaderLibrary& library, Device& device, PixelFormat format);
/// Draws the overlay into `pass` (normally loading the output pass's result).
void encodeOverlay(CommandBuffer& cb, const std::shared_ptr<RenderPipeline>& pipeline, const RenderPassDescriptor& pass,
                   const OutUniforms& geometry, const std::shared_ptr<Texture>& weight, const OverlayUniforms& u);

}  // namespace zelto
