/*
 * Packs the spots of a recipe into pixel-space records and runs them through one compute dispatch.
 * encodeSpots fills the array with StageMath::spot, which scales by the input texture, while the
 * dispatch covers the output texture.
 */
#include "render/spots_stage.h"

#include <algorithm>
#include <cstdint>

#include "render/look_math.h"

namespace zelto {

StageMath::SpotGPU StageMath::spot(const HealSpot& s, int w, int h) {
  SpotGPU g;
  g.pos[0] = finite0(s.center.x) * w;
  g.pos[1] = finite0(s.center.y) * h;
  g.pos[2] = finite0(s.source.x) * w;
  g.pos[3] = finite0(s.source.y) * h;
  // The radius is a fraction of the longer side. 0.0001 on 64 x 48 gives 0.0064 pixels and is
  // raised to 1.
  g.shape[0] = std::max(finite0(s.radius) * std::max(w, h), 1.0f);
  g.shape[1] = std::clamp(finite0(s.feather), 0.0f, 1.0f);
  g.shape[2] = std::clamp(finite0(s.opacity) / 100, 0.0f, 1.0f);
  g.shape[3] = s.mode == SpotMode::clone ? 1 : 0;
  return g;
}

void encodeSpots(CommandBuffer& cb, const std::shared_ptr<ComputePipeline>& kernel, const std::shared_ptr<Texture>& in,
                 const std::shared_ptr<Texture>& out, const std::vector<HealSpot>& spots) {
  const std::int32_t count = static_cast<std::int32_t>(std::min(spots.size(), kMaxSpots));
  // Storage blocks must not be empty: one unused entry when there is no spot.
  std::vector<StageMath::SpotGPU> params(static_cast<std::size_t>(std::max(count, 1)));
  for (std::int32_t i = 0; i < count; ++i) params[i] = StageMath::spot(spots[i], in->width(), in->height());
  dispatchKernel(cb, kernel, out->width(), out->height(), [&](ComputeEncoder& e) {
    e.setTexture(in, 0);
    e.setTexture(out, 1);
    e.setStorageBytes(params.data(), params.size() * sizeof params[0], 0);
    // Only this count tells no spot from one spot, since the array has one entry in both cases.
    const std::int32_t countBlock[4] = {count, 0, 0, 0};
    e.setBytes(countBlock, sizeof countBlock, 1);
  });
}

}  // namespace zelto
