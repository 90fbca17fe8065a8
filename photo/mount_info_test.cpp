#include "photo/mount_info.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/unprivileged_run.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// A desktop with an internal disk, a card mounted by udisks (label with a
// space), a USB disk under /run/media, an NFS and a CIFS share, a bind
// mount, and an fstab disk outside the usual folders.
constexpr std::string_view kRecordedTable =
    "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "30 28 259:3 / /home rw,relatime shared:30 - ext4 /dev/nvme0n1p3 rw\n"
    "412 28 8:17 / /media/ann/EOS\\040DIGITAL rw,nosuid,nodev,relatime shared:220 - exfat "
    "/dev/sdb1 rw,uid=1000\n"
    "415 28 8:33 / /run/media/bob/Backup rw,nosuid shared:230 - ext4 /dev/sdc1 rw\n"
    "420 28 0:55 / /mnt/nas rw,relatime shared:240 - nfs4 nas.local:/photos rw,vers=4.2\n"
    "421 28 0:56 / /srv/studio rw,relatime shared:241 - cifs //studio/share rw,vers=3.1.1\n"
    "422 28 259:3 /ann/shared /srv/bind rw,relatime shared:30 - ext4 /dev/nvme0n1p3 rw\n"
    "430 28 8:49 / /data/usb rw,relatime shared:250 - vfat /dev/sdd1 rw\n"
    "garbage line without the separator\n";

MountTable recordedTable() {
  auto mounts = parseMountInfo(kRecordedTable);
  for (Mount& m : mounts) m.removableDevice = m.device == "8:49";  // as sysfs would say
  return MountTable(std::move(mounts));
}

std::string currentUser() {
  passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_name : "root";
}

TEST(MountInfo, ParsesRecordedTable) {
  auto mounts = parseMountInfo(kRecordedTable);
  ASSERT_EQ(mounts.size(), 9u);
  const Mount& card = mounts[3];
  EXPECT_EQ(card.mountID, 412);
  EXPECT_EQ(card.parentID, 28);
  EXPECT_EQ(card.device, "8:17");
  EXPECT_EQ(card.mountPoint, "/media/ann/EOS DIGITAL");
  EXPECT_EQ(card.fsType, "exfat");
  EXPECT_EQ(card.source, "/dev/sdb1");
  EXPECT_EQ(card.superOptions, "rw,uid=1000");
  EXPECT_TRUE(card.isRemovable());
  EXPECT_FALSE(card.isNetwork());
  EXPECT_EQ(mounts[7].root, "/ann/shared");

  struct Kind {
    size_t index;
    bool network, removable;
  };
  for (Kind k : {Kind{1, false, false}, Kind{4, false, true}, Kind{5, true, true},
                 Kind{6, true, false}, Kind{7, false, false}}) {
    SCOPED_TRACE(mounts[k.index].mountPoint);
    EXPECT_EQ(mounts[k.index].isNetwork(), k.network);
    EXPECT_EQ(mounts[k.index].isRemovable(), k.removable);
  }
  // Escapes for tab, newline and backslash too; a line cut short is skipped.
  auto odd = parseMountInfo(
      "1 0 8:1 / /mnt/a\\011b\\012c\\134d rw - ext4 /dev/x rw\n"
      "2 0 8:1 / /mnt/short rw - ext4");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].mountPoint, "/mnt/a\tb\nc\\d");
}

TEST(MountInfo, SkipsLinesWhoseNumbersDoNotFit) {
  // The largest id that fits is kept; one digit more, in either field, skips the line.
  for (const char* line : {"99999999999999999999 0 8:1 / /mnt/a rw - ext4 /dev/x rw",
                           "9223372036854775808 0 8:1 / /mnt/a rw - ext4 /dev/x rw",
                           "1 92233720368547758070 8:1 / /mnt/a rw - ext4 /dev/x rw",
                           "1 000000000000000000000000000000099999999999999999999 8:1 / /mnt/a rw - ext4 /dev/x rw"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(parseMountInfo(line).empty());
  }
  auto kept = parseMountInfo("9223372036854775807 0000000000000000000000000001 8:1 / /mnt/a rw - ext4 /dev/x rw");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].mountID, 9223372036854775807);
  EXPECT_EQ(kept[0].parentID, 1);
}

TEST(MountInfo, VolumeRootOverRecordedTable) {
  MountTable table = recordedTable();
  const std::string user = currentUser();
  struct Case {
    std::string path;
    std::optional<std::string> root;
  };
  const Case cases[] = {
      {"/media/ann/EOS DIGITAL/DCIM/100CANON", "/media/ann/EOS DIGITAL"},
      {"/media/ann/EOS DIGITAL", "/media/ann/EOS DIGITAL"},
      {"/media/ann/EOS DIGITAL/../EOS DIGITAL/x", "/media/ann/EOS DIGITAL"},
      {"/run/media/bob/Backup/2026", "/run/media/bob/Backup"},
      {"/mnt/nas/archive//2025/./x", "/mnt/nas"},
      {"/srv/studio/jobs", "/srv/studio"},   // network share anywhere
      {"/data/usb/DCIM", "/data/usb"},       // removable device anywhere
      {"/home/ann/Pictures", std::nullopt},  // internal disk
      {"/srv/bind/x", std::nullopt},         // bind mount of the internal disk
      {"/", std::nullopt},
      {"relative/path", std::nullopt},
      {"/Media/ann/x", std::nullopt},  // case counts
      // Not mounted now: where the card or share would be.
      {"/mnt/offline/DCIM", "/mnt/offline"},
      {"/run/media/bob/Gone/x", "/run/media/bob/Gone"},
      {"/run/media/bob", std::nullopt},
      {"/media/cdrom/DCIM", "/media/cdrom"},
      {"/media/" + user + "/Gone/DCIM", "/media/" + user + "/Gone"},
      {"/media/" + user, std::nullopt},
      {"/media", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(table.volumeRoot(c.path), c.root);
  }
  // A later mount on the same point hides the earlier one.
  auto stacked = parseMountInfo(
      "1 0 8:1 / /mnt/x rw - ext4 /dev/sda1 rw\n2 1 8:2 / /mnt/x rw - vfat /dev/sdb1 rw\n");
  EXPECT_EQ(MountTable(stacked).mountHolding("/mnt/x/y")->source, "/dev/sdb1");
  EXPECT_EQ(MountTable(stacked).mountAt("/mnt/x")->source, "/dev/sdb1");
  EXPECT_EQ(MountTable(stacked).mountAt("/mnt"), nullptr);
}

TEST(MountInfo, StandardizedPath) {
  ScopedEnv home("HOME", "/home/ann");
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {{"~/Pictures", "/home/ann/Pictures"},
                        {"~", "/home/ann"},
                        {"~bob/x", "~bob/x"},
                        {"/a//b/./c/", "/a/b/c"},
                        {"/a/b/../../../c", "/c"},
                        {"a/../../b", "../b"},
                        {"/", "/"},
                        {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(standardizedPath(c.in), c.out);
  }
  EXPECT_EQ(MountInfo::volumeRootOrPath("/home/ann/../x"), "/home/ann/../x");
}

TEST(MountInfo, AvailabilityOnThisMachine) {
  TempDir dir;
  writeTestFile(dir.path() / "file.txt", "x");
  EXPECT_TRUE(MountInfo::isAvailableDirectory(dir.path().string()));
  EXPECT_FALSE(MountInfo::isAvailableDirectory((dir.path() / "file.txt").string()));
  EXPECT_FALSE(MountInfo::isAvailableDirectory((dir.path() / "missing").string()));
  EXPECT_FALSE(MountInfo::isAvailableDirectory(""));

  // A folder left at /mnt/<name> after its share went away is no volume.
  fs::path leftover = "/mnt/zelto-test-leftover-" + std::to_string(getpid());
  std::error_code ec;
  if (fs::create_directories(leftover, ec)) {
    EXPECT_FALSE(MountInfo::isAvailableDirectory(leftover.string()));
    fs::create_directories(leftover / "inside", ec);
    // Only the root itself is checked for a mount; a folder inside only has to exist.
    EXPECT_TRUE(MountInfo::isAvailableDirectory((leftover / "inside").string()));
    fs::remove_all(leftover, ec);
  }

  auto free = MountInfo::availableCapacity(dir.path().string());
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0);
  EXPECT_FALSE(MountInfo::availableCapacity((dir.path() / "missing").string()));
  EXPECT_EQ(MountInfo::volumeIdentity((dir.path() / "missing").string()),
            MountInfo::VolumeIdentity{});
}

// What a record of a volume is compared by: a disk by its file system's
// UUID, never by its device node, which names whatever disk was plugged in
// that order; a share or FUSE file system by its type and source.
TEST(MountInfo, RecordedVolumesAreComparedByWhatTellsThemApart) {
  using MountInfo::RecordedVolume;
  using V = MountInfo::VolumeIdentity;
  const auto disk = [](const char* uuid, const char* node) {
    return V{"Archive", uuid ? std::optional<std::string>(uuid) : std::nullopt, std::string("ext4 ") + node};
  };
  struct Case {
    const char* name;
    V recorded, now;
    RecordedVolume expected;
  };
  const Case cases[] = {
      {"the same disk under another node", disk("1111", "/dev/sdb1"), disk("1111", "/dev/sdc1"), RecordedVolume::there},
      {"another disk under the recorded node", disk("1111", "/dev/sdb1"), disk("2222", "/dev/sdb1"),
       RecordedVolume::another},
      {"a UUID recorded that cannot be read now", disk("1111", "/dev/sdb1"), disk(nullptr, "/dev/sdb1"),
       RecordedVolume::unknown},
      {"no UUID recorded, the disk under another node", disk(nullptr, "/dev/sdb1"), disk(nullptr, "/dev/sdc1"),
       RecordedVolume::there},
      {"no UUID recorded, the disk's UUID readable now", disk(nullptr, "/dev/sdb1"), disk("1111", "/dev/sdb1"),
       RecordedVolume::there},
      {"an NTFS disk through FUSE", V{"Archive", "1111", "fuseblk /dev/sdb1"}, V{"Archive", "1111", "fuseblk /dev/sdd1"},
       RecordedVolume::there},
      {"a share where the disk was", disk("1111", "/dev/sdb1"), V{"Archive", std::nullopt, "nfs4 nas:/photos"},
       RecordedVolume::another},
      {"a disk where the share was", V{"Archive", std::nullopt, "nfs4 nas:/photos"}, disk("1111", "/dev/sdb1"),
       RecordedVolume::another},
      {"the same share", V{"photos", std::nullopt, "nfs4 nas:/photos"}, V{"photos", std::nullopt, "nfs4 nas:/photos"},
       RecordedVolume::there},
      {"another export of the server", V{"photos", std::nullopt, "nfs4 nas:/photos"},
       V{"photos", std::nullopt, "nfs4 nas:/video"}, RecordedVolume::another},
      {"a FUSE share by its source", V{"nas", std::nullopt, "fuse.sshfs ann@nas:/photos"},
       V{"nas", std::nullopt, "fuse.sshfs ann@nas:/photos"}, RecordedVolume::there},
      {"a record by name alone", V{"photos", std::nullopt, std::nullopt}, V{"photos", std::nullopt, "nfs4 nas:/photos"},
       RecordedVolume::there},
      {"a record by name alone, another name", V{"photos", std::nullopt, std::nullopt},
       V{"video", std::nullopt, "nfs4 nas:/video"}, RecordedVolume::another},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MountInfo::compareVolumes(c.recorded, c.now), c.expected);
  }
}

// A real disk (ext4 on a loop device) checked against records of it: one
// made by a user who could not read its UUID, when it had another node, is
// of this disk; a UUID recorded and not readable now (an ordinary user on a
// machine without udev's links) leaves the disk unknown, whatever node was
// recorded.
TEST(MountInfo, ADiskIsNotKnownByItsDeviceNode) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path root = dir.path() / "Archive";
  auto disk = TestMount::ext4(dir.path() / "disk.img", root, 8 << 20);
  if (!disk) GTEST_SKIP() << "cannot mount a disk here";
  const MountInfo::VolumeIdentity now = MountInfo::volumeIdentity(root.string());
  ASSERT_TRUE(now.volumeUUID) << "root reads the UUID from the device";
  ASSERT_TRUE(now.volumeSource);
  ASSERT_TRUE(now.volumeSource->starts_with("ext4 /dev/")) << *now.volumeSource;

  const MountInfo::VolumeIdentity unreadUnderAnotherNode{now.volumeName, std::nullopt, "ext4 /dev/sdz9"};
  EXPECT_EQ(MountInfo::recordedVolumeAt(root.string(), unreadUnderAnotherNode), MountInfo::RecordedVolume::there);
  const MountInfo::VolumeIdentity anotherDisk{now.volumeName, "another-uuid", now.volumeSource};
  EXPECT_EQ(MountInfo::recordedVolumeAt(root.string(), anotherDisk), MountInfo::RecordedVolume::another);
  testing_support::runUnprivileged([&] {
    EXPECT_EQ(MountInfo::volumeIdentity(root.string()).volumeUUID, std::nullopt) << "an ordinary user reads none";
    EXPECT_EQ(MountInfo::recordedVolumeAt(root.string(), now), MountInfo::RecordedVolume::unknown);
    EXPECT_EQ(MountInfo::recordedVolumeAt(root.string(), anotherDisk), MountInfo::RecordedVolume::unknown);
  });
}

// The folder a share was mounted at, left behind when it is unmounted, is
// on the file system around it: nothing is mounted there, neither the
// share nor another volume. A file system mounted at the folder is another.
TEST(MountInfo, AnUnmountedSharesFolderHoldsNoOtherVolume) {
  TempDir dir;
  const fs::path root = dir.path() / "nas";
  fs::create_directories(root);
  const MountInfo::VolumeIdentity share{"nas", std::nullopt, "nfs4 nas:/photos"};
  const MountInfo::VolumeIdentity disk{"Archive", "1111", "ext4 /dev/sdb1"};
  EXPECT_EQ(MountInfo::recordedVolumeAt(root.string(), share), MountInfo::RecordedVolume::absent);
  EXPECT_EQ(MountInfo::recordedVolumeAt(root.string(), disk), MountInfo::RecordedVolume::absent);
  auto other = TestMount::tmpfs(root, 1 << 20);
  if (!other) GTEST_SKIP() << "cannot mount here";
  EXPECT_EQ(MountInfo::recordedVolumeAt(root.string(), share), MountInfo::RecordedVolume::another);
}

// A folder remembered as a mount point is available while what was mounted
// there is: the same share by its source, a disk whatever node it took.
TEST(MountInfo, ARememberedDiskIsThereUnderAnyNode) {
  TempDir dir;
  const std::string at = dir.path().string();
  const auto mountedFrom = [&](const char* type, const char* source) {
    Mount m;
    m.mountPoint = at;
    m.fsType = type;
    m.source = source;
    return MountTable({m});
  };
  const std::vector<RememberedMount> disk{{at, "/dev/sdb1"}}, share{{at, "nas:/photos"}};
  EXPECT_TRUE(MountInfo::isAvailableVolume(at, disk, mountedFrom("ext4", "/dev/sdc1")));
  EXPECT_FALSE(MountInfo::isAvailableVolume(at, disk, mountedFrom("nfs4", "nas:/photos")));
  EXPECT_FALSE(MountInfo::isAvailableVolume(at, disk, MountTable()));
  EXPECT_FALSE(MountInfo::isAvailableVolume(at, {{at, "/dev/fuse"}}, mountedFrom("ext4", "/dev/sdc1")))
      << "a FUSE file system's source names no disk";
  EXPECT_TRUE(MountInfo::isAvailableVolume(at, share, mountedFrom("nfs4", "nas:/photos")));
  EXPECT_FALSE(MountInfo::isAvailableVolume(at, share, mountedFrom("nfs4", "192.168.1.5:/photos")));
}

TEST(MountInfo, DeviceLinksNameTheFileSystem) {
  TempDir dir;
  fs::create_symlink("/dev/null", dir.path() / "EOS\\x20DIGITAL");
  fs::create_symlink("/dev/zero", dir.path() / "OTHER");
  EXPECT_EQ(deviceLinkName(dir.path(), "1:3"), "EOS DIGITAL");  // /dev/null is 1:3
  EXPECT_EQ(deviceLinkName(dir.path(), "8:17"), std::nullopt);
  EXPECT_EQ(deviceLinkName(dir.path() / "missing", "1:3"), std::nullopt);
}

}  // namespace
}  // namespace zelto
