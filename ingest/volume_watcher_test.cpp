#include "ingest/volume_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ingest/testing/recorded_mount_table.h"
#include "platform/fs/mount_change_waiter.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kRoot = "1 0 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

VolumeInfo readOne(const std::string& line, bool removable) {
  RecordedMountTable table;
  table.set({{line, removable}});
  SystemVolumeProvider provider(table.factory());
  auto volumes = provider.mountedVolumes();
  EXPECT_EQ(volumes.size(), 1u);
  return volumes.empty() ? VolumeInfo{} : volumes[0];
}

TEST(VolumeInfoTest, FactsComeFromTheMountTableAndTheCardItself) {
  TempDir dir;
  fs::path card = dir.path() / "EOS DIGITAL";
  fs::create_directories(card / "dcim/100CANON");
  VolumeInfo v = readOne(mountLine(30, "8:17", card, "vfat"), true);
  EXPECT_EQ(v.url, card) << "escaped spaces are decoded";
  EXPECT_EQ(v.name, "EOS DIGITAL");
  EXPECT_TRUE(v.isRemovable && v.isEjectable);
  EXPECT_FALSE(v.isInternal || v.isRoot || v.isNetwork || v.isTimeMachine);
  EXPECT_TRUE(v.isLocal);
  EXPECT_EQ(v.dcimURL, card / "dcim") << "the folder's name as written on the card";
  EXPECT_TRUE(v.totalBytes && *v.totalBytes > 0);
  EXPECT_TRUE(v.availableBytes.has_value());
  EXPECT_TRUE(v.looksLikeCameraCard());
  EXPECT_EQ(v.key(), v.uuid ? *v.uuid : card.string());

  fs::path share = dir.path() / "share";
  fs::create_directories(share);
  VolumeInfo n = readOne(mountLine(31, "0:50", share, "nfs4", "nas:/photos"), false);
  EXPECT_TRUE(n.isNetwork);
  EXPECT_FALSE(n.isLocal);
  EXPECT_TRUE(n.isInternal) << "a share reports neither removable nor ejectable";
  EXPECT_FALSE(n.dcimURL);
}

TEST(VolumeInfoTest, CameraFolderAndBackupVolumeTests) {
  TempDir dir;
  fs::create_directories(dir.path() / "a");
  writeTestFile(dir.path() / "a/DCIM", "a file, not a folder");
  EXPECT_FALSE(findDCIMFolder(dir.path() / "a"));
  EXPECT_FALSE(findDCIMFolder(dir.path() / "missing"));
  fs::create_directories(dir.path() / "b/DciM");
  EXPECT_EQ(findDCIMFolder(dir.path() / "b"), dir.path() / "b/DciM");

  fs::create_directories(dir.path() / "Time Machine Backups");
  fs::create_directories(dir.path() / "time machine backups");
  fs::create_directories(dir.path() / "disk/Backups.backupdb");
  EXPECT_TRUE(isTimeMachineVolume(dir.path() / "Time Machine Backups"));
  EXPECT_FALSE(isTimeMachineVolume(dir.path() / "time machine backups"));
  EXPECT_TRUE(isTimeMachineVolume(dir.path() / "disk"));
}

TEST(VolumeWatcherTest, QualifyingRules) {
  VolumeWatcher any(nullptr, false), dcim(nullptr, true);
  VolumeInfo v;
  v.dcimURL = "/media/CARD/DCIM";
  struct Case {
    bool removable, ejectable, internal, root, hasDCIM, qualifies, qualifiesWithDCIM;
  } cases[] = {
      {true, false, false, false, true, true, true},
      {false, true, true, false, false, true, false},
      {false, false, false, false, true, true, true},   // external, neither removable nor ejectable
      {false, false, true, false, true, false, false},  // internal data disk
      {true, true, false, true, true, false, false},    // the root never
  };
  for (const auto& c : cases) {
    v.isRemovable = c.removable;
    v.isEjectable = c.ejectable;
    v.isInternal = c.internal;
    v.isRoot = c.root;
    v.dcimURL = c.hasDCIM ? std::optional<fs::path>("/x/DCIM") : std::nullopt;
    EXPECT_EQ(any.qualifies(v), c.qualifies);
    EXPECT_EQ(dcim.qualifies(v), c.qualifiesWithDCIM);
  }
}

TEST(VolumeWatcherTest, MountsAndUnmountsArriveAsEventsWithTheFactsReadWhileMounted) {
  TempDir dir;
  for (const char* name : {"b-card", "A card", "c-card", "nodcim"}) {
    fs::create_directories(dir.path() / name);
    if (std::string(name) != "nodcim") fs::create_directories(dir.path() / name / "DCIM");
  }
  RecordedMountTable table;
  auto line = [&](int id, const char* name) {
    return RecordedMountTable::Line{mountLine(id, "8:" + std::to_string(id), dir.path() / name, "vfat"), true};
  };
  table.set({{kRoot, false}, line(20, "b-card"), line(21, "A card")});
  auto provider = std::make_shared<SystemVolumeProvider>(table.factory());
  VolumeWatcher watcher(provider, true);
  auto current = watcher.currentVolumes();
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0].name, "A card");
  EXPECT_EQ(current[1].name, "b-card");

  auto events = watcher.events();
  table.set({{kRoot, false}, line(20, "b-card"), line(21, "A card"), line(22, "c-card"), line(23, "nodcim")});
  auto e = events->next(2000ms);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, VolumeEvent::Kind::mounted);
  EXPECT_EQ(e->volume.url, dir.path() / "c-card");
  EXPECT_FALSE(events->next(100ms)) << "a card without DCIM is not reported";

  // The card already mounted at the start is told when it goes, with its
  // facts from the start although its folder is gone now.
  fs::remove_all(dir.path() / "b-card");
  table.set({{kRoot, false}, line(21, "A card"), line(22, "c-card")});
  e = events->next(2000ms);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, VolumeEvent::Kind::unmounted);
  EXPECT_EQ(e->volume.url, current[1].url);  // free space on the shared /tmp moves meanwhile
  EXPECT_EQ(e->volume.dcimURL, dir.path() / "b-card/DCIM");
  EXPECT_FALSE(events->next(100ms)) << "nodcim was never remembered";
  events->close();
  EXPECT_FALSE(events->next(10ms));
}

// A mount table whose interrupt gives the watcher's thread a moment to read
// the table again: a thread that goes on after it was woken to stop shows.
struct ReadsAfterInterrupt final : MountTableSource {
  std::mutex m;
  std::condition_variable changed;
  bool interrupted = false;
  int reads = 0;
  MountTable read() override {
    std::lock_guard g(m);
    if (interrupted) ++reads;
    changed.notify_all();
    return {};
  }
  void waitForChange(std::chrono::milliseconds timeout) override {
    std::unique_lock l(m);
    changed.wait_for(l, timeout, [&] { return interrupted; });
  }
  void interrupt() override {
    std::unique_lock l(m);
    interrupted = true;
    changed.notify_all();
    changed.wait_for(l, 300ms, [&] { return reads > 0; });
  }
};

TEST(VolumeWatcherTest, ClosingTheEventsStopsTheThreadAtOnce) {
  auto* source = new ReadsAfterInterrupt;
  SystemVolumeProvider provider([source] { return std::unique_ptr<MountTableSource>(source); });
  auto events = provider.events();
  events->close();
  EXPECT_EQ(source->reads, 0) << "the thread read the table again and waited once more before it stopped";
}

// Runs `body` in a child process with a private mount namespace, so that
// mounts made meanwhile by other programs (or other tests) do not reach it;
// returns its exit status, or 77 where no such namespace can be made (then
// the body runs in the test's own process and sees the machine's table).
int inPrivateMountNamespace(const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return 77;
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(MountChangeWaiterTest, TimesOutWithoutAChangeAndWakesWhenInterrupted) {
  auto check = [] {
    MountChangeWaiter waiter;
    if (!waiter.isOpen()) return 1;
    // A change may still come (a namespace being set up or torn down
    // elsewhere on a busy machine): each is taken as it comes, and the
    // waiter must time out within a few quiet spells of 20 ms.
    bool timedOut = false;
    for (int spell = 0; spell < 20 && !timedOut; ++spell)
      timedOut = waiter.wait(20ms) == MountChangeWaiter::Result::timedOut;
    if (!timedOut) return 2;
    waiter.interrupt();
    return waiter.wait(5000ms) == MountChangeWaiter::Result::interrupted ? 0 : 3;
  };
  int status = inPrivateMountNamespace(check);
  if (status == 77) status = check();
  EXPECT_EQ(status, 0) << "1: not open, 2: no time-out without a change, 3: not woken by the interrupt";
}

// A real mount in a private mount namespace (root only): the kernel's
// signal wakes the waiter and the table read afterwards holds the mount.
TEST(MountChangeWaiterTest, ARealMountInAPrivateNamespaceWakesTheWaiter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  int status = inPrivateMountNamespace([&] {
    MountChangeWaiter waiter;
    if (waiter.wait(0ms) == MountChangeWaiter::Result::changed) waiter.wait(0ms);
    if (mount("card", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    if (waiter.wait(2000ms) != MountChangeWaiter::Result::changed) return 1;
    if (!MountTable::current().mountAt(dir.path().string())) return 2;
    umount(dir.path().c_str());
    return waiter.wait(2000ms) == MountChangeWaiter::Result::changed ? 0 : 3;
  });
  if (status == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zelto
