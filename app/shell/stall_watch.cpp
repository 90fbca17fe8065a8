/*
 * Feeds one monitor alternating wake and wait calls from the dispatcher's signals and the
 * application's events, with waiting_ deciding which wake counts.
 */
#include "app/shell/stall_watch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace zelto {

StallWatch::StallWatch(PerfRecorder& recorder, const Clock* clock) : monitor_(recorder, clock) {
  QCoreApplication* app = QCoreApplication::instance();
  QAbstractEventDispatcher* dispatcher = app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
  if (!dispatcher) return;
  awake_ = connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { woke(); });
  aboutToBlock_ = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
    monitor_.loopAboutToWait();
    waiting_ = true;
  });
  app->installEventFilter(this);
  connected_ = true;
}

StallWatch::~StallWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void StallWatch::woke() {
  // Of three events delivered after a block, the first clears waiting_ and the others return here,
  // so the stretch keeps its earliest start.
  if (!waiting_) return;
  waiting_ = false;
  monitor_.loopWoke();
}

bool StallWatch::eventFilter(QObject* watched, QEvent* event) {
  // Runs before the event is delivered, so its handler's time falls inside the stretch.
  woke();
  return QObject::eventFilter(watched, event);
}

}  // namespace zelto
