/*
 * Runs the simulated camera on a local TCP port and checks it from the initiator's side:
 * handshake, operations, injected faults, pairing, captures and the upload queue. A `Running`
 * holds a started camera and its port; TestChannel exchanges single packets, and TestInitiator
 * pairs a command channel with an event channel. Tests set options or faults, send requests and
 * compare the replies and events with the camera's own counters and logs. The camera works on
 * other threads, so state that may change after a reply is awaited with pollUntil. The last two
 * tests connect through PTPIPLinkSession instead of the test initiator.
 */
#include "tether/testing/mock_ptpip_camera.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/tcp_connection.h"
#include "tether/ptp/ptp_device_info.h"
#include "tether/ptp/ptp_object_info.h"
#include "tether/ptpip/ptpip_connection.h"
#include "tether/ptpip/ptpip_failure.h"
#include "tether/ptpip/ptpip_link_session.h"
#include "tether/testing/test_support/ptpip_test_initiator.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using Camera = MockPTPIPCamera;
using Mode = Camera::NikonWirelessMode;
using SteadyClock = std::chrono::steady_clock;
namespace Op = PTP::Op;
// The response code for success. It is also sent as a parameter, where it confirms a pairing or
// acknowledges an upload job.
constexpr std::uint16_t ok = 0x2001;

// Byte i is seed + 7i modulo 256, so with seed 0 the data starts 0, 7, 14, 21. A slice taken a few
// bytes off therefore differs from the expected one.
Bytes patterned(std::size_t n, std::uint8_t seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

Camera::Object object(std::string name, Bytes data) {
  return {std::move(name), std::move(data), std::chrono::system_clock::now()};
}

using testing_support::pollUntil;

struct Running {
  explicit Running(Camera::Options options = {}) : camera(Camera::make(std::move(options))), port(camera->start()) {}
  // Must stay ahead of `port`: members are initialised in the order of declaration, and the port
  // comes from starting this camera.
  std::shared_ptr<Camera> camera;
  std::uint16_t port;
};

// Gives the reason from the refusal, or nullopt when the camera accepts the handshake.
std::optional<std::uint32_t> initFailReason(TestChannel& ch, const Bytes& guid) {
  try {
    ch.initCommand(guid);
    return std::nullopt;
  } catch (const PTPIPFailure& f) {
    return f.reason;
  }
}

// --- Listener and handshake -------------------------------------------------------

// A test's own stop, then the destructor's: the second finds the listener
// closed and must neither throw nor end the test program.
TEST(MockPTPIPCamera, StopsTwiceWithoutThrowing) {
  Running r;
  r.camera->stop();
  const auto refused = [&] {
    try {
      TcpConnection::outgoing("127.0.0.1", r.port, "probe")->start(2);
      return false;
    } catch (const TcpError&) {
      return true;
    }
  };
  // Polled because the listener may take a moment to close after stop() returns.
  ASSERT_TRUE(pollUntil(refused)) << "the stopped camera still accepts connections";
  EXPECT_NO_THROW(r.camera->stop());
  // Gives up the test's reference here, so that the destructor's own stop follows the two explicit
  // ones within the test.
  r.camera.reset();
}

TEST(MockPTPIPCamera, HandshakesNumberConnectionsAndRecordInitiators) {
  Running r;
  auto a = TestInitiator::open(r.port, TestInitiator::guid(1), "first");
  auto b = TestInitiator::open(r.port, TestInitiator::guid(2), "second");
  EXPECT_EQ(a.connection, 1u);
  EXPECT_EQ(b.connection, 2u);
  EXPECT_EQ(r.camera->guids(), (std::vector<Bytes>{TestInitiator::guid(1), TestInitiator::guid(2)}));
  EXPECT_EQ(r.camera->names(), (std::vector<std::string>{"first", "second"}));
  // Each initiator opens two sockets, one for commands and one for events.
  EXPECT_EQ(r.camera->accepted(), 4);
  // A running camera refuses a second start instead of opening another listener.
  EXPECT_THROW(r.camera->start(), std::logic_error);

  auto stray = TestChannel::connect(r.port);
  // No handshake handed out connection number 7, so the event request fails with reason 3 and the
  // socket closes. It still counts as accepted, which makes five.
  stray.send(PTPIP::InitEventRequest{7});
  EXPECT_EQ(stray.read(), PTPIP::Packet(PTPIP::InitFail{3}));
  EXPECT_TRUE(stray.closesWithin());
  EXPECT_EQ(r.camera->accepted(), 5);

  a.evt.send(PTPIP::ProbeRequest{});
  // Cancel gets no answer. A reply to it would turn up in the next read, ahead of the packet
  // expected there.
  a.evt.send(PTPIP::Cancel{3});
  EXPECT_EQ(a.evt.read(), PTPIP::Packet(PTPIP::ProbeResponse{}));
  a.cmd.send(PTPIP::ProbeRequest{});
  a.cmd.send(PTPIP::Cancel{1});
  EXPECT_EQ(a.cmd.read(), PTPIP::Packet(PTPIP::ProbeResponse{}));
  // Doubles as the check that the Cancel before it left nothing in the stream.
  EXPECT_EQ(a.cmd.transact(Op::openSession, {1}).code, ok);
}

TEST(MockPTPIPCamera, BadFirstPacketsCloseOnlyThatConnection) {
  Running r;
  auto good = TestInitiator::open(r.port);
  // The first four bytes are the little-endian packet length: 4 is less than the 8-byte header,
  // and 0x7FFFFFFF is beyond what the camera accepts.
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"probe first", PTPIP::encoded(PTPIP::ProbeRequest{})},
      {"length below the header", Bytes{4, 0, 0, 0, 1, 0, 0, 0}},
      {"oversized length", Bytes{0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}},
  };
  for (const auto& [name, bytes] : cases) {
    auto t = TestChannel::connect(r.port);
    t.sendRaw(bytes);
    EXPECT_TRUE(t.closesWithin()) << name;
  }
  {
    auto half = TestChannel::connect(r.port);  // stops mid-packet
    // Ten bytes are the 8-byte header and two bytes of the body, so the camera is still waiting
    // for the rest when the socket closes.
    half.sendRaw(ByteView(PTPIP::encoded(PTPIP::InitCommandRequest{TestInitiator::guid(3), "x", 1})).first(10));
    half.close();
  }
  EXPECT_EQ(good.cmd.transact(Op::getDeviceInfo).code, ok);
  // Number 2 shows that the failed connections used up no connection number.
  EXPECT_EQ(TestInitiator::open(r.port).connection, 2u);
}

TEST(MockPTPIPCamera, InitFailFaultAndPairedGUIDRefuseInitiators) {
  Running r;
  r.camera->updateFaults([](auto& f) { f.initFailReason = 2; });
  auto t = TestChannel::connect(r.port);
  const auto sent = SteadyClock::now();
  EXPECT_EQ(initFailReason(t, TestInitiator::guid(1)), 2u);
  EXPECT_TRUE(t.closesWithin());
  // The span covers both the refusal and the close, so a camera that closed the socket at once
  // would fail. The pause gives the initiator time to read the reason.
  EXPECT_GE(SteadyClock::now() - sent, 45ms);
  EXPECT_TRUE(r.camera->guids().empty());
  r.camera->updateFaults([](auto& f) { f.initFailReason.reset(); });
  EXPECT_EQ(TestInitiator::open(r.port).connection, 1u);  // the refused one took no number

  const Bytes g = TestInitiator::guid(0x42);
  // The GUID check needs `nikonPairing`: this camera turns a stranger away with reason 1, while
  // the one below has a paired GUID without pairing and admits anyone.
  Running paired({.nikonExtension = true, .nikonPairing = true, .pairedGUID = g});
  auto other = TestChannel::connect(paired.port);
  EXPECT_EQ(initFailReason(other, TestInitiator::guid(0x43)), 1u);
  EXPECT_NO_THROW(TestInitiator::open(paired.port, g));
  Running open({.nikonExtension = true, .pairedGUID = g});
  EXPECT_NO_THROW(TestInitiator::open(open.port, TestInitiator::guid(0x43)));
}

TEST(MockPTPIPCamera, SlicedWritesSendThePacketStartInSmallPieces) {
  Running r({.model = "Mock Z 99"});
  r.camera->updateFaults([](auto& f) { f.slicedWrites = true; });
  // The pieces of one acknowledgement as a reader receives them.
  auto receivedPieces = [&] {
    auto conn = TcpConnection::outgoing("127.0.0.1", r.port, "raw");
    conn->start(2);
    conn->send(PTPIP::encoded(PTPIP::InitCommandRequest{TestInitiator::guid(1), "raw", PTPIP::protocolVersion}));
    std::vector<std::size_t> pieces;
    std::size_t total = 0;
    // The whole acknowledgement is 52 bytes long.
    while (total < 52) {
      const auto got = conn->receive(2, "ack");
      pieces.push_back(got.size());
      total += got.size();
    }
    conn->cancel();
    return pieces;
  };
  // The camera writes 3, 3, 2, 5 and 4 bytes, then the rest; a reader that
  // falls behind may see neighbouring pieces joined, never split elsewhere.
  // On a busy machine a reader can fall behind all of them, so the camera
  // is asked again until a reader keeps up with one of its pauses.
  const std::vector<std::size_t> ends{3, 6, 8, 13, 17, 52};
  std::vector<std::size_t> pieces;
  // A single piece means that the reader saw everything joined, which proves nothing, so it tries
  // again, up to 20 times.
  for (int attempt = 0; attempt < 20 && pieces.size() < 2; ++attempt) {
    pieces = receivedPieces();
    std::size_t end = 0;
    for (std::size_t n : pieces) {
      // Compares running totals, not piece sizes, so joined pieces pass: 6, 2 and 44 bytes end at
      // 6, 8 and 52, which are all in the list.
      end += n;
      EXPECT_NE(std::find(ends.begin(), ends.end(), end), ends.end()) << "a piece ends at byte " << end;
    }
  }
  EXPECT_GE(pieces.size(), 2u);

  // The initiator's framer reassembles every sliced packet.
  auto s = TestInitiator::open(r.port);
  r.camera->addObject(object("a.NEF", patterned(40'000)), false);
  const auto reply = s.cmd.transact(Op::getObject, {1});
  EXPECT_EQ(reply.data, patterned(40'000));
}

TEST(MockPTPIPCamera, OneReadWithTwoRequestsAnswersBoth) {
  Running r;
  auto s = TestInitiator::open(r.port);
  // Both packets leave in one write, so the second may already be in the framer when the first is
  // answered. A camera that waited for new bytes then would never answer it.
  Bytes two = PTPIP::encoded(PTPIP::CmdRequest{1, Op::openSession, 1, {1}});
  const Bytes second = PTPIP::encoded(PTPIP::CmdRequest{1, Op::closeSession, 2, {}});
  two.insert(two.end(), second.begin(), second.end());
  s.cmd.sendRaw(two);
  EXPECT_EQ(s.cmd.read(), PTPIP::Packet(PTPIP::CmdResponse{ok, 1, {}}));
  EXPECT_EQ(s.cmd.read(), PTPIP::Packet(PTPIP::CmdResponse{ok, 2, {}}));
}

// --- Operations ---------------------------------------------------------------------

TEST(MockPTPIPCamera, PlainCameraDescribesItselfAndRefusesNikonOperations) {
  Running r;
  auto s = TestInitiator::open(r.port);
  const auto info = PTPDeviceInfo::parse(*s.cmd.transact(Op::getDeviceInfo).data);
  ASSERT_TRUE(info);
  // The exact set also proves that no optional operation is advertised when its option is off.
  EXPECT_EQ(info->operations, (std::set<std::uint16_t>{0x1001, 0x1002, 0x1003, 0x1007, 0x1008, 0x1009, 0x100E,
                                                       0x1014, 0x1015, 0x1016}));
  EXPECT_EQ(info->events, (std::set<std::uint16_t>{0x4002, 0x4006, 0x400A, 0x400D}));
  EXPECT_EQ(info->properties, (std::set<std::uint16_t>{0x5001, 0x5007, 0x500D, 0x500F, 0x5010}));
  EXPECT_EQ(info->vendorExtensionDesc, "");
  EXPECT_EQ(info->manufacturer, "Mock");
  EXPECT_EQ(info->deviceVersion, "C:1.00");
  EXPECT_EQ(info->serial, "MOCK0001");
  // An empty list is still a dataset: a 32-bit count of 0.
  EXPECT_EQ(s.cmd.transact(Op::getObjectHandles).data, (Bytes{0, 0, 0, 0}));
  r.camera->addObject(object("a.NEF", patterned(10)), false);
  // The two getPartialObject rows show the order of the checks: the known handle 1 gives 0x2005,
  // the unknown 9 gives 0x2009. getObjectInfo without a parameter is looked up as handle 0, and
  // 0x1004 is refused because `storageOperations` is off.
  const std::vector<std::tuple<std::uint16_t, std::vector<std::uint32_t>, std::uint16_t>> table{
      {Op::nikonStartLiveView, {}, 0x2005}, {Op::nikonDeviceReady, {}, 0x2005},
      {Op::getPartialObject, {1}, 0x2005},  {Op::getPartialObject, {9}, 0x2009},
      {Op::getObjectInfo, {}, 0x2009},      {Op::getObject, {9}, 0x2009},
      {0x1004, {}, 0x2005},                 {0x100B, {1}, 0x2005},
      {Op::nikonGetEvent, {}, 0x2005},      {Op::nikonConfirmPairing, {ok}, 0x2005},
      {Op::getDevicePropDesc, {}, 0x200A},  {Op::getDevicePropDesc, {0xD1A2}, 0x200A},
      {Op::getDevicePropValue, {0x5005}, 0x200A},
  };
  for (const auto& [op, params, code] : table)
    EXPECT_EQ(s.cmd.transact(op, params).code, code) << std::hex << op;
  const auto objectInfo = PTPObjectInfo::parse(*s.cmd.transact(Op::getObjectInfo, {1}).data);
  ASSERT_TRUE(objectInfo);
  EXPECT_EQ(objectInfo->format, 0x3000);
  EXPECT_EQ(objectInfo->compressedSize, 10u);
  EXPECT_EQ(objectInfo->filename, "a.NEF");
}

TEST(MockPTPIPCamera, PropertiesDescribeReadAndChange) {
  Running r;
  auto s = TestInitiator::open(r.port);
  // In order: code 0x5010, type 3, writable, default 0, current 0, form 2, three choices. The
  // choices are -1000 (18 FC), 0 and 1000 (E8 03), as little-endian 16-bit numbers.
  EXPECT_EQ(s.cmd.transact(Op::getDevicePropDesc, {0x5010}).data,
            (Bytes{0x10, 0x50, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x00, 0x18, 0xFC, 0x00, 0x00,
                   0xE8, 0x03}));
  // The bytes 20 03 are 0x0320, which is 800.
  EXPECT_EQ(s.cmd.transact(Op::setDevicePropValue, {0x500F}, Bytes{0x20, 0x03}).code, ok);
  const auto e = s.event();
  EXPECT_EQ(e.code, 0x4006);
  // Events belong to no request, so they carry a fixed transaction number.
  EXPECT_EQ(e.tid, Camera::eventTransaction);
  EXPECT_EQ(e.params, (std::vector<std::uint32_t>{0x500F}));
  EXPECT_EQ(s.cmd.transact(Op::getDevicePropValue, {0x500F}).data, (Bytes{0x20, 0x03}));
  EXPECT_EQ(r.camera->propertyValue(0x500F), 800);
  // In order: 300 is not a choice, 0x5001 is read-only, the payload is missing, one byte is too
  // short for a 16-bit value, the missing code reads as 0, and 0xD1A2 is not in the property
  // table.
  const std::vector<std::pair<std::vector<std::uint32_t>, std::optional<Bytes>>> refused{
      {{0x500F}, Bytes{0x2C, 0x01}}, {{0x5001}, Bytes{50}}, {{0x500F}, std::nullopt},
      {{0x500F}, Bytes{0x20}},       {{}, Bytes{0x20, 0x03}}, {{0xD1A2}, Bytes{1}}};
  for (const auto& [params, payload] : refused) {
    if (payload) {
      EXPECT_EQ(s.cmd.transact(Op::setDevicePropValue, params, payload).code, 0x201C);
    } else {
      EXPECT_EQ(s.cmd.transact(Op::setDevicePropValue, params).code, 0x201C);
    }
  }
  EXPECT_EQ(r.camera->propertyValue(0x500F), 800);

  // A data-out phase in several Data packets is joined; End Data alone calls nothing.
  s.cmd.send(PTPIP::EndData{77, {1, 2}});
  s.cmd.sendRequest(Op::setDevicePropValue, {0x5007}, 2);
  s.cmd.send(PTPIP::StartData{s.cmd.tid, 2});
  s.cmd.send(PTPIP::Data{s.cmd.tid, {0x90}});
  // Joined in spite of its foreign transaction id: 0x90 and 0x01 make 0x0190, the 400 expected
  // below.
  s.cmd.send(PTPIP::Data{999, {0x01}});
  s.cmd.send(PTPIP::EndData{s.cmd.tid, {}});
  EXPECT_EQ(s.cmd.readReply().code, ok);
  EXPECT_EQ(r.camera->propertyValue(0x5007), 400);
  // One accepted change, six refused ones and the one sent in pieces. The lone EndData adds
  // nothing.
  EXPECT_EQ(r.camera->opCount(Op::setDevicePropValue), 8u);
}

TEST(MockPTPIPCamera, NikonLiveViewAndUnpairedDeviceInfo) {
  Running r({.nikonExtension = true});
  auto s = TestInitiator::open(r.port);
  // 0xD1A2 is the live view status, a single byte that turns to 1 after the start below; 0xD1A4 is
  // a 32-bit value that stays 0.
  EXPECT_EQ(s.cmd.transact(Op::getDevicePropValue, {0xD1A2}).data, (Bytes{0}));
  EXPECT_EQ(s.cmd.transact(Op::getDevicePropValue, {0xD1A4}).data, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(s.cmd.transact(Op::nikonGetLiveViewImg).code, 0xA00B);
  EXPECT_EQ(s.cmd.transact(Op::nikonStartLiveView).code, ok);
  EXPECT_EQ(s.cmd.transact(Op::getDevicePropValue, {0xD1A2}).data, (Bytes{1}));
  const auto frame = s.cmd.transact(Op::nikonGetLiveViewImg);
  ASSERT_EQ(frame.code, ok);
  ASSERT_TRUE(frame.data);
  // The header carries a running pattern in steps of 7, which can't be taken for the JPEG marker
  // FF D8 at this place.
  EXPECT_EQ((Bytes(frame.data->begin(), frame.data->begin() + 4)), (Bytes{0x00, 0x07, 0x0E, 0x15}));
  std::size_t soi = 0;
  while (soi + 1 < frame.data->size() && !((*frame.data)[soi] == 0xFF && (*frame.data)[soi + 1] == 0xD8)) ++soi;
  // The camera adds 0 to 15 random bytes to a header of 64, so the JPEG starts at 64 to 79.
  EXPECT_GE(soi, 64u);
  EXPECT_LE(soi, 79u);
  EXPECT_TRUE(r.camera->liveViewOn());
  s.cmd.close();
  // Closing the command channel ends live view, but on the camera's thread, hence the polling.
  EXPECT_TRUE(pollUntil([&] { return !r.camera->liveViewOn(); }));

  Running unpaired({.nikonExtension = true, .nikonPairing = true});
  auto u = TestInitiator::open(unpaired.port);
  const auto info = PTPDeviceInfo::parse(*u.cmd.transact(Op::getDeviceInfo).data);
  // With pairing enabled and no paired GUID this short set replaces the usual one, although the
  // Nikon extension is on.
  EXPECT_EQ(info->operations, (std::set<std::uint16_t>{0x1001, 0x1002, 0x1003, 0x935A, 0x9439, 0x9440, 0x9441,
                                                       0x9442, 0x952B}));
  EXPECT_EQ(info->vendorExtensionID, 0xFFFFFFFFu);
  // 0x4008 joins the four basic events as soon as pairing is enabled.
  EXPECT_EQ(info->events, (std::set<std::uint16_t>{0x4002, 0x4006, 0x4008, 0x400A, 0x400D}));
  EXPECT_EQ(info->manufacturer, "Nikon Corporation");
}

// --- Data phases and faults ---------------------------------------------------------

TEST(MockPTPIPCamera, DataPhasesComeInChunksOf16KiB) {
  Running r({.supportsPartialObject = true});
  auto s = TestInitiator::open(r.port);
  struct Case {
    std::size_t size;
    std::vector<std::size_t> chunks;
  };
  // 40,000 is 2 × 16,384 + 7,232. The exact multiple 32,768 ends without an extra empty packet,
  // while an object of no bytes still sends one EndData with an empty payload.
  for (const Case& c : {Case{40'000, {16'384, 16'384, 7'232}}, Case{32'768, {16'384, 16'384}}, Case{0, {0}}}) {
    const auto h = r.camera->addObject(object("x", patterned(c.size)), false);
    const auto reply = s.cmd.transact(Op::getObject, {*h});
    EXPECT_EQ(reply.announced, c.size);
    EXPECT_EQ(reply.chunks, c.chunks) << c.size;
    EXPECT_EQ(reply.kinds.back(), "CmdResponse");
    // The last chunk travels in EndData itself, not in a Data packet followed by an empty end.
    EXPECT_EQ(reply.kinds[reply.kinds.size() - 2], "EndData") << c.size;
    EXPECT_EQ(reply.data, patterned(c.size));
  }
  // Without a payload there is no data phase at all, not even an empty one.
  EXPECT_EQ(s.cmd.transact(Op::openSession, {1}).kinds, (std::vector<std::string>{"CmdResponse"}));
  // Handle 1 is the first object of the loop above. Without offset and maximum the whole object
  // comes back.
  EXPECT_EQ(s.cmd.transact(Op::getPartialObject, {1}).data, patterned(40'000));
  const auto slice = s.cmd.transact(Op::getPartialObject, {1, 100, 50}).data;
  const Bytes whole = patterned(40'000);
  EXPECT_EQ(*slice, Bytes(whole.begin() + 100, whole.begin() + 150));
  // An offset equal to the size is no error: the reply is successful and announces 0 bytes.
  const auto past = s.cmd.transact(Op::getPartialObject, {1, 40'000});
  EXPECT_EQ(past.code, ok);
  EXPECT_EQ(past.announced, 0u);
}

TEST(MockPTPIPCamera, BusySilentAndDelayedOperations) {
  Running r;
  // The count is used up by requests, so the third one is served without the fault being reset.
  r.camera->updateFaults([](auto& f) { f.busyResponses[Op::getDeviceInfo] = 2; });
  auto s = TestInitiator::open(r.port);
  EXPECT_EQ(s.cmd.transact(Op::getDeviceInfo).code, 0x2019);
  EXPECT_EQ(s.cmd.transact(Op::getDeviceInfo).code, 0x2019);
  EXPECT_EQ(s.cmd.transact(Op::getDeviceInfo).code, ok);

  r.camera->updateFaults([](auto& f) { f.silentOps = {Op::getObjectHandles}; });
  s.cmd.sendRequest(Op::getObjectHandles, {});
  EXPECT_TRUE(s.cmd.silentFor(0.2));
  // The operation is logged before the silence takes effect, so a test can tell an ignored request
  // from one that did not arrive.
  EXPECT_EQ(r.camera->opLog().back(), Op::getObjectHandles);
  EXPECT_EQ(r.camera->inFlight(), 0);

  r.camera->updateFaults([](auto& f) {
    f.silentOps.clear();
    f.responseDelay = 0.2;
  });
  // Two connections are needed, since the camera handles the commands of one connection one after
  // another.
  auto a = TestInitiator::open(r.port);
  auto b = TestInitiator::open(r.port);
  const auto t0 = SteadyClock::now();
  std::thread other([&] { EXPECT_EQ(b.cmd.transact(Op::openSession, {1}).code, ok); });
  EXPECT_EQ(a.cmd.transact(Op::openSession, {1}).code, ok);
  other.join();
  // The limit is a little below the delay of 200 ms to allow for timer differences.
  EXPECT_GE(SteadyClock::now() - t0, 190ms);
  EXPECT_EQ(r.camera->maxInFlight(), 2);  // the two delays overlapped
}

TEST(MockPTPIPCamera, DropFaultsDeliverExactlyNBytesThenCloseBothChannels) {
  struct Case {
    const char* name;
    // `once` is used up by the first object transfer, `every` cuts each one.
    std::optional<std::int64_t> once, every;
    std::size_t delivered;  // payload bytes before the close
    bool nextCompletes;
  };
  const std::size_t size = 40'000;
  const std::vector<Case> cases{
      {"once at 0", 0, std::nullopt, 0, true},
      {"once mid-chunk", 20'000, std::nullopt, 20'000, true},
      {"once at the size", static_cast<std::int64_t>(size), std::nullopt, size, true},
      {"every at 100", std::nullopt, 100, 100, false},
  };
  for (const auto& c : cases) {
    Running r;
    r.camera->addObject(object("x", patterned(size)), false);
    r.camera->updateFaults([&](auto& f) {
      f.dropObjectTransferAfterBytes = c.once;
      f.dropEveryObjectTransferAfterBytes = c.every;
    });
    auto s = TestInitiator::open(r.port);
    EXPECT_EQ(s.cmd.transact(Op::getDeviceInfo).code, ok) << c.name;  // not an object transfer
    s.cmd.sendRequest(Op::getObject, {1});
    std::size_t raw = 0;
    // Counts raw bytes instead of packets, because the cut leaves a packet that no framer could
    // complete. The closed connection ends the loop with an exception.
    for (;;) {
      try {
        raw += s.cmd.channel->receive(2, "cut").size();
      } catch (const PTPIPFailure&) {
        break;
      }
    }
    // StartData (20 bytes), the whole Data packets before the cut (12 + payload
    // each), then the cut packet's 12 header bytes and what it may still carry.
    const std::size_t wholePackets = c.delivered / Camera::dataChunk;
    EXPECT_EQ(raw, 20 + 12 * (wholePackets + 1) + c.delivered) << c.name;
    // The fault drops the event channel together with the command channel.
    EXPECT_TRUE(s.evt.closesWithin()) << c.name;
    auto again = TestInitiator::open(r.port);
    if (c.nextCompletes) {
      EXPECT_EQ(again.cmd.transact(Op::getObject, {1}).data, patterned(size)) << c.name;
    } else {
      again.cmd.sendRequest(Op::getObject, {1});
      again.cmd.read();  // StartData
      // The fault is still set, so the second transfer is cut as well, after its StartData.
      EXPECT_TRUE(again.cmd.closesWithin()) << c.name;
    }
  }
}

TEST(MockPTPIPCamera, DataPacketDelayPausesAfterEveryChunk) {
  Running r;
  r.camera->addObject(object("x", patterned(40'000)), false);
  r.camera->updateFaults([](auto& f) { f.dataPacketDelay = 0.1; });
  auto s = TestInitiator::open(r.port);
  s.cmd.sendRequest(Op::getObject, {1});
  std::vector<SteadyClock::time_point> at;
  // The five packets are StartData, two Data, EndData and the response.
  for (int i = 0; i < 5; ++i) {
    s.cmd.read();
    at.push_back(SteadyClock::now());
  }
  EXPECT_LT(at[1] - at[0], 80ms);  // none after StartData
  // Covers the gap before the response too, so the camera also pauses after the last chunk. 90 ms
  // leaves some tolerance below the delay of 100 ms.
  for (int i = 2; i < 5; ++i) EXPECT_GE(at[i] - at[i - 1], 90ms) << i;
}

TEST(MockPTPIPCamera, AClientGoneMidTransferEndsOnlyItsConnection) {
  Running r({.nikonExtension = true});
  // The object fills 489 data packets, so the transfer should still be under way when the client
  // leaves after the first one.
  r.camera->addObject(object("big", patterned(8'000'000)), false);
  {
    auto s = TestInitiator::open(r.port);
    s.cmd.transact(Op::nikonStartLiveView);
    s.cmd.sendRequest(Op::getObject, {1});
    // Waits for the first packet, so the sockets close during the transfer and not before it.
    s.cmd.read();
    s.cmd.close();
    s.evt.close();
  }
  // Both must recover without another request: live view goes off with its connection, and the
  // failed send lowers the in-flight count.
  EXPECT_TRUE(pollUntil([&] { return !r.camera->liveViewOn() && r.camera->inFlight() == 0; }));
  auto next = TestInitiator::open(r.port);
  EXPECT_EQ(next.cmd.transact(Op::getDeviceInfo).code, ok);
}

// --- Pairing ------------------------------------------------------------------------

TEST(MockPTPIPCamera, PairingCommitRestartsWifiAndRefusesReconnectsMeanwhile) {
  Running r({.nikonExtension = true, .nikonPairing = true});
  // Nothing has been confirmed yet, so there is nothing to commit.
  EXPECT_FALSE(r.camera->commitPendingPair());
  EXPECT_EQ(r.camera->txtRecord(), (std::map<std::string, std::string>{{"apps", "PAIR"}, {"seq", "1"}}));
  const Bytes g = TestInitiator::guid(0x55);
  auto s = TestInitiator::open(r.port, g);
  // A 32-bit count of 4 and one byte for each digit. With the ASCII fault the digits come as
  // characters, so 8 is sent as 0x38.
  EXPECT_EQ(s.cmd.transact(Op::nikonGetPairingCode).data, (Bytes{4, 0, 0, 0, 8, 0, 2, 7}));
  r.camera->updateFaults([](auto& f) { f.pairingCodeAsASCII = true; });
  EXPECT_EQ(s.cmd.transact(Op::nikonGetPairingCode).data, (Bytes{4, 0, 0, 0, '8', '0', '2', '7'}));
  // The parameter must be the success code; 0 and a missing one are both refused with 0x2002 and
  // leave no pair pending.
  EXPECT_EQ(s.cmd.transact(Op::nikonConfirmPairing, {0}).code, 0x2002);
  EXPECT_EQ(s.cmd.transact(Op::nikonConfirmPairing).code, 0x2002);
  EXPECT_EQ(s.cmd.transact(Op::nikonConfirmPairing, {ok}).code, ok);
  EXPECT_TRUE(r.camera->hasPendingPair());

  const std::int64_t acceptedBefore = r.camera->accepted();
  const auto t0 = SteadyClock::now();
  // Runs on its own thread so that the test can follow the event and the closing connections while
  // the commit is in progress.
  std::thread commit([&] { EXPECT_TRUE(r.camera->commitPendingPair()); });
  const auto e = s.event();
  EXPECT_EQ(e.code, 0x4008);
  EXPECT_EQ(e.params, (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(s.cmd.closesWithin());
  // The camera leaves time between announcing the change and closing, so the initiator can still
  // receive the event.
  EXPECT_GE(SteadyClock::now() - t0, 50ms);
  commit.join();
  EXPECT_EQ(r.camera->pairedGUID(), g);
  EXPECT_EQ(r.camera->txtRecord(), (std::map<std::string, std::string>{{"apps", "$DSC"}, {"seq", "2"}}));
  // The TCP connection opens but closes again without a handshake, and `accepted` doesn't count
  // it.
  auto early = TestChannel::connect(r.port);
  EXPECT_TRUE(early.closesWithin());
  EXPECT_EQ(r.camera->accepted(), acceptedBefore);
  // Waits beyond the window in which the camera turns connections away, measured from before the
  // commit began.
  std::this_thread::sleep_until(t0 + 350ms);
  auto later = TestInitiator::open(r.port, g);
  // The command and the event channel of the new initiator.
  EXPECT_EQ(r.camera->accepted(), acceptedBefore + 2);
  const auto info = PTPDeviceInfo::parse(*later.cmd.transact(Op::getDeviceInfo).data);
  // After pairing the full operation set and the vendor extension 10 replace the reduced
  // description.
  EXPECT_TRUE(info->operations.contains(Op::nikonConfirmPairing));
  EXPECT_EQ(info->vendorExtensionID, 10u);
}

TEST(MockPTPIPCamera, ShutterWhileUnpairedDropsEveryConnection) {
  Running r({.nikonExtension = true, .nikonPairing = true});
  auto s = TestInitiator::open(r.port);
  // Takes no part in the capture; it shows that the drop reaches the other connections too.
  auto bystander = TestInitiator::open(r.port, TestInitiator::guid(9));
  // Sends without waiting for a reply, because the camera answers with events and a close, but no
  // response.
  s.cmd.sendRequest(Op::initiateCapture, {});
  EXPECT_EQ(s.event().code, 0xC701);
  const auto info = s.event();
  EXPECT_EQ(info.code, 0x4008);
  EXPECT_EQ(info.params, (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(s.cmd.closesWithin());
  EXPECT_TRUE(bystander.cmd.closesWithin());
  EXPECT_EQ(r.camera->shutterWhileUnpaired(), 1);
  EXPECT_EQ(r.camera->objectCount(), 0u);
  // The command ends by an exception, and the count still has to return to 0.
  EXPECT_TRUE(pollUntil([&] { return r.camera->inFlight() == 0; }));
}

// --- Captures, wireless modes and the upload queue -------------------------------

TEST(MockPTPIPCamera, CaptureAnnouncesEachObjectThenCompletes) {
  // The callback receives the shot number and may return several objects; each gets its own handle
  // and its own event.
  Running r({.shots = [](std::int64_t n) {
    return std::vector<Camera::Object>{object("A" + std::to_string(n), patterned(3)),
                                       object("B" + std::to_string(n), patterned(4))};
  }});
  auto s = TestInitiator::open(r.port);
  EXPECT_EQ(s.cmd.transact(Op::initiateCapture).code, ok);
  EXPECT_EQ(s.event().params, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(s.event().params, (std::vector<std::uint32_t>{2}));
  // Completion is announced once for the whole shot, after both objects.
  EXPECT_EQ(s.event().code, 0x400D);
  EXPECT_EQ(s.cmd.transact(Op::getObjectHandles).data, (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));

  const auto shot = Camera::defaultShot(1, 4);
  EXPECT_EQ(shot[0].name, "DSC_0001.NEF");
  // Starts at the shot number and rises by 31, so shots differ in content and a test can compute
  // the expected bytes.
  EXPECT_EQ(shot[0].data, (Bytes{1, 32, 63, 94}));
  EXPECT_EQ(Camera::defaultShot(7, 0)[0].name, "DSC_0007.NEF");
  auto wireless = Camera::make({.wireless = Mode::lockedQueue});
  // In a wireless mode handles start at 0x0A000001 instead of 1.
  EXPECT_EQ(wireless->addObject(object("x", {}), false), 0x0A000001u);
}

TEST(MockPTPIPCamera, WirelessModesDecideWhichReadsDeliver) {
  enum Result { served, refused, byTable };  // byTable: the ordinary answer
  struct Case {
    Mode mode;
    bool allowed;  // lockedQueue: the handle is the current job
    Result ex, getObject, info, partial;
  };
  // One row for each mode, and two for lockedQueue, where the answer depends on whether the handle
  // is the current upload job.
  const std::vector<Case> cases{
      {Mode::lockedPartialEx, false, served, refused, refused, refused},
      {Mode::lockedQueue, true, served, byTable, byTable, byTable},
      {Mode::lockedQueue, false, refused, refused, refused, refused},
      {Mode::lockedGetObject, false, refused, byTable, refused, refused},
      {Mode::deniedAll, false, refused, refused, refused, refused},
  };
  const Bytes data = patterned(1000);
  for (const auto& c : cases) {
    Running r({.nikonExtension = true, .supportsPartialObject = true, .wireless = c.mode});
    const auto h = *r.camera->queueObject(object("DSC_0001.JPG", data));
    auto s = TestInitiator::open(r.port);
    // Asking for a job makes the queued object the current one, which unlocks its handle.
    if (c.allowed) {
      EXPECT_EQ(s.cmd.transact(Op::nikonAdvancedTransfer).code, ok);
    }
    const auto check = [&](std::uint16_t op, const std::vector<std::uint32_t>& params, Result expected) {
      const auto reply = s.cmd.transact(op, params);
      const std::string what = std::to_string(static_cast<int>(c.mode)) + " op " + std::to_string(op);
      if (expected == refused) {
        EXPECT_EQ(reply.code, 0x200F) << what;
        // A refused read still has the start of a data phase: StartData announcing 0 bytes, no
        // EndData, then 0x200F. An initiator must not wait for the end packet.
        EXPECT_EQ(reply.kinds, (std::vector<std::string>{"StartData", "CmdResponse"})) << what;
        EXPECT_EQ(reply.announced, 0u) << what;
      } else {
        EXPECT_EQ(reply.code, ok) << what;
        EXPECT_TRUE(reply.data) << what;
      }
      return reply;
    };
    // Offset and length are 64-bit numbers, each sent as a low and a high half: offset 10 and
    // length 20 give bytes 10 to 29.
    const auto ex = check(Op::nikonGetPartialObjectEx, {h, 10, 0, 20, 0}, c.ex);
    if (c.ex == served) {
      EXPECT_EQ(ex.data, Bytes(data.begin() + 10, data.begin() + 30));
    }
    check(Op::getObject, {h}, c.getObject);
    check(Op::getObjectInfo, {h}, c.info);
    check(Op::getPartialObject, {h}, c.partial);
    // An unknown handle gives 0x2009 in each of these modes, so that check comes before the
    // refusal by mode.
    EXPECT_EQ(s.cmd.transact(Op::getObject, {h + 5}).code, 0x2009);
    // The size is a 64-bit number: E8 03 is 1000.
    EXPECT_EQ(s.cmd.transact(Op::nikonGetObjectSize, {h}).data, (Bytes{0xE8, 3, 0, 0, 0, 0, 0, 0}));
    if (c.ex == served) {
      // The high half of the length is missing, so the request is refused rather than filled up
      // with 0.
      EXPECT_EQ(s.cmd.transact(Op::nikonGetPartialObjectEx, {h, 0, 0, 5}).code, 0x2002);
      // Offset and length are both 2^64 - 1, so their sum would overflow. The camera must clamp
      // instead of adding, and replies with no data.
      const auto huge = s.cmd.transact(Op::nikonGetPartialObjectEx, {h, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
      EXPECT_EQ(huge.code, ok);
      EXPECT_EQ(huge.announced, 0u);
      // A huge length is cut to what is left after the offset: 1000 - 990 = 10 bytes.
      EXPECT_EQ(s.cmd.transact(Op::nikonGetPartialObjectEx, {h, 990, 0, 0xFFFFFFFF, 0xFFFFFFFF}).data->size(), 10u);
    }
  }
}

TEST(MockPTPIPCamera, UploadQueueHandsOutOneJobUntilAcknowledged) {
  Running r({.nikonExtension = true, .wireless = Mode::lockedQueue});
  auto s = TestInitiator::open(r.port);
  s.cmd.sendRequest(Op::nikonAdvancedTransfer, {});
  EXPECT_TRUE(s.cmd.silentFor(0.2));  // empty queue: no answer at all
  // A new connection, so the unanswered request on the old one can't get in the way of the replies
  // below.
  s = TestInitiator::open(r.port);
  const auto h1 = *r.camera->queueObject(object("a", patterned(100)));
  const auto h2 = *r.camera->queueObject(object("b", patterned(5000)));
  // Builds the expected job description: four 32-bit fields, with the handle second and the size
  // third.
  const auto descriptor = [](std::uint32_t h, std::uint32_t size) {
    Bytes d;
    appendLE32(d, 0x4D4F434B);
    appendLE32(d, h);
    appendLE32(d, size);
    appendLE32(d, 0);
    return d;
  };
  EXPECT_EQ(s.cmd.transact(Op::nikonAdvancedTransfer).data, descriptor(h1, 100));
  // A request without the success code, here 0, acknowledges nothing, so the same job comes again.
  EXPECT_EQ(s.cmd.transact(Op::nikonAdvancedTransfer, {0}).data, descriptor(h1, 100));
  // The second object is queued but not yet its turn, so reading it is refused.
  EXPECT_EQ(s.cmd.transact(Op::getObject, {h2}).code, 0x200F);
  EXPECT_EQ(s.cmd.transact(Op::getObject, {h1}).data, patterned(100));
  // The success code finishes the current job, and the reply already describes the next one.
  EXPECT_EQ(s.cmd.transact(Op::nikonAdvancedTransfer, {ok}).data, descriptor(h2, 5000));
  // An acknowledged job loses its access: the handle that was readable a moment ago is refused.
  EXPECT_EQ(s.cmd.transact(Op::getObject, {h1}).code, 0x200F);
  s.cmd.sendRequest(Op::nikonAdvancedTransfer, {ok});
  EXPECT_TRUE(s.cmd.silentFor(0.2));
  // The log includes the calls that got no answer: the first on the empty queue and the last,
  // which finished the final job.
  EXPECT_EQ(r.camera->queueCalls(),
            (std::vector<std::vector<std::uint32_t>>{{}, {}, {0}, {ok}, {ok}}));

  // Outside lockedQueue the job request stays unanswered even with an object waiting, but is still
  // logged.
  Running off({.nikonExtension = true, .wireless = Mode::lockedPartialEx});
  off.camera->queueObject(object("a", patterned(1)));
  auto o = TestInitiator::open(off.port);
  o.cmd.sendRequest(Op::nikonAdvancedTransfer, {});
  EXPECT_TRUE(o.cmd.silentFor(0.2));
  EXPECT_EQ(off.camera->queueCalls().size(), 1u);
}

TEST(MockPTPIPCamera, WirelessCapturesQueueAndPollTheirEvents) {
  Running r({.nikonExtension = true, .defaultShotSize = 8, .wireless = Mode::lockedQueue});
  auto s = TestInitiator::open(r.port);
  // An empty poll is a 16-bit count of 0.
  EXPECT_EQ(s.cmd.transact(Op::nikonGetEvent).data, (Bytes{0, 0}));
  EXPECT_EQ(s.cmd.transact(Op::nikonInitiateCaptureRecInSdram).code, ok);
  // The capture goes on after its response, so the object may appear a little later.
  EXPECT_TRUE(pollUntil([&] { return r.camera->objectCount() == 1; }));
  r.camera->enqueuePendingEvent(0x4006, 0x500F);
  // A 16-bit count, then a 16-bit code and a 32-bit parameter for each event, in the order in
  // which they were queued.
  Bytes expected{2, 0, 0x01, 0xC1};
  appendLE32(expected, 0x0A000001);
  appendLE16(expected, 0x4006);
  appendLE32(expected, 0x500F);
  EXPECT_EQ(s.cmd.transact(Op::nikonGetEvent).data, expected);
  // The poll above emptied the queue, so events are handed out once.
  EXPECT_EQ(s.cmd.transact(Op::nikonGetEvent).data, (Bytes{0, 0}));

  EXPECT_EQ(s.cmd.transact(Op::nikonInitiateCaptureRecInMedia).code, ok);
  // The first event on the event channel belongs to the second capture, so the Sdram capture
  // reported its object through polling alone.
  EXPECT_EQ(s.event().params, (std::vector<std::uint32_t>{0x0A000002}));
  EXPECT_EQ(s.event().code, 0x400D);
  EXPECT_EQ(*s.cmd.transact(Op::nikonAdvancedTransfer).data, (Bytes{0x4B, 0x43, 0x4F, 0x4D, 1, 0, 0, 0x0A, 8, 0, 0, 0,
                                                                     0, 0, 0, 0}));
  EXPECT_TRUE(pollUntil([&] { return r.camera->queueCalls().size() == 1; }));
  // Acknowledging the first job brings the second capture, handle 0x0A000002: both kinds of
  // capture fill the same queue.
  EXPECT_EQ(*s.cmd.transact(Op::nikonAdvancedTransfer, {ok}).data,
            (Bytes{0x4B, 0x43, 0x4F, 0x4D, 2, 0, 0, 0x0A, 8, 0, 0, 0, 0, 0, 0, 0}));
}

// --- Against the initiator of the PTP/IP layer --------------------------------------

TEST(MockPTPIPCamera, ServesTheRealInitiatorThroughHandshakeTransfersAndEvents) {
  Running r({.model = "Z 8", .nikonExtension = true, .defaultShotSize = 300'000});
  const Bytes guid = TestInitiator::guid(0x77);
  auto link = PTPIPLinkSession::make("ptpip:127.0.0.1", PTPIPEndpoint::hostPort("127.0.0.1", r.port), guid,
                                     "Zelto test", {}, {0.05, 0.05}, nullptr);
  // Events arrive on another thread, so the callback and the test share `events` under this lock.
  std::mutex m;
  std::vector<PTPIPEvent> events;
  link->setOnEvent([&](const PTPIPEvent& e) {
    std::lock_guard lock(m);
    events.push_back(e);
  });
  link->start();
  EXPECT_EQ(link->info().manufacturer, "Nikon Corporation");
  EXPECT_EQ(link->info().model, "Z 8");
  EXPECT_EQ(link->send(Op::initiateCapture, {}).code, ok);
  // Waits for both events, because indexing an incomplete list below would be undefined.
  ASSERT_TRUE(pollUntil([&] {
    std::lock_guard lock(m);
    return events.size() >= 2;
  }));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(events[0], (PTPIPEvent{0x4002, {1}}));
    EXPECT_EQ(events[1], (PTPIPEvent{0x400D, {}}));
  }
  const PTPReply object = link->send(Op::getObject, {1});
  // The default shot depends on number and size alone, so the expected content can be computed
  // again here.
  EXPECT_EQ(object.data, Camera::defaultShot(1, 300'000)[0].data);
  EXPECT_EQ(r.camera->guids(), std::vector<Bytes>{guid});
  EXPECT_EQ(r.camera->names(), std::vector<std::string>{"Zelto test"});
  const auto log = r.camera->opLog();
  // The link session asks for the device information before it opens the session.
  EXPECT_EQ((std::vector<std::uint16_t>(log.begin(), log.begin() + 2)),
            (std::vector<std::uint16_t>{Op::getDeviceInfo, Op::openSession}));

  // The cut transfer's connection is rebuilt by the link session, which sends the read again.
  r.camera->updateFaults([](auto& f) { f.dropObjectTransferAfterBytes = 50'000; });
  EXPECT_EQ(link->send(Op::getObject, {1}).data, Camera::defaultShot(1, 300'000)[0].data);
  // The second entry is the handshake of the rebuilt connection.
  EXPECT_EQ(r.camera->guids().size(), 2u);
  // The complete read before the fault, the cut one and its repetition.
  EXPECT_EQ(r.camera->opCount(Op::getObject), 3u);
  link->close();
}

TEST(MockPTPIPCamera, PairsTheRealInitiatorAndTakesItBackAfterTheWifiRestart) {
  Running r({.model = "Z 8", .nikonExtension = true, .nikonPairing = true});
  const Bytes guid = TestInitiator::guid(0x78);
  auto link = PTPIPLinkSession::make("ptpip:127.0.0.1", PTPIPEndpoint::hostPort("127.0.0.1", r.port), guid,
                                     "Zelto test", {}, {0.1, 0.1, 0.2, 0.4, 0.4}, nullptr);
  link->start();
  EXPECT_EQ(link->info().vendorExtensionID, 0xFFFFFFFFu);  // unpaired
  EXPECT_EQ(link->send(Op::nikonGetPairingCode, {}).data, (Bytes{4, 0, 0, 0, 8, 0, 2, 7}));
  // Leaves the pair pending; the commit below is what makes it take effect and drops the
  // connection.
  EXPECT_EQ(link->send(Op::nikonConfirmPairing, {ok}).code, ok);
  const auto committed = SteadyClock::now();
  EXPECT_TRUE(r.camera->commitPendingPair());
  // The link session reconnects by itself; the camera takes it once the window has passed.
  EXPECT_EQ(link->send(Op::getDeviceInfo, {}).code, ok);
  // Shows that the reply came after the window in which the camera refuses connections, not over
  // the old connection.
  EXPECT_GE(SteadyClock::now() - committed, 300ms);
  EXPECT_EQ(r.camera->pairedGUID(), guid);
  // The initiator came back with the same GUID, which the camera requires now that it is paired.
  EXPECT_EQ(r.camera->guids(), (std::vector<Bytes>{guid, guid}));
  // The session's stored description still has to change from the unpaired to the paired one,
  // which may happen after the reply.
  EXPECT_TRUE(pollUntil([&] { return link->info().vendorExtensionID == 10; }));
  link->close();
}

}  // namespace
}  // namespace zelto
