// catalog/db/signal_channel.h: a wake-up channel that holds one message.
//
// Sending never blocks; a message sent while another is still waiting
// replaces it, so any number of sends before the receiver wakes cost one
// wake-up. The receiver waits with a stop token (its task's cancellation).
//
// Example:
//   SignalChannel ch;
//   ch.send(); ch.send();
//   ch.wait(token);   // true once; a second wait blocks until the next send
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace zelto {

class SignalChannel {
 public:
  void send() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    cv_.notify_all();
  }

  /// Ends the channel: waiting receivers return false, now and later.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  /// Blocks until a message arrives (true, consuming it), or the channel is
  /// closed or `stop` is requested (false).
  bool wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, stop, [&] { return pending_ || closed_; });
    if (closed_ || stop.stop_requested()) return false;
    pending_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool pending_ = false;
  bool closed_ = false;
};

}  // namespace zelto
