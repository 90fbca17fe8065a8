// The backend's shooting: shutter release and frame watch, event polling,
// the idle poll, camera settings, live view and pairing.
#include <chrono>
#include <cstdio>

#include "platform/core/uuid.h"
#include "tether/ptp/ptp.h"
#include "tether/wifi/ptpip_backend.h"

namespace zelto {

namespace {

constexpr std::uint32_t sdramHandle = 0xFFFF0001;
const char* const pairFirst =
    "Choose Pair Camera in the Tether window, compare the code with the one on the camera and confirm there. "
    "Nothing was sent to the camera.";

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// A sleep that a cancellation cuts short without an error.
void pause(double seconds) {
  try {
    sleepMonotonic(seconds);
  } catch (const Cancelled&) {
  }
}

template <class T>
Receiver<T> failedStream(const TetherError& error) {
  auto [tx, rx] = makeChannel<T>();
  tx.finish(std::make_exception_ptr(error));
  return std::move(rx);
}

}  // namespace

// MARK: Shutter release

void PTPIPBackend::requirePaired(const std::string& cameraID, const std::string& action) {
  if (pairingStatus(cameraID) != PTPIPPairingStatus::needsPairing) return;
  if (logging())
    write("pair", "[" + TetherLog::escaped(cameraID) + "] refused to " + action +
                      ": the camera is not paired with Zelto yet (nothing was sent)");
  throw TetherError::pairingRequired(pairFirst);
}

PTPOperations PTPIPBackend::makeOperations(PTPIPLinkSession& session) const {
  return PTPOperations{session, session.info().vendor(), settings.log, "ptpip"};
}

void PTPIPBackend::capture(const std::string& cameraID) {
  auto session = sessionOf(cameraID);
  if (!session) throw TetherError::notConnected();
  requirePaired(cameraID, "release the shutter");
  const WirelessCaptureTarget target = effectiveCaptureTarget(cameraID);
  const PTPOperations operations = makeOperations(*session);
  const std::uint16_t used = operations.capture(liveViews_->isRunning(cameraID), target);
  const bool toMemory = used == PTP::Op::nikonInitiateCaptureRecInSdram;
  const double at = now();
  {
    std::lock_guard lock(mutex_);
    lastCapture_[cameraID] = {toMemory ? WirelessCaptureTarget::memory : WirelessCaptureTarget::card, at};
  }
  if (logging())
    write("xfer", "[" + TetherLog::escaped(cameraID) + "] shutter released via " + hexLower(used) + " (target " +
                      (toMemory ? "memory" : "card") + ", setting " + rawValue(captureTarget(cameraID)) + ")");
  watchForFrame(session, cameraID, toMemory);
}

void PTPIPBackend::watchForFrame(const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID,
                                 bool capturedToMemory) {
  if (!session->info().operations.contains(PTP::Op::nikonGetEvent)) return;
  int countAtShot = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto it = objectEventCounts_.find(cameraID); it != objectEventCounts_.end()) countAtShot = it->second;
    watching_.insert(cameraID);
  }
  std::weak_ptr<PTPIPBackend> weak = weak_from_this();
  Task([weak, session, cameraID, capturedToMemory, countAtShot] {
    if (auto self = weak.lock()) self->runFrameWatch(session, cameraID, capturedToMemory, countAtShot);
  });
}

void PTPIPBackend::runFrameWatch(const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID,
                                 bool capturedToMemory, int countAtShot) {
  const PTPIPXferTuning tuning = settings.xferTuning;
  const double start = wallSeconds();
  std::optional<double> firstAnnounced;
  bool probed = false;
  const auto operations = session->info().operations;
  auto seen = [&] {
    if (firstAnnounced || objectEventCount(cameraID) <= countAtShot) return;
    firstAnnounced = wallSeconds();
  };
  while (wallSeconds() - start < tuning.watchDuration) {
    pause(tuning.watchStep);
    seen();
    if (firstAnnounced && wallSeconds() - *firstAnnounced > tuning.watchSettle) {
      std::lock_guard lock(mutex_);
      watching_.erase(cameraID);
      return;
    }
    if (session->state().kase != PTPIPLinkState::Case::connected) continue;
    if (operations.contains(PTP::Op::nikonDeviceReady)) {
      try {
        if (session->send(PTP::Op::nikonDeviceReady, {}, std::nullopt, {}, 3.0).reply.code == PTP::Response::deviceBusy)
          continue;
      } catch (const TetherError&) {
      }
    }
    pollEvents(session, cameraID, "after shot");
    seen();
    if (capturedToMemory && !firstAnnounced && !probed && wallSeconds() - start > tuning.watchProbeAfter) {
      probed = true;
      if (probeSdramHandle(*session)) firstAnnounced = wallSeconds();
    }
  }
  if (!firstAnnounced && logging())
    write("xfer", "[" + TetherLog::escaped(cameraID) + "] no frame announced within " +
                      std::to_string(static_cast<int>(tuning.watchDuration)) +
                      " s of the shutter (event channel and GetEvent)");
  std::lock_guard lock(mutex_);
  watching_.erase(cameraID);
}

bool PTPIPBackend::probeSdramHandle(PTPIPLinkSession& session) {
  try {
    if (session.send(PTP::Op::getObjectInfo, {sdramHandle}, std::nullopt, {}, 3.0).reply.code != PTP::Response::ok)
      return false;
  } catch (const TetherError&) {
    return false;
  }
  if (logging()) write("xfer", "SDRAM handle 0xFFFF0001 answers GetObjectInfo: announcing it");
  session.deliverEvent({PTP::Event::objectAddedInSdram, {sdramHandle}});
  return true;
}

// MARK: Event polling

std::vector<PTPIPEvent> PTPIPBackend::decodeNikonEventList(const std::optional<Bytes>& data) {
  std::vector<PTPIPEvent> out;
  if (!data || data->size() < 2) return out;
  const std::size_t count = std::min<std::size_t>(leU16(*data, 0), 64);
  for (std::size_t k = 0; k < count; ++k) {
    if (data->size() < 6 * k + 8) break;
    out.push_back({leU16(*data, 2 + 6 * k), {leU32(*data, 4 + 6 * k)}});
  }
  return out;
}

std::optional<std::vector<PTPIPEvent>> PTPIPBackend::pollEvents(const std::shared_ptr<PTPIPLinkSession>& session,
                                                                const std::string& cameraID, const std::string& reason) {
  PTPIPTransaction t;
  try {
    t = session->send(PTP::Op::nikonGetEvent, {}, std::nullopt, {}, 3.0);
  } catch (const TetherError&) {
    return std::nullopt;
  } catch (const Cancelled&) {
    return std::nullopt;
  }
  const std::uint16_t code = t.reply.code;
  if (code == PTP::Response::deviceBusy) return std::nullopt;
  const std::string prefix = "[" + TetherLog::escaped(cameraID) + "] GetEvent (" + reason + ")";
  if (code != PTP::Response::ok) {
    if (logging()) write("xfer", prefix + " -> response " + hex4(code));
    return std::nullopt;
  }
  auto events = decodeNikonEventList(t.reply.data);
  for (const auto& e : events) {
    if (logging()) write("xfer", prefix + ": " + hex4(e.code) + " params " + hexJoined(e.params));
    using namespace PTP::Event;
    if (e.code == objectAdded || e.code == objectAddedInSdram || e.code == captureComplete ||
        e.code == captureCompleteRecInSdram)
      session->deliverEvent(e);
  }
  return events;
}

// MARK: The idle poll

void PTPIPBackend::startIdlePoll(const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID) {
  const double interval = settings.xferTuning.idlePollInterval;
  if (!(interval > 0)) return;
  if (!session->info().operations.contains(PTP::Op::nikonGetEvent)) return;
  {
    std::lock_guard lock(mutex_);
    if (auto p = pollers_.find(cameraID); p != pollers_.end()) p->second.cancel();
  }
  Task task([weak = weak_from_this(), weakSession = std::weak_ptr<PTPIPLinkSession>(session), cameraID, interval] {
    runIdlePoll(weak, weakSession, cameraID, interval);
  });
  std::lock_guard lock(mutex_);
  pollers_[cameraID] = task;
}

void PTPIPBackend::runIdlePoll(std::weak_ptr<PTPIPBackend> weak, std::weak_ptr<PTPIPLinkSession> weakSession,
                               std::string cameraID, double interval) {
  int failures = 0;
  int polls = 0;
  const auto cancelled = [] { return currentCancellation().stop_requested(); };
  while (!cancelled()) {
    pause(interval);
    auto self = weak.lock();
    auto session = weakSession.lock();
    if (!self || !session || cancelled()) return;
    if (!self->shouldIdlePoll(session, cameraID)) continue;
    ++polls;
    const auto events = self->pollEvents(session, cameraID, "idle");
    if (events) {
      failures = 0;
      if (events->empty() && polls % 60 == 0 && self->logging())
        self->write("xfer", "[" + TetherLog::escaped(cameraID) + "] idle GetEvent: " + std::to_string(polls) +
                                " polls, no news");
    } else if (++failures >= 5) {
      if (self->logging())
        self->write("xfer", "[" + TetherLog::escaped(cameraID) +
                                "] idle GetEvent failed 5 times in a row: stopping the idle poll");
      return;
    }
  }
}

bool PTPIPBackend::shouldIdlePoll(const std::shared_ptr<PTPIPLinkSession>& session, const std::string& cameraID) {
  if (session->state().kase != PTPIPLinkState::Case::connected) return false;
  if (session->inFlightCount() != 0) return false;
  if (liveViews_->isRunning(cameraID)) return false;
  if (pairingStatus(cameraID) == PTPIPPairingStatus::needsPairing) return false;
  std::lock_guard lock(mutex_);
  return !watching_.contains(cameraID);
}

// MARK: Camera settings

std::shared_ptr<PTPIPLinkSession> PTPIPBackend::requireSettingsSession(const std::string& cameraID,
                                                                       const std::string& action) {
  requirePaired(cameraID, action);
  auto session = sessionOf(cameraID);
  if (!session) throw TetherError::notConnected();
  return session;
}

std::vector<PropertyState> PTPIPBackend::properties(const std::string& cameraID) {
  auto session = requireSettingsSession(cameraID, "read camera settings");
  return makeOperations(*session).readProperties();
}

void PTPIPBackend::setProperty(TetherProperty property, std::int64_t rawValue, const std::string& cameraID) {
  auto session = requireSettingsSession(cameraID, "change camera settings");
  makeOperations(*session).setProperty(property, rawValue);
}

// MARK: Live view

Receiver<LiveViewFrame> PTPIPBackend::liveViewFrames(const std::string& cameraID) {
  auto session = sessionOf(cameraID);
  if (!session) return failedStream<LiveViewFrame>(TetherError::notConnected());
  if (pairingStatus(cameraID) == PTPIPPairingStatus::needsPairing)
    return failedStream<LiveViewFrame>(TetherError::pairingRequired(pairFirst));
  const auto operations = session->info().operations;
  if (!operations.empty() && !operations.contains(PTP::Op::nikonStartLiveView))
    return failedStream<LiveViewFrame>(TetherError::unsupported("live view"));
  auto clock = std::make_shared<SystemTetherClock>();
  return liveViews_->frames(cameraID, [session, clock, log = settings.log, config = settings.liveView] {
    return std::make_unique<LiveViewPump>(*session, clock, log, config, "network camera");
  });
}

void PTPIPBackend::stopLiveView(const std::string& cameraID) { liveViews_->stop(cameraID); }

// MARK: Pairing

Receiver<PTPIPPairingPhase> PTPIPBackend::pair(const std::string& cameraID) {
  auto [tx, rx] = makeChannel<PTPIPPairingPhase>();
  std::optional<PTPIPEndpoint> endpoint;
  {
    std::lock_guard lock(mutex_);
    if (auto e = endpoints_.find(cameraID); e != endpoints_.end()) endpoint = e->second;
  }
  if (!endpoint) {
    tx.send(PTPIPPairingPhase::failed(PTPIPPairingFailure::unreachable("this camera is not known any more")));
    tx.finish();
    return std::move(rx);
  }
  std::weak_ptr<PTPIPBackend> weak = weak_from_this();
  PTPIPPairingFlow flow{cameraID,          *endpoint, clientGUID(*defaults_), friendlyName(), settings.timeouts,
                        settings.pairingTuning, settings.log,
                        [weak, cameraID](const std::string& cameraGUID) {
                          if (auto self = weak.lock()) self->recordPaired(cameraID, cameraGUID);
                        }};
  Task previous;
  {
    std::lock_guard lock(mutex_);
    if (auto t = pairingTasks_.find(cameraID); t != pairingTasks_.end()) previous = t->second.task;
  }
  if (previous) previous.cancel();
  // The task's entry is recorded before the task can look for it.
  const std::string runID = newUUIDString();
  std::lock_guard lock(mutex_);
  pairingTasks_[cameraID] = {runID, Task([weak, cameraID, runID, flow, previous, tx = tx] {
                               runPairing(weak, cameraID, runID, flow, previous, tx);
                             })};
  return std::move(rx);
}

void PTPIPBackend::runPairing(std::weak_ptr<PTPIPBackend> weak, std::string cameraID, std::string runID,
                              PTPIPPairingFlow flow, Task previous, Sender<PTPIPPairingPhase> phases) {
  previous.wait();
  if (auto self = weak.lock()) {
    if (self->sessionOf(cameraID)) {
      if (self->logging()) self->write("pair", "[" + TetherLog::escaped(cameraID) + "] closing the open session before pairing");
      self->disconnect(cameraID);
    }
  }
  const PTPIPPairingPhase last = flow.run([&](const PTPIPPairingPhase& p) { phases.send(p); });
  if (last.kase == PTPIPPairingPhase::Case::failed &&
      last.failure.kase == PTPIPPairingFailure::Case::pairedWithAnotherComputer) {
    if (auto self = weak.lock()) self->noteInitFail(TetherError::pairedWithAnotherComputer(), cameraID);
  }
  phases.finish();
  if (auto self = weak.lock()) {
    // Only this run's own entry: an earlier run ending must not take the
    // entry of the pairing that replaced it (which could then not be cancelled).
    std::lock_guard lock(self->mutex_);
    if (auto it = self->pairingTasks_.find(cameraID); it != self->pairingTasks_.end() && it->second.id == runID)
      self->pairingTasks_.erase(it);
  }
}

void PTPIPBackend::recordPaired(const std::string& cameraID, const std::string& cameraGUID) {
  PTPIPPairingStore store{*defaults_};
  auto records = store.load();
  records.insert_or_assign(cameraID, PTPIPPairingStore::Record{PTPIPPairingStore::Record::State::paired, cameraGUID,
                                                               std::chrono::system_clock::now()});
  store.save(records);
  {
    std::lock_guard lock(mutex_);
    restrictedSessions_.erase(cameraID);
  }
  notifyPairingChanged(cameraID);
}

void PTPIPBackend::cancelPairing(const std::string& cameraID) {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (auto t = pairingTasks_.find(cameraID); t != pairingTasks_.end()) task = t->second.task;
  }
  if (logging()) write("pair", "[" + TetherLog::escaped(cameraID) + "] cancel requested");
  if (task) task.cancel();
}

void PTPIPBackend::forgetPairing(const std::string& cameraID) {
  PTPIPPairingStore store{*defaults_};
  auto records = store.load();
  records.erase(cameraID);
  store.save(records);
  notifyPairingChanged(cameraID);
}

}  // namespace zelto
