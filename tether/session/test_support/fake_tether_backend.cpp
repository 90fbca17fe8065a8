/*
 * Stands in for a camera backend by recording each backend call as text and then answering from
 * what the test has scripted. Discovery events flow through one channel made in the constructor,
 * while connect and liveViewFrames each make a new channel and keep its sender under the camera
 * id. The test fetches that sender to push events or frames to whoever holds the receiver. One
 * mutex guards the call list, the sender maps and the registered files, and the hooks run outside
 * it.
 */
#include "tether/session/test_support/fake_tether_backend.h"

#include <algorithm>
#include <fstream>

namespace zelto {

FakeTetherBackend::FakeTetherBackend(std::string identifier, std::string displayName)
    : identifier_(std::move(identifier)), displayName_(std::move(displayName)) {
  auto [tx, rx] = makeChannel<DiscoveryEvent>();
  discovery_ = tx;
  discoveryReceiver_ = std::move(rx);
}

TetherCamera FakeTetherBackend::camera(std::string id, std::string name, std::string backendID,
                                       std::int64_t capabilities) {
  return TetherCamera{std::move(id), std::move(name), TetherVendor::nikon, TetherConnection::usb,
                      {capabilities}, std::move(backendID), std::nullopt, std::nullopt};
}

void FakeTetherBackend::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> FakeTetherBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Compares the whole recorded text, so the argument belongs in `call`: "capture(cam1)" matches,
// "capture" alone does not.
int FakeTetherBackend::count(const std::string& call) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

// Fetch the sender after connect: connect replaces the map entry, and an id without one gets a
// default-constructed sender here.
Sender<CameraEvent> FakeTetherBackend::cameraEvents(const std::string& cameraID) {
  std::lock_guard lock(mutex_);
  return cameraEvents_[cameraID];
}

Sender<LiveViewFrame> FakeTetherBackend::liveViewSender(const std::string& cameraID) {
  std::lock_guard lock(mutex_);
  return liveView_[cameraID];
}

void FakeTetherBackend::setFile(const std::string& objectID, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[objectID] = std::move(bytes);
}

Receiver<DiscoveryEvent> FakeTetherBackend::discoveredCameras() {
  record("discoveredCameras()");
  // The receiver is moved out, so only the first call gets the stream that discover() and vanish()
  // feed.
  return std::move(discoveryReceiver_);
}

Receiver<CameraEvent> FakeTetherBackend::connect(const TetherCamera& camera) {
  record("connect(" + camera.id + ")");
  // Runs before the channel is made and without the lock: a hook that throws leaves the previous
  // sender in place, and one that blocks does not hold up calls() or count().
  if (onConnect) onConnect(camera);
  auto [tx, rx] = makeChannel<CameraEvent>();
  std::lock_guard lock(mutex_);
  cameraEvents_[camera.id] = tx;
  // `rx` is a structured binding, which a return statement does not move implicitly, hence the
  // explicit move.
  return std::move(rx);
}

void FakeTetherBackend::disconnect(const std::string& cameraID) {
  record("disconnect(" + cameraID + ")");
}

void FakeTetherBackend::capture(const std::string& cameraID) {
  record("capture(" + cameraID + ")");
  if (onCapture) onCapture(cameraID);
}

void FakeTetherBackend::download(const IncomingFile& file, const std::filesystem::path& destination,
                                 const std::function<void(double)>& progress) {
  record("download(" + file.objectID + ")");
  // With the hook set, `progress` is not called and no file is written here; both the bytes and
  // any failure are up to the hook.
  if (onDownload) return onDownload(file, destination);
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(file.objectID);
    if (it == files_.end()) throw TetherError::downloadFailed("no such object " + file.objectID);
    bytes = it->second;
  }
  std::ofstream out(destination, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after close() because a failed open, write or final flush all leave the stream in a
  // failed state, so one check covers the three.
  if (!out) throw TetherError::downloadFailed("could not write " + destination.string());
  progress(1.0);
}

std::vector<PropertyState> FakeTetherBackend::properties(const std::string& cameraID) {
  record("properties(" + cameraID + ")");
  return propertyList;
}

void FakeTetherBackend::setProperty(TetherProperty property, std::int64_t rawValue,
                                    const std::string& cameraID) {
  // The parts are joined without spaces, ending for example in ",5,cam1)". The `zelto::` prefix is
  // needed because the parameter `rawValue` hides the function of that name.
  record("setProperty(" + std::string(zelto::rawValue(property)) + "," +
         std::to_string(rawValue) + "," + cameraID + ")");
  if (onSetProperty) onSetProperty(property, rawValue);
}

Receiver<LiveViewFrame> FakeTetherBackend::liveViewFrames(const std::string& cameraID) {
  record("liveViewFrames(" + cameraID + ")");
  auto [tx, rx] = makeChannel<LiveViewFrame>(ChannelBuffer::newest);
  std::lock_guard lock(mutex_);
  liveView_[cameraID] = tx;
  return std::move(rx);
}

void FakeTetherBackend::stopLiveView(const std::string& cameraID) {
  record("stopLiveView(" + cameraID + ")");
}

}  // namespace zelto
