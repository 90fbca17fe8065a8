/*
 * Checks the packet codec, the Framer that cuts a byte stream into packets, and the pairing code
 * encoder, with bytes held in memory and no socket. The codec tests compare exact sizes, values
 * and error texts at the edges of what is accepted. The framer tests feed those encoded packets in
 * whole, in pieces or damaged, then look at what comes out and at how much buffer stays behind.
 * Sockets are played by small lambdas that fill the room the framer offers.
 */
#include <gtest/gtest.h>

#include "tether/ptpip/ptpip_framer.h"
#include "tether/ptpip/ptpip_packet.h"
#include "tether/ptpip/ptpip_pairing.h"
#include "tests/support/mutation_fuzz.h"
#include "tests/support/thrown.h"

namespace zelto::PTPIP {
namespace {

using testing_support::thrown;

// Drops the 8-byte header, because `decode` takes the type and the payload separately. `wire` must
// hold at least those 8 bytes.
Bytes payloadOf(const Bytes& wire) { return Bytes(wire.begin() + 8, wire.end()); }

TEST(PTPIPPacket, RoundTripsAndNames) {
  const Bytes guid(16, 0x11);
  // The pairs cover optional fields both set and absent. The camera emoji needs two UTF-16 units,
  // and the StartData total needs more than 32 bits, so a lost high half would show.
  const std::vector<std::pair<Packet, const char*>> cases = {
      {InitCommandRequest{guid, "Zelto (studio) \U0001F4F7", protocolVersion}, "InitCommandRequest"},
      {InitCommandAck{7, guid, "Z 8", 0x00010000}, "InitCommandAck"},
      {InitCommandAck{7, guid, "Z 8", std::nullopt}, "InitCommandAck"},
      {InitEventRequest{7}, "InitEventRequest"},
      {InitEventAck{}, "InitEventAck"},
      {InitFail{2}, "InitFail"},
      {InitFail{}, "InitFail"},
      {CmdRequest{2, 0x1016, 9, {0x5007}}, "CmdRequest"},
      {CmdResponse{0x2001, 9, {1, 2, 3, 4, 5}}, "CmdResponse"},
      {Event{0x4002, 0, {0x10001, 2, 3}}, "Event"},
      {StartData{9, 0x1'0000'0001}, "StartData"},
      {Data{9, Bytes{1, 2, 3}}, "Data"},
      {Cancel{9}, "Cancel"},
      {EndData{9, Bytes{}}, "EndData"},
      {ProbeRequest{}, "ProbeRequest"},
      {ProbeResponse{}, "ProbeResponse"},
      {Unknown{99, Bytes{0xAB}}, "Unknown(99)"},
  };
  for (const auto& [packet, label] : cases) {
    SCOPED_TRACE(label);
    const Bytes wire = encoded(packet);
    // The length field counts the header too: a ProbeRequest says 8, not 0.
    EXPECT_EQ(leU32(wire, 0), wire.size());
    EXPECT_EQ(decode(leU32(wire, 4), payloadOf(wire)), packet);
    EXPECT_EQ(name(packet), label);
  }
  // 0 and 15 lie just outside the known types 1 to 14, so both must come back as Unknown with
  // their number kept.
  EXPECT_EQ(name(decode(0, {})), "Unknown(0)");
  EXPECT_EQ(decode(15, Bytes{1, 2}), (Packet{Unknown{15, Bytes{1, 2}}}));
  // An unknown packet with a known type number decodes as that type.
  EXPECT_EQ(decode(13, payloadOf(encoded(Unknown{13, {}}))), (Packet{ProbeRequest{}}));
}

TEST(PTPIPPacket, EncoderLimits) {
  // Seven parameters go in and five are written: 8 header bytes, 10 for data phase, operation and
  // transaction id, then 5 * 4. The length field has to follow what was written, 38, not what was
  // passed.
  const Bytes seven = encoded(CmdRequest{1, 0x1001, 1, {1, 2, 3, 4, 5, 6, 7}});
  EXPECT_EQ(seven.size(), 8u + 10 + 20);
  EXPECT_EQ(leU32(seven, 0), seven.size());
  EXPECT_EQ(encoded(Event{0x4002, 0, {1, 2, 3, 4}}).size(), 8u + 6 + 12);
  // The GUID has a fixed width of 16 bytes, since the name after it is found by offset. Ten bytes
  // are filled up with zeros and twenty are cut.
  const Bytes shortGuid = encoded(InitCommandRequest{Bytes(10, 0xEE), "", protocolVersion});
  EXPECT_EQ(Bytes(shortGuid.begin() + 8, shortGuid.begin() + 24),
            (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0, 0}));
  const Bytes longGuid = encoded(InitCommandRequest{Bytes(20, 0xEE), "", protocolVersion});
  // An empty name still takes 2 bytes for its terminator, followed by the 4-byte version.
  EXPECT_EQ(longGuid.size(), 8u + 16 + 2 + 4);
  // A total as small as 5 is still written as 64 bits: 4 bytes of transaction id and 8 of total.
  EXPECT_EQ(encoded(StartData{1, 5}).size(), 8u + 12);
  EXPECT_EQ(encoded(InitFail{}).size(), 8u);
}

TEST(PTPIPPacket, DecoderMinimumsAndLeniency) {
  struct Short {
    std::uint32_t type;
    std::size_t size;
    const char* text;
  };
  // Each size is below the minimum for its type. The minimum covers the fixed fields only:
  // InitCommandAck needs 20, which is 4 for the connection and 16 for the GUID, while name and
  // version may be missing. StartData needs 8, although the encoder writes 12.
  const Short shorts[] = {
      {1, 15, "InitCommandRequest: 15 bytes, need 16"}, {2, 19, "InitCommandAck: 19 bytes, need 20"},
      {3, 3, "InitEventRequest: 3 bytes, need 4"},      {6, 9, "CmdRequest: 9 bytes, need 10"},
      {7, 4, "CmdResponse: 4 bytes, need 6"},           {8, 5, "Event: 5 bytes, need 6"},
      {9, 7, "StartData: 7 bytes, need 8"},             {10, 3, "Data: 3 bytes, need 4"},
      {11, 0, "Cancel: 0 bytes, need 4"},               {12, 2, "EndData: 2 bytes, need 4"},
  };
  for (const Short& s : shorts) {
    SCOPED_TRACE(s.text);
    // Equality of WireError includes the text, so this pins the exact wording as well as the case.
    EXPECT_EQ(thrown<WireError>([&] { decode(s.type, Bytes(s.size, 0)); }), WireError::malformed(s.text));
  }
  EXPECT_EQ(decode(5, {}), (Packet{InitFail{}}));
  EXPECT_EQ(decode(4, Bytes{1, 2, 3}), (Packet{InitEventAck{}}));
  // CmdResponse: 9 bytes leave 3 over (no parameter); 30 bytes give only 5 parameters.
  EXPECT_TRUE(std::get<CmdResponse>(decode(7, Bytes(9, 0))).params.empty());
  // 30 bytes less the 6 fixed ones would hold six values; the sixth is left unread.
  EXPECT_EQ(std::get<CmdResponse>(decode(7, Bytes(30, 0))).params.size(), 5u);
  // StartData: 8 bytes give a 32-bit total, 12 a 64-bit one.
  Bytes sd{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::get<StartData>(decode(9, sd)).total, 0xFFFFFFFFu);
  // Four more bytes become the high half of the total: 1 above 0xFFFFFFFF gives 0x1FFFFFFFF.
  sd.insert(sd.end(), {1, 0, 0, 0});
  EXPECT_EQ(std::get<StartData>(decode(9, sd)).total, 0x1FFFFFFFFull);
  // A name ending right at the payload's end: default version, or none for the ack.
  Bytes req(16, 0);
  // After the 16 GUID bytes come one letter and the terminator, so nothing is left for a version.
  req.insert(req.end(), {'A', 0, 0, 0});
  EXPECT_EQ(std::get<InitCommandRequest>(decode(1, req)).version, protocolVersion);
  Bytes ack(20, 0);
  ack.insert(ack.end(), {'A', 0, 'B', 0});  // no terminator: read to the end
  const auto a = std::get<InitCommandAck>(decode(2, ack));
  EXPECT_EQ(a.name, "AB");
  EXPECT_FALSE(a.version);
}

TEST(PTPIPPacket, NamesAreCappedAndNeverFail) {
  Bytes units;
  // 600 units without a terminator: reading stops after 513 of them, at byte 513 * 2 = 1026.
  for (int i = 0; i < 600; ++i) appendLE16(units, 'x');
  auto [capped, after] = readUTF16Name(units, 0);
  EXPECT_EQ(capped.size(), 513u);
  EXPECT_EQ(after, 1026u);
  Bytes lone;
  // A high surrogate followed by 'a' has no partner. Only the surrogate is replaced; the letter
  // after it must survive.
  appendLE16(lone, 0xD800);
  appendLE16(lone, 'a');
  appendLE16(lone, 0);
  lone.push_back(0x41);  // a stray odd byte after the terminator
  auto [text, end] = readUTF16Name(lone, 0);
  EXPECT_EQ(text, "\uFFFDa");
  // Three units of 2 bytes were read, terminator included, so the stray byte at offset 6 is not
  // consumed.
  EXPECT_EQ(end, 6u);
  // An offset past the end gives back the size of the input, so a caller can go on from it without
  // running outside the bytes.
  EXPECT_EQ(readUTF16Name(lone, 99).second, lone.size());
  // From offset 2 there are 9 bytes: two whole values and one byte over.
  EXPECT_EQ(readParams(Bytes(11, 1), 2, 5).size(), 2u);
}

TEST(PTPIPPacket, DecoderSurvivesMutations) {
  const std::vector<std::string> seeds = {
      [] {
        Bytes p = encoded(InitCommandAck{1, Bytes(16, 1), "Camera", 0x10000});
        return std::string(p.begin(), p.end());
      }(),
      [] {
        Bytes p = encoded(CmdResponse{0x2001, 4, {1, 2}});
        return std::string(p.begin(), p.end());
      }(),
  };
  // Seeds are whole packets with header, so mutations hit the length and type fields as well as
  // the payload.
  fuzz::run("ptpip_packet", seeds, 2000, [](const std::string& in) {
    Framer f;
    f.append(ByteView(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()));
    // The bound is needed because a bad header is not consumed: `next` would throw the same error
    // forever.
    for (int i = 0; i < 8; ++i) {
      try {
        const std::optional<Packet> p = f.next();
        if (!p) break;
        // What decodes is written again and reads back as the same packet.
        Framer again;
        again.append(encoded(*p));
        EXPECT_EQ(again.next(), p);
      } catch (const WireError&) {
        // a refused packet is the expected outcome of most mutations
      }
    }
  });
}

TEST(PTPIPFramer, WaitsForWholePackets) {
  Framer f;
  const Bytes probe = encoded(ProbeRequest{});
  // A probe is nothing but its header, so 7 bytes are one short of a packet and the eighth
  // completes it.
  f.append(ByteView(probe.data(), 7));
  EXPECT_FALSE(f.next());
  f.append(ByteView(probe.data() + 7, 1));
  EXPECT_EQ(f.next(), (Packet{ProbeRequest{}}));
  // Once everything is consumed the buffer is emptied and the read position returns to 0.
  EXPECT_TRUE(f.buffer.empty());
  EXPECT_EQ(f.pos, 0u);

  const Bytes a = encoded(CmdResponse{0x2001, 1, {}});
  const Bytes b = encoded(Event{0x4002, 0, {5}});
  const Bytes c = encoded(Data{1, Bytes(100, 7)});
  // Two whole packets and the first 50 of 112 bytes of a third arrive together. The framer must
  // hand out both and keep the rest until the other 62 come.
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  joined.insert(joined.end(), c.begin(), c.begin() + 50);
  f.append(joined);
  EXPECT_EQ(f.next(), (Packet{CmdResponse{0x2001, 1, {}}}));
  EXPECT_EQ(f.next(), (Packet{Event{0x4002, 0, {5}}}));
  EXPECT_FALSE(f.next());
  f.append(ByteView(c.data() + 50, c.size() - 50));
  EXPECT_EQ(f.next(), (Packet{Data{1, Bytes(100, 7)}}));
}

TEST(PTPIPFramer, HeaderErrorsRepeatAndPayloadErrorsAreConsumed) {
  Framer low;
  low.append(Bytes{7, 0, 0, 0, 1, 0, 0, 0});
  // Asked twice because a length below 8 leaves no way to find the next packet: the bytes stay and
  // the error repeats.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(thrown<WireError>([&] { low.next(); }), WireError::malformed("packet length 7 is below the 8 byte header"));
  Framer high;
  Bytes header;
  // One above `maxPacketLength`. The header alone is enough to refuse it, before any payload has
  // arrived.
  appendLE32(header, 268'435'457);
  appendLE32(header, 10);
  high.append(header);
  EXPECT_EQ(thrown<WireError>([&] { high.next(); }), WireError::oversize(268'435'457));
  Framer limit;
  Bytes edge;
  appendLE32(edge, 268'435'456);
  appendLE32(edge, 10);
  limit.append(edge);
  EXPECT_FALSE(limit.next());  // accepted and waited for

  Framer bad;
  // The length 12 is valid, but 4 payload bytes are too few for a response. The end of the packet
  // is known, so it is skipped and the ProbeResponse behind it still reads.
  Bytes shortResponse{12, 0, 0, 0, 7, 0, 0, 0, 1, 0x20, 0, 0};
  const Bytes next = encoded(ProbeResponse{});
  shortResponse.insert(shortResponse.end(), next.begin(), next.end());
  bad.append(shortResponse);
  EXPECT_EQ(thrown<WireError>([&] { bad.next(); }), WireError::malformed("CmdResponse: 4 bytes, need 6"));
  EXPECT_EQ(bad.next(), (Packet{ProbeResponse{}}));
}

TEST(PTPIPFramer, CompactsOnlyPastOneMiB) {
  // One Data packet whose end leaves pos exactly at 1,048,576, then one at 1,048,577.
  for (std::size_t consumed : {std::size_t{1'048'576}, std::size_t{1'048'577}}) {
    SCOPED_TRACE(consumed);
    Framer f;
    // 12 bytes are header and transaction id, which makes the whole packet exactly `consumed`
    // bytes long.
    f.append(encoded(Data{1, Bytes(consumed - 12, 0)}));
    const Bytes probe = encoded(ProbeRequest{});
    f.append(probe);
    ASSERT_TRUE(f.next());
    // At exactly 1 MiB the consumed bytes stay in front of the probe; one byte more and they are
    // dropped, leaving the probe at position 0.
    if (consumed == 1'048'576) {
      EXPECT_EQ(f.pos, consumed);
      EXPECT_EQ(f.buffer.size(), consumed + 8);
    } else {
      EXPECT_EQ(f.pos, 0u);
      EXPECT_EQ(Bytes(f.buffer.begin(), f.buffer.end()), probe);
    }
    // The dump starts at the read position, so it is the same with and without compaction. A
    // shorter limit cuts it and adds an ellipsis.
    EXPECT_EQ(f.peekHex(32), "08 00 00 00 0D 00 00 00");
    EXPECT_EQ(f.peekHex(4), "08 00 00 00 \u2026");
  }
}

TEST(PTPIPFramer, ReceivesInPlaceAndHandsOutViews) {
  Bytes object(300'000);
  // `i * 31` alone repeats every 256 bytes; adding `i / 256` makes neighbouring blocks differ, so
  // a lost or shifted block is noticed.
  for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  Bytes stream;
  appendDataPacket(stream, false, 3, object);
  const Bytes response = encoded(CmdResponse{0x2001, 3, {}});
  stream.insert(stream.end(), response.begin(), response.end());
  Framer f;
  std::size_t sent = 0;
  // A socket that hands over odd-sized pieces, and once fails mid-stream.
  auto read = [&](std::span<std::uint8_t> room) {
    const std::size_t n = std::min({room.size(), std::size_t{7'001}, stream.size() - sent});
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(sent), n, room.begin());
    sent += n;
    return n;
  };
  Bytes got;
  std::optional<Packet> last;
  bool failedOnce = false;
  while (!last) {
    // Frames already held are taken first; more is read only when no whole one is left.
    if (const auto frame = f.take()) {
      if (const auto data = dataView(frame->type, frame->payload)) {
        EXPECT_EQ(data->tid, 3u);
        // Copied at once, since the view points at bytes where they were framed and not at a copy
        // of its own.
        got.insert(got.end(), data->payload.begin(), data->payload.end());
      } else {
        last = decode(frame->type, frame->payload);
      }
      continue;
    }
    if (!failedOnce && sent > 100'000) {
      failedOnce = true;
      // A read that throws must leave the count of held bytes as it was: room made for it is not
      // data yet.
      const std::size_t held = f.available();
      EXPECT_THROW(f.receive(f.missing(), [](std::span<std::uint8_t>) -> std::size_t { throw std::runtime_error("x"); }),
                   std::runtime_error);
      EXPECT_EQ(f.available(), held);
    }
    ASSERT_LT(sent, stream.size() + 1);
    f.receive(f.missing(), read);
  }
  EXPECT_EQ(got, object);
  EXPECT_EQ(last, (Packet{CmdResponse{0x2001, 3, {}}}));
  // A Data packet too short for its transaction id is refused like decode refuses it.
  EXPECT_EQ(thrown<WireError>([] { dataView(10, Bytes{1, 2}); }), WireError::malformed("Data: 2 bytes, need 4"));
  // Type 7 is no data packet, so the result is empty even though the payload would be a valid
  // response.
  EXPECT_FALSE(dataView(7, Bytes(6, 0)));
}

TEST(PTPIPFramer, GivesBackTheRoomOfOneLargePacket) {
  Framer f;
  Bytes big;
  // With `end` set this is one EndData packet, 12 bytes longer than three times `keepCapacity`.
  appendDataPacket(big, true, 1, Bytes(3 * Framer::keepCapacity, 1));
  std::size_t sent = 0;
  while (!f.take()) {
    f.receive(f.missing(), [&](std::span<std::uint8_t> room) {
      const std::size_t n = std::min(room.size(), big.size() - sent);
      std::copy_n(big.begin() + static_cast<std::ptrdiff_t>(sent), n, room.begin());
      sent += n;
      return n;
    });
    // Room for the packet's own length once its header is known, not double.
    EXPECT_LE(f.buffer.capacity(), big.size() + Framer::receiveRoom);
  }
  // This further take finds nothing, and after it the capacity must be back within `keepCapacity`,
  // so one big object does not hold its memory for the rest of the session.
  EXPECT_FALSE(f.take());
  EXPECT_LE(f.buffer.capacity(), Framer::keepCapacity);
}

TEST(PTPIPPairing, CodeDataCountsOnlyDigits) {
  // In the last case 10 and 255 are dropped and the count says 2, not 4.
  const std::vector<std::pair<std::vector<std::uint8_t>, Bytes>> cases{
      {{8, 0, 2, 7}, {4, 0, 0, 0, 8, 0, 2, 7}},
      {{}, {0, 0, 0, 0}},
      {{1, 10, 255, 9}, {2, 0, 0, 0, 1, 9}},
  };
  for (const auto& [digits, wire] : cases) EXPECT_EQ(PTPIPPairing::codeData(digits), wire);
}

}  // namespace
}  // namespace zelto::PTPIP
