/*
 * Turns PTP/IP packets into bytes and back. `encoded` writes a little-endian header of total
 * length and type and then the payload, while `decode` is given the type and the payload with the
 * header already taken off. Data and EndData take their own path through `appendDataPacket` and
 * `dataView`, which also serve callers that handle the bytes without building a Packet. Reads at
 * fixed offsets rely on a length check made just before them, which throws WireError when bytes
 * are missing. The type numbers 1 to 14, the order of the Packet variant and the table of names
 * must stay in step.
 */
#include "tether/ptpip/ptpip_packet.h"

namespace zelto::PTPIP {

namespace {
// Limits names that are read; `encodeUTF16Name` doesn't apply it.
constexpr std::size_t kMaxNameUnits = 513;

// Merges several lambdas into one overload set for `std::visit`; the guide below lets their types
// be deduced from the braces.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Writes 16 bytes whatever the length of `guid`: one of 4 bytes is followed by 12 zeros, a longer
// one is cut. The fields behind it depend on that fixed width.
void appendGUID(Bytes& out, const Bytes& guid) {
  for (std::size_t i = 0; i < 16; ++i) out.push_back(i < guid.size() ? guid[i] : 0);
}

// Parameters beyond `max` are dropped without an error.
void appendParams(Bytes& out, const std::vector<std::uint32_t>& params, std::size_t max) {
  for (std::size_t i = 0; i < params.size() && i < max; ++i) appendLE32(out, params[i]);
}

// Holds only while the variant lists its alternatives in the order of the type numbers: CmdRequest
// has index 5 and type 6. Unknown carries its own number and is asked first.
std::uint32_t typeOf(const Packet& packet) {
  if (const auto* u = std::get_if<Unknown>(&packet)) return u->type;
  return static_cast<std::uint32_t>(packet.index() + 1);
}

/// Every payload but Data's and EndData's (see appendDataPacket).
void appendPayload(Bytes& out, const Packet& packet) {
  // The generic lambda at the end takes whatever has no lambda of its own, such as InitEventAck
  // and the probes, and writes nothing. A new packet type with fields would therefore compile and
  // go out empty until it gets its own entry here.
  std::visit(Overloaded{
                 [&](const InitCommandRequest& p) {
                   appendGUID(out, p.guid);
                   const Bytes n = encodeUTF16Name(p.name);
                   out.insert(out.end(), n.begin(), n.end());
                   appendLE32(out, p.version);
                 },
                 [&](const InitCommandAck& p) {
                   appendLE32(out, p.connection);
                   appendGUID(out, p.guid);
                   const Bytes n = encodeUTF16Name(p.name);
                   out.insert(out.end(), n.begin(), n.end());
                   if (p.version) appendLE32(out, *p.version);
                 },
                 [&](const InitEventRequest& p) { appendLE32(out, p.connection); },
                 [&](const InitFail& p) {
                   if (p.reason) appendLE32(out, *p.reason);
                 },
                 [&](const CmdRequest& p) {
                   appendLE32(out, p.dataPhase);
                   appendLE16(out, p.op);
                   appendLE32(out, p.tid);
                   appendParams(out, p.params, 5);
                 },
                 [&](const CmdResponse& p) {
                   appendLE16(out, p.code);
                   appendLE32(out, p.tid);
                   appendParams(out, p.params, 5);
                 },
                 [&](const Event& p) {
                   appendLE16(out, p.code);
                   appendLE32(out, p.tid);
                   appendParams(out, p.params, 3);
                 },
                 [&](const StartData& p) {
                   // The total is written in 64 bits, though `decode` also takes one of 32 bits.
                   appendLE32(out, p.tid);
                   appendLE64(out, p.total);
                 },
                 [&](const Cancel& p) { appendLE32(out, p.tid); },
                 [&](const Unknown& p) { out.insert(out.end(), p.payload.begin(), p.payload.end()); },
                 [](const auto&) {},
             },
             packet);
}

// Overwrites four bytes that must already exist; it doesn't grow `out`.
void putLE32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Indexed by type number minus one, which is also the variant index.
const char* const kNames[] = {"InitCommandRequest", "InitCommandAck", "InitEventRequest", "InitEventAck",
                              "InitFail",           "CmdRequest",     "CmdResponse",      "Event",
                              "StartData",          "Data",           "Cancel",           "EndData",
                              "ProbeRequest",       "ProbeResponse"};
}  // namespace

// Checks the range before the cast, so a number without an enumerator never becomes an
// InitFailReason.
std::optional<InitFailReason> initFailReasonFromRaw(std::uint32_t raw) {
  if (raw >= 1 && raw <= 3) return static_cast<InitFailReason>(raw);
  return std::nullopt;
}

std::string_view message(InitFailReason reason) {
  switch (reason) {
    case InitFailReason::rejectedInitiator:
      return "the camera rejected this computer (it is not paired or not authorised)";
    case InitFailReason::busy: return "the camera is busy with another connection";
    case InitFailReason::unspecified: return "the camera refused the connection without giving a reason";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

// The base class is initialised before the members, so `t` is still whole when the message is
// built and is moved from only afterwards.
WireError::WireError(Case c, std::string t, std::int64_t l)
    : Error(c == Case::malformed ? t : "packet length " + std::to_string(l) + " is above the limit"),
      kase(c),
      text(std::move(t)),
      length(l) {}

std::string WireError::plainText() const {
  if (kase == Case::malformed) return "malformed(\"" + text + "\")";
  return "oversize(" + std::to_string(length) + ")";
}

// Sets a lower bound only; extra bytes pass. A Cancel with 2 bytes gives "Cancel: 2 bytes, need
// 4".
void requireLength(std::string_view label, std::size_t size, std::size_t minimum) {
  if (size < minimum)
    throw WireError::malformed(std::string(label) + ": " + std::to_string(size) + " bytes, need " +
                               std::to_string(minimum));
}

// Returns the name and the offset behind it, where the next field starts. The bytes 5A 00 00 00 at
// offset 16 give "Z" and 20. A missing terminator is accepted: reading ends at the last whole unit
// or at the limit.
std::pair<std::string, std::size_t> readUTF16Name(ByteView bytes, std::size_t offset) {
  std::vector<std::uint16_t> units;
  // Without the clamp an offset past the end would make the unsigned subtraction below wrap to a
  // huge count.
  std::size_t o = std::min(offset, bytes.size());
  while (bytes.size() - o >= 2) {
    const std::uint16_t unit = leU16(bytes, o);
    o += 2;
    if (unit == 0) break;
    units.push_back(unit);
    if (units.size() == kMaxNameUnits) break;
  }
  return {utf8FromUTF16(units), o};
}

// The terminator is always written, so an empty name takes two bytes.
Bytes encodeUTF16Name(std::string_view name) {
  Bytes out;
  for (std::uint16_t unit : utf16FromUTF8(name)) appendLE16(out, unit);
  appendLE16(out, 0);
  return out;
}

// Takes whole 4-byte values only: 10 remaining bytes give two parameters, and the last 2 are
// ignored.
std::vector<std::uint32_t> readParams(ByteView bytes, std::size_t offset, std::size_t max) {
  std::vector<std::uint32_t> params;
  for (std::size_t o = offset; o + 4 <= bytes.size() && params.size() < max; o += 4) params.push_back(leU32(bytes, o));
  return params;
}

Bytes encoded(const Packet& packet) {
  Bytes out;
  if (const auto* d = std::get_if<Data>(&packet)) {
    appendDataPacket(out, false, d->tid, d->payload);
    return out;
  }
  if (const auto* e = std::get_if<EndData>(&packet)) {
    appendDataPacket(out, true, e->tid, e->payload);
    return out;
  }
  // The payload is written in place behind a header whose length is filled in last.
  out.reserve(64);
  appendLE32(out, 0);
  appendLE32(out, typeOf(packet));
  appendPayload(out, packet);
  // The length counts the header too: a Cancel comes to 4 + 4 + 4 = 12.
  putLE32(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

// Adds to `out` without clearing it, so several packets can share a buffer. The 12 covers length,
// type and transaction id; 5 payload bytes make a length of 17. `payload` must not point into
// `out`, which may be reallocated here, and its size plus 12 has to fit in 32 bits.
void appendDataPacket(Bytes& out, bool end, std::uint32_t tid, ByteView payload) {
  out.reserve(out.size() + 12 + payload.size());
  appendLE32(out, static_cast<std::uint32_t>(12 + payload.size()));
  appendLE32(out, static_cast<std::uint32_t>(end ? PacketType::endData : PacketType::data));
  appendLE32(out, tid);
  out.insert(out.end(), payload.begin(), payload.end());
}

// Gives nullopt for other types and throws if the transaction id is incomplete. The result points
// into `payload`, so it is valid only as long as those bytes are.
std::optional<DataView> dataView(std::uint32_t type, ByteView payload) {
  if (type != static_cast<std::uint32_t>(PacketType::data) && type != static_cast<std::uint32_t>(PacketType::endData))
    return std::nullopt;
  requireLength(kNames[type - 1], payload.size(), 4);
  return DataView{type == static_cast<std::uint32_t>(PacketType::endData), leU32(payload, 0), payload.subspan(4)};
}

Packet decode(std::uint32_t type, ByteView p) {
  // Must come before the table lookup, which has no entry for type 0 or anything above 14. Such
  // packets are kept with their bytes, not rejected.
  if (type < 1 || type > 14) return Unknown{type, Bytes(p.begin(), p.end())};
  const char* label = kNames[type - 1];
  switch (static_cast<PacketType>(type)) {
    case PacketType::initCommandRequest: {
      requireLength(label, p.size(), 16);
      auto [name, after] = readUTF16Name(p, 16);
      // A request that ends after the name is read as having the default version; for the ack
      // below, a missing version stays empty.
      const std::uint32_t version = after + 4 <= p.size() ? leU32(p, after) : protocolVersion;
      return InitCommandRequest{Bytes(p.begin(), p.begin() + 16), std::move(name), version};
    }
    case PacketType::initCommandAck: {
      requireLength(label, p.size(), 20);
      auto [name, after] = readUTF16Name(p, 20);
      std::optional<std::uint32_t> version;
      if (after + 4 <= p.size()) version = leU32(p, after);
      return InitCommandAck{leU32(p, 0), Bytes(p.begin() + 4, p.begin() + 20), std::move(name), version};
    }
    case PacketType::initEventRequest:
      requireLength(label, p.size(), 4);
      return InitEventRequest{leU32(p, 0)};
    case PacketType::initEventAck: return InitEventAck{};
    case PacketType::initFail:
      // The reason may be missing, so a short payload isn't an error here.
      return InitFail{p.size() >= 4 ? std::optional<std::uint32_t>(leU32(p, 0)) : std::nullopt};
    case PacketType::cmdRequest:
      requireLength(label, p.size(), 10);
      return CmdRequest{leU32(p, 0), leU16(p, 4), leU32(p, 6), readParams(p, 10, 5)};
    case PacketType::cmdResponse:
      requireLength(label, p.size(), 6);
      return CmdResponse{leU16(p, 0), leU32(p, 2), readParams(p, 6, 5)};
    case PacketType::event:
      requireLength(label, p.size(), 6);
      return Event{leU16(p, 0), leU32(p, 2), readParams(p, 6, 3)};
    case PacketType::startData:
      requireLength(label, p.size(), 8);
      // With 12 bytes or more the total is read as 64 bits, with 8 to 11 as 32 bits.
      return StartData{leU32(p, 0), p.size() >= 12 ? leU64(p, 4) : leU32(p, 4)};
    case PacketType::data: {
      // The optional can't be empty, as this case has already fixed the type. The payload is then
      // copied, so the packet doesn't depend on the buffer behind `p`.
      const DataView d = *dataView(type, p);
      return Data{d.tid, Bytes(d.payload.begin(), d.payload.end())};
    }
    case PacketType::cancel:
      requireLength(label, p.size(), 4);
      return Cancel{leU32(p, 0)};
    case PacketType::endData: {
      const DataView d = *dataView(type, p);
      return EndData{d.tid, Bytes(d.payload.begin(), d.payload.end())};
    }
    case PacketType::probeRequest: return ProbeRequest{};
    case PacketType::probeResponse: return ProbeResponse{};
  }
  // Each type from 1 to 14 returns above; this gives the function a result on its last path.
  return Unknown{type, Bytes(p.begin(), p.end())};
}

std::string name(const Packet& packet) {
  // Unknown has no entry in the table, so it must be handled before the lookup.
  if (const auto* u = std::get_if<Unknown>(&packet)) return "Unknown(" + std::to_string(u->type) + ")";
  return kNames[packet.index()];
}

}  // namespace zelto::PTPIP
