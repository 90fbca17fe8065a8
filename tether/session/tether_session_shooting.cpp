// The shutter side of TetherSession: countdown capture, the busy retry, the
// live-view fallback and interval series.
#include <algorithm>
#include <sstream>

#include "tether/session/tether_session.h"

namespace zelto {

namespace {

// Retries come on top of the first try, so the shutter is tried at most four times: three busy
// answers are survived, a fourth is reported.
constexpr int kBusyRetries = 3;

/// The shortest text that reads back as `v`, with ".0" for whole numbers.
std::string shortestDouble(double v) {
  // Seventeen significant digits reproduce any finite double, so the loop ends early for ordinary
  // values: 5 passes at precision 1 and becomes "5.0", while 0.25 needs precision 2.
  for (int precision = 1; precision <= 17; ++precision) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << v;
    if (std::stod(out.str()) == v) {
      std::string text = out.str();
      // An exponent, or the "n" in "inf", also marks text that must not get ".0" appended.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    }
  }
  return std::to_string(v);
}

}  // namespace

// This does not return. Callers rely on that and use the backend or camera right after the check
// without another test.
void TetherSession::fail(const TetherError& error) {
  emit({TetherEvent::Failure{error}});
  throw error;
}

// A delay of 2.5 reports 2.5, 1.5, 0.5 and 0, sleeping 1, 1 and 0.5 s. Cancelling a sleep throws
// out of here, so captureNow is not reached.
void TetherSession::capture() {
  double remaining = currentSettings().captureDelay;
  if (remaining > 0) {
    for (;;) {
      emit({TetherEvent::Countdown{remaining}});
      const double step = std::min(remaining, 1.0);
      clock_->sleep(step);
      remaining -= step;
      if (remaining <= 0) break;
    }
    emit({TetherEvent::Countdown{0}});
  }
  captureNow();
}

void TetherSession::captureNow() {
  TetherCamera camera;
  std::shared_ptr<TetherBackend> backend;
  bool liveViewOn = false;
  {
    std::lock_guard lock(mutex_);
    if (connected_) backend = backendLocked(connected_->backendID);
    if (!backend) fail(TetherError::notConnected());
    camera = *connected_;
    if (!camera.capabilities.contains(TetherCapabilities::capture))
      fail(TetherError::unsupported(
          "remote shutter release (use the camera's shutter button; frames still arrive)"));
    // A live view that is still starting counts as on. One already paused for a shot does not, and
    // the shutter is triggered directly.
    liveViewOn = lvState_.kase == LiveViewState::Case::starting ||
                 lvState_.kase == LiveViewState::Case::running;
  }
  if (liveViewOn) {
    captureDuringLiveView(camera, backend);
  } else {
    triggerCapture(camera, backend);
  }
}

// The shot is first tried with live view running. A refused capture, an unavailable live view or a
// busy camera leads to the pause below; other errors are reported at once.
void TetherSession::captureDuringLiveView(const TetherCamera& camera,
                                          std::shared_ptr<TetherBackend> backend) {
  try {
    backend->capture(camera.id);
    log("capture", "shutter released on " + TetherLog::escaped(camera.name) + " while live view was on");
    return;
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    const TetherError error = TetherError::wrap(std::current_exception());
    using C = TetherError::Case;
    if (error.kase != C::captureFailed && error.kase != C::liveViewUnavailable &&
        error.kase != C::cameraBusy) {
      log("capture", "failed in live view: " + error.plainText());
      fail(error);
    }
    log("capture", "shutter refused during live view (" + error.plainText() +
                       "); ending live view, shooting, resuming");
  }
  pauseLiveViewForShot(camera, backend);
  // The error is kept back so that live view resumes before it reaches the caller. This covers
  // cancellation as well.
  std::exception_ptr failure;
  try {
    triggerCapture(camera, backend);
  } catch (...) {
    failure = std::current_exception();
  }
  resumeLiveViewAfterShot();
  if (failure) std::rethrow_exception(failure);
}

void TetherSession::triggerCapture(const TetherCamera& camera,
                                   std::shared_ptr<TetherBackend> backend) {
  for (int retry = 0;; ++retry) {
    try {
      backend->capture(camera.id);
      log("capture", "shutter released on " + TetherLog::escaped(camera.name));
      return;
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      const TetherError error = TetherError::wrap(std::current_exception());
      if (error.isTransient() && retry < kBusyRetries) {
        log("capture", "camera busy, retry " + std::to_string(retry + 1));
        // Cancelling this pause throws straight to the caller, so no further release is tried.
        sleepMonotonic(0.2);
        continue;
      }
      log("capture", "failed: " + error.plainText());
      fail(error);
    }
  }
}

// The running series is cancelled before the arguments are checked, so a count of 0 simply stops
// it. The negated comparison also turns away an interval that is not a number.
void TetherSession::startInterval(std::int64_t count, double interval) {
  std::lock_guard lock(mutex_);
  intervalTask_.cancel();
  intervalTask_ = {};
  if (count < 1 || !(interval > 0)) return;
  log("interval", "start " + std::to_string(count) + " x " + shortestDouble(interval) + "s");
  const std::uint64_t series = ++intervalSeries_;
  std::weak_ptr<TetherSession> weak = weak_from_this();
  intervalTask_ = Task([weak, count, interval, series] {
    if (auto self = weak.lock()) self->runInterval(count, interval, series);
  });
}

void TetherSession::stopInterval() {
  std::lock_guard lock(mutex_);
  intervalTask_.cancel();
  intervalTask_ = {};
}

bool TetherSession::isIntervalRunning() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(intervalTask_);
}

// A replaced series can finish late. Clearing the handle then would leave the new series running
// with nothing to stop it by.
void TetherSession::clearIntervalIfOwn(std::uint64_t series) {
  std::lock_guard lock(mutex_);
  if (intervalSeries_ == series) intervalTask_ = {};
}

// k counts the planned shots and "shots" those that succeeded. An error that is not fatal costs
// its shot and the series goes on, so five planned with one such error finish with 4.
void TetherSession::runInterval(std::int64_t count, double interval, std::uint64_t series) {
  const double t0 = clock_->now();
  std::int64_t shots = 0;
  auto stopped = [&] { emit({TetherEvent::Interval{IntervalState::stopped(shots)}}); };
  if (currentCancellation().stop_requested()) return stopped();
  for (std::int64_t k = 1;; ++k) {
    emit({TetherEvent::Interval{IntervalState::running(k, count)}});
    try {
      captureNow();
      ++shots;
    } catch (const Cancelled&) {
      return stopped();
    } catch (...) {
      const TetherError error = TetherError::wrap(std::current_exception());
      if (error.isFatalForShooting()) {
        emit({TetherEvent::Interval{IntervalState::failed(shots, error.message())}});
        return clearIntervalIfOwn(series);
      }
    }
    if (k == count) {
      emit({TetherEvent::Interval{IntervalState::finished(shots)}});
      return clearIntervalIfOwn(series);
    }
    try {
      // The wait is measured from t0, so delays do not add up. With an interval of 5 and a first
      // release of 7 s, the waits are -2 and then 3, and the shots fall at 0, 7 and 10.
      clock_->sleep(t0 + interval * static_cast<double>(k) - clock_->now());
    } catch (const Cancelled&) {
      return stopped();
    }
    // An overdue wait may return without noticing a cancellation, so the request is checked here
    // as well.
    if (currentCancellation().stop_requested()) return stopped();
  }
}

}  // namespace zelto
