/*
 * Presents a watched folder as a camera: files that appear in it become newFile events, and
 * download() copies them out. The constructor fixes the folder, the watch settings and the one
 * camera that discoveredCameras() announces. connect() starts a task that translates watcher
 * events into camera events until the stream ends, and keeps task and stream in watch_ so that
 * disconnect() or the destructor can stop them. watch_ is guarded by lock_, while the session
 * folder has its own mutex because the running watch reads it too.
 */
#include "tether/hotfolder/hot_folder_backend.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "tether/hotfolder/backend_catalogue.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {
// Takes just the four timings from the caller. Existing files and the filter are set here whatever
// was given, so files already in the folder are not reported as new shots.
FolderWatcherConfiguration watchConfiguration(std::optional<FolderWatcherConfiguration> given) {
  FolderWatcherConfiguration config;
  if (given) {
    config.debounce = given->debounce;
    config.stability = given->stability;
    config.pollInterval = given->pollInterval;
    config.safetyRescanInterval = given->safetyRescanInterval;
  }
  config.reportExistingFiles = false;
  config.filter = HotFolderBackend::acceptsFile;
  return config;
}

TetherCamera folderCamera(const fs::path& folder) {
  TetherCamera camera;
  camera.id = "hotfolder:" + folder.string();
  camera.name = "Hot folder: " + folder.filename().string();
  camera.vendor = TetherVendor::folder;
  camera.connection = TetherConnection::hotFolder;
  camera.capabilities = {TetherCapabilities::receivesFiles};
  camera.backendID = std::string(BackendCatalogue::hotFolder.identifier);
  return camera;
}

std::string lowerExtension(const fs::path& url) {
  std::string ext = url.extension().string();
  // extension() includes the dot, while the FrameKinds sets hold bare words.
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

IncomingFile incoming(const std::string& cameraID, const WatchedFile& file) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(file.modified.time_since_epoch()).count();
  IncomingFile f;
  f.cameraID = cameraID;
  // Size and modification second are part of the id, so a file rewritten under the same path gets
  // a new id once either differs.
  f.objectID = file.url.string() + "|" + std::to_string(file.size) + "|" + std::to_string(seconds);
  f.name = file.url.filename().string();
  f.byteCount = file.size;
  f.captureDate = file.modified;
  f.localURL = file.url;
  return f;
}

/// Copies `source` to a new file at `destination`; never replaces one, and
/// removes what it wrote when the copy fails part-way.
void copyNoReplace(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  // The watcher reported a regular file; if the name has become anything
  // else since (a link, a pipe), nothing is followed or read.
  if (fs::symlink_status(source, ec).type() != fs::file_type::regular) {
    if (ec) throw std::system_error(ec);
    throw std::runtime_error("it is no longer a regular file");
  }
  // With copy_options::none an existing destination is an error, not an overwrite.
  fs::copy_file(source, destination, fs::copy_options::none, ec);
  if (!ec) return;
  // On file_exists the destination belongs to someone else and must be left alone.
  if (ec != std::errc::file_exists) {
    std::error_code ignored;
    fs::remove(destination, ignored);  // ours: it did not exist before the copy
  }
  throw std::system_error(ec);
}
}  // namespace

// folderCamera() reads folder_, so folder_ has to be declared before camera_ in the class. The
// folder need not exist yet; connect() checks that.
HotFolderBackend::HotFolderBackend(const fs::path& folder, std::optional<FolderWatcherConfiguration> configuration)
    : folder_(standardized(folder)),
      configuration_(watchConfiguration(std::move(configuration))),
      camera_(folderCamera(folder_)) {}

HotFolderBackend::~HotFolderBackend() {
  Watch watch;
  {
    std::lock_guard lock(lock_);
    // Taking the watch out under the lock means one caller gets it, and the stopping and waiting
    // happen with the lock released.
    watch = std::exchange(watch_, {});
  }
  stopWatch(watch);
  // Unlike disconnect(), waits for the task to end before the object goes away.
  watch.task.wait();
}

bool HotFolderBackend::acceptsFile(const fs::path& url) {
  const std::string ext = lowerExtension(url);
  // The RAW set holds every extension the indexer reads, so nothing else passes.
  return FrameKinds::raw().contains(ext) || FrameKinds::jpeg().contains(ext);
}

// Makes the path absolute by text alone, without resolving links: "/p/x/../in/" becomes "/p/in".
// The trailing slash has to go because filename() would otherwise be empty and the camera would
// have no folder name; a lone "/" is kept.
fs::path HotFolderBackend::standardized(const fs::path& folder) {
  std::error_code ec;
  fs::path path = fs::absolute(folder, ec);
  if (ec) path = folder;
  path = path.lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void HotFolderBackend::setSessionFolder(std::optional<fs::path> folder) {
  if (folder) {
    std::error_code ec;
    // Resolves links in the part that exists, so a session folder that has yet to be created works
    // too. If that fails, the path as given is used.
    const fs::path canonical = fs::weakly_canonical(*folder, ec);
    folder = standardized(ec ? *folder : canonical);
  }
  std::lock_guard lock(sessionFolder_->mutex);
  sessionFolder_->path = std::move(folder);
}

// Copies the path under the mutex and compares afterwards. With session "/p/S", "/p/S/a.nef" gives
// "a.nef" and is inside, while "/p/Sx/a.nef" gives "../Sx/a.nef" and is not. The session folder
// itself gives "." and counts as inside.
bool HotFolderBackend::SessionFolder::contains(const fs::path& path) {
  std::optional<fs::path> session;
  {
    std::lock_guard lock(mutex);
    session = this->path;
  }
  if (!session) return false;
  const fs::path relative = path.lexically_normal().lexically_relative(*session);
  return !relative.empty() && *relative.begin() != "..";
}

std::string HotFolderBackend::identifier() const { return std::string(BackendCatalogue::hotFolder.identifier); }

std::string HotFolderBackend::displayName() const { return std::string(BackendCatalogue::hotFolder.displayName); }

Receiver<DiscoveryEvent> HotFolderBackend::discoveredCameras() {
  auto [tx, rx] = makeChannel<DiscoveryEvent>();
  tx.send(DiscoveryEvent::added(camera_));
  return std::move(rx);
}

void HotFolderBackend::stopWatch(const Watch& watch) {
  watch.task.cancel();
  if (watch.stream) watch.stream->close();
}

Receiver<CameraEvent> HotFolderBackend::connect(const TetherCamera& camera) {
  std::error_code ec;
  if (!fs::is_directory(folder_, ec))
    throw TetherError::connectionFailed("the folder " + folder_.string() + " does not exist");

  // Captures the shared holder rather than a path, so a later setSessionFolder() call also reaches
  // a watch that is already running.
  FolderWatcher watcher{folder_, configuration_, {},
                        [session = sessionFolder_](const fs::path& p) { return session->contains(p); }};
  std::shared_ptr<FolderWatchStream> stream = watcher.events();
  auto [tx, rx] = makeChannel<CameraEvent>();
  // Sent before the task exists, so ready comes ahead of any file or warning.
  tx.send(CameraEvent::ready());
  // Captures copies and not this, so the loop does not touch the backend's members.
  Task task([tx = tx, stream, cameraID = camera.id] {
    while (auto event = stream->next()) {
      switch (event->kind) {
        case FolderWatchEvent::Kind::newFile:
          tx.send(CameraEvent::newFile(incoming(cameraID, event->file)));
          break;
        case FolderWatchEvent::Kind::passedOver:
          // A link named like a shot may point at any file this user can
          // read; it is never copied into the session.
          tx.send(CameraEvent::warning(TetherError::downloadFailed(
              "passed over " + event->from.filename().string() + ": " + event->reason)));
          break;
        case FolderWatchEvent::Kind::folderUnavailable:
          // A folder that is away for a while (a remount, a share) is no
          // end of tethering: the watch goes on and catches up on return.
          tx.send(CameraEvent::warning(TetherError::connectionFailed("the folder disappeared")));
          break;
        default:
          break;
      }
    }
    // Reached once next() yields nothing more; the channel then finishes without a disconnected
    // event.
    tx.finish();
  });
  // Lets the receiving side end the watch as well, without going through disconnect().
  tx.onTermination([task, stream] { stopWatch({task, stream}); });
  {
    std::lock_guard lock(lock_);
    watch_ = {task, stream};
  }
  return std::move(rx);
}

// Ignores the id, as there is only one watch. It returns without waiting, so the task may still be
// finishing an event.
void HotFolderBackend::disconnect(const std::string&) {
  Watch watch;
  {
    std::lock_guard lock(lock_);
    watch = std::exchange(watch_, {});
  }
  stopWatch(watch);
}

// Progress is 0 before the copy and 1 after it succeeds, with no steps between; a failed copy
// throws and never reports 1. The progress calls sit outside the try, so an exception from the
// callback is not turned into a download error.
void HotFolderBackend::download(const IncomingFile& file, const fs::path& destination,
                                const std::function<void(double)>& progress) {
  if (!file.localURL) throw TetherError::downloadFailed("no source file");
  if (progress) progress(0.0);
  try {
    copyNoReplace(*file.localURL, destination);
  } catch (const std::system_error& e) {
    throw TetherError::downloadFailed("could not copy " + file.localURL->filename().string() + ": " +
                                      e.code().message());
  } catch (const std::exception& e) {
    throw TetherError::downloadFailed("could not copy " + file.localURL->filename().string() + ": " + e.what());
  }
  if (progress) progress(1.0);
}

}  // namespace zelto
