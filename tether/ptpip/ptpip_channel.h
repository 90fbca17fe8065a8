// tether/ptpip/ptpip_channel.h: where a camera is reached, and one TCP
// channel to it.
//
// A channel only moves bytes (framing is the connection's): `start`, `send`
// and `receive` block with the time-outs of the TCP layer and fail with a
// PTPIPFailure. A `service` endpoint is resolved through DNS-SD within the
// start's time-out. One receive time-out ends the channel; the owner
// cancels a channel it is done with, and a cancelled channel is never
// reused. The queue label names the channel's strand in diagnostics
// ("zelto.ptpip.cmd", "zelto.ptpip.accepted.peer").
//
// Example:
//   auto ch = PTPIPChannel::outgoing(PTPIPEndpoint::hostPort("10.0.0.5", 15740), "cmd");
//   ch->start(8.0);
//   ch->send(bytes);
//   Bytes got = ch->receive(8.0, "waiting for the camera to accept the connection");
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>

#include "tether/ptp/ptp_bytes.h"
#include "tether/ptpip/ptpip_failure.h"

namespace zelto {

class TcpConnection;

struct PTPIPEndpoint {
  struct HostPort {
    std::string host;  // a name or an address
    std::uint16_t port;
    bool operator==(const HostPort&) const = default;
  };
  struct Service {
    std::string name, type, domain;
    bool operator==(const Service&) const = default;
  };
  std::variant<HostPort, Service> value;

  static PTPIPEndpoint hostPort(std::string host, std::uint16_t port) { return {HostPort{std::move(host), port}}; }
  static PTPIPEndpoint service(std::string name, std::string type, std::string domain) {
    return {Service{std::move(name), std::move(type), std::move(domain)}};
  }
  /// "host:port" or "name (type)".
  std::string description() const;
  bool operator==(const PTPIPEndpoint&) const = default;
};

class PTPIPChannel {
 public:
  static std::shared_ptr<PTPIPChannel> outgoing(PTPIPEndpoint endpoint, std::string label);
  /// Wraps a connection a listener accepted (already started).
  static std::shared_ptr<PTPIPChannel> accepted(std::shared_ptr<TcpConnection> conn, std::string label);

  const std::string& label() const { return label_; }
  const std::string& queueLabel() const { return queueLabel_; }
  void start(double timeout);
  /// `more`: more bytes follow at once (see TcpConnection::send).
  void send(ByteView bytes, bool more = false);
  Bytes receive(double timeout, const std::string& activity);
  /// As `receive`, straight into `into`; returns how many bytes came (at least 1).
  std::size_t receiveInto(std::span<std::uint8_t> into, double timeout, const std::string& activity);
  /// Ends the TCP connection; pending and later operations fail.
  void cancel();

 private:
  PTPIPChannel(std::string label, std::string queueLabel) : label_(std::move(label)), queueLabel_(std::move(queueLabel)) {}
  std::shared_ptr<TcpConnection> connection();

  std::string label_;
  std::string queueLabel_;
  PTPIPEndpoint endpoint_;
  std::mutex mutex_;
  std::shared_ptr<TcpConnection> conn_;
  bool cancelled_ = false;
};

}  // namespace zelto

template <>
struct std::hash<zelto::PTPIPEndpoint> {
  std::size_t operator()(const zelto::PTPIPEndpoint& e) const noexcept;
};
