#include "render/recipe_runtime.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "perf/perf.h"
#include "platform/dispatch/clock.h"
#include "recipe/display_mapping.h"
#include "render/render_engine.h"
#include "render/render_error.h"
#include "recipe/mask_bitmap.h"
#include "render/lens_stage.h"
#include "render/noise_reduction_stage.h"
#include "render/profile_stage.h"
#include "render/spots_stage.h"
#include "render/stage_math.h"
#include "render/tone_color_stage.h"
#include "render/view_pass.h"
#include "render/wb_exposure_stage.h"

namespace zelto {
namespace {

constexpr const char* kStageNames[kPipelineStageCount] = {
    "denoise", "highlightRecovery", "lens",  "profile", "whiteBalanceExposure", "noiseReduction", "spots",
    "toneColor", "clarity", "local", "maskGeneration", "localPyramid", "geometryOutput"};

constexpr std::uint32_t kStageUsage = usageShaderRead | usageShaderWrite;

// Stages that leave the plan lose their cache entry, in this order.
constexpr PipelineStage kOptionalStages[] = {
    PipelineStage::highlightRecovery, PipelineStage::denoise, PipelineStage::whiteBalanceExposure,
    PipelineStage::lens,              PipelineStage::profile, PipelineStage::noiseReduction,
    PipelineStage::spots,             PipelineStage::toneColor, PipelineStage::clarity,
    PipelineStage::local};

// Stages that read one input pixel per output pixel, so white balance and
// exposure can be applied as they read instead of in a pass of their own.
bool readsPointwise(PipelineStage s) { return s == PipelineStage::profile || s == PipelineStage::toneColor; }

std::uint64_t denoiseKey(const Texture* denoised, std::uint64_t highlightKey, float amount) {
  const std::uint64_t h = std::hash<const Texture*>{}(denoised);
  const std::uint64_t a = std::bit_cast<std::uint32_t>(amount);
  return h ^ std::rotl(highlightKey, 1) ^ ((a + 1) * 0x9e3779b97f4a7c15ULL);
}

// The source pixels a view shows of `r`'s photo, with `rim` pixels around
// them; none without a viewport, when the view reduces the photo (its mip
// chain reads every pixel) or when it shows most of it.
std::optional<PixelRegion> shownSourceRegion(const RenderRequest& r, int rim) {
  if (!r.viewport || !(r.width > 0) || !(r.height > 0)) return std::nullopt;
  const int sw = r.source->width(), sh = r.source->height();
  const OutputGeometry g = StageMath::outputGeometry(r.recipe.geometry, sw, sh);
  const ViewportMapping m(*r.viewport, g.outWidth, g.outHeight, r.recipe.geometry.hasEffect(), r.width, r.height);
  if (m.isPrefiltered()) return std::nullopt;
  const DisplayMapping display(r.recipe.geometry, sw, sh);
  // The view's edges, point by point: straightening and keystones bend them in the source.
  constexpr int kSteps = 16;
  double x0 = sw, y0 = sh, x1 = 0, y1 = 0;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    for (const Point2D p : {Point2D{t * r.width, 0}, Point2D{t * r.width, r.height}, Point2D{0, t * r.height},
                            Point2D{r.width, t * r.height}}) {
      const UnitPoint u = m.sourcePoint(display, p);
      x0 = std::min(x0, double(u.x) * sw), x1 = std::max(x1, double(u.x) * sw);
      y0 = std::min(y0, double(u.y) * sh), y1 = std::max(y1, double(u.y) * sh);
    }
  }
  if (!(x0 < x1) || !(y0 < y1)) return std::nullopt;
  constexpr int kViewRim = 4;  // the output pass's interpolation and sharpening
  const PixelRegion shown = PixelRegion{int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1)), int(std::ceil(y1))}
                                .grown(rim + kViewRim, sw, sh);
  const double area = double(shown.x1 - shown.x0) * double(shown.y1 - shown.y0);
  if (area > 0.75 * double(sw) * double(sh)) return std::nullopt;
  return shown;
}

// The EV the source's file asks every rendering to add.
float baselineExposure(const std::optional<SourceColorInfo>& info) { return info ? info->baselineExposure : 0.0f; }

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
  std::optional<SourceColorInfo> info;    // facts of the source, when registered
  std::optional<ProfileLook> look;        // the profile stage's look, found while planning
  std::vector<HealSpot> spots;            // active spots
  std::vector<LocalAdjustment> local;     // active local adjustments
  std::uint64_t preLocalKey = 0;          // key of the stage before `local`
  std::optional<PipelineStage> fusedWB;   // the stage that applies white balance and exposure itself
  std::optional<PixelRegion> shownOnly;   // noise reduction filters this part alone
  // Asked between a stage's passes (noise reduction's): the buffer for the
  // next pass, or nullptr when the frame stops there (`broken` says why).
  std::function<CommandBuffer*()> betweenPasses;
  enum class Break { none, stopped, failed } broken = Break::none;
};

RecipeRuntime::RecipeRuntime(std::shared_ptr<Device> device, std::shared_ptr<CommandQueue> queue,
                             const ShaderLibrary& library, TexturePool& pool, PixelFormat defaultFormat)
    : device_(std::move(device)), queue_(std::move(queue)), library_(library), pool_(pool),
      defaultFormat_(defaultFormat), optical_(library) {
  stageA_ = library_.computePipeline(*device_, "stage_wb_exposure");
  denoiseMix_ = library_.computePipeline(*device_, "stage_denoise_mix");
  nr_ = std::make_unique<NoiseReductionKernels>(library_, *device_);
  spots_ = library_.computePipeline(*device_, "stage_spots");
  clarity_ = ClarityKernels::load(library_, *device_);
  // The registry's lock is never held while its loader runs, so a mask
  // built inside a frame may wait for a bitmap being read without deadlock.
  masks_ = std::make_unique<MaskBuilder>(device_, library_, pool_, [](std::string_view key) {
    return MaskBitmapRegistry::shared().bitmap(std::string(key));
  });
  local_ = std::make_unique<LocalPass>(device_, library_, pool_, *masks_);
  view_ = std::make_unique<ViewPass>(device_, library_, defaultFormat_);
}

RecipeRuntime::~RecipeRuntime() = default;

bool RecipeRuntime::reserveStageTexture(int width, int height) {
  return pool_.reserve(width, height, PixelFormat::rgba16Float, kStageUsage, StorageMode::privateStorage);
}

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

std::shared_ptr<ComputePipeline> RecipeRuntime::toneColorPipeline(const StageBUniforms& u, bool whiteBalance) {
  std::string defines = toneColorDefines(u);
  if (whiteBalance) defines += inputScaleDefines(kToneColorInputScaleBinding);
  auto it = toneColorPipelines_.find(defines);
  if (it != toneColorPipelines_.end()) return it->second;
  try {
    auto p = library_.computePipeline(*device_, "stage_tone_color", defines);
    toneColorPipelines_.emplace(std::move(defines), p);
    return p;
  } catch (const RenderError&) {
    return nullptr;  // the frame fails; the next one tries again
  }
}

bool RecipeRuntime::encodeStage(Frame& f, PipelineStage stage, const std::shared_ptr<Texture>& in,
                                const std::shared_ptr<Texture>& out) {
  if (stage == PipelineStage::toneColor) {
    // The curve table goes back to the pool when the frame completes; a
    // missing table leaves the stage unencoded and the frame goes on.
    const bool fused = f.fusedWB == stage;
    auto kernel = toneColorPipeline(stageBUniforms(f.request.recipe), fused);
    if (!kernel) return false;
    std::optional<StageAUniforms> wb;
    if (fused) wb = stageAUniforms(f.request.recipe, baselineExposure(f.info));
    if (auto table = encodeToneColor(*f.commandBuffer, kernel, pool_, in, out, f.request.recipe, wb))
      f.recycle.push_back(std::move(table));
    return true;
  }
  const EditRecipe& recipe = f.request.recipe;
  switch (stage) {
    case PipelineStage::highlightRecovery:
      return f.info && encodeHighlightRecovery(*f.commandBuffer, optical_, *device_, in, out, f.info->cameraToSRGB,
                                               recipe.highlightRecovery);
    case PipelineStage::lens:
      return encodeLens(*f.commandBuffer, optical_, *device_, in, out, recipe.lens);
    case PipelineStage::profile: {
      std::optional<std::span<const float>> camera;
      if (f.info) camera = std::span<const float>(f.info->cameraToSRGB);
      std::optional<StageAUniforms> wb;
      if (f.fusedWB == stage) wb = stageAUniforms(recipe, baselineExposure(f.info));
      return f.look && encodeProfile(*f.commandBuffer, optical_, *device_, in, out, *f.look, camera, wb);
    }
    case PipelineStage::noiseReduction: {
      std::optional<StageAUniforms> wb;
      if (f.fusedWB == stage) wb = stageAUniforms(recipe, baselineExposure(f.info));
      auto inter =
          encodeNoiseReduction(*f.commandBuffer, *nr_, pool_, in, out, recipe.detail, f.shownOnly, wb, f.betweenPasses);
      if (!inter) return false;
      for (auto& t : *inter) f.recycle.push_back(std::move(t));
      return true;
    }
    case PipelineStage::spots:
      encodeSpots(*f.commandBuffer, spots_, in, out, f.spots);
      return true;
    case PipelineStage::clarity: {
      // Without its pyramid the stage fails the frame rather than caching
      // an unwritten texture under a valid key.
      auto pyr = buildClarityPyramid(*f.commandBuffer, clarity_, pool_, in);
      if (!pyr) return false;
      encodeClarity(*f.commandBuffer, clarity_, *pyr, in, out, clarityUniforms(recipe.detail));
      f.recycle.push_back(std::move(pyr->fine));
      f.recycle.push_back(std::move(pyr->coarse));
      return true;
    }
    case PipelineStage::local: {
      auto inter = local_->encode(*f.commandBuffer, in, out, f.local, f.preLocalKey);
      if (!inter) return false;
      for (auto& t : *inter) f.recycle.push_back(std::move(t));
      return true;
    }
    default:
      break;
  }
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
      StageAUniforms u = stageAUniforms(f.request.recipe, baselineExposure(f.info));
      enc.setPipeline(stageA_);
      enc.setTexture(in, 0);
      enc.setTexture(out, 1);
      enc.setBytes(&u, sizeof u, 0);
      break;
    }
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

bool RecipeRuntime::encodeGeometryPass(Frame& f, const std::shared_ptr<Texture>& image,
                                      const std::optional<OverlayDraw>& overlay) {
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
  if (overlay) {
    // `OutUniforms` stay bound at 0: the overlay follows the image's geometry.
    // Without its pipeline the overlay is left out and the image still counts as drawn.
    auto it = overlayPipelines_.find(format);
    if (it == overlayPipelines_.end()) {
      std::shared_ptr<RenderPipeline> p;
      try {
        p = zelto::overlayPipeline(library_, *device_, format);
      } catch (const RenderError&) {
      }
      it = overlayPipelines_.emplace(format, p).first;
    }
    if (it->second) {
      enc.setPipeline(it->second);
      enc.setBytes(&overlay->uniforms, sizeof overlay->uniforms, 1);
      enc.setFragmentTexture(overlay->weight, 0);
      enc.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    }
  }
  enc.endEncoding();
  return true;
}

bool RecipeRuntime::render(const RenderRequest& r) { return render(r, nullptr); }

bool RecipeRuntime::render(const RenderRequest& r, const std::function<bool()>& shouldStop) {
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
    local_->dropPyramid(f.recycle);
    // The view's chain is keyed by stage and recipe, as the stage outputs
    // are: another photo with the same settings would be drawn from it.
    view_->dropMipChain();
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
  const auto fp = r.recipe.allFingerprints();
  auto key = [&](RecipeStage s) { return fp[static_cast<int>(s)] ^ after; };
  f.info = optical_.info(r.source);
  std::uint64_t highlightKey = 0;
  if (r.recipe.highlightRecovery > 0 && f.info && f.info->isFloat) {
    highlightKey = r.recipe.sourceFingerprint();
    plan.push_back({PipelineStage::highlightRecovery, highlightKey});
  }
  if (f.denoiseAmount > 0) {
    const std::uint64_t k = denoiseKey(r.denoised.get(), highlightKey, f.denoiseAmount);
    plan.push_back({PipelineStage::denoise, k});
    after = std::rotl(k, 17) * 0x100000001b3ULL;
  }
  plan.push_back({PipelineStage::whiteBalanceExposure, key(RecipeStage::whiteBalance)});
  if (r.recipe.lens.isActive()) plan.push_back({PipelineStage::lens, key(RecipeStage::lens)});
  if (r.recipe.detail.lumaNoiseReduction > 0 || r.recipe.detail.chromaNoiseReduction > 0)
    plan.push_back({PipelineStage::noiseReduction, key(RecipeStage::detail)});
  f.spots = r.recipe.activeSpots();
  if (!f.spots.empty()) plan.push_back({PipelineStage::spots, key(RecipeStage::spots)});
  if (!r.recipe.profile.isNeutral()) {
    std::optional<std::array<float, 3>> neutral;
    if (f.info) neutral = f.info->cameraNeutral;
    f.look = optical_.look(r.recipe.profile, neutral);
    if (f.look) plan.push_back({PipelineStage::profile, key(RecipeStage::profile)});
  }
  if (!toneColorNeutral(stageBUniforms(r.recipe)))
    plan.push_back({PipelineStage::toneColor, key(RecipeStage::toneColor)});
  const Detail& d = r.recipe.detail;
  if (d.clarity != 0 || d.texture != 0 || d.dehaze != 0) plan.push_back({PipelineStage::clarity, key(RecipeStage::clarity)});
  f.local = StageMath::activeLocalAdjustments(r.recipe);
  if (!f.local.empty()) {
    f.preLocalKey = plan.back().key;
    plan.push_back({PipelineStage::local, key(RecipeStage::local) ^ StageMath::pendingBitmapSalt(f.local, *masks_)});
  }

  // White balance and exposure followed by a stage reading pixel by pixel
  // go into that stage's read: its key covers theirs, and a pass is saved.
  auto wb = std::find_if(plan.begin(), plan.end(),
                         [](const Step& p) { return p.stage == PipelineStage::whiteBalanceExposure; });
  // So does noise reduction's first pass, when it reads the input as it is.
  if (wb + 1 < plan.end()) {
    const PixelFormat input = wb == plan.begin() ? r.source->pixelFormat() : PixelFormat::rgba16Float;
    const bool filtered = (wb + 1)->stage == PipelineStage::noiseReduction && NoiseReductionKernels::reads(input);
    if (readsPointwise((wb + 1)->stage) || filtered) {
      f.fusedWB = (wb + 1)->stage;
      plan.erase(wb);
    }
  }

  // A frame that needs only what its view shows filters noise there alone,
  // when every later stage reads pixel by pixel; what it stores from there
  // on holds that part alone, and says so in its key.
  const auto nr = std::find_if(plan.begin(), plan.end(), [](const Step& p) { return p.stage == PipelineStage::noiseReduction; });
  const auto wholeCached = [&] {
    const auto it = caches_.find(PipelineStage::noiseReduction);
    return it != caches_.end() && it->second.key == nr->key;
  };
  if (r.visibleOnly && nr != plan.end() && !wholeCached() &&
      std::all_of(nr + 1, plan.end(), [](const Step& p) { return readsPointwise(p.stage); })) {
    f.shownOnly = shownSourceRegion(r, noiseReductionReach(r.recipe.detail));
    if (f.shownOnly) {
      const PixelRegion& a = *f.shownOnly;
      std::uint64_t salt = 0x9e3779b97f4a7c15ULL;
      for (int v : {a.x0, a.y0, a.x1, a.y1}) salt = (salt ^ std::uint32_t(v)) * 0x100000001b3ULL;
      for (auto it = nr; it != plan.end(); ++it) it->key ^= salt;
      ++stats_.partialFrames;
    }
  }

  for (PipelineStage s : kOptionalStages) {
    bool planned = std::any_of(plan.begin(), plan.end(), [&](const Step& p) { return p.stage == s; });
    auto it = caches_.find(s);
    if (!planned && it != caches_.end()) {
      f.recycle.push_back(std::move(it->second.texture));
      caches_.erase(it);
    }
  }
  if (f.local.empty()) local_->dropPyramid(f.recycle);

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

  // Commits what is encoded so far and waits for it; false when it failed.
  const auto finishEncoded = [&] {
    auto cb = std::exchange(f.commandBuffer, queue_->makeCommandBuffer());
    cb->addCompletedHandler([recycle = std::move(f.recycle), pool = pool_.weak_from_this()](CommandBuffer&) mutable {
      TexturePool::recycleInto(pool, recycle);
    });
    f.recycle.clear();
    cb->commit();
    cb->waitUntilCompleted();
    return cb->status() != CommandBufferStatus::error;
  };
  if (shouldStop)
    f.betweenPasses = [&]() -> CommandBuffer* {
      if (!finishEncoded()) f.broken = Frame::Break::failed;
      else if (shouldStop()) f.broken = Frame::Break::stopped;
      return f.broken == Frame::Break::none ? f.commandBuffer.get() : nullptr;
    };

  const std::size_t stageBytes =
      static_cast<std::size_t>(r.source->width()) * r.source->height() * bytesPerPixel(PixelFormat::rgba16Float);
  const auto photoBytes = static_cast<std::uint64_t>(memory_.photoBytes());
  for (std::size_t i = next; i < plan.size(); ++i) {
    if (f.acquiredBytes + stageBytes > photoBytes) return fail();
    auto out = pool_.acquire(r.source->width(), r.source->height(), PixelFormat::rgba16Float, kStageUsage,
                             StorageMode::privateStorage);
    if (!out) return fail();
    f.acquiredBytes += stageBytes;
    if (!encodeStage(f, plan[i].stage, current, out)) {
      pool_.recycle(std::move(out));  // never written, never cached
      return fail();
    }
    if (f.broken != Frame::Break::none) {
      // Broken off between passes: the GPU is done with what was encoded,
      // and the half-filtered output is never cached.
      f.recycle.push_back(std::move(out));
      TexturePool::recycleInto(pool_.weak_from_this(), f.recycle);
      return f.broken == Frame::Break::failed ? fail() : false;
    }
    auto it = caches_.find(plan[i].stage);
    if (it != caches_.end()) f.recycle.push_back(std::move(it->second.texture));
    caches_[plan[i].stage] = CacheEntry{plan[i].key, out, ++memory_.useCounter};
    f.stored.push_back(plan[i].stage);
    ++stats_.executed[plan[i].stage];
    current = out;
    if (shouldStop) {
      // The stage is finished before the question: what it stored is rendered.
      if (!finishEncoded()) return fail();
      f.stored.clear();
      if (shouldStop()) return false;
    }
  }

  // Finishing. The mask overlay's weight is computed over the local pass's
  // input, so its range limits see what the adjustment sees.
  std::vector<std::pair<std::uint64_t, std::pair<int, int>>> masksInUse;
  const auto maskSize = StageMath::maskSize(r.source->width(), r.source->height());
  for (const LocalAdjustment& a : f.local) masksInUse.push_back({a.maskFingerprint(), maskSize});
  std::optional<OverlayDraw> overlay;
  if (r.maskOverlay) {
    const auto& masks = r.recipe.masks;
    auto shown = std::find_if(masks.begin(), masks.end(),
                              [&](const LocalAdjustment& a) { return a.id == r.maskOverlay->maskID; });
    if (shown != masks.end()) {
      const LocalAdjustment a = shown->clamped();
      masksInUse.push_back({a.maskFingerprint(), maskSize});
      std::shared_ptr<Texture> preLocal = current;
      if (plan.back().stage == PipelineStage::local && plan.size() >= 2) {
        auto before = caches_.find(plan[plan.size() - 2].stage);
        if (before != caches_.end() && before->second.key == plan[plan.size() - 2].key)
          preLocal = before->second.texture;
      }
      auto weight = local_->encodeMaskWeight(*f.commandBuffer, a, preLocal, f.recycle);
      if (!weight) return fail();
      f.recycle.push_back(weight);
      overlay = OverlayDraw{weight, overlayUniforms(*r.maskOverlay)};
    }
  }
  masks_->prune(masksInUse);

  std::optional<ViewContext> view = makeViewContext(*f.commandBuffer, *view_, r.viewport, r.display, r.recipe, current,
                                                    r.width, r.height, plan.back().stage, plan.back().key);
  memory_.finalStage = plan.back().stage;
  const auto [allowance, unlimited] =
      enforceMemoryBudget(plan.back().stage, view && view->chain != nullptr, f.keepAlive);
  const int viewStatus = encodeViewPass(*f.commandBuffer, *view_, view, current, r.recipe, r.source->width(),
                                        r.source->height(), r.pass, r.overlays, overlay);
  if (viewStatus == 0 || (viewStatus == 2 && !encodeGeometryPass(f, current, overlay))) return fail();
  ++stats_.executed[PipelineStage::geometryOutput];
  ++stats_.frames;
  if (r.drawable) f.commandBuffer->present(*r.drawable);

  const std::string tag = r.tag.value_or(r.viewport ? "viewport" : "frame");
  Perf::recordDuration("render.encode", tag, static_cast<double>(monotonicNanos() - start) / 1e9);

  f.commandBuffer->addCompletedHandler(
      [recycle = std::move(f.recycle), keepAlive = std::move(f.keepAlive), pool = pool_.weak_from_this(),
       unlimited = unlimited, allowance = allowance, tag, completion = r.completion](CommandBuffer& cb) mutable {
        if (auto p = pool.lock()) {
          for (auto& t : recycle) p->recycle(std::move(t));
          if (!unlimited) p->trim(allowance);
        }
        recycle.clear();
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
  view_->dropMipChain();
  local_->dropPyramid(recycle);
  masks_->purge();
  ++stats_.cachePurges;
  if (recycle.empty()) return;
  // Returned only after every command buffer committed before has completed.
  auto cb = queue_->makeCommandBuffer();
  cb->addCompletedHandler([recycle = std::move(recycle), pool = pool_.weak_from_this()](CommandBuffer&) mutable {
    TexturePool::recycleInto(pool, recycle);
  });
  cb->commit();
}

void RecipeRuntime::setProfileStore(std::optional<ProfileStore> store) {
  optical_.setStore(std::move(store));
  purgeCaches();
}

void RecipeRuntime::reloadProfiles() {
  optical_.clearLooks();
  purgeCaches();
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
