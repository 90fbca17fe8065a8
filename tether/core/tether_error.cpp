/*
 * Turns each tether failure into a sentence for the user, a compact form built on the case name,
 * and a verdict on whether shooting can go on. An error is made from a case and its details, and
 * the sentence is composed once, during construction. Exceptions of other kinds enter through
 * wrap(), which maps full disks and refused writes to their own cases and the rest to
 * downloadFailed.
 */
#include "tether/core/tether_error.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/fs/fs_error.h"
#include "tether/core/task.h"

namespace zelto {

namespace {

// Follows both versions of the wirelessDownloadBlocked message, so it has to read correctly
// whether the photo was saved or may be lost.
constexpr const char* kWirelessAdvice =
    "Options: copy the card or connect a USB cable. You can also try on the camera: Network menu > "
    "Connect to computer > Options > Auto upload (or mark the photo for upload in playback, i "
    "menu), then shoot again or press Check camera for photos. Nikon documents those settings; "
    "that they unlock downloads on this camera is unconfirmed. Then press Copy diagnostics and "
    "send the text to the developer.";

// Depends on the order in which the cases are declared: everything up to networkTimeout prints its
// text, except incompleteDownload, for which plainText() prints byte counts. Adding or moving a
// case across networkTimeout changes that output.
bool carriesText(TetherError::Case c) {
  return c <= TetherError::Case::networkTimeout && c != TetherError::Case::incompleteDownload;
}

// An error number carries no path, hence the general wording for the place. Numbers without a case
// of their own give nullopt, and the caller picks the fallback.
std::optional<TetherError> fromErrno(int code) {
  if (code == ENOSPC || code == EDQUOT) return TetherError::diskFull("the destination");
  if (code == EACCES || code == EPERM || code == EROFS)
    return TetherError::destinationUnwritable("the destination");
  return std::nullopt;
}

}  // namespace

const char* caseName(TetherError::Case c) {
  using C = TetherError::Case;
  // Without a default label, compilers that warn about unhandled enumerators can point to a new
  // case that has no name here; the return below the switch covers values matching no label.
  switch (c) {
    case C::unsupported: return "unsupported";
    case C::captureFailed: return "captureFailed";
    case C::downloadFailed: return "downloadFailed";
    case C::incompleteDownload: return "incompleteDownload";
    case C::diskFull: return "diskFull";
    case C::destinationUnwritable: return "destinationUnwritable";
    case C::invalidTemplate: return "invalidTemplate";
    case C::connectionFailed: return "connectionFailed";
    case C::propertyRejected: return "propertyRejected";
    case C::liveViewUnavailable: return "liveViewUnavailable";
    case C::pairingRequired: return "pairingRequired";
    case C::networkUnreachable: return "networkUnreachable";
    case C::networkTimeout: return "networkTimeout";
    case C::wirelessDownloadBlocked: return "wirelessDownloadBlocked";
    case C::notConnected: return "notConnected";
    case C::cameraBusy: return "cameraBusy";
    case C::cardFull: return "cardFull";
    case C::noCard: return "noCard";
    case C::inUseByAnotherApp: return "inUseByAnotherApp";
    case C::timedOut: return "timedOut";
    case C::pairedWithAnotherComputer: return "pairedWithAnotherComputer";
    case C::localNetworkDenied: return "localNetworkDenied";
  }
  return "unknown";
}

// The base is initialised before the members, so messageOf() reads t while it is still intact;
// only afterwards is it moved into text.
TetherError::TetherError(Case c, std::string t, std::int64_t e, std::int64_t g, bool card)
    : Error(messageOf(c, t, e, g, card)), kase(c), text(std::move(t)), expected(e), got(g),
      onCard(card), message_(what()) {}

TetherError TetherError::incompleteDownload(std::int64_t expected, std::int64_t got) {
  return {Case::incompleteDownload, {}, expected, got};
}

TetherError TetherError::wirelessDownloadBlocked(bool onCard) {
  return {Case::wirelessDownloadBlocked, {}, 0, 0, onCard};
}

// The details must fit the sentence around them. Some cases add the full stop, so
// unsupported("live view") reads "This camera or backend does not support live view."; others end
// with the text itself, which then brings its own punctuation.
std::string TetherError::messageOf(Case c, const std::string& t, std::int64_t expected,
                                   std::int64_t got, bool card) {
  switch (c) {
    case Case::unsupported: return "This camera or backend does not support " + t + ".";
    case Case::captureFailed: return "The shutter could not be released: " + t;
    case Case::downloadFailed: return "A frame could not be downloaded: " + t;
    // The received count comes first here, the reverse of the factory's arguments:
    // incompleteDownload(1000, 400) reads "(400 of 1000 bytes)".
    case Case::incompleteDownload:
      return "A frame arrived incomplete (" + std::to_string(got) + " of " +
             std::to_string(expected) + " bytes) and was discarded.";
    case Case::diskFull: return "The disk is full, so the frame could not be saved to " + t + ".";
    case Case::destinationUnwritable: return "Zelto cannot write to " + t + ".";
    case Case::invalidTemplate: return "The filename template is invalid: " + t;
    case Case::connectionFailed: return "Could not connect to the camera: " + t;
    case Case::propertyRejected: return "The camera rejected the setting: " + t;
    case Case::liveViewUnavailable: return "Live view is not available: " + t;
    case Case::pairingRequired:
      return "The camera wants to be paired with this computer first. " + t;
    case Case::networkUnreachable: return "The camera could not be reached on the network: " + t;
    case Case::networkTimeout:
      return "The camera did not answer in time (" + t +
             "). Check that it is on, awake and on the same network, then retry.";
    case Case::wirelessDownloadBlocked:
      // The std::string wrapper is needed because both branches and the advice are plain C
      // strings, which cannot be joined with +. Each branch ends in a space to separate it from
      // the advice.
      return std::string(card ? "This camera is blocking image downloads over Wi-Fi in this mode. "
                                "The photo was saved on the camera's card, so nothing is lost. "
                              : "This camera is blocking image downloads over Wi-Fi in this "
                                "mode, and the shot went to the camera's memory only, so it may "
                                "be lost. Zelto will shoot to the card next time. ") +
             kWirelessAdvice;
    case Case::notConnected: return "No camera is connected.";
    case Case::cameraBusy: return "The camera is busy. Wait a moment and try again.";
    case Case::cardFull: return "The camera's memory card is full. Insert or free a card.";
    case Case::noCard: return "The camera reports no memory card.";
    case Case::inUseByAnotherApp:
      return "Another app is using the camera. Close the file manager or photo importer that "
             "opened it and stop vendor tether software, then reconnect.";
    case Case::timedOut:
      return "The camera did not answer in time. Check the cable and the camera's USB mode.";
    case Case::pairedWithAnotherComputer:
      return "This camera's network profile is paired with another computer. A Nikon Z network "
             "profile can be paired with only one computer. On the camera, delete that profile "
             "(Network menu > Connect to computer > Network settings) or create a new Wi-Fi "
             "profile, then pair Zelto with it. (Per a community report; Nikon does not "
             "document this.)";
    case Case::localNetworkDenied:
      return "A firewall rule is blocking Zelto from the local network. Allow Zelto's "
             "connections to the camera in your firewall settings, then try again.";
  }
  return "Unknown tether error.";
}

// Gives the case name followed by whatever details belong to it, for example networkTimeout("no
// reply"). The text is inserted as it is, without escaping quotes inside it.
std::string TetherError::plainText() const {
  std::string out = caseName(kase);
  if (carriesText(kase)) return out + "(\"" + text + "\")";
  if (kase == Case::incompleteDownload)
    return out + "(expected: " + std::to_string(expected) + ", got: " + std::to_string(got) + ")";
  if (kase == Case::wirelessDownloadBlocked)
    return out + "(onCard: " + (onCard ? "true" : "false") + ")";
  return out;
}

bool TetherError::isFatalForShooting() const {
  switch (kase) {
    case Case::unsupported: case Case::pairingRequired: case Case::notConnected:
    case Case::cardFull: case Case::noCard: case Case::inUseByAnotherApp:
    case Case::pairedWithAnotherComputer: case Case::localNetworkDenied:
      return true;
    // A case not listed above counts as non-fatal, and that includes diskFull, cameraBusy and
    // timedOut; a new case joins them until it is added to the list.
    default:
      return false;
  }
}

// Rethrows the stored exception to recover its type. The first matching handler wins, so the
// specific types must stay ahead of std::exception, or their mapping would be lost. The pointer
// must not be null, as rethrow_exception requires.
TetherError TetherError::wrap(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const TetherError& e) {
    // Returned with its case and details intact, so wrapping an error twice changes nothing.
    return e;
  } catch (const FsError& e) {
    if (e.kase == FsError::Case::noSpace) return diskFull("the destination");
    if (e.kase == FsError::Case::permissionDenied) return destinationUnwritable("the destination");
    return downloadFailed(e.what());
  } catch (const std::system_error& e) {
    // ENOSPC becomes diskFull and EROFS destinationUnwritable, while an unmapped number such as
    // EIO keeps its own description inside downloadFailed.
    if (auto mapped = fromErrno(e.code().value())) return *mapped;
    return downloadFailed(e.what());
  } catch (const std::exception& e) {
    return downloadFailed(e.what());
  } catch (...) {
    // Reached by types outside std::exception. Cancelled is one of them, so a caller that must let
    // cancellation through has to catch it before wrapping.
    return downloadFailed("an unknown error occurred");
  }
}

}  // namespace zelto
