/*
 * Plays the camera's side of a PTP/IP session on the loopback address, for tests. A script runs on
 * the peer's own thread: it accepts a command and an event channel, completes the handshake, then
 * reads requests and answers them until the initiator leaves or an answer hangs up. Failures in
 * the script are kept and thrown again in `join`. `stop` may come from another thread; it ends the
 * loop through a flag and by closing the listener and the current session, which a mutex guards.
 */
#include "tether/ptpip/test_support/ptpip_peer.h"

#include "tether/ptp/ptp.h"
#include "tether/ptp/ptp_device_info.h"

namespace zelto {

// Packets already buffered are handed out before the channel is read again. The timeout applies to
// each receive, so a packet that comes in pieces may take longer in total.
PTPIP::Packet PeerChannel::read(double timeout) {
  for (;;) {
    if (auto packet = framer_.next()) return std::move(*packet);
    framer_.append(channel_->receive(timeout, "peer reading"));
  }
}

// Collects one command with any data that follows it. Probe responses may come in between and are
// skipped; another packet type in place of the command is a protocol violation.
PeerChannel::Request PeerChannel::readRequest(double timeout) {
  Request request;
  for (;;) {
    PTPIP::Packet p = read(timeout);
    if (auto* cmd = std::get_if<PTPIP::CmdRequest>(&p)) {
      request.command = *cmd;
      break;
    }
    if (std::get_if<PTPIP::ProbeResponse>(&p)) continue;
    throw PTPIPFailure::protocolViolation("peer expected CmdRequest, got " + PTPIP::name(p));
  }
  if (request.command.dataPhase != 2) return request;
  // Set to empty rather than left unset, so a data phase without bytes differs from a command
  // without a data phase.
  request.dataOut = Bytes();
  for (;;) {
    PTPIP::Packet p = read(timeout);
    if (std::get_if<PTPIP::StartData>(&p)) continue;
    if (auto* d = std::get_if<PTPIP::Data>(&p)) {
      request.dataOut->insert(request.dataOut->end(), d->payload.begin(), d->payload.end());
      request.dataOutPackets.push_back(d->payload.size());
      continue;
    }
    if (auto* e = std::get_if<PTPIP::EndData>(&p)) {
      request.dataOut->insert(request.dataOut->end(), e->payload.begin(), e->payload.end());
      // The last packet's size is recorded too, even when it is 0, so the list shows exactly how
      // the sender split its data.
      request.dataOutPackets.push_back(e->payload.size());
      return request;
    }
    throw PTPIPFailure::protocolViolation("peer expected data, got " + PTPIP::name(p));
  }
}

void PeerChannel::send(const PTPIP::Packet& packet) { channel_->send(PTPIP::encoded(packet)); }

void PeerChannel::sendRaw(ByteView bytes) { channel_->send(bytes); }

// Sends the data, if there is any, and then the response. 10 bytes with a chunk of 4 go out as
// Data 4, Data 4, EndData 2; 8 bytes as Data 4, EndData 4. `chunk` must be above 0 for data that
// is not empty, or the offset never moves.
void PeerChannel::respond(std::uint32_t tid, const PeerAnswer& answer) {
  if (answer.data) {
    const Bytes& data = *answer.data;
    if (answer.startData) send(PTPIP::StartData{tid, data.size()});
    std::size_t offset = 0;
    // The body runs at least once, so empty data still sends the EndData that closes the phase.
    do {
      const std::size_t n = std::min(answer.chunk, data.size() - offset);
      Bytes part(data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + n));
      offset += n;
      if (offset < data.size()) {
        send(PTPIP::Data{tid, std::move(part)});
      } else {
        send(PTPIP::EndData{tid, std::move(part)});
      }
    } while (offset < data.size());
  }
  send(PTPIP::CmdResponse{answer.code, tid, answer.params});
}

void PeerChannel::close() { channel_->cancel(); }

PTPIPPeer::PTPIPPeer() = default;

// Stops first so that a blocked script can end, then joins: destroying a thread that is still
// joinable terminates the program.
PTPIPPeer::~PTPIPPeer() {
  stop();
  if (thread_.joinable()) thread_.join();
}

PTPIPEndpoint PTPIPPeer::endpoint() const { return PTPIPEndpoint::hostPort("127.0.0.1", listener_.port()); }

// Turns socket errors into PTPIPFailure, the one type that the serving loops catch.
std::shared_ptr<PeerChannel> PTPIPPeer::accept(double timeout) {
  try {
    return std::make_shared<PeerChannel>(PTPIPChannel::accepted(listener_.accept(timeout, "peer"), "peer"));
  } catch (const TcpError& e) {
    throw PTPIPFailure::from(e);
  }
}

PTPIPPeer::Session PTPIPPeer::acceptHandshake(std::uint32_t connection, const std::string& name, double timeout) {
  return handshake(accept(timeout), connection, name, timeout);
}

PTPIPPeer::Session PTPIPPeer::handshake(std::shared_ptr<PeerChannel> command, std::uint32_t connection,
                                        const std::string& name, double timeout) {
  Session s;
  s.command = std::move(command);
  PTPIP::Packet first = s.command->read(timeout);
  if (auto* r = std::get_if<PTPIP::InitCommandRequest>(&first)) s.request = *r;
  s.command->send(PTPIP::InitCommandAck{connection, Bytes(16, 0xCA), name, PTPIP::protocolVersion});
  // The event channel is accepted only after the ack, because the initiator needs the connection
  // number from it to open that channel.
  s.event = accept(timeout);
  s.event->read(timeout);
  s.event->send(PTPIP::InitEventAck{});
  ++handshakes_;
  return s;
}

PeerAnswer PTPIPPeer::defaultAnswer(const PeerChannel::Request& request) {
  if (request.command.op == PTP::Op::getDeviceInfo) {
    PTPDeviceInfo info;
    info.standardVersion = 100;
    info.vendorExtensionID = 10;
    info.operations = {PTP::Op::getDeviceInfo, PTP::Op::openSession, PTP::Op::nikonGetLiveViewImg};
    info.events = {PTP::Event::objectAdded};
    info.manufacturer = "Nikon Corporation";
    info.model = "Test Z";
    info.deviceVersion = "1.0";
    info.serial = "0001";
    return PeerAnswer{0x2001, info.encoded()};
  }
  return PeerAnswer{};
}

void PTPIPPeer::serve(const Session& session, const Handler& handler) {
  try {
    for (;;) {
      PeerChannel::Request request = session.command->readRequest(30);
      const PeerAnswer answer = handler ? handler(request) : defaultAnswer(request);
      // Checked before the delay and the response: the initiator sees both channels close without
      // an answer.
      if (answer.hangUp) {
        session.command->close();
        session.event->close();
        return;
      }
      if (answer.delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(answer.delay));
      session.command->respond(request.command.tid, answer);
    }
  } catch (const PTPIPFailure&) {
    // The initiator went away: the session is over.
  }
}

void PTPIPPeer::run(std::function<void(PTPIPPeer&)> script) {
  // An earlier script must finish first, since assigning to a joinable thread terminates the
  // program. It also means `error_` is reset while no script is running.
  if (thread_.joinable()) thread_.join();
  error_ = nullptr;
  thread_ = std::thread([this, script = std::move(script)] {
    try {
      script(*this);
    } catch (const PTPIPFailure& f) {
      // A closed channel is the normal end of a script and is not kept as an error.
      if (f.kase != PTPIPFailure::Case::closed) error_ = std::current_exception();
    } catch (...) {
      error_ = std::current_exception();
    }
  });
}

void PTPIPPeer::join() {
  if (thread_.joinable()) thread_.join();
  // Read only after the thread has ended, so it needs no lock. The exchange clears it, and a
  // second `join` does not throw again.
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void PTPIPPeer::serveForever(Handler handler) {
  run([handler = std::move(handler)](PTPIPPeer& peer) {
    while (!peer.stopping_) {
      // Looks for a caller every half second, so a stop is seen; a caller's
      // handshake then has the shared wait limit, however busy the machine.
      Session s;
      try {
        s = peer.handshake(peer.accept(0.5), 1, "Test Camera");
      } catch (const PTPIPFailure&) {
        continue;  // nobody connected in this half second, or the handshake broke off
      }
      {
        std::lock_guard lock(peer.mutex_);
        peer.current_ = s;
      }
      // Looked at after the session is published. A `stop` that took the lock earlier had already
      // set the flag, which is seen here; a later one finds `current_` and closes it.
      if (peer.stopping_) break;
      serve(s, handler);
      s.command->close();
      s.event->close();
    }
  });
}

void PTPIPPeer::stop() {
  // Set before anything is closed, so a loop whose accept or read then fails finds the flag and
  // does not start over.
  stopping_ = true;
  listener_.close();
  std::lock_guard lock(mutex_);
  if (current_.command) current_.command->close();
  if (current_.event) current_.event->close();
}

}  // namespace zelto
