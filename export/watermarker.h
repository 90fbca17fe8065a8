// export/watermarker.h: the watermark composited into a finished export texture.
//
// One compositor per device, with a command queue of its own; `apply`
// measures the mark (export/watermark_rasterizer.h), places it with
// WatermarkLayout::rect, rasterises it at exactly its placed size, uploads
// it and blends it over the target with one quad of
// export/shaders/watermark.glsl (premultiplied "over": one, one minus
// source alpha), touching only the placed rectangle, then waits for the
// GPU. Targets are bgra8Unorm or rgba16Unorm render targets; a pipeline is
// built once per format and kept (under a lock, so concurrent first uses
// build it once).
//
// An empty mark and an opacity of 0 or less (after clamping to 0...100,
// as hand-edited presets may hold anything) draw nothing and return
// nullopt. Everything else that stops the mark from being drawn throws
// ExportError::renderFailed naming the cause, so an export never writes a
// file that lacks the watermark it asked for.
//
// Example:
//   Watermarker marker(engine->sharedDevice());
//   std::optional<PixelRect> r = marker.apply(mark, outputTexture);
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "export/watermark.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"

namespace zelto {

// Mirrors `WU` in export/shaders/watermark.glsl (std140).
struct WatermarkUniforms {
  float rect[4] = {0, 0, 0, 0};  // left, bottom, right, top in clip space (y up)
  float opacity = 0;             // opacity / 100
  float align0[3] = {0, 0, 0};
  float pad[3] = {0, 0, 0};
  float align1 = 0;
};
static_assert(sizeof(WatermarkUniforms) == 48);
static_assert(offsetof(WatermarkUniforms, rect) == 0);
static_assert(offsetof(WatermarkUniforms, opacity) == 16);
static_assert(offsetof(WatermarkUniforms, pad) == 32);

class Watermarker {
 public:
  explicit Watermarker(std::shared_ptr<Device> device);

  /// Draws `mark` into `target` and waits; the placed rectangle, or nullopt
  /// when there was nothing to draw. Throws ExportError::renderFailed.
  std::optional<PixelRect> apply(const Watermark& mark, const std::shared_ptr<Texture>& target);

  /// The uniforms of `rect` in a target of `width` x `height`.
  static WatermarkUniforms uniforms(const PixelRect& rect, int width, int height, double opacity);
  /// The number of pipelines built so far (one per target format).
  std::size_t pipelineCount() const;

 private:
  std::shared_ptr<RenderPipeline> pipeline(PixelFormat format);

  std::shared_ptr<Device> device_;
  std::shared_ptr<CommandQueue> queue_;
  mutable std::mutex lock_;
  std::map<PixelFormat, std::shared_ptr<RenderPipeline>> pipelines_;
};

}  // namespace zelto
