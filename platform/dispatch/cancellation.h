// platform/dispatch/cancellation.h: cooperative cancellation.
//
// Long work is given a token and polls it at safe points; whoever started
// the work keeps the source and cancels through it. Cancelling is a request:
// the work stops at its next poll and reports itself cancelled. These are
// std::stop_source / std::stop_token under the names the engines use.
//
// Example:
//   CancellationSource source;
//   pool.submit([t = source.token()] { while (!t.stop_requested()) step(); });
//   source.cancel();
#pragma once

#include <stop_token>

namespace zelto {

using CancellationToken = std::stop_token;

class CancellationSource {
 public:
  CancellationToken token() const noexcept { return source_.get_token(); }
  void cancel() noexcept { source_.request_stop(); }
  bool isCancelled() const noexcept { return source_.stop_requested(); }

 private:
  std::stop_source source_;
};

}  // namespace zelto
