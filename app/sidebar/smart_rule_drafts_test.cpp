/*
 * Checks that drafts convert to the expected stored rules and that stored rules survive the trip
 * through drafts. The condition tests cover titles, defaults, a table of edited drafts and a round
 * trip for each kind; the group tests cover pruning, counting and nesting. Comparisons are made on
 * converted conditions and groups, because two drafts made separately differ in their ids and so
 * never compare equal.
 */
#include "app/sidebar/smart_rule_drafts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace zelto {
namespace {

using Kind = ConditionDraft::Kind;

// Changes the kind alone, so the other fields keep their defaults and a test sees what a user gets
// right after picking that kind.
ConditionDraft draft(Kind kind) {
  ConditionDraft d;
  d.kind = kind;
  return d;
}

TEST(ConditionDraftTest, TitlesRoundTripInPickerOrder) {
  const auto& kinds = ConditionDraft::allKinds();
  EXPECT_EQ(ConditionDraft::title(kinds.front()), "Rating");
  // Positions 9 and 10 pin the picker order of the two date kinds, which the round-trip loop below
  // would not notice if the enumerators and the table were swapped together.
  EXPECT_EQ(ConditionDraft::title(kinds[9]), "Captured after");
  EXPECT_EQ(ConditionDraft::title(kinds[10]), "Captured before");
  EXPECT_EQ(ConditionDraft::title(kinds.back()), "Missing file");
  for (Kind k : kinds) EXPECT_EQ(ConditionDraft::kindFromTitle(ConditionDraft::title(k)), k);
  EXPECT_EQ(ConditionDraft::kindFromTitle("rating"), std::nullopt);  // case-sensitive
}

TEST(ConditionDraftTest, NewDraftIsRatingAtLeastThreeAndKindsStartFromDefaults) {
  EXPECT_EQ(ConditionDraft{}.condition(), SmartCondition::rating(Comparison::atLeast, 3));
  EXPECT_EQ(draft(Kind::flag).condition(), SmartCondition::flag(Flag::pick));
  EXPECT_EQ(draft(Kind::label).condition(), SmartCondition::label(ColorLabel::red));
  EXPECT_EQ(draft(Kind::captureInLast).condition(), SmartCondition::captureInLast(30));
  EXPECT_EQ(draft(Kind::edited).condition(), SmartCondition::isEdited(true));
  // These kinds start without usable input: empty text, two empty bounds or no keyword. They have
  // to stay incomplete until the user supplies something.
  for (Kind k : {Kind::cameraMake, Kind::iso, Kind::aperture, Kind::fileName, Kind::keyword, Kind::folder}) {
    SCOPED_TRACE(ConditionDraft::title(k));
    EXPECT_EQ(draft(k).condition(), std::nullopt);
  }
  EXPECT_NE(ConditionDraft{}.id, ConditionDraft{}.id);
}

TEST(ConditionDraftTest, DraftToConditionTable) {
  // The draft is stored by value, so each row is independent of the others. An expected value of
  // nullopt means the draft must count as incomplete.
  struct Case {
    const char* name;
    ConditionDraft draft;
    std::optional<SmartCondition> expected;
  };
  // Applies edit after the kind is set, so an edit can switch the kind again. The folder row does
  // this: it sets text under cameraMake, moves to folder and expects "abc" to carry over.
  auto with = [](Kind k, auto edit) {
    ConditionDraft d = draft(k);
    edit(d);
    return d;
  };
  // The rows pair inputs that look alike but differ by kind: "1e3" fails as an ISO, which takes
  // plain digits, yet gives 1000.0 as an aperture. The 200 to 24 focal length shows that reversed
  // bounds pass through as typed.
  const Case cases[] = {
      {"rating above 5 clamps", with(Kind::rating, [](auto& d) { d.intValue = 9; }),
       SmartCondition::rating(Comparison::atLeast, 5)},
      {"rating below 0 clamps", with(Kind::rating, [](auto& d) { d.intValue = -1; d.comparison = Comparison::equals; }),
       SmartCondition::rating(Comparison::equals, 0)},
      {"iso min between spaces", with(Kind::iso, [](auto& d) { d.minText = " 100 "; }), SmartCondition::iso(100, std::nullopt)},
      {"iso plus sign", with(Kind::iso, [](auto& d) { d.maxText = "+200"; }), SmartCondition::iso(std::nullopt, 200)},
      {"iso decimal", with(Kind::iso, [](auto& d) { d.minText = "100.5"; }), std::nullopt},
      {"iso exponent", with(Kind::iso, [](auto& d) { d.minText = "1e3"; }), std::nullopt},
      {"iso inner space", with(Kind::iso, [](auto& d) { d.minText = "1 000"; }), std::nullopt},
      {"iso out of range", with(Kind::iso, [](auto& d) { d.minText = "99999999999999999999"; }), std::nullopt},
      {"aperture 2.8", with(Kind::aperture, [](auto& d) { d.minText = "2.8"; }), SmartCondition::aperture(2.8, std::nullopt)},
      {"aperture comma", with(Kind::aperture, [](auto& d) { d.minText = "2,8"; }), std::nullopt},
      {"aperture exponent", with(Kind::aperture, [](auto& d) { d.minText = "1e3"; }), SmartCondition::aperture(1000.0, std::nullopt)},
      {"min above max kept", with(Kind::focalLength, [](auto& d) { d.minText = "200"; d.maxText = "24"; }),
       SmartCondition::focalLength(200.0, 24.0)},
      {"blank camera make", with(Kind::cameraMake, [](auto& d) { d.text = " \t "; }), std::nullopt},
      {"camera make trimmed, inner kept", with(Kind::lens, [](auto& d) { d.text = "\t EF 50 mm "; d.textMatch = TextMatch::beginsWith; }),
       SmartCondition::lens(TextMatch::beginsWith, "EF 50 mm")},
      {"zero days", with(Kind::captureInLast, [](auto& d) { d.days = 0; }), std::nullopt},
      {"keyword chosen", with(Kind::keyword, [](auto& d) { d.keywordID = KeywordID{4}; d.includeDescendants = false; }),
       SmartCondition::keyword(KeywordID{4}, false)},
      {"camera text reused by folder", with(Kind::cameraMake, [](auto& d) { d.text = "abc"; d.kind = Kind::folder; }),
       SmartCondition::inFolder("abc", true)},
      {"file name", with(Kind::fileName, [](auto& d) { d.text = " IMG_ "; }), SmartCondition::fileNameContains("IMG_")},
      {"missing no", with(Kind::missing, [](auto& d) { d.boolValue = false; }), SmartCondition::isMissing(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.draft.condition(), c.expected);
  }
}

TEST(ConditionDraftTest, StoredConditionsRoundTrip) {
  const TimePoint t = timeFromSeconds(1.7e9);
  // One entry for each of the 17 kinds. 0.1 + 0.2 is a little more than 0.3 and needs all its
  // digits to read back equal, and 1e20 passes through exponent notation.
  const SmartCondition stored[] = {
      SmartCondition::rating(Comparison::atMost, 2),
      SmartCondition::flag(Flag::reject),
      SmartCondition::label(ColorLabel::purple),
      SmartCondition::cameraMake(TextMatch::equals, "Canon"),
      SmartCondition::cameraModel(TextMatch::contains, "R5"),
      SmartCondition::lens(TextMatch::beginsWith, "RF"),
      SmartCondition::iso(400, std::nullopt),
      SmartCondition::aperture(1.4, 0.1 + 0.2),
      SmartCondition::focalLength(50.0, 1e20),
      SmartCondition::captureBefore(t),
      SmartCondition::captureAfter(t),
      SmartCondition::captureInLast(7),
      SmartCondition::fileNameContains("DSC"),
      SmartCondition::keyword(KeywordID{9}, true),
      SmartCondition::inFolder("/photos", false),
      SmartCondition::isEdited(false),
      SmartCondition::isMissing(true),
  };
  for (const SmartCondition& c : stored) {
    SCOPED_TRACE(std::string(c.caseName()));
    // Optional equality also fails on nullopt, so a stored condition whose draft came out
    // incomplete is caught here.
    EXPECT_EQ(ConditionDraft(c).condition(), c);
  }
  // Checks the kind directly, because a before/after mix-up made both in the constructor and in
  // condition() would cancel out in the loop above.
  EXPECT_EQ(ConditionDraft(SmartCondition::captureBefore(t)).kind, Kind::captureBefore);
  EXPECT_EQ(ConditionDraft(SmartCondition::focalLength(50.0, std::nullopt)).minText, "50.0");
  EXPECT_EQ(ConditionDraft(SmartCondition::iso(400, std::nullopt)).minText, "400");
  // The draft holds 9 as stored; the limit of 5 applies when condition() converts it back.
  EXPECT_EQ(ConditionDraft(SmartCondition::rating(Comparison::atLeast, 9)).intValue, 9);  // copied unclamped
}

TEST(RangeTextTest, ShortestDoubleText) {
  EXPECT_EQ(shortestDoubleText(50), "50.0");
  EXPECT_EQ(shortestDoubleText(2.8), "2.8");
  EXPECT_EQ(shortestDoubleText(1e20), "1e+20");
  EXPECT_EQ(shortestDoubleText(-0.5), "-0.5");
  // Hexadecimal form: 1 times 2 to the power 3 is 8.
  EXPECT_EQ(parseDoubleRange("0x1p3", ""), (RangeBounds<double>{8.0, std::nullopt}));
  EXPECT_TRUE(std::isinf(parseDoubleRange("inf", "")->first.value()));
  // The single space is trimmed away, so both sides are absent and the range fails instead of
  // giving two open bounds.
  EXPECT_EQ(parseDoubleRange("", " "), std::nullopt);
  EXPECT_EQ(parseIntRange("-5", "")->first, -5);
}

TEST(GroupDraftTest, IncompleteConditionsAndEmptyGroupsAreLeftOut) {
  GroupDraft root;
  root.conditions = {draft(Kind::fileName), draft(Kind::keyword)};
  root.groups.emplace_back();
  // The two drafts count, one for its empty text and one for its missing keyword; the empty child
  // group does not.
  EXPECT_EQ(root.incompleteCount(), 2);
  EXPECT_EQ(root.ruleGroup(), SmartRuleGroup{});

  GroupDraft parent;
  // root is copied in with its two incomplete conditions and its empty group. All of them vanish
  // on conversion, so root itself ends up empty and is dropped too.
  parent.groups.push_back(root);  // a child that holds only incomplete drafts disappears
  parent.conditions.push_back(ConditionDraft{});
  const SmartRuleGroup converted = parent.ruleGroup();
  EXPECT_TRUE(converted.groups.empty());
  EXPECT_EQ(converted.conditions.size(), 1u);
  // The parent's own rating is complete and adds 0; the 2 comes from the child, which is counted
  // even though conversion drops it.
  EXPECT_EQ(parent.incompleteCount(), 2);
}

TEST(GroupDraftTest, NestedRulesRoundTripAtAnyDepth) {
  SmartRuleGroup deep{SmartRuleGroup::Match::any, {SmartCondition::flag(Flag::pick)}, {}};
  for (int level = 0; level < 5; ++level) {
    // The right-hand side copies the old deep before the assignment replaces it, so five passes
    // leave six nested levels. Ratings run from 0 to 4, inside the clamp range, and each group
    // holds a condition, so neither clamping nor pruning can alter the result.
    deep = SmartRuleGroup{level % 2 ? SmartRuleGroup::Match::all : SmartRuleGroup::Match::any,
                          {SmartCondition::rating(Comparison::atLeast, level)},
                          {deep, SmartRuleGroup{SmartRuleGroup::Match::all, {SmartCondition::isEdited(true)}, {}}}};
  }
  const GroupDraft d(deep);
  EXPECT_EQ(d.ruleGroup(), deep);
  // A second pass starts from converted output and must change nothing more.
  EXPECT_EQ(GroupDraft(d.ruleGroup()).ruleGroup(), deep);
  // Parent and child are built by separate constructor calls, so their ids must differ for list
  // identity to work.
  EXPECT_NE(d.id, d.groups.front().id);
}

}  // namespace
}  // namespace zelto
