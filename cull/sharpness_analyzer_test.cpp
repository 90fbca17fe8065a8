/*
 * Checks the score against blur, grain, hand-computed tile means, degenerate sizes and a JSON
 * round trip. Pictures come from testing_support or are painted in place, and blurred makes
 * softened copies of them with OpenCV. Tests that need an exact plane call measure directly, while
 * the others go through analyze and so cover the scaling too. Cases about grid shape, top fraction
 * or saturation set their own configuration.
 */
#include "cull/sharpness_analyzer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "cull/cull_test_support.h"

namespace zelto {
namespace {

using testing_support::solid;
using testing_support::texture;

GreyPlane planeOf(std::int64_t w, std::int64_t h, float value) {
  return {w, h, std::vector<float>(static_cast<std::size_t>(w * h), value)};
}

// Both matrices are headers over the images' own memory. Since dst already has the right size and
// type, OpenCV writes straight into out instead of allocating a new buffer.
std::shared_ptr<Image> blurred(const Image& image, double sigma) {
  auto out = Image::make(image.width(), image.height());
  // cv::Mat takes only a mutable pointer, hence the const_cast; src is only read.
  cv::Mat src(static_cast<int>(image.height()), static_cast<int>(image.width()), CV_8UC4,
              const_cast<std::uint8_t*>(image.row(0)), static_cast<std::size_t>(image.bytesPerRow()));
  cv::Mat dst(static_cast<int>(out->height()), static_cast<int>(out->width()), CV_8UC4, out->row(0),
              static_cast<std::size_t>(out->bytesPerRow()));
  // An empty kernel size makes OpenCV derive the kernel from sigma, which needs sigma above 0, so
  // 0 is a plain copy.
  if (sigma > 0) cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma);
  else src.copyTo(dst);
  return out;
}

TEST(SharpnessAnalyzer, MoreBlurScoresLowerOnTextureAndOnTheRealPhoto) {
  std::vector<ImageRef> subjects = {texture(768, 512, 7)};
  // The photo is optional; without it the loop runs on the texture alone.
  if (auto cr2 = testing_support::cr2Preview()) subjects.push_back(cr2);
  const SharpnessAnalyzer analyzer;
  for (const ImageRef& subject : subjects) {
    SCOPED_TRACE(subject->width());
    // Lies above every possible score, so the unblurred image passes the first comparison.
    float previous = 2;
    for (double sigma : {0.0, 1.0, 2.0, 3.0}) {
      const auto r = analyzer.analyze(*blurred(*subject, sigma));
      SCOPED_TRACE(sigma);
      EXPECT_LT(r.score, previous);
      EXPECT_GE(r.score, 0.0f);
      previous = r.score;
    }
    EXPECT_GT(analyzer.analyze(*subject).score, 0.45f) << "sharp detail is not blurry";
    // Past that the noise estimate falls with the detail, so scores of
    // heavy blurs need not keep falling; they stay well below the floor.
    for (double sigma : {5.0, 8.0}) EXPECT_LT(analyzer.analyze(*blurred(*subject, sigma)).score, 0.2f) << sigma;
  }
}

TEST(SharpnessAnalyzer, GrainIsNotDetail) {
  // Noise alone over a smooth gradient must score far below real detail.
  std::mt19937 rng(3);
  // The grain has a deviation of 6 levels on a ramp from 60 to about 162, so the clamp to 0 and
  // 255 practically never cuts it. The fixed seed repeats the same noise on each run.
  std::normal_distribution<double> noise(0, 6);
  auto grain = testing_support::paint(512, 384, [&](std::int64_t x, std::int64_t) {
    const auto v = static_cast<std::uint8_t>(std::clamp(60.0 + x * 0.2 + noise(rng), 0.0, 255.0));
    return std::array<std::uint8_t, 3>{v, v, v};
  });
  const SharpnessAnalyzer analyzer;
  EXPECT_LT(analyzer.analyze(*grain).score, 0.5f * analyzer.analyze(*texture(512, 384, 1)).score);
}

TEST(SharpnessAnalyzer, ScoreIsTheMeanOfTheBestTenthOfTiles) {
  const auto r = SharpnessAnalyzer().analyze(*texture(640, 480, 11));
  ASSERT_EQ(r.tiles.size(), 64u);
  std::vector<float> sorted = r.tiles;
  // Sorting through reverse iterators puts the largest values first. Six of them count because a
  // tenth of 64 rounds to 6.
  std::sort(sorted.rbegin(), sorted.rend());
  float top6 = 0;
  for (int i = 0; i < 6; ++i) top6 += sorted[i];
  EXPECT_FLOAT_EQ(r.score, top6 / 6);
  EXPECT_FLOAT_EQ(r.crispness, -0.45f * std::log(1 - r.score));
  EXPECT_FLOAT_EQ(r.tile(3, 2), r.tiles[3 + 2 * 8]);
}

TEST(SharpnessAnalyzer, EdgeCasesOfThePlaneAndTheGrid) {
  const SharpnessAnalyzer analyzer;
  {
    SCOPED_TRACE("thin strip");
    // Two rows leave no interior pixel, so measure returns early and the noise level stays 0. The
    // even grey plane below is measured, and reports the noise floor instead.
    const auto r = analyzer.measure(planeOf(512, 2, 0.5f));
    EXPECT_EQ(r, (SharpnessAnalyzer::Result{0, 0, 0, 8, 8, std::vector<float>(64, 0.0f)}));
  }
  {
    SCOPED_TRACE("even grey");
    const auto r = analyzer.measure(planeOf(64, 64, 0.5f));
    EXPECT_EQ(r.score, 0);
    EXPECT_EQ(r.crispness, 0);
    EXPECT_EQ(r.noiseSigma, 0.0051f);
    EXPECT_EQ(r.tiles, std::vector<float>(64, 0.0f));
  }
  {
    SCOPED_TRACE("no columns");
    // The braces fill Configuration in declaration order: long edge 512, no columns, two rows.
    // Reordering its fields would silently change these cases.
    SharpnessAnalyzer none({512, 0, 2});
    const auto r = none.measure(*SharpnessAnalyzer::greyPlane(*texture(64, 64, 2), 64));
    EXPECT_EQ(r.tileColumns, 1);
    EXPECT_EQ(r.tiles.size(), 2u);
  }
  {
    SCOPED_TRACE("more tile rows than interior rows");
    SharpnessAnalyzer tall({512, 1, 10});
    // Six interior rows over ten tile rows give the bounds 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6. Tile
    // rows 0, 2, 5 and 7 are therefore empty, and the remaining six must find detail.
    const auto r = tall.measure(*SharpnessAnalyzer::greyPlane(*texture(40, 8, 2), 40));  // 40 × 8: 6 rows
    EXPECT_EQ(r.tiles.size(), 10u);
    EXPECT_EQ(std::count(r.tiles.begin(), r.tiles.end(), 0.0f), 4);
  }
  {
    SCOPED_TRACE("top fractions 1 and 0");
    const auto plane = *SharpnessAnalyzer::greyPlane(*texture(256, 256, 5), 256);
    SharpnessAnalyzer::Configuration c;
    // All 64 tiles enter the mean, but in sorted order, while meanTile adds them in grid order;
    // hence the comparison with a float tolerance.
    c.topTileFraction = 1;
    const auto all = SharpnessAnalyzer(c).measure(plane);
    EXPECT_FLOAT_EQ(all.score, all.meanTile());
    c.topTileFraction = 0;
    const auto best = SharpnessAnalyzer(c).measure(plane);
    EXPECT_FLOAT_EQ(best.score, *std::max_element(best.tiles.begin(), best.tiles.end()));
  }
}

TEST(SharpnessAnalyzer, GreyPlaneSizesAndTheZeroResult) {
  struct Case { std::int64_t w, h, edge, pw, ph; };
  // Covers enlarging, shrinking, a single pixel and a strip whose height of 0.512 rounds to 1.
  const Case cases[] = {{300, 200, 512, 512, 341}, {2000, 1000, 512, 512, 256}, {1, 1, 512, 512, 512},
                        {1000, 1, 512, 512, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const auto plane = SharpnessAnalyzer::greyPlane(*solid(c.w, c.h, 9, 9, 9), c.edge);
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->width, c.pw);
    EXPECT_EQ(plane->height, c.ph);
  }
  EXPECT_FALSE(SharpnessAnalyzer::greyPlane(Image(0, 10), 512));
  EXPECT_FALSE(SharpnessAnalyzer::greyPlane(*solid(10, 10, 0, 0, 0), 0));
  const auto zero = SharpnessAnalyzer().analyze(Image(0, 10));
  EXPECT_EQ(zero, (SharpnessAnalyzer::Result{0, 0, 0, 8, 8, std::vector<float>(64, 0.0f)}));
  // These images are enlarged to 512 × 512, so they get past the minimum size in measure; the
  // score is 0 because their tiles are flat.
  for (std::int64_t side : {1, 2}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(SharpnessAnalyzer().analyze(*solid(side, side, 200, 10, 10)).score, 0);
  }
}

TEST(SharpnessAnalyzer, AbsQuantileAndResultHelpers) {
  EXPECT_EQ(SharpnessAnalyzer::absQuantile({}, 0.25), 0);
  EXPECT_FLOAT_EQ(SharpnessAnalyzer::absQuantile({0, 0, 0, 0}, 0.25), 0.5f / 4096);
  // The rank is 2 and the magnitudes in order are 0.25, 0.5, 1 and 3, so the answer is the middle
  // of bin 2048, where 0.5 falls.
  EXPECT_FLOAT_EQ(SharpnessAnalyzer::absQuantile({-0.5f, 0.25f, 3.0f, 1.0f}, 0.5), (2048 + 0.5f) / 4096);
  EXPECT_FLOAT_EQ(SharpnessAnalyzer::absQuantile({4.0f}, 1.0), (4095 + 0.5f) / 4096);
  EXPECT_EQ(SharpnessAnalyzer::Result{}.meanTile(), 0);
}

TEST(SharpnessAnalyzer, PerfectScoreIsInfinitelyCrispAndCannotBeStored) {
  SharpnessAnalyzer::Configuration c;
  // The exponential vanishes next to 1 in float precision, so the best tiles are exactly 1 and so
  // is their mean.
  c.crispnessScale = 1e-9f;  // any edge maps to 1
  const auto r = SharpnessAnalyzer(c).analyze(*texture(128, 128, 4));
  EXPECT_EQ(r.score, 1.0f);
  EXPECT_EQ(r.crispness, std::numeric_limits<float>::infinity());
  EXPECT_THROW(Json(r).dump(), JsonError);
}

TEST(SharpnessAnalyzer, JsonRoundTripAndRequiredKeys) {
  const auto r = SharpnessAnalyzer().analyze(*texture(200, 150, 8));
  const Json j = r;
  // The comparison is exact, so each float has to survive the trip through Json unrounded.
  EXPECT_EQ(j.get<SharpnessAnalyzer::Result>(), r);
  for (const char* key : {"score", "crispness", "noiseSigma", "tileColumns", "tileRows", "tiles"}) {
    SCOPED_TRACE(key);
    // Every round starts from the complete object, so exactly one key is missing.
    Json missing = j;
    missing.erase(key);
    EXPECT_THROW(missing.get<SharpnessAnalyzer::Result>(), JsonError);
  }
}

}  // namespace
}  // namespace zelto
