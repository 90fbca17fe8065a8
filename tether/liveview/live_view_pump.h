// tether/liveview/live_view_pump.h: the Nikon live-view loop over any
// command link.
//
// One pump serves one run on one camera: `run` puts the camera into live
// view (or takes it over when it already is), fetches one live-view object
// at a time, cuts the JPEG out, hands frames to `emit` at most `maxFPS`
// times a second (slower while the consumer keeps dropping them), waits
// out busy spells with a doubling back-off, restarts live view when the
// camera leaves it, and ends live view again whatever the reason it
// stops, in a task of its own so that a cancelled run still does it.
// Cancellation is no failure: `run` then returns normally. Every wait goes
// through the tether clock.
//
// Example:
//   LiveViewPump pump(link, clock, log, LiveViewConfig{}, "Z 8");
//   pump.run([&](LiveViewFrame f) { return channel.send(std::move(f)); });   // throws TetherError
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tether/core/tether_clock.h"
#include "tether/core/tether_log.h"
#include "tether/core/tether_types.h"
#include "tether/ptp/ptp_link.h"

namespace zelto {

struct LiveViewConfig {
  double maxFPS = 30;            // frames per second at most; 0 or less: no limit
  double busyInitialDelay = 0.02;  // seconds: first back-off
  double busyMaxDelay = 0.25;      // seconds: largest back-off
  double busyGiveUp = 6;           // seconds of busy answers to frame requests before failing
  double startTimeout = 8;         // seconds during which busy answers of the start phase are waited out
  int maxRestarts = 2;             // live-view restarts per run
  int maxBadFrames = 30;           // consecutive unusable or empty answers (the 30th fails)
  int maxUnexpectedReplies = 5;    // consecutive unexpected codes (the 5th fails)
};

/// The pacing state of one loop.
struct LivePacer {
  double minInterval = 0;  // seconds between requests; 0: no limit
  double busyInitial = 0.02;
  double busyMax = 0.25;
  int busyStreak = 0;  // back-offs since the last good frame
  int dropStreak = 0;  // consecutive frames the consumer did not take

  explicit LivePacer(const LiveViewConfig& config);
  /// min(busyMax, busyInitial × 2^min(streak, 10)), then the streak grows.
  double delayAfterBusy();
  /// The rest of the frame interval plus 0.03 s per consecutive drop (at most 0.25 s).
  double delayAfterFrame(double elapsed, bool dropped);
};

class LiveViewPump {
 public:
  using Emit = std::function<bool(LiveViewFrame)>;  // false: the consumer dropped it

  LiveViewPump(PTPLink& link, std::shared_ptr<TetherClock> clock, std::shared_ptr<TetherLog> log,
               LiveViewConfig config, std::string name);

  /// Runs once. Throws the run's failure (TetherError or the link's error).
  void run(const Emit& emit);

  std::int64_t sequence() const { return sequence_; }
  std::int64_t dropped() const { return dropped_; }

 private:
  void write(const std::string& message) const;
  PTPReply sendLogged(const char* label, std::uint16_t code, const std::vector<std::uint32_t>& params = {},
                      bool quiet = false);
  std::optional<std::uint32_t> readProperty(std::uint16_t code, const char* label);
  void startPhase();
  void frameLoop(const Emit& emit);
  void endPhase();

  PTPLink& link_;
  std::shared_ptr<TetherClock> clock_;
  std::shared_ptr<TetherLog> log_;
  LiveViewConfig config_;
  std::string name_;
  bool liveViewSent_ = false;
  std::int64_t lastHeaderLength_ = -1;
  double transferSum_ = 0;
  std::int64_t dropped_ = 0;
  std::int64_t sequence_ = 0;
};

/// The text of any error a run may end with: a TetherError's plain text,
/// else its description.
std::string liveViewErrorText(std::exception_ptr error);

}  // namespace zelto
