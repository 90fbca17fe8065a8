// tether/imagecapture/ptp_gate.h: one PTP command at a time across every
// camera of the USB backend, callers served first in, first out.
//
// A caller that acquired the gate releases it exactly once, after its
// command finished or failed; release hands the gate straight to the
// oldest waiter, so a newcomer never overtakes anyone queued. A waiting
// acquire neither times out nor ends on cancellation. `Hold` releases on
// every path.
//
// Example:
//   PTPGate::Hold hold(gate);   // acquire
//   transport.transact(...);    // released when `hold` goes
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zelto {

class PTPGate {
 public:
  void acquire();
  void release();
  bool isBusy() const;

  class Hold {
   public:
    explicit Hold(PTPGate& gate) : gate_(gate) { gate_.acquire(); }
    ~Hold() { gate_.release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    PTPGate& gate_;
  };

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t nextTicket_ = 0;   // handed to the next caller
  std::uint64_t serving_ = 0;      // the ticket that holds the gate
  bool busy_ = false;
};

}  // namespace zelto
