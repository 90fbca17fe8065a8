/*
 * Drives the scheduler first with a renderer whose frames end only on command, then with a real
 * engine. Holding a frame open lets a test submit recipes, read counters or drop the scheduler at
 * a known point in that frame. Renderer and target provider run on the scheduler's queue thread,
 * so what they share with the test thread is locked or atomic.
 */
#include "render/render_scheduler.h"

#include <gtest/gtest.h>

#include <chrono>

#include "render/render_test_support.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;

// A renderer that keeps each frame open until the test ends it.
struct HeldRenderer {
  std::mutex m;
  std::condition_variable cv;
  std::vector<float> started;  // exposure of each recipe taken
  std::function<void(double)> open;

  // The returned function captures `this`, so the holder is declared before the scheduler that
  // calls it.
  RenderScheduler::Renderer renderer() {
    return [this](const EditRecipe& r, std::function<void(double)> done) {
      std::lock_guard g(m);
      started.push_back(r.exposure);
      open = std::move(done);
      cv.notify_all();
    };
  }
  // `n` counts frames since construction, not since the last wait.
  void waitForFrames(std::size_t n) {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, testing_support::kWaitLimit, [&] { return started.size() >= n; }));
  }
  // The callback is moved out before the call because ending a frame queues the next pump, which
  // may store a new callback in `open` while this one still runs.
  void finish(double gpu) {
    std::function<void(double)> done;
    {
      std::lock_guard g(m);
      done = std::move(open);
    }
    done(gpu);
  }
};

EditRecipe recipe(float exposure) {
  EditRecipe r;
  r.exposure = exposure;
  return r;
}

TEST(RenderSchedulerTest, NewerRecipesSupersedePendingOnes) {
  HeldRenderer held;
  auto s = RenderScheduler::create(held.renderer());
  std::vector<std::pair<float, double>> frames;
  std::mutex fm;
  s->setOnFrame([&](const EditRecipe& r, double gpu) {
    std::lock_guard g(fm);
    frames.emplace_back(r.exposure, gpu);
  });
  EXPECT_EQ(s->waitUntilIdle().wait_for(0s), std::future_status::ready);

  s->submit(recipe(0));
  held.waitForFrames(1);
  s->submit(recipe(1));  // A
  s->submit(recipe(2));  // B
  s->submit(recipe(3));  // C
  // Recipe 0 was taken at once; 1 became pending, then 2 and 3 each replaced it: 4 submitted, 1
  // rendered, 2 coalesced.
  EXPECT_EQ(s->counters(), (RenderScheduler::Counters{4, 1, 2}));
  auto idle = s->waitUntilIdle();
  EXPECT_EQ(idle.wait_for(10ms), std::future_status::timeout);

  held.finish(0.25);
  held.waitForFrames(2);
  EXPECT_EQ(held.started, (std::vector<float>{0, 3}));
  EXPECT_EQ(s->counters().rendered, 2);
  held.finish(0.5);
  // The pump that reports idle is queued after the last frame's handler returns, so `frames` is
  // complete here.
  ASSERT_EQ(idle.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(frames, (std::vector<std::pair<float, double>>{{0, 0.25}, {3, 0.5}}));
}

TEST(RenderSchedulerTest, DestroyingReleasesWaiters) {
  HeldRenderer held;
  auto s = RenderScheduler::create(held.renderer());
  s->submit(recipe(0));
  held.waitForFrames(1);
  auto idle = s->waitUntilIdle();
  // The queue thread may still hold the scheduler inside the renderer call, so the destructor can
  // run there slightly later.
  s.reset();
  EXPECT_EQ(idle.wait_for(5s), std::future_status::ready);
  held.finish(0);  // a frame ending after the scheduler is gone is ignored
}

TEST(RenderSchedulerTest, RendersThroughTheEngineAndSkipsFramesItCannotRender) {
  auto engine = RenderEngine::create();
  auto target = render_test::target(*engine, 16, 12, PixelFormat::bgra8Unorm);
  std::atomic<bool> haveTarget{false};
  // Declared before the scheduler, so they outlive a frame still running
  // when an assertion below ends the test early.
  std::mutex fm;
  std::vector<double> gpu;
  auto s = RenderScheduler::create(engine, nullptr, [&]() -> std::optional<RenderTarget> {
    if (!haveTarget) return std::nullopt;
    return RenderTarget{RenderPassDescriptor{target}, 16, 12, std::nullopt};
  });
  s->setOnFrame([&](const EditRecipe&, double t) {
    std::lock_guard g(fm);
    gpu.push_back(t);
  });
  struct Step {
    const char* name;
    bool source, target, rendered;
  } steps[] = {{"no source", false, true, false}, {"no target", true, false, false}, {"both", true, true, true}};
  auto src = render_test::randomSource(*engine, 16, 12, 3);
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    s->setSource(st.source ? src : nullptr);
    haveTarget = st.target;
    s->submit(recipe(0));
    ASSERT_EQ(s->waitUntilIdle().wait_for(30s), std::future_status::ready);
    std::lock_guard g(fm);
    ASSERT_FALSE(gpu.empty());
    EXPECT_EQ(gpu.back() > 0, st.rendered);
  }
  // Skipped frames count as rendered too, since the counter rises when a recipe is taken.
  EXPECT_EQ(s->counters(), (RenderScheduler::Counters{3, 3, 0}));
}

}  // namespace
}  // namespace zelto
