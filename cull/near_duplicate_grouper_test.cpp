/*
 * Pins down which photos are grouped, in what order, and which one is suggested, mostly with
 * hand-made prints of a few numbers whose distances can be read off the arguments. Results are
 * stripped to their ids with the order kept, so one comparison checks the grouping, the member
 * order and the group order together. Two tests use prints generated from pictures instead.
 */
#include "cull/near_duplicate_grouper.h"

#include <gtest/gtest.h>

#include "cull/cull_test_support.h"

namespace zelto {
namespace {

using testing_support::at;

// A print of revision 1 that lies `x` along one axis and `y` along another,
// so distances are chosen exactly.
FeaturePrint printAt(float x, float y = 0) { return {1, {x, y}}; }

AnalysisInput input(std::int64_t id, FeaturePrint print, std::optional<double> seconds = std::nullopt,
                    std::optional<float> sharpness = std::nullopt) {
  AnalysisInput in;
  in.imageID = ImageID{id};
  in.source = std::move(print);
  if (seconds) in.captureDate = at(*seconds);
  in.sharpness = sharpness;
  return in;
}

std::vector<std::vector<std::int64_t>> membersOf(const std::vector<DuplicateGroup>& groups) {
  std::vector<std::vector<std::int64_t>> out;
  for (const auto& g : groups) {
    out.emplace_back();
    for (ImageID id : g.members) out.back().push_back(id.rawValue);
  }
  return out;
}

using Groups = std::vector<std::vector<std::int64_t>>;

TEST(NearDuplicateGrouper, TimeWindowRevisionsAndTooFewInputs) {
  const NearDuplicateGrouper grouper;
  EXPECT_TRUE(grouper.group({}).empty());
  EXPECT_TRUE(grouper.group({input(1, printAt(0))}).empty());
  AnalysisInput image = input(2, printAt(0));
  image.source = AnalysisInput::ImageProvider([] { return ImageRef(); });
  EXPECT_TRUE(grouper.group({image, image}).empty()) << "image inputs are left out";

  // The window test is a strict greater-than, so photos exactly 120 s apart are still inside and
  // those 120.5 s apart are not.
  EXPECT_EQ(membersOf(grouper.group({input(1, printAt(0), 0), input(2, printAt(0), 120)})), (Groups{{1, 2}}));
  EXPECT_TRUE(grouper.group({input(1, printAt(0), 0), input(2, printAt(0), 120.5)}).empty());
  NearDuplicateGrouper unlimited({0.5f, std::nullopt});
  EXPECT_EQ(membersOf(unlimited.group({input(1, printAt(0), 0), input(2, printAt(0), 9999)})), (Groups{{1, 2}}));
  // The prints hold only zeros and the photos are undated, so nothing but the revision, or the
  // length on the next line, can keep them apart.
  EXPECT_TRUE(grouper.group({input(1, {1, {0, 0}}), input(2, {2, {0, 0}})}).empty()) << "revisions differ";
  EXPECT_TRUE(grouper.group({input(1, {1, {0, 0}}), input(2, {1, {0, 0, 0}})}).empty()) << "lengths differ";
}

// In the first case photos 1 and 3 are 2 s apart, so their distance counts and 3 is refused. In
// the second they are 200 s apart, so that pair is skipped and 2 holds all three together. In the
// third the scan from 1 ends at 2, 500 s later, before it reaches the undated 3.
TEST(NearDuplicateGrouper, CompleteLinkageAndPairsOutsideTheWindow) {
  const NearDuplicateGrouper grouper;
  // A–B 0.3, B–C 0.4, A–C 0.6 (points on a line): C cannot join [A, B].
  EXPECT_EQ(membersOf(grouper.group({input(1, printAt(0), 0), input(2, printAt(0.3f), 1),
                                     input(3, printAt(0.6f, 0.1f), 2)})),
            (Groups{{1, 2}}));
  // A, B, C at 0, 100, 200 s; A–C far apart but outside the window of each other.
  EXPECT_EQ(membersOf(grouper.group({input(1, printAt(0), 0), input(2, printAt(0.3f), 100),
                                     input(3, printAt(0.6f, 0.05f), 200)})),
            (Groups{{1, 2, 3}}));
  // The scan of A stops at B (out of window); undated U identical to A is never linked from A.
  EXPECT_TRUE(grouper.group({input(1, printAt(0), 0), input(2, printAt(5), 500), input(3, printAt(0))}).empty());
}

TEST(NearDuplicateGrouper, BestShotScoresAndGroupOrder) {
  const NearDuplicateGrouper::Configuration c;
  AnalysisInput a = input(1, printAt(0), 0, 0.62f);
  a.rating = 3;
  // 0.62 + 3 × 0.04 = 0.74, and closed eyes take off 0.5. Further down, 7 stars count as 5, which
  // adds 0.2, and −2 counts as 0.
  EXPECT_FLOAT_EQ(NearDuplicateGrouper::score(a, c), 0.74f);
  a.hasClosedEyes = true;
  EXPECT_FLOAT_EQ(NearDuplicateGrouper::score(a, c), 0.24f);
  EXPECT_FLOAT_EQ(NearDuplicateGrouper::score(input(1, printAt(0)), c), 0.5f);
  a.hasClosedEyes = false, a.rating = 7;
  EXPECT_FLOAT_EQ(NearDuplicateGrouper::score(a, c), 0.82f);
  a.rating = -2;
  EXPECT_FLOAT_EQ(NearDuplicateGrouper::score(a, c), 0.62f);

  // 9 and 8 come first in the input and in time, so {5, 4} in front shows the sort by first member
  // id. 4 wins its group on sharpness, 0.9 to 0.3, although 5 was captured earlier.
  const NearDuplicateGrouper grouper;
  // Equal scores: the earlier capture wins; groups sorted by their first member's id.
  const auto groups = grouper.group({input(9, printAt(10), 5, 0.7f), input(8, printAt(10), 6, 0.7f),
                                     input(5, printAt(0), 50, 0.3f), input(4, printAt(0), 60, 0.9f)});
  EXPECT_EQ(membersOf(groups), (Groups{{5, 4}, {9, 8}}));
  EXPECT_EQ(groups[0].suggestedBest, ImageID{4});
  EXPECT_EQ(groups[1].suggestedBest, ImageID{9});
}

TEST(NearDuplicateGrouper, GeneratedBurstGroupsAndItsSharpestFrameIsBest) {
  // Five frames of one scene, a little apart and one soft, then a new scene.
  std::vector<AnalysisInput> inputs;
  for (int i = 0; i < 5; ++i) {
    auto frame = testing_support::paint(480, 320, [&](std::int64_t x, std::int64_t y) {
      // Each frame shifts the scene by 6 pixels, so the first and last are 24 of 480 apart, 5% of
      // the width.
      const double u = (x + 6.0 * i) / 480, v = y / 320.0;
      const bool tree = std::hypot(u - 0.4, v - 0.55) < 0.15;
      const auto sky = static_cast<std::uint8_t>(150 + 60 * v);
      return tree ? std::array<std::uint8_t, 3>{40, 90, 30} : std::array<std::uint8_t, 3>{sky, 170, 220};
    });
    inputs.push_back(input(10 + i, FeaturePrintGenerator::generate(*frame), 0.3 * i, i == 2 ? 0.9f : 0.5f));
  }
  // At 2.0 s this photo is well inside the window, so only its print keeps it out. Its sharpness
  // of 1.0 is the highest, yet without a group it can't be suggested.
  inputs.push_back(input(20, FeaturePrintGenerator::generate(*testing_support::texture(480, 320, 3)), 2.0, 1.0f));
  const auto groups = NearDuplicateGrouper().group(inputs);
  ASSERT_EQ(membersOf(groups), (Groups{{10, 11, 12, 13, 14}}));
  EXPECT_EQ(groups[0].suggestedBest, ImageID{12});
}

TEST(NearDuplicateGrouper, WithImagesMakesPrintsAndHonoursCancellation) {
  const auto picture = testing_support::texture(200, 150, 6);
  AnalysisInput fromImage = input(1, printAt(0), 0);
  fromImage.source = AnalysisInput::ImageProvider([&] { return ImageRef(picture); });
  AnalysisInput alsoImage = fromImage;
  alsoImage.imageID = ImageID{2};
  AnalysisInput noImage = fromImage;
  noImage.imageID = ImageID{3};
  noImage.source = AnalysisInput::ImageProvider([] { return ImageRef(); });
  const NearDuplicateGrouper grouper;
  // The photo without an image sits between the others to show that it is passed over and the loop
  // goes on.
  EXPECT_EQ(membersOf(grouper.groupWithImages({fromImage, noImage, alsoImage})), (Groups{{1, 2}}));
  CancellationSource cancel;
  cancel.cancel();
  EXPECT_TRUE(grouper.groupWithImages({fromImage, alsoImage}, cancel.token()).empty());
}

TEST(DuplicateGroup, JsonForm) {
  const DuplicateGroup g{{ImageID{3}, ImageID{-1}}, ImageID{-1}};
  EXPECT_EQ(Json(g).dump(), R"({"members":[3,-1],"suggestedBest":-1})");
  EXPECT_EQ(Json(g).get<DuplicateGroup>(), g);
  // The text is valid JSON but lacks suggestedBest, so reading must throw instead of leaving a
  // default id.
  EXPECT_THROW((void)Json::parse(R"({"members":[3]})").get<DuplicateGroup>(), JsonError);
}

}  // namespace
}  // namespace zelto
