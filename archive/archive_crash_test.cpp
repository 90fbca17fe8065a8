// kill -9 at random moments of a run and of a commit: nothing is lost and
// nothing half written carries a final name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "archive/archive_commit.h"
#include "archive/archive_engine.h"
#include "archive/archive_planner.h"
#include "archive/testing/archive_fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {

namespace {

ArchiveReport runArchive(const ArchivePlan& plan, RealArchiveIO::Calls calls = {}) {
  ArchiveControl control;
  return ArchiveEngine(std::make_shared<RealArchiveIO>(calls))
      .run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, 2, 16384), control, nullptr);
}

// A share that refuses renameat2, as sshfs and CIFS do: the move into
// place falls back to link + unlink.
int refusedRenameat2(int, const char*, int, const char*, unsigned) {
  errno = EINVAL;
  return -1;
}

// The process dies at the `publishesBeforeKill`-th unlink of the fallback,
// after the link: both names stay. With `corruptBeforeKill` the copy's
// bytes are spoilt first, as a failing share might.
std::atomic<int> publishesBeforeKill{0};
bool corruptBeforeKill = false;
int unlinkThenDie(const char* path) {
  if (--publishesBeforeKill == 0) {
    if (corruptBeforeKill) {
      int fd = ::open(path, O_WRONLY | O_CLOEXEC);
      (void)!::pwrite(fd, "spoilt", 6, 0);
      ::close(fd);
    }
    ::raise(SIGKILL);
  }
  return ::unlink(path);
}

RealArchiveIO::Calls linkPublishing(int (*unlink)(const char*) = ::unlink) {
  RealArchiveIO::Calls calls;
  calls.rename.renameat2 = refusedRenameat2;
  calls.rename.unlink = unlink;
  return calls;
}

/// Runs `body` in a child and kills it with SIGKILL after `delay`.
template <class Body>
void killDuring(std::chrono::microseconds delay, Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

/// Every file under its final name in `dest` equals its source.
void expectOnlyGoodCopies(const std::map<std::string, std::string>& sources, const std::filesystem::path& dest) {
  for (const auto& [path, digest] : treeDigests(dest)) {
    auto it = sources.find(path);
    ASSERT_NE(it, sources.end()) << path;
    EXPECT_EQ(digest, it->second) << path;
  }
}

}  // namespace

TEST(ArchiveCrash, KilledRunsLoseNothingAndTheNextRunCompletes) {
  ScopedEnv memory("TMPDIR", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : nullptr);
  TempDir dir;
  auto src = dir.path() / "src";
  auto dest = dir.path() / "nas" / "dest";
  std::mt19937 random(46);
  for (int i = 0; i < 300; ++i) {
    writeSizedFile(src / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)),
                   std::uniform_int_distribution<int>(1, 60'000)(random), static_cast<std::uint32_t>(i));
  }
  const auto sources = treeDigests(src);
  std::filesystem::create_directories(dest);
  ArchivePlan plan = ArchivePlanner::plan(localJob(src, dest));
  ASSERT_EQ(plan.entries.size(), 300u);
  // Twenty runs killed at random moments, each picking up what the last left.
  for (int trial = 0; trial < 20; ++trial) {
    if (trial % 5 == 0) {
      std::filesystem::remove_all(dest);
      std::filesystem::create_directories(dest);
    }
    auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(500, 60'000)(random));
    killDuring(delay, [&] { runArchive(plan); });
    expectOnlyGoodCopies(sources, dest);
  }
  ArchiveReport again = runArchive(plan);
  ASSERT_TRUE(again.isClean()) << again.state.message << (again.issues.empty() ? "" : again.issues[0].message);
  EXPECT_EQ(treeDigests(dest), sources);
  EXPECT_EQ(partFiles(dest), std::vector<std::string>{});
  EXPECT_EQ(ArchiveManifest::read(dest)->files.size(), 300u);
  EXPECT_FALSE(std::filesystem::exists(dest / ".zelto-archive.lock"));
}

TEST(ArchiveCrash, AKilledCommitRemovesOnlyVerifiedOriginals) {
  ScopedEnv memory("TMPDIR", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : nullptr);
  TempDir dir;
  auto src = dir.path() / "src";
  auto dest = dir.path() / "nas" / "dest";
  for (int i = 0; i < 300; ++i) writeSizedFile(src / ("d" + std::to_string(i % 5)) / ("f" + std::to_string(i)), 2000, i);
  const auto sources = treeDigests(src);
  std::filesystem::create_directories(dest);
  ArchivePlan plan = ArchivePlanner::plan(localJob(src, dest));
  ArchiveReport report = runArchive(plan);
  ASSERT_TRUE(report.isClean());
  killDuring(std::chrono::microseconds(3000), [&] {
    ArchiveCommit::commit(plan, report, RealArchiveIO(), true, std::nullopt);
  });
  auto left = treeDigests(src);
  const auto archived = treeDigests(dest);
  for (const auto& [path, digest] : sources) {
    auto it = left.find(path);
    if (it != left.end()) {
      EXPECT_EQ(it->second, digest) << path;  // present and unchanged
    } else {
      ASSERT_TRUE(archived.count(path)) << path;  // removed only with its verified copy
      EXPECT_EQ(archived.at(path), digest) << path;
    }
  }
}

TEST(ArchiveCrash, ARunKilledBetweenLinkAndUnlinkLeavesNoTemporaryAfterTheNextRun) {
  ScopedEnv memory("TMPDIR", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : nullptr);
  TempDir dir;
  auto src = dir.path() / "src";
  for (int i = 0; i < 40; ++i) writeSizedFile(src / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)), 5000 + i, i);
  const auto sources = treeDigests(src);
  const std::pair<int, bool> trials[] = {{1, false}, {17, false}, {40, false}, {9, true}};
  for (auto [kill, corrupt] : trials) {
    auto dest = dir.path() / ("nas" + std::to_string(kill) + (corrupt ? "c" : "")) / "dest";
    std::filesystem::create_directories(dest);
    ArchivePlan plan = ArchivePlanner::plan(localJob(src, dest));
    publishesBeforeKill = kill;
    corruptBeforeKill = corrupt;
    pid_t child = ::fork();
    if (child == 0) {
      runArchive(plan, linkPublishing(unlinkThenDie));
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run was to die at publish " << kill;
    ASSERT_GE(partFiles(dest).size(), 1u) << kill;

    ArchiveReport again = runArchive(plan, linkPublishing());
    ASSERT_TRUE(again.isClean()) << kill << ": " << again.state.message
                                 << (again.issues.empty() ? "" : again.issues[0].message);
    EXPECT_EQ(treeDigests(dest), sources) << kill;
    EXPECT_EQ(partFiles(dest), std::vector<std::string>{}) << kill;
    EXPECT_EQ(ArchiveManifest::read(dest)->files.size(), 40u) << kill;
  }
}

TEST(ArchiveCrash, TheWritabilityProbeOfAKilledRunIsATemporaryTheNextRunSweeps) {
  TempDir dir;
  auto src = dir.path() / "src";
  auto dest = dir.path() / "nas" / "dest";
  for (int i = 0; i < 3; ++i) writeSizedFile(src / ("f" + std::to_string(i)), 3000, i);
  std::filesystem::create_directories(dest);
  // What runs killed between making and removing the probe left behind: this
  // version's name, and the older one without the temporary's ending.
  for (const char* left : {".zelto-probe-0B6C3A1E-5D2F-4C11-9A7E-2F4B8C9D0E1F.zelto-part",
                           ".zelto-probe-7A0C1E55-3B9D-4E2A-8F61-0C5D2B7E9A34"}) {
    std::ofstream(dest / left).put('x');
  }
  ArchiveReport report = runArchive(ArchivePlanner::plan(localJob(src, dest)));
  ASSERT_TRUE(report.isClean()) << report.state.message;
  EXPECT_EQ(treeDigests(dest), treeDigests(src));
  EXPECT_EQ(partFiles(dest), std::vector<std::string>{});
}

}  // namespace zelto
