// telemetry/diagnostics_reporter.cpp
#include "telemetry/diagnostics_reporter.h"

#include <regex>

#include "platform/core/unicode.h"

namespace zelto {
namespace {

// Turns diagnostic payloads into named events with JSON properties and passes them to the sink.
// `handle` drops payloads older than the opt-in date and sends the free texts through two filters:
// call stacks are cut and repaired, and termination reasons must match a fixed form. It keeps no
// state between calls.
constexpr std::size_t callStackLimit = 200'000;

JSONValue optionalInt(const std::optional<std::int64_t>& v) { return v ? JSONValue(*v) : JSONValue(nullptr); }

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// The cut counts bytes and comes before the repair, so a character split at the limit is mended
// too. As U+FFFD takes three bytes, the result can slightly exceed the limit.
std::string callStackText(std::string_view json) { return repairedUTF8(json.substr(0, callStackLimit)); }

// "Namespace SIGNAL, Code 0xb" passes unchanged, while the same text with a path after it gives
// nullopt; nothing is trimmed to fit.
std::optional<std::string> acceptedTerminationReason(std::string_view reason) {
  static const std::regex form("^Namespace [A-Z_]+, Code (0x)?[0-9A-Fa-f]+$");
  if (!std::regex_search(reason.begin(), reason.end(), form)) return std::nullopt;
  return std::string(reason);
}

void DiagnosticsReporter::handle(const std::vector<DiagnosticPayload>& payloads) const {
  for (const DiagnosticPayload& payload : payloads) {
    // A payload that ended exactly at the opt-in moment is kept, and without a date none is
    // skipped.
    if (since_ && payload.timeStampEnd < *since_) continue;
    for (const CrashDiagnostic& d : payload.crashDiagnostics) {
      // Unknown values stay in the event as null, so these six keys are present in every crash
      // report.
      JSONObject p{{"diagnostic_app_version", d.applicationVersion},
                   {"call_stack_tree", callStackText(d.callStackTree)},
                   {"exception_type", optionalInt(d.exceptionType)},
                   {"exception_code", optionalInt(d.exceptionCode)},
                   {"signal", optionalInt(d.signal)},
                   {"termination_reason", nullptr}};
      if (d.terminationReason) {
        if (auto accepted = acceptedTerminationReason(*d.terminationReason)) p["termination_reason"] = *accepted;
      }
      if (d.exceptionReason) {
        p["objc_exception_name"] = d.exceptionReason->exceptionName;
        p["objc_exception_class"] = d.exceptionReason->className;
      }
      sink_("crash_report", std::move(p));
    }
    for (const HangDiagnostic& d : payload.hangDiagnostics) {
      sink_("hang_report", {{"diagnostic_app_version", d.applicationVersion},
                            {"call_stack_tree", callStackText(d.callStackTree)},
                            {"hang_seconds", seconds(d.hangDuration)}});
    }
    for (const CpuExceptionDiagnostic& d : payload.cpuExceptionDiagnostics) {
      sink_("cpu_exception", {{"diagnostic_app_version", d.applicationVersion},
                              {"call_stack_tree", callStackText(d.callStackTree)},
                              {"total_cpu_seconds", seconds(d.totalCPUTime)},
                              {"total_sampled_seconds", seconds(d.totalSampledTime)}});
    }
    for (const DiskWriteExceptionDiagnostic& d : payload.diskWriteExceptionDiagnostics) {
      // Decimal megabytes: 2,500,000 bytes give 2.5.
      sink_("disk_write_exception", {{"diagnostic_app_version", d.applicationVersion},
                                     {"call_stack_tree", callStackText(d.callStackTree)},
                                     {"total_writes_mb", static_cast<double>(d.totalWritesCaused) / 1e6}});
    }
  }
}

}  // namespace zelto
