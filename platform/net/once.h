// platform/net/once.h: a wait that ends exactly once.
//
// A network wait can be ended by its completion, its time-out or a cancel,
// whichever comes first, from different threads. `Once` is a one-shot
// promise under an atomic flag: the first `resume` or `fail` decides the
// outcome and returns true; later ones do nothing and return false, so the
// loser of the race only performs its other effects.
//
// Example:
//   auto once = std::make_shared<Once<std::size_t>>();
//   timer.onExpiry([once] { if (once->fail(timeoutError())) socket.close(); });
//   socket.onRead([once](std::size_t n) { once->resume(n); });
//   std::size_t n = once->wait();   // rethrows the failure
#pragma once

#include <atomic>
#include <exception>
#include <future>

namespace zelto {

template <class T>
class Once {
 public:
  Once() : future_(promise_.get_future()) {}

  bool resume(T value) {
    if (done_.exchange(true)) return false;
    promise_.set_value(std::move(value));
    return true;
  }
  bool fail(std::exception_ptr error) {
    if (done_.exchange(true)) return false;
    promise_.set_exception(std::move(error));
    return true;
  }
  /// Blocks until decided; returns the value or rethrows the failure. Once only.
  T wait() { return future_.get(); }

 private:
  std::atomic<bool> done_{false};
  std::promise<T> promise_;
  std::future<T> future_;
};

}  // namespace zelto
