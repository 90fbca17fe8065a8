// telemetry/telemetry_service_test.cpp: the service with a manual clock and a local server.
#include "telemetry/telemetry_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/core/uuid.h"
#include "telemetry/crash_capture.h"
#include "platform/net/test_support/local_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;

// Runs the real service, queue file and HTTP transport against a local server, with the files in a
// temporary folder and the time moved by hand. Tests without background work call `flush`
// themselves, so requests happen at known points; those with it wait for the server, as the
// telemetry thread does the sending. Holding the server's replies keeps a flush inside its request
// while the test changes the consent or starts another flush. The clock has a lock because the
// telemetry thread reads it too.
class ManualClock {
 public:
  TimePoint now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::seconds s) {
    std::lock_guard lock(mutex_);
    now_ += s;
  }

 private:
  mutable std::mutex mutex_;
  TimePoint now_ = *parseISO8601("2025-05-01T09:30:12.345Z");
};

// The service keeps pointers to `defaults`, `recorder` and `hub`, and its clock callback refers to
// the fixture. Each test's service is a local variable, so it is destroyed before them.
class TelemetryServiceTest : public testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path queueFile = dir.path() / "data" / "Telemetry" / "queue.json";
  JsonFileDefaults defaults{dir.path() / "config" / "defaults.json"};
  LocalHttpServer server;
  ManualClock clock;
  PerfRecorder recorder;
  DiagnosticsHub hub{dir.path() / "state", "0.1.0"};

  // Each call builds a new service over the same queue file and defaults, so a second call stands
  // for the next launch. The one-hour interval keeps the periodic task out of the tests.
  std::unique_ptr<TelemetryService> makeService(bool background = false, bool configured = true) {
    DeviceContext context = DeviceContext::make(BundleInfo{{{"CFBundleShortVersionString", "1.2.3"}}}, "beta",
                                                "12.0.0", {"chip", "model", 4, std::nullopt}, {16ull << 30, 8});
    return std::make_unique<TelemetryService>(TelemetryService::Parts{
        .config = configured ? TelemetryConfig::make("phc_test", Url::parse(server.url("/"))) : std::nullopt,
        .channel = "beta",
        .store = {&defaults},
        .queue = std::make_shared<EventQueue>(queueFile),
        .transport = std::make_shared<HttpTransport>(),
        .recorder = &recorder,
        .now = [this] { return clock.now(); },
        .flushInterval = 3600,
        .runsBackgroundWork = background,
        .contextProvider = [context] { return context; },
        .diagnostics = &hub});
  }

  std::vector<std::string> namesIn(const std::string& body) {
    std::vector<std::string> out;
    const Json j = parseJSON(body);
    for (const Json& e : j["batch"]) out.push_back(e["event"].get<std::string>());
    return out;
  }
};

TEST_F(TelemetryServiceTest, FirstRunWithoutConsentDeletesWhatWasLeftBehind) {
  writeTestFile(queueFile, EventQueue::encodeFile({{newUUIDString(), "old", {}, clock.now()}}));
  defaults.set(ConsentStore::installIDKey, "left-over");
  defaults.set(ConsentStore::optedInDateKey, 5.0);
  auto service = makeService();
  // Lets the queue finish its file work before the test looks for the file.
  service->queue().flush();
  EXPECT_FALSE(std::filesystem::exists(queueFile));
  EXPECT_FALSE(defaults.value(ConsentStore::installIDKey));
  EXPECT_FALSE(defaults.value(ConsentStore::optedInDateKey));
  service->record("launch", {});
  EXPECT_EQ(service->queue().count(), 0u);
  EXPECT_EQ(service->consent(), TelemetryConsent::undecided);
  // The stored consent is still undecided here; without a configuration the service reports an
  // opt-out whatever is stored.
  EXPECT_EQ(makeService(false, false)->consent(), TelemetryConsent::optedOut);
}

TEST_F(TelemetryServiceTest, OptInOutAndInAgain) {
  auto service = makeService();
  // Recorded before the opt-in, so that the empty window checked below proves a reset and not just
  // a lack of samples.
  recorder.record("grid.scroll-frame", std::nullopt, 8, "ms");
  service->setOptedIn(true);
  EXPECT_EQ(defaults.value(ConsentStore::consentKey), Json("in"));
  EXPECT_TRUE(service->store().optedInDate());
  const auto firstID = service->installID();
  ASSERT_TRUE(firstID);
  EXPECT_TRUE(recorder.snapshot(false).isEmpty());  // the window restarted
  auto queued = service->queue().snapshot();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].name, "session_started");
  // False because the session began with the user's answer, not with an application start.
  EXPECT_EQ(queued[0].properties.at("launch"), JSONValue(false));
  EXPECT_EQ(queued[0].properties.at("app_version"), JSONValue("1.2.3"));
  service->setOptedIn(true);  // already in: no new session
  EXPECT_EQ(service->queue().count(), 1u);

  service->flush();
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_TRUE(service->lastSentText());

  service->record("x", {});
  service->queue().flush();
  ASSERT_TRUE(std::filesystem::exists(queueFile));
  service->setOptedIn(false);
  service->queue().flush();
  EXPECT_EQ(defaults.value(ConsentStore::consentKey), Json("out"));
  EXPECT_FALSE(std::filesystem::exists(queueFile));
  EXPECT_FALSE(defaults.value(ConsentStore::installIDKey));
  EXPECT_FALSE(defaults.value(ConsentStore::optedInDateKey));
  EXPECT_FALSE(service->lastSentText());
  service->record("y", {});
  service->flush();
  EXPECT_EQ(server.requestCount(), 1u);

  service->setOptedIn(true);
  EXPECT_NE(service->installID(), firstID);
}

TEST_F(TelemetryServiceTest, SendsBatchesOfFiftyInQueueOrder) {
  auto service = makeService();
  service->setOptedIn(true);
  // 119 events plus the "session_started" from the opt-in make 120, hence batches of 50, 50 and
  // 20.
  for (int i = 1; i < 120; ++i) service->record("e", {{"n", i}});
  service->flush();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::string lengths;
  for (const auto& r : requests) lengths += jq(".batch | length", r.body) + " ";
  EXPECT_EQ(lengths, "50 50 20 ");
  // The session event comes first and has no "n", so jq shows null for it.
  EXPECT_EQ(jq("[.batch[].properties.n] | .[0:3]", requests[0].body), "[null,1,2]");
  // With the session event at index 0, the event at index n carries the number n, and the third
  // batch starts at index 100.
  EXPECT_EQ(jq("[.batch[].properties.n] | .[0] , .[-1]", requests[2].body), "100\n119");
  EXPECT_EQ(service->queue().count(), 0u);
  const std::string id = *service->installID();
  EXPECT_EQ(jq("[.batch[].distinct_id] | unique", requests[1].body), "[\"" + id + "\"]");
  // The kept body is shown without the key, so the key is taken out of the request before the two
  // are compared.
  Json last = parseJSON(requests[2].body);
  last.erase("api_key");
  EXPECT_EQ(parseJSON(*service->lastSentText()), last);
}

TEST_F(TelemetryServiceTest, BacksOffOnRetriesAndDropsRefusedBatches) {
  auto service = makeService();
  service->setOptedIn(true);
  server.setDefaultReply({.status = 503});
  std::size_t sent = 0;
  // The delay doubles from 60 until 3840 would pass the limit; the second 3600 shows that it stays
  // there.
  for (double expected : {60.0, 120.0, 240.0, 480.0, 960.0, 1920.0, 3600.0, 3600.0}) {
    SCOPED_TRACE(expected);
    service->flush();
    // One request per round: the first retry ends the loop in `flush`.
    ASSERT_EQ(server.requestCount(), ++sent);
    EXPECT_EQ(service->backoff(), expected);
    service->flush();  // still backing off
    // Stops one second short of the end, where a flush must still do nothing. The last second
    // below reaches the end exactly, and the next round's flush goes through.
    clock.advance(std::chrono::seconds(static_cast<int>(expected) - 1));
    service->flush();
    EXPECT_EQ(server.requestCount(), sent);
    clock.advance(1s);
  }
  // The session event has survived all the failed requests.
  EXPECT_EQ(service->queue().count(), 1u);

  // With the session event 61 are queued. The 400 drops the first 50, the flush goes on at once,
  // and the 200 delivers the other 11 and ends the back-off.
  for (int i = 0; i < 60; ++i) service->record("e", {{"n", i}});
  server.script({{.status = 400}, {.status = 200}});
  service->flush();
  EXPECT_EQ(server.requestCount(), sent + 2);
  EXPECT_EQ(service->queue().count(), 0u);
  EXPECT_EQ(service->backoff(), 0);
  EXPECT_EQ(namesIn(server.requests().back().body).size(), 11u);  // the dropped 50 went first
}

TEST_F(TelemetryServiceTest, TwoFlushesAtOnceSendOnce) {
  auto service = makeService();
  service->setOptedIn(true);
  server.hold(true);
  std::thread first([&] { service->flush(); });
  // Once the request has arrived, the first flush is surely inside the transport with its flag
  // set, so the second call meets it there.
  ASSERT_TRUE(server.waitForRequests(1));
  service->flush();  // returns at once: another flush is under way
  server.hold(false);
  first.join();
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(TelemetryServiceTest, OptOutWhileARequestIsHeldSendsNothingMore) {
  auto service = makeService();
  service->setOptedIn(true);
  // With the session event there are 121 events, enough for three requests, so a single one shows
  // that the loop stopped.
  for (int i = 0; i < 120; ++i) service->record("e", {});
  server.hold(true);
  std::thread flushing([&] { service->flush(); });
  ASSERT_TRUE(server.waitForRequests(1));
  service->setOptedIn(false);
  server.hold(false);
  flushing.join();
  EXPECT_EQ(server.requestCount(), 1u);
  // The held request is delivered after the opt-out, and its body must not be kept.
  EXPECT_FALSE(service->lastSentText());
  EXPECT_EQ(service->queue().count(), 0u);
}

// Differs from the test above in that the consent reads "in" again when the reply comes. Only the
// comparison of identifiers in `stillSending` can stop the flush here.
TEST_F(TelemetryServiceTest, OptOutAndInAgainDuringAFlushSendsNothingUnderTheNewIdentifier) {
  auto service = makeService();
  service->setOptedIn(true);
  for (int i = 0; i < 120; ++i) service->record("e", {});
  server.hold(true);
  std::thread flushing([&] { service->flush(); });
  ASSERT_TRUE(server.waitForRequests(1));
  // Read while the request is held, since the opt-out removes the identifier.
  const std::string oldID = *service->installID();
  service->setOptedIn(false);
  service->setOptedIn(true);
  server.hold(false);
  flushing.join();
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_NE(*service->installID(), oldID);
  EXPECT_FALSE(service->lastSentText());
  EXPECT_EQ(jq("[.batch[].distinct_id] | unique", server.requests()[0].body), "[\"" + oldID + "\"]");
}

// The inner block destroys the first service before the second one opens the same queue file, as
// with two runs of the application.
TEST_F(TelemetryServiceTest, ShutdownWritesTheFileAndTheNextLaunchSendsItFirst) {
  {
    auto service = makeService();
    service->setOptedIn(true);
    service->record("edited", {{"ms", 12.5}});
    // Without a sample the window would be empty and `shutdown` would record no summary.
    recorder.record("develop.render", std::nullopt, 20, "ms");
    service->shutdown();
    const std::string file = readTestFile(queueFile);
    EXPECT_EQ(jq("map(.name)", file), R"(["session_started","edited","perf_summary"])");
    EXPECT_EQ(jq(".[2].properties.final", file), "true");
  }
  EXPECT_EQ(server.requestCount(), 0u);
  // Background work is on because the flush at launch is posted only then.
  auto next = makeService(true);
  next->startIfConsented();
  ASSERT_TRUE(server.waitForRequests(1));
  const auto names = namesIn(server.requests()[0].body);
  // At least three, not exactly: the new launch's own "session_started" may or may not be queued
  // when the posted flush takes its batch.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"session_started", "edited", "perf_summary"}));
}

TEST_F(TelemetryServiceTest, BatchBodiesAndTheDataSheetTexts) {
  auto service = makeService();
  EXPECT_EQ(service->pendingText(), "Telemetry is off. Nothing is recorded for upload and nothing is sent.");
  EXPECT_FALSE(service->lastSentText());
  service->setOptedIn(true);
  service->setProperty("display_hz", 120);
  service->setProperty("library_size", 5);
  service->setProperty("library_size", std::nullopt);
  // Three keys that the service sets itself. The expected values below show that "app_version" and
  // "session_id" keep the caller's value, while "$lib" is replaced when the body is built.
  service->record("e", {{"$lib", "mine"}, {"app_version", "9.9"}, {"session_id", "given"}});
  service->queue().remove({service->queue().peek(1)[0].id});  // leave only "e"

  const std::string pending = service->pendingText();
  EXPECT_EQ(pending.find("api_key"), std::string::npos);
  EXPECT_NE(pending.find("\n"), std::string::npos);
  EXPECT_EQ(jq(".batch[0] | keys_unsorted", pending), R"(["distinct_id","event","properties","timestamp","uuid"])");
  const std::string props = jq(".batch[0].properties | [.\"$lib\", .\"$lib_version\", .app_version, .session_id, "
                               ".display_hz, has(\"library_size\"), .\"$geoip_disable\", .\"$process_person_profile\"]",
                               pending);
  EXPECT_EQ(props, R"(["zelto","1.2.3","9.9","given",120,false,true,false])");
  EXPECT_EQ(jq(".batch[0].timestamp", pending), R"("2025-05-01T09:30:12.345Z")");
  // Event ids are made with upper-case digits, so this match shows that the body carries them in
  // lower case.
  EXPECT_EQ(jq(".batch[0].uuid | test(\"^[0-9a-f-]{36}$\")", pending), "true");

  service->flush();
  const std::string sent = server.requests().at(0).body;
  EXPECT_TRUE(sent.starts_with(R"({"api_key":"phc_test","batch":[{"distinct_id":)")) << sent.substr(0, 80);
  // No blank anywhere shows the compact form; it works as a test because no value in this body
  // contains a space.
  EXPECT_EQ(sent.find_first_of("\n "), std::string::npos);
  EXPECT_EQ(service->pendingText(), "Nothing is waiting to be sent.");

  recorder.record("grid.scroll-frame", "120", 8, "ms");
  // The queue is empty after the flush, so this entry comes from the recorder's current window and
  // not from a queued event.
  EXPECT_EQ(jq("[.batch[].event]", service->pendingText()), R"(["perf_summary"])");
  EXPECT_FALSE(recorder.snapshot(false).isEmpty());  // the text never resets the window
}

TEST_F(TelemetryServiceTest, SummariesRoundToThreeDecimals) {
  auto service = makeService();
  // 0.0625 is exact in binary, so 62.5 thousandths is a true tie. It goes away from zero, to 63
  // and -63; rounding to even would give 62.
  const std::pair<double, double> rounding[] = {{0.0625, 0.063}, {-0.0625, -0.063}, {0.0004, 0.0}, {12.34567, 12.346}};
  for (const auto& [raw, rounded] : rounding) {
    MetricSummary m{.name = "m", .unit = "ms", .count = 1, .mean = raw};
    const JSONValue v = TelemetryService::metricProperties(m);
    EXPECT_EQ(v.objectValue()->at("mean"), JSONValue(rounded)) << raw;
  }
  MetricSummary bare{.name = "a", .unit = "ms"};
  MetricSummary full{.name = "b", .tag = "NEF", .unit = "ms", .budget = 16.6666};
  const JSONValue bareValue = TelemetryService::metricProperties(bare);
  // Without a tag and a budget those two fields are left out, giving 11; `full` has both, giving
  // 13.
  EXPECT_EQ(bareValue.objectValue()->size(), 11u);
  const JSONValue fullValue = TelemetryService::metricProperties(full);
  const JSONObject& f = *fullValue.objectValue();
  EXPECT_EQ(f.size(), 13u);
  EXPECT_EQ(f.at("budget"), JSONValue(16.667));

  PerfSnapshot s;
  s.startedAt = clock.now();
  // 89.9 seconds are cut to 89, not rounded to 90. The clock has not moved since the service was
  // made, so window and session start together and give the same number.
  s.endedAt = s.startedAt + 89900ms;
  s.counters = {{"main.hang", 3}};
  const JSONObject summary = service->perfSummaryProperties(s, false);
  EXPECT_EQ(summary.at("window_seconds"), JSONValue(89));
  EXPECT_EQ(summary.at("session_seconds"), JSONValue(89));
  EXPECT_EQ(summary.at("counters"), JSONValue(JSONObject{{"main.hang", 3}}));
}

TEST_F(TelemetryServiceTest, SendsTheCrashOfAnEarlierRun) {
  defaults.set(ConsentStore::consentKey, "in");
  defaults.set(ConsentStore::installIDKey, "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
  // Uses the real time and not the manual clock because the crash below happens in real time; one
  // minute earlier puts the opt-in date before it.
  const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 60;
  defaults.set(ConsentStore::optedInDateKey, before);
  // The statement runs in a child process, so the crash ends only the child, and this process
  // plays the next launch that finds the record.
  EXPECT_EXIT(
      {
        CrashCapture::enable(hub.folder(), "0.1.0");
        int* volatile target = nullptr;
        *target = 42;
      },
      testing::KilledBySignal(SIGSEGV), "");
  auto service = makeService(true);
  service->startIfConsented();
  ASSERT_TRUE(server.waitForRequests(1));
  std::string crash;
  // The crash need not be in the first request: the launch flush and the one after the diagnostic
  // are separate jobs. Each pass therefore searches all requests received so far.
  testing_support::pollUntil([&] {
    for (const auto& r : server.requests()) {
      // The jq fallback "empty" prints nothing when no entry matches, so an empty string means not
      // found; without it the text would be "null".
      const std::string found = jq("[.batch[] | select(.event == \"crash_report\")] | .[0] // empty", r.body);
      if (!found.empty()) crash = found;
    }
    return !crash.empty();
  });
  ASSERT_FALSE(crash.empty());
  EXPECT_EQ(jq(".properties.signal", crash), "11");
  EXPECT_EQ(jq(".properties.exception_type", crash), "null");
  EXPECT_EQ(jq(".properties.call_stack_tree | fromjson | [.frames[].binary] | index(\"zelto_telemetry_tests\") != null",
               crash),
            "true");
  // No slash in any property means that no file path has gone out with the crash, in the call
  // stack either.
  EXPECT_EQ(jq(".properties | tostring | contains(\"/\")", crash), "false");
  EXPECT_TRUE(std::filesystem::is_empty(hub.folder()) ||
              !std::filesystem::exists(hub.folder() / "crash-0.record"));
}

}  // namespace
}  // namespace zelto
