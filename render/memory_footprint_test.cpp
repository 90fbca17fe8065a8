#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "render/render_test_support.h"
#include "render/view_pass.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using render_test::randomSource;
using render_test::renderAndWait;
using render_test::target;
using S = PipelineStage;

// Frames of 64 x 48 with three cached stages: denoise (oldest), white
// balance and exposure, spots (the final stage).
class MemoryBudgetTest : public testing::Test {
 protected:
  void SetUp() override { init(false, {}); }
  void init(bool watch, MemoryPressureMonitor::Options options) {
    engine = RenderEngine::create(PixelFormat::rgba32Float, nullptr, watch, std::move(options));
    source = randomSource(*engine, 64, 48, 1);
    denoised = randomSource(*engine, 64, 48, 2);
    out = target(*engine, 64, 48);
  }
  RenderRequest request(float exposure) {
    RenderRequest r = render_test::frameRequest(source, EditRecipe::plainRecipe(), out);
    r.denoised = denoised;
    r.recipe.detail.denoise = 50;
    r.recipe.exposure = exposure;
    r.recipe.addSpot(HealSpot{});
    return r;
  }
  // A frame shown prefiltered (16 x 12 view) on a lookup-table display:
  // it leaves a mip chain and a display lookup texture.
  RenderRequest viewRequest() {
    RenderRequest r = request(0);
    r.viewport = Viewport::fit();
    DisplayTransform d = DisplayTransform::displayP3();
    d.method = DisplayTransform::Method::lut;
    r.display = d;
    r.pass = {target(*engine, 16, 12)};
    r.width = 16;
    r.height = 12;
    return r;
  }
  std::int64_t stageBytes() const { return 64 * 48 * 8; }

  std::shared_ptr<RenderEngine> engine;
  std::shared_ptr<Texture> source, denoised, out;
};

TEST_F(MemoryBudgetTest, FootprintAndEstimate) {
  EXPECT_EQ(MemoryFootprint::estimate(6000, 4000), 2032000000);
  EXPECT_EQ(engine->memoryFootprint(), MemoryFootprint{});
  ASSERT_TRUE(renderAndWait(*engine, request(0)));
  ASSERT_TRUE(renderAndWait(*engine, request(1)));  // its old outputs return to the pool
  MemoryFootprint f = engine->memoryFootprint();
  EXPECT_EQ(f.stageCount, 3);
  EXPECT_EQ(f.stageOutputs, 3 * stageBytes());
  EXPECT_EQ(f.pooled, static_cast<std::int64_t>(engine->pool().pooledBytes()));
  EXPECT_GT(f.pooled, 0);
  EXPECT_EQ(f.total(), f.stageOutputs + f.pooled);
  EXPECT_EQ(f.budget, INT64_MAX);
  EXPECT_EQ(engine->runtime().memoryState().finalStage, S::spots);
}

TEST_F(MemoryBudgetTest, BudgetTrimsThePoolThenEvictsOldestStagesButNeverTheFinalOne) {
  ASSERT_TRUE(renderAndWait(*engine, request(0)));
  ASSERT_TRUE(renderAndWait(*engine, request(1)));
  const MemoryFootprint before = engine->memoryFootprint();
  ASSERT_GE(before.pooled, 2 * stageBytes());

  // Only the pool is over: it is trimmed, no stage output goes.
  engine->setMemoryBudget(before.stageOutputs + stageBytes());
  MemoryFootprint f = engine->memoryFootprint();
  EXPECT_LE(f.pooled, stageBytes());
  EXPECT_EQ(f.stageCount, 3);
  EXPECT_EQ(engine->runtime().memoryState().evictions, 0);

  // Room for two stage outputs: the oldest (denoise) goes first and eviction stops there.
  engine->setMemoryBudget(2 * stageBytes());
  f = engine->memoryFootprint();
  EXPECT_EQ(f.pooled, 0);
  EXPECT_EQ(f.stageCount, 2);
  EXPECT_EQ(engine->runtime().memoryState().evictions, 1);
  EXPECT_EQ(engine->stats().cacheEvictions, 1);
  ASSERT_TRUE(renderAndWait(*engine, request(1)));  // nothing to re-run: the spots output is kept
  EXPECT_EQ(engine->stats().reused[S::spots], 1);

  // A negative budget is 0: everything but the final stage's output goes.
  engine->setMemoryBudget(-5);
  EXPECT_EQ(engine->memoryBudget(), 0);
  f = engine->memoryFootprint();
  EXPECT_EQ(f.stageCount, 1);
  EXPECT_EQ(f.stageOutputs, stageBytes());
  EXPECT_EQ(engine->runtime().memoryState().evictions, 2);
}

TEST_F(MemoryBudgetTest, BudgetDropsTheMipChainLast) {
  ASSERT_TRUE(renderAndWait(*engine, viewRequest()));
  MemoryFootprint f = engine->memoryFootprint();
  ASSERT_GT(f.prefilter, 0);
  ASSERT_GT(f.displayLUTs, 0);
  engine->setMemoryBudget(0);
  f = engine->memoryFootprint();
  EXPECT_EQ(f.prefilter, 0);
  EXPECT_EQ(f.stageCount, 1);
  EXPECT_GT(f.displayLUTs, 0);  // lookup textures are not the budget's to drop
  EXPECT_EQ(engine->stats().cacheEvictions, 3);  // two stage outputs and the chain
}

// Waits until the engine has performed `n` purges.
bool waitForPurges(RenderEngine& e, std::int64_t n) {
  return testing_support::pollUntil([&] { return e.runtime().memoryState().purges >= n; });
}

TEST_F(MemoryBudgetTest, WarningKeepsTheFinalStageAndCriticalKeepsNothing) {
  const render_test::FakeMemInfo meminfo;
  meminfo.setAvailable(900);
  init(true, {"", meminfo.path.string(), 5ms, std::nullopt});
  ASSERT_TRUE(engine->pressureMonitor().isRunning());
  ASSERT_TRUE(renderAndWait(*engine, viewRequest()));
  ASSERT_TRUE(renderAndWait(*engine, request(0)));  // back to the plain pass; the chain stays
  ASSERT_GT(engine->memoryFootprint().prefilter, 0);

  meminfo.setAvailable(80);  // warning
  ASSERT_TRUE(waitForPurges(*engine, 1));
  MemoryFootprint f = engine->memoryFootprint();
  EXPECT_EQ(f.stageCount, 1);
  EXPECT_EQ(f.prefilter, 0);
  EXPECT_EQ(f.displayLUTs, 0);
  EXPECT_EQ(engine->stats().cachePurges, 1);
  EXPECT_EQ(engine->stats().cacheEvictions, 3);  // two stage outputs and the chain
  ASSERT_TRUE(renderAndWait(*engine, request(0)));  // the source and final output were kept
  EXPECT_EQ(engine->stats().reused[S::spots], 2);

  meminfo.setAvailable(20);  // critical
  ASSERT_TRUE(waitForPurges(*engine, 2));
  f = engine->memoryFootprint();
  EXPECT_EQ(f.stageCount, 0);
  EXPECT_EQ(f.pooled, 0);
  EXPECT_FALSE(engine->runtime().memoryState().finalStage);
  const auto executed = engine->stats().executed[S::spots];
  ASSERT_TRUE(renderAndWait(*engine, request(0)));
  EXPECT_EQ(engine->stats().executed[S::spots], executed + 1);
}

TEST_F(MemoryBudgetTest, AnEngineNotWatchingHasNoMonitorAndOutlivesNotifications) {
  EXPECT_FALSE(engine->pressureMonitor().isRunning());
  // The monitor holds its engine weakly: a notification after the engine is gone does nothing.
  TempDir dir;
  const auto path = dir.path() / "meminfo";
  writeTestFile(path, "MemTotal: 1000 kB\nMemAvailable: 10 kB\n");
  MemoryPressureMonitor m;
  {
    auto e = RenderEngine::create(PixelFormat::rgba32Float);
    m.start(e, {"", path.string(), 5ms, std::nullopt});
    EXPECT_TRUE(waitForPurges(*e, 1));
  }
  writeTestFile(path, "MemTotal: 1000 kB\nMemAvailable: 900 kB\n");
  std::this_thread::sleep_for(30ms);
  writeTestFile(path, "MemTotal: 1000 kB\nMemAvailable: 10 kB\n");
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(m.isRunning());
}

}  // namespace
}  // namespace zelto
