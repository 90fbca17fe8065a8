// tether/wifi/reference_date.h: stored dates of the Wi-Fi backend.
//
// Pairing records and transfer memories keep their dates as seconds since
// 2001-01-01 00:00:00 UTC (a double), the form their stored JSON has
// always had.
//
// Example:
//   referenceSeconds(fromReferenceSeconds(7.5)) == 7.5
#pragma once

#include "platform/core/dates.h"

namespace zelto {

double referenceSeconds(TimePoint date);
TimePoint fromReferenceSeconds(double seconds);

}  // namespace zelto
