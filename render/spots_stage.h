// render/spots_stage.h: the spot removal stage (`spots`).
//
// Kernel `stage_spots` in render/shaders/spots.glsl; C++ reference in
// render/spots_stage_test.cpp. All patches are applied in one pass; at
// most `kMaxSpots` reach the kernel (each work group keeps a 64-bit set of
// the spots that reach its tile), later ones are ignored, and the storage
// block holds exactly the spots sent, so a longer list never reads beyond it.
//
// Example:
//   encodeSpots(*cb, kernel, in, out, recipe.activeSpots());
#pragma once

#include <memory>
#include <vector>

#include "platform/gpu/command_buffer.h"
#include "recipe/heal_spot.h"

namespace zelto {

inline constexpr std::size_t kMaxSpots = 64;

namespace StageMath {
// Mirrors `SpotParams` in render/shaders/spots.glsl (std140).
struct SpotGPU {
  float pos[4] = {};    // target x, y; source x, y; stage-input pixels
  float shape[4] = {};  // radius >= 1 px, feather 0...1, opacity 0...1, mode 0 heal / 1 clone
  bool operator==(const SpotGPU&) const = default;
};
static_assert(sizeof(SpotGPU) == 32);
/// The patch of `s` on a W x H stage input; non-finite values count as 0.
SpotGPU spot(const HealSpot& s, int width, int height);
}  // namespace StageMath

/// Encodes `stage_spots` over `out` with the first kMaxSpots of `spots`.
void encodeSpots(CommandBuffer& cb, const std::shared_ptr<ComputePipeline>& kernel, const std::shared_ptr<Texture>& in,
                 const std::shared_ptr<Texture>& out, const std::vector<HealSpot>& spots);

}  // namespace zelto
