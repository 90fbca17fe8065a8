/*
 * Times main-loop stretches from wake-up to wait and passes the long ones to the recorder.
 */
#include "perf/main_thread_monitor.h"

namespace zelto {

MainThreadMonitor::MainThreadMonitor(PerfRecorder& recorder, const Clock* clock)
    : recorder_(recorder), clock_(clock ? *clock : monotonicClock()) {}

void MainThreadMonitor::loopWoke() noexcept { start_ = clock_.nowNanos(); }

void MainThreadMonitor::loopAboutToWait() {
  if (!start_) return;
  std::int64_t nanos = clock_.nowNanos() - *start_;
  // Closed before the threshold check, so that a second wait without a wake-up finds no stretch to
  // record.
  start_.reset();
  double seconds = static_cast<double>(nanos) / 1e9;
  if (seconds < stallThreshold) return;
  recorder_.record("main.stall", std::nullopt, static_cast<double>(nanos) / 1e6, "ms");
  if (seconds >= hangThreshold) recorder_.increment("main.hang", 1);
}

}  // namespace zelto
