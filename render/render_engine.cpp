/*
 * Builds a GPU engine and runs its photo work: 16-bit samples or a raw mosaic become a source
 * texture, which is then drawn aspect-fit into a render pass. Every command buffer made here comes
 * from the engine's single queue, and the destructor relies on that to wait for earlier work.
 * Scratch textures are borrowed from the shared pool and go back only once the GPU has finished
 * with them. Sources are checked against the photo allowance before anything is encoded, and most
 * GPU failures reach the caller as RenderError.
 */
#include "render/render_engine.h"

#include <algorithm>
#include <string>
#include <vector>

#include "perf/perf.h"
#include "platform/gpu/gpu_error.h"
#include "raw/raw_types.h"
#include "render/render_error.h"
#include "render/stage_math.h"

namespace zelto {

std::pair<float, float> aspectFitScale(double w, double h, double W, double H) {
  // Written as negated comparisons so that a NaN side also gives (1, 1) instead of spreading into
  // the uniforms.
  if (!(w > 0) || !(h > 0) || !(W > 0) || !(H > 0)) return {1.0f, 1.0f};
  const double a = w / h, b = W / H;
  // 6000 x 4000 into 1000 x 1000 gives a = 1.5 and b = 1, so the full width is used and the height
  // shrinks to 0.667.
  if (a > b) return {1.0f, static_cast<float>(b / a)};
  return {static_cast<float>(a / b), 1.0f};
}

std::int64_t defaultMemoryBudget(const MemoryLimit& memory) {
  const std::int64_t fifth = static_cast<std::int64_t>(memory.physicalBytes / 5);
  // With no limit, 2 GiB of memory has a fifth of about 410 MiB and is raised to the floor, 8 GiB
  // gives about 1.6 GiB, and 64 GiB stops at the ceiling.
  return memory.budget(std::clamp<std::int64_t>(fifth, 805306368, 3221225472), 5);
}

std::int64_t defaultPhotoAllowance(const MemoryLimit& memory) {
  const std::int64_t budget = defaultMemoryBudget(memory);
  if (!memory.group) return budget;
  const auto half =
      static_cast<std::int64_t>(std::min<std::uint64_t>(memory.cacheBytes() / 2, INT64_MAX));
  // If caches may share 1 GiB, a fifth is about 215 MB and would refuse a 24-megapixel source,
  // which needs 432 MB; half is about 537 MB and admits it.
  return std::max(budget, half);
}

std::shared_ptr<RenderEngine> RenderEngine::create(PixelFormat pixelFormat, std::shared_ptr<Device> device,
                                                   bool watchMemoryPressure, MemoryPressureMonitor::Options pressure) {
  // The constructor is private, so std::make_shared cannot reach it.
  std::shared_ptr<RenderEngine> e(new RenderEngine());
  e->demosaic_ = std::make_unique<DemosaicRuntimeBox>();
  if (!device) {
    try {
      device = Device::createDefault();
    } catch (const GpuError&) {
      throw RenderError::noDevice();
    }
  }
  // Order matters from here on: the queue and pool need the device, and the runtime needs the
  // device, queue and pool.
  e->device_ = std::move(device);
  e->queue_ = e->device_->makeCommandQueue();
  e->defaultPixelFormat_ = pixelFormat;
  e->pool_ = std::make_shared<TexturePool>(e->device_);
  e->runtime_ = std::make_unique<RecipeRuntime>(e->device_, e->queue_, e->library_, *e->pool_, pixelFormat);
  e->pipeline_ = e->library_.renderPipeline(*e->device_, "vs_main", "fs_main", pixelFormat);
  // Started last because relief goes through runtime_, which must exist before the first pressure
  // event arrives.
  if (watchMemoryPressure) e->pressureMonitor_.start(e, std::move(pressure));
  return e;
}

// Also runs when create throws halfway. queue_ is tested first because it and device_ may both
// still be null then, and with no queue nothing was committed.
RenderEngine::~RenderEngine() {
  // Work committed by this engine finishes before its members go: a purge,
  // a frame or an async source may still be on the GPU, and its handlers
  // touch the pool and the runtime's textures. On the render thread (the
  // last reference dropped by a handler) nothing can be waited for; the
  // handlers' weak hold on the pool covers that case. The pressure monitor
  // holds the engine weakly, so it starts no relief once this has begun.
  if (queue_ && !device_->isRenderThread()) {
    // An empty buffer serves as a fence: it is committed behind all earlier work on the queue, so
    // its completion means theirs.
    auto cb = queue_->makeCommandBuffer();
    cb->commit();
    cb->waitUntilCompleted();
  }
}

std::shared_ptr<Texture> RenderEngine::makeTexture(int width, int height, std::span<const std::uint16_t> samples) {
  const std::int64_t n = static_cast<std::int64_t>(width) * height * 3;
  // The sides are checked on their own because two negative ones multiply to a positive count: -2
  // x -2 would also expect 12 samples.
  if (width <= 0 || height <= 0 || n != static_cast<std::int64_t>(samples.size())) {
    throw RenderError::badInput("expected " + std::to_string(std::max<std::int64_t>(n, 0)) + " samples, got " +
                                std::to_string(samples.size()));
  }
  try {
    // Any RenderError from the upload, a kernel that fails to compile included, leads to the path
    // below; other exceptions pass through to the caller.
    return Perf::measure("texture-upload", [&] { return uploadRGB16(width, height, samples); });
  } catch (const RenderError&) {
    // The CPU path: expand to four channels and write the texture whole.
    return Perf::measure("texture-upload", [&] {
      auto t = device_->makeTexture({PixelFormat::rgba16Unorm, width, height, usageShaderRead, StorageMode::shared});
      if (!t) throw RenderError::textureCreation();
      std::vector<std::uint16_t> rgba(static_cast<std::size_t>(width) * height * 4);
      for (std::size_t i = 0, j = 0; i < samples.size(); i += 3, j += 4) {
        rgba[j] = samples[i];
        rgba[j + 1] = samples[i + 1];
        rgba[j + 2] = samples[i + 2];
        rgba[j + 3] = 65535;
      }
      try {
        // The row pitch is four channels of two bytes, so 8 bytes a pixel with no padding between
        // rows.
        t->replace(rgba.data(), static_cast<std::size_t>(width) * 8);
      } catch (const GpuError&) {
        throw RenderError::textureCreation();
      }
      return t;
    });
  }
}

std::shared_ptr<Texture> RenderEngine::uploadRGB16(int width, int height, std::span<const std::uint16_t> samples) {
  DemosaicRuntimeBox::Pipelines p = demosaic_->pipelines(*device_, library_);
  auto out = device_->makeTexture({PixelFormat::rgba16Unorm, width, height, usageShaderRead | usageShaderWrite,
                                   StorageMode::shared});
  // The shader reads the samples two to a 32-bit word; an odd count ends
  // inside a word, which must still lie in the buffer, or the last sample
  // (the last pixel's blue) reads as 0.
  std::vector<std::uint16_t> padded;
  // The count is odd only when both sides are: 3 x 1 has 9 samples, or 18 bytes, and is padded to
  // 20.
  if (samples.size() % 2 != 0) {
    padded.assign(samples.begin(), samples.end());
    padded.push_back(0);
    // The span now points into padded, which is declared outside this block so that it still lives
    // when the buffer is made.
    samples = padded;
  }
  auto buffer = device_->makeBuffer(samples.data(), samples.size() * 2);
  if (!out || !buffer) throw RenderError::textureCreation();
  auto cb = queue_->makeCommandBuffer();
  ComputeEncoder enc = cb->makeComputeEncoder();
  enc.setPipeline(p.rgbToRGBA);
  enc.setBuffer(buffer, 0);
  enc.setTexture(out, 0);
  enc.dispatchThreads(width, height);
  enc.endEncoding();
  cb->commit();
  // The status is final only after the wait, and the caller gets a texture that is ready to use.
  cb->waitUntilCompleted();
  if (cb->status() == CommandBufferStatus::error) throw RenderError::textureCreation();
  return out;
}

bool RenderEngine::fitsSourceBudget(std::int64_t width, std::int64_t height) const {
  // The mosaic (2 bytes a pixel), the demosaiced image and its upright copy (8 each).
  const double bytes = static_cast<double>(width) * static_cast<double>(height) * 18;
  // 6000 x 4000 needs 432,000,000 bytes. The product is taken in double because two large 64-bit
  // sides could overflow an integer.
  return bytes <= static_cast<double>(runtime_->photoAllowance());
}

void RenderEngine::checkSourceBudget(const MosaicView& m) const {
  if (!fitsSourceBudget(m.width, m.height)) throw RenderError::textureCreation();
}

bool RenderEngine::prepareSource(std::int64_t width, std::int64_t height, std::int64_t orientation,
                                 DemosaicQuality quality, bool highlights) {
  // Must come before the narrowing to int below, which could otherwise change a huge side into a
  // plausible one.
  if (width < 4 || height < 4 || width > kMaxMosaicSide || height > kMaxMosaicSide) return false;
  if (!fitsSourceBudget(width, height)) return false;  // makeSource refuses it with the error
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (!demosaic_detail::prepareSource(*device_, *pool_, *demosaic_, library_, runtime_->optical(), w, h,
                                      orientation, quality, highlights)) {
    return false;
  }
  const bool turned = ImageOrientation::swapsDimensions(orientation);
  // Stage textures have the upright size: a 6000 x 4000 mosaic turned by a quarter reserves 4000 x
  // 6000.
  return runtime_->reserveStageTexture(turned ? h : w, turned ? w : h);
}

SourceResult RenderEngine::makeSource(const MosaicView& mosaic, DemosaicQuality quality, bool highlights,
                                      std::pair<std::int64_t, std::int64_t> averagedTo) {
  const std::int64_t start = monotonicNanos();
  checkSourceBudget(mosaic);
  demosaic_detail::EncodedSource e =
      demosaic_detail::encodeSource(*device_, *queue_, *pool_, *demosaic_, library_, runtime_->optical(), mosaic,
                                    quality, highlights, averagedTo);
  const std::int64_t encoded = monotonicNanos();
  Perf::measure("demosaic-gpu", [&] {
    e.commandBuffer->commit();
    e.commandBuffer->waitUntilCompleted();
  });
  // Recycled after the wait, since the GPU may use these textures until then, and before the
  // status check, so that a failed run returns them too.
  for (auto& t : e.pooled) pool_->recycle(std::move(t));
  const std::int64_t end = monotonicNanos();
  if (e.commandBuffer->status() == CommandBufferStatus::error) throw RenderError::textureCreation();
  SourceResult r;
  r.texture = e.texture;
  r.preparation = static_cast<double>(encoded - start) / 1e9;
  // The GPU time comes from the buffer's own timestamps and is held at 0 or above; total also
  // includes the encoding and the wait.
  r.gpu = std::max(e.commandBuffer->gpuEndTime() - e.commandBuffer->gpuStartTime(), 0.0);
  r.total = static_cast<double>(end - start) / 1e9;
  return r;
}

SourceResult RenderEngine::makeSource(const RawMosaic& mosaic, DemosaicQuality quality, bool highlights,
                                      std::pair<std::int64_t, std::int64_t> averagedTo) {
  // An unusable mosaic keeps its pixels out of the view, which validation refuses.
  const bool usable = mosaic.isUsable();
  const bool bayer = mosaic.pattern == RawMosaic::Pattern::bayer && mosaic.isBayer;
  std::vector<float> multipliers;
  // Multipliers per CFA position are taken only when the CFA has four entries; otherwise the list
  // stays empty for a Bayer mosaic.
  if (usable && bayer && mosaic.libRawCFA.size() == 4) multipliers = mosaic.cfaMultipliers();
  if (usable && !bayer) multipliers = mosaic.normalizedCameraMultipliers();
  // The pixel span borrows from mosaic, which is enough because the call below waits for the GPU
  // before it returns.
  MosaicView v{bayer,
               mosaic.width,
               mosaic.height,
               usable ? std::span<const std::uint16_t>(mosaic.pixels) : std::span<const std::uint16_t>(),
               mosaic.cfa,
               mosaic.blackLevel,
               mosaic.whiteLevel,
               multipliers,
               mosaic.cameraToSRGB,
               mosaic.orientation,
               mosaic.cfa6,
               mosaic.blackLevel6};
  SourceResult r = makeSource(v, quality, highlights, averagedTo);
  // Only the highlight-preserving path makes half floats; highlight
  // recovery is planned for those alone.
  runtime_->optical().registerSource(
      r.texture, SourceColorInfo::fromMosaic(mosaic, r.texture->pixelFormat() == PixelFormat::rgba16Float));
  return r;
}

std::pair<std::int64_t, std::int64_t> RenderEngine::outputSize(const Texture& source, const EditRecipe& recipe) const {
  OutputGeometry g = StageMath::outputGeometry(recipe.geometry, source.width(), source.height());
  return {g.outWidth, g.outHeight};
}

std::future<std::shared_ptr<Texture>> RenderEngine::makeSourceAsync(const MosaicView& mosaic, DemosaicQuality quality,
                                                                     bool highlights) {
  // A refused budget or a failed encode throws from this call itself; only failures of the GPU run
  // arrive through the future.
  checkSourceBudget(mosaic);
  demosaic_detail::EncodedSource e =
      demosaic_detail::encodeSource(*device_, *queue_, *pool_, *demosaic_, library_, runtime_->optical(), mosaic,
                                    quality, highlights);
  auto promise = std::make_shared<std::promise<std::shared_ptr<Texture>>>();
  auto future = promise->get_future();
  // Added before the commit so that it is in place however quickly the GPU finishes. The pool is
  // held weakly, so a pending handler does not keep it alive.
  e.commandBuffer->addCompletedHandler(
      [promise, pool = std::weak_ptr<TexturePool>(pool_), texture = e.texture, pooled = e.pooled](CommandBuffer& cb) mutable {
        // Comes before the status check so that both outcomes give the scratch textures back.
        TexturePool::recycleInto(pool, pooled);
        if (cb.status() == CommandBufferStatus::error) {
          promise->set_exception(std::make_exception_ptr(RenderError::textureCreation()));
          return;
        }
        Perf::recordDuration("render.gpu", "demosaic", std::max(cb.gpuEndTime() - cb.gpuStartTime(), 0.0));
        promise->set_value(std::move(texture));
      });
  e.commandBuffer->commit();
  return future;
}

std::shared_ptr<RenderPipeline> RenderEngine::displayPipeline(PixelFormat f) {
  // The engine builds one display pipeline, for its own format; the null returned for others makes
  // draw return early.
  if (f == defaultPixelFormat_) return pipeline_;
  return nullptr;
}

void RenderEngine::draw(const std::shared_ptr<Texture>& t, const RenderPassDescriptor& pass,
                        std::optional<Drawable> drawable, float exposureEV, double drawableWidth,
                        double drawableHeight, std::function<void(double)> completion) {
  auto pipeline = pass.colorTexture ? displayPipeline(pass.colorTexture->pixelFormat()) : pipeline_;
  // Returns before a command buffer exists, so drawable is not presented and completion is never
  // called; a caller must not wait on it in this case.
  if (!t || !pipeline) return;
  auto cb = queue_->makeCommandBuffer();
  RenderEncoder enc = cb->makeRenderEncoder(pass);
  DisplayUniforms u;
  u.exposureEV = exposureEV;
  // The fit uses the drawable size passed in, not the size of the pass texture, so the two must
  // agree in aspect for an undistorted picture.
  auto [sx, sy] = aspectFitScale(t->width(), t->height(), drawableWidth, drawableHeight);
  u.scale[0] = sx;
  u.scale[1] = sy;
  enc.setPipeline(pipeline);
  enc.setBytes(&u, sizeof u, 0);
  enc.setFragmentTexture(t, 0);
  // Four strip vertices form the quad; no vertex buffer is bound, and the uniforms carry its
  // scale.
  enc.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
  enc.endEncoding();
  // Presentation is queued on the same buffer before the commit, so it belongs to this frame's
  // work.
  if (drawable) cb->present(std::move(*drawable));
  if (completion) {
    cb->addCompletedHandler([completion = std::move(completion)](CommandBuffer& b) {
      completion(std::max(b.gpuEndTime() - b.gpuStartTime(), 0.0));
    });
  }
  cb->commit();
}

void RenderEngine::clear(const RenderPassDescriptor& pass, std::optional<Drawable> drawable) {
  auto cb = queue_->makeCommandBuffer();
  RenderEncoder enc = cb->makeRenderEncoder(pass);
  // Ending the encoder without a draw still runs the pass, and with it the load action that fills
  // the target.
  enc.endEncoding();
  if (drawable) cb->present(std::move(*drawable));
  cb->commit();
}

}  // namespace zelto
