#include "export/export_error.h"

#include <cstring>

namespace zelto {
namespace {

std::string text(ExportError::Case c, const std::string& m) {
  switch (c) {
    case ExportError::Case::renderFailed: return "render failed: " + m;
    case ExportError::Case::encodeFailed: return "encode failed: " + m;
    case ExportError::Case::writeFailed: return "write failed: " + m;
    case ExportError::Case::invalidDestination: return "invalid destination: " + m;
    case ExportError::Case::cancelled: return "cancelled";
  }
  return m;
}

// GNU strerror_r returns a pointer (possibly to a static text); the XSI one
// returns an int and fills the buffer. Both are handled by overloads.
[[maybe_unused]] const char* pick(const char* result, const char*) { return result; }
[[maybe_unused]] const char* pick(int, const char* buffer) { return buffer; }

}  // namespace

ExportError::ExportError(Case c, std::string m) : Error(text(c, m)), kase(c), message(std::move(m)) {}

std::string systemErrorText(int errnoValue) {
  char buffer[256] = {};
  return pick(strerror_r(errnoValue, buffer, sizeof buffer), buffer);
}

}  // namespace zelto
