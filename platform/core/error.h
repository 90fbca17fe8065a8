// platform/core/error.h: the base of every error Zelto's engines throw.
//
// Each error enumeration of an engine (RecipeError, the catalog errors,
// RawError, ...) is one exception class deriving from `Error`, holding its
// case and the failing values. `what()` is the sentence the application
// layer shows after its fixed text ("Could not save edits: " + what()), so
// it names what failed and the value that made it fail, without a trailing
// period and without the fixed text.
//
// Example:
//   class RecipeError : public Error {
//    public:
//     enum class Case { newerSchema, invalidValue };
//     RecipeError(Case c, std::string message) : Error(std::move(message)), kase(c) {}
//     Case kase;
//   };
#pragma once

#include <stdexcept>
#include <string>

namespace zelto {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace zelto
