/*
 * Turns a RAW photo and its edit recipe into a finished RGBA bitmap, with engines shared between
 * the calling threads. Both `render` overloads end in `renderOn`, which runs with a `Lease` held
 * so that the engine goes back on return and on throw alike. There the order matters: the source
 * texture fixes the photo's size, the recipe is fitted to that size, and the output size follows
 * from both. Drawing, watermark and read-back then work on one shared-storage texture. The list of
 * free engines is the pool's changing state, and `lock_` covers it.
 */
#include "export/gpu_export_renderer.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "export/watermarker.h"
#include "raw/libraw_decoder.h"
#include "recipe/crop_area.h"

namespace zelto {
namespace {

const char* caseName(GpuExportError::Case c) {
  switch (c) {
    case GpuExportError::Case::noOutput: return "noOutput";
    case GpuExportError::Case::renderFailed: return "renderFailed";
    case GpuExportError::Case::textureAllocation: return "textureAllocation";
  }
  return "unknown";
}

/// 8-bit BGRA read-back to RGBA, alpha full.
std::vector<std::uint8_t> packRGBA8(const std::vector<std::uint8_t>& bgra) {
  // Bytes 10, 20, 30, x (blue, green, red, alpha) come out as 30, 20, 10, 255. The buffer starts
  // as zeros, and a tail shorter than four bytes would stay zero, since the loop takes whole
  // pixels.
  std::vector<std::uint8_t> out(bgra.size());
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    out[i] = bgra[i + 2];
    out[i + 1] = bgra[i + 1];
    out[i + 2] = bgra[i];
    out[i + 3] = 255;
  }
  return out;
}

/// 16-bit RGBA read-back with alpha set to full scale.
std::vector<std::uint8_t> packRGBA16(std::vector<std::uint8_t> rgba) {
  // A pixel is eight bytes, so its alpha sits at offsets 6 and 7. With both at 0xFF the value is
  // 65535 in either byte order. The colour bytes stay untouched, in the buffer the caller moved
  // in.
  for (std::size_t i = 6; i + 1 < rgba.size(); i += 8) rgba[i] = rgba[i + 1] = 0xFF;
  return rgba;
}

}  // namespace

GpuExportError::GpuExportError(Case c) : Error(caseName(c)), kase(c) {}

// Holds one engine for the length of a scope. The renderer is kept by reference, so it has to
// outlive the lease.
class GpuExportRenderer::Lease {
 public:
  // Throws ExportError::cancelled when `stop` is requested before an engine is free.
  Lease(GpuExportRenderer& r, std::stop_token stop) : renderer_(r), engine_(r.acquireEngine(stop)) {
    // A throw here means the destructor does not run, which is right because there is no engine to
    // give back.
    if (!engine_) throw ExportError::cancelled();
  }
  ~Lease() {
    if (engine_) renderer_.releaseEngine(std::move(engine_));
  }
  // A copy would put the same engine into the free list twice, and two renders could then draw on
  // it at once.
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  RenderEngine& engine() const { return *engine_; }

 private:
  GpuExportRenderer& renderer_;
  std::shared_ptr<RenderEngine> engine_;
};

// A count of zero or less becomes one: with an empty pool, each render would wait until its job is
// cancelled.
GpuExportRenderer::GpuExportRenderer(std::shared_ptr<const RawDecoder> decoder, int engines, DenoiseCache& cache,
                                     RawDenoiser& denoiser)
    : decoder_(std::move(decoder)),
      cache_(cache),
      denoiser_(denoiser),
      engineCount_(static_cast<std::size_t>(std::max(1, engines))) {
  for (std::size_t i = 0; i < engineCount_; ++i) {
    freeEngines_.push_back(RenderEngine::create(PixelFormat::bgra8Unorm, nullptr, true));
  }
}

std::shared_ptr<RenderEngine> GpuExportRenderer::acquireEngine(std::stop_token stop) {
  std::unique_lock guard(lock_);
  // A stopped wait still answers whether an engine is free: a render whose
  // job was cancelled leaves it, and its wake-up, to a render still wanted.
  const bool free = freed_.wait(guard, stop, [this] { return !freeEngines_.empty(); });
  if (!free || stop.stop_requested()) {
    // This thread may have used up the wake-up meant for another waiter. Without passing it on,
    // that waiter could sleep on beside a free engine.
    if (free) freed_.notify_one();
    return nullptr;
  }
  auto engine = std::move(freeEngines_.back());
  freeEngines_.pop_back();
  return engine;
}

void GpuExportRenderer::releaseEngine(std::shared_ptr<RenderEngine> engine) {
  {
    std::lock_guard guard(lock_);
    freeEngines_.push_back(std::move(engine));
  }
  // One engine came back, so one waiter is enough. The lock is already released, so the woken
  // thread need not block on it.
  freed_.notify_one();
}

std::pair<std::int64_t, std::int64_t> GpuExportRenderer::fitLongEdge(std::int64_t w, std::int64_t h,
                                                                     std::optional<std::int64_t> limit) {
  const std::int64_t longEdge = std::max(w, h);
  // A limit at or above the long edge leaves the size alone, so a photo is not enlarged.
  if (!limit || *limit < 1 || *limit >= longEdge) return {w, h};
  // For 6000 x 4000 and limit 2048 the scale is 0.3413, giving 2048 x 1365 (1365.33 rounded). The
  // floor of 1 keeps a very thin side from rounding to 0.
  const double s = static_cast<double>(*limit) / static_cast<double>(longEdge);
  return {std::max<std::int64_t>(1, std::llround(s * static_cast<double>(w))),
          std::max<std::int64_t>(1, std::llround(s * static_cast<double>(h)))};
}

ExportBitmap GpuExportRenderer::render(const ExportJob::Source& source, const EditRecipe& recipe,
                                       std::optional<std::int64_t> maxLongEdge, ExportBitDepth bitDepth,
                                       const std::optional<Watermark>& watermark, std::stop_token stop) {
  if (stop.stop_requested()) throw ExportError::cancelled();
  // Filled by position: limit, depth, watermark, no mosaic, denoise allowed. A member added or
  // moved in `Request` shifts these values.
  Request request{maxLongEdge, bitDepth, watermark, nullptr, true};
  request.stop = std::move(stop);
  return render(source, recipe, request);
}

ExportBitmap GpuExportRenderer::render(const ExportJob::Source& source, const EditRecipe& recipe,
                                       const Request& request) {
  Lease lease(*this, request.stop);
  return renderOn(lease.engine(), source, recipe, request);
}

std::shared_ptr<Texture> GpuExportRenderer::makeSource(RenderEngine& engine, const ExportJob::Source& source,
                                                       const Request& request) const {
  const auto demosaic = [&](const RawMosaic& m) {
    if (!request.previewSource) return engine.makeSource(m, DemosaicQuality::high).texture;
    // A sideways photo swaps its sides before fitting: a 6000 x 4000 mosaic with limit 2048 asks
    // for 1365 x 2048.
    const bool turned = ImageOrientation::swapsDimensions(m.orientation);
    const auto size = fitLongEdge(turned ? m.height : m.width, turned ? m.width : m.height, request.maxLongEdge);
    return engine.makeSource(m, DemosaicQuality::fast, false, size).texture;
  };
  if (request.mosaic && !request.mosaic->damage.empty()) throw ExportError::renderFailed(request.mosaic->damage);
  if (request.mosaic && request.mosaic->isUsable()) return demosaic(*request.mosaic);
  // Sensor data can be read from a `LibRawDecoder`; with another decoder the photo comes from
  // `decode` below.
  if (const auto* libraw = dynamic_cast<const LibRawDecoder*>(decoder_.get())) {
    std::optional<RawMosaic> read;
    try {
      read = libraw->mosaic(source.url);
    } catch (const std::exception&) {
      // The full decode below reports what is wrong with the file.
    }
    // A mostly black picture of sensor data read in part is not an export.
    if (read && !read->damage.empty()) throw ExportError::renderFailed(read->damage);
    if (read && read->isUsable()) return demosaic(*read);
  }
  const DecodedImage image = decoder_->decode(source.url);
  return engine.makeTexture(static_cast<int>(image.width), static_cast<int>(image.height), image.rgb16);
}

ExportBitmap GpuExportRenderer::renderOn(RenderEngine& engine, const ExportJob::Source& source,
                                         const EditRecipe& stored, const Request& request) {
  std::shared_ptr<Texture> src = makeSource(engine, source, request);
  // The last look at the stop request: from here on a render runs to its end.
  if (request.stop.stop_requested()) throw ExportError::cancelled();
  // A recipe may reach an export with a crop its straightening or keystone
  // turned off the photo (pasted, synced, from a preset or a sidecar): it is
  // fitted here, so that no exported pixel comes from outside the photo.
  EditRecipe recipe = stored;
  recipe.geometry = stored.geometry.onPhoto(src->width(), src->height());
  const auto [w, h] = engine.outputSize(*src, recipe);
  if (w < 1 || h < 1 || !cropHasArea(recipe.geometry.crop, src->width(), src->height())) {
    throw GpuExportError(GpuExportError::Case::noOutput);
  }

  std::shared_ptr<Texture> denoised;
  if (request.denoise && recipe.detail.denoise > 0) {
    // The denoiser's identity is part of the key, so a result made by a different model is not
    // taken for this one's.
    const DenoiseCache::Key key(source.imageID.rawValue, *src, source.url, denoiser_.identity());
    denoised = cache_.texture(key, engine.sharedDevice());
    if (denoised && !denoised->belongsTo(engine.device())) {
      // Kept in memory by another device (the editor's, another engine of the pool): copied over.
      auto own = engine.device().makeTexture(denoised->descriptor());
      if (!own) throw GpuExportError(GpuExportError::Case::textureAllocation);
      own->replace(denoised->readBytes().data(),
                   static_cast<std::size_t>(denoised->width()) * bytesPerPixel(denoised->pixelFormat()));
      denoised = own;
    }
    if (!denoised) denoised = denoiser_.run(engine.device(), src, [] { return false; }, nullptr);
  }

  // The limit applies to the size after crop and turn, so a small crop can keep its full
  // resolution.
  const auto [W, H] = fitLongEdge(w, h, request.maxLongEdge);
  const bool sixteen = request.bitDepth == ExportBitDepth::sixteen;
  auto target = engine.device().makeTexture({sixteen ? PixelFormat::rgba16Unorm : PixelFormat::bgra8Unorm,
                                             static_cast<int>(W), static_cast<int>(H),
                                             usageShaderRead | usageRenderTarget, StorageMode::shared});
  if (!target) throw GpuExportError(GpuExportError::Case::textureAllocation);

  RenderRequest frame;
  frame.source = src;
  frame.denoised = denoised;
  frame.recipe = recipe;
  frame.pass.colorTexture = target;
  frame.pass.loadAction = LoadAction::clear;
  frame.pass.storeAction = StoreAction::store;
  frame.width = static_cast<double>(W);  // the target: the engine fits the photo into it
  frame.height = static_cast<double>(H);
  frame.tag = "export";
  // A promise cannot be copied, so the callback shares ownership of it and can itself be copied.
  auto done = std::make_shared<std::promise<void>>();
  frame.completion = [done](double) { done->set_value(); };
  if (!engine.render(frame)) throw GpuExportError(GpuExportError::Case::renderFailed);
  // The pixels exist only once the frame is complete, so both the watermark and the read-back have
  // to come after this wait.
  done->get_future().wait();

  // Drawn on the fitted target, so the long-edge scaling does not resample the mark.
  if (request.watermark && !request.watermark->isEmpty()) {
    Watermarker(engine.sharedDevice()).apply(*request.watermark, target);
  }
  std::vector<std::uint8_t> pixels = target->readBytes();
  return ExportBitmap(W, H, sixteen ? 16 : 8, ExportColorSpace::sRGB,
                      sixteen ? packRGBA16(std::move(pixels)) : packRGBA8(pixels));
}

}  // namespace zelto
