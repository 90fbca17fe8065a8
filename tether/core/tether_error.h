// tether/core/tether_error.h: the one error of the tether stack.
//
// Backends, the protocol layers and the session throw TetherError; `what()`
// and `message()` are the sentence the tether window shows. `plainText()`
// is the case name with its values, the form log lines use.
//
// Example:
//   throw TetherError::incompleteDownload(1000, 600);
//   // message(): "A frame arrived incomplete (600 of 1000 bytes) and was discarded."
//   // plainText(): "incompleteDownload(expected: 1000, got: 600)"
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/core/error.h"

namespace zelto {

class TetherError : public Error {
 public:
  enum class Case {
    unsupported, captureFailed, downloadFailed, incompleteDownload, diskFull,
    destinationUnwritable, invalidTemplate, connectionFailed, propertyRejected,
    liveViewUnavailable, pairingRequired, networkUnreachable, networkTimeout,
    wirelessDownloadBlocked, notConnected, cameraBusy, cardFull, noCard, inUseByAnotherApp,
    timedOut, pairedWithAnotherComputer, localNetworkDenied
  };

  static TetherError unsupported(std::string activity) { return {Case::unsupported, std::move(activity)}; }
  static TetherError captureFailed(std::string d) { return {Case::captureFailed, std::move(d)}; }
  static TetherError downloadFailed(std::string d) { return {Case::downloadFailed, std::move(d)}; }
  static TetherError incompleteDownload(std::int64_t expected, std::int64_t got);
  static TetherError diskFull(std::string where) { return {Case::diskFull, std::move(where)}; }
  static TetherError destinationUnwritable(std::string where) {
    return {Case::destinationUnwritable, std::move(where)};
  }
  static TetherError invalidTemplate(std::string d) { return {Case::invalidTemplate, std::move(d)}; }
  static TetherError connectionFailed(std::string d) { return {Case::connectionFailed, std::move(d)}; }
  static TetherError propertyRejected(std::string d) { return {Case::propertyRejected, std::move(d)}; }
  static TetherError liveViewUnavailable(std::string d) {
    return {Case::liveViewUnavailable, std::move(d)};
  }
  static TetherError pairingRequired(std::string what) { return {Case::pairingRequired, std::move(what)}; }
  static TetherError networkUnreachable(std::string d) {
    return {Case::networkUnreachable, std::move(d)};
  }
  static TetherError networkTimeout(std::string activity) {
    return {Case::networkTimeout, std::move(activity)};
  }
  static TetherError wirelessDownloadBlocked(bool onCard);
  static TetherError notConnected() { return {Case::notConnected, {}}; }
  static TetherError cameraBusy() { return {Case::cameraBusy, {}}; }
  static TetherError cardFull() { return {Case::cardFull, {}}; }
  static TetherError noCard() { return {Case::noCard, {}}; }
  static TetherError inUseByAnotherApp() { return {Case::inUseByAnotherApp, {}}; }
  static TetherError timedOut() { return {Case::timedOut, {}}; }
  static TetherError pairedWithAnotherComputer() { return {Case::pairedWithAnotherComputer, {}}; }
  static TetherError localNetworkDenied() { return {Case::localNetworkDenied, {}}; }

  /// The user-facing sentence (also `what()`).
  const std::string& message() const { return message_; }
  /// Case name, then its values in parentheses: a text in double quotes, a
  /// labelled value as "label: value".
  std::string plainText() const;
  /// Errors after which an interval series cannot go on.
  bool isFatalForShooting() const;
  /// Errors worth retrying at once (a busy camera).
  bool isTransient() const { return kase == Case::cameraBusy; }

  /// Any error as the TetherError to report: a TetherError unchanged, a
  /// file-system error for a full volume as diskFull("the destination"), a
  /// refused write as destinationUnwritable("the destination"), anything
  /// else as downloadFailed with its description. Never pass Cancelled.
  static TetherError wrap(std::exception_ptr error);

  friend bool operator==(const TetherError& a, const TetherError& b) {
    return a.kase == b.kase && a.text == b.text && a.expected == b.expected && a.got == b.got &&
           a.onCard == b.onCard;
  }

  Case kase;
  std::string text;           // the payload of every case that carries a text
  std::int64_t expected = 0;  // incompleteDownload
  std::int64_t got = 0;       // incompleteDownload
  bool onCard = false;        // wirelessDownloadBlocked

 private:
  TetherError(Case c, std::string text, std::int64_t expected = 0, std::int64_t got = 0,
              bool onCard = false);
  static std::string messageOf(Case c, const std::string& text, std::int64_t expected,
                               std::int64_t got, bool onCard);
  std::string message_;
};

/// The case name ("cameraBusy").
const char* caseName(TetherError::Case c);

}  // namespace zelto
