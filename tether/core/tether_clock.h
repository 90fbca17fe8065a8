// tether/core/tether_clock.h: the time source of every timed wait in tethering.
//
// `SystemTetherClock` follows the monotonic clock; `ManualTetherClock` moves
// only when `advance` is called, so pair windows, countdowns and intervals
// can be driven instantly in tests. Sleeps end with `Cancelled` when the
// calling task is cancelled.
//
// Example:
//   ManualTetherClock clock;
//   Task t([&] { clock.sleep(1); done = true; });
//   clock.waitForSleepers(1, 1.0);
//   clock.advance(1);   // t's sleep returns
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace zelto {

class TetherClock {
 public:
  virtual ~TetherClock() = default;
  /// Seconds on the clock's own time line; only differences mean anything.
  virtual double now() const = 0;
  /// Returns once `seconds` have passed on this clock; zero or less returns
  /// at once. Throws Cancelled when the current task is cancelled.
  virtual void sleep(double seconds) = 0;
};

class SystemTetherClock : public TetherClock {
 public:
  double now() const override;
  void sleep(double seconds) override;
};

class ManualTetherClock : public TetherClock {
 public:
  double now() const override;
  void sleep(double seconds) override;

  /// Moves the clock on and ends every sleep whose deadline is reached,
  /// earliest deadline first (equal deadlines in the order they started).
  void advance(double seconds);
  std::size_t sleeperCount() const;
  /// True once at least `count` sleeps wait; false after `timeout` real seconds.
  bool waitForSleepers(std::size_t count, double timeout) const;

 private:
  struct Sleeper {
    std::uint64_t id = 0;
    double deadline = 0;
    bool resumed = false;
  };

  mutable std::mutex lock_;
  std::condition_variable_any changed_;
  double current_ = 0;
  std::list<std::shared_ptr<Sleeper>> sleepers_;
  std::uint64_t nextID_ = 0;
};

}  // namespace zelto
