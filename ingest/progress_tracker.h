// ingest/progress_tracker.h: smooth progress, speed and time remaining of
// one import while several files are copied at once.
//
// The copies report byte counts (`recordBytes`, written or read back);
// the runner reports each finished file once (`fileFinished`), adding
// whatever of its planned work the byte reports did not cover. Speed and
// estimate follow the last 4 seconds of samples on the monotonic clock.
// Byte reports emit at most one value per 0.1 s; finished files always
// emit. `emit` is called outside the lock, from any reporting thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "ingest/ingest_control.h"
#include "platform/dispatch/clock.h"

namespace zelto {

struct IngestProgress {
  int totalFiles = 0;
  std::int64_t totalBytes = 0;
  int completedFiles = 0;
  int failedFiles = 0;
  int skippedFiles = 0;
  std::int64_t bytesCopied = 0;
  double fractionCompleted = 0;
  double bytesPerSecond = 0;
  std::optional<double> estimatedSecondsRemaining;
  bool isPaused = false;
  bool operator==(const IngestProgress&) const = default;
};

class ProgressTracker {
 public:
  enum class Outcome { completed, failed, skipped };

  ProgressTracker(int totalFiles, std::int64_t totalBytes, bool verify, std::function<void(IngestProgress)> emit,
                  IngestControl& control, const Clock& clock = monotonicClock());

  void recordBytes(std::int64_t count, bool verifying);
  void fileFinished(Outcome outcome, std::int64_t work, std::int64_t bytes);
  IngestProgress snapshot() const;

  std::int64_t totalWork() const { return totalWork_; }

 private:
  struct Sample {
    double time;
    std::int64_t bytesCopied;
    std::int64_t workDone;
  };
  double now() const { return static_cast<double>(clock_.nowNanos()) / 1e9; }
  IngestProgress progressLocked() const;

  const int totalFiles_;
  const std::int64_t totalBytes_;
  const std::int64_t totalWork_;
  std::function<void(IngestProgress)> emit_;
  IngestControl& control_;
  const Clock& clock_;

  mutable std::mutex m_;
  std::int64_t bytesCopied_ = 0;
  std::int64_t workDone_ = 0;
  int completed_ = 0, failed_ = 0, skipped_ = 0;
  std::deque<Sample> samples_;
  double lastEmit_ = 0;
  bool emitted_ = false;
};

}  // namespace zelto
