// perf/perf.h: the one entry point through which every subsystem measures itself.
//
// `Perf` times work on the monotonic clock (which, on Linux, does not
// advance while the machine sleeps) and records durations in milliseconds
// under the unit "ms" in `PerfRecorder::shared()`; it also forwards plain
// values (rates, sizes) and counter increments there. Each recording takes
// the recorder's lock once; no body runs under it, so measured blocks may
// nest and may record themselves. Nothing here reports a failure.
//
// Every span, measured block, duration and event is also a USDT probe of
// provider "zelto" (`perf list sdt_zelto:*`, `bpftrace -l 'usdt:zelto:*'`
// on the binary), a single no-op instruction while no tracer listens:
//   span_begin(name, tag, tag length, start ns)
//   span_end(name, tag, tag length, start ns, duration ns)
//   duration(name, name length, tag, tag length, duration ns)
//                                        (a duration measured elsewhere)
//   event(name)
// `name` is a NUL-terminated text; `tag` is null when there is none and is
// read with its length (`str(arg1, arg2)` in bpftrace). A span's begin and
// end share its start, which pairs them. For example, the grid's thumbnails
// ("preview.generate") and the editor's full decode ("decode-full"):
//   bpftrace -e 'usdt:/path/to/zelto:zelto:span_end
//     { printf("%s %d us\n", str(arg0), arg4 / 1000); }' -p "$(pidof zelto)"
// `Perf::event` records nothing in the recorder; it only fires its probe.
//
// Span and measure names are compile-time constants (`StaticName`), so the
// recorder can cache their keys; `recordDuration`, `record` and `count`
// take names built at run time.
//
// Example:
//   auto rows = Perf::measure("catalog.query", "search", [&] { return runQuery(); });
//   Perf::Span span = Perf::begin("xmp.write");
//   writeSidecar();
//   span.end();
//   Perf::count("feature.export", 1);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "perf/perf_recorder.h"
#include "platform/dispatch/clock.h"

namespace zelto::Perf {

/// An open measurement, started by `Perf::begin`. Copies share the start.
struct Span {
  StaticName name;
  std::optional<std::string> tag;
  std::uint64_t start = 0;  // monotonic nanoseconds

  /// Records the time since `start` and returns it in seconds. Every call
  /// records: ending a span twice gives two samples from the same start. A
  /// span never ended records nothing.
  double end() const;
};

/// Opens a span for work that does not fit one block.
Span begin(StaticName name, std::optional<std::string_view> tag = std::nullopt);

namespace detail {
// Records its lifetime when destroyed, so a body that throws still yields
// its sample before the exception reaches the caller.
class MeasuredBlock {
 public:
  MeasuredBlock(StaticName name, std::optional<std::string_view> tag);
  MeasuredBlock(const MeasuredBlock&) = delete;
  MeasuredBlock& operator=(const MeasuredBlock&) = delete;
  ~MeasuredBlock();

 private:
  StaticName name_;
  std::optional<std::string_view> tag_;  // lives as long as the caller's call
  std::int64_t start_;
};
}  // namespace detail

/// Runs `body`, records its duration under (name, tag) and returns its
/// result; an exception from `body` passes through after the sample is
/// recorded. Asynchronous work is measured the same way from the thread
/// that runs it to completion.
template <class Body>
decltype(auto) measure(StaticName name, std::optional<std::string_view> tag, Body&& body) {
  detail::MeasuredBlock block(name, tag);
  return std::forward<Body>(body)();
}

template <class Body>
decltype(auto) measure(StaticName name, Body&& body) {
  return measure(name, std::nullopt, std::forward<Body>(body));
}

/// A single marker of the named moment, for a tracer only: the recorder
/// keeps nothing of it.
void event(StaticName name) noexcept;

/// Records seconds × 1000 under "ms".
void recordDuration(std::string_view name, std::optional<std::string_view> tag, double seconds);
/// Records a value in its own unit (rates, sizes).
void record(std::string_view name, std::optional<std::string_view> tag, double value,
            std::string_view unit);
/// Adds `delta` to the named counter.
void count(std::string_view name, std::int64_t delta);

}  // namespace zelto::Perf
