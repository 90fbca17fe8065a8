// export/gpu_export_renderer.h: the export renderer on the GPU.
//
// A renderer owns a fixed pool of render engines (RenderEngine::create with
// the bgra8Unorm output format, each with its own device, render thread
// and memory-pressure watching): a last-in-first-out list of the free
// engines, a mutex that guards only the list and a condition for a render
// that waits for an engine. A render stopped while it waits, or once its
// source image is made, ends as ExportError::cancelled at once: a
// cancelled export does not wait for photos queued behind the engines to
// be rendered. A render takes an engine for its whole length, on
// the calling job's thread (no extra dispatch hop), so the pool bounds the
// photos decoded and rendered at once; the engine is back in the pool
// before any result or error reaches the caller.
//
// One render: the source image (the caller's sensor mosaic when usable,
// else the LibRaw mosaic demosaiced on the GPU, else the decoder's full
// decode), its output size through the recipe (noOutput below 1 pixel),
// for a recipe with detail.denoise above 0 the denoised image (the denoise
// cache, else the denoiser; the export never stores into the cache), the
// recipe drawn into an offscreen target fitted to the long-edge limit, the
// watermark, then the read-back: bgra8Unorm packed to 8-bit RGBA for
// `eight`; for `sixteen` the target is rgba16Unorm and its 16-bit values
// are read back as they are, so a 16-bit export holds more than 256 levels
// per channel. Alpha is full scale; every bitmap is labelled sRGB.
//
// A watermark that cannot be drawn fails the render (ExportError::
// renderFailed naming the cause); an empty one or opacity 0 is skipped.
//
// Example:
//   GpuExportRenderer gpu(std::make_shared<LibRawDecoder>(), 2);
//   ExportBitmap b = gpu.render(source, recipe, 2048, ExportBitDepth::eight, std::nullopt, stop);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>
#include <stop_token>
#include <utility>
#include <vector>

#include "export/denoise_cache.h"
#include "export/export_renderer.h"
#include "export/raw_denoiser.h"
#include "platform/core/error.h"
#include "raw/raw_types.h"
#include "render/render_engine.h"

namespace zelto {

class GpuExportError : public Error {
 public:
  enum class Case { noOutput, renderFailed, textureAllocation };
  explicit GpuExportError(Case c);
  Case kase;
};

class GpuExportRenderer final : public ExportRenderer {
 public:
  /// Everything one render may be given beyond the source and recipe.
  struct Request {
    std::optional<std::int64_t> maxLongEdge;
    ExportBitDepth bitDepth = ExportBitDepth::eight;
    std::optional<Watermark> watermark;
    const RawMosaic* mosaic = nullptr;  // the caller's sensor mosaic, when it has one
    bool denoise = true;                // AI denoise allowed where the recipe asks for it
    // A preview's source: a Bayer mosaic larger than the output is
    // demosaiced fast, averaged straight down to the output size, instead
    // of at full size in high quality.
    bool previewSource = false;
    std::stop_token stop;  // the job's: requested, the render ends as cancelled before its next step
  };

  /// Makes max(1, engines) engines; throws what RenderEngine::create throws.
  GpuExportRenderer(std::shared_ptr<const RawDecoder> decoder, int engines,
                    DenoiseCache& cache = DenoiseCache::shared(), RawDenoiser& denoiser = RawDenoiser::shared());

  using ExportRenderer::render;
  ExportBitmap render(const ExportJob::Source& source, const EditRecipe& recipe,
                      std::optional<std::int64_t> maxLongEdge, ExportBitDepth bitDepth,
                      const std::optional<Watermark>& watermark, std::stop_token stop) override;
  /// The full render, blocking on the calling thread.
  ExportBitmap render(const ExportJob::Source& source, const EditRecipe& recipe, const Request& request);

  std::size_t engineCount() const { return engineCount_; }

  /// (w, h) scaled so that the long edge is `limit` (halves away from
  /// zero, sides at least 1); unchanged without a limit, below 1 or at
  /// least the long edge.
  static std::pair<std::int64_t, std::int64_t> fitLongEdge(std::int64_t w, std::int64_t h,
                                                           std::optional<std::int64_t> limit);

 private:
  class Lease;
  /// A free engine, waiting for one; null when `stop` is requested first.
  std::shared_ptr<RenderEngine> acquireEngine(std::stop_token stop);
  void releaseEngine(std::shared_ptr<RenderEngine> engine);
  std::shared_ptr<Texture> makeSource(RenderEngine& engine, const ExportJob::Source& source,
                                      const Request& request) const;
  ExportBitmap renderOn(RenderEngine& engine, const ExportJob::Source& source, const EditRecipe& recipe,
                        const Request& request);

  std::shared_ptr<const RawDecoder> decoder_;
  DenoiseCache& cache_;
  RawDenoiser& denoiser_;
  std::size_t engineCount_;
  std::mutex lock_;
  std::condition_variable_any freed_;
  std::vector<std::shared_ptr<RenderEngine>> freeEngines_;
};

}  // namespace zelto
