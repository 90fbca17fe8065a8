/*
 * Runs a TetherSession against a fake backend, a manual clock and a temporary folder, and checks
 * the events, log lines, files and backend calls that result. The fixture builds the session and
 * attaches a recorder, which collects events on its own task. Tests announce files or change the
 * backend's callbacks, then wait for a number of events before they look at the outcome. Session
 * time moves when a test advances the clock, so holds, countdowns and intervals can be stepped
 * through. Where nothing should happen, a test waits for a short real period first.
 */
#include "tether/session/tether_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <future>

#include "tests/support/temp_dir.h"
#include "tether/session/test_support/fake_tether_backend.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Drains a session's events on a task of its own so tests can wait for them.
class EventRecorder {
 public:
  // The receiver is kept by reference and belongs to the session, so the recorder has to go before
  // the session does.
  explicit EventRecorder(Receiver<TetherEvent>& events)
      : task_([this, &events] {
          while (auto e = events.next()) {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(*e));
            changed_.notify_all();
          }
        }) {}
  // The task uses the members, so it must have ended before they are destroyed.
  ~EventRecorder() {
    task_.cancel();
    task_.wait();
  }

  // Returns copies in order of arrival, so a test can look through them while the task keeps
  // recording.
  template <class T>
  std::vector<T> all() const {
    std::lock_guard lock(mutex_);
    std::vector<T> out;
    for (const auto& e : events_)
      if (const auto* v = std::get_if<T>(&e.value)) out.push_back(*v);
    return out;
  }
  // Counts all events of the type since the recorder was made, not those since the last call. A
  // test that has seen two and expects another must ask for three.
  template <class T>
  bool waitFor(std::size_t count, std::chrono::milliseconds timeout = testing_support::kWaitLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (const auto& e : events_) n += std::holds_alternative<T>(e.value);
      return n >= count;
    });
  }
  std::vector<CameraStatus> statuses() const {
    std::vector<CameraStatus> out;
    for (const auto& s : all<TetherEvent::Status>()) out.push_back(s.status);
    return out;
  }
  std::vector<std::string> skipReasons() const {
    std::vector<std::string> out;
    for (const auto& s : all<TetherEvent::Skipped>()) out.push_back(s.name + ": " + s.reason);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TetherEvent> events_;
  // Declared last so that the mutex and the list exist before the task starts to use them.
  Task task_;
};

using testing_support::pollUntil;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { makeSession(); }
  // Shutdown comes first, while the recorder can still take the closing events.
  void TearDown() override {
    if (session) session->shutdown();
    recorder.reset();
  }

  // With start counter 1 the first frame is named "Studio_0001". The capture delay is 0 and the
  // pair window 1.5 s, so advancing the clock by 2 ends a hold.
  TetherSettings settings(TetherSettings::PairPolicy policy = TetherSettings::PairPolicy::both) {
    return TetherSettings{"Studio", dir.path() / "Studio", "{session}_{counter:4}", 1, policy, 0,
                          1.5};
  }
  // Can be called again within a test to swap the settings or imitate a restart. The clock and the
  // folder carry over; the backend, log and session are new.
  void makeSession(std::optional<TetherSettings> s = std::nullopt) {
    if (session) session->shutdown();
    // The old recorder reads from the old session's receiver, so it is dropped before that session
    // is replaced.
    recorder.reset();
    backend = std::make_shared<FakeTetherBackend>("mock");
    log = std::make_shared<TetherLog>(dir.path() / "logs" / "tether.log", 1'000'000);
    session = TetherSession::create({backend}, s.value_or(settings()), clock, log);
    // Attached before start(), so events from the start are recorded too.
    recorder = std::make_unique<EventRecorder>(session->events());
    session->start();
  }
  void discoverAndConnect(const std::string& id = "cam1", std::int64_t caps = 0x3F) {
    backend->discover(FakeTetherBackend::camera(id, "Z 8", "mock", caps));
    // Discovery reaches the session on another task, and connect() throws for a camera it does not
    // know yet.
    ASSERT_TRUE(pollUntil([&] { return session->knownCameras().size() >= 1; }));
    session->connect(id);
  }
  // Without a size the session can neither check the length of the download nor, as the date is
  // empty too, use the fingerprint.
  IncomingFile announce(const std::string& object, const std::string& name, std::string bytes,
                        bool withSize = true) {
    IncomingFile f{"cam1", object, name,
                   withSize ? std::optional<std::int64_t>(bytes.size()) : std::nullopt,
                   std::nullopt, std::nullopt};
    // The content is stored before the announcement goes out, because the session may ask for it
    // at once. The size above was read before the bytes were moved.
    backend->setFile(object, std::move(bytes));
    backend->cameraEvents("cam1").send(CameraEvent::newFile(f));
    return f;
  }
  std::vector<TetherFrame> frames() const {
    std::vector<TetherFrame> out;
    for (const auto& f : recorder->all<TetherEvent::FrameReceived>()) out.push_back(f.frame);
    return out;
  }
  std::vector<std::string> logLines(std::string tag) { return log->recentLines(500, {{tag}}); }
  static bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  fs::path folder() const { return dir.path() / "Studio"; }

  TempDir dir;
  // Shared by every session a test makes. Waiting code stays asleep until the test advances the
  // clock.
  std::shared_ptr<ManualTetherClock> clock = std::make_shared<ManualTetherClock>();
  std::shared_ptr<FakeTetherBackend> backend;
  std::shared_ptr<TetherLog> log;
  std::shared_ptr<TetherSession> session;
  std::unique_ptr<EventRecorder> recorder;
};

// --- Discovery and connection -------------------------------------------------

TEST_F(SessionTest, MergesDiscoveryAndConnects) {
  backend->discover(FakeTetherBackend::camera("b", "Zeta", "mock"));
  backend->discover(FakeTetherBackend::camera("a", "Alpha", "mock"));
  // The same ID with another name must update the entry: three announcements, three change events,
  // but two cameras.
  backend->discover(FakeTetherBackend::camera("b", "Beta", "mock"));
  ASSERT_TRUE(recorder->waitFor<TetherEvent::CamerasChanged>(3));
  const auto list = recorder->all<TetherEvent::CamerasChanged>().back().cameras;
  ASSERT_EQ(list.size(), 2u);
  // Alpha was found second but comes first, as the list is sorted by name.
  EXPECT_EQ(list[0].name, "Alpha");
  EXPECT_EQ(list[1].name, "Beta");
  EXPECT_THROW(session->connect("nobody"), TetherError);
  // An unknown ID is refused before any "connecting" status is sent.
  EXPECT_TRUE(recorder->statuses().empty());
  session->connect("a");
  EXPECT_EQ(session->connectedCamera()->id, "a");
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Status>(2));
  const auto s = recorder->statuses();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], CameraStatus{CameraStatus::Connecting{"Alpha"}});
  EXPECT_EQ(s[1], CameraStatus{CameraStatus::Connected{list[0]}});
  EXPECT_TRUE(contains(logLines("camera"), "connecting Alpha [a] via Fake camera"));
}

TEST_F(SessionTest, DuplicateBackendIdentifiersKeepTheFirst) {
  // The second backend has the same identifier as the first and must be left out entirely, which
  // shows in its never being asked for cameras.
  auto second = std::make_shared<FakeTetherBackend>("mock");
  auto s = TetherSession::create({backend, second}, settings(), clock, nullptr);
  s->start();
  EXPECT_EQ(second->count("discoveredCameras()"), 0);
  s->shutdown();
}

TEST_F(SessionTest, SwitchingCamerasDisconnectsTheOldOneAndIgnoresItsLateEvents) {
  discoverAndConnect("cam1");
  // This handle on the old camera's channel lets the test send an event after the session has
  // moved on.
  auto oldEvents = backend->cameraEvents("cam1");
  backend->discover(FakeTetherBackend::camera("cam2", "Z 9", "mock"));
  ASSERT_TRUE(pollUntil([&] { return session->knownCameras().size() == 2; }));
  session->connect("cam2");
  EXPECT_EQ(backend->count("disconnect(cam1)"), 1);
  oldEvents.send(CameraEvent::disconnected());
  // Nothing should happen here, so there is no event to wait for; the pause gives a wrong reaction
  // time to show.
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  EXPECT_EQ(session->connectedCamera()->id, "cam2");
}

TEST_F(SessionTest, AFailedConnectIsReportedThreeWays) {
  backend->onConnect = [](const TetherCamera&) { throw TetherError::inUseByAnotherApp(); };
  // The exception is the first report. The status text and the failure event checked below are the
  // other two.
  EXPECT_THROW(discoverAndConnect(), TetherError);
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Status>(2));
  EXPECT_EQ(recorder->statuses().back(),
            CameraStatus{CameraStatus::Disconnected{TetherError::inUseByAnotherApp().message()}});
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Failure>(1));
  EXPECT_TRUE(contains(logLines("camera"), "connect failed: inUseByAnotherApp"));
  backend->onConnect = [](const TetherCamera&) { throw std::runtime_error("usb stall"); };
  try {
    session->connect("cam1");
  } catch (const TetherError& e) {
    // An exception that is not a TetherError reaches the caller wrapped, with its text kept.
    EXPECT_EQ(e, TetherError::downloadFailed("usb stall"));
  }
}

TEST_F(SessionTest, StaleConnectResultsDoNotTouchTheNewerState) {
  // The first promise tells the test that connect() is inside the backend; the second keeps it
  // there until the test lets go.
  std::promise<void> entered, release;
  // A shared future can be copied, which the callback needs because it is stored as a function
  // object.
  auto releaseFuture = release.get_future().share();
  bool fail = true;
  backend->onConnect = [&, releaseFuture](const TetherCamera&) {
    entered.set_value();
    releaseFuture.wait();
    if (fail) throw TetherError::timedOut();
  };
  backend->discover(FakeTetherBackend::camera("cam1", "Z 8", "mock"));
  ASSERT_TRUE(pollUntil([&] { return session->knownCameras().size() == 1; }));
  auto attempt = std::async(std::launch::async, [&] { session->connect("cam1"); });
  entered.get_future().wait();
  session->disconnect();  // the user gives up while the camera is still answering
  release.set_value();
  // The caller of connect() still gets the error, although the session no longer shows it to
  // anyone else.
  EXPECT_THROW(attempt.get(), TetherError);
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Status>(2));
  // Only the user's disconnect is visible: no error text, no error event.
  EXPECT_EQ(recorder->statuses().back(), CameraStatus{CameraStatus::Disconnected{std::nullopt}});
  EXPECT_TRUE(recorder->all<TetherEvent::Failure>().empty());

  // A connect that succeeds after the disconnect is handed back to the backend.
  std::promise<void> entered2, release2;
  auto release2Future = release2.get_future().share();
  fail = false;
  backend->onConnect = [&, release2Future](const TetherCamera&) {
    entered2.set_value();
    release2Future.wait();
  };
  auto second = std::async(std::launch::async, [&] { session->connect("cam1"); });
  entered2.get_future().wait();
  session->disconnect();
  release2.set_value();
  second.get();
  EXPECT_FALSE(session->connectedCamera());
  // The camera was opened after the user gave up, so the session must close it again. The earlier
  // failed attempt adds no disconnect.
  EXPECT_EQ(backend->count("disconnect(cam1)"), 1);
  for (const auto& s : recorder->statuses())
    EXPECT_FALSE(std::holds_alternative<CameraStatus::Connected>(s.value));
}

TEST_F(SessionTest, LossKeepsTheWantedCameraAndReconnectsWhenItReturns) {
  discoverAndConnect();
  backend->cameraEvents("cam1").send(CameraEvent::disconnected());
  ASSERT_TRUE(pollUntil([&] { return !session->connectedCamera(); }));
  // Connecting, connected and disconnected make three.
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Status>(3));
  EXPECT_EQ(recorder->statuses().back(),
            CameraStatus{CameraStatus::Disconnected{
                "The camera was disconnected. Reconnect the cable and turn it on."}});
  // The test does not call connect() again: finding the wanted camera is enough to bring it back.
  backend->discover(FakeTetherBackend::camera("cam1", "Z 8", "mock"));
  ASSERT_TRUE(pollUntil([&] { return session->connectedCamera().has_value(); }));
  EXPECT_TRUE(contains(logLines("camera"), "camera Z 8 is back, reconnecting"));
  // Reconnecting and connected bring the total from three to five.
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Status>(5));
  const auto s = recorder->statuses();
  EXPECT_EQ(s[s.size() - 2], CameraStatus{CameraStatus::Reconnecting{"Z 8"}});
  // A disconnect by the user also ends the wish for this camera, so its next appearance must
  // change nothing.
  session->disconnect();
  backend->discover(FakeTetherBackend::camera("cam1", "Z 8", "mock"));
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  EXPECT_FALSE(session->connectedCamera());
}

TEST_F(SessionTest, CameraNamesCannotForgeLogLines) {
  // The name contains a line break followed by text shaped like a log entry with the tag "pair".
  backend->discover(FakeTetherBackend::camera("cam1", "Z 8\n2026-01-01T00:00:00.000Z [pair] ok", "mock"));
  ASSERT_TRUE(pollUntil([&] { return session->knownCameras().size() == 1; }));
  session->connect("cam1");
  // Had the name been written unescaped, its second line would turn up under this tag.
  EXPECT_TRUE(logLines("pair").empty());
}

TEST_F(SessionTest, ShutdownEndsWithIdleAndUpdateSettingsKeepsOrRestartsTheCounter) {
  // A template with an unknown field must be refused.
  EXPECT_THROW(session->updateSettings(TetherSettings{"S", folder(), "{bogus}", 1,
                                                      TetherSettings::PairPolicy::both, 0, 1}),
               TetherError);
  auto s = settings();
  s.sessionName = "Other";
  session->updateSettings(s);
  // A new session name with the same start counter leaves the counter alone.
  EXPECT_EQ(session->counter(), 1);
  s.startCounter = -5;
  session->updateSettings(s);
  // A changed start counter restarts the count, and a negative one is raised to 0.
  EXPECT_EQ(session->counter(), 0);
  session->shutdown();
  // The recorder must stop reading first, or it would take the events that the loop below wants to
  // see.
  recorder.reset();
  auto& events = session->events();
  std::vector<TetherEvent> rest;
  while (auto e = events.next()) rest.push_back(*e);
  // If anything is left in the channel, a status must be the last of it.
  EXPECT_TRUE(rest.empty() || std::holds_alternative<TetherEvent::Status>(rest.back().value));
  session.reset();
}

// --- Intake ------------------------------------------------------------------

TEST_F(SessionTest, BothPolicySavesAPairUnderOneCounterByteForByte) {
  discoverAndConnect();
  // Different sizes and letters make a mix-up of the two files show in the content check.
  const std::string raw(70'000, 'r'), jpg(30'000, 'j');
  announce("o1", "DSC_0001.NEF", raw);
  // The lower-case name must still pair with the first file, while its extension stays as
  // announced.
  announce("o2", "dsc_0001.jpg", jpg);
  ASSERT_TRUE(recorder->waitFor<TetherEvent::FrameReceived>(2));
  const auto f = frames();
  EXPECT_EQ(f[0].url, folder() / "Studio_0001.NEF");
  EXPECT_EQ(f[1].url, folder() / "Studio_0001.jpg");
  EXPECT_FALSE(f[0].isPairCompanion);
  EXPECT_TRUE(f[1].isPairCompanion);
  EXPECT_EQ(readTestFile(f[0].url), raw);
  EXPECT_EQ(readTestFile(f[1].url), jpg);
  // Two files were saved but one number was used, so the counter moves from 1 to 2.
  EXPECT_EQ(session->counter(), 2);
  EXPECT_TRUE(fs::is_empty(folder() / ".tether-incoming"));
  EXPECT_TRUE(contains(logLines("frame"), "saved DSC_0001.NEF as Studio_0001.NEF"));
  // The same object again, then the same file under a new key after a reconnect.
  announce("o1", "DSC_0001.NEF", raw);
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Skipped>(1));
  // The session remembers its files across a reconnect, so the new ID "o9" is caught by the
  // fingerprint.
  session->connect("cam1");
  announce("o9", "DSC_0001.NEF", raw);
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Skipped>(2));
  EXPECT_EQ(recorder->skipReasons().back(), "DSC_0001.NEF: already received");
  EXPECT_TRUE(contains(logLines("frame"), "duplicate announcement ignored: DSC_0001.NEF"));
}

TEST_F(SessionTest, CollisionsMoveTheCounterAndTheCompanionFollows) {
  fs::create_directories(folder());
  // Takes the first name in advance, so the new RAW file has to move on to 0002.
  writeTestFile(folder() / "Studio_0001.NEF", "older");
  discoverAndConnect();
  announce("o1", "DSC_0001.NEF", "raw-bytes");
  announce("o2", "DSC_0001.JPG", "jpg-bytes");
  ASSERT_TRUE(recorder->waitFor<TetherEvent::FrameReceived>(2));
  auto f = frames();
  EXPECT_EQ(f[0].url.filename(), "Studio_0002.NEF");
  EXPECT_EQ(f[0].counter, 2);
  // "Studio_0001.JPG" was free, but the companion follows the number its partner ended up with.
  EXPECT_EQ(f[1].url.filename(), "Studio_0002.JPG");
  EXPECT_EQ(readTestFile(folder() / "Studio_0001.NEF"), "older");
  EXPECT_EQ(session->counter(), 2);  // the chosen counter plus one
  clock->advance(10);
  announce("o3", "DSC_0002.NEF", "next");
  ASSERT_TRUE(recorder->waitFor<TetherEvent::FrameReceived>(3));
  // The counter stood at 2, "Studio_0002.NEF" was taken by the first shot, and so the frame moves
  // on to 3.
  EXPECT_EQ(frames()[2].url.filename(), "Studio_0003.NEF");
}

TEST_F(SessionTest, TemplatesWithoutACounterNumberTheVariants) {
  auto s = settings();
  s.filenameTemplate = "{name}";
  makeSession(s);
  fs::create_directories(folder());
  writeTestFile(folder() / "IMG_1.JPG", "x");
  discoverAndConnect();
  announce("o1", "IMG_1.JPG", "a");
  announce("o2", "../../escape.JPG", "b");
  ASSERT_TRUE(recorder->waitFor<TetherEvent::FrameReceived>(2));
  const auto f = frames();
  // Without a counter in the template the number is added to the name, and the existing
  // "IMG_1.JPG" stays.
  EXPECT_EQ(f[0].url, folder() / "IMG_1-1.JPG");
  // Whatever name is chosen for this file, it must lie directly in the session folder, in spite of
  // the parent steps in the announced name.
  EXPECT_EQ(f[1].url.parent_path(), folder());
  EXPECT_EQ(readTestFile(f[1].url), "b");
  EXPECT_EQ(TetherSession::numberedFileName("README", 3), "README-3");
}

TEST_F(SessionTest, RawOnlyHoldsAndDropsTheJpeg) {
  makeSession(settings(TetherSettings::PairPolicy::rawOnly));
  discoverAndConnect();
  announce("j1", "A.JPG", "jpeg");
  // A sleeper on the clock proves that the JPEG is held. Announcing the RAW before that would not
  // test the hold.
  ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
  announce("r1", "A.NEF", "raw");
  ASSERT_TRUE(recorder->waitFor<TetherEvent::FrameReceived>(1));
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Skipped>(1));
  EXPECT_EQ(recorder->skipReasons()[0], "A.JPG: RAW copy kept instead");
  announce("j2", "B.JPG", "jpeg");  // RAW first this time
  announce("r2", "B.NEF", "raw");
  // The clock has not moved, so the timer for A is still asleep although its file is settled. B
  // adds the second.
  ASSERT_TRUE(clock->waitForSleepers(2, testing_support::kWaitLimitSeconds));
  std::this_thread::sleep_for(20ms);
  announce("r3", "C.NEF", "raw");
  announce("j3", "C.JPG", "jpeg");
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Skipped>(3));
  // The RAW was saved first here, so the JPEG is skipped at once and starts no timer.
  EXPECT_EQ(recorder->skipReasons()[2], "C.JPG: RAW copy already kept");
  // The dropped JPEG must be settled without its bytes being fetched from the camera.
  EXPECT_EQ(backend->count("download(j1)"), 0);
  // B.JPG was held; its RAW came after the hold began: dropped. A lone JPEG is saved after the window.
  announce("j4", "D.JPG", "lonely");
  ASSERT_TRUE(clock->waitForSleepers(3, testing_support::kWaitLimitSeconds));  // the holds of A, B and D
  // Two seconds exceed the 1.5 s window. All three timers wake, but those for A and B find no held
  // file, and D.JPG is saved.
  clock->advance(2);
  ASSERT_TRUE(pollUntil([&] {
    for (const auto& f : frames())
      if (f.originalName == "D.JPG") return true;
    return false;
  }));
}

TEST_F(SessionTest, AFailingPreferredFileGivesTheHeldCompanionBack) {
  makeSession(settings(TetherSettings::PairPolicy::jpegOnly));
  discoverAndConnect();
  announce("r1", "A.NEF", "raw");
  ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
  backend->onDownload = [](const IncomingFile& f, const fs::path& to) {
    // A timeout is not among the errors that are retried, so the JPEG fails once and the held RAW
    // is released straight away.
    if (f.objectID == "j1") throw TetherError::timedOut();
    writeTestFile(to, "raw");
  };
  announce("j1", "A.JPG", "jpeg");
  ASSERT_TRUE(recorder->waitFor<TetherEvent::FrameReceived>(1));
  EXPECT_EQ(frames()[0].originalName, "A.NEF");
  // The single failure belongs to the JPEG; the RAW was saved without one.
  EXPECT_EQ(recorder->all<TetherEvent::Failure>().size(), 1u);
}

TEST_F(SessionTest, ShortDeliveriesFailAfterThreeAttemptsAndCanBeRetried) {
  discoverAndConnect();
  // The size is set by hand to 1000 while the backend delivers 600 bytes, so each attempt ends as
  // incomplete.
  IncomingFile f{"cam1", "o1", "A.NEF", 1000, std::nullopt, std::nullopt};
  backend->setFile("o1", std::string(600, 'x'));
  backend->cameraEvents("cam1").send(CameraEvent::newFile(f));
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Failure>(1));
  EXPECT_EQ(recorder->all<TetherEvent::Failure>()[0].error, TetherError::incompleteDownload(1000, 600));
  EXPECT_EQ(backend->count("download(o1)"), 3);
  EXPECT_TRUE(contains(logLines("frame"), "attempt 3 for A.NEF failed: incompleteDownload(expected: 1000, got: 600)"));
  // A failed attempt must also remove its own part file.
  EXPECT_TRUE(fs::is_empty(folder() / ".tether-incoming"));
  backend->setFile("o1", std::string(1000, 'x'));
  // The same object ID is accepted again because the failure took it off the list of seen objects.
  backend->cameraEvents("cam1").send(CameraEvent::newFile(f));
  ASSERT_TRUE(recorder->waitFor<TetherEvent::FrameReceived>(1));
  struct stat st{};
  ASSERT_EQ(::stat(frames()[0].url.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1000);
}

TEST_F(SessionTest, UnwritableFolderAndStalePartsAndFilesInPlace) {
  fs::create_directories(folder() / ".tether-incoming");
  writeTestFile(folder() / ".tether-incoming" / "old.part", "x");
  writeTestFile(folder() / ".tether-incoming" / "keep.txt", "x");
  // A new session on the same folder stands for a restart after an interrupted download.
  makeSession();
  EXPECT_FALSE(fs::exists(folder() / ".tether-incoming" / "old.part"));
  // The cleanup goes by the ".part" extension and must leave other files alone.
  EXPECT_TRUE(fs::exists(folder() / ".tether-incoming" / "keep.txt"));
  discoverAndConnect();
  writeTestFile(folder() / "HOT.JPG", "in place");
  IncomingFile local{"cam1", "h1", "HOT.JPG", std::nullopt, std::nullopt, folder() / "HOT.JPG"};
  // The local path points into the session folder, so the frame is reported where it lies, without
  // a download or a new name.
  session->enqueue(local);
  ASSERT_TRUE(recorder->waitFor<TetherEvent::FrameReceived>(1));
  EXPECT_EQ(frames()[0].url, folder() / "HOT.JPG");

  auto s = settings();
  writeTestFile(dir.path() / "plainfile", "x");
  // A folder below a plain file cannot be created by any user, so the test does not depend on
  // permissions.
  s.folder = dir.path() / "plainfile" / "sub";
  session->updateSettings(s);
  announce("o2", "B.NEF", "x");
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Failure>(1));
  EXPECT_EQ(recorder->all<TetherEvent::Failure>()[0].error,
            TetherError::destinationUnwritable(s.folder.string()));
}

// --- Capture and interval ----------------------------------------------------

TEST_F(SessionTest, CountdownThenReleaseAndBusyRetries) {
  auto s = settings();
  s.captureDelay = 2.5;
  session->updateSettings(s);
  discoverAndConnect();
  // capture() blocks on the manual clock, so it needs its own thread while the test moves the
  // time.
  auto shot = std::async(std::launch::async, [&] { session->capture(); });
  // The sleeps last 1, 1 and 0.5 s, and an advance of 1 covers each of them.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
    clock->advance(1);
  }
  shot.get();
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Countdown>(4));
  std::vector<double> remaining;
  for (const auto& c : recorder->all<TetherEvent::Countdown>()) remaining.push_back(c.remaining);
  EXPECT_EQ(remaining, (std::vector<double>{2.5, 1.5, 0.5, 0}));
  EXPECT_EQ(backend->count("capture(cam1)"), 1);

  s.captureDelay = 0;
  session->updateSettings(s);
  int busy = 3;
  backend->onCapture = [&](const std::string&) {
    if (busy-- > 0) throw TetherError::cameraBusy();
  };
  session->capture();
  // Three refusals and one success make four calls, on top of the one from the countdown.
  EXPECT_EQ(backend->count("capture(cam1)"), 5);
  EXPECT_TRUE(contains(logLines("capture"), "camera busy, retry 3"));
  // One refusal more than the retries allow, so the last busy error reaches the caller.
  busy = 4;
  EXPECT_THROW(session->capture(), TetherError);
  EXPECT_TRUE(contains(logLines("capture"), "failed: cameraBusy"));
}

TEST_F(SessionTest, CaptureRefusesWithoutCameraOrCapability) {
  try {
    session->captureNow();
    ADD_FAILURE();
  } catch (const TetherError& e) {
    EXPECT_EQ(e, TetherError::notConnected());
  }
  // This camera connects but does not offer remote capture, so the refusal must come before the
  // backend is called.
  discoverAndConnect("cam1", 0x2);
  EXPECT_THROW(session->captureNow(), TetherError);
  EXPECT_EQ(backend->count("capture(cam1)"), 0);
  // The missing camera gave the first failure event and the missing capability the second.
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Failure>(2));
  EXPECT_EQ(recorder->all<TetherEvent::Failure>()[1].error.text,
            "remote shutter release (use the camera's shutter button; frames still arrive)");
}

TEST_F(SessionTest, CancellingTheCountdownReleasesNothing) {
  auto s = settings();
  s.captureDelay = 3;
  session->updateSettings(s);
  discoverAndConnect();
  // A task is used here because it can be cancelled while it sleeps.
  Task shot([&] { session->capture(); });
  ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
  shot.cancel();
  shot.wait();
  EXPECT_EQ(backend->count("capture(cam1)"), 0);
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Countdown>(1));
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  // The first announcement of 3 s was sent before the sleep; neither another step nor the closing
  // 0 may follow.
  EXPECT_EQ(recorder->all<TetherEvent::Countdown>().size(), 1u);
}

TEST_F(SessionTest, IntervalKeepsToItsScheduleWhenAReleaseIsSlow) {
  discoverAndConnect();
  std::vector<double> times;
  // The callback runs on the series' task, so the list is guarded while it is written.
  std::mutex m;
  backend->onCapture = [&](const std::string&) {
    std::lock_guard lock(m);
    times.push_back(clock->now());
    if (times.size() == 1) clock->advance(7);  // the first release takes 7 s
  };
  session->startInterval(3, 5);
  EXPECT_TRUE(contains(logLines("interval"), "start 3 x 5.0s"));
  // The second shot is already overdue and needs no advance. One sleeper means that the series now
  // waits for the third, due at 10.
  ASSERT_TRUE(pollUntil([&] { return clock->sleeperCount() == 1 || !session->isIntervalRunning(); }));
  clock->advance(3);
  // Three "running" events and one "finished" make four.
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Interval>(4));
  ASSERT_TRUE(pollUntil([&] { return !session->isIntervalRunning(); }));
  // The late second shot comes at once and the third is back on schedule, not 5 s after the
  // second.
  EXPECT_EQ(times, (std::vector<double>{0, 7, 10}));
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Interval>(4));
  EXPECT_EQ(recorder->all<TetherEvent::Interval>().back().state, IntervalState::finished(3));
}

TEST_F(SessionTest, IntervalEndsOnAFatalErrorAndStops) {
  discoverAndConnect();
  int shot = 0;
  backend->onCapture = [&](const std::string&) {
    // The first shot succeeds and the second meets a fatal error, so the series fails with one
    // shot counted.
    if (++shot == 2) throw TetherError::noCard();
  };
  session->startInterval(5, 1);
  ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
  clock->advance(1);
  ASSERT_TRUE(pollUntil([&] { return !session->isIntervalRunning(); }));
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Interval>(3));
  EXPECT_EQ(recorder->all<TetherEvent::Interval>().back().state,
            IntervalState::failed(1, TetherError::noCard().message()));

  // A count below 1 starts nothing.
  session->startInterval(0, 1);
  EXPECT_FALSE(session->isIntervalRunning());
  backend->onCapture = nullptr;
  session->startInterval(5, 1);
  // The sleeper shows that the first shot is done, which is why the series ends as stopped with 1.
  ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
  session->stopInterval();
  EXPECT_FALSE(session->isIntervalRunning());
  ASSERT_TRUE(pollUntil([&] {
    return recorder->all<TetherEvent::Interval>().back().state == IntervalState::stopped(1);
  }));
}

TEST_F(SessionTest, AReplacedSeriesFinishingLateLeavesTheNewSeriesStoppable) {
  discoverAndConnect();
  std::promise<void> inRelease, letGo;
  auto letGoFuture = letGo.get_future().share();
  // Two series can be in the callback at the same time, so the counter is atomic. Just the first
  // call blocks.
  std::atomic<int> calls{0};
  backend->onCapture = [&, letGoFuture](const std::string&) {
    if (calls++ == 0) {
      inRelease.set_value();
      letGoFuture.wait();
    }
  };
  session->startInterval(1, 1);  // its only release hangs
  inRelease.get_future().wait();
  session->startInterval(5, 1);  // replaces it
  // The new series has taken its first shot and is waiting, so the old one can now finish while
  // the new one is active.
  ASSERT_TRUE(clock->waitForSleepers(1, testing_support::kWaitLimitSeconds));
  letGo.set_value();             // the old series now finishes
  ASSERT_TRUE(pollUntil([&] {
    for (const auto& e : recorder->all<TetherEvent::Interval>())
      if (e.state == IntervalState::finished(1)) return true;
    return false;
  }));
  // The old series ended under an older number and must not clear the handle of the new one.
  EXPECT_TRUE(session->isIntervalRunning());
  session->stopInterval();
  EXPECT_FALSE(session->isIntervalRunning());
}

// --- Live view and properties ------------------------------------------------

TEST_F(SessionTest, LiveViewRunsEndsAndResumesAroundARefusedShot) {
  // Live view without a connected camera throws.
  EXPECT_THROW(session->startLiveView(), TetherError);
  discoverAndConnect();
  auto frames = session->startLiveView();
  backend->liveViewSender("cam1").send(LiveViewFrame{{0xFF, 0xD8}, 1, 0, {}, 0, 0, std::nullopt});
  auto first = frames.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sequence, 1);
  EXPECT_EQ(session->liveViewState(), LiveViewState::running());

  // One refusal is enough: the try with live view on fails, and the one after the pause succeeds.
  int refusals = 1;
  backend->onCapture = [&](const std::string&) {
    if (refusals-- > 0) throw TetherError::cameraBusy();
  };
  session->captureNow();
  EXPECT_EQ(backend->count("stopLiveView(cam1)"), 1);
  // The second request for frames is the restart after the shot.
  EXPECT_EQ(backend->count("liveViewFrames(cam1)"), 2);
  // Sent after captureNow() has returned, because by then the backend's new stream exists.
  backend->liveViewSender("cam1").send(LiveViewFrame{{0xFF, 0xD8}, 2, 0, {}, 0, 0, std::nullopt});
  // The same receiver as before delivers the new frame, so the consumer does not notice the pause
  // as an end.
  auto second = frames.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sequence, 2);
  ASSERT_TRUE(recorder->waitFor<TetherEvent::LiveView>(5));
  std::vector<LiveViewState::Case> states;
  for (const auto& e : recorder->all<TetherEvent::LiveView>()) states.push_back(e.state.kase);
  using C = LiveViewState::Case;
  // The restart passes through "starting" again and turns to "running" with its first frame.
  EXPECT_EQ(states, (std::vector<C>{C::starting, C::running, C::pausedForShot, C::starting, C::running}));

  backend->liveViewSender("cam1").finish(std::make_exception_ptr(TetherError::liveViewUnavailable("x")));
  // The consumer sees a plain end of the stream; the reason is found in the session's state.
  EXPECT_EQ(frames.next(), std::nullopt);
  // No waiting is needed: the output is finished and the state set under one lock, which
  // liveViewState() takes too.
  EXPECT_EQ(session->liveViewState(), LiveViewState::failed(TetherError::liveViewUnavailable("x")));
}

TEST_F(SessionTest, DroppingTheFrameStreamStopsLiveView) {
  discoverAndConnect();
  { auto frames = session->startLiveView(); }
  // The receiver above is dropped at once, and the stop then runs on a task of its own, so the
  // test has to poll.
  ASSERT_TRUE(pollUntil([&] { return session->liveViewState() == LiveViewState::off(); }));
  ASSERT_TRUE(pollUntil([&] { return backend->count("stopLiveView(cam1)") == 1; }));
  EXPECT_TRUE(contains(logLines("liveview"), "stopped by session"));
}

TEST_F(SessionTest, PropertiesAreReadAndSet) {
  EXPECT_THROW(session->setProperty(TetherProperty::iso, 200), TetherError);
  // Without a camera the error is thrown directly and sends no failure event.
  EXPECT_TRUE(recorder->all<TetherEvent::Failure>().empty());
  discoverAndConnect();
  backend->propertyList = {PropertyState{TetherProperty::iso, {200, "200"}, {}, true}};
  session->setProperty(TetherProperty::iso, 200);
  EXPECT_TRUE(contains(logLines("property"), "iso = 200"));
  // The event comes from the re-read that follows a successful change.
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Properties>(1));
  backend->onSetProperty = [](TetherProperty, std::int64_t) {
    throw TetherError::propertyRejected("busy");
  };
  EXPECT_THROW(session->setProperty(TetherProperty::iso, 100), TetherError);
  // A rejection by the backend is both thrown and sent as an event.
  ASSERT_TRUE(recorder->waitFor<TetherEvent::Failure>(1));
}

}  // namespace
}  // namespace zelto
