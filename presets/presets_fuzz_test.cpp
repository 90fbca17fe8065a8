// Mutated preset files and auto-apply rules: each is read or refused with
// its own error, and what is read is written, read back equal, and written
// again byte for byte.
#include <gtest/gtest.h>

#include "presets/auto_apply_rule.h"
#include "presets/develop_preset.h"
#include "presets/preset_file.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

// The seeds are the encoded text of at most four built-in presets. Only PresetFile::Failure counts
// as a refusal; another exception type would leave the callback instead of passing quietly.
TEST(PresetsFuzz, MutatedPresetFilesReadAndWriteAgainUnchanged) {
  std::vector<std::string> seeds;
  for (const DevelopPreset& p : DevelopPreset::builtIns()) {
    if (seeds.size() == 4) break;
    seeds.push_back(PresetFile::encode(p));
  }
  fuzz::run("preset-file", seeds, 1500, [](const std::string& in) {
    DevelopPreset preset;
    try {
      preset = PresetFile::decode(in);
    } catch (const PresetFile::Failure&) {
      return;
    }
    const std::string written = PresetFile::encode(preset);  // a preset read is always writable
    // The two checks catch different things. The first finds a field lost or altered by the round
    // trip, the second an encoder whose text shifts from pass to pass. The mutated input itself is
    // not compared with `written`, so input laid out differently from the encoder's text still
    // passes.
    EXPECT_EQ(PresetFile::decode(written), preset);
    EXPECT_EQ(PresetFile::encode(PresetFile::decode(written)), written);
  });
}

TEST(PresetsFuzz, MutatedAutoApplyRulesReadAndWriteAgainUnchanged) {
  using K = RuleCondition::Kind;
  // The three conditions fill their optional values differently: one number, text only, and two
  // numbers with a fraction. The curly quotes put non-ASCII text through the JSON writer and
  // parser.
  const AutoApplyRule rule{"0C1D5B8E-5A43-4F2B-9C55-2B1E0F3A9D11",
                           "Night \u201cstreet\u201d",
                           true,
                           {{"6F9A2C44-1B7E-4E0D-8F13-7A2B9C5D1E22", K::iso, 1600, std::nullopt, ""},
                            {"7A8B9C0D-2E3F-4A5B-8C6D-7E8F9A0B1C33", K::lens, std::nullopt, std::nullopt, "50mm"},
                            {"8B9C0D1E-3F4A-4B5C-9D7E-8F9A0B1C2D44", K::timeOfDay, 1200, 1439.5, ""}},
                           RuleAction{RuleAction::Kind::preset, "9C0D1E2F-4A5B-4C6D-8E8F-9A0B1C2D3E55", "Night", 0.75,
                                      PresetScope::all},
                           true};
  fuzz::run("auto-apply-rule", {dumpJSON(rule.toJSON())}, 3000, [](const std::string& in) {
    AutoApplyRule read;
    try {
      // Parsing and field reading share one try block, so malformed JSON and well-formed JSON with
      // unusable fields must both surface as JsonError.
      read = AutoApplyRule::fromJSON(JsonDocument::parse(in).root());
    } catch (const JsonError&) {
      return;
    }
    const std::string written = dumpJSON(read.toJSON());
    const AutoApplyRule back = AutoApplyRule::fromJSON(JsonDocument::parse(written).root());
    EXPECT_EQ(back, read) << written;
    EXPECT_EQ(dumpJSON(back.toJSON()), written);
  });
}

}  // namespace
}  // namespace zelto
