// telemetry/device_context.h: the running build and machine, as telemetry sees them.
//
// No host name, serial number, user name or path is part of it. The
// facts that cannot change while the process runs and are costly to read
// are `HardwareFacts`, read once per process by `HardwareFacts::shared`:
//   chip              the first "model name" of /proc/cpuinfo ("unknown"
//                     without one; an empty name stays empty)
//   model             /sys/devices/virtual/dmi/id/product_name ("unknown")
//   performanceCores  the processors listed in /sys/devices/cpu_core/cpus on
//                     hybrid processors, else every logical processor
//   gpu               the default graphics device's name; absent when no
//                     device can be made
// The operating system version is VERSION_ID of /etc/os-release padded to
// three numbers ("12" gives "12.0.0"; "0.0.0" without one); on Debian the
// point release of /etc/debian_version when it is of that major release
// ("12.11" gives "12.11.0"). Readers take a
// root folder so tests can use fixture trees.
//
// Example:
//   DeviceContext c = DeviceContext::current(BundleInfo::main(), "stable");
//   JSONObject p = c.properties();   // "app_version", "chip", "ram_gb", ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "telemetry/bundle_info.h"
#include "telemetry/json_value.h"

namespace zelto {

struct HardwareFacts {
  std::string chip = "unknown";
  std::string model = "unknown";
  std::int64_t performanceCores = 0;
  std::optional<std::string> gpu;
  bool operator==(const HardwareFacts&) const = default;

  /// Reads the facts under `root` ("/" on a live system); `logicalCores` is
  /// the fallback of the performance-core count; `gpuName` gives the
  /// graphics device's name or nullopt.
  static HardwareFacts read(const std::filesystem::path& root, std::int64_t logicalCores,
                            const std::function<std::optional<std::string>()>& gpuName);
  /// This machine's facts, read on first use (thread-safe) and then kept.
  /// The first call makes a graphics device: never call it on the GUI thread.
  static const HardwareFacts& shared();
};

/// The machine's memory and processors, from sysconf.
struct MachineCounts {
  std::uint64_t physicalMemoryBytes = 0;
  std::int64_t logicalCores = 0;  // every configured processor, online or not
  static MachineCounts current();
};

/// VERSION_ID of `root`/etc/os-release as "major.minor.patch", on Debian
/// the point release of `root`/etc/debian_version when it has one.
std::string readOSVersion(const std::filesystem::path& root);

struct DeviceContext {
  std::string appVersion = "dev";
  std::string build = "0";
  std::string channel;
  bool isDebugBuild = false;
  std::string osVersion;
  std::string chip;
  std::string model;
  std::int64_t ramGB = 0;
  std::int64_t cpuCores = 0;
  std::int64_t performanceCores = 0;
  std::optional<std::string> gpu;
  bool operator==(const DeviceContext&) const = default;

  /// The context of this process for `bundle` and `channel`.
  static DeviceContext current(const BundleInfo& bundle, std::string channel);
  /// The same from given parts (tests, fixtures).
  static DeviceContext make(const BundleInfo& bundle, std::string channel, std::string osVersion,
                            const HardwareFacts& facts, const MachineCounts& counts);

  /// "app_version", "build", "channel", "debug_build", "os_version", "chip",
  /// "hw_model", "ram_gb", "cpu_cores", "performance_cores", and "gpu" only
  /// when known.
  JSONObject properties() const;
  /// "app_version", "build", "channel", "os_version".
  JSONObject versionProperties() const;
};

/// Memory in GiB, rounded to the nearest whole number, halves away from zero.
std::int64_t roundedGiB(std::uint64_t bytes);

/// The four version properties straight from `bundle` and the operating
/// system, without hardware facts (cheap: the OS version is read once).
JSONObject bundleVersionProperties(const BundleInfo& bundle, const std::string& channel);

}  // namespace zelto
