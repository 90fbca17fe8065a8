// tether/testing/mock_tether_backend.h: a complete tether backend that
// simulates cameras in memory.
//
// By default it offers one camera, "Nikon Z 9 (mock)" (id "mock-z9"). A
// connected camera reports scripted files: each successful capture asks the
// shot factory for the frames of that shot and announces each as a new
// file, kept for download. Connects, captures and downloads can be made to
// fail with queued TetherErrors, downloads can be slowed, and each camera
// has a small list of settings that can be read and, within limits,
// changed. Live view is the real LiveViewPump under a real
// LiveViewSupervisor over the scripted link `nikon()`, which also answers
// captures.
//
// One mutex guards all state. It is released only around the waits the
// operations allow others to pass (a download's delay, a disconnect's wait
// for live view to stop), around calls of the shot factory and of the
// link, and while events are sent; a download keeps the frame it looked
// up before its delay. Nothing in the application creates this backend.
//
// Example:
//   auto backend = MockTetherBackend::make(std::nullopt, {}, clock, LiveViewConfig{});
//   auto events = backend->connect(MockTetherBackend::makeCamera("mock", "mock-z9"));   // ready
//   backend->capture("mock-z9");   // newFile obj1 "DSC_0001.NEF", 2048 bytes
//   backend->setCaptureErrors({TetherError::cameraBusy()});
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tether/core/tether_backend.h"
#include "tether/core/tether_clock.h"
#include "tether/liveview/live_view_pump.h"
#include "tether/liveview/live_view_supervisor.h"
#include "tether/ptp/ptp_bytes.h"
#include "tether/testing/mock_nikon_link.h"

namespace zelto {

struct MockContent {
  struct InMemory {
    Bytes bytes;
  };
  struct Copy {
    std::filesystem::path source;
  };
  std::variant<InMemory, Copy> value;

  static MockContent bytes(Bytes b) { return {InMemory{std::move(b)}}; }
  static MockContent copy(std::filesystem::path source) { return {Copy{std::move(source)}}; }
};

struct MockFrame {
  std::string name;
  MockContent content;
  std::optional<std::int64_t> announcedSize;
  std::optional<IncomingFile::Instant> captureDate;

  /// `byteCount` bytes (at least 0), byte i = (seed + 31·i) mod 256.
  static MockFrame patterned(std::string name, std::int64_t byteCount, std::int64_t seed,
                             std::optional<IncomingFile::Instant> captureDate = std::nullopt);
};

class MockTetherBackend : public TetherBackend, public std::enable_shared_from_this<MockTetherBackend> {
 public:
  /// Frames of capture number n; called from any thread.
  using ShotFactory = std::function<std::vector<MockFrame>(std::int64_t n)>;

  /// Absent cameras: the one default camera; an empty list: none.
  static std::shared_ptr<MockTetherBackend> make(std::optional<std::vector<TetherCamera>> cameras,
                                                 ShotFactory shots, std::shared_ptr<TetherClock> liveViewClock,
                                                 LiveViewConfig liveViewConfig);
  static TetherCamera makeCamera(const std::string& backendID, const std::string& cameraID);
  static const std::vector<PropertyState>& defaultProperties();
  /// One frame "DSC_%04d.NEF" of 2048 bytes, byte i = (n + 31·i) mod 256.
  static std::vector<MockFrame> defaultShots(std::int64_t n);

  // Scripting.
  void setDownloadDelay(double seconds);
  void setShotFactory(ShotFactory shots);
  void setCaptureErrors(std::vector<TetherError> errors);
  void setDownloadErrors(std::vector<TetherError> errors);
  void setConnectErrors(std::vector<TetherError> errors);
  void emitFile(MockFrame frame, const std::string& cameraID,
                const std::optional<std::string>& objectID = std::nullopt);
  void unplug(const std::string& cameraID, std::optional<TetherError> error = std::nullopt);
  void replug(const std::string& cameraID);
  void addCamera(const TetherCamera& camera);
  void setProperties(std::vector<PropertyState> properties, const std::string& cameraID);
  void announcePropertiesChanged(const std::string& cameraID);

  // Counters and the link.
  std::int64_t captureCount() const;
  std::int64_t connectCount() const;
  std::vector<std::string> downloadedNames() const;
  std::int64_t disconnectCount() const;
  MockNikonLink& nikon() const { return *nikon_; }

  // TetherBackend.
  std::string identifier() const override { return "mock"; }
  std::string displayName() const override { return "Mock camera"; }
  Receiver<DiscoveryEvent> discoveredCameras() override;
  Receiver<CameraEvent> connect(const TetherCamera& camera) override;
  void disconnect(const std::string& cameraID) override;
  void capture(const std::string& cameraID) override;
  void download(const IncomingFile& file, const std::filesystem::path& destination,
                const std::function<void(double)>& progress) override;
  std::vector<PropertyState> properties(const std::string& cameraID) override;
  void setProperty(TetherProperty property, std::int64_t rawValue, const std::string& cameraID) override;
  Receiver<LiveViewFrame> liveViewFrames(const std::string& cameraID) override;
  void stopLiveView(const std::string& cameraID) override;

 private:
  MockTetherBackend(std::shared_ptr<TetherClock> clock, LiveViewConfig config) : clock_(std::move(clock)), config_(config) {}
  void addDiscoverySubscriber(const std::string& id, Sender<DiscoveryEvent> subscriber);
  void removeDiscoverySubscriber(const std::string& id);
  void announce(const DiscoveryEvent& event);
  std::optional<Sender<CameraEvent>> sessionLocked(const std::string& cameraID) const;

  const std::shared_ptr<MockNikonLink> nikon_ = std::make_shared<MockNikonLink>();
  const std::shared_ptr<LiveViewSupervisor> liveViews_ = LiveViewSupervisor::make();
  const std::shared_ptr<TetherClock> clock_;
  const LiveViewConfig config_;

  mutable std::mutex mutex_;
  std::map<std::string, TetherCamera> cameras_;
  std::map<std::string, Sender<DiscoveryEvent>> discoverySubscribers_;
  std::map<std::string, Sender<CameraEvent>> sessions_;
  std::map<std::string, std::map<std::string, MockFrame>> payloads_;
  std::int64_t nextObject_ = 1;
  std::map<std::string, std::vector<PropertyState>> props_;
  ShotFactory shotFactory_;
  std::vector<TetherError> captureErrors_;
  std::vector<TetherError> downloadErrors_;
  std::vector<TetherError> connectErrors_;
  std::int64_t captureCount_ = 0;
  std::int64_t connectCount_ = 0;
  std::vector<std::string> downloadedNames_;
  std::int64_t disconnectCount_ = 0;
  double downloadDelay_ = 0;
};

}  // namespace zelto
