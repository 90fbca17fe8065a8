/*
 * Turns transfer strategies and capture targets into their stored names, titles and operation
 * codes through two constant tables, and keeps a camera's memory in the user defaults as JSON.
 * Saving goes through `json`, loading through `decode`, which looks names up in the same tables,
 * so what is written can be read back. Unreadable values become defaults on loading instead of
 * errors, and nothing is rewritten by a read.
 */
#include "tether/wifi/xfer_memory.h"

#include "tether/ptp/ptp.h"
#include "tether/wifi/reference_date.h"

namespace zelto {

namespace {

struct StrategyRow {
  XferStrategy strategy;
  const char* raw;
  const char* display;
  std::uint16_t op;
};

// Rows must stand in the order of the enum, because `row` uses the enum value as index: `queue` is
// 4 and so takes the fifth row. A new strategy needs its row at the same position, and also an
// entry in `allStrategies`.
constexpr StrategyRow strategyRows[] = {
    {XferStrategy::objectInfo, "objectInfo", "GetObjectInfo", PTP::Op::getObjectInfo},
    {XferStrategy::partialObjectEx, "partialObjectEx", "GetPartialObjectEx (0x9431)", PTP::Op::nikonGetPartialObjectEx},
    {XferStrategy::partialObject, "partialObject", "GetPartialObject (0x101B)", PTP::Op::getPartialObject},
    {XferStrategy::getObject, "getObject", "GetObject (0x1009)", PTP::Op::getObject},
    {XferStrategy::queue, "queue", "upload queue (0x9010)", PTP::Op::nikonAdvancedTransfer},
};

struct TargetRow {
  WirelessCaptureTarget target;
  const char* raw;
  const char* title;
};

// The same index rule holds here, with `allCaptureTargets` as the matching list.
constexpr TargetRow targetRows[] = {
    {WirelessCaptureTarget::automatic, "automatic", "Automatic"},
    {WirelessCaptureTarget::card, "card", "Camera card"},
    {WirelessCaptureTarget::memory, "memory", "Camera memory"},
};

const StrategyRow& row(XferStrategy s) { return strategyRows[static_cast<int>(s)]; }
const TargetRow& row(WirelessCaptureTarget t) { return targetRows[static_cast<int>(t)]; }

/// The optional string member `key` read with `named`; false when present but unreadable.
template <class T, class Named>
bool readRaw(const Json& j, const char* key, std::optional<T>& out, Named named) {
  // An absent member is fine and leaves `out` unset. A present one must be a string that `named`
  // knows: "Card" as a target gives nullopt and so false.
  const auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_string()) return false;
  out = named(it->template get<std::string>());
  return out.has_value();
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<WirelessCaptureTarget>& allCaptureTargets() {
  static const std::vector<WirelessCaptureTarget> all{WirelessCaptureTarget::automatic, WirelessCaptureTarget::card,
                                                      WirelessCaptureTarget::memory};
  return all;
}

const std::vector<XferStrategy>& allStrategies() {
  static const std::vector<XferStrategy> all{XferStrategy::objectInfo, XferStrategy::partialObjectEx,
                                             XferStrategy::partialObject, XferStrategy::getObject,
                                             XferStrategy::queue};
  return all;
}

std::string rawValue(WirelessCaptureTarget t) { return row(t).raw; }
std::string rawValue(XferStrategy s) { return row(s).raw; }
std::string title(WirelessCaptureTarget t) { return row(t).title; }
std::string displayName(XferStrategy s) { return row(s).display; }
std::uint16_t operationCode(XferStrategy s) { return row(s).op; }

// Compares the characters, not the pointers, and ends in nullopt when no row matches.
std::optional<WirelessCaptureTarget> captureTargetNamed(std::string_view raw) {
  for (const auto& r : targetRows)
    if (raw == r.raw) return r.target;
  return std::nullopt;
}

std::optional<XferStrategy> strategyNamed(std::string_view raw) {
  for (const auto& r : strategyRows)
    if (raw == r.raw) return r.strategy;
  return std::nullopt;
}

Json XferMemory::json() const {
  Json j = Json::object();
  if (strategy) j["strategy"] = rawValue(*strategy);
  if (target) j["target"] = rawValue(*target);
  // Written even when empty, as `[]`, because `decode` rejects an object without it.
  Json denied = Json::array();
  for (auto t : deniedTargets) denied.push_back(rawValue(t));
  j["deniedTargets"] = std::move(denied);
  if (updated) j["updated"] = referenceSeconds(*updated);
  return j;
}

// All or nothing: one unreadable member rejects the whole memory, so a caller never gets a
// half-filled one. Members with other names are ignored.
std::optional<XferMemory> XferMemory::decode(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  XferMemory m;
  if (!readRaw(j, "strategy", m.strategy, strategyNamed)) return std::nullopt;
  if (!readRaw(j, "target", m.target, captureTargetNamed)) return std::nullopt;
  const auto denied = j.find("deniedTargets");
  if (denied == j.end() || !denied->is_array()) return std::nullopt;
  // An unknown target such as "sd" is not skipped, it fails the decode. Order and duplicates are
  // kept.
  for (const auto& d : *denied) {
    const auto t = d.is_string() ? captureTargetNamed(d.get<std::string>()) : std::nullopt;
    if (!t) return std::nullopt;
    m.deniedTargets.push_back(*t);
  }
  if (const auto u = j.find("updated"); u != j.end()) {
    if (!u->is_number()) return std::nullopt;
    m.updated = fromReferenceSeconds(u->get<double>());
  }
  return m;
}

// A camera with no memory and one whose memory can't be read look the same to the caller.
XferMemory XferMemoryStore::load(const std::string& camera) const {
  const auto stored = defaults.value(memoryKey(camera));
  if (!stored) return {};
  return XferMemory::decode(*stored).value_or(XferMemory{});
}

void XferMemoryStore::save(const XferMemory& memory, const std::string& camera) const {
  try {
    defaults.set(memoryKey(camera), memory.json());
  } catch (const std::exception&) {  // a write that fails leaves the old value
  }
}

void XferMemoryStore::forget(const std::string& camera) const { defaults.remove(memoryKey(camera)); }

// Absent, non-string and unknown values all end as automatic, so callers need no error path.
WirelessCaptureTarget XferMemoryStore::captureTarget(const std::string& camera) const {
  const auto stored = defaults.value(targetKey(camera));
  if (!stored || !stored->is_string()) return WirelessCaptureTarget::automatic;
  return captureTargetNamed(stored->get<std::string>()).value_or(WirelessCaptureTarget::automatic);
}

void XferMemoryStore::setCaptureTarget(WirelessCaptureTarget target, const std::string& camera) const {
  try {
    defaults.set(targetKey(camera), rawValue(target));
  } catch (const std::exception&) {
  }
}

}  // namespace zelto
