// telemetry/diagnostics_export.h: the diagnostics file a user saves for a bug report.
//
// Made on request only, whatever the telemetry consent, and never uploaded.
// The file is one pretty-printed JSON object with sorted keys at every
// level: "appVersion", "build", "channel", "chip", "cpuCores",
// "generatedAt", "gpu" (only when known), "hwModel", "note", "osVersion",
// "performance" (the recorder's window, not reset: "startedAt", "endedAt",
// "metrics", "counters"), "performanceCores", "ramGB", "slowOperations".
// Every date is ISO 8601 in UTC with whole seconds. A number that is not
// finite anywhere in the report fails the whole encoding (JsonError
// notFinite) instead of writing null.
//
// Example:
//   std::string bytes = DiagnosticsExport::encode(PerfRecorder::shared(), context);
//   DiagnosticsExport::fileName(now)   // "Zelto-diagnostics-2025-01-31-1405.json"
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "perf/perf_recorder.h"
#include "telemetry/device_context.h"

namespace zelto {

struct DiagnosticsExport {
  static constexpr const char* noteText =
      "Zelto diagnostics. Timings and counters only: no file names, paths, photo metadata or personal data.";

  struct Report {
    TimePoint generatedAt;
    std::string note;
    std::string appVersion;
    std::string build;
    std::string channel;
    std::string osVersion;
    std::string chip;
    std::string hwModel;
    std::int64_t ramGB = 0;
    std::int64_t cpuCores = 0;
    std::int64_t performanceCores = 0;
    std::optional<std::string> gpu;
    PerfSnapshot performance;
    std::vector<SlowOperation> slowOperations;
    bool operator==(const Report&) const = default;
  };

  /// The report of `context` and the recorder's current window (not reset).
  static Report makeReport(PerfRecorder& recorder, const DeviceContext& context);
  /// The file's bytes. Throws JsonError (notFinite) for a non-finite number.
  static std::string encode(const Report& report);
  static std::string encode(PerfRecorder& recorder, const DeviceContext& context);
  /// Reads a file back; every key but "gpu" is required. Throws JsonError.
  static Report decode(std::string_view bytes);
  /// "Zelto-diagnostics-yyyy-MM-dd-HHmm.json" in local time.
  static std::string fileName(TimePoint date);
};

}  // namespace zelto
