// perf/main_thread_monitor.h: measures stretches of uninterrupted main-loop work.
//
// A stretch runs from the moment the main loop wakes up until it next goes
// to sleep, however many events, timers and callbacks ran in between.
// Stretches of 16 ms or more are recorded as "main.stall" samples in
// milliseconds (no tag); stretches of 250 ms or more also add 1 to the
// counter "main.hang". The default budget of "main.stall" is 50 ms, so
// stretches above 50 ms count over budget and those above 100 ms enter the
// recorder's slow list.
//
// The monitor is a plain object fed by whoever owns the main loop: the
// application connects `loopWoke` and `loopAboutToWait` to its event
// dispatcher's wake-up and about-to-block notifications, once, at start-up.
// Both must be called on the main thread; they only read the clock and
// compare, touching the recorder only for stretches of 16 ms or more.
//
// Example:
//   MainThreadMonitor monitor(PerfRecorder::shared());
//   monitor.loopWoke();          // dispatcher woke
//   monitor.loopAboutToWait();   // dispatcher about to block: 300 ms later
//                                // records main.stall 300 and main.hang +1
#pragma once

#include <cstdint>
#include <optional>

#include "perf/perf_recorder.h"
#include "platform/dispatch/clock.h"

namespace zelto {

class MainThreadMonitor {
 public:
  static constexpr double stallThreshold = 0.016;  // seconds
  static constexpr double hangThreshold = 0.25;    // seconds

  /// Records into `recorder`, timing with `clock` (the monotonic clock when
  /// none is given). Both must outlive the monitor.
  explicit MainThreadMonitor(PerfRecorder& recorder, const Clock* clock = nullptr);

  /// The loop has just woken up: a stretch begins.
  void loopWoke() noexcept;
  /// The loop is about to sleep: the open stretch ends and is recorded if
  /// long enough. Without an open stretch (right after start) nothing
  /// happens.
  void loopAboutToWait();

 private:
  PerfRecorder& recorder_;
  const Clock& clock_;
  std::optional<std::int64_t> start_;  // nanoseconds; empty while no stretch is open
};

}  // namespace zelto
