// ingest/event_stream.h: a blocking, unbounded queue between one producer
// thread and one consumer, as the import engine's event streams use.
//
// The producer `push`es and never waits; the consumer takes values with
// `next` (waiting) or `next(timeout)`. `close` ends the stream: the
// consumer gets what was pushed before and then nullopt; later pushes are
// dropped and `isClosed` tells the producer to stop. `onClose`, when set,
// runs once, outside the lock, on the thread that first closes the stream:
// the import engine cancels a run there, so a consumer that closes or
// drops its end stops the work behind it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace zelto {

template <typename T>
class EventStream {
 public:
  void push(T value) {
    {
      std::lock_guard lock(m_);
      if (closed_) return;
      buffer_.push_back(std::move(value));
    }
    cv_.notify_all();
  }
  void close() {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_);
      if (!closed_) hook = std::move(onClose_);
      closed_ = true;
    }
    cv_.notify_all();
    if (hook) hook();
  }
  /// Set before the stream is handed out.
  void setOnClose(std::function<void()> hook) {
    std::lock_guard lock(m_);
    onClose_ = std::move(hook);
  }
  bool isClosed() const {
    std::lock_guard lock(m_);
    return closed_;
  }
  std::optional<T> next() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return closed_ || !buffer_.empty(); });
    return take();
  }
  std::optional<T> next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, timeout, [&] { return closed_ || !buffer_.empty(); });
    return take();
  }

 private:
  std::optional<T> take() {
    if (buffer_.empty()) return std::nullopt;
    T value = std::move(buffer_.front());
    buffer_.pop_front();
    return value;
  }
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> buffer_;
  bool closed_ = false;
  std::function<void()> onClose_;
};

}  // namespace zelto
