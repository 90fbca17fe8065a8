/*
 * Each push stamps a picture with the clock, updates the one-second window under the lock and then
 * calls the handler on the pushing thread. stats() returns the snapshot left by the last push, so
 * the figures stand still while no pictures arrive.
 */
#include "app/tether/live_frame_sink.h"

#include <utility>

#include "tether/core/tether_clock.h"

namespace zelto {

LiveFrameSink::LiveFrameSink(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [c = std::make_shared<SystemTetherClock>()] { return c->now(); };
}

void LiveFrameSink::setHandler(Handler handler) {
  std::lock_guard g(lock_);
  handler_ = std::move(handler);
}

void LiveFrameSink::push(const ImageRef& picture, const LiveViewFrame& frame, std::int64_t jpegBytes,
                         double decodeSeconds) {
  const double now = clock_();
  Handler handler;
  {
    std::lock_guard g(lock_);
    ++total_;
    arrivals_.push_back({now, (now - frame.requestedAt) * 1000, (frame.receivedAt - frame.requestedAt) * 1000,
                         decodeSeconds * 1000});
    while (arrivals_.size() > 1 && now - arrivals_.front().t > 1.0) arrivals_.pop_front();
    double latency = 0, transfer = 0, decode = 0;
    for (const Arrival& a : arrivals_) {
      latency += a.latency;
      transfer += a.transfer;
      decode += a.decode;
    }
    // The arrival just added always stays in the window, so n is at least 1 and the divisions are
    // defined.
    const double n = static_cast<double>(arrivals_.size());
    last_ = {total_,
             n,
             latency / n,
             transfer / n,
             decode / n,
             static_cast<double>(jpegBytes) / 1024.0,
             frame.headerLength,
             picture ? picture->width() : 0,
             picture ? picture->height() : 0};
    // Copied so that the call runs unlocked; a handler that calls stats() would otherwise
    // deadlock.
    handler = handler_;
  }
  if (handler) handler(picture);
}

void LiveFrameSink::reset() {
  std::lock_guard g(lock_);
  arrivals_.clear();
  total_ = 0;
  last_ = {};
}

LiveStats LiveFrameSink::stats() const {
  std::lock_guard g(lock_);
  return last_;
}

bool LatestImage::put(ImageRef image) {
  std::lock_guard g(lock_);
  image_ = std::move(image);
  // True for the first put after a take, then false until the next take.
  return !std::exchange(scheduled_, true);
}

ImageRef LatestImage::take() {
  std::lock_guard g(lock_);
  scheduled_ = false;
  return std::exchange(image_, nullptr);
}

}  // namespace zelto
