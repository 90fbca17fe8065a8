// telemetry/diagnostics_export.cpp
#include "telemetry/diagnostics_export.h"

#include <chrono>

namespace zelto {
namespace {

// Builds, writes and reads back the diagnostics file. `makeReport` copies the device context and
// the recorder's current window into a plain `Report`, `encode` turns that into indented JSON, and
// `decode` rebuilds a `Report` from such bytes. Dates are floored to whole seconds on writing, so
// a report with fractions of a second does not compare equal after a round trip.
std::string wholeSeconds(TimePoint t) { return formatISO8601(std::chrono::floor<std::chrono::seconds>(t)); }

// Text that is present but does not parse as a date is reported as wrongType under the same key,
// so callers of `decode` have one error type to handle.
TimePoint requireDate(const Json& j, std::string_view key) {
  const std::string text = requireString(j, key);
  const auto date = parseISO8601(text);
  if (!date) throw JsonError(JsonError::Case::wrongType, std::string(key), "\"" + std::string(key) + "\" is not a date");
  return *date;
}

}  // namespace

DiagnosticsExport::Report DiagnosticsExport::makeReport(PerfRecorder& recorder, const DeviceContext& context) {
  Report r;
  r.generatedAt = std::chrono::system_clock::now();
  r.note = noteText;
  r.appVersion = context.appVersion;
  r.build = context.build;
  r.channel = context.channel;
  r.osVersion = context.osVersion;
  r.chip = context.chip;
  r.hwModel = context.model;
  r.ramGB = context.ramGB;
  r.cpuCores = context.cpuCores;
  r.performanceCores = context.performanceCores;
  r.gpu = context.gpu;
  // The false argument leaves the recorder's window running, so saving a file does not take
  // measurements away from its other readers.
  r.performance = recorder.snapshot(false);
  r.slowOperations = recorder.slowOperations();
  return r;
}

std::string DiagnosticsExport::encode(const Report& r) {
  // The recorder's own JSON forms refuse non-finite numbers; only their
  // dates are rewritten here to whole seconds.
  Json performance = r.performance;
  // Overwrites the date the conversion above has already stored under this key; the other members
  // stay as converted.
  performance["startedAt"] = wholeSeconds(r.performance.startedAt);
  performance["endedAt"] = wholeSeconds(r.performance.endedAt);
  Json slow = Json::array();
  for (const SlowOperation& s : r.slowOperations) {
    Json entry = s;
    entry["at"] = wholeSeconds(s.at);
    slow.push_back(std::move(entry));
  }
  Json j{{"generatedAt", wholeSeconds(r.generatedAt)},
         {"note", r.note},
         {"appVersion", r.appVersion},
         {"build", r.build},
         {"channel", r.channel},
         {"osVersion", r.osVersion},
         {"chip", r.chip},
         {"hwModel", r.hwModel},
         {"ramGB", r.ramGB},
         {"cpuCores", r.cpuCores},
         {"performanceCores", r.performanceCores},
         {"performance", std::move(performance)},
         {"slowOperations", std::move(slow)}};
  if (r.gpu) j["gpu"] = *r.gpu;
  // Invalid UTF-8 in a string is written as U+FFFD; with the library's default handler, dump would
  // throw and no file could be made.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string DiagnosticsExport::encode(PerfRecorder& recorder, const DeviceContext& context) {
  return encode(makeReport(recorder, context));
}

DiagnosticsExport::Report DiagnosticsExport::decode(std::string_view bytes) {
  const Json j = parseJSON(bytes);
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "The diagnostics file is not an object");
  Report r;
  r.generatedAt = requireDate(j, "generatedAt");
  r.note = requireString(j, "note");
  r.appVersion = requireString(j, "appVersion");
  r.build = requireString(j, "build");
  r.channel = requireString(j, "channel");
  r.osVersion = requireString(j, "osVersion");
  r.chip = requireString(j, "chip");
  r.hwModel = requireString(j, "hwModel");
  r.ramGB = requireInt(j, "ramGB");
  r.cpuCores = requireInt(j, "cpuCores");
  r.performanceCores = requireInt(j, "performanceCores");
  // The one optional key: `encode` omits it for an unknown device, and its absence leaves nullopt
  // here.
  if (auto gpu = readMember(j, "gpu")) r.gpu = readString(j, "gpu", "");
  r.performance = requireMember(j, "performance").get<PerfSnapshot>();
  r.slowOperations = requireMember(j, "slowOperations").get<std::vector<SlowOperation>>();
  return r;
}

// The name is only as fine as a minute, so two files made within the same minute get the same
// name.
std::string DiagnosticsExport::fileName(TimePoint date) {
  return "Zelto-diagnostics-" + formatDate(date, "yyyy-MM-dd-HHmm") + ".json";
}

}  // namespace zelto
