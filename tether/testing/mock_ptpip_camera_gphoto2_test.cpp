// The simulated camera against an independent PTP/IP initiator: the gphoto2
// command-line client (Debian package gphoto2). Skipped when it is missing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"
#include "tether/testing/mock_ptpip_camera.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// The shell exits with 0 when `command -v` finds the program, and both output streams are
// discarded so that the probe leaves no trace in the test log.
bool haveGphoto2() { return std::system("command -v gphoto2 >/dev/null 2>&1") == 0; }

struct ClientRun {
  // Stays -1 when the pipe could not be opened or the shell did not exit normally, so it can't be
  // mistaken for an exit code.
  int status = -1;
  std::string output;
};

/// gphoto2 with `arguments` against 127.0.0.1:port (events on the same
/// port), HOME and the working folder in `home` (it keeps its GUID in
/// ~/.gphoto/settings).
ClientRun gphoto2(const fs::path& home, std::uint16_t port, const std::string& arguments) {
  const std::string where = std::to_string(port);
  // `timeout 20` keeps a hung client from blocking the test run; it then exits with a nonzero code
  // and the status check fails. `2>&1` merges the error stream into `output`, which the
  // expectations print. The single quotes allow spaces in `home`, but not a single quote.
  const std::string command = "cd '" + home.string() + "' && HOME='" + home.string() +
                              "' timeout 20 gphoto2 --port ptpip:127.0.0.1:" + where + ":" + where +
                              " --camera 'PTP/IP Camera' " + arguments + " 2>&1";
  ClientRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  // The pipe is drained to its end before pclose, since a client that fills the pipe would block
  // on writing while the test waits for it to exit.
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose returns a wait status, not an exit code, so it has to be unpacked before it is compared
  // with 0.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A missing file yields empty Bytes rather than an exception, so a failed download shows up as a
// mismatch with the expected content.
Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class Gphoto2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveGphoto2()) GTEST_SKIP() << "gphoto2 is not installed (Debian package gphoto2)";
  }
  // GoogleTest builds a new fixture for each test, so neither the client's settings nor its
  // downloads carry over to the next one.
  TempDir home;
};

// Bytes run 5, 18, 31 and so on, modulo 256. There is no JPEG marker in them: the camera derives
// the object format from the file name, not the content.
Bytes jpegLike(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return b;
}

TEST_F(Gphoto2Test, SummaryNamesTheCameraAndItsProperties) {
  auto camera = MockPTPIPCamera::make({.model = "Mock Z 99"});
  const auto port = camera->start();
  const ClientRun run = gphoto2(home.path(), port, "--summary");
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* text : {"Manufacturer: Mock", "Model: Mock Z 99", "Version: C:1.00", "Serial Number: MOCK0001"})
    EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
  // These lines check the dataset built by propDesc(): "readwrite" comes from its writable byte,
  // "Enumeration" from its form flag 2, and the raw value stands in the parentheses, as in 280 for
  // f/2.8.
  for (const char* text : {"Battery Level(0x5001):(read only) (type=0x2) 87%",
                           "F-Number(0x5007):(readwrite) (type=0x4) Enumeration [280,400,560] value: f/2.8 (280)",
                           "Exposure Time(0x500d):(read only) (type=0x6) 0.0004 sec (40)",
                           "(0x500f):(readwrite) (type=0x4) Enumeration [100,200,400,800,1600] value: ISO 400 (400)",
                           "(0x5010):(readwrite) (type=0x3) Enumeration [-1000,0,1000] value: 0.0 stops (0)"})
    EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
  EXPECT_EQ(camera->guids().size(), 1u);
  EXPECT_TRUE(fs::exists(home.path() / ".gphoto" / "settings"));
}

TEST_F(Gphoto2Test, SetConfigValueChangesTheProperty) {
  auto camera = MockPTPIPCamera::make({.model = "Mock Z 99"});
  const auto port = camera->start();
  // The client addresses the property by its hexadecimal code. 800 has to be one of the choices of
  // 0x500F, or setPropValue() refuses it.
  const ClientRun run = gphoto2(home.path(), port, "--set-config-value /main/other/500f=800");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(camera->propertyValue(0x500F), 800);
  EXPECT_GE(camera->opCount(PTP::Op::setDevicePropValue), 1u);
}

TEST_F(Gphoto2Test, CapturesDownloadsAndGetsFilesWithTheInteropOptions) {
  // 100,000 bytes need seven data packets of 16 KiB, so the client has to join several. The
  // callback below captures `shot` by reference, so it is declared before the camera and outlives
  // it.
  const Bytes shot = jpegLike(100'000);
  auto camera = MockPTPIPCamera::make({.model = "Mock Z 99",
                                       .shots = [&](std::int64_t) {
                                         return std::vector<MockPTPIPCamera::Object>{
                                             {"DSC_0001.JPG", shot, std::chrono::system_clock::now()}};
                                       },
                                       .interopFormats = true,
                                       .storageOperations = true});
  const auto port = camera->start();
  // `--keep` leaves the picture on the camera; the object count and the second client run below
  // depend on that.
  const ClientRun capture = gphoto2(home.path(), port, "--capture-image-and-download --keep");
  EXPECT_EQ(capture.status, 0) << capture.output;
  EXPECT_EQ(readAll(home.path() / "DSC_0001.JPG"), shot) << capture.output;
  EXPECT_EQ(camera->objectCount(), 1u);

  // The client runs with `home` as its working folder, so the relative name get/copy.jpg needs
  // this folder to exist there.
  fs::create_directories(home.path() / "get");
  const ClientRun get = gphoto2(home.path(), port, "--get-file 1 --filename get/copy.jpg");
  EXPECT_EQ(get.status, 0) << get.output;
  EXPECT_EQ(readAll(home.path() / "get" / "copy.jpg"), shot) << get.output;
}

TEST_F(Gphoto2Test, ListsAndGetsEveryFile) {
  auto camera = MockPTPIPCamera::make({.model = "Mock Z 99", .interopFormats = true, .storageOperations = true});
  // The shorter content is a prefix of the longer one, so it is the length that tells a mixed-up
  // download apart.
  const Bytes first = jpegLike(70'000), second = jpegLike(33'333);
  camera->addObject({"DSC_0100.JPG", first, std::chrono::system_clock::now()}, false);
  camera->addObject({"DSC_0101.JPG", second, std::chrono::system_clock::now()}, false);
  const auto port = camera->start();
  const ClientRun list = gphoto2(home.path(), port, "--list-files");
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("DSC_0100.JPG"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("DSC_0101.JPG"), std::string::npos) << list.output;
  const ClientRun all = gphoto2(home.path(), port, "--get-all-files");
  EXPECT_EQ(all.status, 0) << all.output;
  EXPECT_EQ(readAll(home.path() / "DSC_0100.JPG"), first) << all.output;
  EXPECT_EQ(readAll(home.path() / "DSC_0101.JPG"), second) << all.output;
}

}  // namespace
}  // namespace zelto
