// app/tether/live_frame_sink.h: the hand-off of decoded live-view pictures
// from the decoding thread to the screen, with one second of statistics.
//
// `LiveFrameSink` counts every pushed picture, keeps the arrivals of the
// last second (fps and the mean latency, transfer and decode times) and
// passes the picture to its handler outside its lock. `LatestImage` is the
// screen's one-slot mailbox: a new picture replaces one not yet drawn, and
// only the put that finds no drain pending asks for one.
//
// Example:
//   sink.setHandler([&](ImageRef p) { if (box.put(p)) scheduleDrain(); });
//   sink.push(picture, frame, jpeg.size(), 0.004);   // from the decoder
//   LiveStats s = sink.stats();
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/imageio/image.h"
#include "tether/core/tether_types.h"

namespace zelto {

struct LiveStats {
  std::int64_t frames = 0;
  double fps = 0;
  double latencyMs = 0;
  double transferMs = 0;
  double decodeMs = 0;
  double jpegKB = 0;
  std::int64_t headerLength = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const LiveStats&) const = default;
};

class LiveFrameSink {
 public:
  using Handler = std::function<void(const ImageRef&)>;
  using Clock = std::function<double()>;  // seconds on the frames' clock

  /// `clock` absent: the system uptime, the clock live-view frames are stamped on.
  explicit LiveFrameSink(Clock clock = {});

  void setHandler(Handler handler);
  /// Any thread.
  void push(const ImageRef& picture, const LiveViewFrame& frame, std::int64_t jpegBytes, double decodeSeconds);
  void reset();
  LiveStats stats() const;

 private:
  struct Arrival {
    double t, latency, transfer, decode;
  };
  Clock clock_;
  mutable std::mutex lock_;
  Handler handler_;
  std::deque<Arrival> arrivals_;
  std::int64_t total_ = 0;
  LiveStats last_;
};

class LatestImage {
 public:
  /// True when the caller must schedule a drain.
  bool put(ImageRef image);
  /// The waiting picture (the slot empties) and clears the pending drain.
  ImageRef take();

 private:
  std::mutex lock_;
  ImageRef image_;
  bool scheduled_ = false;
};

}  // namespace zelto
