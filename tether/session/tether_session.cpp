/*
 * Builds the session, runs its discovery and work tasks, and moves it between connected and
 * disconnected. Discovery events update the camera table and may reopen the wanted camera;
 * connect() and that reconnect both go through openConnection, which starts a task feeding camera
 * events to handleCameraEvent. Each attempt and each disconnect raises `generation_`, and work
 * carrying an older number is discarded. Methods copy what they need under `mutex_`, release it
 * for backend calls, then lock again and look at the state afresh.
 */
#include "tether/session/tether_session.h"

#include <algorithm>

#include "platform/core/unicode.h"

namespace zelto {

std::shared_ptr<TetherSession> TetherSession::create(
    std::vector<std::shared_ptr<TetherBackend>> backends, TetherSettings settings,
    std::shared_ptr<TetherClock> clock, std::shared_ptr<TetherLog> log) {
  // Compiled before the session exists and before `settings` is moved from, so a bad template
  // throws with nothing built.
  TetherTemplate tmpl(settings.filenameTemplate, settings.sessionName);
  std::shared_ptr<TetherSession> session(
      new TetherSession(std::move(settings), std::move(tmpl), std::move(clock), std::move(log)));
  for (auto& backend : backends) {
    const std::string id = backend->identifier();
    if (session->backends_.count(id)) continue;
    session->backends_[id] = std::move(backend);
    // The map sorts by identifier; this list keeps the caller's order, in which start() asks the
    // backends for their cameras.
    session->backendOrder_.push_back(id);
  }
  return session;
}

// The counter is read from the member `settings_`, as the parameter has been moved from by then. A
// negative start counter begins at 0.
TetherSession::TetherSession(TetherSettings settings, TetherTemplate tmpl,
                             std::shared_ptr<TetherClock> clock, std::shared_ptr<TetherLog> log)
    : clock_(std::move(clock)), log_(std::move(log)), settings_(std::move(settings)),
      template_(std::move(tmpl)), nextCounter_(std::max<std::int64_t>(settings_.startCounter, 0)) {
  auto [tx, rx] = makeChannel<TetherEvent>();
  emit_ = tx;
  events_ = std::move(rx);
}

// A task that has just locked its weak pointer may hold the last reference, so this can run on one
// of the session's own tasks. Waiting here for the tasks to end could therefore wait on itself.
TetherSession::~TetherSession() {
  for (auto& t : discoveryTasks_) t.cancel();
  for (auto& t : holdTasks_) t.cancel();
  consumeTask_.cancel();
  workTask_.cancel();
  intervalTask_.cancel();
  lvTask_.cancel();
  work_.finish();
  lvOut_.finish();
}

void TetherSession::log(std::string_view tag, const std::string& message) const {
  if (log_) log_->write(tag, message);
}

// Takes no lock, so it may be called with `mutex_` held. State changes are emitted under the lock
// to keep events in the order of the changes.
void TetherSession::emit(TetherEvent event) { emit_.send(std::move(event)); }

// The caller holds `mutex_`. An unknown id gives null, which callers must check.
std::shared_ptr<TetherBackend> TetherSession::backendLocked(const std::string& id) const {
  const auto it = backends_.find(id);
  return it == backends_.end() ? nullptr : it->second;
}

// The caller holds `mutex_`. Names are composed once each as sort keys, and the stable sort leaves
// equal names in the map's id order: two cameras named "Z 8" with ids "a" and "b" come out as a,
// b.
std::vector<TetherCamera> TetherSession::sortedCamerasLocked() const {
  std::vector<std::pair<std::string, TetherCamera>> keyed;
  for (const auto& [id, camera] : cameras_) keyed.emplace_back(nfc(camera.name), camera);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TetherCamera> out;
  for (auto& entry : keyed) out.push_back(std::move(entry.second));
  return out;
}

void TetherSession::start() {
  std::weak_ptr<TetherSession> weak = weak_from_this();
  std::vector<std::shared_ptr<TetherBackend>> backends;
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    for (const auto& id : backendOrder_) backends.push_back(backends_.at(id));
  }
  // Done before the worker task exists, so no queued item is being processed meanwhile.
  removeStaleParts();
  auto [tx, rx] = makeChannel<WorkItem>();
  auto queue = std::make_shared<Receiver<WorkItem>>(std::move(rx));
  Task worker([weak, queue] {
    while (auto item = queue->next()) {
      // Locked anew for each item and released before the next wait, so an idle worker does not
      // keep the session alive.
      auto self = weak.lock();
      if (!self) return;
      self->processWorkItem(*item);
    }
  });
  std::vector<Task> discovery;
  for (auto& backend : backends) {
    auto stream = std::make_shared<Receiver<DiscoveryEvent>>(backend->discoveredCameras());
    discovery.emplace_back([weak, stream] {
      while (auto event = stream->next()) {
        auto self = weak.lock();
        if (!self) return;
        self->handleDiscovery(*event);
      }
    });
  }
  std::lock_guard lock(mutex_);
  work_ = tx;
  workTask_ = worker;
  discoveryTasks_ = std::move(discovery);
  log("session", "started " + TetherLog::escaped(settings_.sessionName) + " -> " + TetherLog::escaped(settings_.folder.string()));
}

void TetherSession::shutdown() {
  std::optional<TetherCamera> camera;
  {
    std::lock_guard lock(mutex_);
    intervalTask_.cancel();
    intervalTask_ = {};
    camera = connected_;
  }
  endLiveView(camera);
  std::shared_ptr<TetherBackend> backend;
  {
    std::lock_guard lock(mutex_);
    for (auto& t : discoveryTasks_) t.cancel();
    discoveryTasks_.clear();
    consumeTask_.cancel();
    consumeTask_ = {};
    work_.finish();
    work_ = {};
    // Read again because the lock was released around endLiveView and the connection may have
    // changed since.
    camera = connected_;
    if (camera) backend = backendLocked(camera->backendID);
  }
  if (backend) backend->disconnect(camera->id);
  std::lock_guard lock(mutex_);
  connected_.reset();
  desiredCameraID_.reset();
  attemptCameraID_.reset();
  workTask_.cancel();
  workTask_ = {};
  for (auto& t : holdTasks_) t.cancel();
  holdTasks_.clear();
  started_ = false;
  // Idle has to be sent before finish(), which ends the event stream.
  emit({TetherEvent::Status{{CameraStatus::Idle{}}}});
  emit_.finish();
  log("session", "shutdown");
}

TetherSettings TetherSession::currentSettings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::int64_t TetherSession::counter() const {
  std::lock_guard lock(mutex_);
  return nextCounter_;
}

std::vector<TetherCamera> TetherSession::knownCameras() const {
  std::lock_guard lock(mutex_);
  return sortedCamerasLocked();
}

std::optional<TetherCamera> TetherSession::connectedCamera() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void TetherSession::updateSettings(const TetherSettings& settings) {
  // Compiled before anything is assigned, so a throw leaves the old settings and template in
  // force.
  TetherTemplate tmpl(settings.filenameTemplate, settings.sessionName);
  std::lock_guard lock(mutex_);
  const bool counterChanged = settings.startCounter != settings_.startCounter;
  settings_ = settings;
  template_ = std::move(tmpl);
  // The running counter restarts only when the start value itself changes. At 57 with start 1, a
  // new folder keeps 57, while a new start of 100 continues from 100.
  if (counterChanged) nextCounter_ = std::max<std::int64_t>(settings.startCounter, 0);
}

void TetherSession::setFrameHandler(FrameHandler handler) {
  std::lock_guard lock(mutex_);
  frameHandler_ = std::move(handler);
}

void TetherSession::handleDiscovery(const DiscoveryEvent& event) {
  std::unique_lock lock(mutex_);
  if (const auto* removed = std::get_if<DiscoveryEvent::Removed>(&event.value)) {
    cameras_.erase(removed->cameraID);
    emit({TetherEvent::CamerasChanged{sortedCamerasLocked()}});
    const bool lost = connected_ && connected_->id == removed->cameraID;
    // handleDisconnect locks `mutex_` itself, so the lock must be released first.
    lock.unlock();
    if (lost) handleDisconnect(std::nullopt);
    return;
  }
  const TetherCamera camera = std::get<DiscoveryEvent::Added>(event.value).camera;
  cameras_[camera.id] = camera;
  emit({TetherEvent::CamerasChanged{sortedCamerasLocked()}});
  auto backend = backendLocked(camera.backendID);
  // Reconnects only to the camera last asked for, and only while none is connected.
  // handleDisconnect leaves `desiredCameraID_` set, which is what makes a returning camera
  // qualify; disconnect() clears it.
  if (desiredCameraID_ != camera.id || connected_ || !backend) return;
  log("camera", "camera " + TetherLog::escaped(camera.name) + " is back, reconnecting");
  lock.unlock();
  try {
    // Runs on the discovery task, so this backend's further discovery events wait until the
    // attempt is over.
    openConnection(camera, backend, {CameraStatus::Reconnecting{camera.name}});
  } catch (const TetherError&) {
    // Already reported by openConnection.
  }
}

void TetherSession::connect(const std::string& cameraID) {
  TetherCamera camera;
  std::shared_ptr<TetherBackend> backend;
  {
    std::lock_guard lock(mutex_);
    const auto it = cameras_.find(cameraID);
    if (it == cameras_.end()) throw TetherError::notConnected();
    backend = backendLocked(it->second.backendID);
    if (!backend) throw TetherError::notConnected();
    camera = it->second;
    // Set before the attempt and kept if it fails, so the camera is tried again when discovery
    // next announces it. An unknown id throws above and leaves the earlier wish alone.
    desiredCameraID_ = cameraID;
  }
  openConnection(camera, backend, {CameraStatus::Connecting{camera.name}});
}

void TetherSession::openConnection(const TetherCamera& camera,
                                   std::shared_ptr<TetherBackend> backend, CameraStatus first) {
  std::optional<TetherCamera> previous;
  std::shared_ptr<TetherBackend> previousBackend;
  {
    std::lock_guard lock(mutex_);
    // Only a different camera is released first; connecting again to the same one skips this step.
    if (connected_ && connected_->id != camera.id) {
      previous = connected_;
      previousBackend = backendLocked(previous->backendID);
    }
  }
  if (previous) {
    endLiveView(previous);
    if (previousBackend) previousBackend->disconnect(previous->id);
  }
  std::int64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    consumeTask_.cancel();
    consumeTask_ = {};
    // From here on, events of the old stream and results of earlier attempts carry a stale number.
    // The local copy lets this attempt find out later whether it was overtaken.
    generation = ++generation_;
    attemptCameraID_ = camera.id;
    emit({TetherEvent::Status{std::move(first)}});
    log("camera", "connecting " + TetherLog::escaped(camera.name) + " [" + TetherLog::escaped(camera.id) + "] via " +
                      backend->displayName());
  }
  std::shared_ptr<Receiver<CameraEvent>> stream;
  try {
    stream = std::make_shared<Receiver<CameraEvent>>(backend->connect(camera));
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    const TetherError error = TetherError::wrap(std::current_exception());
    std::lock_guard lock(mutex_);
    // An overtaken attempt still throws to its caller but emits nothing, so it cannot overwrite
    // the status of the newer one.
    if (generation != generation_) {
      log("camera", "connect failed (superseded attempt): " + error.plainText());
      throw error;
    }
    connected_.reset();
    log("camera", "connect failed: " + error.plainText());
    emit({TetherEvent::Status{{CameraStatus::Disconnected{error.message()}}}});
    emit({TetherEvent::Failure{error}});
    throw error;
  }
  std::unique_lock lock(mutex_);
  // Suppose this attempt has number 4 and another connect raised it to 5 meanwhile: the late
  // stream is cancelled and the method returns without an error.
  if (generation != generation_) {
    // Backends disconnect by camera id, so disconnecting here would also cut a newer connection to
    // the same camera. It is done only when no newer attempt or connection uses that id.
    const bool sameCameraWanted = attemptCameraID_ == camera.id ||
                                  (connected_ && connected_->id == camera.id);
    lock.unlock();
    stream->cancel();
    if (!sameCameraWanted) backend->disconnect(camera.id);
    return;
  }
  seenObjects_.clear();
  connected_ = camera;
  // Emitted before the consumer task starts, so Connected precedes whatever the new stream
  // delivers.
  emit({TetherEvent::Status{{CameraStatus::Connected{camera}}}});
  log("camera", "connected " + TetherLog::escaped(camera.name));
  std::weak_ptr<TetherSession> weak = weak_from_this();
  consumeTask_ = Task([weak, stream, generation] {
    while (auto event = stream->next()) {
      auto self = weak.lock();
      if (!self) return;
      self->handleCameraEvent(*event, generation);
      // Handling a Disconnected event cancels `consumeTask_`, which is this very task; the check
      // stops it before it waits for another event.
      checkCancellation();
    }
  });
}

void TetherSession::handleCameraEvent(const CameraEvent& event, std::int64_t generation) {
  std::unique_lock lock(mutex_);
  // Drops events that were already queued when the connection was replaced or ended.
  if (generation != generation_) return;
  if (const auto* f = std::get_if<CameraEvent::NewFile>(&event.value)) {
    lock.unlock();
    enqueue(f->file);
  } else if (const auto* d = std::get_if<CameraEvent::Disconnected>(&event.value)) {
    lock.unlock();
    handleDisconnect(d->error);
  } else if (const auto* w = std::get_if<CameraEvent::Warning>(&event.value)) {
    emit({TetherEvent::Failure{w->error}});
  } else if (std::holds_alternative<CameraEvent::Ready>(event.value)) {
    log("camera", "session ready, existing card contents are ignored");
  } else {
    // Each remaining kind of event leads to a full re-read of the properties. The id and backend
    // are copied out because the read runs without the lock.
    if (!connected_) return;
    auto backend = backendLocked(connected_->backendID);
    if (!backend) return;
    const std::string id = connected_->id;
    lock.unlock();
    try {
      auto list = backend->properties(id);
      emit({TetherEvent::Properties{std::move(list)}});
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      // A failing re-read is dropped; the next change reads again.
    }
  }
}

void TetherSession::handleDisconnect(const std::optional<TetherError>& error) {
  std::lock_guard lock(mutex_);
  // A lost camera can be reported by both discovery and its own event stream; the second report
  // finds nothing connected and emits no second status.
  if (!connected_) return;
  log("camera", "disconnected: " + (error ? error->plainText() : std::string("removed")));
  if (lvTask_ || lvOut_) {
    std::weak_ptr<TetherSession> weak = weak_from_this();
    // Run as its own task because `mutex_` is held here. The capture copies the camera before
    // `connected_` is reset below.
    Task([weak, lost = connected_] {
      if (auto self = weak.lock()) self->endLiveView(lost);
    });
  }
  connected_.reset();
  ++generation_;
  consumeTask_.cancel();
  consumeTask_ = {};
  emit({TetherEvent::Status{{CameraStatus::Disconnected{
      error ? error->message()
            : std::string("The camera was disconnected. Reconnect the cable and turn it on.")}}}});
}

void TetherSession::disconnect() {
  std::optional<TetherCamera> camera;
  {
    std::lock_guard lock(mutex_);
    // Cleared first, so that a camera reappearing during the teardown is not reconnected.
    desiredCameraID_.reset();
    intervalTask_.cancel();
    intervalTask_ = {};
    camera = connected_;
  }
  endLiveView(camera);
  std::shared_ptr<TetherBackend> backend;
  {
    std::lock_guard lock(mutex_);
    consumeTask_.cancel();
    consumeTask_ = {};
    // Makes an attempt still waiting in the backend stale. With `attemptCameraID_` cleared and
    // nothing connected, openConnection then disconnects that camera itself.
    ++generation_;
    attemptCameraID_.reset();
    camera = connected_;
    if (camera) backend = backendLocked(camera->backendID);
  }
  if (backend) backend->disconnect(camera->id);
  std::lock_guard lock(mutex_);
  connected_.reset();
  // Sent even if no camera was connected, and without a message, unlike the status for a lost
  // camera.
  emit({TetherEvent::Status{{CameraStatus::Disconnected{std::nullopt}}}});
}

}  // namespace zelto
