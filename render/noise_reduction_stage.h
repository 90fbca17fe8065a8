// render/noise_reduction_stage.h: the noise reduction stage (`noiseReduction`).
//
// Kernel `stage_nr` in render/shaders/noise_reduction.glsl, one dispatch
// per pass; its C++ reference is in render/noise_reduction_stage_test.cpp.
// Three passes (strides 1, 2, 4) smooth luma, five (up to stride 16) when
// chroma is smoothed too. The passes alternate between the output and one
// pooled RGBA16F intermediate; both pass counts are odd, so the last pass
// always writes the output. Luma differences are taken relative to the
// local level (`kNrMidGrey` / max(3 x 3 mean, `kNrLevelFloor`) in the
// square-root domain), so the luma tolerances are those of mid grey and edges
// keep their weight on dark images.
//
// Example:
//   NoiseReductionKernels kernels(library, device);
//   auto inter = encodeNoiseReduction(*cb, kernels, pool, in, out, recipe.detail);
//   // nullopt: failed; else recycle *inter once cb has completed
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/command_buffer.h"
#include "recipe/develop_settings.h"
#include "render/shader_library.h"
#include "render/texture_pool.h"
#include "render/wb_exposure_stage.h"

namespace zelto {

// Mirror the constants of the same names in render/shaders/noise_reduction.glsl.
inline constexpr float kNrMidGrey = 0.42426407f;  // sqrt(0.18): the level the tolerances are given for
inline constexpr float kNrLevelFloor = 0.1f;      // sqrt(0.01): the tolerance shrinks no further below
inline constexpr int kNrRowsPerThread = 4;        // NR_ROWS: pixels a thread filters down a column
inline constexpr int kNrInputScaleBinding = 1;    // uniform block of white balance read by the first pass

namespace StageMath {
struct NoiseReductionPass {
  int stride = 1;       // tap spacing, pixels
  bool luma = false;    // smooth luma
  bool chroma = false;  // smooth chroma
  float invL = 0;       // 1 / (2 sigma^2) of the luma tolerance
  float invYc = 0;      // of the luma difference inside the chroma weight
  float invC = 0;       // of the chroma difference
  float lumaRef = 0;    // 0...1: share of the 3 x 3 mean in the luma reference
  bool operator==(const NoiseReductionPass&) const = default;
};
/// 0, 3 or 5 passes; amounts clamp to 0...100 (NaN counts as 0).
std::vector<NoiseReductionPass> noiseReductionPasses(const Detail& d);
}  // namespace StageMath

// Mirrors `NRUniforms` in render/shaders/noise_reduction.glsl (std140).
struct NRUniforms {
  float invL = 0, invYc = 0, invC = 0, lumaRef = 0;
  std::int32_t stride = 1, lumaOn = 0, chromaOn = 0;
  std::int32_t encodeIn = 0;   // 1 on the first pass: input is linear RGB
  std::int32_t decodeOut = 0;  // 1 on the last pass: back to linear RGB
  std::int32_t originX = 0, originY = 0;  // the pass covers [origin, end) of the image
  std::int32_t endX = INT32_MAX, endY = INT32_MAX;
  std::int32_t pad0 = 0, pad1 = 0, pad2 = 0;
};
static_assert(sizeof(NRUniforms) == 64);
static_assert(offsetof(NRUniforms, stride) == 16);
static_assert(offsetof(NRUniforms, decodeOut) == 32);

NRUniforms nrUniforms(const StageMath::NoiseReductionPass& p, bool first, bool last);

/// `stage_nr` compiled for the steps of a pass (luma, chroma, encoding the
/// input, decoding the output) and for what its input is (its pixel
/// format; white balance applied as it reads), each variant when first
/// asked for. Safe from any thread; `library` and `device` must outlive it.
class NoiseReductionKernels {
 public:
  /// Compiles the variant of a middle pass smoothing both. Throws
  /// RenderError::shaderCompilation.
  NoiseReductionKernels(const ShaderLibrary& library, Device& device);
  /// The variant for `u`'s flags reading `input` (scaled by white balance
  /// when `scaled`). Throws RenderError::shaderCompilation, and
  /// RenderError::badInput for a format it cannot read.
  std::shared_ptr<ComputePipeline> forPass(const NRUniforms& u, PixelFormat input = PixelFormat::rgba16Float,
                                           bool scaled = false);
  /// Whether a pass reads images of `f`: RGBA half or full float, RGBA 16-bit unsigned normalised.
  static bool reads(PixelFormat f);

 private:
  const ShaderLibrary& library_;
  Device& device_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ComputePipeline>> built_;
};

/// Pixels [x0, x1) x [y0, y1) of an image.
struct PixelRegion {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  /// Grown by `rim` on every side, then limited to a w x h image.
  PixelRegion grown(int rim, int w, int h) const;
  bool operator==(const PixelRegion&) const = default;
};

/// Pixels from a pixel that the passes of `detail` read, all passes taken
/// together: the rim around a region that they need to be right.
int noiseReductionReach(const Detail& detail);

/// Encodes every pass from `in` into `out`: the intermediates to recycle
/// when `cb` has completed (empty when there are no passes), nullopt when no
/// intermediate texture could be had, `in` is of a format a pass does not
/// read or a variant did not compile (nothing encoded). With
/// `whiteBalance` the first pass applies it to `in` as it reads, as the
/// white balance stage would have before (within half-float rounding). With `region` only
/// that part of `out` is filtered (each pass over it and the rim the later
/// passes read), as it would be in the whole image; `out` holds passes'
/// intermediate values in that rim and is left unwritten beyond it.
/// `betweenPasses`, when given, is asked after each pass but the last with
/// the passes so far encoded into the buffer it last gave (`cb` at first):
/// it returns the buffer for the next pass, or nullptr to stop there (the
/// intermediates are returned all the same; `out` is then half-filtered).
std::optional<std::vector<std::shared_ptr<Texture>>> encodeNoiseReduction(
    CommandBuffer& cb, NoiseReductionKernels& kernels, TexturePool& pool,
    const std::shared_ptr<Texture>& in, const std::shared_ptr<Texture>& out, const Detail& detail,
    const std::optional<PixelRegion>& region = std::nullopt,
    const std::optional<StageAUniforms>& whiteBalance = std::nullopt,
    const std::function<CommandBuffer*()>& betweenPasses = {});

}  // namespace zelto
