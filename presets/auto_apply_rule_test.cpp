/*
 * Tests the texts, the JSON form and the hashes of auto-apply rules without touching any file.
 * Summaries are compared word for word against fixed tables. The JSON form is tested from two
 * sides: random rules must come back equal with the same hash, and a good record with one thing
 * broken must be refused. The last test covers numbers that JSON cannot hold.
 */
#include "presets/auto_apply_rule.h"

#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "platform/core/uuid.h"
#include "presets/preset_test_support.h"

namespace zelto {
namespace {

using K = RuleCondition::Kind;
using testing::ruleCondition;

// Each row pairs a condition with its exact text. The rows cover no bound, one bound and both
// bounds, and edge cases such as a zero shutter time, a time past 24 hours and a single star.
TEST(RuleCondition, Summaries) {
  struct Row {
    RuleCondition c;
    const char* text;
  } rows[] = {
      {ruleCondition(K::iso, {}, {}), "any ISO"},
      {ruleCondition(K::focalLength, {}, {}), "any focal length"},
      {ruleCondition(K::aperture, {}, {}), "any aperture f/"},
      {ruleCondition(K::shutter, {}, {}), "any shutter"},
      {ruleCondition(K::timeOfDay, {}, {}), "any time of day"},
      {ruleCondition(K::rating, {}, {}), "any rating"},
      {ruleCondition(K::iso, 100, 3200), "ISO 100 to 3200"},
      {ruleCondition(K::iso, 1600, {}), "ISO 1600 or more"},
      {ruleCondition(K::focalLength, 24, 70), "focal length 24 mm to 70 mm"},
      {ruleCondition(K::focalLength, {}, 35.5), "focal length 35.5 mm or less"},
      {ruleCondition(K::aperture, 4, {}), "aperture f/ 4 or more"},
      {ruleCondition(K::aperture, 2.8, {}), "aperture f/ 2.8 or more"},
      {ruleCondition(K::aperture, 1.0 / 3, {}), "aperture f/ 0.333333 or more"},
      {ruleCondition(K::shutter, 2, {}), "shutter 2 s or more"},
      {ruleCondition(K::shutter, {}, 0.5), "shutter 1/2 s or less"},
      {ruleCondition(K::shutter, 0, 0.004), "shutter 0 s to 1/250 s"},
      {ruleCondition(K::timeOfDay, 1320, 360), "taken between 22:00 and 06:00"},
      {ruleCondition(K::timeOfDay, 390, {}), "time of day 06:30 or more"},
      {ruleCondition(K::timeOfDay, {}, 1500), "time of day 01:00 or less"},
      {ruleCondition(K::cameraMake, {}, {}, " Canon"), "camera make contains \u201c Canon\u201d"},
      {ruleCondition(K::cameraModel, {}, {}, "R5"), "camera model contains \u201cR5\u201d"},
      {ruleCondition(K::lens, {}, {}, "50mm"), "lens contains \u201c50mm\u201d"},
      {ruleCondition(K::folder, {}, {}, "DCIM"), "folder path contains \u201cDCIM\u201d"},
      {ruleCondition(K::rating, {}, 2), "rated 2 stars or fewer"},
      {ruleCondition(K::rating, 1, {}), "rated 1 star or more"},
      {ruleCondition(K::rating, 3, {}), "rated 3 stars or more"},
      {ruleCondition(K::rating, 5, 5), "rated 5 stars"},
      {ruleCondition(K::rating, 1, 1), "rated 1 star"},
      {ruleCondition(K::rating, 2, 4), "rated 2 to 4 stars"},
      {ruleCondition(K::flag, {}, {}, "pick"), "flagged pick"},
      {ruleCondition(K::flag, {}, {}, ""), "flagged any"},
      {ruleCondition(K::fileType, {}, {}, ".nef, cr3"), "file type .NEF, CR3"},
      {ruleCondition(K::fileType, {}, {}, ""), "file type any"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.c.summary(), r.text);
}

TEST(RuleAction, Summaries) {
  RuleAction a{RuleAction::Kind::preset, newUUIDString(), "Night", 0.5,
               PresetScope::tone | PresetScope::vibrance | PresetScope::clarity};
  EXPECT_EQ(a.summary(), "apply preset \u201cNight\u201d at 50% (3 sections)");
  a.presetName.reset();
  a.scope = PresetScope::all;
  // All three count as full strength: 1.2 is clamped to 1, 0.996 rounds to 100%, and 1.0 is exact,
  // so no percentage appears.
  for (double s : {1.2, 0.996, 1.0}) {
    a.strength = s;
    EXPECT_EQ(a.summary(), "apply preset a preset") << s;
  }
  // A negative strength is shown as 0%, and an empty scope still gets its count, in the plural.
  a.strength = -1;
  a.scope = PresetScope{};
  EXPECT_EQ(a.summary(), "apply preset a preset at 0% (0 sections)");
  a.strength = 0.994;
  // The extra bit 0x10000 is not counted as a section, so grain alone gives "1 section", in the
  // singular.
  a.scope = PresetScope::grain | PresetScope{0x10000};
  EXPECT_EQ(a.summary(), "apply preset a preset at 99% (1 section)");
  EXPECT_EQ((RuleAction{RuleAction::Kind::autoNoiseReduction}).summary(), "set noise reduction from the ISO");
  EXPECT_EQ((RuleAction{RuleAction::Kind::lensProfile}).summary(), "detect and enable the lens correction profile");
  EXPECT_EQ((RuleAction{RuleAction::Kind::magicEdit}).summary(), "apply the Magic edit baseline");
}

TEST(AutoApplyRule, Summary) {
  AutoApplyRule r{newUUIDString(), "Night", true,
                  {ruleCondition(K::iso, 1600, {}), ruleCondition(K::lens, {}, {}, "50mm")},
                  RuleAction{RuleAction::Kind::preset, newUUIDString(), "Night", 0.5, PresetScope::all}, true};
  EXPECT_EQ(r.summary(),
            "When ISO 1600 or more and lens contains \u201c50mm\u201d, apply preset \u201cNight\u201d at 50%. Stops further rules.");
  r.conditions.clear();
  r.stopsProcessing = false;
  // Replaces the whole action, so the preset id, name and strength from the first half go back to
  // their defaults.
  r.action = {RuleAction::Kind::magicEdit};
  EXPECT_EQ(r.summary(), "For every new photo, apply the Magic edit baseline.");
}

// The returned rule owns its strings, so it stays valid after the document is destroyed here.
AutoApplyRule parsed(const std::string& text) {
  JsonDocument doc = JsonDocument::parse(text);
  return AutoApplyRule::fromJSON(doc.root());
}

// Builds rules with every optional part present or absent by chance, and with zero to three
// conditions. Kinds and bounds are drawn independently, so a lens condition may carry numbers: the
// JSON form must keep them whether or not the kind uses them.
AutoApplyRule randomRule(std::mt19937& rng) {
  auto coin = [&] { return rng() % 2 == 0; };
  AutoApplyRule r{newUUIDString(), "Rule " + std::to_string(rng() % 100), coin(), {}, {}, coin()};
  for (std::uint32_t i = rng() % 4; i > 0; --i) {
    K kind = RuleCondition::allKinds[rng() % 12];
    // Dividing by 7 and 3 mostly gives values without a short decimal form, so the round trip
    // fails if any digits are lost in writing.
    r.conditions.push_back(ruleCondition(kind, coin() ? std::optional<double>(rng() % 5000 / 7.0) : std::nullopt,
                                coin() ? std::optional<double>(rng() % 5000 / 3.0) : std::nullopt,
                                coin() ? "t\u00e9xt " + std::to_string(rng()) : ""));
  }
  r.action.kind = RuleAction::allKinds[rng() % 4];
  if (coin()) r.action.presetID = newUUIDString();
  if (coin()) r.action.presetName = "N\u201c";
  // Reaches below 0 and above 1 on purpose, since JSON must keep the strength without clamping it.
  r.action.strength = std::uniform_real_distribution<double>(-1, 2)(rng);
  r.action.scope = PresetScope{static_cast<std::uint32_t>(rng() & 0xFFFF)};
  return r;
}

TEST(AutoApplyRule, JSONRoundTripsAndRefusesIncompleteRecords) {
  // The fixed seed repeats the same choices on each run; only the UUIDs differ.
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    AutoApplyRule r = randomRule(rng);
    AutoApplyRule back = parsed(dumpJSON(r.toJSON()));
    EXPECT_EQ(back, r);
    // Equality alone would not reveal a hash that differs between equal rules.
    EXPECT_EQ(std::hash<AutoApplyRule>{}(back), std::hash<AutoApplyRule>{}(r));
  }
  AutoApplyRule r = randomRule(rng);
  Json good = r.toJSON();
  // Each change is made to a fresh copy of the good record, so a refusal can only come from that
  // one change. The message prints the JSON that was wrongly accepted.
  auto fails = [&](const std::function<void(Json&)>& change) {
    Json j = good;
    change(j);
    EXPECT_THROW(parsed(dumpJSON(j)), JsonError) << dumpJSON(j);
  };
  for (const char* key : {"id", "name", "isEnabled", "conditions", "action", "stopsProcessing"}) {
    fails([&](Json& j) { j.erase(key); });
  }
  fails([](Json& j) { j["id"] = "nope"; });
  // The number 1 must not pass as true.
  fails([](Json& j) { j["isEnabled"] = 1; });
  fails([](Json& j) { j["action"].erase("strength"); });
  fails([](Json& j) { j["action"].erase("scope"); });
  fails([](Json& j) { j["action"]["kind"] = "sharpenAll"; });
  fails([](Json& j) { j["action"]["presetID"] = "x"; });
  // The random rule may have no conditions at all, so the broken condition is put in whole rather
  // than edited in place.
  fails([](Json& j) { j["conditions"] = Json::array({{{"id", newUUIDString()}, {"kind", "moonPhase"}, {"text", ""}}}); });
  fails([](Json& j) { j["conditions"] = Json::array({{{"id", newUUIDString()}, {"kind", "iso"}}}); });  // no text

  // The lower-case id must come back in upper case, null and missing bounds must both read as
  // absent, and the extra key must do no harm. The temporary document lives until the end of this
  // statement, long enough for fromJSON to read from its root.
  RuleCondition c = RuleCondition::fromJSON(JsonDocument::parse(
      R"({"id":"0a0b0c0d-0000-4000-8000-000000000001","kind":"iso","max":null,"text":"","extra":1})").root());
  EXPECT_EQ(c.id, "0A0B0C0D-0000-4000-8000-000000000001");
  EXPECT_FALSE(c.min);
  EXPECT_FALSE(c.max);
  // Fails only if the record has a presetID key although the action has no preset id.
  EXPECT_FALSE(good["action"].contains("presetID") && !r.action.presetID);
}

TEST(AutoApplyRule, NonFiniteBoundsAndStrengthsCannotBeWritten) {
  // NaN and infinity have no JSON form. Writing must throw, because a substitute value would load
  // back as a different rule.
  RuleCondition c = ruleCondition(K::iso, std::numeric_limits<double>::quiet_NaN(), {});
  EXPECT_THROW(c.toJSON(), JsonError);
  RuleAction a{RuleAction::Kind::preset, {}, {}, std::numeric_limits<double>::infinity(), PresetScope::all};
  EXPECT_THROW(a.toJSON(), JsonError);
}

}  // namespace
}  // namespace zelto
