// Ejecting a card through the disk service, against a private session bus
// with a stand-in for the service: the calls, their order, and the notes.
#include "app/ingest/card_ejector.h"

#include <gtest/gtest.h>

#include "app/ingest/testing/fake_udisks.h"
#include "ingest/testing/recorded_mount_table.h"

namespace zelto {
namespace {

using testing::FakeDrive;
using testing::FakeUDisks;
using testing::PrivateBus;
using Calls = std::vector<std::string>;

// The root disk is in the table too, so every absolute path lies on some volume; only a lookup by
// exact mount point tells a card from a folder.
MountTable cardMountedAt(const std::string& point, const std::string& source = "/dev/sdz1") {
  return MountTable(parseMountInfo(mountLine(1, "8:1", "/", "ext4", "/dev/sda1") +
                                   mountLine(30, "8:33", point, "vfat", source)));
}

TEST(CardEjector, UnmountsThenEjectsOrPowersOffAndReportsTheServicesErrors) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  const MountTable table = cardMountedAt("/media/ann/EOS_DIGITAL");
  struct Case {
    const char* what;
    FakeDrive drive;
    // Method name to the error text the fake answers with; empty lets every call succeed.
    std::map<std::string, std::string> failing;
    std::optional<std::string> note;
    // The whole log in order: a failed Unmount must have no Eject after it, while a failed Eject
    // is logged itself.
    Calls calls;
  } cases[] = {
      {"an ejectable reader", {true, false, true}, {}, std::nullopt, {"Unmount sdz1", "Eject"}},
      {"a drive that only powers off", {false, true, true}, {}, std::nullopt, {"Unmount sdz1", "PowerOff"}},
      {"a device without a drive", {true, true, false}, {}, std::nullopt, {"Unmount sdz1"}},
      {"a busy card", {true, false, true}, {{"Unmount", "Target is busy"}}, "Target is busy", {"Unmount sdz1"}},
      {"a failing eject", {true, false, true}, {{"Eject", "Not permitted"}}, "Not permitted", {"Unmount sdz1", "Eject"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeUDisks disks(bus.address(), "sdz1", c.drive, c.failing);
    ASSERT_TRUE(disks.ready());
    // Qt finds D-Bus connections by name, so each case connects under its own, "client-1" to
    // "client-5".
    const QDBusConnection client = bus.connect(QString("client-%1").arg(++n));
    EXPECT_EQ(ejectVolume("/media/ann/EOS_DIGITAL", client, table), c.note);
    EXPECT_EQ(disks.calls(), c.calls);
  }
}

TEST(CardEjector, FoldersAndMissingServicesAreRefusedWithoutACall) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  const QDBusConnection client = bus.connect("client");
  // No service on the bus: the bus's own error.
  EXPECT_TRUE(ejectVolume("/media/ann/EOS_DIGITAL", client, cardMountedAt("/media/ann/EOS_DIGITAL")).has_value());

  // The service starts only now, because the expectation above needs a bus without one.
  FakeUDisks disks(bus.address(), "sdz1", {});
  ASSERT_TRUE(disks.ready());
  // DCIM lies inside the mounted card, yet is no mount point itself.
  EXPECT_EQ(ejectVolume("/media/ann/EOS_DIGITAL/DCIM", client, cardMountedAt("/media/ann/EOS_DIGITAL")),
            "it is a folder, not a card or disk");
  EXPECT_EQ(ejectVolume("/mnt/share", client, cardMountedAt("/mnt/share", "nas:/photos")),
            "it is not a disk that can be ejected");
  // No connection was ever opened under this name, so isConnected() is false.
  EXPECT_EQ(ejectVolume("/media/ann/EOS_DIGITAL", QDBusConnection("nothing"), cardMountedAt("/media/ann/EOS_DIGITAL")),
            "the disk service is not available");
  // The fake was running for all three refusals, so an empty log shows that each came before any
  // call.
  EXPECT_TRUE(disks.calls().empty());
}

}  // namespace
}  // namespace zelto
