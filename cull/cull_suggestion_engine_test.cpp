/*
 * Feeds hand-made analyses to the suggestion functions and compares the resulting ids, then checks
 * that an analysis survives the trip through JSON. The blurry cases use default thresholds, with
 * scores picked to show which condition decides: the floor, the percentile cut or the tie rule.
 * One batch serves both the closed-eyes list and the look-alike group.
 */
#include "cull/cull_suggestion_engine.h"

#include <gtest/gtest.h>

#include "cull/cull_test_support.h"

namespace zelto {
namespace {

using testing_support::analysis;

// Ids start at 1 and follow the positions, so the score at index 5 belongs to photo 6.
std::vector<CullAnalysis> batchOf(const std::vector<float>& scores) {
  std::vector<CullAnalysis> batch;
  for (std::size_t i = 0; i < scores.size(); ++i) batch.push_back(analysis(static_cast<std::int64_t>(i + 1), scores[i]));
  return batch;
}

std::vector<std::int64_t> raw(const std::vector<ImageID>& ids) {
  std::vector<std::int64_t> out;
  for (ImageID id : ids) out.push_back(id.rawValue);
  return out;
}

TEST(CullSuggestionEngine, BlurryByFloorAndPercentile) {
  // Seven photos are too few for the percentile, so all four scores under the floor count. With
  // eight, 0.10 to 0.40 are under the floor too, but k = 1 lets only the lowest through. Twenty
  // equal scores all tie with the cut and all count.
  struct Case { const char* name; std::vector<float> scores; std::vector<std::int64_t> blurry; };
  const Case cases[] = {
      {"seven: the floor alone", {0.44f, 0.10f, 0.90f, 0.30f, 0.46f, 0.20f, 0.80f}, {2, 6, 4, 1}},
      {"eight: k is 1", {0.10f, 0.20f, 0.30f, 0.40f, 0.50f, 0.60f, 0.70f, 0.80f}, {1}},
      {"twenty tied at the cut", std::vector<float>(20, 0.30f),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"the floor itself is not blurry", {0.45f, 0.45f}, {}},
      {"equal scores by id", {0.2f, 0.1f, 0.1f}, {2, 3, 1}},
      {"not a number never", {std::nanf(""), 0.1f}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw(CullSuggestionEngine::blurry(batchOf(c.scores), {})), c.blurry);
  }
  // Fourteen photos give k = 2: only the two lowest.
  std::vector<float> fourteen(14, 0.4f);
  // The other twelve scores of 0.4 are under the floor and are held back by the cut of 0.2 alone.
  fourteen[5] = 0.1f, fourteen[9] = 0.2f;
  EXPECT_EQ(raw(CullSuggestionEngine::blurry(batchOf(fourteen), {})), (std::vector<std::int64_t>{6, 10}));
  CullThresholds odd;
  // An infinite share is limited to k = 14, which makes the highest score the cut, so only the
  // floor is left to decide.
  odd.blurryPercentile = std::numeric_limits<double>::infinity();
  EXPECT_EQ(CullSuggestionEngine::blurry(batchOf(fourteen), odd).size(), 14u) << "a share beyond the batch";
}

TEST(CullSuggestionEngine, ClosedEyesAndLookAlikes) {
  const FeaturePrint same{1, {0, 0}};
  // Photo 5 has one open and one closed pair of eyes, and one closed pair is enough. Photo 4's
  // eyes are unknown and must not be listed. Photos 5, 2 and 6 share a print and form the group.
  std::vector<CullAnalysis> batch = {
      analysis(5, 0.9f, same, {false, true}), analysis(3, 0.9f, std::nullopt, {true}),
      analysis(4, 0.9f, std::nullopt, {std::nullopt}), analysis(2, 0.9f, same, {}),
      analysis(6, 0.9f, same)};
  CullMetadataMap metadata{{ImageID{5}, {testing_support::at(0), 2}}, {ImageID{2}, {testing_support::at(1), {}}}};
  const CullSuggestions s = CullSuggestionEngine::suggest(batch, metadata, {});
  EXPECT_EQ(raw(s.closedEyes), (std::vector<std::int64_t>{3, 5}));
  ASSERT_EQ(s.duplicateGroups.size(), 1u);
  EXPECT_EQ(raw(s.duplicateGroups[0].members), (std::vector<std::int64_t>{5, 2, 6})) << "undated 6 last";
  EXPECT_EQ(s.duplicateGroups[0].suggestedBest, ImageID{2}) << "5 has closed eyes";
  EXPECT_EQ(CullSuggestionEngine::suggest({}, {}, {}), CullSuggestions{});
}

TEST(CullAnalysis, JsonRoundTripWithAndWithoutPrint) {
  CullAnalysis a = analysis(-5, 0.25f, FeaturePrint{1, {1.5f, -2}}, {true, std::nullopt});
  EXPECT_EQ(Json(a).get<CullAnalysis>(), a);
  a.featurePrint.reset();
  const Json j = a;
  EXPECT_FALSE(j.contains("featurePrint"));
  EXPECT_EQ(j.get<CullAnalysis>(), a);
  EXPECT_EQ(j["imageID"], -5);
  EXPECT_TRUE(j["faces"].contains("faces"));
  Json broken = j;
  // Unlike the print, sharpness is required, so reading without it must throw.
  broken.erase("sharpness");
  EXPECT_THROW((void)broken.get<CullAnalysis>(), JsonError);
}

}  // namespace
}  // namespace zelto
