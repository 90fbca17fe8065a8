// render/recipe_runtime.h: the per-engine state behind a frame, and the stage pipeline.
//
// A frame turns the recipe into a plan of GPU stages, each with a 64-bit
// cache key from the recipe's stage fingerprints; resumes from the deepest
// stage whose cached texture still carries its key; encodes only the stages
// after it into pooled RGBA16F textures of the source's size; then draws
// the result through the output pass (geometry, sharpening, vignette,
// grain, view aids) into the caller's pass, with the mask overlay of one
// local adjustment over it when asked, and commits. Cached masks that no
// active adjustment or overlay of the frame uses are dropped. So a change of, say,
// the tone settings re-runs the tone stage and what follows, and white
// balance comes from the cache.
//
// Plan, in execution order:
//   highlightRecovery     highlightRecovery > 0 and a highlight-preserving source; key sourceFingerprint
//   denoise               a denoised texture of the source's size and detail.denoise > 0
//   whiteBalanceExposure  unless profile or toneColor follows at once (below); key fingerprint(whiteBalance)
//   lens                  an active lens correction; key fingerprint(lens)
//   noiseReduction        luma or chroma noise reduction > 0; key fingerprint(detail)
//   spots                 any active spot; key fingerprint(spots)
//   profile               a non-neutral profile whose look resolves; key fingerprint(profile)
//   toneColor             any tone or colour step turned on; key fingerprint(toneColor)
//   clarity               clarity, texture or dehaze not 0; key fingerprint(clarity)
//   local                 any active local adjustment; key fingerprint(local) ^ pending-bitmap salt
// A stage whose settings are neutral is not run. When profile, toneColor or
// noiseReduction (whose first pass reads the input's own format) comes
// right after white balance, that stage multiplies its input by the white
// balance and exposure as it reads it (the same multiply, clamped the same
// way), so on llvmpipe an exposure change costs one full-size pass fewer;
// its key covers white balance, so nothing is lost to the cache.
// The source's colour facts (camera matrix, neutral, float or not) come from
// `optical()`, where whoever builds a source registers them.
// When denoise is planned, the keys after it also carry its key: the
// recipe alone cannot tell whether a denoised image was used.
//
// A frame of another source than the last starts afresh: the stage outputs
// and the view's mip chain of the last source are dropped, since their keys
// come from the recipe alone.
//
// A frame either commits (true; the completion runs once with the GPU time)
// or fails (false; nothing committed, completion never called). A failed
// frame drops every cache entry it stored, so no later frame resumes from a
// texture that was never rendered. Frames of one runtime are strictly
// sequential (one lock held for the whole encoding); the completion runs on
// the render thread and returns the frame's textures to the pool.
//
// Example:
//   RenderRequest r{.source = src, .recipe = recipe, .pass = {target}, .width = 640, .height = 480};
//   bool ok = engine->render(r);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/command_buffer.h"
#include "recipe/edit_recipe.h"
#include "recipe/viewport_mapping.h"
#include "render/clarity_stage.h"
#include "render/local_stage.h"
#include "render/display_transform.h"
#include "render/mask_overlay.h"
#include "render/mask_stage.h"
#include "render/optical_stages.h"
#include "render/shader_library.h"
#include "render/tone_color_stage.h"
#include "render/texture_pool.h"

namespace zelto {

/// Stages of the render pipeline. Declaration order is not execution order.
enum class PipelineStage {
  denoise,
  highlightRecovery,
  lens,
  profile,
  whiteBalanceExposure,
  noiseReduction,
  spots,
  toneColor,
  clarity,
  local,
  maskGeneration,
  localPyramid,
  geometryOutput,
};
inline constexpr int kPipelineStageCount = 13;
/// The case's name ("whiteBalanceExposure").
const char* toString(PipelineStage s);
/// The stage of that exact name; none for any other text.
std::optional<PipelineStage> pipelineStageFromString(std::string_view text);

struct RenderStats {
  std::map<PipelineStage, std::int64_t> executed;  // how often each stage was encoded
  std::map<PipelineStage, std::int64_t> reused;    // how often a frame resumed from its cached texture
  std::int64_t frames = 0;                         // committed frames
  std::int64_t textureAllocations = 0;             // textures the pool created
  std::int64_t cacheEvictions = 0;
  std::int64_t cachePurges = 0;
  std::int64_t partialFrames = 0;                  // frames whose noise reduction filtered the shown part alone

  std::int64_t totalExecuted() const;
  std::int64_t totalReused() const;
  bool operator==(const RenderStats&) const = default;
};

/// View aids of the output pass.
struct ViewOverlays {
  bool clipping = false;          // paints clipped highlights red and crushed shadows blue
  bool focusPeaking = false;      // paints sharp edges green
  float peakingThreshold = 0.1f;  // gradient of sqrt luminance; sent clamped to 0.01...0.5
  static ViewOverlays none() { return {}; }
  bool operator==(const ViewOverlays&) const = default;
};

struct RenderRequest {
  std::shared_ptr<Texture> source;    // the demosaiced photo
  std::shared_ptr<Texture> denoised;  // used only when its size equals the source's
  EditRecipe recipe;
  RenderPassDescriptor pass;          // target of the output pass
  std::optional<Drawable> drawable;   // presented after the output pass
  double width = 0;                   // target size in pixels
  double height = 0;
  ViewOverlays overlays;
  std::optional<MaskOverlay> maskOverlay;    // one local adjustment's mask shown over the image; none for export
  std::optional<Viewport> viewport;          // zoom and pan of an interactive view; absent: the whole image
  std::optional<DisplayTransform> display;   // colour management of the target; absent: sRGB
  std::optional<std::string> tag;     // timing tag; absent: "frame", or "viewport" with a viewport
  std::function<void(double)> completion;  // GPU time in seconds, on the render thread
  /// Only what `viewport` shows need be right (a drag's frame zoomed in on
  /// a large photo): when every stage after noise reduction reads pixel by
  /// pixel and the view shows the photo in part, noise reduction filters
  /// the shown part (with the reach of the view's filter) alone, unless the
  /// whole photo's is in the cache. The stage cache keys what it stores by
  /// that part.
  bool visibleOnly = false;
};

struct OutUniforms;
class NoiseReductionKernels;
class ViewPass;

/// What the engine's GPU caches hold: bytes, except the stage count.
struct MemoryFootprint {
  std::int64_t stageOutputs = 0;  // textures of the stage cache
  std::int64_t stageCount = 0;    // entries of the stage cache
  std::int64_t masks = 0;         // local-adjustment masks
  std::int64_t pyramids = 0;      // the clarity pyramid's textures
  std::int64_t prefilter = 0;     // the view's mip chain
  std::int64_t displayLUTs = 0;   // the view's display lookup textures
  std::int64_t pooled = 0;        // free textures of the pool
  std::int64_t budget = INT64_MAX;

  /// Every byte count summed (not stageCount, not budget).
  std::int64_t total() const;
  /// Bytes a frame of w x h may need: ten cached full-size stage outputs at
  /// 8 bytes a pixel (every stage but mask generation, the local pyramid and
  /// the output), a half-size image with its mip chain and one more.
  static std::int64_t estimate(std::int64_t width, std::int64_t height);
  bool operator==(const MemoryFootprint&) const = default;
};

struct MemoryRuntimeState {
  std::int64_t budget = INT64_MAX;          // INT64_MAX: none
  std::int64_t photoAllowance = 0;          // below budget: the budget
  std::uint64_t useCounter = 0;             // stamps cache entries' last use
  std::optional<PipelineStage> finalStage;  // last stage of the latest frame, spared by a warning
  std::int64_t evictions = 0;               // stage outputs evicted to meet the budget
  std::int64_t purges = 0;                  // memory-pressure purges

  /// What the photo being edited may take: the larger of its allowance and the budget.
  std::int64_t photoBytes() const { return photoAllowance > budget ? photoAllowance : budget; }
};

/// The output pass's uniforms for `recipe` over a source of sw x sh drawn
/// into a target of W x H: the output geometry and finishing of the recipe,
/// the aspect-fit scale of the natural output size, the overlays' flags and
/// the peaking threshold clamped to 0.01...0.5 (NaN: 0.1).
OutUniforms outUniforms(const EditRecipe& recipe, int sw, int sh, double W, double H, const ViewOverlays& overlays);

class RecipeRuntime {
 public:
  /// Compiles the stage kernels. Throws RenderError::shaderCompilation.
  /// AI mask bitmaps come from MaskBitmapRegistry::shared().
  RecipeRuntime(std::shared_ptr<Device> device, std::shared_ptr<CommandQueue> queue, const ShaderLibrary& library,
                TexturePool& pool, PixelFormat defaultFormat);
  ~RecipeRuntime();

  /// Source colour facts, optical kernels and camera-profile looks.
  OpticalStages& optical() { return optical_; }
  /// Sets the user's profile library (none: user profiles give no look),
  /// forgets every resolved look and purges the stage caches.
  void setProfileStore(std::optional<ProfileStore> store);
  /// Forgets every resolved look and purges the stage caches.
  void reloadProfiles();

  /// Encodes and commits one frame; false when it failed (see the file comment).
  bool render(const RenderRequest& request);
  /// The same frame, each stage committed and finished on its own, asking
  /// `shouldStop` after each, and between noise reduction's passes: true
  /// abandons the frame (false; nothing more is committed and the
  /// completion is never called), the stages that finished keep their cache
  /// entries and a stage stopped between passes stores nothing, so a long
  /// render of a large source gives way to newer work within one pass of
  /// noise reduction or one other stage. Call it off the render thread.
  bool render(const RenderRequest& request, const std::function<bool()>& shouldStop);
  /// Makes one free texture of a stage over a width x height source in the
  /// pool unless there is one, so that the first frame of a new source
  /// finds it; false when it cannot be made. Blocks while it is made.
  bool reserveStageTexture(int width, int height);
  /// Drops every cached stage texture and the view's mip chain; the textures
  /// return to the pool once the GPU has finished the work committed before.
  void purgeCaches();
  RenderStats stats() const;
  void resetStats();
  /// Bytes the caches may hold. Setting it (negative counts as 0)
  /// enforces it at once. No budget at first.
  void setMemoryBudget(std::int64_t bytes);
  std::int64_t memoryBudget() const;
  /// Bytes the photo being edited may take: its source, and the textures one
  /// frame acquires (beyond it the frame fails). Never below the budget, so
  /// that a photo larger than the caches still renders; what the caches keep
  /// after the frame stays held to the budget.
  void setPhotoAllowance(std::int64_t bytes);
  std::int64_t photoAllowance() const;
  MemoryFootprint memoryFootprint() const;
  MemoryRuntimeState memoryState() const;
  /// Drops every cached stage output but the latest frame's final one (all
  /// of them and the cached source when `critical`), the view's mip chain
  /// and lookup textures, and empties the pool, again once the GPU work
  /// committed before has finished.
  void relieveMemoryPressure(bool critical);
  /// The view pass's state: mip chain, pipelines, lookup textures.
  ViewPass& view() const { return *view_; }
  /// Output pipelines built so far: one per target pixel format and set of
  /// finishing steps in use (sharpening, vignette, grain, peaking, clipping).
  std::size_t outPipelineCount() const;

 private:
  struct CacheEntry {
    std::uint64_t key = 0;
    std::shared_ptr<Texture> texture;
    std::uint64_t lastUse = 0;
  };
  struct Frame;
  std::shared_ptr<RenderPipeline> outPipeline(PixelFormat f, const OutUniforms& u);
  // The tone and colour kernel holding only the steps `u` turns on, with the
  // white-balance read when asked; nullptr when it does not compile.
  std::shared_ptr<ComputePipeline> toneColorPipeline(const StageBUniforms& u, bool whiteBalance);
  bool encodeStage(Frame& f, PipelineStage stage, const std::shared_ptr<Texture>& in,
                   const std::shared_ptr<Texture>& out);
  bool encodeGeometryPass(Frame& f, const std::shared_ptr<Texture>& image, const std::optional<OverlayDraw>& overlay);
  MemoryFootprint footprintLocked() const;
  /// With the lock held: trims the pool, then evicts stage outputs other
  /// than `keep`'s, least recently used first, then (unless protected) the
  /// mip chain, until the footprint fits the budget. Removed textures go to
  /// `release`. Returns the bytes the pool may keep and whether there is no budget.
  std::pair<std::size_t, bool> enforceMemoryBudget(std::optional<PipelineStage> keep, bool protectMipChain,
                                                   std::vector<std::shared_ptr<Texture>>& release);

  std::shared_ptr<Device> device_;
  std::shared_ptr<CommandQueue> queue_;
  const ShaderLibrary& library_;
  TexturePool& pool_;
  PixelFormat defaultFormat_;
  std::shared_ptr<ComputePipeline> stageA_, denoiseMix_, spots_;
  std::unique_ptr<NoiseReductionKernels> nr_;
  std::map<std::string, std::shared_ptr<ComputePipeline>, std::less<>> toneColorPipelines_;
  ClarityKernels clarity_;
  OpticalStages optical_;
  std::unique_ptr<MaskBuilder> masks_;
  std::unique_ptr<LocalPass> local_;

  mutable std::mutex lock_;
  std::map<std::pair<PixelFormat, unsigned>, std::shared_ptr<RenderPipeline>> outPipelines_;
  std::map<PixelFormat, std::shared_ptr<RenderPipeline>> overlayPipelines_;
  std::shared_ptr<Texture> cacheSource_;
  std::map<PipelineStage, CacheEntry> caches_;
  RenderStats stats_;
  MemoryRuntimeState memory_;
  std::unique_ptr<ViewPass> view_;
};

}  // namespace zelto
