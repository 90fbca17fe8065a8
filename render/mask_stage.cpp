/*
 * Builds the selection mask of a local adjustment by recording GPU work, and keeps the result for
 * later frames. A request is first looked up by fingerprint and mask size; on a miss the base
 * shape is drawn if needed, then the components are folded in one after another, each into a fresh
 * texture. Superseded textures go to the caller's in-flight list, since recorded commands still
 * read them, while the cache holds the final one. A shape still waiting for its bitmap clears a
 * flag that keeps the whole mask out of the cache.
 */
#include "render/mask_stage.h"

#include <algorithm>
#include <cmath>

#include "render/look_math.h"

namespace zelto {

// A 6000 x 4000 input gives s = 0.6827 and a 4096 x 2731 mask. The lower bound of 1 matters for
// strips such as 10000 x 1, whose short side would round to 0.
std::pair<int, int> StageMath::maskSize(int w, int h) {
  const int longer = std::max(w, h);
  if (longer <= 4096) return {w, h};
  const double s = 4096.0 / longer;
  return {std::max(1, static_cast<int>(std::lround(w * s))), std::max(1, static_cast<int>(std::lround(h * s)))};
}

MaskShapeGPU StageMath::maskShape(const LocalShape& s, int W, int H) {
  MaskShapeGPU g;
  // Radii scale by the longer side on both axes, so equal radii stay a circle: 0.25 and 0.25 on
  // 4000 x 3000 are both 1000 pixels. Positions scale by their own axis.
  const float M = static_cast<float>(std::max(W, H));
  if (const auto* l = s.as<LinearGradient>()) {
    g.p[0] = finite0(l->start.x) * W, g.p[1] = finite0(l->start.y) * H;
    g.p[2] = finite0(l->end.x) * W, g.p[3] = finite0(l->end.y) * H;
    g.q[0] = std::clamp(finite0(l->feather), 0.0f, 1.0f);
  } else if (const auto* r = s.as<RadialGradient>()) {
    g.p[0] = finite0(r->center.x) * W, g.p[1] = finite0(r->center.y) * H;
    g.p[2] = finite0(r->radiusX) * M, g.p[3] = finite0(r->radiusY) * M;
    const float a = finite0(r->angle) * 3.1415925f / 180;
    g.q[0] = std::cos(a), g.q[1] = std::sin(a), g.q[2] = std::clamp(finite0(r->feather), 0.0f, 1.0f);
    g.q[3] = r->invert ? 1 : 0;
    g.type = 1;
  } else {
    g.rasterized = true;
  }
  return g;
}

MaskBuilder::MaskBuilder(std::shared_ptr<Device> device, const ShaderLibrary& library, TexturePool& pool,
                         MaskBitmapLookup lookup)
    : device_(std::move(device)), pool_(pool), lookup_(std::move(lookup)) {
  shape_ = library.computePipeline(*device_, "mask_shape");
  brush_ = library.computePipeline(*device_, "mask_brush");
  bitmap_ = library.computePipeline(*device_, "mask_bitmap");
  combine_ = library.computePipeline(*device_, "mask_combine");
  combinePair_ = library.computePipeline(*device_, "mask_combine_pair");
}

// Render target usage is needed because clear() attaches the mask as a colour target; the kernels
// need shader write.
std::shared_ptr<Texture> MaskBuilder::newMask(int w, int h, PixelFormat format) {
  return pool_.acquire(w, h, format, usageShaderRead | usageShaderWrite | usageRenderTarget,
                       StorageMode::privateStorage);
}

// Asking also uploads: the first successful call creates and caches the texture, and later calls
// answer from the cache without consulting the lookup.
bool MaskBuilder::bitmapAvailable(std::string_view key) { return bitmapTexture(key) != nullptr; }

std::shared_ptr<Texture> MaskBuilder::bitmapTexture(std::string_view key) {
  if (key.empty()) return nullptr;
  if (auto it = bitmaps_.find(key); it != bitmaps_.end()) return it->second;
  if (!lookup_) return nullptr;
  std::optional<MaskBitmap> b = lookup_(key);
  // Beyond the largest texture side no GPU could hold it anyway.
  constexpr std::int64_t kMaxSide = 1 << 16;
  // The sides are bounded before they are multiplied, which keeps the product within a 64-bit
  // size_t. Refusals are not remembered, so the next call asks the lookup again.
  if (!b || b->width <= 0 || b->height <= 0 || b->width > kMaxSide || b->height > kMaxSide ||
      b->pixels.size() != static_cast<std::size_t>(b->width) * static_cast<std::size_t>(b->height))
    return nullptr;
  auto t = device_->makeTexture({PixelFormat::r8Unorm, static_cast<int>(b->width), static_cast<int>(b->height),
                                 usageShaderRead, StorageMode::shared});
  if (!t) return nullptr;
  t->replace(b->pixels.data(), static_cast<std::size_t>(b->width));
  bitmaps_.emplace(std::string(key), t);
  return t;
}

void MaskBuilder::clear(CommandBuffer& cb, const std::shared_ptr<Texture>& mask) {
  RenderPassDescriptor pass;
  pass.colorTexture = mask;
  pass.clearColor = {0, 0, 0, 0};
  cb.makeRenderEncoder(pass).endEncoding();
}

void MaskBuilder::combine(CommandBuffer& cb, const std::shared_ptr<Texture>& dst, const std::shared_ptr<Texture>& a,
                          const std::shared_ptr<Texture>& b, MaskCombineU u,
                          const std::shared_ptr<ComputePipeline>* kernel) {
  dispatchKernel(cb, kernel ? *kernel : combine_, dst->width(), dst->height(), [&](ComputeEncoder& e) {
    e.setTexture(dst, 0);
    e.setTexture(a, 1);
    e.setTexture(b, 2);
    e.setBytes(&u, sizeof u, 0);
  });
}

std::shared_ptr<Texture> MaskBuilder::renderStrokes(CommandBuffer& cb, const BrushShape& brush, int W, int H,
                                                    std::vector<std::shared_ptr<Texture>>& inFlight) {
  std::shared_ptr<Texture> current;  // the mask so far; none until a stroke is drawn
  for (const BrushStroke& given : brush.strokes) {
    // The negated test also rejects a NaN flow, which `flow <= 0` would let through.
    if (given.points.empty() || !(given.flow > 0)) continue;
    if (given.erase && !current) continue;  // nothing to erase yet
    BrushStroke s = given;
    if (static_cast<std::int64_t>(s.points.size()) > BrushStroke::maxPoints) s.decimate(BrushStroke::maxPoints);
    BrushU u;
    u.maskSize[0] = static_cast<float>(W), u.maskSize[1] = static_cast<float>(H);
    u.radius = finite0(s.radius) * std::max(W, H);
    u.feather = std::clamp(finite0(s.feather), 0.0f, 1.0f);
    u.flow = std::min(s.flow, 1.0f);
    // The buffer has a fixed size of 512 x, y pairs. The count passed beside it tells the kernel
    // how many are real, as the zeros after them look like points at the origin.
    std::vector<float> pts(1024, 0.0f);
    const int n = static_cast<int>(std::min<std::size_t>(s.points.size(), 512));
    for (int i = 0; i < n; ++i) pts[i * 2] = finite0(s.points[i].x), pts[i * 2 + 1] = finite0(s.points[i].y);
    const std::int32_t count[4] = {n, 0, 0, 0};
    auto stroke = newMask(W, H);
    if (!stroke) return nullptr;
    dispatchKernel(cb, brush_, W, H, [&](ComputeEncoder& e) {
      e.setTexture(stroke, 0);
      e.setBytes(&u, sizeof u, 0);
      e.setBytes(pts.data(), pts.size() * sizeof(float), 1);
      e.setBytes(count, sizeof count, 2);
    });
    if (!current) {
      current = stroke;
      continue;
    }
    // Union (op 0: c + m (1 - c)) or erase (op 1: m (1 - c)) into a fresh mask.
    auto merged = newMask(W, H);
    // Both inputs join the list before the null check, so they are recycled even when no merged
    // texture can be had. With mask 0.4 and stroke 0.5, union gives 0.5 + 0.4 x 0.5 = 0.7 and
    // erase gives 0.4 x 0.5 = 0.2.
    inFlight.push_back(stroke);
    inFlight.push_back(current);
    if (!merged) return nullptr;
    combine(cb, merged, current, stroke, {s.erase ? 1 : 0, 0, 0, 0});
    current = merged;
  }
  if (!current) {
    current = newMask(W, H);
    if (current) clear(cb, current);
  }
  return current;
}

std::shared_ptr<Texture> MaskBuilder::renderShape(CommandBuffer& cb, const LocalShape& s, int W, int H, int srcW,
                                                  int srcH, bool& cacheable,
                                                  std::vector<std::shared_ptr<Texture>>& inFlight) {
  // Strokes acquire their own textures, so they branch off before the mask below is taken, which
  // would otherwise go unused.
  if (const auto* b = s.as<BrushShape>()) return renderStrokes(cb, *b, W, H, inFlight);
  auto mask = newMask(W, H);
  if (!mask) return nullptr;
  const MaskShapeGPU g = StageMath::maskShape(s, srcW, srcH);
  if (!g.rasterized) {
    MaskShapeU u;
    std::copy(std::begin(g.p), std::end(g.p), u.p);
    std::copy(std::begin(g.q), std::end(g.q), u.q);
    u.srcSize[0] = static_cast<float>(srcW), u.srcSize[1] = static_cast<float>(srcH);
    u.type = g.type;
    dispatchKernel(cb, shape_, W, H, [&](ComputeEncoder& e) {
      e.setTexture(mask, 0);
      e.setBytes(&u, sizeof u, 0);
    });
    return mask;
  }
  const auto* ai = s.as<AIShape>();
  auto bitmap = ai ? bitmapTexture(ai->blob) : nullptr;
  if (!bitmap) {
    if (ai) cacheable = false;  // retried every frame until the bitmap exists
    clear(cb, mask);
    return mask;
  }
  // `ai` is non-null here, because a bitmap is looked up only for an AI shape.
  const MaskBitmapU u{std::clamp(finite0(ai->feather), 0.0f, 1.0f), std::clamp(finite0(ai->expand), -1.0f, 1.0f),
                      ai->invert ? 1.0f : 0.0f, 0};
  dispatchKernel(cb, bitmap_, W, H, [&](ComputeEncoder& e) {
    e.setTexture(mask, 0);
    e.setTexture(bitmap, 1);
    e.setBytes(&u, sizeof u, 0);
  });
  return mask;
}

std::shared_ptr<Texture> MaskBuilder::maskTexture(CommandBuffer& cb, const LocalAdjustment& a, int width, int height,
                                                  std::vector<std::shared_ptr<Texture>>& inFlight) {
  const auto [w, h] = StageMath::maskSize(width, height);
  // The key holds the reduced size: an 8192 x 4096 input is stored under 4096 x 2048, and prune()
  // must be given that size to keep it.
  const Key key{a.maskFingerprint(), w, h};
  if (auto it = cache_.find(key); it != cache_.end()) {
    ++reused_;
    return it->second;
  }
  // Every texture taken here joins `inFlight` once superseded, so a failure
  // part way leaves nothing to release beyond what the frame recycles.
  bool cacheable = true;
  // Over the range, the pair starts from the whole photo and from nothing,
  // so the base shape (the empty brush) is not drawn.
  const bool pair = a.combinesOverRange();
  std::shared_ptr<Texture> mask;
  if (!pair) {
    mask = renderShape(cb, a.shape, w, h, width, height, cacheable, inFlight);
    if (!mask) return nullptr;
  }
  for (std::size_t i = 0; i < std::min(a.components.size(), MaskComponent::maxPerMask); ++i) {
    const MaskComponent& c = a.components[i];
    if (mask) inFlight.push_back(mask);
    auto part = renderShape(cb, c.shape, w, h, width, height, cacheable, inFlight);
    if (!part) return nullptr;
    inFlight.push_back(part);
    auto next = newMask(w, h, pair ? PixelFormat::rg16Float : PixelFormat::r16Float);
    if (!next) return nullptr;
    // In pair mode the first component has no mask before it: `first` = 1 makes the kernel start
    // from (1, 0), and `part` is bound twice merely to fill texture slot 1. From the second
    // component on, `first` is 0 and the running pair is read.
    const MaskCombineU u{static_cast<std::int32_t>(c.op), c.invert ? 1 : 0, mask ? 0 : 1, 0};
    combine(cb, next, mask ? mask : part, part, u, pair ? &combinePair_ : nullptr);
    mask = next;
  }
  // The entry is stored when its commands are recorded, not when the GPU has run them. It stays
  // out of `inFlight`, or the frame would recycle a texture the cache still hands out.
  if (cacheable) {
    cache_.emplace(key, mask);
    ++executed_;
  } else {
    inFlight.push_back(mask);
  }
  return mask;
}

void MaskBuilder::prune(const std::vector<std::pair<std::uint64_t, std::pair<int, int>>>& keep) {
  for (auto it = cache_.begin(); it != cache_.end();) {
    const bool kept = std::any_of(keep.begin(), keep.end(), [&](const auto& k) {
      return k.first == it->first.hash && k.second.first == it->first.w && k.second.second == it->first.h;
    });
    if (kept) {
      ++it;
    } else {
      pool_.recycle(it->second);
      it = cache_.erase(it);
    }
  }
}

std::int64_t MaskBuilder::cachedBytes() const {
  std::int64_t bytes = 0;
  for (const auto& [k, t] : cache_) bytes += static_cast<std::int64_t>(t->allocatedSize());
  for (const auto& [k, t] : bitmaps_) bytes += static_cast<std::int64_t>(t->allocatedSize());
  return bytes;
}

// Only masks go back to the pool, where they came from; bitmap textures were made directly by the
// device and are simply released.
void MaskBuilder::purge() {
  for (auto& [k, t] : cache_) pool_.recycle(t);
  cache_.clear();
  bitmaps_.clear();
}

}  // namespace zelto
