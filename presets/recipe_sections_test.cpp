/*
 * Checks copying, blending and edited-section detection on recipe pairs, and that captured presets
 * agree with them. Most blend and copy tests start from one fixed pair whose fields were forced
 * apart, so a field that fails to move, or moves when it should not, shows up as a difference.
 * Expected values are recomputed in the same float arithmetic as the code and mostly compared
 * exactly. Small hand-made recipes cover hue wrap-around, curve lengths and shared mask ids.
 */
#include "presets/recipe_sections.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "presets/develop_preset.h"
#include "presets/preset_test_support.h"

namespace zelto {
namespace {

using testing::mask;
using testing::randomRecipe;

// A recipe and a preset recipe that differ in every blended and switched field.
struct Pair {
  EditRecipe recipe;
  EditRecipe preset;
};

Pair differing() {
  // The fixed seed makes std::mt19937 yield the same sequence on each run. The braces below
  // evaluate left to right, so `recipe` takes the first draws and `preset` the next.
  std::mt19937 rng(11);
  Pair p{randomRecipe(rng), randomRecipe(rng)};
  // Random values alone could coincide, above all in switches and enums. These assignments give
  // the preset's switched fields known values for the tests to look for.
  p.preset.wb.mode = WhiteBalance::Mode::auto_;
  p.preset.curve.red = {{0, 0.1f}, {0.3f, 0.4f}, {1, 1}};  // three points against two
  p.preset.color.skinTone.targetHue = 70;
  p.preset.color.bw.enabled = false;
  p.preset.geometry.orientation = Orientation::down;
  p.preset.geometry.flipHorizontal = true;
  p.preset.lens.enabled = true;
  p.preset.profile = ProfileRef::builtin("Portrait");
  // Recovery, schema version and spots belong to no section. They are set here so that a test
  // would notice them crossing over.
  p.preset.highlightRecovery = 40;
  p.preset.schemaVersion = 0;
  HealSpot spot;
  spot.id = newUUIDString();
  p.preset.spots = {spot};
  return p;
}

TEST(BlendPreset, NoStrengthChangesNothingAndFullStrengthIsTheCopy) {
  Pair p = differing();
  for (double s : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(blendPreset(p.recipe, p.preset, PresetScope::all, s), p.recipe) << s;
  }
  EditRecipe copy = copyRecipeSections(PresetScope::all, p.preset, p.recipe, MaskApplication::replace);
  // Strengths beyond 1, infinity included, must end in the plain copy and not extrapolate past the
  // preset.
  for (double s : {1.0, 1.5, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(blendPreset(p.recipe, p.preset, PresetScope::all, s), copy) << s;
  }
  // An empty scope must leave the recipe alone on both routes, the blend at 0.3 and the copy at
  // 1.0.
  for (double s : {0.3, 1.0}) EXPECT_EQ(blendPreset(p.recipe, p.preset, PresetScope{}, s), p.recipe);
}

TEST(BlendPreset, SwitchedFieldsTurnAtOneHalfAndBlendedFieldsMeetHalfway) {
  Pair p = differing();
  EditRecipe half = blendPreset(p.recipe, p.preset, PresetScope::all, 0.5);
  // 0.49 lies just under the switching point, so each switched field is seen on both sides of it.
  EditRecipe before = blendPreset(p.recipe, p.preset, PresetScope::all, 0.49);
  EXPECT_EQ(half.wb.mode, p.preset.wb.mode);
  EXPECT_EQ(before.wb.mode, p.recipe.wb.mode);
  EXPECT_EQ(half.curve.red, p.preset.curve.red);
  EXPECT_EQ(before.curve.red, p.recipe.curve.red);
  EXPECT_EQ(half.color.skinTone.targetHue, 70);
  EXPECT_EQ(before.color.skinTone.targetHue, p.recipe.color.skinTone.targetHue);
  EXPECT_FALSE(half.color.bw.enabled);
  // This and the Orientation::right check below depend on what randomRecipe gives the first
  // recipe: black-and-white on and that orientation. A change to the generator can break them
  // without any change in blending.
  EXPECT_TRUE(before.color.bw.enabled);
  EXPECT_EQ(half.geometry.orientation, Orientation::down);
  EXPECT_TRUE(half.geometry.flipHorizontal);
  EXPECT_EQ(before.geometry.orientation, Orientation::right);
  EXPECT_EQ(half.lens, p.preset.lens);
  EXPECT_EQ(before.lens, p.recipe.lens);
  EXPECT_EQ(half.masks, p.preset.masks);
  EXPECT_EQ(before.masks, p.recipe.masks);
  EXPECT_EQ(half.profile, p.preset.profile);
  EXPECT_EQ(before.profile, p.recipe.profile);

  // Repeats Blender::mix with t = 0.5, where 1 - t is exact, so EXPECT_EQ on floats is justified.
  auto mid = [](float a, float b) { return 0.5f * a + 0.5f * b; };
  EXPECT_EQ(half.exposure, mid(p.recipe.exposure, p.preset.exposure));
  EXPECT_EQ(half.wb.temperature, mid(p.recipe.wb.temperature, p.preset.wb.temperature));
  EXPECT_EQ(half.tone.blacks, mid(p.recipe.tone.blacks, p.preset.tone.blacks));
  EXPECT_EQ(half.curve.rgb[1].y, mid(p.recipe.curve.rgb[1].y, p.preset.curve.rgb[1].y));
  EXPECT_EQ(half.color.hsl.bands[7].luminance, mid(p.recipe.color.hsl.bands[7].luminance, p.preset.color.hsl.bands[7].luminance));
  EXPECT_EQ(half.color.bw.weights[3], mid(p.recipe.color.bw.weights[3], p.preset.color.bw.weights[3]));
  EXPECT_EQ(half.detail.denoise, mid(p.recipe.detail.denoise, p.preset.detail.denoise));
  EXPECT_EQ(half.detail.dehaze, mid(p.recipe.detail.dehaze, p.preset.detail.dehaze));
  EXPECT_EQ(half.geometry.crop.height, mid(p.recipe.geometry.crop.height, p.preset.geometry.crop.height));
  EXPECT_EQ(half.geometry.perspective.scale, mid(p.recipe.geometry.perspective.scale, p.preset.geometry.perspective.scale));
  EXPECT_EQ(half.grain.roughness, mid(p.recipe.grain.roughness, p.preset.grain.roughness));

  // The preset's highlight recovery, spots and schema never arrive.
  for (double s : {0.5, 1.0}) {
    // Strength 0.5 goes through the blender and 1.0 through the exact copy, so both lists of
    // sections are checked for leaks.
    EditRecipe r = blendPreset(p.recipe, p.preset, PresetScope::all, s);
    EXPECT_EQ(r.highlightRecovery, p.recipe.highlightRecovery);
    EXPECT_EQ(r.spots, p.recipe.spots);
    // The preset carries schema version 0, so a 1 here can only be the recipe's own.
    EXPECT_EQ(r.schemaVersion, 1);
  }
}

TEST(BlendPreset, OnlyTheScopeMoves) {
  Pair p = differing();
  EditRecipe r = blendPreset(p.recipe, p.preset, PresetScope::clarity, 0.5);
  EXPECT_EQ(r.detail.sharpenAmount, p.recipe.detail.sharpenAmount);  // detail, not clarity
  EXPECT_NE(r.detail.clarity, p.recipe.detail.clarity);
  // Undoing the three clarity fields must restore the whole recipe. That one comparison shows that
  // nothing outside the scope moved.
  EditRecipe back = r;
  back.detail.clarity = p.recipe.detail.clarity;
  back.detail.texture = p.recipe.detail.texture;
  back.detail.dehaze = p.recipe.detail.dehaze;
  EXPECT_EQ(back, p.recipe);
}

TEST(BlendGradingWheel, ShorterArcAndColourlessWheels) {
  struct Case {
    GradingWheel current, preset;
    float t;
    GradingWheel expected;
  } cases[] = {
      {{350, 20, 0}, {10, 20, 0}, 0.5f, {0, 20, 0}},   // through 360, not 180
      {{10, 20, 0}, {350, 20, 0}, 0.5f, {0, 20, 0}},
      {{0, 0, 0}, {200, 40, 10}, 0.25f, {200, 10, 2.5f}},  // no colour: the preset's hue
      {{120, 30, 0}, {300, 0, 0}, 0.5f, {120, 15, 0}},     // preset without colour: hue stays
      {{90, 50, 0}, {180, 50, 0}, 0.5f, {135, 50, 0}},
  };
  for (const Case& c : cases) {
    GradingWheel w = blendGradingWheel(c.current, c.preset, c.t);
    // Hue is compared exactly because these cases land on whole degrees; saturation and luminance
    // allow a few units of rounding.
    EXPECT_EQ(w.hue, c.expected.hue) << c.current.hue << " -> " << c.preset.hue;
    EXPECT_FLOAT_EQ(w.saturation, c.expected.saturation);
    EXPECT_FLOAT_EQ(w.luminance, c.expected.luminance);
  }
}

TEST(BlendPreset, HSLHuesBlendAsPlainNumbers) {
  EditRecipe a, b;
  a.color.hsl.bands[0].hue = 350;  // out of range on purpose: no wrap-around for bands
  b.color.hsl.bands[0].hue = 10;
  // 0.5 * 350 + 0.5 * 10 is 180. Treating the band hue as an angle would give 0.
  EXPECT_EQ(blendPreset(a, b, PresetScope::colorMixer, 0.5).color.hsl.bands[0].hue, 180);
}

TEST(BlendPreset, CurveChannelsOfDifferentLengthSwitchWhole) {
  EditRecipe two, four;
  four.curve.rgb = {{0, 0.1f}, {0.25f, 0.3f}, {0.75f, 0.7f}, {1, 0.9f}};
  // Two points against four cannot be paired, so 0.3 keeps the recipe's channel whole and 0.7
  // takes the preset's whole.
  EXPECT_EQ(blendPreset(two, four, PresetScope::curve, 0.3).curve.rgb, two.curve.rgb);
  EXPECT_EQ(blendPreset(two, four, PresetScope::curve, 0.7).curve.rgb, four.curve.rgb);
  EditRecipe otherFour;
  otherFour.curve.rgb = {{0, 0}, {0.25f, 0.25f}, {0.75f, 0.75f}, {1, 1}};
  auto moved = blendPreset(otherFour, four, PresetScope::curve, 0.3).curve.rgb;
  for (std::size_t i = 0; i < 4; ++i) {
    // The exact comparison works because 1.0f - 0.3f is the same float as 0.7f. Another strength
    // may need the subtraction written out.
    EXPECT_EQ(moved[i].y, 0.7f * otherFour.curve.rgb[i].y + 0.3f * four.curve.rgb[i].y) << i;
  }
}

TEST(CopyRecipeSections, AllSectionsGiveTheSourceButSchemaRecoveryAndSpots) {
  Pair p = differing();
  EditRecipe copy = copyRecipeSections(PresetScope::all, p.preset, p.recipe, MaskApplication::replace);
  // Built from the opposite side: the preset with the recipe's three uncovered fields put back. A
  // recipe field that no section copies would make this fail.
  EditRecipe expected = p.preset;
  expected.schemaVersion = p.recipe.schemaVersion;
  expected.highlightRecovery = p.recipe.highlightRecovery;
  expected.spots = p.recipe.spots;
  EXPECT_EQ(copy, expected);
}

TEST(CopyRecipeSections, MasksAppendByIdOrReplace) {
  std::string a = newUUIDString(), b = newUUIDString(), c = newUUIDString();
  EditRecipe target, source;
  target.masks = {mask(a), mask(b, 0.1f)};
  source.masks = {mask(b, 0.9f), mask(c)};
  // Mask b is in both lists with different second arguments. Append must keep the target's 0.1
  // version in its place, and replace must bring the source's 0.9 version.
  EXPECT_EQ(copyRecipeSections(PresetScope::masks, source, target, MaskApplication::append).masks,
            (SharedList<LocalAdjustment>{mask(a), mask(b, 0.1f), mask(c)}));
  EXPECT_EQ(copyRecipeSections(PresetScope::masks, source, target, MaskApplication::replace).masks, source.masks);
  // Two source masks sharing an id the target lacks are both appended.
  source.masks = {mask(c, 1), mask(c, 2)};
  // Two held masks plus both copies of c make 4. Checking ids against the growing list would give
  // 3.
  EXPECT_EQ(copyRecipeSections(PresetScope::masks, source, target, MaskApplication::append).masks.size(), 4u);
}

TEST(EditedSections, UneditedFormsAndUncoveredFieldsCountAsUnedited) {
  EXPECT_TRUE(PresetScope::editedSections(EditRecipe::plainRecipe()).isEmpty());
  EXPECT_TRUE(PresetScope::editedSections(EditRecipe::defaultRecipe()).isEmpty());
  EditRecipe r = EditRecipe::defaultRecipe();
  // Recovery and spots are changed first and must not register, since no section covers them.
  r.highlightRecovery = 30;
  HealSpot spot;
  spot.id = newUUIDString();
  r.spots = {spot};
  EXPECT_TRUE(PresetScope::editedSections(r).isEmpty());
  r.detail.texture = 5;
  r.geometry.angle = 2;
  r.profile = ProfileRef::builtin("Vivid");
  // Texture counts under clarity, though it is stored in the same struct as the detail section's
  // fields.
  EXPECT_EQ(PresetScope::editedSections(r), PresetScope::clarity | PresetScope::geometry | PresetScope::profile);
}

TEST(DevelopPreset, CapturingApplyingAndTesting) {
  Pair p = differing();
  p.recipe.schemaVersion = 0;
  DevelopPreset empty = DevelopPreset::capturing(p.recipe, PresetScope{}, "n", "g", newUUIDString());
  // A capture with an empty scope equals a fresh recipe except for the schema version, which
  // follows the captured recipe; hence the 0 on both sides.
  EditRecipe fresh;
  fresh.schemaVersion = 0;
  EXPECT_EQ(empty.recipe, fresh);
  // A preset with no sections has nothing left to change, so it counts as applied to any recipe.
  EXPECT_TRUE(empty.isApplied(p.preset, MaskApplication::append));

  DevelopPreset tone = DevelopPreset::capturing(p.recipe, PresetScope::tone, "n", "g", newUUIDString());
  EXPECT_EQ(tone.recipe.tone, p.recipe.tone);
  EXPECT_EQ(tone.recipe.exposure, 0);
  EXPECT_FALSE(tone.isApplied(p.preset, MaskApplication::replace));
  EditRecipe applied = tone.apply(p.preset, MaskApplication::replace);
  // Applying and then asking must agree, and the blend at strength 1 below must give the same
  // recipe as apply.
  EXPECT_TRUE(tone.isApplied(applied, MaskApplication::replace));
  EXPECT_EQ(tone.blend(p.preset, 1), applied);
}

}  // namespace
}  // namespace zelto
