// Connecting cameras, and the Wi-Fi cameras: saved cameras, the
// connection test, pairing, the link, the upload queue and diagnostics.
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <cstdio>

#include "app/library/file_revealer.h"
#include "app/library/gui_gate.h"
#include "app/tether/tether_model_private.h"
#include "app/tether/tether_texts.h"
#include "perf/perf.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace {

// The format must take exactly one double, such as "%.1f MB/s"; snprintf cuts a result longer than
// 63 characters instead of overrunning the buffer.
std::string formatted(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

const char* targetName(WirelessCaptureTarget t) {
  switch (t) {
    case WirelessCaptureTarget::card: return "card";
    case WirelessCaptureTarget::memory: return "memory";
    case WirelessCaptureTarget::automatic: break;
  }
  return "automatic";
}

}  // namespace

// Connection -----------------------------------------------------------------

void TetherModel::connectCamera() {
  Perf::count("feature.tether.connect", 1);
  if (!session_ || !prefs_.cameraID) return;
  setMessage(std::nullopt);
  // An explicit connect is a new request, so a failure the user dismissed earlier may show again.
  dismissedMessage_.reset();
  // Lets the automatic reconnect ticks try again after an earlier manual disconnect.
  userDisconnected_ = false;
  const std::string id = *prefs_.cameraID;
  runOnSession([id](TetherSession& s) { s.connect(id); },
               [this, id](const TetherError& e) {
                 recordWirelessError(e, id);
                 setMessage(e.message());
               });
}

void TetherModel::disconnectCamera() {
  if (!session_) return;
  // Set before the disconnect is queued, so a reconnect tick in between does not start a new
  // attempt to bring the camera back.
  userDisconnected_ = true;
  runOnSession([](TetherSession& s) { s.disconnect(); });
}

void TetherModel::startAutoConnect() {
  // Raised before the conditions are checked, so a call that finds no saved wireless camera still
  // ends a chain started earlier.
  const std::uint64_t generation = ++autoConnectGeneration_;
  if (!session_ || !prefs_.cameraID || !isSavedWirelessCamera(*prefs_.cameraID)) return;
  const std::string id = *prefs_.cameraID;
  // The timer holds a weak pointer, so a pending attempt does not keep a closed session alive.
  QTimer::singleShot(1000, this, [this, id, generation, session = std::weak_ptr(session_)] {
    if (generation == autoConnectGeneration_) autoConnectTick(id, session);
  });
}

// One step of the reconnect chain, run on the GUI thread. It ends when the session is gone or
// replaced, when a newer startAutoConnect raises the generation, or on an error the user must
// resolve; otherwise it schedules the next step 10 s later.
void TetherModel::autoConnectTick(std::string cameraID, std::weak_ptr<TetherSession> weak) {
  auto session = weak.lock();
  if (!session || session != session_) return;
  const std::uint64_t generation = autoConnectGeneration_;
  auto again = [this, cameraID, weak, generation] {
    QTimer::singleShot(10'000, this, [this, cameraID, weak, generation] {
      if (generation == autoConnectGeneration_) autoConnectTick(cameraID, weak);
    });
  };
  // These conditions can pass, so the chain skips this attempt but keeps ticking: after a lost
  // connection or a return to this camera, the next step tries again.
  if (isConnected() || userDisconnected_ || prefs_.cameraID != cameraID) {
    again();
    return;
  }
  WorkerPool::shared().submit([this, gate = gate_, session, cameraID, again] {
    std::optional<TetherError> error;
    try {
      session->connect(cameraID);
    } catch (const TetherError& e) {
      error = e;
    } catch (...) {
    }
    // The success path also ends in again(), so a camera that connects now and drops later is
    // picked up by a following tick.
    gate->post([this, error, cameraID, again] {
      if (error) {
        recordWirelessError(*error, cameraID);
        using C = TetherError::Case;
        // Both need the user, to pair the camera or to allow network access, so repeating the
        // attempt is pointless and the message shows. Other failures are recorded and retried
        // without a message.
        if (error->kase == C::pairingRequired || error->kase == C::localNetworkDenied) {
          setMessage(error->message());
          return;
        }
      }
      again();
    });
  });
}

void TetherModel::recordWirelessError(const TetherError& error, const std::string& cameraID) {
  // A "ptpip:" id is accepted even if the camera is not listed at the moment; another id counts
  // just when it is listed as a network camera. A USB failure therefore leaves the wireless state
  // untouched.
  if (cameraID.rfind("ptpip:", 0) != 0) {
    auto it = std::find_if(cameras_.begin(), cameras_.end(), [&](const TetherCamera& c) { return c.id == cameraID; });
    if (it == cameras_.end() || it->connection != TetherConnection::network) return;
  }
  wirelessError_ = error;
  if (error.kase == TetherError::Case::localNetworkDenied) localNetworkDenied_ = true;
  emit wirelessChanged();
  emit camerasChanged();  // the pairing suffixes
}

void TetherModel::watchLink(const TetherCamera& camera) {
  // The old watcher is cancelled and its status cleared before the type check, so switching from a
  // Wi-Fi to a USB camera leaves no stale link on show.
  linkTask_.cancel();
  linkStatus_.reset();
  emit wirelessChanged();
  if (camera.connection != TetherConnection::network || camera.backendID != "ptpip" || !wireless_) return;
  linkTask_ = Task([this, gate = gate_, backend = wireless_, id = camera.id] {
    try {
      Receiver<PTPIPLinkStatus> statuses = backend->linkStatus(id);
      while (auto s = statuses.next()) {
        gate->post([this, s = *s] {
          // Repeated reports of the same status end here and cause no redraw.
          if (linkStatus_ == s) return;
          linkStatus_ = s;
          emit wirelessChanged();
          emit statusChanged();  // a lost link reads as reconnecting
        });
      }
    } catch (...) {
    }
  });
}

void TetherModel::followIssues() {
  issueTask_.cancel();
  issueTask_ = Task([this, gate = gate_, backend = wireless_] {
    try {
      Receiver<std::optional<TetherError>> issues = backend->issues();
      while (auto issue = issues.next()) {
        // The outer optional is the stream's next item, the inner one the issue itself. An item
        // without an issue gives false, which is how the denied flag is cleared again.
        const bool denied = *issue && (*issue)->kase == TetherError::Case::localNetworkDenied;
        gate->post([this, denied] {
          if (localNetworkDenied_ == denied) return;
          localNetworkDenied_ = denied;
          emit wirelessChanged();
        });
      }
    } catch (...) {
    }
  });
}

// The id in each change is not needed: a notification makes the views read the pairing status
// afresh.
void TetherModel::followPairingChanges() {
  pairingWatchTask_.cancel();
  pairingWatchTask_ = Task([this, gate = gate_, backend = wireless_] {
    try {
      Receiver<std::string> changes = backend->pairingChanges();
      while (changes.next()) gate->post([this] { bumpWireless(); });
    } catch (...) {
    }
  });
}

void TetherModel::bumpWireless() {
  emit wirelessChanged();
  // The camera labels carry the pairing state, for example " (Needs pairing)", so the list must
  // refresh along with the wireless view.
  emit camerasChanged();
}

// Saved cameras and the connection test ----------------------------------------

bool TetherModel::isSavedWirelessCamera(const std::string& id) const {
  return std::any_of(saved_.begin(), saved_.end(), [&](const PTPIPSavedCamera& c) { return c.id() == id; });
}

void TetherModel::addWirelessCamera(const QString& host, const QString& port, const QString& name) {
  const std::string h = trimmed(ss(host));
  auto p = enteredPort(ss(port));
  if (h.empty() || !p || !wireless_) return;
  std::string n = trimmed(ss(name));
  if (n.empty()) n = "Camera at " + h;
  PTPIPSavedCamera camera{h, *p, n};
  // The id comes from host and port, so adding the same address again under a new name replaces
  // the entry instead of duplicating it.
  std::erase_if(saved_, [&](const PTPIPSavedCamera& c) { return c.id() == camera.id(); });
  saved_.push_back(camera);
  saveWirelessCameras();
  emit wirelessChanged();
  wireless_->addCamera(camera);
  // Comes after the camera has been saved and given to the backend, so the new selection refers to
  // a camera both already know.
  setSelectedCameraID(q(camera.id()));
}

void TetherModel::removeWirelessCamera(const QString& cameraID) {
  const std::string id = ss(cameraID);
  // An id that is not saved erases nothing; the call is then harmless but still saves and
  // notifies.
  std::erase_if(saved_, [&](const PTPIPSavedCamera& c) { return c.id() == id; });
  saveWirelessCameras();
  emit wirelessChanged();
  if (wireless_) wireless_->removeCamera(id);
}

// Uses the same parsing as adding and testing, so a form that enables its button by this does not
// offer a port they would refuse.
bool TetherModel::portAccepted(const QString& port) const { return enteredPort(ss(port)).has_value(); }
bool TetherModel::hostAccepted(const QString& host) const { return !trimmed(ss(host)).empty(); }

void TetherModel::testWirelessCamera(const QString& host, const QString& port) {
  auto p = enteredPort(ss(port));
  if (!wireless_ || !p) return;
  // Only the newest test may write the result.
  const std::uint64_t generation = ++testGeneration_;
  testKind_ = TestKind::testing;
  testText_.clear();
  emit testChanged();
  // Host and port are parsed before the job starts, so the worker touches neither the form's text
  // nor the model's fields.
  WorkerPool::shared().submit([this, gate = gate_, backend = wireless_, h = trimmed(ss(host)), p = *p, generation] {
    TestKind kind = TestKind::failed;
    std::string text;
    bool denied = false;
    try {
      PTPIPTestResult r = backend->testConnection(h, p);
      kind = TestKind::ok;
      text = testReachedText(r.manufacturer, r.model, r.roundTripMS);
    } catch (const TetherError& e) {
      denied = e.kase == TetherError::Case::localNetworkDenied;
      text = e.message();
    } catch (const std::exception& e) {
      text = e.what();
    }
    gate->post([this, generation, kind, text, denied] {
      // Denied network access concerns the whole app and not one test, so it is taken over even
      // from a test that has been superseded; the result text below is not.
      if (denied && !localNetworkDenied_) {
        localNetworkDenied_ = true;
        emit wirelessChanged();
      }
      if (generation != testGeneration_) return;
      testKind_ = kind;
      testText_ = text;
      emit testChanged();
    });
  });
}

void TetherModel::resetWirelessTest() {
  // Raised even when nothing is shown, so the answer of a test still running is dropped when it
  // arrives.
  ++testGeneration_;
  if (testKind_ == TestKind::idle) return;
  testKind_ = TestKind::idle;
  testText_.clear();
  emit testChanged();
}

QString TetherModel::testState() const {
  switch (testKind_) {
    case TestKind::testing: return "testing";
    case TestKind::ok: return "ok";
    case TestKind::failed: return "failed";
    case TestKind::idle: break;
  }
  return "idle";
}

QString TetherModel::testText() const { return q(testText_); }

QVariantList TetherModel::savedCameraRows() const {
  QVariantList rows;
  for (const PTPIPSavedCamera& c : saved_) {
    rows.append(QVariantMap{{"id", q(c.id())}, {"name", q(c.name)}, {"address", q(c.host + ":" + std::to_string(c.port))}});
  }
  return rows;
}

QString TetherModel::linkSummary() const {
  if (!linkStatus_) return "Not connected";
  const PTPIPLinkState& s = linkStatus_->state;
  switch (s.kase) {
    case PTPIPLinkState::Case::reconnecting:
      return q("Connection lost, reconnecting (attempt " + std::to_string(s.attempt) + ")…");
    // A failed link may carry no error, and then reads like an absent one.
    case PTPIPLinkState::Case::failed: return s.error ? q(s.error->message()) : "Not connected";
    case PTPIPLinkState::Case::connecting: return "Connecting…";
    case PTPIPLinkState::Case::connected: {
      std::string text = "Connected";
      const PTPIPLinkQuality& quality = linkStatus_->quality;
      // Each figure is added just when it has been measured: 42 ms and 8.3 MB/s give "Connected ·
      // 42 ms · 8.3 MB/s", and without either the text stays "Connected".
      if (quality.rttMS) text += " · " + formatted("%.0f ms", *quality.rttMS);
      if (quality.throughputMBps) text += " · " + formatted("%.1f MB/s", *quality.throughputMBps);
      return q(text);
    }
    case PTPIPLinkState::Case::closed: break;
  }
  return "Not connected";
}

QString TetherModel::linkColour() const {
  if (!linkStatus_) return "gray";
  switch (linkStatus_->state.kase) {
    case PTPIPLinkState::Case::reconnecting:
    case PTPIPLinkState::Case::connecting: return "yellow";
    case PTPIPLinkState::Case::failed: return "red";
    case PTPIPLinkState::Case::connected: {
      auto rtt = linkStatus_->quality.rttMS;
      // The limit is exclusive: 150 ms is still green and 151 ms is orange. A link without a
      // measurement yet also counts as green.
      return rtt && *rtt > 150 ? "orange" : "green";
    }
    case PTPIPLinkState::Case::closed: break;
  }
  return "gray";
}

QString TetherModel::linkQualityNote() const {
  if (!linkStatus_ || linkStatus_->state.kase != PTPIPLinkState::Case::connected || !linkStatus_->quality.rttMS) return {};
  return q("Link quality: " + linkQualityWord(*linkStatus_->quality.rttMS) +
            ". Live view slows down on weak Wi-Fi; Ethernet is the most reliable.");
}

bool TetherModel::showLinkRow() const {
  const TetherCamera* c = connectedCamera(status_);
  // The second condition shows the row for a connected network camera before its first link status
  // arrives; the first keeps it while a status exists, even if the camera no longer counts as
  // connected.
  return linkStatus_.has_value() || (c && c->connection == TetherConnection::network);
}

QString TetherModel::pairingBanner() const {
  // While a pairing runs its sheet tells the state, so the banner would repeat or contradict it.
  if (!prefs_.cameraID || pairingInProgress()) return {};
  auto it = std::find_if(cameras_.begin(), cameras_.end(), [&](const TetherCamera& c) { return c.id == *prefs_.cameraID; });
  if (it == cameras_.end() || it->connection != TetherConnection::network) return {};
  switch (pairingStatusFor(it->id)) {
    case PTPIPPairingStatus::pairedWithAnotherComputer: return "pairedElsewhere";
    case PTPIPPairingStatus::needsPairing: return "pairFirst";
    default: return {};
  }
}

QString TetherModel::pairingTitle() const {
  // Stays "camera" when the paired id is not in the list, which gives "Pair camera".
  std::string name = "camera";
  for (const TetherCamera& c : cameras_) {
    if (pairingCameraID_ && c.id == *pairingCameraID_) {
      name = c.name;
      break;
    }
  }
  return q("Pair " + name);
}

QString TetherModel::queueCheckResult() const { return queueResult_ ? q(*queueResult_) : QString(); }

QString TetherModel::transferDescription() const {
  const TetherCamera* c = connectedCamera(status_);
  if (!c || c->connection != TetherConnection::network || !wireless_) return {};
  auto text = wireless_->transferDescription(c->id);
  return text ? q(*text) : QString();
}

QString TetherModel::captureTarget() const {
  const TetherCamera* c = connectedCamera(status_);
  return targetName(c && wireless_ ? wireless_->captureTarget(c->id) : WirelessCaptureTarget::automatic);
}

void TetherModel::setCaptureTarget(const QString& target) {
  const TetherCamera* c = connectedCamera(status_);
  if (!c) return;
  // A text other than "card" or "memory" selects automatic, the same value captureTarget reports
  // without a connected camera.
  WirelessCaptureTarget t = target == "card"     ? WirelessCaptureTarget::card
                            : target == "memory" ? WirelessCaptureTarget::memory
                                                 : WirelessCaptureTarget::automatic;
  if (wireless_) wireless_->setCaptureTarget(t, c->id);
  emit wirelessChanged();
}

void TetherModel::checkUploadQueue() {
  const TetherCamera* c = connectedCamera(status_);
  if (!c || !wireless_ || checkingQueue_) return;
  // Set on the GUI thread before the job is submitted, so a second click is ignored until the
  // posted result clears it.
  checkingQueue_ = true;
  queueResult_.reset();
  emit wirelessChanged();
  WorkerPool::shared().submit([this, gate = gate_, backend = wireless_, id = c->id] {
    const int count = backend->checkQueue(id);
    gate->post([this, count] {
      checkingQueue_ = false;
      queueResult_ = queueCheckText(count);
      emit wirelessChanged();
    });
  });
}

void TetherModel::copyWirelessDiagnostics() {
  WorkerPool::shared().submit([this, gate = gate_, log = log_] {
    std::string text = "Zelto wireless diagnostics\n";
    for (const std::string& line : log->recentLines(200, std::set<std::string>{"xfer", "ptpip", "pair", "capture"})) {
      // Each line is masked before it joins the text, so pairing identifiers do not reach the
      // clipboard in full.
      text += maskedSecrets(line) + "\n";
    }
    // With no matching log lines the heading stands alone and gets an extra empty line.
    if (text.back() != '\n' || text == "Zelto wireless diagnostics\n") text += "\n";
    gate->post([this, text] {
      if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(q(text));
      }
      diagnosticsCopied_ = true;
      emit wirelessChanged();
    });
  });
}

void TetherModel::showLog() {
  // The callback may come after the model is gone; QPointer then reads as null and the problem is
  // dropped.
  revealFiles({log_->url()}, [model = QPointer<TetherModel>(this)](const std::string& problem) {
    if (model) model->setMessage(problem);
  });
}

// Pairing --------------------------------------------------------------------

PTPIPPairingStatus TetherModel::pairingStatusFor(const std::string& id) const {
  // wirelessError_ does not say which camera it belongs to, so it is applied to the selected one.
  // There it takes precedence over the backend's stored status, because it reflects what the
  // camera last answered.
  if (wirelessError_ && prefs_.cameraID == id) {
    if (wirelessError_->kase == TetherError::Case::pairedWithAnotherComputer) {
      return PTPIPPairingStatus::pairedWithAnotherComputer;
    }
    if (wirelessError_->kase == TetherError::Case::pairingRequired) return PTPIPPairingStatus::needsPairing;
  }
  return wireless_ ? wireless_->pairingStatus(id) : PTPIPPairingStatus::unknown;
}

// Done and failed do not count, so a new pairing can start from either without closing the sheet
// first.
bool TetherModel::pairingInProgress() const {
  return pairingKind_ == PairingKind::connecting || pairingKind_ == PairingKind::code ||
         pairingKind_ == PairingKind::confirmed || pairingKind_ == PairingKind::reconnecting;
}

void TetherModel::startPairing(const QString& cameraID) {
  if (!wireless_) return;
  // An empty id means the selected camera, which lets the same call serve the banner and a retry.
  std::optional<std::string> id = !cameraID.isEmpty() ? std::optional(ss(cameraID)) : prefs_.cameraID;
  if (!id || pairingInProgress()) return;
  pairingCameraID_ = id;
  pairingKind_ = PairingKind::connecting;
  showPairingSheet_ = true;
  // A leftover error would make pairingStatusFor keep reporting the old result after this pairing
  // succeeds.
  wirelessError_.reset();
  setMessage(std::nullopt);
  // Holds back the automatic reconnect, which would otherwise compete with the pairing for the
  // camera. The paired and failed phases release it again.
  userDisconnected_ = true;
  emit pairingChanged();
  pairingTask_.cancel();
  pairingTask_ = Task([this, gate = gate_, backend = wireless_, session = session_, id = *id] {
    try {
      // The session must let go of the camera before the backend opens its own connection for
      // pairing.
      if (session) session->disconnect();
      Receiver<PTPIPPairingPhase> phases = backend->pair(id);
      while (auto phase = phases.next()) gate->post([this, p = *phase, id] { applyPairingPhase(p, id); });
    } catch (...) {
    }
  });
}

void TetherModel::applyPairingPhase(const PTPIPPairingPhase& phase, const std::string& cameraID) {
  using C = PTPIPPairingPhase::Case;
  switch (phase.kase) {
    case C::connecting: pairingKind_ = PairingKind::connecting; break;
    case C::pairing:
      pairingKind_ = PairingKind::code;
      pairingCode_ = phase.code;
      break;
    case C::confirmed: pairingKind_ = PairingKind::confirmed; break;
    case C::reconnecting:
      pairingKind_ = PairingKind::reconnecting;
      pairingAttempt_ = phase.attempt;
      break;
    case C::paired:
      pairingKind_ = PairingKind::done;
      log_->write("pair", "app: paired " + cameraID + "; reconnecting");
      // Cleared before connecting, so the reconnect chain takes over if this first connection
      // fails.
      userDisconnected_ = false;
      connectCamera();
      break;
    case C::failed: {
      using F = PTPIPPairingFailure::Case;
      // Remembered as a wireless error so that pairingBanner shows "pairedElsewhere" once the
      // pairing no longer counts as running.
      if (phase.failure.kase == F::pairedWithAnotherComputer) wirelessError_ = TetherError::pairedWithAnotherComputer();
      pairingKind_ = PairingKind::failed;
      pairingText_ = phase.failure.message();
      // A new attempt cannot help while another computer holds the pairing or the system denies
      // network access; other failures may pass and can be retried.
      pairingCanRetry_ = phase.failure.kase != F::pairedWithAnotherComputer && phase.failure.kase != F::localNetworkDenied;
      userDisconnected_ = false;
      break;
    }
  }
  emit pairingChanged();
  bumpWireless();
}

// Without an earlier pairing the empty id makes startPairing fall back on the selected camera.
void TetherModel::retryPairing() { startPairing(pairingCameraID_ ? q(*pairingCameraID_) : QString()); }

void TetherModel::cancelPairing() {
  if (!pairingCameraID_) return;
  // Asks the backend to stop but leaves pairingKind_ alone; the state changes when a phase arrives
  // through applyPairingPhase.
  if (pairingInProgress() && wireless_) wireless_->cancelPairing(*pairingCameraID_);
}

void TetherModel::closePairingSheet() {
  if (pairingInProgress()) cancelPairing();
  showPairingSheet_ = false;
  // Just a finished result is reset here. A pairing that was still running keeps its state until
  // its own phases end it, so startPairing goes on refusing a second one meanwhile.
  if (pairingKind_ == PairingKind::failed || pairingKind_ == PairingKind::done) pairingKind_ = PairingKind::idle;
  emit pairingChanged();
}

QString TetherModel::pairingState() const {
  switch (pairingKind_) {
    case PairingKind::connecting: return "connecting";
    case PairingKind::code: return "code";
    case PairingKind::confirmed: return "confirmed";
    case PairingKind::reconnecting: return "reconnecting";
    case PairingKind::failed: return "failed";
    case PairingKind::done: return "done";
    case PairingKind::idle: break;
  }
  return "idle";
}

QString TetherModel::pairingCode() const { return q(pairingCode_); }
QString TetherModel::pairingText() const { return q(pairingText_); }

}  // namespace zelto
