/*
 * Checks image measurement, its JSON form, the histogram percentiles, the solver and the writing
 * of its result into a recipe. The measuring tests use tiny hand-made pixel buffers, while most
 * solver tests skip pixels and build statistics directly, so that only one input differs between
 * target and reference. Whole structs are compared where nothing else may change, which also
 * catches a stray write to a field the test does not name.
 */
#include "recipe/look_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zelto {
namespace {

// Takes colours as red, green, blue and stores four bytes each as blue, green, red, 255. Buffers
// made here therefore need bytesPerPixel 4 and bgrOrder true.
std::vector<std::uint8_t> bgra(std::initializer_list<std::array<std::uint8_t, 3>> rgbPixels) {
  std::vector<std::uint8_t> out;
  for (const auto& p : rgbPixels) out.insert(out.end(), {p[2], p[1], p[0], 255});
  return out;
}

// Statistics whose histogram has all pixels in one bin and the given colour
// facts; enough for the solver, which never sees pixels.
LookStats stats(int bin, std::array<float, 3> linear, float chroma = 0.05f,
                std::array<float, 2> shadow = {0, 0}, std::array<float, 2> highlight = {0, 0}) {
  std::vector<std::uint32_t> luma(256, 0);
  luma[static_cast<std::size_t>(bin)] = 1000;
  // The overall a/b mean stays at zero and the pixel count equals the 1000 in the bin.
  return LookStats(luma, linear, chroma, {0, 0}, shadow, highlight, 1000);
}

TEST(LookStatsMeasure, UnusableInputGivesTheEmptyStatistics) {
  const auto px = bgra({{10, 20, 30}, {40, 50, 60}});
  EXPECT_EQ(LookStats::measure(px, 0, 1, 4, std::nullopt, true), LookStats{});
  EXPECT_EQ(LookStats::measure(px, 2, 0, 4, std::nullopt, true), LookStats{});
  EXPECT_EQ(LookStats::measure(px, 2, 1, 2, std::nullopt, true), LookStats{});
  // Two 4-byte pixels need 8 bytes, so a 7-byte view is one short.
  EXPECT_EQ(LookStats::measure(std::span(px).first(7), 2, 1, 4, std::nullopt, true), LookStats{});
  EXPECT_EQ(LookStats::measure(px, 1, 2, 4, -4, true), LookStats{});
  // This width times 4 does not fit in 64 bits, so the size check has to reject it without relying
  // on the wrapped product.
  EXPECT_EQ(LookStats::measure(px, INT64_MAX, 1, 4, std::nullopt, true), LookStats{});
  // Control case: the same buffer with fitting arguments is measured, so the refusals above come
  // from the arguments and not from the pixels.
  EXPECT_NE(LookStats::measure(px, 2, 1, 4, std::nullopt, true), LookStats{});
}

TEST(LookStatsMeasure, MidGreyAndWhite) {
  const LookStats grey = LookStats::measure(bgra({{128, 128, 128}}), 1, 1, 4, std::nullopt, true);
  EXPECT_EQ(grey.luma[128], 1u);
  EXPECT_EQ(grey.pixelCount, 1);
  // 128/255 is 0.50196, and the sRGB decoding ((0.50196 + 0.055) / 1.055)^2.4 gives 0.21586.
  for (float v : grey.meanLinear) EXPECT_NEAR(v, 0.21586f, 1e-5f);
  EXPECT_NEAR(grey.meanChroma, 0, 1e-4f);
  // Luma 0.502 lies between the limits 0.3 and 0.65, so neither zone has a pixel and both take the
  // overall mean.
  EXPECT_EQ(grey.shadowAB, grey.meanAB);
  EXPECT_EQ(grey.highlightAB, grey.meanAB);

  const LookStats white = LookStats::measure(bgra({{255, 255, 255}}), 1, 1, 4, std::nullopt, true);
  EXPECT_EQ(white.luma[255], 1u);
}

TEST(LookStatsMeasure, ChannelOrderRowLengthAndZones) {
  // Two rows of one pixel each, padded to 8 bytes per row: a dark red pixel
  // (a shadow) above a light blue one (a highlight).
  std::vector<std::uint8_t> rgb = {90,  0,   0,   0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                   200, 230, 255, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // Three bytes per pixel with a row length of 8 leaves five 0xEE bytes to skip in each row.
  // Taking them for pixels would change the count and the bins.
  const LookStats s = LookStats::measure(rgb, 1, 2, 3, 8, false);
  EXPECT_EQ(s.pixelCount, 2);
  // Luma is weighted on the encoded bytes: 0.2126 x 90 is 19.1, bin 19. The light pixel gives 42.5
  // + 164.5 + 18.4 = 225.4, bin 225. As fractions of 255 these are 0.08 and 0.88, one in each
  // zone.
  EXPECT_EQ(s.luma[19], 1u);
  EXPECT_EQ(s.luma[225], 1u);
  EXPECT_GT(s.shadowAB[0], 0.05f);      // red: positive a
  EXPECT_LT(s.highlightAB[1], -0.01f);  // blue: negative b
  // Read as blue-green-red, the dark pixel is blue: negative b in the shadows.
  const LookStats swapped = LookStats::measure(rgb, 1, 2, 3, 8, true);
  EXPECT_LT(swapped.shadowAB[1], -0.05f);
  // Swapping the order only exchanges the roles of the first and third byte, so the red mean of
  // one reading is the blue mean of the other.
  EXPECT_FLOAT_EQ(swapped.meanLinear[0], s.meanLinear[2]);
}

TEST(LookStatsJson, RoundTripAndRequiredKeys) {
  const LookStats s = LookStats::measure(bgra({{12, 200, 99}, {250, 3, 64}}), 2, 1, 4,
                                         std::nullopt, true);
  const Json j = s;
  // Exact equality means the written text must keep enough digits to restore every float bit for
  // bit.
  EXPECT_EQ(parseJSON(dumpJSON(j)).get<LookStats>(), s);
  for (const char* key : {"luma", "meanLinear", "meanChroma", "meanAB", "shadowAB", "highlightAB",
                          "pixelCount"}) {
    SCOPED_TRACE(key);
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW((void)missing.get<LookStats>(), JsonError);
    Json mistyped = j;
    // A string is the wrong type for all seven keys, the arrays as well as the plain numbers.
    mistyped[key] = "x";
    EXPECT_THROW((void)mistyped.get<LookStats>(), JsonError);
  }
  // A number that is not finite is refused, and what was built until then
  // is freed (the asan build's leak check).
  LookStats bad = s;
  bad.meanChroma = std::nanf("");
  EXPECT_THROW(Json{bad}, JsonError);
}

TEST(MatchLookPercentiles, InterpolatedInsideTheBin) {
  // With no counts there is nothing to rank, so each requested level gets the middle value 0.5 and
  // the result keeps the length of the level list.
  EXPECT_EQ(MatchLook::percentiles(std::vector<std::uint32_t>(256, 0), std::vector{0.1, 0.9}),
            (std::vector{0.5, 0.5}));
  EXPECT_EQ(MatchLook::percentiles({}, std::vector{0.3}), std::vector{0.5});
  std::vector<std::uint32_t> h(256, 0);
  // All four counts share bin 100, so a level moves linearly through that bin: 0.25 x 4 is 1 count
  // of 4, a quarter of the bin, giving 100.25/256. Level 0 gives the lower edge of the first
  // filled bin, not 0, and level 1.5 asks for more counts than exist and gives 1.
  h[100] = 4;
  const auto v = MatchLook::percentiles(h, std::vector{0.0, 0.25, 1.0, 1.5});
  EXPECT_DOUBLE_EQ(v[0], 100.0 / 256);
  EXPECT_DOUBLE_EQ(v[1], 100.25 / 256);
  EXPECT_DOUBLE_EQ(v[2], 101.0 / 256);
  EXPECT_EQ(v[3], 1);
  EXPECT_EQ(MatchLook::lumaDistance(h, h), 0);
}

TEST(MatchLookSolve, EqualStatisticsChangeNothing) {
  const LookStats s = stats(120, {0.2f, 0.3f, 0.25f}, 0.05f, {0.01f, 0.02f}, {-0.02f, 0.01f});
  const MatchLook::Options all{true, true, true, true, true};
  MatchLook::Result neutral;
  // The solver returns the options it was given even when it proposes nothing, so the expected
  // value must carry them too. Its curve stays absent although fitCurve is on.
  neutral.options = all;
  EXPECT_EQ(MatchLook::solve(s, s, all), neutral);
  EXPECT_EQ(MatchLook::solve(LookStats{}, s, all), neutral);
  LookStats broken = s;
  // A histogram of 255 bins is unusable. Here the reference is the bad side; the check before has
  // the empty statistics as target.
  broken.luma.pop_back();
  EXPECT_EQ(MatchLook::solve(s, broken, all), neutral);
}

TEST(MatchLookSolve, ToneAndCurve) {
  LookStats target = stats(100, {0.2f, 0.2f, 0.2f});
  LookStats reference = stats(138, {0.2f, 0.2f, 0.2f});
  // Bin 138 holds a median about twice as bright in linear light as bin 100.
  const MatchLook::Options all{true, true, true, true, true};
  // The medians 100.5/256 and 138.5/256 decode to about 0.128 and 0.254, or 0.99 stops apart. The
  // expected 0.9 is therefore less than the full difference, and it lies on the 0.05 grid.
  EXPECT_FLOAT_EQ(MatchLook::solve(target, reference, all).exposure, 0.9f);

  // Same median, wider spread in the reference: more contrast and a curve.
  std::vector<std::uint32_t> narrow(256, 0), wide(256, 0);
  // Both medians fall on 100/256: 20 of 40 bins above 80, and 80 of 160 bins above 20. The totals
  // are 400 and 1600, so only shares of the total can be compared. The 1% level drops from
  // 80.4/256 to 21.6/256, hence the negative blacks below.
  for (int k = 80; k < 120; ++k) narrow[static_cast<std::size_t>(k)] = 10;
  for (int k = 20; k < 180; ++k) wide[static_cast<std::size_t>(k)] = 10;
  target.luma = narrow;
  reference.luma = wide;
  const MatchLook::Result r = MatchLook::solve(target, reference, all);
  EXPECT_EQ(r.exposure, 0);
  EXPECT_GT(r.contrast, 0);
  EXPECT_LT(r.blacks, 0);
  // Must stop the test on failure, because the following lines dereference the curve.
  ASSERT_TRUE(r.curve);
  EXPECT_EQ(r.curve->front(), (CurvePoint{0, 0}));
  EXPECT_EQ(r.curve->back(), (CurvePoint{1, 1}));
  for (std::size_t i = 1; i < r.curve->size(); ++i) {
    // Inputs must rise strictly, while outputs may stay level but never fall.
    EXPECT_GT((*r.curve)[i].x, (*r.curve)[i - 1].x);
    EXPECT_GE((*r.curve)[i].y, (*r.curve)[i - 1].y);
  }
  EXPECT_EQ(r.changedSections(), (std::vector<std::string>{"whiteBalance", "exposure", "tone",
                                                           "curve", "vibrance", "grading"}));

  // Same histograms with fitCurve still on: switching matchTone off alone must suppress the curve.
  const MatchLook::Options noTone{true, false, true, true, true};
  const MatchLook::Result untoned = MatchLook::solve(target, reference, noTone);
  EXPECT_FALSE(untoned.curve);
  EXPECT_EQ(untoned.contrast, 0);
  EXPECT_EQ(untoned.changedSections(),
            (std::vector<std::string>{"whiteBalance", "vibrance", "grading"}));
}

TEST(MatchLookSolve, ColourWhiteBalanceAndGrading) {
  // Proportional colours are the same cast: no white-balance change.
  const auto proportional = MatchLook::solve(stats(128, {0.1f, 0.2f, 0.3f}),
                                             stats(128, {0.2f, 0.4f, 0.6f}), {});
  EXPECT_FALSE(proportional.temperature);
  EXPECT_EQ(proportional.tint, 0);
  // A warmer reference raises the temperature; a greener one lowers the tint.
  const auto warmer = MatchLook::solve(stats(128, {0.2f, 0.2f, 0.2f}),
                                       stats(128, {0.3f, 0.2f, 0.15f}), {});
  ASSERT_TRUE(warmer.temperature);
  EXPECT_GT(*warmer.temperature, 5500);
  EXPECT_LE(*warmer.temperature, 10000);
  // A red mean of 0.00005 is too dark to give a usable colour ratio, so the white balance stays
  // unset although the reference is clearly warmer.
  const auto dark = MatchLook::solve(stats(128, {0.00005f, 0.2f, 0.2f}),
                                     stats(128, {0.3f, 0.2f, 0.15f}), {});
  EXPECT_FALSE(dark.temperature);

  // A target chroma of 0.003 is almost grey and its ratio to 0.05 would be huge. Saturation is
  // left alone and vibrance gets a fixed 20.
  const auto grey = MatchLook::solve(stats(128, {0.2f, 0.2f, 0.2f}, 0.003f),
                                     stats(128, {0.2f, 0.2f, 0.2f}, 0.05f), {});
  EXPECT_EQ(grey.saturation, 0);
  EXPECT_EQ(grey.vibrance, 20);
  const auto richer = MatchLook::solve(stats(128, {0.2f, 0.2f, 0.2f}, 0.05f),
                                       stats(128, {0.2f, 0.2f, 0.2f}, 0.1f), {});
  EXPECT_EQ(richer.saturation, 30);  // 70 limited to 60, halved
  EXPECT_EQ(richer.vibrance, 30);

  struct Case {
    std::array<float, 2> shift;
    float hue, saturation;
  };
  // The target's zones are neutral, so the shift is the whole difference. 0.02 gives saturation
  // 20, 0.08 would give 80 and is limited to 60, and 0.005 is small enough to be ignored. Hue is
  // the angle of (a, b) in 0 to 360, so negative b is 270, not -90.
  const Case zones[] = {{{0.005f, 0}, 0, 0}, {{0.08f, 0}, 0, 60}, {{0, 0.02f}, 90, 20},
                        {{0, -0.02f}, 270, 20}};
  for (const Case& c : zones) {
    SCOPED_TRACE(c.hue);
    const auto r = MatchLook::solve(stats(128, {0.2f, 0.2f, 0.2f}),
                                    stats(128, {0.2f, 0.2f, 0.2f}, 0.05f, c.shift, c.shift), {});
    EXPECT_FLOAT_EQ(r.shadowHue, c.hue);
    EXPECT_FLOAT_EQ(r.shadowSaturation, c.saturation);
    EXPECT_FLOAT_EQ(r.highlightSaturation, c.saturation);
  }
}

TEST(MatchLookApply, WritesOnlyTheEnabledParts) {
  EditRecipe base;
  // These values sit next to the fields that grading writes, or in other sections, and must
  // survive.
  base.color.grading.shadows.luminance = 12;
  base.color.grading.midtones = {40, 10, 5};
  base.color.grading.blend = 70;
  base.curve.red = {{0, 0.1f}, {1, 0.9f}};
  base.wb.temperature = 6100;

  MatchLook::Result r;
  r.exposure = 0.5f;
  r.contrast = 10;
  r.saturation = 5;
  r.vibrance = 6;
  r.shadowHue = 200;
  r.shadowSaturation = 30;
  r.highlightHue = 40;
  r.highlightSaturation = 20;
  // Only grading is on, so the exposure, contrast, saturation and vibrance set above must not
  // reach the recipe.
  r.options = {false, false, false, true, false};
  EditRecipe expected = base;
  expected.color.grading.shadows.hue = 200;
  expected.color.grading.shadows.saturation = 30;
  expected.color.grading.highlights.hue = 40;
  expected.color.grading.highlights.saturation = 20;
  EXPECT_EQ(r.apply(base), expected);

  // No temperature: the white balance stays, even with the option on.
  r.options = {true, true, false, false, true};
  const EditRecipe toned = r.apply(base);
  EXPECT_EQ(toned.wb, base.wb);
  EXPECT_EQ(toned.exposure, 0.5f);
  EXPECT_EQ(toned.tone.contrast, 10);
  // With fitCurve on but no curve in the result, the combined curve ends as the identity; the
  // separate red curve is kept.
  EXPECT_EQ(toned.curve.rgb, ToneCurve::identityPoints());
  EXPECT_EQ(toned.curve.red, base.curve.red);
  EXPECT_EQ(toned.color, base.color);

  r.temperature = 7000;
  r.tint = -4;
  const EditRecipe balanced = r.apply(base);
  // Once a temperature is present, temperature and tint are written together and the mode becomes
  // custom.
  EXPECT_EQ(balanced.wb, (WhiteBalance{WhiteBalance::Mode::custom, 7000, -4}));
}

}  // namespace
}  // namespace zelto
