// app/archive/duration_text.h: a remaining or elapsed time as a short text,
// shared by the archive views and the activity indicator.
//
// Example:
//   durationText(45);     // "45 s"
//   durationText(5400);   // "1.5 h"
#pragma once

#include <string>

namespace zelto {

/// Below 90 s in whole seconds, below 90 min in whole minutes, else hours with one decimal.
std::string durationText(double seconds);

}  // namespace zelto
