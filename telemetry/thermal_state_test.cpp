// telemetry/thermal_state_test.cpp: the thermal state over a fake sysfs tree.
#include "telemetry/thermal_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

/// One thermal zone: its temperature and trip points (type → m°C).
void writeThermalZone(const std::filesystem::path& root, int n, const std::string& temp,
                      const std::vector<std::pair<std::string, long>>& trips, const char* mode = nullptr) {
  // Trip points are numbered by their position in `trips`, which gives the gapless sequence from 0
  // that the reader's scan needs.
  const std::filesystem::path zone = root / ("thermal_zone" + std::to_string(n));
  std::filesystem::create_directories(zone);
  // The temporary stream closes at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(zone / "temp") << temp << "\n";
  for (std::size_t i = 0; i < trips.size(); ++i) {
    std::ofstream(zone / ("trip_point_" + std::to_string(i) + "_type")) << trips[i].first << "\n";
    std::ofstream(zone / ("trip_point_" + std::to_string(i) + "_temp")) << trips[i].second << "\n";
  }
  // Without a mode no file is written, which the reader takes as switched on.
  if (mode) std::ofstream(zone / "mode") << mode << "\n";
}

const std::vector<std::pair<std::string, long>> kLaptopTrips = {
    {"active", 60000}, {"passive", 85000}, {"hot", 95000}, {"critical", 105000}};

TEST(ThermalState, HottestZoneAgainstItsTripPoints) {
  struct Case {
    const char* temp;
    ThermalState state;
  };
  // 60000 and 85000 sit exactly on a trip point, which pins that reaching it is enough. 96000
  // passes hot but not critical at 105000, yet has the same state as 110000.
  for (const Case c : {Case{"45000", ThermalState::nominal}, Case{"60000", ThermalState::fair},
                       Case{"85000", ThermalState::serious}, Case{"96000", ThermalState::critical},
                       Case{"110000", ThermalState::critical}, Case{"n/a", ThermalState::nominal}}) {
    SCOPED_TRACE(c.temp);
    TempDir root;
    writeThermalZone(root.path(), 0, "30000", kLaptopTrips);  // a cool zone beside it
    writeThermalZone(root.path(), 1, c.temp, kLaptopTrips);
    EXPECT_EQ(readThermalState(root.path()), c.state);
  }
}

TEST(ThermalState, SwitchedOffZonesAndMachinesWithoutZonesAreNominal) {
  TempDir root;
  EXPECT_EQ(readThermalState(root.path()), ThermalState::nominal);
  // A missing root takes another path than an empty one: opening it fails, and the error is
  // swallowed.
  EXPECT_EQ(readThermalState(root.path() / "missing"), ThermalState::nominal);
  // 99000 is above the hot point at 95000, so this zone would be critical if its mode were
  // ignored.
  writeThermalZone(root.path(), 0, "99000", kLaptopTrips, "disabled");
  // Any positive temperature is above 0, so without the check for a positive trip point this zone
  // would be serious.
  writeThermalZone(root.path(), 1, "99000", {{"passive", 0}});  // a trip point at 0 is unset
  std::filesystem::create_directories(root.path() / "cooling_device0");
  EXPECT_EQ(readThermalState(root.path()), ThermalState::nominal);
  EXPECT_EQ(thermalCounterName(ThermalState::nominal), std::nullopt);
  EXPECT_EQ(thermalCounterName(ThermalState::serious), "thermal.serious");
}

}  // namespace
}  // namespace zelto
