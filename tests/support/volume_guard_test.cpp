// The volume guard (volume_guard.c), linked into this program as into every
// test program: a call that touches a watched folder on the GUI thread is
// counted and written with its path and its stack, its frames named; the
// same calls on another thread, or on a folder beside the watched one, are
// left alone.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using Watch = void (*)(const char*);

Watch guardCall(const char* name) { return reinterpret_cast<Watch>(::dlsym(RTLD_DEFAULT, name)); }

int findings() { return reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, "zelto_volume_guard_findings"))(); }

struct VolumeGuard : ::testing::Test {
  void SetUp() override {
    if (!guardCall("zelto_volume_guard_watch")) GTEST_SKIP() << "the volume guard is not linked in";
    for (const auto& folder : {volume, beside}) writeTestFile(folder / "IMG_0001.CR2", "raw");
    guardCall("zelto_volume_guard_watch")(volume.c_str());
  }
  void TearDown() override {
    if (auto forget = guardCall("zelto_volume_guard_forget")) forget(volume.c_str());  // the folder goes now
  }
  /// Each call the guard stands before, on a file or folder under `root`.
  static std::vector<std::pair<const char*, std::function<void()>>> calls(const std::filesystem::path& root) {
    const std::filesystem::path file = root / "IMG_0001.CR2";
    return {
        {"statvfs", [=] {
           struct statvfs s {};
           ::statvfs(root.c_str(), &s);
         }},
        {"opendir", [=] {
           if (DIR* d = ::opendir(root.c_str())) ::closedir(d);
         }},
        {"open", [=] {
           const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
           if (fd >= 0) ::close(fd);
         }},
        {"stat", [=] { (void)std::filesystem::exists(file); }},
        {"fopen", [=] { std::ifstream in(file); }},
        {"mkdir", [=] { ::mkdir(file.c_str(), 0755); }},  // it is there: nothing is made
        {"rename", [=] { ::rename(file.c_str(), file.c_str()); }},
        {"unlink", [=] { ::unlink((root / "IMG_0002.CR2").c_str()); }},  // it is not there
        {"openat", [=] {
           const int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
           const int fd = ::openat(dir, file.relative_path().c_str(), O_RDONLY | O_CLOEXEC);
           if (fd >= 0) ::close(fd);
           ::close(dir);
         }},
    };
  }
  TempDir dir;
  std::filesystem::path volume = dir.path() / "volume";
  std::filesystem::path beside = dir.path() / "volume-local";  // its name begins with the watched one's
};

TEST_F(VolumeGuard, ACallOnTheGuiThreadInsideAWatchedFolderIsFoundAndNamedWithItsStack) {
  for (const auto& [name, call] : calls(volume)) {
    SCOPED_TRACE(name);
    const int before = findings();
    ::testing::internal::CaptureStderr();
    call();
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(findings(), before + 1);
    EXPECT_NE(written.find(std::string("found: ") + name + "(\"" + volume.string()), std::string::npos) << written;
    EXPECT_NE(written.find("on the GUI thread"), std::string::npos) << written;
    EXPECT_NE(written.find("VolumeGuard_ACallOnTheGuiThread"), std::string::npos) << "the stack names the caller: " << written;
  }
}

TEST_F(VolumeGuard, CallsOffTheGuiThreadOrBesideTheWatchedFolderAreLeftAlone) {
  const int before = findings();
  for (const auto& [name, call] : calls(beside)) call();
  std::thread worker([&] {
    for (const auto& [name, call] : calls(volume)) call();
  });
  worker.join();
  EXPECT_EQ(findings(), before);
}

}  // namespace
}  // namespace zelto
