#include "recipe/spot_planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zelto {
namespace {

using SpotPlanner::Color;
using SpotPlanner::suggestSource;

struct Recorder {
  std::vector<MaskPoint> asked;
  std::function<Color(MaskPoint)> colour = [](MaskPoint) { return Color{0.3f, 0.3f, 0.3f}; };
  SpotPlanner::Sampler sampler() {
    return [this](MaskPoint p) {
      asked.push_back(p);
      return colour(p);
    };
  }
};

void expectPoint(MaskPoint got, MaskPoint want) {
  EXPECT_NEAR(got.x, want.x, 1e-5f);
  EXPECT_NEAR(got.y, want.y, 1e-5f);
}

TEST(SpotPlanner, UniformImagePicksTheFirstInnerCandidate) {
  Recorder rec;
  expectPoint(suggestSource(rec.sampler(), 0.5f, 0.5f, 0.05f, 1), {0.625f, 0.5f});
  // Every candidate of the three rings fits: 12 surroundings + 36 x 9 patch samples.
  EXPECT_EQ(rec.asked.size(), 12u + 36u * 9u);
}

TEST(SpotPlanner, NoRoomFallsBackTowardTheMiddle) {
  struct Case {
    float cx, cy, r, a;
    MaskPoint source;
  };
  const Case cases[] = {{0.3f, 0.5f, 0.25f, 1, {0.925f, 0.5f}},
                        {0.5f, 0.5f, 0.25f, 1, {0, 0.5f}},
                        {0.9f, 0.2f, 5, 1, {0, 0.2f}},
                        {NAN, 0.2f, 0.3f, NAN, {0, 0.2f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    Recorder rec;
    expectPoint(suggestSource(rec.sampler(), c.cx, c.cy, c.r, c.a), c.source);
    EXPECT_EQ(rec.asked.size(), 12u);
  }
}

TEST(SpotPlanner, SamplesStayInsideAndScaleWithAspect) {
  Recorder rec;
  // Landscape 2:1: vertical offsets are twice the horizontal ones in unit terms.
  (void)suggestSource(rec.sampler(), 0.05f, 0.95f, 0.04f, 2);
  for (const MaskPoint& p : rec.asked) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, 1);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.y, 1);
  }
  Recorder wide;
  (void)suggestSource(wide.sampler(), 0.5f, 0.5f, 0.02f, 2);
  // Surroundings ring: angle 0 and angle 90 degrees.
  EXPECT_NEAR(wide.asked[0].x - 0.5f, 1.3f * 0.02f, 1e-6f);
  EXPECT_NEAR(wide.asked[3].y - 0.5f, 2 * 1.3f * 0.02f, 1e-5f);
}

TEST(SpotPlanner, ColourAndTextureDecide) {
  // Left half matches the surroundings' grey; a bright band on the right
  // makes every right-hand candidate a poor match.
  Recorder rec;
  rec.colour = [](MaskPoint p) {
    return p.x > 0.6f ? Color{0.9f, 0.9f, 0.9f} : Color{0.3f, 0.3f, 0.3f};
  };
  const MaskPoint s = suggestSource(rec.sampler(), 0.5f, 0.5f, 0.03f, 1);
  EXPECT_LT(s.x, 0.6f - 0.7f * 0.03f);

  // Fine texture inside 0.2125 of the centre covers every patch of rings 0
  // and 1 (out to 0.175 + 0.7 x 0.05) but none of ring 2 (from 0.215): the
  // outer ring's clean patches outweigh its ring penalty.
  Recorder textured;
  textured.colour = [](MaskPoint p) {
    const float d = std::hypot(p.x - 0.5f, p.y - 0.5f);
    const bool odd = (static_cast<int>(p.x * 1000) + static_cast<int>(p.y * 1000)) % 2 != 0;
    const float v = d < 0.2125f ? (odd ? 0.4f : 0.2f) : 0.3f;
    return Color{v, v, v};
  };
  const MaskPoint far = suggestSource(textured.sampler(), 0.5f, 0.5f, 0.05f, 1);
  EXPECT_NEAR(std::hypot(far.x - 0.5f, far.y - 0.5f), 0.25f, 1e-4f);
}

TEST(SpotPlanner, PatchStats) {
  Recorder rec;
  rec.colour = [](MaskPoint p) { return p.x > 0.5f ? Color{1, 1, 1} : Color{0, 0, 0}; };
  const auto stats = SpotPlanner::patchStats(rec.sampler(), 0.5f, 0.5f, 1, 1, 0.1f);
  // Samples at 0, 45 and 315 degrees are right of centre: 3 of 9 bright.
  EXPECT_NEAR(stats.mean.red, 3.0f / 9, 1e-6f);
  EXPECT_NEAR(stats.texture, (3 * (1 - 1.0f / 3) + 6 * (1.0f / 3)) / 9, 1e-6f);
  EXPECT_EQ(rec.asked.size(), 9u);
}

}  // namespace
}  // namespace zelto
