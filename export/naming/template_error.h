// export/naming/template_error.h: the one way parsing a naming template
// fails.
//
// Cases:
//  - `unknownToken`: a token name the language does not know; `token` holds
//    the whole token text as written ("Foo:Bar", " name ", or "" for "{}").
//  - `invalidArgument`: a known token with an argument it cannot take;
//    `token` is the lower-cased token name, `argument` the argument as
//    written ("{seq:13}" gives token "seq", argument "13").
//  - `emptyTemplate`: a file-name template with no characters.
//  - `unterminatedToken`: a "{" with no "}" after it.
//  - `unexpectedClosingBrace`: a single "}" outside a token.
//
// The error carries no sentence of its own: `what()` is its printed form,
// the case name followed by its quoted values, which screens show as is or
// word themselves from the case.
//
// Example:
//   TemplateError::unknownToken("abc").what()  // unknownToken("abc")
//   TemplateError::invalidArgument("seq", "0").what()
//       // invalidArgument(token: "seq", argument: "0")
#pragma once

#include <string>

#include "platform/core/error.h"

namespace zelto {

class TemplateError : public Error {
 public:
  enum class Case { unknownToken, invalidArgument, emptyTemplate, unterminatedToken,
                    unexpectedClosingBrace };

  static TemplateError unknownToken(std::string token);
  static TemplateError invalidArgument(std::string token, std::string argument);
  static TemplateError emptyTemplate() { return TemplateError(Case::emptyTemplate, {}, {}); }
  static TemplateError unterminatedToken() {
    return TemplateError(Case::unterminatedToken, {}, {});
  }
  static TemplateError unexpectedClosingBrace() {
    return TemplateError(Case::unexpectedClosingBrace, {}, {});
  }

  friend bool operator==(const TemplateError& a, const TemplateError& b) {
    return a.kase == b.kase && a.token == b.token && a.argument == b.argument;
  }

  Case kase;
  std::string token;     // unknownToken: the token text; invalidArgument: the name
  std::string argument;  // invalidArgument only

 private:
  TemplateError(Case c, std::string token, std::string argument);
};

/// The printed form of `error` (the same text as `what()`).
std::string describe(const TemplateError& error);

}  // namespace zelto
