// tether/ptpip/async_gate.h: one PTP transaction at a time on a connection,
// and the PTP/IP time-outs.
//
// `acquire` blocks until the caller holds the gate; `release` hands it
// straight to the oldest waiter (no newcomer can slip in between) or frees
// it. Waiters are served strictly first in, first out, and waiting does not
// react to cancellation: a cancelled caller keeps its place and must release
// the gate when it gets it. Every holder releases on every path; `Hold`
// does so when it goes out of scope.
//
// Example:
//   AsyncGate::Hold hold(connection->gate);
//   connection->transact(...);
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zelto {

class AsyncGate {
 public:
  void acquire();
  void release();
  bool isBusy() const;
  std::size_t waiterCount() const;

  class Hold {
   public:
    explicit Hold(AsyncGate& gate) : gate_(gate) { gate_.acquire(); }
    ~Hold() { gate_.release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    AsyncGate& gate_;
  };

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  // A ticket lock: the holder's ticket is `serving`; tickets are handed out in arrival order.
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
};

/// The time-outs of the PTP/IP code, in seconds.
struct PTPIPTimeouts {
  double connect = 8.0;        // TCP connect of each channel, and each handshake answer
  double command = 10.0;       // default answer time-out of an operation
  double data = 15.0;          // longest silence once a data phase has started
  double liveView = 5.0;       // answer time-out of a live-view image request
  double keepAliveIdle = 15.0; // idle time before the link session probes
  // Bounds of a whole exchange, which a camera that never goes silent (probe
  // requests, events, bytes trickled one at a time) would otherwise hold for
  // ever: a transaction's answer may take at most `totalFactor` times its
  // response time-out; a data phase of N announced bytes adds `totalFactor`
  // times `data` plus N / `slowestDataRate` from its StartData; a handshake
  // answer may take `totalFactor` times `connect`.
  double totalFactor = 3.0;
  double slowestDataRate = 262'144;  // bytes per second
  bool operator==(const PTPIPTimeouts&) const = default;
};

}  // namespace zelto
