/*
 * Checks the built-in preset list against a table of expected values, then checks what blending
 * two of those presets does to a photo's recipe. The tests read the shared list from
 * DevelopPreset::builtIns() by position, so kTable, the id list and the literal indexes all depend
 * on one order. Inserting or moving a preset means updating these together.
 */
#include <gtest/gtest.h>

#include "presets/develop_preset.h"
#include "presets/preset_validation.h"

namespace zelto {
namespace {

// One expected preset. The scope is compared with PresetScope's raw value, so a changed bit layout
// shows up here even when the sections behave the same.
struct Row {
  const char* name;
  const char* group;
  std::uint32_t scope;
};

// The table the presets ship with: names, groups and scopes in order.
constexpr Row kTable[] = {
    {"Punchy", "Color", 0x0214},          {"Matte Film", "Film", 0x005C},
    {"Warm Portrait", "Color", 0x0274},   {"Cool Landscape", "Color", 0x0274},
    {"High-Contrast B&W", "Black & White", 0x028C}, {"Soft B&W", "Black & White", 0x028C},
    {"Film Noir", "Black & White", 0x0C84}, {"Faded Vintage", "Film", 0x0C5C},
    {"Clarity Boost", "Detail", 0x0300},  {"Night Cleanup", "Detail", 0x0304},
    {"Sunset Glow", "Color", 0x0074},     {"Clean Web", "Utility", 0x0114},
    {"Teal & Orange", "Film", 0x0074},
};

TEST(BuiltInPresets, IdsNamesGroupsAndScopesInOrder) {
  // The size is asserted before the loop because i also indexes kTable and lastGroups, which have
  // 13 entries each; a longer list would read past their ends.
  const auto& list = DevelopPreset::builtIns();
  ASSERT_EQ(list.size(), 13u);
  // The last twelve digits are hexadecimal, so the tenth id ends in D00A, not D010.
  const char* lastGroups[] = {"00000000D001", "00000000D002", "00000000D003", "00000000D004", "00000000D005",
                              "00000000D006", "00000000D007", "00000000D008", "00000000D009", "00000000D00A",
                              "00000000D00B", "00000000D00C", "00000000D00D"};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const DevelopPreset& p = list[i];
    EXPECT_EQ(p.id, std::string("00000000-0000-0000-0000-") + lastGroups[i]);
    // builtInID counts from 1 while the list counts from 0: index 0 asks for n = 1, which gives
    // 0xD001.
    EXPECT_EQ(p.id, DevelopPreset::builtInID(static_cast<int>(i + 1)));
    EXPECT_EQ(p.name, kTable[i].name);
    EXPECT_EQ(p.group, kTable[i].group);
    EXPECT_EQ(p.scope.rawValue, kTable[i].scope) << p.name;
    EXPECT_TRUE(validatePreset(p).empty()) << p.name;
    // Every value set lies inside the scope: outside it the recipe is plain.
    EXPECT_EQ(copyRecipeSections(p.scope, EditRecipe{}, p.recipe, MaskApplication::replace), EditRecipe{}) << p.name;
  }
  // A set drops duplicates, so a size of 13 also shows that no two presets share an id.
  EXPECT_EQ(DevelopPreset::builtInIDs().size(), 13u);
}

// Floats are compared exactly, which works because both sides come from float literals such as
// 0.8f. Curves are compared whole, so an added or missing point fails too.
TEST(BuiltInPresets, SpotValuesOfTheTable) {
  const auto& l = DevelopPreset::builtIns();
  EXPECT_EQ(l[0].recipe.tone, (ToneAdjustments{30, -15, 15, 10, -10}));
  EXPECT_EQ(l[1].recipe.curve.rgb, (std::vector<CurvePoint>{{0, 0.07f}, {0.25f, 0.27f}, {0.75f, 0.77f}, {1, 0.95f}}));
  EXPECT_EQ(l[1].recipe.color.grading.shadows, (GradingWheel{215, 18, 0}));
  EXPECT_EQ(l[2].recipe.color.hsl.band(ColorBand::orange), (HSLBand{-4, 8, 12}));
  EXPECT_EQ(l[3].recipe.detail.dehaze, 12);
  EXPECT_EQ(l[4].recipe.color.bw.weight(ColorBand::blue), -30);
  EXPECT_EQ(l[7].recipe.curve.blue, (std::vector<CurvePoint>{{0, 0.06f}, {1, 0.92f}}));
  EXPECT_EQ(l[9].recipe.detail.sharpenRadius, 0.8f);
  EXPECT_EQ(l[10].recipe.color.grading.midtones, (GradingWheel{20, 12, 0}));
  EXPECT_EQ(l[11].recipe.detail.chromaNoiseReduction, 12);
  EXPECT_EQ(l[12].recipe.color.hsl.band(ColorBand::blue), (HSLBand{8, 0, -8}));
  EXPECT_EQ(l[12].recipe.color.grading.blend, 50);
}

TEST(BuiltInPresets, OnlyTheIdMakesAPresetBuiltIn) {
  // Takes a copy, since the list is one shared constant that the other tests read as well.
  DevelopPreset p = DevelopPreset::builtIns()[3];
  p.name = "Something else";
  p.recipe.exposure = 2;
  EXPECT_TRUE(p.isBuiltIn());
  p.id = "0A0B0C0D-0000-4000-8000-000000000001";
  EXPECT_FALSE(p.isBuiltIn());
}

TEST(BuiltInPresets, FilmNoirAtFullStrength) {
  // The photo gets values both inside and outside the preset's scope, so the test can tell
  // replaced sections from kept ones.
  EditRecipe photo;
  photo.tone = {5, 5, 40, 30, 5};
  photo.wb = {WhiteBalance::Mode::custom, 6100, 7};
  photo.curve.green = {{0, 0.1f}, {1, 1}};
  photo.color.hsl.setBand(ColorBand::red, 10, 10, 10);
  photo.detail.sharpenAmount = 60;
  photo.vignette = {20, 30, 40, 50};
  photo.grain = {10, 10, 10};
  const DevelopPreset& noir = DevelopPreset::builtIns()[6];
  EditRecipe r = noir.blend(photo, 1);
  EXPECT_TRUE(r.color.bw.enabled);
  EXPECT_EQ(r.color.bw.weight(ColorBand::aqua), -20);
  EXPECT_EQ(r.tone, (ToneAdjustments{35, -10, 0, 0, -30}));  // shadows and whites reset: tone is in scope
  EXPECT_EQ(r.vignette, (Vignette{-40, 40, 60, 0}));
  EXPECT_EQ(r.grain, (Grain{35, 30, 55}));
  // White balance, curve, colour mix and detail lie outside the scope and must survive even at
  // strength 1.
  EXPECT_EQ(r.wb, photo.wb);
  EXPECT_EQ(r.curve, photo.curve);
  EXPECT_EQ(r.color.hsl, photo.color.hsl);
  EXPECT_EQ(r.detail, photo.detail);
}

TEST(BuiltInPresets, MatteFilmAtThirtyPercent) {
  EditRecipe photo;
  photo.tone.contrast = 20;
  EditRecipe r = DevelopPreset::builtIns()[1].blend(photo, 0.3);
  EXPECT_EQ(r.curve.rgb, photo.curve.rgb);  // two points against four: the photo's stays
  // The contrast is mixed linearly, 14 - 3 = 11. The expectation is written in float arithmetic
  // because the comparison is exact.
  EXPECT_EQ(r.tone.contrast, 0.7f * 20 + 0.3f * -10);
}

}  // namespace
}  // namespace zelto
