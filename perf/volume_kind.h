// perf/volume_kind.h: what kind of volume holds a file, for rate-metric tags.
//
// The import, indexing, export and archive engines tag their rate metrics
// with the kind of volume they read from and write to ("internal>network"
// for a copy from the start-up disk to a share), so the recorder keeps one
// distribution per route.
//
// A location is classified by its nearest existing ancestor (a destination
// about to be written is classified by its folder) from three facts of the
// volume holding it, each true, false or unknown:
//   not local                              → network
//   internal and not known to be removable → internal
//   otherwise local                        → external
//   otherwise                              → unknown
// On this desktop the facts come from the mount table (photo/mount_info.h):
// a network file system is not local; a mount that is removable (under
// /media, /run/media or /mnt, or on a removable or USB block device) is
// local, removable and not internal; every other mount is local and
// internal. Facts that cannot be read give `unknown`, which is not cached.
//
// Results are cached per path, and for a file also under its folder, so
// the other files of one folder cost one locked map lookup. The cache is
// emptied whole when it reaches 512 entries: cheaper than tracking use,
// and a copy run touches few folders. Callable from any thread; two
// threads classifying one new path both read the facts and store the same.
//
// Example:
//   VolumeKind::routeTag("/home/ann/Pictures/a.cr2", "/mnt/nas/photos")  // "internal>network"
//   VolumeKind::fromRawValue("external") == VolumeKind::external
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelto {

struct Mount;

/// Facts of the volume that holds a location; nullopt where not known.
struct VolumeFacts {
  std::optional<bool> isLocal;
  std::optional<bool> isInternal;
  std::optional<bool> isRemovable;
  bool operator==(const VolumeFacts&) const = default;

  /// The facts a mount-table entry gives (see the file comment).
  static VolumeFacts of(const Mount& mount);
};

/// Reads the facts of the volume holding an existing, standardised path;
/// nullopt when they cannot be read.
using VolumeFactsReader = std::function<std::optional<VolumeFacts>(const std::string& path)>;

class OSAllocatorLockedCache;

class VolumeKind {
 public:
  enum Case { internalDisk, external, network, unknown };
  static constexpr std::array<Case, 4> allCases = {internalDisk, external, network, unknown};

  constexpr VolumeKind(Case c) : case_(c) {}  // NOLINT: implicit, as enumeration cases are
  constexpr operator Case() const { return case_; }

  /// "internal", "external", "network" or "unknown".
  std::string_view rawValue() const;
  /// The kind of a raw value; nullopt for any other text.
  static std::optional<VolumeKind> fromRawValue(std::string_view raw);

  /// The kind of the volume holding `location`, which need not exist yet.
  /// Uses the process-wide cache and the current mount table.
  static VolumeKind classify(const std::filesystem::path& location);
  /// The same with the facts and the cache given (tests, other sources).
  static VolumeKind classify(const std::filesystem::path& location, const VolumeFactsReader& facts,
                             OSAllocatorLockedCache& cache);
  /// The source's raw value, ">", and the destination's.
  static std::string routeTag(const std::filesystem::path& source,
                              const std::filesystem::path& destination);

  /// The decision table of the file comment.
  static VolumeKind decide(const VolumeFacts& facts);

 private:
  Case case_;
};

/// The process-wide classification cache: at most 512 paths.
class OSAllocatorLockedCache {
 public:
  static constexpr std::size_t capacity = 512;

  static OSAllocatorLockedCache& shared();

  std::optional<VolumeKind> lookup(const std::string& path) const;
  /// Empties the cache first when it holds `capacity` entries or more.
  void store(const std::string& path, VolumeKind kind);
  std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::string, VolumeKind> storage_;
};

}  // namespace zelto
