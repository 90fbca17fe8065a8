/*
 * Turns a lens profile and its strengths into the constants of the `stage_lens` kernel and encodes
 * that kernel from one texture into another. `params` gathers strengths and radius scaling, and
 * both the border check and the zoom search run on its result. `uniforms` repeats the same steps
 * and adds vignetting, so the zoom that `autoZoom` reports equals the one the kernel receives.
 * `encodeLens` requests the pipeline after the uniforms exist, so an inactive correction costs no
 * pipeline lookup.
 */
#include "render/lens_stage.h"

#include <algorithm>
#include <cmath>

#include "render/look_math.h"
#include "render/render_error.h"

namespace zelto {
namespace {

constexpr float kMaxZoom = 1.6f;

// Coefficients each distortion model uses; fewer mean no correction.
std::size_t distortionNeeds(LensDistortion::Model m) {
  switch (m) {
    case LensDistortion::Model::poly3: return 1;
    case LensDistortion::Model::poly5: return 2;
    case LensDistortion::Model::ptlens: return 3;
    case LensDistortion::Model::dngWarp: return 4;
  }
  // A model value outside the enum falls through to the strictest demand.
  return 4;
}

// Missing coefficients become 0 and those past the fourth are ignored here; a fifth vignetting
// coefficient is copied by `uniforms`.
void firstFour(float (&dst)[4], const std::vector<float>& k) {
  for (std::size_t i = 0; i < 4; ++i) dst[i] = i < k.size() ? finite0(k[i]) : 0.0f;
}

// The kernel's c0 + c1 r + c2 r^2 holding what LensTCA::scale evaluates.
void tcaScale(float (&dst)[4], const std::vector<float>& k) {
  // With fewer than three coefficients the scale is constant: {0.998, 0.5} is sent as 0.998, 0, 0,
  // and an empty channel as 1, 0, 0, which leaves its radius unchanged.
  dst[0] = k.empty() ? 1.0f : finite0(k[0]);
  dst[1] = k.size() >= 3 ? finite0(k[1]) : 0.0f;
  dst[2] = k.size() >= 3 ? finite0(k[2]) : 0.0f;
  dst[3] = 0;
}

}  // namespace

std::optional<LensMath::Params> LensMath::params(const LensCorrection& c, int width, int height) {
  if (!c.isActive() || !c.profile) return std::nullopt;
  const LensProfile& p = *c.profile;
  Params out;
  out.distortion = p.distortion;
  out.tca = p.tca;
  out.distortionAmount = p.distortion && !p.distortion->k.empty() ? c.distortionStrength() : 0.0f;
  out.tcaAmount = p.tca && (!p.tca->red.empty() || !p.tca->blue.empty()) ? c.chromaticAberrationStrength() : 0.0f;
  const float w = static_cast<float>(std::max(width, 0)), h = static_cast<float>(std::max(height, 0));
  const float scale = std::isfinite(p.radiusScale) ? std::max(p.radiusScale, 0.01f) : 1.0f;
  // A 64 x 48 image has a half-diagonal of 40, so at scale 1 a pixel adds 0.025 and a corner lies
  // at radius 1. The floor of 1 keeps an empty image from dividing by zero.
  out.invNorm = scale / std::max(0.5f * std::sqrt(w * w + h * h), 1.0f);
  out.width = w, out.height = h;
  return out;
}

// Maps output border points back to the source, as the kernel samples: divide by the zoom, then
// scale the offset from the centre by each channel's factor.
bool LensMath::isValid(const Params& p, float zoom) {
  const float cx = p.width / 2, cy = p.height / 2;
  auto inside = [&](float x, float y) {
    const float t = (x - cx) / zoom, u = (y - cy) / zoom;
    const float r = p.invNorm * std::sqrt(t * t + u * u);
    // The strength blends between no change and the full model: a ratio of 1.04 at amount 0.5
    // gives 1.02.
    const float g = p.distortion ? 1 + p.distortionAmount * (p.distortion->ratio(r) - 1) : 1.0f;
    float f[3] = {g, g, g};
    if (p.tca && p.tcaAmount > 0) {
      if (!p.tca->red.empty()) f[0] = g * (1 + p.tcaAmount * (LensTCA::scale(p.tca->red, r) - 1));
      if (!p.tca->blue.empty()) f[2] = g * (1 + p.tcaAmount * (LensTCA::scale(p.tca->blue, r) - 1));
    }
    for (float k : f) {
      const float mx = cx + t * k, my = cy + u * k;
      // Written as a negated range test so that a NaN coordinate counts as outside.
      if (!(mx >= -0.01f && mx <= p.width + 0.01f && my >= -0.01f && my <= p.height + 0.01f)) return false;
    }
    return true;
  };
  // 97 points on each of the four edges, with both corners included.
  for (int i = 0; i <= 96; ++i) {
    const float a = static_cast<float>(i) / 96;
    if (!inside(a * p.width, 0) || !inside(a * p.width, p.height) || !inside(0, a * p.height) ||
        !inside(p.width, a * p.height))
      return false;
  }
  return true;
}

namespace {
float zoomFor(const LensMath::Params& p) {
  // Returns before any border check, so chromatic aberration alone never crops the picture.
  if (!p.distortion || p.distortion->k.empty() || !(p.distortionAmount > 0)) return 1;
  if (LensMath::isValid(p, 1)) return 1;
  if (!LensMath::isValid(p, kMaxZoom)) return kMaxZoom;
  // `lo` stays invalid and `hi` valid throughout: if 1.3 is valid, the search goes on in 1 to 1.3.
  // After 24 halvings the gap is below float precision, and `hi` is returned because it is the end
  // that passed the check.
  float lo = 1, hi = kMaxZoom;
  for (int i = 0; i < 24; ++i) {
    const float mid = (lo + hi) / 2;
    (LensMath::isValid(p, mid) ? hi : lo) = mid;
  }
  return hi;
}
}  // namespace

float LensMath::autoZoom(const LensCorrection& c, int width, int height) {
  auto p = params(c, width, height);
  return p ? zoomFor(*p) : 1.0f;
}

std::optional<LensUniforms> LensMath::uniforms(const LensCorrection& c, int width, int height) {
  auto p = params(c, width, height);
  if (!p) return std::nullopt;
  const LensProfile& prof = *c.profile;
  LensUniforms u;
  u.size[0] = p->width, u.size[1] = p->height;
  u.center[0] = p->width / 2, u.center[1] = p->height / 2;
  u.invNorm = p->invNorm;
  if (prof.distortion && p->distortionAmount > 0 && prof.distortion->k.size() >= distortionNeeds(prof.distortion->model)) {
    // Shifted by one because 0 tells the kernel that there is no distortion model.
    u.distModel = static_cast<int>(prof.distortion->model) + 1;
    u.distAmt = p->distortionAmount;
    firstFour(u.dk, prof.distortion->k);
  }
  // Vignetting is read from the correction itself; it moves no sample point, so `Params` and the
  // zoom do without it.
  const float vig = c.vignettingStrength();
  if (prof.vignetting && vig > 0) {
    const auto& k = prof.vignetting->k;
    const bool pa = prof.vignetting->model == LensVignetting::Model::pa;
    if (k.size() >= (pa ? 3u : 5u)) {
      u.vigModel = pa ? 1 : 2;
      u.vigAmt = vig;
      firstFour(u.vk0, k);
      if (k.size() >= 5) u.vk1[0] = finite0(k[4]);
    }
  }
  u.zoom = zoomFor(*p);
  if (p->tcaAmount > 0 && prof.tca && !prof.tca->red.empty()) {
    u.tcaOn = 1;
    u.tcaAmt = p->tcaAmount;
    tcaScale(u.tcaR, prof.tca->red);
    tcaScale(u.tcaB, prof.tca->blue);
  }
  return u;
}

bool encodeLens(CommandBuffer& cb, OpticalStages& optical, Device& device, const std::shared_ptr<Texture>& in,
                const std::shared_ptr<Texture>& out, const LensCorrection& correction) {
  const auto u = LensMath::uniforms(correction, out->width(), out->height());
  if (!u) return false;
  std::shared_ptr<ComputePipeline> kernel;
  try {
    kernel = optical.pipeline("stage_lens", device);
  } catch (const RenderError&) {
    return false;
  }
  dispatchKernel(cb, kernel, out->width(), out->height(), [&](ComputeEncoder& e) {
    e.setTexture(in, 0);
    e.setTexture(out, 1);
    // The struct is sent byte for byte, so its field order and padding must keep matching the
    // shader block.
    e.setBytes(&*u, sizeof *u, 0);
  });
  return true;
}

}  // namespace zelto
