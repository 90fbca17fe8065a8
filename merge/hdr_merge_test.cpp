/*
 * Checks the merge against rendered mosaics whose radiance, motion and exposure are known, so
 * expectations are numbers derived from the scene. bracket renders three exposures of one scene
 * with motion between them, while quickMerge uses tiny flat frames with alignment and measurement
 * off to expose the reference choice and ratios. checkSyntheticMerge decodes the written file and
 * compares it with the scene function pixel by pixel. Other tests call the helper functions
 * directly, provoke failures and cancellation and then look for leftover files, or start from DNG
 * files on disk.
 */
#include "merge/hdr_merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "merge/merge_dialog.h"
#include "merge/merge_test_support.h"
#include "merge/merge_tool_support.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing::frameOf;
using testing::renderMosaic;
using testing::SceneOptions;

// Builds the transform in the units merge reports from: lengths are divided by half the long edge.
// For a 120-pixel width S is 60, so a shift of 1.3 pixels is stored as 0.0217. The image centre
// lands exactly dx, dy away from itself, which is what shiftX and shiftY should return.
MergeMatrix shiftRotate(double dx, double dy, double degrees, std::int64_t W, std::int64_t H) {
  double S = static_cast<double>(std::max(W, H)) / 2, a = degrees * std::numbers::pi / 180;
  return {{std::cos(a), -std::sin(a), dx / S, std::sin(a), std::cos(a), dy / S, 0, 0, 1}};
}

// A textured scene with a highlight disc (radiance 3) and a spot of
// radiance 10 that clips in every frame of a 1/4 … 4 bracket.
// `coarse` scales the texture up for the X-Trans filters, which blur the
// finest features of 4 pixels.
double bracketScene(double x, double y, double coarse = 1) {
  double r = testing::texture(x / coarse, y / coarse);
  // The discs ignore `coarse`, so they keep their place and size at every scale. Radiance 3 clips
  // at ratios 1 and 4 but reads 0.75 at ratio 1/4; radiance 10 still reads 2.5 there and clips.
  if (std::hypot(x - 30, y - 30) < 7) r = 3;
  if (std::hypot(x - 90, y - 60) < 4) r = 10;
  return r;
}

struct Bracket {
  std::vector<MergeFrame> frames;
  std::int64_t W, H;
};

Bracket bracket(bool xtrans, std::int64_t W, std::int64_t H, bool movingPatch) {
  Bracket b{{}, W, H};
  const double ratios[] = {1, 4, 0.25};
  // The shutters follow the ratios exactly, so the capture settings and the pixels tell the same
  // story. Frame 0 has the middle exposure and thus becomes the reference, which is why its motion
  // is the identity.
  const double shutters[] = {0.01, 0.04, 0.0025};
  const MergeMatrix motion[] = {MergeMatrix::identity(), shiftRotate(1.3, -0.7, 0.3, W, H),
                                shiftRotate(-0.6, 1.1, -0.2, W, H)};
  for (int i = 0; i < 3; ++i) {
    SceneOptions o;
    o.width = W;
    o.height = H;
    o.xtrans = xtrans;
    o.ratio = ratios[i];
    o.homography = motion[i];
    double coarse = xtrans ? 3 : 1;
    testing::Scene scene = [=](double x, double y, int) {
      // Only the darkest frame sees the patch, as if a subject had moved. Its 0.02 contradicts the
      // reference, so the merge has to reject that frame there to recover the scene.
      bool patch = movingPatch && i == 2 && x > 70 && x < 82 && y > 20 && y < 32;
      return patch ? 0.02 : bracketScene(x, y, coarse);
    };
    b.frames.push_back(frameOf("frame" + std::to_string(i), renderMosaic(scene, o), {shutters[i], 100, 8}));
  }
  return b;
}

TEST(HDRMerge, ChecksTheFrameCountBeforeReadingAnything) {
  TempDir dir;
  int loads = 0;
  MergeFrame counted;
  counted.name = "x";
  // Counts before it throws, so even a load that ends in an error is noticed.
  counted.load = [&]() -> RawMosaic {
    ++loads;
    throw RawError::openFailed(-1, "missing", "/x");
  };
  std::vector<MergeProgress> seen;
  auto control = MergeControl::make([&](const MergeProgress& p) { seen.push_back(p); });
  try {
    HDRMerge::merge({counted}, {}, (dir.path() / "o.dng").string(), *control);
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_EQ(e, MergeError::needTwoFrames());
  }
  try {
    HDRMerge::merge(std::vector<MergeFrame>(17, counted), {}, (dir.path() / "o.dng").string(), *control);
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_STREQ(e.what(), "These photos cannot be combined: at most 16 exposures");
  }
  // Both refusals must happen before any frame is loaded and before the first progress report.
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(seen.empty());
  // A decoder error passes unchanged, and nothing is written.
  EXPECT_THROW(HDRMerge::merge({counted, counted}, {}, (dir.path() / "o.dng").string(), *control), RawError);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(HDRMerge, RefusesPlaceholderMosaics) {
  TempDir dir;
  // Sets only size, make and model and no pixel data. The names matter because the expected
  // message repeats them.
  RawMosaic placeholder(RawMosaic::Init{.width = 32, .height = 32, .make = "Sigma", .model = "SD14"});
  auto control = MergeControl::make();
  try {
    HDRMerge::merge({frameOf("a", placeholder), frameOf("b", placeholder)}, {}, (dir.path() / "o.dng").string(),
                    *control);
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_STREQ(e.what(), "Unsupported photo: Sigma SD14: only Bayer and X-Trans RAW files can be merged");
  }
}

TEST(HDRMerge, ExposureValuesTreatNonFiniteAsAbsent) {
  // ISO and aperture of 0 both drop out, leaving the shutter untouched by arithmetic, so exact
  // equality holds.
  EXPECT_EQ(HDRMerge::exposureValue({0.01, 0, 0}), 0.01);
  EXPECT_FALSE(HDRMerge::exposureValue({0, 100, 8}));
  EXPECT_FALSE(HDRMerge::exposureValue({std::nan(""), 100, 8}));
  EXPECT_EQ(HDRMerge::exposureValue({0.01, std::nan(""), 0}), 0.01);
  // ISO 200 doubles the value and f/2 divides it by 4, which gives 0.005.
  EXPECT_DOUBLE_EQ(*HDRMerge::exposureValue({0.01, 200, 2}), 0.01 * 2 / 4);
}

// Small flat frames merged without alignment or measurement, to read the
// reference choice and ratios.
HDRResult quickMerge(const std::vector<FrameExposure>& exposures, HDROptions options, const fs::path& out,
                     std::vector<float> multipliers = {1, 1, 1, 1}) {
  std::vector<MergeFrame> frames;
  for (std::size_t i = 0; i < exposures.size(); ++i) {
    SceneOptions o;
    o.width = 24;
    o.height = 16;
    // Each frame gets the same pixels whatever its declared exposure. A measurement would find a
    // ratio near 1, so it must stay off for the ratios to come from the settings.
    RawMosaic m = renderMosaic([](double, double, int) { return 0.2; }, o);
    m.cameraMultipliers = multipliers;
    frames.push_back(frameOf("f" + std::to_string(i), m, exposures[i]));
  }
  // Overrides what the caller passed for these two options; the reference index still gets
  // through.
  options.alignment = HDROptions::Alignment::none;
  options.useMeasuredRatios = false;
  auto control = MergeControl::make();
  return HDRMerge::merge(frames, options, out.string(), *control);
}

TEST(HDRMerge, ChoosesTheReferenceAndRatios) {
  TempDir dir;
  fs::path out = dir.path() / "o.dng";
  auto three = quickMerge({{0.01, 100, 8}, {0.04, 100, 8}, {0.0025, 100, 8}}, {}, out);
  // Sorted by exposure the frames are 2, 0, 1, and the middle one is frame 0.
  EXPECT_EQ(three.referenceIndex, 0);
  ASSERT_EQ(three.frames.size(), 3u);
  EXPECT_DOUBLE_EQ(three.frames[0].usedRatio, 1);
  EXPECT_DOUBLE_EQ(three.frames[1].usedRatio, 4);
  EXPECT_DOUBLE_EQ(three.frames[2].usedRatio, 0.25);
  // Without alignment nothing touches the overlap or the shift, so exact comparison is right.
  EXPECT_EQ(three.frames[1].alignmentOverlap, 1);
  EXPECT_EQ(three.frames[1].shiftX, 0);
  EXPECT_EQ(fs::path(three.output.url).filename(), "o.dng");

  // An index outside the bracket, 5 or -1 here, falls back to the automatic choice instead of
  // failing. The two-frame and equal-exposure cases pin the lower median and the stable order of
  // ties.
  struct Case {
    const char* name;
    std::vector<FrameExposure> exposures;
    std::optional<std::int64_t> asked;
    std::int64_t reference;
  } cases[] = {
      {"two: the darker", {{0.04, 100, 8}, {0.01, 100, 8}}, std::nullopt, 1},
      {"index out of range", {{0.01, 100, 8}, {0.04, 100, 8}, {0.0025, 100, 8}}, 5, 0},
      {"negative index", {{0.01, 100, 8}, {0.04, 100, 8}, {0.0025, 100, 8}}, -1, 0},
      {"asked", {{0.01, 100, 8}, {0.04, 100, 8}, {0.0025, 100, 8}}, 2, 2},
      {"four equal", {{0.01, 0, 0}, {0.01, 0, 0}, {0.01, 0, 0}, {0.01, 0, 0}}, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDROptions o;
    o.referenceIndex = c.asked;
    // The file is named after the case, so no run meets the output of an earlier one.
    EXPECT_EQ(quickMerge(c.exposures, o, dir.path() / (std::string(c.name) + ".dng")).referenceIndex, c.reference);
  }
}

TEST(HDRMerge, PeakAndBaselineExposure) {
  TempDir dir;
  // The multipliers 2, 1, 1, 1 give the sensor model a colour headroom of 2, which the peak below
  // relies on.
  auto eight = quickMerge({{0.08, 0, 0}, {0.01, 0, 0}}, {}, dir.path() / "a.dng", {2, 1, 1, 1});
  EXPECT_EQ(eight.referenceIndex, 1);  // 1/100 s is the darker
  // The reference is the darker frame here, so the smallest ratio is 1 and the
  // peak is the headroom; take the brighter as reference to reach 1/8.
  HDROptions brightRef;
  brightRef.referenceIndex = 0;
  // The dark frame's ratio is 0.01 / 0.08 = 1/8, so the peak is 8 × 2 = 16 and the baseline
  // log2(16) = 4 EV.
  auto peak16 = quickMerge({{0.08, 0, 0}, {0.01, 0, 0}}, brightRef, dir.path() / "b.dng", {2, 1, 1, 1});
  EXPECT_DOUBLE_EQ(peak16.peakRadiance, 16);
  EXPECT_DOUBLE_EQ(peak16.output.baselineExposureEV, 4);
  EXPECT_TRUE(peak16.output.warnings.empty());

  // Ratio 1/16 and headroom 2.5 would need a peak of 40, so the limit of 32 applies and adds the
  // warning.
  auto wide = quickMerge({{0.16, 0, 0}, {0.01, 0, 0}}, brightRef, dir.path() / "c.dng", {2.5, 1, 1, 1});
  EXPECT_DOUBLE_EQ(wide.peakRadiance, 32);
  EXPECT_DOUBLE_EQ(wide.output.baselineExposureEV, 5);
  ASSERT_FALSE(wide.output.warnings.empty());
  // Warnings about single frames are added before the one about the peak, so this one is last.
  EXPECT_EQ(wide.output.warnings.back(),
            "Very wide bracket: the brightest highlights are clipped to keep the file within a 5 EV default exposure "
            "offset");
}

TEST(HDRMerge, ProgressStagesAndBands) {
  TempDir dir;
  std::vector<MergeProgress> seen;
  auto control = MergeControl::make([&](const MergeProgress& p) { seen.push_back(p); });
  std::vector<MergeFrame> frames;
  for (int i = 0; i < 2; ++i) {
    SceneOptions o;
    o.width = 24;
    // At 96 rows a band, 250 rows make three bands, ending at rows 96, 192 and 250: one "Merging"
    // report each.
    o.height = 250;
    frames.push_back(frameOf("f" + std::to_string(i), renderMosaic([](double, double, int) { return 0.2; }, o),
                             {0.01 * (i + 1), 0, 0}));
  }
  HDROptions options;
  options.alignment = HDROptions::Alignment::none;
  HDRMerge::merge(frames, options, (dir.path() / "o.dng").string(), *control);
  std::vector<std::string> stages;
  for (const auto& p : seen) stages.push_back(p.stage);
  // Frame 0 is the darker of the two and serves as reference, so only f1 appears as "Aligning".
  // That stage is reported even with alignment off, because the same loop measures the exposure
  // ratio.
  EXPECT_EQ(stages, (std::vector<std::string>{"Reading photos", "Reading f0", "Reading f1", "Aligning f1", "Merging",
                                              "Merging", "Merging", "Done"}));
  EXPECT_NEAR(seen[4].fraction, 0.3 + 0.7 * 96 / 250, 1e-12);  // 0.5688
  EXPECT_NEAR(seen[5].fraction, 0.3 + 0.7 * 192 / 250, 1e-12);  // 0.8376
  EXPECT_EQ(seen[6].fraction, 1);
  EXPECT_NEAR(seen[3].fraction, 0.1, 1e-12);
}

// The tolerance falls geometrically, not linearly: strength 0.5 gives √(400 × 6) = 48.99, and each
// quarter step divides by about 2.857.
TEST(HDRMerge, GhostTolerance) {
  EXPECT_NEAR(HDRMerge::ghostTolerance(0), 400, 1e-3);
  EXPECT_NEAR(HDRMerge::ghostTolerance(0.25), 139.99, 0.01);
  EXPECT_NEAR(HDRMerge::ghostTolerance(0.5), 48.99, 0.01);
  EXPECT_NEAR(HDRMerge::ghostTolerance(0.75), 17.14, 0.01);
  EXPECT_NEAR(HDRMerge::ghostTolerance(1), 6, 1e-5);
}

TEST(HDRMerge, ThumbnailRatioNeedsMoreThanAHundredBlocks) {
  auto thumbs = [](std::int64_t usable) {
    FrameThumb a, b;
    a.w = b.w = 200;
    a.h = b.h = 1;
    a.luma.assign(200, 0.2f);
    b.luma.assign(200, 0.4f);
    a.clip.assign(200, 0);
    b.clip.assign(200, 0);
    // Blocks from `usable` onwards are marked half clipped in one thumbnail only, which is enough
    // to exclude them. That places the count exactly on either side of the limit: 101 blocks give
    // 0.4 / 0.2 = 2, while 100 give the fallback of 1.
    for (std::int64_t i = usable; i < 200; ++i) a.clip[static_cast<std::size_t>(i)] = 0.5f;
    return std::pair{a, b};
  };
  auto [a101, b101] = thumbs(101);
  EXPECT_FLOAT_EQ(static_cast<float>(HDRMerge::thumbnailRatio(a101, b101)), 2.0f);
  auto [a100, b100] = thumbs(100);
  EXPECT_EQ(HDRMerge::thumbnailRatio(a100, b100), 1);
}

// The merged file, decoded by LibRaw without any processing, is the scene's
// radiance × 65535 / peak where some frame was unclipped.
void checkSyntheticMerge(bool xtrans, std::int64_t W, std::int64_t H, double shiftTolerance) {
  TempDir dir;
  Bracket b = bracket(xtrans, W, H, true);
  auto control = MergeControl::make();
  HDRResult r = HDRMerge::merge(b.frames, {}, (dir.path() / "hdr.dng").string(), *control);
  ASSERT_EQ(r.referenceIndex, 0);
  // Exact equality is possible even for a measured ratio, because it is read from 0.01 EV bins:
  // bin 1000 is exactly -2 EV, a ratio of 1/4 and so a peak of 4.
  EXPECT_DOUBLE_EQ(r.peakRadiance, 4);
  // Two percent is about 0.03 EV, or three bins of the ratio histogram.
  EXPECT_NEAR(r.frames[1].usedRatio, 4, 4 * 0.02);
  EXPECT_NEAR(r.frames[2].usedRatio, 0.25, 0.25 * 0.02);
  EXPECT_NEAR(r.frames[1].shiftX, 1.3, shiftTolerance);
  EXPECT_NEAR(r.frames[1].shiftY, -0.7, shiftTolerance);
  EXPECT_NEAR(r.frames[1].rotationDegrees, 0.3, 0.1);

  std::uint32_t w = 0, h = 0;
  auto px = testing::linearDecode(r.output.url, w, h);
  // The sizes are asserted, not just expected, because the pixel indexing below would run out of
  // bounds on a smaller image.
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  // With a peak of 4, radiance 1 is stored as 16383.75.
  const double scale = 65535 / r.peakRadiance;
  double worst = 0;
  std::int64_t wx = 0, wy = 0;
  for (std::int64_t y = 4; y < H - 4; ++y) {
    for (std::int64_t x = 4; x < W - 4; ++x) {
      double truth = bracketScene(static_cast<double>(x), static_cast<double>(y), xtrans ? 3 : 1);
      // The filters ring within a few pixels of the discs' sharp edges.
      if (std::hypot(x - 30, y - 30) < 13 || std::hypot(x - 90, y - 60) < 11) continue;
      // Ghost rejection fades in over the 5 × 5 smoothing at the patch's border.
      // (and the dark frame's demosaic and resampling reach two pixels more).
      bool patchBorder = x > 62 && x < 90 && y > 12 && y < 40 && !(x > 72 && x < 80 && y > 22 && y < 30);
      // Skips only a ring around the patch. Its interior, x 73 to 79 and y 23 to 29, is still
      // compared, and a dark frame that was not rejected would show up there.
      if (patchBorder) continue;
      double got = px[static_cast<std::size_t>((y * W + x) * 3 + 1)];
      // Relative to the value, and to 0.1 in the darkest parts of the texture.
      double err = std::abs(got - truth * scale) / (std::max(truth, 0.1) * scale);
      if (err > worst) { worst = err; wx = x; wy = y; }
    }
  }
  // Demosaicing and bilinear resampling of the sub-pixel shifted frames
  // smooth the 4-pixel features of the texture: within 4 % of the value, the
  // moving patch (radiance 0.02 in one frame) included.
  EXPECT_LT(worst, 0.04) << "at " << wx << ", " << wy;
  auto at = [&](std::int64_t x, std::int64_t y) { return px[static_cast<std::size_t>((y * W + x) * 3 + 1)]; };
  // Radiance 3 should read about 49151. A value near 16384 would mean a clipped frame had been
  // used.
  EXPECT_NEAR(at(30, 30), 3 * scale, 3 * scale * 0.02);  // clipped in two frames, taken from the darkest
  EXPECT_EQ(at(90, 60), 65535);                          // clipped in every frame: the darkest frame's value
}

TEST(HDRMerge, SyntheticBayerBracket) { checkSyntheticMerge(false, 120, 90, 0.1); }
TEST(HDRMerge, SyntheticXTransBracket) { checkSyntheticMerge(true, 480, 360, 0.15); }  // 6-pixel thumbnail blocks

TEST(HDRMerge, WarnsWhenMeasuredExposureDiffersFromExif) {
  TempDir dir;
  // Both signs are tried, since the threshold works on the absolute difference while the message
  // keeps the sign.
  for (double offset : {0.5, -0.5}) {
    SCOPED_TRACE(offset);
    std::vector<MergeFrame> frames;
    for (int i = 0; i < 2; ++i) {
      SceneOptions o;
      o.width = 96;
      o.height = 72;
      // The settings claim a ratio of 2, but the pixels are rendered at 2.83 or 1.41. The gap of
      // 0.5 EV exceeds the 0.35 EV above which merge warns.
      o.ratio = i == 0 ? 1 : 2 * std::exp2(offset);
      frames.push_back(frameOf(i == 0 ? "ref" : "bright",
                               renderMosaic([](double x, double y, int) { return testing::texture(x, y); }, o),
                               {i == 0 ? 0.01 : 0.02, 100, 8}));
    }
    HDROptions options;
    options.referenceIndex = 0;
    auto control = MergeControl::make();
    auto r = HDRMerge::merge(frames, options, (dir.path() / "w.dng").string(), *control);
    // Exactly one warning also shows that the alignment overlap raised none.
    ASSERT_EQ(r.output.warnings.size(), 1u);
    EXPECT_EQ(r.output.warnings[0], std::string("bright: measured exposure differs from EXIF by ") +
                                        (offset > 0 ? "0.5" : "-0.5") + " EV (flicker or auto ISO?)");
    // At a ratio of 2.83 one histogram bin is about 0.02 wide, so the tolerance is roughly one
    // bin.
    EXPECT_NEAR(*r.frames[1].measuredRatio, 2 * std::exp2(offset), 0.02);
  }
}

TEST(HDRMerge, NoExposureDataAndNothingMeasurableFails) {
  TempDir dir;
  std::vector<MergeFrame> frames;
  for (int i = 0; i < 2; ++i) {
    SceneOptions o;
    o.width = 24;
    o.height = 16;
    // No exposure is passed, so there is no capture setting to derive a ratio from. The flat 0.2
    // lies inside the brightness limits of measureRatio; the frame is simply too small to yield
    // 300 samples. Both conditions are needed, since either one alone lets the merge go on.
    frames.push_back(frameOf("f", renderMosaic([](double, double, int) { return 0.2; }, o)));
  }
  auto control = MergeControl::make();
  try {
    HDRMerge::merge(frames, {}, (dir.path() / "o.dng").string(), *control);
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_STREQ(e.what(),
                 "Could not align the photos: exposure ratios are unknown: the photos have no shutter data and "
                 "brightness could not be measured");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Replaces just the positioned write, so every other file operation still takes its normal course
// and the failure strikes after the merge has begun to write.
class FullDisk : public DngFileSystem {
 public:
  ssize_t pwrite(int, const void*, std::size_t, off_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST(HDRMerge, FailuresAndCancellationLeaveNoFile) {
  TempDir dir;
  // 200 rows make three bands. Cancelling from the first "Merging" report therefore leaves later
  // bands, and a band's start is where mergeBands notices it.
  Bracket b = bracket(false, 48, 200, false);
  HDROptions options;
  options.alignment = HDROptions::Alignment::none;
  auto control = MergeControl::make();
  try {
    HDRMerge::merge(b.frames, options, (dir.path() / "o.dng").string(), *control, std::make_shared<FullDisk>());
    FAIL();
  } catch (const MergeError& e) {
    EXPECT_STREQ(e.what(), "Could not write the result: write failed (errno 28)");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // The first stage cancels before the writer exists, the second while rows are being written. In
  // the alignment loop the request is seen at the checkpoint for the next frame, so the bracket
  // needs a further frame after frame1.
  for (const char* when : {"Aligning frame1", "Merging"}) {
    SCOPED_TRACE(when);
    // Declared before it is assigned because the callback captures it by reference and needs the
    // finished control to cancel itself.
    std::shared_ptr<MergeControl> c;
    c = MergeControl::make([&](const MergeProgress& p) {
      if (p.stage == when) c->cancel();
    });
    // EXPECT_THROW checks only the type, so the inner handler compares the value and then
    // rethrows.
    EXPECT_THROW(
        try { HDRMerge::merge(b.frames, {}, (dir.path() / "o.dng").string(), *c); } catch (const MergeError& e) {
          EXPECT_EQ(e, MergeError::cancelled());
          throw;
        },
        MergeError);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(HDRMerge, ProfileLineOnlyWhenAskedAndSuccessful) {
  TempDir dir;
  Bracket b = bracket(false, 48, 40, false);
  HDROptions options;
  options.alignment = HDROptions::Alignment::none;
  {
    // An empty value is enough: the variable only has to be set.
    ScopedEnv profile("DUZADAVO_PROFILE", "");
    ::testing::internal::CaptureStdout();
    auto control = MergeControl::make();
    HDRMerge::merge(b.frames, options, (dir.path() / "a.dng").string(), *control);
    std::string out = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(out.rfind("DUZADAVO_PROFILE demosaic ", 0), 0u) << out;
    EXPECT_NE(out.find(" A1 "), std::string::npos);
    EXPECT_NE(out.find(" write "), std::string::npos);
  }
  // Explicitly unset, so the result does not depend on the environment the tests are started from.
  // The earlier setting has already ended with its block.
  ScopedEnv unset("DUZADAVO_PROFILE", nullptr);
  ::testing::internal::CaptureStdout();
  auto control = MergeControl::make();
  HDRMerge::merge(b.frames, options, (dir.path() / "b.dng").string(), *control);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(HDRMerge, EndToEndFromCfaDngs) {
  // Brackets written as real DNG files, decoded by LibRaw in the load callables.
  TempDir dir;
  LibRawDecoder decoder;
  std::vector<MergeFrame> frames;
  const double ratios[] = {1, 4, 0.25};
  for (int i = 0; i < 3; ++i) {
    SceneOptions o;
    o.width = 96;
    o.height = 72;
    o.ratio = ratios[i];
    // The same white level goes into the rendering and the DNG tag below, so the decoder places
    // clipping where the renderer did.
    o.white = 16383;
    RawMosaic m = renderMosaic([](double x, double y, int) { return testing::texture(x, y); }, o);
    DngOptions d;
    d.width = 96;
    d.height = 72;
    d.pixels = m.pixels;
    d.whiteLevel = 16383;
    // Gives 0.01, 0.04 and 0.0025 s, in step with the rendered ratios, so settings and measurement
    // should agree.
    d.exposureTime = 0.01 * ratios[i];
    d.fNumber = 8;
    d.iso = 100;
    d.focalLength = 22;
    fs::path file = dir.path() / ("IMG_" + std::to_string(i) + ".dng");
    writeTestFile(file, makeDng(d));
    // The frame takes its exposure and focal length from the metadata the decoder reads back, not
    // from the values above.
    frames.push_back(makeFrame({ImageID{}, file.filename().string(), file.string(), std::nullopt, 96, 72,
                                decoder.metadata(file)}));
  }
  auto control = MergeControl::make();
  // The test never creates "out", so success also requires the missing directory to be made.
  HDRResult r = HDRMerge::merge(frames, {}, (dir.path() / "out" / "HDR.dng").string(), *control);
  EXPECT_EQ(r.referenceIndex, 0);
  EXPECT_NEAR(r.frames[1].usedRatio, 4, 0.1);
  EXPECT_NEAR(r.frames[2].usedRatio, 0.25, 0.01);
  EXPECT_EQ(r.output.make, "Zelto");
  EXPECT_EQ(r.output.width, 96);
  RawMetadata merged = decoder.metadata(r.output.url);
  EXPECT_EQ(merged.width, 96);
  // The merged file carries the reference frame's shutter, 0.01 s, not a total over the bracket.
  EXPECT_NEAR(merged.shutter, 0.01, 1e-5);
  EXPECT_NEAR(merged.focalLength, 22, 1e-3) << "the frames' focal length is kept";
  // Needs exiftool installed; it gives a second opinion on the file's structure, independent of
  // the decoder used above.
  std::string validate = testing::run("exiftool -validate -warning -a " + testing::quoted(r.output.url));
  EXPECT_NE(validate.find(": OK"), std::string::npos) << validate;
}

}  // namespace
}  // namespace zelto
