// render/display_transform.cpp: plans, the profile cache and display resolution.
#include "render/display_transform.h"

#include <cmath>
#include <functional>
#include <limits>

#include "platform/core/fnv1a.h"

namespace zelto {

namespace {

using Matrix3x3 = std::array<std::array<double, 3>, 3>;

// Linear sRGB to PCS XYZ, white adapted to D50 (Bradford).
constexpr Matrix3x3 kSRGBToXYZD50 = {{{0.4360747, 0.3850649, 0.1430804},
                                 {0.2225045, 0.7168786, 0.0606169},
                                 {0.0139322, 0.0971045, 0.7141733}}};
// Linear sRGB to linear Display P3. Each row sums to 1 within rounding, so white (1, 1, 1) stays
// white; coefficients that break this would tint neutral colours.
constexpr float kSRGBToDisplayP3[3][3] = {{0.8224621f, 0.1775380f, 0.0f},
                                          {0.0331941f, 0.9668058f, 0.0f},
                                          {0.0170827f, 0.0723974f, 0.9105199f}};

// Adjugate divided by the determinant. `a` must be invertible, because det divides every entry.
Matrix3x3 inverse(const Matrix3x3& a) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  Matrix3x3 r{};
  r[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  r[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
  r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  r[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
  r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  return r;
}

// Leaves the proof fields at their defaults, so plans without a proof compare equal whenever
// display, intent and compensation agree. `plan()` adds the proof fields on top.
DisplayLUTKey displayOnlyKey(const DisplayTransform& t, std::uint64_t display) {
  DisplayLUTKey k;
  k.display = display;
  k.intent = t.intent;
  k.bpc = t.blackPointCompensation;
  return k;
}

// The fourth float only fills the four-float row the uniform block uses for a matrix row.
void setRow(float row[4], const float v[3]) {
  for (int i = 0; i < 3; ++i) row[i] = v[i];
  row[3] = 0;
}

}  // namespace

DispUniforms::DispUniforms() : headroom(std::numeric_limits<float>::infinity()) {}

std::optional<SoftProof> SoftProof::fromICC(std::span<const std::uint8_t> icc, RenderingIntent intent,
                                            bool blackPointCompensation, bool simulatePaperAndInk,
                                            std::optional<GamutWarning> gamutWarning) {
  auto space = ColorSpace::fromICC(icc, "proof");
  if (!space) return std::nullopt;
  return SoftProof{std::move(space), intent, blackPointCompensation, simulatePaperAndInk, gamutWarning};
}

DisplayTransform DisplayTransform::forSpace(std::shared_ptr<const ColorSpace> space) {
  DisplayTransform t;
  t.colorSpace = std::move(space);
  return t;
}

// Sets both members, but once `edr` is present `plan()` and `presentation()` read only that one.
DisplayTransform DisplayTransform::extendedDynamicRange(EDRColorSpace space, float headroom) {
  DisplayTransform t = forSpace(platformColorSpace(space));
  t.edr = EDR{space, headroom};
  return t;
}

std::shared_ptr<const ColorSpace> platformColorSpace(DisplayTransform::EDRColorSpace space) {
  switch (space) {
    case DisplayTransform::EDRColorSpace::extendedLinearSRGB:
      return ColorSpace::extendedLinearSRGB();
    case DisplayTransform::EDRColorSpace::extendedLinearDisplayP3:
      return ColorSpace::extendedLinearDisplayP3();
    case DisplayTransform::EDRColorSpace::extendedSRGB:
      return ColorSpace::extendedSRGB();
    case DisplayTransform::EDRColorSpace::extendedDisplayP3:
      break;
  }
  // Reached by extendedDisplayP3, which breaks out of the switch so that the function ends in a
  // return.
  return ColorSpace::extendedDisplayP3();
}

DisplayPresentation DisplayTransform::presentation() const {
  if (edr) return {PixelFormat::rgba16Float, platformColorSpace(edr->colorSpace), true};
  return {PixelFormat::bgra8Unorm, colorSpace, false};
}

// The order of the tests decides the result. Extended range wins over a soft proof; a proof needs
// a table even on an sRGB display; a forced table comes before the sRGB shortcut. That shortcut
// precedes the intent test, so sRGB under absolute colorimetric is still Identity.
DisplayPlan DisplayTransform::plan() const {
  if (edr) return {*edr};
  auto& cache = DisplayProfileCache::shared();
  const auto display = cache.info(colorSpace ? colorSpace : ColorSpace::sRGB());
  if (softProof) {
    const auto proof = cache.info(softProof->profile ? softProof->profile : ColorSpace::sRGB());
    DisplayLUTKey k = displayOnlyKey(*this, display.identity);
    k.proof = proof.identity;
    k.proofIntent = softProof->intent;
    k.proofBPC = softProof->blackPointCompensation;
    k.paper = softProof->simulatePaperAndInk;
    // Only the presence of a warning enters the key, since it decides whether the fourth channel
    // is computed. Colour, opacity and threshold travel in the uniforms, so changing them reuses
    // the same table.
    k.gamut = softProof->gamutWarning.has_value();
    return {k};
  }
  if (method == Method::lut) return {displayOnlyKey(*this, display.identity)};
  if (display.identity == cache.sRGBIdentity()) return {DisplayPlan::Identity{}};
  if ((intent == Intent::perceptual || intent == Intent::relativeColorimetric) && display.matrix) {
    return {*display.matrix};
  }
  // Left for absolute or saturation intent, and for profiles without a parsed matrix.
  return {displayOnlyKey(*this, display.identity)};
}

DisplayTransform::Path DisplayTransform::path() const {
  const DisplayPlan p = plan();
  // The indices follow the order of alternatives in `DisplayPlan::value`; reordering the variant
  // means changing these cases too.
  switch (p.value.index()) {
    case 0:
      return Path::identity;
    case 1:
      return Path::matrixTRC;
    case 2:
      return Path::lut;
    default:
      return Path::edr;
  }
}

bool DisplayTransform::isIdentity() const { return path() == Path::identity; }

std::uint64_t profileIdentity(std::span<const std::uint8_t> icc) {
  std::string_view bytes(reinterpret_cast<const char*>(icc.data()), icc.size());
  return fnv1a64(bytes) ^ static_cast<std::uint64_t>(icc.size());
}

// Negative bases are raised to 0 because pow of a negative number with a fractional exponent is
// NaN. With d at or below 0 the curve is evaluated at input 0: g = 2, b = 0.5, e = 0.1 gives 0.1 +
// 0.25 = 0.35.
double curveBreakValue(const ParametricCurve& c) {
  if (c.d > 0) return c.e + std::pow(std::max(c.a * c.d + c.b, 0.0), c.g);
  if (c.b == 0) return c.e;
  return c.e + std::pow(std::max(c.b, 0.0), c.g);
}

// The colorants take display RGB to D50 XYZ, and kSRGBToXYZD50 ends in the same white, so the
// product needs no further adaptation step.
std::array<std::array<double, 3>, 3> sRGBToDisplayMatrix(const ICCMatrixTRC& m) {
  const Matrix3x3 inv = inverse(m.colorants);
  Matrix3x3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += inv[i][k] * kSRGBToXYZD50[k][j];
  return r;
}

DisplayProfileCache& DisplayProfileCache::shared() {
  static DisplayProfileCache cache;
  return cache;
}

// Calls `compute` directly, so sRGB takes no cache slot and does not count in `computations_`. The
// value is set before `shared()` returns and never changes, which lets `sRGBIdentity()` read it
// without the lock.
DisplayProfileCache::DisplayProfileCache() { sRGBIdentity_ = compute(ColorSpace::sRGB()).identity; }

DisplayProfileCache::Info DisplayProfileCache::compute(const std::shared_ptr<const ColorSpace>& space) {
  Info info;
  // The entry owns the space, so the address used as its map key cannot be reused by another
  // object while the entry exists.
  info.space = space;
  if (const auto& icc = space->iccData()) {
    info.identity = profileIdentity(*icc);
    info.matrix = ICCMatrixTRC::parse(*icc);
  } else {
    const std::string& name = space->name().empty() ? std::string("?") : space->name();
    // std::hash is only stable within one run, so identities of named spaces must not be stored
    // across runs.
    info.identity = fnv1a64(name) ^ static_cast<std::uint64_t>(std::hash<std::string>{}(name));
  }
  return info;
}

// `space` must not be null; `plan()` substitutes sRGB first. The result is a copy, so a later
// eviction cannot affect the caller.
DisplayProfileCache::Info DisplayProfileCache::info(const std::shared_ptr<const ColorSpace>& space) {
  {
    std::lock_guard g(lock_);
    auto it = entries_.find(space.get());
    if (it != entries_.end()) return it->second;
  }
  // Hashing and parsing run unlocked, so two threads may both miss on one space. Both then count a
  // computation, and the later one overwrites the entry.
  Info fresh = compute(space);
  std::lock_guard g(lock_);
  ++computations_;
  // Queues a pointer once even after such a double miss, keeping `order_` and `entries_` the same
  // size.
  if (!entries_.count(space.get())) order_.push_back(space.get());
  entries_[space.get()] = fresh;
  // Drops the oldest insertion when a 25th entry arrives. Hits do not move an entry back in the
  // queue.
  if (order_.size() > kCapacity) {
    entries_.erase(order_.front());
    order_.erase(order_.begin());
  }
  return fresh;
}

std::uint64_t DisplayProfileCache::computations() const {
  std::lock_guard g(lock_);
  return computations_;
}

// An Identity plan matches none of the branches and returns the default result, as an absent
// transform does.
ResolvedDisplay resolveDisplay(const std::optional<DisplayTransform>& transform, DisplayLUTCache& luts,
                               Device& device) {
  ResolvedDisplay r;
  if (!transform) return r;
  const DisplayPlan plan = transform->plan();
  if (const auto* e = std::get_if<DisplayTransform::EDR>(&plan.value)) {
    using S = DisplayTransform::EDRColorSpace;
    r.uniforms.mode = 3;
    r.uniforms.flags = (e->colorSpace == S::extendedSRGB || e->colorSpace == S::extendedDisplayP3) ? 1 : 0;
    // Spaces with sRGB primaries keep the identity rows `DispUniforms` starts with.
    if (e->colorSpace == S::extendedLinearDisplayP3 || e->colorSpace == S::extendedDisplayP3) {
      setRow(r.uniforms.m0, kSRGBToDisplayP3[0]);
      setRow(r.uniforms.m1, kSRGBToDisplayP3[1]);
      setRow(r.uniforms.m2, kSRGBToDisplayP3[2]);
    }
    // Negative and NaN headroom both fail the comparison and become 0.
    r.uniforms.headroom = e->headroom > 0 ? e->headroom : 0;
    r.isIdentity = false;
  } else if (const auto* m = std::get_if<ICCMatrixTRC>(&plan.value)) {
    r.uniforms.mode = 1;
    const Matrix3x3 M = sRGBToDisplayMatrix(*m);
    float* rows[3] = {r.uniforms.m0, r.uniforms.m1, r.uniforms.m2};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) rows[i][j] = static_cast<float>(M[i][j]);
      rows[i][3] = 0;
    }
    for (int ch = 0; ch < 3; ++ch) {
      const ParametricCurve& c = m->curves[ch];
      const double v[8] = {c.g, c.a, c.b, c.c, c.d, c.e, c.f, curveBreakValue(c)};
      // Eight coefficients fill two rows per channel: green's e (ch = 1, k = 5) lands in
      // trc[3][1].
      for (int k = 0; k < 8; ++k) r.uniforms.trc[2 * ch + k / 4][k % 4] = static_cast<float>(v[k]);
    }
    r.isIdentity = false;
  } else if (const auto* key = std::get_if<DisplayLUTKey>(&plan.value)) {
    std::shared_ptr<Texture> tex;
    // The engine's textures are tried first, then the process cache, then a build. Only a
    // successful upload is stored, so a failure is tried again on the next call.
    if (auto it = luts.textures.find(*key); it != luts.textures.end()) {
      tex = it->second;
    } else if (auto data = lutData(*transform, *key)) {
      tex = makeLUTTexture(*data, device);
      if (tex) luts.textures[*key] = tex;
    }
    if (!tex) return ResolvedDisplay{};
    if (transform->softProof && transform->softProof->gamutWarning) {
      const GamutWarning& w = *transform->softProof->gamutWarning;
      r.uniforms.gamutOn = 1;
      r.uniforms.gamutColor[0] = w.color[0];
      r.uniforms.gamutColor[1] = w.color[1];
      r.uniforms.gamutColor[2] = w.color[2];
      r.uniforms.gamutColor[3] = w.opacity;
      r.uniforms.gamutThreshold = w.threshold;
    }
    r.uniforms.mode = 2;
    // The map keeps its own reference; only the local one moves.
    r.lut = std::move(tex);
    r.isIdentity = false;
  }
  return r;
}

}  // namespace zelto
