/*
 * Checks the exact problem texts, their order and the edges of the ranges. Tests start from
 * valid(), a preset without problems, and change a few fields, so every text that comes back must
 * stem from those changes. Whole lists are compared where order matters; the bounds test looks at
 * the path at the start of a single text.
 */
#include "presets/preset_validation.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zelto {
namespace {

// Returns a fresh copy at each call, so assigning valid() again in the middle of a test undoes
// earlier changes.
DevelopPreset valid() { return {"0A0B0C0D-0000-4000-8000-000000000001", "Mine", "G", PresetScope::tone, EditRecipe::defaultRecipe()}; }

// The other tests rest on this: a problem in the default recipe would add a text to their results.
TEST(ValidatePreset, TheDefaultRecipeIsValid) { EXPECT_TRUE(validatePreset(valid()).empty()); }

TEST(ValidatePreset, IssueTexts) {
  DevelopPreset p = valid();
  p.recipe.wb.temperature = 60000;
  // The x values still increase from 0 to 1.5, so the range text is the only one this curve gives.
  p.recipe.curve.red = {{0, 0}, {1.5f, 1}};
  EXPECT_EQ(validatePreset(p), (std::vector<std::string>{"wb.temperature=60000.0 outside 1500.0...50000.0",
                                                           "curve.red[1].x=1.5 outside 0.0...1.0"}));
  p = valid();
  p.recipe.wb.temperature = std::numeric_limits<float>::quiet_NaN();
  p.recipe.exposure = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(validatePreset(p), (std::vector<std::string>{"wb.temperature=nan outside 1500.0...50000.0",
                                                           "exposure=-inf outside -5.0...5.0"}));
}

// Every bound passes exactly and fails one float beyond.
TEST(ValidatePreset, BoundsAreClosed) {
  // `at` returns the address of the field inside the recipe it is given, so one routine can write
  // to whichever field a row names. A lambda without captures converts to this function pointer.
  auto check = [](const char* path, float lo, float hi, float* (*at)(EditRecipe&)) {
    for (float v : {lo, hi}) {
      DevelopPreset p = valid();
      *at(p.recipe) = v;
      EXPECT_TRUE(validatePreset(p).empty()) << path << " " << v;
    }
    // nextafter gives the closest float outside the bound, so even a tiny tolerance in the range
    // test would fail here.
    for (float v : {std::nextafter(lo, -INFINITY), std::nextafter(hi, INFINITY)}) {
      DevelopPreset p = valid();
      *at(p.recipe) = v;
      auto issues = validatePreset(p);
      // ASSERT, because the next line reads issues[0]. In a lambda it leaves just this call, and
      // the remaining rows still run.
      ASSERT_EQ(issues.size(), 1u) << path << " " << v;
      EXPECT_EQ(issues[0].rfind(std::string(path) + "=", 0), 0u) << issues[0];
    }
  };
  check("wb.temperature", 1500, 50000, [](EditRecipe& r) { return &r.wb.temperature; });
  check("wb.tint", -150, 150, [](EditRecipe& r) { return &r.wb.tint; });
  check("exposure", -5, 5, [](EditRecipe& r) { return &r.exposure; });
  check("tone.whites", -100, 100, [](EditRecipe& r) { return &r.tone.whites; });
  // Also ties an array index to its path: element 7 must be reported as magenta, and weight 4 in
  // the next row as aqua.
  check("hsl.magenta.luminance", -100, 100, [](EditRecipe& r) { return &r.color.hsl.bands[7].luminance; });
  check("bw.aqua", -100, 100, [](EditRecipe& r) { return &r.color.bw.weights[4]; });
  check("grading.midtones.hue", 0, 360, [](EditRecipe& r) { return &r.color.grading.midtones.hue; });
  check("detail.sharpenAmount", 0, 150, [](EditRecipe& r) { return &r.detail.sharpenAmount; });
  check("detail.sharpenRadius", 0.5f, 3, [](EditRecipe& r) { return &r.detail.sharpenRadius; });
  check("geometry.angle", -45, 45, [](EditRecipe& r) { return &r.geometry.angle; });
  check("perspective.rotate", -45, 45, [](EditRecipe& r) { return &r.geometry.perspective.rotate; });
  check("perspective.scale", 50, 150, [](EditRecipe& r) { return &r.geometry.perspective.scale; });
  check("grain.size", 0, 100, [](EditRecipe& r) { return &r.grain.size; });
  DevelopPreset p = valid();
  p.recipe.detail.denoise = -0.0f;  // negative zero passes in a range from 0
  EXPECT_TRUE(validatePreset(p).empty());
}

TEST(ValidatePreset, CurveRules) {
  DevelopPreset p = valid();
  p.recipe.curve.green = {{0, 0}, {0.5f, 0.5f}, {0.5f, 0.6f}};
  p.recipe.curve.red = {};
  p.recipe.curve.rgb = {{0.5f, 0.5f}};
  // The texts follow the validator's channel order, rgb, red, green, and not the order of the
  // assignments above.
  EXPECT_EQ(validatePreset(p), (std::vector<std::string>{"curve.rgb needs at least 2 points", "curve.red needs at least 2 points",
                                                           "curve.green x not strictly increasing at 2"}));
}

TEST(ValidatePreset, CropRules) {
  DevelopPreset p = valid();
  // 0.5 + 0.5001 reaches the validator's limit of 1.0001 without passing it; 0.5002 goes beyond.
  p.recipe.geometry.crop = {0.5f, 0, 0.5001f, 1};
  EXPECT_TRUE(validatePreset(p).empty());
  p.recipe.geometry.crop.width = 0.5002f;
  EXPECT_EQ(validatePreset(p), (std::vector<std::string>{"crop leaves the image"}));
  p.recipe.geometry.crop = {0, 0, 0, 1};
  EXPECT_EQ(validatePreset(p), (std::vector<std::string>{"crop has no area"}));
  p.recipe.geometry.crop.width = std::numeric_limits<float>::quiet_NaN();
  // NaN makes the area and edge comparisons false, so the range text stands alone.
  EXPECT_EQ(validatePreset(p), (std::vector<std::string>{"crop.width=nan outside 0.0...1.0"}));
}

TEST(ValidatePreset, NameAndScopeFirstAndEverythingListed) {
  DevelopPreset p = valid();
  p.name = " \n\t";
  p.scope = PresetScope::whiteBalance;
  p.recipe.grain.amount = 200;  // outside the scope, still tested
  p.scope = PresetScope{};
  auto issues = validatePreset(p);
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0], "empty name");
  EXPECT_EQ(issues[1], "empty scope");
  EXPECT_EQ(issues[2], "grain.amount=200.0 outside 0.0...100.0");

  p = valid();
  // Eight bands with two bad values each give 16 texts, since a luminance of 0 is fine. Eight
  // weights and two tone values bring the total to 26.
  for (HSLBand& b : p.recipe.color.hsl.bands) b = {101, 101, 0};
  for (float& w : p.recipe.color.bw.weights) w = -101;
  p.recipe.tone.contrast = 101;
  p.recipe.tone.blacks = -101;
  EXPECT_EQ(validatePreset(p).size(), 26u);  // never cut short
}

}  // namespace
}  // namespace zelto
