// tether/ptpip/ptpip_link_session.h: one camera kept reachable over PTP/IP.
//
// `start` connects (handshake, DeviceInfo, PTP session 1); afterwards every
// operation of the owner runs through the current connection one at a time
// (through its gate), camera events go to `onEvent`, an idle link is probed
// with a battery-level read, and a dead connection is rebuilt by the
// reconnect loop: one attempt after each of `reconnectDelays`, giving up at
// once on a pairing or permission error. An operation interrupted by a link
// failure is sent once more after the reconnect, unless it is one that must
// not run twice (`noRetryOps`) or streams its data to a consumer. Status
// (state, link quality, camera name and model) goes to any number of
// subscribers, each keeping only the newest value. `onGivenUp` is told once
// when the loop stops trying. The session is the backend's PTPLink and the
// wireless transfer's XferLink.
//
// Threads: the reconnect, keep-alive and event-forwarding loops are tasks
// holding the session weakly. The session's lock comes before a
// connection's; no lock is held across a send, a receive, a sleep or a
// callback. Every timed wait of the session goes through `clock`.
//
// Example:
//   auto link = PTPIPLinkSession::make("ptpip:10.0.0.5:15740", endpoint, guid, "Zelto (studio)", {},
//                                      {0.5, 1, 2, 4, 8, 12, 15, 15}, log);
//   link->setOnEvent([](const PTPIPEvent& e) { ... });
//   link->start();                                   // throws TetherError
//   PTPReply r = link->send(PTP::Op::getDevicePropValue, {0x5001});
//   link->close();
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dates.h"
#include "tether/core/channel.h"
#include "tether/core/task.h"
#include "tether/core/tether_clock.h"
#include "tether/core/tether_log.h"
#include "tether/ptp/ptp_device_info.h"
#include "tether/ptp/ptp_link.h"
#include "tether/ptpip/ptpip_connection.h"
#include "tether/ptpip/xfer_link.h"

namespace zelto {

struct PTPIPLinkState {
  enum class Case { connecting, connected, reconnecting, failed, closed };
  Case kase = Case::connecting;
  int attempt = 0;                   // reconnecting: from 1
  std::optional<TetherError> error;  // failed

  static PTPIPLinkState connecting() { return {}; }
  static PTPIPLinkState connected() { return {Case::connected, 0, std::nullopt}; }
  static PTPIPLinkState reconnecting(int attempt) { return {Case::reconnecting, attempt, std::nullopt}; }
  static PTPIPLinkState failed(TetherError e) { return {Case::failed, 0, std::move(e)}; }
  static PTPIPLinkState closed() { return {Case::closed, 0, std::nullopt}; }
  bool operator==(const PTPIPLinkState&) const = default;
};

struct PTPIPLinkStatus {
  PTPIPLinkState state;
  PTPIPLinkQuality quality;
  std::optional<std::string> cameraName;
  std::optional<std::string> model;
  bool operator==(const PTPIPLinkStatus&) const = default;
};

class PTPIPLinkSession : public PTPLink, public XferLink, public std::enable_shared_from_this<PTPIPLinkSession> {
 public:
  struct ObjectRecord {
    std::uint32_t handle = 0;
    std::string name;
    std::optional<std::int64_t> size;
    std::optional<TimePoint> date;
    bool operator==(const ObjectRecord&) const = default;
  };

  /// Operations never sent twice: captures, session open and close, the upload queue.
  static const std::vector<std::uint16_t>& noRetryOps();

  static std::shared_ptr<PTPIPLinkSession> make(std::string id, PTPIPEndpoint endpoint, Bytes guid,
                                                std::string friendlyName, PTPIPTimeouts timeouts,
                                                std::vector<double> reconnectDelays, std::shared_ptr<TetherLog> log,
                                                std::shared_ptr<TetherClock> clock = nullptr);
  ~PTPIPLinkSession() override;

  /// Set before `start`.
  void setOnEvent(std::function<void(const PTPIPEvent&)> callback);
  void setOnGivenUp(std::function<void(const TetherError&)> callback);
  /// Hands `event` to the event callback as if it came on the event
  /// channel (for events learnt by polling); nothing without a callback.
  void deliverEvent(const PTPIPEvent& event);

  /// Opens the first connection. Throws TetherError (state `failed`).
  void start();
  /// One operation with its data phases; `timeout` defaults to the command
  /// time-out. Throws TetherError, or Cancelled when `onData` throws it.
  PTPIPTransaction send(std::uint16_t code, const std::vector<std::uint32_t>& params, const std::optional<Bytes>& out,
                        const PTPIPConnection::DataConsumer& onData, std::optional<double> timeout) override;
  /// The command link: live-view image requests use the live-view time-out.
  PTPReply send(std::uint16_t code, const std::vector<std::uint32_t>& params,
                const std::optional<Bytes>& out = std::nullopt) override;
  /// The usable connection, waiting for a running reconnect or starting one.
  std::shared_ptr<PTPIPConnection> connection() override;
  /// Status values, the current one first; only the newest is kept.
  Receiver<PTPIPLinkStatus> statusUpdates();
  /// Closes the current connection (a transfer on it fails) and reconnects.
  void dropConnection();
  /// Ends the session for good; never throws. Idempotent.
  void close();

  PTPIPLinkState state() const;
  PTPDeviceInfo info() const;
  int inFlightCount() const;
  void setKeepAliveOn(bool on);
  /// Runs `f` on the owner's table of announced objects, under the lock.
  void withKnownObjects(const std::function<void(std::map<std::string, ObjectRecord>&)>& f);

  const std::string id;
  const PTPIPEndpoint endpoint;
  const Bytes guid;
  const std::string friendlyName;
  const PTPIPTimeouts timeouts;
  const std::vector<double> reconnectDelays;

 private:
  struct ReconnectRun {
    Task task;
    std::mutex mutex;
    std::exception_ptr failure;  // set when the loop gave up or was stopped
  };

  PTPIPLinkSession(std::string id, PTPIPEndpoint endpoint, Bytes guid, std::string friendlyName, PTPIPTimeouts timeouts,
                   std::vector<double> reconnectDelays, std::shared_ptr<TetherLog> log,
                   std::shared_ptr<TetherClock> clock);

  void write(const std::string& message) const;
  static PTPIPTransaction gated(PTPIPConnection& conn, std::uint16_t op, const std::vector<std::uint32_t>& params,
                                const std::optional<Bytes>& out, const PTPIPConnection::DataConsumer& onData,
                                double timeout);
  void open();
  void adopt(const std::shared_ptr<PTPIPConnection>& conn, const std::string& cameraName);
  void logDeviceInfo(const PTPDeviceInfo& info);
  void startReconnectLocked();
  static void runReconnect(std::weak_ptr<PTPIPLinkSession> weak, std::shared_ptr<ReconnectRun> run);
  TetherError giveUp(TetherError error);
  void linkLost(const std::shared_ptr<PTPIPConnection>& conn, const PTPIPFailure& failure);
  static void recoverLostEvents(std::weak_ptr<PTPIPLinkSession> weak, std::weak_ptr<PTPIPConnection> conn);
  void startKeepAlive();
  static void keepAliveLoop(std::weak_ptr<PTPIPLinkSession> weak, std::shared_ptr<TetherClock> clock, double idle);
  PTPIPLinkStatus currentStatusLocked() const;
  void publishStatus();
  void setState(PTPIPLinkState state);

  std::shared_ptr<TetherLog> log_;
  std::shared_ptr<TetherClock> clock_;
  mutable std::mutex mutex_;
  std::shared_ptr<PTPIPConnection> conn_;
  bool closed_ = false;
  std::shared_ptr<ReconnectRun> reconnect_;
  Task keepAliveTask_;
  Task eventTask_;
  PTPIPLinkState state_;
  PTPDeviceInfo info_;
  std::optional<std::string> cameraName_;
  std::map<std::string, Sender<PTPIPLinkStatus>> statusSubs_;
  std::map<std::string, ObjectRecord> knownObjects_;
  bool keepAliveOn_ = true;
  int inFlightCount_ = 0;
  std::function<void(const PTPIPEvent&)> onEvent_;
  std::function<void(const TetherError&)> onGivenUp_;
};

/// Any error of a link operation as the TetherError to report: a
/// TetherError unchanged, a PTPIPFailure through its user text with
/// `activity`, anything else as connectionFailed with its description.
TetherError linkTetherError(std::exception_ptr error, const std::string& activity);

}  // namespace zelto
