/*
 * Checks how preset texts are resolved and how the store treats a real file below a temporary home
 * folder. The token tests need no file and compare resolved texts and edits directly. The store
 * tests change the file through the store or write raw text into it, then look at both the loaded
 * presets and the bytes on disk.
 */
#include "metadata/metadata_preset.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

TEST(MetadataPreset, ResolvesTokens) {
  struct Case {
    const char* text;
    std::optional<std::string> creator;
    const char* resolved;
  };
  // Covers an absent and an empty creator, which must act alike, either letter case, a creator
  // that looks like a token, and broken tokens, which are copied as they stand.
  const Case cases[] = {
      {"\u00A9 {year} {creator}", "Ann Lee", "\u00A9 2025 Ann Lee"},
      {"\u00A9 {year} {creator}", std::nullopt, "\u00A9 2025"},
      {"\u00A9 {year} {creator}", "", "\u00A9 2025"},
      {"{YEAR} by {Creator}", "Bo", "2025 by Bo"},
      {"two  blanks {creator}", std::nullopt, "two blanks"},
      {"two  blanks {creator}", "X", "two  blanks X"},
      {"{creator}", std::nullopt, ""},
      {"\t line\n", "X", "line\n"},
      {"{creator}", "{year}", "{year}"},
      {"{yea}{year", std::nullopt, "{yea}{year"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MetadataPreset::resolveTokens(c.text, {2025, c.creator}), c.resolved);
  }
  // Years are printed as plain signed numbers, without padding or an era.
  EXPECT_EQ(MetadataPreset::resolveTokens("{year}", {-44, std::nullopt}), "-44");
}

TEST(MetadataPreset, ResolvedEditTouchesOnlySetTexts) {
  MetadataPreset p{newUUIDString(), "Rights", {}};
  p.edit.copyright = TextChange::set("\u00A9 {year} {creator}");
  p.edit.title = TextChange::set("{creator}");
  p.edit.caption = TextChange::clear();
  p.edit.appendKeywords = {"{year}"};
  const MetadataEdit e = p.resolvedEdit({2025, std::nullopt});
  EXPECT_EQ(e.copyright, TextChange::set("\u00A9 2025"));
  // A text that resolves to nothing stays a set of "", and does not turn into a clear.
  EXPECT_EQ(e.title, TextChange::set(""));
  EXPECT_EQ(e.caption, TextChange::clear());
  EXPECT_EQ(e.headline, std::nullopt);
  EXPECT_EQ(e.appendKeywords, std::vector<std::string>{"{year}"});
}

class MetadataPresetStoreTest : public testing::Test {
 protected:
  // Must stay the first member: members are built in order, and `folder` is worked out from the
  // environment once this home exists.
  TempHome home;
  fs::path folder = MetadataPresetStore::defaultFolder(AppFolders::fromEnvironment());
  MetadataPresetStore store{folder};

  // Each call makes a new id, so presets with equal names are still different ones.
  static MetadataPreset preset(std::string name) {
    MetadataPreset p{newUUIDString(), std::move(name), {}};
    p.edit.creator = TextChange::set("Ann");
    return p;
  }
};

TEST_F(MetadataPresetStoreTest, LoadSaveReplaceDelete) {
  EXPECT_EQ(store.fileURL(), home.path() / ".local/share/Zelto/MetadataPresets/metadata-presets.json");
  EXPECT_TRUE(store.load().empty());
  // Loading a missing file must not create its folder.
  EXPECT_FALSE(fs::exists(folder));

  // Two equal names show that presets are matched by id.
  MetadataPreset a = preset("Same"), b = preset("Same"), c = preset("C");
  store.save(a);
  EXPECT_EQ(store.load(), std::vector<MetadataPreset>{a});
  store.save(b);
  store.save(c);
  // Saving under a known id must keep the first place instead of moving to the end.
  a.name = "A2";
  store.save(a);
  EXPECT_EQ(store.load(), (std::vector<MetadataPreset>{a, b, c}));

  // Reads the raw file, so that the stored form is checked apart from the preset decoder.
  const Json file = parseJSON(readFile(store.fileURL()));
  ASSERT_TRUE(file.is_array());
  EXPECT_EQ(file[0]["id"], a.id);
  EXPECT_EQ(file[0]["edit"]["creator"]["set"]["_0"], "Ann");
  EXPECT_NE(readFile(store.fileURL()).find("\n  {"), std::string::npos);  // indented

  const std::string before = readFile(store.fileURL());
  store.remove(newUUIDString());
  EXPECT_EQ(readFile(store.fileURL()), before);
  store.remove(b.id);
  EXPECT_EQ(store.load(), (std::vector<MetadataPreset>{a, c}));
}

TEST_F(MetadataPresetStoreTest, LowerCaseIdsAreReadAndMatched) {
  fs::create_directories(folder);
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load. The key "extra" must be ignored.
  std::ofstream(store.fileURL()) << R"([{"id":")" << id
                                 << R"(","name":"n","extra":1,"edit":{"clearKeywords":false,"removeKeywords":[],"appendKeywords":[]}}])";
  // Stops the test here on a wrong size, since the next line indexes the list.
  ASSERT_EQ(store.load().size(), 1u);
  EXPECT_EQ(store.load()[0].id, "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
  store.remove("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
  EXPECT_TRUE(store.load().empty());
}

TEST_F(MetadataPresetStoreTest, DamagedFileFailsEveryOperationAndStaysUntouched) {
  // In order: no JSON, an object instead of a list, a missing id, an id that is no UUID, and an
  // edit without "clearKeywords".
  const std::string damaged[] = {
      "not json", R"({"id":"x"})",
      R"([{"name":"n","edit":{"clearKeywords":false,"removeKeywords":[],"appendKeywords":[]}}])",
      R"([{"id":"nope","name":"n","edit":{"clearKeywords":false,"removeKeywords":[],"appendKeywords":[]}}])",
      R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","name":"n","edit":{"removeKeywords":[],"appendKeywords":[]}}])",
  };
  fs::create_directories(folder);
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    std::ofstream(store.fileURL(), std::ios::trunc) << text;
    EXPECT_THROW(store.load(), JsonError);
    EXPECT_THROW(store.save(preset("x")), JsonError);
    // The last damaged text holds this very id, yet removal must fail at loading.
    EXPECT_THROW(store.remove("3F2504E0-4F89-41D3-9A0C-0305E82C3301"), JsonError);
    // Compares the bytes after all three failures, so a partial rewrite would show.
    EXPECT_EQ(readFile(store.fileURL()), text);
  }
}

}  // namespace
}  // namespace zelto
