// The plain rules of the notices and telemetry, the scroll-frame monitor,
// the onboarding model with its welcome trigger, the telemetry centre's
// timing rules and files, and the consent prompt's triggers.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <fstream>

#include "app/library/library_model_test_support.h"
#include "app/onboarding/consent_presenter.h"
#include "app/onboarding/notice_texts.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/scroll_frame_monitor.h"
#include "app/onboarding/telemetry_center.h"
#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "platform/net/test_support/local_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"

namespace zelto {
namespace {

using testing_support::settle;
using testing_support::waitUntil;

// A counter that was never incremented is absent from the snapshot and reads as 0 here, so a test
// expecting 0 also passes when the name is misspelt.
std::int64_t counter(PerfRecorder& r, const std::string& name) {
  auto counters = r.snapshot(false).counters;
  return counters.contains(name) ? counters.at(name) : 0;
}

// Returns the count of the first metric with this name; without a tag, any tag matches, and counts
// of several tags are not summed.
std::int64_t metricCount(PerfRecorder& r, const std::string& name, std::optional<std::string> tag = std::nullopt) {
  for (const MetricSummary& m : r.snapshot(false).metrics) {
    if (m.name == name && (!tag || m.tag == tag)) return m.count;
  }
  return 0;
}

// Covers the singular and plural of each notice and the empty results. The exact strings are
// compared, so a change of wording in the notices has to be made here too.
TEST(NoticeTexts, CountsAndPlurals) {
  EXPECT_EQ(importResultText(12, 3, 0), "Imported 12 photos, 3 already in the library");
  EXPECT_EQ(importResultText(1, 0, 2), "Imported 1 photo, 2 failed");
  EXPECT_EQ(importResultText(0, 0, 0), "Imported 0 photos");
  EXPECT_EQ(unreadPhotosText({}, 0), "");
  EXPECT_EQ(unreadPhotosText({"IMG_1.CR2"}, 1), "Could not read IMG_1.CR2");
  // Four names but 25 files: three are named and 25 - 3 = 22 remain, which shows that the rest is
  // taken from the count and not from the list.
  EXPECT_EQ(unreadPhotosText({"a.CR2", "b.CR2", "c.CR2", "d.CR2"}, 25), "Could not read a.CR2, b.CR2, c.CR2 and 22 more");
  EXPECT_EQ(unansweredPhotosText({}, 0), "");
  EXPECT_EQ(unansweredPhotosText({"IMG_1.CR2"}, 1), "IMG_1.CR2 does not answer");
  EXPECT_EQ(unansweredPhotosText({"a.CR2", "b.CR2", "c.CR2", "d.CR2"}, 8), "a.CR2, b.CR2, c.CR2 and 5 more do not answer");
  EXPECT_EQ(stoppedImportText(0), "");
  EXPECT_EQ(stoppedImportText(1), "Stopped before 1 more was read");
  EXPECT_EQ(stoppedImportText(8), "Stopped before 8 more were read");
  EXPECT_EQ(leftSidecarsText({}, 0), "");
  EXPECT_EQ(leftSidecarsText({"IMG_1.xmp (not a regular file)"}, 1), "Left the sidecar IMG_1.xmp (not a regular file) alone");
  EXPECT_EQ(leftSidecarsText({"a.xmp (x)", "b.xmp (y)"}, 2), "Left the sidecar a.xmp (x) and 1 other alone");
  // The sidecar notice names one file, so a count of 5 leaves 4 others, whatever the length of the
  // list.
  EXPECT_EQ(leftSidecarsText({"a.xmp (x)", "b.xmp (x)", "c.xmp (x)", "d.xmp (x)"}, 5),
            "Left the sidecar a.xmp (x) and 4 others alone");
  EXPECT_EQ(mergeResultText("hdr", "a-HDR.dng", {}), "HDR saved as a-HDR.dng");
  EXPECT_EQ(mergeResultText("panorama", "p.dng", {"A and B show one view (97% overlap)"}),
            "Panorama saved as p.dng (1 warning): A and B show one view (97% overlap)");
  EXPECT_EQ(mergeResultText("hdr", "a.dng", {"A: x", "B: y", "C: z"}), "HDR saved as a.dng (3 warnings): A: x; B: y; C: z");
  EXPECT_EQ(bracketNoticeText(1), "Found 1 exposure bracket");
  EXPECT_EQ(bracketNoticeText(4), "Found 4 exposure brackets");
  EXPECT_EQ(missingOriginalsText(1), "1 original not found");
  EXPECT_EQ(missingOriginalsText(7), "7 originals not found");
  EXPECT_EQ(abbreviatingHome("/home/ann/Pictures/Events", "/home/ann"), "~/Pictures/Events");
}

// Each limit from 1'000 up is tried on both sides, since an off-by-one would move libraries into
// the neighbouring band; negative counts share the band of 0.
TEST(TelemetryFacts, LibraryBands) {
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "0"},          {-5, "0"},           {999, "<1k"},          {1'000, "1k-10k"},
      {9'999, "1k-10k"}, {10'000, "10k-50k"}, {49'999, "10k-50k"},   {50'000, "50k-200k"},
      {199'999, "50k-200k"}, {200'000, "200k+"}};
  // The count is streamed into the failure message because all cases share this one line.
  for (auto [count, band] : cases) EXPECT_EQ(libraryBand(count), band) << count;
}

TEST(TelemetryFacts, DisplayFacts) {
  EXPECT_EQ(displayFacts({}), (DisplayFacts{60, 0, false}));
  // The rate is the maximum over the screens, so 60 and 120 give 120, while the count covers both.
  EXPECT_EQ(displayFacts({{60, 1}, {120, 1}}), (DisplayFacts{120, 2, false}));
  EXPECT_EQ(displayFacts({{59.94, 1.0}}), (DisplayFacts{60, 1, false})) << "a headroom of exactly 1 is no EDR";
  // One screen with headroom above 1 is enough to set the flag for the whole set.
  EXPECT_EQ(displayFacts({{60, 1}, {60, 2.5}}), (DisplayFacts{60, 2, true}));
}

// Feeds the monitor hand-made timestamps, so no real frames or waiting are involved. The counters
// add up over all sessions of the shared recorder, which is why the later expectations build on
// the earlier ones.
TEST(ScrollFrameMonitor, MeasuresIntervalsUntilAGapStopsIt) {
  PerfRecorder r;
  ScrollFrameMonitor m(r);
  const double frame = 1.0 / 128;  // exact in binary, so the 1.5× boundary is exact
  m.start(120);
  EXPECT_EQ(m.tag(), "120hz");
  double t = 100;
  // Ten ticks make nine intervals, each exactly the expected length, so none counts as dropped.
  for (int i = 0; i < 10; ++i) m.tick(t += frame, frame);
  EXPECT_EQ(metricCount(r, "grid.scroll-frame", "120hz"), 9) << "the first frame only sets the reference";
  EXPECT_EQ(counter(r, "grid.scroll-frames"), 9);
  EXPECT_EQ(counter(r, "grid.scroll-dropped"), 0);

  // One interval three frames long counts as a single drop, not as the two frames missing from it.
  m.tick(t += 3 * frame, frame);
  EXPECT_EQ(counter(r, "grid.scroll-dropped"), 1);
  m.tick(t += 1.5 * frame, frame);
  EXPECT_EQ(counter(r, "grid.scroll-dropped"), 1) << "exactly 1.5 intervals is no drop";

  // The gap itself is not recorded as a frame: the total is 9 + 1 + 1 = 11 from the steps above,
  // and stays there.
  m.tick(t += 1.0, frame);
  EXPECT_FALSE(m.isMeasuring());
  m.tick(t += frame, frame);
  EXPECT_EQ(counter(r, "grid.scroll-frames"), 11) << "nothing after a one-second gap";

  m.start(0);  // a view in no window
  EXPECT_EQ(m.tag(), "60hz");
  // Starting again while already measuring still opens a new session: one at 120 Hz and two here
  // make 3.
  m.start(0);
  EXPECT_EQ(counter(r, "grid.scroll-sessions"), 3);
  m.tick(1, 0);
  // The 2 ms interval exceeds 1.5 times the 1 ms floor, so it adds the second drop.
  m.tick(1.002, 0);  // an expected interval of 0 counts as 1 ms
  EXPECT_EQ(counter(r, "grid.scroll-dropped"), 2);
}

// The defaults are shared with the model so the test can look at the stored key directly after the
// reset.
TEST(OnboardingModel, CompletionResetAndPages) {
  auto defaults = std::make_shared<InMemoryDefaults>();
  OnboardingModel model(defaults);
  QSignalSpy pages(&model, &OnboardingModel::pageChanged);
  EXPECT_FALSE(model.isCompleted());
  // Each step starts from the page the previous one left. From 3, a step of 9 would reach 12 and
  // stops at 6; the steps of -1 and 0 at page 0 change nothing, which leaves three notifications.
  for (auto [delta, expected] : {std::pair{-1, 0}, {3, 3}, {9, 6}, {-20, 0}, {0, 0}}) {
    model.step(delta);
    EXPECT_EQ(model.page(), expected);
  }
  EXPECT_EQ(pages.count(), 3) << "only changes notify";
  model.step(4);
  model.markCompleted();
  // Completing a second time still raises the revision, since observers watch for the event and
  // not for the stored flag.
  model.markCompleted();
  EXPECT_TRUE(model.isCompleted());
  EXPECT_EQ(model.completionRevision(), 2);
  EXPECT_EQ(model.page(), 4) << "completing leaves the page";
  model.reset();
  EXPECT_FALSE(model.isCompleted());
  EXPECT_FALSE(defaults->value(OnboardingModel::completedKey));
  EXPECT_EQ(model.page(), 0);
  EXPECT_EQ(model.completionRevision(), 2) << "a reset is no completion";
}

// ManualDelays moves only when advanced, so the 0.6 s wait is checked on both sides without
// sleeping.
TEST(FirstRunWelcome, OpensAfterAWaitUnlessCompleted) {
  auto defaults = std::make_shared<InMemoryDefaults>();
  OnboardingModel model(defaults);
  ManualDelays delays;
  QStringList opened;
  FirstRunWelcome welcome(model, delays, [&](const QString& id) { opened << id; });

  welcome.contentAppeared();
  delays.advance(0.59);
  EXPECT_TRUE(opened.isEmpty());
  delays.advance(0.01);
  EXPECT_EQ(opened, QStringList{"welcome"});

  welcome.contentAppeared();
  welcome.contentDisappeared();  // the wait ends early: the window opens at once
  EXPECT_EQ(opened.size(), 2);
  // Runs past the original wait to show that its timer, already answered by the early opening,
  // does not open the window a second time.
  delays.advance(1);
  EXPECT_EQ(opened.size(), 2);

  model.markCompleted();
  welcome.contentAppeared();
  delays.advance(1);
  EXPECT_EQ(opened.size(), 2) << "never once completed";
}

// A centre over a temporary home whose configuration, if any, points at a local server.
struct CentreFixture : ::testing::Test {
  TempHome home;
  LocalHttpServer server;
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  PerfRecorder recorder;
  TimePoint clock = std::chrono::system_clock::now();

  // Points files and sensors into the temporary home and polls every 20 ms so tests finish
  // quickly. The clock callback captures the fixture, so moving `clock` moves the time the centre
  // sees, and the centre must not outlive the fixture.
  TelemetryCenter::Options options(bool configured) {
    TelemetryCenter::Options o;
    // Without a configuration the centre counts as opted out and never prompts, which several
    // tests rely on.
    if (configured) o.config = TelemetryConfig::make("test-key", Url::parse(server.url("/")));
    o.defaults = defaults;
    o.queueFile = home.path() / "queue.json";
    o.transport = std::make_shared<HttpTransport>();
    o.recorder = &recorder;
    o.now = [this] { return clock; };
    o.runsBackgroundWork = false;
    o.memory.pressurePath = "";
    o.memory.memInfoPath = (home.path() / "meminfo").string();
    o.memory.interval = std::chrono::milliseconds(20);
    o.memory.group = std::nullopt;
    o.thermalRoot = home.path() / "thermal";
    o.thermalInterval = std::chrono::milliseconds(20);
    return o;
  }
  /// The fake machine's one thermal zone at `milliCelsius`: fans from 60 °C,
  /// slowed down from 85 °C, critical from 100 °C.
  void setZoneTemperature(long milliCelsius) {
    const std::filesystem::path zone = home.path() / "thermal" / "thermal_zone0";
    // The trip points are written once, on the first call; later calls replace the temperature
    // alone.
    if (!std::filesystem::exists(zone)) {
      std::filesystem::create_directories(zone);
      const std::pair<const char*, long> trips[] = {{"active", 60000}, {"passive", 85000}, {"critical", 100000}};
      for (int i = 0; i < 3; ++i) {
        std::ofstream(zone / ("trip_point_" + std::to_string(i) + "_type")) << trips[i].first << "\n";
        std::ofstream(zone / ("trip_point_" + std::to_string(i) + "_temp")) << trips[i].second << "\n";
      }
    }
    // The temporary stream is closed at the end of this statement, so the value is fully written
    // before the rename puts it in place.
    std::ofstream(zone / "temp.new") << milliCelsius << "\n";
    std::filesystem::rename(zone / "temp.new", zone / "temp");  // the poller never reads half a value
  }
};

// Walks the zone through its trip points: 90 °C is serious, 40 °C nominal, 86 °C serious, 101 °C
// critical and 61 °C fair. Each wait lets the poller see one temperature before the next replaces
// it.
TEST_F(CentreFixture, CountsEachChangeOfTheThermalState) {
  setZoneTemperature(90000);  // already hot at start: the starting point, not a change
  TelemetryCenter center(options(false));
  center.start();
  ASSERT_TRUE(waitUntil([&] { return center.thermalState() == ThermalState::serious; }));
  setZoneTemperature(40000);
  // This wait is needed: if 86 °C were written before the poller had seen 40 °C, the state would
  // go from serious to serious and nothing would be counted.
  ASSERT_TRUE(waitUntil([&] { return center.thermalState() == ThermalState::nominal; }));
  EXPECT_EQ(counter(recorder, "thermal.serious"), 0) << "neither the start nor the return to normal counts";
  setZoneTemperature(86000);
  ASSERT_TRUE(waitUntil([&] { return counter(recorder, "thermal.serious") == 1; }));
  setZoneTemperature(101000);
  ASSERT_TRUE(waitUntil([&] { return counter(recorder, "thermal.critical") == 1; }));
  setZoneTemperature(61000);
  ASSERT_TRUE(waitUntil([&] { return counter(recorder, "thermal.fair") == 1; }));
  // Leaves time for further polls at the same temperature, so that a repeated count would show up
  // below.
  settle(100);
  EXPECT_EQ(counter(recorder, "thermal.fair"), 1) << "a state that stays counts once";
  EXPECT_EQ(counter(recorder, "thermal.serious"), 1);
}

// The centre reads the fixture's clock, so ten minutes pass by adding to it.
TEST_F(CentreFixture, ChecksPointOnlyOptedInAndAfter600Seconds) {
  TelemetryCenter center(options(true));
  QSignalSpy checkpoints(&center, &TelemetryCenter::checkpointStarted);
  clock += std::chrono::seconds(601);
  center.checkpoint();
  EXPECT_EQ(checkpoints.count(), 0) << "undecided";
  center.setConsent(true);
  // The clock has not moved since the refused call, yet this one goes through: a refusal must not
  // restart the wait.
  center.checkpoint();
  EXPECT_EQ(checkpoints.count(), 1);
  clock += std::chrono::seconds(600);
  center.checkpoint();
  EXPECT_EQ(checkpoints.count(), 1) << "exactly 600 s is not enough";
  // Now 601 s after the last checkpoint; the refused attempt at 600 s did not reset the
  // measurement either.
  clock += std::chrono::seconds(1);
  center.checkpoint();
  EXPECT_EQ(checkpoints.count(), 2);
}

// Both bounds are exclusive: 0 s, 120 s and a missing time are all rejected.
TEST_F(CentreFixture, FirstFrameOnceWithinBounds) {
  for (std::optional<double> seconds : {std::optional(0.0), std::optional(120.0), std::optional<double>()}) {
    // A new centre for each value, because the once-only rule belongs to the centre while the
    // recorder is shared by all of them.
    TelemetryCenter center(options(false));
    center.recordFirstFrame(seconds);
    // A valid time after a rejected one is still ignored: the first call uses up the chance
    // whatever its value.
    center.recordFirstFrame(1.5);
    EXPECT_EQ(metricCount(recorder, "launch.first-frame"), 0) << "a second call records nothing";
  }
  TelemetryCenter center(options(false));
  center.recordFirstFrame(2.0);
  EXPECT_EQ(metricCount(recorder, "launch.first-frame"), 1);
}

TEST_F(CentreFixture, CountsMemoryPressureAndSamplesResidentMemory) {
  {
    // 30000 of 1000000 kB available is 3 %, low enough for critical; the warning counter must stay
    // at 0, so one reading does not count at both levels.
    std::ofstream(home.path() / "meminfo") << "MemTotal: 1000000 kB\nMemAvailable: 30000 kB\n";
  }
  TelemetryCenter center(options(false));
  center.start();
  center.start();  // nothing twice
  EXPECT_TRUE(waitUntil([&] { return counter(recorder, "memory.pressure.critical") >= 1; }));
  EXPECT_EQ(counter(recorder, "memory.pressure.warning"), 0);
  // One footprint sample after two starts shows that the second start did nothing.
  EXPECT_EQ(metricCount(recorder, "process.footprint"), 1);
}

// With nowhere to send events, a yes has no effect and the prompt counts as handled, so no caller
// waits for an answer.
TEST_F(CentreFixture, ConsentWithoutConfigurationStaysOut) {
  TelemetryCenter center(options(false));
  EXPECT_EQ(center.consent(), TelemetryConsent::optedOut);
  EXPECT_FALSE(center.shouldPrompt());
  center.setConsent(true);
  EXPECT_EQ(center.consent(), TelemetryConsent::optedOut);
  EXPECT_TRUE(center.promptHandled());
}

TEST_F(CentreFixture, SavesTheDiagnosticsFileOrReportsWhy) {
  recorder.recordDuration("grid.loupe-open", std::nullopt, 0.05);
  std::string channel = "stable";
  TelemetryCenter::Options o = options(false);
  // Captured by reference so the change below reaches the centre; the string is declared before
  // the centre and therefore outlives it.
  o.currentChannel = [&channel] { return channel; };
  TelemetryCenter center(std::move(o));
  channel = "beta";  // switched in Settings after start-up
  QSignalSpy saved(&center, &TelemetryCenter::diagnosticsSaved), failed(&center, &TelemetryCenter::diagnosticsSaveFailed);
  const auto file = home.path() / center.diagnosticsFileName().toStdString();
  center.saveDiagnostics(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  // The result arrives as a signal, so the file must not be read before this wait succeeds.
  ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
  std::ifstream in(file);
  const std::string json((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(jq(".note | startswith(\"Zelto diagnostics\")", json), "true");
  EXPECT_EQ(jq("has(\"performance\") and has(\"appVersion\")", json), "true");
  EXPECT_EQ(jq(".channel", json), "\"beta\"") << "the channel in force when the file is saved";

  // The parent folders do not exist. The save must report a reason and must not leave a file
  // behind.
  const auto unwritable = home.path() / "missing" / "folder" / "x.json";
  center.saveDiagnostics(QUrl::fromLocalFile(QString::fromStdString(unwritable.string())));
  ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
  EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
  EXPECT_FALSE(std::filesystem::exists(unwritable));
}

// The start reads the telemetry queue's file off the GUI thread, within its
// bound, and the centre made with what it read reads no file: a share that
// stops answering then holds nothing of the GUI thread (the volume guard
// watches it while its server is stopped). A queue file that does not
// answer gives, within the bound, a queue of this session alone, and the
// file keeps its events for a later start.
TEST_F(CentreFixture, TheQueueTheStartReadServesTheCentreAndOneThatDoesNotAnswerStaysInItsFile) {
  const auto real = home.path() / "data-real";
  std::filesystem::create_directories(real);
  {
    EventQueue queue(real / "queue.json");
    // Three events give the later counts something to lose; they are flushed so that the file, and
    // not just the object, holds them.
    for (const char* name : {"a", "b", "c"}) queue.append({newUUIDString(), name, {}, clock});
    queue.flush();
  }
  // Kept to prove, byte for byte, that the read that gave up left the file alone.
  const std::string stored = readFile(real / "queue.json");
  {
    const auto held = home.path() / "held";
    auto share = FuseMount::slow(real, held, std::chrono::milliseconds(0), std::chrono::milliseconds(0), "queue.json");
    // Skipping returns from the whole test, so the second half does not run either.
    if (!share) GTEST_SKIP() << "/dev/fuse is not usable here";
    const auto begun = std::chrono::steady_clock::now();
    // The held file never answers within the 300 ms; the 2 s checked below leaves slack for a slow
    // machine while still catching a read that waits for the file.
    const auto queue = TelemetryCenter::readQueue(held / "queue.json", std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2)) << "the read held the start";
    EXPECT_EQ(queue->url(), std::nullopt) << "a queue whose file did not answer would write over it";
    EXPECT_EQ(queue->count(), 0u);
    // Lets the held read finish before the mount goes away at the end of this block.
    share->answerHeldFile();
  }
  EXPECT_EQ(readFile(real / "queue.json"), stored);
  const auto data = home.path() / "data";
  auto share = FuseMount::bindfs(real, data);
  if (!share) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  const auto queue = TelemetryCenter::readQueue(data / "queue.json", testing_support::kWaitLimit);
  ASSERT_EQ(queue->count(), 3u);
  // Written straight to the store because the centre is not made yet and must find the consent
  // when it is constructed.
  ConsentStore{defaults.get()}.setConsent(TelemetryConsent::optedIn);
  // From here a file access through the mount would hang. The centre is built, queried and
  // destroyed before the server continues, so its destructor is covered as well.
  share->stopServer();
  {
    TelemetryCenter::Options o = options(true);
    o.queueFile = data / "queue.json";
    // Handing over the queue already read is what spares the centre from opening `queueFile`
    // itself.
    o.queue = queue;
    const TelemetryCenter center(std::move(o));
    EXPECT_EQ(center.consent(), TelemetryConsent::optedIn);
    EXPECT_EQ(queue->count(), 3u) << "the opted-in centre let go of the queued events";
  }
  share->continueServer();
}

// The base is constructed first, so `defaults` exists when the model takes it; tour completion and
// consent then share one store, as the presenter tests need.
struct ConsentFixture : CentreFixture {
  ManualDelays delays;
  OnboardingModel onboarding{defaults};
};

// Tour completion and appearing content would normally lead to the prompt, so the missing
// configuration is the one thing holding it back.
TEST_F(ConsentFixture, NeverWithoutConfiguration) {
  TelemetryCenter center(options(false));
  ConsentPresenter presenter(center, onboarding, delays);
  onboarding.markCompleted();
  presenter.contentAppeared();
  delays.advance(5);
  EXPECT_FALSE(presenter.showing());
}

TEST_F(ConsentFixture, AfterTheTourThenOnceAndNothingSentBeforeYes) {
  TelemetryCenter center(options(true));
  center.start();
  ConsentPresenter presenter(center, onboarding, delays);
  presenter.contentAppeared();
  delays.advance(2.5);
  EXPECT_FALSE(presenter.showing()) << "the tour is not completed";

  // Completing the tour while the content is on screen starts a wait of one second, checked on
  // both sides.
  onboarding.markCompleted();
  delays.advance(0.99);
  EXPECT_FALSE(presenter.showing());
  delays.advance(0.01);
  EXPECT_TRUE(presenter.showing());
  // Showing the prompt already marks it handled, before any answer is given.
  EXPECT_TRUE(center.promptHandled());

  presenter.answer(false);
  EXPECT_FALSE(presenter.showing());
  EXPECT_EQ(center.consent(), TelemetryConsent::optedOut);
  EXPECT_EQ(defaults->value(ConsentStore::consentKey), Json("out"));
  // Flushing forces a send if there were anything to send, which gives the request count below its
  // meaning.
  center.service().flush();
  // Raises the completion revision again, the same event that opened the prompt the first time.
  onboarding.markCompleted();
  delays.advance(2);
  EXPECT_FALSE(presenter.showing()) << "asked once";
  EXPECT_EQ(server.requestCount(), 0u) << "nothing leaves the machine without a yes";
}

TEST_F(ConsentFixture, ShareSendsAfterTheYes) {
  // Completed before the presenter exists, so the prompt has to come from the content appearing
  // and not from a change of the revision.
  onboarding.markCompleted();
  TelemetryCenter center(options(true));
  center.start();
  ConsentPresenter presenter(center, onboarding, delays);
  presenter.contentAppeared();
  delays.advance(2.5);
  ASSERT_TRUE(presenter.showing());
  // Checked while the prompt is open and unanswered: the centre has started but must not have sent
  // anything.
  EXPECT_EQ(server.requestCount(), 0u);
  presenter.answer(true);
  EXPECT_EQ(center.consent(), TelemetryConsent::optedIn);
  EXPECT_FALSE(center.installIDText().isEmpty());
  center.service().flush();
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(server.requests()[0].path, "/batch/");
}

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  // Must precede the application object, which picks its platform plugin on construction; the
  // tests then run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
