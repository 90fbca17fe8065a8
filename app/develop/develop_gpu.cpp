// app/develop/develop_gpu.cpp: the engine, warm-up, histograms and analysis renders.
#include "app/develop/develop_gpu.h"

#include <future>

#include "app/develop/proxy_scaler.h"
#include "raw/raw_types.h"

namespace zelto {

std::shared_ptr<DevelopGpu> makeDevelopGpu(const std::function<std::shared_ptr<RenderEngine>()>& make,
                                           const ProfileStore& profiles, bool warm) {
  auto gpu = std::make_shared<DevelopGpu>();
  try {
    gpu->engine = make ? make() : RenderEngine::create(PixelFormat::bgra8Unorm, nullptr, true);
    if (!gpu->engine) return nullptr;
    // An engine from `make` keeps its own settings: budget, photo allowance and profiles are
    // applied only to the engine created here.
    if (!make) gpu->engine->setMemoryBudget(defaultMemoryBudget(MemoryLimit::process()));
    if (!make) gpu->engine->setPhotoAllowance(defaultPhotoAllowance(MemoryLimit::process()));
    if (!make) gpu->engine->setProfileStore(profiles);
    // Both passes are built from the engine and so come after it; an exception from either also
    // ends in null.
    gpu->histograms = std::make_unique<HistogramPass>(*gpu->engine);
    gpu->scaler = std::make_unique<ProxyScaler>(gpu->engine->sharedDevice());
  } catch (const std::exception&) {
    return nullptr;  // the editor then says there is no GPU device
  }
  if (warm) warmUp(*gpu);
  return gpu;
}

std::shared_ptr<Texture> renderSmall(RenderEngine& engine, const std::shared_ptr<Texture>& source,
                                     const EditRecipe& recipe, int width, int height) {
  auto target = engine.device().makeTexture(
      {PixelFormat::rgba8Unorm, width, height, usageShaderRead | usageRenderTarget, StorageMode::privateStorage});
  if (!target || !source) return nullptr;
  // The promise is shared because std::function needs a copyable callable and a promise can only
  // be moved.
  auto done = std::make_shared<std::promise<void>>();
  RenderRequest r;
  r.source = source;
  r.recipe = recipe;
  r.pass = RenderPassDescriptor{target};
  r.width = width;
  r.height = height;
  r.tag = "develop.small";
  r.completion = [done](double) { done->set_value(); };
  // A render that was not accepted returns before the wait, which relies on the completion being
  // called.
  if (!engine.render(r)) return nullptr;
  // Blocks until the completion has run, so this must not be called on the thread that delivers
  // completions.
  done->get_future().get();
  return target;
}

std::optional<Histogram> computeHistogram(DevelopGpu& gpu, const std::shared_ptr<Texture>& source,
                                          const EditRecipe& recipe) {
  if (!source) return std::nullopt;
  // The size comes from the recipe's output, not from the source, so the small render keeps the
  // proportions of the edited photo.
  auto [w, h] = gpu.engine->outputSize(*source, recipe);
  auto size = scaledToLongEdge(w, h, kHistogramLongEdge);
  if (!size) return std::nullopt;
  auto target = renderSmall(*gpu.engine, source, recipe, size->first, size->second);
  if (!target) return std::nullopt;
  return gpu.histograms->histogram(target).get();
}

void warmUp(DevelopGpu& gpu) {
  try {
    RawMosaic::Init init;
    init.isBayer = true;
    init.width = 32;
    init.height = 32;
    init.whiteLevel = 4095;
    init.cfa = {0, 1, 1, 2};
    // A flat mosaic is enough, as the pictures are thrown away and only running the stages counts.
    init.pixels.assign(32 * 32, 800);
    RawMosaic mosaic(std::move(init));
    auto source = gpu.engine->makeSource(mosaic, DemosaicQuality::high, false).texture;
    EditRecipe a;
    // Starts equal to the default recipe, then each line moves one setting off its default so that
    // its stage has work to do. A stage left out here is first used by a real photo.
    EditRecipe b = a;
    b.exposure = 0.1f;
    b.tone.contrast = 10;
    b.color.vibrance = 10;
    b.color.hsl[ColorBand::red].hue = 5;
    b.color.grading.shadows.saturation = 10;
    b.detail.sharpenAmount = 20;
    b.detail.lumaNoiseReduction = 20;
    b.detail.clarity = 10;
    b.detail.dehaze = 10;
    b.geometry.angle = 1;
    b.vignette.amount = -10;
    b.grain.amount = 5;
    renderSmall(*gpu.engine, source, a, 32, 32);
    if (auto t = renderSmall(*gpu.engine, source, b, 32, 32)) gpu.histograms->histogram(t).get();
  } catch (const std::exception&) {
    // A failed warm-up only means the first photo compiles what it needs.
  }
}

std::optional<AnalysisPixels> renderForAnalysis(RenderEngine& engine, const std::shared_ptr<Texture>& source,
                                                int longEdge) {
  if (!source) return std::nullopt;
  // The source's own size serves here because the recipe is the default one. The minimum matters
  // for long strips: 4000 × 100 at a long edge of 512 would be under 13 pixels high and is raised
  // to 16.
  auto size = scaledToLongEdge(source->width(), source->height(), longEdge, 16);
  if (!size) return std::nullopt;
  // Shared storage, unlike the private texture in renderSmall, because the CPU reads these pixels
  // back.
  auto target = engine.device().makeTexture(
      {PixelFormat::rgba8Unorm, size->first, size->second, usageShaderRead | usageRenderTarget, StorageMode::shared});
  if (!target) return std::nullopt;
  auto done = std::make_shared<std::promise<void>>();
  RenderRequest r;
  r.source = source;
  r.recipe = EditRecipe::defaultRecipe();
  r.pass = RenderPassDescriptor{target};
  r.width = size->first;
  r.height = size->second;
  r.completion = [done](double) { done->set_value(); };
  if (!engine.render(r)) return std::nullopt;
  done->get_future().get();
  // Read only after the wait above; earlier the texture could still be unfinished.
  return AnalysisPixels{target->readBytes(), size->first, size->second};
}

}  // namespace zelto
