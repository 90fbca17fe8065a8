/*
 * Drives the in-memory backend through its public calls and checks what comes back on its event,
 * discovery and frame streams, then runs the same backend beneath a real TetherSession. Tests
 * build a backend with the fixture's make(), script errors, shots or delays on it, and connect
 * before they capture; Ready is the first event of a session, so it is read or dropped before
 * files are counted. Live view needs no connect but does need time to pass, so that test has a
 * second thread advance the shared manual clock. Expected failures are caught as TetherError
 * values and compared whole, by case or by message.
 */
#include "tether/testing/mock_tether_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"
#include "tether/core/task.h"
#include "tether/session/tether_session.h"
#include "tether/ptp/ptp.h"
#include "tether/testing/mock_jpeg.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using testing_support::thrown;
namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as written. A file that cannot be opened gives an empty
// string, so callers check the size before they index.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes up to count items and stops early when the stream ends, so a short result means the stream
// closed. Callers that index the result assert its size first. Asking for more items than an open
// stream will send leaves the loop waiting in next().
template <class T>
std::vector<T> drain(Receiver<T>& rx, std::size_t count) {
  std::vector<T> out;
  while (out.size() < count) {
    auto v = rx.next();
    if (!v) break;
    out.push_back(std::move(*v));
  }
  return out;
}

// std::get throws std::bad_variant_access for an event that is not a NewFile, so a misplaced event
// fails the test instead of giving a wrong file.
IncomingFile fileOf(const CameraEvent& e) { return std::get<CameraEvent::NewFile>(e.value).file; }

/// Drives a manual clock from a thread of its own, so pumps' waits pass quickly.
class ClockDriver {
 public:
  // The thread holds its own shared_ptr to the clock but reads done_ through this, so the driver
  // must outlive the thread; the destructor's join ensures that.
  explicit ClockDriver(std::shared_ptr<ManualTetherClock> clock)
      : thread_([clock, this] {
          // Steps of 0.05 pass 1 unit of manual time in 20 rounds, which takes at least 20 × 200
          // µs = 4 ms of real time.
          while (!done_) {
            clock->advance(0.05);
            std::this_thread::sleep_for(200us);
          }
        }) {}
  ~ClockDriver() {
    // Must be set before the join, or the loop never ends and join() blocks for good.
    done_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_ because members are initialized in declaration order, and the new
  // thread reads this flag at once.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class MockBackendTest : public ::testing::Test {
 protected:
  // Every backend made here shares the fixture's clock and config but has its own cameras,
  // counters and link. With no arguments it has the one default camera and the default shots.
  std::shared_ptr<MockTetherBackend> make(std::optional<std::vector<TetherCamera>> cameras = std::nullopt,
                                          MockTetherBackend::ShotFactory shots = {}) {
    return MockTetherBackend::make(std::move(cameras), std::move(shots), clock, config);
  }
  std::shared_ptr<ManualTetherClock> clock = std::make_shared<ManualTetherClock>();
  // The small limits let the live view test reach its failures quickly: one restart is enough for
  // its unexpected exit, and its five truncated frames exceed the three bad ones allowed.
  LiveViewConfig config{.maxFPS = 0, .busyGiveUp = 1, .startTimeout = 1, .maxRestarts = 1, .maxBadFrames = 3};
  TempDir dir;
};

TEST_F(MockBackendTest, CapturesReportNumberedFilesThatDownload) {
  auto backend = make();
  const auto camera = MockTetherBackend::makeCamera("mock", "mock-z9");
  EXPECT_EQ(camera.name, "Nikon Z 9 (mock)");
  EXPECT_EQ(camera.capabilities.rawValue, 0x3F);
  auto events = backend->connect(camera);
  // Reading Ready here leaves just the two file events for the drain below.
  EXPECT_TRUE(std::holds_alternative<CameraEvent::Ready>(events.next()->value));
  backend->capture("mock-z9");
  backend->capture("mock-z9");
  const auto got = drain(events, 2);
  ASSERT_EQ(got.size(), 2u);
  const IncomingFile first = fileOf(got[0]);
  EXPECT_EQ(first.objectID, "obj1");
  EXPECT_EQ(first.name, "DSC_0001.NEF");
  EXPECT_EQ(first.byteCount, 2048);
  EXPECT_FALSE(first.captureDate);
  EXPECT_EQ(fileOf(got[1]).objectID, "obj2");
  EXPECT_EQ(fileOf(got[1]).name, "DSC_0002.NEF");

  std::vector<double> progress;
  backend->download(first, dir.path() / "a", [&](double f) { progress.push_back(f); });
  // The same file is downloaded again with an empty progress function: the frame stays stored
  // after a download, and a caller may leave progress out.
  backend->download(first, dir.path() / "b", {});
  EXPECT_EQ(progress, (std::vector<double>{0.0, 1.0}));
  const std::string bytes = readText(dir.path() / "a");
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]), 32);  // (1 + 31) mod 256
  EXPECT_EQ(readText(dir.path() / "b"), bytes);
  // Names are recorded per download, not per file, so the repeat appears twice.
  EXPECT_EQ(backend->downloadedNames(), (std::vector<std::string>{"DSC_0001.NEF", "DSC_0001.NEF"}));
  EXPECT_EQ(backend->captureCount(), 2);
  // The 4 in %04d is a minimum width, so 12345 keeps all five digits.
  EXPECT_EQ(MockTetherBackend::defaultShots(12345)[0].name, "DSC_12345.NEF");
}

TEST_F(MockBackendTest, EmittedFilesSizesAndUnknownObjects) {
  auto backend = make();
  auto events = backend->connect(MockTetherBackend::makeCamera("mock", "mock-z9"));
  events.next();
  backend->capture("mock-z9");
  // An explicit object ID still uses up a number: the capture took obj1, this file takes the place
  // of obj2, and the next emitted file becomes obj3.
  backend->emitFile(MockFrame::patterned("X.JPG", 5, 0), "mock-z9", "custom");
  MockFrame announced = MockFrame::patterned("Y.NEF", 2048, 3);
  // Changes just the size in the event. The download below still writes all 2048 bytes of the
  // content.
  announced.announcedSize = 10;
  backend->emitFile(announced, "mock-z9");
  // A copy whose source is missing can still be announced, with size 0; the failure appears at
  // download, as a filesystem_error and not a TetherError.
  backend->emitFile({"gone.NEF", MockContent::copy(dir.path() / "missing"), std::nullopt, std::nullopt}, "mock-z9");
  const auto got = drain(events, 4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(fileOf(got[1]).objectID, "custom");
  EXPECT_EQ(fileOf(got[2]).objectID, "obj3");
  EXPECT_EQ(fileOf(got[2]).byteCount, 10);
  EXPECT_EQ(fileOf(got[3]).byteCount, 0);
  backend->download(fileOf(got[2]), dir.path() / "y", {});
  EXPECT_EQ(fs::file_size(dir.path() / "y"), 2048u);
  EXPECT_THROW(backend->download(fileOf(got[3]), dir.path() / "z", {}), fs::filesystem_error);

  IncomingFile unknown = fileOf(got[0]);
  unknown.objectID = "never";
  const TetherError e = thrown<TetherError>([&] { backend->download(unknown, dir.path() / "n", {}); });
  EXPECT_EQ(e, TetherError::downloadFailed("unknown object"));

  // A camera without a session stores files silently; they still download, also after an unplug.
  backend->emitFile(MockFrame::patterned("Q.NEF", 7, 1), "elsewhere");
  backend->unplug("mock-z9");
  // Without a session there was no event to take the file from, so it is built by hand. Its ID is
  // obj5 because object numbers run on across cameras: the missing copy before it was obj4.
  backend->download({"elsewhere", "obj5", "Q.NEF", 7, std::nullopt, std::nullopt}, dir.path() / "q", {});
  backend->download(fileOf(got[0]), dir.path() / "after-unplug", {});
  EXPECT_EQ(fs::file_size(dir.path() / "q"), 7u);
}

TEST_F(MockBackendTest, QueuedErrorsAreUsedOnceInOrder) {
  auto backend = make();
  // An attempt on an unknown camera throws but is still counted, as the next check shows.
  EXPECT_EQ(thrown<TetherError>([&] { backend->connect(MockTetherBackend::makeCamera("mock", "other")); }),
            TetherError::notConnected());
  EXPECT_EQ(backend->connectCount(), 1);
  EXPECT_EQ(thrown<TetherError>([&] { backend->capture("mock-z9"); }), TetherError::notConnected());
  backend->setCaptureErrors({TetherError::cameraBusy(), TetherError::noCard()});
  backend->setConnectErrors({TetherError::inUseByAnotherApp()});
  // The missing session is found before the error queue is touched. cameraBusy is therefore still
  // first in the queue when the connected capture runs further down.
  EXPECT_EQ(thrown<TetherError>([&] { backend->capture("mock-z9"); }), TetherError::notConnected());
  EXPECT_EQ(thrown<TetherError>([&] { backend->connect(MockTetherBackend::makeCamera("mock", "mock-z9")); }),
            TetherError::inUseByAnotherApp());
  auto events = backend->connect(MockTetherBackend::makeCamera("mock", "mock-z9"));
  // Three attempts: the unknown camera, the queued error and the success.
  EXPECT_EQ(backend->connectCount(), 3);
  EXPECT_EQ(thrown<TetherError>([&] { backend->capture("mock-z9"); }), TetherError::cameraBusy());
  EXPECT_EQ(thrown<TetherError>([&] { backend->capture("mock-z9"); }), TetherError::noCard());
  backend->capture("mock-z9");
  // The captures that threw are not counted, in contrast to connects.
  EXPECT_EQ(backend->captureCount(), 1);
  backend->setDownloadErrors({TetherError::diskFull("x")});
  EXPECT_EQ(thrown<TetherError>([&] { backend->download({"mock-z9", "obj1", "n", 1, {}, {}}, dir.path() / "d", {}); }),
            TetherError::diskFull("x"));
  // A download that ends in a queued error leaves no name behind.
  EXPECT_TRUE(backend->downloadedNames().empty());

  // The link's answer while live view is on fails the capture and is still recorded.
  backend->nikon().setScript({.captureWhileLiveView = 0x2019});
  // Sent straight to the link, so live view is on there without a pump running, and the capture
  // that follows gets the scripted 0x2019.
  backend->nikon().send(PTP::Op::nikonStartLiveView, {});
  EXPECT_EQ(thrown<TetherError>([&] { backend->capture("mock-z9"); }), TetherError::cameraBusy());
  EXPECT_EQ(backend->captureCount(), 1);
  EXPECT_EQ(backend->nikon().ops().back(), (MockNikonLink::Op{PTP::Op::initiateCapture, 0x2019}));

  backend->setShotFactory([](std::int64_t) { return std::vector<MockFrame>{}; });
  // Live view has to end first, or the link would go on answering 0x2019 and the capture would
  // throw. The capture then counts although the factory returns no frames.
  backend->nikon().send(PTP::Op::nikonEndLiveView, {});
  backend->capture("mock-z9");
  EXPECT_EQ(backend->captureCount(), 2);
}

TEST_F(MockBackendTest, PropertyRulesAndTexts) {
  auto backend = make();
  EXPECT_EQ(thrown<TetherError>([&] { backend->properties("mock-z9"); }), TetherError::notConnected());
  auto events = backend->connect(MockTetherBackend::makeCamera("mock", "mock-z9"));
  const auto props = backend->properties("mock-z9");
  ASSERT_EQ(props.size(), 4u);
  EXPECT_EQ(props[1].current.display, "f/2.8");
  EXPECT_EQ(props[2].current.display, "1/250 s");
  EXPECT_EQ(props[3].current.display, "87%");
  backend->setProperty(TetherProperty::iso, 800, "mock-z9");
  EXPECT_EQ(backend->properties("mock-z9")[0].current.display, "ISO 800");
  // 500 is refused where 800 was accepted, because the value must be one the setting allows.
  // message() puts a general prefix before the reason, while the next check compares the error
  // itself.
  EXPECT_EQ(thrown<TetherError>([&] { backend->setProperty(TetherProperty::iso, 500, "mock-z9"); }).message(),
            "The camera rejected the setting: ISO does not allow that value");
  EXPECT_EQ(thrown<TetherError>([&] { backend->setProperty(TetherProperty::shutterSpeed, 80, "mock-z9"); }),
            TetherError::propertyRejected("Shutter is read-only"));
  // A setting missing from the camera's list is unsupported, which is a different error from a
  // listed one that rejects the write.
  EXPECT_EQ(thrown<TetherError>([&] { backend->setProperty(TetherProperty::exposureCompensation, 0, "mock-z9"); }),
            TetherError::unsupported("Exposure comp."));
  // Adding a camera under an existing ID puts its settings back to the defaults: ISO was set to
  // 800 above and reads 400 again.
  backend->addCamera(MockTetherBackend::makeCamera("mock", "mock-z9"));
  EXPECT_EQ(backend->properties("mock-z9")[0].current.raw, 400);
  backend->announcePropertiesChanged("mock-z9");
  // Drops Ready. The next event must be PropertiesChanged, so this also shows that neither the
  // accepted setProperty nor addCamera sent an event to this session.
  drain(events, 1);
  EXPECT_TRUE(std::holds_alternative<CameraEvent::PropertiesChanged>(events.next()->value));
}

TEST_F(MockBackendTest, DiscoveryOrderPresenceAndSessions) {
  auto backend = make(std::vector<TetherCamera>{MockTetherBackend::makeCamera("mock", "mock-z9"),
                                                MockTetherBackend::makeCamera("mock", "a-cam")});
  auto discovery = backend->discoveredCameras();
  // A new subscriber first gets the cameras already present, in order of ID and not in the order
  // they were passed to make().
  auto first = drain(discovery, 2);
  EXPECT_EQ(std::get<DiscoveryEvent::Added>(first[0].value).camera.id, "a-cam");
  EXPECT_EQ(std::get<DiscoveryEvent::Added>(first[1].value).camera.id, "mock-z9");
  backend->addCamera(MockTetherBackend::makeCamera("mock", "b-cam"));
  EXPECT_EQ(std::get<DiscoveryEvent::Added>(discovery.next()->value).camera.id, "b-cam");

  auto old = backend->connect(MockTetherBackend::makeCamera("mock", "a-cam"));
  auto events = backend->connect(MockTetherBackend::makeCamera("mock", "a-cam"));
  // Ready was queued before the second connect closed this stream, and it can still be read ahead
  // of the end.
  old.next();
  EXPECT_FALSE(old.next());  // the second connect ended the first stream
  EXPECT_TRUE(std::holds_alternative<CameraEvent::Ready>(events.next()->value));
  backend->unplug("a-cam", TetherError::cameraBusy());
  EXPECT_EQ(std::get<CameraEvent::Disconnected>(events.next()->value).error, TetherError::cameraBusy());
  EXPECT_FALSE(events.next());
  EXPECT_EQ(std::get<DiscoveryEvent::Removed>(discovery.next()->value).cameraID, "a-cam");
  // An ID is enough here because the backend remembers the camera after the unplug.
  backend->replug("a-cam");
  EXPECT_EQ(std::get<DiscoveryEvent::Added>(discovery.next()->value).camera.id, "a-cam");
  backend->connect(MockTetherBackend::makeCamera("mock", "a-cam"));
  backend->disconnect("a-cam");
  // Disconnecting an ID that has no session does not throw and still counts, which gives the 2
  // below.
  backend->disconnect("never");
  EXPECT_EQ(backend->disconnectCount(), 2);

  auto empty = make(std::vector<TetherCamera>{});
  auto none = empty->discoveredCameras();
  // Replugging an ID this backend has never had adds nothing, so the connect that follows is
  // refused.
  empty->replug("mock-z9");
  EXPECT_EQ(thrown<TetherError>([&] { empty->connect(MockTetherBackend::makeCamera("mock", "mock-z9")); }),
            TetherError::notConnected());
}

TEST_F(MockBackendTest, DownloadDelayLetsOthersInAndCancellationWritesNothing) {
  auto backend = make();
  auto events = backend->connect(MockTetherBackend::makeCamera("mock", "mock-z9"));
  backend->capture("mock-z9");
  drain(events, 1);
  const IncomingFile file = fileOf(*events.next());
  // This delay passes in real time: nothing advances the manual clock in this test, yet
  // slow.wait() returns.
  backend->setDownloadDelay(0.3);
  std::vector<double> progress;  // read after the task has ended
  // progress is a plain vector written by the task, so this atomic is what the test may read while
  // the download is still running.
  std::atomic<int> reports{0};
  Task slow([&] {
    backend->download(file, dir.path() / "slow", [&](double f) {
      progress.push_back(f);
      ++reports;
    });
  });
  // 50 ms falls well inside the 0.3 s delay, so no progress, not even 0.0, has been reported yet.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(reports, 0);
  backend->capture("mock-z9");  // runs while the download waits
  EXPECT_EQ(backend->captureCount(), 2);
  slow.wait();
  EXPECT_EQ(progress, (std::vector<double>{0.0, 1.0}));

  Task cancelled([&] {
    // Cancellation leaves download() as a Cancelled exception, which is caught here so that it
    // does not escape the task.
    try {
      backend->download(file, dir.path() / "cancelled", {});
    } catch (const Cancelled&) {
    }
  });
  std::this_thread::sleep_for(50ms);
  cancelled.cancel();
  cancelled.wait();
  EXPECT_FALSE(fs::exists(dir.path() / "cancelled"));
  // The one name comes from the slow download; the cancelled one added none.
  EXPECT_EQ(backend->downloadedNames().size(), 1u);
}

TEST_F(MockBackendTest, LiveViewRunsThePumpOverTheScriptedLink) {
  // Created before the backends and so destroyed after them, which keeps manual time moving while
  // they shut down.
  ClockDriver driver(clock);
  struct Case {
    const char* name;
    MockLiveViewScript script;
    std::optional<TetherError::Case> failure;  // none: frames arrive
  };
  const std::vector<Case> cases{
      {"frames", {}, std::nullopt},
      {"busy give-up", {.busyForever = true}, TetherError::Case::cameraBusy},
      {"bad frames", {.headerLengths = {64}, .truncatedFrames = {1, 2, 3, 4, 5}}, TetherError::Case::liveViewUnavailable},
      {"start refused", {.startResponse = 0xA004}, TetherError::Case::liveViewUnavailable},
  };
  for (const auto& c : cases) {
    // A new backend for each case keeps link state and scripts from carrying over.
    auto backend = make();
    backend->nikon().setScript(c.script);
    auto frames = backend->liveViewFrames("mock-z9");
    // Live view failures arrive as an exception from next(), not as an end of stream. In a failing
    // case, a normal return is therefore an error in itself.
    try {
      auto frame = frames.next();
      if (c.failure) {
        ADD_FAILURE() << c.name << ": a frame arrived";
      } else {
        ASSERT_TRUE(frame) << c.name;
        EXPECT_EQ(frame->headerLength, 64) << c.name;
        // The expected image is rebuilt from the frame's own sequence number, so the check holds
        // whichever frame arrives first.
        EXPECT_EQ(frame->jpeg, MockJPEG::make(160, 120, frame->sequence)) << c.name;
      }
    } catch (const TetherError& e) {
      EXPECT_TRUE(c.failure) << c.name << ": " << e.what();
      if (c.failure) {
        EXPECT_EQ(e.kase, *c.failure) << c.name << ": " << e.what();
      }
    }
    backend->stopLiveView("mock-z9");
    EXPECT_FALSE(backend->nikon().liveViewOn()) << c.name;
  }

  // One unexpected exit is restarted; the link's operations show the restart.
  auto backend = make();
  backend->nikon().setScript({.leaveLiveViewAfter = 2});
  auto frames = backend->liveViewFrames("mock-z9");
  // Four frames reach past the scripted exit, so the receiver must stay open across the restart.
  // The two start operations checked next are the first start and that one restart.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(frames.next());
  EXPECT_EQ(backend->nikon().opCount(PTP::Op::nikonStartLiveView), 2u);
  backend->disconnect("mock-z9");
  EXPECT_FALSE(backend->nikon().liveViewOn());
}

TEST_F(MockBackendTest, ServesTheTetherSession) {
  auto backend = make();
  auto log = std::make_shared<TetherLog>(dir.path() / "tether.log", 1'000'000);
  // With session name Studio and the counter starting at 1, this template gives Studio_0001, the
  // file name checked below; the camera's own DSC_0001 stays visible only in downloadedNames().
  TetherSettings settings{"Studio", dir.path() / "Studio", "{session}_{counter:4}", 1,
                          TetherSettings::PairPolicy::both, 0, 0};
  auto session = TetherSession::create({backend}, settings, clock, log);
  std::mutex m;
  std::vector<TetherEvent> seen;
  Task recorder([&] {
    while (auto e = session->events().next()) {
      std::lock_guard lock(m);
      seen.push_back(std::move(*e));
    }
  });
  // The pointer argument serves only to deduce T and is never dereferenced, so callers pass a
  // typed null. The lock is needed because the recorder appends to seen from its own thread.
  const auto count = [&]<class T>(T*) {
    std::lock_guard lock(m);
    return std::count_if(seen.begin(), seen.end(), [](const TetherEvent& e) { return std::holds_alternative<T>(e.value); });
  };
  const auto eventually = [](const std::function<bool()>& f) { return testing_support::pollUntil(f); };
  session->start();
  ASSERT_TRUE(eventually([&] { return session->knownCameras().size() == 1; }));
  session->connect("mock-z9");
  ASSERT_TRUE(eventually([&] { return session->connectedCamera().has_value(); }));
  session->captureNow();
  ASSERT_TRUE(eventually([&] { return count(static_cast<TetherEvent::FrameReceived*>(nullptr)) == 1; }));
  EXPECT_EQ(fs::file_size(dir.path() / "Studio" / "Studio_0001.NEF"), 2048u);
  EXPECT_EQ(backend->downloadedNames(), std::vector<std::string>{"DSC_0001.NEF"});

  backend->setCaptureErrors({TetherError::cameraBusy(), TetherError::noCard()});
  // The first try uses up cameraBusy and the retry meets noCard, which is thrown to the caller.
  // Neither counts, so the total stays 1.
  EXPECT_THROW(session->captureNow(), TetherError);  // busy is retried, no card is not
  EXPECT_EQ(backend->captureCount(), 1);
  backend->setCaptureErrors({TetherError::cameraBusy()});
  session->captureNow();
  EXPECT_EQ(backend->captureCount(), 2);
  ASSERT_TRUE(eventually([&] { return count(static_cast<TetherEvent::FrameReceived*>(nullptr)) == 2; }));

  backend->unplug("mock-z9");
  ASSERT_TRUE(eventually([&] { return !session->connectedCamera().has_value(); }));
  backend->replug("mock-z9");
  // The session connects again by itself once the camera returns; the test makes no second connect
  // call.
  ASSERT_TRUE(eventually([&] { return session->connectedCamera().has_value(); }));
  EXPECT_GE(backend->connectCount(), 2);
  // Shutdown has to come before the wait, since the recorder's loop runs until the event stream
  // ends.
  session->shutdown();
  recorder.wait();
}

}  // namespace
}  // namespace zelto
