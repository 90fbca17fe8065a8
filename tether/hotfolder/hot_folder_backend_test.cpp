/*
 * Runs the hot folder backend against real temporary folders, with files written by the test
 * itself or by cp, dd and mkfifo. Most of the connected tests follow one path: connect returns a
 * stream, a Collector drains it on its own thread, and the test waits on the Collector until the
 * expected events are there. To show that something is not reported, a test first waits for the
 * files it does expect and then sleeps longer than the settling time. One test puts a whole
 * TetherSession on top of the backend, and the last one checks the order of the library probe
 * without touching the disk.
 */
#include "tether/hotfolder/hot_folder_backend.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tether/core/tether_clock.h"
#include "tether/session/tether_session.h"
#include "tether/hotfolder/gphoto2_probe.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Times are in seconds. A file must stay unchanged for 0.3 s before it is reported, so the later
// sleeps of 500 to 800 ms leave room for an unwanted file to show up. Raising `stability` means
// raising those sleeps too, or the checks that nothing more arrives would pass without proving
// anything.
FolderWatcherConfiguration quick() {
  FolderWatcherConfiguration c;
  c.debounce = 0.05;
  c.stability = 0.3;
  c.pollInterval = 0.05;
  c.safetyRescanInterval = 5;
  c.reportExistingFiles = true;  // ignored by the backend
  return c;
}

// The stream is a temporary, so it is flushed and closed before the function returns. An existing
// file is truncated; a failed open or write is not reported.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Returns the raw status of std::system, which on POSIX is a wait status and not the plain exit
// code: a command that exits with 1 yields 256. Compare it with 0 and nothing else.
int shell(const std::string& command) { return std::system(command.c_str()); }

// The path stands between single quotes in the shell command, so it must not contain one itself.
// `cut` keeps the 64 hex digits, and with the newline 65 characters arrive, which fit the 79 that
// are read.
std::string sha256(const fs::path& path) {
  const std::string cmd = "sha256sum '" + path.string() + "' | cut -c1-64";
  FILE* pipe = popen(cmd.c_str(), "r");
  char buffer[80] = {};
  const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  return std::string(buffer, n);
}

/// Reads a camera stream on a thread of its own and keeps what arrives.
class Collector {
 public:
  // The thread starts in the constructor body, when every other member is already built, since it
  // uses the mutex, the condition variable and the event list at once.
  explicit Collector(Receiver<CameraEvent> rx) : rx_(std::move(rx)) {
    thread_ = std::jthread([this](std::stop_token stop) {
      try {
        while (auto e = rx_.next(stop)) push(std::move(*e));
      } catch (const Cancelled&) {
        // Stopping the collector leaves `ended_` false. The flag therefore means that the backend
        // finished the stream, not that the test stopped reading.
        return;
      }
      std::lock_guard lock(m_);
      ended_ = true;
      cv_.notify_all();
    });
  }
  // The stop request wakes a read that is still waiting for an event; without it the join would
  // hang on a stream that stays open.
  ~Collector() {
    thread_.request_stop();
    thread_.join();
  }

  // Returns copies taken under the lock, so the caller may keep them while the reader thread goes
  // on adding events.
  std::vector<IncomingFile> files() const {
    std::lock_guard lock(m_);
    std::vector<IncomingFile> out;
    for (const auto& e : events_)
      if (auto* f = std::get_if<CameraEvent::NewFile>(&e.value)) out.push_back(f->file);
    return out;
  }
  // The predicate runs with `m_` held, so it must not call back into this collector.
  std::size_t count(auto pred) const {
    std::lock_guard lock(m_);
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), pred));
  }
  // Waits for at least `n` files and returns false on a timeout. A test that needs an exact number
  // has to check the size of `files()` afterwards.
  bool waitForFiles(std::size_t n, std::chrono::milliseconds timeout = testing_support::kWaitLimit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return filesLocked() >= n; });
  }
  bool waitForEnd(std::chrono::milliseconds timeout = testing_support::kWaitLimit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return ended_; });
  }
  // The condition is tested before the first wait, so a warning that came in before this call
  // counts as well.
  bool waitForWarning(std::chrono::milliseconds timeout = testing_support::kWaitLimit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] {
      return std::any_of(events_.begin(), events_.end(),
                         [](const CameraEvent& e) { return std::holds_alternative<CameraEvent::Warning>(e.value); });
    });
  }
  bool ended() const {
    std::lock_guard lock(m_);
    return ended_;
  }

 private:
  // The caller holds `m_`. The wait predicate needs this form because `files()` and `count()`
  // would lock the same non-recursive mutex again.
  std::size_t filesLocked() const {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [](const CameraEvent& e) {
      return std::holds_alternative<CameraEvent::NewFile>(e.value);
    }));
  }
  void push(CameraEvent e) {
    std::lock_guard lock(m_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }

  Receiver<CameraEvent> rx_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<CameraEvent> events_;
  bool ended_ = false;
  // Declared last, so it is destroyed first: the thread is gone before the members it uses.
  std::jthread thread_;
};

bool isWarning(const CameraEvent& e) { return std::holds_alternative<CameraEvent::Warning>(e.value); }
bool isDisconnected(const CameraEvent& e) { return std::holds_alternative<CameraEvent::Disconnected>(e.value); }
bool isReady(const CameraEvent& e) { return std::holds_alternative<CameraEvent::Ready>(e.value); }

TEST(HotFolderBackend, AnnouncesOneCameraForTheStandardisedFolder) {
  TempDir dir;
  // The path mixes a dot, a step into a folder that does not exist and back, and a trailing slash.
  // All of it must collapse to the temporary folder plus "hot" without help from the disk.
  HotFolderBackend hot(dir.path().string() + "/./shots/../hot/");
  const std::string folder = (dir.path() / "hot").string();
  EXPECT_EQ(hot.folder(), folder);
  EXPECT_EQ(hot.identifier(), "hotfolder");
  EXPECT_EQ(hot.displayName(), "Hot folder");
  const TetherCamera& c = hot.camera();
  EXPECT_EQ(c.id, "hotfolder:" + folder);
  EXPECT_EQ(c.name, "Hot folder: hot");
  EXPECT_EQ(c.vendor, TetherVendor::folder);
  EXPECT_EQ(c.connection, TetherConnection::hotFolder);
  EXPECT_EQ(c.capabilities.rawValue, 0x2);
  EXPECT_EQ(c.backendID, "hotfolder");
  EXPECT_FALSE(c.isUnpaired || c.pairingSequence);
  EXPECT_FALSE(hot.configuration().reportExistingFiles);
  // Without a configuration of its own the backend uses the 2 s settling time.
  EXPECT_EQ(HotFolderBackend(dir.path()).configuration().stability, 2.0);

  auto found = hot.discoveredCameras();  // announced though the folder does not exist
  auto first = found.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, DiscoveryEvent::added(c));
}

// None of these files exists, so the answer has to come from the name alone. The list mixes upper
// and lower case extensions and has one name without any.
TEST(HotFolderBackend, FilterPassesPhotoKindsWhateverTheirCase) {
  for (const char* name : {"a.CR3", "b.nef", "c.HEIC", "d.jpg", "e.dng", "f.RAF"})
    EXPECT_TRUE(HotFolderBackend::acceptsFile(name)) << name;
  for (const char* name : {"a.txt", "b.mov", "c.tmp", "d", "e.xmp"})
    EXPECT_FALSE(HotFolderBackend::acceptsFile(name)) << name;
}

TEST(HotFolderBackend, ShootingAndSettingsAreUnsupported) {
  TempDir dir;
  HotFolderBackend hot(dir.path());
  try {
    hot.capture(hot.camera().id);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::unsupported("remote shutter release"));
  }
  EXPECT_THROW(hot.properties(hot.camera().id), TetherError);
  // Unlike capture and properties, live view hands back a stream first; the error comes out of the
  // first read.
  auto frames = hot.liveViewFrames(hot.camera().id);
  EXPECT_THROW(frames.next(), TetherError);
}

TEST(HotFolderBackend, ConnectToAMissingFolderOrAFileNamesThePath) {
  TempDir dir;
  const fs::path folder = dir.path() / "later";
  HotFolderBackend hot(folder);
  // The first pass finds nothing at the path, the second finds a regular file there. Both must
  // give the same error.
  for (bool asFile : {false, true}) {
    if (asFile) writeFile(folder, "x");
    try {
      hot.connect(hot.camera());
      FAIL();
    } catch (const TetherError& e) {
      EXPECT_EQ(e, TetherError::connectionFailed("the folder " + folder.string() + " does not exist"));
    }
  }
  // The same backend object is used again once the folder exists, so a failed connect must not
  // leave it unusable.
  fs::remove(folder);
  fs::create_directory(folder);
  Collector events(hot.connect(hot.camera()));
  EXPECT_FALSE(events.ended());
}

TEST(HotFolderBackend, FilesWrittenByOtherProcessesArriveOnceAfterTheySettle) {
  TempDir dir;
  const fs::path folder = dir.path() / "hot";
  fs::create_directory(folder);
  // Written before connect, so it must stay unreported even though quick() asks for existing
  // files.
  writeFile(folder / "OLD_0001.NEF", "present before connect");
  const fs::path sources = dir.path() / "sources";
  fs::create_directory(sources);
  // 8 blocks of 64 KiB make 512 KiB. The loop below copies them as 4 pieces of 128 KiB with pauses
  // of 0.15 s, half the settling time, so the file should not look finished between two pieces.
  ASSERT_EQ(shell("dd if=/dev/urandom of='" + (sources / "IMG_0002.CR3").string() + "' bs=64k count=8 status=none"), 0);
  writeFile(sources / "DSC_0003.nef", std::string(70'000, 'n'));
  writeFile(sources / "IMG_0004.HEIC", std::string(5'000, 'h'));
  writeFile(sources / "notes.txt", "no photo");
  writeFile(sources / "clip.mov", "no photo");

  HotFolderBackend hot(folder, quick());
  Collector events(hot.connect(hot.camera()));
  ASSERT_EQ(shell("cp '" + (sources / "DSC_0003.nef").string() + "' '" + (sources / "IMG_0004.HEIC").string() +
                  "' '" + (sources / "notes.txt").string() + "' '" + (sources / "clip.mov").string() + "' '" +
                  folder.string() + "/'"),
            0);
  // Written slowly by dd in pieces: reported once, after it stops changing.
  ASSERT_EQ(shell("(for i in 0 1 2 3; do dd if='" + (sources / "IMG_0002.CR3").string() + "' of='" +
                  (folder / "IMG_0002.CR3").string() +
                  "' bs=128k skip=$i seek=$i count=1 conv=notrunc status=none; sleep 0.15; done)"),
            0);
  // The first name has a photo extension but starts with a dot; the second ends in .tmp although
  // .CR3 stands inside it. Neither may be reported.
  writeFile(folder / ".hidden.NEF", "hidden");
  writeFile(folder / "IMG_0005.CR3.tmp", "still being written");

  ASSERT_TRUE(events.waitForFiles(3));
  std::this_thread::sleep_for(600ms);  // nothing further arrives
  const auto files = events.files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(events.count(isReady), 1u);
  std::set<std::string> names;
  for (const auto& f : files) {
    names.insert(f.name);
    EXPECT_EQ(f.cameraID, hot.camera().id);
    // All three optionals are dereferenced below, so the test stops here when one is empty.
    ASSERT_TRUE(f.localURL && f.byteCount && f.captureDate);
    EXPECT_EQ(*f.byteCount, static_cast<std::int64_t>(fs::file_size(*f.localURL)));
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(f.captureDate->time_since_epoch()).count();
    // The identifier joins path, size and time in whole seconds: a 5000 byte file changed at
    // second 1700000000 ends in "|5000|1700000000". A file rewritten with another size or time
    // thus gets another identifier.
    EXPECT_EQ(f.objectID, f.localURL->string() + "|" + std::to_string(*f.byteCount) + "|" + std::to_string(secs));

    const fs::path frame = dir.path() / ("frame_" + f.name);
    hot.download(f, frame, {});
    // The copy is compared with the file in `sources`, not with the one in the hot folder, so a
    // frame announced before it was completely written would show up here as well.
    EXPECT_EQ(sha256(frame), sha256(sources / f.name)) << f.name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"IMG_0002.CR3", "DSC_0003.nef", "IMG_0004.HEIC"}));
}

// A link named like a shot may point at any file this user can read: it is
// passed over with a warning, never copied into the session, and so is a
// named pipe; a shot that has become a link by the time it is downloaded
// is refused too.
TEST(HotFolderBackend, LinksAndPipesNamedLikeShotsArePassedOverWithAWarning) {
  TempDir dir;
  const fs::path folder = dir.path() / "hot";
  fs::create_directory(folder);
  writeFile(dir.path() / "secret.txt", "not a shot");
  HotFolderBackend hot(folder, quick());
  Collector events(hot.connect(hot.camera()));
  fs::create_symlink(dir.path() / "secret.txt", folder / "x.CR2");
  // Opening a named pipe for reading normally blocks until someone writes to it, so the backend
  // has to recognise the file type without reading from it.
  ASSERT_EQ(shell("mkfifo '" + (folder / "y.NEF").string() + "'"), 0);
  writeFile(folder / "z.CR3", "a real shot");
  ASSERT_TRUE(events.waitForFiles(1));
  const auto files = events.files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "z.CR3");
  for (const char* text : {"passed over x.CR2: a symbolic link, not a regular file",
                           "passed over y.NEF: a named pipe, not a regular file"}) {
    EXPECT_EQ(events.count([&](const CameraEvent& e) {
      const auto* w = std::get_if<CameraEvent::Warning>(&e.value);
      return w && w->error == TetherError::downloadFailed(text);
    }), 1u) << text;
  }
  // The frame was announced as a regular file and is swapped for a link afterwards. Download must
  // therefore look at the path again instead of relying on what the watcher saw.
  fs::remove(folder / "z.CR3");
  fs::create_symlink(dir.path() / "secret.txt", folder / "z.CR3");
  try {
    hot.download(files[0], dir.path() / "frame.CR3", {});
    ADD_FAILURE() << "copied what the link points at";
  } catch (const TetherError& e) {
    EXPECT_NE(std::string(e.what()).find("no longer a regular file"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir.path() / "frame.CR3"));
}

TEST(HotFolderBackend, AFolderThatGoesAwayWarnsAndCatchesUpWhenBack) {
  TempDir dir;
  const fs::path folder = dir.path() / "share";
  fs::create_directory(folder);
  HotFolderBackend hot(folder, quick());
  Collector events(hot.connect(hot.camera()));
  // Gives the watch time to start on the existing folder before it is removed.
  std::this_thread::sleep_for(150ms);
  fs::remove_all(folder);
  ASSERT_TRUE(events.waitForWarning());
  EXPECT_EQ(events.count(isDisconnected), 0u);
  // The new folder has the same path but is another directory, and the file may be in it before
  // the watch notices. It must be reported all the same, not taken for one that was present at
  // connect.
  fs::create_directory(folder);
  writeFile(folder / "DSC_0100.NEF", "written while the share was away");
  ASSERT_TRUE(events.waitForFiles(1));
  EXPECT_EQ(events.files()[0].name, "DSC_0100.NEF");
  EXPECT_FALSE(events.ended());
  // At least one, not exactly one: the test leaves open whether a longer absence is reported
  // again.
  EXPECT_GE(events.count([](const CameraEvent& e) {
    const auto* w = std::get_if<CameraEvent::Warning>(&e.value);
    return w && w->error == TetherError::connectionFailed("the folder disappeared");
  }), 1u);
}

TEST(HotFolderBackend, FramesTheSessionSavedInsideTheHotFolderAreNotNew) {
  TempDir dir;
  const fs::path folder = dir.path() / "hot";
  fs::create_directories(folder / "Session");
  HotFolderBackend hot(folder, quick());
  hot.setSessionFolder(folder / "Session");
  Collector events(hot.connect(hot.camera()));
  writeFile(folder / "Session" / "Session_0001.NEF", "saved by the session");
  // As plain text this path also begins with ".../hot/Session". The test for the session folder
  // must compare whole path components, or this frame would be lost.
  writeFile(folder / "Session2.NEF", "a sibling whose name only starts alike");
  ASSERT_TRUE(events.waitForFiles(1));
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(events.files().size(), 1u);
  EXPECT_EQ(events.files()[0].name, "Session2.NEF");
}

TEST(HotFolderBackend, DisconnectEndsTheStreamWithoutADisconnectedEvent) {
  TempDir dir;
  HotFolderBackend hot(dir.path(), quick());
  Collector events(hot.connect(hot.camera()));
  hot.disconnect(hot.camera().id);
  ASSERT_TRUE(events.waitForEnd());
  EXPECT_EQ(events.count(isDisconnected), 0u);
  EXPECT_EQ(events.count(isWarning), 0u);
}

TEST(HotFolderBackend, ADownloadNeverReplacesAFileAndLeavesTheSourceAlone) {
  TempDir dir;
  writeFile(dir.path() / "DSC_0001.NEF", "source");
  writeFile(dir.path() / "taken.NEF", "already here");
  HotFolderBackend hot(dir.path());
  // The size of 6 is the length of "source". There is no capture date, and the last field is the
  // path that download copies from.
  IncomingFile f{"c", "o", "DSC_0001.NEF", 6, std::nullopt, dir.path() / "DSC_0001.NEF"};
  std::vector<double> progress;
  try {
    hot.download(f, dir.path() / "taken.NEF", [&](double p) { progress.push_back(p); });
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e.kase, TetherError::Case::downloadFailed);
    EXPECT_EQ(e.text, "could not copy DSC_0001.NEF: File exists");
  }
  // Progress starts with 0.0 before the copy is tried; a failed copy must not report anything
  // further.
  EXPECT_EQ(progress, std::vector<double>{0.0});
  std::ifstream taken(dir.path() / "taken.NEF");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "already here");
  EXPECT_TRUE(fs::exists(dir.path() / "DSC_0001.NEF"));

  try {
    hot.download(f, dir.path() / "missing-folder" / "x.NEF", {});
    FAIL();
  } catch (const TetherError& e) {
    // Only the beginning of the text is checked, because the rest is the reason for the failure.
    EXPECT_EQ(e.text.rfind("could not copy DSC_0001.NEF: ", 0), 0u) << e.text;
  }
  // The source disappears between the announcement and the download. The call must throw and leave
  // no empty destination file behind.
  IncomingFile gone = f;
  gone.localURL = dir.path() / "removed meanwhile.NEF";
  EXPECT_THROW(hot.download(gone, dir.path() / "z.NEF", {}), TetherError);
  EXPECT_FALSE(fs::exists(dir.path() / "z.NEF"));

  f.localURL.reset();
  try {
    hot.download(f, dir.path() / "y.NEF", {});
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::downloadFailed("no source file"));
  }
}

TEST(HotFolderBackend, ASessionSavingIntoTheHotFolderCountsEachFrameOnce) {
  TempDir dir;
  const fs::path folder = dir.path() / "hot";
  const fs::path sources = dir.path() / "sources";
  fs::create_directories(folder);
  fs::create_directories(sources);
  auto hot = std::make_shared<HotFolderBackend>(folder, quick());
  TetherSettings settings;
  settings.sessionName = "Shoot";
  settings.folder = folder / "Shoot";
  settings.filenameTemplate = "{session}_{counter:4}";
  settings.startCounter = 1;
  fs::create_directories(settings.folder);
  // Set before the session connects, so the watch knows the folder before the first frame is saved
  // into it.
  hot->setSessionFolder(settings.folder);
  auto session = TetherSession::create({hot}, settings, std::make_shared<SystemTetherClock>(), nullptr);
  std::mutex m;
  std::condition_variable cv;
  std::vector<TetherFrame> frames;
  // Declared after the mutex, the condition variable and the list, so an early return from a
  // failed assertion stops and joins this thread before they are destroyed.
  std::jthread reader([&](std::stop_token stop) {
    try {
      while (auto e = session->events().next(stop)) {
        if (auto* f = std::get_if<TetherEvent::FrameReceived>(&e->value)) {
          std::lock_guard lock(m);
          frames.push_back(f->frame);
          cv.notify_all();
        }
      }
    } catch (const Cancelled&) {
    }
  });
  session->start();
  // The session learns of the camera through discovery, so connecting has to wait until it has
  // turned up there.
  testing_support::pollUntil([&] { return !session->knownCameras().empty(); });
  session->connect(hot->camera().id);
  for (const char* name : {"A_0001.NEF", "A_0002.NEF", "A_0003.JPG"}) {
    // `name[5]` is the last digit of the number, so the files are filled with '1', '2' and '3'.
    // Their checksums differ, and a mix-up of frames would be noticed.
    writeFile(sources / name, std::string(20'000, name[5]));
    ASSERT_EQ(shell("cp '" + (sources / name).string() + "' '" + folder.string() + "/'"), 0);
  }
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, testing_support::kWaitLimit, [&] { return frames.size() >= 3; }));
  }
  std::this_thread::sleep_for(800ms);  // the saved frames settle inside the hot folder: none comes back
  session->shutdown();
  reader.request_stop();
  // The reader has been asked to stop but may still be running, so the list is read under the
  // lock.
  std::lock_guard lock(m);
  ASSERT_EQ(frames.size(), 3u);
  // The counter starts at 1 and moves on by one for each of the three frames; a frame counted
  // twice would leave it above 4.
  EXPECT_EQ(session->counter(), 4);
  for (const auto& f : frames) {
    EXPECT_EQ(f.url.parent_path(), settings.folder);
    EXPECT_EQ(sha256(f.url), sha256(sources / f.originalName)) << f.originalName;
  }
}

TEST(GPhoto2Probe, AsksInOrderAndStopsAtTheFirstYes) {
  const auto& c = GPhoto2Probe::candidates();
  ASSERT_EQ(c.size(), 4u);
  // `questions` is the number of paths the probe may ask about: 1 when the first exists, 4 when
  // only the last one does, and 4 when none does and the result is empty.
  struct Case {
    std::function<bool(const std::string&)> exists;
    std::optional<std::string> expected;
    int questions;
  } cases[] = {
      {[](const std::string&) { return true; }, c[0], 1},
      {[&](const std::string& p) { return p == c[3]; }, c[3], 4},
      {[](const std::string&) { return false; }, std::nullopt, 4},
  };
  for (const auto& k : cases) {
    int asked = 0;
    EXPECT_EQ(GPhoto2Probe::probe([&](const std::string& p) { ++asked; return k.exists(p); }), k.expected);
    EXPECT_EQ(asked, k.questions);
  }
  EXPECT_EQ(c[0].substr(c[0].rfind('/')), "/libgphoto2.so.6");
  EXPECT_EQ(c[3], "/usr/local/lib/libgphoto2.so");
}

}  // namespace
}  // namespace zelto
