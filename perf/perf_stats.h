// perf/perf_stats.h: a screen's own frame-time window and cache counts.
//
// `PerfStats` backs an on-screen performance readout: the most recent
// `window` frame times (in the owner's unit, seconds for the editor) and
// counts of cache hits and misses. It is a plain value, not shared and not
// locked; its owner updates it and reads averages from it.
//
// Example:
//   PerfStats stats(3);
//   for (double t : {1, 2, 3, 4}) stats.recordFrame(t);   // keeps 2, 3, 4
//   *stats.averageFrameTime() == 3
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace zelto {

struct PerfStats {
  std::deque<double> frameTimes;  // oldest first, at most `window`
  std::int64_t cacheHits = 0;
  std::int64_t cacheMisses = 0;
  std::int64_t window = 0;  // frame times kept; a negative window keeps none

  explicit PerfStats(std::int64_t window) : window(window < 0 ? 0 : window) {}

  /// Appends a frame time, dropping the oldest beyond `window`.
  void recordFrame(double time);
  void recordCache(bool hit) { (hit ? cacheHits : cacheMisses) += 1; }

  /// Mean of the kept frame times; nullopt when there are none.
  std::optional<double> averageFrameTime() const;
  /// 1 / mean, or 0 when the mean is not above 0; nullopt without frames.
  std::optional<double> framesPerSecond() const;
  /// hits / (hits + misses); nullopt before any cache event.
  std::optional<double> cacheHitRate() const;

  bool operator==(const PerfStats&) const = default;
};

}  // namespace zelto
