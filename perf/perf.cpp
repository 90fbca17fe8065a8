#include "perf/perf.h"

namespace zelto::Perf {

namespace {
double secondsSince(std::int64_t start) {
  return static_cast<double>(monotonicNanos() - start) / 1e9;
}
}  // namespace

double Span::end() const {
  double seconds = secondsSince(static_cast<std::int64_t>(start));
  PerfRecorder::shared().recordDuration(name, tag, seconds);
  return seconds;
}

Span begin(StaticName name, std::optional<std::string_view> tag) {
  return Span{name, tag ? std::optional<std::string>(std::string(*tag)) : std::nullopt,
              static_cast<std::uint64_t>(monotonicNanos())};
}

detail::MeasuredBlock::~MeasuredBlock() {
  PerfRecorder::shared().recordDuration(name_, tag_, secondsSince(start_));
}

void recordDuration(std::string_view name, std::optional<std::string_view> tag, double seconds) {
  PerfRecorder::shared().recordDuration(name, tag, seconds);
}

void record(std::string_view name, std::optional<std::string_view> tag, double value,
            std::string_view unit) {
  PerfRecorder::shared().record(name, tag, value, unit);
}

void count(std::string_view name, std::int64_t delta) { PerfRecorder::shared().increment(name, delta); }

}  // namespace zelto::Perf
