// The live-view and camera-property side of TetherSession.
#include "tether/session/tether_session.h"

namespace zelto {

LiveViewState TetherSession::liveViewState() const {
  std::lock_guard lock(mutex_);
  return lvState_;
}

// The caller holds mutex_. An unchanged state sends no event, which lets deliverFrame call this
// for every frame while listeners hear "running" once.
void TetherSession::setLiveViewStateLocked(LiveViewState state) {
  if (state == lvState_) return;
  lvState_ = state;
  emit({TetherEvent::LiveView{std::move(state)}});
}

Receiver<LiveViewFrame> TetherSession::startLiveView() {
  auto [tx, rx] = makeChannel<LiveViewFrame>(ChannelBuffer::newest);
  {
    std::lock_guard lock(mutex_);
    if (!connected_ || !backendLocked(connected_->backendID)) throw TetherError::notConnected();
    if (!connected_->capabilities.contains(TetherCapabilities::liveView))
      throw TetherError::unsupported("live view");
    // This number stands for the consumer's stream, while lvRun_ stands for one run of the
    // backend. A pause for a shot changes the run and leaves the stream. It is raised before the
    // old output is finished, so the old stream's termination is already out of date.
    const std::int64_t streamID = ++lvStreamID_;
    lvOut_.finish();
    lvOut_ = tx;
    lvWanted_ = true;
    std::weak_ptr<TetherSession> weak = weak_from_this();
    tx.onTermination([weak, streamID] {
      // The stop is handed to a task because finish() is called here with mutex_ held, and
      // liveViewStreamTerminated takes that mutex.
      Task([weak, streamID] {
        if (auto self = weak.lock()) self->liveViewStreamTerminated(streamID);
      });
    });
  }
  // The lock has ended by now, since beginLiveViewRun takes it itself.
  beginLiveViewRun();
  return std::move(rx);
}

void TetherSession::liveViewStreamTerminated(std::int64_t streamID) {
  std::optional<TetherCamera> camera;
  {
    std::lock_guard lock(mutex_);
    // A replaced stream must not stop its successor, and a live view that is no longer wanted has
    // been ended already.
    if (streamID != lvStreamID_ || !lvWanted_) return;
    camera = connected_;
  }
  endLiveView(camera);
}

// Serves both the first start and the restart after a shot. The backend is asked for frames
// between two locked sections, and the run number shows whether the state changed in between.
void TetherSession::beginLiveViewRun() {
  std::shared_ptr<TetherBackend> backend;
  std::string cameraID;
  std::int64_t run = 0;
  {
    std::lock_guard lock(mutex_);
    if (!connected_) return;
    backend = backendLocked(connected_->backendID);
    if (!backend) return;
    cameraID = connected_->id;
    run = ++lvRun_;
    if (lvState_.kase != LiveViewState::Case::starting) setLiveViewStateLocked(LiveViewState::starting());
    log("liveview", "starting on " + TetherLog::escaped(connected_->name));
  }
  // The shared pointer lets the task's lambda own the receiver and still be copyable.
  auto stream = std::make_shared<Receiver<LiveViewFrame>>(backend->liveViewFrames(cameraID));
  std::lock_guard lock(mutex_);
  // A stop, a pause or a newer start during the backend call has raised lvRun_, and then this
  // stream is dropped unused.
  if (run != lvRun_) return;
  std::weak_ptr<TetherSession> weak = weak_from_this();
  lvTask_ = Task([weak, stream, run] {
    for (;;) {
      std::optional<LiveViewFrame> frame;
      try {
        // The wait for a frame holds no strong pointer, so an idle stream does not keep the
        // session alive.
        frame = stream->next();
      } catch (const Cancelled&) {
        return;
      } catch (...) {
        const TetherError error = TetherError::wrap(std::current_exception());
        if (auto self = weak.lock()) self->liveViewRunEnded(run, error);
        return;
      }
      auto self = weak.lock();
      if (!self) return;
      if (!frame) return self->liveViewRunEnded(run, std::nullopt);
      if (!self->deliverFrame(run, std::move(*frame))) return;
    }
  });
}

// False tells the reading loop that its run is over, which ends the task without touching the
// newer run's state.
bool TetherSession::deliverFrame(std::int64_t run, LiveViewFrame frame) {
  std::lock_guard lock(mutex_);
  if (run != lvRun_) return false;
  setLiveViewStateLocked(LiveViewState::running());
  if (lvOut_) lvOut_.send(std::move(frame));
  return true;
}

void TetherSession::liveViewRunEnded(std::int64_t run, std::optional<TetherError> error) {
  std::lock_guard lock(mutex_);
  // An outdated run has no say here. A stream that ends because of a pause must not clear
  // lvWanted_, or live view would not resume after the shot.
  if (run != lvRun_ || lvState_.kase == LiveViewState::Case::pausedForShot) return;
  log("liveview", error ? "ended: " + error->plainText() : std::string("ended"));
  lvWanted_ = false;
  lvOut_.finish();
  lvOut_ = {};
  lvTask_ = {};
  setLiveViewStateLocked(error ? LiveViewState::failed(*error) : LiveViewState::off());
}

// Raising lvRun_ first silences frames still on their way. The task and backend are then stopped
// without the lock, since the reading task needs mutex_ to finish. Without a camera just the
// session's own side is cleared.
void TetherSession::endLiveView(const std::optional<TetherCamera>& camera) {
  Task task;
  std::shared_ptr<TetherBackend> backend;
  bool wasActive = false;
  {
    std::lock_guard lock(mutex_);
    wasActive = lvWanted_ || lvTask_ || lvState_.kase != LiveViewState::Case::off;
    lvWanted_ = false;
    ++lvRun_;
    task = std::exchange(lvTask_, Task());
    lvOut_.finish();
    lvOut_ = {};
    if (camera) backend = backendLocked(camera->backendID);
  }
  if (backend) backend->stopLiveView(camera->id);
  task.cancel();
  // The backend has been told to stop in either case; the log line and the state change are left
  // out when nothing was active.
  if (!wasActive) return;
  std::lock_guard lock(mutex_);
  log("liveview", "stopped by session");
  setLiveViewStateLocked(LiveViewState::off());
}

void TetherSession::stopLiveView() { endLiveView(connectedCamera()); }

// lvWanted_ and lvOut_ stay as they are, so the consumer keeps its receiver and gets frames again
// after the shot.
void TetherSession::pauseLiveViewForShot(const TetherCamera& camera,
                                         std::shared_ptr<TetherBackend> backend) {
  Task task;
  {
    std::lock_guard lock(mutex_);
    setLiveViewStateLocked(LiveViewState::pausedForShot());
    // A new run number: frames the paused run still delivers are stale and
    // cannot mark live view running while the shot is taken.
    ++lvRun_;
    task = std::exchange(lvTask_, Task());
  }
  backend->stopLiveView(camera.id);
  task.cancel();
}

void TetherSession::resumeLiveViewAfterShot() {
  {
    std::lock_guard lock(mutex_);
    if (!lvWanted_ || !lvOut_ || !connected_) return;
  }
  try {
    sleepMonotonic(0.4);
  } catch (const Cancelled&) {
    // The restart still happens when live view is still wanted.
  }
  {
    std::lock_guard lock(mutex_);
    // Everything is checked again because the lock was free during the pause. The paused state is
    // required so that a live view started or stopped meanwhile does not get a second run.
    if (!lvWanted_ || lvState_.kase != LiveViewState::Case::pausedForShot || !connected_) return;
  }
  beginLiveViewRun();
}

// The backend is read without the lock. Errors reach the caller as exceptions and send no failure
// event.
std::vector<PropertyState> TetherSession::refreshProperties() {
  std::shared_ptr<TetherBackend> backend;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    if (connected_) backend = backendLocked(connected_->backendID);
    if (!backend) throw TetherError::notConnected();
    id = connected_->id;
  }
  auto list = backend->properties(id);
  emit({TetherEvent::Properties{list}});
  return list;
}

void TetherSession::setProperty(TetherProperty property, std::int64_t rawValue) {
  std::shared_ptr<TetherBackend> backend;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    if (connected_) backend = backendLocked(connected_->backendID);
    if (!backend) throw TetherError::notConnected();
    id = connected_->id;
  }
  try {
    backend->setProperty(property, rawValue, id);
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    // fail() throws, so the log line and the re-read below are reached after a successful change
    // alone.
    fail(TetherError::wrap(std::current_exception()));
  }
  // The namespace is spelled out because the parameter rawValue hides the function of that name.
  log("property", std::string(zelto::rawValue(property)) + " = " + std::to_string(rawValue));
  try {
    refreshProperties();
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    // The setting took; a failed re-read does not undo that.
  }
}

}  // namespace zelto
