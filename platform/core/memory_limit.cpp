/*
 * Finds the memory limit that binds the process by matching the group paths in /proc/self/cgroup
 * to the mounted hierarchies and reading the limit files at each level from the mount down. read()
 * passes one optional group through tightest() for v2 and then v1, so the smallest limit of both
 * survives. The size functions build on that result: budget() divides cacheBytes(), which starts
 * from usableBytes(). A file that is missing or does not parse becomes nullopt and adds no limit.
 * process() keeps its first reading, while usedBytes() opens the group's files again on each call.
 */
#include "platform/core/memory_limit.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace zelto {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> readSmall(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // One read of at most 4096 bytes; gcount() then trims the buffer to what arrived, so an empty
  // file gives an empty string and not nullopt.
  text.resize(4096);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// A file that holds one byte count and an end of line; "max" or anything
// else is no count.
std::optional<std::uint64_t> countIn(const fs::path& file) {
  auto text = readSmall(file);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  std::uint64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [at, ec] = std::from_chars(text->data(), end, value);
  // from_chars takes no sign for an unsigned value and stops at the first non-digit, so "-5" and
  // "max" fail through `ec`, "12x" through `at != end`, and a number beyond 64 bits through `ec`.
  if (text->empty() || ec != std::errc() || at != end) return std::nullopt;
  return value;
}

// The value of `key` in a memory.stat file ("key value" lines).
std::optional<std::uint64_t> statField(const fs::path& file, std::string_view key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // The size test comes first so that line[key.size()] exists. The space after the key keeps a
    // longer field name with the same beginning from matching.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ' ') continue;
    std::uint64_t value = 0;
    const char* begin = line.data() + key.size() + 1;
    const char* end = line.data() + line.size();
    const auto [at, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc() && at == end) return value;
  }
  return std::nullopt;
}

struct GroupPaths {
  std::optional<std::string> unified;  // the v2 hierarchy's path of the process
  std::optional<std::string> memory;   // the v1 memory controller's
};

// /proc/self/cgroup: "ID:CONTROLLERS:PATH" lines; v2 is "0::PATH".
GroupPaths groupPathsOf(const std::string& text) {
  GroupPaths paths;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find(':');
    // A missing first colon is passed on as npos, since npos + 1 would wrap to 0 and restart the
    // search. Colons after the second stay part of the path.
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path.empty() || path.front() != '/') continue;
    if (id == "0" && controllers.empty()) {
      paths.unified = std::move(path);
      continue;
    }
    // Several v1 controllers can share a line: "4:cpuacct,memory:/box/job" sets memory to
    // "/box/job".
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "memory") paths.memory = path;
    }
  }
  return paths;
}

// The folders from the hierarchy's top at `mount` down to the group at
// `path`. A path the mount does not hold (a container that mounts its own
// group as the top, named by the host's path) is the top alone.
std::vector<fs::path> levelsOf(const fs::path& mount, const std::string& path) {
  std::vector<fs::path> levels{mount};
  fs::path at = mount;
  // relative_path() drops the leading slash; appending an absolute part would replace `at` instead
  // of extending it. "/a/b" yields the mount, mount/a and mount/a/b, and "/" the mount alone.
  for (const auto& part : fs::path(path).relative_path()) {
    if (part.empty()) continue;
    // A dot part could lead out of the mount, so the whole path is given up.
    if (part == "." || part == "..") return {mount};
    at /= part;
    levels.push_back(at);
  }
  std::error_code ec;
  if (!fs::is_directory(levels.back(), ec)) return {mount};
  return levels;
}

std::optional<fs::path> mountWith(std::initializer_list<fs::path> candidates, const char* marker) {
  std::error_code ec;
  for (const auto& c : candidates) {
    if (fs::exists(c / marker, ec)) return c;
  }
  return std::nullopt;
}

// The tightest limit of `levels`, with the folder that sets it.
void tightest(const std::vector<fs::path>& levels, int version, std::initializer_list<const char*> files,
              std::optional<MemoryGroup>& best) {
  for (const auto& level : levels) {
    for (const char* file : files) {
      const auto limit = countIn(level / file);
      // The strict comparison lets the first of equal limits stay: the higher folder, and v2
      // before v1, as `best` carries over between calls.
      if (limit && (!best || *limit < best->limitBytes)) best = MemoryGroup{level, version, *limit};
    }
  }
}

}  // namespace

std::optional<std::uint64_t> MemoryGroup::usedBytes() const {
  const auto used = countIn(folder / (version == 2 ? "memory.current" : "memory.usage_in_bytes"));
  if (!used) return std::nullopt;
  const auto stat = folder / "memory.stat";
  // In v1 the "total_" field also counts the groups below, as the usage figure does under
  // hierarchical accounting; the plain field is the fallback.
  auto cache = version == 2 ? statField(stat, "inactive_file") : statField(stat, "total_inactive_file");
  if (!cache && version == 1) cache = statField(stat, "inactive_file");
  // The two files are read at different moments, so the cache may exceed the usage; min() keeps
  // the unsigned difference from wrapping.
  return *used - std::min(*used, cache.value_or(0));
}

std::uint64_t MemoryLimit::usableBytes() const {
  if (!group) return physicalBytes;
  // Zero means unknown and must not win the minimum.
  return physicalBytes ? std::min(physicalBytes, group->limitBytes) : group->limitBytes;
}

std::uint64_t MemoryLimit::cacheBytes() const {
  const std::uint64_t usable = usableBytes();
  if (!group) return usable;
  // With 1536 MiB usable, 896 MiB are left and exceed the quarter of 384; with 512 MiB nothing is
  // left and the quarter, 128 MiB, applies.
  const std::uint64_t left = usable > kWorkingSetRoom ? usable - kWorkingSetRoom : 0;
  return std::max(left, usable / 4);
}

std::int64_t MemoryLimit::budget(std::int64_t onPhysical, std::uint64_t share) const {
  if (!group || share == 0) return onPhysical;
  // Capped before the cast so that a huge quotient cannot turn negative.
  const auto held = static_cast<std::int64_t>(std::min<std::uint64_t>(cacheBytes() / share, INT64_MAX));
  return std::min(onPhysical, held);
}

MemoryLimit MemoryLimit::read(const fs::path& root, std::uint64_t physicalBytes) {
  MemoryLimit m;
  m.physicalBytes = physicalBytes;
  const GroupPaths paths = groupPathsOf(readSmall(root / "proc/self/cgroup").value_or(""));
  const fs::path top = root / "sys/fs/cgroup";
  std::optional<fs::path> ownUnified;
  if (paths.unified) {
    if (const auto mount = mountWith({top, top / "unified"}, "cgroup.controllers")) {
      const auto levels = levelsOf(*mount, *paths.unified);
      tightest(levels, 2, {"memory.max", "memory.high"}, m.group);
      // Kept even when no level sets a limit, because the pressure file is looked up in the
      // process's own group, not in the one that limits it.
      ownUnified = levels.back();
    }
  }
  if (paths.memory) {
    if (const auto mount = mountWith({top / "memory"}, "memory.limit_in_bytes")) {
      tightest(levelsOf(*mount, *paths.memory), 1, {"memory.limit_in_bytes"}, m.group);
    }
  }
  // Must follow both hierarchies. v1 writes "no limit" as a huge number, which is dropped here;
  // with physical memory unknown, such a number stays.
  if (m.group && physicalBytes && m.group->limitBytes >= physicalBytes) m.group.reset();
  std::error_code ec;
  if (ownUnified && fs::exists(*ownUnified / "memory.pressure", ec)) {
    m.pressureFile = (*ownUnified / "memory.pressure").string();
  } else if (fs::exists(root / "proc/pressure/memory", ec)) {
    m.pressureFile = (root / "proc/pressure/memory").string();
  }
  return m;
}

std::uint64_t MemoryLimit::physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  // sysconf() returns -1 on failure.
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

const MemoryLimit& MemoryLimit::process() {
  // Initialised on the first call, once even across threads; later changes to the limit are not
  // seen.
  static const MemoryLimit limit = read("/", physicalMemory());
  return limit;
}

}  // namespace zelto
