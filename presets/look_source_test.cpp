/*
 * Tests rendition sizing, the clipping shares, and decoding and rendering of real and generated
 * RAW files. The sizing and clipping tests are plain arithmetic; the others go through
 * LookSource::make and so share one engine within the process. Generated files live in temporary
 * directories, while the camera file is read from a fixed system path.
 */
#include "presets/look_source.h"

#include <gtest/gtest.h>

#include "raw/libraw_decoder.h"
#include "raw/testing/edge_frame.h"
#include "raw/testing/tiff_writer.h"
#include "render/render_engine.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// The tests that open this file need it installed; without it make throws and they fail.
const std::filesystem::path cr2 = "/usr/share/doc/rawtran/IMG_5952.CR2";

TEST(LookSource, RenditionSizesTruncateEachSideAndKeepAtLeastOnePixel) {
  struct Case {
    std::int64_t w, h, length, W, H;
  };
  // The cases cover landscape, portrait, a short side that truncates to 0 and is raised to 1, a
  // long side that rounds down to 223, and a preview size: 2336 × 560 / 3504 is 373.3, so 373.
  for (const Case c : {Case{6000, 4000, 224, 224, 149}, Case{4000, 6000, 224, 149, 224},
                       Case{10000, 20, 224, 224, 1}, Case{1077, 718, 224, 223, 149}, Case{3504, 2336, 560, 560, 373}}) {
    const auto size = renditionSize(c.w, c.h, c.length);
    ASSERT_TRUE(size) << c.w << "x" << c.h;
    EXPECT_EQ(*size, std::pair(c.W, c.H)) << c.w << "x" << c.h;
  }
  EXPECT_FALSE(renditionSize(0, 718, 224));
  EXPECT_FALSE(renditionSize(1077, 0, 224));
}

TEST(LookSource, MagicBaselineCountsClippedShares) {
  LookStats stats;
  stats.luma.assign(256, 0);
  // The bins add up to 100 pixels. Bins 250 and 255 give 5 / 100 and bins 0 and 3 give 2 / 100,
  // which tests both ends of each clipped range.
  stats.luma[128] = 93;
  stats.luma[250] = 2;
  stats.luma[255] = 3;
  stats.luma[0] = 1;
  stats.luma[3] = 1;
  stats.pixelCount = 100;
  EXPECT_EQ(magicBaselineSuggestion(stats), AutoEdit::suggestion(stats.luma, 0.05, 0.02));
  LookStats one = stats;
  one.pixelCount = 1;  // below 2: the counts are divided by 1
  EXPECT_EQ(magicBaselineSuggestion(one), AutoEdit::suggestion(stats.luma, 5, 2));
}

TEST(LookSource, RendersTheCR2AndASmallDNGOnOneSharedEngine) {
  const auto first = LookSource::make(cr2);
  const std::optional<Rendition> r = first->render(EditRecipe{}, 224);
  ASSERT_TRUE(r);
  // The CR2's output size scales to just under 224 and truncates, as 1077 × 718 does.
  EXPECT_EQ(r->width, 223);
  EXPECT_EQ(r->height, 149);
  EXPECT_EQ(r->pixels.size(), static_cast<std::size_t>(r->width * r->height * 4)) << "rows packed";
  const LookStats stats = measureRendition(*r);
  EXPECT_EQ(stats.pixelCount, r->width * r->height);

  TempDir dir;
  DngOptions o;
  // Chosen to reproduce the same rounding as the camera file: the factor 224 / 1077 falls slightly
  // short, so the width is 223.
  o.width = 1077;
  o.height = 718;
  writeTestFile(dir.path() / "wide.dng", makeDng(o));
  const auto second = LookSource::make(dir.path() / "wide.dng");
  const std::optional<Rendition> d = second->render(EditRecipe{}, 224);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->width, 223);
  EXPECT_EQ(d->height, 149);
  // Compares pointers: both calls must return the same engine object.
  EXPECT_EQ(LookSource::sharedEngine(), LookSource::sharedEngine());

  EditRecipe noArea;
  // The crop's width and height are zero, so render gives up before it makes a target texture.
  noArea.geometry.crop = {0.5f, 0.5f, 0.0f, 0.0f};
  EXPECT_FALSE(second->render(noArea, 224)) << "a crop without area renders nothing";
}

TEST(LookSource, TheWorkingCopyLooksAsTheFullSourceDoes) {
  const auto reduced = LookSource::make(cr2);
  const std::shared_ptr<RenderEngine> engine = LookSource::sharedEngine();
  ASSERT_TRUE(engine);
  // Built through the constructor to bypass the reduction. No size is passed, so the texture's own
  // is used. The demosaic quality matches that of make, which leaves the reduction as the
  // difference under test.
  const LookSource full(engine, engine->makeSource(LibRawDecoder{}.mosaic(cr2), DemosaicQuality::fast).texture);
  for (const std::int64_t length : {224, 560}) {
    const std::optional<Rendition> a = reduced->render(EditRecipe{}, length);
    const std::optional<Rendition> b = full.render(EditRecipe{}, length);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(std::pair(a->width, a->height), std::pair(b->width, b->height));
    double difference = 0, meanA = 0, meanB = 0;
    for (std::size_t i = 0; i < a->pixels.size(); ++i) {
      if (i % 4 == 3) continue;  // alpha
      // The bytes are promoted to int before subtracting, so the difference can go negative and
      // abs works as intended.
      difference += std::abs(a->pixels[i] - b->pixels[i]);
      meanA += a->pixels[i];
      meanB += b->pixels[i];
    }
    // Three of every four bytes are colour: 132908 bytes at 223 × 149 leave 99681 samples.
    const double n = static_cast<double>(a->pixels.size()) * 3 / 4;
    EXPECT_LT(difference / n, 4) << length << " px: pixels differ by sampling only";
    // Comparing the means catches a small overall shift in brightness that the looser per-pixel
    // limit above would let through.
    EXPECT_NEAR(meanA / n, meanB / n, 1.5) << length << " px: the same exposure and colour";
    const LookStats sa = measureRendition(*a), sb = measureRendition(*b);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sa.meanLinear[k], sb.meanLinear[k], 0.005) << length << " channel " << k;
    EXPECT_NEAR(magicBaselineSuggestion(sa).exposure, magicBaselineSuggestion(sb).exposure, 0.05) << length;
  }
}

TEST(LookSource, AKeystonedRecipeIsMeasuredOnThePhotoAlone) {
  TempDir dir;
  writeTestFile(dir.path() / "framed.dng", edgeFramedDng(240, 160));
  const auto source = LookSource::make(dir.path() / "framed.dng");
  EditRecipe upright = EditRecipe::defaultRecipe();
  upright.geometry.perspective = {5, 25};  // the full frame kept, as a reference photo's recipe may be
  const std::optional<Rendition> r = source->render(upright, 240);
  ASSERT_TRUE(r);
  // The share must be exactly 0, so a single bright pixel from the frame's edge fails the test.
  // This guards the geometry adjustment at the start of render.
  EXPECT_EQ(brightShare(r->pixels, r->width, r->height), 0) << "the edge was stretched into the empty corners";
}

TEST(LookSource, AMissingOrUndecodableFileIsNotMeasured) {
  TempDir dir;
  writeTestFile(dir.path() / "not.dng", "not a raw file at all");
  // Any exception type is accepted, because make passes the decoder's errors on unchanged.
  // measurePhoto turns the same failure into an empty result, so one bad file does not stop a
  // batch.
  EXPECT_ANY_THROW(LookSource::make(dir.path() / "missing.CR2"));
  EXPECT_FALSE(measurePhoto(dir.path() / "missing.CR2"));
  EXPECT_FALSE(measurePhoto(dir.path() / "not.dng"));
}

}  // namespace
}  // namespace zelto
