// app/shell/quit_key.h: the Quit key in every window of the program.
//
// The menu bar, and so its shortcuts, lives in the library window; Quit's
// key (the File menu's, Ctrl+Q) must end the program from Settings, the
// Tether window or any other window too, with a sheet or a picker open in
// it. `QuitKey` watches the application's key events and calls `quit` for
// that key in any window, before any shortcut or control sees it.
//
// Example:
//   QuitKey key([&app] { app.requestQuit(); });  // installed on the application
#pragma once

#include <QKeySequence>
#include <QObject>
#include <functional>

namespace zelto {

class QuitKey : public QObject {
  Q_OBJECT
 public:
  explicit QuitKey(std::function<void()> quit, QObject* parent = nullptr);
  ~QuitKey() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> quit_;
  QKeySequence sequence_;
};

}  // namespace zelto
