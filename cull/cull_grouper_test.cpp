/*
 * Checks the grouping through small hand-made lists whose ids, dates and scores are chosen so that
 * one rule decides each result. `datedAt` builds the capture dates, and `expectGroups` compares
 * the groups in order with a table of members, best shot and kind.
 */
#include "cull/cull_grouper.h"

#include <gtest/gtest.h>

#include "cull/cull_test_support.h"

namespace zelto {
namespace {

using testing_support::analysis;
using testing_support::at;

std::vector<ImageID> ids(std::initializer_list<std::int64_t> raw) {
  std::vector<ImageID> out;
  for (auto r : raw) out.push_back(ImageID{r});
  return out;
}

struct Shot {
  std::vector<std::int64_t> members;
  std::int64_t best;
  CullGroup::Kind kind;
};

void expectGroups(const std::vector<CullGroup>& groups, const std::vector<Shot>& expected) {
  // Stops the helper on a size mismatch, before `expected[i]` could be read past its end.
  ASSERT_EQ(groups.size(), expected.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::int64_t> members;
    for (ImageID id : groups[i].members) members.push_back(id.rawValue);
    EXPECT_EQ(members, expected[i].members);
    EXPECT_EQ(groups[i].suggestedBest.rawValue, expected[i].best);
    EXPECT_EQ(groups[i].kind, expected[i].kind);
  }
}

CullMetadataMap datedAt(std::initializer_list<std::pair<std::int64_t, double>> dates) {
  CullMetadataMap m;
  for (auto [id, s] : dates) m[ImageID{id}] = {at(s), std::nullopt};
  return m;
}

using K = CullGroup::Kind;

TEST(CullGrouper, BurstsByTheGapBetweenConsecutiveShots) {
  const CullGroupingConfiguration c;
  EXPECT_TRUE(CullGrouper::group({}, {}, {}, c).empty());
  expectGroups(CullGrouper::group(ids({1}), {}, {}, c), {{{1}, 1, K::single}});
  expectGroups(CullGrouper::group(ids({1, 2, 3, 4}), {}, datedAt({{1, 0}, {2, 1.5}, {3, 3.0}, {4, 6.0}}), c),
               {{{1, 2, 3}, 1, K::burst}, {{4}, 4, K::single}});
  // A gap equal to the limit of 2.0 seconds still belongs to the burst; 2.001 just below does not.
  expectGroups(CullGrouper::group(ids({1, 2}), {}, datedAt({{1, 0}, {2, 2.0}}), c), {{{1, 2}, 1, K::burst}});
  expectGroups(CullGrouper::group(ids({1, 2}), {}, datedAt({{1, 0}, {2, 2.001}}), c),
               {{{1}, 1, K::single}, {{2}, 2, K::single}});
  CullMetadataMap twenty;
  std::vector<ImageID> list;
  for (int i = 0; i < 20; ++i) {
    // Each gap is 1.9 seconds but the whole run spans 36.1, so a limit measured from the first
    // shot would break this burst apart.
    twenty[ImageID{i}] = {at(1.9 * i), std::nullopt};
    list.push_back(ImageID{i});
  }
  const auto long_ = CullGrouper::group(list, {}, twenty, c);
  ASSERT_EQ(long_.size(), 1u);
  EXPECT_EQ(long_[0].members.size(), 20u);
  // Same capture date: one burst in list order; a photo without date stays single.
  expectGroups(CullGrouper::group(ids({5, 3, 9}), {}, datedAt({{5, 10}, {3, 10}}), c),
               {{{5, 3}, 5, K::burst}, {{9}, 9, K::single}});
}

TEST(CullGrouper, LookAlikesComeFirstAndBestShotsFollowTheList) {
  const FeaturePrint same{1, {0, 0}};
  // Photo 3 has no print, so it cannot join the look-alikes despite the highest sharpness, and
  // photo 1 has no analysis at all.
  CullAnalysisMap analyses{{ImageID{2}, analysis(2, 0.4f, same)}, {ImageID{4}, analysis(4, 0.8f, same)},
                           {ImageID{3}, analysis(3, 0.9f, std::nullopt, {true})}};
  // B(2) and D(4) look alike; A(1) and C(3) one second apart; 2 is within a second of 1 too.
  const auto metadata = datedAt({{1, 0}, {2, 0.5}, {3, 1}, {4, 30}});
  // Photo 2 lies between 1 and 3 in time but is already claimed as a look-alike, leaving those two
  // one second apart as a burst. The burst comes first because photo 1 leads the list.
  expectGroups(CullGrouper::group(ids({1, 2, 3, 4}), analyses, metadata, {}),
               {{{1, 3}, 1, K::burst}, {{2, 4}, 4, K::similar}});
  // Without analysis a burst member scores unknownSharpness: 0.5 beats 3's 0.9 − 0.5.
  // Equal scores: the first in the list.
  expectGroups(CullGrouper::group(ids({3, 1}), analyses, metadata, {}), {{{3, 1}, 1, K::burst}});
  // By date 5 precedes 6, yet members return to list order, and the equal scores then favour 6.
  expectGroups(CullGrouper::group(ids({6, 5}), {}, datedAt({{5, 0}, {6, 1}}), {}), {{{6, 5}, 6, K::burst}});
}

TEST(CullGrouper, MakeInputAndPrecomputedLookAlikes) {
  CullAnalysisMap analyses{{ImageID{1}, analysis(1, 0.7f, std::nullopt, {false})}};
  CullMetadataMap metadata{{ImageID{1}, {at(5), 4}}};
  const AnalysisInput in = CullGrouper::makeInput(ImageID{1}, analyses, metadata);
  EXPECT_EQ(std::get<FeaturePrint>(in.source), (FeaturePrint{0, {}}));
  EXPECT_EQ(in.sharpness, 0.7f);
  EXPECT_EQ(in.hasClosedEyes, false);
  EXPECT_EQ(in.rating, 4);
  EXPECT_EQ(in.captureDate, at(5));
  const AnalysisInput none = CullGrouper::makeInput(ImageID{2}, analyses, metadata);
  EXPECT_FALSE(none.sharpness || none.hasClosedEyes || none.captureDate || none.rating);

  // Look-alike groups handed in are used as given, cut to the list's photos.
  const std::vector<DuplicateGroup> given = {{ids({7, 8, 99}), ImageID{7}}};
  expectGroups(CullGrouper::group(ids({8, 7, 6}), {}, {}, {}, given),
               {{{8, 7}, 8, K::similar}, {{6}, 6, K::single}});
}

}  // namespace
}  // namespace zelto
