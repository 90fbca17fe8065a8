/*
 * Pins the rules of the RAW value types with small literal inputs whose expected results can be
 * worked out by hand. The mosaic tests build a RawMosaic from a designated initialiser and check
 * what it derives for members left out, then the black levels and multipliers computed from it.
 * The other tests cover orientation codes, error equality and text, and file tags.
 */
#include "raw/raw_types.h"

#include <gtest/gtest.h>

#include "raw/raw_decoder.h"

namespace zelto {
namespace {

TEST(ImageOrientation, LibRawFlipTableAndQuarterTurns) {
  // Indexed by flip modulo 8, so 8 to 15 repeat the first eight: flip 14 reads entry 6 and expects
  // code 6.
  const std::int64_t exif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  for (std::int64_t flip = 0; flip < 16; ++flip) {
    SCOPED_TRACE(flip);
    EXPECT_EQ(ImageOrientation::fromLibRawFlip(flip), exif[flip % 8]);
  }
  for (std::int64_t code = 1; code <= 8; ++code) {
    EXPECT_EQ(ImageOrientation::swapsDimensions(code), code >= 5) << code;
  }
}

TEST(RawMosaic, InitialiserDefaults) {
  // libRawCFA and nominalWhiteLevel are left out on purpose: they must fall back to cfa and
  // whiteLevel.
  const RawMosaic bayer({.isBayer = true, .width = 2, .height = 1, .pixels = {1, 2},
                         .cfa = {0, 1, 1, 2}, .whiteLevel = 4095});
  EXPECT_EQ(bayer.pattern, RawMosaic::Pattern::bayer);
  EXPECT_EQ(bayer.libRawCFA, (std::vector<std::uint8_t>{0, 1, 1, 2}));
  EXPECT_EQ(bayer.nominalWhiteLevel, 4095);
  EXPECT_TRUE(bayer.isUsable());

  // Explicit values must survive the defaults; here the second green is 3 in libRawCFA but 1 in
  // cfa.
  const RawMosaic given({.isBayer = true, .cfa = {0, 1, 1, 2}, .libRawCFA = {0, 1, 3, 2},
                         .whiteLevel = 4000, .nominalWhiteLevel = 4095});
  EXPECT_EQ(given.libRawCFA, (std::vector<std::uint8_t>{0, 1, 3, 2}));
  EXPECT_EQ(given.nominalWhiteLevel, 4095);
  EXPECT_FALSE(given.isUsable()) << "no pixels";

  const RawMosaic none({.isBayer = false, .width = 4, .height = 4, .pixels = {1}});
  EXPECT_FALSE(none.pattern.has_value());
  EXPECT_FALSE(none.isUsable());
  EXPECT_FALSE(RawMosaic().isUsable());
  EXPECT_EQ(RawMosaic().meanBlackLevel(), 0);
}

TEST(RawMosaic, MeanBlackLevelFollowsThePattern) {
  // (3 × 512 + 516) / 4 = 513.
  const RawMosaic bayer({.isBayer = true, .blackLevel = {512, 512, 512, 516}});
  EXPECT_EQ(bayer.meanBlackLevel(), 513);
  std::vector<float> six(36, 256);
  six[0] = 292;  // mean 257
  // The four levels of 1000 are a decoy: with the xtrans pattern the mean must come from the 36
  // cells of blackLevel6.
  const RawMosaic xtrans({.pattern = RawMosaic::Pattern::xtrans, .blackLevel6 = six,
                          .blackLevel = {1000, 1000, 1000, 1000}});
  EXPECT_EQ(xtrans.meanBlackLevel(), 257);
}

TEST(RawMosaic, NormalizedAndCellMultipliers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> in, out;
  };
  // The smallest multiplier becomes 1, whichever colour it is: {2, 4, 8, 6} is divided by 2, not
  // by its green 4. Zero, NaN and absent entries count as missing.
  const Case cases[] = {
      {{2.0f, 1.0f, 1.5f, 0}, {2.0f, 1.0f, 1.5f, 1.0f}},
      {{2.0f, 0, 1.5f, 0}, {2.0f, 1.0f, 1.5f, 1.0f}},  // green forced to 1 first
      {{0, 0, 0, 0}, {1, 1, 1, 1}},
      {{4, 2, 3}, {2, 1, 1.5f, 1}},  // padded, second green from green
      {{}, {1, 1, 1, 1}},
      {{nan, 1, 1, 1}, {1, 1, 1, 1}},
      {{2, 4, 8, 6}, {1, 2, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(RawMosaic({.cameraMultipliers = c.in}).normalizedCameraMultipliers(), c.out);
  }
  // {4, 2, 3, 2} normalises to {2, 1, 1.5, 1}; listed cell by cell, blue's 1.5 moves to the end.
  const RawMosaic rggb({.isBayer = true, .cfa = {0, 1, 1, 2}, .libRawCFA = {0, 1, 3, 2},
                        .cameraMultipliers = {4, 2, 3, 2}});
  EXPECT_EQ(rggb.cfaMultipliers(), (std::vector<float>{2, 1, 1, 1.5f}));
}

TEST(RawError, EqualityAndDescription) {
  const auto a = RawError::openFailed(-2, "Unsupported file format or not RAW file", "/x/a.nef");
  const auto b = RawError::openFailed(-2, "Unsupported file format or not RAW file", "/y/b.nef");
  EXPECT_EQ(a, b) << "the path is not part of equality";
  // Only the kind of failure differs here, and only the code in the next check.
  EXPECT_FALSE(a == RawError::unpackFailed(-2, a.message, a.path));
  EXPECT_FALSE(a == RawError::openFailed(-1, a.message, a.path));
  EXPECT_EQ(RawError::noPreview("/a"), RawError::noPreview("/b"));
  EXPECT_STREQ(a.what(), "could not open \"/x/a.nef\": Unsupported file format or not RAW file (code -2)");
  EXPECT_STREQ(RawError::noPreview("/a.cr2").what(), "\"/a.cr2\" holds no usable embedded preview");
}

TEST(RawFileTag, ExtensionRules) {
  struct Case {
    const char* file;
    const char* tag;
  };
  // Five characters pass and six do not; a dot in a directory name starts no extension.
  const Case cases[] = {
      {"IMG_1.CR3", "cr3"},     {"/a/b.NEF", "nef"},       {"x.dng", "dng"},
      {"x.12345", "12345"},     {"x.abcdef", "other"},     {"x.\xc3\x86rw", "other"},
      {"x.c-r", "other"},       {"noext", "other"},        {"/dir.d/file", "other"},
      {"trailing.", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(rawFileTag(c.file), c.tag);
  }
}

}  // namespace
}  // namespace zelto
