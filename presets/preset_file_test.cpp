/*
 * Checks the preset file format from both sides: round trips, the order of refusals, the size
 * limit, failure texts and a reading by Python. The refusal tests bend the JSON of sample(), wrap
 * it with envelope() and pass the bytes to failureOf(), which turns the thrown Failure into a
 * value to compare. The envelope is assembled as text so that a test can place a malformed version
 * or preset in it.
 */
#include "presets/preset_file.h"

#include <cstdio>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "presets/preset_test_support.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using Case = PresetFile::Failure::Case;

DevelopPreset sample() {
  DevelopPreset p{"0A0B0C0D-0000-4000-8000-000000000001", "Night", "Mine", PresetScope::lookOnly, EditRecipe{}};
  // 0.1 has no exact float, so the Python test can tell the short decimal from the widened value
  // 0.10000000149.
  p.recipe.exposure = 0.1f;
  return p;
}

PresetFile::Failure failureOf(std::string_view bytes) {
  try {
    PresetFile::decode(bytes);
  } catch (const PresetFile::Failure& f) {
    return f;
  }
  // Reached only when decode accepted the bytes. The recorded failure fails the test even where
  // the returned notAPresetFile equals the expected value.
  ADD_FAILURE() << "decoded: " << bytes.substr(0, 200);
  return PresetFile::Failure(Case::notAPresetFile);
}

std::string envelope(std::string_view format, std::string_view version, std::string_view preset) {
  return "{\"format\":\"" + std::string(format) + "\",\"formatVersion\":" + std::string(version) +
         ",\"preset\":" + std::string(preset) + "}";
}

std::string presetJSON(const DevelopPreset& p) { return dumpJSON(p.toJSON()); }

TEST(PresetFile, EncodesAndDecodesEqualPresets) {
  std::mt19937 rng(5);
  for (int i = 0; i < 40; ++i) {
    // Masking to 16 bits keeps the scope within the named sections, since higher bits are not
    // written and the round trip would lose them; | 1 keeps it from being empty.
    DevelopPreset p{newUUIDString(), "Preset " + std::to_string(i), "G\u00e9", PresetScope{static_cast<std::uint32_t>((rng() & 0xFFFF) | 1)},
                    testing::randomRecipe(rng)};
    std::string bytes = PresetFile::encode(p);
    EXPECT_EQ(bytes.rfind("{\n  \"format\": \"zelto.develop-preset\",\n  \"formatVersion\": 1,", 0), 0u);
    EXPECT_EQ(PresetFile::decode(bytes), p) << bytes;
  }
}

TEST(PresetFile, RefusalsInOrder) {
  std::string good = presetJSON(sample());
  DevelopPreset bad = sample();
  bad.name = " ";
  bad.recipe.exposure = 9;
  DevelopPreset newer = bad;
  newer.recipe.schemaVersion = 2;
  // Built as JSON because a typed recipe cannot hold a text in place of tone. An exposure of 99 is
  // also out of range, so the row shows that the schema is judged before the sections and their
  // values.
  Json newerJSON = sample().toJSON();
  newerJSON["recipe"]["schemaVersion"] = 2;
  newerJSON["recipe"]["exposure"] = 99;
  newerJSON["recipe"]["tone"] = "a future shape";
  // Several rows carry two faults to pin the order: version 2 around preset 42 reports the
  // version, but with a wrong format name or trailing junk the same version gives notAPresetFile.
  struct Row {
    std::string bytes;
    PresetFile::Failure expected;
  } rows[] = {
      {envelope("zelto.develop-preset", "2", "42"), PresetFile::Failure(Case::unsupportedFormatVersion, 2)},
      {envelope("zelto.develop-preset", "2", "null") + "junk", PresetFile::Failure(Case::notAPresetFile)},
      {envelope("zelto.develop-preset", "0", good), PresetFile::Failure(Case::notAPresetFile)},
      {envelope("zelto.develop-preset", "-1", good), PresetFile::Failure(Case::notAPresetFile)},
      {envelope("zelto.develop-preset", "\"1\"", good), PresetFile::Failure(Case::notAPresetFile)},
      {envelope("Zelto.develop-preset", "1", good), PresetFile::Failure(Case::notAPresetFile)},
      {envelope("zelto.develop-preset ", "2", good), PresetFile::Failure(Case::notAPresetFile)},
      {envelope("zelto.develop-preset", "1", "null"), PresetFile::Failure(Case::notAPresetFile)},
      {R"({"format":"zelto.develop-preset","formatVersion":1})", PresetFile::Failure(Case::notAPresetFile)},
      {"[1,2]", PresetFile::Failure(Case::notAPresetFile)},
      {"", PresetFile::Failure(Case::notAPresetFile)},
      {envelope("zelto.develop-preset", "1", dumpJSON(newerJSON)), PresetFile::Failure(Case::unsupportedRecipeSchema, 2)},
      {envelope("zelto.develop-preset", "1", presetJSON(bad)),
       PresetFile::Failure(Case::invalid, 0, {"empty name", "exposure=9.0 outside -5.0...5.0"})},
  };
  for (const Row& r : rows) EXPECT_EQ(failureOf(r.bytes), r.expected) << r.bytes.substr(0, 120);

  // A preset missing a required key, or with a scope that is a string.
  for (const char* key : {"id", "name", "group", "scope", "recipe"}) {
    Json j = sample().toJSON();
    j.erase(key);
    EXPECT_EQ(failureOf(envelope("zelto.develop-preset", "1", dumpJSON(j))).kase, Case::notAPresetFile) << key;
  }
  Json j = sample().toJSON();
  j["scope"] = "tone";
  EXPECT_EQ(failureOf(envelope("zelto.develop-preset", "1", dumpJSON(j))).kase, Case::notAPresetFile);
  j = sample().toJSON();
  j["id"] = "not-a-uuid";
  EXPECT_EQ(failureOf(envelope("zelto.develop-preset", "1", dumpJSON(j))).kase, Case::notAPresetFile);
}

TEST(PresetFile, ExtraKeysAreIgnoredAndIdsReadInEitherCase) {
  Json j = sample().toJSON();
  // sample() has this id in upper case, yet the decoded preset must equal it.
  j["id"] = "0a0b0c0d-0000-4000-8000-000000000001";
  j["later"] = true;
  std::string bytes = R"({"comment":"x","format":"zelto.develop-preset","formatVersion":1,"preset":)" + dumpJSON(j) + "}";
  EXPECT_EQ(PresetFile::decode(bytes), sample());
}

TEST(PresetFile, SizeLimitIsExactlyFiveMebibytes) {
  std::string bytes = envelope("zelto.develop-preset", "1", presetJSON(sample()));
  std::string padded = bytes;
  // Spaces after the opening brace are legal JSON, so the padded file grows to exactly maxBytes
  // and still decodes; one more space gives 5,242,881 bytes and a refusal.
  padded.insert(1, std::string(PresetFile::maxBytes - bytes.size(), ' '));
  ASSERT_EQ(padded.size(), 5'242'880u);
  EXPECT_EQ(PresetFile::decode(padded), sample());
  padded.insert(1, " ");
  EXPECT_EQ(failureOf(padded).kase, Case::tooLarge);
}

TEST(PresetFile, FailureTexts) {
  EXPECT_STREQ(PresetFile::Failure(Case::tooLarge).what(), "tooLarge");
  EXPECT_STREQ(PresetFile::Failure(Case::unsupportedFormatVersion, 3).what(), "unsupportedFormatVersion(3)");
  EXPECT_STREQ(PresetFile::Failure(Case::invalid, 0, {"empty name", "a \"b\""}).what(),
               R"(invalid(["empty name", "a \"b\""]))");
}

TEST(PresetFile, NonFiniteValuesCannotBeEncoded) {
  DevelopPreset p = sample();
  p.recipe.tone.contrast = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(PresetFile::encode(p), JsonError);
}

// An independent reader: the written file as Python's json module sees it.
TEST(PresetFile, WrittenFileReadsInPython) {
  TempDir dir;
  writeTestFile(dir.path() / "p.json", PresetFile::encode(sample()));
  // Python dicts keep file order, so list(d)==sorted(d) proves the keys were written sorted. The
  // type test is needed because 1.0 == 1 holds in Python. lookOnly starts at bit 0x0002, so
  // "exposure" comes first.
  std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                        "assert list(d)==sorted(d)==[\"format\",\"formatVersion\",\"preset\"]; "
                        "assert d[\"formatVersion\"]==1 and type(d[\"formatVersion\"]) is int; "
                        "p=d[\"preset\"]; assert list(p)==sorted(p); "
                        "assert p[\"recipe\"][\"exposure\"]==0.1; assert p[\"scope\"][0]==\"exposure\"' " +
                        (dir.path() / "p.json").string();
  // Nonzero when an assertion fails, and also when the shell finds no python3.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace zelto
