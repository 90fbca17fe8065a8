// render/optical_stages.h: facts about the RAW sources, the optical kernels,
// the camera-profile look cache, and the highlight recovery stage.
//
// A source texture does not carry the camera matrix it was made with, the
// camera neutral or whether it holds unclipped half floats with clip flags
// in alpha (bit 1 red, 2 green, 4 blue); `OpticalStages` keeps those facts
// per source texture without keeping the texture alive. It also builds the
// pipelines of `stage_highlight_recovery`, `stage_lens` and `stage_profile`
// (render/shaders/optical.glsl) and of the highlight-preserving demosaic
// (render/demosaic.h) on first use, and caches the looks camera
// profiles resolve to (render/profile_stage.h). One per recipe runtime;
// every member may be called from any thread.
//
// Highlight recovery rebuilds the clipped camera channels of a pixel from
// the colour ratios of unclipped neighbours at two scales, weighted by
// distance and by how well the neighbour's unclipped ratios agree; with
// no usable neighbour it falls back to a neutral guess. C++ reference in
// render/optical_stages_test.cpp.
//
// Example:
//   optical.registerSource(texture, SourceColorInfo::fromMosaic(mosaic, false));
//   if (auto info = optical.info(texture); info && info->isFloat)
//     encodeHighlightRecovery(*cb, optical, device, texture, out, info->cameraToSRGB, 80);
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/gpu/command_buffer.h"
#include "profiles/profile_look.h"
#include "profiles/profile_store.h"
#include "recipe/profile_ref.h"
#include "render/shader_library.h"

namespace zelto {

struct RawMosaic;

struct SourceColorInfo {
  std::array<float, 9> cameraToSRGB{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
  std::array<float, 3> cameraNeutral{1, 1, 1};  // 1 / max(normalised multiplier, 1e-6) per channel
  bool isFloat = false;  // half floats with clip flags in alpha
  float baselineExposure = 0;  // EV added to the recipe's exposure (a DNG's BaselineExposure)
  /// The facts of `m` (a matrix of other than 9 values counts as the identity).
  static SourceColorInfo fromMosaic(const RawMosaic& m, bool isFloat);
  bool operator==(const SourceColorInfo&) const = default;
};

class OpticalStages {
 public:
  explicit OpticalStages(const ShaderLibrary& library) : library_(library) {}

  /// The pipeline of an optical kernel compiled with `defines`, built once
  /// per name and defines. Throws RenderError::shaderCompilation; nothing is
  /// stored then, so the next request tries again.
  std::shared_ptr<ComputePipeline> pipeline(std::string_view name, Device& device, std::string_view defines = {});

  /// Records the facts of a new source texture, replacing earlier ones.
  void registerSource(const std::shared_ptr<Texture>& texture, const SourceColorInfo& info);
  /// The facts of exactly this texture; none for an unregistered one, also
  /// when it reuses the address of a freed registered texture.
  std::optional<SourceColorInfo> info(const std::shared_ptr<Texture>& texture) const;
  std::size_t registeredCount() const;

  /// Sets the user's profile library and forgets every resolved look.
  void setStore(std::optional<ProfileStore> store);
  /// Forgets every resolved look (profiles on disk changed).
  void clearLooks();
  /// The look `ref` resolves to for a source of `neutral`: none without a
  /// source, for a built-in id without a look, a user profile without a
  /// store or one that cannot be read. Results, absences included, are
  /// cached by `lookKey`. Never throws.
  std::optional<ProfileLook> look(const ProfileRef& ref, std::optional<std::array<float, 3>> neutral);
  /// "user" or "builtin" | source id | neutral as "%.3f" joined by "," or "-"
  /// | the store's directory or "-".
  static std::string lookKey(const ProfileRef& ref, std::optional<std::array<float, 3>> neutral,
                             const std::optional<ProfileStore>& store);
  std::size_t cachedLookCount() const;

 private:
  struct Entry {
    std::weak_ptr<Texture> texture;
    SourceColorInfo info;
  };
  const ShaderLibrary& library_;
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<ComputePipeline>, std::less<>> states_;
  std::map<const Texture*, Entry> sources_;
  std::optional<ProfileStore> store_;
  std::map<std::string, std::optional<ProfileLook>> lookCache_;
};

// Mirrors `HRUniforms` in render/shaders/optical.glsl (std140).
struct HRUniforms {
  float mi0[4] = {}, mi1[4] = {}, mi2[4] = {};  // inverse of the camera matrix, rows
  float m0[4] = {}, m1[4] = {}, m2[4] = {};     // camera matrix, rows
  float amount = 0;                             // 0...1
  float pad0 = 0, pad1 = 0, pad2 = 0;
};
static_assert(sizeof(HRUniforms) == 112);
static_assert(offsetof(HRUniforms, m0) == 48);
static_assert(offsetof(HRUniforms, amount) == 96);

/// The uniforms for a camera matrix and a strength (0...100; NaN or at most
/// 0 gives amount 0, above 100 gives 1); none when the matrix is singular
/// or has other than 9 values.
std::optional<HRUniforms> highlightRecoveryUniforms(std::span<const float> cameraToSRGB, float strength);

/// Encodes `stage_highlight_recovery` from `in` into `out`; false, nothing
/// encoded, for a singular matrix or a kernel that cannot be built.
bool encodeHighlightRecovery(CommandBuffer& cb, OpticalStages& optical, Device& device,
                             const std::shared_ptr<Texture>& in, const std::shared_ptr<Texture>& out,
                             std::span<const float> cameraToSRGB, float strength);

}  // namespace zelto
