/*
 * Applies a recipe's local adjustments to an image on the GPU and computes the weight one
 * adjustment has at each place. `StageMath` filters and clamps the adjustments, then packs each
 * into the constants shared by both kernels. `LocalPass::encode` obtains the masks first, then the
 * clarity pyramid if needed, and finally chains batches of up to eight adjustments. Textures the
 * command buffer may still read are handed back for later recycling, so the caller must hold them
 * until it completes.
 */
#include "render/local_stage.h"

#include <algorithm>
#include <cmath>

#include "render/look_math.h"
#include "render/render_error.h"

namespace zelto {

std::vector<LocalAdjustment> StageMath::activeLocalAdjustments(const EditRecipe& r) {
  std::vector<LocalAdjustment> out;
  for (const LocalAdjustment& a : r.masks) {
    // The negated comparison also drops a NaN opacity. Neutrality is judged on the clamped
    // settings, the form that is rendered.
    if (!a.enabled || !(a.opacity > 0) || a.settings.clamped().isNeutral()) continue;
    // An empty mask selects nothing, but its inverse selects the whole photo, so inverted
    // adjustments stay.
    if (!a.invert && a.maskIsEmpty()) continue;
    out.push_back(a.clamped());
  }
  return out;
}

// Temperature pushes red and blue in opposite directions and tint lowers green. Dividing by the
// weighted sum `m` keeps the luminance of a neutral grey: temperature 100 gives about 1.32, 1,
// 0.76 before and 1.26, 0.95, 0.72 after the division.
std::array<float, 3> StageMath::localWhiteBalance(const LocalSettings& s) {
  const float T = finite0(s.temperature) / 100, N = finite0(s.tint) / 100;
  const float r = std::exp2(0.4f * T), g = std::exp2(-0.3f * N), b = std::exp2(-0.4f * T);
  const float m = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  return {r / m, g / m, b / m};
}

StageMath::LocalMaskGPU StageMath::localMask(const LocalAdjustment& a) {
  const LocalSettings s = a.settings.clamped();
  LocalMaskGPU g;
  // Each bit names a group of steps that has something to do; `batchKernel` compiles in just the
  // groups its batch needs. A new setting must raise a bit here, or its step may be absent from
  // the kernel.
  int flags = 0;
  if (s.contrast != 0 || s.highlights != 0 || s.shadows != 0 || s.whites != 0 || s.blacks != 0) flags |= 1;
  if (s.saturation != 0 || s.vibrance != 0) flags |= 2;
  if (s.exposure != 0 || s.temperature != 0 || s.tint != 0) flags |= 4;
  if (s.clarity != 0 || s.texture != 0 || s.dehaze != 0) flags |= 8;
  const auto wb = localWhiteBalance(s);
  const float e = std::exp2(s.exposure);
  // Exposure is folded into the white balance multipliers, so +1 simply doubles all three and both
  // share flag 4.
  g.wb[0] = wb[0] * e, g.wb[1] = wb[1] * e, g.wb[2] = wb[2] * e;
  g.wb[3] = a.opacity > 0 ? std::min(a.opacity / 100, 1.0f) : 0;
  g.toneA[0] = s.blacks / 100, g.toneA[1] = s.shadows / 100, g.toneA[2] = s.highlights / 100, g.toneA[3] = s.whites / 100;
  g.toneB[0] = s.contrast / 100, g.toneB[1] = s.vibrance / 100, g.toneB[2] = s.saturation / 100;
  g.toneB[3] = static_cast<float>(flags);
  g.lc[0] = s.clarity / 100, g.lc[1] = s.texture / 100, g.lc[2] = s.dehaze / 100;
  // A layer whose components combine over its range spends its invert on
  // the whole photo its shapes select; its mask holds the components' pair.
  const bool over = a.combinesOverRange();
  // With components over the range bit 1 is left out, as the inversion is already spent: an
  // inverted adjustment with an inverted range gives 1 + 2 = 3 normally, but 2 + 4 = 6 when its
  // components combine over the range.
  g.lc[3] = static_cast<float>((a.invert && !over ? 1 : 0) | (a.range && a.range->invert ? 2 : 0) | (over ? 4 : 0));
  if (a.range && a.range->luminance) {
    const LuminanceRange& l = *a.range->luminance;
    // The fourth value switches the range on; without a range it keeps its default 0.
    g.lum[0] = finite0(l.min), g.lum[1] = finite0(l.max), g.lum[2] = finite0(l.smoothness), g.lum[3] = 1;
  }
  if (a.range && a.range->color) {
    const ColorRange& c = *a.range->color;
    g.col[0] = finite0(c.hue), g.col[1] = finite0(c.tolerance), g.col[2] = finite0(c.smoothness), g.col[3] = 1;
  }
  return g;
}

// Counts the adjustment's own shape as well as its components, and a bitmap used by two shapes
// counts twice. The result is 0 when nothing is pending. The multiplier is odd, so different
// counts always give different values, even after wrapping.
std::uint64_t StageMath::pendingBitmapSalt(const std::vector<LocalAdjustment>& list, MaskBuilder& masks) {
  std::uint64_t missing = 0;
  auto count = [&](const LocalShape& s) {
    if (const auto* ai = s.as<AIShape>())
      if (!masks.bitmapAvailable(ai->blob)) ++missing;
  };
  for (const LocalAdjustment& a : list) {
    count(a.shape);
    for (const MaskComponent& c : a.components) count(c.shape);
  }
  return missing * 0x9e3779b97f4a7c15ULL;
}

LocalPass::LocalPass(std::shared_ptr<Device> device, const ShaderLibrary& library, TexturePool& pool,
                     MaskBuilder& masks)
    : device_(device), library_(library), pool_(pool), masks_(masks), clarity_(ClarityKernels::load(library, *device)) {
  weight_ = library.computePipeline(*device, "mask_weight");
  // The one-texel dummies fill texture slots that a dispatch has no real mask or pyramid for. They
  // use shared storage because the CPU writes their zeros below.
  dummyMask_ = device->makeTexture({PixelFormat::r16Float, 1, 1, usageShaderRead, StorageMode::shared});
  dummyPyramid_ = device->makeTexture({PixelFormat::rg16Float, 1, 1, usageShaderRead, StorageMode::shared});
  if (!dummyMask_ || !dummyPyramid_) throw RenderError::textureCreation();
  const std::uint16_t zero[2] = {0, 0};
  dummyMask_->replace(zero, 2);
  // Four bytes per row, for two 16-bit channels; the mask above has one channel and needs two
  // bytes.
  dummyPyramid_->replace(zero, 4);
}

// The key doubles as the sign that a pyramid exists. The textures go to `recycle` and not straight
// back to the pool, since commands already encoded may still read them.
void LocalPass::dropPyramid(std::vector<std::shared_ptr<Texture>>& recycle) {
  if (!pyramidKey_) return;
  recycle.push_back(pyramid_.fine);
  recycle.push_back(pyramid_.coarse);
  pyramid_ = {};
  pyramidKey_.reset();
}

// Builds the union of what the batch's adjustments need. Three adjustments that use exposure and
// saturation between them give LOCAL_COUNT 3 with LOCAL_WB and LOCAL_COLOR.
std::shared_ptr<ComputePipeline> LocalPass::batchKernel(std::span<const StageMath::LocalMaskGPU> batch) {
  int flags = 0;
  bool luminance = false, hue = false;
  for (const StageMath::LocalMaskGPU& g : batch) {
    // The flags travel as a float; adding 0.5 before truncation rounds to the nearest integer.
    flags |= static_cast<int>(g.toneB[3] + 0.5f);
    luminance = luminance || g.lum[3] > 0.5f;
    hue = hue || g.col[3] > 0.5f;
  }
  std::string defines = "#define LOCAL_COUNT " + std::to_string(batch.size()) + "\n";
  const std::pair<bool, const char*> steps[] = {{(flags & 4) != 0, "WB"},     {(flags & 1) != 0, "TONE"},
                                                {(flags & 2) != 0, "COLOR"},  {(flags & 8) != 0, "DETAIL"},
                                                {luminance, "LUMINANCE_RANGE"}, {hue, "HUE_RANGE"}};
  for (const auto& [on, name] : steps)
    if (on) defines += std::string("#define LOCAL_") + name + "\n";
  // The define text is the cache key, and its fixed order gives equal batches equal text. With 1
  // to 8 adjustments and six switches there are at most 512 variants. If compilation throws, the
  // entry stays null and the next call tries again.
  auto& kernel = batchKernels_[defines];
  if (!kernel) kernel = library_.computePipeline(*device_, "stage_local", defines);
  return kernel;
}

std::optional<std::vector<std::shared_ptr<Texture>>> LocalPass::encode(CommandBuffer& cb,
                                                                      const std::shared_ptr<Texture>& in,
                                                                      const std::shared_ptr<Texture>& out,
                                                                      const std::vector<LocalAdjustment>& active,
                                                                      std::uint64_t key) {
  std::vector<std::shared_ptr<Texture>> recycle;
  std::vector<std::shared_ptr<Texture>> masks;
  // Masks are stored in the order of `active`, since the batches below index masks and parameters
  // with the same number.
  for (const LocalAdjustment& a : active) {
    auto m = masks_.maskTexture(cb, a, in->width(), in->height(), recycle);
    if (!m) return std::nullopt;
    masks.push_back(m);
  }
  const bool needPyramid = std::any_of(active.begin(), active.end(),
                                       [](const LocalAdjustment& a) { return a.settings.hasLocalContrast(); });
  std::shared_ptr<Texture> fine = dummyPyramid_, coarse = dummyPyramid_;
  if (needPyramid) {
    // The key alone decides on reuse, so the caller must change it whenever the content of `in`
    // changes; otherwise clarity would be computed from an older image.
    if (pyramidKey_ && *pyramidKey_ == key) {
      ++pyramidReused_;
    } else {
      dropPyramid(recycle);
      auto p = buildClarityPyramid(cb, clarity_, pool_, in);
      if (!p) return std::nullopt;
      pyramid_ = *p;
      // Set after a successful build. Since `dropPyramid` cleared the old key, a failed build
      // leaves no key that points to missing textures.
      pyramidKey_ = key;
      ++pyramidExecuted_;
    }
    fine = pyramid_.fine, coarse = pyramid_.coarse;
  }
  std::vector<StageMath::LocalMaskGPU> params;
  for (const LocalAdjustment& a : active) params.push_back(StageMath::localMask(a));
  lastDispatches_ = 0;
  std::shared_ptr<Texture> source = in;
  // Nine adjustments run as 0 to 7 and then 8 alone. An empty list runs no dispatch and leaves
  // `out` unwritten, so callers need at least one active adjustment to get an image.
  for (std::size_t k = 0; k < active.size(); k += 8) {
    const std::size_t e = std::min(k + 8, active.size());
    std::shared_ptr<Texture> dst = out;
    // More batches follow, so this one writes to an intermediate; the last batch writes to `out`.
    if (e < active.size()) {
      dst = pool_.acquire(out->width(), out->height(), PixelFormat::rgba16Float, usageShaderRead | usageShaderWrite,
                          StorageMode::privateStorage);
      if (!dst) return std::nullopt;
      recycle.push_back(dst);
    }
    // The full array of eight is sent even for a short batch; unused entries keep their defaults
    // and `count` gives the number in use.
    StageMath::LocalMaskGPU batch[8];
    std::copy(params.begin() + static_cast<std::ptrdiff_t>(k), params.begin() + static_cast<std::ptrdiff_t>(e), batch);
    const std::int32_t count[4] = {static_cast<std::int32_t>(e - k), 0, 0, 0};
    std::shared_ptr<ComputePipeline> kernel;
    try {
      kernel = batchKernel(std::span(batch, e - k));
    } catch (const RenderError&) {
      return std::nullopt;
    }
    dispatchKernel(cb, kernel, out->width(), out->height(), [&](ComputeEncoder& enc) {
      enc.setTexture(source, 0);
      enc.setTexture(dst, 1);
      // Slot 0 carries the result of the previous batches, while slot 2 stays the untouched pass
      // input, the image the pyramid was built from. The two are the same texture in the first
      // batch.
      enc.setTexture(in, 2);
      enc.setTexture(fine, 3);
      enc.setTexture(coarse, 4);
      // Slots 5 to 12 are all bound in each dispatch, with the dummy beyond the end of the batch.
      for (std::size_t i = 0; i < 8; ++i) enc.setTexture(k + i < e ? masks[k + i] : dummyMask_, 5 + static_cast<int>(i));
      enc.setBytes(batch, sizeof batch, 0);
      enc.setBytes(count, sizeof count, 1);
    });
    ++lastDispatches_;
    source = dst;
  }
  return recycle;
}

std::shared_ptr<Texture> LocalPass::encodeMaskWeight(CommandBuffer& cb, const LocalAdjustment& a,
                                                     const std::shared_ptr<Texture>& reference,
                                                     std::vector<std::shared_ptr<Texture>>& inFlight) {
  auto mask = masks_.maskTexture(cb, a, reference->width(), reference->height(), inFlight);
  if (!mask) return nullptr;
  // The weight takes the size of the mask, which need not be that of `reference`. It is returned
  // and not added to `inFlight`, so the caller has to recycle it separately.
  auto weight = pool_.acquire(mask->width(), mask->height(), PixelFormat::r16Float,
                              usageShaderRead | usageShaderWrite, StorageMode::privateStorage);
  if (!weight) return nullptr;
  // Packed by the same function as in `encode`, so the weight sees the same opacity, inversion and
  // range values as the rendered adjustment.
  const StageMath::LocalMaskGPU p = StageMath::localMask(a);
  dispatchKernel(cb, weight_, weight->width(), weight->height(), [&](ComputeEncoder& e) {
    e.setTexture(weight, 0);
    e.setTexture(mask, 1);
    e.setTexture(reference, 2);
    e.setBytes(&p, sizeof p, 0);
  });
  return weight;
}

}  // namespace zelto
