/*
 * Encodes a local contrast and haze adjustment as compute passes: first a two-level blurred
 * pyramid of the source, then a pass that combines input, pyramid and settings into the output.
 * Level sizes and blur widths derive from the source dimensions, so the look scales with the image
 * until sigma reaches its limits. The functions only record into the caller's command buffer.
 */
#include "render/clarity_stage.h"

#include <algorithm>
#include <cmath>

#include "render/look_math.h"

namespace zelto {

// The initialiser order must follow the field order down2, down4, blur, final, since the four
// pointers share one type.
ClarityKernels ClarityKernels::load(const ShaderLibrary& lib, Device& device) {
  return {lib.computePipeline(device, "clarity_down2"), lib.computePipeline(device, "clarity_down4"),
          lib.computePipeline(device, "clarity_blur"), lib.computePipeline(device, "stage_clarity")};
}

// Both divisions round up, so leftover edge pixels still get a cell: a width of 101 gives 51, then
// 13.
PyramidSizes pyramidSizes(int w, int h) {
  const int fw = (w + 1) / 2, fh = (h + 1) / 2;
  return {fw, fh, (fw + 3) / 4, (fh + 3) / 4};
}

namespace {
// Callers pass a sigma of at least 0.8, which keeps the division defined. The direction stays at
// its horizontal default.
BlurUniforms blurFor(float sigma) {
  BlurUniforms u;
  u.radius = std::clamp(static_cast<int>(std::ceil(2.5f * sigma)), 1, 16);
  u.inv2s2 = 1 / (2 * sigma * sigma);
  return u;
}
}  // namespace

// Below 2400 pixels on the long side sigma rests at 0.8, radius 2; 6000 pixels give sigma 2,
// radius 5.
BlurUniforms fineBlur(int w, int h) { return blurFor(std::clamp(std::max(w, h) / 3000.0f, 0.8f, 6.4f)); }
BlurUniforms coarseBlur(int w, int h) { return blurFor(std::clamp(std::max(w, h) / 1200.0f, 1.0f, 6.4f)); }

ClarityUniforms clarityUniforms(const Detail& d) {
  auto f = [](float v) { return std::clamp(finite0(v), -100.0f, 100.0f) / 100; };
  return {f(d.clarity), f(d.texture), f(d.dehaze), 0};
}

std::optional<ClarityPyramid> buildClarityPyramid(CommandBuffer& cb, const ClarityKernels& k, TexturePool& pool,
                                                  const std::shared_ptr<Texture>& src) {
  const PyramidSizes s = pyramidSizes(src->width(), src->height());
  const std::uint32_t usage = usageShaderRead | usageShaderWrite;
  auto take = [&](int w, int h) { return pool.acquire(w, h, PixelFormat::rg16Float, usage, StorageMode::privateStorage); };
  auto fine = take(s.fineW, s.fineH), fineScratch = take(s.fineW, s.fineH);
  auto coarse = take(s.coarseW, s.coarseH), coarseScratch = take(s.coarseW, s.coarseH);
  if (!fine || !fineScratch || !coarse || !coarseScratch) {
    // Textures that were obtained go back to the pool at once, before any encoder exists.
    for (auto* t : {&fine, &fineScratch, &coarse, &coarseScratch})
      if (*t) pool.recycle(*t);
    return std::nullopt;
  }
  // One encoder for all six dispatches; each dispatch's barrier orders the next.
  ComputeEncoder e = cb.makeComputeEncoder();
  auto pass = [&](const std::shared_ptr<ComputePipeline>& p, const std::shared_ptr<Texture>& a,
                  const std::shared_ptr<Texture>& b, const BlurUniforms* u) {
    e.setPipeline(p);
    e.setTexture(a, 0);
    e.setTexture(b, 1);
    if (u) e.setBytes(u, sizeof *u, 0);
    // The grid is the destination's size, one thread per output pixel, so the same lambda serves
    // both downsampling and blurring.
    e.dispatchThreads(b->width(), b->height());
  };
  pass(k.down2, src, fine, nullptr);
  // Coarse must be derived from fine before fine is blurred, or the coarse level would be blurred
  // twice.
  pass(k.down4, fine, coarse, nullptr);
  BlurUniforms fb = fineBlur(src->width(), src->height());
  pass(k.blur, fine, fineScratch, &fb);
  // The second, vertical pass reads the scratch and writes back, so the finished level ends up in
  // `fine`.
  fb.dir[0] = 0, fb.dir[1] = 1;
  pass(k.blur, fineScratch, fine, &fb);
  BlurUniforms cbu = coarseBlur(src->width(), src->height());
  pass(k.blur, coarse, coarseScratch, &cbu);
  cbu.dir[0] = 0, cbu.dir[1] = 1;
  pass(k.blur, coarseScratch, coarse, &cbu);
  e.endEncoding();
  // The handler holds the scratch textures until the buffer completes, but holds the pool weakly,
  // so a pending buffer does not extend the pool's life.
  cb.addCompletedHandler([pool = pool.weak_from_this(), fineScratch, coarseScratch](CommandBuffer&) mutable {
    std::vector<std::shared_ptr<Texture>> scratch{std::move(fineScratch), std::move(coarseScratch)};
    TexturePool::recycleInto(pool, scratch);
  });
  return ClarityPyramid{fine, coarse};
}

void encodeClarity(CommandBuffer& cb, const ClarityKernels& k, const ClarityPyramid& pyr,
                   const std::shared_ptr<Texture>& in, const std::shared_ptr<Texture>& out, const ClarityUniforms& u) {
  dispatchKernel(cb, k.final, out->width(), out->height(), [&](ComputeEncoder& e) {
    e.setTexture(in, 0);
    e.setTexture(out, 1);
    e.setTexture(pyr.fine, 2);
    e.setTexture(pyr.coarse, 3);
    e.setBytes(&u, sizeof u, 0);
  });
}

}  // namespace zelto
