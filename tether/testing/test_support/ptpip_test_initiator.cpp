#include "tether/testing/test_support/ptpip_test_initiator.h"

#include <stdexcept>

#include "tether/ptpip/ptpip_failure.h"

namespace zelto {

TestChannel TestChannel::connect(std::uint16_t port) {
  TestChannel t;
  t.channel = PTPIPChannel::outgoing(PTPIPEndpoint::hostPort("127.0.0.1", port), "test");
  t.channel->start(testing_support::kWaitLimitSeconds);
  return t;
}

void TestChannel::send(const PTPIP::Packet& packet) { channel->send(PTPIP::encoded(packet)); }
void TestChannel::sendRaw(ByteView bytes) { channel->send(bytes); }

PTPIP::Packet TestChannel::read(double timeout) {
  // The framer is asked before the socket, since one receive may bring several packets or only
  // part of one. The timeout covers each receive, so a packet arriving in pieces can take longer.
  for (;;) {
    if (auto packet = framer.next()) return std::move(*packet);
    framer.append(channel->receive(timeout, "test read"));
  }
}

// A packet or a timeout gives false; a network failure counts as closed.
bool TestChannel::closesWithin(double timeout) {
  try {
    read(timeout);
    return false;
  } catch (const PTPIPFailure& f) {
    return f.kase == PTPIPFailure::Case::closed || f.kase == PTPIPFailure::Case::network;
  }
}

bool TestChannel::silentFor(double seconds) {
  try {
    read(seconds);
    return false;
  } catch (const PTPIPFailure& f) {
    // A closed connection is not silence and gives false, as an arriving packet does.
    return f.kase == PTPIPFailure::Case::timeout;
  }
}

std::uint32_t TestChannel::initCommand(const Bytes& guid, const std::string& name) {
  send(PTPIP::InitCommandRequest{guid, name, PTPIP::protocolVersion});
  const PTPIP::Packet p = read();
  if (const auto* ack = std::get_if<PTPIP::InitCommandAck>(&p)) return ack->connection;
  if (const auto* fail = std::get_if<PTPIP::InitFail>(&p)) throw PTPIPFailure::initFail(fail->reason);
  throw std::runtime_error("unexpected " + PTPIP::name(p));
}

void TestChannel::initEvent(std::uint32_t connection) {
  send(PTPIP::InitEventRequest{connection});
  const PTPIP::Packet p = read();
  if (const auto* fail = std::get_if<PTPIP::InitFail>(&p)) throw PTPIPFailure::initFail(fail->reason);
  if (!std::holds_alternative<PTPIP::InitEventAck>(p)) throw std::runtime_error("unexpected " + PTPIP::name(p));
}

void TestChannel::sendRequest(std::uint16_t op, const std::vector<std::uint32_t>& params, std::uint32_t dataPhase) {
  // The counter rises before use, so the first request on a channel carries transaction 1.
  send(PTPIP::CmdRequest{dataPhase, op, ++tid, params});
}

TestChannel::Reply TestChannel::transact(std::uint16_t op, const std::vector<std::uint32_t>& params,
                                         const std::optional<Bytes>& out, double timeout) {
  sendRequest(op, params, out ? 2 : 1);
  if (out) {
    send(PTPIP::StartData{tid, out->size()});
    // The whole payload travels in EndData, under the tid sendRequest has just set.
    send(PTPIP::EndData{tid, *out});
  }
  return readReply(timeout);
}

// Gathers packets up to the CmdResponse; kinds of packet not handled here leave only their name. A
// 5-byte Data and a 3-byte EndData give chunks {5, 3} and 8 bytes of data.
TestChannel::Reply TestChannel::readReply(double timeout) {
  Reply r;
  for (;;) {
    PTPIP::Packet p = read(timeout);
    r.kinds.push_back(PTPIP::name(p));
    if (const auto* s = std::get_if<PTPIP::StartData>(&p)) {
      r.announced = s->total;
      r.data = Bytes{};
    } else if (const auto* d = std::get_if<PTPIP::Data>(&p)) {
      if (!r.data) r.data = Bytes{};
      r.data->insert(r.data->end(), d->payload.begin(), d->payload.end());
      r.chunks.push_back(d->payload.size());
    } else if (const auto* e = std::get_if<PTPIP::EndData>(&p)) {
      if (!r.data) r.data = Bytes{};
      r.data->insert(r.data->end(), e->payload.begin(), e->payload.end());
      r.chunks.push_back(e->payload.size());
    } else if (const auto* c = std::get_if<PTPIP::CmdResponse>(&p)) {
      r.code = c->code;
      return r;
    }
  }
}

void TestChannel::close() {
  if (channel) channel->cancel();
}

Bytes TestInitiator::guid(std::uint8_t fill) { return Bytes(16, fill); }

TestInitiator TestInitiator::open(std::uint16_t port, const Bytes& guid, const std::string& name) {
  TestInitiator s;
  s.cmd = TestChannel::connect(port);
  s.connection = s.cmd.initCommand(guid, name);
  s.evt = TestChannel::connect(port);
  s.evt.initEvent(s.connection);
  return s;
}

// Other packets are dropped, and each read starts the timeout afresh.
PTPIP::Event TestInitiator::event(double timeout) {
  for (;;) {
    PTPIP::Packet p = evt.read(timeout);
    if (auto* e = std::get_if<PTPIP::Event>(&p)) return std::move(*e);
  }
}

}  // namespace zelto
