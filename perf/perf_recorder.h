// perf/perf_recorder.h: the process-wide store of everything Zelto measures.
//
// `PerfRecorder` keeps, per metric name and optional tag, one `LogHistogram`
// with the metric's unit and budget; named integer counters; a count of the
// samples that broke a metric's budget; and the most recent grossly slow
// samples (at most 100). `snapshot` hands out the window of data since the
// last reset as a `PerfSnapshot`, which telemetry sends and the diagnostics
// report embeds as JSON. The recorder never writes files and never logs.
//
// Every member may be called from any thread; each takes the recorder's one
// lock for its in-memory work and never calls out while holding it. No
// operation reports a failure.
//
// A sample that is negative, infinite or NaN is dropped whole: it creates no
// slot, counts no budget breach and never reaches the slow list, so no
// snapshot or slow operation can hold a number JSON cannot carry.
//
// Budgets: a sample breaks an at-most budget when it is above the value and
// an at-least budget (rates) when it is below; it is grossly slow beyond
// twice the value (at most) or below half of it (at least), both strict.
// A tagged metric takes the budget keyed "name|tag", else the one keyed by
// its name alone.
//
// Recording into a slot that exists allocates nothing: names and tags are
// looked up as views with a hash computed outside the lock.
//
// Example:
//   auto& r = PerfRecorder::shared();
//   r.record("catalog.query", "search", 150, "ms");   // over its 100 ms budget
//   r.increment("feature.export", 1);
//   PerfSnapshot window = r.snapshot(/*reset=*/true);
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "perf/log_histogram.h"
#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

/// A name known at compile time, such as a string literal: its address is
/// stable for the life of the process, which lets the recorder cache the
/// name's key by address instead of hashing the text on every sample.
class StaticName {
 public:
  template <std::size_t N>
  consteval StaticName(const char (&text)[N]) : text_(text), size_(N - 1) {}  // NOLINT: implicit on purpose

  const char* data() const noexcept { return text_; }
  std::string_view view() const noexcept { return {text_, size_}; }

 private:
  const char* text_;
  std::size_t size_;
};

/// A metric's budget, in the metric's unit.
struct Budget {
  double value = 0;
  bool atLeast = false;  // false: stay at or below `value`; true: at or above
  bool operator==(const Budget&) const = default;
};

/// The budget table: keyed by metric name, or by name, "|" and tag.
using BudgetTable = std::map<std::string, Budget, std::less<>>;

struct PerfBudgets {
  /// The project's performance contract: launch, loupe, develop, catalog,
  /// import and export throughput (images per second) and main-loop stalls.
  static const BudgetTable& defaults();
};

/// A sample beyond twice its budget (or below half an at-least budget).
struct SlowOperation {
  std::string name;
  std::optional<std::string> tag;
  double value = 0;  // the sample, in `unit`
  std::string unit;  // the slot's unit
  TimePoint at;      // wall-clock time of recording
  bool operator==(const SlowOperation&) const = default;
};

/// One slot of a snapshot. Statistics are 0 when the histogram is empty.
struct MetricSummary {
  std::string name;
  std::optional<std::string> tag;
  std::string unit;
  std::int64_t count = 0;
  double mean = 0;
  double p50 = 0;
  double p95 = 0;
  double p99 = 0;
  double min = 0;
  double max = 0;
  std::optional<double> budget;  // the budget's value only, not its direction
  std::int64_t overBudget = 0;
  std::vector<std::int64_t> buckets;  // non-empty buckets: index, count, index, count, …
  bool operator==(const MetricSummary&) const = default;
};

/// The data of one window. `metrics` are sorted by name, then tag (an
/// absent tag sorts as the empty text and before it).
struct PerfSnapshot {
  TimePoint startedAt;
  TimePoint endedAt;
  std::vector<MetricSummary> metrics;
  std::map<std::string, std::int64_t> counters;

  bool isEmpty() const noexcept { return metrics.empty() && counters.empty(); }
  bool operator==(const PerfSnapshot&) const = default;
};

// JSON forms: keys are the field names; "tag" and "budget" are left out when
// absent and may be missing when read; every other key is required
// (JsonError::missingKey). Dates are ISO 8601 in UTC with milliseconds, so a
// round trip keeps dates to the millisecond. Numbers must be finite.
void to_json(Json& j, const Budget& b);
void from_json(const Json& j, Budget& b);
void to_json(Json& j, const SlowOperation& s);
void from_json(const Json& j, SlowOperation& s);
void to_json(Json& j, const MetricSummary& m);
void from_json(const Json& j, MetricSummary& m);
void to_json(Json& j, const PerfSnapshot& s);
void from_json(const Json& j, PerfSnapshot& s);

class PerfRecorder {
 public:
  static constexpr std::int64_t slowLimit = 100;

  /// The process-wide recorder with `PerfBudgets::defaults()`, created on
  /// first use (thread-safe) and never destroyed, so threads may record
  /// until the process ends.
  static PerfRecorder& shared();

  /// Empty slots, counters and slow list; the window starts now.
  explicit PerfRecorder(BudgetTable budgets = PerfBudgets::defaults());
  PerfRecorder(const PerfRecorder&) = delete;
  PerfRecorder& operator=(const PerfRecorder&) = delete;

  /// Adds a sample to the (name, tag) slot, creating it with this `unit` and
  /// the resolved budget; a later sample in another unit keeps the first.
  void record(std::string_view name, std::optional<std::string_view> tag, double value,
              std::string_view unit);
  /// Records seconds × 1000 under "ms".
  void recordDuration(std::string_view name, std::optional<std::string_view> tag, double seconds);
  void recordDuration(const char* name, std::optional<std::string_view> tag, double seconds) {
    recordDuration(std::string_view(name), tag, seconds);
  }
  /// The same for a compile-time name: without a tag the name's key is
  /// cached by the text's address, which this cache keeps forever.
  void recordDuration(StaticName name, std::optional<std::string_view> tag, double seconds);
  /// Adds `delta` to the counter `name` (absent counts as 0).
  void increment(std::string_view name, std::int64_t delta);
  /// Sets or, with nullopt, removes the budget under `key` and re-resolves
  /// every slot's budget; over-budget counts stay. A budget whose value is
  /// not finite is ignored, as it could never be written out.
  void setBudget(std::optional<Budget> budget, std::string_view key);

  /// The current window. With `reset` the slots and counters are emptied
  /// and the next window starts at this snapshot's `endedAt`; the slow list
  /// and budgets stay.
  PerfSnapshot snapshot(bool reset);
  /// The slow list, oldest first.
  std::vector<SlowOperation> slowOperations() const;
  /// Empties slots, counters and the slow list; the window starts now.
  /// Budgets and the name cache stay.
  void reset();

 private:
  // A slot key with its hash, computed once; an absent tag differs from
  // every present tag, the empty text included.
  struct Key {
    std::string name;
    std::optional<std::string> tag;
    std::size_t hash = 0;
  };
  struct KeyView {
    std::string_view name;
    std::optional<std::string_view> tag;
    std::size_t hash = 0;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const Key& k) const noexcept { return k.hash; }
    std::size_t operator()(const KeyView& k) const noexcept { return k.hash; }
  };
  struct KeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return a.hash == b.hash && a.name == b.name && a.tag.has_value() == b.tag.has_value() &&
             (!a.tag || *a.tag == *b.tag);
    }
  };
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
  };
  struct Slot {
    LogHistogram histogram;
    std::string unit;
    std::optional<Budget> budget;
    std::int64_t overBudget = 0;
  };

  static KeyView makeKey(std::string_view name, std::optional<std::string_view> tag) noexcept;
  std::optional<Budget> resolveBudget(std::string_view name,
                                      const std::optional<std::string>& tag) const;
  void recordLocked(const KeyView& key, double value, std::string_view unit);

  // A plain member: C++ objects do not move, so the lock word stays put
  // without a heap cell of its own.
  mutable std::mutex lock_;
  std::unordered_map<Key, Slot, KeyHash, KeyEqual> slots_;
  std::unordered_map<std::string, std::int64_t, StringHash, std::equal_to<>> counters_;
  std::unordered_map<const char*, Key> literalKeys_;
  std::deque<SlowOperation> slow_;  // oldest first, at most slowLimit
  TimePoint windowStart_;
  BudgetTable budgets_;
};

}  // namespace zelto
