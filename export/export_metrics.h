// export/export_metrics.h: throughput of whole export runs, and the volume
// kind of destination folders for the "export.write" tag.
//
// A run is one busy stretch of an export queue: it opens when a job starts
// while none is open and closes when nothing is queued or running. A run
// that wrote at least 5 images and was neither paused nor cancelled as a
// whole records "export.throughput" in "img/s", tagged with the kind of its
// destination ("internal", "external", "network", "unknown"). Recording
// and classifying happen on the worker pool at utility priority, never on
// the caller's thread. Kinds are cached per standardised folder path for
// the life of the process.
//
// Example:
//   ExportMetrics::Run run;  // kept by the queue
//   ... ExportMetrics::finish(run);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zelto::ExportMetrics {

struct Run {
  std::optional<std::uint64_t> started;             // CLOCK_MONOTONIC ns; none while no run is open
  std::optional<std::filesystem::path> destination;  // root of the job that opened the run
  std::int64_t exported = 0;                         // jobs completed with a written file
  bool interrupted = false;                          // paused or cancelled as a whole
  bool operator==(const Run&) const = default;
};

/// Nanoseconds of CLOCK_MONOTONIC.
std::uint64_t now();

/// Ends the run: schedules the throughput when it qualifies, then resets it.
void finish(Run& run);

/// The kind text of `folder`'s volume, cached per standardised path.
std::string destinationKind(const std::filesystem::path& folder);

/// Records "export.throughput" for `destination` at `imagesPerSecond`.
void recordThroughput(const std::filesystem::path& destination, double imagesPerSecond);

}  // namespace zelto::ExportMetrics
