/*
 * Checks the named scope constants, the JSON form of a scope, and the keys a DevelopPreset
 * requires. Expected values are built by set arithmetic or written out as literals, so a mistake
 * in a mask or in the order of the name table shows up as a mismatch.
 */
#include "presets/preset_scope.h"

#include <gtest/gtest.h>

#include "presets/develop_preset.h"

namespace zelto {
namespace {

// The scope is returned by value, so it outlives the parsed document.
PresetScope read(const std::string& text) {
  JsonDocument doc = JsonDocument::parse(text);
  return PresetScope::fromJSON(doc.root());
}

TEST(PresetScope, NamedCombinationsAndSections) {
  EXPECT_EQ(PresetScope::all.sections().size(), 16u);
  EXPECT_EQ(PresetScope::all.sectionNames().back(), "profile");
  EXPECT_EQ(PresetScope::all.sectionNames()[14], "masks");
  // 0xFFFF less 0x0001, 0x1000, 0x2000, 0x4000 and 0x8000 leaves 0x0FFE.
  EXPECT_EQ(PresetScope::lookOnly, PresetScope::all - PresetScope::whiteBalance - PresetScope::geometry -
                                       PresetScope::lens - PresetScope::masks - PresetScope::profile);
  EXPECT_EQ(PresetScope::allButCropAndWhiteBalance.rawValue, 0xEFFEu);
  EXPECT_EQ(PresetScope::color, PresetScope::vibrance | PresetScope::colorMixer | PresetScope::grading | PresetScope::bw);
  EXPECT_EQ(PresetScope::effects, PresetScope::vignette | PresetScope::grain);
  EXPECT_TRUE(PresetScope::lookOnly.contains(PresetScope::effects));
  EXPECT_FALSE(PresetScope::effects.contains(PresetScope::lookOnly));
  EXPECT_EQ((PresetScope::tone | PresetScope::vibrance | PresetScope::clarity).sectionNames(),
            (std::vector<std::string>{"tone", "vibrance", "clarity"}));
}

TEST(PresetScope, JSONForm) {
  EXPECT_EQ(dumpJSON(PresetScope{0xFFFF0000}.toJSON()), "[]");
  EXPECT_TRUE(read("[]").isEmpty());
  // Matching is exact and repeats add nothing: "Tone" and "sharpness" are dropped, and the second
  // "tone" sets a bit already set.
  EXPECT_EQ(read(R"(["tone", "Tone", "sharpness", "tone"])"), PresetScope::tone);
  // Bit order decides the output, not the order read: masks is bit 14 and profile bit 15.
  EXPECT_EQ(dumpJSON(read(R"(["profile", "masks"])").toJSON()), R"(["masks","profile"])");
  for (const char* bad : {R"("tone")", R"(["tone", 3])", "null", "{}"}) EXPECT_THROW(read(bad), JsonError) << bad;
  std::vector<std::string> names = {"grain", "nothing", "whiteBalance"};
  EXPECT_EQ(PresetScope::fromSectionNames(names), PresetScope::grain | PresetScope::whiteBalance);
}

TEST(DevelopPreset, JSONRequiresEveryKey) {
  DevelopPreset p{"0A0B0C0D-0000-4000-8000-000000000001", "N", "G", PresetScope::tone, EditRecipe{}};
  Json j = p.toJSON();
  auto decode = [](const Json& j) {
    JsonDocument doc = JsonDocument::fromJson(j);
    return DevelopPreset::fromJSON(doc.root());
  };
  EXPECT_EQ(decode(j), p);
  // Equal presets must hash alike for unordered containers to find them.
  EXPECT_EQ(std::hash<DevelopPreset>{}(decode(j)), std::hash<DevelopPreset>{}(p));
  for (const char* key : {"id", "name", "group", "scope", "recipe"}) {
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(decode(missing), JsonError) << key;
  }
  Json wrong = j;
  wrong["scope"] = "tone";
  EXPECT_THROW(decode(wrong), JsonError);
}

}  // namespace
}  // namespace zelto
