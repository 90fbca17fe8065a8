// telemetry/diagnostics_reporter.h: crash and hang reports turned into telemetry events.
//
// A `DiagnosticPayload` is one delivery of platform diagnostics: here the
// crash records of earlier runs (crash_capture.h) and the hangs the
// watchdog saw (hang_watchdog.h), handed out by the `DiagnosticsHub`.
// CPU and disk-write exception reports have no source on this desktop; the
// reporter still knows their events so that a source can be added alone.
//
// Each diagnostic becomes one sink call, in payload order, crashes first,
// then hangs, CPU and disk-write exceptions:
//   "crash_report"  "diagnostic_app_version", "call_stack_tree",
//                   "exception_type", "exception_code", "signal",
//                   "termination_reason" (each null when unknown), and both
//                   "objc_exception_name" and "objc_exception_class" only
//                   with an exception reason
//   "hang_report"   "diagnostic_app_version", "call_stack_tree", "hang_seconds"
//   "cpu_exception" ... "total_cpu_seconds", "total_sampled_seconds"
//   "disk_write_exception" ... "total_writes_mb" (10^6 bytes)
// Payloads that ended before `since` (the opt-in date) are skipped. A call
// stack is cut to its first 200,000 bytes (a character cut in two becomes
// U+FFFD); a termination reason passes only in the fixed technical form
// "Namespace NAME, Code 0x1f", else it is null.
//
// Example:
//   DiagnosticsReporter r([&](std::string name, JSONObject p) { ... }, optedInDate);
//   r.handle(hub.pendingPayloads());
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dates.h"
#include "telemetry/json_value.h"

namespace zelto {

struct CrashDiagnostic {
  std::string applicationVersion;
  std::string callStackTree;  // JSON
  std::optional<std::int64_t> exceptionType;
  std::optional<std::int64_t> exceptionCode;
  std::optional<std::int64_t> signal;
  std::optional<std::string> terminationReason;
  struct ExceptionReason {
    std::string exceptionName;
    std::string className;
  };
  std::optional<ExceptionReason> exceptionReason;
};

struct HangDiagnostic {
  std::string applicationVersion;
  std::string callStackTree;
  std::chrono::nanoseconds hangDuration{0};
};

struct CpuExceptionDiagnostic {
  std::string applicationVersion;
  std::string callStackTree;
  std::chrono::nanoseconds totalCPUTime{0};
  std::chrono::nanoseconds totalSampledTime{0};
};

struct DiskWriteExceptionDiagnostic {
  std::string applicationVersion;
  std::string callStackTree;
  std::uint64_t totalWritesCaused = 0;  // bytes
};

struct DiagnosticPayload {
  TimePoint timeStampEnd;
  std::vector<CrashDiagnostic> crashDiagnostics;
  std::vector<HangDiagnostic> hangDiagnostics;
  std::vector<CpuExceptionDiagnostic> cpuExceptionDiagnostics;
  std::vector<DiskWriteExceptionDiagnostic> diskWriteExceptionDiagnostics;
};

class DiagnosticsReporter {
 public:
  using Sink = std::function<void(const std::string& name, JSONObject properties)>;

  DiagnosticsReporter(Sink sink, std::optional<TimePoint> since)
      : sink_(std::move(sink)), since_(since) {}

  /// One sink call per diagnostic, on the calling thread, before returning.
  void handle(const std::vector<DiagnosticPayload>& payloads) const;

 private:
  Sink sink_;
  std::optional<TimePoint> since_;
};

/// The first 200,000 bytes of `json` as valid UTF-8.
std::string callStackText(std::string_view json);
/// `reason` when it is exactly "Namespace [A-Z_]+, Code (0x)?[0-9A-Fa-f]+".
std::optional<std::string> acceptedTerminationReason(std::string_view reason);

}  // namespace zelto
