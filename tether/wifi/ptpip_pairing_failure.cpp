/*
 * Turns whatever exception ended a pairing attempt into a PTPIPPairingFailure, then renders that
 * value as text. Conversion runs in two steps: the exception is first reduced to a TetherError,
 * and that error's case then selects the pairing failure. The resulting kase and detail drive both
 * renderings, a sentence for the user and a compact form built from the case name.
 */
#include "tether/wifi/ptpip_pairing_failure.h"

#include "tether/core/task.h"
#include "tether/core/tether_error.h"
#include "tether/ptpip/ptpip_failure.h"

namespace zelto {

namespace {

const char* caseName(PTPIPPairingFailure::Case c) {
  using C = PTPIPPairingFailure::Case;
  switch (c) {
    case C::cameraDropped: return "cameraDropped";
    case C::refused: return "refused";
    case C::unreachable: return "unreachable";
    case C::reconnectFailed: return "reconnectFailed";
    case C::cancelled: return "cancelled";
    case C::timedOut: return "timedOut";
    case C::pairedWithAnotherComputer: return "pairedWithAnotherComputer";
    case C::localNetworkDenied: return "localNetworkDenied";
  }
  return "unknown";
}

// Lists the cases whose message() also quotes detail. A new case that stores a detail must be
// added here too, or plainText() will leave it out.
bool carriesDetail(PTPIPPairingFailure::Case c) {
  using C = PTPIPPairingFailure::Case;
  return c == C::cameraDropped || c == C::refused || c == C::unreachable || c == C::reconnectFailed;
}

}  // namespace

// The pointer must hold an exception, because rethrowing a null one is undefined. The result is
// never refused, reconnectFailed or timedOut.
PTPIPPairingFailure PTPIPPairingFailure::from(std::exception_ptr error, const std::string& stage) {
  bool closed = false;
  TetherError e = TetherError::notConnected();
  try {
    std::rethrow_exception(error);
  } catch (const TetherError& t) {
    e = t;
  } catch (const PTPIPFailure& f) {
    // Remembered separately because the switch below sees only the TetherError. With a
    // networkTimeout, a closed PTPIPFailure gives cameraDropped, while a TetherError thrown
    // directly gives unreachable.
    closed = f.kase == PTPIPFailure::Case::closed;
    e = f.tetherError(stage);
  } catch (const Cancelled&) {
    // Cancellation travels as notConnected, so a notConnected error thrown directly is also
    // reported as cancelled.
    e = TetherError::notConnected();
  } catch (const std::exception& x) {
    e = TetherError::connectionFailed(x.what());
  } catch (...) {
    e = TetherError::connectionFailed("unknown error");
  }
  using T = TetherError::Case;
  switch (e.kase) {
    case T::networkUnreachable:
    case T::networkTimeout:
      return closed ? cameraDropped(e.text) : unreachable(e.text);
    case T::notConnected: return cancelled();
    case T::pairedWithAnotherComputer: return pairedWithAnotherComputer();
    case T::localNetworkDenied: return localNetworkDenied();
    // Any case not listed counts as unreachable, with the error's whole message() as detail
    // instead of its text.
    default: return unreachable(e.message());
  }
}

std::string PTPIPPairingFailure::message() const {
  switch (kase) {
    case Case::cameraDropped:
      return "The camera dropped the connection before pairing finished (" + detail +
             "). Make sure it is still on its pairing page, then try again.";
    case Case::refused: return "The camera did not accept pairing (" + detail + ").";
    case Case::unreachable: return "The camera could not be reached: " + detail;
    case Case::reconnectFailed:
      return "The camera accepted pairing but did not come back on the network (" + detail +
             "). Wait for its Wi-Fi to restart, then press Connect.";
    case Case::cancelled: return "Pairing was cancelled.";
    case Case::timedOut:
      return "The camera was not confirmed in time. Start again and press OK on the camera when it shows the code.";
    case Case::pairedWithAnotherComputer:
      return "This camera's network profile is paired with another computer. A Nikon Z network profile can be "
             "paired with only one computer. On the camera, delete that profile (Network menu > Connect to "
             "computer > Network settings) or create a new Wi-Fi profile, then pair Zelto with it. (Per a "
             "community report; Nikon does not document this.)";
    case Case::localNetworkDenied:
      return "A firewall rule on this computer is blocking Zelto from the local network. Allow Zelto's "
             "connections to the camera (TCP port 15740) in your firewall settings, then try again.";
  }
  // Reached only if kase holds a value outside the cases above; the caller then gets an empty
  // string.
  return {};
}

std::string PTPIPPairingFailure::plainText() const {
  std::string out = caseName(kase);
  // A refused failure with detail busy becomes refused("busy"), while timedOut stays a bare name.
  if (carriesDetail(kase)) out += "(\"" + detail + "\")";
  return out;
}

}  // namespace zelto
