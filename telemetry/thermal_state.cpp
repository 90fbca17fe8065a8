/*
 * Walks the zone directories under a root, rates each by the trip points its temperature has
 * reached, and keeps the worst rating. The zone files go through two small readers that turn a
 * missing or malformed file into an empty optional, which ends as nominal rather than as an error.
 * Taking the maximum relies on ThermalState declaring its enumerators from coolest to hottest.
 */
#include "telemetry/thermal_state.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

namespace zelto {

namespace {

std::optional<std::string> thermalFileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  // An empty file fails here too, while a blank first line yields an empty string.
  if (!in || !std::getline(in, text)) return std::nullopt;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<long long> thermalFileNumber(const std::filesystem::path& file) {
  const auto text = thermalFileText(file);
  if (!text) return std::nullopt;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be one number that fits: "45000" passes, "n/a" and "45000 C" do not.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

ThermalState stateOfTrip(std::string_view type) {
  if (type == "active") return ThermalState::fair;
  if (type == "passive") return ThermalState::serious;
  if (type == "hot" || type == "critical") return ThermalState::critical;
  return ThermalState::nominal;
}

ThermalState zoneState(const std::filesystem::path& zone) {
  // A zone without a "mode" file compares unequal here and so counts as switched on.
  if (thermalFileText(zone / "mode") == "disabled") return ThermalState::nominal;
  const auto temp = thermalFileNumber(zone / "temp");
  if (!temp) return ThermalState::nominal;
  ThermalState state = ThermalState::nominal;
  // Trip points are expected to be numbered from 0 without gaps; the first index lacking a
  // readable file ends the scan.
  for (int n = 0;; ++n) {
    const std::string prefix = "trip_point_" + std::to_string(n) + "_";
    const auto tripTemp = thermalFileNumber(zone / (prefix + "temp"));
    const auto tripType = thermalFileText(zone / (prefix + "type"));
    if (!tripTemp || !tripType) break;
    // The points may come in any order, since the worst one reached wins: 96000 against active
    // 60000, passive 85000 and hot 95000 gives critical.
    if (*tripTemp > 0 && *temp >= *tripTemp) state = std::max(state, stateOfTrip(*tripType));
  }
  return state;
}

}  // namespace

std::string_view toString(ThermalState state) {
  switch (state) {
    case ThermalState::nominal: return "nominal";
    case ThermalState::fair: return "fair";
    case ThermalState::serious: return "serious";
    case ThermalState::critical: return "critical";
  }
  return "nominal";
}

std::optional<std::string_view> thermalCounterName(ThermalState state) {
  switch (state) {
    case ThermalState::fair: return "thermal.fair";
    case ThermalState::serious: return "thermal.serious";
    case ThermalState::critical: return "thermal.critical";
    case ThermalState::nominal: break;
  }
  return std::nullopt;
}

ThermalState readThermalState(const std::filesystem::path& root) {
  ThermalState state = ThermalState::nominal;
  std::error_code ec;
  // With the error code, a root that cannot be opened yields an end iterator instead of an
  // exception, so the result stays nominal.
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    if (entry.path().filename().string().rfind("thermal_zone", 0) != 0) continue;
    state = std::max(state, zoneState(entry.path()));
  }
  return state;
}

}  // namespace zelto
