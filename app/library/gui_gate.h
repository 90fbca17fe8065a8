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
    QMetaObject::invokeMethod(target_, [held] { (*held)(); }, Qt::QueuedConnection);
  }

 private:
  std::mutex m_;
  QObject* target_;
};

}  // namespace zelto
