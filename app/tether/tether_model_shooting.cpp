// Shooting, camera settings and live view: the calls into the session run
// off the GUI thread and post their outcome back.
#include <QTimer>
#include <chrono>

#include "app/library/gui_gate.h"
#include "app/tether/tether_model_private.h"
#include "app/tether/tether_texts.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/imageio/jpeg_codec.h"

namespace zelto {

namespace {

constexpr const char* kNoFrameHint =
    "The camera accepted the shutter but no photo arrived. Check that it is in PC control / PTP mode and has a "
    "card, then see Help ▸ tether log.";

double uptimeSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The job holds its own shared copies of the gate and the session, so the session outlives the
// call even if the model drops session_ meanwhile. A TetherError reaches `failed` through the
// gate; other exceptions end the job silently. Without a session neither callback runs, so callers
// must not rely on `failed` as a completion signal.
void TetherModel::runOnSession(std::function<void(TetherSession&)> work,
                               std::function<void(const TetherError&)> failed) {
  if (!session_) return;
  WorkerPool::shared().submit([gate = gate_, session = session_, work = std::move(work), failed = std::move(failed)] {
    try {
      work(*session);
    } catch (const TetherError& e) {
      if (failed) gate->post([failed, e] { failed(e); });
    } catch (...) {
    }
  });
}

void TetherModel::shutter() {
  if (!session_ || !canShoot()) return;
  // Read before the release so checkArrival can tell whether a frame came since: with 5 received
  // now, 5 after the window means nothing arrived, while 6 ends the check quietly.
  const std::int64_t baseline = receivedCount_;
  // The arrival window starts once the release has gone out, so a long
  // countdown never eats into the time the photo has to arrive.
  Task([this, gate = gate_, session = session_, clock = clock_, window = options_.arrivalWindow, baseline] {
    try {
      session->capture();
    } catch (const TetherError& e) {
      gate->post([this, e] {
        setMessage(e.message());
        // The camera is looked up when the posted call runs, so an error that also ended the
        // connection shows its message but is not recorded against a camera.
        if (const TetherCamera* c = connectedCamera(status_)) recordWirelessError(e, c->id);
      });
      return;
    } catch (...) {
      return;
    }
    try {
      // A cancelled wait falls through to the arrival check instead of skipping it.
      clock->sleep(window);
    } catch (const Cancelled&) {
    }
    gate->post([this, baseline] { checkArrival(baseline); });
  });
}

void TetherModel::checkArrival(std::int64_t baseline) {
  if (receivedCount_ != baseline || !isConnected()) return;
  log_->write("app", "no frame arrived within 12 s of the shutter");
  // A message already on show may give the actual cause, so the general hint does not replace it.
  if (!message_) setMessage(std::string(kNoFrameHint));
}

void TetherModel::startInterval() {
  if (!session_ || !canShoot() || prefs_.intervalCount <= 0 || prefs_.intervalSeconds <= 0) return;
  // Count and spacing are copied here, so the worker does not read prefs_ while the GUI thread may
  // change it.
  runOnSession([count = prefs_.intervalCount, every = prefs_.intervalSeconds](TetherSession& s) {
    s.startInterval(count, every);
  });
}

void TetherModel::stopInterval() {
  runOnSession([](TetherSession& s) { s.stopInterval(); });
}

void TetherModel::refreshProperties() {
  runOnSession([](TetherSession& s) { s.refreshProperties(); },
               [this](const TetherError& e) { log_->write("app", "properties unavailable: " + e.plainText()); });
}

void TetherModel::setProperty(const QString& property, qint64 raw) {
  auto p = tetherPropertyFromRaw(ss(property));
  if (!p) return;
  runOnSession([p = *p, raw](TetherSession& s) { s.setProperty(p, raw); },
               [this](const TetherError& e) { setMessage(e.message()); });
}

// Live view -----------------------------------------------------------------

bool TetherModel::liveViewActive() const {
  using C = LiveViewState::Case;
  // A pause for a shot counts as active, so toggling during it stops live view instead of starting
  // a second stream.
  return liveViewState_.kase == C::starting || liveViewState_.kase == C::running ||
         liveViewState_.kase == C::pausedForShot;
}

QString TetherModel::liveViewState() const {
  switch (liveViewState_.kase) {
    case LiveViewState::Case::off: return "off";
    case LiveViewState::Case::starting: return "starting";
    case LiveViewState::Case::running: return "running";
    case LiveViewState::Case::pausedForShot: return "pausedForShot";
    case LiveViewState::Case::failed: return "failed";
  }
  return "off";
}

void TetherModel::toggleLiveView() {
  if (liveViewActive()) {
    stopLiveView();
  } else {
    startLiveView();
  }
}

void TetherModel::startLiveView() {
  // The state can already read off or failed while the old task is still draining its frames.
  // Waiting for that task keeps two loops from pushing into one sink.
  if (!session_ || !hasLiveView() || liveViewActive() || (liveTask_ && !liveTask_.isDone())) return;
  setMessage(std::nullopt);
  setLiveViewStateValue(LiveViewState::starting());
  sink_->reset();
  liveTask_ = Task([this, gate = gate_, session = session_, sink = sink_] {
    std::optional<Receiver<LiveViewFrame>> frames;
    try {
      frames.emplace(session->startLiveView());
    } catch (const TetherError& e) {
      gate->post([this, e] {
        setMessage(e.message());
        setLiveViewStateValue(LiveViewState::failed(e));
      });
      return;
    } catch (...) {
      return;
    }
    try {
      // An empty result from next() ends the loop, and with it the task that startLiveView checks.
      while (auto frame = frames->next()) {
        const double t0 = uptimeSeconds();
        ImageRef picture = decodeJpeg(frame->jpeg);
        if (!picture) continue;  // a frame that does not decode is dropped, not counted
        sink->push(picture, *frame, static_cast<std::int64_t>(frame->jpeg.size()), uptimeSeconds() - t0);
      }
    } catch (...) {
    }
  });
  startStatsTimerIfNeeded();
}

void TetherModel::stopLiveView() {
  runOnSession([](TetherSession& s) { s.stopLiveView(); });
}

void TetherModel::startStatsTimerIfNeeded() {
  if (!prefs_.liveDebug || statsTimerRunning_) return;
  statsTimerRunning_ = true;
  QTimer::singleShot(500, this, &TetherModel::refreshLiveStats);
}

// Reschedules itself every 500 ms while live view is active or liveDebug is on. Once both are off
// it clears the flag, which lets startStatsTimerIfNeeded begin a new chain without ever running
// two.
void TetherModel::refreshLiveStats() {
  if (!liveViewActive()) {
    if (!prefs_.liveDebug) {
      statsTimerRunning_ = false;
      return;
    }
  } else if (LiveStats s = sink_->stats(); !(s == liveStats_)) {
    liveStats_ = s;
    emit liveStatsChanged();
  }
  QTimer::singleShot(500, this, &TetherModel::refreshLiveStats);
}

QString TetherModel::liveStatsText() const { return q(statsText(liveStats_)); }

}  // namespace zelto
