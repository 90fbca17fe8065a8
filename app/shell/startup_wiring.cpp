/*
 * Finds the folder to import among the arguments and works out how long ago the kernel started
 * this process. The functions share no state: the seconds secondsSinceProcessStart() returns have
 * the form recordFirstFrame() takes, which drops values out of range.
 */
#include "app/shell/startup_wiring.h"

#include <time.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "perf/perf.h"

namespace zelto {

std::optional<std::filesystem::path> firstFolderArgument(
    const std::vector<std::string>& arguments,
    const std::function<bool(const std::filesystem::path&)>& isDirectory) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a.empty() || a.front() == '-') continue;
    if (isDirectory(a)) return std::filesystem::path(a);
  }
  return std::nullopt;
}

std::optional<double> secondsSinceProcessStart() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name (field 2) may hold spaces and parentheses: fields are
  // counted from the last ')'. Field 22 is the start in clock ticks since boot.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // The text after the last ')' starts at field 3, so twenty reads leave field 22 in `field`.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  long hz = ::sysconf(_SC_CLK_TCK);
  timespec now{};
  // Field 22 counts time spent suspended, as CLOCK_BOOTTIME does; CLOCK_MONOTONIC would fall short
  // after a sleep.
  if (hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  long long ticks = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  // At 100 ticks a second, 250000 ticks is 2500 s after boot; at 2503.2 s the result is 3.2.
  double started = static_cast<double>(ticks) / static_cast<double>(hz);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 - started;
}

void recordFirstFrame(double seconds) {
  // NaN fails both comparisons and is not recorded.
  if (seconds >= 0 && seconds <= 120) Perf::recordDuration("launch.first-frame", std::nullopt, seconds);
}

}  // namespace zelto
