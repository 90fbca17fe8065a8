// app/library/gui_gate.h: the way back from background work to the GUI thread.
//
// Work on the worker pool or a watch thread posts its results through the
// gate as queued calls on the target object's thread. Closing the gate
// (the target's destructor does) makes later posts do nothing, and Qt drops
// the calls already queued for a destroyed object, so a late answer never
// reaches a model that is gone.
//
// Example:
//   auto gate = std::make_shared<GuiGate>(this);
//   pool.submit([gate] { auto r = read(); gate->post([r] { show(r); }); });
#pragma once

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <mutex>
#include <utility>

namespace zelto {

namespace gui_gate_detail {
// Qt hands a queued call to the receiving thread under locks the thread
// sanitizer does not see (Qt is not built with it), so it would read each
// call's captures as raced. In such builds the gate posts under a lock of
// its own, which the call takes before it reads them.
#if defined(__SANITIZE_THREAD__)
inline std::mutex& handOverLock() {
  static std::mutex lock;
  return lock;
}
inline std::unique_lock<std::mutex> handingOver() { return std::unique_lock(handOverLock()); }
inline void handedOver() { std::lock_guard seen(handOverLock()); }
#else
inline int handingOver() { return 0; }
inline void handedOver() {}
#endif
}  // namespace gui_gate_detail

class GuiGate {
 public:
  explicit GuiGate(QObject* target) : target_(target) {}

  void close() {
    std::lock_guard g(m_);
    target_ = nullptr;
  }

  /// Queues `f` on the target's thread; nothing once the gate is closed.
  template <class F>
  void post(F&& f) {
    auto held = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    std::lock_guard g(m_);
    if (!target_) return;
    [[maybe_unused]] const auto handing = gui_gate_detail::handingOver();
    QMetaObject::invokeMethod(
        target_,
        [held] {
          gui_gate_detail::handedOver();
          (*held)();
        },
        Qt::QueuedConnection);
  }

 private:
  std::mutex m_;
  QObject* target_;
};

}  // namespace zelto
