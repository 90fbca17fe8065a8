/*
 * Exercises the browser's comparison of successive listings, the lookup of USB facts in sysfs, and
 * the errors of the socket-backed camera port. The browser tests call poll() directly instead of
 * start(), and expect all reports to have been made when it returns. One test measures the real
 * libgphoto2 against the gphoto2 command; the others use scripted listings, a temporary directory
 * tree or socket pairs, so they need no camera.
 */
#include "platform/capture/camera_browser.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/capture/test_support/socket_camera_port.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Creates the parent directories first, so one call can lay out a nested attribute. The added
// newline imitates sysfs, whose text attributes end in one.
void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

TEST(CameraBrowser, FindsWhatGphoto2FindsOnThisMachine) {
  // The real library, on a machine where `gphoto2 --auto-detect` is the referee.
  std::vector<CaptureDeviceInfo> found;
  ASSERT_NO_THROW(found = detectCameras());
  // tail skips the two header lines of the table, and grep -c prints 0 when nothing matches, so
  // fscanf still reads a number when no camera is attached.
  FILE* pipe = popen("gphoto2 --auto-detect 2>/dev/null | tail -n +3 | grep -c usb:", "r");
  ASSERT_NE(pipe, nullptr);
  int listed = -1;
  ASSERT_EQ(fscanf(pipe, "%d", &listed), 1);
  pclose(pipe);
  std::size_t usb = 0;
  // rfind with position 0 is a prefix test; ports of other kinds are left out because grep counts
  // only usb: lines.
  for (const auto& d : found) usb += d.port.rfind("usb:", 0) == 0;
  EXPECT_EQ(static_cast<int>(usb), listed);

  int reports = 0;
  CameraBrowser browser([&](const CaptureDeviceInfo&, bool) { ++reports; });
  browser.poll();
  EXPECT_EQ(reports, static_cast<int>(found.size()));
  EXPECT_FALSE(browser.lastError());
}

TEST(CameraBrowser, ReportsAdditionsAndRemovalsBetweenListings) {
  // Only the second and fourth listings differ from the one before, so four polls must give
  // exactly one addition and one removal.
  std::vector<std::vector<CaptureDeviceInfo>> listings{
      {},
      {{.port = "usb:001,005", .name = "Z 9", .usbVendorID = 0x04B0, .location = "1-2"}},
      {{.port = "usb:001,005", .name = "Z 9", .usbVendorID = 0x04B0, .location = "1-2"}},
      {},
  };
  std::size_t next = 0;
  std::vector<std::pair<std::string, bool>> seen;
  CameraBrowser browser([&](const CaptureDeviceInfo& d, bool added) { seen.emplace_back(d.port, added); },
                        [&] { return listings[next++]; });
  for (std::size_t i = 0; i < listings.size(); ++i) browser.poll();
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"usb:001,005", true}, {"usb:001,005", false}}));
}

TEST(CameraBrowser, ReadsDeviceFactsFromSysfs) {
  TempDir sys;
  const fs::path cam = sys.path() / "1-2.3";
  put(cam / "busnum", "1");
  put(cam / "devnum", "5");
  put(cam / "idVendor", "04b0");
  put(cam / "serial", "3012345");
  put(cam / "product", "NIKON DSC Z 9");
  put(cam / "1-2.3:1.0" / "bInterfaceClass", "06");
  put(cam / "1-2.3:1.0" / "bInterfaceSubClass", "01");
  put(cam / "1-2.3:1.0" / "bInterfaceProtocol", "01");
  // Shares bus 1 with the first device but has no serial and a class 08 interface, so it must
  // yield neither a serial nor acceptsPTP.
  const fs::path other = sys.path() / "1-4";
  put(other / "busnum", "1");
  put(other / "devnum", "6");
  put(other / "idVendor", "04a9");
  put(other / "1-4:1.0" / "bInterfaceClass", "08");

  auto nikon = usbDeviceFacts(sys.path(), 1, 5);
  ASSERT_TRUE(nikon);
  EXPECT_EQ(nikon->serial, "3012345");
  EXPECT_EQ(nikon->name, "NIKON DSC Z 9");
  EXPECT_EQ(nikon->usbVendorID, 0x04B0);
  EXPECT_EQ(nikon->location, "1-2.3");
  EXPECT_TRUE(nikon->acceptsPTP);
  auto storage = usbDeviceFacts(sys.path(), 1, 6);
  ASSERT_TRUE(storage);
  EXPECT_FALSE(storage->serial);
  EXPECT_FALSE(storage->acceptsPTP);
  EXPECT_FALSE(usbDeviceFacts(sys.path(), 2, 5));
}

TEST(SocketCameraPort, TimesOutAndReportsADeviceThatWentAway) {
  auto pipes = SocketCameraPipes::make();
  auto port = pipes.hostPort();
  std::uint8_t buffer[16];
  try {
    port->read(buffer, 20);
    FAIL();
  } catch (const CaptureError& e) {
    EXPECT_EQ(e.code, -10);
  }
  EXPECT_FALSE(port->readEvent(10));
  ::close(pipes.deviceBulk);
  ::close(pipes.deviceInterrupt);
  // With the device ends closed, the wait ends at once and recv returns 0, which must surface as
  // deviceGone and not as a time-out.
  try {
    port->read(buffer, 200);
    FAIL();
  } catch (const CaptureError& e) {
    EXPECT_EQ(e.kind, CaptureError::Kind::deviceGone);
  }
}

}  // namespace
}  // namespace zelto
