// render/local_stage.h: the local adjustments pass (`local`) and the overlay weight.
//
// Kernels `stage_local` and `mask_weight` in render/shaders/local.glsl; the
// C++ reference is in render/local_stage_test.cpp. Active adjustments are
// applied in recipe order in batches of eight per dispatch, chained
// through pooled RGBA16F intermediates (9 adjustments: two dispatches, the
// first into an intermediate). Masks come from `MaskBuilder`
// (render/mask_stage.h); the clarity pyramid of the pass input is built
// only when some adjustment uses local contrast and is kept between frames
// under the key the caller gives.
//
// Example:
//   LocalPass local(device, library, pool, masks);
//   auto active = StageMath::activeLocalAdjustments(recipe);
//   auto recycle = local.encode(*cb, in, out, active, key);   // nullopt: the frame fails
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/command_buffer.h"
#include "recipe/edit_recipe.h"
#include "render/clarity_stage.h"
#include "render/mask_stage.h"

namespace zelto {

namespace StageMath {
// Mirrors `LocalMaskParams` in render/shaders/local.glsl (std140).
struct LocalMaskGPU {
  float wb[4] = {1, 1, 1, 0};  // multipliers (wb x 2^exposure); w = opacity 0...1
  float toneA[4] = {};         // blacks, shadows, highlights, whites (/100)
  float toneB[4] = {};         // contrast, vibrance, saturation (/100); w = flags 1|2|4|8
  float lc[4] = {};            // clarity, texture, dehaze (/100); w = flags: 1 shapes inverted,
                               // 2 range inverted, 4 components over the range
  float lum[4] = {};           // min, max, smoothness, on
  float col[4] = {};           // hue, tolerance, smoothness, on
  bool operator==(const LocalMaskGPU&) const = default;
};
static_assert(sizeof(LocalMaskGPU) == 96);

/// Enabled adjustments with opacity above 0, non-neutral settings, and an
/// inverted or non-empty mask, each in its render-safe form, recipe order.
std::vector<LocalAdjustment> activeLocalAdjustments(const EditRecipe& r);
LocalMaskGPU localMask(const LocalAdjustment& a);
std::array<float, 3> localWhiteBalance(const LocalSettings& s);
/// (AI shapes whose bitmap is not available) x 0x9e3779b97f4a7c15, wrapping.
std::uint64_t pendingBitmapSalt(const std::vector<LocalAdjustment>& list, MaskBuilder& masks);
}  // namespace StageMath

class LocalPass {
 public:
  /// Throws RenderError::shaderCompilation or textureCreation (dummy textures).
  LocalPass(std::shared_ptr<Device> device, const ShaderLibrary& library, TexturePool& pool, MaskBuilder& masks);

  /// Encodes every active adjustment from `in` into `out`; the textures to
  /// recycle once `cb` has completed, or nullopt when a mask, texture or the
  /// pyramid cannot be had.
  std::optional<std::vector<std::shared_ptr<Texture>>> encode(CommandBuffer& cb, const std::shared_ptr<Texture>& in,
                                                             const std::shared_ptr<Texture>& out,
                                                             const std::vector<LocalAdjustment>& active,
                                                             std::uint64_t key);
  /// The overlay weight of `a` (render-safe) over `reference`: an R16F
  /// texture of the mask size, which the caller recycles; nullptr on failure.
  std::shared_ptr<Texture> encodeMaskWeight(CommandBuffer& cb, const LocalAdjustment& a,
                                            const std::shared_ptr<Texture>& reference,
                                            std::vector<std::shared_ptr<Texture>>& inFlight);

  std::int64_t pyramidExecuted() const { return pyramidExecuted_; }
  std::int64_t pyramidReused() const { return pyramidReused_; }
  int lastDispatchCount() const { return lastDispatches_; }
  /// Drops the cached pyramid into `recycle`.
  void dropPyramid(std::vector<std::shared_ptr<Texture>>& recycle);
  /// Bytes held by the cached pyramid.
  std::int64_t pyramidBytes() const {
    std::int64_t bytes = 0;
    for (const auto& t : {pyramid_.fine, pyramid_.coarse}) {
      if (t) bytes += static_cast<std::int64_t>(t->allocatedSize());
    }
    return bytes;
  }

 private:
  /// `stage_local` for a batch: its count and the steps its adjustments
  /// use. Throws RenderError::shaderCompilation.
  std::shared_ptr<ComputePipeline> batchKernel(std::span<const StageMath::LocalMaskGPU> batch);

  std::shared_ptr<Device> device_;
  const ShaderLibrary& library_;
  TexturePool& pool_;
  MaskBuilder& masks_;
  ClarityKernels clarity_;
  std::map<std::string, std::shared_ptr<ComputePipeline>> batchKernels_;
  std::shared_ptr<ComputePipeline> weight_;
  std::shared_ptr<Texture> dummyMask_, dummyPyramid_;
  std::optional<std::uint64_t> pyramidKey_;
  ClarityPyramid pyramid_;
  std::int64_t pyramidExecuted_ = 0, pyramidReused_ = 0;
  int lastDispatches_ = 0;
};

}  // namespace zelto
