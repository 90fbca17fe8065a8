/*
 * Turns overlay settings into shader-ready values and a blending pipeline, then records a single
 * four-vertex strip that lays the mask weight over whatever the pass's target holds.
 */
#include "render/mask_overlay.h"

#include <algorithm>

#include "render/look_math.h"

namespace zelto {

OverlayUniforms overlayUniforms(const MaskOverlay& o) {
  OverlayUniforms u;
  // RGB has no upper limit, so 2 stays 2, while a strength of 3 becomes 1.
  for (int i = 0; i < 3; ++i) u.color[i] = finite0(o.color[i]);
  u.color[3] = std::clamp(finite0(o.color[3]), 0.0f, 1.0f);
  u.mode = o.style == MaskOverlay::Style::maskOnly ? 1 : 0;
  return u;
}

BlendState overlayBlend() {
  BlendState b;
  b.enabled = true;
  b.sourceRGB = BlendFactor::sourceAlpha;
  b.destinationRGB = BlendFactor::oneMinusSourceAlpha;
  // Factor one keeps an opaque target opaque: at source alpha 0.3, 0.3 + 1 x 0.7 = 1, where
  // sourceAlpha would give 0.79.
  b.sourceAlpha = BlendFactor::one;
  b.destinationAlpha = BlendFactor::oneMinusSourceAlpha;
  return b;
}

std::shared_ptr<RenderPipeline> overlayPipeline(const ShaderLibrary& library, Device& device, PixelFormat format) {
  return library.renderPipeline(device, "vs_geo", "fs_overlay", format, overlayBlend());
}

void encodeOverlay(CommandBuffer& cb, const std::shared_ptr<RenderPipeline>& pipeline, const RenderPassDescriptor& pass,
                   const OutUniforms& geometry, const std::shared_ptr<Texture>& weight, const OverlayUniforms& u) {
  RenderEncoder enc = cb.makeRenderEncoder(pass);
  enc.setPipeline(pipeline);
  enc.setBytes(&geometry, sizeof geometry, 0);
  enc.setBytes(&u, sizeof u, 1);
  enc.setFragmentTexture(weight, 0);
  enc.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
  enc.endEncoding();
}

}  // namespace zelto
