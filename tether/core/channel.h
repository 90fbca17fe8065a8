// tether/core/channel.h: a single-consumer channel between tether tasks.
//
// Producers hold a `Sender` (copyable) and push values; the one consumer
// holds the `Receiver` and takes them in order. A channel either keeps every
// value (session events, camera events, discovery) or only the newest one
// not yet taken (live-view frames). It ends when a sender finishes it,
// optionally with an error that the consumer sees after the last value. A
// termination handler runs once when the channel ends for any reason: a
// sender finished it, or the consumer cancelled or dropped its receiver; it
// is how a consumer stopping tells the producer to stop.
//
// Example:
//   auto [tx, rx] = makeChannel<int>();
//   tx.send(1); tx.finish();
//   while (auto v = rx.next()) use(*v);   // 1, then nullopt
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "tether/core/task.h"

namespace zelto {

enum class ChannelBuffer { unbounded, newest };

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable_any ready;
  std::deque<T> values;
  ChannelBuffer buffer = ChannelBuffer::unbounded;
  bool ended = false;  // no value is accepted any more
  std::exception_ptr error;
  std::function<void()> onTermination;

  /// Marks the channel ended; returns the termination handler to run (once).
  std::function<void()> endLocked(std::exception_ptr e) {
    if (ended) return {};
    ended = true;
    error = std::move(e);
    ready.notify_all();
    return std::exchange(onTermination, {});
  }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

  /// Queues `value`; returns false (dropping it) when the channel has ended.
  bool send(T value) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->ended) return false;
    if (state_->buffer == ChannelBuffer::newest) state_->values.clear();
    state_->values.push_back(std::move(value));
    state_->ready.notify_one();
    return true;
  }
  /// Like `send`; `replaced` tells whether a newest-only channel discarded
  /// a value the consumer had not taken yet to make room.
  bool send(T value, bool& replaced) const {
    replaced = false;
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->ended) return false;
    if (state_->buffer == ChannelBuffer::newest) {
      replaced = !state_->values.empty();
      state_->values.clear();
    }
    state_->values.push_back(std::move(value));
    state_->ready.notify_one();
    return true;
  }
  /// Ends the channel; the consumer sees `error` (if any) after the values queued.
  void finish(std::exception_ptr error = nullptr) const {
    if (!state_) return;
    std::function<void()> handler;
    {
      std::lock_guard lock(state_->mutex);
      handler = state_->endLocked(std::move(error));
    }
    if (handler) handler();
  }
  /// Runs `handler` once when the channel ends (at once when it already has).
  void onTermination(std::function<void()> handler) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->ended) {
        state_->onTermination = std::move(handler);
        return;
      }
    }
    handler();
  }
  bool isFinished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->ended;
  }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { cancel(); }

  /// The next value, waiting for one; nullopt when the channel ended without
  /// error. Rethrows the error the channel was finished with. Throws
  /// Cancelled when the current task is cancelled while waiting.
  std::optional<T> next() { return next(currentCancellation()); }
  std::optional<T> next(std::stop_token token) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, token, [&] { return !state_->values.empty() || state_->ended; });
    if (!state_->values.empty()) {
      T value = std::move(state_->values.front());
      state_->values.pop_front();
      return value;
    }
    if (!state_->ended) throw Cancelled();
    if (state_->error) std::rethrow_exception(std::exchange(state_->error, nullptr));
    return std::nullopt;
  }
  /// The consumer gives up: the channel ends and its termination handler runs.
  void cancel() {
    if (!state_) return;
    std::function<void()> handler;
    {
      std::lock_guard lock(state_->mutex);
      handler = state_->endLocked(nullptr);
      state_->values.clear();
    }
    if (handler) handler();
  }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> makeChannel(ChannelBuffer buffer = ChannelBuffer::unbounded) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->buffer = buffer;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zelto
