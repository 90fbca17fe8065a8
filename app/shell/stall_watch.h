// app/shell/stall_watch.h: feeds the main-thread stall monitor from Qt's event loop.
//
// A stretch of GUI-thread work begins when the loop wakes from waiting and
// ends when it is about to wait again. Qt's dispatchers say when they are
// about to block (`aboutToBlock`), but their `awake` comes at the start of
// the next round, after the timers and socket events that woke the loop
// have already run (seen with both the glib and the plain Unix dispatcher),
// so `awake` alone would miss exactly the work that stalls. The watch
// therefore also filters the application's events: the first event
// delivered after a block, or `awake` when no event comes first, opens the
// stretch. Connected once, at start-up, on the GUI thread.
//
// Example:
//   StallWatch watch(PerfRecorder::shared());  // lives as long as the app
#pragma once

#include <QObject>

#include "perf/main_thread_monitor.h"

namespace zelto {

class StallWatch : public QObject {
 public:
  /// Watches the application's GUI thread; does nothing when there is no
  /// application object or dispatcher yet.
  explicit StallWatch(PerfRecorder& recorder, const Clock* clock = nullptr);
  ~StallWatch() override;

  bool isConnected() const { return connected_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void woke();

  MainThreadMonitor monitor_;
  QMetaObject::Connection awake_, aboutToBlock_;
  bool waiting_ = true;  // the loop is (or has not yet left) a wait
  bool connected_ = false;
};

}  // namespace zelto
