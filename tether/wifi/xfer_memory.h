// tether/wifi/xfer_memory.h: what the Wi-Fi backend remembers per camera
// about getting photos off it.
//
// `XferStrategy` names the five ways of getting a photo or its facts (in
// the default order of attempts), `WirelessCaptureTarget` where a photo
// taken from the tether window is stored. `XferMemory` is the method that
// last worked, the capture target with which downloads last worked, the
// targets with which the camera denied them, and when it was written.
// `XferMemoryStore` keeps it under "tether.ptpip.xfer." + camera id as
//   {"strategy":"partialObjectEx","deniedTargets":["card"],"updated":787000000.5}
// ("deniedTargets" always written; the others left out when unset; dates
// as seconds since 2001-01-01 UTC), and the user's capture-target choice
// under "tether.ptpip.captureTarget." + camera id as its raw value.
// Anything stored that does not read (wrong types, unknown raw values, no
// "deniedTargets") loads as the empty memory and stays stored until the
// next save replaces it; a missing or unknown choice reads as automatic.
//
// Example:
//   XferMemoryStore store{defaults};
//   XferMemory m = store.load("ptpip:svc:Z 8");
//   m.strategy = XferStrategy::partialObjectEx;
//   store.save(m, "ptpip:svc:Z 8");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/dates.h"
#include "platform/defaults/user_defaults.h"
#include "tether/ptp/ptp_operations.h"

namespace zelto {

enum class XferStrategy { objectInfo, partialObjectEx, partialObject, getObject, queue };

const std::vector<WirelessCaptureTarget>& allCaptureTargets();
const std::vector<XferStrategy>& allStrategies();
std::string rawValue(WirelessCaptureTarget t);
std::string rawValue(XferStrategy s);
/// Exact, case-sensitive match of the raw value.
std::optional<WirelessCaptureTarget> captureTargetNamed(std::string_view raw);
std::optional<XferStrategy> strategyNamed(std::string_view raw);
std::string title(WirelessCaptureTarget t);
std::string displayName(XferStrategy s);
/// The operation code the camera must list for the method.
std::uint16_t operationCode(XferStrategy s);

struct XferMemory {
  std::optional<XferStrategy> strategy;
  std::optional<WirelessCaptureTarget> target;
  std::vector<WirelessCaptureTarget> deniedTargets;
  std::optional<TimePoint> updated;
  bool operator==(const XferMemory&) const = default;

  Json json() const;
  /// nullopt when `j` is no memory this version can read.
  static std::optional<XferMemory> decode(const Json& j);
};

struct XferMemoryStore {
  UserDefaults& defaults;

  static std::string memoryKey(const std::string& camera) { return "tether.ptpip.xfer." + camera; }
  static std::string targetKey(const std::string& camera) { return "tether.ptpip.captureTarget." + camera; }

  XferMemory load(const std::string& camera) const;
  void save(const XferMemory& memory, const std::string& camera) const;
  /// Removes the memory; the capture-target choice stays.
  void forget(const std::string& camera) const;
  WirelessCaptureTarget captureTarget(const std::string& camera) const;
  void setCaptureTarget(WirelessCaptureTarget target, const std::string& camera) const;
};

}  // namespace zelto
