/*
 * Timers are entries in a map under one mutex, and a handle holds only the service's address and
 * an id, so the service must outlive the handles still attached to it. Scheduling adds an entry
 * and wakes the timer thread, which scans the map, hands due actions to a queue or the pool, and
 * sleeps until the nearest deadline left.
 */
#include "platform/dispatch/timer_service.h"

#include "platform/dispatch/clock.h"

namespace zelto {

Timer::Timer(Timer&& other) noexcept : service_(other.service_), id_(other.id_) {
  other.service_ = nullptr;
  other.id_ = 0;
}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    service_ = other.service_;
    id_ = other.id_;
    other.service_ = nullptr;
    other.id_ = 0;
  }
  return *this;
}

void Timer::cancel() {
  if (service_) service_->cancel(id_);
  service_ = nullptr;
  id_ = 0;
}

bool Timer::isActive() const { return service_ && service_->isActive(id_); }

// The thread may enter `run` at once; `thread_` is declared last, so the mutex, map and flag it
// uses already exist.
TimerService::TimerService(WorkerPool& pool) : pool_(pool), thread_([this] { run(); }) {}

TimerService::~TimerService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [id, e] : entries_) e.action->cancelled = true;
  }
  wake_.notify_all();
  thread_.join();
}

TimerService& TimerService::shared() {
  // The pool is built first, as the argument, so at process exit it is destroyed after this
  // service.
  static TimerService service(WorkerPool::shared());
  return service;
}

Timer TimerService::after(std::chrono::nanoseconds delay, std::function<void()> action,
                          SerialQueue* queue) {
  return schedule(delay, std::chrono::nanoseconds{0}, std::move(action), queue);
}

Timer TimerService::every(std::chrono::nanoseconds interval, std::function<void()> action,
                          SerialQueue* queue) {
  // An interval of 0 marks a one-shot entry, so a repeating timer gets at least 1 ns.
  if (interval.count() <= 0) interval = std::chrono::nanoseconds{1};
  return schedule(interval, interval, std::move(action), queue);
}

Timer TimerService::schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                             std::function<void()> action, SerialQueue* queue) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextID_++;
    Entry e;
    e.deadline = monotonicNanos() + std::max<std::int64_t>(0, delay.count());
    e.interval = interval.count();
    e.action = std::make_shared<Action>();
    e.action->run = std::move(action);
    e.queue = queue;
    entries_.emplace(id, std::move(e));
  }
  wake_.notify_all();
  return Timer(this, id);
}

void TimerService::cancel(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.action->cancelled = true;
  entries_.erase(it);
}

bool TimerService::isActive(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return entries_.count(id) != 0;
}

void TimerService::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::int64_t now = monotonicNanos();
    std::int64_t next = INT64_MAX;
    for (auto it = entries_.begin(); it != entries_.end();) {
      Entry& e = it->second;
      if (e.deadline <= now) {
        // This copy keeps the action alive for the task after its entry is erased.
        auto action = e.action;
        auto task = [action] {
          if (!action->cancelled) action->run();
        };
        if (e.queue) {
          e.queue->async(task);
        } else {
          pool_.submit(task, Priority::userInitiated);
        }
        if (e.interval > 0) {
          // Counted from now, not from the old deadline: a 100 ms timer due at 300 ms but seen at
          // 350 ms is next due at 450 ms.
          e.deadline = now + e.interval;
          next = std::min(next, e.deadline);
          ++it;
        } else {
          it = entries_.erase(it);
        }
      } else {
        next = std::min(next, e.deadline);
        ++it;
      }
    }
    if (next == INT64_MAX) {
      wake_.wait(lock);
    } else {
      // Deadlines left in the map are later than `now`, so the wait is positive. An early wake, by
      // a new timer or for no reason, only causes another scan.
      wake_.wait_for(lock, std::chrono::nanoseconds(next - now));
    }
  }
}

}  // namespace zelto
