/*
 * Keeps a camera session usable while the connections beneath it come and go. Opening makes a
 * connection, reads the device info, opens the PTP session and only then stores the connection in
 * conn_, where send finds it. When it dies, one background run replaces it, and senders wait for
 * that run. mutex_ guards the shared state and is let go before network traffic, sleeps and the
 * event, status and give-up callbacks. Background tasks hold the session only weakly while they
 * sleep or wait for events. Once closed_ is set, no connection is taken over and no reconnect
 * starts.
 */
#include "tether/ptpip/ptpip_link_session.h"

#include <algorithm>
#include <thread>

#include "platform/core/number_text.h"
#include "platform/core/uuid.h"
#include "tether/ptp/ptp.h"

namespace zelto {

namespace {
constexpr double kTick = 2;             // keep-alive tick and status refresh, seconds
constexpr double kProbeTimeout = 5;     // the keep-alive probe's answer time-out
constexpr double kCloseTimeout = 2;     // CloseSession on the way out

// Errors that a fresh connection may cure; send retries on these alone. connectionFailed also
// covers protocol violations and unrecognised exceptions, because linkTetherError and tetherError
// map them to it.
bool isLinkError(const TetherError& e) {
  using C = TetherError::Case;
  return e.kase == C::connectionFailed || e.kase == C::networkUnreachable || e.kase == C::networkTimeout ||
         e.kase == C::notConnected;
}

// Refusals rather than outages: the reconnect run stops at once on these instead of using up its
// remaining delays.
bool endsReconnecting(const TetherError& e) {
  using C = TetherError::Case;
  return e.kase == C::pairingRequired || e.kase == C::pairedWithAnotherComputer || e.kase == C::localNetworkDenied;
}

std::string codeList(const std::set<std::uint16_t>& codes) {
  std::string out;
  for (std::uint16_t c : codes) out += (out.empty() ? "" : " ") + hex4(c);
  return out;
}
}  // namespace

// `error` must hold an exception, since rethrowing a null pointer is undefined. The two specific
// types are caught ahead of std::exception so that their own case reaches the user and the retry
// decision in send.
TetherError linkTetherError(std::exception_ptr error, const std::string& activity) {
  try {
    std::rethrow_exception(error);
  } catch (const TetherError& e) {
    return e;
  } catch (const PTPIPFailure& f) {
    return f.tetherError(activity);
  } catch (const std::exception& e) {
    return TetherError::connectionFailed(e.what());
  } catch (...) {
    return TetherError::connectionFailed("unknown error");
  }
}

// After a lost reply nobody knows whether the camera carried the operation out, so repeating a
// capture could take a second picture. Opening and closing the session belong to open() and
// close(), not to a retry.
const std::vector<std::uint16_t>& PTPIPLinkSession::noRetryOps() {
  static const std::vector<std::uint16_t> ops{PTP::Op::initiateCapture, PTP::Op::nikonInitiateCaptureRecInMedia,
                                              PTP::Op::nikonInitiateCaptureRecInSdram, PTP::Op::openSession,
                                              PTP::Op::closeSession, PTP::Op::nikonAdvancedTransfer};
  return ops;
}

// The session has to be owned by a shared_ptr: its callbacks and tasks start from weak_from_this,
// which would be empty otherwise, and they would then end without doing anything. A null clock is
// replaced by the system clock, and a null log just turns logging off.
std::shared_ptr<PTPIPLinkSession> PTPIPLinkSession::make(std::string id, PTPIPEndpoint endpoint, Bytes guid,
                                                         std::string friendlyName, PTPIPTimeouts timeouts,
                                                         std::vector<double> reconnectDelays,
                                                         std::shared_ptr<TetherLog> log,
                                                         std::shared_ptr<TetherClock> clock) {
  if (!clock) clock = std::make_shared<SystemTetherClock>();
  return std::shared_ptr<PTPIPLinkSession>(new PTPIPLinkSession(std::move(id), std::move(endpoint), std::move(guid),
                                                                std::move(friendlyName), timeouts,
                                                                std::move(reconnectDelays), std::move(log),
                                                                std::move(clock)));
}

PTPIPLinkSession::PTPIPLinkSession(std::string i, PTPIPEndpoint e, Bytes g, std::string n, PTPIPTimeouts t,
                                   std::vector<double> d, std::shared_ptr<TetherLog> log,
                                   std::shared_ptr<TetherClock> clock)
    : id(std::move(i)),
      endpoint(std::move(e)),
      guid(std::move(g)),
      friendlyName(std::move(n)),
      timeouts(t),
      reconnectDelays(std::move(d)),
      log_(std::move(log)),
      clock_(std::move(clock)) {}

// Cancels the tasks and drops the connection without sending CloseSession; the polite way out is
// close(). The tasks' weak pointers no longer lock by now, so none of them can start new work on
// this object.
PTPIPLinkSession::~PTPIPLinkSession() {
  std::shared_ptr<PTPIPConnection> conn;
  {
    std::lock_guard lock(mutex_);
    conn = conn_;
    keepAliveTask_.cancel();
    eventTask_.cancel();
    if (reconnect_) reconnect_->task.cancel();
  }
  if (conn) conn->close();
}

void PTPIPLinkSession::write(const std::string& message) const {
  if (log_) log_->write("ptpip", "[" + id + "] " + message);
}

void PTPIPLinkSession::setOnEvent(std::function<void(const PTPIPEvent&)> callback) {
  std::lock_guard lock(mutex_);
  onEvent_ = std::move(callback);
}

// The callback is copied under the lock and called outside it, so it may call back into the
// session or replace itself without a deadlock.
void PTPIPLinkSession::deliverEvent(const PTPIPEvent& event) {
  std::function<void(const PTPIPEvent&)> onEvent;
  {
    std::lock_guard lock(mutex_);
    onEvent = onEvent_;
  }
  if (onEvent) onEvent(event);
}

void PTPIPLinkSession::setOnGivenUp(std::function<void(const TetherError&)> callback) {
  std::lock_guard lock(mutex_);
  onGivenUp_ = std::move(callback);
}

PTPIPLinkState PTPIPLinkSession::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

PTPDeviceInfo PTPIPLinkSession::info() const {
  std::lock_guard lock(mutex_);
  return info_;
}

int PTPIPLinkSession::inFlightCount() const {
  std::lock_guard lock(mutex_);
  return inFlightCount_;
}

void PTPIPLinkSession::setKeepAliveOn(bool on) {
  std::lock_guard lock(mutex_);
  keepAliveOn_ = on;
}

// `f` runs with mutex_ held. It should be short, must not call session methods that take the lock,
// and must not keep the reference after it returns.
void PTPIPLinkSession::withKnownObjects(const std::function<void(std::map<std::string, ObjectRecord>&)>& f) {
  std::lock_guard lock(mutex_);
  f(knownObjects_);
}

void PTPIPLinkSession::setState(PTPIPLinkState state) {
  {
    std::lock_guard lock(mutex_);
    // Closed is final: a reconnect loop that looked before the close ends
    // without showing itself again.
    if (closed_ && state.kase != PTPIPLinkState::Case::closed) return;
    state_ = std::move(state);
  }
  publishStatus();
}

// Every operation goes through here, so transactions on one connection never overlap. The time-out
// is handed to transact alone: time spent waiting for the gate is not counted in it.
PTPIPTransaction PTPIPLinkSession::gated(PTPIPConnection& conn, std::uint16_t op,
                                         const std::vector<std::uint32_t>& params, const std::optional<Bytes>& out,
                                         const PTPIPConnection::DataConsumer& onData, double timeout) {
  AsyncGate::Hold hold(conn.gate);
  return conn.transact(op, params, out, onData, timeout);
}

// A first failure is final for this call: it sets `failed` and starts no reconnect run. Keep-alive
// begins only after success, so there is nothing to stop when opening fails.
void PTPIPLinkSession::start() {
  setState(PTPIPLinkState::connecting());
  try {
    open();
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    const TetherError error = linkTetherError(std::current_exception(), "connecting");
    setState(PTPIPLinkState::failed(error));
    throw error;
  }
  setState(PTPIPLinkState::connected());
  startKeepAlive();
}

void PTPIPLinkSession::logDeviceInfo(const PTPDeviceInfo& info) {
  write("device: " + TetherLog::escaped(info.manufacturer) + " " + TetherLog::escaped(info.model) + " fw " +
        TetherLog::escaped(info.deviceVersion) + " serial " + TetherLog::escaped(info.serial) + " vendorExt " +
        hexLower(info.vendorExtensionID) + " " + std::to_string(info.operations.size()) + " operations, " +
        std::to_string(info.events.size()) + " events");
  write("operations: " + codeList(info.operations));
  write("events: " + codeList(info.events));
}

void PTPIPLinkSession::open() {
  auto conn = PTPIPConnection::make(endpoint, guid, friendlyName, timeouts, log_, id, clock_);
  const PTPIPConnection::Handshake handshake = conn->handshake();
  // The bare `throw` passes on the exception being handled, so this may be called only from inside
  // a catch block; anywhere else it would end the program.
  auto closeAndRethrow = [&] {
    conn->close();
    throw;
  };
  PTPIPTransaction deviceInfo;
  try {
    deviceInfo = gated(*conn, PTP::Op::getDeviceInfo, {}, std::nullopt, {}, timeouts.command);
  } catch (...) {
    closeAndRethrow();
  }
  // Device info is optional. A refusal or unreadable data is logged and opening goes on, with
  // info_ keeping what an earlier connection read; only an exception from the transaction ends the
  // attempt.
  std::optional<PTPDeviceInfo> parsed;
  if (deviceInfo.reply.code == PTP::Response::ok && deviceInfo.reply.data)
    parsed = PTPDeviceInfo::parse(*deviceInfo.reply.data);
  if (parsed) {
    {
      std::lock_guard lock(mutex_);
      info_ = *parsed;
    }
    if (log_) logDeviceInfo(*parsed);
  } else if (log_) {
    write("GetDeviceInfo gave response " + hexLower(deviceInfo.reply.code) + " with " +
          std::to_string(deviceInfo.reply.data ? deviceInfo.reply.data->size() : 0) +
          " bytes; continuing without device info");
  }
  std::uint16_t code = 0;
  try {
    code = gated(*conn, PTP::Op::openSession, {1}, std::nullopt, {}, timeouts.command).reply.code;
    // The camera still holds a session, perhaps from a connection that broke off. It is closed and
    // opened anew once, and the code of that second OpenSession decides below.
    if (code == PTP::Response::sessionAlreadyOpen) {
      write("SessionAlreadyOpen; closing and reopening");
      gated(*conn, PTP::Op::closeSession, {}, std::nullopt, {}, timeouts.command);
      code = gated(*conn, PTP::Op::openSession, {1}, std::nullopt, {}, timeouts.command).reply.code;
    }
  } catch (...) {
    closeAndRethrow();
  }
  if (code == PTP::Response::ok) {
    adopt(conn, handshake.cameraName);
    // The connection may have died before conn_ pointed to it, and linkLost ignores connections
    // that are not the current one. This check turns such a loss into a failed attempt for start
    // or runReconnect to handle.
    if (conn->isDead()) throw PTPIPFailure::closed();
    return;
  }
  conn->close();
  if (code == PTP::Response::deviceBusy) throw TetherError::cameraBusy();
  throw TetherError::connectionFailed("the camera refused OpenSession (" + hex4(code) + ")");
}

void PTPIPLinkSession::adopt(const std::shared_ptr<PTPIPConnection>& conn, const std::string& cameraName) {
  std::weak_ptr<PTPIPLinkSession> weakSelf = weak_from_this();
  std::weak_ptr<PTPIPConnection> weakConn = conn;
  // The handlers hold weak pointers because the connection stores them: a strong one to the
  // connection would make it own itself, and one to the session would form a cycle through conn_.
  conn->setOnLost([weakSelf, weakConn](const PTPIPFailure& failure) {
    auto self = weakSelf.lock();
    auto c = weakConn.lock();
    if (self && c) self->linkLost(c, failure);
  });
  conn->setOnEventsLost([weakSelf, weakConn] {
    if (weakSelf.expired() || weakConn.expired()) return;
    Task([weakSelf, weakConn] { recoverLostEvents(weakSelf, weakConn); });
  });
  // An event channel that ended while the session was still opening had no
  // one to tell: recover from it now, or the session would run without events.
  const bool lostWhileOpening = conn->eventsLost();
  std::shared_ptr<PTPIPConnection> previous;
  Task previousEvents;
  bool closed = false;
  {
    std::lock_guard lock(mutex_);
    // Testing closed_ and storing conn_ under one lock settles the race with close(): either
    // close() finds the new connection and shuts it, or it is refused here.
    closed = closed_;
    if (!closed) {
      previous = std::exchange(conn_, conn);
      cameraName_ = cameraName;
      previousEvents = eventTask_;
    }
  }
  if (closed) {
    // Closed while this connection was being opened (a reconnect under way): it is not taken over.
    conn->close();
    throw PTPIPFailure::closed();
  }
  if (lostWhileOpening) Task([weakSelf, weakConn] { recoverLostEvents(weakSelf, weakConn); });
  // Closed only after conn_ points to the new connection, so a loss reported by the old one is
  // ignored by linkLost.
  if (previous) previous->close();
  previousEvents.cancel();
  auto events = std::make_shared<Receiver<PTPIPEvent>>(conn->takeEvents());
  Task forward([weakSelf, events] {
    for (;;) {
      std::optional<PTPIPEvent> event;
      try {
        event = events->next();
      } catch (...) {
        return;  // cancelled
      }
      // No event means the stream has ended, and the task ends with it. An event that arrives
      // while no callback is set is dropped, not kept for later.
      if (!event) return;
      std::function<void(const PTPIPEvent&)> onEvent;
      if (auto self = weakSelf.lock()) {
        std::lock_guard lock(self->mutex_);
        onEvent = self->onEvent_;
      }
      if (onEvent) onEvent(*event);
    }
  });
  std::lock_guard lock(mutex_);
  eventTask_ = forward;
}

PTPIPTransaction PTPIPLinkSession::send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                                        const std::optional<Bytes>& out, const PTPIPConnection::DataConsumer& onData,
                                        std::optional<double> timeout) {
  {
    std::lock_guard lock(mutex_);
    ++inFlightCount_;
  }
  // Lowers the count on every way out, exceptions included. A send counts as one for its whole
  // length, including the wait for a reconnect and the retry.
  struct Restore {
    PTPIPLinkSession& self;
    ~Restore() {
      std::lock_guard lock(self.mutex_);
      --self.inFlightCount_;
    }
  } restore{*this};
  const std::string activity = "running operation " + hex4(code);
  // With a data consumer there is no retry: it may already have received part of the data and
  // would get the beginning twice.
  const bool mayRetry = !onData && std::find(noRetryOps().begin(), noRetryOps().end(), code) == noRetryOps().end();
  for (int attempt = 0;; ++attempt) {
    // Outside the try on purpose: when no connection can be had, that error goes straight to the
    // caller and is not retried. At most two attempts run; attempt 0 may fail with a link error,
    // attempt 1 throws whatever it meets.
    auto conn = connection();
    try {
      return gated(*conn, code, params, out, onData, timeout.value_or(conn->timeouts.command));
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      const TetherError error = linkTetherError(std::current_exception(), activity);
      if (attempt > 0 || !mayRetry || !isLinkError(error)) throw error;
      write("retrying " + hexLower(code) + " after reconnect");
    }
  }
}

PTPReply PTPIPLinkSession::send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                                const std::optional<Bytes>& out) {
  const double timeout = code == PTP::Op::nikonGetLiveViewImg ? timeouts.liveView : timeouts.command;
  return send(code, params, out, {}, timeout).reply;
}

std::shared_ptr<PTPIPConnection> PTPIPLinkSession::connection() {
  // One pass may start the run, the next waits for it, and a later one picks up the new
  // connection. The bound, for example 5 passes with 3 delays, keeps a link that dies again after
  // each reconnect from holding the caller forever.
  const std::size_t passes = reconnectDelays.size() + 2;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    std::shared_ptr<ReconnectRun> run;
    {
      std::lock_guard lock(mutex_);
      if (closed_) throw TetherError::notConnected();
      if (conn_ && !conn_->isDead()) return conn_;
      run = reconnect_;
      if (!run) {
        // After a run has given up, calls fail at once with its error instead of starting another
        // round of delays.
        if (state_.kase == PTPIPLinkState::Case::failed) throw *state_.error;
        startReconnectLocked();
      }
    }
    if (run) {
      // Waiting happens without mutex_, which the run itself needs. Reading the task handle is
      // sound because it was stored before mutex_ was released, and `run` was fetched under that
      // lock.
      run->task.wait();
      std::exception_ptr failure;
      {
        std::lock_guard lock(run->mutex);
        failure = run->failure;
      }
      if (failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const TetherError&) {
          throw;
        } catch (...) {
          throw TetherError::notConnected();
        }
      }
    } else {
      std::this_thread::yield();
    }
  }
  throw TetherError::networkUnreachable("the camera is not reachable");
}

// The caller holds mutex_. A second call while a run exists does nothing, so linkLost,
// dropConnection, recoverLostEvents and connection() may all ask for the same reconnect.
void PTPIPLinkSession::startReconnectLocked() {
  if (closed_ || reconnect_) return;
  auto run = std::make_shared<ReconnectRun>();
  reconnect_ = run;
  std::weak_ptr<PTPIPLinkSession> weak = weak_from_this();
  // The task is stored in `run` by the task itself's creator before anyone can wait on it.
  std::lock_guard runLock(run->mutex);
  run->task = Task([weak, run] {
    { std::lock_guard l(run->mutex); }  // wait until the handle is stored
    runReconnect(weak, run);
  });
}

TetherError PTPIPLinkSession::giveUp(TetherError error) {
  std::function<void(const TetherError&)> onGivenUp;
  {
    std::lock_guard lock(mutex_);
    // The run is cleared and `failed` is set under one lock, so connection() sees either the run
    // or the failure and cannot start a new run in between.
    reconnect_.reset();
    if (closed_) return error;  // closed by its owner: nothing was given up
    state_ = PTPIPLinkState::failed(error);
  }
  publishStatus();
  {
    std::lock_guard lock(mutex_);
    // Taking the callback out makes it fire at most once for each time it is set. Subscribers have
    // already been sent the failed status by then.
    onGivenUp = std::exchange(onGivenUp_, {});
  }
  if (onGivenUp) onGivenUp(error);
  return error;
}

// Each attempt waits first: with delays {1, 5}, attempt 1 comes after 1 s and attempt 2 comes 5 s
// after the first has failed. Failures are recorded in `run` before the task ends, so whoever
// waited on it can read them; success leaves the failure empty.
void PTPIPLinkSession::runReconnect(std::weak_ptr<PTPIPLinkSession> weak, std::shared_ptr<ReconnectRun> run) {
  auto record = [&](const TetherError& e) {
    std::lock_guard lock(run->mutex);
    run->failure = std::make_exception_ptr(e);
  };
  auto self = weak.lock();
  if (!self) return record(TetherError::notConnected());
  const std::size_t count = self->reconnectDelays.size();
  if (count == 0) return record(self->giveUp(TetherError::networkUnreachable("the camera did not come back")));
  auto isClosed = [&] {
    std::lock_guard lock(self->mutex_);
    return self->closed_;
  };
  for (std::size_t n = 1; n <= count; ++n) {
    if (isClosed()) return record(TetherError::notConnected());
    const double delay = self->reconnectDelays[n - 1];
    self->setState(PTPIPLinkState::reconnecting(static_cast<int>(n)));
    self->write("reconnect attempt " + std::to_string(n) + " of " + std::to_string(count) + " in " + pointText(delay) +
                " s");
    auto clock = self->clock_;
    // A session whose owner lets go during a long delay can thus be destroyed at once. isClosed
    // reads through `self`, so the null test has to come first after the sleep.
    self.reset();  // no strong hold while sleeping
    try {
      clock->sleep(delay);
    } catch (const Cancelled&) {
      // cut short: the closed test below decides
    }
    self = weak.lock();
    if (!self || isClosed()) return record(TetherError::notConnected());
    try {
      self->open();
      {
        std::lock_guard lock(self->mutex_);
        // By now open() has stored the new connection, so a caller that finds no run finds the
        // connection instead.
        self->reconnect_.reset();
      }
      self->setState(PTPIPLinkState::connected());
      self->write("reconnected");
      return;
    } catch (...) {
      const TetherError error = linkTetherError(std::current_exception(), "reconnecting");
      self->write("reconnect attempt " + std::to_string(n) + " failed: " + error.plainText());
      if (endsReconnecting(error) || n == count) return record(self->giveUp(error));
    }
  }
}

void PTPIPLinkSession::linkLost(const std::shared_ptr<PTPIPConnection>& conn, const PTPIPFailure& failure) {
  bool closed = false;
  {
    std::lock_guard lock(mutex_);
    // Reports from a connection already replaced, or not yet taken over, must not disturb the
    // current one.
    if (conn_ != conn) return;
    closed = closed_;
  }
  if (closed) return;
  write("link lost: " + failure.plainText());
  std::lock_guard lock(mutex_);
  startReconnectLocked();
}

// Commands may still work when only the event channel is gone, so the connection is given up in
// order: wait for the running transaction, close the session, then reconnect. The gate is released
// again before gated, which takes it itself.
void PTPIPLinkSession::recoverLostEvents(std::weak_ptr<PTPIPLinkSession> weak, std::weak_ptr<PTPIPConnection> weakConn) {
  auto conn = weakConn.lock();
  if (!conn) return;
  conn->gate.acquire();  // let a running transaction finish first
  conn->gate.release();
  auto self = weak.lock();
  if (!self) return;
  {
    std::lock_guard lock(self->mutex_);
    if (self->conn_ != conn || self->closed_) return;
  }
  self->write("events lost: closing the session politely and reconnecting");
  try {
    gated(*conn, PTP::Op::closeSession, {}, std::nullopt, {}, kCloseTimeout);
  } catch (...) {
    // The camera may already be gone; the reconnect below does not depend on it.
  }
  conn->close();
  std::lock_guard lock(self->mutex_);
  self->startReconnectLocked();
}

void PTPIPLinkSession::startKeepAlive() {
  std::lock_guard lock(mutex_);
  if (keepAliveTask_) return;
  std::weak_ptr<PTPIPLinkSession> weak = weak_from_this();
  keepAliveTask_ = Task([weak, clock = clock_, idle = timeouts.keepAliveIdle] { keepAliveLoop(weak, clock, idle); });
}

void PTPIPLinkSession::keepAliveLoop(std::weak_ptr<PTPIPLinkSession> weak, std::shared_ptr<TetherClock> clock,
                                     double idle) {
  for (;;) {
    try {
      clock->sleep(kTick);
    } catch (const Cancelled&) {
      // a sleep cut short: the cancellation test below ends the loop
    }
    if (currentCancellation().stop_requested()) return;
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<PTPIPConnection> conn;
    bool keepAliveOn = false;
    {
      std::lock_guard lock(self->mutex_);
      conn = self->conn_;
      keepAliveOn = self->keepAliveOn_;
    }
    if (!conn || conn->isDead()) continue;
    // An idle limit of 0 or less turns probing off. With a limit of 15, a link quiet for exactly
    // 15 s is left alone, and the probe goes out at the first tick that finds it quiet for longer.
    // The battery reply is not used; the exchange itself is the point.
    if (idle > 0 && keepAliveOn && clock->now() - conn->lastActivity() > idle) {
      try {
        gated(*conn, PTP::Op::getDevicePropValue, {PTP::Prop::batteryLevel}, std::nullopt, {}, kProbeTimeout);
      } catch (...) {
        // A broken link is reported by the connection itself (onLost).
      }
    }
    self->publishStatus();
  }
}

PTPIPLinkStatus PTPIPLinkSession::currentStatusLocked() const {
  PTPIPLinkStatus status;
  status.state = state_;
  if (conn_) status.quality = conn_->quality();
  status.cameraName = cameraName_;
  if (!info_.model.empty()) status.model = info_.model;
  return status;
}

void PTPIPLinkSession::publishStatus() {
  PTPIPLinkStatus status;
  std::vector<Sender<PTPIPLinkStatus>> subscribers;
  {
    std::lock_guard lock(mutex_);
    status = currentStatusLocked();
    for (const auto& [key, sender] : statusSubs_) subscribers.push_back(sender);
  }
  // Sent without the lock, because a subscriber's termination handler takes mutex_ itself.
  for (const auto& s : subscribers) s.send(status);
}

Receiver<PTPIPLinkStatus> PTPIPLinkSession::statusUpdates() {
  auto [tx, rx] = makeChannel<PTPIPLinkStatus>(ChannelBuffer::newest);
  const std::string key = newUUIDString();
  PTPIPLinkStatus status;
  {
    std::lock_guard lock(mutex_);
    statusSubs_[key] = tx;
    status = currentStatusLocked();
  }
  // A new subscriber learns the present state right away instead of waiting for the next change or
  // keep-alive tick.
  tx.send(status);
  std::weak_ptr<PTPIPLinkSession> weak = weak_from_this();
  tx.onTermination([weak, key] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      self->statusSubs_.erase(key);
    }
  });
  return std::move(rx);
}

void PTPIPLinkSession::dropConnection() {
  std::shared_ptr<PTPIPConnection> conn;
  {
    std::lock_guard lock(mutex_);
    conn = conn_;
  }
  if (conn) conn->close();
  std::lock_guard lock(mutex_);
  // Starts the run without relying on a loss report; if one has already started it, this does
  // nothing.
  if (!closed_) startReconnectLocked();
}

// The order matters: closed_ first, so nothing can reconnect behind it, then the tasks, then
// CloseSession while the connection still lives. The closed state is published before the status
// streams are finished, so subscribers are sent it before the end.
void PTPIPLinkSession::close() {
  std::shared_ptr<PTPIPConnection> conn;
  std::shared_ptr<ReconnectRun> run;
  Task keepAlive, events;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    run = std::exchange(reconnect_, nullptr);
    conn = conn_;
    keepAlive = std::exchange(keepAliveTask_, Task());
    events = eventTask_;
  }
  if (run) run->task.cancel();
  keepAlive.cancel();
  events.cancel();
  if (conn && !conn->isDead()) {
    try {
      gated(*conn, PTP::Op::closeSession, {}, std::nullopt, {}, kCloseTimeout);
    } catch (...) {
      // Closing politely is a courtesy; the connection goes either way.
    }
  }
  if (conn) conn->close();
  setState(PTPIPLinkState::closed());
  std::map<std::string, Sender<PTPIPLinkStatus>> subscribers;
  {
    std::lock_guard lock(mutex_);
    // The map is emptied under the lock and the senders finished outside it, since their
    // termination handlers lock mutex_ and erase from this same map.
    subscribers = std::exchange(statusSubs_, {});
  }
  for (const auto& [key, sender] : subscribers) sender.finish();
}

}  // namespace zelto
