// platform/dispatch/clock.h: monotonic time in nanoseconds.
//
// Durations (spans, debounces, timeouts) are measured on the monotonic
// clock, which never jumps when the wall clock is set. `Clock` is the
// interface for code whose timing tests must control; `MonotonicClock` is
// the real one.
//
// Example:
//   std::int64_t t0 = monotonicNanos();
//   work();
//   double ms = (monotonicNanos() - t0) / 1e6;
#pragma once

#include <time.h>

#include <cstdint>

namespace zelto {

/// Nanoseconds on CLOCK_MONOTONIC (since an arbitrary start, never backwards).
inline std::int64_t monotonicNanos() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowNanos() const = 0;
};

class MonotonicClock : public Clock {
 public:
  std::int64_t nowNanos() const override { return monotonicNanos(); }
};

/// One shared MonotonicClock, the default of members that take a `Clock`.
inline const Clock& monotonicClock() {
  static const MonotonicClock clock;
  return clock;
}

}  // namespace zelto
