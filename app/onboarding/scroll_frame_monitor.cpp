/*
 * Turns successive frame times into interval records and dropped-frame counts, with `last_`
 * carrying the reference from one tick to the next.
 */
#include "app/onboarding/scroll_frame_monitor.h"

#include <algorithm>
#include <cmath>

namespace zelto {

void ScrollFrameMonitor::start(double refreshRate) {
  measuring_ = true;
  // Zero means no reference yet, so the pause between two scrolls is never measured as a frame.
  last_ = 0;
  tag_ = std::to_string(refreshRate > 0 ? std::lround(refreshRate) : 60) + "hz";
  recorder_.increment("grid.scroll-sessions", 1);
}

void ScrollFrameMonitor::tick(double seconds, double expectedInterval) {
  if (!measuring_) return;
  if (last_ > 0) {
    const double dt = seconds - last_;
    if (dt <= 0 || dt >= 1) {
      stop();
      return;
    }
    const double expected = std::max(expectedInterval, 0.001);
    recorder_.recordDuration("grid.scroll-frame", tag_, dt);
    recorder_.increment("grid.scroll-frames", 1);
    if (dt > 1.5 * expected) recorder_.increment("grid.scroll-dropped", 1);
  }
  last_ = seconds;
}

}  // namespace zelto
