#include "app/cull/cull_review.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

ImageID id(std::int64_t v) { return ImageID{v}; }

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
  for (ReviewFilter f : allReviewFilters()) EXPECT_EQ(reviewFilterFromTitle(title(f)), f);

  const auto s = sample();
  using Set = std::unordered_set<ImageID>;
  EXPECT_EQ(filteredIDs(ReviewFilter::none, s), Set{});
  EXPECT_EQ(filteredIDs(ReviewFilter::blurry, s), (Set{id(1), id(2)}));
  EXPECT_EQ(filteredIDs(ReviewFilter::closedEyes, s), (Set{id(2), id(3)}));
  EXPECT_EQ(filteredIDs(ReviewFilter::duplicates, s), (Set{id(4), id(5), id(6), id(7), id(8)}));
  EXPECT_EQ(filteredIDs(ReviewFilter::any, s).size(), 8u) << "photo 2 counts once";
  EXPECT_EQ(filteredIDs(ReviewFilter::any, {}), Set{});
}

TEST(CullReview, BadgesMarkBlurryClosedEyesAndLookAlikes) {
  const auto b = cullBadges(sample());
  EXPECT_EQ(b.at(id(2)), (CullBadge{true, true, 0, false}));
  EXPECT_EQ(b.at(id(4)), (CullBadge{false, false, 3, false}));
  EXPECT_EQ(b.at(id(5)), (CullBadge{false, false, 3, true}));
  EXPECT_EQ(b.at(id(8)), (CullBadge{false, false, 2, true}));
  EXPECT_FALSE(b.contains(id(9)));
}

TEST(CullReview, BulkActionsAndMessages) {
  const auto best = pickBestAction(sample());
  EXPECT_EQ(best.picks, (std::vector<ImageID>{id(5), id(8)}));
  EXPECT_EQ(best.rejects, (std::vector<ImageID>{id(4), id(6), id(7)}));
  EXPECT_EQ(actionMessage(best.title, best.count()), "Pick Best of Each Group: 5 photos");
  EXPECT_EQ(best.targets().front(), id(5));
  EXPECT_EQ(actionMessage("Reject Blurry", 1), "Reject Blurry: 1 photo");
  EXPECT_EQ(actionMessage("Reject Blurry", 0), "Reject Blurry: nothing to do");
  EXPECT_EQ(rejectClosedEyesAction(sample()).rejects, (std::vector<ImageID>{id(2), id(3)}));
}

TEST(CullReview, StatusLine) {
  CullSession s({{{id(1), id(2), id(3), id(4)}, id(1), CullGroup::Kind::burst},
                 {{id(5)}, id(5), CullGroup::Kind::single},
                 {{id(6), id(7)}, id(6), CullGroup::Kind::similar}},
                id(2), false);
  EXPECT_EQ(statusLine(s), "Group 1 of 3 \u00B7 shot 2 of 4 (burst) \u00B7 0 decided");
  s.nextGroup();
  EXPECT_EQ(statusLine(s), "Group 2 of 3 \u00B7 0 decided");
  s.nextGroup();
  EXPECT_EQ(statusLine(s), "Group 3 of 3 \u00B7 shot 1 of 2 (similar) \u00B7 0 decided");
  EXPECT_EQ(statusLine(CullSession{}), std::nullopt);
}

}  // namespace
}  // namespace zelto
