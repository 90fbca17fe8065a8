/*
 * Checks the plan's value types without copying any files: where a job's volume root comes from,
 * the limits on options, the totals, and JSON round trips with their failures.
 */
#include "archive/archive_plan.h"

#include <gtest/gtest.h>

namespace zelto {

TEST(ArchiveJob, VolumeRootComesFromTheDestination) {
  ArchiveJob given("/src", "/home/ann/Archive", std::filesystem::path("/elsewhere"), ArchiveJob::Kind::event,
                   std::nullopt);
  EXPECT_EQ(given.volumeRoot, "/elsewhere");
  EXPECT_FALSE(given.isFileList);
  // Without a given root, a local path is its own volume root, while the path under /mnt below is
  // cut back to /mnt/nas.
  ArchiveJob local("/src", "/home/ann/Archive", std::nullopt, ArchiveJob::Kind::exports, std::nullopt);
  EXPECT_EQ(local.volumeRoot, "/home/ann/Archive");
  ArchiveJob nas("/src", "/mnt/nas/Photos/2024/Wedding", std::nullopt, ArchiveJob::Kind::event, std::nullopt);
  EXPECT_EQ(nas.volumeRoot, "/mnt/nas");
}

TEST(ArchiveOptions, ClampsParallelismAndChunkSize) {
  struct Case { std::int64_t p, chunk, wantP, wantChunk; };
  // The pair 3 and 4097 must pass unchanged: chunk sizes are raised to the minimum, not rounded to
  // a multiple.
  for (const Case& c : {Case{0, 1000, 1, 4096}, Case{12, 4096, 8, 4096}, Case{3, 4097, 3, 4097},
                        Case{-5, 0, 1, 4096}}) {
    ArchiveOptions o(ArchiveVerification::sizeOnly, c.p, c.chunk);
    EXPECT_EQ(o.parallelism, c.wantP);
    EXPECT_EQ(o.chunkSize, c.wantChunk);
    EXPECT_EQ(o.verification, ArchiveVerification::sizeOnly);
  }
  ArchiveOptions raw;
  // Assigning a field bypasses the constructor's limits, so clamped() has to apply them.
  raw.parallelism = 0;
  EXPECT_EQ(raw.clamped().parallelism, 1);
}

TEST(ArchivePlan, DerivedValuesAndJSON) {
  ArchivePlan empty;
  EXPECT_EQ(empty.fileCount(), 0);
  EXPECT_EQ(empty.totalBytes(), 0);
  ArchiveEntry e{"a/b.jpg", "a/b.jpg", 10, 1.5, 1'500'000'000};
  // The same entry twice counts twice: 10 + 10 = 20.
  empty.entries = {e, e};
  EXPECT_EQ(empty.totalBytes(), 20);
  EXPECT_EQ(archiveEntryFromJSON(toJSON(e)), e);
  Json missing = toJSON(e);
  missing.erase("mtimeNanos");
  EXPECT_THROW(archiveEntryFromJSON(missing), JsonError);

  ArchiveIssue i{"x", ArchiveIssueKind::nameTooLong, "m"};
  EXPECT_EQ(archiveIssueFromJSON(toJSON(i)), i);
  // Names are matched with exact case, for issue kinds as for job kinds.
  EXPECT_THROW(archiveIssueFromJSON(Json::parse(R"({"path":"x","kind":"NameTooLong","message":"m"})")), JsonError);
  EXPECT_EQ(archiveIssueKindFromRaw("destinationNotWritable"), ArchiveIssueKind::destinationNotWritable);
  EXPECT_EQ(archiveJobKindFromRaw("exports"), ArchiveJob::Kind::exports);
  EXPECT_EQ(archiveJobKindFromRaw("Event"), std::nullopt);
}

}  // namespace zelto
