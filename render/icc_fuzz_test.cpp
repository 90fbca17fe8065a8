// Mutated ICC profiles: the matrix/TRC reader gives nothing or a profile the
// view pass can invert (finite colorants, an invertible matrix, curves that
// rise over 0..1 with a finite break value), and Little CMS opens or refuses
// the same bytes without harm.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/color/color_space.h"
#include "render/display_transform.h"
#include "render/icc_profile.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

double iccFuzzCurveAt(const ParametricCurve& c, double x) {
  if (x < c.d) return c.c * x + c.f;
  return std::pow(std::max(c.a * x + c.b, 0.0), c.g) + c.e;
}

std::string iccFuzzSeed(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ICCFuzz, MutatedProfilesGiveUsableCurvesOrNothing) {
  const double p3[6] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
  const double d65[2] = {0.3127, 0.3290};
  const double gamma22[] = {2.2};
  const double rec709[] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
  const std::vector<std::string> seeds = {
      iccFuzzSeed(*ColorSpace::sRGB()->iccData()),
      iccFuzzSeed(*ColorSpace::displayP3()->iccData()),
      iccFuzzSeed(*ColorSpace::adobeRGB()->iccData()),
      iccFuzzSeed(makeMatrixTRCProfile(p3, d65, 0, gamma22, "gamma 2.2")),
      iccFuzzSeed(makeMatrixTRCProfile(p3, d65, 3, rec709, "709")),
  };
  fuzz::run("icc", seeds, 1500, [](const std::string& in) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
    if (const std::optional<ICCMatrixTRC> m = ICCMatrixTRC::parse(bytes)) {
      for (const auto& row : m->colorants)
        for (double v : row) EXPECT_TRUE(std::isfinite(v));
      for (const ParametricCurve& c : m->curves) {
        EXPECT_TRUE(std::isfinite(curveBreakValue(c)));
        double before = iccFuzzCurveAt(c, 0);
        for (int i = 1; i <= 256; ++i) {
          const double y = iccFuzzCurveAt(c, i / 256.0);
          ASSERT_TRUE(std::isfinite(y)) << i;
          ASSERT_GE(y, before - 1e-4) << "falls at " << i << "/256";
          before = y;
        }
      }
      (void)sRGBToDisplayMatrix(*m);
    }
    (void)ColorSpace::fromICC(bytes);  // Little CMS opens or refuses it
  });
}

}  // namespace
}  // namespace zelto
