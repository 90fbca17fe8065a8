// platform/net/tcp_connection.h: one TCP connection with blocking, timed
// operations, over asio.
//
// `start`, `send` and `receive` block their caller. Connecting and writes
// the socket cannot take at once complete on the connection's own strand of
// the shared network context, where `Once` makes the race between a
// completion and its time-out safe; reads, and writes the socket takes at
// once, run on the caller's thread, a read waiting in poll(2) until data, its
// time-out or `cancel`. A receive returns whatever has arrived (1 to
// 262,144 bytes) without waiting to fill a buffer; `receiveInto` puts it
// straight into the caller's buffer, so a bulk transfer is not copied on
// its way up. One receive
// time-out ends the connection (it is cancelled), and a cancelled
// connection is never reused: later operations fail with `closed`.
// Outgoing connections use no-delay, keep-alive (idle 15 s, interval 5 s,
// 3 probes) and a 10 s connect limit.
//
// Example:
//   auto c = TcpConnection::outgoing("192.168.1.20", 15740, "cmd");
//   c->start(8.0);                               // TcpError on failure
//   c->send(bytes);
//   Bytes got = c->receive(5.0, "reading events");
//   c->cancel();
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/error.h"

namespace zelto {

/// Why a connection operation failed. `what()` is a plain description.
class TcpError : public Error {
 public:
  enum class Case {
    timeout,  // nothing in time; `activity` names what was awaited
    network,  // the system reported an error: `code` (errno, 0 when not POSIX)
    closed    // the peer closed, or the connection was cancelled
  };
  static TcpError timeout(std::string activity);
  static TcpError network(int code, std::string description);
  static TcpError closed();

  Case kase;
  std::string activity;     // timeout
  int code = 0;             // network: the errno value; 0 for other errors
  std::string symbol;       // network: "ECONNREFUSED"; empty when code is 0
  std::string description;  // network: the system's description

 private:
  TcpError(Case c, std::string text);
};

struct TcpOptions {
  bool noDelay = true;
  int keepAliveIdleSeconds = 15;
  int keepAliveIntervalSeconds = 5;
  int keepAliveCount = 3;
  std::chrono::milliseconds connectLimit{10'000};
};

class TcpListener;

class TcpConnection {
 public:
  /// Most bytes one receive returns.
  static constexpr std::size_t maxReceive = 262'144;

  /// An unstarted connection to `host` (a name or an address) and `port`.
  static std::shared_ptr<TcpConnection> outgoing(std::string host, std::uint16_t port, std::string label,
                                                 TcpOptions options = {});
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  const std::string& label() const;
  /// Resolves and connects. Throws timeout("connecting") after `timeout`
  /// seconds (and cancels), network for a refused or unreachable peer.
  void start(double timeout);
  /// Returns when the bytes are handed to the system. No time-out of its own.
  /// With `more`, the caller sends more at once: the system may hold back a
  /// segment it could not fill, to fill it with the next send (a bulk
  /// transfer in small packets then leaves in full segments). The last send
  /// of a burst goes without it.
  void send(std::span<const std::uint8_t> bytes, bool more = false);
  /// The next bytes. Throws timeout(activity) after `timeout` seconds of
  /// silence (and cancels the connection), closed when the peer closed.
  std::vector<std::uint8_t> receive(double timeout, const std::string& activity);
  /// As `receive`, into `into` (at most its size, and at most `maxReceive`);
  /// returns how many bytes were written, at least 1. `into` must not be empty.
  std::size_t receiveInto(std::span<std::uint8_t> into, double timeout, const std::string& activity);
  /// Closes at once; pending and later operations fail. Idempotent.
  void cancel();
  bool isCancelled() const;

  struct State;

 private:
  friend class TcpListener;
  explicit TcpConnection(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

/// Accepts connections on 127.0.0.1 (an ephemeral port unless one is
/// given); the simulated camera and the tests use it.
class TcpListener {
 public:
  explicit TcpListener(std::uint16_t port = 0);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  /// The port it listens on. Throws TcpError::closed once `close` was
  /// called (the port may already belong to someone else).
  std::uint16_t port() const;
  /// The next accepted connection, already started, labelled `label`.
  /// Throws timeout("accepting") after `timeout` seconds, closed after `close`.
  std::shared_ptr<TcpConnection> accept(double timeout, const std::string& label);
  /// Stops listening; pending and later accepts fail with closed. Idempotent.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zelto
