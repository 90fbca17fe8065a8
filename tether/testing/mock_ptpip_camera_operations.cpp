// The command loop and the operation answers of the simulated camera.
#include <algorithm>
#include <cctype>
#include <random>

#include "tether/ptp/ptp_object_info.h"
#include "tether/ptp/ptp_device_info.h"
#include "tether/ptp/ptp_reader.h"
#include "tether/ptpip/ptpip_failure.h"
#include "tether/ptpip/ptpip_pairing.h"
#include "tether/testing/mock_jpeg.h"
#include "tether/testing/mock_nikon_link.h"
#include "tether/testing/mock_ptpip_camera.h"

namespace zelto {

namespace {
namespace Op = PTP::Op;
namespace Response = PTP::Response;

constexpr std::uint16_t getStorageIDs = 0x1004;
constexpr std::uint16_t getStorageInfo = 0x1005;
constexpr std::uint16_t nikonShutterPressedUnpaired = 0xC701;

// Used for the description in deviceInfo(); the switch in answer() decides what is really served.
// A new operation needs a change in both places.
const std::vector<std::uint16_t> baseOperations{0x1001, 0x1002, 0x1003, 0x1007, 0x1008,
                                                0x1009, 0x100E, 0x1014, 0x1015, 0x1016};
const std::vector<std::uint16_t> baseEvents{0x4002, 0x4006, 0x400A, 0x400D};
// Replaces the whole operation set in deviceInfo() while pairing is enabled and no GUID is paired.
const std::vector<std::uint16_t> unpairedOperations{0x1001, 0x1002, 0x1003, 0x935A, 0x9439,
                                                    0x9440, 0x9441, 0x9442, 0x952B};

// The operations that make an unpaired camera drop its connections, see unpairedShutter().
bool isShutter(std::uint16_t op) {
  return op == Op::initiateCapture || op == Op::nikonInitiateCaptureRecInMedia ||
         op == Op::nikonInitiateCaptureRecInSdram;
}

// A missing parameter reads as 0, so a request without a handle is looked up as handle 0 instead
// of reading past the vector.
std::uint32_t parameter(const std::vector<std::uint32_t>& params, std::size_t index) {
  return index < params.size() ? params[index] : 0;
}

// Uniform in 0 to bound - 1, so `bound` must be at least 1. Each thread has its own engine, which
// lets connections draw numbers without a lock.
std::int64_t randomBelow(std::int64_t bound) {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(engine);
}

/// The fixed dataset of the one storage: removable RAM, generic hierarchical, read-write.
Bytes storageInfo() {
  Bytes out;
  // The dataset has no field names or tags: the receiver goes by order and width, so neither may
  // change.
  appendLE16(out, 0x0004);
  appendLE16(out, 0x0002);
  appendLE16(out, 0x0000);
  // Capacity is 64 GiB and free space 32 GiB, as 64-bit byte counts. The suffix `ull` is needed
  // because 64 << 30 doesn't fit in 32 bits.
  appendLE64(out, 64ull << 30);
  appendLE64(out, 32ull << 30);
  // The count of free images; all bits set means that it is not given.
  appendLE32(out, 0xFFFFFFFF);
  appendPTPString(out, "Mock card");
  appendPTPString(out, "MOCK");
  return out;
}

/// Lowers the camera's in-flight count once, however the command ends.
class InFlight {
 public:
  explicit InFlight(std::function<void()> done) : done_(std::move(done)) {}
  // Runs during stack unwinding too, so a command that ends in a PTPIPFailure is also counted as
  // finished.
  ~InFlight() { done_(); }
  // A copy would call `done_` a second time and lower the count below the real number of running
  // commands.
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::function<void()> done_;
};
}  // namespace

// Reads one packet at a time and answers it before the next read, so replies on a connection keep
// the order of the requests. There is no normal exit: the loop ends with an exception from
// reading, sending or a command. Packets without a branch, such as StartData and Cancel, are
// skipped.
void MockPTPIPCamera::commandLoop(const Channel& ch, PTPIP::Framer& framer, std::uint32_t connection) {
  std::optional<PTPIP::CmdRequest> pending;
  Bytes buffer;
  for (;;) {
    PTPIP::Packet packet = readPacket(*ch, framer);
    if (auto* request = std::get_if<PTPIP::CmdRequest>(&packet)) {
      // Data phase 2 means that the initiator sends a payload, so the request is parked until
      // EndData completes it.
      if (request->dataPhase == 2) {
        pending = std::move(*request);
        buffer.clear();
      } else {
        handleCommand(*ch, connection, request->op, request->tid, request->params, std::nullopt);
      }
    } else if (auto* data = std::get_if<PTPIP::Data>(&packet)) {
      // Payloads are joined in order of arrival, whatever transaction id they carry: {0x90} and
      // then {0x01} become the 16-bit value 0x0190, which is 400.
      buffer.insert(buffer.end(), data->payload.begin(), data->payload.end());
    } else if (auto* end = std::get_if<PTPIP::EndData>(&packet)) {
      buffer.insert(buffer.end(), end->payload.begin(), end->payload.end());
      // EndData without a parked request runs nothing; its bytes stay in the buffer until the next
      // request with a payload clears it.
      if (pending) {
        const PTPIP::CmdRequest request = std::move(*pending);
        // Cleared before the command runs, so a further EndData can't run the same request again.
        pending.reset();
        handleCommand(*ch, connection, request.op, request.tid, request.params, buffer);
      }
    } else if (std::holds_alternative<PTPIP::ProbeRequest>(packet)) {
      sendPacket(PTPIP::ProbeResponse{}, *ch);
    }
  }
}

// The caller holds `mutex_`. Each call must be matched by one finishOperation(), which InFlight
// takes care of in handleCommand().
void MockPTPIPCamera::recordOperationLocked(std::uint16_t op) {
  opLog_.push_back(op);
  ++inFlight_;
  maxInFlight_ = std::max(maxInFlight_, inFlight_);
}

// Uses up one busy answer: with a count of 2 the first two requests are turned away and the third
// is served. The caller holds `mutex_`.
bool MockPTPIPCamera::takeBusyResponseLocked(std::uint16_t op) {
  const auto it = faults_.busyResponses.find(op);
  if (it == faults_.busyResponses.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

// Gives null for an unknown handle or a request without one; callers turn that into
// invalidObjectHandle. The caller holds `mutex_`.
MockPTPIPCamera::StoredObject MockPTPIPCamera::lookupObjectLocked(const std::vector<std::uint32_t>& params) const {
  const auto it = objects_.find(parameter(params, 0));
  if (it == objects_.end()) return nullptr;
  return it->second;
}

// Takes the lock itself, so an InFlight must not end while its thread holds `mutex_`.
void MockPTPIPCamera::finishOperation() {
  std::lock_guard lock(mutex_);
  --inFlight_;
}

// The checks run in a fixed order: log, silence, delay, busy, pairing, wireless mode, then the
// ordinary answer. A silent operation is therefore still logged, but uses up no busy answer.
void MockPTPIPCamera::handleCommand(PTPIPChannel& ch, std::uint32_t connection, std::uint16_t op, std::uint32_t tid,
                                    const std::vector<std::uint32_t>& params, const std::optional<Bytes>& data) {
  // Works on a copy, so the delay and the sending run without the lock and a test that changes the
  // faults midway doesn't affect this command.
  Faults faults;
  {
    std::lock_guard lock(mutex_);
    recordOperationLocked(op);
    faults = faults_;
  }
  // Created right after the count was raised and outside the locked block, so each exit below
  // lowers it again without a deadlock.
  InFlight inFlight([this] { finishOperation(); });
  if (faults.silentOps.contains(op)) return;
  if (faults.responseDelay > 0 && !pause(faults.responseDelay)) throw PTPIPFailure::cancelled();
  bool busy = false;
  {
    std::lock_guard lock(mutex_);
    // The count must be lowered in the shared `faults_`; changing the copy would make the camera
    // busy forever.
    busy = takeBusyResponseLocked(op);
  }
  if (busy) return sendResponse(ch, tid, Response::deviceBusy);
  if (options_.nikonPairing) {
    if (op == Op::nikonConfirmPairing) {
      bool confirmed = false;
      {
        std::lock_guard lock(mutex_);
        const auto guid = connectionGUIDs_.find(connection);
        // Accepted only with a first parameter of Response::ok and a GUID on record for this
        // connection; {0} or no parameter gives generalError. An accepted request is just noted as
        // pending and doesn't pair the camera yet.
        confirmed = !params.empty() && params[0] == Response::ok && guid != connectionGUIDs_.end();
        if (confirmed) pendingPair_ = PendingPair{connection, guid->second};
      }
      return sendResponse(ch, tid, confirmed ? Response::ok : Response::generalError);
    }
    if (op == Op::nikonGetPairingCode) {
      const Bytes code =
          faults.pairingCodeAsASCII ? pairingCodeASCII(faults) : PTPIPPairing::codeData(faults.pairingDigits);
      return sendDataPhase(ch, tid, Response::ok, code, false, connection);
    }
    if (isShutter(op) && !isPaired()) return unpairedShutter();
  }
  // A true result means that the wireless handler dealt with the command, by an answer or by
  // deliberate silence; otherwise the ordinary answer follows.
  if (options_.wireless != NikonWirelessMode::off && handleWirelessCommand(ch, connection, op, tid, params)) return;
  answer(ch, connection, op, tid, params, data, faults);
}

// Sends no response to the command itself. Both events go out first, and the pause gives them time
// to reach the initiators before the connections drop. The exception then ends the calling
// connection's loop.
void MockPTPIPCamera::unpairedShutter() {
  {
    std::lock_guard lock(mutex_);
    ++shutterWhileUnpaired_;
  }
  broadcastEvent(nikonShutterPressedUnpaired, {});
  broadcastEvent(PTP::Event::deviceInfoChanged, {0});
  pause(0.02);
  dropAllConnections();
  throw PTPIPFailure::closed();
}

// A `return` inside the switch means that the case has dealt with the request; a `break` leads to
// the shared operationNotSupported at the end.
void MockPTPIPCamera::answer(PTPIPChannel& ch, std::uint32_t connection, std::uint16_t op, std::uint32_t tid,
                             const std::vector<std::uint32_t>& params, const std::optional<Bytes>& data,
                             const Faults& faults) {
  const bool nikon = vendorExtensionID_ == 10;
  const auto reply = [&](std::uint16_t code, std::optional<ByteView> payload = std::nullopt,
                         bool objectTransfer = false) {
    sendDataPhase(ch, tid, code, payload, objectTransfer, connection);
  };
  // Holds the lock for the lookup alone, so a long transfer doesn't block the other connections.
  const auto object = [&] {
    std::lock_guard lock(mutex_);
    return lookupObjectLocked(params);
  };
  switch (op) {
    case Op::getDeviceInfo:
      return reply(Response::ok, deviceInfo());
    case Op::openSession:
    case Op::closeSession:
      return reply(Response::ok);
    case getStorageIDs:
    case getStorageInfo: {
      if (!options_.storageOperations) break;
      Bytes ids;
      // An array is a 32-bit count followed by its elements: here one storage.
      appendLE32(ids, 1);
      appendLE32(ids, storageID);
      return reply(Response::ok, op == getStorageIDs ? ids : storageInfo());
    }
    case Op::getObjectHandles: {
      Bytes out;
      {
        std::lock_guard lock(mutex_);
        // Count and handles are written under one lock, so they agree even while a capture adds
        // objects. Objects 1 and 2 give the 32-bit values 2, 1, 2.
        appendLE32(out, static_cast<std::uint32_t>(objects_.size()));
        for (const auto& entry : objects_) appendLE32(out, entry.first);
      }
      return reply(Response::ok, out);
    }
    case Op::getObjectInfo: {
      const auto o = object();
      if (!o) return reply(Response::invalidObjectHandle);
      // The size field has 32 bits, so a larger object is reported as 0xFFFFFFFF instead of a
      // wrapped-around size.
      PTPObjectInfo info{storageID, objectFormat(o->name),
                         static_cast<std::uint32_t>(std::min<std::size_t>(o->data.size(), 0xFFFFFFFF)), o->name,
                         o->date};
      return reply(Response::ok, info.encoded());
    }
    case Op::getObject: {
      const auto o = object();
      if (!o) return reply(Response::invalidObjectHandle);
      // The `true` marks an object transfer, the kind of data phase that the drop faults cut.
      return reply(Response::ok, o->data, true);
    }
    case Op::getPartialObject: {
      const auto o = object();
      if (!o) return reply(Response::invalidObjectHandle);
      // Comes after the handle check, so an unknown handle gives invalidObjectHandle even when
      // partial reads are off.
      if (!options_.supportsPartialObject) return reply(Response::operationNotSupported);
      const std::uint64_t n = o->data.size();
      const std::uint64_t offset = params.size() >= 2 ? params[1] : 0;
      const std::uint64_t maximum = params.size() >= 3 ? params[2] : n;
      // Clamping the start to the size keeps `n - start` from wrapping around. For 40,000 bytes,
      // offset 100 and maximum 50 give bytes 100 to 149; offset 40,000 gives an empty but
      // successful reply.
      const std::uint64_t start = std::min(offset, n);
      const std::uint64_t length = std::min(n - start, maximum);
      return reply(Response::ok, ByteView(o->data).subspan(start, length), true);
    }
    case Op::initiateCapture:
      // The response goes out before the capture starts, so the initiator has it before the events
      // of that capture.
      reply(Response::ok);
      return startCapture(CaptureKind::plain, faults.captureDelay);
    case Op::getDevicePropDesc: {
      const auto desc = params.empty() ? std::nullopt : propDesc(static_cast<std::uint16_t>(params[0]));
      return desc ? reply(Response::ok, *desc) : reply(Response::devicePropNotSupported);
    }
    case Op::getDevicePropValue: {
      const auto value = propValue(static_cast<std::uint16_t>(parameter(params, 0)));
      return value ? reply(Response::ok, *value) : reply(Response::devicePropNotSupported);
    }
    case Op::setDevicePropValue: {
      const auto code = static_cast<std::uint16_t>(parameter(params, 0));
      // A refused value ends here, so no change event is sent for it. After an accepted one the
      // response precedes the event.
      if (!setPropValue(code, data)) return reply(Response::invalidDevicePropValue);
      reply(Response::ok);
      return broadcastEvent(PTP::Event::devicePropChanged, {code});
    }
    case Op::nikonDeviceReady:
      return reply(nikon ? Response::ok : Response::operationNotSupported);
    case Op::nikonStartLiveView:
    case Op::nikonEndLiveView:
      if (nikon) {
        std::lock_guard lock(mutex_);
        liveViewOn_ = op == Op::nikonStartLiveView;
      }
      return reply(nikon ? Response::ok : Response::operationNotSupported);
    case Op::nikonGetLiveViewImg:
      if (!nikon) return reply(Response::operationNotSupported);
      if (!liveViewOn()) return reply(Response::nikonNotLiveView);
      return reply(Response::ok, liveViewFrame());
    default:
      break;
  }
  reply(Response::operationNotSupported);
}

// 0x3801 is the PTP code for EXIF/JPEG and 0x3000 for an undefined format. With `interopFormats`
// off, JPEG names are reported as undefined too.
std::uint16_t MockPTPIPCamera::objectFormat(const std::string& name) const {
  if (!options_.interopFormats) return 0x3000;
  std::string lower = name;
  // Taking `unsigned char` matters: std::tolower is undefined for the negative values that a plain
  // char may hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto endsWith = [&](std::string_view suffix) {
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return endsWith(".jpg") || endsWith(".jpeg") ? 0x3801 : 0x3000;
}

Bytes MockPTPIPCamera::deviceInfo() const {
  const bool nikon = vendorExtensionID_ == 10;
  PTPDeviceInfo info;
  info.standardVersion = 100;
  info.vendorExtensionID = vendorExtensionID_;
  info.vendorExtensionDesc = nikon ? "Nikon & Nikon" : "";
  info.operations.insert(baseOperations.begin(), baseOperations.end());
  if (options_.supportsPartialObject) info.operations.insert(Op::getPartialObject);
  if (nikon)
    info.operations.insert({Op::nikonStartLiveView, Op::nikonEndLiveView, Op::nikonGetLiveViewImg, Op::nikonDeviceReady});
  if (options_.wireless != NikonWirelessMode::off)
    info.operations.insert({Op::nikonInitiateCaptureRecInSdram, Op::nikonGetEvent, Op::nikonAdvancedTransfer,
                            Op::nikonGetObjectSize, Op::nikonGetPartialObjectEx, Op::nikonInitiateCaptureRecInMedia});
  if (options_.storageOperations) info.operations.insert({getStorageIDs, getStorageInfo});
  info.events.insert(baseEvents.begin(), baseEvents.end());
  {
    std::lock_guard lock(mutex_);
    if (options_.nikonPairing) {
      info.events.insert(PTP::Event::deviceInfoChanged);
      if (pairedGUID_) {
        info.operations.insert({Op::nikonConfirmPairing, Op::nikonGetPairingCode});
      } else {
        // Assigns instead of inserting, which discards what the steps above collected; it must
        // therefore stay after them.
        info.operations = {unpairedOperations.begin(), unpairedOperations.end()};
        info.vendorExtensionID = 0xFFFFFFFF;
        info.vendorExtensionDesc.clear();
      }
    }
    for (const auto& entry : props_) info.properties.insert(entry.first);
  }
  info.manufacturer = nikon ? "Nikon Corporation" : "Mock";
  info.model = options_.model;
  info.deviceVersion = "C:1.00";
  info.serial = "MOCK0001";
  return info.encoded();
}

// Copies the property under the lock and encodes the copy without it. Code, type, access, default,
// current value and form follow each other without separators, so their order is part of the
// format.
std::optional<Bytes> MockPTPIPCamera::propDesc(std::uint16_t code) const {
  Property p;
  {
    std::lock_guard lock(mutex_);
    const auto it = props_.find(code);
    if (it == props_.end()) return std::nullopt;
    p = it->second;
  }
  Bytes out;
  appendLE16(out, code);
  appendLE16(out, static_cast<std::uint16_t>(p.type));
  out.push_back(p.writable ? 1 : 0);
  // The value is written twice because the dataset has a default and a current value; the default
  // simply repeats the current one.
  for (int i = 0; i < 2; ++i) {
    const Bytes value = PTP::encodeValue(p.value, p.type);
    out.insert(out.end(), value.begin(), value.end());
  }
  // Form flag 0 means no restriction, 2 an enumeration, whose count and values follow.
  out.push_back(p.choices.empty() ? 0 : 2);
  if (!p.choices.empty()) {
    // The count has 16 bits; the loop stops at the same limit, so the count matches the values
    // that follow.
    appendLE16(out, static_cast<std::uint16_t>(std::min<std::size_t>(p.choices.size(), 0xFFFF)));
    for (std::size_t i = 0; i < p.choices.size() && i < 0xFFFF; ++i) {
      const Bytes value = PTP::encodeValue(p.choices[i], p.type);
      out.insert(out.end(), value.begin(), value.end());
    }
  }
  return out;
}

std::optional<Bytes> MockPTPIPCamera::propValue(std::uint16_t code) const {
  std::lock_guard lock(mutex_);
  // The two live view codes are answered ahead of the table, on a camera without the Nikon
  // extension as well. propDesc() looks in the table alone, so they need not have a description.
  if (code == PTP::Prop::nikonLiveViewProhibit) return Bytes{0, 0, 0, 0};
  if (code == PTP::Prop::nikonLiveViewStatus) return Bytes{static_cast<std::uint8_t>(liveViewOn_ ? 1 : 0)};
  const auto it = props_.find(code);
  if (it == props_.end()) return std::nullopt;
  return PTP::encodeValue(it->second.value, it->second.type);
}

// Accepts a value if the property exists and is writable, the payload parses as its type and the
// value is among the choices, if there are any. For 0x500F the bytes 20 03 give 800, which is
// accepted; 2C 01 give 300, which is not.
bool MockPTPIPCamera::setPropValue(std::uint16_t code, const std::optional<Bytes>& data) {
  std::lock_guard lock(mutex_);
  const auto it = props_.find(code);
  if (it == props_.end() || !it->second.writable || !data) return false;
  const auto value = PTP::parsePropValue(*data, it->second.type, 0);
  if (!value) return false;
  const auto& choices = it->second.choices;
  if (!choices.empty() && std::find(choices.begin(), choices.end(), *value) == choices.end()) return false;
  it->second.value = *value;
  return true;
}

Bytes MockPTPIPCamera::liveViewFrame() const {
  std::int64_t shots = 0;
  {
    std::lock_guard lock(mutex_);
    shots = shotCount_;
  }
  // The header length varies from 64 to 79 bytes, so a client has to search for the start of the
  // JPEG instead of relying on a fixed offset.
  Bytes frame = MockNikonLink::headerBytes(0, 64 + randomBelow(16));
  const Bytes jpeg = MockJPEG::make(160, 120, shots + randomBelow(1000));
  frame.insert(frame.end(), jpeg.begin(), jpeg.end());
  return frame;
}

}  // namespace zelto
