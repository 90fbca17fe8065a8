// The pairing flow against the simulated Nikon camera on 127.0.0.1.
#include "tether/wifi/ptpip_pairing_flow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tether/core/task.h"
#include "tether/ptpip/test_support/ptpip_peer.h"
#include "tether/testing/mock_ptpip_camera.h"
#include "tether/wifi/ptpip_pairing_store.h"
#include "tether/wifi/reference_date.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using Phase = PTPIPPairingPhase;
using Failure = PTPIPPairingFailure;
using Kind = Phase::Case;

const std::string cameraID = "ptpip:svc:Z 8";

using testing_support::pollUntil;

// Confirm timeout, settle pause, reconnect interval and window. The 3 s window leaves ample room
// for the simulated Wi-Fi restart of 0.15 s, with tries about every 0.05 s.
PTPIPPairingTuning fastTuning() { return {3.0, 0.05, 0.05, 3.0}; }

/// One pairing run on a task of its own, its phases collected.
struct Pairing {
  TempDir dir;
  // Built from `dir`, which must therefore be declared before it.
  std::shared_ptr<TetherLog> log = std::make_shared<TetherLog>(dir.path() / "tether.log", 10'000'000);
  InMemoryDefaults defaults;
  std::shared_ptr<MockPTPIPCamera> camera;
  Bytes guid = Bytes{0xC0, 0xFF, 0xEE, 0x01, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Guards `phases` and `final`, written on the run's task and read by the test; mutable so that
  // const readers can lock it.
  mutable std::mutex mutex;
  std::vector<Phase> phases;
  std::optional<Phase> final;
  Task task;

  explicit Pairing(MockPTPIPCamera::Options options = {.model = "Z 8", .nikonExtension = true, .nikonPairing = true})
      : camera(MockPTPIPCamera::make(std::move(options))) {
    camera->updateFaults([](auto& f) { f.wifiRestartDelay = 0.15; });
  }
  // The task's closures use this object, so the run has to end before the members go. This also
  // covers a test that leaves early on a failed ASSERT.
  ~Pairing() {
    task.cancel();
    task.wait();
  }
  void start(PTPIPPairingTuning tuning = fastTuning(), std::optional<PTPIPEndpoint> endpoint = {}) {
    // value_or evaluates its argument either way, so the simulated camera is started even when
    // another endpoint is given.
    PTPIPPairingFlow flow{cameraID, endpoint.value_or(PTPIPEndpoint::hostPort("127.0.0.1", camera->start())), guid,
                          "Zelto (test)", PTPIPTimeouts{}, tuning, log,
                          [this](const std::string& cameraGUID) {
                            // Runs on the task when the camera has confirmed. The tests look at
                            // `defaults` after finished(), which has waited for the task.
                            PTPIPPairingStore store{defaults};
                            auto records = store.load();
                            records[cameraID] = {PTPIPPairingStore::Record::State::paired, cameraGUID,
                                                 fromReferenceSeconds(100)};
                            store.save(records);
                          }};
    // The flow is captured by copy, because the local one is gone when start() returns.
    task = Task([this, flow] {
      const Phase end = flow.run([this](const Phase& p) {
        std::lock_guard lock(mutex);
        phases.push_back(p);
      });
      std::lock_guard lock(mutex);
      final = end;
    });
  }
  // Looks through the phases so far, not just the latest, so a phase the run has already left
  // still counts.
  bool reached(Kind kind) const {
    return pollUntil([&] {
      std::lock_guard lock(mutex);
      return std::any_of(phases.begin(), phases.end(), [&](const Phase& p) { return p.kase == kind; });
    });
  }
  // Waits for the task before reading anything. Without a final phase it returns `connecting`,
  // which no successful or failed run ends with, so the caller's comparison fails too.
  Phase finished() {
    task.wait();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(final);
    EXPECT_FALSE(phases.empty());
    if (!phases.empty() && final) {
      EXPECT_EQ(phases.back(), *final);  // the final phase is reported last
    }
    return final.value_or(Phase::connecting());
  }
  // Merges neighbours of the same kind: reconnecting 1, 2 and 3 give one entry, so the expected
  // lists do not depend on how many attempts were needed.
  std::vector<Kind> kinds() const {
    std::lock_guard lock(mutex);
    std::vector<Kind> out;
    for (const auto& p : phases)
      if (out.empty() || out.back() != p.kase) out.push_back(p.kase);
    return out;
  }
  /// The user presses OK on the camera once Confirm has been answered.
  void confirmOnCamera() {
    // ASSERT_TRUE returns from this helper only; the calling test carries on after a failure here.
    ASSERT_TRUE(pollUntil([&] { return camera->hasPendingPair(); }));
    ASSERT_TRUE(camera->commitPendingPair());
  }
  /// The camera holds the pair before its answer to Confirm arrives; this waits for the flow to be waiting.
  bool awaitingConfirmation() {
    // No phase marks this moment, so the log is polled for the line Run::confirm() writes.
    // Rewording that line breaks this helper.
    return pollUntil([&] { return logText().find("for the user to confirm on the camera") != std::string::npos; });
  }
  std::string logText() {
    std::string all;
    for (const auto& l : log->recentLines(1000, {{"pair"}})) all += l + "\n";
    return all;
  }
};

// The full successful run, once for each way the camera can encode the digits; both must show the
// same code. It also checks that saving the new record leaves a foreign one untouched and that the
// log hides the full GUID.
TEST(PTPIPPairingFlow, PairsReconnectsAfterTheWifiRestartAndKeepsNewerRecords) {
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ASCII digits" : "digit values");
    Pairing p;
    // "bonded" is not a state Record::decode knows, so load() skips this entry and save() has to
    // carry it over unchanged.
    p.defaults.set(PTPIPPairingStore::key,
                   parseJSON(R"({"ptpip:svc:Z 6":{"state":"bonded","date":5,"keys":{"v":3}}})"));
    p.camera->updateFaults([&](auto& f) { f.pairingCodeAsASCII = ascii; });
    p.start();
    ASSERT_TRUE(p.reached(Kind::pairing));
    p.confirmOnCamera();
    const Phase end = p.finished();
    EXPECT_EQ(end, Phase::paired());
    const auto kinds = p.kinds();
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::connecting, Kind::pairing, Kind::confirmed, Kind::reconnecting,
                                        Kind::paired}));
    {
      std::lock_guard lock(p.mutex);
      EXPECT_EQ(p.phases[1], Phase::pairing("8027"));
      // The first attempt directly follows connecting, pairing and confirmed, hence index 3.
      EXPECT_EQ(p.phases[3], Phase::reconnecting(1));
    }
    EXPECT_EQ(p.camera->pairedGUID(), p.guid);

    const auto records = PTPIPPairingStore{p.defaults}.load();
    // Two entries are stored, but only the readable one is loaded.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.at(cameraID).state, PTPIPPairingStore::Record::State::paired);
    // 16 bytes of GUID as two hex digits each.
    EXPECT_EQ(records.at(cameraID).cameraGUID->size(), 32u);
    EXPECT_EQ(p.defaults.value(PTPIPPairingStore::key)->at("ptpip:svc:Z 6"),
              parseJSON(R"({"state":"bonded","date":5,"keys":{"v":3}})"));

    const std::string log = p.logText();
    EXPECT_NE(log.find("[" + cameraID + "] pairing started with guid c0ffee01\u2026, host name \"Zelto (test)\", "
                       "confirm timeout 3.0 s"),
              std::string::npos);
    EXPECT_NE(log.find("pairing code received (4 digits)"), std::string::npos);
    EXPECT_NE(log.find("event 0x4008 params 0x0"), std::string::npos);
    EXPECT_NE(log.find("reconnect attempt 1 with the same guid c0ffee01\u2026"), std::string::npos);
    EXPECT_NE(log.find("pairing complete"), std::string::npos);
    // The whole GUID must not appear in the log; only its first four bytes are expected above.
    EXPECT_EQ(log.find(hexBytes(p.guid, {.upper = false, .separator = ""})), std::string::npos);
  }
}

// Runs that end in a failure, one per row, each with its own camera faults and timings.
TEST(PTPIPPairingFlow, EndsOnTheCameraAnswers) {
  struct Row {
    const char* what;
    std::function<void(MockPTPIPCamera::Faults&)> faults;
    PTPIPPairingTuning tuning;
    // Whether the user presses OK on the camera; without it the run must end by itself.
    bool confirm;
    std::function<void(MockPTPIPCamera&)> afterConfirm;
    Failure expected;
  };
  const std::vector<Row> rows{
      {"nine digits", [](auto& f) { f.pairingDigits = {1, 2, 3, 4, 5, 6, 7, 8, 9}; }, fastTuning(), false, {},
       Failure::refused("the pairing code from the camera could not be read (see the [pair] lines in the tether log)")},
      {"no confirmation in time", [](auto&) {}, {0.3, 0.05, 0.05, 3}, false, {}, Failure::timedOut()},
      {"reconnect window of 0", [](auto&) {}, {3, 0.05, 0.05, 0}, true, {}, Failure::reconnectFailed("no answer")},
      {"InitFail reason 1 on the reconnect", [](auto&) {}, fastTuning(), true,
       [](MockPTPIPCamera& c) { c.updateFaults([](auto& f) { f.initFailReason = 1; }); },
       Failure::pairedWithAnotherComputer()},
      {"the camera never comes back", [](auto& f) { f.wifiRestartDelay = 30; }, {3, 0.05, 0.05, 0.4}, true, {},
       Failure::reconnectFailed("")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Pairing p;
    p.camera->updateFaults(row.faults);
    p.start(row.tuning);
    if (row.confirm) {
      ASSERT_TRUE(p.reached(Kind::pairing));
      p.confirmOnCamera();
      // Applied after the confirmation, so the first handshake has succeeded and only the
      // reconnect meets the fault.
      if (row.afterConfirm) row.afterConfirm(*p.camera);
    }
    const Phase end = p.finished();
    ASSERT_EQ(end.kase, Kind::failed);
    // An empty expected detail stands for any text but the initial "no answer", since the wording
    // depends on how the last attempt failed.
    if (row.expected.kase == Failure::Case::reconnectFailed && row.expected.detail.empty()) {
      EXPECT_EQ(end.failure.kase, Failure::Case::reconnectFailed);
      EXPECT_NE(end.failure.detail, "no answer");  // the last attempt's failure
      EXPECT_NE(p.logText().find("the camera did not come back within 0.4 s"), std::string::npos);
    } else {
      EXPECT_EQ(end.failure, row.expected) << end.failure.plainText();
    }
    if (std::string(row.what) == "reconnect window of 0") {
      // The deadline is tested before an attempt is reported, so no reconnecting phase appears.
      EXPECT_EQ(p.kinds(), (std::vector<Kind>{Kind::connecting, Kind::pairing, Kind::confirmed, Kind::failed}));
    }
  }
}

TEST(PTPIPPairingFlow, DroppedSocketsWithoutConfirmationFailAfterTheGrace) {
  Pairing p;
  p.start();
  ASSERT_TRUE(p.reached(Kind::pairing));
  // Confirm must have been answered first. A drop during that exchange would fail through
  // sendFailed(), which has no grace period.
  ASSERT_TRUE(p.awaitingConfirmation());
  const auto dropped = std::chrono::steady_clock::now();
  p.camera->dropAllConnections();
  const Phase end = p.finished();
  // The grace period is 0.4 s; 350 ms leaves 50 ms of slack for timing.
  EXPECT_GE(std::chrono::steady_clock::now() - dropped, 350ms);
  ASSERT_EQ(end.kase, Kind::failed);
  EXPECT_EQ(end.failure.kase, Failure::Case::cameraDropped);
  EXPECT_NE(p.logText().find("the camera dropped the connection before confirming: "), std::string::npos);
}

// Cancels at three points where the run blocks: the handshake, the wait for the user and the pause
// between reconnects. Each must end as cancelled, with the phase reported last.
TEST(PTPIPPairingFlow, CancellationEndsEveryPhase) {
  // While connecting: a listener that never answers the handshake.
  {
    PTPIPPeer silent;
    Pairing p;
    p.start(fastTuning(), silent.endpoint());
    ASSERT_TRUE(p.reached(Kind::connecting));
    // Gives the run time to get into the handshake, since `connecting` is reported before the
    // connection is even made.
    std::this_thread::sleep_for(50ms);
    p.task.cancel();
    EXPECT_EQ(p.finished(), Phase::failed(Failure::cancelled()));
    EXPECT_NE(p.logText().find("cancelled while connecting"), std::string::npos);
  }
  // While the camera waits for the user.
  {
    Pairing p;
    p.start();
    ASSERT_TRUE(p.reached(Kind::pairing));
    // Without this, the cancellation could hit the Confirm exchange, where the log line is just
    // "cancelled" and the check below would fail.
    ASSERT_TRUE(p.awaitingConfirmation());
    p.task.cancel();
    EXPECT_EQ(p.finished(), Phase::failed(Failure::cancelled()));
    EXPECT_NE(p.logText().find("cancelled while waiting for the camera"), std::string::npos);
  }
  // During the reconnect pauses.
  {
    Pairing p;
    p.camera->updateFaults([](auto& f) { f.wifiRestartDelay = 30; });
    // The 5 s reconnect interval is longer than the 2 s allowed below, so a cancellation that
    // waited out the pause would fail the test.
    p.start({3, 0.05, 5, 30});
    ASSERT_TRUE(p.reached(Kind::pairing));
    p.confirmOnCamera();
    ASSERT_TRUE(p.reached(Kind::reconnecting));
    std::this_thread::sleep_for(100ms);
    const auto cancelled = std::chrono::steady_clock::now();
    p.task.cancel();
    EXPECT_EQ(p.finished(), Phase::failed(Failure::cancelled()));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 2s);
    EXPECT_EQ(PTPIPPairingStore{p.defaults}.load().size(), 1u);  // confirmed: the record was written
  }
}

TEST(PairWaiter, FirstOutcomeWinsAndTimeoutsResolve) {
  PairWaiter w;
  EXPECT_EQ(w.wait(0.02).kase, PairWaiter::Outcome::Case::timedOut);
  w.resolve({PairWaiter::Outcome::Case::confirmed, {}});
  // The timeout was stored as the outcome, so the later confirmation is ignored and this wait
  // returns without using its 5 s.
  EXPECT_EQ(w.wait(5).kase, PairWaiter::Outcome::Case::timedOut);

  PairWaiter racing;
  // The outcome may be set before or during the wait; both orders must give `confirmed`.
  std::thread t([&] { racing.resolve({PairWaiter::Outcome::Case::confirmed, {}}); });
  const auto outcome = racing.wait(5);
  t.join();
  racing.resolve({PairWaiter::Outcome::Case::dropped, "closed"});
  EXPECT_EQ(outcome.kase, PairWaiter::Outcome::Case::confirmed);
  EXPECT_EQ(racing.outcome()->kase, PairWaiter::Outcome::Case::confirmed);
  // A negative timeout still returns an outcome that is already set.
  EXPECT_EQ(racing.wait(-1).kase, PairWaiter::Outcome::Case::confirmed);
}

}  // namespace
}  // namespace zelto
