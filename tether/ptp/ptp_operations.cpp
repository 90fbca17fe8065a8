/*
 * Carries out camera operations over a PTPLink: releasing the shutter, reading the settings and
 * changing one. capture walks a list of commands chosen by vendor and target until one is
 * accepted, and readProperties collects whatever the camera can describe. Refusals arrive as reply
 * codes, while failures to reach the camera arrive as exceptions, and the two are handled
 * separately throughout.
 */
#include "tether/ptp/ptp_operations.h"

#include "tether/core/task.h"
#include "tether/ptp/ptp.h"

namespace zelto {

namespace {
struct CaptureCommand {
  const char* name;
  std::uint16_t op;
  std::vector<std::uint32_t> params;
};

const CaptureCommand kStandard{"InitiateCapture", PTP::Op::initiateCapture, {0, 0}};
const CaptureCommand kInMedia{"Nikon InitiateCaptureRecInMedia", PTP::Op::nikonInitiateCaptureRecInMedia,
                              {0xFFFFFFFF, 0}};
const CaptureCommand kInSdram{"Nikon InitiateCaptureRecInSdram", PTP::Op::nikonInitiateCaptureRecInSdram,
                              {0xFFFFFFFF}};

constexpr double kBusyWait = 0.25;
// Four sends per command mean at most three waits between them.
constexpr int kBusyAttempts = 4;

// The order is the order of trial. For Nikon, the target decides which command goes first, and the
// others serve as fallbacks.
std::vector<CaptureCommand> captureCommands(TetherVendor vendor, WirelessCaptureTarget target) {
  if (vendor != TetherVendor::nikon) return {kStandard};
  if (target == WirelessCaptureTarget::memory) return {kInSdram, kStandard, kInMedia};
  return {kStandard, kInMedia, kInSdram};
}
}  // namespace

void PTPOperations::write(const std::string& tagName, const std::string& message) const {
  if (log) log->write(tagName, message);
}

std::uint16_t PTPOperations::capture(bool liveViewActive, WirelessCaptureTarget target) const {
  std::vector<CaptureCommand> commands = captureCommands(vendor, target);
  // With live view running, only the first choice is tried, and a busy answer below ends it
  // without a wait.
  if (liveViewActive) commands.resize(1);
  // Holds the latest refusal. If the first command ends busy and the last is refused for another
  // reason, that last reason is thrown.
  TetherError report = TetherError::captureFailed("the camera did not accept any capture command (see tether.log)");
  for (const CaptureCommand& command : commands) {
    for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
      PTPReply reply;
      try {
        reply = link.send(command.op, command.params);
      } catch (const TetherError& e) {
        write(tag, std::string(command.name) + " failed: " + e.plainText());
        // A send that throws ends the whole capture, so no fallback command follows it.
        throw;
      }
      write(tag, std::string(command.name) + " -> response " + hex4(reply.code));
      if (reply.code == PTP::Response::ok) {
        write("capture", std::string("shutter released via ") + command.name + " (network)");
        return command.op;
      }
      if (reply.code == PTP::Response::deviceBusy) {
        if (liveViewActive || attempt == kBusyAttempts - 1) {
          report = TetherError::cameraBusy();
          break;
        }
        sleepMonotonic(kBusyWait);
        continue;
      }
      // Reached only for codes other than ok and busy; the dereference relies on PTP::error giving
      // a value for them.
      report = *PTP::error(reply.code);
      break;
    }
  }
  throw report;
}

std::vector<PropertyState> PTPOperations::readProperties() const {
  std::vector<PropertyState> states;
  for (TetherProperty property : allTetherProperties()) {
    const std::string name(rawValue(property));
    PTPReply reply;
    try {
      reply = link.send(PTP::Op::getDevicePropDesc, {PTP::Prop::code(property)});
    } catch (const TetherError& e) {
      // These two errors end the whole read, while other link errors cost just the one property.
      if (e.kase == TetherError::Case::notConnected || e.kase == TetherError::Case::localNetworkDenied) throw;
      write(tag, "property " + name + " failed: " + e.plainText());
      continue;
    } catch (const Cancelled&) {
      // Has to stand before the std::exception handler, so that a cancellation leaves the loop
      // instead of being logged as a failed property.
      throw;
    } catch (const std::exception& e) {
      write(tag, "property " + name + " failed: " + e.what());
      continue;
    }
    std::optional<PTP::PropDesc> desc;
    // A refusal, a reply without data and an undecodable descriptor all leave desc empty and are
    // skipped alike.
    if (reply.code == PTP::Response::ok && reply.data) desc = PTP::parsePropDesc(*reply.data);
    if (!desc) {
      write(tag, "property " + name + " unavailable (response " + hexLower(reply.code) + ")");
      continue;
    }
    states.push_back(PTP::state(*desc, property));
  }
  // A partial list is a success; only a read that yields no property at all throws.
  if (states.empty()) throw TetherError::unsupported("reading camera settings");
  return states;
}

void PTPOperations::setProperty(TetherProperty property, std::int64_t raw) const {
  // The raw value is encoded in the property's own data type, which fixes how many bytes are sent.
  const PTPReply reply = link.send(PTP::Op::setDevicePropValue, {PTP::Prop::code(property)},
                                   PTP::encodeValue(raw, PTP::dataType(property)));
  if (auto error = PTP::error(reply.code)) throw *error;
}

}  // namespace zelto
