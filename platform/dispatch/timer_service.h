// platform/dispatch/timer_service.h: one-shot and repeating timers.
//
// One thread keeps every timer's deadline on the monotonic clock and, when
// a timer fires, hands its action to a worker pool (or a serial queue, for
// actions that must not overlap), so actions never run on the timer thread
// itself. A timer lives as long as its `Timer` handle: destroying or
// cancelling the handle guarantees the action is not started afterwards (an
// action already started runs to its end). Repeating timers do not catch up:
// a late tick is followed by the next one a whole interval later.
//
// Example:
//   Timer save = TimerService::shared().after(400ms, [this] { saveRecipe(); });
//   save.cancel();  // superseded by a newer edit
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

class TimerService;

class Timer {
 public:
  Timer() = default;
  ~Timer() { cancel(); }
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  /// Stops the timer; nothing when it has already fired or was cancelled.
  void cancel();
  bool isActive() const;

 private:
  friend class TimerService;
  Timer(TimerService* service, std::uint64_t id) : service_(service), id_(id) {}
  TimerService* service_ = nullptr;
  std::uint64_t id_ = 0;
};

class TimerService {
 public:
  explicit TimerService(WorkerPool& pool);
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  static TimerService& shared();

  /// Runs `action` once after `delay` on the pool (or on `queue` when given).
  [[nodiscard]] Timer after(std::chrono::nanoseconds delay, std::function<void()> action,
                            SerialQueue* queue = nullptr);
  /// Runs `action` every `interval` (first after one interval) until cancelled.
  [[nodiscard]] Timer every(std::chrono::nanoseconds interval, std::function<void()> action,
                            SerialQueue* queue = nullptr);

 private:
  friend class Timer;
  // Shared with the tasks handed to the pool, which check `cancelled`
  // before they start the action.
  struct Action {
    std::function<void()> run;
    std::atomic<bool> cancelled{false};
  };
  struct Entry {
    std::int64_t deadline = 0;
    std::int64_t interval = 0;  // 0: one-shot
    std::shared_ptr<Action> action;
    SerialQueue* queue = nullptr;
  };

  Timer schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                 std::function<void()> action, SerialQueue* queue);
  void cancel(std::uint64_t id);
  bool isActive(std::uint64_t id);
  void run();

  WorkerPool& pool_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t nextID_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zelto
