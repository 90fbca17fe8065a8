// tether/ptpip/ptpip_failure.h: the failure of all PTP/IP code, and the
// TetherError a user sees for it.
//
// `timeout` names what was awaited; `network` carries the system's error
// (errno with its symbolic name, or code 0 for errors that are not POSIX
// errors, such as a name that does not resolve); `protocolViolation` says
// what the camera sent that the protocol does not allow; `initFail` carries
// the camera's reason, when it gave one. Errors map by errno name with the
// Linux numbers: ENETDOWN, ENETUNREACH, EHOSTDOWN, EHOSTUNREACH (no route),
// ETIMEDOUT, ECONNREFUSED, and EPERM/EACCES (a firewall rule refusing the
// connection) as localNetworkDenied.
//
// Example:
//   PTPIPFailure::timeout("connecting").tetherError("connecting");   // networkTimeout("connecting")
//   PTPIPFailure::initFail(1).tetherError("connecting");              // pairedWithAnotherComputer
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "tether/core/tether_error.h"

namespace zelto {

class TcpError;

/// A system network error as the PTP/IP code keeps it.
struct NetworkError {
  int code = 0;             // errno; 0 for an error that is not a POSIX error
  std::string symbol;       // "ECONNRESET"; empty when code is 0
  std::string description;  // the system's text
  bool operator==(const NetworkError&) const = default;
};

class PTPIPFailure : public Error {
 public:
  enum class Case { timeout, network, protocolViolation, initFail, closed, cancelled };

  static PTPIPFailure timeout(std::string awaited) { return {Case::timeout, std::move(awaited), {}, {}}; }
  static PTPIPFailure network(NetworkError error) { return {Case::network, {}, std::move(error), {}}; }
  static PTPIPFailure protocolViolation(std::string what) {
    return {Case::protocolViolation, std::move(what), {}, {}};
  }
  static PTPIPFailure initFail(std::optional<std::uint32_t> reason) { return {Case::initFail, {}, {}, reason}; }
  static PTPIPFailure closed() { return {Case::closed, {}, {}, {}}; }
  static PTPIPFailure cancelled() { return {Case::cancelled, {}, {}, {}}; }
  /// A TCP failure of the network layer as a PTP/IP failure.
  static PTPIPFailure from(const TcpError& error);

  /// The error to show; `activity` is used by `closed` only.
  TetherError tetherError(const std::string& activity) const;
  static TetherError networkTetherError(const NetworkError& error);
  /// The explanation shown with pairingRequired for an InitFail reason.
  static std::string refusalText(std::optional<std::uint32_t> reason);
  /// Case name and values: timeout("connecting"), initFail(2), initFail(none).
  std::string plainText() const;

  friend bool operator==(const PTPIPFailure& a, const PTPIPFailure& b) {
    return a.kase == b.kase && a.text == b.text && a.networkError == b.networkError && a.reason == b.reason;
  }

  Case kase;
  std::string text;                    // timeout, protocolViolation
  NetworkError networkError;           // network
  std::optional<std::uint32_t> reason; // initFail

 private:
  PTPIPFailure(Case c, std::string t, NetworkError n, std::optional<std::uint32_t> r);
};

}  // namespace zelto
