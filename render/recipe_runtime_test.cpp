#include "render/recipe_runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <future>

#include "perf/perf_recorder.h"
#include "platform/gpu/gl.h"
#include "render/render_test_support.h"

namespace zelto {
namespace {

using render_test::randomSource;
using render_test::renderAndWait;
using render_test::target;

class RecipeRuntimeTest : public testing::Test {
 protected:
  std::shared_ptr<RenderEngine> engine = RenderEngine::create(PixelFormat::rgba32Float);
  std::shared_ptr<Texture> source = randomSource(*engine, 64, 48, 1);
  std::shared_ptr<Texture> out = target(*engine, 64, 48);

  RenderRequest request(const EditRecipe& recipe) { return render_test::frameRequest(source, recipe, out); }
  std::int64_t executed(PipelineStage s) { return engine->stats().executed[s]; }
  std::int64_t reused(PipelineStage s) { return engine->stats().reused[s]; }
};

TEST(PipelineStageNames, RoundTripAndRejectOthers) {
  for (int i = 0; i < kPipelineStageCount; ++i) {
    auto s = static_cast<PipelineStage>(i);
    EXPECT_EQ(pipelineStageFromString(toString(s)), s);
  }
  EXPECT_EQ(pipelineStageFromString("toneColor"), PipelineStage::toneColor);
  EXPECT_FALSE(pipelineStageFromString("tonecolor"));
  EXPECT_FALSE(pipelineStageFromString(""));
}

// Noise reduction right after white balance applies it as its first pass
// reads the source: white balance has no pass of its own, and an exposure
// change filters again and shows.
TEST_F(RecipeRuntimeTest, NoiseReductionRightAfterWhiteBalanceAppliesItAsItReads) {
  using S = PipelineStage;
  EditRecipe r = EditRecipe::plainRecipe();
  r.detail.lumaNoiseReduction = 30;
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  EXPECT_EQ(executed(S::whiteBalanceExposure), 0);
  EXPECT_EQ(executed(S::noiseReduction), 1);
  const std::vector<float> plain = out->readFloats();
  r.exposure = 1;
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  EXPECT_EQ(executed(S::noiseReduction), 2);
  EXPECT_NE(out->readFloats(), plain);
}

TEST_F(RecipeRuntimeTest, ResumesFromTheDeepestStageWhoseKeyStillMatches) {
  using S = PipelineStage;
  EditRecipe r = EditRecipe::plainRecipe();
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  RenderStats s = engine->stats();
  // Every tone and colour setting is neutral: that stage is not run.
  EXPECT_EQ(s.executed, (std::map<S, std::int64_t>{{S::whiteBalanceExposure, 1}, {S::geometryOutput, 1}}));
  EXPECT_TRUE(s.reused.empty());

  ASSERT_TRUE(renderAndWait(*engine, request(r)));  // nothing changed: no stage encoded
  EXPECT_EQ(executed(S::whiteBalanceExposure), 1);
  EXPECT_EQ(reused(S::whiteBalanceExposure), 1);
  EXPECT_EQ(executed(S::geometryOutput), 2);

  // The tone stage now runs and applies white balance and exposure as it
  // reads, so they have no pass (and no cache entry) of their own.
  r.tone.contrast = 25;
  r.detail.clarity = 20;
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  EXPECT_EQ(executed(S::whiteBalanceExposure), 1);
  EXPECT_EQ(executed(S::toneColor), 1);
  EXPECT_EQ(executed(S::clarity), 1);
  EXPECT_EQ(engine->memoryFootprint().stageCount, 2);

  r.detail.clarity = 30;  // a clarity-only change resumes after the tone stage
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  EXPECT_EQ(reused(S::toneColor), 1);
  EXPECT_EQ(executed(S::toneColor), 1);
  EXPECT_EQ(executed(S::clarity), 2);

  r.exposure = 0.5f;  // an earlier stage's change re-runs everything after it
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  EXPECT_EQ(executed(S::toneColor), 2);
  EXPECT_EQ(executed(S::clarity), 3);

  // A steady stream of frames allocates nothing more.
  const auto allocations = engine->stats().textureAllocations;
  for (float ev : {0.25f, 0.75f, 0.5f}) {
    r.exposure = ev;
    ASSERT_TRUE(renderAndWait(*engine, request(r)));
  }
  EXPECT_EQ(engine->stats().textureAllocations, allocations);

  // Another source empties the caches first.
  source = randomSource(*engine, 64, 48, 2);
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  EXPECT_EQ(executed(S::toneColor), 6);
  EXPECT_EQ(reused(S::toneColor), 1);
  EXPECT_EQ(engine->stats().frames, 9);
  EXPECT_EQ(engine->stats().textureAllocations, allocations);  // the old source's textures came back

  engine->purgeCaches();
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  EXPECT_EQ(executed(S::toneColor), 7);
  EXPECT_EQ(engine->stats().cachePurges, 1);

  engine->resetStats();
  s = engine->stats();
  EXPECT_TRUE(s.executed.empty() && s.reused.empty());
  EXPECT_EQ(s.frames, 0);
  EXPECT_EQ(s.cachePurges, 0);
  EXPECT_EQ(s.textureAllocations, allocations);  // the pool's count survives a reset
}

// A frame asked to stop after its first stage commits no more: it is never
// drawn, and the next frame resumes from the stage that finished. A frame
// never asked to stop draws what the plain call draws.
TEST_F(RecipeRuntimeTest, AStoppedFrameKeepsItsFinishedStagesOnly) {
  using S = PipelineStage;
  EditRecipe r = EditRecipe::plainRecipe();
  r.tone.contrast = 20;
  r.detail.clarity = 20;
  bool called = false;
  RenderRequest stopped = request(r);
  stopped.completion = [&](double) { called = true; };
  int asked = 0;
  EXPECT_FALSE(engine->runtime().render(stopped, [&] { return ++asked == 1; }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(engine->stats().frames, 0);
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  EXPECT_FALSE(called);
  EXPECT_EQ(executed(S::toneColor), 1);
  EXPECT_EQ(reused(S::toneColor), 1);
  EXPECT_EQ(executed(S::clarity), 1);
  const std::vector<float> plain = out->readFloats();

  engine->purgeCaches();
  auto done = std::make_shared<std::promise<void>>();
  RenderRequest whole = request(r);
  whole.completion = [done](double) { done->set_value(); };
  ASSERT_TRUE(engine->runtime().render(whole, [] { return false; }));
  done->get_future().get();
  EXPECT_EQ(executed(S::clarity), 2);
  EXPECT_EQ(out->readFloats(), plain);
}

// Noise reduction's five passes are asked between as well: a frame stopped
// after any of them stores nothing of the stage and leaves the entry an
// earlier recipe cached as it was; the next frame filters whole and draws
// what a frame never stopped draws.
TEST_F(RecipeRuntimeTest, AFrameStopsBetweenNoiseReductionPassesAndStoresNothingOfTheStage) {
  using S = PipelineStage;
  EditRecipe a = EditRecipe::plainRecipe();
  a.tone.contrast = 20;
  a.detail.lumaNoiseReduction = 40;
  a.detail.chromaNoiseReduction = 40;
  EditRecipe b = a;
  b.detail.lumaNoiseReduction = 70;
  const auto drawn = [&](const EditRecipe& r) {
    engine->purgeCaches();
    EXPECT_TRUE(renderAndWait(*engine, request(r)));
    return out->readFloats();
  };
  const std::vector<float> plainA = drawn(a), plainB = drawn(b);
  ASSERT_NE(plainA, plainB);
  for (int pass = 1; pass <= 4; ++pass) {
    SCOPED_TRACE(pass);
    engine->purgeCaches();
    ASSERT_TRUE(renderAndWait(*engine, request(a)));
    const std::int64_t filtered = executed(S::noiseReduction);
    int asked = 0;
    EXPECT_FALSE(engine->runtime().render(request(b), [&] { return ++asked == pass; }));
    EXPECT_EQ(asked, pass);
    EXPECT_EQ(executed(S::noiseReduction), filtered) << "a stage stopped between passes counted as done";
    ASSERT_TRUE(renderAndWait(*engine, request(a)));
    EXPECT_EQ(executed(S::noiseReduction), filtered) << "the earlier recipe's entries were lost";
    EXPECT_EQ(out->readFloats(), plainA);
    ASSERT_TRUE(renderAndWait(*engine, request(b)));
    EXPECT_EQ(executed(S::noiseReduction), filtered + 1);
    EXPECT_EQ(out->readFloats(), plainB);
  }
}

// The second frame has the same recipe as the first, which ignored its
// denoised texture: it must not reuse the first frame's undenoised stages.
TEST_F(RecipeRuntimeTest, DenoisedTextureOfAnotherSizeIsIgnored) {
  EditRecipe r = EditRecipe::plainRecipe();
  r.detail.denoise = 40;
  RenderRequest req = request(r);
  req.denoised = randomSource(*engine, 32, 24, 3);
  ASSERT_TRUE(renderAndWait(*engine, req));
  EXPECT_EQ(executed(PipelineStage::denoise), 0);
  req.denoised = randomSource(*engine, 64, 48, 3);
  ASSERT_TRUE(renderAndWait(*engine, req));
  EXPECT_EQ(executed(PipelineStage::denoise), 1);
  ASSERT_TRUE(renderAndWait(*engine, req));
  EXPECT_EQ(reused(PipelineStage::whiteBalanceExposure), 1);
  req.recipe.detail.denoise = 0;  // leaves the plan; its entry goes
  ASSERT_TRUE(renderAndWait(*engine, req));
  req.recipe.detail.denoise = 40;
  ASSERT_TRUE(renderAndWait(*engine, req));
  EXPECT_EQ(executed(PipelineStage::denoise), 2);
}

// A photo whose stages together exceed the caches' budget renders within
// the photo's allowance; afterwards the caches keep to the budget, holding
// the final stage, which an unchanged redraw reuses without a new texture.
TEST_F(RecipeRuntimeTest, FrameBeyondTheCacheBudgetRendersWithinThePhotoAllowance) {
  const std::int64_t stageBytes = 64 * 48 * 8;
  engine->setMemoryBudget(stageBytes * 3 / 2);
  engine->setPhotoAllowance(stageBytes * 3);
  EditRecipe r = EditRecipe::plainRecipe();
  r.detail.denoise = 40;  // denoise, then white balance
  RenderRequest req = request(r);
  req.denoised = randomSource(*engine, 64, 48, 3);
  ASSERT_TRUE(renderAndWait(*engine, req));
  EXPECT_EQ(engine->memoryBudget(), stageBytes * 3 / 2);
  EXPECT_LE(engine->memoryFootprint().total(), engine->memoryBudget());
  const auto allocations = engine->pool().allocations();
  ASSERT_TRUE(renderAndWait(*engine, req));
  EXPECT_EQ(reused(PipelineStage::whiteBalanceExposure), 1);
  EXPECT_EQ(engine->pool().allocations(), allocations);
  // Below the budget the allowance is the budget.
  engine->setPhotoAllowance(0);
  EXPECT_EQ(engine->photoAllowance(), stageBytes * 3 / 2);
}

// A frame that cannot get its second stage texture fails whole: nothing is
// committed, the completion is never called, and the first stage's entry,
// which was never rendered, is not reused by the next frame.
TEST_F(RecipeRuntimeTest, FailedFrameLeavesNoCacheEntryBehind) {
  const std::int64_t stageBytes = 64 * 48 * 8;
  engine->setMemoryBudget(stageBytes * 3 / 2);
  bool called = false;
  EditRecipe r = EditRecipe::plainRecipe();
  r.detail.denoise = 40;  // denoise, then white balance
  RenderRequest req = request(r);
  req.denoised = randomSource(*engine, 64, 48, 3);
  req.completion = [&](double) { called = true; };
  EXPECT_FALSE(engine->render(req));
  EXPECT_EQ(engine->stats().frames, 0);

  engine->setMemoryBudget(INT64_MAX);
  ASSERT_TRUE(renderAndWait(*engine, req));
  EXPECT_FALSE(called);
  EXPECT_EQ(reused(PipelineStage::denoise), 0);
  EXPECT_EQ(executed(PipelineStage::denoise), 2);
  GLenum error = 1;
  engine->device().run([&] { error = glGetError(); });
  EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
}

// The editor opens one photo after another in one engine, and two photos
// without edits have the same stage keys. A zoomed-out view draws through
// the half-resolution chain of the image: the next photo's view must show
// that photo, not the chain of the one before (a landscape photo squeezed
// into a portrait one's frame).
TEST_F(RecipeRuntimeTest, AViewOfTheNextSourceShowsThatSourceAndNotTheChainOfTheLast) {
  const auto solid = [&](int w, int h, std::array<std::uint16_t, 3> rgb) {
    std::vector<std::uint16_t> s(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = rgb[i % 3];
    return engine->makeTexture(w, h, s);
  };
  auto view = target(*engine, 32, 32);
  const auto centre = [&] {
    const std::vector<float> px = view->readFloats();
    const std::size_t at = 4 * (16 * 32 + 16);
    return std::array<float, 3>{px[at], px[at + 1], px[at + 2]};
  };
  const auto shown = [&](std::shared_ptr<Texture> source) {
    RenderRequest req = render_test::frameRequest(std::move(source), EditRecipe::plainRecipe(), view);
    req.viewport = Viewport::fit();  // a sixteenth of the image's size: drawn through the chain
    return renderAndWait(*engine, req);
  };
  ASSERT_TRUE(shown(solid(512, 256, {65535, 0, 0})));
  EXPECT_GT(centre()[0], 0.5f);  // red landscape
  ASSERT_TRUE(shown(solid(256, 512, {0, 0, 65535})));
  EXPECT_LT(centre()[0], 0.1f) << "the last photo's chain was drawn";
  EXPECT_GT(centre()[2], 0.5f);  // blue portrait
  ASSERT_TRUE(shown(solid(256, 512, {0, 65535, 0})));  // another source of the same size
  EXPECT_LT(centre()[2], 0.1f) << "the last photo's chain was drawn";
  EXPECT_GT(centre()[1], 0.5f);
  engine->purgeCaches();  // as memory pressure does: the next frame has no last source
  ASSERT_TRUE(shown(solid(256, 512, {65535, 0, 0})));
  EXPECT_LT(centre()[1], 0.1f) << "the chain from before the purge was drawn";
  EXPECT_GT(centre()[0], 0.5f);
}

// A frame that needs only what its view shows, zoomed in on a large photo:
// noise reduction filters the shown part alone, and the view is the same
// as that of a frame filtering the whole photo, straightened or not. At fit,
// or with a stage after it that reads around each pixel, it filters all;
// once the whole photo's is cached, the frame draws from it.
TEST_F(RecipeRuntimeTest, AFrameOfTheShownPartAloneShowsWhatAWholeFrameShows) {
  auto photo = randomSource(*engine, 768, 512, 7);
  auto view = target(*engine, 160, 120);
  const auto shown = [&](const EditRecipe& recipe, const Viewport& viewport, bool visibleOnly) {
    RenderRequest req = render_test::frameRequest(photo, recipe, view);
    req.viewport = viewport;
    req.visibleOnly = visibleOnly;
    EXPECT_TRUE(renderAndWait(*engine, req));
    return view->readFloats();
  };
  const auto worstDifference = [](const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
  };
  EditRecipe noisy = EditRecipe::plainRecipe();
  noisy.detail.lumaNoiseReduction = 60;
  noisy.detail.chromaNoiseReduction = 30;
  EditRecipe straightened = noisy;
  straightened.geometry.angle = 7;
  straightened.detail.lumaNoiseReduction = 70;  // not the whole photo's of the case before
  EditRecipe clarity = noisy;
  clarity.detail.clarity = 30;
  struct Case {
    const char* name;
    EditRecipe recipe;
    Viewport viewport;
    bool partial;
  };
  const Case cases[] = {{"at 100 %", noisy, Viewport::actualPixels({0.3f, 0.6f}), true},
                        {"straightened, at 200 %", straightened,
                         Viewport{Viewport::Zoom::sourcePixelsPerViewPixel(0.5), {0.6f, 0.4f}}, true},
                        {"at fit", noisy, Viewport::fit(), false},
                        {"with clarity after it", clarity, Viewport::actualPixels({0.5f, 0.5f}), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Viewport& v = c.viewport;
    const std::int64_t partialBefore = engine->stats().partialFrames;
    const auto part = shown(c.recipe, v, true);
    EXPECT_EQ(engine->stats().partialFrames - partialBefore, c.partial ? 1 : 0);
    const auto whole = shown(c.recipe, v, false);
    EXPECT_LT(worstDifference(part, whole), 1e-3f);
    const std::int64_t filtered = executed(PipelineStage::noiseReduction);
    EXPECT_EQ(worstDifference(shown(c.recipe, v, true), whole), 0.0f) << "the part after the whole";
    EXPECT_EQ(executed(PipelineStage::noiseReduction), filtered) << "drawn from the whole photo's";
    EXPECT_EQ(engine->stats().partialFrames - partialBefore, c.partial ? 1 : 0);
  }
}

TEST_F(RecipeRuntimeTest, NaNAndOutOfRangeSettingsRenderFinitePixels) {
  const float nan = std::nanf("");
  EditRecipe r = EditRecipe::plainRecipe();
  r.exposure = nan;
  r.wb = {WhiteBalance::Mode::custom, nan, nan};
  r.geometry.crop = {nan, -3, nan, 40};
  r.geometry.angle = nan;
  r.vignette = {nan, nan, nan, nan};
  r.grain = {nan, nan, nan};
  r.detail.sharpenAmount = 1e30f;
  r.detail.sharpenRadius = nan;
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  for (float v : out->readFloats()) ASSERT_TRUE(std::isfinite(v));
  r = EditRecipe::plainRecipe();
  r.exposure = 1e30f;
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  for (float v : out->readFloats()) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(RecipeRuntimeTest, OutputPipelinesAreBuiltOncePerTargetFormat) {
  EditRecipe r = EditRecipe::plainRecipe();
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  RenderRequest other = request(r);
  other.pass = {target(*engine, 64, 48, PixelFormat::rgba8Unorm)};
  ASSERT_TRUE(renderAndWait(*engine, other));
  EXPECT_EQ(engine->runtime().outPipelineCount(), 2u);
  ASSERT_TRUE(renderAndWait(*engine, request(r)));
  RenderRequest noTexture = request(r);
  noTexture.pass = {};  // drawn with the engine's own format
  ASSERT_TRUE(renderAndWait(*engine, noTexture));
  EXPECT_EQ(engine->runtime().outPipelineCount(), 2u);
}

TEST_F(RecipeRuntimeTest, TimingsAreRecordedUnderTheFrameTag) {
  PerfRecorder::shared().reset();
  ASSERT_TRUE(renderAndWait(*engine, request(EditRecipe::plainRecipe())));
  RenderRequest exported = request(EditRecipe::plainRecipe());
  exported.tag = "export";
  ASSERT_TRUE(renderAndWait(*engine, exported));
  std::set<std::pair<std::string, std::string>> seen;
  for (const MetricSummary& m : PerfRecorder::shared().snapshot(false).metrics) {
    seen.insert({m.name, m.tag.value_or("")});
  }
  for (const char* tag : {"frame", "export"}) {
    EXPECT_TRUE(seen.count({"render.encode", tag})) << tag;
    EXPECT_TRUE(seen.count({"render.gpu", tag})) << tag;
  }
}

}  // namespace
}  // namespace zelto
