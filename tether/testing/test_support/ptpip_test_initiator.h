// tether/testing/test_support/ptpip_test_initiator.h: a bare PTP/IP
// initiator for the simulated camera's tests.
//
// It sends exactly the packets a test names and hands back every packet
// the camera answers with, so byte layouts, packet sequences and missing
// answers can be checked; the real initiator (PTPIPConnection) hides them.
//
// Example:
//   auto s = TestInitiator::open(port);
//   auto r = s.cmd.transact(0x1009, {1});   // StartData, Data…, EndData, CmdResponse
//   r.code; r.data; r.chunks;
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tether/ptpip/ptpip_channel.h"
#include "tether/ptpip/ptpip_framer.h"
#include "tests/support/wait_limits.h"

namespace zelto {

class TestChannel {
 public:
  struct Reply {
    std::uint16_t code = 0;
    std::optional<std::uint64_t> announced;  // StartData's total
    std::optional<Bytes> data;               // absent without a data phase
    std::vector<std::size_t> chunks;         // payload sizes of Data packets, then EndData
    std::vector<std::string> kinds;          // packet names in arrival order
  };

  static TestChannel connect(std::uint16_t port);

  void send(const PTPIP::Packet& packet);
  void sendRaw(ByteView bytes);
  /// Throws PTPIPFailure (timeout, closed) or PTPIP::WireError.
  PTPIP::Packet read(double timeout = testing_support::kWaitLimitSeconds);
  /// True when the camera closes the connection within `timeout` seconds
  /// without sending anything more.
  bool closesWithin(double timeout = testing_support::kWaitLimitSeconds);
  /// True when nothing arrives for `seconds` (the channel is cancelled then).
  bool silentFor(double seconds);

  std::uint32_t initCommand(const Bytes& guid, const std::string& name = "tester");
  void initEvent(std::uint32_t connection);
  /// Sends one operation (a data-out phase when `out` is given) and reads to its response.
  Reply transact(std::uint16_t op, const std::vector<std::uint32_t>& params = {},
                 const std::optional<Bytes>& out = std::nullopt, double timeout = testing_support::kWaitLimitSeconds);
  void sendRequest(std::uint16_t op, const std::vector<std::uint32_t>& params, std::uint32_t dataPhase = 1);
  Reply readReply(double timeout = testing_support::kWaitLimitSeconds);
  void close();

  std::shared_ptr<PTPIPChannel> channel;
  PTPIP::Framer framer;
  std::uint32_t tid = 0;
};

struct TestInitiator {
  TestChannel cmd;
  TestChannel evt;
  std::uint32_t connection = 0;

  static Bytes guid(std::uint8_t fill);
  /// Both channels through their handshake.
  static TestInitiator open(std::uint16_t port, const Bytes& guid = TestInitiator::guid(0x11),
                            const std::string& name = "tester");
  /// The next event on the event channel.
  PTPIP::Event event(double timeout = testing_support::kWaitLimitSeconds);
};

}  // namespace zelto
