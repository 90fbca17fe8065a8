/*
 * Builds small TIFF-based DNG files in memory and checks the lens profile LensDNG reads from the
 * opcode list in them. The first test runs a table of lists, good and malformed, through dngWith,
 * once per byte order, and compares each part of the profile with the expected one. The second
 * fixes where a list may sit in the chain of directories, and covers input that is not a TIFF, a
 * real file and a missing one. Nothing is shared between the tests but dngWith.
 */
#include "profiles/lens_dng.h"

#include <cmath>

#include <gtest/gtest.h>

#include "profiles/testing/tiff_builder.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using testing::OpcodeListBuilder;
using testing::TiffBuilder;

// Puts the list in directory 0 under tag 51022 with its byte length as the count, so a cut list
// yields a well-formed TIFF around a broken list.
std::string dngWith(const std::string& list, bool little = true) {
  TiffBuilder t(little, TiffBuilder::tiffMagic);
  t.addNumbers(0, 256, 4, {8});
  t.addRaw(0, 51022, 7, static_cast<std::uint32_t>(list.size()), list);
  return t.build();
}

TEST(LensDNG, OpcodeLists) {
  const double nan = std::nan("");
  // A row with nullopt in all four parts expects no profile at all. Red and blue must be set
  // together, because the loop dereferences blue whenever red is present.
  struct Case {
    const char* name;
    std::function<std::string()> list;
    std::optional<std::vector<float>> distortion, vignetting, red, blue;
  };
  const Case cases[] = {
      {"vignette",
       [] { OpcodeListBuilder b; b.fixVignetteRadial({0.1, -0.2, 0.3, 0, 0}); return b.build(); },
       std::nullopt, std::vector<float>{0.1f, -0.2f, 0.3f, 0, 0}, std::nullopt, std::nullopt},
      {"vignette with short parameters",
       [] { OpcodeListBuilder b; b.fixVignetteRadial({0.1, -0.2, 0.3, 0, 0}, 48); return b.build(); },
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"warp of one plane",
       [] { OpcodeListBuilder b; b.warpRectilinear({{1, 0.01, 0, 0}}); return b.build(); },
       std::vector<float>{1, 0.01f, 0, 0}, std::nullopt, std::nullopt, std::nullopt},
      {"three identical planes",
       [] { OpcodeListBuilder b; b.warpRectilinear({{1, 0.02, 0, 0}, {1, 0.02, 0, 0}, {1, 0.02, 0, 0}}); return b.build(); },
       std::vector<float>{1, 0.02f, 0, 0}, std::nullopt, std::nullopt, std::nullopt},
      {"three planes with colour fringes",
       [] { OpcodeListBuilder b; b.warpRectilinear({{1.001, 0, 0, 0}, {1, 0, 0, 0}, {0.999, 0, 0, 0}}); return b.build(); },
       std::vector<float>{1, 0, 0, 0}, std::nullopt, std::vector<float>{1.001f, 0, 0}, std::vector<float>{0.999f, 0, 0}},
      {"five planes ignored, later vignette read",
       [] {
         // A warp with an unsupported plane count is skipped and reading goes on, so the vignette
         // after it still counts. The NaN row below expects the opposite.
         OpcodeListBuilder b;
         b.warpRectilinear(std::vector<std::vector<double>>(5, {1, 0, 0, 0}));
         b.fixVignetteRadial({0.5, 0, 0, 0, 0});
         return b.build();
       },
       std::nullopt, std::vector<float>{0.5f, 0, 0, 0, 0}, std::nullopt, std::nullopt},
      {"warp one byte short ignored",
       [] { OpcodeListBuilder b; b.warpRectilinear({{1, 0, 0, 0}}, -1); return b.build(); },
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"NaN plane ends the list",
       [&] {
         // What came before the bad warp is kept: the result is 0.1, and neither a distortion nor
         // the later 0.9 may appear.
         OpcodeListBuilder b;
         b.fixVignetteRadial({0.1, 0, 0, 0, 0});
         b.warpRectilinear({{nan, 0, 0, 0}});
         b.fixVignetteRadial({0.9, 0, 0, 0, 0});
         return b.build();
       },
       std::nullopt, std::vector<float>{0.1f, 0, 0, 0, 0}, std::nullopt, std::nullopt},
      {"vignette beyond the float range",
       [] { OpcodeListBuilder b; b.fixVignetteRadial({1e300, 0, 0, 0, 0}); return b.build(); },
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"warp beyond the float range ends the list",
       [] {
         // 1e39 is a finite double but lies above the largest 32-bit float, about 3.4e38, so a
         // finiteness test on the double alone would let it through.
         OpcodeListBuilder b;
         b.fixVignetteRadial({0.1, 0, 0, 0, 0});
         b.warpRectilinear({{1e39, 0, 0, 0}});
         return b.build();
       },
       std::nullopt, std::vector<float>{0.1f, 0, 0, 0, 0}, std::nullopt, std::nullopt},
      {"zero reference plane ends the list",
       [] { OpcodeListBuilder b; b.warpRectilinear({{1.001, 0, 0, 0}, {0, 0, 0, 0}, {0.999, 0, 0, 0}}); return b.build(); },
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"finite planes whose ratio overflows",
       [] { OpcodeListBuilder b; b.warpRectilinear({{3e38, 3e38, 0, 0}, {1e-30, 0, 0, 0}, {1, 0, 0, 0}}); return b.build(); },
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"count 1001",
       [] { OpcodeListBuilder b; b.fixVignetteRadial({0.1, 0, 0, 0, 0}); return b.build(1001); },
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"count beyond the opcodes present",
       [] { OpcodeListBuilder b; b.fixVignetteRadial({0.1, 0, 0, 0, 0}); return b.build(7); },
       std::nullopt, std::vector<float>{0.1f, 0, 0, 0, 0}, std::nullopt, std::nullopt},
      {"parameter length past the end",
       [] { OpcodeListBuilder b; b.fixVignetteRadial({0.1, 0, 0, 0, 0}); std::string s = b.build(); s.resize(s.size() - 1); return s; },
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // list() takes no byte order, so the opcode bytes are the same in both runs and just the TIFF
    // around them changes. The expected values must not depend on it.
    for (bool little : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (little ? " II" : " MM"));
      const std::optional<LensProfile> p = LensDNG::profile(dngWith(c.list(), little));
      const bool expected = c.distortion || c.vignetting || c.red;
      // ASSERT leaves the whole test at the first mismatch, so later rows do not run. The next
      // line then handles rows where no profile was expected.
      ASSERT_EQ(p.has_value(), expected);
      if (!p) continue;
      EXPECT_EQ(p->source, LensProfile::Source::dng);
      EXPECT_EQ(p->lensModel, "Embedded DNG opcodes");
      EXPECT_EQ(p->distortion.has_value(), c.distortion.has_value());
      if (c.distortion) {
        // An exact comparison works because the expected numbers are the plane's own doubles
        // narrowed to float. With three differing planes the middle one is the distortion.
        EXPECT_EQ(p->distortion->k, *c.distortion);
      }
      EXPECT_EQ(p->vignetting.has_value(), c.vignetting.has_value());
      if (c.vignetting) {
        EXPECT_EQ(p->vignetting->k, *c.vignetting);
      }
      EXPECT_EQ(p->tca.has_value(), c.red.has_value());
      if (c.red) {
        // Each colour has three terms where a plane has four. Planes starting 1.001, 1 and 0.999
        // give red 1.001 and blue 0.999; the tolerance of 1e-5 allows for rounding yet is a
        // hundredth of that 0.001 fringe.
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(p->tca->red[i], (*c.red)[i], 1e-5f);
          EXPECT_NEAR(p->tca->blue[i], (*c.blue)[i], 1e-5f);
        }
      }
    }
  }
}

TEST(LensDNG, FindsListsInIFD0AndSubIFDsOnly) {
  OpcodeListBuilder b;
  b.fixVignetteRadial({0.2, 0, 0, 0, 0});
  const std::string list = b.build();
  {
    TiffBuilder t(false, TiffBuilder::tiffMagic);
    const int sub = t.addIFD();
    t.addRaw(sub, 51022, 1, static_cast<std::uint32_t>(list.size()), list);
    t.addSubIFDs({sub});
    EXPECT_TRUE(LensDNG::profile(std::string_view(t.build())));
  }
  {
    // The same list in a directory reached through the next link must give nothing, although the
    // entry itself is as valid as in the block above.
    TiffBuilder t(true, TiffBuilder::tiffMagic);
    const int next = t.addIFD();
    t.addRaw(next, 51022, 1, static_cast<std::uint32_t>(list.size()), list);
    t.linkNext(next);
    EXPECT_FALSE(LensDNG::profile(std::string_view(t.build())));
  }
  EXPECT_FALSE(LensDNG::profile(std::string_view("not a tiff at all")));

  TempDir dir;
  writeTestFile(dir.path() / "a.dng", dngWith(list));
  EXPECT_TRUE(LensDNG::profileOfFile(dir.path() / "a.dng"));
  // A file that cannot be read gives an empty result; an exception here would fail the test.
  EXPECT_FALSE(LensDNG::profileOfFile(dir.path() / "missing.dng"));
}

}  // namespace
}  // namespace zelto
