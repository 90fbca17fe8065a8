// app/develop/gui_timers.h: one-shot timers on the GUI thread, and the clock they run on.
//
// The develop session's timers (settling an interaction, the debounced
// save, the edited-preview hold) run through this interface so that tests
// drive them: `GuiTimers::real()` runs on Qt's event loop and the
// monotonic clock; `ManualTimers` runs only when a test advances it. An
// action runs on the GUI thread; destroying its handle first cancels it.
//
// Example:
//   std::unique_ptr<GuiTimers::Handle> save = timers.after(400ms, [this] { saveNow(); });
//   save.reset();   // superseded by a newer edit
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace zelto {

class GuiTimers {
 public:
  class Handle {
   public:
    virtual ~Handle() = default;
  };
  virtual ~GuiTimers() = default;
  /// Monotonic nanoseconds.
  virtual std::int64_t nowNanos() const = 0;
  /// Runs `action` once after `delay` unless the handle is destroyed first.
  [[nodiscard]] virtual std::unique_ptr<Handle> after(std::chrono::nanoseconds delay,
                                                      std::function<void()> action) = 0;
  /// Qt timers on the calling thread's event loop and the monotonic clock.
  static GuiTimers& real();
};

/// Timers that fire only in `advance`, in deadline order (ties in the order set).
class ManualTimers final : public GuiTimers {
 public:
  std::int64_t nowNanos() const override { return now_; }
  std::unique_ptr<Handle> after(std::chrono::nanoseconds delay, std::function<void()> action) override;
  /// Moves the clock on, running every action that falls due on the way
  /// (actions may set new timers, which run too when due).
  void advance(std::chrono::nanoseconds by);
  std::size_t pendingCount() const { return entries_->size(); }

 private:
  struct Key {
    std::int64_t deadline;
    std::uint64_t order;
    auto operator<=>(const Key&) const = default;
  };
  using Entries = std::map<Key, std::function<void()>>;
  std::int64_t now_ = 1'000'000'000;
  std::uint64_t next_ = 0;
  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace zelto
