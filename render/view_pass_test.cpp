/*
 * Checks the view pass on a real device by drawing small images and comparing the pixels read back
 * with values worked out on the CPU. One engine serves the whole suite, while a test that needs a
 * view pass makes its own, so chains, pipelines and lookup tables start out empty there. Work is
 * recorded into a command buffer, committed and waited for before pixels are read. Most of the
 * drawing goes through the fixture's `draw`, at one view pixel per image pixel, so a result can be
 * indexed like its source. The last test instead renders whole frames through the engine.
 */
#include "render/view_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/render_test_support.h"

namespace zelto {
namespace {

using render_test::srgbEncode;

class ViewPassTest : public ::testing::Test {
 protected:
  // The engine is made once and released when the suite ends. A `ViewPass` keeps a reference to
  // the engine's shader library, so the engine has to outlive the views the tests make.
  static void SetUpTestSuite() { engine_ = RenderEngine::create(); }
  static void TearDownTestSuite() { engine_.reset(); }

  std::shared_ptr<Texture> image(int w, int h, const std::vector<float>& rgba) {
    return render_test::floatTexture(*engine_, w, h, rgba);
  }
  // The output block of an image shown whole, without geometry.
  static OutUniforms plainOut(int w, int h) {
    // The crop covers the whole source, so its centre is half of each side and the output has the
    // source's size: for 8 x 4 the centre is (4, 2).
    OutUniforms o;
    o.srcSize[0] = o.cropSize[0] = o.outSize[0] = static_cast<float>(w);
    o.srcSize[1] = o.cropSize[1] = o.outSize[1] = static_cast<float>(h);
    o.cropCenter[0] = w / 2.0f;
    o.cropCenter[1] = h / 2.0f;
    return o;
  }
  // Draws `img` at scale 1 with nearest filtering into a float target and reads it back.
  std::vector<float> draw(ViewPass& view, const std::shared_ptr<Texture>& img, ViewDraw d) {
    // The target takes the image's own size; together with a view block of scale 1 and origin 0
    // this puts view pixel (x, y) on image pixel (x, y).
    auto target = render_test::target(*engine_, img->width(), img->height());
    d.image = img;
    // A source width of 1 is read as "geometry not set" and the whole block is replaced, overlay
    // flags and threshold included. A test that sets overlays must therefore fill `d.out` with
    // `plainOut` first, with an image wider than 1 pixel.
    if (d.out.srcSize[0] == 1) d.out = plainOut(img->width(), img->height());
    auto cb = engine_->queue().makeCommandBuffer();
    EXPECT_EQ(view.encode(*cb, RenderPassDescriptor{target}, d), 1);
    // The target may be read only once the GPU has finished, hence the wait before `readFloats`.
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), CommandBufferStatus::completed) << cb->error();
    return target->readFloats();
  }
  static std::shared_ptr<RenderEngine> engine_;
};
std::shared_ptr<RenderEngine> ViewPassTest::engine_;

// Makes n RGBA pixels with red, green and blue in [0, 1) and alpha left at 1. The fixed seed gives
// the same picture on each run.
std::vector<float> randomPixels(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> px(static_cast<std::size_t>(n) * 4, 1.0f);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) px[4 * i + c] = d(rng);
  return px;
}

TEST_F(ViewPassTest, MipChainAveragesAndIsReusedByKey) {
  std::vector<float> px(5 * 3 * 4);
  // Each pixel holds its own index, 5 * y + x, in all channels, so a box average shows directly
  // which source pixels went into it.
  for (int i = 0; i < 15; ++i) px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = px[4 * i + 3] = static_cast<float>(i);
  auto src = image(5, 3, px);
  ViewPass view(*engine_);
  auto cb = engine_->queue().makeCommandBuffer();
  auto chain = view.buildMipChain(*cb, src, PipelineStage::toneColor, 7);
  cb->commit();
  cb->waitUntilCompleted();
  ASSERT_TRUE(chain);
  // Half of 5 x 3 rounds up to 3 x 2, because the odd last column and row still need a texel. One
  // more halving reaches 1 x 1, which makes two levels.
  EXPECT_EQ(chain->width(), 3);
  EXPECT_EQ(chain->height(), 2);
  EXPECT_EQ(chain->mipLevels(), 2);
  auto level0 = chain->readFloats();
  // Row 0: (0+1+5+6)/4 = 3, (2+3+7+8)/4 = 5, last column repeats 4 and 9: 6.5.
  // Row 1 repeats source row 2: (10+11+10+11)/4 = 10.5 ... (14+14+14+14)/4 = 14.
  const float want[6] = {3, 5, 6.5f, 10.5f, 12.5f, 14};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(level0[4 * i], want[i]) << i;

  // The same stage and key must hand back the very same texture. Key 8 must give a new one,
  // although source and stage are unchanged, and that one becomes the current chain.
  auto cb2 = engine_->queue().makeCommandBuffer();
  EXPECT_EQ(view.buildMipChain(*cb2, src, PipelineStage::toneColor, 7), chain);
  auto other = view.buildMipChain(*cb2, src, PipelineStage::toneColor, 8);
  EXPECT_NE(other, chain);
  EXPECT_EQ(view.mipChain(), other);
}

// A chain holds only the levels its view blends: none beyond level 0 up
// to half size; level floor(lod - 1) and, unless lod is whole, the next;
// all of them at most. A cached chain with too few levels is built again.
TEST_F(ViewPassTest, ChainLevelsFollowTheView) {
  // Worked cases: scale 0.4 has lod log2(2.5) = 1.32, so it blends chain levels 0 and 1 and needs
  // 2. Scale 0.25 has lod 2, exactly level 1, and also needs 2. Scale 1e-4 has lod 13.3 and stops
  // at the 11 levels there are.
  struct Case {
    double scale;
    int levels;
  };
  // 2560 x 1706 has a 1280 x 853 chain of 11 levels.
  for (const Case& c : {Case{2, 1}, Case{1, 1}, Case{0.5, 1}, Case{0.4, 2}, Case{0.25, 2}, Case{0.2, 3},
                        Case{0.125, 3}, Case{1e-4, 11}}) {
    EXPECT_EQ(chainLevelsFor(c.scale, 2560, 1706), c.levels) << c.scale;
  }
  ViewPass view(*engine_);
  auto img = image(16, 16, randomPixels(16 * 16, 5));
  auto cb = engine_->queue().makeCommandBuffer();
  // A 16 x 16 image has an 8 x 8 chain of at most 4 levels. Asking for 1 level twice reuses the
  // texture, asking for 3 rebuilds it, and asking for 2 is served by the 3-level one. Asking for 0
  // means all 4, so it is rebuilt once more.
  auto one = view.buildMipChain(*cb, img, PipelineStage::toneColor, 1, 1);
  EXPECT_EQ(one->mipLevels(), 1);
  EXPECT_EQ(view.buildMipChain(*cb, img, PipelineStage::toneColor, 1, 1), one);
  auto more = view.buildMipChain(*cb, img, PipelineStage::toneColor, 1, 3);
  EXPECT_NE(more, one);
  EXPECT_EQ(more->mipLevels(), 3);
  EXPECT_EQ(view.buildMipChain(*cb, img, PipelineStage::toneColor, 1, 2), more);
  EXPECT_EQ(view.buildMipChain(*cb, img, PipelineStage::toneColor, 1, 0)->mipLevels(), 4);
  cb->commit();
  cb->waitUntilCompleted();
}

TEST_F(ViewPassTest, FiltersAndPrefilterLevels) {
  ViewPass view(*engine_);
  const int w = 8, h = 8;
  auto px = randomPixels(w * h, 3);
  auto img = image(w, h, px);
  // Nearest at scale 1 shows each pixel encoded.
  ViewDraw d;
  // `d.out` is left unset here, so `draw` fills in the plain geometry.
  d.view = viewUniforms(0, 0, w, h, 1.0, ViewFilter::nearest, false);
  auto out = draw(view, img, d);
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[4 * i + c], srgbEncode(px[4 * i + c]), 1e-4) << i;
  // Bicubic reproduces pixels at their centres too.
  d.view.filter = static_cast<int>(ViewFilter::bicubic);
  // At a pixel centre the Catmull-Rom weights are 1 for that pixel and 0 for its neighbours, so
  // the picture must match the nearest one. The tolerance is wider to allow for rounding in the
  // weights.
  auto cubic = draw(view, img, d);
  for (int i = 0; i < w * h; ++i) ASSERT_NEAR(cubic[4 * i], out[4 * i], 2e-3) << i;

  // lod 0.5 averages full resolution and chain level 0; lod 2 is chain level 1.
  auto cb = engine_->queue().makeCommandBuffer();
  d.chain = view.buildMipChain(*cb, img, PipelineStage::toneColor, 1);
  cb->commit();
  cb->waitUntilCompleted();
  // Scale 1 gives lod 0. The level is then set by hand, so positions stay one to one while the
  // prefilter level changes, and the expected values can be worked out per pixel.
  d.view = viewUniforms(0, 0, w, h, 1.0, ViewFilter::prefiltered, true);
  d.view.lod = 0.5f;
  auto half = draw(view, img, d);
  d.view.lod = 2.0f;
  auto two = draw(view, img, d);
  // Averages the red channel of the n x n block whose top-left pixel is (x0, y0): the value a
  // chain texel should hold, n = 2 for level 0 and n = 4 for level 1.
  auto box = [&](int x0, int y0, int n) {
    float s = 0;
    for (int y = y0; y < y0 + n; ++y)
      for (int x = x0; x < x0 + n; ++x) s += px[4 * (y * w + x)];
    return s / static_cast<float>(n * n);
  };
  // Pixel (1, 1) is at 1.5/8: texel coordinate 0.25 on the 4-texel chain level 0.
  const float full11 = px[4 * (1 * w + 1)];
  // The coordinate is 1.5 / 2 - 0.5 = 0.25, so the nearer texel weighs 0.75 and the farther one
  // 0.25 along each axis.
  const float c00 = box(0, 0, 2), c10 = box(2, 0, 2), c01 = box(0, 2, 2), c11 = box(2, 2, 2);
  const float chain11 = (c00 * 0.75f + c10 * 0.25f) * 0.75f + (c01 * 0.75f + c11 * 0.25f) * 0.25f;
  // Blending happens on linear values and the sRGB curve is applied to the result; encoding the
  // two parts before averaging would give another number.
  EXPECT_NEAR(half[4 * (1 * w + 1)], srgbEncode(0.5f * full11 + 0.5f * chain11), 3e-3);
  // Chain level 1 is 2 x 2; at 1.5/8 its sample clamps to texel (0, 0), the top-left 4 x 4 box.
  EXPECT_NEAR(two[4 * (1 * w + 1)], srgbEncode(box(0, 0, 4)), 3e-3);
}

// Encoded sRGB colours converted by Little CMS, as the reference of the display paths.
std::vector<float> littleCms(const std::vector<float>& px, const std::shared_ptr<const ColorSpace>& display,
                             RenderingIntent intent) {
  // Alpha is dropped, so the result has three floats per pixel and is indexed with 3 * i, where
  // the drawn pixels use 4 * i.
  std::vector<float> enc;
  for (std::size_t i = 0; i < px.size() / 4; ++i)
    for (int c = 0; c < 3; ++c) enc.push_back(srgbEncode(px[4 * i + c]));
  ColorTransform::Step steps[] = {{ColorSpace::sRGB(), intent, true}, {display, intent, true}};
  return ColorTransform::create(steps)->convert(enc);
}

TEST_F(ViewPassTest, MatrixAndLookupTablePathsMatchLittleCms) {
  ViewPass view(*engine_);
  const int w = 8, h = 4;
  auto px = randomPixels(w * h, 11);
  auto img = image(w, h, px);
  auto want = littleCms(px, ColorSpace::displayP3(), RenderingIntent::relativeColorimetric);
  // Both cases aim at the same Display P3 colours by different paths. The automatic method must
  // pick the matrix (mode 1), while `lut` forces the table (mode 2), which interpolates between
  // entries and gets twice the tolerance.
  struct Case {
    const char* name;
    DisplayTransform::Method method;
    int mode;
    float tolerance;
  } cases[] = {{"matrix", DisplayTransform::Method::automatic, 1, 2e-3f},
               {"lut", DisplayTransform::Method::lut, 2, 4e-3f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = DisplayTransform::displayP3();
    t.method = c.method;
    ViewDraw d;
    d.view = viewUniforms(0, 0, w, h, 1.0, ViewFilter::nearest, false);
    d.display = resolveDisplay(t, view.luts(), engine_->device());
    ASSERT_EQ(d.display.uniforms.mode, c.mode);
    auto out = draw(view, img, d);
    // The reference is clamped to 0...1 before comparing, since a float conversion can leave that
    // range and the drawn picture is expected to stay within it.
    float worst = 0;
    for (int i = 0; i < w * h; ++i)
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(out[4 * i + k] - std::clamp(want[3 * i + k], 0.0f, 1.0f)));
    EXPECT_LT(worst, c.tolerance);
  }
  // After both cases the cache holds a single table of 33 * 1089 * 16 = 574,992 bytes, so the
  // matrix case added none.
  EXPECT_EQ(view.luts().textures.size(), 1u);
  EXPECT_EQ(view.luts().byteCount(), 33u * 1089 * 16);
}

TEST_F(ViewPassTest, ClippingOverlayAndExtendedRange) {
  ViewPass view(*engine_);
  // The first pixel has red above 1 and the second has red at 0, so each triggers one of the two
  // clipping colours.
  auto img = image(2, 1, {2.0f, 0.5f, 0.5f, 1, 0.0f, 0.5f, 0.5f, 1});
  ViewDraw d;
  d.view = viewUniforms(0, 0, 2, 1, 1.0, ViewFilter::nearest, false);
  // The geometry goes in before the overlays, because assigning the block afterwards would wipe
  // the flags.
  d.out = plainOut(2, 1);
  setViewOverlays(d.out, {true, false, 0.1f});
  auto srgb = draw(view, img, d);
  EXPECT_NEAR(srgb[0], 1.0f, 1e-6);   // over white: red
  // Red alone proves little, as 2.0 would show as 1 without the aid. Green tells them apart: 0.08
  // is the marking, while the picture's 0.5 would encode to about 0.74.
  EXPECT_NEAR(srgb[1], 0.08f, 1e-6);
  EXPECT_NEAR(srgb[4], 0.1f, 1e-6);   // a channel at 0: blue
  EXPECT_NEAR(srgb[6], 1.0f, 1e-6);
  d.display = resolveDisplay(DisplayTransform::extendedDynamicRange(DisplayTransform::EDRColorSpace::extendedLinearSRGB, 4),
                             view.luts(), engine_->device());
  // The aid is turned off for this draw so that the picture's own red of 2 is read and not the
  // marking.
  d.out.ovFlags = 0;
  auto edr = draw(view, img, d);
  EXPECT_NEAR(edr[0], 2.0f, 1e-6);  // not clipped at 1 in extended range
  // The same call checks the upper threshold limit, 0.7 becoming 0.5, and turns the clipping marks
  // back on to show that they are drawn in extended range too.
  setViewOverlays(d.out, {true, false, 0.7f});
  EXPECT_EQ(d.out.peakThr, 0.5f);
  auto edrClip = draw(view, img, d);
  EXPECT_NEAR(edrClip[1], 0.08f, 1e-6);
}

TEST_F(ViewPassTest, NothingVisibleAndZeroSizedViews) {
  EXPECT_EQ(makeViewTarget(engine_->device(), 0, 10), nullptr);
  auto target = makeViewTarget(engine_->device(), 4, 4);
  ASSERT_TRUE(target);
  ViewPass view(*engine_);
  ViewDraw d;
  d.image = image(2, 2, std::vector<float>(16, 1.0f));
  d.out = plainOut(2, 2);
  d.view = viewUniforms(0, 0, 4, 4, 1.0, ViewFilter::bilinear, false);
  // The rectangle starts at 5 in a 4 x 4 view, so no pixel is covered. `encode` still reports 1,
  // and the pass must still clear the target.
  d.imageRect = std::array<double, 4>{5, 5, 9, 9};  // panned off the view
  RenderPassDescriptor pass{target, LoadAction::clear, {0.18, 0.18, 0.18, 1}};
  auto cb = engine_->queue().makeCommandBuffer();
  EXPECT_EQ(view.encode(*cb, pass, d), 1);
  cb->commit();
  cb->waitUntilCompleted();
  auto bytes = target->readBytes();
  // 0.18 * 255 = 45.9 is stored as 46; the white image would have left 255.
  EXPECT_EQ(bytes[0], 46);  // the clear colour only
  OutUniforms o = plainOut(4, 4);
  // Centre 12.5 and size 4 put the corner at 10.5, which rounds away from zero to 11. With
  // bilinear filtering the same crop must stay where it is.
  o.cropCenter[0] = 10.5f + 2;  // crop corner at x = 10.5
  snapCropToPixels(o, ViewFilter::nearest);
  EXPECT_EQ(o.cropCenter[0] - o.cropSize[0] / 2, 11.0f);
  o.cropCenter[0] = 12.5f;
  snapCropToPixels(o, ViewFilter::bilinear);
  EXPECT_EQ(o.cropCenter[0], 12.5f);
}

TEST_F(ViewPassTest, ViewContextOnlyForAViewportOrAnotherDisplay) {
  ViewPass view(*engine_);
  auto img = image(64, 48, randomPixels(64 * 48, 5));
  const EditRecipe& recipe = EditRecipe::plainRecipe();
  auto cb = engine_->queue().makeCommandBuffer();
  EXPECT_FALSE(makeViewContext(*cb, view, std::nullopt, DisplayTransform::sRGB(), recipe, img, 64, 48,
                               PipelineStage::toneColor, 1));
  // 64 x 48 fitted into 32 x 24 is scale 0.5. Without a viewport the sampling is bilinear even
  // when shrinking, so no chain is built.
  auto p3 = makeViewContext(*cb, view, std::nullopt, DisplayTransform::displayP3(), recipe, img, 32, 24,
                            PipelineStage::toneColor, 1);
  ASSERT_TRUE(p3);
  EXPECT_EQ(p3->mapping.filter, ViewportFilter::bilinear);
  EXPECT_DOUBLE_EQ(p3->mapping.scale, 0.5);  // fitted
  EXPECT_FALSE(p3->chain);
  EXPECT_FALSE(p3->display.isIdentity);
  // Scale 0.25 through a fitted viewport does prefilter, and the context shares the texture that
  // the view pass caches.
  auto small = makeViewContext(*cb, view, Viewport::fit(), std::nullopt, recipe, img, 16, 12,
                               PipelineStage::toneColor, 1);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->mapping.filter, ViewportFilter::prefiltered);
  EXPECT_TRUE(small->chain);
  EXPECT_EQ(small->chain, view.mipChain());
  cb->commit();
  cb->waitUntilCompleted();
  // Without a context the call returns 2 before it encodes, so the already committed buffer and
  // the empty pass descriptor do not matter.
  EXPECT_EQ(encodeViewPass(*cb, view, std::nullopt, img, recipe, 64, 48, {}, ViewOverlays::none()), 2);
}

// A frame shown through a fitted viewport at scale 1 with bilinear sampling
// is the plain output pass's frame: same geometry, sharpening, vignette and grain.
TEST_F(ViewPassTest, ViewportFramesFinishLikeTheOutputPass) {
  auto source = render_test::randomSource(*engine_, 64, 48, 9);
  EditRecipe recipe = EditRecipe::plainRecipe();
  recipe.detail.sharpenAmount = 80;
  recipe.detail.sharpenRadius = 1.5f;
  recipe.vignette.amount = -40;
  recipe.grain.amount = 30;
  recipe.geometry.crop = {0.1, 0.05, 0.8, 0.9};
  auto frame = [&](bool viewport) {
    // The crop keeps 0.8 * 64 = 51.2 by 0.9 * 48 = 43.2 pixels, hence a 51 x 43 target for a view
    // at about one pixel per pixel.
    auto t = render_test::target(*engine_, 51, 43);
    RenderRequest r = render_test::frameRequest(source, recipe, t);
    if (viewport) r.viewport = Viewport{Viewport::Zoom::relativeToFit(1), {0.5f, 0.5f}, Viewport::Resampling::bilinear};
    EXPECT_TRUE(render_test::renderAndWait(*engine_, r));
    return t->readFloats();
  };
  const auto plain = frame(false);
  const auto viewed = frame(true);
  ASSERT_EQ(plain.size(), viewed.size());
  float worst = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, std::abs(plain[i] - viewed[i]));
  EXPECT_LT(worst, 2e-3f);
}

}  // namespace
}  // namespace zelto
