/*
 * Exercises the commit step that deletes source files once an archive run has verified their
 * copies. Each commit test builds its own Archived, which runs the real engine on a small tree,
 * then spoils the report, the sources or the copies and checks what commit removes, keeps or
 * refuses. The last test calls the folder pruning directly, without any archive run.
 */
#include "archive/archive_commit.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "archive/archive_engine.h"
#include "archive/archive_planner.h"
#include "archive/testing/archive_fixtures.h"
#include "archive/testing/fault_io.h"
#include "tests/support/temp_dir.h"

namespace zelto {

namespace {

// A finished, hash-verified archive of count small files. src and dest are initialised from dir,
// so dir has to stay declared before them.
struct Archived {
  TempDir dir;
  std::filesystem::path src = dir.path() / "event";
  std::filesystem::path dest = dir.path() / "nas" / "event";
  FaultIO io;
  ArchivePlan plan;
  ArchiveReport report;

  explicit Archived(int count = 5) {
    for (int i = 0; i < count; ++i) {
      // Odd numbers go to a/deep and even ones to b, so the default five give two and three files.
      // Sizes run from 1000 to 1004.
      writeSizedFile(src / (i % 2 ? "a/deep" : "b") / ("f" + std::to_string(i) + ".jpg"), 1000 + i, i);
    }
    // On disk but not in the plan: the tests count five entries against six source files.
    writeTestFile(src / "b" / ".DS_Store", "finder");
    std::filesystem::create_directories(dest);
    plan = ArchivePlanner::plan(localJob(src, dest));
    // The engine gets its own FaultIO, so a test that changes io affects only the commit, not the
    // run that came before.
    auto shared = std::make_shared<FaultIO>();
    shared->freeBytes = std::optional<std::int64_t>(std::nullopt);
    ArchiveControl control;
    report = ArchiveEngine(shared).run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, 2, 65536), control,
                                       nullptr);
  }
  std::filesystem::path local(int i) const { return src / plan.entries[i].sourcePath; }
  std::filesystem::path copy(int i) const { return dest / plan.entries[i].path; }
};

}  // namespace

TEST(ArchiveCommit, RefusesUnlessCleanHashedAndConnected) {
  Archived a;
  ASSERT_TRUE(a.report.isClean());
  const std::string notVerified = "The archive is not fully verified; nothing was removed.";
  // The report is taken by value and each case below starts again from a.report, so one altered
  // field at a time causes the refusal.
  auto refusalOf = [&](ArchiveReport r) { return ArchiveCommit::commit(a.plan, r, a.io, false, std::nullopt).refusal; };
  ArchiveReport r = a.report;
  r.state = ArchiveState::completedWithIssues();
  EXPECT_EQ(refusalOf(r), notVerified);
  r = a.report;
  r.remaining = 1;
  EXPECT_EQ(refusalOf(r), notVerified);
  r = a.report;
  r.issues.push_back({"x", ArchiveIssueKind::conflict, "m"});
  EXPECT_EQ(refusalOf(r), notVerified);
  r = a.report;
  r.verification = ArchiveVerification::sizeOnly;
  EXPECT_EQ(refusalOf(r),
            "Local files are only removed after SHA-256 verification; this archive was verified by size only.");
  // Set last because refusalOf shares a.io; the report itself is intact here.
  a.io.connected = false;
  EXPECT_EQ(refusalOf(a.report), "The archive volume is not connected; nothing was removed.");
  EXPECT_EQ(treeDigests(a.src).size(), 6u);  // with .DS_Store
}

TEST(ArchiveCommit, RemovesVerifiedOriginalsAndPrunesEmptiedFolders) {
  Archived a;
  CommitReport r = ArchiveCommit::commit(a.plan, a.report, a.io, true, std::nullopt);
  EXPECT_EQ(r.refusal, std::nullopt);
  EXPECT_EQ(r.removed, 5);
  // 1000 + 1001 + 1002 + 1003 + 1004 = 5010 bytes.
  EXPECT_EQ(r.removedBytes, a.plan.totalBytes());
  EXPECT_TRUE(r.kept.empty());
  EXPECT_FALSE(std::filesystem::exists(a.src));  // with the folder holding only .DS_Store
  EXPECT_EQ(treeDigests(a.dest).size(), 5u);
}

TEST(ArchiveCommit, KeepsEveryFileThatChangedOrLostItsCopy) {
  Archived a;
  ASSERT_EQ(a.plan.entries.size(), 5u);
  // Leaves the access time alone and moves only the modification time; content and size stay as
  // archived, yet the file must be kept.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
  ::utimensat(AT_FDCWD, a.local(0).c_str(), times, 0);        // touched
  std::filesystem::remove(a.copy(1));                          // archive copy deleted
  std::filesystem::remove(a.local(2));                         // already gone
  // A size check cannot notice this one; the different seed changes only the content.
  writeSizedFile(a.copy(3), a.plan.entries[3].size, 77);       // copy replaced, same size
  // Written after the plan was made, so it appears in neither kept nor removed, but it must stop
  // its folder from being pruned.
  writeTestFile(a.src / "b" / ".keep", "hidden file");
  CommitReport r = ArchiveCommit::commit(a.plan, a.report, a.io, true, std::nullopt);
  ASSERT_EQ(r.kept.size(), 4u);
  EXPECT_EQ(r.kept[0], (ArchiveIssue{a.plan.entries[0].path, ArchiveIssueKind::sourceChanged,
                                     "Changed since it was archived; kept."}));
  EXPECT_EQ(r.kept[1], (ArchiveIssue{a.plan.entries[1].path, ArchiveIssueKind::verifyMismatch,
                                     "The archive copy is missing or has changed; kept."}));
  // A source that has vanished is reported like a changed one and does not count as removed.
  EXPECT_EQ(r.kept[2].message, "Changed since it was archived; kept.");
  EXPECT_EQ(r.kept[3], (ArchiveIssue{a.plan.entries[3].path, ArchiveIssueKind::verifyMismatch,
                                     "The archive copy no longer matches; kept."}));
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(r.removedBytes, a.plan.entries[4].size);
  EXPECT_TRUE(std::filesystem::exists(a.local(0)));
  EXPECT_TRUE(std::filesystem::exists(a.src / "b" / ".keep"));
}

TEST(ArchiveCommit, OnlyTheNamedPathsAndNoFoldersForFileLists) {
  Archived a;
  std::set<std::string> two = {a.plan.entries[0].path, a.plan.entries[3].path};
  CommitReport r = ArchiveCommit::commit(a.plan, a.report, a.io, false, two);
  EXPECT_EQ(r.removed, 2);
  EXPECT_TRUE(r.kept.empty());
  // Six files less the two named ones.
  EXPECT_EQ(treeDigests(a.src).size(), 4u);  // with .DS_Store

  ArchiveReport unverified = a.report;
  // The first erase shifts the next record down to index 1, so the two lines together drop records
  // 1 and 2 and leave 0, 3 and 4.
  unverified.archived.erase(unverified.archived.begin() + 1);
  unverified.archived.erase(unverified.archived.begin() + 1);
  ArchivePlan list = a.plan;
  list.job.isFileList = true;
  CommitReport all = ArchiveCommit::commit(list, unverified, a.io, false, std::nullopt);
  EXPECT_EQ(all.removed, 1);  // entries 0 and 3 are gone already, 1 and 2 not verified
  ASSERT_EQ(all.kept.size(), 4u);
  EXPECT_EQ(all.kept[1], (ArchiveIssue{a.plan.entries[1].path, ArchiveIssueKind::skipped, "Not verified; kept."}));
  EXPECT_TRUE(std::filesystem::exists(a.src / "a" / "deep"));  // emptied or not, folders stay
}

TEST(ArchiveCommit, PruningKeepsFoldersWithContent) {
  TempDir dir;
  // Nested empty folders: empty can only go once deeper has gone.
  std::filesystem::create_directories(dir.path() / "top" / "empty" / "deeper");
  writeTestFile(dir.path() / "top" / "finder" / ".DS_Store", "x");
  writeTestFile(dir.path() / "top" / "kept" / "sub" / ".hidden", "x");
  // False because top itself stays, even though two of its subfolders are removed; a missing
  // folder gives false as well.
  EXPECT_FALSE(ArchiveCommit::pruneEmptyFolders(dir.path() / "top"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "top" / "empty"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "top" / "finder"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "top" / "kept" / "sub" / ".hidden"));
  EXPECT_FALSE(ArchiveCommit::pruneEmptyFolders(dir.path() / "missing"));
}

}  // namespace zelto
