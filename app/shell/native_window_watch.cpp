#include "app/shell/native_window_watch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <xcb/xproto.h>

namespace zelto {

NativeWindowWatch::NativeWindowWatch() { QCoreApplication::instance()->installNativeEventFilter(this); }

NativeWindowWatch::~NativeWindowWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

void NativeWindowWatch::watch(QWindow* window) {
  if (!windows_.contains(window)) windows_.append(window);
}

bool NativeWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !message) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
  const xcb_window_t gone = static_cast<const xcb_destroy_notify_event_t*>(message)->window;
  for (const QPointer<QWindow>& w : windows_) {
    // A window without a native window of its own is not asked for one
    // (winId would make it); one the program took down itself has none.
    if (!w || !w->handle() || static_cast<xcb_window_t>(w->winId()) != gone) continue;
    // After the display's event is handled: the window's own close ends
    // what it shows, and its next show makes a new native window.
    QMetaObject::invokeMethod(
        w,
        [w, gone] {
          if (w && w->handle() && static_cast<xcb_window_t>(w->winId()) == gone) w->destroy();
        },
        Qt::QueuedConnection);
  }
  return false;
}

}  // namespace zelto
