/*
 * Checks the level thresholds directly, then runs real monitors against temporary files and
 * compares the levels their handler receives. A recorder collects levels on the monitor's thread
 * while the test thread rewrites the file and waits for the expected count. Where a test must know
 * that a calm value was sampled, which produces no report, it watches the file for a read instead.
 * Each recorder is declared before its monitor, so the monitor's thread is joined before the
 * recorder goes away.
 */
#include "render/memory_pressure_monitor.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "render/render_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;

TEST(MemoryPressureTest, LevelsAndFootprint) {
  EXPECT_EQ(levelOfAvailableMemory(10, 100), std::nullopt);
  EXPECT_EQ(levelOfAvailableMemory(9, 100), MemoryPressureLevel::warning);
  EXPECT_EQ(levelOfAvailableMemory(5, 100), MemoryPressureLevel::warning);
  EXPECT_EQ(levelOfAvailableMemory(4, 100), MemoryPressureLevel::critical);
  EXPECT_EQ(levelOfAvailableMemory(0, 0), std::nullopt);
  // Values come back in bytes, available first: 50 * 1024 = 51200 and 1000 * 1024 = 1024000. Other
  // keys are ignored.
  EXPECT_EQ(parseMemInfo("MemTotal: 1000 kB\nMemFree: 3 kB\nMemAvailable: 50 kB\n"),
            (std::pair<std::uint64_t, std::uint64_t>{51200, 1024000}));
  EXPECT_EQ(parseMemInfo("MemTotal: 1000 kB\n"), std::nullopt);
}

// Collects levels across threads. The handler captures `this`, so a recorder must outlive the
// monitor that calls it.
class Recorder {
 public:
  MemoryPressureMonitor::Handler handler() {
    return [this](MemoryPressureLevel l) {
      std::lock_guard g(m_);
      levels_.push_back(l);
      cv_.notify_all();
    };
  }
  std::vector<MemoryPressureLevel> waitFor(std::size_t n) {
    std::unique_lock l(m_);
    // On a timeout the levels so far are returned, and the caller's comparison then fails showing
    // what did arrive. With n = 0 it returns at once.
    cv_.wait_for(l, testing_support::kWaitLimit, [&] { return levels_.size() >= n; });
    return levels_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<MemoryPressureLevel> levels_;
};

// Waits (at most the shared wait limit) until someone has read `path` to its
// end and closed it: the poller has seen what the file holds now.
bool waitUntilRead(const std::filesystem::path& path) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return false;
  // The watch sees only closes that happen after it is added, and it follows the file now at
  // `path`, so call this after the new contents are in place.
  const bool watching = inotify_add_watch(fd, path.c_str(), IN_CLOSE_NOWRITE) >= 0;
  pollfd p{fd, POLLIN, 0};
  const bool read = watching && poll(&p, 1, testing_support::kWaitLimitMs) == 1;
  close(fd);
  return read;
}

TEST(MemoryPressureTest, PollsMemInfoAndReportsEachEpisodeOnce) {
  const render_test::FakeMemInfo meminfo;
  meminfo.setAvailable(80);  // warning
  Recorder rec;
  MemoryPressureMonitor m;
  m.start(rec.handler(), {"", meminfo.path.string(), 5ms, std::nullopt});
  EXPECT_FALSE(m.usesPressureTriggers());
  EXPECT_EQ(rec.waitFor(1), (std::vector{MemoryPressureLevel::warning}));
  std::this_thread::sleep_for(testing_support::kQuietPeriod);  // staying at warning reports nothing more
  meminfo.setAvailable(20);
  EXPECT_EQ(rec.waitFor(2), (std::vector{MemoryPressureLevel::warning, MemoryPressureLevel::critical}));
  meminfo.setAvailable(500);
  // Without this wait the monitor could go from critical straight to warning, which is not worse
  // and so not reported, and the third level would never come.
  ASSERT_TRUE(waitUntilRead(meminfo.path)) << "the recovery is seen before the next episode";
  meminfo.setAvailable(90);
  EXPECT_EQ(rec.waitFor(3).size(), 3u);
  m.start(rec.handler(), {"", "/nonexistent", 1ms, std::nullopt});  // already running: nothing new
  EXPECT_TRUE(m.isRunning());
}

// Inside a memory limit the group's own use is sampled, whatever the
// machine's meminfo says: here the machine is all but empty.
TEST(MemoryPressureTest, SamplesTheGroupHoldingTheProcess) {
  const render_test::FakeMemInfo meminfo;
  meminfo.setAvailable(990);
  TempDir group;
  // Renaming a finished file into place keeps the sampler from reading a half-written one. A
  // sample between the two renames is harmless: 950 with 150 of file cache is 800 used, which
  // leaves exactly 20 % and is still calm.
  const auto use = [&](const char* current, const char* inactiveFile) {
    writeTestFile(group.path() / "memory.stat.tmp", std::string("anon 1\ninactive_file ") + inactiveFile + "\n");
    std::filesystem::rename(group.path() / "memory.stat.tmp", group.path() / "memory.stat");
    writeTestFile(group.path() / "memory.current.tmp", std::string(current) + "\n");
    std::filesystem::rename(group.path() / "memory.current.tmp", group.path() / "memory.current");
  };
  use("950", "200");  // 75 % used once the droppable file cache is left out: calm
  Recorder rec;
  MemoryPressureMonitor m;
  m.start(rec.handler(), {"", meminfo.path.string(), 5ms, MemoryGroup{group.path(), 2, 1000}});
  ASSERT_TRUE(waitUntilRead(group.path() / "memory.current"));
  // The first read may be noticed before its level has been judged; waiting for another gives that
  // sample time to be reported.
  ASSERT_TRUE(waitUntilRead(group.path() / "memory.current"));
  EXPECT_TRUE(rec.waitFor(0).empty());
  // 150 of 1000 is left: under the 20 % mark, not under the 10 % one.
  use("1000", "150");  // 85 %: a group without swap is warned early
  EXPECT_EQ(rec.waitFor(1), (std::vector{MemoryPressureLevel::warning}));
  use("1000", "0");  // all of it
  EXPECT_EQ(rec.waitFor(2), (std::vector{MemoryPressureLevel::warning, MemoryPressureLevel::critical}));
}

TEST(MemoryPressureTest, AnUnreadableSourceReportsNothing) {
  Recorder rec;
  MemoryPressureMonitor m;
  // The trigger file cannot be opened, so the monitor falls back to sampling meminfo, which cannot
  // be opened either.
  m.start(rec.handler(), {"/nonexistent/pressure", "/nonexistent/meminfo", 1ms, std::nullopt});
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  EXPECT_TRUE(rec.waitFor(0).empty());
}

TEST(MemoryPressureTest, SystemSourceStartsAndStops) {
  Recorder rec;
  MemoryPressureMonitor m;
  // The default options read the real machine, whose levels are unknown here, so only starting and
  // the stop at scope end are exercised.
  m.start(rec.handler());
  EXPECT_TRUE(m.isRunning());
}

}  // namespace
}  // namespace zelto
