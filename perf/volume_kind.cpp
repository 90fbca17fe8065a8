/*
 * Finds the kind of volume behind a path, from the cache when it can. `classify` looks up the
 * absolute path and then its folder; on two misses it climbs to the nearest existing ancestor,
 * reads that volume's facts and has `decide` turn them into a kind. The cache's lock is held only
 * inside its own calls, not during file-system reads.
 */
#include "perf/volume_kind.h"

#include <system_error>

#include "photo/mount_info.h"

namespace zelto {

namespace {

// Indexed by the `Case` value, so the order must follow the enumeration.
constexpr std::array<std::string_view, 4> rawValues = {"internal", "external", "network", "unknown"};

// "/a/b" → "/a", "/a" → "/", "/" → "/".
std::string parentPath(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An error counts as not existing, so the search moves up a level instead of throwing.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::optional<VolumeFacts> mountTableFacts(const std::string& path) {
  MountTable table = MountTable::current();
  const Mount* mount = table.mountHolding(path);
  if (!mount) return std::nullopt;
  return VolumeFacts::of(*mount);
}

}  // namespace

VolumeFacts VolumeFacts::of(const Mount& mount) {
  if (mount.isNetwork()) return {false, false, std::nullopt};
  bool removable = mount.isRemovable();
  return {true, !removable, removable};
}

std::string_view VolumeKind::rawValue() const { return rawValues[static_cast<std::size_t>(case_)]; }

std::optional<VolumeKind> VolumeKind::fromRawValue(std::string_view raw) {
  for (Case c : allCases) {
    if (rawValues[static_cast<std::size_t>(c)] == raw) return VolumeKind(c);
  }
  return std::nullopt;
}

VolumeKind VolumeKind::decide(const VolumeFacts& facts) {
  // An unknown fact equals neither true nor false and falls through: local with the rest unknown
  // gives `external`, all unknown gives `unknown`.
  if (facts.isLocal == false) return network;
  if (facts.isInternal == true && facts.isRemovable != true) return internalDisk;
  if (facts.isLocal == true) return external;
  return unknown;
}

VolumeKind VolumeKind::classify(const std::filesystem::path& location) {
  return classify(location, mountTableFacts, OSAllocatorLockedCache::shared());
}

VolumeKind VolumeKind::classify(const std::filesystem::path& location, const VolumeFactsReader& facts,
                                OSAllocatorLockedCache& cache) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(location, ec);
  std::string path = standardizedPath((ec ? location : absolute).string());
  std::string parent = parentPath(path);
  if (auto hit = cache.lookup(path)) return *hit;
  if (auto hit = cache.lookup(parent)) return *hit;

  std::string examined = path;
  // With only "/mnt/nas" present, "/mnt/nas/new/a.cr2" climbs two levels to it. The size check
  // stops at "/" or at an empty path.
  while (!exists(examined) && examined.size() > 1 && examined != parentPath(examined)) {
    examined = parentPath(examined);
  }
  std::optional<VolumeFacts> read = facts(examined);
  std::filesystem::file_status status = std::filesystem::status(examined, ec);
  if (!read || ec) return unknown;

  VolumeKind kind = decide(*read);
  cache.store(path, kind);
  // The folder shares the answer only for an existing non-directory. A directory may be a mount
  // point, whose parent lies on another volume, and a missing path was judged by an ancestor.
  if (examined == path && !std::filesystem::is_directory(status)) cache.store(parent, kind);
  return kind;
}

std::string VolumeKind::routeTag(const std::filesystem::path& source,
                                 const std::filesystem::path& destination) {
  std::string tag(classify(source).rawValue());
  tag += '>';
  tag += classify(destination).rawValue();
  return tag;
}

OSAllocatorLockedCache& OSAllocatorLockedCache::shared() {
  static OSAllocatorLockedCache* cache = new OSAllocatorLockedCache;  // lives for the process
  return *cache;
}

std::optional<VolumeKind> OSAllocatorLockedCache::lookup(const std::string& path) const {
  std::lock_guard guard(lock_);
  auto it = storage_.find(path);
  if (it == storage_.end()) return std::nullopt;
  return it->second;
}

void OSAllocatorLockedCache::store(const std::string& path, VolumeKind kind) {
  std::lock_guard guard(lock_);
  // Checked before the insert, so the map never exceeds 512 entries, though replacing a known path
  // when full also empties it.
  if (storage_.size() >= capacity) storage_.clear();
  storage_.insert_or_assign(path, kind);
}

std::size_t OSAllocatorLockedCache::size() const {
  std::lock_guard guard(lock_);
  return storage_.size();
}

}  // namespace zelto
