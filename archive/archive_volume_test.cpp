// Real full and dropped volumes: a private mount namespace with tmpfs
// mounts under /mnt, which the mount table shows as removable volumes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "archive/archive_engine.h"
#include "archive/archive_planner.h"
#include "archive/testing/archive_fixtures.h"
#include "archive/testing/fault_io.h"
#include "archive/testing/private_volumes.h"
#include "tests/support/temp_dir.h"

namespace zelto {

namespace {

// What the parent learns about the child: how it ended and the text it sent. The code stays -1
// when the pipe cannot be made, which fails the tests' check for 0.
struct Outcome {
  int exitCode = -1;  // 77: no namespaces here
  std::string text;
};

/// Runs `body` in a child process inside the private mounts; the child
/// writes its findings as one line of text.
template <class Body>
Outcome inVolumes(std::int64_t nasBytes, Body body) {
  int out[2];
  if (::pipe(out) != 0) return {};
  // The mounts are made in the child, so the test process keeps its own view of the file system.
  // Memory is copied too: what the body changes in captured variables never reaches the parent,
  // and the text in the pipe is the only result.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // _exit skips the exit handlers and the buffered output inherited from the parent, which would
    // otherwise run or be printed twice.
    if (!enterPrivateVolumes(nasBytes, true)) ::_exit(77);
    // The body returns text instead of using EXPECT, because a failure noted in the child would be
    // lost with it.
    std::string text = body();
    (void)::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  Outcome o;
  char buffer[4096];
  // The parent has closed its write end, so read returns 0 once the child is gone; with it open,
  // this loop would never end. Reading comes before waitpid because a child blocked on a full pipe
  // would never exit.
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) o.text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Death by a signal gives 128 plus its number, such as 139 for a segmentation fault (11), so a
  // crash is not taken for success or for the skip code 77.
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// Flattens a report into one line that can cross the pipe. It looks at the disk as well, so it
// must run in the child, where the mounts are visible. The state is the enumerator's number, so
// reordering ArchiveState::Case changes the expected texts.
std::string summary(const ArchiveReport& r, const std::filesystem::path& dest) {
  return "state=" + std::to_string(static_cast<int>(r.state.kase)) + ";message=" + r.state.message +
         ";parts=" + std::to_string(partFiles(dest).size()) +
         ";lock=" + std::to_string(std::filesystem::exists(dest / ".zelto-archive.lock"));
}

/// A share that is unmounted the moment after the run's first look found it.
class VolumeGoneAfterFirstLookIO : public FaultIO {
 public:
  // Returns what was true before the unmount, so the caller goes on as if the share were still
  // there. Only the first look unmounts; later ones report the real state. MNT_DETACH takes the
  // mount out of the tree even while files on it are open.
  bool isVolumeConnected(const std::filesystem::path& volumeRoot) const override {
    const bool there = real.isVolumeConnected(volumeRoot);
    if (++looks_ == 1) ::umount2("/mnt/nas", MNT_DETACH);
    return there;
  }

 private:
  // Mutable because the look is a const method, atomic so that looks from several threads count
  // correctly.
  mutable std::atomic<int> looks_{0};
};

}  // namespace

TEST(ArchiveVolumes, AFullVolumeStopsTheRunCleanly) {
  TempDir dir;
  // Five files of 4 MiB make 20 MiB, against the 8 MiB volume mounted below, so the space must run
  // out during the run.
  for (int i = 0; i < 5; ++i) writeSizedFile(dir.path() / ("f" + std::to_string(i) + ".raw"), 4 << 20, i);
  auto before = treeDigests(dir.path());
  Outcome o = inVolumes(8 << 20, [&] {
    auto io = std::make_shared<FaultIO>();
    io->freeBytes = std::optional<std::int64_t>(std::nullopt);  // let the copies meet the real limit
    std::filesystem::path dest = "/mnt/nas/archive/event";
    ArchivePlan plan = ArchivePlanner::plan(ArchiveJob(dir.path(), dest, std::nullopt, ArchiveJob::Kind::event, {}));
    // Checks the premise first: if the mount is not recognised as the volume, this text comes back
    // and the comparison below shows the path found instead.
    if (plan.job.volumeRoot != "/mnt/nas") return std::string("volume root ") + plan.job.volumeRoot.string();
    ArchiveControl control;
    ArchiveReport r = ArchiveEngine(io).run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, 2, 1 << 20),
                                            control, nullptr);
    return summary(r, dest);
  });
  if (o.exitCode == 77) GTEST_SKIP() << "user and mount namespaces are not available here";
  ASSERT_EQ(o.exitCode, 0);
  // A run that stops for space must take away its part files and its lock, and the originals must
  // match their earlier digests.
  EXPECT_EQ(o.text, "state=1;message=The archive volume ran out of space.;parts=0;lock=0");
  EXPECT_EQ(treeDigests(dir.path()), before);
}

TEST(ArchiveVolumes, AnUnmountedVolumePausesTheRun) {
  TempDir dir;
  // 16 MiB into a 256 MiB volume, so lack of space cannot be what stops this run.
  for (int i = 0; i < 8; ++i) writeSizedFile(dir.path() / ("f" + std::to_string(i) + ".raw"), 2 << 20, i);
  auto before = treeDigests(dir.path());
  Outcome o = inVolumes(256 << 20, [&] {
    auto io = std::make_shared<RealArchiveIO>();
    std::filesystem::path dest = "/mnt/nas/archive/event";
    ArchivePlan plan = ArchivePlanner::plan(ArchiveJob(dir.path(), dest, std::nullopt, ArchiveJob::Kind::event, {}));
    ArchiveControl control;
    std::atomic<int> reports{0};
    ArchiveReport r = ArchiveEngine(io).run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, 1, 1 << 20),
                                            control, [&](const ArchiveProgress& p) {
                                              // Only copying reports are counted, and the test for
                                              // exactly 3 unmounts once. By then the run is under
                                              // way, so the loss falls in its middle.
                                              if (p.phase == ArchiveProgress::Phase::copying && ++reports == 3) {
                                                ::umount2("/mnt/nas", MNT_DETACH);
                                              }
                                            });
    // Nothing may have been written into the bare mount-point folder.
    bool wroteIntoMountPoint = std::filesystem::exists("/mnt/nas/archive");
    // The folder given here is not the run's destination, so parts and lock read 0 in any case;
    // the mountpoint flag is what shows whether the run wrote beneath the lost mount.
    return summary(r, "/mnt/nas/none") + ";mountpoint=" + std::to_string(wroteIntoMountPoint) +
           ";remaining=" + std::to_string(r.remaining > 0);
  });
  if (o.exitCode == 77) GTEST_SKIP() << "user and mount namespaces are not available here";
  ASSERT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.text, "state=0;message=The archive volume was disconnected or stopped responding.;parts=0;lock=0;"
                    "mountpoint=0;remaining=1");
  EXPECT_EQ(treeDigests(dir.path()), before);
}

TEST(ArchiveVolumes, AVolumeGoneRightAfterTheStartPausesTheRunAndLeavesNothingBehind) {
  TempDir dir;
  for (int i = 0; i < 4; ++i) writeSizedFile(dir.path() / ("f" + std::to_string(i) + ".raw"), 1 << 20, i);
  auto before = treeDigests(dir.path());
  Outcome o = inVolumes(64 << 20, [&] {
    std::filesystem::path dest = "/mnt/nas/archive/event";
    // Planning is not given the io object, so the first look it counts belongs to the engine's
    // run.
    ArchivePlan plan = ArchivePlanner::plan(ArchiveJob(dir.path(), dest, std::nullopt, ArchiveJob::Kind::event, {}));
    ArchiveControl control;
    ArchiveReport r = ArchiveEngine(std::make_shared<VolumeGoneAfterFirstLookIO>())
                          .run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, 1, 1 << 20), control, nullptr);
    // The folder made after the volume went lies in the bare mount-point folder: it must not stay.
    return summary(r, dest) + ";mountpoint=" + std::to_string(std::filesystem::exists("/mnt/nas/archive")) +
           ";archived=" + std::to_string(r.archived.size());
  });
  if (o.exitCode == 77) GTEST_SKIP() << "user and mount namespaces are not available here";
  ASSERT_EQ(o.exitCode, 0);
  // The message differs from the one for a loss in mid-run, though the state is 0 in both.
  EXPECT_EQ(o.text, "state=0;message=The archive volume is not connected.;parts=0;lock=0;mountpoint=0;archived=0");
  EXPECT_EQ(treeDigests(dir.path()), before);
}

}  // namespace zelto
