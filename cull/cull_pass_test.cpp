/*
 * Checks how a cull pass picks the photos still to analyse and how it turns finished analyses into
 * suggestions and review groups. The first test calls the picker alone with a long list. The
 * second runs a whole compute and reads the shared perf recorder before and after it, because the
 * metric's count outlives a single test and only the difference belongs to this call.
 */
#include "cull/cull_pass.h"

#include <gtest/gtest.h>

#include "cull/cull_test_support.h"
#include "perf/perf_recorder.h"

namespace zelto {
namespace {

using testing_support::analysis;
using testing_support::at;

// Returns 0 when the metric has not been recorded yet, so a first run still gives a usable
// starting value.
std::int64_t groupingRuns() {
  for (const MetricSummary& m : PerfRecorder::shared().snapshot(false).metrics) {
    if (m.name == "cull.lookAlikeGrouping") return m.count;
  }
  return 0;
}

TEST(CullPass, PendingPhotosAreTheFirstOnesNotYetAnalysed) {
  std::vector<ImageID> list;
  CullAnalysisMap analysed;
  for (int i = 0; i < 3005; ++i) {
    list.push_back(ImageID{i});
    if (i < 3000) analysed[ImageID{i}] = analysis(i, 0.5f);
  }
  // The second pass over a long list reaches the photos past the first 3000.
  const auto pending = CullPass::pendingPhotos(list, analysed);
  ASSERT_EQ(pending.size(), 5u);
  EXPECT_EQ(pending.front(), ImageID{3000});
  // With nothing analysed the default limit cuts the 3005 photos to ids 0 to 2999.
  EXPECT_EQ(CullPass::pendingPhotos(list, {}).size(), 3000u);
  EXPECT_EQ(CullPass::pendingPhotos(list, {}).back(), ImageID{2999});
  // The repeated 4 is taken once and does not use up the limit of 2, so 5 still fits.
  EXPECT_EQ(CullPass::pendingPhotos({ImageID{4}, ImageID{4}, ImageID{5}}, {}, 2),
            (std::vector<ImageID>{ImageID{4}, ImageID{5}}));
  EXPECT_TRUE(CullPass::pendingPhotos(list, analysed, 0).empty());
}

TEST(CullPass, GroupsLookAlikesOnceAndSharesTheResult) {
  const FeaturePrint same{1, {0, 0}};
  const std::vector<ImageID> list = {ImageID{1}, ImageID{2}, ImageID{3}, ImageID{4}, ImageID{5}};
  // Photos 1 and 2 share a print, and 3 has closed eyes but no print. Photo 9 has the lowest score
  // yet is missing from the list, so it would lead the blurry photos if compute did not filter by
  // the list.
  CullAnalysisMap analyses{{ImageID{1}, analysis(1, 0.1f, same)}, {ImageID{2}, analysis(2, 0.9f, same)},
                           {ImageID{3}, analysis(3, 0.8f, std::nullopt, {true})},
                           {ImageID{9}, analysis(9, 0.0f)}};
  // Photos 3 and 4 lie one second apart, inside the 2.0 passed to the grouper below, and so form
  // the burst. Photo 5 has neither print nor date and stays alone.
  CullMetadataMap metadata{{ImageID{3}, {at(0), {}}}, {ImageID{4}, {at(1), {}}}};
  const std::int64_t before = groupingRuns();
  const CullPass::Result r = CullPass::compute(list, analyses, metadata, {});
  EXPECT_EQ(groupingRuns() - before, 1);

  EXPECT_EQ(r.suggestions.blurry, std::vector<ImageID>{ImageID{1}}) << "9 is not on the list";
  EXPECT_EQ(r.suggestions.closedEyes, std::vector<ImageID>{ImageID{3}});
  ASSERT_EQ(r.suggestions.duplicateGroups.size(), 1u);
  EXPECT_EQ(r.suggestions.duplicateGroups[0], (DuplicateGroup{{ImageID{1}, ImageID{2}}, ImageID{2}}));
  ASSERT_EQ(r.groups.size(), 3u);
  EXPECT_EQ(r.groups[0].kind, CullGroup::Kind::similar);
  EXPECT_EQ(r.groups[1].kind, CullGroup::Kind::burst);
  EXPECT_EQ(r.groups[2].members, std::vector<ImageID>{ImageID{5}});
  EXPECT_EQ(r.groups, CullGrouper::group(list, analyses, metadata, {2.0, CullThresholds{}.grouping}));
}

}  // namespace
}  // namespace zelto
