#include "render/mask_overlay.h"

#include "render/look_test_support.h"
#include "render/recipe_runtime.h"
#include "render/render_test_support.h"

namespace zelto {
namespace {
using namespace looktest;

// A 16 x 12 weight drawn into a 32 x 24 target: the plain recipe's geometry
// maps output fractions to source fractions one to one, so each output
// pixel is the bilinear weight at its centre.
struct Drawn {
  Image out, weight;
};
Drawn draw(const OverlayUniforms& u, std::array<double, 4> background) {
  Image weight{16, 12, {}};
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(0, 1);
  for (int i = 0; i < 16 * 12; ++i) weight.px.push_back(toHalf(d(rng)));
  std::vector<std::uint16_t> bits;
  for (float v : weight.px) bits.push_back(halfBits(v));
  auto w = engine().device().makeTexture({PixelFormat::r16Float, 16, 12, usageShaderRead, StorageMode::shared});
  w->replace(bits.data(), 16 * 2);
  auto target = engine().device().makeTexture(
      {PixelFormat::rgba32Float, 32, 24, usageShaderRead | usageRenderTarget, StorageMode::privateStorage});
  RenderPassDescriptor pass{target, LoadAction::clear, background};
  auto cb = engine().queue().makeCommandBuffer();
  encodeOverlay(*cb, overlayPipeline(engine().library(), engine().device(), PixelFormat::rgba32Float), pass,
                outUniforms(EditRecipe{}, 16, 12, 32, 24, ViewOverlays::none()), w, u);
  finish(cb);
  return {download(target), weight};
}

// The weight is sampled from half floats with llvmpipe's 8-bit bilinear
// weights, about 1/256 of a step between neighbours.
constexpr float kTolerance = 5e-3f;

TEST(MaskOverlay, ModesMatchTheReference) {
  MaskOverlay tint{"A", MaskOverlay::Style::tint, {1, 0.5f, 0, 0.6f}};
  MaskOverlay mask{"A", MaskOverlay::Style::maskOnly, {1, 0.5f, 0, 0.6f}};
  const std::array<double, 4> bg{0.2, 0.4, 0.6, 1};
  for (const MaskOverlay& o : {tint, mask}) {
    SCOPED_TRACE(o.style == MaskOverlay::Style::tint ? "tint" : "mask only");
    const Drawn d = draw(overlayUniforms(o), bg);
    Image want{32, 24, std::vector<float>(32 * 24 * 4)};
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        const float w = bilinear(d.weight, 1, (x + 0.5f) / 32, (y + 0.5f) / 24)[0];
        float* p = want.at(x, y);
        if (o.style == MaskOverlay::Style::maskOnly) {
          p[0] = p[1] = p[2] = w;
        } else {
          const float a = w * o.color[3];
          for (int k = 0; k < 3; ++k) p[k] = o.color[k] * a + static_cast<float>(bg[k]) * (1 - a);
        }
      }
    EXPECT_LT(maxError(d.out, want), kTolerance);
  }
  // A wrong strength shows: the GPU tints at 0.3, the reference at 0.6.
  OverlayUniforms wrong = overlayUniforms(tint);
  wrong.color[3] = 0.3f;
  const Drawn dw = draw(wrong, bg);
  Image want{32, 24, std::vector<float>(32 * 24 * 4)};
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      const float a = bilinear(dw.weight, 1, (x + 0.5f) / 32, (y + 0.5f) / 24)[0] * 0.6f;
      for (int k = 0; k < 3; ++k) want.at(x, y)[k] = tint.color[k] * a + static_cast<float>(bg[k]) * (1 - a);
    }
  EXPECT_GT(maxError(dw.out, want), kTolerance);
  // The mask alone is opaque over the whole image, whatever lies below.
  const Drawn d = draw(overlayUniforms(mask), bg);
  for (int i = 0; i < 32 * 24; ++i) EXPECT_EQ(d.out.px[static_cast<std::size_t>(i) * 4 + 3], 1);
}

// Frames of the runtime with and without an overlay: a linear mask fully
// on above 30% of the height and off below 70%, drawn by the geometry
// pass and by the view pass.
TEST(MaskOverlay, FramesChangeOnlyWhereTheMaskIs) {
  auto e = RenderEngine::create(PixelFormat::rgba32Float);
  auto source = render_test::randomSource(*e, 64, 48, 5);
  EditRecipe recipe;
  LocalAdjustment a;
  a.id = "A";
  a.shape = LinearGradient{{0.5f, 0.3f}, {0.5f, 0.7f}, 1};
  a.settings.exposure = 0.5f;
  recipe.addMask(a);
  auto frame = [&](std::optional<MaskOverlay> overlay, bool viewport) {
    auto out = render_test::target(*e, 64, 48);
    RenderRequest r = render_test::frameRequest(source, recipe, out);
    r.maskOverlay = std::move(overlay);
    if (viewport) r.viewport = Viewport{Viewport::Zoom::relativeToFit(1), {0.5f, 0.5f}, Viewport::Resampling::bilinear};
    EXPECT_TRUE(render_test::renderAndWait(*e, r));
    return download(out);
  };
  for (bool viewport : {false, true}) {
    SCOPED_TRACE(viewport ? "view pass" : "geometry pass");
    const Image plain = frame(std::nullopt, viewport);
    // An id no adjustment has draws no overlay and does not fail.
    EXPECT_EQ(frame(MaskOverlay{"B", MaskOverlay::Style::tint, {1, 0, 0, 0.6f}}, viewport).px, plain.px);
    for (auto style : {MaskOverlay::Style::tint, MaskOverlay::Style::maskOnly}) {
      SCOPED_TRACE(style == MaskOverlay::Style::tint ? "tint" : "mask only");
      const Image shown = frame(MaskOverlay{"A", style, {1, 0, 0, 0.6f}}, viewport);
      for (int y = 0; y < 48; ++y) {
        const float v = (y + 0.5f) / 48;
        for (int x = 0; x < 64; ++x) {
          const float* p = plain.at(x, y);
          const float* q = shown.at(x, y);
          const float diff = std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]);
          if (v < 0.28f && style == MaskOverlay::Style::tint) {
            ASSERT_GT(diff, 0.02f) << x << "," << y;  // tinted red at 0.6
          } else if (v < 0.28f) {
            ASSERT_NEAR(q[0], q[1], 1e-6f);  // grey where selected
            ASSERT_GT(q[0], 0.9f);
          } else if (v > 0.72f && style == MaskOverlay::Style::tint) {
            ASSERT_EQ(diff, 0) << x << "," << y;  // untouched where the mask is off
          } else if (v > 0.72f) {
            ASSERT_LT(q[0] + q[1] + q[2], 1e-3f);  // black where unselected
          }
        }
      }
    }
  }
}

TEST(MaskOverlay, UniformsAreSafe) {
  const OverlayUniforms u = overlayUniforms({"A", MaskOverlay::Style::tint, {NAN, 2, 0, 3}});
  EXPECT_EQ(u.color[0], 0);
  EXPECT_EQ(u.color[1], 2);
  EXPECT_EQ(u.color[3], 1);
  EXPECT_EQ(u.mode, 0);
}

}  // namespace
}  // namespace zelto
