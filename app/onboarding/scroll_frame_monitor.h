// app/onboarding/scroll_frame_monitor.h: how evenly frames arrive while the grid scrolls.
//
// Between a scroll's start and its end the monitor is given each frame's
// time (seconds on the steady clock) and the display's expected interval.
// The first frame after a start only sets the reference; from the second
// on every interval 0 < dt < 1 s is recorded as "grid.scroll-frame" (tagged
// with the display's rounded rate, "120hz") and counted in
// "grid.scroll-frames"; one longer than 1.5 × the expected interval (at
// least 1 ms) also counts in "grid.scroll-dropped". An interval of 0 or
// less, or of a second or more, stops the measurement until the next
// start. Each start counts "grid.scroll-sessions".
//
// Example:
//   monitor.start(120);  monitor.tick(t, 1.0 / 120);  ...  monitor.stop();
#pragma once

#include <string>

#include "perf/perf_recorder.h"

namespace zelto {

class ScrollFrameMonitor {
 public:
  explicit ScrollFrameMonitor(PerfRecorder& recorder) : recorder_(recorder) {}

  /// Begins a measurement on a display of `refreshRate` frames per second (≤ 0: 60).
  void start(double refreshRate);
  void stop() { measuring_ = false; }
  bool isMeasuring() const { return measuring_; }
  const std::string& tag() const { return tag_; }

  /// One frame at `seconds`, the display expecting one every `expectedInterval` seconds.
  void tick(double seconds, double expectedInterval);

 private:
  PerfRecorder& recorder_;
  bool measuring_ = false;
  double last_ = 0;
  std::string tag_ = "60hz";
};

}  // namespace zelto
