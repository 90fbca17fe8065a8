// tether/ptpip/test_support/scaled_tether_clock.h: real time, made faster.
//
// The reconnect delays of a link session add up to nearly a minute; tests
// run them on this clock, which sleeps `scale` times the asked time on the
// monotonic clock (cancellable like every tether sleep), so the loop keeps
// its real order and its log lines keep their real delays.
//
// Example:
//   auto clock = std::make_shared<ScaledTetherClock>(0.001);
//   clock->sleep(15);   // returns after 15 ms
#pragma once

#include "tether/core/task.h"
#include "tether/core/tether_clock.h"

namespace zelto {

class ScaledTetherClock : public TetherClock {
 public:
  explicit ScaledTetherClock(double scale) : scale_(scale) {}
  double now() const override { return system_.now() / scale_; }
  void sleep(double seconds) override { sleepMonotonic(seconds * scale_); }

 private:
  double scale_;
  SystemTetherClock system_;
};

}  // namespace zelto
