// telemetry/hang_watchdog.h: GUI-thread stretches of 2 s or more as hang reports.
//
// The shell feeds the watchdog from the same two notifications as its
// stall watch (MainThreadMonitor): `loopWoke` when the GUI loop wakes and
// `loopAboutToWait` before it sleeps, both on the GUI thread. The
// watchdog's own thread notices a stretch still open after `threshold`,
// sends a signal to the GUI thread whose handler takes that thread's
// frames, and, once the stretch ends, delivers one payload with a
// `HangDiagnostic` (the whole stretch's duration, the frames as binary base
// names and offsets) to the hub. A stretch that never ends is never
// reported. The GUI-thread calls only read the clock and store a number.
//
// Example:
//   HangWatchdog watchdog(DiagnosticsHub::shared());
//   dispatcher.awake    -> watchdog.loopWoke();
//   dispatcher.aboutToBlock -> watchdog.loopAboutToWait();
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "telemetry/diagnostics_hub.h"

namespace zelto {

class HangWatchdog {
 public:
  static constexpr std::chrono::milliseconds threshold{2000};

  /// Starts the watchdog thread. One watchdog per process.
  explicit HangWatchdog(DiagnosticsHub& hub, std::chrono::nanoseconds hangThreshold = threshold);
  ~HangWatchdog();
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

  /// GUI thread: a stretch begins.
  void loopWoke() noexcept;
  /// GUI thread: the open stretch ends.
  void loopAboutToWait();

 private:
  void run();

  DiagnosticsHub& hub_;
  std::chrono::nanoseconds hangThreshold_;
  pthread_t guiThread_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::int64_t stretchStart_ = 0;  // monotonic ns; 0 while no stretch is open
  std::uint64_t stretch_ = 0;      // counts stretches, so the thread tells them apart
  std::int64_t endedDuration_ = 0; // ns of a long stretch that ended, 0 when none
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zelto
