// The camera's upload queue (AdvancedTransfer, 0x9010): one object per
// call, and draining the queue on the user's request.
#include "tether/core/task.h"
#include "tether/ptp/ptp.h"
#include "tether/ptp/ptp_object_info.h"
#include "tether/wifi/nikon_wireless_transfer.h"

namespace zelto {

namespace {
// Descriptor words outside this range are not taken for handles, which keeps out small numbers and
// 0xFFFFFFFF.
constexpr std::uint32_t firstHandle = 0x10000;
constexpr std::uint32_t lastHandle = 0xFFFFFFFE;
// Only the first eight 32-bit words of the data are looked at.
constexpr std::size_t wordLimitBytes = 32;
constexpr std::size_t infoCandidates = 6;
// Each blind candidate may cost two fetches, so at most six are tried.
constexpr std::size_t blindCandidates = 3;
}  // namespace

void NikonWirelessTransfer::addCandidate(std::vector<std::uint32_t>& list, std::uint32_t value) {
  if (value < firstHandle || value > lastHandle) return;
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Order matters, since the callers try only the first few: response parameters, then the words of
// the data, then the hint. Ten bytes of data give the words at 0 and 4; the last two bytes are
// left out.
std::vector<std::uint32_t> NikonWirelessTransfer::candidateHandles(const XferReply& reply,
                                                                   std::optional<std::uint32_t> hint) {
  std::vector<std::uint32_t> list;
  for (std::uint32_t p : reply.params) addCandidate(list, p);
  const std::size_t bytes = std::min(reply.data.size(), wordLimitBytes);
  for (std::size_t at = 0; at + 4 <= bytes; at += 4) addCandidate(list, leU32(reply.data, at));
  if (hint) addCandidate(list, *hint);
  return list;
}

// Stores the status that the next AdvancedTransfer request will carry. The lock ends before
// remember, so it is not held while the store and the log are used.
std::optional<XferOutcome> NikonWirelessTransfer::queueSuccess(const FetchedObject& object) {
  {
    std::lock_guard lock(mutex_);
    pendingStatus_ = PTP::Response::ok;
  }
  remember(XferStrategy::queue);
  return XferOutcome::ofFetched(object);
}

// Used once GetObjectInfo has named the object. When each listed method refuses, an error status
// is left for the next queue request; an exception leaves none.
std::optional<XferOutcome> NikonWirelessTransfer::fetchTaken(std::uint32_t handle, const PTPObjectInfo& info,
                                                             std::vector<std::string>& notes) {
  // 0xFFFFFFFF stands for an unknown size. Passed on as a number, it would make fetchObject refuse
  // the object as incomplete.
  const std::optional<std::int64_t> size =
      info.compressedSize == 0xFFFFFFFF ? std::nullopt : std::optional<std::int64_t>(info.compressedSize);
  for (XferStrategy s : {XferStrategy::partialObject, XferStrategy::getObject}) {
    if (!isListed(s)) continue;
    FetchResult r = fetchObject(handle, s, info.filename, size, info.captureDate);
    if (r.success) return queueSuccess(r.object);
  }
  {
    std::lock_guard lock(mutex_);
    pendingStatus_ = PTP::Response::generalError;
  }
  notes.push_back("queue object " + hexLower(handle) + " listed but not downloadable");
  return std::nullopt;
}

// Last resort when no candidate had usable object info: fetchObject must make up the name and find
// the size itself. Unlike fetchTaken, a failure here leaves no status for the next request.
std::optional<XferOutcome> NikonWirelessTransfer::fetchBlind(const std::vector<std::uint32_t>& candidates,
                                                             std::vector<std::string>& notes) {
  for (std::size_t i = 0; i < std::min(candidates.size(), blindCandidates); ++i)
    for (XferStrategy s : {XferStrategy::partialObject, XferStrategy::partialObjectEx}) {
      if (!isListed(s)) continue;
      FetchResult r = fetchObject(candidates[i], s, std::nullopt, std::nullopt, std::nullopt);
      if (r.success) return queueSuccess(r.object);
    }
  notes.push_back("AdvancedTransfer descriptor gave no usable object");
  return std::nullopt;
}

std::optional<XferOutcome> NikonWirelessTransfer::fetchFromUploadQueue(std::optional<std::uint32_t> hint,
                                                                       std::vector<std::string>& notes) {
  std::vector<std::uint32_t> params;
  {
    std::lock_guard lock(mutex_);
    // Taken out and cleared under one lock, so a status is sent once, even if the request below
    // throws. With none pending, the request has no parameters.
    if (pendingStatus_) params.push_back(*pendingStatus_);
    pendingStatus_.reset();
  }
  const XferReply reply = request(PTP::Op::nikonAdvancedTransfer, params, tuning_.queueTimeout);
  logExchange("AdvancedTransfer", params, reply);
  if (logging())
    write("AdvancedTransfer descriptor (" + std::to_string(reply.data.size()) +
          " bytes): " + hexPreview(reply.data, 128));
  if (reply.code != PTP::Response::ok) {
    notes.push_back("AdvancedTransfer " + hex4(reply.code));
    return std::nullopt;
  }
  const std::vector<std::uint32_t> candidates = candidateHandles(reply, hint);
  if (logging()) write("handle candidates from the descriptor: " + hexJoined(candidates, ", "));
  // The first candidate with a parsed, non-empty filename decides: its result is returned even
  // when the download fails, and later candidates are not tried.
  for (std::size_t i = 0; i < std::min(candidates.size(), infoCandidates); ++i) {
    const XferReply info = request(PTP::Op::getObjectInfo, {candidates[i]});
    logExchange("GetObjectInfo (queue)", {candidates[i]}, info);
    if (info.code != PTP::Response::ok) continue;
    const auto parsed = PTPObjectInfo::parse(info.data);
    if (parsed && !parsed->filename.empty()) return fetchTaken(candidates[i], *parsed, notes);
  }
  return fetchBlind(candidates, notes);
}

// Takes objects until the limit is reached or a round brings none; a limit of zero or less sends
// nothing. The notes of each round are dropped, as only the objects count here.
std::vector<FetchedObject> NikonWirelessTransfer::checkQueue(int limit) {
  std::vector<FetchedObject> taken;
  if (!isListed(XferStrategy::queue)) {
    write("check queue: the camera does not list 0x9010");
    return taken;
  }
  try {
    while (static_cast<int>(taken.size()) < limit) {
      std::vector<std::string> notes;
      const auto outcome = fetchFromUploadQueue(std::nullopt, notes);
      if (!outcome || outcome->kase != XferOutcome::Case::fetched) break;
      taken.push_back(outcome->fetched);
    }
  } catch (const Cancelled&) {
    // A cancellation leaves the method without a result, while any other error ends the loop and
    // still returns the objects taken so far.
    throw;
  } catch (...) {
    write("check queue ended: " + linkTetherError(std::current_exception(), "checking the upload queue").plainText());
    waitForLink();
  }
  write("check queue: " + std::to_string(taken.size()) + " object(s)");
  return taken;
}

}  // namespace zelto
