// app/shell/end_signal.h: SIGTERM, SIGINT and SIGHUP end the program in
// order.
//
// A desktop session that ends (a log-out, a shutdown) sends SIGTERM; Ctrl+C
// in the terminal that started Zelto sends SIGINT, and closing that terminal
// SIGHUP. Their default action ends the process on the spot, losing what was
// still to be written: a setting just changed, an edit on its way to the
// catalog. While an `EndSignal` lives, the first of them calls `end` on the
// thread that made it, from its event loop (a handler may do next to nothing,
// so it only writes the signal's number to a pipe the loop watches); there is
// no one to ask, so `end` ends without a question, and the usual end writes
// what is pending within its deadline. A second signal ends the process at
// once, as the default action would.
//
// Example:
//   EndSignal watch([](int) { QCoreApplication::exit(0); });
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace zelto {

class EndSignal : public QObject {
  Q_OBJECT
 public:
  /// One at a time in a process; its signals get their default action back
  /// when it goes.
  explicit EndSignal(std::function<void(int signal)> end, QObject* parent = nullptr);
  ~EndSignal() override;
  EndSignal(const EndSignal&) = delete;
  EndSignal& operator=(const EndSignal&) = delete;

 private:
  void readSignal();

  std::function<void(int)> end_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zelto
