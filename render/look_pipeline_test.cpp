// The look stages inside the recipe runtime's stage plan: which stages a
// recipe plans, which a slider change re-runs, and what leaves the plan.
#include <gtest/gtest.h>

#include <cmath>

#include "raw/raw_types.h"
#include "render/recipe_runtime.h"
#include "render/render_engine.h"
#include "render/render_test_support.h"

namespace zelto {
namespace {

using render_test::randomSource;
using render_test::renderAndWait;
using render_test::target;
using S = PipelineStage;

class LookPipelineTest : public testing::Test {
 protected:
  std::shared_ptr<RenderEngine> engine = RenderEngine::create(PixelFormat::rgba32Float);
  std::shared_ptr<Texture> source = randomSource(*engine, 64, 48, 1);
  std::shared_ptr<Texture> out = target(*engine, 64, 48);

  bool render(const EditRecipe& recipe) { return renderAndWait(*engine, render_test::frameRequest(source, recipe, out)); }
  std::int64_t executed(S s) { return engine->stats().executed[s]; }
  std::int64_t reused(S s) { return engine->stats().reused[s]; }

  // Every optional look stage but highlight recovery and denoise.
  static EditRecipe everyLook() {
    EditRecipe r;
    r.lens.enabled = true;
    r.lens.profile = LensProfile{};
    r.lens.profile->distortion = LensDistortion{LensDistortion::Model::poly3, {-0.05f}};
    r.detail.lumaNoiseReduction = 30;
    r.addSpot(HealSpot{});
    r.profile = ProfileRef::builtin("Vivid");
    r.detail.clarity = -20;
    r.tone.contrast = 10;
    LocalAdjustment a;
    a.id = "A";
    a.shape = LinearGradient{};
    a.settings.exposure = 0.5f;
    r.addMask(a);
    return r;
  }
};

TEST_F(LookPipelineTest, EveryLookStageRunsAndAToneChangeRerunsOnlyWhatFollows) {
  EditRecipe r = everyLook();
  ASSERT_TRUE(render(r));
  for (S s : {S::whiteBalanceExposure, S::lens, S::noiseReduction, S::spots, S::profile, S::toneColor, S::clarity,
              S::local})
    EXPECT_EQ(executed(s), 1) << toString(s);
  EXPECT_EQ(executed(S::highlightRecovery), 0);

  r.tone.contrast = 25;  // a tone change
  ASSERT_TRUE(render(r));
  EXPECT_EQ(reused(S::profile), 1);
  for (S s : {S::lens, S::noiseReduction, S::spots, S::profile}) EXPECT_EQ(executed(s), 1) << toString(s);
  for (S s : {S::toneColor, S::clarity, S::local}) EXPECT_EQ(executed(s), 2) << toString(s);

  // Spots back to none: the stage leaves the plan and everything after it re-runs.
  r.spots = {};
  ASSERT_TRUE(render(r));
  EXPECT_EQ(executed(S::spots), 1);
  EXPECT_EQ(executed(S::profile), 2);
  EXPECT_EQ(reused(S::noiseReduction), 1);
}

TEST_F(LookPipelineTest, ProfilesPlanOnlyWhenALookResolves) {
  struct Case {
    const char* name;
    ProfileRef ref;
    bool planned;
  };
  const Case cases[] = {{"built-in Neutral", ProfileRef::builtin("Neutral"), false},
                        {"no source", ProfileRef{}, false},
                        {"user profile without a store", ProfileRef::user("x", "X"), false},
                        {"built-in look", ProfileRef::builtin("Portrait"), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->resetStats();
    EditRecipe r;
    r.profile = c.ref;
    ASSERT_TRUE(render(r));
    EXPECT_EQ(executed(S::profile), c.planned ? 1 : 0);
  }
  // A new store renders every stage again.
  engine->setProfileStore(std::nullopt);
  engine->resetStats();
  EditRecipe r;
  r.profile = ProfileRef::builtin("Portrait");
  ASSERT_TRUE(render(r));
  EXPECT_EQ(executed(S::profile), 1);
  EXPECT_EQ(engine->stats().totalReused(), 0);
}

TEST_F(LookPipelineTest, HighlightRecoveryNeedsAHighlightPreservingSource) {
  EditRecipe r;
  r.highlightRecovery = 60;
  ASSERT_TRUE(render(r));  // no facts registered: not planned
  EXPECT_EQ(executed(S::highlightRecovery), 0);

  // Sources register their facts when they are made.
  SourceColorInfo info;
  info.isFloat = true;
  source = randomSource(*engine, 64, 48, 2);
  engine->runtime().optical().registerSource(source, info);
  ASSERT_TRUE(render(r));
  EXPECT_EQ(executed(S::highlightRecovery), 1);
  r.highlightRecovery = 0;
  ASSERT_TRUE(render(r));
  EXPECT_EQ(executed(S::highlightRecovery), 1);

  // A singular camera matrix encodes nothing: the frame fails.
  info.cameraToSRGB = {};
  source = randomSource(*engine, 64, 48, 3);
  engine->runtime().optical().registerSource(source, info);
  r.highlightRecovery = 70;
  EXPECT_FALSE(render(r));
}

TEST_F(LookPipelineTest, MosaicSourcesPlanHighlightRecoveryOnTheHighlightPath) {
  // A Bayer mosaic with a clipped patch, as a decoder hands it over.
  RawMosaic::Init init;
  init.isBayer = true;
  init.width = 64;
  init.height = 48;
  init.cfa = {0, 1, 1, 2};
  init.blackLevel = {64, 64, 64, 64};
  init.whiteLevel = 4095;
  init.cameraMultipliers = {2.0f, 1, 1.5f, 1};
  init.cameraToSRGB = {1.6f, -0.5f, -0.1f, -0.2f, 1.5f, -0.3f, 0.0f, -0.6f, 1.6f};
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) init.pixels.push_back(x > 20 && x < 40 && y > 10 && y < 30 ? 4095 : 900 + 20 * x);
  const RawMosaic mosaic(init);
  EditRecipe r;
  r.highlightRecovery = 60;
  for (bool highlights : {false, true}) {
    SCOPED_TRACE(highlights ? "highlights" : "plain");
    source = engine->makeSource(mosaic, DemosaicQuality::high, highlights).texture;
    const auto info = engine->runtime().optical().info(source);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, SourceColorInfo::fromMosaic(mosaic, highlights));
    const auto before = executed(S::highlightRecovery);
    ASSERT_TRUE(render(r));
    EXPECT_EQ(executed(S::highlightRecovery) - before, highlights ? 1 : 0);
  }
}

TEST_F(LookPipelineTest, TheSourcesBaselineExposureAddsToTheRecipes) {
  // A file's BaselineExposure of +1 EV renders as the same recipe with one
  // stop more, in the white-balance pass alone and fused into the look.
  for (const EditRecipe& base : {EditRecipe::plainRecipe(), EditRecipe::defaultRecipe()}) {
    SCOPED_TRACE(base.profile.source ? "Standard" : "plain");
    SourceColorInfo info;
    info.baselineExposure = 1;
    engine->runtime().optical().registerSource(source, info);
    EditRecipe darker = base;
    darker.exposure = -0.5f;
    ASSERT_TRUE(render(darker));
    const std::vector<float> withBaseline = out->readFloats();

    engine->runtime().optical().registerSource(source, SourceColorInfo{});
    EditRecipe brighter = base;
    brighter.exposure = 0.5f;
    ASSERT_TRUE(render(brighter));
    const std::vector<float> fromRecipe = out->readFloats();
    ASSERT_EQ(withBaseline.size(), fromRecipe.size());
    double worst = 0;
    for (std::size_t i = 0; i < fromRecipe.size(); ++i) worst = std::max(worst, std::fabs(double(withBaseline[i]) - fromRecipe[i]));
    EXPECT_LT(worst, 1e-5);
    ASSERT_TRUE(render(darker));
    EXPECT_NE(out->readFloats(), withBaseline);  // without the baseline it is darker
  }
  RawMosaic::Init init;
  init.baselineExposure = 0.75f;
  EXPECT_EQ(SourceColorInfo::fromMosaic(RawMosaic(init), false).baselineExposure, 0.75f);
}

}  // namespace
}  // namespace zelto
