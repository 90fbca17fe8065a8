// tether/hotfolder/hot_folder_backend.h: frames from a folder that another
// program fills.
//
// The backend announces one pseudo-camera for its folder and, once
// connected, turns every new photo file that has settled there into a
// `newFile` event; downloading such a frame copies the file (the source
// stays where it is). Files present at connect, hidden names and files
// other than RAW, JPEG or HEIF photos are never reported. A folder that
// vanishes for a while (a remount, a network share) does not end the
// connection: it is reported as a warning, the watch goes on, and files
// written while it was gone arrive when it is back. Files inside the
// session folder (when that lies inside the hot folder) are the session's
// own frames and are never reported.
//
// Threads: one listening task per connection reads the watcher's events;
// `lock` guards the task and its watch stream.
//
// Example:
//   auto hot = std::make_shared<HotFolderBackend>("/Users/me/Capture One Hot");
//   hot->setSessionFolder(settings.folder);
//   auto events = hot->connect(camera);   // throws connectionFailed for a missing folder
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "ingest/folder_watcher.h"
#include "tether/core/task.h"
#include "tether/core/tether_backend.h"

namespace zelto {

class HotFolderBackend : public TetherBackend {
 public:
  /// Looks at nothing on disk. Without a configuration the watcher waits
  /// 2 s for a file to settle; either way existing files are not reported
  /// and the filter is `acceptsFile`.
  explicit HotFolderBackend(const std::filesystem::path& folder,
                            std::optional<FolderWatcherConfiguration> configuration = std::nullopt);
  ~HotFolderBackend() override;

  /// Photo files the hot folder passes on: the RAW and JPEG/HEIF frame kinds.
  static bool acceptsFile(const std::filesystem::path& url);
  /// The folder without trailing separators or dot components, made absolute.
  static std::filesystem::path standardized(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }
  const FolderWatcherConfiguration& configuration() const { return configuration_; }
  const TetherCamera& camera() const { return camera_; }
  /// Where the session saves its frames; files inside it are never new frames.
  void setSessionFolder(std::optional<std::filesystem::path> folder);

  std::string identifier() const override;
  std::string displayName() const override;
  Receiver<DiscoveryEvent> discoveredCameras() override;
  Receiver<CameraEvent> connect(const TetherCamera& camera) override;
  void disconnect(const std::string& cameraID) override;
  void download(const IncomingFile& file, const std::filesystem::path& destination,
                const std::function<void(double)>& progress) override;

 private:
  struct Watch {
    Task task;
    std::shared_ptr<FolderWatchStream> stream;
  };
  /// The session folder, shared with the watchers' known-file tests.
  struct SessionFolder {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
    bool contains(const std::filesystem::path& file);
  };
  static void stopWatch(const Watch& watch);

  const std::filesystem::path folder_;
  const FolderWatcherConfiguration configuration_;
  const TetherCamera camera_;
  mutable std::mutex lock_;
  Watch watch_;
  const std::shared_ptr<SessionFolder> sessionFolder_ = std::make_shared<SessionFolder>();
};

}  // namespace zelto
