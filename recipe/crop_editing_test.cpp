/*
 * Checks the crop arithmetic against numbers that can be worked out by hand, often on the
 * rectangle from 0.2 to 0.8. Tables of cases cover hit testing and free drags, while loops over
 * the handles check rules that hold across them: the shape kept under a locked aspect, and finite
 * results inside the frame.
 */
#include "recipe/crop_editing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelto {
namespace {

using CropEditing::Handle;

// Sums such as 0.2 + 0.6 are not exact in binary, so the sides are compared within 1e-9.
void expectRect(const Rect2D& got, const Rect2D& want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.width, want.width, 1e-9);
  EXPECT_NEAR(got.height, want.height, 1e-9);
}

// Tolerance is 0.02: (0.185, 0.5) lies outside the left edge by 0.015 and still hits it, while
// (0.5, 0.85) is 0.05 below the bottom edge and hits nothing.
TEST(CropEditingHitTest, HandlesByRule) {
  struct Case {
    Point2D point;
    Rect2D rect;
    std::optional<Handle> handle;
  };
  const Rect2D r{0.2, 0.2, 0.6, 0.6};
  const Case cases[] = {
      {{0.21, 0.19}, r, Handle::topLeft},
      {{0.5, 0.19}, r, Handle::top},
      {{0.5, 0.5}, r, Handle::move},
      {{0.5, 0.85}, r, std::nullopt},
      {{0.79, 0.81}, r, Handle::bottomRight},
      {{0.81, 0.21}, r, Handle::topRight},
      {{0.19, 0.79}, r, Handle::bottomLeft},
      {{0.8, 0.5}, r, Handle::right},
      {{0.185, 0.5}, r, Handle::left},
      // The same rectangle given with negative sizes from its far corner.
      {{0.21, 0.19}, {0.8, 0.8, -0.6, -0.6}, Handle::topLeft},
      // Thinner than the tolerance: top wins over bottom, left over right.
      {{0.5, 0.505}, {0.2, 0.5, 0.6, 0.01}, Handle::top},
      {{0.505, 0.5}, {0.5, 0.2, 0.01, 0.6}, Handle::left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
    EXPECT_EQ(CropEditing::hitTest(c.point, c.rect, 0.02), c.handle);
  }
}

TEST(CropEditingDrag, FreeDrags) {
  struct Case {
    const char* name;
    Handle handle;
    Point2D pointer;
    Rect2D expected;
  };
  const Rect2D r{0.2, 0.2, 0.6, 0.6};
  // In the top case the pointer is 0.01 from the fixed bottom edge at 0.8, so the height is raised
  // to 0.04 and y becomes 0.76.
  const Case cases[] = {
      {"right past the left edge sizes by distance", Handle::right, {0.1, 0.5}, {0.2, 0.2, 0.1, 0.6}},
      {"right beyond the frame", Handle::right, {1.5, 0.5}, {0.2, 0.2, 0.8, 0.6}},
      {"left", Handle::left, {0.1, 0.5}, {0.1, 0.2, 0.7, 0.6}},
      {"top to the minimum", Handle::top, {0.5, 0.79}, {0.2, 0.76, 0.6, 0.04}},
      {"bottom", Handle::bottom, {0.5, 0.9}, {0.2, 0.2, 0.6, 0.7}},
      {"bottomRight to the minimum height", Handle::bottomRight, {0.25, 0.21}, {0.2, 0.2, 0.05, 0.04}},
      {"topLeft across its anchor", Handle::topLeft, {0.9, 0.9}, {0.8, 0.8, 0.1, 0.1}},
      {"move stays inside", Handle::move, {0.9, 0.9}, {0.4, 0.4, 0.6, 0.6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(CropEditing::drag(c.handle, std::nullopt, r, c.pointer, 1.5), c.expected);
  }
  // The result equals the move case above although the rectangle starts elsewhere, since a move
  // depends on size and pointer alone.
  expectRect(CropEditing::drag(Handle::move, std::nullopt, {0.5, 0.5, 0.6, 0.6}, {0.9, 0.9}, 1),
             {0.4, 0.4, 0.6, 0.6});
}

TEST(CropEditingDrag, CornerNearTheEdgeGrowsInward) {
  // Anchored at x 0.98 there is only 0.02 of room to the right.
  const Rect2D r{0.9, 0.2, 0.08, 0.3};
  const Rect2D got = CropEditing::drag(Handle::bottomLeft, std::nullopt, r, {1.0, 0.8}, 1);
  EXPECT_NEAR(got.x + got.width, 0.98, 1e-9);
  EXPECT_NEAR(got.width, 0.04, 1e-9);
  EXPECT_NEAR(got.y, 0.2, 1e-9);
}

TEST(CropEditingDrag, LockedAspectKeepsItsShape) {
  // 3:2 in a 3:2 frame is a square in unit coordinates.
  const Rect2D r{0.2, 0.2, 0.3, 0.3};
  for (Handle h : CropEditing::allHandles) {
    // A move returns before the aspect is applied, so it has no shape to check.
    if (h == Handle::move) continue;
    SCOPED_TRACE(static_cast<int>(h));
    const Rect2D got = CropEditing::drag(h, 1.5, r, {0.7, 0.9}, 1.5);
    EXPECT_NEAR(got.width, got.height, 1e-9);
    EXPECT_GE(got.x, 0);
    EXPECT_GE(got.y, 0);
    EXPECT_LE(got.x + got.width, 1 + 1e-12);
    EXPECT_LE(got.y + got.height, 1 + 1e-12);
  }
  // 16:9 in a 4:3 frame: width / height in unit coordinates is (16/9) / (4/3).
  const Rect2D wide = CropEditing::drag(Handle::bottomRight, 16.0 / 9, r, {0.9, 0.3}, 4.0 / 3);
  // The pointer is 0.7 across and 0.1 down from the anchor, so width leads and the height becomes
  // 0.7 / 1.333 = 0.525.
  EXPECT_NEAR(wide.width / wide.height, (16.0 / 9) / (4.0 / 3), 1e-9);
}

TEST(CropEditingConstrain, LockedGrowsToMinimumThenFits) {
  // At aspect 10 the height 0.01 asks for width 0.1; both are then scaled by 4 to bring the height
  // to 0.04.
  expectRect(CropEditing::constrain({0.1, 0.1, 0.04, 0.01}, 10.0), {0.1, 0.1, 0.4, 0.04});
  // Too wide for the frame: shrunk into it and moved inside.
  expectRect(CropEditing::constrain({0.5, 0.2, 2, 0.5}, 2.0), {0, 0.2, 1, 0.5});
  expectRect(CropEditing::constrain({0.9, -0.2, 0.5, 3}, std::nullopt), {0.5, 0, 0.5, 1});
}

TEST(CropEditingBeginCrop, DrawsFromTheStart) {
  expectRect(CropEditing::beginCrop({0.2, 0.3}, {0.6, 0.5}, std::nullopt, 1.5),
             {0.2, 0.3, 0.4, 0.2});
  // Drawn up and to the left of the start point.
  expectRect(CropEditing::beginCrop({0.6, 0.5}, {0.2, 0.3}, std::nullopt, 1.5),
             {0.2, 0.3, 0.4, 0.2});
  // The start is limited to (0, 1) before the drag, which leaves that corner fixed.
  expectRect(CropEditing::beginCrop({-1, 2}, {0.5, 0.5}, std::nullopt, 1), {0, 0.5, 0.5, 0.5});
}

TEST(CropEditing, NonFiniteInputStaysInsideTheFrame) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (Handle h : CropEditing::allHandles) {
    SCOPED_TRACE(static_cast<int>(h));
    for (std::optional<double> aspect : {std::optional<double>{}, std::optional<double>{nan},
                                         std::optional<double>{0.0}, std::optional<double>{1.5}}) {
      // The NaN frame aspect is read as 1e-4, so aspect 1.5 becomes 15000 and the locked edge and
      // corner drags end 1 wide and 1/15000 high; the minimum is checked on the width alone.
      const Rect2D got = CropEditing::drag(h, aspect, {nan, 0.2, 0.5, nan}, {nan, 0.5}, nan);
      for (double v : {got.x, got.y, got.width, got.height}) EXPECT_TRUE(std::isfinite(v));
      EXPECT_GE(got.width, CropEditing::minimumSize - 1e-12);
      EXPECT_LE(got.x + got.width, 1 + 1e-12);
    }
  }
}

TEST(CropEditing, NearlyFull) {
  // Exactly 0.01 and exactly 0.98 fall on the failing side, as the comparisons are strict.
  EXPECT_FALSE(CropEditing::isNearlyFull({0.01, 0, 0.99, 1}));
  EXPECT_TRUE(CropEditing::isNearlyFull({0.005, 0.005, 0.99, 0.99}));
  EXPECT_FALSE(CropEditing::isNearlyFull({0, 0, 0.98, 1}));
}

}  // namespace
}  // namespace zelto
