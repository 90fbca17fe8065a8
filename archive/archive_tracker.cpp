#include "archive/archive_tracker.h"

#include <algorithm>

#include "perf/perf.h"
#include "perf/volume_kind.h"

namespace zelto {

ArchiveTracker::ArchiveTracker(std::int64_t total, std::int64_t files, ProgressCallback progress,
                               std::function<Clock::time_point()> now)
    : total_(total), files_(files), progress_(std::move(progress)), now_(std::move(now)) {}

void ArchiveTracker::add(std::int64_t units, const std::optional<std::string>& file, bool force) {
  ArchiveProgress record;
  {
    std::lock_guard g(lock_);
    done_ += units;
    Clock::time_point now = now_();
    if (!force && lastEmit_ && now - *lastEmit_ < std::chrono::milliseconds(100)) return;
    lastEmit_ = now;
    samples_.emplace_back(now, done_);
    while (!samples_.empty() && now - samples_.front().first > std::chrono::seconds(5)) samples_.pop_front();
    if (!samples_.empty() && now - samples_.front().first > std::chrono::milliseconds(200)) {
      double seconds = std::chrono::duration<double>(now - samples_.front().first).count();
      rate_ = static_cast<double>(done_ - samples_.front().second) / seconds;
    }
    record.phase = ArchiveProgress::Phase::copying;
    record.filesDone = filesDone_;
    record.filesTotal = files_;
    record.bytesDone = done_;
    record.bytesTotal = total_;
    record.currentFile = file;
    record.bytesPerSecond = rate_ * 0.5;
    if (rate_ > 1) record.etaSeconds = static_cast<double>(std::max<std::int64_t>(total_ - done_, 0)) / rate_;
  }
  if (progress_) progress_(record);
}

void ArchiveTracker::fileFinished() {
  {
    std::lock_guard g(lock_);
    ++filesDone_;
  }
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
  if (active_[phase] == 0) since_[phase] = now_();
  ++active_[phase];
}

void PhaseClock::leave(int phase) {
  std::lock_guard g(lock_);
  if (--active_[phase] == 0) total_[phase] += std::chrono::duration<double>(now_() - since_[phase]).count();
}

double PhaseClock::seconds(int phase) const {
  std::lock_guard g(lock_);
  return total_[phase];
}

void recordArchiveRates(const ArchiveReport& report) {
  constexpr std::int64_t minimumBytes = 50'000'000;
  if (report.copySeconds > 0.2 && report.bytesCopied >= minimumBytes) {
    Perf::record("archive.copy-rate", VolumeKind::routeTag(report.job.source, report.job.destination),
                 static_cast<double>(report.bytesCopied) / report.copySeconds / 1e6, "MB/s");
  }
  if (report.verifySeconds > 0.2 && report.bytesVerified >= minimumBytes) {
    Perf::record("archive.verify-rate", VolumeKind::classify(report.job.destination).rawValue(),
                 static_cast<double>(report.bytesVerified) / report.verifySeconds / 1e6, "MB/s");
  }
}

}  // namespace zelto
