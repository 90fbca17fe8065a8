// Move to NAS onto a real share served by the tests' own FUSE server, whose
// disk keeps only what was synced: a run and its commit, then a power cut.
// What the commit removed must still be on the share after the cut. And a
// run onto a share that refuses hard links.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "archive/archive_commit.h"
#include "archive/archive_engine.h"
#include "archive/archive_manifest.h"
#include "archive/archive_planner.h"
#include "archive/testing/archive_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"

namespace zelto {

namespace {

constexpr int kPhotos = 8;

struct Share {
  TempDir dir;
  std::filesystem::path real = dir.path() / "disk";
  std::filesystem::path at = dir.path() / "share";
  std::filesystem::path src = dir.path() / "card" / "2026-05-01 - Walk";
  // Folders the run makes: the year's and the event's.
  std::filesystem::path dest = at / "Archive" / "2026" / "2026-05-01 - Walk";
  std::unique_ptr<FuseMount> mount;
  std::map<std::string, std::string> originals;  // path in the event: SHA-256

  using Mounting = std::function<std::unique_ptr<FuseMount>(const std::filesystem::path& real,
                                                            const std::filesystem::path& at)>;
  explicit Share(FuseMount::FolderSyncs syncs)
      : Share([syncs](const auto& r, const auto& a) { return FuseMount::losingUnsynced(r, a, syncs); }) {}
  explicit Share(const Mounting& mounting) {
    std::filesystem::create_directories(real);
    mount = mounting(real, at);
    for (int i = 0; i < kPhotos; ++i) {
      writeSizedFile(src / ("IMG_" + std::to_string(2000 + i) + ".CR3"), 40'000 + i, static_cast<std::uint32_t>(i));
    }
    originals = treeDigests(src);
  }

  /// Move to NAS: the run, then the removal of the originals it allows.
  std::pair<ArchiveReport, CommitReport> moveToNAS() const {
    const ArchivePlan plan = ArchivePlanner::plan(
        ArchiveJob(src, dest, at, ArchiveJob::Kind::event, ArchiveEventInfo{"Walk", "2026-05-01", std::nullopt}));
    const RealArchiveIO io;
    ArchiveControl control;
    ArchiveReport report =
        ArchiveEngine(std::make_shared<RealArchiveIO>())
            .run(plan, ArchiveOptions(ArchiveVerification::sizeAndHash, 2, 16384), control, nullptr);
    return {report, ArchiveCommit::commit(plan, report, io, false, std::nullopt)};
  }

  /// The event's folder on the disk itself, seen past the share.
  std::filesystem::path onDisk() const { return real / std::filesystem::relative(dest, at); }
  /// The event's files on the disk itself, as the power cut left them.
  std::map<std::string, std::string> onDiskAfterTheCut() const { return treeDigests(onDisk()); }
};

}  // namespace

TEST(ArchiveOnAShare, FolderSyncsThatFailRemoveNoOriginal) {
  Share share(FuseMount::FolderSyncs::failWithEIO);
  if (!share.mount) GTEST_SKIP() << "FUSE is not available here (/dev/fuse missing or the mount refused)";
  const auto [report, commit] = share.moveToNAS();
  EXPECT_EQ(report.state.kase, ArchiveState::Case::pausedVolumeLost);
  EXPECT_NE(report.state.message.find("did not confirm that the copies were saved"), std::string::npos)
      << report.state.message;
  EXPECT_TRUE(report.archived.empty());
  EXPECT_EQ(commit.removed, 0);
  EXPECT_TRUE(commit.refusal);
  EXPECT_EQ(treeDigests(share.src), share.originals) << "an original went";
  share.mount->cutPower();
  EXPECT_EQ(treeDigests(share.src), share.originals);
}

TEST(ArchiveOnAShare, WhatAMoveRemovedSurvivesAPowerCut) {
  Share share(FuseMount::FolderSyncs::work);
  if (!share.mount) GTEST_SKIP() << "FUSE is not available here (/dev/fuse missing or the mount refused)";
  const auto [report, commit] = share.moveToNAS();
  ASSERT_TRUE(report.isClean()) << report.state.message << (report.issues.empty() ? "" : report.issues[0].message);
  ASSERT_EQ(commit.removed, kPhotos) << commit.refusal.value_or("");
  ASSERT_GE(share.mount->cutPower(), 0) << "the share's server did not cut its power";
  // Every copy, in the folders the run made, and the manifest that names them.
  EXPECT_EQ(share.onDiskAfterTheCut(), share.originals);
  const auto manifest = ArchiveManifest::read(share.onDisk());
  ASSERT_TRUE(manifest) << "the manifest was lost";
  EXPECT_TRUE(manifest->complete);
  EXPECT_EQ(manifest->files.size(), static_cast<std::size_t>(kPhotos));
}

// Some shares refuse a hard link with EROFS though they take new files: the
// archive lock is then made in place, as on a share that refuses links
// with any other error, and the run goes on.
TEST(ArchiveOnAShare, AShareThatRefusesHardLinksAsReadOnlyIsArchivedTo) {
  Share share([](const auto& r, const auto& a) { return FuseMount::refusingLinks(r, a, EROFS); });
  if (!share.mount) GTEST_SKIP() << "FUSE is not available here (/dev/fuse missing or the mount refused)";
  const auto [report, commit] = share.moveToNAS();
  ASSERT_TRUE(report.isClean()) << report.state.message << (report.issues.empty() ? "" : report.issues[0].message);
  EXPECT_EQ(commit.removed, kPhotos) << commit.refusal.value_or("");
  EXPECT_EQ(treeDigests(share.dest), share.originals);
  EXPECT_FALSE(std::filesystem::exists(share.dest / ArchiveLock::fileName)) << "the lock stayed";
}

}  // namespace zelto
