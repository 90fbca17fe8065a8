// export/export_error.h: the one error every export stage throws.
//
// Cases (what() is the text users see after the photo's file name):
//  - renderFailed: the photo could not be decoded or rendered, or scaling
//    or sharpening failed ("render failed: " + detail);
//  - encodeFailed: colour conversion or encoding failed, also a full disk
//    while encoding ("encode failed: " + detail);
//  - writeFailed: the encoded file could not be given its final name
//    ("write failed: " + the system's text);
//  - invalidDestination: the target folder cannot be made, or a folder
//    template leads outside the destination root;
//  - cancelled: the job was cancelled before its file was placed.
//
// Example:
//   throw ExportError::writeFailed("No space left on device");
#pragma once

#include <string>

#include "platform/core/error.h"

namespace zelto {

class ExportError : public Error {
 public:
  enum class Case { renderFailed, encodeFailed, writeFailed, invalidDestination, cancelled };

  static ExportError renderFailed(std::string m) { return {Case::renderFailed, std::move(m)}; }
  static ExportError encodeFailed(std::string m) { return {Case::encodeFailed, std::move(m)}; }
  static ExportError writeFailed(std::string m) { return {Case::writeFailed, std::move(m)}; }
  static ExportError invalidDestination(std::string m) {
    return {Case::invalidDestination, std::move(m)};
  }
  static ExportError cancelled() { return {Case::cancelled, {}}; }

  /// The same as `what()`.
  std::string description() const { return what(); }

  friend bool operator==(const ExportError& a, const ExportError& b) {
    return a.kase == b.kase && a.message == b.message;
  }

  Case kase;
  std::string message;  // empty for cancelled

 private:
  ExportError(Case c, std::string m);
};

/// The text for `errnoValue` (strerror_r), e.g. "No space left on device".
std::string systemErrorText(int errnoValue);

}  // namespace zelto
