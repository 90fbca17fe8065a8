// tether/ptpip/test_support/ptpip_peer.h: the camera's side of PTP/IP on a
// loopback listener, for tests.
//
// A real camera cannot be had here, so the connection and link-session
// tests talk to this peer over real sockets on 127.0.0.1. It is
// deliberately small: `PeerChannel` reads and writes packets (or raw bytes,
// for malformed input) on one accepted channel; `PTPIPPeer` accepts the
// command and event channels of a handshake; `serve` answers operations
// through a handler until the initiator goes away. Scripts run on a thread
// of the peer's own; a script's failure is kept for the test to check.
//
// Example:
//   PTPIPPeer peer;
//   peer.run([](PTPIPPeer& p) {
//     auto s = p.acceptHandshake();
//     PTPIPPeer::serve(s, [](const PeerChannel::Request& r) { return PeerAnswer{0x2001}; });
//   });
//   auto c = PTPIPConnection::make(peer.endpoint(), guid, "test", {}, nullptr, "t");
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_connection.h"
#include "tether/ptpip/ptpip_channel.h"
#include "tether/ptpip/ptpip_framer.h"
#include "tests/support/wait_limits.h"

namespace zelto {

/// How the peer answers one operation.
struct PeerAnswer {
  std::uint16_t code = 0x2001;
  std::optional<Bytes> data;          // sent as StartData, Data…, EndData
  std::vector<std::uint32_t> params;
  std::size_t chunk = 65'536;         // payload bytes per Data packet
  bool startData = true;              // false: Data packets without StartData
  bool hangUp = false;                // close both channels instead of answering
  double delay = 0;                   // seconds to wait before answering
};

class PeerChannel {
 public:
  struct Request {
    PTPIP::CmdRequest command;
    std::optional<Bytes> dataOut;
    std::vector<std::size_t> dataOutPackets;  // payload sizes of the Data/EndData packets
  };

  explicit PeerChannel(std::shared_ptr<PTPIPChannel> channel) : channel_(std::move(channel)) {}

  /// The next packet; throws PTPIPFailure (closed, timeout) or WireError.
  PTPIP::Packet read(double timeout = testing_support::kWaitLimitSeconds);
  /// The next CmdRequest with its data-out phase; probe answers are skipped.
  Request readRequest(double timeout = testing_support::kWaitLimitSeconds);
  void send(const PTPIP::Packet& packet);
  void sendRaw(ByteView bytes);
  /// StartData/Data/EndData for `answer.data`, then CmdResponse with `tid`.
  void respond(std::uint32_t tid, const PeerAnswer& answer);
  void close();

 private:
  std::shared_ptr<PTPIPChannel> channel_;
  PTPIP::Framer framer_;
};

class PTPIPPeer {
 public:
  struct Session {
    std::shared_ptr<PeerChannel> command;
    std::shared_ptr<PeerChannel> event;
    PTPIP::InitCommandRequest request;
  };
  using Handler = std::function<PeerAnswer(const PeerChannel::Request&)>;

  PTPIPPeer();
  ~PTPIPPeer();

  PTPIPEndpoint endpoint() const;
  std::uint16_t port() const { return listener_.port(); }
  std::shared_ptr<PeerChannel> accept(double timeout = testing_support::kWaitLimitSeconds);
  /// Accepts both channels and acknowledges them.
  Session acceptHandshake(std::uint32_t connection = 1, const std::string& name = "Test Camera",
                          double timeout = testing_support::kWaitLimitSeconds);
  /// The handshake on an accepted command channel: accepts the event channel and acknowledges both.
  Session handshake(std::shared_ptr<PeerChannel> command, std::uint32_t connection, const std::string& name,
                    double timeout = testing_support::kWaitLimitSeconds);
  /// Answers operations on `session` until its command channel ends. The
  /// default handler answers GetDeviceInfo with a small Nikon DeviceInfo and
  /// everything else with ok.
  static void serve(const Session& session, const Handler& handler = {});
  static PeerAnswer defaultAnswer(const PeerChannel::Request& request);

  /// Runs `script` on the peer's thread. One script at a time.
  void run(std::function<void(PTPIPPeer&)> script);
  /// Waits for the script; rethrows what it threw (a closed channel is no failure).
  void join();
  /// Serves handshakes and operations for every connection until stopped.
  void serveForever(Handler handler = {});
  void stop();
  /// Handshakes accepted so far.
  int handshakes() const { return handshakes_; }

 private:
  TcpListener listener_;
  std::thread thread_;
  std::exception_ptr error_;
  std::atomic<int> handshakes_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  Session current_;  // the session serveForever is serving, closed by stop()
};

}  // namespace zelto
