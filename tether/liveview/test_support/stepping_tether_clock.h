// tether/liveview/test_support/stepping_tether_clock.h: a clock on which
// sleeps take no real time.
//
// A sleep moves the clock on at once and is recorded, so a pump's whole run
// (busy spells of several seconds, back-off sequences) plays in
// milliseconds and its waits can be compared with the expected ones. The
// scripted link moves the clock with `advance` to play a camera's answer
// time. Sleeps still end with Cancelled when the task is cancelled.
//
// Example:
//   SteppingTetherClock clock;
//   clock.sleep(0.02);   // returns at once; clock.now() == 0.02, clock.sleeps() == {0.02}
#pragma once

#include <mutex>
#include <vector>

#include "tether/core/task.h"
#include "tether/core/tether_clock.h"

namespace zelto {

class SteppingTetherClock : public TetherClock {
 public:
  double now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep(double seconds) override {
    checkCancellation();
    std::lock_guard lock(mutex_);
    sleeps_.push_back(seconds);
    if (seconds > 0) now_ += seconds;
  }
  void advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
  }
  std::vector<double> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  void clearSleeps() {
    std::lock_guard lock(mutex_);
    sleeps_.clear();
  }

 private:
  mutable std::mutex mutex_;
  double now_ = 0;
  std::vector<double> sleeps_;
};

}  // namespace zelto
