/*
 * Checks how a camera profile becomes what the renderer applies: the weight between two
 * calibrations, the temperature found from a neutral, the blended hue/saturation map and the
 * sampled tone curve. Profiles are filled in field by field in memory, and the tests share no
 * state, so their order does not matter. Many expectations sit at the ends of a range, where a
 * blend must give back one of its inputs. The built-in looks are compared with fixed numbers
 * instead, so an intended change to their values has to be made here as well.
 */
#include "profiles/profile_look.h"

#include <cmath>

#include <gtest/gtest.h>

#include "profiles/builtin_profiles.h"
#include "profiles/dcp_profile.h"

namespace zelto {
namespace {

DCPProfile withIlluminants(std::int64_t a, std::int64_t b) {
  DCPProfile p;
  p.calibrationIlluminant1 = a;
  p.calibrationIlluminant2 = b;
  return p;
}

TEST(ProfileLook, InterpolationWeightsAndTemperatures) {
  const DCPProfile p = withIlluminants(17, 21);
  // 10000 K and 2000 K lie outside the two illuminants and must clamp to the nearer one.
  const std::pair<float, float> weights[] = {{2856, 0}, {6504, 1}, {10000, 1}, {2000, 0}};
  for (auto [kelvin, w] : weights) EXPECT_NEAR(p.interpolationWeight(kelvin), w, 1e-6f) << kelvin;
  EXPECT_NEAR(p.interpolationWeight(4000), 0.51f, 0.01f);
  // Swapping the illuminants gives the complement, 1 - 0.51.
  EXPECT_NEAR(withIlluminants(21, 17).interpolationWeight(4000), 0.49f, 0.01f);
  EXPECT_EQ(withIlluminants(21, 21).interpolationWeight(4000), 0);
  EXPECT_EQ(withIlluminants(0, 21).interpolationWeight(4000), 0);
  EXPECT_EQ(DCPIlluminant::temperature(16), 5500);
  EXPECT_FALSE(DCPIlluminant::temperature(255));

  DCPProfile id = p;
  // With an identity matrix XYZ equals the neutral, so x = y = 1/3, k is about -0.00904 and the
  // cubic gives 5459 K. Only one matrix is set, so it is used at any temperature and the second
  // round confirms the first.
  id.colorMatrix1 = Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::optional<float> t = id.temperature(std::array{1.0f, 1.0f, 1.0f});
  ASSERT_TRUE(t);
  EXPECT_NEAR(*t, 5459, 5);
  EXPECT_FALSE(id.temperature(std::array{1.0f, 0.0f, 1.0f}));
  // An all-zero matrix has no inverse, which ends the search without a temperature.
  id.colorMatrix1 = Matrix3{};
  EXPECT_FALSE(id.temperature(std::array{1.0f, 1.0f, 1.0f}));

  EXPECT_FALSE(ColorMath::invert3x3(std::vector<float>(8, 1)));
  const Matrix3 m{2, 0, 0, 0, 4, 0, 1, 0, 1};
  const Matrix3 product = ColorMath::multiply3x3(m, *ColorMath::invert3x3(m));
  // Indices 0, 4 and 8 are the diagonal, where the product must be 1.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], i % 4 == 0 ? 1 : 0, 1e-6f);
}

TEST(ProfileLook, MapBlendAndLookup) {
  DCPProfile p = withIlluminants(17, 21);
  // 2 hues by 2 saturations by 1 value, with 3 floats per cell, make 12.
  p.hueSatMap1 = HueSatMap{2, 2, 1, std::vector<float>(12, 0), 0};
  p.hueSatMap2 = HueSatMap{2, 2, 1, std::vector<float>(12, 10), 0};
  EXPECT_NEAR(p.look(2856).hueSatMap->data[0], 0, 1e-5f);
  EXPECT_NEAR(p.look(6504).hueSatMap->data[0], 10, 1e-5f);
  p.hueSatMap2 = HueSatMap{1, 2, 1, std::vector<float>(6, 10), 0};
  // Different dimensions: whichever map the weight is nearer to.
  const float w49 = 1 / (0.49f / 6504 + 0.51f / 2856);
  // w49 mixes the reciprocals of the two temperatures 0.51 to 0.49, which inverts
  // interpolationWeight and gives weight 0.49, just below the switch at 0.5.
  EXPECT_EQ(p.look(w49).hueSatMap, p.hueSatMap1);
  EXPECT_EQ(p.look(6504).hueSatMap, p.hueSatMap2);

  HueSatMap map{4, 3, 2, {}, 0};
  // Each float is different, so reading a wrong cell changes the result.
  for (int i = 0; i < 4 * 3 * 2 * 3; ++i) map.data.push_back(static_cast<float>(i));
  ASSERT_TRUE(map.isValid());
  // Hue wraps around the circle, whereas saturation above 1 is held at 1.
  EXPECT_EQ(map.lookup(-30, 0.4f, 0.3f), map.lookup(330, 0.4f, 0.3f));
  EXPECT_EQ(map.lookup(10, 1.5f, 0.3f), map.lookup(10, 1, 0.3f));
  const float nan = std::nanf("");
  (void)map.lookup(nan, nan, nan);  // must stay inside the table
  // With a single value layer the value argument must make no difference.
  HueSatMap oneLayer{4, 3, 1, std::vector<float>(36, 1), 0};
  EXPECT_EQ(oneLayer.lookup(10, 0.5f, 0), oneLayer.lookup(10, 0.5f, 1));
}

TEST(ProfileLook, ToneCurveTable) {
  ProfileLook look;
  EXPECT_FALSE(look.toneCurveTable(1024));
  look.toneCurve = std::vector<CurvePoint>{{0, 0}, {1, 1}};
  const std::vector<float> line = *look.toneCurveTable(1024);
  ASSERT_EQ(line.size(), 1024u);
  // The identity curve returns its input in linear light, so the table reproduces srgbDecode
  // itself.
  for (int k : {0, 100, 511, 1023}) EXPECT_NEAR(line[k], srgbDecode(k / 1023.0f), 1e-6f);
  EXPECT_TRUE(look.toneCurveTable(0)->empty());
  look.toneCurve = std::vector<CurvePoint>{{0, 0}, {0.2f, 0.3f}, {0.6f, 0.3f}, {1, 1}};
  const std::vector<float> flat = *look.toneCurveTable(256);
  for (int k = 0; k < 256; ++k) {
    const float u = srgbDecode(k / 255.0f);
    // The middle segment has slope 0, which zeroes the tangents at both its ends; any overshoot
    // would show as a departure from 0.3.
    if (u >= 0.2f && u <= 0.6f) {
      EXPECT_NEAR(flat[k], 0.3f, 1e-6f) << k;
    }
  }
}

TEST(ProfileLook, ExtremeInputsGiveNoNaN) {
  DCPProfile p = withIlluminants(17, 21);
  p.colorMatrix1 = Matrix3{0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f};
  // XYZ overflows: no temperature rather than a NaN one.
  for (float v : {3e38f, 1e-38f}) {
    const auto t = p.temperature(std::array{v, v, v});
    if (t) {
      EXPECT_TRUE(std::isfinite(*t));
      EXPECT_GE(*t, 1800);
      EXPECT_LE(*t, 20000);
    }
  }
  // A valid curve with a tiny slope between two points.
  ProfileLook look;
  // The first slope is 4e-40 and the tangent at the middle point is 1, so their ratio is 2.5e39.
  // That does not fit a float, while a double holds even its square.
  look.toneCurve = std::vector<CurvePoint>{{0, 0}, {0.5f, 2e-40f}, {1, 1}};
  const auto table = *look.toneCurveTable(1024);
  for (float v : table) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(table.back(), 1, 1e-6f);
}

TEST(BuiltinProfiles, GeneratedLooks) {
  EXPECT_EQ(BuiltinProfiles::names[0], BuiltinProfiles::neutral);
  // Names match by case: "standard" finds nothing, although "Standard" does below.
  for (const char* none : {"Neutral", "standard", ""}) EXPECT_FALSE(BuiltinProfiles::look(none)) << none;
  struct Case {
    const char* look;
    int hueIndex;
    std::array<float, 5> saturation;
  };
  const Case cases[] = {
      {"Standard", 7, {1, 1.06f, 1.08f, 1.06f, 1}},
      {"Vivid", 0, {1, 1.22465f, 1.29953f, 1.22465f, 0.99976f}},
      {"Vivid", 2, {1, 1.11566f, 1.15421f, 1.11566f, 0.9271f}},
      {"Vivid", 8, {1, 1.31229f, 1.41638f, 1.31229f, 1}},
      {"Vivid", 16, {1, 1.31054f, 1.41406f, 1.31054f, 1}},
      {"Portrait", 2, {1, 0.95689f, 0.94253f, 0.95689f, 0.95626f}},
      {"Portrait", 8, {1, 1.0225f, 1.03f, 1.0225f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.look) + " " + std::to_string(c.hueIndex * 15));
    const ProfileLook look = *BuiltinProfiles::look(c.look);
    ASSERT_TRUE(look.hueSatMap && look.hueSatMap->isValid());
    EXPECT_EQ(look.hueSatMap->data.size(), 360u);
    EXPECT_FALSE(look.forwardMatrix || look.lookTable);
    for (int j = 0; j < 5; ++j) {
      // Cells run by hue, then by saturation, with three floats each: hue 8 at saturation 2 starts
      // at 3 * (8 * 5 + 2) = 126. The first and third float stay at 0 and 1; only the middle one
      // is specific to the look.
      const std::size_t at = static_cast<std::size_t>(3 * (c.hueIndex * 5 + j));
      EXPECT_EQ(look.hueSatMap->data[at], 0);
      EXPECT_NEAR(look.hueSatMap->data[at + 1], c.saturation[j], 1e-5f);
      EXPECT_EQ(look.hueSatMap->data[at + 2], 1);
    }
  }
  // The expected y at point 24 comes first, then that at point 8.
  const std::pair<const char*, std::array<float, 2>> curves[] = {
      {"Standard", {0.55221f, 0.04369f}}, {"Vivid", {0.59067f, 0.03559f}}, {"Portrait", {0.53725f, 0.0472f}}};
  for (const auto& [name, y] : curves) {
    const std::optional<ProfileLook> look = BuiltinProfiles::look(name);
    ASSERT_TRUE(look && look->toneCurve);
    const std::vector<CurvePoint> curve = look->toneCurve.value();
    ASSERT_EQ(curve.size(), 33u);
    // The 33 points are spaced evenly in encoded level: 24 / 32 = 0.75 decodes to 0.52252.
    EXPECT_NEAR(curve[24].x, 0.52252f, 1e-5f);
    EXPECT_NEAR(curve[24].y, y[0], 1e-5f) << name;
    EXPECT_NEAR(curve[8].y, y[1], 1e-5f) << name;
    // Point 16 is the middle, encoded 0.5, which the three curves leave unchanged.
    EXPECT_NEAR(curve[16].y, srgbDecode(0.5f), 1e-6f) << name;
  }
}

}  // namespace
}  // namespace zelto
