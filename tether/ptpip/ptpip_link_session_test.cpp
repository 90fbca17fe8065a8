/*
 * Drives PTPIPLinkSession against a scripted camera that runs beside the test and answers each
 * operation through a handler. The handlers note every operation in a list shared under a mutex,
 * so a test can check not only what `send` returned but how often the camera was asked. Results
 * are judged from three sides: the state and status values, the recorded operations, and the lines
 * of the log. Waits of the session run on a scaled or hand-moved clock, so the reconnect delays
 * pass in milliseconds. Handlers refer to the fixture and to locals of the test, so each test
 * joins its peer before these go away.
 */
#include "tether/ptpip/ptpip_link_session.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tether/ptp/ptp.h"
#include "tether/ptpip/test_support/ptpip_peer.h"
#include "tether/ptpip/test_support/scaled_tether_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using Request = PeerChannel::Request;
using testing_support::pollUntil;
using testing_support::thrown;

// Together 57.5 s, which the fixture's clock at scale 0.001 turns into about 58 ms.
const std::vector<double> kDelays{0.5, 1, 2, 4, 8, 12, 15, 15};

// Members are destroyed in reverse order, so `ops` and `mutex` go before `peer`; a test has to
// join the peer before it ends, or a handler could still write to them.
struct LinkSessionTest : testing::Test {
  TempDir dir;
  std::shared_ptr<TetherLog> log = std::make_shared<TetherLog>(dir.path() / "tether.log", 10'000'000);
  PTPIPPeer peer;
  // `make` takes the time-outs and the clock by value, so a test that changes either must do so
  // before it calls `session`.
  PTPIPTimeouts timeouts{2, 2, 2, 2, 15};
  std::shared_ptr<TetherClock> clock = std::make_shared<ScaledTetherClock>(0.001);
  // Guards `ops`, which handlers fill while the test body counts.
  std::mutex mutex;
  std::vector<std::uint16_t> ops;  // every operation the peer answered or refused

  // The operation is noted before the answer is worked out, so one that ends in a hang-up counts
  // too, and once a reply has reached the test its operation is already in the list. Without
  // `inner` the peer's default answer is used.
  PTPIPPeer::Handler recording(PTPIPPeer::Handler inner = {}) {
    return [this, inner](const Request& r) {
      {
        std::lock_guard lock(mutex);
        ops.push_back(r.command.op);
      }
      return inner ? inner(r) : PTPIPPeer::defaultAnswer(r);
    };
  }
  std::size_t count(std::uint16_t op) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), op));
  }
  // An empty `delays` gives a session that makes no reconnect attempt at all.
  std::shared_ptr<PTPIPLinkSession> session(std::vector<double> delays = kDelays) {
    return PTPIPLinkSession::make("cam1", peer.endpoint(), Bytes(16, 7), "Zelto (test)", timeouts, std::move(delays),
                                  log, clock);
  }
  // Cuts each line behind its first "] ", so that tests compare the message without its prefix.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const std::string& l : log->recentLines(2000)) out.push_back(l.substr(l.find("] ") + 2));
    return out;
  }
  // Counts lines, not hits: a line holding `needle` twice adds one. A test that runs several
  // sessions sees the lines of all of them, as they share one log.
  std::size_t countLines(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l.find(needle) != std::string::npos;
    return n;
  }
};

TEST_F(LinkSessionTest, StartsReadsDeviceInfoAndForwardsEvents) {
  peer.run([this](PTPIPPeer& p) {
    auto s = p.acceptHandshake(1, "Z Camera");
    // Sent right after the handshake, before any command is served, so the callback must already
    // be in place when `start` runs.
    s.event->send(PTPIP::Event{PTP::Event::objectAdded, 0, {0x42}});
    PTPIPPeer::serve(s, recording());
  });
  auto link = session();
  std::vector<PTPIPEvent> events;
  std::mutex m;
  link->setOnEvent([&](const PTPIPEvent& e) {
    std::lock_guard lock(m);
    events.push_back(e);
  });
  auto statuses = link->statusUpdates();
  EXPECT_EQ(statuses.next()->state, PTPIPLinkState::connecting());
  link->start();
  EXPECT_EQ(link->state(), PTPIPLinkState::connected());
  EXPECT_EQ(link->info().model, "Test Z");
  EXPECT_EQ(link->info().vendor(), TetherVendor::nikon);
  // A subscriber holds just the newest value, so the number of values before `connected` isn't
  // fixed; the loop reads on until it comes.
  auto status = statuses.next();
  while (status->state != PTPIPLinkState::connected()) status = statuses.next();
  EXPECT_EQ(status->cameraName, "Z Camera");
  EXPECT_EQ(status->model, "Test Z");
  EXPECT_TRUE(pollUntil([&] {
    std::lock_guard lock(m);
    return events.size() == 1;
  }));
  EXPECT_EQ(events[0], (PTPIPEvent{PTP::Event::objectAdded, {0x42}}));
  EXPECT_EQ(link->send(PTP::Op::getDevicePropValue, {0x5001}).code, 0x2001);
  EXPECT_EQ(countLines("device: Nikon Corporation Test Z fw 1.0 serial 0001 vendorExt 0xa 3 operations, 1 events"), 1u);
  EXPECT_EQ(countLines("operations: 0x1001 0x1002 0x9203"), 1u);
  EXPECT_EQ(countLines("events: 0x4002"), 1u);
  link->close();
  link->close();
  // At most one unread value can be left, and behind it the stream has ended, so two reads in a
  // row can't both give a value.
  EXPECT_FALSE(statuses.next().has_value() && statuses.next().has_value());
  peer.join();
  // Counted after the join, when the peer can record nothing more; the second `close` sent no
  // further CloseSession.
  EXPECT_EQ(count(PTP::Op::closeSession), 1u);
  EXPECT_EQ(thrown<TetherError>([&] { link->send(0x1001, {}); }), TetherError::notConnected());
  EXPECT_EQ(link->inFlightCount(), 0);
  // A subscriber after close hears `closed`, and its stream stays open.
  auto late = link->statusUpdates();
  EXPECT_EQ(late.next()->state, PTPIPLinkState::closed());
}

TEST_F(LinkSessionTest, OpeningAnswersDecideTheStart) {
  // One scripted opening: how the camera answers, the error `start` must throw (none if it
  // succeeds), and a log line to look for. `answer` gets a counter that lives as long as the case.
  struct Case {
    const char* name;
    std::function<PeerAnswer(const Request&, int&)> answer;
    std::optional<TetherError> error;
    const char* line;
    std::size_t closeSessions;  // including the one of a polite close
  };
  const Case cases[] = {
      {"device info refused",
       [](const Request& r, int&) {
         return r.command.op == PTP::Op::getDeviceInfo ? PeerAnswer{0x2005} : PeerAnswer{};
       },
       std::nullopt, "GetDeviceInfo gave response 0x2005 with 0 bytes; continuing without device info", 1},
      {"device info unreadable",
       [](const Request& r, int&) {
         return r.command.op == PTP::Op::getDeviceInfo ? PeerAnswer{0x2001, Bytes{1}} : PeerAnswer{};
       },
       std::nullopt, "GetDeviceInfo gave response 0x2001 with 1 bytes; continuing without device info", 1},
      {"session already open twice",
       [](const Request& r, int&) {
         // Both OpenSession calls are refused. The single CloseSession is the one sent between
         // them; the failed start adds none.
         return r.command.op == PTP::Op::openSession ? PeerAnswer{0x201E} : PTPIPPeer::defaultAnswer(r);
       },
       TetherError::connectionFailed("the camera refused OpenSession (0x201E)"), "SessionAlreadyOpen; closing and reopening",
       1},
      {"session already open once",
       [](const Request& r, int& opens) {
         // `opens` grows on OpenSession alone, as `&&` stops earlier for other operations. The
         // first is refused and the second accepted, so CloseSession comes twice: once before
         // reopening and once from `close`.
         if (r.command.op == PTP::Op::openSession && ++opens == 1) return PeerAnswer{0x201E};
         return PTPIPPeer::defaultAnswer(r);
       },
       std::nullopt, "SessionAlreadyOpen; closing and reopening", 2},
      {"busy camera",
       [](const Request& r, int&) {
         // Busy isn't met by closing and reopening, so no CloseSession is expected at all.
         return r.command.op == PTP::Op::openSession ? PeerAnswer{0x2019} : PTPIPPeer::defaultAnswer(r);
       },
       TetherError::cameraBusy(), nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The operations are counted per case, while the log runs on through all cases; that is why
      // the line check below asks for at least one.
      std::lock_guard lock(mutex);
      ops.clear();
    }
    // The peer's script holds `opens` and `c` by reference; the join at the end of the case keeps
    // them alive long enough.
    int opens = 0;
    peer.run([&](PTPIPPeer& p) {
      auto s = p.acceptHandshake();
      PTPIPPeer::serve(s, recording([&](const Request& r) { return c.answer(r, opens); }));
    });
    auto link = session({});
    if (c.error) {
      EXPECT_EQ(thrown<TetherError>([&] { link->start(); }), *c.error);
      EXPECT_EQ(link->state(), PTPIPLinkState::failed(*c.error));
      // A failed session does not reconnect on its own.
      EXPECT_EQ(thrown<TetherError>([&] { link->connection(); }), *c.error);
    } else {
      link->start();
      // Only the row that counts its opens also serves a readable DeviceInfo, so `opens == 0`
      // marks the successful rows that must end without a model.
      EXPECT_EQ(link->info().model.empty(), opens == 0);
    }
    link->close();
    peer.join();
    EXPECT_EQ(count(PTP::Op::closeSession), c.closeSessions);
    if (c.line) {
      EXPECT_GE(countLines(c.line), 1u);
    }
  }
}

TEST_F(LinkSessionTest, EightReconnectAttemptsThenGivingUp) {
  peer.serveForever(recording());
  auto link = session();
  std::atomic<int> givenUp{0};
  std::optional<TetherError> finalError;
  // `finalError` is written before the atomic is raised, so whoever reads 1 may also read the
  // error.
  link->setOnGivenUp([&](const TetherError& e) {
    finalError = e;
    ++givenUp;
  });
  link->start();
  // The peer is gone before the drop, so all eight attempts meet a closed port and none can
  // succeed.
  peer.stop();
  peer.join();
  link->dropConnection();
  EXPECT_TRUE(pollUntil([&] { return link->state().kase == PTPIPLinkState::Case::failed; }));
  // Read without another wait: the callback has to have run by the time the state shows `failed`.
  EXPECT_EQ(givenUp.load(), 1);
  ASSERT_TRUE(finalError);
  EXPECT_EQ(finalError->kase, TetherError::Case::networkUnreachable);
  const char* texts[] = {"0.5", "1.0", "2.0", "4.0", "8.0", "12.0", "15.0", "15.0"};
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(countLines("reconnect attempt " + std::to_string(n) + " of 8 in " + texts[n - 1] + " s"), 1u);
    EXPECT_EQ(countLines("reconnect attempt " + std::to_string(n) + " failed: networkUnreachable"), 1u);
  }
  EXPECT_EQ(thrown<TetherError>([&] { link->send(0x1001, {}); }), *finalError);
  // A second give-up (after another drop) no longer calls onGivenUp.
  link->dropConnection();
  // The state is still `failed` from the first run, so polling it alone could pass at once.
  // Waiting for the second "attempt 8" line first proves that the new loop got to its end.
  EXPECT_TRUE(pollUntil([&] { return countLines("reconnect attempt 8 of 8") == 2; }));
  EXPECT_TRUE(pollUntil([&] { return link->state().kase == PTPIPLinkState::Case::failed; }));
  EXPECT_EQ(givenUp.load(), 1);
  link->close();
}

TEST_F(LinkSessionTest, PairingRefusalAndEmptyDelaysGiveUpAtOnce) {
  peer.run([this](PTPIPPeer& p) {
    auto s = p.acceptHandshake();
    PTPIPPeer::serve(s, recording([](const Request& r) {
      return r.command.op == PTP::Op::getObjectInfo ? PeerAnswer{.hangUp = true} : PTPIPPeer::defaultAnswer(r);
    }));
    // The second connection is the reconnect attempt. It is refused during the handshake, so no
    // session is served on it.
    auto cmd = p.accept();
    cmd->read();
    cmd->send(PTPIP::InitFail{3});
  });
  auto link = session();
  link->start();
  // The hang-up alone would lead to a retry; as the reconnect is refused for good, `send` throws
  // the error of the loop instead of its own.
  EXPECT_EQ(thrown<TetherError>([&] { link->send(PTP::Op::getObjectInfo, {1}); }).kase, TetherError::Case::pairingRequired);
  EXPECT_EQ(link->state().error->kase, TetherError::Case::pairingRequired);
  EXPECT_EQ(countLines("reconnect attempt 1 failed: pairingRequired"), 1u);
  EXPECT_EQ(countLines("reconnect attempt 2 of"), 0u);
  link->close();
  peer.join();

  peer.run([this](PTPIPPeer& p) {
    auto s = p.acceptHandshake();
    PTPIPPeer::serve(s, recording([](const Request& r) {
      return r.command.op == PTP::Op::getObjectInfo ? PeerAnswer{.hangUp = true} : PTPIPPeer::defaultAnswer(r);
    }));
  });
  // With no delays the loop has nothing to try, so the state must go to `failed` without a
  // `reconnecting` in between.
  auto once = session({});
  auto statuses = once->statusUpdates();
  once->start();
  EXPECT_EQ(thrown<TetherError>([&] { once->send(PTP::Op::getObjectInfo, {1}); }),
            TetherError::networkUnreachable("the camera did not come back"));
  EXPECT_EQ(once->state(), PTPIPLinkState::failed(TetherError::networkUnreachable("the camera did not come back")));
  std::optional<PTPIPLinkStatus> last;
  // A default stop_token can never be stopped, so this read ends only with a value or the end of
  // the stream.
  while (auto s = statuses.next(std::stop_token())) {
    last = s;
    if (s->state.kase == PTPIPLinkState::Case::failed) break;
    EXPECT_NE(s->state.kase, PTPIPLinkState::Case::reconnecting);
  }
  once->close();
  peer.join();
}

TEST_F(LinkSessionTest, LinkFailuresAreRetriedOnceUnlessTheyMustNotBe) {
  std::atomic<int> hangUps{0};
  peer.serveForever(recording([&](const Request& r) {
    // Every second watched operation is hung up on: `fetch_add` returns the old count, so 0 drops,
    // 1 is answered, 2 drops. Others don't move the count, because `&&` stops before it.
    const bool drop = (r.command.op == PTP::Op::getObjectInfo || r.command.op == PTP::Op::initiateCapture ||
                       r.command.op == PTP::Op::getObject) &&
                      hangUps.fetch_add(1) % 2 == 0;
    if (drop) return PeerAnswer{.hangUp = true};
    return PTPIPPeer::defaultAnswer(r);
  }));
  auto link = session();
  link->start();
  EXPECT_EQ(link->send(PTP::Op::getObjectInfo, {1}).code, 0x2001);
  EXPECT_EQ(count(PTP::Op::getObjectInfo), 2u);
  EXPECT_EQ(countLines("retrying 0x1008 after reconnect"), 1u);
  // The count stands at 2, so the capture is dropped. A second exposure must not be risked, so the
  // error comes through although the link is rebuilt.
  EXPECT_EQ(thrown<TetherError>([&] { link->send(PTP::Op::initiateCapture, {0, 0}); }),
            TetherError::networkUnreachable("the camera closed the connection while running operation 0x100E"));
  EXPECT_EQ(count(PTP::Op::initiateCapture), 1u);
  // The capture left the count at 3, which would let the next operation through; from 0 it is
  // dropped.
  hangUps = 0;
  // A consumer may already have taken part of the data, so an operation with `onData` isn't sent
  // again either.
  EXPECT_EQ(thrown<TetherError>([&] { link->send(PTP::Op::getObject, {1}, std::nullopt, [](ByteView) {}, std::nullopt); }).kase,
            TetherError::Case::networkUnreachable);
  EXPECT_EQ(count(PTP::Op::getObject), 1u);
  EXPECT_EQ(link->inFlightCount(), 0);
  EXPECT_GE(countLines("link lost: closed"), 2u);
  link->close();
  peer.stop();
  peer.join();
}

TEST_F(LinkSessionTest, LiveViewRequestsUseTheirOwnTimeOut) {
  // Both operations are answered after 0.5 s: within the 3 s for commands, but beyond the 0.2 s
  // for live view. The expected text shows the limit in whole seconds, hence "after 0 s".
  timeouts.liveView = 0.2;
  timeouts.command = 3;
  peer.serveForever(recording([](const Request& r) {
    if (r.command.op == PTP::Op::nikonGetLiveViewImg || r.command.op == PTP::Op::getObjectInfo)
      return PeerAnswer{.delay = 0.5};
    return PTPIPPeer::defaultAnswer(r);
  }));
  auto link = session();
  link->start();
  EXPECT_EQ(link->send(PTP::Op::getObjectInfo, {}).code, 0x2001);
  EXPECT_EQ(thrown<TetherError>([&] { link->send(PTP::Op::nikonGetLiveViewImg, {}); }),
            TetherError::networkTimeout("response to operation 0x9203 after 0 s"));
  link->close();
  peer.stop();
  peer.join();
}

TEST_F(LinkSessionTest, KeepAliveProbesOnlyAfterTheIdleLimit) {
  struct Case {
    double idle;
    bool keepAliveOn;
    std::size_t probes;
  };
  // The tick comes at exactly 2 s. An idle limit of 2.0 isn't exceeded yet, 1.999 is; a limit of 0
  // turns probing off, and so does the switch.
  for (const Case c : {Case{2.0, true, 0}, Case{1.999, true, 1}, Case{0, true, 0}, Case{1.0, false, 0}}) {
    SCOPED_TRACE(c.idle);
    timeouts.keepAliveIdle = c.idle;
    // A clock and a camera per case: nothing of one case's session reaches the next.
    auto manual = std::make_shared<ManualTetherClock>();
    clock = manual;
    PTPIPPeer camera;
    camera.run([this](PTPIPPeer& p) {
      auto s = p.acceptHandshake();
      PTPIPPeer::serve(s, recording());
    });
    auto link = PTPIPLinkSession::make("cam1", camera.endpoint(), Bytes(16, 7), "Zelto (test)", timeouts, kDelays, log,
                                       clock);
    link->setKeepAliveOn(c.keepAliveOn);
    link->start();
    // The list of operations carries over from case to case, so only the difference counts.
    const std::size_t before = count(PTP::Op::getDevicePropValue);
    auto statuses = link->statusUpdates();
    // Takes the current value, so that the next read has to wait for the one published by the
    // tick.
    statuses.next();
    // Advancing before the keep-alive loop sleeps would move the time it measures from, and the
    // tick would not come.
    ASSERT_TRUE(manual->waitForSleepers(1, testing_support::kWaitLimitSeconds));
    manual->advance(2);  // the first tick: exactly 2 s since the last activity
    auto status = statuses.next();  // published after the probe, if any
    EXPECT_EQ(status->state, PTPIPLinkState::connected());
    EXPECT_EQ(count(PTP::Op::getDevicePropValue) - before, c.probes);
    link->close();
    camera.join();
  }
}

TEST_F(LinkSessionTest, CloseDuringTheReconnectLoopChangesNothing) {
  clock = std::make_shared<ScaledTetherClock>(0.1);  // the first wait: 50 ms
  peer.serveForever(recording());
  auto link = session();
  std::atomic<int> givenUp{0};
  link->setOnGivenUp([&](const TetherError&) { ++givenUp; });
  // The peer goes on accepting, so a loop that outlived `close` would get through and show up as
  // "reconnected".
  link->start();
  link->dropConnection();
  EXPECT_TRUE(pollUntil([&] { return link->state().kase == PTPIPLinkState::Case::reconnecting; }));
  link->close();
  EXPECT_EQ(link->state(), PTPIPLinkState::closed());
  std::this_thread::sleep_for(testing_support::kQuietPeriod);  // past the 50 ms wait the loop was in
  EXPECT_EQ(link->state(), PTPIPLinkState::closed());
  EXPECT_EQ(givenUp.load(), 0);
  EXPECT_EQ(countLines("reconnected"), 0u);
  EXPECT_EQ(thrown<TetherError>([&] { link->connection(); }), TetherError::notConnected());
  peer.stop();
  peer.join();
}

TEST_F(LinkSessionTest, EventChannelLossClosesPolitelyAndReconnects) {
  peer.run([this](PTPIPPeer& p) {
    auto first = p.acceptHandshake();
    // Commands are served on a thread of their own, so that the script can close the event channel
    // while the command channel still works; the polite CloseSession needs that.
    std::thread serving([&] { PTPIPPeer::serve(first, recording()); });
    // Gives `start` time to finish, so that the loss hits an open session and not the opening.
    std::this_thread::sleep_for(100ms);
    first.event->close();
    serving.join();
    auto second = p.acceptHandshake();
    PTPIPPeer::serve(second, recording());
  });
  auto link = session();
  link->start();
  // `connected` also holds before the loss; only together with the second handshake does it mean
  // the link was rebuilt.
  EXPECT_TRUE(pollUntil([&] { return peer.handshakes() == 2 && link->state() == PTPIPLinkState::connected(); }));
  EXPECT_EQ(countLines("events lost: closing the session politely and reconnecting"), 1u);
  // Checked before `close`, which sends a CloseSession of its own on the new connection.
  EXPECT_TRUE(pollUntil([&] { return count(PTP::Op::closeSession) == 1; }));
  EXPECT_EQ(link->send(PTP::Op::getDeviceInfo, {}).code, 0x2001);
  link->close();
  peer.join();
}

}  // namespace
}  // namespace zelto
