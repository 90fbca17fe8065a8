// render/compare_blit.cpp: clipped region copies in one command buffer.
#include "render/compare_blit.h"

#include <algorithm>

#include "platform/gpu/gl.h"

namespace zelto {

std::pair<std::shared_ptr<Texture>, std::optional<RenderPassDescriptor>> makeCompareTarget(RenderEngine& engine,
                                                                                           int width, int height,
                                                                                           PixelFormat format) {
  // Sizes are checked before the device is asked for a texture.
  if (width <= 0 || height <= 0) return {nullptr, std::nullopt};
  auto tex = engine.device().makeTexture(
      {format, width, height, usageShaderRead | usageRenderTarget, StorageMode::privateStorage});
  if (!tex) return {nullptr, std::nullopt};
  // The pass shares ownership of the returned texture, so either may be dropped first.
  return {tex, RenderPassDescriptor{tex, LoadAction::clear, kCompareBackdrop, StoreAction::store}};
}

bool presentCompare(RenderEngine& engine, const std::vector<CompareBlit>& blits,
                    const std::shared_ptr<Texture>& destination, bool clear, std::optional<Drawable> drawable,
                    std::function<void(double)> completion) {
  if (!destination) return false;
  auto cb = engine.queue().makeCommandBuffer();
  if (!cb) return false;
  if (clear) {
    // An encoder without draws is enough, as the load action does the clearing. It is recorded
    // before the copies, which would otherwise be wiped.
    RenderEncoder enc = cb->makeRenderEncoder({destination, LoadAction::clear, kCompareBackdrop, StoreAction::store});
    enc.endEncoding();
  }
  for (const CompareBlit& b : blits) {
    if (!b.texture) continue;
    // The width is cut by what remains in the source, then in the destination: 3 columns from x =
    // 1 of a 4-wide source fit, but at x = 4 of a 6-wide destination 2 remain.
    int w = std::min(b.texture->width() - b.srcX, b.width);
    w = std::min(destination->width() - b.dstX, w);
    int h = std::min(b.texture->height() - b.srcY, b.height);
    h = std::min(destination->height() - b.dstY, h);
    // A negative origin drops the whole blit instead of trimming it. `glCopyImageSubData` rejects
    // regions outside either texture, so this must precede the copy.
    if (w <= 0 || h <= 0 || b.srcX < 0 || b.srcY < 0 || b.dstX < 0 || b.dstY < 0) continue;
    const unsigned src = b.texture->glName(), dst = destination->glName();
    // The command owns a reference to the source, keeping its GL name valid after the caller's
    // list is gone.
    cb->addCommand([src, dst, b, w, h, keep = b.texture](gpu_detail::GlState&) {
      glCopyImageSubData(src, GL_TEXTURE_2D, 0, b.srcX, b.srcY, 0, dst, GL_TEXTURE_2D, 0, b.dstX, b.dstY, 0, w, h, 1);
    });
  }
  if (drawable) cb->present(*drawable);
  // Capturing `destination` keeps it alive along with the handler, even when no completion was
  // given. A negative time difference is reported as 0.
  cb->addCompletedHandler([completion, destination](CommandBuffer& done) {
    if (completion) completion(std::max(done.gpuEndTime() - done.gpuStartTime(), 0.0));
  });
  cb->commit();
  return true;
}

}  // namespace zelto
