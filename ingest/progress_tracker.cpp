/*
 * Adds up byte reports and finished files under one mutex and turns the totals into progress
 * values. Both reporting methods build the value while holding the lock and hand it to the
 * callback after releasing it, so the callback may itself call snapshot. Only byte reports add
 * samples to the speed window; a finished file changes the totals and restarts the 0.1 s wait.
 */
#include "ingest/progress_tracker.h"

#include <algorithm>

namespace zelto {

ProgressTracker::ProgressTracker(int totalFiles, std::int64_t totalBytes, bool verify,
                                 std::function<void(IngestProgress)> emit, IngestControl& control, const Clock& clock)
    : totalFiles_(totalFiles),
      totalBytes_(totalBytes),
      totalWork_(verify ? 2 * totalBytes : totalBytes),
      emit_(std::move(emit)),
      control_(control),
      clock_(clock) {}

void ProgressTracker::recordBytes(std::int64_t count, bool verifying) {
  const double t = now();
  IngestProgress value;
  {
    std::lock_guard lock(m_);
    // Bytes read back count as work but not as copied, so with verification a 1000-byte import has
    // 2000 units of work.
    if (!verifying) bytesCopied_ += count;
    workDone_ += count;
    samples_.push_back({t, bytesCopied_, workDone_});
    while (!samples_.empty() && t - samples_.front().time > 4.0) samples_.pop_front();
    // The first report always emits (the monotonic clock may start near 0).
    if (emitted_ && t - lastEmit_ < 0.1) return;
    emitted_ = true;
    lastEmit_ = t;
    value = progressLocked();
  }
  if (emit_) emit_(value);
}

void ProgressTracker::fileFinished(Outcome outcome, std::int64_t work, std::int64_t bytes) {
  IngestProgress value;
  {
    std::lock_guard lock(m_);
    (outcome == Outcome::completed ? completed_ : outcome == Outcome::failed ? failed_ : skipped_) += 1;
    // A negative remainder counts as zero, so finishing a file never takes progress back.
    workDone_ += std::max<std::int64_t>(work, 0);
    bytesCopied_ += std::max<std::int64_t>(bytes, 0);
    emitted_ = true;
    lastEmit_ = now();
    value = progressLocked();
  }
  if (emit_) emit_(value);
}

IngestProgress ProgressTracker::snapshot() const {
  std::lock_guard lock(m_);
  return progressLocked();
}

IngestProgress ProgressTracker::progressLocked() const {
  IngestProgress p;
  p.totalFiles = totalFiles_;
  p.totalBytes = totalBytes_;
  p.completedFiles = completed_;
  p.failedFiles = failed_;
  p.skippedFiles = skipped_;
  p.bytesCopied = bytesCopied_;
  p.fractionCompleted =
      totalWork_ < 1 ? 1.0 : std::min(1.0, static_cast<double>(workDone_) / static_cast<double>(totalWork_));
  double byteRate = 0, workRate = 0;
  if (!samples_.empty()) {
    double span = samples_.back().time - samples_.front().time;
    // A single sample, or samples almost at the same moment, would give a meaningless or infinite
    // rate, so both rates stay 0.
    if (span > 0.05) {
      byteRate = static_cast<double>(samples_.back().bytesCopied - samples_.front().bytesCopied) / span;
      workRate = static_cast<double>(samples_.back().workDone - samples_.front().workDone) / span;
    }
  }
  p.bytesPerSecond = byteRate;
  std::int64_t remaining = totalWork_ - workDone_;
  // Uses the work rate, not the copy speed, so that time spent reading back is included.
  if (workRate > 1.0 && remaining >= 1) p.estimatedSecondsRemaining = static_cast<double>(remaining) / workRate;
  p.isPaused = control_.isPaused();
  return p;
}

}  // namespace zelto
