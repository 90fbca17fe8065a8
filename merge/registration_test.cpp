/*
 * Builds pairs of synthetic textured pyramids related by a known motion and checks that
 * Registration::align recovers it. Both frames sample the same texture function, one directly and
 * one through the motion, so the expected transform is known rather than estimated. Shift and
 * angle are read back from the returned matrix in sensor pixels and degrees.
 */
#include "merge/registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "merge/merge_test_support.h"

namespace zelto {
namespace {

constexpr double pi = std::numbers::pi;

// A textured thumbnail of a W × H frame at `block`, the scene seen through
// `motion` (reference normalised → this frame normalised).
std::vector<PyramidLevel> texturedPyramid(std::int64_t W, std::int64_t H, std::int64_t block,
                                          const MergeMatrix& motion) {
  std::int64_t w = W / block, h = H / block;
  std::vector<float> img(static_cast<std::size_t>(w * h)), wgt(img.size(), 1);
  // The map runs backwards, from this frame's pixel to the reference position, so each output
  // pixel gets exactly one value.
  HomographyMap back(*motion.inverse(), W, H);
  for (std::int64_t j = 0; j < h; ++j) {
    for (std::int64_t i = 0; i < w; ++i) {
      // Block centre in sensor pixels: with block 4, pixel 0 covers samples 0 to 3 and sits at
      // 1.5.
      double x = (static_cast<double>(i) + 0.5) * static_cast<double>(block) - 0.5;
      double y = (static_cast<double>(j) + 0.5) * static_cast<double>(block) - 0.5;
      double u = x, v = y;
      back.map(x, y, u, v);
      img[static_cast<std::size_t>(j * w + i)] = static_cast<float>(std::sqrt(testing::texture(u / static_cast<double>(block), v / static_cast<double>(block))));
    }
  }
  return Registration::pyramid(img, wgt, w, h, 20, static_cast<double>(block));
}

// Shifts are given in sensor pixels and divided by half the longer side: 40.5 at 800 × 600 becomes
// 0.10125, inside the 0.15 search limit.
MergeMatrix motion(double dx, double dy, double degrees, std::int64_t W, std::int64_t H) {
  double S = static_cast<double>(std::max(W, H)) / 2, a = degrees * pi / 180;
  return {{std::cos(a), -std::sin(a), dx / S, std::sin(a), std::cos(a), dy / S, 0, 0, 1}};
}

TEST(Registration, RecoversKnownMotions) {
  const std::int64_t W = 800, H = 600;
  struct Case {
    const char* name;
    std::int64_t block;
    double dx, dy, degrees;
    Registration::Model model;
  } cases[] = {
      {"identity", 4, 0, 0, 0, Registration::Model::translation},
      {"sub-pixel shift", 4, 3.3, -2.6, 0, Registration::Model::translation},
      {"large shift", 4, 40.5, 21.25, 0, Registration::Model::translation},
      {"rotation", 4, 5.2, 1.7, 0.8, Registration::Model::rotation},
      {"coarse blocks", 12, 7.5, -4.5, 0.4, Registration::Model::rotation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = texturedPyramid(W, H, c.block, MergeMatrix::identity());
    auto b = texturedPyramid(W, H, c.block, motion(c.dx, c.dy, c.degrees, W, H));
    auto r = Registration::align(a, b, W, H, c.model, MergeMatrix::identity(), true, 0.15, 0.15);
    // Half of W, undoing the division in motion(); it has to follow any change to W.
    double S = 400;
    EXPECT_NEAR(r.transform[2] * S, c.dx, 0.05);
    EXPECT_NEAR(r.transform[5] * S, c.dy, 0.05);
    EXPECT_NEAR(std::atan2(r.transform[3], r.transform[0]) * 180 / pi, c.degrees, 0.01);
    EXPECT_GT(r.coverage, 0.8);
  }
}

}  // namespace
}  // namespace zelto
