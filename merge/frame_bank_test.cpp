/*
 * Exercises the frame bank with small rendered mosaics in place of RAW files, then the thumbnails
 * and matrices that merging builds on. The bank tests follow three observable things: the resident
 * order, the load count and which frames have a model. Together these show whether a call was a
 * hit, a fresh decode or a refusal.
 */
#include "merge/frame_bank.h"

#include <cmath>

#include <gtest/gtest.h>

#include "merge/merge_matrix.h"
#include "merge/merge_test_support.h"

namespace zelto {
namespace {

using testing::renderMosaic;
using testing::SceneOptions;

// Renders the mosaic once, up front; each load then returns a copy. A non-null `loads` is
// incremented per call and must outlive the frame, since the lambda keeps the raw pointer.
MergeFrame sized(std::string name, std::int64_t w, std::int64_t h, float black = 0, int* loads = nullptr) {
  SceneOptions o;
  o.width = w;
  o.height = h;
  o.black = black;
  RawMosaic m = renderMosaic([](double x, double y, int) { return testing::texture(x, y); }, o);
  MergeFrame f;
  f.name = std::move(name);
  f.load = [m, loads] {
    if (loads) ++*loads;
    return m;
  };
  return f;
}

std::vector<MergeFrame> three() { return {sized("a", 16, 12), sized("b", 16, 12), sized("c", 16, 12)}; }

TEST(FrameBank, CapacityBelowOneActsAsOne) {
  for (std::int64_t capacity : {0, -3}) {
    FrameBank bank(three(), capacity, 100);
    EXPECT_EQ(bank.capacity(), 1);
    bank.mosaic(0);
    bank.mosaic(1);
    EXPECT_EQ(bank.residentOrder(), std::vector<std::size_t>{1});
  }
}

TEST(FrameBank, EvictsTheLeastRecentlyUsed) {
  FrameBank bank(three(), 2, 100);
  EXPECT_FALSE(bank.geometry());
  // With room for two, the order goes [0], [0, 1], then [1, 0] after the hit on 0, so loading 2
  // evicts 1 and leaves [0, 2] after three decodes.
  for (std::size_t i : {0, 1, 0, 2}) bank.mosaic(i);
  EXPECT_EQ(bank.residentOrder(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(bank.loadCount(), 3);
  bank.mosaic(2);  // a hit
  EXPECT_EQ(bank.loadCount(), 3);
  bank.mosaic(1);  // evicted before: decoded again
  EXPECT_EQ(bank.loadCount(), 4);
  EXPECT_EQ(bank.geometry(), (FrameGeometry{16, 12}));
  ASSERT_TRUE(bank.thumb(1) && bank.meta(1));
  EXPECT_EQ(bank.meta(1)->make, "Zelto");
}

TEST(FrameBank, RefusesADifferentSizeByTheLaterFramesName) {
  {
    FrameBank bank({sized("first", 16, 12), sized("second", 18, 12)}, 2, 100);
    bank.mosaic(0);
    try {
      bank.mosaic(1);
      FAIL();
    } catch (const MergeError& e) {
      EXPECT_STREQ(e.what(), "These photos cannot be combined: second has a different size or sensor layout");
    }
    // The refused frame leaves no mosaic and no model behind, so it can't become the reference for
    // later frames.
    EXPECT_EQ(bank.residentOrder(), std::vector<std::size_t>{0});
    EXPECT_FALSE(bank.model(1));
  }
  FrameBank bank({sized("first", 16, 12), sized("second", 18, 12)}, 2, 100);
  // Decoding frame 1 first makes it the only known frame, so frame 0 is the one refused: decode
  // order decides, not position.
  bank.mosaic(1);
  // The inner catch compares the whole error and rethrows, so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      try { bank.mosaic(0); } catch (const MergeError& e) {
        EXPECT_EQ(e, MergeError::incompatibleFrames("first has a different size or sensor layout"));
        throw;
      },
      MergeError);
  // Black levels and multipliers may differ.
  FrameBank calibrated({sized("a", 16, 12, 0), sized("b", 16, 12, 64)}, 2, 100);
  calibrated.mosaic(0);
  EXPECT_NO_THROW(calibrated.mosaic(1));
}

TEST(FrameBank, DecoderErrorsPassUnchanged) {
  MergeFrame broken;
  broken.name = "broken";
  broken.load = []() -> RawMosaic { throw RawError::openFailed(-2, "not a RAW file", "/x.CR2"); };
  FrameBank bank({sized("a", 16, 12), broken}, 2, 100);
  auto control = MergeControl::make();
  try {
    bank.preload(*control, 0, 0.1);
    FAIL();
  } catch (const RawError& e) {
    EXPECT_EQ(e, RawError::openFailed(-2, "not a RAW file", "/x.CR2"));
  }
  // Only frame a counts: the broken loader throws before the counter is raised.
  EXPECT_EQ(bank.loadCount(), 1);
}

TEST(FrameBank, PreloadReportsAndChecksCancellation) {
  std::vector<MergeProgress> got;
  auto control = MergeControl::make([&](const MergeProgress& p) { got.push_back(p); });
  int loads = 0;
  FrameBank bank({sized("a", 16, 12, 0, &loads), sized("b", 16, 12, 0, &loads), sized("c", 16, 12, 0, &loads)}, 2, 100);
  bank.preload(*control, 0, 0.1);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].stage, "Reading a");
  EXPECT_NEAR(got[0].fraction, 0.1 / 3, 1e-12);
  EXPECT_NEAR(got[1].fraction, 0.2 / 3, 1e-12);
  EXPECT_NEAR(got[2].fraction, 0.1, 1e-12);
  EXPECT_EQ(got[2].stage, "Reading c");
  EXPECT_EQ(loads, 3);
  // Capacity 2 means one of the three mosaics is gone by now, yet preload looks for models, not
  // resident mosaics, and so loads nothing.
  bank.preload(*control, 0, 0.1);  // every frame known: nothing decoded
  EXPECT_EQ(loads, 3);

  FrameBank empty({}, 2, 100);
  got.clear();
  // With no frames the loop body never runs, so there is no report and no division by zero.
  empty.preload(*control, 0, 0.1);
  EXPECT_TRUE(got.empty());

  control->cancel();
  FrameBank fresh(three(), 2, 100);
  EXPECT_THROW(fresh.preload(*control, 0, 0.1), MergeError);
  // The checkpoint comes ahead of the first decode, so a cancelled merge reads no file.
  EXPECT_EQ(fresh.loadCount(), 0);
}

TEST(FrameThumb, BlocksFollowThePatternAndLongEdge) {
  SceneOptions o;
  o.width = 100;
  o.height = 60;
  RawMosaic m = renderMosaic([](double, double, int) { return 0.5; }, o);
  SensorModel model(m);
  FrameThumb t = FrameThumb::make(m, model, 20);  // ceil(100 / 20 / 2) × 2 = 6
  EXPECT_EQ(t.block, 6);
  // Only whole blocks count: 100 / 6 gives 16 and the last four columns are left out, while 60 / 6
  // is exactly 10.
  EXPECT_EQ(t.w, 16);
  EXPECT_EQ(t.h, 10);
  EXPECT_NEAR(t.luma[5], std::round(0.5 * 4095) / 4095, 1e-6);
  EXPECT_EQ(t.clip[5], 0);
  FrameThumb tiny = FrameThumb::make(m, model, 1000);
  // ceil(100 / 1000 / 2) × 2 = 2, the smallest block for this pattern.
  EXPECT_EQ(tiny.block, 2);
  SceneOptions small;
  small.width = 5;
  small.height = 1;
  RawMosaic m1 = renderMosaic([](double, double, int) { return 0.5; }, small);
  FrameThumb none = FrameThumb::make(m1, SensorModel(m1), 1000);
  EXPECT_EQ(none.h, 0);
  // One row can't fill a block of two, yet luma still holds a single zero instead of being empty.
  EXPECT_EQ(none.luma, std::vector<float>{0});
}

TEST(MergeMatrix, WorkedValues) {
  MergeMatrix tiny = MergeMatrix::diagonal(1e-101, 1e-100, 1e-100);  // determinant 1e-301
  // The determinant is not zero, but it is too small to divide by.
  EXPECT_FALSE(tiny.inverse());
  EXPECT_FALSE(MergeMatrix::diagonal(1, 1, -1).nearestRotation());  // a reflection
  MergeMatrix r =
      MergeMatrix::yawRotation(0.3) *
      MergeMatrix{{1, 0, 0, 0, std::cos(0.2), -std::sin(0.2), 0, std::sin(0.2), std::cos(0.2)}};
  auto back = r.nearestRotation();
  ASSERT_TRUE(back);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((*back)[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)], 1e-15);
  auto a = MergeMatrix::angles({MergeMatrix::yawRotation(0.5)});
  // 0.5 rad × 180 / π, so the angles are in degrees with yaw first.
  EXPECT_NEAR(a[0][0], 28.6478897565, 1e-9);
  EXPECT_EQ(a[0][1], 0);
  EXPECT_EQ(a[0][2], 0);
  MergeMatrix m{{2, 1, 0, 0, 3, 1, 1, 0, 4}};
  MergeMatrix id = m * *m.inverse();
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(id[static_cast<std::size_t>(i)],
                MergeMatrix::identity()[static_cast<std::size_t>(i)], 1e-15);
  // 2 × (3 × 4 - 1 × 0) - 1 × (0 × 4 - 1 × 1) = 24 + 1; small integers are exact in a double, so
  // EXPECT_EQ is fine.
  EXPECT_EQ(m.determinant(), 25);
  EXPECT_EQ(m.transposed()[1], 0);
  EXPECT_EQ(m.scaled(2)[0], 4);
  // A scaled rotation's polar factor is the rotation.
  auto polar = MergeMatrix::yawRotation(0.4).scaled(1.7).nearestRotation();
  ASSERT_TRUE(polar);
  // Element 2 is row 0, column 2, which holds sin(yaw); the factor 1.7 must be gone from it.
  EXPECT_NEAR((*polar)[2], std::sin(0.4), 1e-12);
}

}  // namespace
}  // namespace zelto
