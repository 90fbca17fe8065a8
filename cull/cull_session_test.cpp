/*
 * Drives the review cursor through small hand-made groups and checks position, return values and
 * decided photos after each step. Most cases share two groups, so the expected indices can be read
 * off the ids. Steps within a test build on each other: the cursor and the decided set carry over
 * from one call to the next.
 */
#include "cull/cull_session.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

CullGroup groupOf(std::vector<std::int64_t> raw, std::int64_t best, CullGroup::Kind kind = CullGroup::Kind::burst) {
  CullGroup g;
  for (auto r : raw) g.members.push_back(ImageID{r});
  g.suggestedBest = ImageID{best};
  g.kind = kind;
  return g;
}

// The suggested shot is the last member of both groups, so landing on it is easy to tell from
// landing on the first member.
std::vector<CullGroup> twoGroups() { return {groupOf({1, 2, 3}, 3), groupOf({4, 5}, 5)}; }

TEST(CullSession, StartsOnThePhotoAndEntersGroupsByTheRule) {
  for (bool onSuggestion : {true, false}) {
    SCOPED_TRACE(onSuggestion);
    // The constructor jumps to the photo, so both rules give group 1, member 1. They differ only
    // once goToGroup enters a group: photo 3 with the suggestion rule, photo 1 without.
    CullSession s(twoGroups(), ImageID{5}, onSuggestion);
    EXPECT_EQ(s.groupIndex, 1);
    EXPECT_EQ(s.memberIndex, 1);
    s.goToGroup(0);
    EXPECT_EQ(s.currentImageID(), ImageID{onSuggestion ? 3 : 1});
    s.goToGroup(7);
    EXPECT_EQ(s.groupIndex, 0);
  }
  // An unknown start photo leaves the cursor on the first member, even though the suggestion rule
  // is on and would pick 3.
  CullSession unknown(twoGroups(), ImageID{42}, true);
  EXPECT_EQ(unknown.currentImageID(), ImageID{1});
}

TEST(CullSession, NavigationStaysInsideTheGroups) {
  CullSession s(twoGroups(), std::nullopt, false);
  s.moveWithinGroup(-1);
  EXPECT_EQ(s.memberIndex, 0);
  // From member 0 a step of 5 stops at the last of three members.
  s.moveWithinGroup(5);
  EXPECT_EQ(s.memberIndex, 2);
  EXPECT_FALSE(s.previousGroup());
  EXPECT_TRUE(s.nextGroup());
  EXPECT_FALSE(s.nextGroup());
  EXPECT_EQ(s.groupIndex, 1);
  s.jumpTo(ImageID{2});
  EXPECT_EQ(s.groupIndex, 0);
  EXPECT_EQ(s.memberIndex, 1);
  s.jumpTo(ImageID{99});
  EXPECT_EQ(s.currentImageID(), ImageID{2});
}

TEST(CullSession, DecidingMovesOnAndKeepingReturnsTheOthers) {
  CullSession s(twoGroups(), std::nullopt, false);
  EXPECT_FALSE(s.markDecided(ImageID{5})) << "another group's photo; this one is still open";
  EXPECT_FALSE(s.markDecided(ImageID{1}));
  EXPECT_FALSE(s.markDecided(ImageID{2}));
  // Closes the first group and moves on. The second group is not yet decided at this point: 5 was
  // marked at the start, but 4 is still open.
  EXPECT_TRUE(s.markDecided(ImageID{3}));
  EXPECT_EQ(s.groupIndex, 1);
  EXPECT_EQ(s.decidedGroupCount(), 1);
  const auto kept = s.keepCurrent();  // the last group: the cursor stays
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->first, ImageID{4});
  EXPECT_EQ(kept->second, std::vector<ImageID>{ImageID{5}});
  EXPECT_EQ(s.groupIndex, 1);
  EXPECT_TRUE(s.isCurrentGroupDecided());
  s.goToGroup(0);
  // The group was decided before, yet its members are returned again and the cursor moves on as
  // usual.
  const auto members = s.decideCurrentGroup();
  ASSERT_TRUE(members);
  EXPECT_EQ(members->size(), 3u);
  EXPECT_EQ(s.groupIndex, 1);
}

TEST(CullSession, ReplaceGroupsFollowsThePhotoAndEmptyReviewsAreSafe) {
  CullSession s(twoGroups(), ImageID{2}, false);
  s.decided.insert(ImageID{1});
  // Photo 2 moves from group 0, member 1 to group 1, member 0, and the cursor follows it.
  s.replaceGroups({groupOf({9}, 9), groupOf({2, 1}, 1)});
  EXPECT_EQ(s.groupIndex, 1);
  EXPECT_EQ(s.memberIndex, 0);
  EXPECT_TRUE(s.decided.count(ImageID{1}));
  // Photo 2 is no longer there, so group index 1 is cut back to the only group left.
  s.replaceGroups({groupOf({7}, 7)});
  EXPECT_EQ(s.groupIndex, 0);
  EXPECT_EQ(s.memberIndex, 0);

  CullSession empty({}, ImageID{1}, true);
  EXPECT_EQ(empty.currentGroup(), nullptr);
  EXPECT_EQ(empty.currentImageID(), std::nullopt);
  EXPECT_TRUE(empty.isCurrentGroupDecided());
  EXPECT_EQ(empty.decidedGroupCount(), 0);
  EXPECT_FALSE(empty.nextGroup());
  EXPECT_FALSE(empty.previousGroup());
  EXPECT_FALSE(empty.decideCurrentGroup());
  EXPECT_FALSE(empty.keepCurrent());
  EXPECT_TRUE(empty.stripAroundCurrent(3).empty());
}

TEST(CullSession, StripAroundTheCurrentShot) {
  std::vector<std::int64_t> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(i);
  CullSession s({groupOf(twelve, 0)}, std::nullopt, false);
  struct Case { std::int64_t member, first; };
  // Covers the left edge, the middle and the right edge. Unadjusted starts would be -2, 4 and 9;
  // the outer two are shifted to 0 and 7 so that five shots still fit.
  for (const Case c : {Case{0, 0}, Case{6, 4}, Case{11, 7}}) {
    SCOPED_TRACE(c.member);
    s.memberIndex = c.member;
    const auto strip = s.stripAroundCurrent(5);
    ASSERT_EQ(strip.size(), 5u);
    EXPECT_EQ(strip.front(), ImageID{c.first});
  }
  EXPECT_EQ(s.stripAroundCurrent(20).size(), 12u);
}

}  // namespace
}  // namespace zelto
