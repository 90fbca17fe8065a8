/*
 * Turns the luma and chroma noise reduction strengths into a series of filter passes with doubling
 * strides and encodes them as compute dispatches. The pass list decides everything else: the
 * uniforms, the kernel variant for each pass, and how far around a region the earlier passes must
 * work. Passes alternate between the output texture and one pooled intermediate, and the odd
 * number of passes makes the last one land in the output. Kernel variants are built on demand and
 * kept under a mutex.
 */
#include "render/noise_reduction_stage.h"

#include <algorithm>
#include <utility>

#include "render/look_math.h"
#include "render/render_error.h"

namespace zelto {

namespace StageMath {
// Returns no passes when both strengths are zero, three for luma alone and five once chroma is on.
// The count must stay odd, because encodeNoiseReduction() writes even-numbered passes to its
// output.
std::vector<NoiseReductionPass> noiseReductionPasses(const Detail& d) {
  const float a = std::clamp(finite0(d.lumaNoiseReduction) / 100, 0.0f, 1.0f);
  const float c = std::clamp(finite0(d.chromaNoiseReduction) / 100, 0.0f, 1.0f);
  if (a == 0 && c == 0) return {};
  // The luma width grows faster than linearly: strength 50 gives 0.003 + 0.015 + 0.015 = 0.033,
  // strength 100 gives 0.093. It is never zero, so the divisions below hold even with luma off.
  const float s = 0.003f + 0.03f * a + 0.06f * a * a;
  const float sy = 0.05f + 0.2f * c, sc = 0.012f + 0.2f * c;
  const float invYc = 1 / (2 * sy * sy), invC = 1 / (2 * sc * sc);
  // Powers of 0.62: the luma width narrows with each pass.
  const float factor[5] = {1, 0.62f, 0.3844f, 0.238328f, 0.14776337f};
  std::vector<NoiseReductionPass> passes;
  for (int i = 0; i < (c > 0 ? 5 : 3); ++i) {
    const float sl = s * factor[i];
    // Strides run 1, 2, 4, 8, 16. Luma takes part in the first three passes only, and the luma
    // reference is set on the first alone.
    passes.push_back({1 << i, i < 3 && a > 0, c > 0, 1 / (2 * sl * sl), invYc, invC, i == 0 ? 0.35f + 0.4f * a : 0});
  }
  return passes;
}
}  // namespace StageMath

// Leaves the area fields for encodeNoiseReduction() to fill in. Only the first pass encodes its
// input and only the last decodes its output; those between work on encoded values.
NRUniforms nrUniforms(const StageMath::NoiseReductionPass& p, bool first, bool last) {
  NRUniforms u;
  u.invL = p.invL, u.invYc = p.invYc, u.invC = p.invC, u.lumaRef = p.lumaRef;
  u.stride = p.stride, u.lumaOn = p.luma, u.chromaOn = p.chroma;
  u.encodeIn = first, u.decodeOut = last;
  return u;
}

NoiseReductionKernels::NoiseReductionKernels(const ShaderLibrary& library, Device& device)
    : library_(library), device_(device) {
  NRUniforms middle;
  middle.lumaOn = middle.chromaOn = 1;
  // Builds ahead the variant with the flags that passes 1 and 2 have when both strengths are set.
  forPass(middle);
}

bool NoiseReductionKernels::reads(PixelFormat f) {
  return f == PixelFormat::rgba16Float || f == PixelFormat::rgba32Float || f == PixelFormat::rgba16Unorm;
}

std::shared_ptr<ComputePipeline> NoiseReductionKernels::forPass(const NRUniforms& u, PixelFormat input, bool scaled) {
  if (!reads(input)) throw RenderError::badInput(std::string("noise reduction cannot read ") + pixelFormatName(input));
  const std::pair<std::int32_t, const char*> flags[] = {
      {u.lumaOn, "NR_LUMA_ON"}, {u.chromaOn, "NR_CHROMA_ON"}, {u.encodeIn, "NR_ENCODE_IN"}, {u.decodeOut, "NR_DECODE_OUT"}};
  // The defines serve as both shader prelude and cache key, so passes that differ only in widths
  // or stride share one kernel.
  std::string key;
  for (const auto& [on, name] : flags) key += std::string("#define ") + name + (on != 0 ? " true\n" : " false\n");
  if (input == PixelFormat::rgba32Float) key += "#define NR_SOURCE_FORMAT rgba32f\n";
  if (input == PixelFormat::rgba16Unorm) key += "#define NR_SOURCE_FORMAT rgba16\n";
  if (scaled) key += inputScaleDefines(kNrInputScaleBinding);
  std::lock_guard lock(mutex_);
  // The lock is held while building, so concurrent callers build a variant once. If the build
  // throws, the empty entry stays and the next call tries again.
  auto& kernel = built_[key];
  if (!kernel) kernel = library_.computePipeline(device_, "stage_nr", key);
  return kernel;
}

PixelRegion PixelRegion::grown(int rim, int w, int h) const {
  return {std::clamp(x0 - rim, 0, w), std::clamp(y0 - rim, 0, h), std::clamp(x1 + rim, 0, w), std::clamp(y1 + rim, 0, h)};
}

namespace {
// The taps of one pass reach two strides from its pixel.
int reachOf(const std::vector<StageMath::NoiseReductionPass>& passes, std::size_t from) {
  // Sums the reach of the passes from `from` on: strides 1, 2, 4 give 14 pixels, all five give 62.
  int reach = 0;
  for (std::size_t i = from; i < passes.size(); ++i) reach += 2 * passes[i].stride;
  return reach;
}
// A thread filters kNrRowsPerThread pixels `stride` apart down a column;
// `stride` thread rows cover a band of kNrRowsPerThread strides.
std::pair<int, int> passThreads(int stride, const PixelRegion& area) {
  const int band = kNrRowsPerThread * stride;
  // Rounds up to whole bands: at stride 4, an area one row taller than a band takes two bands, so
  // 8 thread rows.
  return {area.x1 - area.x0, (area.y1 - area.y0 + band - 1) / band * stride};
}
}  // namespace

int noiseReductionReach(const Detail& detail) { return reachOf(StageMath::noiseReductionPasses(detail), 0); }

// Returns nothing when a kernel or the intermediate cannot be had, and an empty list when there is
// nothing to filter; `out` is not written in either case. Otherwise the list holds the
// intermediate texture that the encoded passes use.
std::optional<std::vector<std::shared_ptr<Texture>>> encodeNoiseReduction(
    CommandBuffer& cb, NoiseReductionKernels& kernels, TexturePool& pool,
    const std::shared_ptr<Texture>& in, const std::shared_ptr<Texture>& out, const Detail& detail,
    const std::optional<PixelRegion>& region, const std::optional<StageAUniforms>& whiteBalance,
    const std::function<CommandBuffer*()>& betweenPasses) {
  const auto passes = StageMath::noiseReductionPasses(detail);
  if (passes.empty()) return std::vector<std::shared_ptr<Texture>>{};
  const int w = out->width(), h = out->height();
  // Every kernel is resolved before the first dispatch, so a failure leaves the command buffer
  // untouched.
  std::vector<std::pair<NRUniforms, std::shared_ptr<ComputePipeline>>> steps;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    NRUniforms u = nrUniforms(passes[i], i == 0, i + 1 == passes.size());
    // Each pass covers the region and what the passes after it read around it.
    const PixelRegion area = region ? region->grown(reachOf(passes, i + 1), w, h) : PixelRegion{0, 0, w, h};
    // With three passes the first covers the region plus 2 * 2 + 2 * 4 = 12 pixels, the second
    // plus 8, and the last the region itself.
    u.originX = area.x0, u.originY = area.y0, u.endX = area.x1, u.endY = area.y1;
    try {
      const bool first = i == 0;
      // Only the first pass reads the caller's input, so only it depends on that format and
      // applies the white balance.
      steps.emplace_back(u, kernels.forPass(u, first ? in->pixelFormat() : PixelFormat::rgba16Float,
                                            first && whiteBalance.has_value()));
    } catch (const RenderError&) {
      return std::nullopt;
    }
  }
  auto inter = pool.acquire(w, h, PixelFormat::rgba16Float, usageShaderRead | usageShaderWrite,
                            StorageMode::privateStorage);
  if (!inter) return std::nullopt;
  std::shared_ptr<Texture> source = in;
  CommandBuffer* into = &cb;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The callback may supply another command buffer for the next pass; null ends the encoding
    // there.
    if (i > 0 && betweenPasses && !(into = betweenPasses())) break;
    const auto& [u, kernel] = steps[i];
    const auto& target = (i % 2 == 0) ? out : inter;
    const auto [tx, ty] = passThreads(u.stride, {u.originX, u.originY, u.endX, u.endY});
    dispatchKernel(*into, kernel, tx, ty, [&](ComputeEncoder& e) {
      e.setTexture(source, 0);
      e.setTexture(target, 1);
      e.setBytes(&u, sizeof u, 0);
      if (i == 0 && whiteBalance) e.setBytes(&*whiteBalance, sizeof *whiteBalance, kNrInputScaleBinding);
    });
    source = target;
  }
  // Handed to the caller because the GPU has yet to run the passes that read and write it.
  return std::vector<std::shared_ptr<Texture>>{inter};
}

}  // namespace zelto
