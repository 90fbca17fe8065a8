/*
 * Checks the rule engine from single conditions up to whole rule lists. One fixture photo, changed
 * where a test needs it, is run through a table of conditions, then through text folding, time
 * windows and the local time zone. The later tests build small rules and presets with fresh ids
 * and compare verdicts, matching rules and the resulting recipes. Tests outside the time zone one
 * that need a zone pass UTC, so they do not depend on the machine's setting.
 */
#include "presets/auto_apply_engine.h"

#include <time.h>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/core/uuid.h"
#include "presets/preset_test_support.h"
#include "tests/support/scoped_env.h"

namespace zelto {
namespace {

using K = RuleCondition::Kind;
using testing::ruleCondition;
using V = AutoApplyEngine::Verdict;

// The photo that the tests start from. Several values sit exactly on the bounds used in the table,
// such as ISO 800 and rating 3, so those rows also prove that bounds are inclusive.
PhotoFacts facts() {
  PhotoFacts f;
  f.path = "/Cards/DCIM/100CANON/a.nef";
  f.make = "Canon";
  f.model = "EOS R5";
  f.lens = "Prime 50mm F1.8";
  f.iso = 800;
  // Equals 0.004, the upper bound of the shutter row.
  f.shutter = 1.0 / 250;
  f.aperture = 2.8;
  f.focalLength = 50;
  f.rating = 3;
  f.flag = PhotoFacts::Flag::pick;
  return f;
}

// The fixture photo taken at the given UTC time on a fixed day. sys_days counts from midnight UTC,
// so under `TimeZone::utc` the minute of the day is hour * 60 + minute.
PhotoFacts at(int hour, int minute) {
  PhotoFacts f = facts();
  f.captureDate = TimePoint(std::chrono::sys_days{std::chrono::year{2026} / 6 / 1}) + std::chrono::hours(hour) +
                  std::chrono::minutes(minute);
  return f;
}

TEST(RuleConditionMatches, Table) {
  // Has a path and no camera data, so conditions on optional facts must fail for it, even with
  // open bounds.
  PhotoFacts bare;
  bare.path = "x";
  // Pairs with the fixture to show that blank text accepts any known lens but not a missing one.
  PhotoFacts noLens = facts();
  noLens.lens.reset();
  PhotoFacts jpg = facts();
  jpg.path = "/p/c.jpg";
  PhotoFacts upper = facts();
  upper.path = "/p/b.NEF";
  PhotoFacts rejected = facts();
  rejected.flag = PhotoFacts::Flag::reject;
  struct Row {
    RuleCondition c;
    PhotoFacts f;
    // Unset bounds are written as {}. Rows often come in pairs that differ in one thing, the photo
    // or the bound, so that a failure points to the rule that broke.
    bool expected;
  } rows[] = {
      {ruleCondition(K::iso, 800, {}), facts(), true},
      {ruleCondition(K::iso, 800, {}), bare, false},
      {ruleCondition(K::iso, {}, {}), bare, false},
      {ruleCondition(K::iso, {}, {}), facts(), true},
      {ruleCondition(K::iso, {}, 799), facts(), false},
      {ruleCondition(K::shutter, {}, 0.004), facts(), true},
      {ruleCondition(K::aperture, 4, {}), facts(), false},
      {ruleCondition(K::focalLength, 50, 50), facts(), true},
      {ruleCondition(K::rating, 3, 5), facts(), true},
      {ruleCondition(K::rating, 4, {}), facts(), false},
      {ruleCondition(K::rating, {}, 0), bare, true},
      {ruleCondition(K::lens, {}, {}, " 50MM\t"), facts(), true},
      {ruleCondition(K::lens, {}, {}, ""), facts(), true},
      {ruleCondition(K::lens, {}, {}, ""), noLens, false},
      {ruleCondition(K::lens, {}, {}, "50 mm"), facts(), false},
      {ruleCondition(K::cameraMake, {}, {}, "canon\n"), facts(), false},  // line breaks are not trimmed
      {ruleCondition(K::cameraModel, {}, {}, "\u00a0eos\u2003"), facts(), true},
      {ruleCondition(K::folder, {}, {}, "dcim"), facts(), true},
      {ruleCondition(K::folder, {}, {}, "a.nef"), facts(), false},
      {ruleCondition(K::flag, {}, {}, " Pick "), facts(), true},
      {ruleCondition(K::flag, {}, {}, "Pick"), rejected, false},
      {ruleCondition(K::flag, {}, {}, ""), rejected, true},
      {ruleCondition(K::fileType, {}, {}, ".NEF"), facts(), true},
      {ruleCondition(K::fileType, {}, {}, ".NEF"), upper, true},
      {ruleCondition(K::fileType, {}, {}, ".NEF"), jpg, false},
      {ruleCondition(K::fileType, {}, {}, ".NEF, cr3; jpg"), jpg, true},
      {ruleCondition(K::fileType, {}, {}, ","), jpg, true},
      {ruleCondition(K::timeOfDay, {}, {}), facts(), false},  // no capture date
  };
  int i = 0;
  for (const Row& r : rows) EXPECT_EQ(matches(r.c, r.f, TimeZone::utc), r.expected) << "row " << i++;
}

TEST(RuleConditionMatches, NonASCIITextComparesByCaseFolding) {
  PhotoFacts f = facts();
  f.lens = "Stra\u00dfe ZOOM \u00c9CLAIR";
  // The text is ASCII but the lens name is not, so both sides are folded: ß becomes "ss" and
  // "strasse" is found.
  EXPECT_TRUE(matches(ruleCondition(K::lens, {}, {}, "strasse"), f, TimeZone::utc));
  // The letter e followed by U+0301 composes to é under NFC, which equals the folded É of the lens
  // name.
  EXPECT_TRUE(matches(ruleCondition(K::lens, {}, {}, "e\u0301clair"), f, TimeZone::utc));  // decomposed é
  // Folding removes case, not accents, so a plain e does not find é.
  EXPECT_FALSE(matches(ruleCondition(K::lens, {}, {}, "eclair"), f, TimeZone::utc));
}

TEST(RuleConditionMatches, TimeWindows) {
  // Bounds are minutes since midnight: 1320 is 22:00 and 360 is 6:00. The same two numbers swapped
  // give the window over midnight and the one within the day.
  RuleCondition night = ruleCondition(K::timeOfDay, 1320, 360);
  RuleCondition day = ruleCondition(K::timeOfDay, 360, 1320);
  // 23:30 is minute 1410, past the start; 5:00 below is 300, before the end; noon is 720 and lies
  // in neither part.
  EXPECT_TRUE(matches(night, at(23, 30), TimeZone::utc));
  EXPECT_TRUE(matches(night, at(5, 0), TimeZone::utc));
  EXPECT_FALSE(matches(night, at(12, 0), TimeZone::utc));
  EXPECT_TRUE(matches(day, at(12, 0), TimeZone::utc));
  // Minute 360 is the lower bound itself and 22:00 is the upper one, 1320. Both count as inside,
  // while 22:01, minute 1321, is out.
  EXPECT_TRUE(matches(day, at(6, 0), TimeZone::utc));
  EXPECT_TRUE(matches(day, at(22, 0), TimeZone::utc));
  EXPECT_FALSE(matches(day, at(22, 1), TimeZone::utc));
}

TEST(RuleConditionMatches, LocalTimeFollowsTheTimeZone) {
  {
    // POSIX offsets count westward, so the minus sign means east. Noon UTC is then 14:00 local,
    // minute 840.
    ScopedEnv zone("TZ", "XYZ-2");  // two hours east of UTC
    // Makes the C library read the changed TZ before the local times are computed.
    tzset();
    EXPECT_TRUE(matches(ruleCondition(K::timeOfDay, 840, 840), at(12, 0), TimeZone::local));
    EXPECT_FALSE(matches(ruleCondition(K::timeOfDay, 720, 720), at(12, 0), TimeZone::local));
  }
  // Runs after the block, when `zone` has been destroyed; inside it the C library would read the
  // test zone again and keep it for later tests.
  tzset();
}

// A rule with a fresh id. By default it has no conditions, so it holds for every photo, and its
// action needs nothing from the context.
AutoApplyRule rule(std::string name, bool enabled, bool stops, RuleAction action = {RuleAction::Kind::autoNoiseReduction},
                   std::vector<RuleCondition> conditions = {}) {
  return {newUUIDString(), std::move(name), enabled, std::move(conditions), std::move(action), stops};
}

std::vector<V> verdicts(const std::vector<AutoApplyRule>& rules, const PhotoFacts& f) {
  return AutoApplyEngine::evaluate(rules, f, TimeZone::utc);
}

TEST(AutoApplyEngine, VerdictsWithStopAndShadow) {
  PhotoFacts f = facts();
  AutoApplyRule a = rule("A", true, true), b = rule("B", true, false);
  // Asks for ISO 6400 or more, which the fixture's 800 fails.
  AutoApplyRule miss = rule("M", true, true, {RuleAction::Kind::magicEdit}, {ruleCondition(K::iso, 6400, {})});
  EXPECT_EQ(verdicts({a, b}, f), (std::vector<V>{V::wouldApply, V::shadowedByStop}));
  // Compares whole rules, so the returned copy must keep the id and every other compared field.
  EXPECT_EQ(AutoApplyEngine::matchingRules({a, b}, f, TimeZone::utc), (std::vector<AutoApplyRule>{a}));
  // A still has its stop flag, but a disabled rule must not stop the list, so B applies.
  a.isEnabled = false;
  EXPECT_EQ(verdicts({a, b}, f), (std::vector<V>{V::disabled, V::wouldApply}));
  EXPECT_EQ(AutoApplyEngine::matchingRules({a, b}, f, TimeZone::utc), (std::vector<AutoApplyRule>{b}));
  // The stop flag of a rule that does not match has no effect either.
  EXPECT_EQ(verdicts({miss, b}, f), (std::vector<V>{V::noMatch, V::wouldApply}));
  a.isEnabled = true;
  a.stopsProcessing = false;
  EXPECT_EQ(verdicts({a, b}, f), (std::vector<V>{V::wouldApply, V::wouldApply}));
  PhotoFacts bare;
  EXPECT_EQ(verdicts({b}, bare), (std::vector<V>{V::wouldApply}));  // no conditions: every photo
}

// Fills contrast, temperature and exposure whatever the scope, so a value that leaks past the
// scope shows up in the result.
DevelopPreset preset(PresetScope scope, float contrast, float temperature) {
  DevelopPreset p{newUUIDString(), "P", "G", scope, EditRecipe{}};
  p.recipe.tone.contrast = contrast;
  p.recipe.wb.temperature = temperature;
  p.recipe.exposure = 1;
  return p;
}

TEST(AutoApplyEngine, ActionsApplyInOrderOnEachOthersResult) {
  DevelopPreset first = preset(PresetScope::tone, 40, 5500), second = preset(PresetScope::tone, 80, 5500);
  DevelopPreset wbOnly = preset(PresetScope::whiteBalance, 90, 3000);
  // The last preset has every scope, but no rule names it, so its values must not appear.
  RuleActionContext ctx({first, second, wbOnly, preset(PresetScope::all, 1, 1)}, {}, {});
  ctx.presets.at(first.id);  // the first preset under an id wins
  std::vector<AutoApplyRule> rules = {
      rule("1", true, false, RuleAction::presetAction(first, PresetScope::all, 0.5)),
      rule("2", true, false, RuleAction::presetAction(second, PresetScope::all, 0.5)),
      rule("missing", true, false, {RuleAction::Kind::preset, newUUIDString(), "Gone", 1, PresetScope::all}),
      rule("wb", true, false, RuleAction::presetAction(wbOnly, PresetScope::all, 1)),
  };
  // Starts from a default recipe, and every rule matches, as none has a condition.
  auto [recipe, applied] = AutoApplyEngine::apply(rules, EditRecipe{}, facts(), ctx, TimeZone::utc);
  // Contrast goes from 0 to 20 by the first rule, then to 0.5 * 20 + 0.5 * 80 = 50 by the second.
  // Blending each preset with the starting recipe instead would give 40. The 90 of the white
  // balance preset stays out, as that preset does not cover tone.
  EXPECT_EQ(recipe.tone.contrast, 0.5f * (0.5f * 0 + 0.5f * 40) + 0.5f * 80);
  // At full strength the preset's value replaces the old one; the 5500 of the tone presets is
  // outside their scope.
  EXPECT_EQ(recipe.wb.temperature, 3000);
  EXPECT_EQ(recipe.exposure, 0);  // no preset had exposure in scope
  EXPECT_EQ(applied.size(), 4u);  // the missing preset's rule is still listed
}

TEST(AutoApplyEngine, NoiseReductionLensAndMagicEdit) {
  // Both sources are empty here, so lens and magic actions have nothing to draw on.
  RuleActionContext none;
  EditRecipe start;
  // Set to values that differ from the results, so the checks can tell a replaced setting from one
  // that was left alone.
  start.detail.lumaNoiseReduction = 30;
  start.lens.distortion = 40;
  RuleAction nr{RuleAction::Kind::autoNoiseReduction};
  PhotoFacts f = facts();
  f.iso = 3200;
  EditRecipe r = applyAction(nr, start, f, none);
  // The suggestion replaces the 30, although it is lower.
  EXPECT_EQ(r.detail.lumaNoiseReduction, 27);
  EXPECT_EQ(r.detail.chromaNoiseReduction, 45);
  f.iso = 200;
  // At a low ISO the suggestion is 0, and it is written too, clearing the earlier amount.
  EXPECT_EQ(applyAction(nr, start, f, none).detail.lumaNoiseReduction, 0);
  f.iso.reset();
  // Without an ISO the recipe comes back whole, with its 30, rather than with the amounts set to
  // 0.
  EXPECT_EQ(applyAction(nr, start, f, none), start);

  RuleAction lens{RuleAction::Kind::lensProfile};
  RuleAction magic{RuleAction::Kind::magicEdit};
  EXPECT_EQ(applyAction(lens, start, f, none), start);
  EXPECT_EQ(applyAction(magic, start, f, none), start);
  int calls = 0;
  LensProfile profile;
  profile.lensModel = "Prime 50mm";
  // The lambdas refer to `calls` and `profile` by reference, so both are declared before the
  // context and outlive it.
  RuleActionContext ctx({}, [&](const PhotoFacts&) { ++calls; return std::optional<LensProfile>(profile); },
                        [&](const PhotoFacts&) { return std::optional<AutoEdit::Suggestion>({0.5f, 10, -20, 15, 5, -5, 15}); });
  r = applyAction(lens, start, f, ctx);
  EXPECT_TRUE(r.lens.enabled);
  EXPECT_EQ(r.lens.profile, profile);
  // The manual distortion survives the new profile.
  EXPECT_EQ(r.lens.distortion, 40);
  EXPECT_EQ(calls, 1);
  // Shows that the suggested contrast of 10 replaces the existing 50 rather than adding to it.
  start.tone.contrast = 50;
  r = applyAction(magic, start, f, ctx);
  EXPECT_EQ(r.exposure, 0.5f);
  // The suggestion lists exposure first and vibrance last; the five values between them are the
  // tone values, in the same order.
  EXPECT_EQ(r.tone, (ToneAdjustments{10, -20, 15, 5, -5}));
  EXPECT_EQ(r.color.vibrance, 15);
}

TEST(AutoApplyEngine, IsUnedited) {
  EXPECT_TRUE(AutoApplyEngine::isUnedited(std::nullopt));
  EXPECT_TRUE(AutoApplyEngine::isUnedited(EditRecipe::plainRecipe()));
  // The plain and the default recipe both count as unedited.
  EXPECT_TRUE(AutoApplyEngine::isUnedited(EditRecipe::defaultRecipe()));
  EditRecipe r;
  // One changed field is enough to make the recipe edited.
  r.exposure = 1;
  EXPECT_FALSE(AutoApplyEngine::isUnedited(r));
}

}  // namespace
}  // namespace zelto
