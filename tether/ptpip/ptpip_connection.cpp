#include "tether/ptpip/ptpip_connection.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/core/number_text.h"
#include "tether/ptp/ptp.h"

namespace zelto {

namespace {

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string millis(double seconds) { return std::to_string(static_cast<long long>(seconds * 1000)); }

std::string guidText(const Bytes& guid) { return hexBytes(guid, {.upper = false, .separator = ""}); }

std::string quoted(const std::string& text) { return "\"" + TetherLog::escaped(text) + "\""; }

template <class T>
const T* as(const PTPIP::Packet& p) {
  return std::get_if<T>(&p);
}

}  // namespace

std::string guidPrefix(const Bytes& guid) {
  return hexBytes(ByteView(guid.data(), std::min<std::size_t>(guid.size(), 4)), {.upper = false, .separator = ""}) +
         "\u2026";
}

std::string ptpParamList(const std::vector<std::uint32_t>& params) {
  std::string out = "[";
  for (std::size_t i = 0; i < params.size(); ++i) out += (i ? "," : "") + hexUpper(params[i]);
  return out + "]";
}

std::shared_ptr<PTPIPConnection> PTPIPConnection::make(PTPIPEndpoint endpoint, Bytes clientGUID,
                                                       std::string friendlyName, PTPIPTimeouts timeouts,
                                                       std::shared_ptr<TetherLog> log, std::string tag,
                                                       std::shared_ptr<TetherClock> clock) {
  if (!clock) clock = std::make_shared<SystemTetherClock>();
  return std::shared_ptr<PTPIPConnection>(new PTPIPConnection(std::move(endpoint), std::move(clientGUID),
                                                              std::move(friendlyName), timeouts, std::move(log),
                                                              std::move(tag), std::move(clock)));
}

PTPIPConnection::PTPIPConnection(PTPIPEndpoint e, Bytes guid, std::string name, PTPIPTimeouts t,
                                 std::shared_ptr<TetherLog> log, std::string tg, std::shared_ptr<TetherClock> clock)
    : endpoint(std::move(e)),
      clientGUID(std::move(guid)),
      friendlyName(std::move(name)),
      timeouts(t),
      tag(std::move(tg)),
      log_(std::move(log)),
      clock_(std::move(clock)) {
  lastActivity_ = clock_->now();
  auto [tx, rx] = makeChannel<PTPIPEvent>();
  eventSender_ = tx;
  events_ = std::move(rx);
}

PTPIPConnection::~PTPIPConnection() { close(); }

void PTPIPConnection::write(const std::string& message) const {
  if (log_) log_->write("ptpip", "[" + tag + "] " + message);
}

void PTPIPConnection::touch() {
  const double now = clock_->now();
  std::lock_guard lock(mutex_);
  lastActivity_ = now;
}

Receiver<PTPIPEvent> PTPIPConnection::takeEvents() {
  std::lock_guard lock(mutex_);
  if (!events_) {
    auto [tx, rx] = makeChannel<PTPIPEvent>();
    tx.finish();
    return std::move(rx);
  }
  return std::move(events_);
}

void PTPIPConnection::setOnLost(std::function<void(const PTPIPFailure&)> callback) {
  std::lock_guard lock(mutex_);
  onLost_ = std::move(callback);
}

void PTPIPConnection::setOnEventsLost(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onEventsLost_ = std::move(callback);
}

PTPIPLinkQuality PTPIPConnection::quality() const {
  std::lock_guard lock(mutex_);
  return quality_;
}

double PTPIPConnection::lastActivity() const {
  std::lock_guard lock(mutex_);
  return lastActivity_;
}

bool PTPIPConnection::isDead() const {
  std::lock_guard lock(mutex_);
  return dead_;
}

bool PTPIPConnection::eventsLost() const {
  std::lock_guard lock(mutex_);
  return eventsLost_;
}

std::uint32_t PTPIPConnection::lastTransactionID() const {
  std::lock_guard lock(mutex_);
  return transactionID_;
}

void PTPIPConnection::setLastTransactionID(std::uint32_t tid) {
  std::lock_guard lock(mutex_);
  transactionID_ = tid;
}

void PTPIPConnection::sendPacket(PTPIPChannel& channel, const PTPIP::Packet& packet) {
  const Bytes bytes = PTPIP::encoded(packet);
  if (logging()) write("-> " + PTPIP::name(packet) + " " + std::to_string(bytes.size()) + " bytes");
  channel.send(bytes);
  touch();
}

PTPIP::Packet PTPIPConnection::readPacket(PTPIPChannel& channel, PTPIP::Framer& framer, const ReadLimits& limits,
                                          const std::string& activity, bool logPackets) {
  return readFramed(channel, framer, limits, activity, logPackets, writer());
}

PTPIPConnection::ReadLimits PTPIPConnection::handshakeLimits() const {
  return {timeouts.connect, monotonicSeconds() + timeouts.totalFactor * timeouts.connect};
}

PTPIPConnection::LogWriter PTPIPConnection::writer() const {
  if (!log_) return {};
  return [log = log_, prefix = "[" + tag + "] "](const std::string& message) { log->write("ptpip", prefix + message); };
}

PTPIP::Packet PTPIPConnection::readFramed(PTPIPChannel& channel, PTPIP::Framer& framer, const ReadLimits& limits,
                                          const std::string& activity, bool logPackets, const LogWriter& write) {
  return std::get<PTPIP::Packet>(readIncoming(channel, framer, limits, activity, logPackets, write, false));
}

PTPIPConnection::Incoming PTPIPConnection::readIncoming(PTPIPChannel& channel, PTPIP::Framer& framer,
                                                        const ReadLimits& limits, const std::string& activity,
                                                        bool logPackets, const LogWriter& write, bool viewData) {
  for (;;) {
    std::optional<Incoming> incoming;
    try {
      if (const auto frame = framer.take()) {
        std::optional<PTPIP::DataView> data;
        if (viewData) data = PTPIP::dataView(frame->type, frame->payload);
        if (data) {
          incoming = *data;
        } else {
          incoming = PTPIP::decode(frame->type, frame->payload);
        }
      }
    } catch (const PTPIP::WireError& e) {
      if (write) write("malformed packet (" + e.plainText() + "); buffered starts " + framer.peekHex(32));
      if (e.kase == PTPIP::WireError::Case::oversize || e.text.rfind("packet length", 0) == 0)
        throw PTPIPFailure::protocolViolation(e.plainText());
      continue;  // one packet whose payload did not decode; the framer has consumed it
    }
    if (incoming) {
      const auto* packet = std::get_if<PTPIP::Packet>(&*incoming);
      if (logPackets && write)
        write("<- " + (packet ? PTPIP::name(*packet) : std::get<PTPIP::DataView>(*incoming).end ? "EndData" : "Data"));
      if (const auto* u = packet ? as<PTPIP::Unknown>(*packet) : nullptr) {
        if (write)
          write("unknown packet type " + std::to_string(u->type) + ", " + std::to_string(u->payload.size()) +
                " bytes: " + hexBytes(u->payload, {.limit = 48}) + "; skipped");
        continue;
      }
      return std::move(*incoming);
    }
    if (framer.available() >= 8) {
      const std::uint32_t length = leU32(ByteView(framer.buffer.data() + framer.pos, 4), 0);
      if (length > limits.longest)
        throw PTPIPFailure::protocolViolation("a packet of " + std::to_string(length) + " bytes where at most " +
                                              std::to_string(limits.longest) + " are expected");
    }
    const double left = limits.deadline - monotonicSeconds();
    if (left <= 0) throw PTPIPFailure::timeout(activity);
    // Straight into the framer: room for the rest of a packet whose length was just checked.
    framer.receive(framer.missing(), [&](std::span<std::uint8_t> room) {
      return channel.receiveInto(room, std::min(limits.silence, left), activity);
    });
  }
}

PTPIPConnection::Incoming PTPIPConnection::readCommand(PTPIPChannel& channel, const ReadLimits& limits,
                                                       const std::string& activity, bool logPackets, bool viewData) {
  PTPIP::Framer framer;
  {
    std::lock_guard lock(mutex_);
    framer = std::move(framer_);
    framer_ = {};
  }
  // Moving the framer back keeps its buffer where it is, so a view of a Data
  // payload read here stays valid until the next read.
  struct PutBack {
    PTPIPConnection& self;
    PTPIP::Framer& framer;
    ~PutBack() {
      std::lock_guard lock(self.mutex_);
      self.framer_ = std::move(framer);
    }
  } putBack{*this, framer};
  return readIncoming(channel, framer, limits, activity, logPackets, writer(), viewData);
}

PTPIPConnection::Handshake PTPIPConnection::handshake() {
  std::shared_ptr<PTPIPChannel> eventChannel;
  try {
    return runHandshake(eventChannel);
  } catch (...) {
    if (eventChannel) eventChannel->cancel();
    close();
    throw;
  }
}

PTPIPConnection::Handshake PTPIPConnection::runHandshake(std::shared_ptr<PTPIPChannel>& eventChannel) {
  const double t0 = monotonicSeconds();
  if (logging())
    write("connecting command channel to " + TetherLog::escaped(endpoint.description()) + " as " +
          quoted(friendlyName) + " guid " + guidPrefix(clientGUID));
  auto command = PTPIPChannel::outgoing(endpoint, "cmd");
  {
    std::lock_guard lock(mutex_);
    if (dead_) throw PTPIPFailure::closed();
    command_ = command;
  }
  command->start(timeouts.connect);
  if (logging()) write("command socket up in " + millis(monotonicSeconds() - t0) + " ms");
  sendPacket(*command, PTPIP::InitCommandRequest{clientGUID, friendlyName, PTPIP::protocolVersion});
  const PTPIP::Packet reply = std::get<PTPIP::Packet>(
      readCommand(*command, handshakeLimits(), "waiting for the camera to accept the connection", true, false));
  Handshake result;
  if (const auto* fail = as<PTPIP::InitFail>(reply)) {
    if (logging())
      write("InitFail reason=" + (fail->reason ? std::to_string(*fail->reason) : std::string("none")) +
            " (1=rejected initiator, 2=busy, 3=unspecified)");
    throw PTPIPFailure::initFail(fail->reason);
  } else if (const auto* ack = as<PTPIP::InitCommandAck>(reply)) {
    if (logging())
      write("InitCommandAck connection=" + std::to_string(ack->connection) + " camera=" + quoted(ack->name) +
            " guid=" + guidText(ack->guid) + " version=" +
            (ack->version ? hexLower(*ack->version).substr(2) : std::string("none")));
    result = {ack->connection, ack->guid, ack->name};
  } else {
    if (logging()) write("unexpected reply to InitCommandRequest: " + PTPIP::name(reply));
    throw PTPIPFailure::protocolViolation("expected InitCommandAck, got " + PTPIP::name(reply));
  }
  eventChannel = PTPIPChannel::outgoing(endpoint, "evt");
  {
    std::lock_guard lock(mutex_);
    if (dead_) throw PTPIPFailure::closed();
    eventChannel_ = eventChannel;
  }
  eventChannel->start(timeouts.connect);
  sendPacket(*eventChannel, PTPIP::InitEventRequest{result.connection});
  PTPIP::Framer eventFramer;
  const PTPIP::Packet eventReply =
      readPacket(*eventChannel, eventFramer, handshakeLimits(), "waiting for the event channel to open", true);
  if (const auto* fail = as<PTPIP::InitFail>(eventReply)) throw PTPIPFailure::initFail(fail->reason);
  if (!as<PTPIP::InitEventAck>(eventReply))
    throw PTPIPFailure::protocolViolation("expected InitEventAck, got " + PTPIP::name(eventReply));
  if (logging()) write("event channel up; handshake complete in " + millis(monotonicSeconds() - t0) + " ms");
  startEventLoop(eventChannel, std::move(eventFramer));
  touch();
  return result;
}

PTPIPTransaction PTPIPConnection::transact(std::uint16_t opcode, const std::vector<std::uint32_t>& params,
                                           const std::optional<Bytes>& dataOut, const DataConsumer& onData,
                                           double responseTimeout) {
  std::shared_ptr<PTPIPChannel> command;
  std::uint32_t tid = 0;
  {
    std::lock_guard lock(mutex_);
    if (dead_ || !command_) throw PTPIPFailure::closed();
    command = command_;
    if (opcode == PTP::Op::openSession) {
      tid = 0;
    } else {
      tid = transactionID_ == 0xFFFFFFFE ? 1 : transactionID_ + 1;
    }
    transactionID_ = tid;
  }
  const double started = monotonicSeconds();
  if (logging())
    write("-> op " + hex4(opcode) + " tid " + std::to_string(tid) + " params " + ptpParamList(params) +
          (dataOut ? " out " + std::to_string(dataOut->size()) + " bytes" : std::string()));
  try {
    return runTransaction(*command, opcode, tid, params, dataOut, onData, responseTimeout, started);
  } catch (const Cancelled&) {
    fail(PTPIPFailure::cancelled());
    throw;
  } catch (...) {
    PTPIPFailure failure = PTPIPFailure::closed();
    try {
      throw;
    } catch (const PTPIPFailure& f) {
      failure = f;
    } catch (const PTPIP::WireError& e) {
      failure = PTPIPFailure::protocolViolation(e.plainText());
    } catch (const std::exception& e) {
      failure = PTPIPFailure::protocolViolation(e.what());
    } catch (...) {
      failure = PTPIPFailure::protocolViolation("unknown error");
    }
    if (logging())
      write("operation " + hexLower(opcode) + " failed after " + millis(monotonicSeconds() - started) +
            " ms: " + failure.plainText());
    fail(failure);
    throw failure;
  }
}

PTPIPTransaction PTPIPConnection::runTransaction(PTPIPChannel& command, std::uint16_t opcode, std::uint32_t tid,
                                                 const std::vector<std::uint32_t>& params,
                                                 const std::optional<Bytes>& dataOut, const DataConsumer& onData,
                                                 double responseTimeout, double started) {
  command.send(PTPIP::encoded(PTPIP::CmdRequest{dataOut ? 2u : 1u, opcode, tid, params}));
  touch();
  if (dataOut) {
    command.send(PTPIP::encoded(PTPIP::StartData{tid, dataOut->size()}));
    touch();
    Bytes wire;
    std::size_t offset = 0;
    do {
      const std::size_t n = std::min(dataChunk, dataOut->size() - offset);
      wire.clear();
      PTPIP::appendDataPacket(wire, offset + n == dataOut->size(), tid, ByteView(*dataOut).subspan(offset, n));
      offset += n;
      command.send(wire, offset < dataOut->size());  // the EndData sends what is held back
      touch();
    } while (offset < dataOut->size());
  }

  Bytes collected;
  bool anyData = false;
  bool phaseOpen = false;  // between StartData and EndData
  std::optional<std::uint64_t> announced;
  std::int64_t received = 0;
  bool waitingForData = true;
  double lastProgress = monotonicSeconds();
  // The whole answer is bounded too, so a camera that never goes silent cannot hold it.
  double deadline = lastProgress + timeouts.totalFactor * responseTimeout;
  const std::string responseText = "response to operation " + hex4(opcode) + " after " + fixedText(responseTimeout, 0) + " s";
  const std::string dataText =
      "data of operation " + hex4(opcode) + " (stalled for " + fixedText(timeouts.data, 0) + " s)";
  const auto violation = [&](const std::string& what) {
    return PTPIPFailure::protocolViolation(what + " in operation " + hex4(opcode));
  };

  for (;;) {
    const std::uint64_t rest = phaseOpen ? *announced - static_cast<std::uint64_t>(received) : 0;
    const std::uint64_t expected =
        !phaseOpen ? maxControlPacket
                   : rest >= static_cast<std::uint64_t>(PTPIP::maxPacketLength) ? PTPIP::maxPacketLength : 12 + rest;
    const Incoming incoming =
        readCommand(command, {waitingForData ? responseTimeout : timeouts.data, deadline, expected},
                    waitingForData ? responseText : dataText, false, true);
    if (const auto* data = std::get_if<PTPIP::DataView>(&incoming)) {
      // The payload is a view into the framer's buffer: handed on, or collected, as it is.
      if (data->tid != tid && logging())
        write("data packet for tid " + std::to_string(data->tid) + ", expected " + std::to_string(tid) + " (accepted)");
      if (!phaseOpen) {
        // A lone EndData is a whole phase of one packet, no longer than a control packet;
        // other data outside a phase is refused at once.
        const bool lone = !anyData && data->end;
        if (logging()) write(anyData ? "<- data after EndData" : "<- data without StartData");
        if (!lone) throw violation(anyData ? "data after EndData" : "Data without StartData");
        announced = data->payload.size();
        phaseOpen = true;
        anyData = true;
      }
      received += static_cast<std::int64_t>(data->payload.size());
      // Bounded by what was announced, so a peer that keeps sending Data cannot exhaust memory.
      if (static_cast<std::uint64_t>(received) > *announced)
        throw PTPIPFailure::protocolViolation("data of operation " + hex4(opcode) + " exceeds the " +
                                              std::to_string(*announced) + " bytes announced");
      if (data->end) phaseOpen = false;
      if (onData) {
        onData(data->payload);
      } else {
        collected.insert(collected.end(), data->payload.begin(), data->payload.end());
      }
      const double now = monotonicSeconds();
      if (now - lastProgress > 2) {
        lastProgress = now;
        if (logging())
          write("   data " + std::to_string(received) + "/" + std::to_string(announced.value_or(0)) + " bytes");
      }
      waitingForData = false;
      continue;
    }
    const PTPIP::Packet& packet = std::get<PTPIP::Packet>(incoming);
    if (const auto* start = as<PTPIP::StartData>(packet)) {
      if (logging())
        write("<- StartData total " + std::to_string(start->total) + " bytes (tid " + std::to_string(tid) + ")");
      if (anyData) throw violation("a second StartData");
      if (!onData && start->total > maxCollectedBytes)
        throw violation("StartData announcing " + std::to_string(start->total) + " bytes, more than " +
                        std::to_string(maxCollectedBytes >> 20) + " MiB,");
      announced = start->total;
      phaseOpen = true;
      anyData = true;
      waitingForData = false;
      if (!onData) collected.reserve(static_cast<std::size_t>(start->total));
      deadline = std::max(deadline, monotonicSeconds() + timeouts.totalFactor * timeouts.data +
                                        static_cast<double>(start->total) / timeouts.slowestDataRate);
      continue;
    }
    if (const auto* event = as<PTPIP::Event>(packet)) {
      if (logging()) write("event " + hex4(event->code) + " on command channel");
      eventSender_.send(PTPIPEvent{event->code, event->params});
      continue;
    }
    if (as<PTPIP::ProbeRequest>(packet)) {
      if (logging()) write("probe request while waiting -> answering");
      command.send(PTPIP::encoded(PTPIP::ProbeResponse{}));
      touch();
      continue;
    }
    if (as<PTPIP::ProbeResponse>(packet)) continue;
    if (const auto* fail = as<PTPIP::InitFail>(packet)) throw PTPIPFailure::initFail(fail->reason);
    if (const auto* response = as<PTPIP::CmdResponse>(packet)) {
      const double elapsed = monotonicSeconds() - started;
      if (logging()) {
        write("<- response " + hex4(response->code) + " tid " + std::to_string(response->tid) + " params " +
              ptpParamList(response->params) + " (" + std::to_string(received) + " data bytes, " +
              fixedText(elapsed * 1000, 0) + " ms)");
        if (response->tid != tid)
          write("response tid " + std::to_string(response->tid) + " differs from request tid " + std::to_string(tid));
      }
      updateQuality(received, elapsed);
      touch();
      PTPIPTransaction result;
      result.reply.code = response->code;
      result.reply.params = response->params;
      if (anyData && !onData) result.reply.data = std::move(collected);
      result.announcedBytes = anyData ? announced : std::nullopt;
      result.receivedBytes = received;
      return result;
    }
    if (logging()) {
      std::string buffered;
      {
        std::lock_guard lock(mutex_);
        buffered = framer_.peekHex(32);
      }
      write("unexpected " + PTPIP::name(packet) + " during operation " + hexLower(opcode) + "; buffered starts " +
            buffered);
    }
    throw PTPIPFailure::protocolViolation("unexpected " + PTPIP::name(packet));
  }
}

void PTPIPConnection::updateQuality(std::int64_t receivedBytes, double elapsedSeconds) {
  std::lock_guard lock(mutex_);
  if (receivedBytes <= 4095) {
    const double sample = elapsedSeconds * 1000;
    quality_.rttMS = quality_.rttMS ? 0.3 * sample + 0.7 * *quality_.rttMS : sample;
  } else if (elapsedSeconds > 0.05) {
    const double sample = static_cast<double>(receivedBytes) / 1'048'576 / std::max(elapsedSeconds, 0.001);
    quality_.throughputMBps = quality_.throughputMBps ? 0.5 * *quality_.throughputMBps + 0.5 * sample : sample;
  }
}

void PTPIPConnection::startEventLoop(std::shared_ptr<PTPIPChannel> channel, PTPIP::Framer framer) {
  Sender<PTPIPEvent> events;
  {
    std::lock_guard lock(mutex_);
    events = eventSender_;
  }
  std::weak_ptr<PTPIPConnection> weak = weak_from_this();
  Task task([weak, channel, framer = std::move(framer), events]() mutable {
    eventLoop(weak, channel, std::move(framer), events);
  });
  std::lock_guard lock(mutex_);
  eventTask_ = task;
}

void PTPIPConnection::eventLoop(std::weak_ptr<PTPIPConnection> weak, std::shared_ptr<PTPIPChannel> channel,
                                PTPIP::Framer framer, Sender<PTPIPEvent> events) {
  LogWriter write;
  if (auto self = weak.lock()) write = self->writer();
  PTPIPFailure last = PTPIPFailure::closed();
  for (;;) {
    if (currentCancellation().stop_requested()) break;
    if (weak.expired()) return;
    // The read holds no reference: a connection dropped by its owner goes away meanwhile.
    std::optional<PTPIP::Packet> packet;
    try {
      packet = readFramed(*channel, framer, {eventSilence, std::numeric_limits<double>::infinity()}, "reading events",
                          false, write);
    } catch (const PTPIPFailure& f) {
      last = f;
      break;
    } catch (...) {
      break;
    }
    if (const auto* event = as<PTPIP::Event>(*packet)) {
      if (write) write("event " + hex4(event->code) + " params " + ptpParamList(event->params));
      events.send(PTPIPEvent{event->code, event->params});
    } else if (as<PTPIP::ProbeRequest>(*packet)) {
      if (write) write("probe request on event channel -> answering");
      auto self = weak.lock();
      if (!self) return;
      try {
        self->sendPacket(*channel, PTPIP::ProbeResponse{});
      } catch (...) {
        // A probe answer that cannot be sent is ignored: the next read reports a dead channel.
      }
    } else if (!as<PTPIP::ProbeResponse>(*packet)) {
      if (write) write("unexpected " + PTPIP::name(*packet) + " on event channel; buffered starts " + framer.peekHex(32));
    }
  }
  if (auto self = weak.lock()) {
    std::function<void()> onEventsLost;
    bool report = false;
    {
      std::lock_guard lock(self->mutex_);
      if (!self->dead_) {
        self->eventsLost_ = true;
        onEventsLost = self->onEventsLost_;
        report = true;
      }
    }
    if (report) {
      if (write)
        write("event channel closed by the camera (" + last.plainText() +
              "); keeping the command channel until the running operation is done");
      if (onEventsLost) onEventsLost();
    }
  }
  events.finish();
}

void PTPIPConnection::fail(const PTPIPFailure& failure) {
  std::function<void(const PTPIPFailure&)> onLost;
  std::shared_ptr<PTPIPChannel> command, eventChannel;
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (!dead_) {
      dead_ = true;
      onLost = onLost_;
    }
    command = command_;
    eventChannel = eventChannel_;
    task = eventTask_;
  }
  if (command) command->cancel();
  if (eventChannel) eventChannel->cancel();
  task.cancel();
  if (onLost) onLost(failure);
}

void PTPIPConnection::close() {
  std::shared_ptr<PTPIPChannel> command, eventChannel;
  Task task;
  Sender<PTPIPEvent> events;
  {
    std::lock_guard lock(mutex_);
    dead_ = true;
    onLost_ = {};
    command = command_;
    eventChannel = eventChannel_;
    task = eventTask_;
    events = eventSender_;
  }
  if (command) command->cancel();
  if (eventChannel) eventChannel->cancel();
  task.cancel();
  events.finish();
}

}  // namespace zelto
