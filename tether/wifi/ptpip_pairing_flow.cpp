/*
 * Runs one pairing attempt on the calling thread, from the first connection to the reconnect that
 * proves it. Requests go out one after another, and each step either lets the run go on or hands
 * back the phase that ends it. Meanwhile helper tasks and callbacks turn camera events, lost
 * sockets and cancellation into outcomes of one shared waiter, and the wait for the user reads
 * whichever came first. After a confirmation the pairing connection is closed and fresh link
 * sessions are tried until one starts, the window ends or a failure rules out more tries.
 */
#include "tether/wifi/ptpip_pairing_flow.h"

#include <chrono>
#include <cstdio>
#include <stop_token>
#include <vector>

#include "platform/core/number_text.h"
#include "tether/core/task.h"
#include "tether/ptp/ptp.h"
#include "tether/ptpip/ptpip_failure.h"
#include "tether/ptpip/ptpip_link_session.h"
#include "tether/ptpip/ptpip_pairing.h"
#include "tether/wifi/nikon_wireless_transfer.h"

namespace zelto {

namespace {

using Outcome = PairWaiter::Outcome;
using Phase = PTPIPPairingPhase;
using Failure = PTPIPPairingFailure;
namespace Op = PTP::Op;
namespace Response = PTP::Response;

constexpr double dropGrace = 0.4;

std::string hexText(const Bytes& bytes) { return hexBytes(bytes, {.upper = false, .separator = ""}); }

// Picks the log text by rethrowing, so `error` must not be null. The specific types stand before
// std::exception because the first matching handler wins.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const TetherError& e) {
    return e.plainText();
  } catch (const PTPIPFailure& f) {
    return f.plainText();
  } catch (const Cancelled&) {
    return "cancelled";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

/// A sleep that a cancellation cuts short instead of ending the caller.
void pause(double seconds) {
  try {
    // Swallowing Cancelled leaves the check to the caller: reconnect() tests the token at the top
    // of its loop.
    sleepMonotonic(seconds);
  } catch (const Cancelled&) {
  }
}

/// The helper tasks of a run; shared with the connection's callbacks, which may outlive the run.
struct RunTasks {
  std::mutex mutex;
  std::vector<Task> tasks;
  void spawn(std::function<void()> body) {
    std::lock_guard lock(mutex);
    tasks.emplace_back(std::move(body));
  }
  void stopAll() {
    // The tasks are swapped out under the lock but cancelled and awaited without it, so a callback
    // that calls spawn() meanwhile is not blocked until they end.
    std::vector<Task> stopping;
    {
      std::lock_guard lock(mutex);
      stopping.swap(tasks);
    }
    for (const Task& t : stopping) {
      t.cancel();
      t.wait();
    }
  }
};

/// Resolves the waiter with `dropped` after the grace period, unless it is gone by then.
void dropLater(RunTasks& tasks, std::weak_ptr<PairWaiter> waiter, std::string text) {
  // The grace period is slept on a task of its own, so the connection's callback returns at once.
  // The weak pointer keeps a late loss from prolonging the waiter's life.
  tasks.spawn([waiter = std::move(waiter), text = std::move(text)] {
    pause(dropGrace);
    if (auto w = waiter.lock()) w->resolve({Outcome::Case::dropped, text});
  });
}

/// One pairing run: the flow's settings and what the run owns.
class Run {
 public:
  // Holds `flow` and `progress` by reference, so both must outlive the run. The cancellation token
  // is that of the task constructing this object, which therefore has to be the one that calls
  // run().
  Run(const PTPIPPairingFlow& flow, const std::function<void(const Phase&)>& progress)
      : flow_(flow), progress_(progress), token_(currentCancellation()), waiter_(std::make_shared<PairWaiter>()) {}

  ~Run() {
    if (conn_) conn_->close();
    tasks_->stopAll();
  }

  Phase run();

 private:
  void write(const std::string& text) const {
    if (flow_.log) flow_.log->write("pair", "[" + flow_.cameraID + "] " + text);
  }
  void report(const Phase& phase) const {
    if (progress_) progress_(phase);
  }
  Phase finish(Phase phase) const {
    report(phase);
    return phase;
  }
  Phase fail(Failure f) const { return finish(Phase::failed(std::move(f))); }
  bool cancelled() const { return token_.stop_requested(); }
  void watchEvents();
  // Holds the connection's gate for the whole exchange, so requests sent through here cannot
  // overlap. Errors pass as exceptions to the catch in run().
  PTPReply transact(std::uint16_t op, const std::vector<std::uint32_t>& params, double timeout) {
    AsyncGate::Hold hold(conn_->gate);
    return conn_->transact(op, params, std::nullopt, {}, timeout).reply;
  }
  // This step and the next two return nullopt to go on; a phase means the run is over and has
  // already been reported.
  std::optional<Phase> openSession();
  std::optional<Phase> askForCode();
  std::optional<Phase> confirm();
  Phase sendFailed(std::exception_ptr error);
  Phase awaitConfirmation();
  Phase reconnect();

  const PTPIPPairingFlow& flow_;
  const std::function<void(const Phase&)>& progress_;
  const std::stop_token token_;
  std::shared_ptr<PairWaiter> waiter_;
  std::shared_ptr<PTPIPConnection> conn_;
  PTPIPConnection::Handshake handshake_;
  std::shared_ptr<RunTasks> tasks_ = std::make_shared<RunTasks>();
};

Phase Run::run() {
  write("pairing started with guid " + guidPrefix(flow_.guid) + ", host name \"" +
        TetherLog::escaped(flow_.friendlyName) + "\", confirm timeout " + pointText(flow_.tuning.confirmTimeout) +
        " s");
  report(Phase::connecting());
  conn_ = PTPIPConnection::make(flow_.endpoint, flow_.guid, flow_.friendlyName, flow_.timeouts, flow_.log,
                                "pair:" + flow_.cameraID);
  try {
    // The handshake blocks, so a cancellation closes the connection under it. If the stop was
    // requested earlier, the callback runs right here, and no cancellation slips through.
    std::stop_callback closeOnCancel(token_, [c = conn_] { c->close(); });
    handshake_ = conn_->handshake();
  } catch (...) {
    // The token is asked first, because a connection closed by the cancellation may surface as an
    // ordinary network error.
    if (cancelled()) {
      write("cancelled while connecting");
      return fail(Failure::cancelled());
    }
    const Failure f = Failure::from(std::current_exception(), "connecting");
    write("could not start pairing: " + f.plainText());
    return fail(f);
  }
  write("connected to \"" + TetherLog::escaped(handshake_.cameraName) + "\" camera guid " +
        hexText(handshake_.cameraGUID) + "; no operation other than OpenSession is sent before GetPairingCode");
  const std::weak_ptr<PairWaiter> weak = waiter_;
  conn_->setOnLost([tasks = tasks_, weak](const PTPIPFailure& f) { dropLater(*tasks, weak, f.plainText()); });
  conn_->setOnEventsLost([tasks = tasks_, weak] { dropLater(*tasks, weak, "event channel closed"); });
  // Started before the first request, so that events are read and logged from the beginning of the
  // session.
  watchEvents();

  // The waiter is resolved before the connection closes. The other way round, the loss caused by
  // our own close could be taken for the camera dropping out.
  std::stop_callback cancelRun(token_, [w = waiter_, c = conn_] {
    w->resolve({Outcome::Case::cancelled, {}});
    c->close();
  });
  try {
    if (auto end = openSession()) return *end;
    if (auto end = askForCode()) return *end;
    if (auto end = confirm()) return *end;
  } catch (...) {
    // The camera may confirm and drop its sockets before the Confirm exchange has finished. The
    // exception is then ignored, and awaitConfirmation() returns the stored outcome without
    // waiting.
    const auto outcome = waiter_->outcome();
    if (!outcome || outcome->kase != Outcome::Case::confirmed) return sendFailed(std::current_exception());
  }
  return awaitConfirmation();
}

void Run::watchEvents() {
  // The task captures copies and a weak pointer, not `this`. The shared_ptr around the receiver
  // keeps the closure copyable, as std::function requires.
  tasks_->spawn([events = std::make_shared<Receiver<PTPIPEvent>>(conn_->takeEvents()), weak = std::weak_ptr<PairWaiter>(waiter_), log = flow_.log,
         prefix = "[" + flow_.cameraID + "] "]() mutable {
    try {
      while (auto e = events->next()) {
        if (log) log->write("pair", prefix + "event " + hex4(e->code) + " params " + hexJoined(e->params));
        auto w = weak.lock();
        // Before the waiter is armed, the same event is only logged: with no code shown yet, it
        // cannot be the user's answer.
        if (w && e->code == PTP::Event::deviceInfoChanged && w->armed()) w->resolve({Outcome::Case::confirmed, {}});
      }
    } catch (const Cancelled&) {
    }
  });
}

std::optional<Phase> Run::openSession() {
  const double limit = flow_.timeouts.command;
  std::uint16_t code = transact(Op::openSession, {1}, limit).code;
  // Retried once only. The reply to CloseSession is not looked at; the second OpenSession decides,
  // and a second SessionAlreadyOpen ends as refused.
  if (code == Response::sessionAlreadyOpen) {
    write("SessionAlreadyOpen; closing and reopening");
    transact(Op::closeSession, {}, limit);
    code = transact(Op::openSession, {1}, limit).code;
  }
  if (code == Response::ok) return std::nullopt;
  write("OpenSession refused with " + hex4(code));
  conn_->close();
  return fail(Failure::refused("OpenSession answered " + hex4(code)));
}

std::optional<Phase> Run::askForCode() {
  const PTPReply reply = transact(Op::nikonGetPairingCode, {}, flow_.timeouts.command);
  const Bytes data = reply.data.value_or(Bytes{});
  write("GetPairingCode 0x952B -> response " + hex4(reply.code) + ", " + std::to_string(data.size()) +
        " data bytes: " + hexBytes(data, {.upper = false, .separator = " "}));
  const auto code = reply.code == Response::ok ? PTPIPPairing::code(data) : std::nullopt;
  if (code) {
    // Four bytes besides the digits are accounted for: with a 4-digit code, a payload of 10 bytes
    // logs 2 trailing ones. The comparison also keeps the unsigned subtraction from wrapping.
    if (data.size() > 4 + code->size())
      write("pairing code payload has " + std::to_string(data.size() - 4 - code->size()) + " trailing bytes; ignored");
    write("pairing code received (" + std::to_string(code->size()) +
          " digits); showing it. The user compares it with the camera and confirms on the camera");
    report(Phase::pairing(*code));
    // Armed before Confirm is sent, so a confirmation that overtakes the reply to Confirm still
    // counts.
    waiter_->arm();
    return std::nullopt;
  }
  conn_->close();
  if (reply.code == Response::ok)
    return fail(Failure::refused("the pairing code from the camera could not be read (see the [pair] lines in the "
                                 "tether log)"));
  if (reply.code == Response::operationNotSupported)
    return fail(Failure::refused("this camera does not support pairing (operation 0x952B is not supported)"));
  return fail(Failure::refused("GetPairingCode answered " + hex4(reply.code)));
}

std::optional<Phase> Run::confirm() {
  // The full timeout applies here and again in awaitConfirmation(): with the default of 90 s, the
  // two together can take up to 180 s.
  const std::uint16_t code = transact(Op::nikonConfirmPairing, {Response::ok}, flow_.tuning.confirmTimeout).code;
  write("Confirm 0x935A -> response " + hex4(code));
  if (code == Response::ok) {
    write("waiting up to " + pointText(flow_.tuning.confirmTimeout) +
          " s for the user to confirm on the camera (event 0x4008)");
    return std::nullopt;
  }
  conn_->close();
  return fail(Failure::refused("Confirm answered " + hex4(code)));
}

Phase Run::sendFailed(std::exception_ptr error) {
  conn_->close();
  const auto outcome = waiter_->outcome();
  // Cancellation is checked before the error is classified, since the exception may only reflect
  // the closed connection.
  if (cancelled() || (outcome && outcome->kase == Outcome::Case::cancelled)) {
    write("cancelled");
    return fail(Failure::cancelled());
  }
  const Failure f = Failure::from(error, "pairing");
  write("pairing failed: " + f.plainText() + " (" + errorText(error) + ")");
  return fail(f);
}

Phase Run::awaitConfirmation() {
  const Outcome outcome = waiter_->wait(flow_.tuning.confirmTimeout);
  // Closed whatever the outcome. It is already settled by now, so a loss reported because of this
  // close cannot change it.
  conn_->close();
  switch (outcome.kase) {
    case Outcome::Case::timedOut:
      write("timed out waiting for the camera's confirmation");
      return fail(Failure::timedOut());
    case Outcome::Case::cancelled:
      write("cancelled while waiting for the camera");
      return fail(Failure::cancelled());
    case Outcome::Case::dropped:
      write("the camera dropped the connection before confirming: " + outcome.text);
      return fail(Failure::cameraDropped(outcome.text));
    case Outcome::Case::confirmed: break;
  }
  write("event 0x4008 received: the camera confirmed pairing; both sockets closed without CloseSession");
  if (flow_.onPaired) flow_.onPaired(hexText(handshake_.cameraGUID));
  report(Phase::confirmed());
  pause(flow_.tuning.settleDelay);
  return reconnect();
}

// Tries a new session per attempt until one starts. The deadline is tested only between attempts,
// so one begun just inside the window may end after it. With the default 3 s interval and 60 s
// window, attempts that fail at once start at about 0, 3, ... 57 s, some 20 in all.
Phase Run::reconnect() {
  // The camera's Wi-Fi restart is measured on the wall clock: it goes on while this computer sleeps.
  const auto deadline = std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                                std::chrono::duration<double>(flow_.tuning.reconnectWindow));
  // Stays "no answer" only if the window is over before the first attempt, as with a window of 0.
  std::string last = "no answer";
  for (int attempt = 1;; ++attempt) {
    if (cancelled()) return fail(Failure::cancelled());
    if (std::chrono::system_clock::now() >= deadline) {
      write("the camera did not come back within " + pointText(flow_.tuning.reconnectWindow) + " s");
      return fail(Failure::reconnectFailed(last));
    }
    report(Phase::reconnecting(attempt));
    write("reconnect attempt " + std::to_string(attempt) + " with the same guid " + guidPrefix(flow_.guid));
    auto session = PTPIPLinkSession::make("pair:" + flow_.cameraID, flow_.endpoint, flow_.guid, flow_.friendlyName,
                                          flow_.timeouts, {}, flow_.log);
    try {
      session->start();
      const PTPDeviceInfo info = session->info();
      const bool capture = info.operations.contains(Op::initiateCapture);
      // Used for the log line alone: a session that starts counts as paired whatever operations it
      // lists.
      const bool restricted = info.operations.contains(Op::nikonGetPairingCode) && !capture;
      write("reconnected after pairing: " + TetherLog::escaped(info.manufacturer) + " " +
            TetherLog::escaped(info.model) + ", " + std::to_string(info.operations.size()) + " operations, " +
            std::to_string(info.events.size()) + " events; InitiateCapture 0x100E listed: " +
            (capture ? "true" : "false") + "; still restricted list: " + (restricted ? "true" : "false"));
      session->close();
      write("pairing complete");
      return finish(Phase::paired());
    } catch (const Cancelled&) {
      session->close();
      return fail(Failure::cancelled());
    } catch (const TetherError& e) {
      write("reconnect attempt " + std::to_string(attempt) + " failed: " + e.plainText());
      // These two failures end the run at once; other TetherErrors are remembered in `last` and
      // followed by another attempt.
      if (e.kase == TetherError::Case::pairedWithAnotherComputer) return fail(Failure::pairedWithAnotherComputer());
      if (e.kase == TetherError::Case::localNetworkDenied) return fail(Failure::localNetworkDenied());
      last = e.message();
    }
    session->close();
    pause(flow_.tuning.reconnectInterval);
  }
}

}  // namespace

void PairWaiter::resolve(Outcome outcome) {
  {
    std::lock_guard lock(mutex_);
    if (outcome_) return;
    outcome_ = std::move(outcome);
  }
  // Notified after the lock is released, so a woken waiter does not run straight into a held
  // mutex.
  changed_.notify_all();
}

PairWaiter::Outcome PairWaiter::wait(double timeout) {
  {
    std::unique_lock lock(mutex_);
    // A negative timeout counts as 0. The predicate is tested before any waiting, so an outcome
    // already set is returned even then.
    const auto limit = std::chrono::duration<double>(std::max(timeout, 0.0));
    if (changed_.wait_for(lock, limit, [&] { return outcome_.has_value(); })) return *outcome_;
  }
  // The timeout is stored like any other outcome, so later ones cannot replace it. If another
  // outcome slipped in after the lock was released, this call changes nothing and that one is
  // returned. The lock has to be free here because resolve() takes the same mutex.
  resolve({Outcome::Case::timedOut, {}});
  std::lock_guard lock(mutex_);
  return *outcome_;
}

std::optional<PairWaiter::Outcome> PairWaiter::outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

void PairWaiter::arm() {
  std::lock_guard lock(mutex_);
  armed_ = true;
}

bool PairWaiter::armed() const {
  std::lock_guard lock(mutex_);
  return armed_;
}

PTPIPPairingPhase PTPIPPairingFlow::run(const std::function<void(const PTPIPPairingPhase&)>& progress) const {
  // A local object, so its destructor closes the connection and stops the helper tasks before the
  // result reaches the caller.
  Run run(*this, progress);
  return run.run();
}

}  // namespace zelto
