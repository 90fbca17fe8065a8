/*
 * Runs each task body on a detached thread and publishes its cancellation token in a thread-local,
 * so code deep inside the body can poll it or wait on it without being passed anything. The handle
 * and the thread share one State, which lives until the last of them lets go; wait() and isDone()
 * read its finished flag under the mutex.
 */
#include "tether/core/task.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelto {

struct Task::State {
  std::stop_source source;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

namespace {
thread_local std::stop_token tCurrent;
}

std::stop_token currentCancellation() { return tCurrent; }

void checkCancellation() {
  if (tCurrent.stop_requested()) throw Cancelled();
}

void sleepMonotonic(double seconds) {
  checkCancellation();
  if (seconds <= 0) return;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  auto until = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(seconds));
  // The predicate never holds, so spurious wake-ups do not shorten the sleep: it ends at the
  // deadline or on a stop request, and the check below tells which.
  cv.wait_until(lock, tCurrent, until, [] { return false; });
  checkCancellation();
}

Task::Task(std::function<void()> body) : state_(std::make_shared<State>()) {
  std::thread([state = state_, body = std::move(body)] {
    tCurrent = state->source.get_token();
    try {
      body();
    } catch (...) {
      // A task's body reports its own failures; Cancelled ends it quietly.
    }
    tCurrent = {};
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->done.notify_all();
  }).detach();
}

void Task::cancel() const {
  if (state_) state_->source.request_stop();
}

bool Task::isCancelled() const { return state_ && state_->source.stop_requested(); }

void Task::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->done.wait(lock, [&] { return state_->finished; });
}

bool Task::isDone() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

}  // namespace zelto
