/*
 * Builds an error from its case, token and argument, together with its one-line text. The text is
 * made once, in the constructor, and handed to the `Error` base, so `describe` just gives back
 * `what()`.
 */
#include "export/naming/template_error.h"

#include <cstdio>

namespace zelto {
namespace {

// A text value as printed inside the error: in double quotes, with quotes,
// backslashes and control characters escaped so the form stays on one line.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, so that UTF-8 bytes from 0x80 up fail the `c < 0x20` test and pass through
  // unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%X}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string printed(TemplateError::Case c, const std::string& token, const std::string& argument) {
  switch (c) {
    case TemplateError::Case::unknownToken: return "unknownToken(" + quoted(token) + ")";
    case TemplateError::Case::invalidArgument:
      return "invalidArgument(token: " + quoted(token) + ", argument: " + quoted(argument) + ")";
    case TemplateError::Case::emptyTemplate: return "emptyTemplate";
    case TemplateError::Case::unterminatedToken: return "unterminatedToken";
    case TemplateError::Case::unexpectedClosingBrace: return "unexpectedClosingBrace";
  }
  return {};
}

}  // namespace

// The base is initialized before the members, so `printed` reads the parameters while they still
// hold their text; the moves that empty them come after.
TemplateError::TemplateError(Case c, std::string token, std::string argument)
    : Error(printed(c, token, argument)),
      kase(c),
      token(std::move(token)),
      argument(std::move(argument)) {}

TemplateError TemplateError::unknownToken(std::string token) {
  return TemplateError(Case::unknownToken, std::move(token), {});
}

TemplateError TemplateError::invalidArgument(std::string token, std::string argument) {
  return TemplateError(Case::invalidArgument, std::move(token), std::move(argument));
}

std::string describe(const TemplateError& error) { return error.what(); }

}  // namespace zelto
