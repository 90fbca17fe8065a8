/*
 * Drives the USB camera backend against a fake camera and checks the events, files, log lines and
 * errors that come out. Rig plugs the fake into the backend through the Platform hooks and waits
 * until the camera is listed; its connect() then opens a session and waits for Ready. Collected
 * drains each stream on a thread of its own, so a test acts on the camera, waits for a condition
 * on the values so far and then compares. Order matters: files put on the camera before connecting
 * belong to the catalogue, later ones are announced. Some tests skip Rig and use plain tables, a
 * bare gate or libgphoto2 itself.
 */
#include "tether/imagecapture/image_capture_backend.h"

#include <gtest/gtest.h>

#include <gphoto2/gphoto2-port-result.h>
#include <gphoto2/gphoto2-result.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"
#include "tether/imagecapture/test_support/usb_test_camera.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Camera = MockPTPIPCamera;

// The serial number makes this camera's id "3012345"; without it the id would be built from the
// name and location, "NIKON Z 9-1-2".
CaptureDeviceInfo z9() {
  return {.port = "usb:001,005", .serial = "3012345", .name = "NIKON Z 9", .usbVendorID = 0x04B0,
          .location = "1-2", .acceptsPTP = true, .canTakePicture = true};
}

// Since 31 is odd, the bytes run through all 256 values before they repeat, so a lost or shifted
// block shows up in a comparison unless it is a multiple of 256 bytes. Seed 7 gives 7, 38, 69 and
// so on.
Bytes patterned(std::size_t size, int seed = 0) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((seed + 31 * i) % 256);
  return b;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also proves
// that the file exists.
Bytes readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

/// Takes a stream's values on a thread of its own.
template <class T>
class Collected {
 public:
  // The thread starts in the body, once every member it touches has been built.
  explicit Collected(Receiver<T> rx) : rx_(std::move(rx)) {
    thread_ = std::jthread([this](std::stop_token stop) {
      try {
        // next() waits without the lock held, so readers can look at the values while the stream
        // is quiet. An empty result means the stream has ended.
        while (auto v = rx_.next(stop)) {
          std::lock_guard lock(m_);
          values_.push_back(std::move(*v));
          cv_.notify_all();
        }
      } catch (const Cancelled&) {
        // Cancellation comes from the destructor, when nobody is waiting any more, so it is not
        // recorded as an end of the stream.
        return;
      } catch (const TetherError& e) {
        // This lock is released with the catch block, before the one below is taken; the mutex is
        // not recursive. The error is stored before ended_ is set, so after waitForEnd() succeeds
        // error() is final.
        std::lock_guard lock(m_);
        error_ = e;
      }
      std::lock_guard lock(m_);
      ended_ = true;
      cv_.notify_all();
    });
  }
  // The stop request has to come before the join: on a stream that is still open the thread sits
  // in next() and would otherwise not return.
  ~Collected() {
    thread_.request_stop();
    thread_.join();
  }
  // The predicate sees every value since the start, not just new ones, so a condition already met
  // returns at once. It runs with the lock held and must not call values() or error() on the same
  // object, which would deadlock. False means the time ran out.
  bool waitFor(const std::function<bool(const std::vector<T>&)>& pred, std::chrono::milliseconds t = testing_support::kWaitLimit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, t, [&] { return pred(values_); });
  }
  // True for a normal end and for an end by TetherError alike; error() tells them apart.
  bool waitForEnd(std::chrono::milliseconds t = testing_support::kWaitLimit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, t, [&] { return ended_; });
  }
  // Returns a copy, so a test can walk through it while the thread goes on appending.
  std::vector<T> values() const {
    std::lock_guard lock(m_);
    return values_;
  }
  std::optional<TetherError> error() const {
    std::lock_guard lock(m_);
    return error_;
  }

 private:
  Receiver<T> rx_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<T> values_;
  bool ended_ = false;
  std::optional<TetherError> error_;
  std::jthread thread_;
};

// Case is one of the alternatives of the event's variant, such as CameraEvent::Ready.
template <class Case>
std::size_t countOf(const std::vector<CameraEvent>& events) {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [](const CameraEvent& e) { return std::holds_alternative<Case>(e.value); }));
}

// Keeps the order of arrival and skips the other kinds of event.
std::vector<IncomingFile> newFiles(const std::vector<CameraEvent>& events) {
  std::vector<IncomingFile> out;
  for (const auto& e : events)
    if (auto* f = std::get_if<CameraEvent::NewFile>(&e.value)) out.push_back(f->file);
  return out;
}

/// A backend whose only USB camera is a test device behind socket pairs.
struct Rig {
  // Members are initialised in the order they are declared, so dir exists when the log's path is
  // taken from it, and listed exists when the body fills it.
  explicit Rig(Camera::Options options = {.model = "Z 9", .nikonExtension = true}, CaptureDeviceInfo info = z9(),
               double openTimeout = 2.0)
      : usb(UsbTestCamera::make(std::move(options), info)),
        log(std::make_shared<TetherLog>(dir.path() / "tether.log", 1 << 20)) {
    listed->devices.push_back(info);
    ImageCaptureBackend::Platform platform;
    // The backend's threads may outlive the rig by a moment: they hold what they use.
    platform.detect = [listed = listed] {
      // The backend's browser calls this from its own thread, hence the lock around the list.
      std::lock_guard lock(listed->m);
      return listed->devices;
    };
    // Whatever device is asked for, the port leads to the one fake camera, so a reconnect reaches
    // the same device with its files and settings.
    platform.open = [usb = usb](const CaptureDeviceInfo&) { return usb->open(); };
    // The short interval and the limits below replace defaults of seconds to tens of seconds, so
    // that listing is quick and a failing test ends soon.
    platform.browseInterval = 0.05;
    platform.openTimeout = openTimeout;
    platform.readyTimeout = 2.0;
    platform.commandTimeoutMs = 2000;
    backend = ImageCaptureBackend::make(log, platform);
    discovery = std::make_unique<Collected<DiscoveryEvent>>(backend->discoveredCameras());
    // Later calls rely on the camera being listed, since connecting to an unlisted id throws
    // notConnected. EXPECT is used because the ASSERT macros return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(discovery->waitFor([](const auto& v) { return !v.empty(); }));
  }
  // Closes the session, ends the discovery reader and then gives up the rig's own reference.
  // Backend threads may still hold one for a moment, so the weak pointer is polled until the
  // backend is gone, before the members it uses are destroyed.
  ~Rig() {
    if (backend) backend->disconnect(id());
    discovery.reset();
    std::weak_ptr<ImageCaptureBackend> gone = backend;
    backend.reset();
    testing_support::pollUntil([&] { return gone.expired(); });
  }
  std::string id() const { return ImageCaptureBackend::cameraID(usb->info()); }
  TetherCamera camera() const { return ImageCaptureBackend::camera(usb->info(), "imagecapture"); }
  // Returns once Ready has arrived, so the catalogue is finished and a file added from here on
  // counts as new. Keep the result in a variable declared after the rig, so that its reader thread
  // is joined first.
  std::unique_ptr<Collected<CameraEvent>> connect() {
    auto events = std::make_unique<Collected<CameraEvent>>(backend->connect(camera()));
    EXPECT_TRUE(events->waitFor([](const auto& v) { return countOf<CameraEvent::Ready>(v) == 1; }));
    return events;
  }
  std::vector<std::string> lines(const char* tag = "icc") { return log->recentLines(500, std::set<std::string>{tag}); }
  // Looks once and does not wait: a line is found only if it was written before the call.
  bool logged(const std::string& text, const char* tag = "icc") {
    for (const auto& line : lines(tag))
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // Declared first and so destroyed last, after the rig's reference to the log whose file lies in
  // it.
  TempDir dir;
  std::shared_ptr<UsbTestCamera> usb;
  std::shared_ptr<TetherLog> log;
  struct Listed {
    std::mutex m;
    std::vector<CaptureDeviceInfo> devices;
  };
  std::shared_ptr<Listed> listed = std::make_shared<Listed>();
  std::shared_ptr<ImageCaptureBackend> backend;
  std::unique_ptr<Collected<DiscoveryEvent>> discovery;
};

// A USB vendor id outweighs the name: "Canon EOS R5" with 0x04B0 is a Nikon, and "NIKON Z 8" with
// 0x1234 is `other`. The name decides when there is no vendor id.
TEST(ImageCaptureBackend, DevicesBecomeCamerasByTheirUSBFacts) {
  struct Case {
    CaptureDeviceInfo device;
    std::string id, name;
    TetherVendor vendor;
    // Read from the rows: each has 0x02, a camera that can take a picture or speaks PTP has 0x01,
    // PTP brings 0x2C, a Nikon over PTP 0x10 and deleting single files 0x40. So a PTP Canon has
    // 0x2F, a PTP Nikon 0x3F, and 0x7F with deletion.
    std::int64_t caps;
  } cases[] = {
      {{.name = "NIKON Z 9", .location = "20", .acceptsPTP = true}, "NIKON Z 9-20", "NIKON Z 9", TetherVendor::nikon, 0x3F},
      {{.location = "20"}, "camera-20", "Camera", TetherVendor::other, 0x2},
      {{.serial = "S1", .name = "Canon EOS R5", .usbVendorID = 0x04B0, .acceptsPTP = true, .canDeleteOneFile = true},
       "S1", "Canon EOS R5", TetherVendor::nikon, 0x7F},
      {{.name = "NIKON Z 8", .usbVendorID = 0x1234, .location = "1-1", .acceptsPTP = true}, "NIKON Z 8-1-1", "NIKON Z 8",
       TetherVendor::other, 0x2F},
      {{.name = "Canon EOS R5", .location = "3", .acceptsPTP = true}, "Canon EOS R5-3", "Canon EOS R5",
       TetherVendor::canon, 0x2F},
      {{.name = "PowerShot", .location = "4", .canTakePicture = true}, "PowerShot-4", "PowerShot", TetherVendor::other, 0x3},
  };
  for (const auto& k : cases) {
    const TetherCamera c = ImageCaptureBackend::camera(k.device, "imagecapture");
    EXPECT_EQ(c.id, k.id);
    EXPECT_EQ(c.name, k.name);
    EXPECT_EQ(c.vendor, k.vendor) << k.id;
    EXPECT_EQ(c.capabilities.rawValue, k.caps) << k.id;
    EXPECT_EQ(c.connection, TetherConnection::usb);
    EXPECT_EQ(c.backendID, "imagecapture");
  }
  // The log may be null. Nothing here asks for cameras, which is what starts the browser.
  auto backend = ImageCaptureBackend::make(nullptr);
  EXPECT_EQ(backend->identifier(), "imagecapture");
  EXPECT_EQ(backend->displayName(), "USB (PTP)");
}

TEST(ImageCaptureBackend, MapsUSBFailuresToWhatTheUserCanDo) {
  using K = CaptureError::Kind;
  struct Case {
    // An exception_ptr can hold any type, so one table covers USB, file system and tether errors
    // through the same overload.
    std::exception_ptr error;
    TetherError expected;
  } cases[] = {
      {std::make_exception_ptr(CaptureError::fromResult(GP_ERROR_IO_USB_CLAIM)), TetherError::inUseByAnotherApp()},
      {std::make_exception_ptr(CaptureError::fromResult(GP_ERROR_IO_LOCK)), TetherError::inUseByAnotherApp()},
      {std::make_exception_ptr(CaptureError::fromResult(GP_ERROR_CAMERA_BUSY)), TetherError::inUseByAnotherApp()},
      {std::make_exception_ptr(CaptureError::fromResult(GP_ERROR_TIMEOUT)), TetherError::timedOut()},
      {std::make_exception_ptr(CaptureError(K::deviceGone, 0, "gone")), TetherError::notConnected()},
      {std::make_exception_ptr(CaptureError::fromResult(GP_ERROR_IO)),
       TetherError::downloadFailed(gp_result_as_string(GP_ERROR_IO))},
      {std::make_exception_ptr(FsError(FsError::Case::noSpace, "/x", "no space")), TetherError::diskFull("the download folder")},
      {std::make_exception_ptr(FsError(FsError::Case::permissionDenied, "/x", "denied")),
       TetherError::destinationUnwritable("the download folder")},
      {std::make_exception_ptr(TetherError::cameraBusy()), TetherError::cameraBusy()},
  };
  for (const auto& k : cases) EXPECT_EQ(tetherError(k.error), k.expected) << k.expected.plainText();
  // The result code is the same GP_ERROR_IO that maps to downloadFailed in the table; here the
  // kind, permissionDenied, decides instead.
  const TetherError denied = tetherError(CaptureError(K::permissionDenied, GP_ERROR_IO, "denied"));
  EXPECT_EQ(denied.kase, TetherError::Case::connectionFailed);
  EXPECT_NE(denied.text.find("libgphoto2-6"), std::string::npos);
  EXPECT_NE(denied.text.find("udev"), std::string::npos);
  EXPECT_EQ(TetherError::inUseByAnotherApp().message().find("macOS"), std::string::npos);
}

TEST(ImageCaptureBackend, GateServesWaitersInArrivalOrder) {
  PTPGate gate;
  // Holding the gate first makes all three threads queue up. The release further down lets in
  // thread 0, whose own release lets in 1, and then 2 follows.
  gate.acquire();
  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value, because the loop changes it while the threads are running.
    waiters.emplace_back([&, i] {
      gate.acquire();
      {
        std::lock_guard lock(m);
        order.push_back(i);
      }
      gate.release();
    });
    // Each waits in the gate's line before the next arrives.
    while (gate.waiterCount() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  gate.release();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(gate.isBusy());
}

TEST(ImageCaptureBackend, DiscoveryReplaysCamerasAndReportsRemovalTwice) {
  Rig rig;
  EXPECT_EQ(rig.discovery->values()[0], DiscoveryEvent::added(rig.camera()));
  // A second subscriber, joining after the device was found, is sent the known camera without
  // waiting for a change on the bus.
  Collected<DiscoveryEvent> late(rig.backend->discoveredCameras());
  ASSERT_TRUE(late.waitFor([](const auto& v) { return !v.empty(); }));
  EXPECT_EQ(late.values()[0], DiscoveryEvent::added(rig.camera()));
  EXPECT_TRUE(rig.logged("device browser started"));

  auto events = rig.connect();
  rig.backend->deviceChanged(rig.usb->info(), false);
  // The second report finds the session already ended, so the camera stream still carries a single
  // Disconnected, while discovery passes on both removals.
  rig.backend->deviceChanged(rig.usb->info(), false);
  ASSERT_TRUE(events->waitForEnd());
  const auto seen = events->values();
  ASSERT_FALSE(seen.empty());
  const auto* last = std::get_if<CameraEvent::Disconnected>(&seen.back().value);
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->error);
  EXPECT_EQ(countOf<CameraEvent::Disconnected>(seen), 1u);
  // Three values: the replayed addition and two removals.
  ASSERT_TRUE(late.waitFor([](const auto& v) { return v.size() >= 3; }));
  EXPECT_EQ(late.values()[1], DiscoveryEvent::removed(rig.id()));
  EXPECT_EQ(late.values()[2], DiscoveryEvent::removed(rig.id()));
  std::size_t removedLines = 0;
  for (const auto& l : rig.lines()) removedLines += l.find("removed " + rig.id()) != std::string::npos;
  EXPECT_EQ(removedLines, 2u);
}

TEST(ImageCaptureBackend, ConnectToAnUnknownCameraWritesNothing) {
  Rig rig;
  TetherCamera other = rig.camera();
  // The device facts stay valid and just the id differs, which shows that the lookup goes by id.
  other.id = "nobody";
  const auto before = rig.lines().size();
  try {
    rig.backend->connect(other);
    // Reached when connect() does not throw. FAIL records the failure and leaves the test, and as
    // it throws nothing itself the catch below cannot hide it.
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());
  }
  EXPECT_EQ(rig.lines().size(), before);
}

TEST(ImageCaptureBackend, OnlyFilesAddedAfterTheCatalogueArriveAndDownloadWithProgress) {
  Rig rig;
  // Stored before the session opens and without an event (`false`), so both files can be known
  // from the catalogue alone.
  rig.usb->camera().addObject({"OLD_0001.NEF", patterned(100), std::chrono::system_clock::now()}, false);
  rig.usb->camera().addObject({"OLD_0002.JPG", patterned(100), std::chrono::system_clock::now()}, false);
  auto events = rig.connect();
  // There is no wait here, so the backend has to write this line before it sends Ready. The same
  // holds for the "new item" line and its NewFile event below.
  EXPECT_TRUE(rig.logged("content catalogue complete; 2 existing items ignored"));

  const Bytes bytes = patterned(300'000, 7);
  // A fixed date makes the object id predictable, since its third field is the time in whole
  // seconds.
  const auto date = std::chrono::system_clock::from_time_t(1'700'000'000);
  const auto handle = rig.usb->camera().addObject({"DSC_0003.NEF", bytes, date}, true);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(events->waitFor([](const auto& v) { return newFiles(v).size() == 1; }));
  const IncomingFile file = newFiles(events->values())[0];
  EXPECT_EQ(file.cameraID, rig.id());
  EXPECT_EQ(file.name, "DSC_0003.NEF");
  EXPECT_EQ(file.byteCount, 300'000);
  // The id joins name, size, time and PTP handle, so two files that share a name but differ in any
  // of the others stay distinct.
  EXPECT_EQ(file.objectID, "DSC_0003.NEF|300000|1700000000|" + std::to_string(*handle));
  EXPECT_FALSE(file.localURL);
  EXPECT_TRUE(rig.logged("new item DSC_0003.NEF 300000 bytes"));

  std::vector<double> progress;
  const fs::path dest = rig.dir.path() / "Session_0001.NEF";
  rig.backend->download(file, dest, [&](double p) { progress.push_back(p); });
  EXPECT_EQ(readAll(dest), bytes);
  ASSERT_FALSE(progress.empty());
  // Equal neighbours pass too: progress may stand still but not go back, and has to finish at
  // exactly 1.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);

  // A file at the destination is never replaced.
  std::ofstream(rig.dir.path() / "taken.NEF") << "mine";
  // The temporary stream above is closed at the end of its statement, so "mine" is on disk before
  // the download tries the path. An empty progress function is accepted.
  EXPECT_THROW(rig.backend->download(file, rig.dir.path() / "taken.NEF", {}), TetherError);
  EXPECT_EQ(readAll(rig.dir.path() / "taken.NEF"), (Bytes{'m', 'i', 'n', 'e'}));

  // The session finds a file by its object id; the name serves for the error text, which is why
  // the message still says DSC_0003.NEF.
  IncomingFile unknown = file;
  unknown.objectID = "elsewhere";
  try {
    rig.backend->download(unknown, rig.dir.path() / "x.NEF", {});
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::downloadFailed("the camera no longer lists DSC_0003.NEF"));
  }
}

TEST(ImageCaptureBackend, ACameraUnpluggedMidDownloadLeavesNoFile) {
  Rig rig;
  auto events = rig.connect();
  rig.usb->camera().addObject({"DSC_0001.NEF", patterned(200'000), std::chrono::system_clock::now()}, true);
  ASSERT_TRUE(events->waitFor([](const auto& v) { return newFiles(v).size() == 1; }));
  // Set after the file was announced, because it applies to the next data the camera sends and the
  // catalogue or file details would use it up. The cable is cut a quarter of the way through
  // 200,000 bytes.
  rig.usb->cutNextDataAfter(50'000);
  // A folder of its own, because the rig's directory also holds the log. Checking that it is empty
  // catches a partial file under any name, not just the final one.
  const fs::path dest = rig.dir.path() / "out" / "Session_0001.NEF";
  fs::create_directories(dest.parent_path());
  try {
    rig.backend->download(newFiles(events->values())[0], dest, {});
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());
  }
  EXPECT_TRUE(fs::is_empty(dest.parent_path()));
}

TEST(ImageCaptureBackend, ACameraThatNeverFinishesOpeningTimesOut) {
  Rig rig({.model = "Z 9", .nikonExtension = true}, z9(), 0.4);
  // Silent before the session opens, so the open itself runs into the 0.4 second limit and
  // connect() throws rather than returning a stream.
  rig.usb->stopAnswering(true);
  const auto start = std::chrono::steady_clock::now();
  try {
    rig.backend->connect(rig.camera());
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::timedOut());
  }
  // Ten milliseconds of slack below the limit allow for timer rounding. There is no upper bound,
  // so a slow machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 390ms);
  rig.usb->stopAnswering(false);
  auto events = rig.connect();  // the device is still listed: a new attempt works at once
  EXPECT_EQ(countOf<CameraEvent::Ready>(events->values()), 1u);
}

TEST(ImageCaptureBackend, CameraEventsBecomeWarningsAndSettingsChanges) {
  Rig rig;
  auto events = rig.connect();
  // Sent ahead of the valid event, so once the warning has arrived this one has been dealt with
  // and its absence from the log means something.
  rig.usb->sendEventBytes({0x0C, 0, 0, 0, 4, 0, 0x0A});  // 7 bytes: ignored
  Bytes storeFull;
  // A PTP event container, little-endian: length 12 (4 + 2 + 2 + 4 bytes), type 4 for an event,
  // the event code and transaction id 0.
  appendLE32(storeFull, 12);
  appendLE16(storeFull, 4);
  appendLE16(storeFull, PTP::Event::storeFull);
  appendLE32(storeFull, 0);
  rig.usb->sendEventBytes(storeFull);
  ASSERT_TRUE(events->waitFor([](const auto& v) { return countOf<CameraEvent::Warning>(v) == 1; }));
  // PTP gives exposure bias in thousandths of a stop, so -1000 is one stop under.
  rig.backend->setProperty(TetherProperty::exposureCompensation, -1000, rig.id());
  ASSERT_TRUE(events->waitFor([](const auto& v) { return countOf<CameraEvent::PropertiesChanged>(v) == 1; }));
  const auto seen = events->values();
  EXPECT_EQ(countOf<CameraEvent::Disconnected>(seen), 0u);
  for (const auto& e : seen)
    if (auto* w = std::get_if<CameraEvent::Warning>(&e.value)) {
      EXPECT_EQ(w->error, TetherError::cardFull());
    }
  EXPECT_TRUE(rig.logged("PTP event 0x400A (12 bytes)"));
  EXPECT_FALSE(rig.logged("(7 bytes)"));
  EXPECT_EQ(rig.usb->camera().propertyValue(PTP::Prop::exposureBias), -1000);
  // Tethering goes on: a frame after the full card still arrives.
  rig.usb->camera().addObject({"DSC_0009.NEF", patterned(10), std::chrono::system_clock::now()}, true);
  EXPECT_TRUE(events->waitFor([](const auto& v) { return newFiles(v).size() == 1; }));
}

TEST(ImageCaptureBackend, NikonShutterRetriesABusyCameraThenFallsBack) {
  Rig rig;
  auto events = rig.connect();
  // Four busy answers use up every try of the first stage. The Nikon commands 0x9207 and 0x90C0
  // follow without taking a picture, and the fallback's InitiateCapture, the fifth in all,
  // succeeds. With fewer busy answers the later stages would not be reached.
  rig.usb->camera().updateFaults([](auto& f) { f.busyResponses[PTP::Op::initiateCapture] = 4; });
  rig.backend->capture(rig.id());
  ASSERT_TRUE(events->waitFor([](const auto& v) { return newFiles(v).size() == 1; }));
  std::vector<std::uint16_t> shutter;
  // The camera's log also holds session, catalogue and file commands, so it is cut down to the
  // shutter operations before the order is compared.
  for (auto op : rig.usb->camera().opLog())
    if (op == 0x100E || op == 0x9207 || op == 0x90C0) shutter.push_back(op);
  EXPECT_EQ(shutter, (std::vector<std::uint16_t>{0x100E, 0x100E, 0x100E, 0x100E, 0x9207, 0x90C0, 0x100E}));
  EXPECT_TRUE(rig.logged("InitiateCapture -> response 0x2019"));
  EXPECT_TRUE(rig.logged("Nikon InitiateCaptureRecInMedia -> response 0x2005"));
  EXPECT_TRUE(rig.logged("PTP capture refused; falling back to requestTakePicture"));
}

TEST(ImageCaptureBackend, ShutterOfOtherCamerasAndItsFailures) {
  CaptureDeviceInfo canon{.port = "usb:001,006", .serial = "C1", .name = "Canon EOS R5", .usbVendorID = 0x04A9,
                          .location = "1-3", .acceptsPTP = true};
  Rig rig({.model = "EOS R5"}, canon);
  auto events = rig.connect();
  rig.usb->camera().updateFaults([](auto& f) { f.busyResponses[PTP::Op::initiateCapture] = 1; });
  try {
    rig.backend->capture(rig.id());
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::cameraBusy());  // no retry for a single InitiateCapture
  }
  // The single busy answer was spent on the first call, so the same request now goes through.
  rig.backend->capture(rig.id());
  EXPECT_TRUE(events->waitFor([](const auto& v) { return newFiles(v).size() == 1; }));
  EXPECT_TRUE(rig.logged("InitiateCapture 0x100E via PTP passthrough"));
  try {
    rig.backend->capture("nobody");
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());
  }
  // Outside the try block on purpose: the call returns a stream, and the refusal comes from its
  // first next().
  auto frames = rig.backend->liveViewFrames(rig.id());
  try {
    frames.next();
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::unsupported("live view"));
  }
}

TEST(ImageCaptureBackend, ReadsAndWritesCameraSettings) {
  Rig rig;
  try {
    rig.backend->properties(rig.id());
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());  // listed, no session
  }
  auto events = rig.connect();
  const auto states = rig.backend->properties(rig.id());
  std::vector<TetherProperty> read;
  for (const auto& s : states) read.push_back(s.property);
  // Battery closes the list and white balance is missing: the camera answers it with 0x200A,
  // "property not supported", which is logged and skipped without failing the other reads.
  EXPECT_EQ(read, (std::vector<TetherProperty>{TetherProperty::iso, TetherProperty::aperture, TetherProperty::shutterSpeed,
                                               TetherProperty::exposureCompensation, TetherProperty::battery}));
  EXPECT_EQ(states[0].choices.size(), 5u);
  EXPECT_TRUE(states[0].isWritable);
  EXPECT_FALSE(states.back().isWritable);
  EXPECT_TRUE(rig.logged("property whiteBalance unavailable (response 200a)"));

  rig.backend->setProperty(TetherProperty::iso, 800, rig.id());
  // Read from the camera itself, so the value is known to have crossed the transport.
  EXPECT_EQ(rig.usb->camera().propertyValue(PTP::Prop::exposureIndex), 800);
  EXPECT_THROW(rig.backend->setProperty(TetherProperty::iso, 123, rig.id()), TetherError);
}

TEST(ImageCaptureBackend, NikonLiveViewRunsThroughThePump) {
  Rig rig;
  auto events = rig.connect();
  EXPECT_THROW(rig.backend->liveViewFrames("nobody").next(), TetherError);
  Collected<LiveViewFrame> frames(rig.backend->liveViewFrames(rig.id()));
  ASSERT_TRUE(frames.waitFor([](const auto& v) { return v.size() >= 3; }));
  // Checked while the stream is still being read, since stopping it switches live view off.
  EXPECT_TRUE(rig.usb->camera().liveViewOn());
  rig.backend->stopLiveView(rig.id());
  EXPECT_TRUE(frames.waitForEnd());
  // Checked straight after the stream has ended, so the camera must have been told to stop by
  // then.
  EXPECT_FALSE(rig.usb->camera().liveViewOn());
  const auto shown = frames.values();
  const auto& f = shown[0];
  EXPECT_GE(f.jpeg.size(), 2u);
  // FF D8 is the start marker of a JPEG, so a frame has to begin with the picture itself and not
  // with any header the camera puts in front.
  EXPECT_EQ(f.jpeg[0], 0xFF);
  EXPECT_EQ(f.jpeg[1], 0xD8);
}

TEST(ImageCaptureBackend, ACameraWithoutPTPWhosePortIsGoneIsNotConnected) {
  // libgphoto2's own driver road, for real: the port no longer exists.
  const CaptureDeviceInfo gone{.port = "usb:250,250", .name = "PowerShot", .model = "USB PTP Class Camera",
                               .location = "9-9", .canTakePicture = true};
  // Built without Rig, which replaces the PTP opener; openCamera keeps its default here, so
  // libgphoto2 really tries the port.
  ImageCaptureBackend::Platform platform;
  // The device is listed although its port does not exist, so connect() gets past the lookup and
  // fails on opening.
  platform.detect = [gone] { return std::vector<CaptureDeviceInfo>{gone}; };
  platform.browseInterval = 0.05;
  auto backend = ImageCaptureBackend::make(nullptr, platform);
  Collected<DiscoveryEvent> found(backend->discoveredCameras());
  ASSERT_TRUE(found.waitFor([](const auto& v) { return !v.empty(); }));
  const TetherCamera camera = ImageCaptureBackend::camera(gone, "imagecapture");
  EXPECT_EQ(camera.capabilities.rawValue, 0x3);
  try {
    backend->connect(camera);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());
  }
  try {
    // A failed open leaves no usable session behind, so reading settings reports notConnected as
    // well.
    backend->properties(camera.id);
    FAIL();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());
  }
}

TEST(ImageCaptureBackend, DisconnectEndsTheStreamWithoutADisconnectedEvent) {
  Rig rig;
  auto events = rig.connect();
  rig.backend->disconnect(rig.id());
  ASSERT_TRUE(events->waitForEnd());
  // A disconnect the user asks for just ends the stream; the Disconnected event is for a camera
  // that goes away by itself.
  EXPECT_EQ(countOf<CameraEvent::Disconnected>(events->values()), 0u);
  // An id without a session is ignored and does not throw.
  rig.backend->disconnect("nobody");
  auto again = rig.connect();  // the device stays listed
  EXPECT_EQ(countOf<CameraEvent::Ready>(again->values()), 1u);
}

}  // namespace
}  // namespace zelto
