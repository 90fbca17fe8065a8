/*
 * Turns counts that arrive from several threads into progress records. Adding units updates the
 * totals under the lock, decides whether a report is due, fills a record and releases the lock
 * before the callback runs; a finished file takes the same path with zero units. Two speeds are
 * kept apart: a recent one for display and the whole run's for the time left.
 */
#include "archive/archive_tracker.h"

#include <algorithm>

#include "perf/perf.h"
#include "perf/volume_kind.h"

namespace zelto {

namespace {
constexpr auto rateWindow = std::chrono::seconds(5);
// Over a shorter span a few units would give a wildly high speed, so no division is made.
constexpr auto shortestSpan = std::chrono::milliseconds(200);

double secondsBetween(ArchiveTracker::Clock::time_point a, ArchiveTracker::Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
}  // namespace

ArchiveTracker::ArchiveTracker(std::int64_t total, std::int64_t files, ProgressCallback progress,
                               std::function<Clock::time_point()> now)
    : total_(total),
      files_(files),
      progress_(std::move(progress)),
      now_(std::move(now)) {}

void ArchiveTracker::add(std::int64_t units, const std::optional<std::string>& file, bool force) {
  ArchiveProgress record;
  {
    std::lock_guard g(lock_);
    done_ += units;
    Clock::time_point now = now_();
    // The baseline already includes these first units, so the pace measures only what follows
    // them. A call with zero units does not start it.
    if (units > 0 && !firstCounted_) firstCounted_ = Sample{now, done_};
    // A throttled call leaves here with its units counted, so the next report carries them.
    if (!force && lastEmit_ && now - *lastEmit_ < std::chrono::milliseconds(100)) return;
    lastEmit_ = now;
    // This sample has age zero, so the search below always finds one and `recent` can be
    // dereferenced.
    samples_.push_back(Sample{now, done_});
    while (samples_.size() > 1 && now - samples_[1].at >= rateWindow) samples_.pop_front();
    // The speed: over the samples of the last 5 s; a stall keeps the last one.
    const auto recent = std::find_if(samples_.begin(), samples_.end(),
                                     [&](const Sample& x) { return now - x.at <= rateWindow; });
    if (now - recent->at > shortestSpan) {
      rate_ = static_cast<double>(done_ - recent->done) / secondsBetween(recent->at, now);
    }
    record.phase = ArchiveProgress::Phase::copying;
    record.filesDone = filesDone_;
    record.filesTotal = files_;
    record.bytesDone = done_;
    record.bytesTotal = total_;
    record.currentFile = file;
    // Each byte counts as two units, so 900 units a second are shown as 450 bytes.
    record.bytesPerSecond = rate_ * 0.5;
    record.etaSeconds = estimate(now);
  }
  // With the lock released, the callback may call done() or rate() without deadlock. Calls from
  // different threads can overlap.
  if (progress_) progress_(record);
}

std::optional<double> ArchiveTracker::estimate(Clock::time_point now) const {
  const std::int64_t left = total_ - done_;
  if (left <= 0) return 0.0;
  // The whole run's pace: a stage that waits for, or shares the volume
  // with, the other is not taken for the pace of what is left.
  if (!firstCounted_ || now - firstCounted_->at <= shortestSpan) return std::nullopt;
  // With 100 units at the first count and 1,000 one second later, the pace is 900; 1,000 units
  // left then take about 1.1 s.
  const double pace = static_cast<double>(done_ - firstCounted_->done) / secondsBetween(firstCounted_->at, now);
  if (pace <= 1) return std::nullopt;
  return static_cast<double>(left) / pace;
}

void ArchiveTracker::fileFinished() {
  {
    std::lock_guard g(lock_);
    ++filesDone_;
  }
  // add() locks the same non-recursive mutex, so the scope above must end first.
  add(0, std::nullopt, true);
}

std::int64_t ArchiveTracker::done() const {
  std::lock_guard g(lock_);
  return done_;
}

double ArchiveTracker::rate() const {
  std::lock_guard g(lock_);
  return rate_;
}

void PhaseClock::enter(int phase) {
  std::lock_guard g(lock_);
  // Only the first worker in starts the interval and the last one out closes it: 0 to 10 s and 5
  // to 15 s give 15 s, not 20.
  if (active_[phase] == 0) since_[phase] = now_();
  ++active_[phase];
}

void PhaseClock::leave(int phase) {
  std::lock_guard g(lock_);
  if (--active_[phase] == 0) total_[phase] += std::chrono::duration<double>(now_() - since_[phase]).count();
}

double PhaseClock::seconds(int phase) const {
  std::lock_guard g(lock_);
  // An interval still open is not included until its last worker leaves.
  return total_[phase];
}

void recordArchiveRates(const ArchiveReport& report) {
  constexpr std::int64_t minimumBytes = 50'000'000;
  if (report.copySeconds > 0.2 && report.bytesCopied >= minimumBytes) {
    Perf::record("archive.copy-rate", VolumeKind::routeTag(report.job.source, report.job.destination),
                 static_cast<double>(report.bytesCopied) / report.copySeconds / 1e6, "MB/s");
  }
  if (report.verifySeconds > 0.2 && report.bytesVerified >= minimumBytes) {
    // Reading back touches only the destination, so its kind alone is the tag, while a copy is
    // tagged with the route.
    Perf::record("archive.verify-rate", VolumeKind::classify(report.job.destination).rawValue(),
                 static_cast<double>(report.bytesVerified) / report.verifySeconds / 1e6, "MB/s");
  }
}

}  // namespace zelto
