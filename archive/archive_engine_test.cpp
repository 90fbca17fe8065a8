/*
 * Runs the engine on real files in a temporary folder, through a FaultIO that can fail chosen
 * calls and call hooks in mid-run, and checks what is left behind: the report, the archive tree,
 * the manifest, the lock and temporary files. A test writes its sources, plans them, sets the
 * fault fields and hooks, then runs; faults set before planning do not disturb it, since the
 * planner is not given the FaultIO. Hooks and the progress callback may be called from the run's
 * workers, so what they share with the test is atomic or under a mutex. Reading it afterwards is
 * simple, because the run joins its threads before it returns.
 */
#include "archive/archive_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "archive/archive_commit.h"
#include "archive/archive_planner.h"
#include "archive/testing/archive_fixtures.h"
#include "archive/testing/fault_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {

namespace {

// The chunk size handed to the engine, 65,536 bytes. It is small so that even modest files take
// several chunks: one of 200,000 bytes takes four.
constexpr std::int64_t chunk = 64 * 1024;

// Members are built in this order, and the order matters: `src`, `volume` and `dest` are derived
// from `dir`, and `engine` takes `io`. Only the volume is created here. The year folder and the
// archive folder are left for the run to make, which the folder-sync test relies on.
struct Fixture {
  TempDir dir;
  std::filesystem::path src = dir.path() / "2024-05-01 - Trip - import";
  std::filesystem::path volume = dir.path() / "nas";
  std::filesystem::path dest = volume / "2024" / "2024-05-01 - Trip - import";
  std::shared_ptr<FaultIO> io = std::make_shared<FaultIO>();
  ArchiveEngine engine{io};
  ArchiveControl control;
  std::mutex progressLock;
  std::vector<ArchiveProgress> progress;

  Fixture() {
    std::filesystem::create_directories(volume);
    io->freeBytes = std::optional<std::int64_t>(std::nullopt);  // local disks: no space check
  }

  // Spreads the files over sub0, sub1 and sub2 and gives every one its own size and seed, so that
  // two files mixed up would show in a digest or a byte count. With `files(3, 200'000)`, i = 1
  // becomes sub1/IMG_1001.CR3 with 200,001 bytes. Since the folder changes with each i, the order
  // of creation is not the order by path.
  void files(int count, std::int64_t size = 10'000) {
    for (int i = 0; i < count; ++i) {
      writeSizedFile(src / ("sub" + std::to_string(i % 3)) / ("IMG_" + std::to_string(1000 + i) + ".CR3"),
                     size + i, static_cast<std::uint32_t>(i));
    }
  }
  ArchiveJob job() const {
    return ArchiveJob(src, dest, volume, ArchiveJob::Kind::event, ArchiveEventInfo{"Trip", "2024-05-01", std::nullopt});
  }
  ArchivePlan plan() const { return ArchivePlanner::plan(job()); }
  ArchiveReport run(const ArchivePlan& plan, std::int64_t p = 2,
                    ArchiveVerification v = ArchiveVerification::sizeAndHash) {
    // The engine may call this from two threads at once, hence the lock around the vector. Records
    // of later runs on the same fixture are appended, so `front()` stays the first record of the
    // first run.
    return engine.run(plan, ArchiveOptions(v, p, chunk), control, [&](const ArchiveProgress& record) {
      std::lock_guard g(progressLock);
      progress.push_back(record);
    });
  }
  bool lockPresent() const { return std::filesystem::exists(dest / ".zelto-archive.lock"); }
};

}  // namespace

// The sizes run from 10,000 to 10,029, which makes 300,435 bytes. Progress counts every byte
// twice, once copied and once read back, so its total here is 600,870 while `bytesCopied` and
// `bytesVerified` are 300,435 each.
TEST(ArchiveEngine, ArchivesAndVerifiesAFolder) {
  Fixture f;
  f.files(30);
  ArchivePlan plan = f.plan();
  ArchiveReport r = f.run(plan);
  EXPECT_EQ(r.state, ArchiveState::completed());
  EXPECT_TRUE(r.isClean());
  ASSERT_EQ(r.archived.size(), 30u);
  EXPECT_EQ(r.bytesCopied, plan.totalBytes());
  EXPECT_EQ(r.bytesVerified, plan.totalBytes());
  EXPECT_EQ(treeDigests(f.src), treeDigests(f.dest));
  EXPECT_TRUE(partFiles(f.dest).empty());
  EXPECT_FALSE(f.lockPresent());
  // Two workers finish files in any order, yet the report must list them in the plan's order, so
  // the entries are compared index by index. The copy's modification time must equal the planned
  // one to the nanosecond.
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    EXPECT_EQ(r.archived[i].path, plan.entries[i].path);
    EXPECT_EQ(r.archived[i].sha256.size(), 64u);
    EXPECT_TRUE(r.archived[i].copied);
    EXPECT_EQ(modificationNanos(f.dest / plan.entries[i].path), plan.entries[i].mtimeNanos);
  }
  auto manifest = ArchiveManifest::read(f.dest);
  ASSERT_TRUE(manifest);
  EXPECT_TRUE(manifest->complete);
  EXPECT_EQ(manifest->files.size(), 30u);
  EXPECT_EQ(r.manifestSHA256, ArchiveManifest::fileHash(f.dest));
  ASSERT_GE(f.progress.size(), 3u);
  EXPECT_EQ(f.progress.front().phase, ArchiveProgress::Phase::preparing);
  EXPECT_EQ(f.progress.front().bytesTotal, 2 * plan.totalBytes());
  EXPECT_EQ(f.progress.back().phase, ArchiveProgress::Phase::finishing);
  EXPECT_EQ(f.progress.back().bytesDone, 2 * plan.totalBytes());
  EXPECT_EQ(f.progress.back().filesDone, 30);

  // Again: everything is there already and is compared, not copied.
  ArchiveReport again = f.run(plan);
  EXPECT_TRUE(again.isClean());
  EXPECT_EQ(again.bytesCopied, 0);
  for (const auto& a : again.archived) EXPECT_FALSE(a.copied);
  EXPECT_EQ(ArchiveEngine::bytesStillNeeded(plan, f.dest), 0);
}

TEST(ArchiveEngine, EmptyAndIssueOnlyPlans) {
  Fixture f;
  std::filesystem::create_directories(f.src);
  ArchiveReport empty = f.run(f.plan());
  EXPECT_EQ(empty.state, ArchiveState::completed());
  EXPECT_FALSE(f.lockPresent());
  EXPECT_TRUE(ArchiveManifest::read(f.dest)->complete);
  EXPECT_EQ(f.progress.back().filesTotal, 0);

  // A symbolic link is reported as an issue but is no file to archive, so nothing remains while
  // the run still ends with issues. The manifest, complete after the first run, must now say it is
  // not.
  std::filesystem::create_symlink("/etc/hostname", f.src / "link");
  ArchiveReport issues = f.run(f.plan());
  EXPECT_EQ(issues.state, ArchiveState::completedWithIssues());
  EXPECT_EQ(issues.remaining, 0);
  EXPECT_FALSE(ArchiveManifest::read(f.dest)->complete);
}

// The connection is checked before the first write: one progress record goes out, not even the
// archive folder is made, and with no manifest written there is no digest to report.
TEST(ArchiveEngine, ADisconnectedVolumeStopsBeforeAnything) {
  Fixture f;
  f.files(3);
  f.io->connected = false;
  ArchiveReport r = f.run(f.plan());
  EXPECT_EQ(r.state, ArchiveState::pausedVolumeLost("The archive volume is not connected."));
  EXPECT_EQ(r.remaining, 3);
  EXPECT_EQ(f.progress.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(f.dest));
  EXPECT_EQ(r.manifestSHA256, std::nullopt);
}

TEST(ArchiveEngine, ALiveLockRefusesTheRunAndStays) {
  Fixture f;
  f.files(2);
  std::filesystem::create_directories(f.dest);
  // The lock is dated now, well short of the day after which it would be stale, so the run has to
  // respect it. Comparing its text afterwards shows that the refused run neither refreshed nor
  // released a lock that belongs to another owner.
  std::string lock = ArchiveLock::encodeOwner({"another host", 4242, std::chrono::system_clock::now(), std::nullopt});
  writeTestFile(f.dest / ".zelto-archive.lock", lock);
  ArchiveReport r = f.run(f.plan());
  EXPECT_EQ(r.state,
            ArchiveState::refused("Not started: an archive of this folder is already running (another host, pid 4242)."));
  EXPECT_EQ(readTestFile(f.dest / ".zelto-archive.lock"), lock);
  writeTestFile(f.volume / "blocked", "a file where the folder should be");
  ArchivePlan plan = f.plan();
  // A regular file in the middle of the path makes creating the folder fail whatever rights the
  // test runs with, root included. The destination is changed in the finished plan because `dest`
  // still holds the live lock, which would refuse the run first.
  plan.job.destination = f.volume / "blocked" / "x";
  EXPECT_TRUE(f.run(plan).state.message.starts_with("Could not create the archive folder: "));
}

// The plan is written by hand, so sources of this size need not exist. The two files need
// 1,000,000,000 bytes and the run goes ahead from 1,067,108,864 free, which is 67,108,864 (64 MiB)
// more; one byte less stops it. Both runs find the archive folder without these files, so the need
// is the same each time.
TEST(ArchiveEngine, FreeSpaceBoundary) {
  Fixture f;
  ArchivePlan plan;
  plan.job = f.job();
  plan.entries = {{"a.bin", "a.bin", 600'000'000, 0, 0}, {"b.bin", "b.bin", 400'000'000, 0, 0}};
  f.io->freeBytes = std::optional<std::int64_t>(1'067'108'863);
  ArchiveReport stopped = f.run(plan);
  EXPECT_EQ(stopped.state,
            ArchiveState::stoppedDestinationFull("The archive volume has 1.1 GB free but 1 GB is needed."));
  EXPECT_FALSE(f.lockPresent());
  EXPECT_EQ(stopped.remaining, 2);
  f.io->freeBytes = std::optional<std::int64_t>(1'067'108'864);
  ArchiveReport went = f.run(plan);  // the sources do not exist: two issues, but it ran
  EXPECT_EQ(went.state, ArchiveState::completedWithIssues());
  EXPECT_EQ(went.issues.size(), 2u);
}

// With one read-back at a time, the hook's call at index n happens when n files are archived, and
// the size it notes is that of the last manifest written. So index 24 finds none, indexes 25 to 49
// find 25 files, and index 50 finds 50. None of these may be marked complete, as files are still
// to come.
TEST(ArchiveEngine, CheckpointsTheManifestEvery25Files) {
  Fixture f;
  f.files(52, 100);
  std::mutex m;
  std::vector<std::size_t> seen;
  f.io->beforeReadBack = [&](const std::filesystem::path&) {
    auto manifest = ArchiveManifest::read(f.dest);
    std::lock_guard g(m);
    seen.push_back(manifest ? manifest->files.size() : 0);
    if (manifest) {
      EXPECT_FALSE(manifest->complete);
    }
  };
  ArchiveReport r = f.run(f.plan(), 1);
  EXPECT_TRUE(r.isClean());
  ASSERT_EQ(seen.size(), 52u);
  EXPECT_EQ(seen[24], 0u);   // the 25th read-back: no checkpoint yet
  EXPECT_EQ(seen[25], 25u);  // after the 25th archived file
  EXPECT_EQ(seen[49], 25u);
  EXPECT_EQ(seen[50], 50u);
}

TEST(ArchiveEngine, BoundedCopiesAndReadBacks) {
  Fixture f;
  f.files(16, 1000);
  std::atomic<int> copied{0}, verified{0}, maxWaiting{0};
  // Copied: moved into place, unverified.
  f.io->afterMove = [&](const std::filesystem::path&, const std::filesystem::path&) {
    int waiting = ++copied - verified.load();
    int m = maxWaiting.load();
    // Raises the maximum without a lock, since several moves may report at once. A failed exchange
    // loads the current maximum into `m`, and the loop ends when this count is no longer larger,
    // so a higher value from another thread is not overwritten.
    while (waiting > m && !maxWaiting.compare_exchange_weak(m, waiting)) {
    }
  };
  f.io->beforeReadBack = [&](const std::filesystem::path&) {
    // Makes reading back slower than copying, so that the queue fills up and the two read-back
    // workers overlap. Without the delay neither limit might be reached. With p = 2 the bound
    // below is 4 queued + 2 being read + 2 just admitted = 8.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ++verified;
  };
  ArchiveReport r = f.run(f.plan(), 2);
  EXPECT_TRUE(r.isClean());
  EXPECT_LE(f.io->maxCopies.load(), 2);
  EXPECT_LE(f.io->maxReadBacks.load(), 2);
  EXPECT_EQ(f.io->maxReadBacks.load(), 2);
  // 2p waiting, p being read back, p copies admitted just before the queue filled.
  EXPECT_LE(maxWaiting.load(), 8);
}

// A power cut never leaves part of a file under a final name, nor a file
// called verified that is not on the disk: each copy's bytes are synced
// before it takes its final name, and a sync of its folder begins after
// that move and ends before its read-back (verified by size: before it is
// called archived). Copies are synced in groups.
TEST(ArchiveEngine, NamesAreDurableBeforeACopyIsVerified) {
  for (auto verification : {ArchiveVerification::sizeAndHash, ArchiveVerification::sizeOnly}) {
    Fixture f;
    f.files(60, 3000);
    std::mutex m;
    // A logical clock, advanced under `m` by moves and by the start and end of folder syncs. It
    // puts events from different threads in one order, which wall time could not do reliably.
    int clock = 0;
    std::map<std::filesystem::path, int> movedAt;
    std::map<std::filesystem::path, int> syncBegun;                      // by folder, while it runs
    std::map<std::filesystem::path, std::vector<std::pair<int, int>>> syncs;  // by folder: begun, ended
    std::vector<std::string> unsynced, movedUnsynced;
    std::set<std::filesystem::path> syncedFiles;
    int fileSyncs = 0;
    f.io->afterSyncFile = [&](const std::filesystem::path& file) {
      std::lock_guard g(m);
      syncedFiles.insert(file);
      ++fileSyncs;
    };
    // A sync counts only if it began after the move, since one already running may have missed the
    // new name. `syncs` holds finished syncs only. For a move at tick 5, a sync from 4 to 6 does
    // not count, one from 7 to 8 does.
    auto durable = [&](const std::filesystem::path& file) {
      int at = movedAt.at(file);
      const auto& done = syncs[file.parent_path()];
      return std::any_of(done.begin(), done.end(), [&](auto s) { return s.first > at; });
    };
    // The folders the run makes, each durable once a sync of its parent
    // that began after it was made has ended, before any copy in it counts
    // as durable (read back, or archived).
    const std::vector<std::filesystem::path> made{f.volume / "2024", f.dest, f.dest / "sub0", f.dest / "sub1",
                                                  f.dest / "sub2"};
    // What a folder sync can vouch for is fixed when it begins: the made folders that exist then.
    // They become durable only when that sync ends, so a folder made while its parent is being
    // synced has to wait for the next one.
    std::map<std::filesystem::path, std::vector<std::filesystem::path>> thereAsSyncBegan;  // by folder synced
    std::set<std::filesystem::path> madeDurable;
    auto folderSyncBegins = [&](const std::filesystem::path& folder) {
      auto& there = thereAsSyncBegan[folder];
      there.clear();
      for (const auto& child : made) {
        if (child.parent_path() == folder && std::filesystem::exists(child)) there.push_back(child);
      }
    };
    auto folderSyncEnds = [&](const std::filesystem::path& folder) {
      madeDurable.insert(thereAsSyncBegan[folder].begin(), thereAsSyncBegan[folder].end());
    };
    std::set<std::string> folderUnsynced;
    // The made folders above `file` are durable by now.
    auto foldersDurable = [&](const std::filesystem::path& file) {
      for (const auto& folder : made) {
        // The slash keeps a folder from matching a sibling whose name merely starts the same, as
        // "sub1" would match "sub10/x".
        if (file.string().starts_with(folder.string() + "/") && !madeDurable.count(folder)) {
          folderUnsynced.insert(folder.filename().string());
        }
      }
    };
    f.io->afterMove = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
      std::lock_guard g(m);
      // Bytes are synced while the copy still has its temporary name, so the name moved from is
      // the one to look up. A move without it could leave a final name on a partly written file
      // after a power cut.
      if (!syncedFiles.count(from)) movedUnsynced.push_back(to.filename().string());
      movedAt[to] = ++clock;
    };
    f.io->aroundFolderSync = [&](const std::filesystem::path& folder, bool ended) {
      std::lock_guard g(m);
      if (!ended) {
        syncBegun[folder] = ++clock;
        folderSyncBegins(folder);
      } else {
        syncs[folder].emplace_back(syncBegun[folder], ++clock);
        folderSyncEnds(folder);
      }
    };
    f.io->beforeReadBack = [&](const std::filesystem::path& file) {
      std::lock_guard g(m);
      if (!durable(file)) unsynced.push_back(file.filename().string());
      foldersDurable(file);
    };
    ArchiveReport r = f.run(f.plan(), 2, verification);
    ASSERT_TRUE(r.isClean()) << r.state.message;
    std::lock_guard g(m);
    // With verification by size no file is read back, so the read-back hook is silent and this
    // pass after the run is what checks the made folders.
    for (const auto& [file, at] : movedAt) foldersDurable(file);
    EXPECT_EQ(folderUnsynced, std::set<std::string>{}) << "made folders whose parents were not synced in time";
    EXPECT_EQ(movedUnsynced, std::vector<std::string>{});
    EXPECT_EQ(unsynced, std::vector<std::string>{});
    EXPECT_EQ(fileSyncs, 60);
    ASSERT_EQ(movedAt.size(), 60u);
    std::size_t count = 0;
    for (const auto& [file, at] : movedAt) EXPECT_TRUE(durable(file)) << file << " was never made durable";
    for (const auto& [folder, done] : syncs) count += done.size();
    if (verification == ArchiveVerification::sizeAndHash) {
      EXPECT_LT(count, 60u) << "a round of syncs serves the moves before it";
    }
  }
}

// With p = 1 one copy is being read back and 2p = 2 may wait, so three written copies are enough
// for the cancel to find the queue full. The copies moved into place but not yet verified must be
// removed again and counted as remaining, so that remaining and archived add up to the plan's 12
// files.
TEST(ArchiveEngine, CancelWithFilesQueuedForReadBack) {
  Fixture f;
  f.files(12, 1000);
  std::atomic<int> readBacks{0}, copied{0};
  f.io->afterCopy = [&](const std::filesystem::path&) { ++copied; };
  f.io->beforeReadBack = [&](const std::filesystem::path&) {
    if (++readBacks == 1) {
      // Cancelled once two more copies wait for it: the queue is full (twice
      // the one read-back at a time) and the engine takes no further copy.
      testing_support::pollUntil([&] { return copied >= 3; });
      f.control.cancel();
    }
  };
  ArchivePlan plan = f.plan();
  ArchiveReport r = f.run(plan, 1);
  EXPECT_EQ(r.state, ArchiveState::cancelled());
  EXPECT_GT(r.remaining, 0);
  EXPECT_EQ(r.remaining + static_cast<std::int64_t>(r.archived.size()), plan.fileCount());
  EXPECT_FALSE(f.lockPresent());
  EXPECT_TRUE(partFiles(f.dest).empty());
  // Nothing unverified stays: what is there is exactly what was archived.
  EXPECT_EQ(treeDigests(f.dest).size(), r.archived.size());
  auto manifest = ArchiveManifest::read(f.dest);
  ASSERT_TRUE(manifest);
  EXPECT_FALSE(manifest->complete);
  EXPECT_EQ(manifest->files.size(), r.archived.size());
}

TEST(ArchiveEngine, PauseHoldsTheRunUntilResumed) {
  Fixture f;
  f.files(4, 300'000);
  std::atomic<bool> paused = false;
  std::thread resumer;
  ArchivePlan plan = f.plan();
  auto started = std::chrono::steady_clock::now();
  ArchiveReport r = f.engine.run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, 2, chunk), f.control,
                                 [&](const ArchiveProgress& p) {
                                   // `exchange` lets only the first copying record through, even
                                   // if two arrive at once; a second thread assigned to a running
                                   // `resumer` would end the program. The resume comes from a
                                   // thread of its own because this callback runs on one of the
                                   // run's threads, which the pause may hold.
                                   if (p.phase == ArchiveProgress::Phase::copying && !paused.exchange(true)) {
                                     f.control.pause();
                                     resumer = std::thread([&] {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                       f.control.resume();
                                     });
                                   }
                                 });
  resumer.join();
  EXPECT_TRUE(r.isClean());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
}

// The errno alone decides most cases. EBADF is the exception: with the volume still connected it
// is an issue of that file, with the volume gone it pauses the run. The failure hits only the
// second of three files, so an issue leaves two archived, while a stop leaves at least that file
// remaining.
TEST(ArchiveEngine, ErrnoDecidesBetweenStopAndIssue) {
  struct Case {
    int code;
    bool connected;
    std::optional<ArchiveState> state;
    std::optional<ArchiveIssueKind> kind;
  };
  const auto full = ArchiveState::stoppedDestinationFull("The archive volume ran out of space.");
  const auto lost = ArchiveState::pausedVolumeLost("The archive volume was disconnected or stopped responding.");
  for (const Case& c : {Case{ENOSPC, true, full, {}}, Case{EDQUOT, true, full, {}}, Case{ESTALE, true, lost, {}},
                        Case{ENOTCONN, true, lost, {}}, Case{ETIMEDOUT, true, lost, {}}, Case{EIO, true, lost, {}},
                        Case{EBADF, false, lost, {}},
                        Case{EACCES, true, std::nullopt, ArchiveIssueKind::destinationNotWritable},
                        Case{EROFS, true, std::nullopt, ArchiveIssueKind::destinationNotWritable},
                        Case{ENAMETOOLONG, true, std::nullopt, ArchiveIssueKind::nameTooLong},
                        Case{EBADF, true, std::nullopt, ArchiveIssueKind::io}}) {
    Fixture f;
    f.files(3, 200'000);
    f.io->copyFailure = c.code;
    f.io->copyFailureSuffix = "IMG_1001.CR3";
    ArchivePlan plan = f.plan();
    // Connected at the start, then as the case says.
    std::atomic<int> checks{0};
    f.io->connected = true;
    f.io->afterCopy = nullptr;
    ArchiveReport r = f.engine.run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, 1, chunk), f.control,
                                   [&](const ArchiveProgress&) {
                                     // A run that finds the volume disconnected at its start sends
                                     // one record and ends, so the connection is switched at the
                                     // second record. The run has then passed that check, and the
                                     // failed copy is what meets the lost volume.
                                     if (++checks == 2) f.io->connected = c.connected;
                                   });
    if (c.state) {
      EXPECT_EQ(r.state, *c.state) << c.code;
      EXPECT_GE(r.remaining, 1) << c.code;
    } else {
      EXPECT_EQ(r.state, ArchiveState::completedWithIssues()) << c.code;
      ASSERT_EQ(r.issues.size(), 1u) << c.code;
      EXPECT_EQ(r.issues[0].kind, *c.kind) << c.code;
      EXPECT_EQ(r.archived.size(), 2u);
    }
    EXPECT_TRUE(partFiles(f.dest).empty()) << c.code;
    EXPECT_FALSE(std::filesystem::exists(f.dest / "sub1" / "IMG_1001.CR3")) << c.code;
    EXPECT_FALSE(f.lockPresent()) << c.code;
  }
}

// A copy counts only when the folders on its way are durable too. With the failure limited to
// "nas", the folders that hold the copies sync well, yet all six copies fail because the name
// "2024" above them was not confirmed. EROFS is let pass here, although the same errno from a copy
// is an issue of that file.
TEST(ArchiveEngine, AFolderSyncThatFailsArchivesNothingBelowItAndNoOriginalGoes) {
  using S = ArchiveState::Case;
  struct Case {
    int code;
    std::string failing;  // the end of the path of the folders whose syncs fail ("": all)
    S state;
  };
  const std::vector<Case> cases{
      {EIO, "", S::pausedVolumeLost},
      {EIO, "nas", S::pausedVolumeLost},  // only the volume's root, where the run made "2024"
      {ENOSPC, "", S::stoppedDestinationFull},
      {EACCES, "", S::completedWithIssues},
      // File systems that cannot sync folders: the run goes on as ever.
      {EINVAL, "", S::completed},
      {ENOTSUP, "", S::completed},
      {EROFS, "", S::completed},
  };
  for (auto verification : {ArchiveVerification::sizeAndHash, ArchiveVerification::sizeOnly}) {
    for (const Case& c : cases) {
      const std::string label = std::to_string(c.code) + " at '" + c.failing + "'" +
                                (verification == ArchiveVerification::sizeOnly ? " by size" : "");
      Fixture f;
      f.files(6, 5000);
      const auto originals = treeDigests(f.src);
      f.io->folderSyncFailure = c.code;
      f.io->folderSyncFailureSuffix = c.failing;
      ArchivePlan plan = f.plan();
      ArchiveReport r = f.run(plan, 2, verification);
      // Commit is the step that removes originals, so it is asked after every run, including the
      // failed ones. There it must refuse and remove nothing, and the source digests taken before
      // the run must still match.
      CommitReport commit = ArchiveCommit::commit(plan, r, *f.io, false, std::nullopt);
      EXPECT_EQ(r.state.kase, c.state) << label << ": " << r.state.message;
      EXPECT_FALSE(f.lockPresent()) << label;
      if (c.state == S::completed) {
        EXPECT_TRUE(r.isClean()) << label;
        EXPECT_EQ(r.archived.size(), 6u) << label;
        if (verification == ArchiveVerification::sizeAndHash) {
          EXPECT_EQ(commit.removed, 6) << label;
        }
        continue;
      }
      EXPECT_EQ(r.archived, std::vector<ArchivedFile>{}) << label;
      EXPECT_EQ(r.manifestSHA256, std::nullopt) << label << ": the manifest's name is not durable either";
      EXPECT_EQ(commit.removed, 0) << label;
      EXPECT_TRUE(commit.refusal) << label;
      EXPECT_EQ(treeDigests(f.src), originals) << label;
      if (c.state == S::pausedVolumeLost) {
        EXPECT_EQ(r.state.message,
                  "The archive volume did not confirm that the copies were saved (syncing their folder failed: " +
                      std::string(std::strerror(c.code)) + ").")
            << label;
      }
      if (c.state == S::completedWithIssues) {
        ASSERT_EQ(r.issues.size(), 6u) << label;
        for (const ArchiveIssue& issue : r.issues) {
          EXPECT_EQ(issue.kind, ArchiveIssueKind::destinationNotWritable) << label;
          EXPECT_TRUE(issue.message.starts_with("The archive volume did not confirm that the copy was saved "
                                                "(syncing its folder failed: destination "))
              << issue.message;
        }
        EXPECT_EQ(treeDigests(f.dest), (std::map<std::string, std::string>{})) << label << ": a copy not confirmed stays";
      }
    }
  }

  // Copies already on the volume, left by a run that died before its
  // folder sync: found and read back, they count only once it succeeds.
  Fixture g;
  g.files(3, 5000);
  ArchivePlan plan = g.plan();
  for (const ArchiveEntry& e : plan.entries) {
    std::filesystem::create_directories((g.dest / e.path).parent_path());
    std::filesystem::copy_file(g.src / e.sourcePath, g.dest / e.path);
  }
  g.io->folderSyncFailure = EIO;
  // The files were there before the run, so a failed sync withholds them from the report but
  // leaves them on the volume. The run's own unconfirmed copies in the EACCES case above are
  // removed instead.
  ArchiveReport r = g.run(plan);
  EXPECT_EQ(r.state.kase, S::pausedVolumeLost);
  EXPECT_EQ(r.archived, std::vector<ArchivedFile>{});
  EXPECT_EQ(treeDigests(g.dest).size(), 3u) << "a copy found there is never removed";
}

TEST(ArchiveEngine, ABadCopyIsRemovedAndNeverVerified) {
  Fixture f;
  f.files(2, 50'000);
  f.io->afterCopy = [](const std::filesystem::path& p) {
    // Opening for both reading and writing keeps the rest of the file; writing alone would cut it
    // to nothing. One byte is replaced and the length stays the same, so a comparison of sizes
    // would pass and only the read-back's digest can tell.
    std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.put('\x5a');
  };
  ArchiveReport r = f.run(f.plan());
  ASSERT_EQ(r.issues.size(), 2u);
  EXPECT_EQ(r.issues[0].kind, ArchiveIssueKind::verifyMismatch);
  EXPECT_EQ(r.issues[0].message,
            "The copy read back from the archive does not match the original. The bad copy was removed.");
  EXPECT_TRUE(treeDigests(f.dest).empty());
  EXPECT_TRUE(r.archived.empty());

  Fixture g;
  g.files(2, 50'000);
  // Here the copies are good but cannot be read back. An unverified copy may not stay under its
  // final name either, so the archive must end up empty although the run only pauses.
  g.io->readBackFailure = EIO;
  ArchiveReport lost = g.run(g.plan());
  EXPECT_EQ(lost.state.kase, ArchiveState::Case::pausedVolumeLost);
  EXPECT_TRUE(treeDigests(g.dest).empty());
}

TEST(ArchiveEngine, ASourceChangedDuringItsCopyIsNotArchived) {
  Fixture f;
  f.files(1, 400'000);
  ArchivePlan plan = f.plan();
  auto source = f.src / plan.entries[0].sourcePath;
  std::atomic<bool> changed = false;
  ArchiveReport r = f.engine.run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, 1, chunk), f.control,
                                 [&](const ArchiveProgress& p) {
                                   // The file spans seven chunks, so the append at the first
                                   // copying record comes before the reader reaches its end:
                                   // 400,000 + 4 = 400,004 bytes read. The guard keeps it to one
                                   // append, as another would change the number in the message.
                                   if (p.phase == ArchiveProgress::Phase::copying && !changed.exchange(true)) {
                                     std::ofstream(source, std::ios::app) << "more";
                                   }
                                 });
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].kind, ArchiveIssueKind::sourceChanged);
  EXPECT_EQ(r.issues[0].message, "The file changed while it was being copied (expected 400000 bytes, read 400004). "
                                 "It was not archived.");
  EXPECT_TRUE(treeDigests(f.dest).empty());
  EXPECT_TRUE(partFiles(f.dest).empty());
}

TEST(ArchiveEngine, ADestinationThatVanishesOrFillsMidFile) {
  Fixture f;
  f.files(1, 100'000);
  ArchivePlan plan = f.plan();
  // The temporary copy disappears before its move into place.
  f.io->afterCopy = [](const std::filesystem::path& p) { std::filesystem::remove(p); };
  ArchiveReport vanished = f.run(plan);
  ASSERT_EQ(vanished.issues.size(), 1u);
  EXPECT_EQ(vanished.issues[0].kind, ArchiveIssueKind::io);
  // A file appears at the final name meanwhile: it is kept, the copy dropped.
  auto final = f.dest / plan.entries[0].path;
  // The other file appears after the copy is written and before it is moved, when a check made
  // earlier would have found the name free. Only a move that itself refuses to replace keeps
  // "theirs".
  f.io->afterCopy = [&](const std::filesystem::path&) { writeTestFile(final, "theirs"); };
  ArchiveReport appeared = f.run(plan);
  ASSERT_EQ(appeared.issues.size(), 1u);
  EXPECT_EQ(readTestFile(final), "theirs");
  EXPECT_TRUE(partFiles(f.dest).empty());
}

// Three files stand in the way: one of another size, told apart without reading it; one identical,
// which counts as archived but not as copied; and one of equal size with other content, which only
// a comparison of content finds. The copy made here need not carry the source's modification time,
// so the time check shows that the run sets it on a matching file.
TEST(ArchiveEngine, ExistingFilesAreComparedNeverOverwritten) {
  Fixture f;
  f.files(3, 5000);
  ArchivePlan plan = f.plan();
  auto at = [&](int i) { return f.dest / plan.entries[i].path; };
  writeTestFile(at(0), "short");
  std::filesystem::create_directories(at(1).parent_path());
  std::filesystem::copy_file(f.src / plan.entries[1].sourcePath, at(1));
  writeSizedFile(at(2), plan.entries[2].size, 999);
  ArchiveReport r = f.run(plan);
  ASSERT_EQ(r.issues.size(), 2u);
  EXPECT_EQ(r.issues[0], (ArchiveIssue{plan.entries[0].path, ArchiveIssueKind::conflict,
                                       "A different file already exists in the archive (5 bytes there, 5000 here)."}));
  EXPECT_EQ(r.issues[1].message, "A file with the same size but different content already exists in the archive.");
  ASSERT_EQ(r.archived.size(), 1u);
  EXPECT_FALSE(r.archived[0].copied);
  EXPECT_EQ(readTestFile(at(0)), "short");
  EXPECT_EQ(modificationNanos(at(1)), plan.entries[1].mtimeNanos);

  Fixture g;
  g.files(1, 10);
  ArchivePlan dangling = g.plan();
  std::filesystem::create_directories((g.dest / dangling.entries[0].path).parent_path());
  // A plain existence check follows the link and reports nothing there. The name is taken all the
  // same, so it has to be a conflict and not a place to copy to.
  std::filesystem::create_symlink("/nowhere/at/all", g.dest / dangling.entries[0].path);
  EXPECT_EQ(g.run(dangling).issues.at(0).kind, ArchiveIssueKind::conflict);
}

TEST(ArchiveEngine, IssuesAreListedByPathWhicheverFileEndsFirst) {
  Fixture f;
  f.files(2, 5000);
  ArchivePlan plan = f.plan();
  auto at = [&](int i) { return f.dest / plan.entries[i].path; };
  writeSizedFile(at(0), plan.entries[0].size, 999);  // same size: its content is read to compare
  writeTestFile(at(1), "short");                     // another size: a conflict at once
  // The first file's comparison waits until the second's conflict is counted.
  f.io->beforeReadBack = [&](const std::filesystem::path& file) {
    if (file != at(0)) return;
    // While the first file is held here, a count of one done file can only come from the second.
    // The lock is taken anew for each look, because the progress callback needs it to add the
    // record being waited for. It also takes two files in hand at once, hence the default p = 2.
    testing_support::pollUntil([&] {
      std::lock_guard g(f.progressLock);
      return !f.progress.empty() && f.progress.back().filesDone >= 1;
    });
  };
  ArchiveReport r = f.run(plan);
  ASSERT_EQ(r.issues.size(), 2u);
  EXPECT_EQ(r.issues[0].path, plan.entries[0].path);
  EXPECT_EQ(r.issues[1].path, plan.entries[1].path);
}

TEST(ArchiveEngine, SizeOnlyVerificationNeverReadsBack) {
  Fixture f;
  f.files(5);
  ArchivePlan plan = f.plan();
  // Temporary names depend only on the path, so this leftover has the very name the new copy will
  // use. It must neither block that copy nor survive the run.
  writeTestFile(f.dest / "sub0" / ArchiveEngine::temporaryName(plan.entries[0].path), "left by a crash");
  ArchiveReport r = f.run(plan, 2, ArchiveVerification::sizeOnly);
  EXPECT_TRUE(r.isClean());
  EXPECT_EQ(f.io->maxReadBacks.load(), 0);
  EXPECT_EQ(r.bytesVerified, 0);
  for (const auto& a : r.archived) EXPECT_TRUE(a.sha256.empty());
  EXPECT_TRUE(partFiles(f.dest).empty());
  EXPECT_EQ(treeDigests(f.src), treeDigests(f.dest));
}

TEST(ArchiveEngine, ParallelismBelowOneIsClamped) {
  Fixture f;
  f.files(3);
  ArchiveOptions raw;
  // Taken as it is, zero would allow no copy and leave no place in the read-back queue, so the run
  // has to raise it to at least one. The run also gets no progress callback here and must do
  // without it.
  raw.parallelism = 0;
  raw.chunkSize = chunk;
  ArchiveReport r = f.engine.run(f.plan(), raw, f.control, nullptr);
  EXPECT_TRUE(r.isClean());
  EXPECT_EQ(r.archived.size(), 3u);
}

// The name is 1 + 16 + 11 = 28 characters long. It has to be the same on every call, so that a
// later run finds what a killed one left, and different for two files of one folder, whose copies
// may be written at the same time.
TEST(ArchiveEngine, TemporaryNamesComeFromThePath) {
  std::string name = ArchiveEngine::temporaryName("sub/IMG_1.CR3");
  EXPECT_EQ(name.size(), 1u + 16 + 11);
  EXPECT_TRUE(name.starts_with("."));
  EXPECT_TRUE(name.ends_with(".zelto-part"));
  EXPECT_EQ(name, ArchiveEngine::temporaryName("sub/IMG_1.CR3"));
  EXPECT_NE(name, ArchiveEngine::temporaryName("sub/IMG_2.CR3"));
}

}  // namespace zelto
