// Resolving an announced handle: the methods in the remembered order,
// until one gives the object's facts or the object.
#include "platform/core/number_text.h"
#include "tether/core/task.h"
#include "tether/ptp/ptp.h"
#include "tether/ptp/ptp_object_info.h"
#include "tether/wifi/nikon_wireless_transfer.h"

namespace zelto {

namespace {

// PTP's format code for an association, such as a folder, which is no photo to fetch.
constexpr std::uint16_t associationFormat = 0x3001;

std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? separator : "") + texts[i];
  return out;
}

// For the queue method alone these errors read as "no answer" and let resolve go on.
bool silentQueueError(const TetherError& e) {
  using C = TetherError::Case;
  return e.kase == C::networkUnreachable || e.kase == C::networkTimeout || e.kase == C::connectionFailed ||
         e.kase == C::notConnected;
}

}  // namespace

// Tries the methods one by one. An empty outcome means "try the next", with the reason in
// attempts; any outcome, a failure included, ends the search.
XferOutcome NikonWirelessTransfer::resolve(std::uint32_t handle) {
  std::vector<std::string> attempts;
  const std::vector<XferStrategy> order = methodOrder();
  if (logging()) {
    std::vector<std::string> names;
    for (XferStrategy m : order) names.push_back(rawValue(m));
    write("resolving handle " + hexUpper(handle) + "; order: " + joined(names, ", "));
  }
  for (XferStrategy m : order) {
    if (!isListed(m)) {
      noteOnce("unsupported-" + rawValue(m), displayName(m) + " not attempted: the camera does not list it");
      continue;
    }
    std::optional<XferOutcome> outcome;
    try {
      outcome = tryMethod(m, handle, attempts);
    } catch (const Cancelled&) {
      // Must come before the general handler, which would turn a cancellation into a failed
      // download.
      throw;
    } catch (...) {
      // Still empty when the queue merely stayed silent, so the loop goes on.
      outcome = failure(m, std::current_exception(), attempts);
    }
    if (outcome) return *outcome;
  }
  noteOnce("no-metadata",
           "GetObjectsMetaData 0x9361/0x9434 not attempted: its parameters are not documented anywhere found");
  write("every download method was denied or unavailable: " + joined(attempts, "; "));
  return XferOutcome::denied(std::move(attempts));
}

// objectInfo gives only facts and downloads nothing; the other methods bring the object itself. A
// refused fetch adds its text to attempts.
std::optional<XferOutcome> NikonWirelessTransfer::tryMethod(XferStrategy m, std::uint32_t handle,
                                                            std::vector<std::string>& attempts) {
  switch (m) {
    case XferStrategy::objectInfo: return objectInfoOutcome(handle, attempts);
    // The handle is only a hint, placed last among the candidates, so the queue may deliver a
    // different object from the announced one.
    case XferStrategy::queue: return fetchFromUploadQueue(handle, attempts);
    default: break;
  }
  FetchResult r = fetchObject(handle, m, std::nullopt, std::nullopt, std::nullopt);
  if (!r.success) {
    attempts.push_back(r.refusal);
    return std::nullopt;
  }
  // Reached only after a successful fetch. The two methods returned above do their own
  // remembering.
  remember(m);
  return XferOutcome::ofFetched(r.object);
}

std::optional<XferOutcome> NikonWirelessTransfer::objectInfoOutcome(std::uint32_t handle,
                                                                    std::vector<std::string>& attempts) {
  const XferReply reply = request(PTP::Op::getObjectInfo, {handle});
  logExchange("GetObjectInfo", {handle}, reply);
  const auto info = reply.code == PTP::Response::ok ? PTPObjectInfo::parse(reply.data) : std::nullopt;
  // Also taken when the code was ok but the data did not parse; the note then shows the ok code.
  if (!info) {
    attempts.push_back("GetObjectInfo " + hex4(reply.code));
    return std::nullopt;
  }
  // A folder or a nameless object ends the search without a download, and the method is not
  // remembered for it.
  if (info->format == associationFormat || info->filename.empty()) return XferOutcome::ignored();
  remember(XferStrategy::objectInfo);
  PTPIPLinkSession::ObjectRecord record{handle, info->filename, std::nullopt, info->captureDate};
  // 0xFFFFFFFF means that the size is unknown, so the record's size stays empty.
  if (info->compressedSize != 0xFFFFFFFF) record.size = info->compressedSize;
  return XferOutcome::ofInfo(std::move(record));
}

// Rethrows the stored error to sort it by type. A link error normally ends resolve, as the next
// method would meet the same link; errors of other types are wrapped as downloadFailed.
std::optional<XferOutcome> NikonWirelessTransfer::failure(XferStrategy m, std::exception_ptr error,
                                                          std::vector<std::string>& attempts) {
  try {
    std::rethrow_exception(error);
  } catch (const TetherError& x) {
    if (m == XferStrategy::queue && silentQueueError(x)) {
      write("upload queue 0x9010 did not answer in " + pointText(tuning_.queueTimeout) +
            " s: it probably blocks while no photo is marked for upload (" + x.plainText() + ")");
      attempts.push_back("AdvancedTransfer 0x9010 gave no answer (nothing marked for upload?)");
      // Gives the link a chance to come back before the next method uses it. A cancellation during
      // the wait passes out of resolve.
      waitForLink();
      return std::nullopt;
    }
    write(displayName(m) + " failed on the link: " + x.plainText());
    return XferOutcome::failed(x);
  } catch (const std::exception& x) {
    write(displayName(m) + " failed: " + x.what());
    return XferOutcome::failed(TetherError::downloadFailed(x.what()));
  } catch (...) {
    write(displayName(m) + " failed: unknown error");
    return XferOutcome::failed(TetherError::downloadFailed("unknown error"));
  }
}

}  // namespace zelto
