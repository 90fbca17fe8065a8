/*
 * Accepts PTP/IP connections, takes each through its init handshake and keeps the state that tests
 * drive and read back. acceptLoop hands every connection to a thread running serveConnection,
 * whose first packet decides whether it becomes a command or an event connection. The number
 * issued in the command handshake is the key the event handshake must present, so the command
 * connection has to come first. Methods copy what they need under mutex_ and then send, pause or
 * cancel after releasing it. stop() sets stopping_, which ends waits and prevents new threads, and
 * the destructor then joins those already running.
 */
#include "tether/testing/mock_ptpip_camera.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/net/tcp_connection.h"
#include "tether/ptpip/ptpip_failure.h"

namespace zelto {

namespace {
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t lastNumber = 0xFFFFFFFF;  // never handed out

// Each entry gives the type, starting value, writability and permitted values. The writable
// properties start at one of their listed choices; the read-only ones have an empty list.
std::map<std::uint16_t, MockPTPIPCamera::Property> defaultProperties() {
  using PTP::DataType;
  return {
      {PTP::Prop::exposureIndex, {DataType::uint16, 400, true, {100, 200, 400, 800, 1600}}},
      {PTP::Prop::fNumber, {DataType::uint16, 280, true, {280, 400, 560}}},
      {PTP::Prop::exposureTime, {DataType::uint32, 40, false, {}}},
      {PTP::Prop::exposureBias, {DataType::int16, 0, true, {-1000, 0, 1000}}},
      {PTP::Prop::batteryLevel, {DataType::uint8, 87, false, {}}},
  };
}

// Gives the 16 consecutive bytes 0xA0 to 0xAF, so every simulated camera presents the same GUID in
// its command acknowledgement.
Bytes responderGUID() {
  Bytes guid;
  for (std::uint8_t b = 0xA0; b <= 0xAF; ++b) guid.push_back(b);
  return guid;
}
}  // namespace

std::shared_ptr<MockPTPIPCamera> MockPTPIPCamera::make(Options options) {
  // The constructor is private, so std::make_shared could not reach it; the pointer is built from
  // a plain new.
  return std::shared_ptr<MockPTPIPCamera>(new MockPTPIPCamera(std::move(options)));
}

MockPTPIPCamera::MockPTPIPCamera(Options options)
    : options_(std::move(options)),
      vendorExtensionID_(options_.nikonExtension ? 10 : 0),
      cameraGUID_(responderGUID()),
      nextHandle_(options_.wireless == NikonWirelessMode::off ? 1 : 0x0A000001),
      props_(defaultProperties()),
      pairedGUID_(options_.pairedGUID) {}

std::vector<MockPTPIPCamera::Object> MockPTPIPCamera::defaultShot(std::int64_t n, std::int64_t size) {
  char name[32];
  // The longest 64-bit number takes 20 characters, so the name needs at most 29 bytes with its
  // terminator and fits the buffer.
  std::snprintf(name, sizeof name, "DSC_%04lld.NEF", static_cast<long long>(n));
  Bytes data(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  // The content can be predicted from the shot number alone: for n = 1, byte 2 is 1 + 62 = 63 and
  // byte 9 is 280 mod 256 = 24. A negative size has already become an empty object.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((n + 31 * static_cast<std::int64_t>(i)) % 256);
  return {Object{name, std::move(data), std::chrono::system_clock::now()}};
}

MockPTPIPCamera::~MockPTPIPCamera() {
  stop();
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      // Threads are taken out under the lock but joined without it, because a serving thread needs
      // mutex_ to finish its own cleanup. Joining while holding it would deadlock.
      threads.swap(threads_);
    }
    if (threads.empty()) break;
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
}

// --- Threads and waits ----------------------------------------------------------

void MockPTPIPCamera::spawn(std::function<void()> body) {
  // Checking stopping_ and adding the thread happen under one lock, so once stop() has set the
  // flag the list can no longer grow. Finished threads stay in the list until the destructor joins
  // them.
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  threads_.emplace_back([body = std::move(body)] {
    try {
      body();
    } catch (...) {  // a served connection's failure ends only that connection
    }
  });
}

// Waits on stopped_ rather than sleeping, so stop() cuts the wait short. A zero or negative
// duration returns true at once without looking at stopping_. The caller must not hold mutex_,
// which is locked here.
bool MockPTPIPCamera::pause(double seconds) {
  if (seconds <= 0) return true;
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

std::uint16_t MockPTPIPCamera::start() {
  {
    std::lock_guard lock(mutex_);
    if (listener_) throw std::logic_error("the simulated camera is already listening");
  }
  auto listener = std::make_shared<TcpListener>(0);
  const std::uint16_t port = listener->port();
  {
    std::lock_guard lock(mutex_);
    // The lock was released while the listener was being opened, so another start() or a stop()
    // may have come in between. The state is checked again, and the newly opened listener is
    // closed before throwing.
    if (listener_ || stopping_) {
      listener->close();
      throw std::logic_error("the simulated camera is already listening or stopped");
    }
    listener_ = listener;
  }
  spawn([this, listener] { acceptLoop(listener); });
  return port;
}

void MockPTPIPCamera::acceptLoop(std::shared_ptr<TcpListener> listener) {
  for (;;) {
    std::shared_ptr<TcpConnection> connection;
    try {
      connection = listener->accept(3600, "mock");
    } catch (const TcpError& e) {
      // A timeout only means that nobody connected, so the loop waits again; any other accept
      // error ends the thread.
      if (e.kase == TcpError::Case::timeout) continue;
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // The connection made by wake() normally arrives here after stopping_ is set. It is dropped
      // unserved and the listener is closed below, on the thread that was accepting.
      if (stopping_) break;
    }
    spawn([this, connection] { serveConnection(connection); });
  }
  listener->close();
}

// The caller must hold mutex_. Connections still waiting for their first packet are not included,
// since they enter these maps only during a handshake.
std::vector<MockPTPIPCamera::Channel> MockPTPIPCamera::allChannelsLocked() const {
  std::vector<Channel> out;
  for (const auto& [c, ch] : cmdChannels_) out.push_back(ch);
  for (const auto& [c, ch] : evtChannels_) out.push_back(ch);
  return out;
}

void MockPTPIPCamera::stop() {
  std::shared_ptr<TcpListener> listener;
  std::vector<Channel> channels;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // the destructor stops a camera a test already stopped
    stopping_ = true;
    listener = listener_;
    channels = allChannelsLocked();
    // openChannels_ adds connections that have not finished a handshake; without them a thread
    // could stay blocked in its first read and hold up the destructor's join. A channel can appear
    // twice here and is then cancelled twice.
    channels.insert(channels.end(), openChannels_.begin(), openChannels_.end());
  }
  stopped_.notify_all();
  if (listener) wake(*listener);
  for (const auto& ch : channels) ch->cancel();
}

void MockPTPIPCamera::wake(TcpListener& listener) {
  // A connection of our own ends the pending accept, which then sees the
  // stop and closes the listener; closing it under a pending accept would
  // end the accept with an error handed across threads.
  try {
    auto knock = TcpConnection::outgoing("127.0.0.1", listener.port(), "wake");
    knock->start(2);
    knock->cancel();
  } catch (const TcpError&) {
    listener.close();
  }
}

void MockPTPIPCamera::dropAllConnections() {
  std::vector<Channel> channels;
  {
    std::lock_guard lock(mutex_);
    channels = allChannelsLocked();
  }
  for (const auto& ch : channels) ch->cancel();
}

// Command connections carry on. The cancelled channels stay in evtChannels_, and a later broadcast
// tolerates a failing send to them.
void MockPTPIPCamera::dropEventChannels() {
  std::vector<Channel> channels;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [c, ch] : evtChannels_) channels.push_back(ch);
  }
  for (const auto& ch : channels) ch->cancel();
}

// --- Serving one connection -------------------------------------------------------

void MockPTPIPCamera::serveConnection(const std::shared_ptr<TcpConnection>& connection) {
  const Channel ch = PTPIPChannel::accepted(connection, "mock");
  {
    std::lock_guard lock(mutex_);
    // The stop check and the insertion into openChannels_ share one lock: either stop() finds this
    // channel in the set, or this thread sees stopping_. During the restart period after pairing,
    // a connection is closed without an Init Fail and does not count in accepted_.
    if (stopping_ || SteadyClock::now() < rejectUntil_) {
      ch->cancel();
      return;
    }
    ++accepted_;
    openChannels_.insert(ch);
  }
  // One framer serves the whole connection. Bytes received beyond the first packet stay in it, so
  // the loops that follow must use this same object or lose the start of the next packet.
  PTPIP::Framer framer;
  try {
    const PTPIP::Packet first = readPacket(*ch, framer);
    if (const auto* request = std::get_if<PTPIP::InitCommandRequest>(&first))
      commandHandshake(ch, framer, *request);
    else if (const auto* request = std::get_if<PTPIP::InitEventRequest>(&first))
      eventHandshake(ch, framer, request->connection);
  } catch (...) {  // a bad or vanished peer: this connection ends, the camera goes on
  }
  ch->cancel();
  std::lock_guard lock(mutex_);
  openChannels_.erase(ch);
}

void MockPTPIPCamera::refuse(const Channel& ch, std::uint32_t reason) {
  sendPacket(PTPIP::InitFail{reason}, *ch);
  // The caller closes the channel soon after this returns; the short wait gives the peer time to
  // read the Init Fail first.
  pause(0.05);
}

void MockPTPIPCamera::commandHandshake(const Channel& ch, PTPIP::Framer& framer,
                                       const PTPIP::InitCommandRequest& request) {
  std::optional<std::uint32_t> refusal;
  {
    std::lock_guard lock(mutex_);
    // The refusal reasons have an order: a wrong GUID on a paired camera wins over an injected
    // failure, which wins over exhausted connection numbers. While no GUID is paired, any
    // initiator passes the first test.
    if (options_.nikonPairing && pairedGUID_ && *pairedGUID_ != request.guid)
      refusal = static_cast<std::uint32_t>(PTPIP::InitFailReason::rejectedInitiator);
    else if (faults_.initFailReason)
      refusal = faults_.initFailReason;
    else if (nextConnection_ == lastNumber)
      refusal = static_cast<std::uint32_t>(PTPIP::InitFailReason::busy);
  }
  if (refusal) return refuse(ch, *refusal);
  std::uint32_t c = 0;
  {
    std::lock_guard lock(mutex_);
    guids_.push_back(request.guid);
    names_.push_back(request.name);
    c = nextConnection_++;
    // The channel is registered before the acknowledgement is sent. A peer may open its event
    // connection as soon as it reads the number, and eventHandshake accepts only numbers found in
    // this map.
    cmdChannels_[c] = ch;
    connectionGUIDs_[c] = request.guid;
  }
  try {
    sendPacket(PTPIP::InitCommandAck{c, cameraGUID_, options_.model, PTPIP::protocolVersion}, *ch);
    commandLoop(ch, framer, c);
  } catch (...) {  // the loop ends with the connection
  }
  ch->cancel();
  std::lock_guard lock(mutex_);
  liveViewOn_ = false;
  // The entry is removed only if it still refers to this channel. From then on an event connection
  // naming this number is refused.
  if (const auto it = cmdChannels_.find(c); it != cmdChannels_.end() && it->second == ch) cmdChannels_.erase(it);
}

void MockPTPIPCamera::eventHandshake(const Channel& ch, PTPIP::Framer& framer, std::uint32_t connection) {
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    known = cmdChannels_.contains(connection);
    // A later event connection with the same number replaces the earlier one as the receiver of
    // broadcasts.
    if (known) evtChannels_[connection] = ch;
  }
  if (!known) {
    sendPacket(PTPIP::InitFail{static_cast<std::uint32_t>(PTPIP::InitFailReason::unspecified)}, *ch);
    return;
  }
  sendPacket(PTPIP::InitEventAck{}, *ch);
  eventLoop(ch, framer);
}

// Has no normal exit: a failed read or send throws, and serveConnection catches it and closes the
// channel. Packets other than probe requests are read and ignored.
void MockPTPIPCamera::eventLoop(const Channel& ch, PTPIP::Framer& framer) {
  for (;;) {
    const PTPIP::Packet packet = readPacket(*ch, framer);
    if (std::holds_alternative<PTPIP::ProbeRequest>(packet)) sendPacket(PTPIP::ProbeResponse{}, *ch);
  }
}

// Takes a buffered packet before receiving more, so several packets arriving in one chunk come out
// one by one, and a split packet is gathered over several receives.
PTPIP::Packet MockPTPIPCamera::readPacket(PTPIPChannel& ch, PTPIP::Framer& framer) {
  for (;;) {
    if (auto packet = framer.next()) return std::move(*packet);
    framer.append(ch.receive(3600, "mock read"));
  }
}

void MockPTPIPCamera::sendPacket(const PTPIP::Packet& packet, PTPIPChannel& ch) {
  sendWire(PTPIP::encoded(packet), ch);
}

void MockPTPIPCamera::sendWire(ByteView wire, PTPIPChannel& ch, bool more) {
  static constexpr std::size_t slices[] = {3, 3, 2, 5, 4};
  bool sliced = false;
  {
    std::lock_guard lock(mutex_);
    sliced = faults_.slicedWrites;
  }
  const ByteView bytes(wire);
  std::size_t written = 0;
  if (sliced) {
    // Packets of up to 16 bytes are sliced completely, longer ones only until at least 16 bytes
    // are out. A 40-byte packet goes as 3, 3, 2, 5 and 4 bytes, then the remaining 23 in one send.
    // The first cuts, after 3 and 6 bytes, fall inside the length and type fields of the packet
    // header.
    for (std::size_t i = 0; written < bytes.size() && (bytes.size() <= 16 || written < 16); ++i) {
      const std::size_t n = std::min(slices[i % std::size(slices)], bytes.size() - written);
      ch.send(bytes.subspan(written, n));
      written += n;
      // A stop during the slicing abandons the packet half written, and the exception ends the
      // caller's work on this connection.
      if (!pause(0.001)) throw PTPIPFailure::cancelled();
    }
  }
  if (written < bytes.size()) ch.send(bytes.subspan(written), more);
}

void MockPTPIPCamera::broadcastEvent(std::uint16_t code, std::vector<std::uint32_t> params) {
  std::vector<Channel> channels;
  {
    std::lock_guard lock(mutex_);
    // The channels are copied because sendPacket ends in sendWire, which locks mutex_ itself;
    // sending from inside this block would deadlock.
    for (const auto& [c, ch] : evtChannels_) channels.push_back(ch);
  }
  const PTPIP::Event event{code, eventTransaction, std::move(params)};
  for (const auto& ch : channels) {
    try {
      sendPacket(event, *ch);
    } catch (...) {  // a closed event channel misses the event
    }
  }
}

// --- Pairing ----------------------------------------------------------------------

bool MockPTPIPCamera::commitPendingPair() {
  {
    std::lock_guard lock(mutex_);
    if (!pendingPair_) return false;
    pairedGUID_ = pendingPair_->guid;
    pendingPair_.reset();
    // The refusal period starts before the event goes out, so a peer that reconnects promptly is
    // already turned away. With the default delay of 0.3 that lasts 0.3 seconds from here,
    // including the pause below.
    rejectUntil_ = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                            std::chrono::duration<double>(faults_.wifiRestartDelay));
  }
  broadcastEvent(PTP::Event::deviceInfoChanged, {0});
  // Leaves the event time to reach the peer before its connection is cancelled.
  pause(0.06);
  dropAllConnections();
  return true;
}

// Unlike a commit, this leaves pairedGUID_ as it was and sets no refusal period, so peers may
// reconnect at once.
void MockPTPIPCamera::dropPendingPair() {
  {
    std::lock_guard lock(mutex_);
    pendingPair_.reset();
  }
  dropAllConnections();
}

void MockPTPIPCamera::unpair() {
  std::lock_guard lock(mutex_);
  pairedGUID_.reset();
  pendingPair_.reset();
}

// Replaces any earlier pairing and discards a pending one. Open connections are not dropped; the
// GUID is compared only when a command connection is set up.
void MockPTPIPCamera::setPaired(Bytes guid) {
  std::lock_guard lock(mutex_);
  pairedGUID_ = std::move(guid);
  pendingPair_.reset();
}

std::map<std::string, std::string> MockPTPIPCamera::txtRecord() const {
  std::lock_guard lock(mutex_);
  // Only a committed pairing counts: while a pair is merely pending on an unpaired camera, the
  // record still says "PAIR" and "1".
  const bool paired = pairedGUID_.has_value();
  return {{"apps", paired ? "$DSC" : "PAIR"}, {"seq", paired ? "2" : "1"}};
}

// --- Objects and events -------------------------------------------------------------

std::optional<std::uint32_t> MockPTPIPCamera::storeLocked(Object object) {
  if (nextHandle_ == lastNumber) return std::nullopt;
  const std::uint32_t h = nextHandle_++;
  objects_[h] = std::make_shared<const Object>(std::move(object));
  return h;
}

std::optional<std::uint32_t> MockPTPIPCamera::addObject(Object object, bool announce) {
  std::optional<std::uint32_t> h;
  {
    std::lock_guard lock(mutex_);
    h = storeLocked(std::move(object));
  }
  // Announced after the lock is released, since broadcasting locks mutex_ again.
  if (h && announce) announceObject(*h);
  return h;
}

// Stores and queues in a single locked step, so no other thread sees the object without its queue
// entry. No ObjectAdded event is sent.
std::optional<std::uint32_t> MockPTPIPCamera::queueObject(Object object) {
  std::lock_guard lock(mutex_);
  auto h = storeLocked(std::move(object));
  if (h) queue_.push_back(*h);
  return h;
}

void MockPTPIPCamera::announceObject(std::uint32_t handle) { broadcastEvent(PTP::Event::objectAdded, {handle}); }

void MockPTPIPCamera::enqueuePendingEvent(std::uint16_t code, std::uint32_t parameter) {
  std::lock_guard lock(mutex_);
  pendingEvents_.push_back({code, parameter});
}

// The callback runs while mutex_ is held, so it must be brief and must not call the camera's
// locking methods, such as opCount, which would deadlock.
void MockPTPIPCamera::updateFaults(const std::function<void(Faults&)>& change) {
  std::lock_guard lock(mutex_);
  change(faults_);
}

// --- Readers ----------------------------------------------------------------------

std::vector<std::uint16_t> MockPTPIPCamera::opLog() const {
  std::lock_guard lock(mutex_);
  return opLog_;
}

std::size_t MockPTPIPCamera::opCount(std::uint16_t code) const {
  // opLog() locks and returns a copy, so the count runs on a snapshot without holding the lock;
  // taking mutex_ here as well would deadlock.
  const auto log = opLog();
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), code));
}

std::int64_t MockPTPIPCamera::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::vector<Bytes> MockPTPIPCamera::guids() const {
  std::lock_guard lock(mutex_);
  return guids_;
}

std::vector<std::string> MockPTPIPCamera::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

std::int64_t MockPTPIPCamera::maxInFlight() const {
  std::lock_guard lock(mutex_);
  return maxInFlight_;
}

std::int64_t MockPTPIPCamera::inFlight() const {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

std::size_t MockPTPIPCamera::objectCount() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

// An unknown code gives nullopt, which keeps it distinct from a property whose value is 0.
std::optional<std::int64_t> MockPTPIPCamera::propertyValue(std::uint16_t code) const {
  std::lock_guard lock(mutex_);
  const auto it = props_.find(code);
  if (it == props_.end()) return std::nullopt;
  return it->second.value;
}

bool MockPTPIPCamera::isPaired() const {
  std::lock_guard lock(mutex_);
  return pairedGUID_.has_value();
}

std::optional<Bytes> MockPTPIPCamera::pairedGUID() const {
  std::lock_guard lock(mutex_);
  return pairedGUID_;
}

bool MockPTPIPCamera::hasPendingPair() const {
  std::lock_guard lock(mutex_);
  return pendingPair_.has_value();
}

std::int64_t MockPTPIPCamera::shutterWhileUnpaired() const {
  std::lock_guard lock(mutex_);
  return shutterWhileUnpaired_;
}

std::vector<std::vector<std::uint32_t>> MockPTPIPCamera::queueCalls() const {
  std::lock_guard lock(mutex_);
  return queueCalls_;
}

bool MockPTPIPCamera::liveViewOn() const {
  std::lock_guard lock(mutex_);
  return liveViewOn_;
}

}  // namespace zelto
