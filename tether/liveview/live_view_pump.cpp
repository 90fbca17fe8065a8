/*
 * Drives a Nikon camera's live view through three phases: start it, loop over frame requests, end
 * it. run calls them in that order and holds back a failure until the end phase is over. The
 * phases share liveViewSent_, which says whether there is live view to end, and the frame loop
 * goes back to the start phase when the camera drops out. Commands go through sendLogged, which
 * throws for link failures and returns response codes for the caller to judge, and LivePacer works
 * out how long the start and frame loops wait.
 */
#include "tether/liveview/live_view_pump.h"

#include <algorithm>
#include <cmath>

#include "platform/core/number_text.h"
#include "tether/core/task.h"
#include "tether/liveview/live_view_jpeg.h"
#include "tether/ptp/ptp.h"

namespace zelto {

namespace {
constexpr std::size_t kHeaderPrefix = 128;
constexpr int kEndAttempts = 5;
}  // namespace

std::string liveViewErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const TetherError& e) {
    return e.plainText();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

LivePacer::LivePacer(const LiveViewConfig& config)
    : minInterval(config.maxFPS > 0 ? 1 / config.maxFPS : 0),
      busyInitial(config.busyInitialDelay),
      busyMax(config.busyMaxDelay) {}

// With the default settings the delays run 0.02, 0.04, 0.08, 0.16, then 0.25 s, where the cap cuts
// 0.32. The exponent stops at 10 while the streak itself goes on until a good frame resets it.
double LivePacer::delayAfterBusy() {
  const double d = std::min(busyMax, busyInitial * std::pow(2.0, std::min(busyStreak, 10)));
  ++busyStreak;
  return d;
}

// elapsed counts from the frame request, so transfer and consumer time are taken off the interval:
// at 30 fps a frame that took 0.01 s leaves about 0.023 s. A slower frame leaves 0, never a
// negative wait.
double LivePacer::delayAfterFrame(double elapsed, bool dropped) {
  busyStreak = 0;
  dropStreak = dropped ? dropStreak + 1 : 0;
  return std::max(minInterval - elapsed, 0.0) + std::min(0.03 * dropStreak, 0.25);
}

// The link is held by reference and must outlive the pump. log may be null, which turns logging
// off; clock may not.
LiveViewPump::LiveViewPump(PTPLink& link, std::shared_ptr<TetherClock> clock, std::shared_ptr<TetherLog> log,
                           LiveViewConfig config, std::string name)
    : link_(link), clock_(std::move(clock)), log_(std::move(log)), config_(config), name_(std::move(name)) {}

void LiveViewPump::write(const std::string& message) const {
  if (log_) log_->write("liveview", "[" + TetherLog::escaped(name_) + "] " + message);
}

PTPReply LiveViewPump::sendLogged(const char* label, std::uint16_t code, const std::vector<std::uint32_t>& params,
                                  bool quiet) {
  PTPReply reply;
  try {
    reply = link_.send(code, params);
  } catch (const Cancelled&) {
    // Cancellation is passed on without a log line, so stopping a run does not read as a failed
    // command.
    throw;
  } catch (...) {
    if (log_) write(std::string(label) + " " + hexUpper(code) + " failed: " + liveViewErrorText(std::current_exception()));
    throw;
  }
  if (!quiet && log_) {
    std::string line = std::string(label) + " " + hex4(code) + " -> response " + hex4(reply.code);
    if (reply.data) line += ", " + std::to_string(reply.data->size()) + " data bytes";
    write(line);
  }
  return reply;
}

// The value is a help, not a need: a link failure, a refusal or an empty reply gives nullopt and
// the start goes on. The width follows the reply size, little-endian: 01 00 00 00 and 01 00 both
// give 1.
std::optional<std::uint32_t> LiveViewPump::readProperty(std::uint16_t code, const char* label) {
  PTPReply reply;
  try {
    reply = sendLogged(label, PTP::Op::getDevicePropValue, {code});
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
  if (reply.code != PTP::Response::ok || !reply.data || reply.data->empty()) return std::nullopt;
  const Bytes& d = *reply.data;
  const std::uint32_t value = d.size() >= 4 ? leU32(d, 0) : d.size() >= 2 ? leU16(d, 0) : d[0];
  write(std::string(label) + " = " + hexUpper(value));
  return value;
}

void LiveViewPump::startPhase() {
  // One start time serves both loops below, so a long wait for StartLiveView leaves less time for
  // DeviceReady.
  const double t0 = clock_->now();
  const auto status = readProperty(PTP::Prop::nikonLiveViewStatus, "LiveViewStatus (D1A2)");
  const auto prohibit = readProperty(PTP::Prop::nikonLiveViewProhibit, "LiveViewProhibitCondition (D1A4)");
  if (status == 1u) {
    write("camera was already in live view; taking it over");
    // Set on a takeover too, so that endPhase ends a live view this run did not start.
    liveViewSent_ = true;
  } else {
    LivePacer pacer(config_);
    for (;;) {
      const PTPReply reply = sendLogged("StartLiveView", PTP::Op::nikonStartLiveView);
      if (reply.code == PTP::Response::ok) {
        liveViewSent_ = true;
        break;
      }
      if (reply.code == PTP::Response::operationNotSupported)
        throw TetherError::liveViewUnavailable(
            "the camera does not offer live view over USB in its current mode. Set USB Data Connection to PC "
            "Control and the mode dial to a still-photo mode.");
      if (reply.code == PTP::Response::deviceBusy) {
        if (clock_->now() - t0 > config_.startTimeout) throw TetherError::cameraBusy();
        clock_->sleep(pacer.delayAfterBusy());
        continue;
      }
      std::string text = "the camera refused to start it (" + hex4(reply.code) + ")";
      if (prohibit && *prohibit != 0) text += ", prohibit condition " + hexUpper(*prohibit);
      text +=
          ". Check that a lens is attached, the card is usable, the camera is not recording or processing, USB "
          "Data Connection is PC Control, and the mode dial is on a still-photo mode.";
      throw TetherError::liveViewUnavailable(text);
    }
  }
  LivePacer pacer(config_);
  for (;;) {
    const PTPReply reply = sendLogged("DeviceReady", PTP::Op::nikonDeviceReady);
    if (reply.code == PTP::Response::ok) return;
    if (reply.code == PTP::Response::deviceBusy) {
      // Running out of time is no failure here, unlike for StartLiveView; the frame loop has a
      // busy limit of its own.
      if (clock_->now() - t0 > config_.startTimeout) {
        write("DeviceReady still busy after " + pointText(config_.startTimeout) + " s; polling frames anyway");
        return;
      }
      clock_->sleep(pacer.delayAfterBusy());
      continue;
    }
    write("DeviceReady unsupported or odd (" + hexUpper(reply.code) + "); continuing");
    return;
  }
}

void LiveViewPump::frameLoop(const Emit& emit) {
  LivePacer pacer(config_);
  int bad = 0;
  int unexpected = 0;
  int restarts = 0;
  std::optional<double> busySince;
  for (;;) {
    if (currentCancellation().stop_requested()) return;
    const double requestedAt = clock_->now();
    // Replies are logged until five frames have arrived; after that only link failures are, which
    // keeps the log from growing with each frame.
    const PTPReply reply = sendLogged("GetLiveViewImg", PTP::Op::nikonGetLiveViewImg, {}, sequence_ > 4);
    const std::uint16_t code = reply.code;
    if (code == PTP::Response::ok && reply.data && !reply.data->empty()) {
      const double receivedAt = clock_->now();
      const Bytes& blob = *reply.data;
      const auto extracted = LiveViewJPEG::extract(blob);
      if (const auto* failure = std::get_if<LiveViewJPEG::Failure>(&extracted)) {
        ++bad;
        // Logs unusable answers 1, 2, 3, 10, 20 and so on of a row. Empty answers raise the same
        // count.
        if (bad < 4 || bad % 10 == 0)
          write(std::string("unusable frame (") + LiveViewJPEG::caseName(*failure) + "): " +
                std::to_string(blob.size()) + " bytes, starts " + LiveViewJPEG::hex(blob, 48));
        if (bad >= config_.maxBadFrames)
          throw TetherError::liveViewUnavailable("the camera is not sending pictures Zelto can read (see tether.log)");
        unexpected = 0;
        busySince.reset();
        // The pacer's streak is shared with busy answers, so unusable and busy ones in turn still
        // lengthen the wait.
        clock_->sleep(pacer.delayAfterBusy());
        continue;
      }
      const auto& x = std::get<LiveViewJPEG::Extraction>(extracted);
      const auto h = static_cast<std::size_t>(x.headerLength);
      const auto j = static_cast<std::size_t>(x.jpegLength);
      // Counted before emit, so a frame whose emit throws is in sequence_ but not in dropped_.
      ++sequence_;
      transferSum_ += receivedAt - requestedAt;
      // lastHeaderLength_ starts at -1, so the first frame logs its layout, and later ones only
      // when the header length changes.
      if (x.headerLength != lastHeaderLength_) {
        lastHeaderLength_ = x.headerLength;
        write("frame " + std::to_string(sequence_) + ": blob " + std::to_string(blob.size()) + " bytes = header " +
              std::to_string(h) + " + JPEG " + std::to_string(j) + " + trailer " +
              std::to_string(blob.size() - h - j) + "; header starts " + LiveViewJPEG::hex(ByteView(blob.data(), h), 64));
      }
      LiveViewFrame frame;
      frame.jpeg.assign(blob.begin() + static_cast<std::ptrdiff_t>(h), blob.begin() + static_cast<std::ptrdiff_t>(h + j));
      frame.sequence = sequence_;
      frame.headerLength = x.headerLength;
      frame.headerPrefix.assign(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(std::min(h, kHeaderPrefix)));
      frame.requestedAt = requestedAt;
      frame.receivedAt = receivedAt;
      const bool taken = emit(std::move(frame));
      if (!taken) ++dropped_;
      if (sequence_ % 100 == 0)
        write(std::to_string(sequence_) + " frames, avg transfer " +
              fixedText(transferSum_ / static_cast<double>(sequence_) * 1000, 1) + " ms, " + std::to_string(dropped_) +
              " dropped, last blob " + std::to_string(blob.size()) + " bytes");
      bad = 0;
      unexpected = 0;
      busySince.reset();
      clock_->sleep(pacer.delayAfterFrame(clock_->now() - requestedAt, !taken));
      continue;
    }
    if (code == PTP::Response::ok) {
      ++bad;
      write("GetLiveViewImg OK but no data (" + std::to_string(bad) + " in a row)");
      if (bad >= config_.maxBadFrames) throw TetherError::liveViewUnavailable("the camera answers without sending pictures");
      unexpected = 0;
      busySince.reset();
      clock_->sleep(pacer.delayAfterBusy());
      continue;
    }
    if (code == PTP::Response::deviceBusy) {
      // A busy spell is timed from its first busy request, and a picture, an unusable or empty
      // answer, or a restart ends it.
      if (!busySince) busySince = requestedAt;
      if (requestedAt - *busySince > config_.busyGiveUp) throw TetherError::cameraBusy();
      clock_->sleep(pacer.delayAfterBusy());
      continue;
    }
    if (code == PTP::Response::nikonInvalidStatus || code == PTP::Response::nikonNotLiveView) {
      write("camera reports not in live view (" + hex4(code) + "); restart " + std::to_string(restarts + 1) + " of " +
            std::to_string(config_.maxRestarts));
      if (restarts + 1 > config_.maxRestarts)
        throw TetherError::liveViewUnavailable(
            "live view ended on the camera. It may have timed out, or the mode dial or a menu was changed.");
      // Cleared before the restart: if startPhase throws, endPhase must not send EndLiveView for a
      // live view that is already gone. restarts is not reset by good frames, so the limit holds
      // for the whole run.
      liveViewSent_ = false;
      startPhase();
      ++restarts;
      busySince.reset();
      continue;
    }
    if (unexpected + 1 >= config_.maxUnexpectedReplies)
      throw TetherError::liveViewUnavailable("the camera answered " + hex4(code) + " to frame requests");
    ++unexpected;
    clock_->sleep(pacer.delayAfterBusy());
  }
}

void LiveViewPump::endPhase() {
  if (!liveViewSent_) return;
  const char* notConfirmed = "EndLiveView was not confirmed; the camera may still be in live view (turn it off on the body)";
  try {
    for (int a = 0;; ++a) {
      const PTPReply reply = sendLogged("EndLiveView", PTP::Op::nikonEndLiveView);
      // Either not-in-live-view code means there is nothing left to end, so it counts as success.
      if (reply.code == PTP::Response::ok || reply.code == PTP::Response::nikonInvalidStatus ||
          reply.code == PTP::Response::nikonNotLiveView)
        break;
      if (reply.code != PTP::Response::deviceBusy) {
        write(notConfirmed);
        break;
      }
      try {
        // Back-off plus 0.05 s per earlier attempt: with the defaults the third, a = 2, waits 0.08
        // + 0.10 = 0.18 s.
        clock_->sleep(std::min(config_.busyMaxDelay, config_.busyInitialDelay * std::pow(2.0, a)) + 0.05 * a);
      } catch (...) {
        // a sleep cut short: go on as if it had ended
      }
      if (a == kEndAttempts - 1) {
        write(notConfirmed);
        break;
      }
    }
  } catch (...) {
    // A failed EndLiveView is logged, not thrown, so run can still report the failure that ended
    // the run.
    write(notConfirmed);
  }
  liveViewSent_ = false;
}

void LiveViewPump::run(const Emit& emit) {
  std::exception_ptr failure;
  try {
    startPhase();
    frameLoop(emit);
  } catch (const Cancelled&) {
    // stopping is no failure
  } catch (...) {
    failure = std::current_exception();
  }
  // Its own task: a cancelled run still takes the camera out of live view.
  Task([this] { endPhase(); }).wait();
  std::string line = "stopped after " + std::to_string(sequence_) + " frames, " + std::to_string(dropped_) + " dropped";
  if (failure) line += ": " + liveViewErrorText(failure);
  write(line);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zelto
