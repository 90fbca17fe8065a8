// tether/core/task.h: tether tasks and their cancellation.
//
// A `Task` runs a function on a thread of its own with a cancellation token
// that the code inside reads through `currentCancellation()`: the tether
// clock's sleeps, channel waits and `checkCancellation()` end by throwing
// `Cancelled` once the task is cancelled. `Cancelled` is how cancellation
// travels; it is never turned into a TetherError, logged or reported.
// Dropping a Task handle neither cancels nor waits for it.
//
// Example:
//   Task t([] { clock.sleep(5); emit(); });
//   t.cancel();   // the sleep throws Cancelled, emit() never runs
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace zelto {

/// Thrown where a cancelled task stops waiting.
struct Cancelled {};

/// The token of the task running on this thread (a never-cancelled token
/// outside any task).
std::stop_token currentCancellation();
/// Throws Cancelled when the current task has been cancelled.
void checkCancellation();
/// Sleeps `seconds` on the monotonic clock; throws Cancelled when the
/// current task is cancelled meanwhile. Zero or less returns at once.
void sleepMonotonic(double seconds);

class Task {
 public:
  Task() = default;
  /// Starts `body` at once on a new thread.
  explicit Task(std::function<void()> body);

  void cancel() const;
  bool isCancelled() const;
  /// Waits until the body has returned (no effect on an empty handle).
  void wait() const;
  bool isDone() const;
  explicit operator bool() const { return state_ != nullptr; }

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zelto
