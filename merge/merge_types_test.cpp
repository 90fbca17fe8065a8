#include "merge/merge_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelto {
namespace {

TEST(MergeControl, ProgressNeverGoesBackAndIsCappedAtOne) {
  struct Case {
    const char* name;
    std::vector<double> reports;
    std::vector<double> delivered;
  } cases[] = {
      {"lower report keeps the last fraction", {0.3, 0.2, 0.5}, {0.3, 0.3, 0.5}},
      {"above one", {1.5}, {1}},
      {"not a number", {std::numeric_limits<double>::quiet_NaN()}, {1}},
      {"negative first report", {-0.5}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MergeProgress> got;
    MergeControl control([&](const MergeProgress& p) { got.push_back(p); });
    for (std::size_t i = 0; i < c.reports.size(); ++i) control.report("stage " + std::to_string(i), c.reports[i]);
    ASSERT_EQ(got.size(), c.delivered.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], (MergeProgress{c.delivered[i], "stage " + std::to_string(i)}));
    }
  }
}

TEST(MergeControl, WithoutHandlerStillTracksAndHandlerMayReadControl) {
  MergeControl quiet;
  quiet.report("a", 0.4);
  EXPECT_EQ(quiet.last(), 0.4);

  std::shared_ptr<MergeControl> control;
  double seen = -1;
  control = MergeControl::make([&](const MergeProgress&) { seen = control->last(); });  // lock not held
  control->report("b", 0.7);
  EXPECT_EQ(seen, 0.7);
  EXPECT_NO_THROW(control->checkpoint());
  control->cancel();
  EXPECT_THROW(control->checkpoint(), MergeError);
}

TEST(MergeError, TextsAndEquality) {
  EXPECT_STREQ(MergeError::outputTooLarge(30000, 20000).what(),
               "The result would be 30000 x 20000 pixels, which is too large");
  EXPECT_STREQ(MergeError::unsupportedSource("x").what(), "Unsupported photo: x");
  EXPECT_STREQ(MergeError::incompatibleFrames("x").what(), "These photos cannot be combined: x");
  EXPECT_STREQ(MergeError::alignmentFailed("x").what(), "Could not align the photos: x");
  EXPECT_STREQ(MergeError::writeFailed("x").what(), "Could not write the result: x");
  EXPECT_STREQ(MergeError::cancelled().what(), "Cancelled");
  EXPECT_STREQ(MergeError::needTwoFrames().what(), "Select at least two photos");
  EXPECT_FALSE(MergeError::writeFailed("same") == MergeError::unsupportedSource("same"));
  EXPECT_TRUE(MergeError::cancelled() == MergeError::cancelled());
  EXPECT_FALSE(MergeError::cancelled() == MergeError::needTwoFrames());
  EXPECT_FALSE(MergeError::outputTooLarge(1, 2) == MergeError::outputTooLarge(1, 3));
}

}  // namespace
}  // namespace zelto
