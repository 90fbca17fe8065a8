// app/onboarding/delays.h: "do this in N seconds", real or driven by a test.
//
// The welcome window, the consent prompt and the notices wait a fixed time
// before they act. They ask a `Delays` for it: the real one runs the action
// on the GUI thread after the wait (Qt's single-shot timer, dropped when
// `context` goes), `ManualDelays` runs it when a test advances its clock.
//
// Example:
//   delays.after(0.6, this, [this] { openWelcome(); });
//   manual.advance(0.6);   // in a test: runs it now
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace zelto {

class Delays {
 public:
  virtual ~Delays() = default;
  virtual void after(double seconds, QObject* context, std::function<void()> action) = 0;
  /// Qt's timers on the GUI thread.
  static Delays& real();
};

class ManualDelays : public Delays {
 public:
  void after(double seconds, QObject* context, std::function<void()> action) override;
  /// Moves the clock on by `seconds`, running every action that falls due, in time order.
  void advance(double seconds);
  double now() const { return now_; }
  std::size_t pending() const { return pending_.size(); }

 private:
  struct Pending {
    double due;
    QPointer<QObject> context;
    std::function<void()> action;
  };
  double now_ = 0;
  std::vector<Pending> pending_;
};

}  // namespace zelto
