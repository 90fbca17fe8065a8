// telemetry/telemetry_batches.cpp: what the service puts on the wire and shows the user.
//
// Batch body (sorted keys at every level):
//   {"api_key": project key (only in the body that is sent),
//    "batch": [{"distinct_id": install id, "event": name,
//               "properties": device properties, then the event's own,
//                             then "$lib" "zelto", "$lib_version",
//                             "$process_person_profile" false,
//                             "$geoip_disable" true,
//               "timestamp": "2024-05-01T09:30:12.345Z",
//               "uuid": lower-case event id}, …]}
// Sent bodies are compact; the data sheet's pending text is pretty and
// never holds the key. Metric statistics are rounded to three decimals,
// halves away from zero.
#include <cmath>

#include "platform/core/uuid.h"
#include "platform/core/unicode.h"
#include "telemetry/telemetry_service.h"

namespace zelto {
namespace {

constexpr const char* offText = "Telemetry is off. Nothing is recorded for upload and nothing is sent.";
constexpr const char* nothingText = "Nothing is waiting to be sent.";

double threeDecimals(double v) { return std::round(v * 1000) / 1000; }

std::int64_t wholeSeconds(TimePoint::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();  // toward zero
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace

JSONValue TelemetryService::metricProperties(const MetricSummary& m) {
  JSONArray buckets(m.buckets.begin(), m.buckets.end());
  JSONObject p{{"name", m.name},
               {"unit", m.unit},
               {"count", m.count},
               {"mean", threeDecimals(m.mean)},
               {"p50", threeDecimals(m.p50)},
               {"p95", threeDecimals(m.p95)},
               {"p99", threeDecimals(m.p99)},
               {"min", threeDecimals(m.min)},
               {"max", threeDecimals(m.max)},
               {"over_budget", m.overBudget},
               {"buckets", std::move(buckets)}};
  if (m.tag) p.emplace("tag", *m.tag);
  if (m.budget) p.emplace("budget", threeDecimals(*m.budget));
  return p;
}

JSONObject TelemetryService::perfSummaryProperties(const PerfSnapshot& snapshot, bool final) const {
  TimePoint sessionStart;
  {
    std::lock_guard lock(mutex_);
    sessionStart = state_.sessionStart;
  }
  JSONObject counters;
  for (const auto& [name, value] : snapshot.counters) counters.emplace(name, value);
  JSONArray metrics;
  metrics.reserve(snapshot.metrics.size());
  for (const MetricSummary& m : snapshot.metrics) metrics.push_back(metricProperties(m));
  return {{"final", final},
          {"window_seconds", wholeSeconds(snapshot.endedAt - snapshot.startedAt)},
          {"session_seconds", wholeSeconds(snapshot.endedAt - sessionStart)},
          {"counters", std::move(counters)},
          {"metrics", std::move(metrics)}};
}

JSONValue TelemetryService::batchEntry(const TelemetryEvent& event, const JSONObject& deviceProperties,
                                       const std::string& installID) {
  JSONObject properties = deviceProperties;
  for (const auto& [key, value] : event.properties) properties.insert_or_assign(key, value);
  properties.insert_or_assign("$lib", "zelto");
  const auto version = deviceProperties.find("app_version");
  properties.insert_or_assign("$lib_version", version != deviceProperties.end() ? version->second : JSONValue("dev"));
  properties.insert_or_assign("$process_person_profile", false);
  properties.insert_or_assign("$geoip_disable", true);
  return JSONObject{{"event", event.name},
                    {"distinct_id", installID},
                    {"uuid", lowerCase(event.id)},
                    {"timestamp", formatISO8601(event.timestamp, true)},
                    {"properties", std::move(properties)}};
}

std::string TelemetryService::makeBatchBody(const std::vector<TelemetryEvent>& events,
                                            const std::optional<TelemetryConfig>& config,
                                            const std::string& installID, bool includeKey) const {
  const JSONObject device = contextProvider_().properties();
  Json batch = Json::array();
  for (const TelemetryEvent& e : events) batch.push_back(toJson(batchEntry(e, device, installID)));
  Json body{{"batch", std::move(batch)}};
  if (includeKey && config) {
    body["api_key"] = config->apiKey;
    return dumpJSON(body);
  }
  return pretty(body);
}

std::string TelemetryService::pendingText() const {
  const auto id = isEnabled() ? store_.installID() : std::nullopt;
  if (!id) return offText;
  std::vector<TelemetryEvent> events = queue_->snapshot();
  const PerfSnapshot snapshot = recorder_->snapshot(false);
  if (!snapshot.isEmpty()) {
    events.push_back({newUUIDString(), "perf_summary", perfSummaryProperties(snapshot, false), now_()});
  }
  if (events.empty()) return nothingText;
  try {
    return repairedUTF8(makeBatchBody(events, config_, *id, false));
  } catch (const std::exception&) {
    return nothingText;
  }
}

std::optional<std::string> TelemetryService::lastSentText() const {
  if (!isEnabled()) return std::nullopt;
  std::optional<std::string> body;
  {
    std::lock_guard lock(mutex_);
    body = state_.lastSent;
  }
  if (!body) return std::nullopt;
  try {
    Json j = parseJSON(*body);
    if (!j.is_object()) return std::nullopt;
    j.erase("api_key");
    return repairedUTF8(pretty(j));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zelto
