/*
 * Plays a tether backend in memory: clients discover cameras, connect to get an event stream,
 * trigger captures and download the announced files. A capture asks the shot factory for frames;
 * emitFile stores each payload under camera and object id and sends a newFile event, and download
 * finds the payload by the same two ids. Connecting comes first, because capture, properties and
 * setProperty throw notConnected without a session. Cameras, sessions, payloads, subscribers and
 * scripted errors are guarded by one mutex, and helpers ending in Locked expect it to be held.
 * Live view goes through liveViews_, outside that mutex.
 */
#include "tether/testing/mock_tether_backend.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/core/uuid.h"
#include "tether/core/task.h"
#include "tether/ptp/ptp.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {
/// Takes the first queued error, if any.
std::optional<TetherError> takeFirst(std::vector<TetherError>& queue) {
  // The caller holds the backend's mutex. Since the error is erased, a script of two errors fails
  // two calls and lets the third through.
  if (queue.empty()) return std::nullopt;
  TetherError e = queue.front();
  queue.erase(queue.begin());
  return e;
}

PropertyValue value(TetherProperty p, std::int64_t raw) { return {raw, PTP::display(p, raw)}; }

// An empty choices list matters later: setProperty then accepts any raw value, provided the
// property is writable.
PropertyState state(TetherProperty p, std::int64_t current, std::vector<std::int64_t> choices, bool writable) {
  PropertyState s{p, value(p, current), {}, writable};
  for (std::int64_t c : choices) s.choices.push_back(value(p, c));
  return s;
}

// A source file whose size cannot be read counts as 0 bytes instead of throwing, so the failure
// shows up only when the file is downloaded.
std::int64_t realSize(const MockContent& content) {
  if (const auto* m = std::get_if<MockContent::InMemory>(&content.value)) return static_cast<std::int64_t>(m->bytes.size());
  std::error_code ec;
  const auto size = fs::file_size(std::get<MockContent::Copy>(content.value).source, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

void writeBytes(const Bytes& bytes, const fs::path& destination) {
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushes explicitly because the stream's destructor would swallow a late write error. A failed
  // open ends up here too, and EIO stands in when errno is not set.
  if (!out || !out.flush())
    throw fs::filesystem_error("cannot write the download", destination, std::error_code(errno ? errno : EIO, std::generic_category()));
}
}  // namespace

// Fills the frame with repeatable bytes, so a test can recompute the expected content. Seed 1
// gives 1, 32, 63 and so on; index 9 gives 280 % 256 = 24.
MockFrame MockFrame::patterned(std::string name, std::int64_t byteCount, std::int64_t seed,
                               std::optional<IncomingFile::Instant> captureDate) {
  // A negative count yields an empty frame; cast unclamped, it would become a huge size.
  Bytes bytes(static_cast<std::size_t>(std::max<std::int64_t>(byteCount, 0)));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>((seed + 31 * static_cast<std::int64_t>(i)) % 256);
  return {std::move(name), MockContent::bytes(std::move(bytes)), std::nullopt, captureDate};
}

// Leaving out the cameras gives one default camera, while an empty list gives none. The instance
// must be owned by a shared_ptr, because discoveredCameras relies on weak_from_this.
std::shared_ptr<MockTetherBackend> MockTetherBackend::make(std::optional<std::vector<TetherCamera>> cameras,
                                                           ShotFactory shots,
                                                           std::shared_ptr<TetherClock> liveViewClock,
                                                           LiveViewConfig liveViewConfig) {
  std::shared_ptr<MockTetherBackend> backend(new MockTetherBackend(std::move(liveViewClock), liveViewConfig));
  const auto list = cameras.value_or(std::vector<TetherCamera>{makeCamera("mock", "mock-z9")});
  for (const auto& camera : list) {
    backend->cameras_.emplace(camera.id, camera);  // the first of two equal ids is kept
    backend->props_.emplace(camera.id, defaultProperties());
  }
  backend->shotFactory_ = shots ? std::move(shots) : ShotFactory(defaultShots);
  return backend;
}

TetherCamera MockTetherBackend::makeCamera(const std::string& backendID, const std::string& cameraID) {
  return TetherCamera{cameraID, "Nikon Z 9 (mock)", TetherVendor::nikon, TetherConnection::usb, {0x3F}, backendID,
                      std::nullopt, std::nullopt};
}

// Built once and copied into props_ for each camera, so a change to one camera does not reach
// another. Shutter speed and battery are read-only.
const std::vector<PropertyState>& MockTetherBackend::defaultProperties() {
  static const std::vector<PropertyState> list{
      state(TetherProperty::iso, 400, {100, 200, 400, 800, 1600}, true),
      state(TetherProperty::aperture, 280, {280, 400, 560}, true),
      state(TetherProperty::shutterSpeed, 40, {}, false),
      state(TetherProperty::battery, 87, {}, false),
  };
  return list;
}

// The capture number sets both the name and the byte pattern: capture 1 gives DSC_0001.NEF with
// seed 1. Numbers above 9999 just make the name longer.
std::vector<MockFrame> MockTetherBackend::defaultShots(std::int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "DSC_%04lld.NEF", static_cast<long long>(n));
  return {MockFrame::patterned(name, 2048, n)};
}

// --- Scripting ----------------------------------------------------------------------

void MockTetherBackend::setDownloadDelay(double seconds) {
  std::lock_guard lock(mutex_);
  downloadDelay_ = seconds;
}

void MockTetherBackend::setShotFactory(ShotFactory shots) {
  std::lock_guard lock(mutex_);
  shotFactory_ = std::move(shots);
}

// Replaces whatever errors are still queued instead of appending, as do the download and connect
// setters.
void MockTetherBackend::setCaptureErrors(std::vector<TetherError> errors) {
  std::lock_guard lock(mutex_);
  captureErrors_ = std::move(errors);
}

void MockTetherBackend::setDownloadErrors(std::vector<TetherError> errors) {
  std::lock_guard lock(mutex_);
  downloadErrors_ = std::move(errors);
}

void MockTetherBackend::setConnectErrors(std::vector<TetherError> errors) {
  std::lock_guard lock(mutex_);
  connectErrors_ = std::move(errors);
}

// The caller holds mutex_. The sender is returned by value, so it stays usable after the lock is
// released and the map entry erased.
std::optional<Sender<CameraEvent>> MockTetherBackend::sessionLocked(const std::string& cameraID) const {
  const auto it = sessions_.find(cameraID);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

void MockTetherBackend::emitFile(MockFrame frame, const std::string& cameraID,
                                 const std::optional<std::string>& objectID) {
  // An announced size wins over the real one, so a frame can claim a size that differs from its
  // payload.
  const std::int64_t size = frame.announcedSize.value_or(realSize(frame.content));
  IncomingFile file{cameraID, {}, frame.name, size, frame.captureDate, std::nullopt};
  std::optional<Sender<CameraEvent>> session;
  {
    std::lock_guard lock(mutex_);
    file.objectID = objectID.value_or("obj" + std::to_string(nextObject_));
    // Advances even when the caller supplied an id, so automatic numbers can have gaps.
    ++nextObject_;
    // Stored before the event is sent, so a receiver that downloads at once finds the payload. A
    // repeated object id overwrites the earlier frame.
    payloads_[cameraID][file.objectID] = std::move(frame);
    session = sessionLocked(cameraID);
    // Without a session the payload is kept but no event goes out. Sending under the lock keeps
    // events in the order of the object counter.
    if (session) session->send(CameraEvent::newFile(file));
  }
}

// Copies the subscribers under the lock and sends after releasing it. One that joins after the
// copy misses this event, but addDiscoverySubscriber replays the known cameras to it.
void MockTetherBackend::announce(const DiscoveryEvent& event) {
  std::vector<Sender<DiscoveryEvent>> subscribers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : discoverySubscribers_) subscribers.push_back(entry.second);
  }
  for (const auto& s : subscribers) s.send(event);
}

// Ends the session as a lost camera would: the entry is erased first, so a capture from then on
// throws notConnected, then the stream gets disconnected and finishes. The camera stays in
// cameras_, which lets replug announce it again.
void MockTetherBackend::unplug(const std::string& cameraID, std::optional<TetherError> error) {
  std::optional<Sender<CameraEvent>> session;
  {
    std::lock_guard lock(mutex_);
    session = sessionLocked(cameraID);
    sessions_.erase(cameraID);
  }
  if (session) {
    session->send(CameraEvent::disconnected(std::move(error)));
    session->finish();
  }
  announce(DiscoveryEvent::removed(cameraID));
}

// An unknown id is ignored without an event.
void MockTetherBackend::replug(const std::string& cameraID) {
  std::optional<TetherCamera> camera;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = cameras_.find(cameraID); it != cameras_.end()) camera = it->second;
  }
  if (camera) announce(DiscoveryEvent::added(*camera));
}

// Replaces a camera with the same id and resets its properties, whereas make keeps the first of
// two. The announcement follows the locked block because announce takes mutex_ itself.
void MockTetherBackend::addCamera(const TetherCamera& camera) {
  {
    std::lock_guard lock(mutex_);
    cameras_.insert_or_assign(camera.id, camera);
    props_[camera.id] = defaultProperties();
  }
  announce(DiscoveryEvent::added(camera));
}

// Sends no event; a test that wants clients to reload calls announcePropertiesChanged afterwards.
void MockTetherBackend::setProperties(std::vector<PropertyState> properties, const std::string& cameraID) {
  std::lock_guard lock(mutex_);
  props_[cameraID] = std::move(properties);
}

void MockTetherBackend::announcePropertiesChanged(const std::string& cameraID) {
  std::lock_guard lock(mutex_);
  if (auto session = sessionLocked(cameraID)) session->send(CameraEvent::propertiesChanged());
}

// --- Counters -----------------------------------------------------------------------

std::int64_t MockTetherBackend::captureCount() const {
  std::lock_guard lock(mutex_);
  return captureCount_;
}

std::int64_t MockTetherBackend::connectCount() const {
  std::lock_guard lock(mutex_);
  return connectCount_;
}

std::vector<std::string> MockTetherBackend::downloadedNames() const {
  std::lock_guard lock(mutex_);
  return downloadedNames_;
}

std::int64_t MockTetherBackend::disconnectCount() const {
  std::lock_guard lock(mutex_);
  return disconnectCount_;
}

// --- TetherBackend ------------------------------------------------------------------

Receiver<DiscoveryEvent> MockTetherBackend::discoveredCameras() {
  auto [sender, receiver] = makeChannel<DiscoveryEvent>();
  const std::string id = newUUIDString();
  // Holds the backend weakly, so an open discovery stream does not keep it alive, and a
  // termination after its destruction does nothing.
  sender.onTermination([weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->removeDiscoverySubscriber(id);
  });
  addDiscoverySubscriber(id, sender);
  // The explicit move is needed because a structured binding is not moved implicitly on return.
  return std::move(receiver);
}

// Registering and replaying under one lock means a camera added at the same moment is not missed,
// though it can be reported twice: once by the replay and once by announce.
void MockTetherBackend::addDiscoverySubscriber(const std::string& id, Sender<DiscoveryEvent> subscriber) {
  std::lock_guard lock(mutex_);
  discoverySubscribers_[id] = subscriber;
  for (const auto& entry : cameras_) subscriber.send(DiscoveryEvent::added(entry.second));  // ascending ids
}

void MockTetherBackend::removeDiscoverySubscriber(const std::string& id) {
  std::lock_guard lock(mutex_);
  discoverySubscribers_.erase(id);
}

// Counts the attempt even when it fails, and a scripted error is used up before the camera id is
// checked.
Receiver<CameraEvent> MockTetherBackend::connect(const TetherCamera& camera) {
  auto [sender, receiver] = makeChannel<CameraEvent>();
  std::optional<Sender<CameraEvent>> older;
  {
    std::lock_guard lock(mutex_);
    ++connectCount_;
    if (auto error = takeFirst(connectErrors_)) throw *error;
    if (!cameras_.contains(camera.id)) throw TetherError::notConnected();
    // Connecting again replaces the session; the older stream is finished below, once the lock is
    // released.
    older = sessionLocked(camera.id);
    sessions_[camera.id] = sender;
    // Sent while the lock is held, so ready comes before any newFile event, which needs the same
    // lock.
    sender.send(CameraEvent::ready());
  }
  if (older) older->finish();
  return std::move(receiver);
}

// Stops live view, then finishes the stream without a disconnected event, unlike unplug. It counts
// the call even with no session open, and stored payloads remain available for download.
void MockTetherBackend::disconnect(const std::string& cameraID) {
  {
    std::lock_guard lock(mutex_);
    ++disconnectCount_;
  }
  liveViews_->stop(cameraID);
  std::optional<Sender<CameraEvent>> session;
  {
    std::lock_guard lock(mutex_);
    session = sessionLocked(cameraID);
    sessions_.erase(cameraID);
  }
  if (session) session->finish();
}

void MockTetherBackend::capture(const std::string& cameraID) {
  {
    std::lock_guard lock(mutex_);
    if (!sessions_.contains(cameraID)) throw TetherError::notConnected();
    if (auto error = takeFirst(captureErrors_)) throw *error;
  }
  const std::uint16_t answer = nikon_->captureResponse();
  // The answer is recorded before it is checked, so refused captures appear in the record too.
  nikon_->record({PTP::Op::initiateCapture, answer});
  if (auto error = PTP::error(answer)) throw *error;
  std::int64_t n = 0;
  ShotFactory shots;
  {
    std::lock_guard lock(mutex_);
    // Only captures that passed the checks above are counted, so a failed one uses up no shot
    // number.
    n = ++captureCount_;
    shots = shotFactory_;
  }
  // Runs the copied factory without the lock, since emitFile locks mutex_ for each frame.
  for (auto& frame : shots(n)) emitFile(std::move(frame), cameraID);
}

// Needs no session, only a stored payload. A scripted error comes before the lookup, and progress
// reports just 0 and 1.
void MockTetherBackend::download(const IncomingFile& file, const fs::path& destination,
                                 const std::function<void(double)>& progress) {
  MockFrame frame;
  double delay = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto error = takeFirst(downloadErrors_)) throw *error;
    const auto camera = payloads_.find(file.cameraID);
    if (camera == payloads_.end() || !camera->second.contains(file.objectID))
      throw TetherError::downloadFailed("unknown object");
    // Copied, not moved, so the same file can be downloaded again.
    frame = camera->second.at(file.objectID);
    delay = downloadDelay_;
  }
  if (delay > 0) sleepMonotonic(delay);  // throws Cancelled when the download's task is cancelled
  if (progress) progress(0.0);
  // In-memory content overwrites an existing destination, while copy_file without options throws
  // if the destination exists.
  if (const auto* m = std::get_if<MockContent::InMemory>(&frame.content.value))
    writeBytes(m->bytes, destination);
  else
    fs::copy_file(std::get<MockContent::Copy>(frame.content.value).source, destination);
  if (progress) progress(1.0);
  std::lock_guard lock(mutex_);
  // Reached only after the content is written, so failed or cancelled downloads are not listed.
  downloadedNames_.push_back(file.name);
}

// A connected camera without a property list yields an empty vector, not an error.
std::vector<PropertyState> MockTetherBackend::properties(const std::string& cameraID) {
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(cameraID)) throw TetherError::notConnected();
  const auto it = props_.find(cameraID);
  return it == props_.end() ? std::vector<PropertyState>{} : it->second;
}

// Checks run in the order session, property known, writable, value among the choices. With the
// default ISO list 800 is accepted and 3200 rejected. A successful change sends no event.
void MockTetherBackend::setProperty(TetherProperty property, std::int64_t rawValue, const std::string& cameraID) {
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(cameraID)) throw TetherError::notConnected();
  const std::string label(title(property));
  const auto list = props_.find(cameraID);
  if (list == props_.end()) throw TetherError::unsupported(label);
  const auto s = std::find_if(list->second.begin(), list->second.end(),
                              [&](const PropertyState& p) { return p.property == property; });
  if (s == list->second.end()) throw TetherError::unsupported(label);
  if (!s->isWritable) throw TetherError::propertyRejected(label + " is read-only");
  if (!s->choices.empty() && std::none_of(s->choices.begin(), s->choices.end(),
                                          [&](const PropertyValue& v) { return v.raw == rawValue; }))
    throw TetherError::propertyRejected(label + " does not allow that value");
  s->current = value(property, rawValue);
}

Receiver<LiveViewFrame> MockTetherBackend::liveViewFrames(const std::string& cameraID) {
  // The pump factory captures the link, clock and config by value instead of capturing this, and a
  // pump is built only when liveViews_ calls it.
  return liveViews_->frames(cameraID, [link = nikon_, clock = clock_, config = config_] {
    return std::make_unique<LiveViewPump>(*link, clock, nullptr, config, "mock");
  });
}

void MockTetherBackend::stopLiveView(const std::string& cameraID) { liveViews_->stop(cameraID); }

}  // namespace zelto
