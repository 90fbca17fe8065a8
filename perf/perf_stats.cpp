/*
 * Trims the window as frames arrive and computes each figure from the raw values on request, so no
 * stored average can go stale.
 */
#include "perf/perf_stats.h"

#include <numeric>

namespace zelto {

void PerfStats::recordFrame(double time) {
  frameTimes.push_back(time);
  while (static_cast<std::int64_t>(frameTimes.size()) > window) frameTimes.pop_front();
}

std::optional<double> PerfStats::averageFrameTime() const {
  if (frameTimes.empty()) return std::nullopt;
  return std::accumulate(frameTimes.begin(), frameTimes.end(), 0.0) /
         static_cast<double>(frameTimes.size());
}

std::optional<double> PerfStats::framesPerSecond() const {
  auto mean = averageFrameTime();
  if (!mean) return std::nullopt;
  // Guards the division: a mean of 0.02 gives 50, a mean of 0 gives 0.
  return *mean > 0 ? 1 / *mean : 0.0;
}

std::optional<double> PerfStats::cacheHitRate() const {
  std::int64_t total = cacheHits + cacheMisses;
  if (total == 0) return std::nullopt;
  return static_cast<double>(cacheHits) / static_cast<double>(total);
}

}  // namespace zelto
