/*
 * Serves callers in ticket order: acquire draws a number and sleeps until serving_ reaches it,
 * while release advances serving_ and wakes all waiters to compare.
 */
#include "tether/imagecapture/ptp_gate.h"

namespace zelto {

void PTPGate::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  turn_.wait(lock, [&] { return serving_ == ticket && !busy_; });
  busy_ = true;
}

void PTPGate::release() {
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
    ++serving_;
  }
  turn_.notify_all();
}

bool PTPGate::isBusy() const {
  std::lock_guard lock(mutex_);
  return busy_ || nextTicket_ != serving_;
}

}  // namespace zelto
