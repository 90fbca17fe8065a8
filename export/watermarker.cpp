/*
 * Blends a watermark into a texture on the GPU. apply runs every step that can be refused
 * beforehand, the checks, the measuring, the pipeline, the placement, the bitmap and its upload,
 * before it records the single draw into the target. The pipelines are the only state that changes
 * between calls, and lock_ guards them.
 */
#include "export/watermarker.h"

#include <algorithm>
#include <cmath>

#include "export/export_error.h"
#include "export/watermark_rasterizer.h"
#include "render/render_error.h"
#include "render/shader_library.h"

namespace zelto {

std::span<const EmbeddedText> exportShader_watermark();

// device_ is declared before queue_ and so is set first. The queue must be made from the member,
// because the parameter is empty once moved from.
Watermarker::Watermarker(std::shared_ptr<Device> device)
    : device_(std::move(device)), queue_(device_->makeCommandQueue()) {}

WatermarkUniforms Watermarker::uniforms(const PixelRect& r, int width, int height, double opacity) {
  WatermarkUniforms u;
  const double tw = width, th = height;
  u.rect[0] = static_cast<float>(r.x / tw * 2 - 1);
  u.rect[1] = static_cast<float>(1 - (r.y + r.height) / th * 2);
  u.rect[2] = static_cast<float>((r.x + r.width) / tw * 2 - 1);
  u.rect[3] = static_cast<float>(1 - r.y / th * 2);
  u.opacity = static_cast<float>(opacity / 100);
  return u;
}

std::size_t Watermarker::pipelineCount() const {
  std::lock_guard guard(lock_);
  return pipelines_.size();
}

std::shared_ptr<RenderPipeline> Watermarker::pipeline(PixelFormat format) {
  // Held through the build as well, so a second caller waits and then finds the finished pipeline.
  std::lock_guard guard(lock_);
  if (auto it = pipelines_.find(format); it != pipelines_.end()) return it->second;
  const ShaderLibrary library(exportShader_watermark(), {});
  BlendState blend;
  blend.enabled = true;
  // The bitmap's colours are already multiplied by alpha; a source alpha factor here would apply
  // it twice and darken the edges.
  blend.sourceRGB = blend.sourceAlpha = BlendFactor::one;
  blend.destinationRGB = blend.destinationAlpha = BlendFactor::oneMinusSourceAlpha;
  try {
    auto p = library.renderPipeline(*device_, "wm_vs", "wm_fs", format, blend);
    pipelines_.emplace(format, p);
    return p;
  } catch (const RenderError& e) {
    // Nothing is kept: the next watermark tries again.
    throw ExportError::renderFailed(std::string("watermark shader: ") + e.what());
  }
}

std::optional<PixelRect> Watermarker::apply(const Watermark& mark, const std::shared_ptr<Texture>& target) {
  if (mark.isEmpty()) return std::nullopt;
  // NaN would pass through clamp unchanged, so values that are not finite are sorted out first.
  // Infinity therefore counts as 0, not as 100.
  const double opacity = std::isfinite(mark.opacity) ? std::clamp(mark.opacity, 0.0, 100.0) : 0.0;
  if (opacity <= 0) return std::nullopt;
  if (!target || !(target->usage() & usageRenderTarget) ||
      (target->pixelFormat() != PixelFormat::bgra8Unorm && target->pixelFormat() != PixelFormat::rgba16Unorm)) {
    throw ExportError::renderFailed("watermark target is not a bgra8Unorm or rgba16Unorm render target");
  }
  // Measured before the pipeline is requested, so an unreadable image is reported without building
  // a shader.
  const double aspect = WatermarkRasterizer::aspectRatio(mark);
  auto p = pipeline(target->pixelFormat());
  const PixelRect r = WatermarkLayout::rect(target->width(), target->height(), mark, aspect);
  const WatermarkBitmap bitmap =
      WatermarkRasterizer::rasterize(mark, static_cast<int>(r.width), static_cast<int>(r.height));
  auto texture = device_->makeTexture({PixelFormat::bgra8Unorm, bitmap.width, bitmap.height, usageShaderRead});
  if (!texture) throw ExportError::renderFailed("watermark texture could not be made");
  texture->replace(bitmap.bgra.data(), static_cast<std::size_t>(bitmap.width) * 4);

  const WatermarkUniforms u = uniforms(r, target->width(), target->height(), opacity);
  RenderPassDescriptor pass;
  pass.colorTexture = target;
  // Loading keeps the picture already in the target; the quad covers only part of it.
  pass.loadAction = LoadAction::load;
  pass.storeAction = StoreAction::store;
  auto cb = queue_->makeCommandBuffer();
  RenderEncoder enc = cb->makeRenderEncoder(pass);
  enc.setPipeline(p);
  enc.setBytes(&u, sizeof u, 0);
  enc.setFragmentTexture(texture, 0);
  enc.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
  enc.endEncoding();
  cb->commit();
  // The status is final only after this wait, and a caller may read the target as soon as apply
  // returns.
  cb->waitUntilCompleted();
  if (cb->status() != CommandBufferStatus::completed) {
    throw ExportError::renderFailed("watermark pass failed: " + cb->error());
  }
  return r;
}

}  // namespace zelto
