// The adjustment panel's rules that need no Qt: typed numbers, value texts,
// recipe fields, slider tables, tool groups and the histogram's outline.
#include <gtest/gtest.h>

#include <clocale>

#include "app/develop/panels/histogram_plot.h"
#include "app/develop/panels/recipe_field.h"
#include "app/presets/scope_sections.h"
#include "app/develop/logic/slider_entry.h"
#include "app/develop/panels/slider_spec.h"
#include "app/develop/panels/tool_group.h"

namespace zelto {
namespace {

// The expected values fix the order of work: characters that cannot belong to a plain decimal are
// dropped first, then what is left must read as one number in full. So "1e3" loses its e and gives
// 13, and "2,5" loses its comma and gives 25, while "1.2.3" and "3-" survive the filter but are no
// number and give nothing.
TEST(SliderEntry, TypedTextIsFilteredThenReadAsOneDecimalNumber) {
  struct Case {
    const char* typed;
    std::optional<double> value;
  } cases[] = {
      {"150", 150},  {"-12.25", -12.25}, {"2,5", 25},  {"1e3", 13},   {"+5", 5},           {".5", 0.5},
      {"5.", 5},     {"+2.5 EV", 2.5},   {"", {}},     {"-", {}},     {"abc", {}},         {"1.2.3", {}},
      {"+-3", {}},   {"3-", {}},         {" 7 ", 7},   {"--1", {}},   {"0.0001", 0.0001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseSliderEntry(c.typed), c.value) << c.typed;
  }
  // Out-of-range entries land on the nearer bound instead of being refused.
  EXPECT_EQ(clampSliderValue(150, -100, 100), 100);
  EXPECT_EQ(clampSliderValue(-150, -100, 100), -100);
}

// setlocale returns null when the locale is not installed; the expectations then run under the
// locale already in force and still have to hold.
TEST(SliderEntry, ValuesAreFormattedInTheCLocaleWhateverTheUsersLocale) {
  // A locale with a decimal comma, when this machine has one.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(formatSliderValue("%+.2f EV", 0), "+0.00 EV");
  EXPECT_EQ(formatSliderValue("%+.2f EV", 1.3), "+1.30 EV");
  EXPECT_EQ(formatSliderValue("%.0f", 42.6), "43");
  EXPECT_EQ(formatSliderValue("%.0f K", 5500), "5500 K");
  EXPECT_EQ(formatSliderValue("%.0f\u00b0", 120), "120\u00b0");
  EXPECT_EQ(formatSliderValue("%.1f", 1), "1.0");
  // Entry text drops trailing zeros and switches to an exponent for very small or large values,
  // unlike the fixed decimals of the display formats above.
  for (auto [v, text] : {std::pair{0.5, "0.5"}, {100.0, "100"}, {-12.25, "-12.25"}, {0.25, "0.25"},
                         {0.00001, "1e-05"}, {1000000.0, "1e+06"}}) {
    EXPECT_EQ(sliderEntryText(v), text);
  }
  // Under a comma locale a locale-aware reader would stop at the dot, so this checks reading as
  // well as writing.
  EXPECT_EQ(parseSliderEntry("2.5"), 2.5);
  // The locale belongs to the whole process, so it is put back before other tests format numbers.
  if (comma) std::setlocale(LC_NUMERIC, "C");
}

TEST(SliderEntry, TheChangeMarkNeedsMoreThanATenThousandth) {
  EXPECT_FALSE(sliderValueChanged(0.0001f, 0));
  EXPECT_TRUE(sliderValueChanged(0.0002f, 0));
  // Floats near 5500 lie about 0.0005 apart, so this literal rounds to exactly 5500 and the
  // difference is zero.
  EXPECT_FALSE(sliderValueChanged(5500.00005f, 5500));
}

// Ties the slider tables to the recipe: a key that resolves to no field, or a neutral that differs
// from the plain recipe's value, fails here. Add a new block to the list below to have it checked;
// "mixer" and "grading" need a variant, as it becomes part of their keys.
TEST(RecipeField, EverySliderOfEveryBlockNamesAFieldWhoseNeutralIsThePlainRecipes) {
  const std::vector<std::pair<const char*, const char*>> blocks = {
      {"light", ""},          {"lightMore", ""},      {"whiteBalance", ""},  {"presence", ""},
      {"mixer", "red"},       {"mixer", "magenta"},   {"grading", "shadows"}, {"grading", "highlights"},
      {"gradingShared", ""},  {"bw", ""},             {"skin", ""},          {"detail", ""},
      {"detailMore", ""},     {"effects", ""},        {"effectsMore", ""},
      {"straighten", ""},     {"perspective", ""}, {"lens", ""}};
  for (const auto& [block, variant] : blocks) {
    const auto sliders = blockSliders(block, variant);
    // A misspelt block name gives an empty list, and the loop below would then pass without
    // checking anything.
    ASSERT_FALSE(sliders.empty()) << block;
    for (const SliderSpec& s : sliders) {
      const auto v = readRecipeField(EditRecipe::plainRecipe(), s.key);
      // Has to be an ASSERT: it leaves the test before the next line dereferences an empty
      // optional.
      ASSERT_TRUE(v) << s.key;
      EXPECT_FLOAT_EQ(*v, s.neutral) << s.key;
      EXPECT_LT(s.lower, s.upper) << s.key;
    }
  }
  EXPECT_TRUE(blockSliders("nonsense").empty());
}

// One write each through the three-part, wheel and black-and-white keys, with a neighbouring field
// read back to show that it kept its 0.
TEST(RecipeField, WritesReachTheNamedFieldOnly) {
  EditRecipe r;
  *recipeField(r, "hsl.blue.saturation") = 30;
  *recipeField(r, "grading.midtones.hue") = 200;
  *recipeField(r, "bw.aqua") = -10;
  EXPECT_EQ(r.color.hsl[ColorBand::blue].saturation, 30);
  EXPECT_EQ(r.color.hsl[ColorBand::red].saturation, 0);
  EXPECT_EQ(r.color.grading.midtones.hue, 200);
  EXPECT_EQ(r.color.grading.shadows.hue, 0);
  EXPECT_EQ(r.color.bw[ColorBand::aqua], -10);
  // The colour bands include aqua but no cyan, so a well-formed key with an unknown band still
  // gives null.
  EXPECT_EQ(recipeField(r, "hsl.cyan.hue"), nullptr);
}

// Rows are picked by index, so inserting or reordering sliders in these blocks means updating the
// indexes here too.
TEST(SliderSpec, TablesGiveTheShownLabelsRangesAndFormats) {
  const auto light = blockSliders("light");
  ASSERT_EQ(light.size(), 4u);
  EXPECT_EQ(light[0].label, "Exposure");
  EXPECT_EQ(light[0].format, "%+.2f EV");
  EXPECT_EQ(light[0].lower, -5);
  const auto bw = blockSliders("bw");
  ASSERT_EQ(bw.size(), 8u);
  EXPECT_EQ(bw.front().label, "Red");
  EXPECT_EQ(bw.back().label, "Magenta");
  EXPECT_EQ(blockSliders("skin")[3].upper, 90) << "Hue range";
  EXPECT_EQ(blockSliders("detailMore")[0].neutral, 1.0f) << "Sharpen radius";
  EXPECT_FALSE(blockSliders("detail")[2].help.empty()) << "Denoise carries its tooltip";
}

// The collapsed groups live in one string. Sorting makes the result independent of the order of
// the calls: light is added before colour below, yet "colour,light" comes out.
TEST(ToolGroup, CollapsedGroupsAreSortedRawNamesJoinedByCommas) {
  EXPECT_TRUE(isGroupCollapsed(kDefaultCollapsed, ToolGroup::lens));
  // Opening lens empties the default string, so lens is the one group collapsed by default.
  EXPECT_EQ(setGroupCollapsed(kDefaultCollapsed, ToolGroup::lens, false), "");
  EXPECT_EQ(setGroupCollapsed(setGroupCollapsed("", ToolGroup::light, true), ToolGroup::colour, true), "colour,light");
  EXPECT_EQ(setGroupCollapsed(setGroupCollapsed("lens", ToolGroup::light, true), ToolGroup::colour, true),
            "colour,lens,light");
  // Repeated commas and unknown names are read without complaint; unknown names are kept.
  EXPECT_TRUE(isGroupCollapsed(",,light,,", ToolGroup::light));
  // The empty names between commas vanish on writing, while zzz is sorted in with the known names.
  EXPECT_EQ(setGroupCollapsed(",zzz,,light", ToolGroup::detail, true), "detail,light,zzz");
}

TEST(ToolGroup, WorkspacesFallBackToAdjust) {
  EXPECT_EQ(workspaceIndex("retouch"), 2);
  // Names are matched with their case, so a capital R makes the name unknown and gives index 0.
  EXPECT_EQ(workspaceIndex("Retouch"), 0);
  EXPECT_EQ(workspaceIndex(""), 0);
  EXPECT_EQ(workspaces()[0].groups.size(), 5u);
}

TEST(ToolGroup, EditedTestsAndResetsFollowTheGroupsSections) {
  const EditRecipe plain = EditRecipe::plainRecipe();
  // Neither starting recipe may count as edited in any group, although the two can differ, as the
  // profile check at the end shows.
  for (const EditRecipe* r : {&plain, &EditRecipe::defaultRecipe()}) {
    // Relies on the enumerators running from 0 without gaps and on presets being the last; a group
    // added after it would not be visited.
    for (int g = 0; g <= static_cast<int>(ToolGroup::presets); ++g) {
      EXPECT_FALSE(isGroupEdited(static_cast<ToolGroup>(g), *r)) << toolGroupInfo(static_cast<ToolGroup>(g)).raw;
    }
  }
  // Edits two fields of Light and one of Colour, so that resetting Light can be seen to leave the
  // other group alone.
  EditRecipe r = EditRecipe::defaultRecipe();
  r.exposure = 1;
  r.highlightRecovery = 20;
  r.wb.tint = 10;
  EXPECT_TRUE(isGroupEdited(ToolGroup::light, r));
  const EditRecipe light = resetGroup(ToolGroup::light, r);
  EXPECT_EQ(light.exposure, 0);
  EXPECT_EQ(light.highlightRecovery, 0);
  EXPECT_EQ(light.wb.tint, 10) << "white balance is not Light's";
  // The tint of 10 survived the reset, so Colour still counts as edited in the returned recipe.
  EXPECT_TRUE(isGroupEdited(ToolGroup::colour, light));

  EditRecipe lens = EditRecipe::defaultRecipe();
  lens.profile = ProfileRef::builtin("Vivid");
  EXPECT_TRUE(isGroupEdited(ToolGroup::lens, lens));
  EXPECT_EQ(resetGroup(ToolGroup::lens, lens).profile, EditRecipe::defaultRecipe().profile)
      << "the built-in Standard look, not the plain profile";
  EXPECT_FALSE(toolGroupInfo(ToolGroup::retouch).scope);
  // 0xF1 is bit 0 together with bits 4 to 7, five sections in all.
  EXPECT_EQ(toolGroupInfo(ToolGroup::colour).scope->rawValue, 0xF1u);
}

TEST(HistogramPlot, OutlinesRiseWithTheSquareRootOfTheCount) {
  std::vector<std::uint32_t> flat(256, 0), ramp(256, 0);
  // Counts of 16 and 4 have whole square roots, 4 and 2, which keeps the expected heights exact.
  ramp[255] = 16;
  ramp[0] = 4;
  // The peak is at least 1 even with no counts, so dividing by its root stays defined.
  EXPECT_EQ(histogramPeak(flat, flat, flat), 1u);
  for (const PlotPoint& p : histogramOutline(flat, 1, 100, 50)) EXPECT_EQ(p.y, 50) << "flat on the bottom edge";
  const auto outline = histogramOutline(ramp, histogramPeak(ramp, flat, flat), 100, 50);
  // 256 counts plus a bottom corner at each end make 258 points, so count i sits at index i + 1.
  ASSERT_EQ(outline.size(), 258u);
  EXPECT_EQ(outline[1], (PlotPoint{0, 25})) << "sqrt(4) / sqrt(16) of the height";
  EXPECT_EQ(outline[256], (PlotPoint{100, 0})) << "the last count at x = w, the peak at the top";
  EXPECT_EQ(outline.back(), (PlotPoint{100, 50}));
  // With no counts just the two corners remain.
  EXPECT_EQ(histogramOutline({}, 1, 100, 50).size(), 2u);
  EXPECT_EQ(histogramOutline({4, 4}, 4, 100, 50)[2].x, 100) << "two counts span the width";
}

// 0.0123 is a fraction, shown as 1.2 percent. Exactly a tenth of a percent, 0.001, is not yet
// noticeable and leaves the help without a figure.
TEST(HistogramPlot, ClippingHelpCarriesThePercentageAboveATenthOfAPercent) {
  EXPECT_EQ(clippingHelp(0.0123f), "1.2% clipped. Click to show clipping on the photo (J)");
  EXPECT_EQ(clippingHelp(0.001f), "Click to show clipping on the photo (J)");
  EXPECT_TRUE(clippingNoticeable(0.0123f));
  EXPECT_FALSE(clippingNoticeable(0.001f));
}

// Each scope is tested against the bits gathered so far before it is added, so a section claimed
// by two groups fails at the second one. A section that no group claims leaves a hole in the final
// 0xFFFF. Groups without a scope, such as retouch, are skipped.
TEST(ToolGroup, SyncScopesCoverEverySectionExactlyOnce) {
  std::uint32_t seen = 0;
  for (int g = 0; g <= static_cast<int>(ToolGroup::presets); ++g) {
    if (const auto scope = toolGroupInfo(static_cast<ToolGroup>(g)).scope) {
      EXPECT_EQ(seen & scope->rawValue, 0u) << toolGroupInfo(static_cast<ToolGroup>(g)).raw;
      seen |= scope->rawValue;
    }
  }
  EXPECT_EQ(seen, 0xFFFFu);
}

TEST(ScopeSections, TitlesAndCheckBoxesFollowTheBits) {
  ASSERT_EQ(scopeSections().size(), 16u);
  EXPECT_EQ(sectionTitle(scopeSections().front()), "White balance");
  EXPECT_EQ(sectionTitle(0x8000), "Camera profile");
  // A title belongs to a single bit: 0x3 has two set, and 0x10000 lies above the sixteen known
  // ones.
  EXPECT_EQ(sectionTitle(0x3), "Other");
  EXPECT_EQ(sectionTitle(0x10000), "Other");
  // 0x0FFE holds bits 1 to 11, so 0x8 is in it and 0x1 is not.
  EXPECT_TRUE(hasSection(PresetScope{0x0FFE}, 0x8));
  EXPECT_FALSE(hasSection(PresetScope{0x0FFE}, 0x1));
  EXPECT_EQ(withSection(PresetScope{0}, 0x8, true).rawValue, 0x8u);
  EXPECT_EQ(withSection(PresetScope{0xFFFF}, 0x1000, false).rawValue, 0xEFFFu);
  // Setting a bit that is already set changes nothing; the call does not toggle.
  EXPECT_EQ(withSection(PresetScope{0x8}, 0x8, true).rawValue, 0x8u);
  EXPECT_EQ(quickScopes()[2].raw, 0x0FFEu);
}

}  // namespace
}  // namespace zelto
