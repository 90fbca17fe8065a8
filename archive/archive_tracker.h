// archive/archive_tracker.h: progress and busy time of one archive run.
//
// `ArchiveTracker` counts progress units (two per byte: one when copied,
// one when verified) from every worker and sends throttled copying
// reports, at most one per 0.1 s unless forced by a finished file, with a
// rate over a sliding 5 s window and an estimate. The copy and the read-back
// of the copies work side by side on the same volume, one waiting for or
// sharing it with the other: the estimate is the work left at the whole
// run's pace since its first counted unit (a stall counts), none until that
// pace has been seen over more than 0.2 s. `PhaseClock` measures how
// long at least one worker was copying (phase 0) and verifying (phase 1),
// as the union of their intervals. Each keeps one mutex, never held across
// the progress callback or a timed body. `recordArchiveRates` records the
// run's throughput as "archive.copy-rate" and "archive.verify-rate".
//
// Example:
//   ArchiveTracker tracker(2 * plan.totalBytes(), plan.fileCount(), onProgress);
//   clock.time(0, [&] { return io.copyFile(...); });
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "archive/archive_report.h"

namespace zelto {

using ProgressCallback = std::function<void(const ArchiveProgress&)>;

class ArchiveTracker {
 public:
  using Clock = std::chrono::steady_clock;
  ArchiveTracker(std::int64_t total, std::int64_t files, ProgressCallback progress,
                 std::function<Clock::time_point()> now = Clock::now);

  void add(std::int64_t units, const std::optional<std::string>& file, bool force);
  /// One more finished file, reported at once.
  void fileFinished();

  std::int64_t done() const;
  std::int64_t total() const { return total_; }
  /// The last computed rate in units per second (not halved).
  double rate() const;

 private:
  struct Sample {
    Clock::time_point at;
    std::int64_t done;
  };
  /// Seconds the run needs for what it has left at its pace so far; none
  /// while it has shown no pace yet.
  std::optional<double> estimate(Clock::time_point now) const;

  const std::int64_t total_;
  const std::int64_t files_;
  const ProgressCallback progress_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex lock_;
  std::int64_t done_ = 0;
  std::int64_t filesDone_ = 0;
  std::optional<Clock::time_point> lastEmit_;
  std::deque<Sample> samples_;  // of the last 5 s, and the newest one before
  std::optional<Sample> firstCounted_;  // when the run first counted, with what it had then
  double rate_ = 0;
};

class PhaseClock {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PhaseClock(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  template <class Body>
  decltype(auto) time(int phase, Body&& body) {
    enter(phase);
    struct Leave {
      PhaseClock* clock;
      int phase;
      ~Leave() { clock->leave(phase); }
    } leave{this, phase};
    return body();
  }

  void enter(int phase);
  void leave(int phase);
  double seconds(int phase) const;

 private:
  std::function<Clock::time_point()> now_;
  mutable std::mutex lock_;
  int active_[2] = {0, 0};
  Clock::time_point since_[2];
  double total_[2] = {0, 0};
};

/// Records the copy and verify throughput of a finished report (at least
/// 50 MB in more than 0.2 s), tagged with the volume kinds.
void recordArchiveRates(const ArchiveReport& report);

}  // namespace zelto
