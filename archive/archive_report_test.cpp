/*
 * Checks the arithmetic and filters of reports and progress on hand-filled structs, without
 * running an archive job. The rate inputs sit close to their limits, so a changed comparison in
 * the guard shows up here.
 */
#include "archive/archive_report.h"

#include <gtest/gtest.h>

namespace zelto {

TEST(ArchiveReport, CleanOnlyWhenCompletedWithoutIssuesOrRemaining) {
  ArchiveReport r;
  r.state = ArchiveState::completed();
  EXPECT_TRUE(r.isClean());
  r.remaining = 1;
  EXPECT_FALSE(r.isClean());
  r.remaining = 0;
  r.issues.push_back({"a", ArchiveIssueKind::skipped, "m"});
  EXPECT_FALSE(r.isClean());
  r.issues.clear();
  // The state is now the sole obstacle, since issues and remaining files were cleared above.
  for (ArchiveState s : {ArchiveState::completedWithIssues(), ArchiveState::cancelled(),
                         ArchiveState::refused("Not started: x.")}) {
    r.state = s;
    EXPECT_FALSE(r.isClean());
  }
  // The message takes part in equality, so two refusals with different reasons are different
  // states.
  EXPECT_NE(ArchiveState::refused("a"), ArchiveState::refused("b"));
}

TEST(ArchiveReport, RatesNeedMoreThanATenthOfASecondAndBytes) {
  ArchiveReport r;
  // The limit is exclusive: 0.2 seconds gives no rate, 0.21 does.
  r.copySeconds = 0.2;
  r.bytesCopied = 1'000'000;
  EXPECT_EQ(r.copyBytesPerSecond(), std::nullopt);
  r.copySeconds = 0.21;
  EXPECT_DOUBLE_EQ(*r.copyBytesPerSecond(), 1'000'000 / 0.21);
  r.bytesCopied = 0;
  EXPECT_EQ(r.copyBytesPerSecond(), std::nullopt);
  r.verifySeconds = 1;
  r.bytesVerified = 5;
  EXPECT_DOUBLE_EQ(*r.verifyBytesPerSecond(), 5);
}

TEST(ArchiveReport, ConflictsAndFailuresKeepTheirOrder) {
  ArchiveReport r;
  ArchiveIssue c1{"1", ArchiveIssueKind::conflict, "a"}, io{"2", ArchiveIssueKind::io, "b"},
      c2{"3", ArchiveIssueKind::conflict, "c"};
  r.issues = {c1, io, c2};
  EXPECT_EQ(r.conflicts(), (std::vector<ArchiveIssue>{c1, c2}));
  EXPECT_EQ(r.failures(), std::vector<ArchiveIssue>{io});
}

TEST(ArchiveProgress, FractionAndPhases) {
  struct Case { std::int64_t bytesDone, bytesTotal, filesDone, filesTotal; double fraction; };
  // In turn: nothing to do is 1; without bytes, 3 of 4 files is 0.75; 30 of 20 bytes is capped at
  // 1; 5 of 20 bytes is 0.25 although no file is done.
  for (const Case& c : {Case{0, 0, 0, 0, 1.0}, Case{0, 0, 3, 4, 0.75}, Case{30, 20, 0, 1, 1.0},
                        Case{5, 20, 0, 1, 0.25}}) {
    ArchiveProgress p;
    p.bytesDone = c.bytesDone;
    p.bytesTotal = c.bytesTotal;
    p.filesDone = c.filesDone;
    p.filesTotal = c.filesTotal;
    EXPECT_DOUBLE_EQ(p.fraction(), c.fraction);
  }
  EXPECT_EQ(archivePhaseFromRaw("finishing"), ArchiveProgress::Phase::finishing);
  EXPECT_EQ(archivePhaseFromRaw("Copying"), std::nullopt);
  EXPECT_EQ(rawValue(ArchiveProgress::Phase::copying), "copying");
}

TEST(ArchivedFile, EveryFieldCounts) {
  ArchivedFile a{"p", 1, "h", 0.0, 0, true};
  ArchivedFile b = a;
  b.copied = false;
  EXPECT_NE(a, b);
  ArchivedFile negativeZero = a;
  // -0.0 equals 0.0 under `==`, so different hashes would break lookups in an unordered container.
  negativeZero.mtime = -0.0;
  EXPECT_EQ(ArchivedFileHash()(a), ArchivedFileHash()(negativeZero));
}

}  // namespace zelto
