// platform/dispatch/test_support/fake_clock.h: time that moves only when
// told, for timing tests.
//
// `sleep` advances the clock by the time slept and returns at once, so code
// that paces itself (waits between requests, pauses after errors) runs in
// no real time while the test reads the spacing from `nowNanos`.
//
// Example:
//   FakeClock clock;
//   service.setSleep(clock.sleeper());
//   clock.advance(900'000'000'000);  // 900 s later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/dispatch/clock.h"

namespace zelto {

class FakeClock : public Clock {
 public:
  explicit FakeClock(std::int64_t startNanos = 1'000'000'000'000) : now_(startNanos) {}
  std::int64_t nowNanos() const override { return now_.load(); }
  void advance(std::int64_t nanos) { now_ += nanos; }
  void advanceSeconds(double seconds) { advance(static_cast<std::int64_t>(seconds * 1e9)); }
  /// Puts the clock at `seconds` from its zero.
  void setSeconds(double seconds) { now_ = static_cast<std::int64_t>(seconds * 1e9); }
  /// A sleep function that advances this clock.
  std::function<void(std::int64_t)> sleeper() {
    return [this](std::int64_t nanos) { if (nanos > 0) advance(nanos); };
  }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace zelto
