/*
 * Turns a gesture's start time and its completion into one latency sample; the stop time is read
 * inside the posted block, not in `complete`.
 */
#include "perf/interaction_marks.h"

#include <utility>

#include "perf/perf.h"

namespace zelto {

InteractionMarks::InteractionMarks(PostToMainLoop post, const Clock* clock)
    : post_(std::move(post)), clock_(clock ? *clock : monotonicClock()) {}

void InteractionMarks::begin(Kind kind) { pending_ = Pending{kind, clock_.nowNanos()}; }

void InteractionMarks::complete(bool shownAtOnce) {
  if (!pending_) return;
  Pending mark = *pending_;
  pending_.reset();
  // The block captures a copy of the mark and a pointer to the clock, not `this`, so it may run
  // after the marks are gone.
  const Clock* clock = &clock_;
  post_([mark, shownAtOnce, clock] {
    double elapsed = static_cast<double>(clock->nowNanos() - mark.start) / 1e9;
    if (elapsed >= maximumLatency) return;
    bool open = mark.kind == Kind::open;
    if (shownAtOnce) {
      Perf::recordDuration(open ? "grid.loupe-open" : "loupe.step", std::nullopt, elapsed);
    } else {
      Perf::recordDuration("loupe.first-pixels", open ? "open" : "step", elapsed);
    }
  });
}

}  // namespace zelto
