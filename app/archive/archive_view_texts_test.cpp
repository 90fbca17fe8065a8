#include "app/archive/archive_view_texts.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

ArchiveItemPreview item(std::int64_t files, std::int64_t bytes, std::int64_t issues, std::int64_t there) {
  ArchiveItemPreview i;
  i.source = "/p/2026-10-10 - japan - import";
  i.destination = "/mnt/nas/Photos/2026/2026-10-10 - japan - import";
  i.fileCount = files;
  i.bytes = bytes;
  i.issues = issues;
  i.alreadyThere = there;
  return i;
}

ArchiveCandidate candidate(std::int64_t size) {
  ArchiveCandidate c;
  c.size = size;
  return c;
}

TEST(ArchiveViewTexts, FolderReviewLines) {
  FolderItemLines one = folderItemLines(item(1, 1000, 1, 0), true);
  EXPECT_EQ(one.counts, "1 files, 1 kB");
  EXPECT_EQ(one.issues, "1 item will be skipped (unreadable, links or names the NAS cannot hold).");
  EXPECT_FALSE(one.exports);
  ArchiveItemPreview withExports = item(12, 2'000'000, 0, 3);
  withExports.exportSource = "/p/2026-10-10 - japan - export";
  withExports.exportDestination = "/mnt/nas/Photos/2026/2026-10-10 - japan - export";
  withExports.exportCount = 4;
  withExports.exportBytes = 500'000;
  FolderItemLines l = folderItemLines(withExports, true);
  EXPECT_EQ(l.counts, "12 files, 2 MB, 3 already in the archive");
  EXPECT_EQ(l.exports, "Exports: 4 files, 500 kB to 2026-10-10 - japan - export");
  EXPECT_FALSE(l.issues);
  EXPECT_FALSE(folderItemLines(withExports, false).exports);

  ArchivePreview p;
  p.items = {withExports, item(1, 1000, 0, 0)};
  EXPECT_EQ(folderTotalLine(p), "Total 17 files, 2.5 MB");  // exports count whatever the toggle
  p.freeSpace = 1'000'000;
  EXPECT_EQ(folderTotalLine(p), "Total 17 files, 2.5 MB (1 MB free on the NAS)");
}

TEST(ArchiveViewTexts, StartRules) {
  ArchivePreview p;
  p.items = {item(1, 1000, 0, 0)};
  p.volumeConnected = true;
  struct Case {
    const char* name;
    bool connected;
    std::optional<std::int64_t> free;
    bool items;
    bool canStart;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{"all there", true, std::nullopt, true, true, true},
                                         {"not connected", false, std::nullopt, true, true, false},
                                         {"short of space", true, 999, true, true, false},
                                         {"enough space", true, 1000, true, true, true},
                                         {"no items", true, std::nullopt, false, true, false},
                                         {"no choice", true, std::nullopt, true, false, false}}) {
    ArchivePreview q = p;
    q.volumeConnected = c.connected;
    q.freeSpace = c.free;
    if (!c.items) q.items.clear();
    EXPECT_EQ(folderCanStart(q, c.canStart), c.expected) << c.name;
  }

  CollectionArchivePreview col;
  col.archivedBefore = {candidate(10)};
  col.rejected = {candidate(500)};
  using R = ArchiveRejectedChoice;
  EXPECT_FALSE(collectionCanStart(p, col, true, R::leave, true));  // nothing to do
  EXPECT_TRUE(collectionCanStart(p, col, true, R::remove, true));  // trashing is work
  EXPECT_TRUE(collectionCanStart(p, col, true, R::archive, true));
  p.freeSpace = 400;
  EXPECT_FALSE(collectionCanStart(p, col, true, R::archive, true));  // rejected bytes count now
  EXPECT_EQ(collectionTotalLine(p, col, true, false), "Total 1 photo, 500 bytes (400 bytes free on the NAS)");
  EXPECT_EQ(collectionTotalLine(p, col, false, false), "Total 0 photos, Zero bytes (400 bytes free on the NAS)");
}

TEST(ArchiveViewTexts, StartLabelAndConfirmation) {
  using L = ArchiveLocalChoice;
  using R = ArchiveRejectedChoice;
  EXPECT_EQ(startLabel(std::nullopt), "Start Archive");
  EXPECT_EQ(startLabel(L::keep), "Start Archive");
  EXPECT_EQ(startLabel(L::move), "Archive and Move…");
  struct Case {
    std::optional<L> local;
    std::optional<R> rejected;
    ConfirmTexts expected;
  };
  for (const Case& c : std::vector<Case>{
           {L::move, R::remove,
            {"Remove the photos from this computer after they are verified, and move the rejected ones to the Trash?",
             "Archive, Remove and Trash Rejected", false}},
           {L::keep, R::remove, {"Move the rejected photos to the Trash?", "Archive and Trash Rejected", false}},
           {L::move, R::leave,
            {"Remove the photos from this computer after they are verified?", "Archive and Remove from This Computer",
             true}},
           {L::move, std::nullopt,
            {"Remove the photos from this computer after they are verified?", "Archive and Remove from This Computer",
             true}}}) {
    ConfirmTexts t = confirmTexts(c.local, c.rejected);
    EXPECT_EQ(t.title, c.expected.title);
    EXPECT_EQ(t.action, c.expected.action);
    EXPECT_EQ(t.offerKeep, c.expected.offerKeep);
  }
}

TEST(ArchiveViewTexts, ProgressAndGroups) {
  ArchiveProgress p;
  EXPECT_EQ(progressFraction(p), 1.0);
  p.filesTotal = 4;
  p.filesDone = 1;
  EXPECT_EQ(progressFraction(p), 0.25);
  p.bytesTotal = 100;
  p.bytesDone = 150;
  EXPECT_EQ(progressFraction(p), 1.0);
  EXPECT_EQ(progressLine(p), "1 of 4 files");
  p.bytesPerSecond = 2'000'000;
  p.etaSeconds = 45;
  EXPECT_EQ(progressLine(p), "1 of 4 files, 2 MB/s, about 45 s left");

  ArchiveDetailGroup g;
  g.files = {{"a", 0, std::nullopt}};
  EXPECT_EQ(groupCountText(g), "1 file");
  g.files.push_back({"b", 2000, std::nullopt});
  EXPECT_EQ(groupCountText(g), "2 files, 2 kB");

  ArchiveItemResult r;
  ArchiveDetailGroup twelve;
  twelve.files.resize(12);
  r.groups = {twelve};
  EXPECT_TRUE(groupsStartOpen(r));
  ArchiveDetailGroup one;
  one.files.resize(1);
  r.groups.push_back(one);
  EXPECT_FALSE(groupsStartOpen(r));
}

TEST(ArchiveViewTexts, FreeUpSpace) {
  EXPECT_EQ(freedSoFarText({}), "Nothing yet");
  EXPECT_EQ(canBeFreedText({}), "Nothing");
  EXPECT_EQ(freedSoFarText({0, 1, 0, 0}), "Zero bytes from 1 event");
  EXPECT_EQ(freedSoFarText({3'000'000, 2, 0, 0}), "3 MB from 2 events");
  EXPECT_EQ(canBeFreedText({0, 0, 5000, 1}), "5 kB in 1 archived event");
  ArchiveLocation l;
  l.volumeRoot = "/mnt/nas";
  EXPECT_EQ(movedFolderStatus(l, {}), "On NAS");
  l.volumeName = "Photos";
  EXPECT_EQ(movedFolderStatus(l, {}), "On Photos");
  EXPECT_EQ(movedFolderStatus(l, {"/mnt/nas"}), "Offline");
  EXPECT_EQ(movedFolderStatus(l, {"/mnt/nas/"}), "On Photos");  // exact comparison
}

TEST(ArchiveViewTexts, OfflineAlertAndToasts) {
  EXPECT_EQ(offlineAlertTitle(std::nullopt), "The original is on the NAS");
  EXPECT_EQ(offlineAlertTitle("Photos"), "The original is on \"Photos\"");
  EXPECT_EQ(offlineAlertMessage(1, "edit", std::nullopt),
            "This photo's original is archived on the NAS, which is not connected, so it cannot be edited right "
            "now. You can still browse it and see its preview. Connect the NAS and try again.");
  EXPECT_TRUE(offlineAlertMessage(3, "export", "Photos")
                  .starts_with("3 of these photos' originals is archived on \"Photos\", which is not connected"));
  EXPECT_NE(offlineAlertMessage(3, "print", "Photos").find("cannot be exported"), std::string::npos);
  EXPECT_EQ(offlineToastText(1), "1 archived photo is offline (NAS not connected)");
  EXPECT_EQ(offlineToastText(2), "2 archived photos are offline (NAS not connected)");

  const ArchiveStage finished = ArchiveStage::of(ArchiveStage::Case::finished);
  const ArchiveStage idle = ArchiveStage::of(ArchiveStage::Case::idle);
  struct Case {
    const char* name;
    ArchiveStage stage;
    bool flag, presented, summary;
    std::int64_t offline;
    bool grid;
    ArchiveToast expected;
  };
  for (const Case& c : std::vector<Case>{
           {"finished", finished, true, false, true, 0, true, ArchiveToast::finished},
           {"sheet open, offline shows", finished, true, true, true, 2, true, ArchiveToast::offline},
           {"no summary", finished, true, false, false, 0, true, ArchiveToast::none},
           {"flag cleared", finished, false, false, true, 0, true, ArchiveToast::none},
           {"idle", idle, true, false, true, 0, true, ArchiveToast::none},
           {"offline in loupe", idle, false, false, false, 3, false, ArchiveToast::none}}) {
    EXPECT_EQ(archiveToast(c.stage, c.flag, c.presented, c.summary, c.offline, c.grid), c.expected) << c.name;
  }
  ArchiveLocation a, b;
  a.volumeRoot = "/mnt/a";
  b.volumeRoot = "/mnt/b";
  EXPECT_EQ(firstDisconnectedVolume({a, b}, {"/mnt/b"}), "/mnt/b");
  EXPECT_EQ(firstDisconnectedVolume({a, b}, {}), std::nullopt);
}

}  // namespace
}  // namespace zelto
