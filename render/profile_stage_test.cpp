/*
 * Checks the GPU profile stage against a plain CPU evaluation of the same look. Seeded or
 * hand-picked pixels and a look go both to `runGpu`, which builds the tables, encodes one pass and
 * downloads the result, and to `reference`, which walks each pixel through ProPhoto, the two HSV
 * tables, the tone curve and back to sRGB. The largest difference between the images must stay
 * below one shared tolerance. Separate cases pin the hue wrap, negative light and tables that
 * cannot be used.
 */
#include "render/profile_stage.h"

#include "render/look_math.h"
#include "render/look_test_support.h"

namespace zelto {
namespace {
using namespace looktest;

// Plain C++ reference of `stage_profile`: the tables are evaluated with
// HueSatMap::lookup and ProfileLook::toneCurveTable, the CPU evaluations
// the GPU must reproduce.
V3 mul(const Matrix3& m, V3 c) { return ColorMath::apply3x3(m, c); }
float encodeOpen(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }

V3 toHsv(V3 c) {
  const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
  float h = 0;
  // A grey has no hue. It keeps hue 0, which also avoids dividing by a zero spread.
  if (d > 1e-8f) {
    h = mx == c[0] ? (c[1] - c[2]) / d : mx == c[1] ? 2 + (c[2] - c[0]) / d : 4 + (c[0] - c[1]) / d;
    h *= 60;
    // Reds that lean to blue come out negative: {1, 0, 0.5} gives -30, stored as 330.
    if (h < 0) h += 360;
  }
  return {h, mx > 1e-8f ? d / mx : 0, mx};
}
V3 fromHsv(V3 hsv) {
  // The double fmod brings a shifted hue back into the circle from either side: 370 becomes 10 and
  // -15 becomes 345.
  const float h = std::fmod(std::fmod(hsv[0], 360.0f) + 360.0f, 360.0f) / 60, s = hsv[1], v = hsv[2];
  const float i = std::floor(h), f = h - i;
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (static_cast<int>(i) % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}
V3 applyTable(const HueSatMap& m, V3 pp) {
  V3 w;
  // Negative components are cut to 0 before the HSV split, whichever encoding the map uses.
  for (int k = 0; k < 3; ++k) w[k] = m.encoding == 1 ? encodeOpen(std::max(pp[k], 0.0f)) : std::max(pp[k], 0.0f);
  V3 hsv = toHsv(w);
  // Only the lookup coordinate is capped at 1. The pixel keeps its own value, so 1.3 is looked up
  // as 1 and then scaled from 1.3.
  const auto e = m.lookup(hsv[0], hsv[1], std::min(hsv[2], 1.0f));
  hsv[0] += e[0];
  // Saturation above 1 would make `p` in `fromHsv` negative.
  hsv[1] = std::min(hsv[1] * e[1], 1.0f);
  hsv[2] *= e[2];
  V3 o = fromHsv(hsv);
  if (m.encoding == 1)
    for (float& x : o) x = looktest::srgbDecode(x);
  return o;
}

Image reference(const Image& in, const ProfileLook& look, const float* camera) {
  Matrix3 P = ColorMath::multiply3x3(ProfileMath::kXYZToProPhoto, ProfileMath::kSRGBToXYZ);
  // The inverted camera matrix takes linear sRGB back to camera values, the forward matrix takes
  // those to XYZ, and the rest leads to ProPhoto. The inverse is dereferenced directly, so
  // `camera` must be invertible here. Without a camera the plain conversion stays.
  if (look.forwardMatrix && camera)
    P = ColorMath::multiply3x3(
        P, ColorMath::multiply3x3(ProfileMath::kXYZToSRGB,
                                  ColorMath::multiply3x3(*look.forwardMatrix, *ColorMath::invert3x3(std::span(camera, 9)))));
  const Matrix3 B = ColorMath::multiply3x3(ProfileMath::kXYZToSRGB, ProfileMath::kProPhotoToXYZ);
  const auto tone = look.toneCurveTable(1024);
  Image out = in;
  for (int i = 0; i < in.w * in.h; ++i) {
    float* px = &out.px[static_cast<std::size_t>(i) * 4];
    V3 pp = mul(P, {px[0], px[1], px[2]});
    if (look.hueSatMap) pp = applyTable(*look.hueSatMap, pp);
    if (look.lookTable) pp = applyTable(*look.lookTable, pp);
    if (tone) {
      const int n = static_cast<int>(tone->size());
      for (float& x : pp) {
        x = std::max(x, 0.0f);
        // Above 1 the curve goes on from its last entry at slope 1: with a last entry of 1, an
        // input of 1.3 stays 1.3.
        if (x > 1) {
          x = (*tone)[n - 1] + (x - 1);
          continue;
        }
        // The table is indexed by the sRGB-encoded value, but its entries are used as linear
        // light.
        const float e = srgbEncode(x) * (n - 1);
        // Stopping at n - 2 keeps j + 1 inside the table: an input of 1 lands on position 1023, so
        // j is 1022 with a fraction of 1.
        const int j = std::min(static_cast<int>(e), n - 2);
        x = (*tone)[j] + ((*tone)[j + 1] - (*tone)[j]) * (e - j);
      }
    }
    const V3 o = stageOut(fixGamut(mul(B, pp)));
    std::copy(o.begin(), o.end(), px);
    px[3] = 1;
  }
  return out;
}

Image runGpu(const Image& in, const ProfileLook& look, const float* camera,
             const ProfileUniforms* override = nullptr) {
  // Static, so every call in the test program shares one instance.
  static OpticalStages optical(engine().library());
  auto src = upload(in);
  auto dst = stageTexture(in.w, in.h);
  auto cb = engine().queue().makeCommandBuffer();
  std::optional<std::span<const float>> cam;
  if (camera) cam = std::span(camera, 9);
  ProfileMath::Tables t = ProfileMath::tables(look, cam);
  // Replaces the uniforms alone; the table data still comes from `look`, which lets a test pair
  // right tables with a wrong setting.
  if (override) t.uniforms = *override;
  EXPECT_TRUE(encodeProfile(*cb, optical, engine().device(), src, dst, t));
  finish(cb);
  return download(dst);
}

HueSatMap seededMap(int hd, int sd, int vd, int encoding, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> shift(-20, 20), scale(0.75f, 1.25f);
  HueSatMap m{hd, sd, vd, {}, encoding};
  // Each entry is a hue shift in degrees, a saturation scale and a value scale. Braced lists
  // evaluate left to right, so a seed fixes which draw goes where.
  for (int i = 0; i < hd * sd * vd; ++i) m.data.insert(m.data.end(), {shift(rng), scale(rng), scale(rng)});
  return m;
}

// Each group of three sums to 1.
const float kCamera[9] = {1.7f, -0.5f, -0.2f, -0.2f, 1.5f, -0.3f, 0.05f, -0.45f, 1.4f};
// The groups of three sum to 0.97, 1 and 0.82, close to the D50 white point in XYZ.
const Matrix3 kForward{0.65f, 0.25f, 0.07f, 0.27f, 0.8f, -0.07f, 0.02f, -0.1f, 0.9f};

// RGBA16F keeps 11 significant bits; the HSV round trip and the sRGB
// curves in llvmpipe's float math add a few ulps on top.
constexpr float kTolerance = 3e-3f;

TEST(ProfileStage, TablesMatchTheReference) {
  struct Case {
    const char* name;
    ProfileLook look;
    const float* camera;
  };
  ProfileLook hsm, look, tone, matrix, all;
  hsm.hueSatMap = seededMap(90, 25, 3, 0, 1);
  look.lookTable = seededMap(36, 8, 1, 1, 2);  // encoded; one value division ignores value
  tone.toneCurve = std::vector<CurvePoint>{{0, 0}, {0.1f, 0.06f}, {0.5f, 0.6f}, {1, 1}};
  matrix.forwardMatrix = kForward;
  all = hsm;
  all.lookTable = look.lookTable;
  all.toneCurve = tone.toneCurve;
  all.forwardMatrix = kForward;
  ProfileLook wide = all;
  // Smooth along saturation: with random neighbours a few thousandths
  // apart the half-float input alone would move the result past the tolerance.
  const int wideDivs = engine().device().maxTextureSize() + 1;
  // One division more than the largest texture side, so this map cannot be stored as a texture
  // row. The other tables of `all` stay in place.
  wide.hueSatMap = HueSatMap{2, wideDivs, 1, {}, 1};
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < wideDivs; ++i) {
      const float s = float(i) / float(wideDivs - 1);
      wide.hueSatMap->data.insert(wide.hueSatMap->data.end(), {h ? -12 * s : 15 * s, 1.2f - 0.3f * s, 0.9f + 0.2f * s * h});
    }
  const Case cases[] = {{"hue/saturation map with value divisions", hsm, nullptr},
                        {"encoded look table", look, nullptr},
                        {"tone curve, inputs above 1 at slope 1", tone, nullptr},
                        {"forward matrix", matrix, kCamera},
                        {"forward matrix without a camera matrix", matrix, nullptr},
                        {"everything", all, kCamera},
                        {"a map too wide for a texture, from a buffer", wide, nullptr}};
  // The range reaches 1.4 so that the tone curve's part above 1 is exercised too.
  const Image in = seededImage(64, 48, 11, 0.0f, 1.4f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(maxError(runGpu(in, c.look, c.camera), reference(in, c.look, c.camera)), kTolerance);
  }
  // A counter-check: with one uniform altered the error must exceed the tolerance, which shows
  // that the comparison notices a wrong table encoding.
  ProfileUniforms wrong = ProfileMath::tables(all, std::span(kCamera, 9)).uniforms;
  wrong.hsm2[2] = 0;  // the GPU indexes the look table in linear values
  EXPECT_GT(maxError(runGpu(in, all, kCamera, &wrong), reference(in, all, kCamera)), kTolerance);
}

TEST(ProfileStage, HueWrapsAndGamutReturns) {
  // Two hue divisions with opposite shifts: hue 359 lies between the last
  // division (180) and the first (0 = 360), almost at the first.
  ProfileLook look;
  look.hueSatMap = HueSatMap{2, 2, 1, {10, 1, 1, 10, 1, 1, -10, 1, 1, -10, 1, 1}, 0};
  const auto e = look.hueSatMap->lookup(359, 0.5f, 0.5f);
  // 359 is 179/180 of the way from -10 to the wrapped 10, which gives about 9.889.
  EXPECT_NEAR(e[0], 10 - 20 * (1 / 180.0f), 1e-4f);
  Image in{2, 1, {0.8f, 0.1f, 0.1f, 1, 0.1f, 0.8f, 0.1f, 1}};
  // Rounded to half floats first, so the reference starts from the values the GPU texture can
  // hold.
  for (float& v : in.px) v = toHalf(v);
  EXPECT_LT(maxError(runGpu(in, look, nullptr), reference(in, look, nullptr)), kTolerance);

  // Negative light: out of gamut with luminance at most 0 becomes black.
  ProfileLook none;
  none.forwardMatrix = kForward;
  // With the Rec. 709 weights this pixel's luminance is about -0.24.
  Image dark{1, 1, {-0.5f, -0.2f, 0.1f, 1}};
  const Image out = runGpu(dark, none, nullptr);
  EXPECT_EQ(out.px[0], 0);
  EXPECT_EQ(out.px[1], 0);
  EXPECT_EQ(out.px[2], 0);
}

TEST(ProfileStage, AbsentAndUnusableTables) {
  ProfileLook look;
  look.toneCurve = std::vector<CurvePoint>{{0.5f, 0.5f}};  // one point: no curve
  // A 4 x 2 x 1 map needs 24 floats, three per entry.
  look.lookTable = HueSatMap{4, 2, 1, std::vector<float>(5, 1.0f), 0};  // wrong float count
  const ProfileMath::Tables t = ProfileMath::tables(look, std::nullopt);
  EXPECT_EQ(t.uniforms.look[2], 0);
  EXPECT_EQ(t.uniforms.look[3], 2);
  EXPECT_EQ(t.uniforms.hsm2[1], 0);
  EXPECT_EQ(t.uniforms.hsm[0], 0);
  // A table that is not used still holds four zeros rather than being empty.
  EXPECT_EQ(t.look, std::vector<float>(4, 0.0f));
  EXPECT_EQ(t.tone, std::vector<float>(4, 0.0f));
  // A singular camera matrix drops only the matrix correction.
  look.forwardMatrix = kForward;
  // The second row is twice the first, so the determinant is 0 and there is no inverse.
  const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  EXPECT_EQ(ProfileMath::toProPhoto(look, std::span(singular, 9)),
            ColorMath::multiply3x3(ProfileMath::kXYZToProPhoto, ProfileMath::kSRGBToXYZ));
}

}  // namespace
}  // namespace zelto
