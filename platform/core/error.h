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

#include <exception>
#include <stdexcept>
#include <string>

namespace zelto {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& description) : std::runtime_error(description) {}
};

/// The sentence of a caught failure: its `what()`, else `unknown` (a throw
/// of something that is no std::exception).
inline std::string errorText(const std::exception_ptr& failure, const char* unknown = "unknown error") {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return unknown;
  }
}

}  // namespace zelto
