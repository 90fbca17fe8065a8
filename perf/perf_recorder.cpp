/*
 * Collects samples and counters behind one lock and turns them into sorted snapshots and JSON. A
 * sample goes through `record` or `recordDuration` to `recordLocked`, which finds or creates the
 * slot of its (name, tag) key, adds the value to the slot's histogram and compares it with the
 * budget cached there. Misses are counted, and gross ones also enter a bounded slow list.
 * `snapshot` copies the slots under the lock and can start a new window, while `setBudget`
 * refreshes the cached budgets.
 */
#include "perf/perf_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include "platform/core/fnv1a.h"

namespace zelto {

const BudgetTable& PerfBudgets::defaults() {
  // The flag tells a floor from a ceiling: {33, true} asks for at least 33, {50, false} for at
  // most 50. Keys are a bare name or "name|tag"; `catalog.query` has no bare entry, so a tag other
  // than the four listed gets no default budget.
  static const BudgetTable table = {
      {"launch.first-frame", {1000, false}},
      {"grid.loupe-open", {50, false}},
      {"loupe.first-pixels", {150, false}},
      {"loupe.step", {30, false}},
      {"develop.slider-to-pixels", {16, false}},
      {"catalog.query|list", {100, false}},
      {"catalog.query|filter", {100, false}},
      {"catalog.query|search", {100, false}},
      {"catalog.query|count", {100, false}},
      {"import.throughput", {33, true}},
      {"export.throughput", {10, true}},
      {"main.stall", {50, false}},
  };
  return table;
}

PerfRecorder& PerfRecorder::shared() {
  // Leaked on purpose: worker threads may still record during exit.
  static PerfRecorder* recorder = new PerfRecorder(PerfBudgets::defaults());
  return *recorder;
}

PerfRecorder::PerfRecorder(BudgetTable budgets)
    : windowStart_(std::chrono::system_clock::now()), budgets_(std::move(budgets)) {}

std::size_t PerfRecorder::StringHash::operator()(std::string_view s) const noexcept {
  return static_cast<std::size_t>(fnv1a64(s));
}

PerfRecorder::KeyView PerfRecorder::makeKey(std::string_view name,
                                            std::optional<std::string_view> tag) noexcept {
  std::uint64_t h = fnv1a64(name);
  if (tag) {
    // The + 1 sets ("a", "") apart from ("a", absent); the multiplier sets
    // (name, tag) apart from (tag, name). Equality still compares the texts.
    h = (h ^ (fnv1a64(*tag) * 0x9e3779b97f4a7c15ULL)) + 1;
  }
  return {name, tag, static_cast<std::size_t>(h)};
}

std::optional<Budget> PerfRecorder::resolveBudget(std::string_view name,
                                                  const std::optional<std::string>& tag) const {
  // The tagged key wins over the bare name: ("catalog.query", "list") tries "catalog.query|list"
  // first, then "catalog.query".
  if (tag) {
    std::string tagged;
    tagged.reserve(name.size() + 1 + tag->size());
    tagged.append(name).append("|").append(*tag);
    if (auto it = budgets_.find(tagged); it != budgets_.end()) return it->second;
  }
  if (auto it = budgets_.find(name); it != budgets_.end()) return it->second;
  return std::nullopt;
}

// The caller must hold `lock_` and must have checked the value with `isValidSample`.
void PerfRecorder::recordLocked(const KeyView& key, double value, std::string_view unit) {
  auto it = slots_.find(key);
  if (it == slots_.end()) {
    Key owned{std::string(key.name),
              key.tag ? std::optional<std::string>(std::string(*key.tag)) : std::nullopt, key.hash};
    Slot slot;
    // The first sample fixes the unit; a different `unit` on later calls is not looked at while
    // the slot exists. The budget is resolved here, before `owned` is moved from, so later samples
    // need no budget lookup.
    slot.unit = std::string(unit);
    slot.budget = resolveBudget(owned.name, owned.tag);
    it = slots_.emplace(std::move(owned), std::move(slot)).first;
  }
  Slot& slot = it->second;
  slot.histogram.record(value);
  if (!slot.budget) return;
  const Budget& b = *slot.budget;
  // A value equal to the budget is within it. With a ceiling of 50, 60 is over and 101 is gross;
  // with a floor of 33, 20 is over and 16 is gross (below 16.5).
  bool over = b.atLeast ? value < b.value : value > b.value;
  if (!over) return;
  slot.overBudget += 1;
  bool gross = b.atLeast ? value < 0.5 * b.value : value > 2 * b.value;
  if (!gross) return;
  if (static_cast<std::int64_t>(slow_.size()) >= slowLimit) slow_.pop_front();
  slow_.push_back({it->first.name, it->first.tag, value, slot.unit, std::chrono::system_clock::now()});
}

void PerfRecorder::record(std::string_view name, std::optional<std::string_view> tag, double value,
                          std::string_view unit) {
  // Refused before the slot lookup, so an invalid value creates no empty slot. The key is hashed
  // before the lock is taken, which keeps the locked part short.
  if (!LogHistogram::isValidSample(value)) return;
  KeyView key = makeKey(name, tag);
  std::lock_guard guard(lock_);
  recordLocked(key, value, unit);
}

void PerfRecorder::recordDuration(std::string_view name, std::optional<std::string_view> tag,
                                  double seconds) {
  record(name, tag, seconds * 1000, "ms");
}

void PerfRecorder::recordDuration(StaticName name, std::optional<std::string_view> tag,
                                  double seconds) {
  // `view()` selects the string_view overload. That path takes the lock in `record`, so this
  // method must return before taking it too.
  if (tag) {
    recordDuration(name.view(), tag, seconds);
    return;
  }
  double value = seconds * 1000;
  if (!LogHistogram::isValidSample(value)) return;
  std::lock_guard guard(lock_);
  // Keyed by the address of the name, which spares hashing its text on later calls. Equal texts at
  // two addresses get two cache entries, but their equal keys lead to the same slot.
  auto it = literalKeys_.find(name.data());
  if (it == literalKeys_.end()) {
    KeyView view = makeKey(name.view(), std::nullopt);
    it = literalKeys_.emplace(name.data(), Key{std::string(view.name), std::nullopt, view.hash}).first;
  }
  const Key& cached = it->second;
  // The view points into the cached key, which stays valid because `reset` and `snapshot` clear
  // the slots but leave `literalKeys_`.
  recordLocked(KeyView{cached.name, std::nullopt, cached.hash}, value, "ms");
}

// A counter is created at 0 on first use, so even a `delta` of 0 makes it appear in snapshots.
void PerfRecorder::increment(std::string_view name, std::int64_t delta) {
  std::lock_guard guard(lock_);
  auto it = counters_.find(name);
  if (it == counters_.end()) it = counters_.emplace(std::string(name), 0).first;
  it->second += delta;
}

void PerfRecorder::setBudget(std::optional<Budget> budget, std::string_view key) {
  if (budget && !std::isfinite(budget->value)) return;
  std::lock_guard guard(lock_);
  if (budget) {
    budgets_.insert_or_assign(std::string(key), *budget);
  } else if (auto it = budgets_.find(key); it != budgets_.end()) {
    budgets_.erase(it);
  }
  // Slots hold copies of their budget, and one key can affect several: a change to a bare name
  // reaches its tags that have no entry of their own, and removing "name|tag" falls back to
  // "name". Over-budget counts already made stay as they are.
  for (auto& [k, slot] : slots_) slot.budget = resolveBudget(k.name, k.tag);
}

PerfSnapshot PerfRecorder::snapshot(bool reset) {
  TimePoint now = std::chrono::system_clock::now();
  PerfSnapshot out;
  out.endedAt = now;
  {
    std::lock_guard guard(lock_);
    out.startedAt = windowStart_;
    out.metrics.reserve(slots_.size());
    for (const auto& [key, slot] : slots_) {
      const LogHistogram& h = slot.histogram;
      MetricSummary m;
      m.name = key.name;
      m.tag = key.tag;
      m.unit = slot.unit;
      m.count = h.count;
      m.mean = h.mean().value_or(0);
      m.p50 = h.percentile(0.5).value_or(0);
      m.p95 = h.percentile(0.95).value_or(0);
      m.p99 = h.percentile(0.99).value_or(0);
      m.min = h.min().value_or(0);
      m.max = h.max().value_or(0);
      if (slot.budget) m.budget = slot.budget->value;
      m.overBudget = slot.overBudget;
      // Only filled buckets are written, as index and count in turn: samples 1, 2 and 3 give 39,
      // 1, 43, 1, 46, 1.
      for (int b = 0; b < LogHistogram::bucketCount; ++b) {
        if (std::uint32_t c = h.counts[static_cast<std::size_t>(b)]) {
          m.buckets.push_back(b);
          m.buckets.push_back(c);
        }
      }
      out.metrics.push_back(std::move(m));
    }
    out.counters.insert(counters_.begin(), counters_.end());
    // Copying and clearing share one hold of the lock, so no sample is lost or reported twice
    // between windows. The next window starts at the instant this one ends. The slow list is kept,
    // unlike in `reset`.
    if (reset) {
      slots_.clear();
      counters_.clear();
      windowStart_ = now;
    }
  }
  // Sorting outside the lock: the copies are ours now.
  std::sort(out.metrics.begin(), out.metrics.end(), [](const MetricSummary& a, const MetricSummary& b) {
    std::string_view at = a.tag ? std::string_view(*a.tag) : std::string_view();
    std::string_view bt = b.tag ? std::string_view(*b.tag) : std::string_view();
    // Ties of an absent and an empty tag put the absent one first, so the
    // order never depends on the hash map's.
    return std::tuple(std::string_view(a.name), at, a.tag.has_value()) <
           std::tuple(std::string_view(b.name), bt, b.tag.has_value());
  });
  return out;
}

std::vector<SlowOperation> PerfRecorder::slowOperations() const {
  std::lock_guard guard(lock_);
  return {slow_.begin(), slow_.end()};
}

void PerfRecorder::reset() {
  TimePoint now = std::chrono::system_clock::now();
  std::lock_guard guard(lock_);
  slots_.clear();
  counters_.clear();
  slow_.clear();
  windowStart_ = now;
}

// JSON ---------------------------------------------------------------------

namespace {

// JSON has no notation for infinity or NaN, so such a value is refused with its key named.
Json finite(double value, const char* key) {
  if (!std::isfinite(value)) {
    throw JsonError(JsonError::Case::notFinite, key,
                    std::string("The value of \"") + key + "\" is not a finite number");
  }
  return Json(value);
}

Json date(TimePoint tp) { return formatISO8601(tp, true); }

TimePoint readDate(const Json& j, const char* key) {
  std::string text = requireString(j, key);
  if (auto tp = parseISO8601(text)) return *tp;
  throw JsonError(JsonError::Case::wrongType, key,
                  std::string("The value of \"") + key + "\" is not an ISO 8601 date");
}

// An absent tag must stay nullopt, because `makeKey` treats it as different from an empty one.
std::optional<std::string> readTag(const Json& j) {
  if (!readMember(j, "tag")) return std::nullopt;
  return readString(j, "tag", "");
}

}  // namespace

void to_json(Json& j, const Budget& b) {
  j = Json{{"value", finite(b.value, "value")}, {"atLeast", b.atLeast}};
}

void from_json(const Json& j, Budget& b) {
  // Comes first so that a missing key is not taken for the `false` that `readBool` gets as its
  // fallback.
  requireMember(j, "atLeast");
  b = Budget{requireDouble(j, "value"), readBool(j, "atLeast", false)};
}

void to_json(Json& j, const SlowOperation& s) {
  j = Json{{"name", s.name}, {"value", finite(s.value, "value")}, {"unit", s.unit}, {"at", date(s.at)}};
  if (s.tag) j["tag"] = *s.tag;
}

void from_json(const Json& j, SlowOperation& s) {
  s = SlowOperation{requireString(j, "name"), readTag(j), requireDouble(j, "value"),
                    requireString(j, "unit"), readDate(j, "at")};
}

// Fills a value of its own and hands it to `out` only once it is whole: a
// Json built from a record runs to_json inside its constructor, so what a
// throw left in `out` would never be freed.
void to_json(Json& out, const MetricSummary& m) {
  Json j{{"name", m.name},
         {"unit", m.unit},
         {"count", m.count},
         {"mean", finite(m.mean, "mean")},
         {"p50", finite(m.p50, "p50")},
         {"p95", finite(m.p95, "p95")},
         {"p99", finite(m.p99, "p99")},
         {"min", finite(m.min, "min")},
         {"max", finite(m.max, "max")},
         {"overBudget", m.overBudget},
         {"buckets", m.buckets}};
  if (m.tag) j["tag"] = *m.tag;
  if (m.budget) j["budget"] = finite(*m.budget, "budget");
  out = std::move(j);
}

void from_json(const Json& j, MetricSummary& m) {
  // Filled apart from `m`, so a throw on a bad field leaves the caller's value as it was.
  MetricSummary out;
  out.name = requireString(j, "name");
  out.tag = readTag(j);
  out.unit = requireString(j, "unit");
  out.count = requireInt(j, "count");
  out.mean = requireDouble(j, "mean");
  out.p50 = requireDouble(j, "p50");
  out.p95 = requireDouble(j, "p95");
  out.p99 = requireDouble(j, "p99");
  out.min = requireDouble(j, "min");
  out.max = requireDouble(j, "max");
  if (readMember(j, "budget")) out.budget = readDouble(j, "budget", 0);
  out.overBudget = requireInt(j, "overBudget");
  const Json& buckets = requireMember(j, "buckets");
  if (!buckets.is_array()) {
    throw JsonError(JsonError::Case::wrongType, "buckets", "The value of \"buckets\" is not a list");
  }
  for (const Json& b : buckets) {
    if (!b.is_number_integer()) {
      throw JsonError(JsonError::Case::wrongType, "buckets",
                      "The value of \"buckets\" is not a list of whole numbers");
    }
    out.buckets.push_back(b.get<std::int64_t>());
  }
  m = std::move(out);
}

void to_json(Json& j, const PerfSnapshot& s) {
  j = Json{{"startedAt", date(s.startedAt)},
           {"endedAt", date(s.endedAt)},
           {"metrics", s.metrics},
           {"counters", s.counters}};
}

void from_json(const Json& j, PerfSnapshot& s) {
  // As with a single metric, `s` is replaced only after the last counter is read; one metric that
  // fails to decode rejects the whole snapshot.
  PerfSnapshot out;
  out.startedAt = readDate(j, "startedAt");
  out.endedAt = readDate(j, "endedAt");
  const Json& metrics = requireMember(j, "metrics");
  if (!metrics.is_array()) {
    throw JsonError(JsonError::Case::wrongType, "metrics", "The value of \"metrics\" is not a list");
  }
  for (const Json& m : metrics) out.metrics.push_back(m.get<MetricSummary>());
  const Json& counters = requireMember(j, "counters");
  if (!counters.is_object()) {
    throw JsonError(JsonError::Case::wrongType, "counters",
                    "The value of \"counters\" is not an object");
  }
  for (const auto& [name, value] : counters.items()) out.counters[name] = readInt(counters, name, 0);
  s = std::move(out);
}

}  // namespace zelto
