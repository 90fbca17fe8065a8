// files/preview_scheduler.h: when the preview provider's jobs run.
//
// One first-in, first-out queue per `PreviewPriority`; jobs start on the
// worker pool it is given (foreground at userInitiated, background and
// nearby at utility; the preview provider gives it a pool of its own). At most `maxConcurrent` run at once and at most
// `maxBackground` of them are background work, so foreground slots stay
// free while scrolling; a background hold (the library asks for 0.4 s on
// every cursor move) stops new background jobs until it ends, when a timer
// runs a new dispatch pass 5 ms after the hold. Jobs are opaque closures
// that must not throw. The lock is held only for bookkeeping, never while
// a job runs or is handed to the pool.
//
// Example:
//   PreviewScheduler s(8);                 // maxBackground 2
//   auto id = s.submit(PreviewPriority::nearby, [] { decode(); });
//   s.promote(id, PreviewPriority::visible);
//   s.holdBackground(0.4);
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "files/preview_types.h"
#include "platform/dispatch/timer_service.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

class PreviewScheduler {
 public:
  struct Job {
    std::uint64_t id = 0;
    std::function<void()> work;
    Priority qos = Priority::utility;
  };

  /// `maxConcurrent` at least 1; `maxBackground` defaults to 1 below 3,
  /// else maxConcurrent / 3, and is capped to 1…maxConcurrent.
  explicit PreviewScheduler(std::int64_t maxConcurrent,
                            std::optional<std::int64_t> maxBackground = std::nullopt,
                            WorkerPool& pool = WorkerPool::shared());
  ~PreviewScheduler();
  PreviewScheduler(const PreviewScheduler&) = delete;
  PreviewScheduler& operator=(const PreviewScheduler&) = delete;

  /// One per core this machine has, less one (at least 1).
  static std::int64_t previewConcurrency();

  std::uint64_t submit(PreviewPriority priority, std::function<void()> work);
  /// Removes a queued job; false when it already started or never existed.
  bool cancel(std::uint64_t id);
  /// Moves a job queued below `priority` to the end of that queue; a job
  /// promoted out of the background classes starts as it would have had it
  /// been submitted there, whatever background hold is on.
  void promote(std::uint64_t id, PreviewPriority priority);
  /// No background job starts within `seconds` from now; never shortened.
  void holdBackground(double seconds);

  std::int64_t maxConcurrent() const;
  std::int64_t maxBackground() const;
  /// The queued job's class, for diagnostics and tests.
  std::optional<Priority> queuedQoS(std::uint64_t id) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zelto
