/*
 * Checks the shared spaces, the conversion between them and the refusal of unusable profiles,
 * running real Little CMS transforms and comparing floats within a tolerance.
 */
#include "platform/color/color_space.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

TEST(ColorSpaceTest, NamedSpacesCarryProfilesAndConvert) {
  auto s = ColorSpace::sRGB();
  ASSERT_TRUE(s->iccData());
  // Compares pointers, not contents: both calls must return one object.
  EXPECT_EQ(s, ColorSpace::sRGB());
  EXPECT_NE(ColorSpace::fromICC(*ColorSpace::displayP3()->iccData()), nullptr);
  EXPECT_FALSE(ColorSpace::named("device")->iccData());
  EXPECT_EQ(displayColorSpace(), s);

  // sRGB to itself is the identity; pure sRGB red is inside P3 with green and blue > 0.
  ColorTransform::Step id[] = {{s}, {s}};
  auto t = ColorTransform::create(id);
  ASSERT_TRUE(t);
  auto same = t->convert(std::vector<float>{0.25f, 0.5f, 0.75f});
  EXPECT_NEAR(same[0], 0.25f, 1e-3);
  EXPECT_NEAR(same[2], 0.75f, 1e-3);
  ColorTransform::Step toP3[] = {{s}, {ColorSpace::displayP3()}};
  auto red = ColorTransform::create(toP3)->convert(std::vector<float>{1, 0, 0});
  EXPECT_NEAR(red[0], 0.9175, 2e-3);
  EXPECT_NEAR(red[1], 0.200, 5e-3);
}

TEST(ColorSpaceTest, RefusesWhatLittleCmsCannotOpen) {
  // Longer than the 128-byte ICC header, so the refusal comes from the content, not from a short
  // buffer.
  std::vector<std::uint8_t> junk(200, 7);
  EXPECT_EQ(ColorSpace::fromICC(junk), nullptr);
  // The first step is usable, so the null result comes from the second, which has a name but no
  // ICC data.
  ColorTransform::Step steps[] = {{ColorSpace::sRGB()}, {ColorSpace::named("x")}};
  EXPECT_EQ(ColorTransform::create(steps), nullptr);
}

}  // namespace
}  // namespace zelto
