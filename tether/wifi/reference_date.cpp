/*
 * Converts between time points and seconds counted from 2001 by shifting the Unix count by a fixed
 * offset.
 */
#include "tether/wifi/reference_date.h"

#include <cmath>

namespace zelto {

namespace {
// 2001-01-01T00:00:00Z as seconds since the Unix epoch.
constexpr double referenceEpoch = 978'307'200.0;
}  // namespace

double referenceSeconds(TimePoint date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count() - referenceEpoch;
}

TimePoint fromReferenceSeconds(double seconds) {
  // NaN and infinities become the reference date itself, never reaching the cast.
  const double unix = std::isfinite(seconds) ? seconds + referenceEpoch : referenceEpoch;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(unix)));
}

}  // namespace zelto
