#include "platform/core/memory_limit.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// A stand-in for / : /proc/self/cgroup and the files under /sys/fs/cgroup.
struct Tree {
  TempDir dir;
  void cgroup(std::string_view lines) { writeTestFile(dir.path() / "proc/self/cgroup", lines); }
  void file(const std::string& path, std::string_view text) { writeTestFile(dir.path() / "sys/fs/cgroup" / path, text); }
  MemoryLimit read(std::uint64_t physical = 16 * GiB) const { return MemoryLimit::read(dir.path(), physical); }
  std::filesystem::path at(const std::string& path) const { return dir.path() / "sys/fs/cgroup" / path; }
};

// A v2 hierarchy mounted at /sys/fs/cgroup with the process in a/b/c.
void unified(Tree& t, const std::string& a, const std::string& b, const std::string& c) {
  t.cgroup("0::/a/b/c\n");
  t.file("cgroup.controllers", "cpu memory\n");
  t.file("a/memory.max", a);
  t.file("a/b/memory.max", b);
  t.file("a/b/c/memory.max", c);
}

TEST(MemoryLimit, UnifiedHierarchyTakesTheTightestLevel) {
  struct Case {
    const char* a;
    const char* b;
    const char* c;
    std::optional<std::uint64_t> limit;
    const char* where;
  };
  for (const Case& k : {
           Case{"max\n", "max\n", "1610612736\n", 1610612736, "a/b/c"},  // the process's own group
           Case{"2147483648\n", "max\n", "max\n", 2 * GiB, "a"},          // a slice above it
           Case{"4294967296\n", "1073741824\n", "3221225472\n", GiB, "a/b"},
           Case{"max\n", "max\n", "max\n", std::nullopt, ""},
           Case{"32000000000\n", "max\n", "max\n", std::nullopt, ""},     // above physical memory: no hold
           Case{"lots\n", "-5\n", "12x\n", std::nullopt, ""},              // garbage holds nothing
           Case{"", "1073741824 1\n", "\n", std::nullopt, ""},
       }) {
    Tree t;
    unified(t, k.a, k.b, k.c);
    const MemoryLimit m = t.read();
    ASSERT_EQ(m.group.has_value(), k.limit.has_value()) << k.a << k.b << k.c;
    if (!k.limit) {
      EXPECT_EQ(m.usableBytes(), 16 * GiB);
      continue;
    }
    EXPECT_EQ(m.group->limitBytes, *k.limit) << k.where;
    EXPECT_EQ(m.group->folder, t.at(k.where));
    EXPECT_EQ(m.group->version, 2);
    EXPECT_EQ(m.usableBytes(), *k.limit);
  }
}

TEST(MemoryLimit, UnifiedHighIsAHoldToo) {
  Tree t;
  unified(t, "max\n", "max\n", "2147483648\n");
  t.file("a/b/memory.high", "1073741824\n");
  const MemoryLimit m = t.read();
  ASSERT_TRUE(m.group);
  EXPECT_EQ(m.group->limitBytes, GiB);
}

TEST(MemoryLimit, MemoryControllerOfVersionOne) {
  Tree t;
  // A hybrid machine: the memory controller in v1, the v2 tree beside it
  // without one.
  t.cgroup("9:name=systemd:/\n5:devices:/\n4:cpuacct,memory:/box/job\n0::/\n");
  t.file("unified/cgroup.controllers", "");
  t.file("unified/memory.pressure", "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
  t.file("memory/memory.limit_in_bytes", "9223372036854771712\n");  // none
  t.file("memory/box/memory.limit_in_bytes", "9223372036854771712\n");
  t.file("memory/box/job/memory.limit_in_bytes", "1610612736\n");
  const MemoryLimit m = t.read();
  ASSERT_TRUE(m.group);
  EXPECT_EQ(m.group->limitBytes, 1610612736u);
  EXPECT_EQ(m.group->version, 1);
  EXPECT_EQ(m.group->folder, t.at("memory/box/job"));
  // Pressure is read in the process's own v2 group.
  EXPECT_EQ(m.pressureFile, t.at("unified/memory.pressure").string());
}

TEST(MemoryLimit, ContainerMountingItsOwnGroupAsTheTop) {
  // The host's path names no folder of the container's mount: the top is
  // the container's group.
  Tree t;
  t.cgroup("4:memory:/docker/0123abc\n");
  t.file("memory/memory.limit_in_bytes", "2147483648\n");
  ASSERT_TRUE(t.read().group);
  EXPECT_EQ(t.read().group->limitBytes, 2 * GiB);
  EXPECT_EQ(t.read().group->folder, t.at("memory"));
}

TEST(MemoryLimit, NoGroupFilesMeansPhysicalMemory) {
  for (const char* lines : {"", "garbage without colons\n", "0::relative/path\n", "0::/../../x\n"}) {
    Tree t;
    if (*lines) t.cgroup(lines);
    const MemoryLimit m = t.read(8 * GiB);
    EXPECT_FALSE(m.group) << lines;
    EXPECT_EQ(m.usableBytes(), 8 * GiB);
    EXPECT_EQ(m.cacheBytes(), 8 * GiB);
    EXPECT_EQ(m.budget(123, 5), 123);
    EXPECT_EQ(m.pressureFile, "");
  }
}

TEST(MemoryLimit, PressureOfTheOwnGroupElseTheMachine) {
  Tree t;
  unified(t, "max\n", "max\n", "max\n");
  writeTestFile(t.dir.path() / "proc/pressure/memory", "some avg10=0.00\n");
  EXPECT_EQ(t.read().pressureFile, (t.dir.path() / "proc/pressure/memory").string());
  t.file("a/b/c/memory.pressure", "some avg10=0.00\n");
  EXPECT_EQ(t.read().pressureFile, t.at("a/b/c/memory.pressure").string());
}

TEST(MemoryLimit, UsedMemoryLeavesOutTheDroppableFileCache) {
  Tree t;
  unified(t, "max\n", "max\n", "1610612736\n");
  t.file("a/b/c/memory.current", "1000000000\n");
  t.file("a/b/c/memory.stat", "anon 600000000\nfile 400000000\ninactive_file 300000000\nactive_file 100000000\n");
  const MemoryLimit m = t.read();
  ASSERT_TRUE(m.group);
  EXPECT_EQ(m.group->usedBytes(), 700000000u);
  t.file("a/b/c/memory.current", "max\n");
  EXPECT_EQ(m.group->usedBytes(), std::nullopt);

  Tree v1;
  v1.cgroup("4:memory:/job\n");
  v1.file("memory/memory.limit_in_bytes", "9223372036854771712\n");
  v1.file("memory/job/memory.limit_in_bytes", "1073741824\n");
  v1.file("memory/job/memory.usage_in_bytes", "900000000\n");
  v1.file("memory/job/memory.stat", "inactive_file 1\ntotal_inactive_file 100000000\n");
  ASSERT_TRUE(v1.read().group);
  EXPECT_EQ(v1.read().group->usedBytes(), 800000000u);
}

TEST(MemoryLimit, BudgetsInsideALimitLeaveRoomForTheWorkingSet) {
  MemoryLimit m;
  m.physicalBytes = 23 * GiB;
  m.group = MemoryGroup{"/g", 2, 1536 * MiB};
  EXPECT_EQ(m.usableBytes(), 1536 * MiB);
  EXPECT_EQ(m.cacheBytes(), 1536 * MiB - MemoryLimit::kWorkingSetRoom);
  // A fifth of physical memory would be 3 GiB here; inside the limit it is
  // a fifth of what the working set leaves.
  EXPECT_EQ(m.budget(3 * GiB, 5), static_cast<std::int64_t>((1536 * MiB - MemoryLimit::kWorkingSetRoom) / 5));
  EXPECT_EQ(m.budget(10, 5), 10);  // a budget already smaller stays
  // A limit smaller than the room still leaves caches a quarter of it.
  m.group->limitBytes = 512 * MiB;
  EXPECT_EQ(m.cacheBytes(), 128 * MiB);
}

}  // namespace
}  // namespace zelto
