/*
 * Turns failures of the PTP/IP layer into forms other code can use. Socket errors enter through
 * from(), and the resulting value leaves either as compact text from plainText() or as a
 * TetherError with advice for the user. For a TetherError, network errors are sorted by errno and
 * refusals by the camera's reason code. The kase member decides which of the other members carry
 * meaning.
 */
#include "tether/ptpip/ptpip_failure.h"

#include <cerrno>

#include "platform/net/tcp_connection.h"
#include "tether/ptp/ptp_bytes.h"

namespace zelto {

PTPIPFailure::PTPIPFailure(Case c, std::string t, NetworkError n, std::optional<std::uint32_t> r)
    : Error("PTP/IP failure"), kase(c), text(std::move(t)), networkError(std::move(n)), reason(r) {}

// The activity of a timed-out socket call becomes the failure's text, which both plainText() and
// tetherError() later show.
PTPIPFailure PTPIPFailure::from(const TcpError& error) {
  switch (error.kase) {
    case TcpError::Case::timeout: return timeout(error.activity);
    case TcpError::Case::closed: return closed();
    case TcpError::Case::network: return network({error.code, error.symbol, error.description});
  }
  // Reached when kase holds none of the listed values; such an error is treated as a closed
  // connection.
  return closed();
}

std::string PTPIPFailure::plainText() const {
  switch (kase) {
    case Case::timeout: return "timeout(\"" + text + "\")";
    case Case::network: {
      // An error without a symbol is shown by its description alone, which avoids a leading colon.
      const std::string what = networkError.symbol.empty() ? networkError.description
                                                           : networkError.symbol + ": " + networkError.description;
      return "network(\"" + what + "\")";
    }
    case Case::protocolViolation: return "protocolViolation(\"" + text + "\")";
    case Case::initFail: return "initFail(" + (reason ? std::to_string(*reason) : std::string("none")) + ")";
    case Case::closed: return "closed";
    case Case::cancelled: return "cancelled";
  }
  return "closed";
}

// The activity completes the sentence "the camera closed the connection while ..." and is used in
// that case alone; a time-out brings its own text.
TetherError PTPIPFailure::tetherError(const std::string& activity) const {
  switch (kase) {
    case Case::timeout: return TetherError::networkTimeout(text);
    case Case::network: return networkTetherError(networkError);
    case Case::protocolViolation: return TetherError::connectionFailed("unexpected data from the camera (" + text + ")");
    case Case::initFail:
      // An empty reason compares unequal to every number, so a refusal without a code passes both
      // tests and ends as pairingRequired, together with code 3 and unknown codes.
      if (reason == 1u) return TetherError::pairedWithAnotherComputer();
      if (reason == 2u)
        return TetherError::connectionFailed(
            "the camera is busy with another connection. Close other tether software (Nikon NX Tether, Wireless "
            "Transmitter Utility, a phone app) and try again");
      return TetherError::pairingRequired(refusalText(reason));
    case Case::closed: return TetherError::networkUnreachable("the camera closed the connection while " + activity);
    case Case::cancelled: return TetherError::notConnected();
  }
  return TetherError::notConnected();
}

TetherError PTPIPFailure::networkTetherError(const NetworkError& error) {
  switch (error.code) {
    // Code 0 means there is no errno to sort by, so the description is passed on as it is.
    case 0: return TetherError::networkUnreachable(error.description);
    case ENETDOWN: case ENETUNREACH: case EHOSTDOWN: case EHOSTUNREACH:
      return TetherError::networkUnreachable(
          "no route to the camera. Check that the computer and the camera are on the same network");
    case ETIMEDOUT: return TetherError::networkTimeout("the TCP connection timed out");
    case ECONNREFUSED:
      return TetherError::networkUnreachable(
          "connection refused. The camera is not listening on that port; turn on Connect to computer (or "
          "Wi-Fi/Ethernet) on the camera");
    case EPERM: case EACCES: return TetherError::localNetworkDenied();
    // Other codes keep their symbol beside the description, so the message still identifies an
    // error that has no advice of its own.
    default: return TetherError::networkUnreachable(error.symbol + " (" + error.description + ")");
  }
}

std::string PTPIPFailure::refusalText(std::optional<std::uint32_t> reason) {
  std::string why = "the camera refused the connection";
  if (reason == 3u) {
    why = "the camera refused the connection without giving a reason";
  } else if (reason && *reason != 1 && *reason != 2) {
    why = "the camera refused with code " + hexUpper(*reason);
  }
  return "The camera refused the connection (" + why +
         "). On a Nikon Z choose Network menu > Connect to computer, select the profile and use Pair Camera in "
         "Zelto's Tether window.";
}

}  // namespace zelto
