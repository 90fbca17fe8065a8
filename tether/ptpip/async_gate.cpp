#include "tether/ptpip/async_gate.h"

namespace zelto {

void AsyncGate::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
}

void AsyncGate::release() {
  std::lock_guard lock(mutex_);
  ++serving_;
  turn_.notify_all();
}

bool AsyncGate::isBusy() const {
  std::lock_guard lock(mutex_);
  return nextTicket_ != serving_;
}

std::size_t AsyncGate::waiterCount() const {
  std::lock_guard lock(mutex_);
  return nextTicket_ == serving_ ? 0 : static_cast<std::size_t>(nextTicket_ - serving_ - 1);
}

}  // namespace zelto
