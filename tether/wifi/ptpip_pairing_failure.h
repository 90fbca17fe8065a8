// tether/wifi/ptpip_pairing_failure.h: what is known of a camera's pairing,
// how a pairing run goes and how it can fail.
//
// `PTPIPPairingFailure::from` turns any error of a pairing run into the
// failure shown to the user: network trouble while pairing reads as the
// camera dropping the connection (when the camera closed it) or as an
// unreachable camera; a cancelled connection as cancelled; a pairing
// refusal or a firewall refusal by their own names. `message()` is the
// sentence the tether window shows; `plainText()` the form of log lines.
//
// Example:
//   auto f = PTPIPPairingFailure::from(std::make_exception_ptr(PTPIPFailure::closed()), "pairing");
//   // f == cameraDropped("the camera closed the connection while pairing")
#pragma once

#include <exception>
#include <string>

namespace zelto {

enum class PTPIPPairingStatus { unknown, needsPairing, paired, pairedWithAnotherComputer };

struct PTPIPPairingFailure {
  enum class Case {
    cameraDropped, refused, unreachable, reconnectFailed,
    cancelled, timedOut, pairedWithAnotherComputer, localNetworkDenied
  };
  Case kase = Case::cancelled;
  std::string detail;  // the first four cases

  static PTPIPPairingFailure cameraDropped(std::string d) { return {Case::cameraDropped, std::move(d)}; }
  static PTPIPPairingFailure refused(std::string d) { return {Case::refused, std::move(d)}; }
  static PTPIPPairingFailure unreachable(std::string d) { return {Case::unreachable, std::move(d)}; }
  static PTPIPPairingFailure reconnectFailed(std::string d) { return {Case::reconnectFailed, std::move(d)}; }
  static PTPIPPairingFailure cancelled() { return {Case::cancelled, {}}; }
  static PTPIPPairingFailure timedOut() { return {Case::timedOut, {}}; }
  static PTPIPPairingFailure pairedWithAnotherComputer() { return {Case::pairedWithAnotherComputer, {}}; }
  static PTPIPPairingFailure localNetworkDenied() { return {Case::localNetworkDenied, {}}; }

  /// `stage` is "connecting" while the connection opens, "pairing" afterwards.
  static PTPIPPairingFailure from(std::exception_ptr error, const std::string& stage);
  std::string message() const;
  /// Case name, then the detail in double quotes: refused("Confirm answered 0x2002").
  std::string plainText() const;
  bool operator==(const PTPIPPairingFailure&) const = default;
};

struct PTPIPPairingPhase {
  enum class Case { connecting, pairing, confirmed, reconnecting, paired, failed };
  Case kase = Case::connecting;
  std::string code;             // pairing
  int attempt = 0;              // reconnecting, from 1
  PTPIPPairingFailure failure;  // failed

  static PTPIPPairingPhase connecting() { return {}; }
  static PTPIPPairingPhase pairing(std::string code) { return {Case::pairing, std::move(code), 0, {}}; }
  static PTPIPPairingPhase confirmed() { return {Case::confirmed, {}, 0, {}}; }
  static PTPIPPairingPhase reconnecting(int attempt) { return {Case::reconnecting, {}, attempt, {}}; }
  static PTPIPPairingPhase paired() { return {Case::paired, {}, 0, {}}; }
  static PTPIPPairingPhase failed(PTPIPPairingFailure f) { return {Case::failed, {}, 0, std::move(f)}; }
  bool isFinal() const { return kase == Case::paired || kase == Case::failed; }
  bool operator==(const PTPIPPairingPhase&) const = default;
};

/// The timings of a pairing run, in seconds.
struct PTPIPPairingTuning {
  double confirmTimeout = 90;    // Confirm's answer, then the wait for the camera's confirmation
  double settleDelay = 2;        // after the confirmation, before the first reconnect
  double reconnectInterval = 3;  // after a failed reconnect attempt
  double reconnectWindow = 60;   // reconnects may start this long after the settle pause
  bool operator==(const PTPIPPairingTuning&) const = default;
};

}  // namespace zelto
