// platform/core/memory_limit.h: the memory this process may use.
//
// A process may use the machine's physical memory unless the control group
// it runs in holds it to less: a container, a systemd slice or scope
// (`systemd-run -p MemoryMax=1.5G`). The kernel then reclaims and, past the
// limit, kills the group's largest process, however much of the machine is
// free. The group's limit is the tightest of its own and of every group
// above it, read from the cgroup v2 hierarchy (memory.max and memory.high)
// and the v1 memory controller's (memory.limit_in_bytes), whichever the
// kernel mounts; the group is found from /proc/self/cgroup. A limit that
// cannot be read ("max", a missing or garbled file) holds nothing.
//
// Every memory budget of the program scales with this one reading, never
// with the machine's memory alone. Inside a limit the budgets shrink to the
// share they take of physical memory, counted of what the limit leaves once
// the program's own working set (Qt, the GL driver, the photo being shown)
// is set aside: the caches together then stay well within the limit.
//
// Example:
//   const MemoryLimit& m = MemoryLimit::process();
//   cache.setBudget(m.budget(physicalFormula(m.physicalBytes), 10));
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zelto {

/// The control group whose limit holds the process: its folder, the
/// version of its hierarchy and the limit.
struct MemoryGroup {
  std::filesystem::path folder;
  int version = 2;  // 1: the v1 memory controller
  std::uint64_t limitBytes = 0;

  /// The memory the group uses now, less the file cache the kernel drops
  /// before it would kill (inactive file pages); nullopt when unreadable.
  std::optional<std::uint64_t> usedBytes() const;
};

struct MemoryLimit {
  /// The memory set aside for the program's own working set before caches
  /// take their share of a group's limit.
  static constexpr std::uint64_t kWorkingSetRoom = std::uint64_t{640} << 20;

  std::uint64_t physicalBytes = 0;  // 0: unknown
  /// The group holding the process below physical memory, when there is one.
  std::optional<MemoryGroup> group;
  /// The PSI file of the process's own group (v2 memory.pressure), else the
  /// machine's; empty when neither is there.
  std::string pressureFile;

  /// The smaller of physical memory and the group's limit.
  std::uint64_t usableBytes() const;
  /// What caches may share: usable memory, less the working-set room inside
  /// a group's limit (at least a quarter of the limit).
  std::uint64_t cacheBytes() const;
  /// A cache's budget: `onPhysical` (its formula of physical memory), held
  /// inside a group's limit to a 1/`share` of cacheBytes().
  std::int64_t budget(std::int64_t onPhysical, std::uint64_t share) const;

  /// Reads the files under `root` ("/": /proc/self/cgroup, /sys/fs/cgroup,
  /// /proc/pressure), with `physicalBytes` as the machine's memory.
  static MemoryLimit read(const std::filesystem::path& root, std::uint64_t physicalBytes);
  /// The machine's physical memory in bytes; 0 when unknown.
  static std::uint64_t physicalMemory();
  /// This process's, read once.
  static const MemoryLimit& process();
};

}  // namespace zelto
