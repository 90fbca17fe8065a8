/*
 * Drives a PTPIPConnection against a scripted camera and checks what the caller gets, what the
 * camera receives and what the log records. A test hands its camera script to peer.run, makes a
 * connection to the peer's endpoint, performs the handshake and then sends operations through the
 * fixture's transact. The script plays its side meanwhile, so values it collects are read after
 * peer.join. Expected failures are compared as whole PTPIPFailure values, message text included,
 * so rewording a message in the connection breaks tests here.
 */
#include "tether/ptpip/ptpip_connection.h"

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "tether/ptp/ptp.h"
#include "tether/ptpip/test_support/ptpip_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using testing_support::thrown;

// The log checks search for the first four bytes of this value in hex, and for the first eight to
// prove their absence, so a change here has to be carried into those strings.
const Bytes kGUID{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

/// Bytes that differ from packet to packet, so a payload handed on from the wrong place shows.
Bytes patterned(std::size_t n) {
  // The product alone repeats after 256 bytes. Adding i / 251 shifts the sequence as it goes on:
  // index 0 gives 0, while index 256 gives 7936 + 1, which is 1 after the cast.
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
  return b;
}

// Shared setup: a fresh directory and log for each test, so line counts start from nothing, and
// one peer that can be run again with a new script once the previous one has been joined.
struct ConnectionTest : testing::Test {
  TempDir dir;
  std::shared_ptr<TetherLog> log = std::make_shared<TetherLog>(dir.path() / "tether.log", 10'000'000);
  PTPIPPeer peer;
  // Tests shorten single members of this to provoke a time-out. They do so before calling
  // connection(), because that is where the values are handed over.
  PTPIPTimeouts timeouts{2, 2, 2, 2, 15};

  std::shared_ptr<PTPIPConnection> connection() {
    return PTPIPConnection::make(peer.endpoint(), kGUID, "Zelto (test)", timeouts, log, "cam");
  }
  // Returns recent log lines without their prefix, which ends at the first "] ". At most 1000
  // lines are requested, so a test that logs more would have its counts cut short.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const std::string& l : log->recentLines(1000)) out.push_back(l.substr(l.find("] ") + 2));
    return out;
  }
  // Counts matching lines, not occurrences: a line that holds the needle twice adds one.
  std::size_t countLines(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& l : lines()) n += l.find(needle) != std::string::npos;
    return n;
  }
  // Holds the connection's gate until the transaction has returned or thrown, so callers in these
  // tests need not take it themselves. Without onData the received data comes back in reply.data;
  // with it the bytes go to the consumer and reply.data stays unset.
  PTPIPTransaction transact(PTPIPConnection& c, std::uint16_t op, std::vector<std::uint32_t> params = {},
                            std::optional<Bytes> out = std::nullopt, PTPIPConnection::DataConsumer onData = {},
                            double timeout = 2) {
    AsyncGate::Hold hold(c.gate);
    return c.transact(op, params, out, onData, timeout);
  }
};

TEST_F(ConnectionTest, HandshakeTransactionsAndDataPhases) {
  std::vector<PeerChannel::Request> requests;
  peer.run([&](PTPIPPeer& p) {
    // The quote and the line break in the camera name test both paths: the handshake result must
    // carry them unchanged, while the log must write the break as a backslash and n, so that a
    // name cannot start a log line of its own.
    auto s = p.acceptHandshake(5, "Test \"Cam\"\nforged");
    EXPECT_EQ(s.request.guid, kGUID);
    EXPECT_EQ(s.request.name, "Zelto (test)");
    PTPIPPeer::serve(s, [&](const PeerChannel::Request& r) {
      requests.push_back(r);
      if (r.command.op == PTP::Op::getObject) return PeerAnswer{0x2001, patterned(200'000)};
      // Empty Bytes make a data phase of zero length, which differs from std::nullopt further
      // down, where there is no data phase at all. The expectations below tell the two apart.
      if (r.command.op == PTP::Op::getObjectInfo) return PeerAnswer{0x2001, Bytes{}};
      if (r.command.op == PTP::Op::getPartialObject) {
        PeerAnswer a{0x2001, Bytes(7'000, 1)};  // one EndData, no StartData
        a.startData = false;
        return a;
      }
      // Echoes the transaction id as a response parameter, which lets the test body read from the
      // reply which id was used.
      return PeerAnswer{0x2001, std::nullopt, {r.command.tid}};
    });
  });
  auto c = connection();
  const auto hs = c->handshake();
  EXPECT_EQ(hs.connection, 5u);
  EXPECT_EQ(hs.cameraName, "Test \"Cam\"\nforged");
  EXPECT_EQ(hs.cameraGUID, Bytes(16, 0xCA));

  EXPECT_EQ(transact(*c, PTP::Op::openSession, {1}).reply.params, std::vector<std::uint32_t>{0});
  const auto plain = transact(*c, PTP::Op::getDeviceInfo);
  EXPECT_EQ(plain.reply.params, std::vector<std::uint32_t>{1});
  EXPECT_FALSE(plain.reply.data);
  EXPECT_FALSE(plain.announcedBytes);
  EXPECT_EQ(plain.receivedBytes, 0);
  // Puts the counter just before its end. The next ids are 0xFFFFFFFE and then 1: the wrap skips
  // 0xFFFFFFFF as well as 0, which was used above for openSession.
  c->setLastTransactionID(0xFFFFFFFD);
  EXPECT_EQ(transact(*c, 0x1001).reply.params, std::vector<std::uint32_t>{0xFFFFFFFE});
  EXPECT_EQ(transact(*c, 0x1001).reply.params, std::vector<std::uint32_t>{1});

  const auto big = transact(*c, PTP::Op::getObject, {7});
  EXPECT_EQ(big.reply.data, patterned(200'000));
  EXPECT_EQ(big.announcedBytes, 200'000u);
  EXPECT_EQ(big.receivedBytes, 200'000);
  const auto empty = transact(*c, PTP::Op::getObjectInfo);
  EXPECT_EQ(empty.reply.data, Bytes{});
  EXPECT_EQ(empty.announcedBytes, 0u);
  const auto unannounced = transact(*c, PTP::Op::getPartialObject);
  // With no StartData, the length of the lone EndData packet stands in for the announced size.
  EXPECT_EQ(unannounced.announcedBytes, 7'000u);
  EXPECT_EQ(unannounced.receivedBytes, 7'000);
  Bytes streamed;
  const auto consumed = transact(*c, PTP::Op::getObject, {}, std::nullopt,
                                 [&](ByteView b) { streamed.insert(streamed.end(), b.begin(), b.end()); });
  EXPECT_EQ(streamed, patterned(200'000));
  EXPECT_FALSE(consumed.reply.data);

  // These sizes sit around the 65,536 byte limit of one outgoing data packet. Zero bytes still
  // send one empty packet, 65,536 fill exactly one, and 65,537 need a second packet with a single
  // byte.
  for (std::size_t size : {std::size_t{0}, std::size_t{65'536}, std::size_t{65'537}})
    transact(*c, PTP::Op::setDevicePropValue, {0x5007}, Bytes(size, 9));
  // The serving script runs until the connection ends, so closing comes before join. The requests
  // vector is filled by the script and is complete once join has returned.
  c->close();
  peer.join();
  ASSERT_EQ(requests.size(), 11u);
  EXPECT_EQ(requests[0].command.tid, 0u);
  EXPECT_EQ(requests[1].command.tid, 1u);
  EXPECT_EQ(requests[1].command.dataPhase, 1u);
  // Index 8 is the first operation with outgoing data, after one openSession, three plain
  // operations and four that receive data. The data phase value is 2 for sending and 1 otherwise,
  // as request 1 shows.
  EXPECT_EQ(requests[8].command.dataPhase, 2u);
  EXPECT_EQ(requests[8].dataOutPackets, std::vector<std::size_t>{0});
  EXPECT_EQ(requests[9].dataOutPackets, std::vector<std::size_t>{65'536});
  EXPECT_EQ(requests[10].dataOutPackets, (std::vector<std::size_t>{65'536, 1}));

  const auto all = lines();
  EXPECT_EQ(countLines("guid 01234567\u2026"), 1u);
  EXPECT_EQ(countLines("0123456789abcdef"), 0u) << "the client GUID is written only as a prefix";
  EXPECT_EQ(countLines("camera=\"Test \"Cam\"\\nforged\" guid=cacacacacacacacacacacacacacacaca version=10000"), 1u);
  // The id is 8 although this is the eleventh request: the counter restarted at 1 with the fourth
  // request, and seven more followed.
  EXPECT_EQ(countLines("-> op 0x1016 tid 8 params [0x5007] out 65537 bytes"), 1u);
  EXPECT_EQ(countLines("<- data without StartData"), 1u);
  EXPECT_EQ(countLines("<- StartData total 200000 bytes"), 2u);
  // 54 is the 8 byte header, 16 bytes of GUID, 26 for the twelve characters of the name and its
  // terminator at two bytes each, and 4 for the version.
  EXPECT_EQ(countLines("-> InitCommandRequest 54 bytes"), 1u);
}

TEST_F(ConnectionTest, InitFailWithAndWithoutReason) {
  // A refusal may come with or without a reason code. Both must reach the caller as they are, with
  // the missing code kept apart from any number.
  for (std::optional<std::uint32_t> reason : {std::optional<std::uint32_t>(2), std::optional<std::uint32_t>()}) {
    peer.run([reason](PTPIPPeer& p) {
      auto cmd = p.accept();
      cmd->read();
      cmd->send(PTPIP::InitFail{reason});
    });
    auto c = connection();
    EXPECT_EQ(thrown<PTPIPFailure>([&] { c->handshake(); }), PTPIPFailure::initFail(reason));
    EXPECT_TRUE(c->isDead());
    peer.join();
  }
  EXPECT_EQ(countLines("InitFail reason=2 (1=rejected initiator, 2=busy, 3=unspecified)"), 1u);
  EXPECT_EQ(countLines("InitFail reason=none (1=rejected initiator, 2=busy, 3=unspecified)"), 1u);
  // InitFail on the event channel, and a wrong answer on either.
  peer.run([](PTPIPPeer& p) {
    auto cmd = p.accept();
    cmd->read();
    // The command channel has to be accepted first, since the initiator opens its event channel
    // after this acknowledgement. The refusal then arrives in the second half of the handshake and
    // must be reported the same way.
    cmd->send(PTPIP::InitCommandAck{1, Bytes(16, 0), "c", std::nullopt});
    auto evt = p.accept();
    evt->read();
    evt->send(PTPIP::InitFail{1});
  });
  auto c = connection();
  EXPECT_EQ(thrown<PTPIPFailure>([&] { c->handshake(); }), PTPIPFailure::initFail(1));
  peer.join();
  peer.run([](PTPIPPeer& p) {
    auto cmd = p.accept();
    cmd->read();
    // A well-formed packet of the wrong type: it parses, so the failure has to come from the
    // handshake checking which answer it got.
    cmd->send(PTPIP::InitEventAck{});
  });
  auto d = connection();
  EXPECT_EQ(thrown<PTPIPFailure>([&] { d->handshake(); }),
            PTPIPFailure::protocolViolation("expected InitCommandAck, got InitEventAck"));
  peer.join();
}

TEST_F(ConnectionTest, SilentCameraTimesOutEachWait) {
  timeouts.connect = 0.3;
  peer.run([](PTPIPPeer& p) {
    auto cmd = p.accept();
    cmd->read();
    // Keeps the socket open well past the 0.3 s limit. If the script returned at once, the channel
    // would close and the initiator could report a closed connection in place of the time-out.
    std::this_thread::sleep_for(600ms);
  });
  auto c = connection();
  EXPECT_EQ(thrown<PTPIPFailure>([&] { c->handshake(); }),
            PTPIPFailure::timeout("waiting for the camera to accept the connection"));
  peer.join();
  timeouts.data = 0.3;
  peer.run([](PTPIPPeer& p) {
    auto s = p.acceptHandshake();
    s.command->readRequest();
    std::this_thread::sleep_for(500ms);
  });
  auto e = connection();
  e->handshake();
  // The message shows whole seconds, so the 0.3 s limit appears as 0 s.
  EXPECT_EQ(thrown<PTPIPFailure>([&] { transact(*e, 0x1008, {}, {}, {}, 0.3); }),
            PTPIPFailure::timeout("response to operation 0x1008 after 0 s"));
  EXPECT_TRUE(e->isDead());
  // The time-out has ended the connection for good, because a late answer could otherwise be taken
  // for the next one. A further transaction fails with closed and does not wait again.
  EXPECT_EQ(thrown<PTPIPFailure>([&] { transact(*e, 0x1008); }), PTPIPFailure::closed());
  peer.join();
  peer.run([](PTPIPPeer& p) {
    auto s = p.acceptHandshake();
    auto r = s.command->readRequest();
    s.command->send(PTPIP::StartData{r.command.tid, 10});
    // Four of the ten announced bytes arrive and then nothing, which leaves the transaction
    // waiting inside its data phase. The 0.3 s data limit must strike before the script ends at
    // 500 ms.
    s.command->send(PTPIP::Data{r.command.tid, Bytes(4, 0)});
    std::this_thread::sleep_for(500ms);
  });
  auto f = connection();
  f->handshake();
  // Once data flows the data time-out applies, not the (longer) response time-out.
  EXPECT_EQ(thrown<PTPIPFailure>([&] { transact(*f, 0x1009, {}, {}, {}, 5); }),
            PTPIPFailure::timeout("data of operation 0x1009 (stalled for 0 s)"));
  peer.join();
}

TEST_F(ConnectionTest, EventsProbesAndEventChannelLoss) {
  std::atomic<bool> probeAnswered{false};
  peer.run([&](PTPIPPeer& p) {
    auto s = p.acceptHandshake();
    s.event->send(PTPIP::Event{PTP::Event::objectAdded, 0, {0x10001}});
    s.event->send(PTPIP::ProbeRequest{});
    // Reading here proves that the probe was answered on the event channel while no transaction
    // was running.
    probeAnswered = std::holds_alternative<PTPIP::ProbeResponse>(s.event->read());
    s.event->send(PTPIP::Unknown{42, Bytes{1, 2, 3}});
    auto r = s.command->readRequest();
    // An event and a probe now arrive on the command channel in the middle of an operation. The
    // event must join the same stream as those from the event channel, and the probe must be
    // answered without disturbing the operation.
    s.command->send(PTPIP::Event{PTP::Event::devicePropChanged, 0, {0x5007}});
    s.command->send(PTPIP::ProbeRequest{});
    const bool answered = std::holds_alternative<PTPIP::ProbeResponse>(s.command->read());
    s.command->send(PTPIP::EndData{r.command.tid, Bytes{1}});
    // The result of the probe check travels back as a response parameter, so the test body sees 1
    // when the answer was a ProbeResponse.
    s.command->respond(r.command.tid, PeerAnswer{0x2001, std::nullopt, {answered ? 1u : 0u}});
    s.event->close();  // the event channel ends alone
    PTPIPPeer::serve(s);
  });
  auto c = connection();
  std::atomic<int> eventsLost{0};
  std::atomic<int> lost{0};
  // Both callbacks are installed before the handshake, so a loss directly after it is already
  // counted.
  c->setOnEventsLost([&] { ++eventsLost; });
  c->setOnLost([&](const PTPIPFailure&) { ++lost; });
  c->handshake();
  auto events = c->takeEvents();
  EXPECT_EQ(events.next(), (PTPIPEvent{PTP::Event::objectAdded, {0x10001}}));
  const auto t = transact(*c, PTP::Op::getDevicePropValue, {0x5001});
  EXPECT_EQ(t.reply.params, std::vector<std::uint32_t>{1});
  EXPECT_EQ(t.reply.data, Bytes{1});
  EXPECT_EQ(events.next(), (PTPIPEvent{PTP::Event::devicePropChanged, {0x5007}}));
  EXPECT_FALSE(events.next());  // the stream ends with the event channel
  // Read without waiting: the test relies on the callback having run by the time the stream
  // reports its end.
  EXPECT_EQ(eventsLost.load(), 1);
  EXPECT_TRUE(c->eventsLost());
  EXPECT_EQ(transact(*c, PTP::Op::getDeviceInfo).reply.code, 0x2001);  // commands still work
  c->close();
  peer.join();
  EXPECT_TRUE(probeAnswered);
  // Neither the loss of the event channel alone nor the caller's own close() counts as losing the
  // connection.
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(countLines("unknown packet type 42, 3 bytes: 01 02 03; skipped"), 1u);
  // 0x5007 is the event's parameter, and its code is 0x4006. A log line naming 0x5007 as the event
  // would mean the two were mixed up.
  EXPECT_EQ(countLines("event 0x5007"), 0u);
  EXPECT_EQ(countLines("event 0x4006 on command channel"), 1u);
  EXPECT_EQ(countLines("event channel closed by the camera (closed)"), 1u);
}

// Plays one faulty camera answer per case, on a new connection. Broken framing or a packet that
// breaks the order of a transaction must end the connection, while a well-framed packet with a
// short payload or unknown type is skipped and the operation still succeeds.
TEST_F(ConnectionTest, MalformedInputEndsOrSkipsAsItMust) {
  struct Case {
    const char* name;
    std::function<void(PeerChannel&, std::uint32_t)> play;
    std::optional<PTPIPFailure> failure;  // none: the transaction succeeds
  };
  // Builds just the 8 byte header, so a case can claim a length that its bytes do not match.
  // Payload is appended by the cases that need it.
  auto raw = [](std::uint32_t length, std::uint32_t type) {
    Bytes b;
    appendLE32(b, length);
    appendLE32(b, type);
    return b;
  };
  const Case cases[] = {
      {"length below the header", [&](PeerChannel& c, std::uint32_t) { c.sendRaw(raw(7, 7)); },
       PTPIPFailure::protocolViolation("malformed(\"packet length 7 is below the 8 byte header\")")},
      {"oversize length", [&](PeerChannel& c, std::uint32_t) { c.sendRaw(raw(268'435'457, 10)); },
       PTPIPFailure::protocolViolation("oversize(268435457)")},
      {"cancel from the camera", [](PeerChannel& c, std::uint32_t tid) { c.send(PTPIP::Cancel{tid}); },
       PTPIPFailure::protocolViolation("unexpected Cancel")},
      {"init packet during a transaction", [](PeerChannel& c, std::uint32_t) { c.send(PTPIP::InitCommandRequest{}); },
       PTPIPFailure::protocolViolation("unexpected InitCommandRequest")},
      {"InitFail during a transaction", [](PeerChannel& c, std::uint32_t) { c.send(PTPIP::InitFail{3}); },
       PTPIPFailure::initFail(3)},
      {"more data than announced",
       [](PeerChannel& c, std::uint32_t tid) {
         c.send(PTPIP::StartData{tid, 4});
         c.send(PTPIP::Data{tid, Bytes(5, 0)});
       },
       PTPIPFailure::protocolViolation("data of operation 0x1009 exceeds the 4 bytes announced")},
      {"close in the middle of data",
       [](PeerChannel& c, std::uint32_t tid) {
         c.send(PTPIP::StartData{tid, 100});
         c.send(PTPIP::Data{tid, Bytes(10, 0)});
         c.close();
       },
       PTPIPFailure::closed()},
      {"Data without StartData",
       [](PeerChannel& c, std::uint32_t tid) { c.send(PTPIP::Data{tid, Bytes(64, 0)}); },
       PTPIPFailure::protocolViolation("Data without StartData in operation 0x1009")},
      {"data after EndData",
       [](PeerChannel& c, std::uint32_t tid) {
         c.send(PTPIP::StartData{tid, 4});
         c.send(PTPIP::EndData{tid, Bytes(4, 0)});
         c.send(PTPIP::Data{tid, Bytes(1, 0)});
       },
       PTPIPFailure::protocolViolation("data after EndData in operation 0x1009")},
      {"a second StartData",
       [](PeerChannel& c, std::uint32_t tid) {
         c.send(PTPIP::StartData{tid, 4});
         c.send(PTPIP::StartData{tid, 4});
       },
       PTPIPFailure::protocolViolation("a second StartData in operation 0x1009")},
      {"StartData beyond what memory may hold, refused before its data",
       [](PeerChannel& c, std::uint32_t tid) {
         c.send(PTPIP::StartData{tid, 4ull << 30});
         for (int i = 0; i < 8; ++i) c.send(PTPIP::Data{tid, Bytes(65'536, 0)});
       },
       PTPIPFailure::protocolViolation("StartData announcing 4294967296 bytes, more than 512 MiB, in operation 0x1009")},
      {"a packet longer than the rest of the phase",
       [&](PeerChannel& c, std::uint32_t tid) {
         c.send(PTPIP::StartData{tid, 10});
         // The limit of 22 follows from the phase: 8 bytes of header, 4 of transaction id and the
         // 10 bytes still due. The header must be refused by its length alone, since no payload
         // ever follows and waiting for it would end in a time-out.
         c.sendRaw(raw(8 + 4 + 200'000'000, 10));  // Data header only
       },
       PTPIPFailure::protocolViolation("a packet of 200000012 bytes where at most 22 are expected")},
      {"a control packet longer than any",
       [&](PeerChannel& c, std::uint32_t) { c.sendRaw(raw(1'000'000, 7)); },
       PTPIPFailure::protocolViolation("a packet of 1000000 bytes where at most 65536 are expected")},
      {"a Data packet too short for its transaction id is skipped",
       [&](PeerChannel& c, std::uint32_t tid) {
         c.send(PTPIP::StartData{tid, 4});
         // A length of 10 leaves two payload bytes where the transaction id needs four. They must
         // not count towards the announced four bytes, which the EndData below delivers in full.
         Bytes shortData = raw(10, 10);
         shortData.insert(shortData.end(), {1, 0});
         c.sendRaw(shortData);
         c.send(PTPIP::EndData{tid, Bytes(4, 0)});
         c.respond(tid, PeerAnswer{});
       },
       std::nullopt},
      {"short payload and unknown type are skipped",
       [&](PeerChannel& c, std::uint32_t tid) {
         // Four payload bytes hold the 0x2001 code and half a transaction id, but a response needs
         // six. The real response sent afterwards must be the one that completes the operation.
         Bytes shortResponse = raw(12, 7);
         shortResponse.insert(shortResponse.end(), {1, 0x20, 0, 0});
         c.sendRaw(shortResponse);
         c.send(PTPIP::Unknown{99, Bytes(60, 0xEE)});
         c.respond(tid, PeerAnswer{});
       },
       std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    peer.run([&](PTPIPPeer& p) {
      auto s = p.acceptHandshake();
      auto r = s.command->readRequest();
      try {
        k.play(*s.command, r.command.tid);
        // Waiting here keeps the camera's side open, so that the case itself ends the transaction
        // and not the script running out.
        s.command->read(1);  // until the initiator hangs up
      } catch (...) {
        // the initiator hung up, possibly while the camera was still sending
      }
    });
    auto c = connection();
    std::atomic<int> lost{0};
    c->setOnLost([&](const PTPIPFailure&) { ++lost; });
    c->handshake();
    if (k.failure) {
      EXPECT_EQ(thrown<PTPIPFailure>([&] { transact(*c, PTP::Op::getObject); }), *k.failure);
      EXPECT_EQ(lost.load(), 1);
      // The first failure carries the cause and runs the lost callback. Later transactions report
      // closed, and the callback must not run a second time.
      EXPECT_EQ(thrown<PTPIPFailure>([&] { transact(*c, PTP::Op::getObject); }), PTPIPFailure::closed());
      EXPECT_EQ(lost.load(), 1);
    } else {
      EXPECT_EQ(transact(*c, PTP::Op::getObject).reply.code, 0x2001);
    }
    c->close();
    peer.join();
  }
  EXPECT_EQ(countLines("malformed packet (malformed(\"CmdResponse: 4 bytes, need 6\")); buffered starts"), 1u);
  EXPECT_EQ(countLines("unknown packet type 99, 60 bytes: EE EE"), 1u);
  // The 60 byte payload is too long for the log's hex dump, which is cut and marked with an
  // ellipsis.
  EXPECT_EQ(countLines(" \u2026; skipped"), 1u);
  EXPECT_EQ(countLines("unexpected Cancel during operation 0x1009; buffered starts"), 1u);
  // Thirteen cases end in failure. The second attempt in each of them is turned away without a
  // line like this, or the count would be 26.
  EXPECT_EQ(countLines("operation 0x1009 failed after "), 13u);
}

// A camera that is never silent for long, but never answers either.
TEST_F(ConnectionTest, PeerThatNeverGoesSilentMeetsTheTotalTimeOut) {
  timeouts.data = 0.4;
  timeouts.totalFactor = 3;  // 1.2 s for an answer expected within 0.4 s of silence
  using Play = std::function<void(PeerChannel&, std::uint32_t, const std::atomic<bool>&)>;
  // Sends one byte per 100 ms, well inside the 0.4 s silence limit, so a limit restarted by
  // arriving bytes would not strike. The stop flag is checked before each byte, which lets the
  // test end the script early.
  const auto trickle = [](PeerChannel& c, const Bytes& bytes, const std::atomic<bool>& stop) {
    for (std::uint8_t b : bytes) {
      if (stop) return;
      c.sendRaw(Bytes{b});
      std::this_thread::sleep_for(100ms);
    }
  };
  struct Case {
    const char* name;
    Play play;
    PTPIPFailure failure;
  };
  const PTPIPFailure response = PTPIPFailure::timeout("response to operation 0x1009 after 0 s");
  const Case cases[] = {
      {"a probe request every 50 ms",
       [](PeerChannel& c, std::uint32_t, const std::atomic<bool>& stop) {
         // 1200 rounds of 50 ms last about 60 s, longer than the 30 s the test waits, so the
         // camera does not run dry first.
         for (int i = 0; i < 1200 && !stop; ++i) {
           c.send(PTPIP::ProbeRequest{});
           std::this_thread::sleep_for(50ms);
         }
       },
       response},
      {"an event every 50 ms",
       [](PeerChannel& c, std::uint32_t, const std::atomic<bool>& stop) {
         for (int i = 0; i < 1200 && !stop; ++i) {
           c.send(PTPIP::Event{PTP::Event::devicePropChanged, 0, {0x5007}});
           std::this_thread::sleep_for(50ms);
         }
       },
       response},
      {"unknown packets every 50 ms",
       [](PeerChannel& c, std::uint32_t, const std::atomic<bool>& stop) {
         for (int i = 0; i < 1200 && !stop; ++i) {
           c.send(PTPIP::Unknown{77, Bytes(4, 0)});
           std::this_thread::sleep_for(50ms);
         }
       },
       response},
      {"the response trickled a byte every 100 ms",
       [&](PeerChannel& c, std::uint32_t tid, const std::atomic<bool>& stop) {
         // The encoded response is 34 bytes: 8 of header, 2 of code, 4 of transaction id and 20 of
         // parameters. At 100 ms each it takes about 3.4 s, far beyond the 1.2 s total.
         trickle(c, PTPIP::encoded(PTPIP::CmdResponse{0x2001, tid, {1, 2, 3, 4, 5}}), stop);
       },
       response},
      {"the data trickled a byte every 100 ms",
       [&](PeerChannel& c, std::uint32_t tid, const std::atomic<bool>& stop) {
         c.send(PTPIP::StartData{tid, 30});
         // This packet has 42 bytes and takes about 4.2 s. As StartData has already arrived, the
         // failure must name the data phase and not the response.
         trickle(c, PTPIP::encoded(PTPIP::EndData{tid, Bytes(30, 7)}), stop);
       },
       PTPIPFailure::timeout("data of operation 0x1009 (stalled for 0 s)")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::atomic<bool> stop{false};
    peer.run([&](PTPIPPeer& p) {
      auto s = p.acceptHandshake();
      auto r = s.command->readRequest();
      try {
        k.play(*s.command, r.command.tid, stop);
      } catch (const PTPIPFailure&) {
        // the initiator hung up
      }
    });
    auto c = connection();
    c->handshake();
    // Runs the transaction on another thread, so that the test can put its own bound on the wait
    // and report a hang.
    auto result = std::async(std::launch::async, [&] { return thrown<PTPIPFailure>([&] { transact(*c, PTP::Op::getObject, {}, {}, {}, 0.4); }); });
    // Generous for a loaded machine; before the total bound the wait never ended.
    const bool ended = result.wait_for(30s) == std::future_status::ready;
    stop = true;
    // A transaction that is still waiting must be broken off here, because result.get() below
    // would otherwise block with it.
    if (!ended) c->close();
    EXPECT_TRUE(ended) << "the transaction was held";
    EXPECT_EQ(result.get(), k.failure);
    c->close();
    peer.join();
  }
}

TEST_F(ConnectionTest, CloseSilencesTheConnection) {
  peer.run([](PTPIPPeer& p) {
    auto s = p.acceptHandshake();
    PTPIPPeer::serve(s);
  });
  auto c = connection();
  std::atomic<int> lost{0};
  c->setOnLost([&](const PTPIPFailure&) { ++lost; });
  c->handshake();
  auto events = c->takeEvents();
  const std::size_t before = lines().size();
  c->close();
  // A second close must be harmless, and like the first it may not add a log line or run the lost
  // callback.
  c->close();
  EXPECT_EQ(thrown<PTPIPFailure>([&] { transact(*c, PTP::Op::getDeviceInfo); }), PTPIPFailure::closed());
  EXPECT_FALSE(events.next());
  EXPECT_EQ(lost.load(), 0);
  // Compares the number of lines with that before the first close, so the refused transaction may
  // not write anything either.
  EXPECT_EQ(lines().size(), before);
  peer.join();
}

TEST_F(ConnectionTest, LinkQualityFromRoundTripsAndThroughput) {
  peer.run([](PTPIPPeer& p) {
    auto s = p.acceptHandshake();
    PTPIPPeer::serve(s, [](const PeerChannel::Request& r) {
      if (r.command.op == PTP::Op::getObject) {
        // The delay stretches the transfer past the 0.05 s below which no throughput is sampled.
        std::this_thread::sleep_for(60ms);
        return PeerAnswer{0x2001, Bytes(100'000, 0)};
      }
      if (r.command.op == PTP::Op::getPartialObject) return PeerAnswer{0x2001, Bytes(4096, 0)};
      return PeerAnswer{};
    });
  });
  auto c = connection();
  c->handshake();
  // The handshake alone gives no sample: the quality still equals a default-constructed value.
  EXPECT_EQ(c->quality(), PTPIPLinkQuality{});
  transact(*c, PTP::Op::getDeviceInfo);
  const auto first = c->quality().rttMS;
  ASSERT_TRUE(first);
  EXPECT_GT(*first, 0);
  transact(*c, PTP::Op::getDeviceInfo);
  EXPECT_NE(c->quality().rttMS, first);
  EXPECT_FALSE(c->quality().throughputMBps);
  const auto before = c->quality();
  transact(*c, PTP::Op::getPartialObject);  // 4096 bytes within 0.05 s: no sample
  // The whole value is compared, so a short operation with data must leave the round-trip figure
  // alone as well as the throughput.
  EXPECT_EQ(c->quality(), before);
  transact(*c, PTP::Op::getObject);
  EXPECT_TRUE(c->quality().throughputMBps);
  c->close();
  peer.join();
}

}  // namespace
}  // namespace zelto
