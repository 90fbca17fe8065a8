// app/shell/native_window_watch.h: windows whose native window went from
// under them.
//
// Another client of the display can destroy a window's native window (a
// tool that destroys windows, a desktop that tears a frame down). The
// window system then no longer shows the window, yet the window still
// counts as shown: showing it again does nothing, and what ends when it is
// closed (the card prompt of the Import window) never ends. `NativeWindowWatch`
// sees the display's word that a watched window's native window is gone
// and closes the window as a close by the desktop would (taking down what
// is left of it), so that it opens again like any closed window.
//
// Example:
//   NativeWindowWatch watch;   // installed on the application's event dispatch
//   watch.watch(window);
#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QPointer>
#include <QWindow>

namespace zelto {

class NativeWindowWatch : public QAbstractNativeEventFilter {
 public:
  NativeWindowWatch();
  ~NativeWindowWatch() override;
  NativeWindowWatch(const NativeWindowWatch&) = delete;
  NativeWindowWatch& operator=(const NativeWindowWatch&) = delete;

  void watch(QWindow* window);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QList<QPointer<QWindow>> windows_;
};

}  // namespace zelto
