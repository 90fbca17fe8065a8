/*
 * Decides when each submitted closure is handed to a worker pool. Submitting, promoting, finishing
 * a job and the end of a background hold each lead to pump(), which calls select() until nothing
 * more may start. select() reads and updates the queues and running counts, so it runs under the
 * one mutex in State, while the pool is called with that mutex released. Jobs own State jointly
 * with the scheduler, so those still running when the scheduler is destroyed can finish their
 * bookkeeping.
 */
#include "files/preview_scheduler.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/dispatch/clock.h"

namespace zelto {

namespace {
Priority qosOf(PreviewPriority p) {
  return p >= PreviewPriority::selectedNeighbour ? Priority::userInitiated : Priority::utility;
}
}  // namespace

// Shared with running jobs and the hold timer, so a pass that runs after
// the scheduler is gone touches valid memory (and then finds no queue).
struct PreviewScheduler::State : std::enable_shared_from_this<State> {
  WorkerPool* pool = nullptr;
  mutable std::mutex lock;
  // Indexed by rawValue(PreviewPriority), 0 to 3, so a higher index is served first.
  std::array<std::deque<Job>, 4> queues;
  std::int64_t running = 0;
  std::int64_t runningBackground = 0;
  std::int64_t backgroundHoldUntil = 0;  // monotonic ns
  // True while a timer is due to end the hold, so repeated passes during one hold arm a single
  // timer.
  bool holdPumpScheduled = false;
  bool alive = true;
  std::uint64_t nextID = 0;
  std::int64_t maxConcurrent = 1;
  std::int64_t maxBackground = 1;
  Timer holdTimer;

  struct Selection {
    std::optional<Job> job;
    bool background = false;
    std::optional<std::int64_t> armAt;
  };

  // Call with the lock held. It counts the job as running before the pool sees it, so two
  // concurrent passes cannot both take the last slot. A held background job yields armAt instead
  // of a job.
  Selection select() {
    Selection s;
    if (!alive || running >= maxConcurrent) return s;
    const std::int64_t now = monotonicNanos();
    for (int q = 3; q >= 0; --q) {
      auto& queue = queues[static_cast<std::size_t>(q)];
      if (queue.empty()) continue;
      const bool bg = q <= rawValue(PreviewPriority::nearby);
      if (bg) {
        // Tested before the hold: with the background slots full no timer is needed, because the
        // job that frees a slot runs a pass itself.
        if (runningBackground >= maxBackground) continue;
        if (now < backgroundHoldUntil) {
          if (!holdPumpScheduled) {
            holdPumpScheduled = true;
            s.armAt = backgroundHoldUntil;
          }
          continue;
        }
        ++runningBackground;
      }
      ++running;
      s.job = std::move(queue.front());
      queue.pop_front();
      s.background = bg;
      return s;
    }
    return s;
  }

  void pump() {
    while (true) {
      Selection s;
      {
        std::lock_guard guard(lock);
        s = select();
        if (s.armAt) {
          const auto delay = std::chrono::nanoseconds(*s.armAt - monotonicNanos()) +
                             std::chrono::milliseconds(5);
          // Weak, so a pending timer does not keep State alive once the scheduler and its jobs are
          // gone.
          std::weak_ptr<State> weak = shared_from_this();
          holdTimer = TimerService::shared().after(delay, [weak] {
            if (auto self = weak.lock()) {
              {
                std::lock_guard g(self->lock);
                // Cleared before pump(), or a hold extended in the meantime would find the flag
                // set and never arm its next timer.
                self->holdPumpScheduled = false;
              }
              self->pump();
            }
          });
        }
      }
      if (!s.job) return;
      auto self = shared_from_this();
      const bool background = s.background;
      pool->submit(
          [self, work = std::move(s.job->work), background] {
            work();
            {
              std::lock_guard guard(self->lock);
              // The slot is given back before the next pass, which would otherwise still see the
              // limit reached and leave queued jobs waiting.
              --self->running;
              if (background) --self->runningBackground;
            }
            self->pump();
          },
          s.job->qos);
    }
  }
};

PreviewScheduler::PreviewScheduler(std::int64_t maxConcurrent,
                                   std::optional<std::int64_t> maxBackground, WorkerPool& pool)
    : state_(std::make_shared<State>()) {
  state_->pool = &pool;
  state_->maxConcurrent = std::max<std::int64_t>(1, maxConcurrent);
  const std::int64_t bg = maxBackground ? *maxBackground : (maxConcurrent < 3 ? 1 : maxConcurrent / 3);
  // An explicit limit is capped too: 5 with maxConcurrent 2 gives 2, and 0 gives 1.
  state_->maxBackground = std::max<std::int64_t>(1, std::min(bg, state_->maxConcurrent));
  state_->backgroundHoldUntil = monotonicNanos();
}

PreviewScheduler::~PreviewScheduler() {
  Timer timer;
  {
    std::lock_guard guard(state_->lock);
    state_->alive = false;
    for (auto& q : state_->queues) q.clear();
    // Moved out so that the Timer is destroyed after the lock is released, since its callback
    // takes the same lock.
    timer = std::move(state_->holdTimer);
  }
}

std::int64_t PreviewScheduler::previewConcurrency() {
  // The cores this process may run on: on a machine shared through an
  // affinity limit, more decodes than cores only slow the visible ones.
  const auto n = static_cast<std::int64_t>(WorkerPool::usableCores());
  return std::max<std::int64_t>(1, n - 1);
}

std::uint64_t PreviewScheduler::submit(PreviewPriority priority, std::function<void()> work) {
  std::uint64_t id;
  {
    std::lock_guard guard(state_->lock);
    id = ++state_->nextID;
    state_->queues[static_cast<std::size_t>(rawValue(priority))].push_back(
        Job{id, std::move(work), qosOf(priority)});
  }
  // Outside the block above, as pump() locks the same non-recursive mutex. The job may have
  // started, or even finished, before the id is returned.
  state_->pump();
  return id;
}

bool PreviewScheduler::cancel(std::uint64_t id) {
  std::lock_guard guard(state_->lock);
  for (auto& q : state_->queues) {
    auto it = std::find_if(q.begin(), q.end(), [id](const Job& j) { return j.id == id; });
    if (it != q.end()) {
      q.erase(it);
      return true;
    }
  }
  return false;
}

void PreviewScheduler::promote(std::uint64_t id, PreviewPriority priority) {
  {
    std::lock_guard guard(state_->lock);
    auto& queues = state_->queues;
    bool moved = false;
    // Looks only in queues below the target, so a job is never demoted, and one already in the
    // target queue keeps its place.
    for (int q = 0; q < rawValue(priority) && !moved; ++q) {
      auto& queue = queues[static_cast<std::size_t>(q)];
      auto it = std::find_if(queue.begin(), queue.end(), [id](const Job& j) { return j.id == id; });
      if (it == queue.end()) continue;
      Job job = std::move(*it);
      queue.erase(it);
      job.qos = qosOf(priority);
      queues[static_cast<std::size_t>(rawValue(priority))].push_back(std::move(job));
      moved = true;
    }
    if (!moved) return;
  }
  // A job held back as background work may start now that it is foreground.
  state_->pump();
}

void PreviewScheduler::holdBackground(double seconds) {
  const auto until = monotonicNanos() + static_cast<std::int64_t>(seconds * 1e9);
  std::lock_guard guard(state_->lock);
  // A timer armed for an earlier end is left alone: when it fires, select() sees the later end and
  // arms another.
  state_->backgroundHoldUntil = std::max(state_->backgroundHoldUntil, until);
}

std::int64_t PreviewScheduler::maxConcurrent() const { return state_->maxConcurrent; }
std::int64_t PreviewScheduler::maxBackground() const { return state_->maxBackground; }

std::optional<Priority> PreviewScheduler::queuedQoS(std::uint64_t id) const {
  std::lock_guard guard(state_->lock);
  for (const auto& q : state_->queues) {
    for (const Job& j : q) {
      if (j.id == id) return j.qos;
    }
  }
  return std::nullopt;
}

}  // namespace zelto
