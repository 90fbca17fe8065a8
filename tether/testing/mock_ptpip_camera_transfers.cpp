// Data phases, transfer faults, the Nikon wireless modes with their upload
// queue and polled events, and the capture tasks of the simulated camera.
#include <algorithm>

#include "tether/ptpip/ptpip_failure.h"
#include "tether/testing/mock_ptpip_camera.h"

namespace zelto {

namespace {
namespace Op = PTP::Op;
namespace Response = PTP::Response;

constexpr std::uint32_t descriptorMarker = 0x4D4F434B;
constexpr std::size_t cutHeader = 12;  // header and transaction id of a Data packet
// The dataset's count field has 16 bits, so one poll hands out at most 65535 events and the rest
// wait for the next poll.
constexpr std::size_t maxEventsPerPoll = 0xFFFF;

// Caps instead of wrapping: 0x100000005 bytes becomes 0xFFFFFFFF, where a plain cast would give 5.
std::uint32_t saturated32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFF)); }
}  // namespace

void MockPTPIPCamera::sendResponse(PTPIPChannel& ch, std::uint32_t tid, std::uint16_t code) {
  sendPacket(PTPIP::CmdResponse{code, tid, {}}, ch);
}

// Announces the full length, sends the bytes in chunks of at most dataChunk, then the response.
// With a dataChunk of 1000, 2500 bytes leave as 1000, 1000 and 500, the third marked last. Without
// data only the response is sent; the drop limits and the packet delay apply only when
// objectTransfer is set.
void MockPTPIPCamera::sendDataPhase(PTPIPChannel& ch, std::uint32_t tid, std::uint16_t code,
                                    std::optional<ByteView> data, bool objectTransfer, std::uint32_t connection) {
  if (!data) return sendResponse(ch, tid, code);
  const ByteView bytes = *data;
  sendPacket(PTPIP::StartData{tid, bytes.size()}, ch);
  Bytes wire;  // one packet at a time, encoded in place
  std::size_t sent = 0;
  // The body runs at least once, so an empty view still produces one empty packet marked last.
  do {
    const std::size_t c = std::min(dataChunk, bytes.size() - sent);
    const ByteView chunk = bytes.subspan(sent, c);
    double delay = 0;
    if (objectTransfer) {
      std::optional<std::int64_t> limit;
      {
        std::lock_guard lock(mutex_);
        // Read again for each chunk, so a limit changed in mid-transfer takes effect. The one-time
        // limit takes precedence over the repeating one.
        limit = faults_.dropObjectTransferAfterBytes ? faults_.dropObjectTransferAfterBytes
                                                     : faults_.dropEveryObjectTransferAfterBytes;
        delay = faults_.dataPacketDelay;
      }
      // Counts this chunk too, so a limit equal to the object size still cuts before the last
      // packet completes. With chunks of 1000 and a limit of 1500, the first passes and the second
      // is cut to 500 payload bytes plus the 12 of cutHeader.
      if (limit && static_cast<std::int64_t>(sent + c) >= *limit) {
        // Only the bytes still allowed leave, in a packet whose header announces the whole chunk.
        wire.clear();
        PTPIP::appendDataPacket(wire, false, tid, chunk);
        // Clamped at zero because a negative limit, or one lowered below the bytes already sent,
        // would wrap in the cast to size_t.
        const std::int64_t allowed = std::max<std::int64_t>(*limit - static_cast<std::int64_t>(sent), 0);
        try {
          ch.send(ByteView(wire).first(std::min(wire.size(), static_cast<std::size_t>(allowed) + cutHeader)));
        } catch (...) {  // the cut happens anyway
        }
        Channel events;
        {
          std::lock_guard lock(mutex_);
          // Only the one-time limit is cleared; the repeating one stays in force for later
          // transfers.
          faults_.dropObjectTransferAfterBytes.reset();
          if (const auto it = evtChannels_.find(connection); it != evtChannels_.end()) events = it->second;
        }
        pause(0.02);
        ch.cancel();
        if (events) events->cancel();
        // Leaves before sendResponse, so a cut transfer never gets a response packet.
        throw PTPIPFailure::closed();
      }
    }
    const bool last = sent + c == bytes.size();
    wire.clear();
    PTPIP::appendDataPacket(wire, last, tid, chunk);
    // Packets of one phase may share TCP segments until the last one; a slowed packet leaves on its own.
    sendWire(wire, ch, !last && delay <= 0);
    sent += c;
    if (objectTransfer) pause(delay);
  } while (sent < bytes.size());
  sendResponse(ch, tid, code);
}

// Returns true when the command is dealt with here, even if that means staying silent, and false
// when nothing was sent and the caller must still handle it.
bool MockPTPIPCamera::handleWirelessCommand(PTPIPChannel& ch, std::uint32_t connection, std::uint16_t op,
                                            std::uint32_t tid, const std::vector<std::uint32_t>& params) {
  switch (op) {
    case Op::getObjectInfo:
    case Op::getObject:
    case Op::getPartialObject:
    case Op::nikonGetPartialObjectEx:
      return wirelessRead(ch, connection, op, tid, params);
    case Op::initiateCapture:
    case Op::nikonInitiateCaptureRecInMedia:
    case Op::nikonInitiateCaptureRecInSdram: {
      // The response is sent before the capture task starts, so it precedes any event that task
      // raises.
      sendResponse(ch, tid, Response::ok);
      double delay = 0;
      {
        std::lock_guard lock(mutex_);
        delay = faults_.captureDelay;
      }
      startCapture(op == Op::nikonInitiateCaptureRecInSdram ? CaptureKind::sdram : CaptureKind::queued, delay);
      return true;
    }
    case Op::nikonAdvancedTransfer:
      advancedTransfer(ch, tid, params);
      return true;
    case Op::nikonGetEvent:
      sendDataPhase(ch, tid, Response::ok, takeEventDataset(), false, connection);
      return true;
    case Op::nikonGetObjectSize: {
      std::optional<std::uint64_t> size;
      {
        std::lock_guard lock(mutex_);
        // A missing parameter is looked up as handle 0.
        if (const auto it = objects_.find(params.empty() ? 0 : params[0]); it != objects_.end())
          size = it->second->data.size();
      }
      if (!size) {
        sendResponse(ch, tid, Response::invalidObjectHandle);
      } else {
        Bytes out;
        appendLE64(out, *size);
        sendDataPhase(ch, tid, Response::ok, out, false, connection);
      }
      return true;
    }
    default:
      return false;
  }
}

// Chooses the answer to an object read by wireless mode. The existence check comes first, so an
// unknown handle gets invalidObjectHandle in each mode, even deniedAll.
bool MockPTPIPCamera::wirelessRead(PTPIPChannel& ch, std::uint32_t connection, std::uint16_t op, std::uint32_t tid,
                                   const std::vector<std::uint32_t>& params) {
  const std::uint32_t h = params.empty() ? 0 : params[0];
  bool exists = false, allowed = false;
  {
    std::lock_guard lock(mutex_);
    exists = objects_.contains(h);
    allowed = allowed_.contains(h);
  }
  if (!exists) {
    sendResponse(ch, tid, Response::invalidObjectHandle);
    return true;
  }
  enum class Decision { served, refused, declined };
  const bool ex = op == Op::nikonGetPartialObjectEx;
  Decision decision = Decision::refused;
  switch (options_.wireless) {
    case NikonWirelessMode::lockedPartialEx:
      decision = ex ? Decision::served : Decision::refused;
      break;
    case NikonWirelessMode::lockedQueue:
      // Only the handle that nextQueuedJobLocked put in allowed_ passes. For it the Ex read is
      // served here and the other reads go back to the caller.
      decision = !allowed ? Decision::refused : ex ? Decision::served : Decision::declined;
      break;
    case NikonWirelessMode::lockedGetObject:
      decision = op == Op::getObject ? Decision::declined : Decision::refused;
      break;
    case NikonWirelessMode::deniedAll:
    case NikonWirelessMode::off:
      decision = Decision::refused;
      break;
  }
  if (decision == Decision::declined) return false;
  if (decision == Decision::served) {
    partialObjectEx(ch, connection, tid, params);
  } else {
    // A refusal announces zero bytes and goes straight to the response, without the empty last
    // packet that sendDataPhase would add.
    sendPacket(PTPIP::StartData{tid, 0}, ch);
    sendResponse(ch, tid, Response::accessDenied);
  }
  return true;
}

// Parameters are the handle, then offset and length limit, each as low and high 32-bit halves. For
// 1000 bytes, offset 900 with limit 500 yields 100 bytes.
void MockPTPIPCamera::partialObjectEx(PTPIPChannel& ch, std::uint32_t connection, std::uint32_t tid,
                                      const std::vector<std::uint32_t>& params) {
  StoredObject o;
  {
    std::lock_guard lock(mutex_);
    o = lookupObjectLocked(params);
  }
  if (!o || params.size() < 5) return sendResponse(ch, tid, Response::generalError);
  // Both halves are u32, so neither sum can pass 2^64 − 1.
  const std::uint64_t offset = params[1] + (std::uint64_t{params[2]} << 32);
  const std::uint64_t limit = params[3] + (std::uint64_t{params[4]} << 32);
  const std::uint64_t size = o->data.size();
  // Clamping the offset first keeps size - start from underflowing; an offset past the end gives
  // an empty data phase, not an error.
  const std::uint64_t start = std::min(offset, size);
  const std::uint64_t length = std::min(size - start, limit);
  sendDataPhase(ch, tid, Response::ok, ByteView(o->data).subspan(start, length), true, connection);
}

// The caller holds mutex_. A first parameter of Response::ok finishes the current job; without it
// the same job is returned again. With 7 and 8 queued, calls without ok keep giving 7, and a call
// with ok moves on to 8.
std::optional<std::uint32_t> MockPTPIPCamera::nextQueuedJobLocked(const std::vector<std::uint32_t>& params) {
  if (!params.empty() && params[0] == Response::ok) {
    currentJob_.reset();
    allowed_.clear();
  }
  if (!currentJob_) {
    if (queue_.empty()) return std::nullopt;
    currentJob_ = queue_.front();
    queue_.erase(queue_.begin());
  }
  // Replaces the set, so just the current job is readable.
  allowed_ = {*currentJob_};
  return currentJob_;
}

// Records each call, even in modes that do not answer. With no job, or when the job's object is
// gone, it returns silently; otherwise it sends a descriptor of four 32-bit words.
void MockPTPIPCamera::advancedTransfer(PTPIPChannel& ch, std::uint32_t tid, const std::vector<std::uint32_t>& params) {
  std::optional<std::uint32_t> job;
  std::optional<std::uint64_t> size;
  {
    std::lock_guard lock(mutex_);
    queueCalls_.push_back(params);
    if (options_.wireless != NikonWirelessMode::lockedQueue) return;  // no answer at all
    job = nextQueuedJobLocked(params);
    if (job)
      if (const auto it = objects_.find(*job); it != objects_.end()) size = it->second->data.size();
  }
  if (!job || !size) return;
  Bytes descriptor;
  appendLE32(descriptor, descriptorMarker);
  appendLE32(descriptor, *job);
  appendLE32(descriptor, saturated32(*size));
  appendLE32(descriptor, 0);
  sendDataPhase(ch, tid, Response::ok, descriptor, false, 0);
}

// Removes the events it returns. The layout is a 16-bit count followed by 6 bytes per event, so
// two events take 14 bytes and none gives just the two zero bytes of the count.
Bytes MockPTPIPCamera::takeEventDataset() {
  std::vector<PendingEvent> events;
  {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(pendingEvents_.size(), maxEventsPerPoll);
    events.assign(pendingEvents_.begin(), pendingEvents_.begin() + static_cast<std::ptrdiff_t>(n));
    pendingEvents_.erase(pendingEvents_.begin(), pendingEvents_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  Bytes out;
  appendLE16(out, static_cast<std::uint16_t>(events.size()));
  for (const auto& e : events) {
    appendLE16(out, e.code);
    appendLE32(out, e.parameter);
  }
  return out;
}

Bytes MockPTPIPCamera::pairingCodeASCII(const Faults& faults) const {
  Bytes out;
  appendLE32(out, static_cast<std::uint32_t>(faults.pairingDigits.size()));
  // Digit 7 becomes 0x37. Values above 9 are not rejected and give other characters, wrapping at
  // 256.
  for (std::uint8_t d : faults.pairingDigits) out.push_back(static_cast<std::uint8_t>((0x30 + d) % 256));
  return out;
}

void MockPTPIPCamera::startCapture(CaptureKind kind, double delay) {
  spawn([this, kind, delay] { runCapture(kind, delay); });
}

// Stores the shot's objects and makes them known by kind: sdram captures leave events for
// takeEventDataset to collect, the others broadcast objectAdded per object and captureComplete at
// the end.
void MockPTPIPCamera::runCapture(CaptureKind kind, double delay) {
  pause(delay);  // a capture interrupted by stop still stores its objects
  std::int64_t n = 0;
  {
    std::lock_guard lock(mutex_);
    // Incremented under the lock, so overlapping captures get different shot numbers.
    n = ++shotCount_;
  }
  const std::vector<Object> objects = options_.shots ? options_.shots(n) : defaultShot(n, options_.defaultShotSize);
  const bool queueing = options_.wireless == NikonWirelessMode::lockedQueue;
  for (const Object& object : objects) {
    std::optional<std::uint32_t> h;
    {
      std::lock_guard lock(mutex_);
      h = storeLocked(object);
      // Queue entry and event are added under the same lock, so a poll that sees the event can
      // already fetch the job.
      if (h && kind == CaptureKind::sdram) {
        if (queueing) queue_.push_back(*h);
        pendingEvents_.push_back({PTP::Event::objectAddedInSdram, *h});
      }
    }
    // An object that was not stored raises no event and is not queued.
    if (!h || kind == CaptureKind::sdram) continue;
    broadcastEvent(PTP::Event::objectAdded, {*h});
    // Here the event goes out first, so a client that reacts at once may still find the queue
    // empty.
    if (kind == CaptureKind::queued && queueing) {
      std::lock_guard lock(mutex_);
      queue_.push_back(*h);
    }
  }
  if (kind != CaptureKind::sdram) broadcastEvent(PTP::Event::captureComplete, {});
}

}  // namespace zelto
