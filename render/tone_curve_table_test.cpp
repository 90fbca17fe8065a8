/*
 * Checks curve evaluation, identity detection and table layout against values that can be worked
 * out by hand. The cases concentrate on irregular input, such as near-duplicate, non-finite,
 * single and unsorted points, and on the order in which master and channel curves are composed.
 */
#include "render/tone_curve_table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelto {
namespace {

using Points = std::vector<CurvePoint>;

TEST(ToneCurveTable, IdentityTest) {
  const Points id{{0, 0}, {1, 1}}, three{{0, 0}, {0.5f, 0.5f}, {1, 1}};
  EXPECT_TRUE(ToneCurveTable::isIdentity({}, id, {}, id));
  // Three points on the diagonal describe the same curve but are not the identity list, so
  // detection has to say no.
  EXPECT_FALSE(ToneCurveTable::isIdentity(three, id, id, id));
  EXPECT_FALSE(ToneCurveTable::isIdentity(id, id, id, {{0, 0.1f}, {1, 1}}));
}

TEST(ToneCurveTable, FunctionCases) {
  struct Case {
    const char* name;
    Points points;
    float x, y;
  };
  const Case cases[] = {
      {"near-duplicate keeps the first", {{0, 0}, {0.3f, 0.2f}, {0.3000001f, 0.9f}, {1, 1}}, 0.3f, 0.2f},
      {"single point is the identity, unclamped", {{0.4f, 0.9f}}, 1.5f, 1.5f},
      {"beyond the last x takes the last y", {{0, 0}, {0.5f, 1}}, 0.8f, 1},
      {"before the first x takes the first y", {{0.2f, 0.3f}, {1, 1}}, 0.1f, 0.3f},
      {"NaN points are dropped", {{0, 0}, {NAN, 0.5f}, {0.5f, NAN}, {1, 1}}, 0.25f, 0.25f},
      {"linear stays linear", {{0, 0}, {0.5f, 0.25f}, {1, 0.5f}}, 0.75f, 0.375f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(ToneCurveTable::function(c.points)(c.x), c.y, 1e-6);
  }
  // Descending input gives the same function as the sorted list.
  const Points asc{{0, 0.1f}, {0.3f, 0.5f}, {0.7f, 0.6f}, {1, 0.9f}};
  // Exact equality is expected, since sorting turns both lists into the same points and the
  // arithmetic is then identical.
  const Points desc(asc.rbegin(), asc.rend());
  for (float x = 0; x <= 1; x += 0.05f)
    EXPECT_EQ(ToneCurveTable::function(asc)(x), ToneCurveTable::function(desc)(x));
}

TEST(ToneCurveTable, NoOvershootAtALocalMaximum) {
  // The slopes on the two sides are 2 and -2, so the tangent at the middle point is 0 and the
  // curve peaks exactly there.
  const auto f = ToneCurveTable::function({{0, 0}, {0.5f, 1}, {1, 0}});
  for (float x = 0; x <= 1; x += 0.01f) {
    EXPECT_LE(f(x), 1.0f);
    EXPECT_GE(f(x), 0.0f);
  }
  EXPECT_NEAR(f(0.5f), 1, 1e-6);
}

TEST(ToneCurveTable, TableComposesMasterAndChannels) {
  // A single point is too few for a curve, so the master passes t through and entry 17 holds 17 /
  // 1023.
  const auto single = ToneCurveTable::make({{0.3f, 0.3f}}, {}, {}, {});
  for (int i : {0, 17, 1023}) {
    EXPECT_FLOAT_EQ(single[i * 4], i / 1023.0f);
    EXPECT_EQ(single[i * 4 + 3], 1.0f);
  }
  const auto t = ToneCurveTable::make({{0, 0}, {1, 0.5f}}, {{0, 0}, {0.5f, 1}}, {}, {{0, 1}, {1, 0}});
  EXPECT_NEAR(t[1023 * 4 + 0], 1, 1e-6);    // red(master(1)) = red(0.5) = 1
  EXPECT_NEAR(t[1023 * 4 + 1], 0.5f, 1e-6);  // identity green
  EXPECT_NEAR(t[1023 * 4 + 2], 0.5f, 1e-6);  // inverted blue
}

}  // namespace
}  // namespace zelto
