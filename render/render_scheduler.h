// render/render_scheduler.h: a paced stream of frames on one render target.
//
// At most one frame is in flight. Recipes submitted while a frame renders
// collapse into one pending recipe, the latest, which is taken once the
// frame's GPU work has completed: submitting A, B and C during a frame
// renders only C next. Frames run on the scheduler's own serial queue (a
// thread of its own); `submit` and every accessor return at once and may be
// called from any thread, the GUI thread included. A frame that cannot be
// rendered (no source, no target, a failed render) still ends, with GPU
// time 0, so the scheduler never stalls while recipes are pending.
//
// Example:
//   auto s = RenderScheduler::create(engine, source, [&] { return target(); });
//   s->setOnFrame([](const EditRecipe&, double gpu) { ... });
//   s->submit(recipe);
//   s->waitUntilIdle().wait();
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "recipe/edit_recipe.h"
#include "render/render_engine.h"

namespace zelto {

struct RenderTarget {
  RenderPassDescriptor pass;
  double width = 0, height = 0;  // pixels
  std::optional<Drawable> drawable;
};

class RenderScheduler : public std::enable_shared_from_this<RenderScheduler> {
 public:
  struct Counters {
    std::int64_t submitted = 0;  // recipes submitted
    std::int64_t rendered = 0;   // recipes taken for rendering
    std::int64_t coalesced = 0;  // submissions that replaced a pending recipe
    bool operator==(const Counters&) const = default;
  };
  /// Renders one recipe and calls the callback exactly once with the
  /// frame's GPU time in seconds (0 when nothing was rendered).
  using Renderer = std::function<void(const EditRecipe&, std::function<void(double)>)>;
  using TargetProvider = std::function<std::optional<RenderTarget>()>;
  using FrameCallback = std::function<void(const EditRecipe&, double)>;

  /// A scheduler rendering through `engine` from `source` into the target
  /// the provider gives for each frame (called on the scheduler's queue).
  static std::shared_ptr<RenderScheduler> create(std::shared_ptr<RenderEngine> engine,
                                                 std::shared_ptr<Texture> source, TargetProvider targets);
  /// A scheduler rendering through `renderer` (an engine stand-in for tests
  /// and for callers that render something else).
  static std::shared_ptr<RenderScheduler> create(Renderer renderer);
  /// Resumes every caller still waiting for idle and stops the queue.
  ~RenderScheduler();

  void submit(EditRecipe recipe);
  void setSource(std::shared_ptr<Texture> source);
  FrameCallback onFrame() const;
  void setOnFrame(FrameCallback callback);
  Counters counters() const;
  /// Ready when nothing is in flight and nothing pending (at once when so already).
  std::future<void> waitUntilIdle();

 private:
  struct Queue;
  RenderScheduler();
  static void pumpScheduler(const std::weak_ptr<RenderScheduler>& weak);
  /// Starts the pending frame, or returns the idle waiters to resume.
  std::vector<std::promise<void>> pump();
  static void frameDone(const std::weak_ptr<RenderScheduler>& weak, const EditRecipe& recipe, double gpuSeconds);

  mutable std::mutex lock_;
  std::shared_ptr<Queue> queue_;
  Renderer renderer_;
  std::optional<EditRecipe> pending_;
  bool inFlight_ = false;
  Counters counters_;
  std::vector<std::promise<void>> idleWaiters_;
  std::shared_ptr<Texture> source_;
  FrameCallback onFrame_;
};

}  // namespace zelto
