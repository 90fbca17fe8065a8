/*
 * Checks the review functions on small hand-made suggestions and sessions, without a catalog,
 * image files or a window. One shared sample feeds the filter, badge and bulk action tests, so
 * changing its photos shifts the expected values in all three. The status line test walks a single
 * session step by step, and each expectation there depends on the moves before it.
 */
#include "app/cull/cull_review.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

ImageID id(std::int64_t v) { return ImageID{v}; }

// Photo 2 is both blurry and closed-eyed, to exercise overlap. The best shots, 5 and 8, are not
// first in their groups, so code that merely took the first member would fail.
CullSuggestions sample() {
  CullSuggestions s;
  s.blurry = {id(1), id(2)};
  s.closedEyes = {id(2), id(3)};
  s.duplicateGroups = {{{id(4), id(5), id(6)}, id(5)}, {{id(7), id(8)}, id(8)}};
  return s;
}

TEST(CullReview, FiltersByTitleAndSet) {
  EXPECT_EQ(reviewFilterFromTitle("Everything"), ReviewFilter::none);
  EXPECT_EQ(reviewFilterFromTitle("everything"), std::nullopt);
  EXPECT_EQ(reviewFilterFromTitle("Needs review (any)"), ReviewFilter::any);
  // The round trip fails if the title table and the enum ever disagree in order, as title() looks
  // up by position and the reverse by text.
  for (ReviewFilter f : allReviewFilters()) EXPECT_EQ(reviewFilterFromTitle(title(f)), f);

  const auto s = sample();
  using Set = std::unordered_set<ImageID>;
  EXPECT_EQ(filteredIDs(ReviewFilter::none, s), Set{});
  EXPECT_EQ(filteredIDs(ReviewFilter::blurry, s), (Set{id(1), id(2)}));
  EXPECT_EQ(filteredIDs(ReviewFilter::closedEyes, s), (Set{id(2), id(3)}));
  EXPECT_EQ(filteredIDs(ReviewFilter::duplicates, s), (Set{id(4), id(5), id(6), id(7), id(8)}));
  // The lists hold 2 + 2 + 5 = 9 entries.
  EXPECT_EQ(filteredIDs(ReviewFilter::any, s).size(), 8u) << "photo 2 counts once";
  EXPECT_EQ(filteredIDs(ReviewFilter::any, {}), Set{});
}

TEST(CullReview, BadgesMarkBlurryClosedEyesAndLookAlikes) {
  const auto b = cullBadges(sample());
  // Photo 2 belongs to no look-alike group, so its group size stays 0.
  EXPECT_EQ(b.at(id(2)), (CullBadge{true, true, 0, false}));
  EXPECT_EQ(b.at(id(4)), (CullBadge{false, false, 3, false}));
  EXPECT_EQ(b.at(id(5)), (CullBadge{false, false, 3, true}));
  EXPECT_EQ(b.at(id(8)), (CullBadge{false, false, 2, true}));
  EXPECT_FALSE(b.contains(id(9)));
}

TEST(CullReview, BulkActionsAndMessages) {
  const auto best = pickBestAction(sample());
  EXPECT_EQ(best.picks, (std::vector<ImageID>{id(5), id(8)}));
  // Rejects follow group order, then member order: 4 and 6 from the first group, 7 from the
  // second. With the two picks that makes the 5 photos in the message.
  EXPECT_EQ(best.rejects, (std::vector<ImageID>{id(4), id(6), id(7)}));
  EXPECT_EQ(actionMessage(best.title, best.count()), "Pick Best of Each Group: 5 photos");
  EXPECT_EQ(best.targets().front(), id(5));
  EXPECT_EQ(actionMessage("Reject Blurry", 1), "Reject Blurry: 1 photo");
  EXPECT_EQ(actionMessage("Reject Blurry", 0), "Reject Blurry: nothing to do");
  EXPECT_EQ(rejectClosedEyesAction(sample()).rejects, (std::vector<ImageID>{id(2), id(3)}));
}

TEST(CullReview, StatusLine) {
  // One group of each kind, starting on photo 2, the second shot of the burst.
  CullSession s({{{id(1), id(2), id(3), id(4)}, id(1), CullGroup::Kind::burst},
                 {{id(5)}, id(5), CullGroup::Kind::single},
                 {{id(6), id(7)}, id(6), CullGroup::Kind::similar}},
                id(2), false);
  EXPECT_EQ(statusLine(s), "Group 1 of 3 \u00B7 shot 2 of 4 (burst) \u00B7 0 groups decided");
  s.nextGroup();
  EXPECT_EQ(statusLine(s), "Group 2 of 3 \u00B7 0 groups decided");
  s.nextGroup();
  EXPECT_EQ(statusLine(s), "Group 3 of 3 \u00B7 shot 1 of 2 (similar) \u00B7 0 groups decided");
  s.markDecided(id(1));  // a shot of the first group: no group is decided yet
  EXPECT_EQ(statusLine(s), "Group 3 of 3 \u00B7 shot 1 of 2 (similar) \u00B7 0 groups decided");
  s.decideCurrentGroup();  // every shot of the last group
  // Moving back by hand shows that the decided count does not depend on which group is current.
  s.groupIndex = 0;
  s.memberIndex = 0;
  EXPECT_EQ(statusLine(s), "Group 1 of 3 \u00B7 shot 1 of 4 (burst) \u00B7 1 group decided");
  EXPECT_EQ(statusLine(CullSession{}), std::nullopt);
}

TEST(CullReview, SurveyGridFitsTheWindow) {
  struct Case {
    double w, h;
    std::int64_t n;
    SurveyGrid want;
  };
  // The expected sizes subtract one gap of 4 more than there are cells: 12 for two, 16 for three,
  // 24 for five. A count of 0 is laid out as one photo, hence 500 - 8 = 492.
  const std::vector<Case> cases = {
      {1000, 1000, 4, {2, 2, (1000 - 12) / 2.0, (1000 - 12) / 2.0}},
      {1600, 800, 4, {2, 2, (1600 - 12) / 2.0, (800 - 12) / 2.0}},  // wide: 2 × 1.3 = 2.6 → 2
      {1600, 800, 9, {3, 3, (1600 - 16) / 3.0, (800 - 16) / 3.0}},  // 3 × 1.3 = 3.9 → 3
      {1600, 800, 10, {5, 2, (1600 - 24) / 5.0, (800 - 12) / 2.0}}, // 4 × 1.3 = 5.2 → 5
      {100, 100, 100, {10, 10, 40, 40}},                            // cells never below 40
      {500, 500, 0, {1, 1, 492, 492}},
  };
  for (const auto& c : cases) EXPECT_EQ(surveyGrid(c.w, c.h, c.n), c.want) << c.w << "x" << c.h << " n=" << c.n;
  // The products are 12 and 0.5, one beyond each end of the allowed range.
  EXPECT_EQ(compareScale(4, 3), 8);
  EXPECT_EQ(compareScale(1, 0.5), 1);
}

}  // namespace
}  // namespace zelto
