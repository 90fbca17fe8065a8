// render/mask_stage.h: local adjustment masks on the GPU, and their cache.
//
// Kernels `mask_shape`, `mask_brush`, `mask_bitmap` and `mask_combine` in
// render/shaders/masks.glsl; the C++ reference is in
// render/mask_stage_test.cpp. A mask is an R16F texture of
// StageMath::maskSize of the stage input: the adjustment's shape, then each
// component combined by add, subtract or intersect. A layer whose
// components combine over its range (LocalAdjustment::combinesOverRange)
// gets an RG16F mask instead: the components' result over the whole photo
// and over nothing, between which its range's weight chooses. Gradients are defined
// in stage-input pixels; brush points and AI bitmaps are normalised, so
// they do not depend on either size.
//
// `MaskBuilder` caches masks by (mask fingerprint, width, height). An AI
// shape whose bitmap is not available (yet) draws zero and makes its mask
// uncacheable, so it is rebuilt every frame until the bitmap arrives.
// Brush strokes are drawn as the maximum of soft capsules along their
// segments and merged by union (c + m (1 - c)) or erase (m (1 - c)); a
// stroke beyond BrushStroke::maxPoints is decimated to the cap first.
// Bitmaps whose byte count is not width x height are refused.
//
// Example:
//   MaskBuilder masks(device, library, pool, lookup);
//   std::vector<std::shared_ptr<Texture>> inFlight;
//   auto m = masks.maskTexture(*cb, adjustment.clamped(), 640, 480, inFlight);  // nullptr: failed
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gpu/command_buffer.h"
#include "recipe/local_adjustment.h"
#include "recipe/mask_bitmap.h"
#include "render/shader_library.h"
#include "render/texture_pool.h"

namespace zelto {

// Mirrors `MaskShapeU` in render/shaders/masks.glsl (std140).
struct MaskShapeU {
  float p[4] = {};  // linear: start x, y, end x, y; radial: centre x, y, radius x, y (pixels)
  float q[4] = {};  // linear: feather; radial: cos, sin of the angle, feather, invert
  float srcSize[2] = {1, 1};
  std::int32_t type = 0;  // 0 linear, 1 radial
  std::int32_t pad = 0;
};
static_assert(sizeof(MaskShapeU) == 48);
static_assert(offsetof(MaskShapeU, type) == 40);

// Mirrors `BrushU` in render/shaders/masks.glsl (std140).
struct BrushU {
  float maskSize[2] = {1, 1};  // mask pixels
  float radius = 1;            // mask pixels
  float feather = 0;           // 0...1
  float flow = 1;              // 0...1
  float pad0 = 0, pad1 = 0, pad2 = 0;
};
static_assert(sizeof(BrushU) == 32);

// Mirrors `MaskBitmapU` in render/shaders/masks.glsl (std140).
struct MaskBitmapU {
  float feather = 0;  // 0...1; above 0 blurs
  float expand = 0;   // -1...1
  float invert = 0;   // 1 inverts
  float pad = 0;
};
static_assert(sizeof(MaskBitmapU) == 16);

// Mirrors `MaskCombineU` in render/shaders/masks.glsl (std140).
struct MaskCombineU {
  std::int32_t op = 0;       // 0 add (union), 1 subtract, 2 intersect
  std::int32_t invertB = 0;  // 1 uses 1 - b
  std::int32_t first = 0;    // `mask_combine_pair`: 1 starts from (1, 0) instead of a
  std::int32_t pad1 = 0;
};
static_assert(sizeof(MaskCombineU) == 16);

struct MaskShapeGPU {
  float p[4] = {};
  float q[4] = {};
  std::int32_t type = 0;
  bool rasterized = false;  // brush and AI shapes, which mask_shape does not draw
};

namespace StageMath {
/// The image size, or both sides scaled so the longer is 4096 (rounded, >= 1).
std::pair<int, int> maskSize(int width, int height);
/// Gradient parameters of `s` on a W x H stage input.
MaskShapeGPU maskShape(const LocalShape& s, int width, int height);
}  // namespace StageMath

/// Supplies the bitmap of a blob key, or none while it does not exist.
using MaskBitmapLookup = std::function<std::optional<MaskBitmap>(std::string_view key)>;

class MaskBuilder {
 public:
  /// Throws RenderError::shaderCompilation.
  MaskBuilder(std::shared_ptr<Device> device, const ShaderLibrary& library, TexturePool& pool,
              MaskBitmapLookup lookup);

  /// The mask of `a` (its render-safe form) for a W x H stage input, cached
  /// by fingerprint and size; textures made only for this frame are
  /// appended to `inFlight` for recycling when the frame completes. nullptr
  /// when a texture cannot be had (what it took is released).
  std::shared_ptr<Texture> maskTexture(CommandBuffer& cb, const LocalAdjustment& a, int width, int height,
                                       std::vector<std::shared_ptr<Texture>>& inFlight);
  /// The R8 texture of an AI bitmap, uploaded once; none for an empty key,
  /// a missing bitmap or one whose byte count is not width x height.
  std::shared_ptr<Texture> bitmapTexture(std::string_view key);
  /// True when `key` names a bitmap the lookup can supply now.
  bool bitmapAvailable(std::string_view key);

  std::int64_t executed() const { return executed_; }  // masks built and cached
  std::int64_t reused() const { return reused_; }      // cache hits
  /// Drops every cached mask except those of `keep`, recycling them.
  void prune(const std::vector<std::pair<std::uint64_t, std::pair<int, int>>>& keep);
  /// Drops every cached mask and bitmap texture.
  void purge();
  /// Bytes held by cached masks and bitmap textures.
  std::int64_t cachedBytes() const;

 private:
  struct Key {
    std::uint64_t hash;
    int w, h;
    auto operator<=>(const Key&) const = default;
  };
  std::shared_ptr<Texture> newMask(int w, int h, PixelFormat format = PixelFormat::r16Float);
  std::shared_ptr<Texture> renderShape(CommandBuffer& cb, const LocalShape& s, int w, int h, int srcW, int srcH,
                                       bool& cacheable, std::vector<std::shared_ptr<Texture>>& inFlight);
  std::shared_ptr<Texture> renderStrokes(CommandBuffer& cb, const BrushShape& b, int w, int h,
                                         std::vector<std::shared_ptr<Texture>>& inFlight);
  void clear(CommandBuffer& cb, const std::shared_ptr<Texture>& mask);
  void combine(CommandBuffer& cb, const std::shared_ptr<Texture>& dst, const std::shared_ptr<Texture>& a,
               const std::shared_ptr<Texture>& b, MaskCombineU u,
               const std::shared_ptr<ComputePipeline>* kernel = nullptr);

  std::shared_ptr<Device> device_;
  TexturePool& pool_;
  MaskBitmapLookup lookup_;
  std::shared_ptr<ComputePipeline> shape_, brush_, bitmap_, combine_, combinePair_;
  std::map<Key, std::shared_ptr<Texture>> cache_;
  std::map<std::string, std::shared_ptr<Texture>, std::less<>> bitmaps_;
  std::int64_t executed_ = 0, reused_ = 0;
};

}  // namespace zelto
