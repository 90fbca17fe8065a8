// telemetry/device_context.cpp
#include "telemetry/device_context.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/core/memory_limit.h"
#include "platform/core/unicode.h"
#include "platform/gpu/device.h"

namespace zelto {
namespace {

// Gathers the facts about the build and the machine that telemetry reports, from small system text
// files, processor and memory counts, the bundle and the graphics device. The low-level readers
// return nullopt when a source is missing or unreadable, and their callers then keep a fallback.
// `DeviceContext::current` joins the parts through `make`, and the property methods turn the
// result into JSON. Hardware facts and the system version sit in function-local statics, so they
// are read once per process; memory and processor counts are asked for again on each `current`.
std::optional<std::string> readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string firstLine(std::string text) {
  const auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return repairedUTF8(text);
}

// Takes the text after the first colon, less one leading space, so a name that itself holds a
// colon stays whole. The search ends at the first usable entry, since the file repeats the name
// for each processor.
std::optional<std::string> cpuModelName(const std::filesystem::path& root) {
  const auto text = readText(root / "proc/cpuinfo");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("model name")) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return repairedUTF8(value);
  }
  return std::nullopt;
}

// A kernel cpu list such as "0-7,16,18-19": the number of processors named.
std::optional<std::int64_t> cpuListCount(const std::string& list) {
  std::int64_t count = 0;
  std::istringstream parts(list);
  std::string part;
  while (std::getline(parts, part, ',')) {
    part = trimmedWhitespace(part);
    if (part.empty()) continue;
    long first = 0;
    long last = 0;
    const auto dash = part.find('-');
    try {
      first = std::stol(part.substr(0, dash));
      last = dash == std::string::npos ? first : std::stol(part.substr(dash + 1));
    } catch (const std::exception&) {
      // One unreadable part rejects the whole list, as a reversed range does below; a partial
      // count would look like a real one.
      return std::nullopt;
    }
    if (last < first) return std::nullopt;
    // Both ends are included: "0-7,16,18-19" adds 8, 1 and 2, which makes 11.
    count += last - first + 1;
  }
  // An empty list counts as unknown, so the caller keeps its fallback instead of reporting 0
  // cores.
  if (count == 0) return std::nullopt;
  return count;
}

// A null device and a thrown std::exception both end as nullopt, so a machine without usable
// graphics still gets its other facts.
std::optional<std::string> defaultGpuName() {
  try {
    auto device = Device::createDefault();
    return device ? std::optional<std::string>(device->name()) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const std::string& systemOSVersion() {
  static const std::string version = readOSVersion("/");
  return version;
}

}  // namespace

HardwareFacts HardwareFacts::read(const std::filesystem::path& root, std::int64_t logicalCores,
                                  const std::function<std::optional<std::string>()>& gpuName) {
  HardwareFacts facts;
  if (auto chip = cpuModelName(root)) facts.chip = *chip;
  if (auto model = readText(root / "sys/devices/virtual/dmi/id/product_name")) {
    facts.model = trimmedWhitespace(firstLine(*model));
  }
  // The fallback is set first and replaced only by a list that parses: with 24 logical processors
  // and "0-15" listed, the result is 16.
  facts.performanceCores = logicalCores;
  if (auto list = readText(root / "sys/devices/cpu_core/cpus")) {
    if (auto n = cpuListCount(firstLine(*list))) facts.performanceCores = *n;
  }
  if (gpuName) facts.gpu = gpuName();
  return facts;
}

const HardwareFacts& HardwareFacts::shared() {
  static const HardwareFacts facts = read("/", MachineCounts::current().logicalCores, defaultGpuName);
  return facts;
}

MachineCounts MachineCounts::current() {
  const long cores = sysconf(_SC_NPROCESSORS_CONF);
  MachineCounts out;
  out.physicalMemoryBytes = MemoryLimit::physicalMemory();  // the device's, whatever a group allows
  // sysconf returns -1 on failure; the count is then 1, so it is never zero or negative.
  out.logicalCores = cores > 0 ? cores : 1;
  return out;
}

namespace {

// The numbers of a dotted version text, three of them, missing ones 0; a
// part ends at its first character that is not a digit.
std::array<std::int64_t, 3> versionNumbers(const std::string& text) {
  std::array<std::int64_t, 3> numbers = {0, 0, 0};
  std::istringstream parts(text);
  std::string part;
  for (int i = 0; i < 3 && std::getline(parts, part, '.'); ++i) {
    std::int64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      n = n * 10 + (c - '0');
      // Stopping past 10^9 keeps the next multiplication far from overflow, however many digits
      // the part has.
      if (n > 1'000'000'000) break;
    }
    numbers[static_cast<std::size_t>(i)] = n;
  }
  return numbers;
}

// The point release Debian keeps in /etc/debian_version ("12.11"); none
// when the file holds a codename ("trixie/sid") or another major release.
std::optional<std::array<std::int64_t, 3>> pointRelease(const std::filesystem::path& root, std::int64_t major) {
  auto text = readText(root / "etc/debian_version");
  if (!text) return std::nullopt;
  const std::string line = firstLine(*text);
  if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
  const auto numbers = versionNumbers(line);
  // A major of 0 means os-release gave no usable version, so any numeric release is accepted.
  // Otherwise the majors must agree: 12 with "13.1" yields nullopt and the os-release numbers
  // stay.
  if (major != 0 && numbers[0] != major) return std::nullopt;
  return numbers;
}

}  // namespace

std::string readOSVersion(const std::filesystem::path& root) {
  std::string id, distribution;
  if (auto text = readText(root / "etc/os-release")) {
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
      // The match is on the line's start including "=", so "ID_LIKE=" is not taken for "ID=". The
      // lengths 3 and 11 below are those of the two prefixes and must change with them.
      const bool isVersion = line.starts_with("VERSION_ID="), isID = line.starts_with("ID=");
      if (!isVersion && !isID) continue;
      std::string value = line.substr(isID ? 3 : 11);
      std::erase(value, '"');
      std::erase(value, '\'');
      (isID ? distribution : id) = value;
    }
  }
  // Each part passes through an integer, so leading zeros are lost: "22.04" becomes "22.4.0".
  auto numbers = versionNumbers(id);
  if (distribution == "debian") {
    if (auto point = pointRelease(root, numbers[0])) numbers = *point;
  }
  return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

std::int64_t roundedGiB(std::uint64_t bytes) {
  // Scaling by 2^-30 is exact in a double, so only the final rounding matters: 16,500,000,000
  // bytes are about 15.37 GiB and give 15.
  return static_cast<std::int64_t>(std::round(static_cast<double>(bytes) * std::ldexp(1.0, -30)));
}

DeviceContext DeviceContext::make(const BundleInfo& bundle, std::string channel, std::string osVersion,
                                  const HardwareFacts& facts, const MachineCounts& counts) {
  DeviceContext c;
  c.appVersion = bundle.text("CFBundleShortVersionString").value_or("dev");
  c.build = bundle.text("CFBundleVersion").value_or("0");
  c.channel = std::move(channel);
#ifdef NDEBUG
  c.isDebugBuild = false;
#else
  c.isDebugBuild = true;
#endif
  c.osVersion = std::move(osVersion);
  c.chip = facts.chip;
  c.model = facts.model;
  c.ramGB = roundedGiB(counts.physicalMemoryBytes);
  c.cpuCores = counts.logicalCores;
  c.performanceCores = facts.performanceCores;
  c.gpu = facts.gpu;
  return c;
}

DeviceContext DeviceContext::current(const BundleInfo& bundle, std::string channel) {
  return make(bundle, std::move(channel), systemOSVersion(), HardwareFacts::shared(), MachineCounts::current());
}

JSONObject DeviceContext::properties() const {
  JSONObject p{{"app_version", appVersion}, {"build", build},         {"channel", channel},
               {"debug_build", isDebugBuild}, {"os_version", osVersion}, {"chip", chip},
               {"hw_model", model},          {"ram_gb", ramGB},        {"cpu_cores", cpuCores},
               {"performance_cores", performanceCores}};
  // An unknown device leaves the key out altogether; it is not sent as null.
  if (gpu) p.emplace("gpu", *gpu);
  return p;
}

JSONObject DeviceContext::versionProperties() const {
  return {{"app_version", appVersion}, {"build", build}, {"channel", channel}, {"os_version", osVersion}};
}

// Does not touch `HardwareFacts::shared`, so no graphics device is made. The "dev" and "0"
// defaults must stay equal to those in `make`, or one build would report two versions.
JSONObject bundleVersionProperties(const BundleInfo& bundle, const std::string& channel) {
  return {{"app_version", bundle.text("CFBundleShortVersionString").value_or("dev")},
          {"build", bundle.text("CFBundleVersion").value_or("0")},
          {"channel", channel},
          {"os_version", systemOSVersion()}};
}

}  // namespace zelto
