// tether/session/test_support/fake_tether_backend.h: a scripted camera
// backend for the session's tests (no USB camera exists on a build machine).
//
// Discovery and camera events are pushed by the test; downloads copy the
// bytes registered for an object into the real part file; every call is
// recorded; hooks let a test hold a connect or capture open or make it fail.
//
// Example:
//   auto backend = std::make_shared<FakeTetherBackend>("mock");
//   backend->discover(FakeTetherBackend::camera("cam1", "Z 8", "mock"));
//   backend->setFile("obj1", bytes);
//   backend->cameraEvents("cam1").send(CameraEvent::newFile(file));
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tether/core/tether_backend.h"

namespace zelto {

class FakeTetherBackend : public TetherBackend {
 public:
  explicit FakeTetherBackend(std::string identifier, std::string displayName = "Fake camera");

  static TetherCamera camera(std::string id, std::string name, std::string backendID,
                             std::int64_t capabilities = 0x3F);

  // Scripting.
  void discover(const TetherCamera& camera) { discovery_.send(DiscoveryEvent::added(camera)); }
  void vanish(const std::string& id) { discovery_.send(DiscoveryEvent::removed(id)); }
  /// The producer end of the newest connection's events for `cameraID`.
  Sender<CameraEvent> cameraEvents(const std::string& cameraID);
  Sender<LiveViewFrame> liveViewSender(const std::string& cameraID);
  void setFile(const std::string& objectID, std::string bytes);

  std::function<void(const TetherCamera&)> onConnect;  // may throw or block
  std::function<void(const std::string&)> onCapture;   // may throw or block
  /// Replaces the copy of the registered bytes when set.
  std::function<void(const IncomingFile&, const std::filesystem::path&)> onDownload;
  std::function<void(TetherProperty, std::int64_t)> onSetProperty;
  std::vector<PropertyState> propertyList;

  /// Every call as "name(argument)", in order.
  std::vector<std::string> calls() const;
  int count(const std::string& call) const;

  // TetherBackend.
  std::string identifier() const override { return identifier_; }
  std::string displayName() const override { return displayName_; }
  Receiver<DiscoveryEvent> discoveredCameras() override;
  Receiver<CameraEvent> connect(const TetherCamera& camera) override;
  void disconnect(const std::string& cameraID) override;
  void capture(const std::string& cameraID) override;
  void download(const IncomingFile& file, const std::filesystem::path& destination,
                const std::function<void(double)>& progress) override;
  std::vector<PropertyState> properties(const std::string& cameraID) override;
  void setProperty(TetherProperty property, std::int64_t rawValue,
                   const std::string& cameraID) override;
  Receiver<LiveViewFrame> liveViewFrames(const std::string& cameraID) override;
  void stopLiveView(const std::string& cameraID) override;

 private:
  void record(std::string call);

  std::string identifier_;
  std::string displayName_;
  Sender<DiscoveryEvent> discovery_;
  Receiver<DiscoveryEvent> discoveryReceiver_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, Sender<CameraEvent>> cameraEvents_;
  std::map<std::string, Sender<LiveViewFrame>> liveView_;
  std::map<std::string, std::string> files_;
};

}  // namespace zelto
