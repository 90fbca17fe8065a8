// telemetry/thermal_state.h: how hot the machine runs, from the kernel's
// thermal zones.
//
// Each "<root>/thermal_zone*/" holds the zone's temperature ("temp", in
// millidegrees Celsius) and its trip points ("trip_point_<n>_temp" and
// "trip_point_<n>_type"), where the kernel starts to cool: "active" (fans),
// "passive" (the processor is slowed down), "hot" and "critical" (the
// machine is about to shut down). A zone whose temperature has reached a
// trip point is in that point's state:
//
//   below every trip point   nominal
//   active                   fair
//   passive                  serious
//   hot or critical          critical
//
// The machine's state is the hottest zone's. A zone that is switched off
// ("mode" "disabled"), or whose temperature cannot be read, counts as
// nominal, as does a machine without thermal zones.
//
// Example:
//   ThermalState s = readThermalState();   // "/sys/class/thermal"
//   if (s == ThermalState::serious) ...
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelto {

enum class ThermalState { nominal, fair, serious, critical };

std::string_view toString(ThermalState state);

/// The performance counter a change to `state` counts: "thermal.fair",
/// "thermal.serious", "thermal.critical"; nothing for nominal.
std::optional<std::string_view> thermalCounterName(ThermalState state);

ThermalState readThermalState(const std::filesystem::path& root = "/sys/class/thermal");

}  // namespace zelto
