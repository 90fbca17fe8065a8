// app/tether/tether_model_private.h: what the tether model's files share.
#pragma once

#include <QString>
#include <atomic>
#include <exception>
#include <string>

#include "app/qt_text.h"
#include "app/tether/tether_model.h"
#include "tether/core/tether_error.h"

namespace zelto {

/// Cleared when the model is destroyed; background waits look at it.
struct TetherModel::Alive {
  std::atomic<bool> value{true};
};

inline std::string ss(const QString& s) { return s.toStdString(); }

/// The sentence a failure shows: a TetherError's message, else its description.
inline std::string failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const TetherError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "An unknown error occurred.";
  }
}

}  // namespace zelto
