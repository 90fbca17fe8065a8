#include "perf/perf.h"

#include <sys/sdt.h>

namespace zelto::Perf {

namespace {

// A tag as the probes pass it: its first byte (null when there is none) and its length.
struct ProbeTag {
  const char* data = nullptr;
  std::size_t size = 0;
};
ProbeTag probeTag(const std::optional<std::string_view>& tag) {
  return tag ? ProbeTag{tag->data(), tag->size()} : ProbeTag{};
}

void probeBegin(StaticName name, ProbeTag tag, std::int64_t start) {
  DTRACE_PROBE4(zelto, span_begin, name.data(), tag.data, tag.size, start);
}

// Closes what `probeBegin` opened; returns the seconds since `start`.
double closeSpan(StaticName name, std::optional<std::string_view> tag, std::int64_t start) {
  const std::int64_t nanos = monotonicNanos() - start;
  const double seconds = static_cast<double>(nanos) / 1e9;
  PerfRecorder::shared().recordDuration(name, tag, seconds);
  const ProbeTag t = probeTag(tag);
  DTRACE_PROBE5(zelto, span_end, name.data(), t.data, t.size, start, nanos);
  return seconds;
}

}  // namespace

double Span::end() const {
  return closeSpan(name, tag ? std::optional<std::string_view>(*tag) : std::nullopt, static_cast<std::int64_t>(start));
}

Span begin(StaticName name, std::optional<std::string_view> tag) {
  Span span{name, tag ? std::optional<std::string>(std::string(*tag)) : std::nullopt,
            static_cast<std::uint64_t>(monotonicNanos())};
  probeBegin(name, probeTag(span.tag), static_cast<std::int64_t>(span.start));
  return span;
}

detail::MeasuredBlock::MeasuredBlock(StaticName name, std::optional<std::string_view> tag)
    : name_(name), tag_(tag), start_(monotonicNanos()) {
  probeBegin(name_, probeTag(tag_), start_);
}

detail::MeasuredBlock::~MeasuredBlock() { closeSpan(name_, tag_, start_); }

void event(StaticName name) noexcept { DTRACE_PROBE1(zelto, event, name.data()); }

void recordDuration(std::string_view name, std::optional<std::string_view> tag, double seconds) {
  PerfRecorder::shared().recordDuration(name, tag, seconds);
  // A name built at run time need not end in NUL: it goes with its length.
  const ProbeTag t = probeTag(tag);
  const auto nanos = static_cast<std::int64_t>(seconds * 1e9);
  DTRACE_PROBE5(zelto, duration, name.data(), name.size(), t.data, t.size, nanos);
}

void record(std::string_view name, std::optional<std::string_view> tag, double value,
            std::string_view unit) {
  PerfRecorder::shared().record(name, tag, value, unit);
}

void count(std::string_view name, std::int64_t delta) { PerfRecorder::shared().increment(name, delta); }

}  // namespace zelto::Perf
