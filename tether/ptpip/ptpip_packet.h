// tether/ptpip/ptpip_packet.h: PTP/IP packets as values, their encoder and
// decoder.
//
// Every message on a PTP/IP channel is an 8-byte header (u32 length of the
// whole packet, u32 type) and a payload laid out by type. `decode` checks
// only the shortest payload each type needs: a name without terminator,
// missing trailing fields and extra bytes are accepted, and a type without
// a case decodes as `Unknown`. Friendly names are UTF-16LE ended by 0x0000,
// read to at most 513 units; lone surrogates become U+FFFD. The encoder
// writes at most 5 parameters (3 for events) and exactly 16 GUID bytes.
//
// Example:
//   Bytes wire = PTPIP::encoded(PTPIP::CmdRequest{1, 0x1001, 1, {}});
//   PTPIP::Packet p = PTPIP::decode(7, payload);   // throws WireError when too short
//   PTPIP::name(p);                                 // "CmdResponse"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/error.h"
#include "tether/ptp/ptp_bytes.h"

namespace zelto::PTPIP {

inline constexpr std::uint16_t port = 15740;
inline constexpr std::uint32_t protocolVersion = 0x00010000;
/// The longest packet accepted, header included.
inline constexpr std::int64_t maxPacketLength = 0x10000000;

enum class PacketType : std::uint32_t {
  initCommandRequest = 1, initCommandAck = 2, initEventRequest = 3, initEventAck = 4, initFail = 5,
  cmdRequest = 6, cmdResponse = 7, event = 8, startData = 9, data = 10, cancel = 11, endData = 12,
  probeRequest = 13, probeResponse = 14
};

enum class InitFailReason : std::uint32_t { rejectedInitiator = 1, busy = 2, unspecified = 3 };
std::optional<InitFailReason> initFailReasonFromRaw(std::uint32_t raw);
std::string_view message(InitFailReason reason);

/// A byte stream or payload that is no valid packet.
class WireError : public Error {
 public:
  enum class Case { malformed, oversize };
  static WireError malformed(std::string text) { return WireError(Case::malformed, std::move(text), 0); }
  static WireError oversize(std::int64_t length) { return WireError(Case::oversize, {}, length); }

  /// "malformed(\"...\")" or "oversize(268435457)", for log lines.
  std::string plainText() const;
  friend bool operator==(const WireError& a, const WireError& b) {
    return a.kase == b.kase && a.text == b.text && a.length == b.length;
  }

  Case kase;
  std::string text;         // malformed
  std::int64_t length = 0;  // oversize

 private:
  WireError(Case c, std::string t, std::int64_t l);
};

struct InitCommandRequest {
  Bytes guid;
  std::string name;
  std::uint32_t version = protocolVersion;
  bool operator==(const InitCommandRequest&) const = default;
};
struct InitCommandAck {
  std::uint32_t connection = 0;
  Bytes guid;
  std::string name;
  std::optional<std::uint32_t> version;
  bool operator==(const InitCommandAck&) const = default;
};
struct InitEventRequest {
  std::uint32_t connection = 0;
  bool operator==(const InitEventRequest&) const = default;
};
struct InitEventAck {
  bool operator==(const InitEventAck&) const = default;
};
struct InitFail {
  std::optional<std::uint32_t> reason;  // see InitFailReason
  bool operator==(const InitFail&) const = default;
};
struct CmdRequest {
  std::uint32_t dataPhase = 1;  // 1: no data or data in; 2: data out follows
  std::uint16_t op = 0;
  std::uint32_t tid = 0;
  std::vector<std::uint32_t> params;
  bool operator==(const CmdRequest&) const = default;
};
struct CmdResponse {
  std::uint16_t code = 0;
  std::uint32_t tid = 0;
  std::vector<std::uint32_t> params;
  bool operator==(const CmdResponse&) const = default;
};
struct Event {
  std::uint16_t code = 0;
  std::uint32_t tid = 0;
  std::vector<std::uint32_t> params;
  bool operator==(const Event&) const = default;
};
struct StartData {
  std::uint32_t tid = 0;
  std::uint64_t total = 0;
  bool operator==(const StartData&) const = default;
};
struct Data {
  std::uint32_t tid = 0;
  Bytes payload;
  bool operator==(const Data&) const = default;
};
struct Cancel {
  std::uint32_t tid = 0;
  bool operator==(const Cancel&) const = default;
};
struct EndData {
  std::uint32_t tid = 0;
  Bytes payload;
  bool operator==(const EndData&) const = default;
};
struct ProbeRequest {
  bool operator==(const ProbeRequest&) const = default;
};
struct ProbeResponse {
  bool operator==(const ProbeResponse&) const = default;
};
struct Unknown {
  std::uint32_t type = 0;
  Bytes payload;
  bool operator==(const Unknown&) const = default;
};

using Packet = std::variant<InitCommandRequest, InitCommandAck, InitEventRequest, InitEventAck, InitFail, CmdRequest,
                            CmdResponse, Event, StartData, Data, Cancel, EndData, ProbeRequest, ProbeResponse, Unknown>;

/// The whole packet, header included.
Bytes encoded(const Packet& packet);
/// The packet of `type` with `payload` (header excluded). Throws WireError
/// malformed ("CmdResponse: 4 bytes, need 6") when the payload is too short.
Packet decode(std::uint32_t type, ByteView payload);
/// A Data or EndData packet whose payload is still where it was framed.
struct DataView {
  bool end = false;  // EndData
  std::uint32_t tid = 0;
  ByteView payload;
};
/// The Data or EndData packet of `type` as a view of `payload`; nothing for
/// any other type. Throws WireError malformed as `decode` does.
std::optional<DataView> dataView(std::uint32_t type, ByteView payload);
/// Appends the whole Data packet (EndData when `end`) of `tid` carrying
/// `payload`, header included: one copy of the payload.
void appendDataPacket(Bytes& out, bool end, std::uint32_t tid, ByteView payload);

/// "InitCommandAck", "CmdResponse", …, "Unknown(99)".
std::string name(const Packet& packet);

/// Throws the short-payload error unless `size` >= `minimum`.
void requireLength(std::string_view label, std::size_t size, std::size_t minimum);
/// A friendly name from `offset`: the text and the offset after it.
std::pair<std::string, std::size_t> readUTF16Name(ByteView bytes, std::size_t offset);
Bytes encodeUTF16Name(std::string_view name);
/// Up to `max` u32 values from `offset`, while 4 bytes remain.
std::vector<std::uint32_t> readParams(ByteView bytes, std::size_t offset, std::size_t max);

}  // namespace zelto::PTPIP
