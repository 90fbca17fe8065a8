// app/develop/gui_timers.cpp: Qt's single-shot timers and the manual ones.
#include "app/develop/gui_timers.h"

#include <QTimer>

#include "platform/dispatch/clock.h"

namespace zelto {

namespace {

// The timer is a member, so destroying the handle stops it and the action can no longer run.
class QtHandle final : public GuiTimers::Handle {
 public:
  QtHandle(std::chrono::nanoseconds delay, std::function<void()> action) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [a = std::move(action)] { a(); });
    // The cast drops fractions: 1.9 ms waits 1 ms, and anything under 1 ms fires on the next pass
    // of the event loop.
    timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
  }

 private:
  QTimer timer_;
};

class QtTimers final : public GuiTimers {
 public:
  std::int64_t nowNanos() const override { return monotonicNanos(); }
  std::unique_ptr<Handle> after(std::chrono::nanoseconds delay, std::function<void()> action) override {
    return std::make_unique<QtHandle>(delay, std::move(action));
  }
};

}  // namespace

GuiTimers& GuiTimers::real() {
  static QtTimers timers;
  return timers;
}

std::unique_ptr<GuiTimers::Handle> ManualTimers::after(std::chrono::nanoseconds delay, std::function<void()> action) {
  // The running number keeps two timers with the same deadline apart and in the order they were
  // set.
  const Key key{now_ + delay.count(), next_++};
  (*entries_)[key] = std::move(action);
  struct Entry final : Handle {
    // Weak, so that a handle may outlive the timers; its destructor then does nothing.
    std::weak_ptr<Entries> entries;
    Key key;
    Entry(std::weak_ptr<Entries> e, Key k) : entries(std::move(e)), key(k) {}
    ~Entry() override {
      if (auto e = entries.lock()) e->erase(key);
    }
  };
  return std::make_unique<Entry>(entries_, key);
}

void ManualTimers::advance(std::chrono::nanoseconds by) {
  const std::int64_t end = now_ + by.count();
  while (!entries_->empty() && entries_->begin()->first.deadline <= end) {
    auto it = entries_->begin();
    now_ = std::max(now_, it->first.deadline);
    // Taken out and erased before it runs, so the action may destroy its own handle or set new
    // timers without disturbing an entry in use.
    std::function<void()> action = std::move(it->second);
    entries_->erase(it);
    action();
  }
  now_ = end;
}

}  // namespace zelto
