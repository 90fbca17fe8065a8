// tether/core/tether_backend.h: the one interface through which the tether
// session reaches cameras.
//
// Each way of attaching a camera (USB, Wi-Fi, a hot folder, a simulated
// camera) is one backend. The five operations a backend may lack (capture,
// properties, setProperty, liveViewFrames, stopLiveView) have defaults here
// that refuse with `unsupported` or do nothing.
//
// Example:
//   class HotFolderBackend : public TetherBackend { ... };  // only the required six
//   backend.capture("hotfolder:/x");  // throws unsupported("remote shutter release")
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tether/core/channel.h"
#include "tether/core/tether_types.h"

namespace zelto {

class TetherBackend {
 public:
  virtual ~TetherBackend() = default;

  /// The backend's fixed key ("ptpip", "hotfolder"); every camera it reports
  /// carries it as backendID.
  virtual std::string identifier() const = 0;
  virtual std::string displayName() const = 0;
  /// Cameras appearing and going; called once when the session starts.
  virtual Receiver<DiscoveryEvent> discoveredCameras() = 0;
  /// Opens the camera; returns its event stream. Throws TetherError.
  virtual Receiver<CameraEvent> connect(const TetherCamera& camera) = 0;
  virtual void disconnect(const std::string& cameraID) = 0;
  /// Releases the shutter. Throws TetherError.
  virtual void capture(const std::string& cameraID);
  /// Writes the announced file to `destination`, reporting fractions 0...1.
  virtual void download(const IncomingFile& file, const std::filesystem::path& destination,
                        const std::function<void(double)>& progress) = 0;
  virtual std::vector<PropertyState> properties(const std::string& cameraID);
  virtual void setProperty(TetherProperty property, std::int64_t rawValue,
                           const std::string& cameraID);
  /// Live-view frames; a failure ends the stream with its error.
  virtual Receiver<LiveViewFrame> liveViewFrames(const std::string& cameraID);
  virtual void stopLiveView(const std::string& cameraID);
};

}  // namespace zelto
