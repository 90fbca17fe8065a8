// perf/interaction_marks.h: how long the photographer waits after a loupe gesture.
//
// Two gestures are timed: opening a photo from the grid in the loupe
// (`open`) and stepping the loupe to another photo (`step`). `begin` stamps
// a pending mark when the gesture happens; `complete` is called when the
// loupe first shows the photo and turns the mark into one latency sample,
// recorded through `Perf::recordDuration` on a later turn of the main loop
// so that the sample includes the rest of the turn that showed the photo:
//
//   kind   shown at once  name                  tag     budget
//   open   yes            "grid.loupe-open"     none    50 ms
//   step   yes            "loupe.step"          none    30 ms
//   open   no             "loupe.first-pixels"  "open"  150 ms
//   step   no             "loupe.first-pixels"  "step"  150 ms
//
// Only the first completion after a gesture counts; a later gesture
// replaces a pending mark; marks completed 5 s or more after the gesture
// (the photographer walked away) are dropped. Everything runs on the main
// thread, so nothing is locked. The application owns one instance for the
// process and gives it a way to post work to the next main-loop turn.
//
// Example:
//   InteractionMarks marks([](std::function<void()> f) { postToMainLoop(std::move(f)); });
//   marks.begin(InteractionMarks::Kind::open);
//   marks.complete(/*shownAtOnce=*/true);   // later: grid.loupe-open sample
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/dispatch/clock.h"

namespace zelto {

class InteractionMarks {
 public:
  enum class Kind { open, step };
  struct Pending {
    Kind kind = Kind::open;
    std::int64_t start = 0;  // monotonic nanoseconds
    bool operator==(const Pending&) const = default;
  };
  /// Runs a block on a later turn of the main loop, after the current one.
  using PostToMainLoop = std::function<void(std::function<void()>)>;

  static constexpr double maximumLatency = 5.0;  // seconds; longer marks are dropped

  /// `clock` (the monotonic clock when none) must outlive the marks.
  explicit InteractionMarks(PostToMainLoop post, const Clock* clock = nullptr);

  /// Stamps a pending mark of `kind` now, replacing any pending one.
  void begin(Kind kind);
  /// Takes the pending mark, if any, and records its latency on a later
  /// main-loop turn. Without a pending mark nothing happens.
  void complete(bool shownAtOnce);

  const std::optional<Pending>& pending() const noexcept { return pending_; }

 private:
  PostToMainLoop post_;
  const Clock& clock_;
  std::optional<Pending> pending_;
};

}  // namespace zelto
