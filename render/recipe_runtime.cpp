#include "render/recipe_runtime.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "perf/perf.h"
#include "platform/dispatch/clock.h"
#include "render/render_engine.h"
#include "render/render_error.h"
#include "render/stage_math.h"
#include "render/view_pass.h"
#include "render/wb_exposure_stage.h"

namespace zelto {
namespace {

constexpr const char* kStageNames[kPipelineStageCount] = {
    "denoise", "highlightRecovery", "lens",  "profile", "whiteBalanceExposure", "noiseReduction", "spots",
    "toneColor", "clarity", "local", "maskGeneration", "localPyramid", "geometryOutput"};

constexpr std::uint32_t kStageUsage = usageShaderRead | usageShaderWrite;

// Stages that leave the plan lose their cache entry, in this order.
constexpr PipelineStage kOptionalStages[] = {PipelineStage::highlightRecovery, PipelineStage::denoise,
                                             PipelineStage::lens,      PipelineStage::profile,
                                             PipelineStage::noiseReduction, PipelineStage::spots,
                                             PipelineStage::clarity,   PipelineStage::local};

std::uint64_t denoiseKey(const Texture* denoised, std::uint64_t highlightKey, float amount) {
  const std::uint64_t h = std::hash<const Texture*>{}(denoised);
  const std::uint64_t a = std::bit_cast<std::uint32_t>(amount);
  return h ^ std::rotl(highlightKey, 1) ^ ((a + 1) * 0x9e3779b97f4a7c15ULL);
}

}  // namespace

const char* toString(PipelineStage s) { return kStageNames[static_cast<int>(s)]; }

std::optional<PipelineStage> pipelineStageFromString(std::string_view text) {
  for (int i = 0; i < kPipelineStageCount; ++i) {
    if (text == kStageNames[i]) return static_cast<PipelineStage>(i);
  }
  return std::nullopt;
}

std::int64_t RenderStats::totalExecuted() const {
  std::int64_t n = 0;
  for (const auto& [stage, count] : executed) n += count;
  return n;
}

std::int64_t RenderStats::totalReused() const {
  std::int64_t n = 0;
  for (const auto& [stage, count] : reused) n += count;
  return n;
}

// Everything one frame carries from planning to its completion.
struct RecipeRuntime::Frame {
  const RenderRequest& request;
  std::shared_ptr<CommandBuffer> commandBuffer;
  std::vector<std::shared_ptr<Texture>> recycle;    // back to the pool when the frame completes
  std::vector<std::shared_ptr<Texture>> keepAlive;  // held until then
  std::vector<PipelineStage> stored;                // cache entries this frame wrote
  std::size_t acquiredBytes = 0;
  float denoiseAmount = 0;
};

RecipeRuntime::RecipeRuntime(std::shared_ptr<Device> device, std::shared_ptr<CommandQueue> queue,
                             const ShaderLibrary& library, TexturePool& pool, PixelFormat defaultFormat)
    : device_(std::move(device)), queue_(std::move(queue)), library_(library), pool_(pool),
      defaultFormat_(defaultFormat) {
  stageA_ = library_.computePipeline(*device_, "stage_wb_exposure");
  stageB_ = library_.computePipeline(*device_, "stage_tone_color");
  denoiseMix_ = library_.computePipeline(*device_, "stage_denoise_mix");
  view_ = std::make_unique<ViewPass>(device_, library_, defaultFormat_);
}

RecipeRuntime::~RecipeRuntime() = default;

std::shared_ptr<RenderPipeline> RecipeRuntime::outPipeline(PixelFormat f, const OutUniforms& u) {
  static constexpr const char* kSteps[] = {"GEO_SHARPEN", "GEO_VIGNETTE", "GEO_GRAIN", "GEO_PEAKING", "GEO_CLIPPING"};
  const bool on[] = {u.sharpOn != 0, u.vigOn != 0, u.grainOn != 0, (u.ovFlags & 2) != 0, (u.ovFlags & 1) != 0};
  unsigned steps = 0;
  std::string defines;
  for (unsigned i = 0; i < 5; ++i) {
    if (!on[i]) continue;
    steps |= 1u << i;
    defines += std::string("#define ") + kSteps[i] + "\n";
  }
  auto it = outPipelines_.find({f, steps});
  if (it != outPipelines_.end()) return it->second;
  try {
    auto p = library_.renderPipeline(*device_, "vs_geo", "fs_geo", f, {}, defines);
    outPipelines_.emplace(std::make_pair(f, steps), p);
    return p;
  } catch (const RenderError&) {
    // Nothing is stored: the frame fails and the next one tries again.
    return nullptr;
  }
}

bool RecipeRuntime::encodeStage(Frame& f, PipelineStage stage, const std::shared_ptr<Texture>& in,
                                const std::shared_ptr<Texture>& out) {
  ComputeEncoder enc = f.commandBuffer->makeComputeEncoder();
  switch (stage) {
    case PipelineStage::denoise: {
      DenoiseMixUniforms u{{f.denoiseAmount, 0, 0, 0}};
      enc.setPipeline(denoiseMix_);
      enc.setTexture(in, 0);
      enc.setTexture(f.request.source, 1);
      enc.setTexture(f.request.denoised, 2);
      enc.setTexture(out, 3);
      enc.setBytes(&u, sizeof u, 0);
      break;
    }
    case PipelineStage::whiteBalanceExposure: {
      StageAUniforms u = stageAUniforms(f.request.recipe);
      enc.setPipeline(stageA_);
      enc.setTexture(in, 0);
      enc.setTexture(out, 1);
      enc.setBytes(&u, sizeof u, 0);
      break;
    }
    case PipelineStage::toneColor:
      enc.setPipeline(stageB_);
      enc.setTexture(in, 0);
      enc.setTexture(out, 1);
      break;
    default:
      return false;  // not a stage of this pipeline: the frame fails
  }
  enc.dispatchThreads(out->width(), out->height());
  enc.endEncoding();
  return true;
}

OutUniforms outUniforms(const EditRecipe& recipe, int sw, int sh, double W, double H, const ViewOverlays& overlays) {
  OutputGeometry g = StageMath::outputGeometry(recipe.geometry, sw, sh);
  FinishingUniforms fin = StageMath::finishing(recipe.detail, g.outHeight, recipe.vignette, recipe.grain);
  OutUniforms u;
  auto [sx, sy] = aspectFitScale(static_cast<double>(g.outWidth), static_cast<double>(g.outHeight), W, H);
  u.scale[0] = sx;
  u.scale[1] = sy;
  u.srcSize[0] = static_cast<float>(sw);
  u.srcSize[1] = static_cast<float>(sh);
  std::memcpy(u.cropCenter, g.cropCenter, sizeof u.cropCenter);
  std::memcpy(u.cropSize, g.cropSize, sizeof u.cropSize);
  u.cosA = g.cosA;
  u.sinA = g.sinA;
  u.orient = g.orient;
  u.flip = g.flip;
  u.sharpOn = fin.sharpOn;
  u.vigOn = fin.vigOn;
  u.grainOn = fin.grainOn;
  u.outSize[0] = static_cast<float>(g.outWidth);
  u.outSize[1] = static_cast<float>(g.outHeight);
  std::memcpy(u.sharp, fin.sharp, sizeof u.sharp);
  std::memcpy(u.vig, fin.vig, sizeof u.vig);
  std::memcpy(u.grain, fin.grain, sizeof u.grain);
  std::memcpy(u.key0, g.key0, sizeof u.key0);
  std::memcpy(u.key1, g.key1, sizeof u.key1);
  std::memcpy(u.key2, g.key2, sizeof u.key2);
  u.keyOn = g.keyOn ? 1 : 0;
  u.ovFlags = (overlays.clipping ? 1 : 0) | (overlays.focusPeaking ? 2 : 0);
  const float thr = std::isfinite(overlays.peakingThreshold) ? overlays.peakingThreshold : 0.1f;
  u.peakThr = std::clamp(thr, 0.01f, 0.5f);
  return u;
}

bool RecipeRuntime::encodeGeometryPass(Frame& f, const std::shared_ptr<Texture>& image) {
  const RenderRequest& r = f.request;
  const PixelFormat format = r.pass.colorTexture ? r.pass.colorTexture->pixelFormat() : defaultFormat_;
  OutUniforms u = outUniforms(r.recipe, r.source->width(), r.source->height(), r.width, r.height, r.overlays);
  auto pipeline = outPipeline(format, u);
  if (!pipeline) return false;
  RenderEncoder enc = f.commandBuffer->makeRenderEncoder(r.pass);
  enc.setPipeline(pipeline);
  enc.setBytes(&u, sizeof u, 0);
  enc.setFragmentTexture(image, 0);
  enc.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
  enc.endEncoding();
  return true;
}

bool RecipeRuntime::render(const RenderRequest& r) {
  const std::int64_t start = monotonicNanos();
  if (!r.source) return false;
  std::unique_lock lock(lock_);
  Frame f{r, queue_->makeCommandBuffer(), {}, {}, {}, 0, 0};

  // Undoes what a failing frame stored: its textures, and a mip chain it
  // built, were never rendered.
  const std::shared_ptr<Texture> chainBefore = view_->mipChain();
  auto fail = [&] {
    for (PipelineStage s : f.stored) caches_.erase(s);
    if (view_->mipChain() != chainBefore) view_->dropMipChain();
    return false;
  };

  if (cacheSource_ && cacheSource_ != r.source) {
    for (auto& [stage, entry] : caches_) f.recycle.push_back(std::move(entry.texture));
    caches_.clear();
  }
  cacheSource_ = r.source;

  const bool denoiseUsable = r.denoised && r.denoised->width() == r.source->width() &&
                             r.denoised->height() == r.source->height();
  f.denoiseAmount = denoiseUsable ? denoiseAmount(r.recipe.detail.denoise) : 0.0f;

  struct Step {
    PipelineStage stage;
    std::uint64_t key;
  };
  std::vector<Step> plan;
  // The recipe's keys cannot tell whether the denoised image was used (a
  // frame whose denoised texture had the wrong size has the same recipe), so
  // the stages after `denoise` carry its key too.
  std::uint64_t after = 0;
  if (f.denoiseAmount > 0) {
    const std::uint64_t k = denoiseKey(r.denoised.get(), 0, f.denoiseAmount);
    plan.push_back({PipelineStage::denoise, k});
    after = std::rotl(k, 17) * 0x100000001b3ULL;
  }
  const auto fp = r.recipe.allFingerprints();
  plan.push_back({PipelineStage::whiteBalanceExposure, fp[static_cast<int>(RecipeStage::whiteBalance)] ^ after});
  plan.push_back({PipelineStage::toneColor, fp[static_cast<int>(RecipeStage::toneColor)] ^ after});

  for (PipelineStage s : kOptionalStages) {
    bool planned = std::any_of(plan.begin(), plan.end(), [&](const Step& p) { return p.stage == s; });
    auto it = caches_.find(s);
    if (!planned && it != caches_.end()) {
      f.recycle.push_back(std::move(it->second.texture));
      caches_.erase(it);
    }
  }

  std::shared_ptr<Texture> current = r.source;
  std::size_t next = 0;
  for (std::size_t i = plan.size(); i-- > 0;) {
    auto it = caches_.find(plan[i].stage);
    if (it != caches_.end() && it->second.key == plan[i].key) {
      ++stats_.reused[plan[i].stage];
      it->second.lastUse = ++memory_.useCounter;
      current = it->second.texture;
      next = i + 1;
      break;
    }
  }

  const std::size_t stageBytes =
      static_cast<std::size_t>(r.source->width()) * r.source->height() * bytesPerPixel(PixelFormat::rgba16Float);
  for (std::size_t i = next; i < plan.size(); ++i) {
    if (f.acquiredBytes + stageBytes > static_cast<std::uint64_t>(memory_.budget)) return fail();
    auto out = pool_.acquire(r.source->width(), r.source->height(), PixelFormat::rgba16Float, kStageUsage,
                             StorageMode::privateStorage);
    if (!out) return fail();
    f.acquiredBytes += stageBytes;
    if (!encodeStage(f, plan[i].stage, current, out)) {
      pool_.recycle(std::move(out));  // never written, never cached
      return fail();
    }
    auto it = caches_.find(plan[i].stage);
    if (it != caches_.end()) f.recycle.push_back(std::move(it->second.texture));
    caches_[plan[i].stage] = CacheEntry{plan[i].key, out, ++memory_.useCounter};
    f.stored.push_back(plan[i].stage);
    ++stats_.executed[plan[i].stage];
    current = out;
  }

  std::optional<ViewContext> view = makeViewContext(*f.commandBuffer, *view_, r.viewport, r.display, r.recipe, current,
                                                    r.width, r.height, plan.back().stage, plan.back().key);
  memory_.finalStage = plan.back().stage;
  const auto [allowance, unlimited] =
      enforceMemoryBudget(plan.back().stage, view && view->chain != nullptr, f.keepAlive);
  const int viewStatus = encodeViewPass(*f.commandBuffer, *view_, view, current, r.recipe, r.source->width(),
                                        r.source->height(), r.pass, r.overlays);
  if (viewStatus == 0 || (viewStatus == 2 && !encodeGeometryPass(f, current))) return fail();
  ++stats_.executed[PipelineStage::geometryOutput];
  ++stats_.frames;
  if (r.drawable) f.commandBuffer->present(*r.drawable);

  const std::string tag = r.tag.value_or(r.viewport ? "viewport" : "frame");
  Perf::recordDuration("render.encode", tag, static_cast<double>(monotonicNanos() - start) / 1e9);

  f.commandBuffer->addCompletedHandler(
      [recycle = std::move(f.recycle), keepAlive = std::move(f.keepAlive), pool = &pool_, unlimited = unlimited,
       allowance = allowance, tag,
       completion = r.completion](CommandBuffer& cb) mutable {
        for (auto& t : recycle) pool->recycle(std::move(t));
        if (!unlimited) pool->trim(allowance);
        const double gpu = std::max(cb.gpuEndTime() - cb.gpuStartTime(), 0.0);
        if (cb.status() != CommandBufferStatus::error) Perf::recordDuration("render.gpu", tag, gpu);
        if (completion) completion(gpu);
        keepAlive.clear();
      });
  f.commandBuffer->commit();
  return true;
}

void RecipeRuntime::purgeCaches() {
  std::lock_guard lock(lock_);
  std::vector<std::shared_ptr<Texture>> recycle;
  for (auto& [stage, entry] : caches_) recycle.push_back(std::move(entry.texture));
  caches_.clear();
  cacheSource_.reset();
  ++stats_.cachePurges;
  if (recycle.empty()) return;
  // Returned only after every command buffer committed before has completed.
  auto cb = queue_->makeCommandBuffer();
  cb->addCompletedHandler([recycle = std::move(recycle), pool = &pool_](CommandBuffer&) mutable {
    for (auto& t : recycle) pool->recycle(std::move(t));
  });
  cb->commit();
}

RenderStats RecipeRuntime::stats() const {
  std::lock_guard lock(lock_);
  RenderStats s = stats_;
  s.textureAllocations = pool_.allocations();
  return s;
}

void RecipeRuntime::resetStats() {
  std::lock_guard lock(lock_);
  stats_ = RenderStats{};
}


std::size_t RecipeRuntime::outPipelineCount() const {
  std::lock_guard lock(lock_);
  return outPipelines_.size();
}

}  // namespace zelto
