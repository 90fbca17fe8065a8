/*
 * Delayed actions run either from Qt timers or from a hand-moved clock, whose advance() takes due
 * entries from pending_ earliest first.
 */
#include "app/onboarding/delays.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

class QtDelays : public Delays {
 public:
  void after(double seconds, QObject* context, std::function<void()> action) override {
    QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), Qt::PreciseTimer, context, std::move(action));
  }
};

}  // namespace

Delays& Delays::real() {
  static QtDelays delays;
  return delays;
}

void ManualDelays::after(double seconds, QObject* context, std::function<void()> action) {
  pending_.push_back({now_ + seconds, context, std::move(action)});
}

void ManualDelays::advance(double seconds) {
  const double end = now_ + seconds;
  for (;;) {
    // Searched afresh each round, since an action may queue another that is also due before `end`.
    auto next = std::min_element(pending_.begin(), pending_.end(),
                                 [](const Pending& a, const Pending& b) { return a.due < b.due; });
    if (next == pending_.end() || next->due > end + 1e-9) break;
    // Taken out before it runs, because an action calling after() can reallocate the vector and
    // invalidate `next`.
    Pending p = std::move(*next);
    pending_.erase(next);
    now_ = std::max(now_, p.due);
    if (p.context) p.action();
  }
  now_ = end;
}

}  // namespace zelto
