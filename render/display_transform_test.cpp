/*
 * Checks which plan a transform gets, the uniforms resolved from it, and the contents and caching
 * of the lookup tables behind it. Plan tests go through `path()` and `resolveDisplay`, while table
 * tests take the key out of `plan()` and pass it to `lutData` or, to stay clear of the process
 * cache, to `buildLUTData`. Profiles are built in memory except for one CMYK profile read from the
 * system, whose test is skipped when it is absent. The profile and table caches are process-wide
 * and outlive a test, so their tests count relative to a starting value or use fresh keys.
 */
#include "render/display_transform.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/gpu/device.h"

namespace zelto {
namespace {

using Path = DisplayTransform::Path;
using I = RenderingIntent;

// A distinct object with the same ICC bytes and another name, to show that identity follows the
// bytes. `s` must carry ICC data, as the pointer is dereferenced unchecked.
std::shared_ptr<const ColorSpace> copyOf(const std::shared_ptr<const ColorSpace>& s) {
  return ColorSpace::fromICC(*s->iccData(), s->name() + " copy");
}

// The cases pin the order of the tests inside `plan()`: the sRGB shortcut ignores the intent, a
// forced table beats that shortcut, and extended range beats a proof.
TEST(DisplayTransformTest, PlansFollowTheirRules) {
  auto p3 = DisplayTransform::displayP3();
  auto withIntent = [](DisplayTransform t, I i) {
    t.intent = i;
    return t;
  };
  auto lutMethod = DisplayTransform::sRGB();
  lutMethod.method = DisplayTransform::Method::lut;
  auto matrixMethod = DisplayTransform::sRGB();
  matrixMethod.method = DisplayTransform::Method::matrix;
  auto proofed = DisplayTransform::sRGB();
  // The other proof members keep their defaults, so no gamut warning is requested.
  proofed.softProof = SoftProof{ColorSpace::displayP3()};
  auto edrProofed = DisplayTransform::extendedDynamicRange(DisplayTransform::EDRColorSpace::extendedSRGB, 2);
  edrProofed.softProof = proofed.softProof;
  struct Case {
    const char* name;
    DisplayTransform t;
    Path want;
  } cases[] = {
      {"sRGB", DisplayTransform::sRGB(), Path::identity},
      {"sRGB absolute", withIntent(DisplayTransform::sRGB(), I::absoluteColorimetric), Path::identity},
      {"copy of sRGB", DisplayTransform::forSpace(copyOf(ColorSpace::sRGB())), Path::identity},
      {"sRGB matrix method", matrixMethod, Path::identity},
      {"sRGB lut method", lutMethod, Path::lut},
      {"P3 relative", p3, Path::matrixTRC},
      {"P3 perceptual", withIntent(p3, I::perceptual), Path::matrixTRC},
      {"P3 absolute", withIntent(p3, I::absoluteColorimetric), Path::lut},
      {"P3 saturation", withIntent(p3, I::saturation), Path::lut},
      {"no ICC data", DisplayTransform::forSpace(ColorSpace::named("panel")), Path::lut},
      {"soft proof", proofed, Path::lut},
      {"EDR over proof", edrProofed, Path::edr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.t.path(), c.want);
    EXPECT_EQ(c.t.isIdentity(), c.want == Path::identity);
  }
  // Distinct objects with the same bytes share a key.
  auto a = DisplayTransform::forSpace(copyOf(ColorSpace::displayP3()));
  auto b = DisplayTransform::forSpace(copyOf(ColorSpace::displayP3()));
  // Without the forced table a P3 plan would hold a matrix, and std::get of a table key would
  // throw.
  a.method = b.method = DisplayTransform::Method::lut;
  EXPECT_EQ(std::get<DisplayLUTKey>(a.plan().value), std::get<DisplayLUTKey>(b.plan().value));
}

TEST(DisplayTransformTest, PresentationAndExtendedRangeUniforms) {
  auto p = DisplayTransform::displayP3().presentation();
  EXPECT_EQ(p.pixelFormat, PixelFormat::bgra8Unorm);
  // Compares pointers, so this also requires `displayP3()` to hand out one shared object.
  EXPECT_EQ(p.colorSpace, ColorSpace::displayP3());
  EXPECT_FALSE(p.wantsExtendedDynamicRangeContent);
  using S = DisplayTransform::EDRColorSpace;
  auto e = DisplayTransform::extendedDynamicRange(S::extendedLinearDisplayP3, 2).presentation();
  EXPECT_EQ(e.pixelFormat, PixelFormat::rgba16Float);
  EXPECT_EQ(e.colorSpace, ColorSpace::extendedLinearDisplayP3());
  EXPECT_TRUE(e.wantsExtendedDynamicRangeContent);

  auto device = Device::createDefault();
  DisplayLUTCache luts;
  // None of the transforms here leads to a table plan, so `luts` stays empty.
  auto srgb = resolveDisplay(DisplayTransform::extendedDynamicRange(S::extendedSRGB, 2), luts, *device);
  EXPECT_EQ(srgb.uniforms.mode, 3);
  EXPECT_EQ(srgb.uniforms.flags, 1);
  // The extended sRGB space keeps sRGB primaries, so the first row is still the identity's.
  EXPECT_EQ(srgb.uniforms.m0[0], 1.0f);
  EXPECT_EQ(srgb.uniforms.headroom, 2.0f);
  EXPECT_FALSE(srgb.isIdentity);
  // A headroom of -1 is not above 0 and must come out as 0.
  auto lp3 = resolveDisplay(DisplayTransform::extendedDynamicRange(S::extendedLinearDisplayP3, -1), luts, *device);
  EXPECT_EQ(lp3.uniforms.flags, 0);
  EXPECT_NEAR(lp3.uniforms.m0[0], 0.8224621f, 1e-6);
  EXPECT_NEAR(lp3.uniforms.m2[1], 0.0723974f, 1e-6);
  EXPECT_EQ(lp3.uniforms.headroom, 0.0f);
  auto none = resolveDisplay(std::nullopt, luts, *device);
  EXPECT_TRUE(none.isIdentity);
  EXPECT_EQ(none.uniforms.mode, 0);
  EXPECT_TRUE(std::isinf(none.uniforms.headroom));
}

// The default relative intent is what lets P3 take the matrix plan; under absolute colorimetric it
// would get a table.
TEST(DisplayTransformTest, MatrixPlanMapsSRGBToTheDisplaysLinearRGB) {
  auto device = Device::createDefault();
  DisplayLUTCache luts;
  auto r = resolveDisplay(DisplayTransform::displayP3(), luts, *device);
  ASSERT_EQ(r.uniforms.mode, 1);
  EXPECT_EQ(r.lut, nullptr);
  // The P3 profile's colorants give the known sRGB-to-P3 matrix.
  EXPECT_NEAR(r.uniforms.m0[0], 0.8225f, 2e-3);
  // The tolerance is wider than in the extended-range test because this matrix is computed from
  // the profile's colorants, not copied from a constant.
  EXPECT_NEAR(r.uniforms.m0[1], 0.1775f, 2e-3);
  EXPECT_NEAR(r.uniforms.m2[2], 0.9105f, 2e-3);
  // (g, a, b, c), (d, e, f, yd) of the sRGB curve; yd = (a d + b)^g at d = 0.04045.
  EXPECT_NEAR(r.uniforms.trc[0][0], 2.4f, 1e-4);
  EXPECT_NEAR(r.uniforms.trc[1][0], 0.04045f, 1e-4);
  EXPECT_NEAR(r.uniforms.trc[1][3], 0.0031308f, 2e-5);
  // Both calls have d = 0, so the curve is evaluated at input 0: 0.5 squared plus 0.1 first, then
  // e alone because b is 0.
  EXPECT_DOUBLE_EQ(curveBreakValue({2, 1, 0.5, 0, 0, 0.1, 0}), 0.1 + 0.25);
  EXPECT_DOUBLE_EQ(curveBreakValue({2, 1, 0, 0, 0, 0.1, 0}), 0.1);
}

TEST(DisplayTransformTest, ProfileCacheHoldsTwentyFour) {
  auto& cache = DisplayProfileCache::shared();
  // Keeps the spaces alive after eviction, so space 0 can be looked up again as the same object.
  std::vector<std::shared_ptr<const ColorSpace>> spaces;
  for (int i = 0; i < 25; ++i) spaces.push_back(ColorSpace::named("space " + std::to_string(i)));
  // The cache is shared with the other tests, so only the increase is checked.
  const auto before = cache.computations();
  // 25 misses into 24 slots: adding space 24 pushes out space 0 and leaves spaces 1 to 24.
  for (const auto& s : spaces) cache.info(s);
  EXPECT_EQ(cache.computations(), before + 25);
  cache.info(spaces[24]);
  EXPECT_EQ(cache.computations(), before + 25);
  // Space 0 has to be computed again, which pushes out space 1. Space 3, used below, is still
  // held.
  cache.info(spaces[0]);
  EXPECT_EQ(cache.computations(), before + 26);
  EXPECT_EQ(cache.info(spaces[3]).identity, cache.info(spaces[3]).identity);
  EXPECT_NE(cache.info(spaces[3]).identity, cache.info(spaces[4]).identity);
  EXPECT_FALSE(cache.info(spaces[3]).matrix);
}

TEST(DisplayLUTTest, TablesOfSRGBAndProofs) {
  auto t = DisplayTransform::sRGB();
  // Without this, sRGB would plan as Identity and the std::get below would throw.
  t.method = DisplayTransform::Method::lut;
  auto key = std::get<DisplayLUTKey>(t.plan().value);
  auto data = lutData(t, key);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->size(), kDisplayLUTEntries * 4);
  float worst = 0, fourth = 0;
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r) {
        const float* e = &(*data)[4 * (b * 1089 + g * 33 + r)];
        // Converting sRGB to sRGB should return the grid colour, so each channel is compared with
        // its own index over 32.
        worst = std::max({worst, std::abs(e[0] - r / 32.0f), std::abs(e[1] - g / 32.0f), std::abs(e[2] - b / 32.0f)});
        fourth = std::max(fourth, std::abs(e[3]));
      }
  EXPECT_LT(worst, 2e-3f);
  // Exactly zero, not merely small: the measure starts at 0 and only a proof with the gamut flag
  // writes it.
  EXPECT_EQ(fourth, 0.0f);
  // Equal pointers prove a cache hit, since a rebuild would allocate a new vector.
  EXPECT_EQ(lutData(t, key), data);  // cached

  // A proof into a narrow gamut flags saturated colours when asked, and only then.
  const double narrow[6] = {0.45, 0.35, 0.33, 0.45, 0.25, 0.2};
  const double d65[2] = {0.3127, 0.3290};
  const double gamma[1] = {2.2};
  auto proofSpace = ColorSpace::fromICC(makeMatrixTRCProfile(narrow, d65, 0, gamma, "narrow"));
  ASSERT_TRUE(proofSpace);
  auto proof = DisplayTransform::sRGB();
  proof.softProof = SoftProof{proofSpace, I::relativeColorimetric, false, false, GamutWarning{}};
  auto warned = std::get<DisplayLUTKey>(proof.plan().value);
  // Same proof with only the flag cleared, so a difference in the fourth channel comes from the
  // flag alone.
  auto plain = warned;
  plain.gamut = false;
  EXPECT_NE(warned, plain);
  auto w = buildLUTData(proof, warned);
  auto p = buildLUTData(proof, plain);
  ASSERT_TRUE(w && p);
  const std::size_t red = 32;  // entry (32, 0, 0)
  EXPECT_GT((*w)[4 * red + 3], 0.1f);
  EXPECT_EQ((*p)[4 * red + 3], 0.0f);
  // Entry (16, 16, 16) is input 0.5 in each channel, at index 17,968. The limit 0.02 is the
  // default warning threshold, so mid grey would not be flagged.
  EXPECT_LT((*w)[4 * (16 * 1089 + 16 * 33 + 16) + 3], 0.02f);  // mid grey is in gamut
  // The proof clips saturated red, so the displayed colour is less red than sRGB red.
  EXPECT_LT((*w)[4 * red + 0], 0.99f);
}

// A proof profile whose device is not RGB (a grey or CMYK printer, as most
// of the profiles Debian installs) proofs too: here every colour turns grey.
TEST(DisplayLUTTest, AProofIntoAGreyDeviceChangesThePicture) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  // The profile holds its own copy of the curve, so it can be freed here.
  cmsFreeToneCurve(curve);
  ASSERT_TRUE(grey);
  cmsSetDeviceClass(grey, cmsSigOutputClass);
  cmsUInt32Number size = 0;
  // With a null buffer Little CMS only reports the size needed; the second call writes the bytes.
  cmsSaveProfileToMem(grey, nullptr, &size);
  std::vector<std::uint8_t> icc(size);
  cmsSaveProfileToMem(grey, icc.data(), &size);
  cmsCloseProfile(grey);
  auto proof = DisplayTransform::sRGB();
  proof.softProof = SoftProof{ColorSpace::fromICC(icc, "grey press"), I::relativeColorimetric, true, false,
                              GamutWarning{}};
  auto key = std::get<DisplayLUTKey>(proof.plan().value);
  // The device space is not RGB, so the builder runs source, proof and display as one chained
  // transform without clamping in between.
  auto data = buildLUTData(proof, key);
  ASSERT_TRUE(data) << "no table: the proof would change no pixel";
  const float* red = &(*data)[4 * 32];  // entry (32, 0, 0)
  // The chain passes through a single grey channel, so the three displayed channels must agree.
  EXPECT_NEAR(red[0], red[1], 0.02f);
  EXPECT_NEAR(red[1], red[2], 0.02f);
  EXPECT_LT(red[0], 0.9f) << "pure red is shown as a grey";
  EXPECT_GT((*data)[4 * 32 + 3], 0.1f) << "and is flagged out of the grey device's gamut";
}

// A plain blue sky, zenith to horizon, in sRGB: each row's colour taken at
// the nearest table entry, so the table's own measure is compared.
std::vector<std::array<int, 3>> skyEntries() {
  std::vector<std::array<int, 3>> rows;
  const float zenith[3] = {0.45f, 0.60f, 0.80f}, horizon[3] = {0.75f, 0.82f, 0.90f};
  for (int y = 0; y < 200; ++y) {
    // Dividing by 199 makes the last of the 200 rows exactly the horizon colour.
    const float t = static_cast<float>(y) / 199;
    std::array<int, 3> e{};
    // Zenith becomes (14, 19, 26) and horizon (24, 26, 29), inside the table's 0 to 32.
    // Neighbouring rows often repeat an entry, so shares are weighted by rows.
    for (int c = 0; c < 3; ++c) e[c] = static_cast<int>(std::lround((zenith[c] + t * (horizon[c] - zenith[c])) * 32));
    rows.push_back(e);
  }
  return rows;
}

// The share of `colours` that a plain Little CMS round trip through `cmyk`
// (relative colorimetric with black point compensation, both ways) moves by
// more than `threshold`.
double littleCMSRoundTripShare(const std::vector<std::uint8_t>& cmyk, const std::vector<std::array<float, 3>>& colours,
                               float threshold) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE press = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
  cmsHTRANSFORM in = cmsCreateTransform(srgb, TYPE_RGB_FLT, press, TYPE_CMYK_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_BLACKPOINTCOMPENSATION);
  cmsHTRANSFORM out = cmsCreateTransform(press, TYPE_CMYK_FLT, srgb, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
  std::size_t moved = 0;
  for (const auto& c : colours) {
    float ink[4], back[3];
    cmsDoTransform(in, c.data(), ink, 1);
    cmsDoTransform(out, ink, back, 1);
    // Uses the same measure as the table, so only the two round trips can differ.
    if (gamutMeasure(c.data(), back) > threshold) ++moved;
  }
  cmsDeleteTransform(in);
  cmsDeleteTransform(out);
  cmsCloseProfile(press);
  cmsCloseProfile(srgb);
  return static_cast<double>(moved) / static_cast<double>(colours.size());
}

// With black point compensation (the default), a printer profile's gamut
// warning flags what a round trip through it moves, not most of the picture.
TEST(DisplayLUTTest, GamutWarningOfAPressProfileFlagsWhatARoundTripMoves) {
  const std::filesystem::path swop = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  if (!std::filesystem::exists(swop)) GTEST_SKIP() << "no " << swop << " (libgs-common)";
  std::ifstream file(swop, std::ios::binary);
  // The extra parentheses around the first argument stop the line from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> icc((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto proof = DisplayTransform::sRGB();
  proof.softProof = SoftProof::fromICC(icc, I::relativeColorimetric, true, false, GamutWarning{});
  ASSERT_TRUE(proof.softProof);
  auto data = buildLUTData(proof, std::get<DisplayLUTKey>(proof.plan().value));
  ASSERT_TRUE(data);
  const float threshold = proof.softProof->gamutWarning->threshold;
  std::vector<std::array<float, 3>> colours;
  std::size_t flagged = 0;
  for (const auto& e : skyEntries()) {
    // The colour is rebuilt from the entry's indices, so Little CMS gets the same input the table
    // entry was computed from.
    colours.push_back({e[0] / 32.0f, e[1] / 32.0f, e[2] / 32.0f});
    if ((*data)[4 * (e[2] * 1089 + e[1] * 33 + e[0]) + 3] > threshold) ++flagged;
  }
  const double ours = static_cast<double>(flagged) / static_cast<double>(colours.size());
  const double lcms = littleCMSRoundTripShare(icc, colours, threshold);
  // 0.05 of 200 rows lets the two counts differ by about ten rows.
  EXPECT_NEAR(ours, lcms, 0.05) << "flagged " << ours * 100 << " % of the sky, a Little CMS round trip moves "
                                << lcms * 100 << " %";
}

// In the first pair the largest input is 0.05, half of 0.1, so the difference 0.02 is halved to
// 0.01. In the second it is 0.1, where damping ends, so 0.03 stays. The input's largest channel
// sets the damping, even though another channel moved.
TEST(DisplayLUTTest, GamutMeasureIsDampedBelowOneTenth) {
  const float in1[3] = {0.05f, 0.0f, 0.0f}, back1[3] = {0.07f, 0.0f, 0.0f};
  EXPECT_NEAR(gamutMeasure(in1, back1), 0.01f, 1e-6);
  const float in2[3] = {0.1f, 0.0f, 0.0f}, back2[3] = {0.1f, 0.03f, 0.0f};
  EXPECT_NEAR(gamutMeasure(in2, back2), 0.03f, 1e-6);
}

TEST(DisplayLUTTest, ProcessCacheKeepsTwelve) {
  // Thirteen keys of one display through distinct identities (only the key
  // differs), new to the process cache each run: tables an earlier run left
  // there would be found without being built and change what is pushed out.
  static std::uint64_t runs = 0;
  const std::uint64_t base = 0xfeed0000 + 13 * runs++;
  auto t = DisplayTransform::sRGB();
  std::vector<DisplayLUTKey> keys;
  for (std::uint64_t i = 0; i < 13; ++i) {
    // `buildLUTData` does not read `display`, so these keys produce equal tables under different
    // cache entries.
    DisplayLUTKey k;
    k.display = base + i;
    keys.push_back(k);
  }
  auto first = lutData(t, keys[0]);
  // Keys 0 to 11 now fill the twelve slots, and tables from other tests have been pushed out.
  for (std::size_t i = 1; i < 12; ++i) lutData(t, keys[i]);
  EXPECT_EQ(lutData(t, keys[0]), first);
  // Key 0 goes although it was just read, because eviction follows insertion order and a hit does
  // not renew an entry.
  lutData(t, keys[12]);
  auto again = lutData(t, keys[0]);
  // `first` still owns the old table, so the rebuilt one cannot reuse its address and the pointers
  // must differ.
  EXPECT_NE(again, first);
  EXPECT_EQ(*again, *first);
}

}  // namespace
}  // namespace zelto
