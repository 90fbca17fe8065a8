/*
 * Checks the archive feature's logic without any user interface: wording, result records, the
 * search for a moved folder, folder planning and the recognition of the archive's volume. The
 * wording and record tests work on values built in memory. The tests that need files build their
 * own tree in a TempDir, so they share no state and can run in any order. The moved-folder test
 * first runs the real engine, because the search relies on the manifest that a run leaves behind.
 * The volume test feeds in hand-made mount tables, so its outcome does not depend on what is
 * mounted on the machine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/archive/archive_records.h"
#include "app/archive/archive_texts.h"
#include "app/archive/archive_volume.h"
#include "app/archive/folder_planning.h"
#include "app/archive/moved_archive_folder.h"
#include "archive/archive_engine.h"
#include "archive/archive_planner.h"
#include "archive/testing/archive_fixtures.h"
#include "platform/core/byte_count.h"
#include "platform/crypto/sha256.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// The cases sit on both sides of each change of unit. 89.5 rounds up to 90 but still counts as
// seconds, while 90 is already minutes, 1.5 of them, shown as 2. 5399 s is 89.98 minutes, shown as
// 90, and 5400 s turns to hours with one decimal.
TEST(ArchiveTexts, DurationText) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{45, "45 s"}, {89.5, "90 s"}, {90, "2 min"}, {5399, "90 min"}, {5400, "1.5 h"}, {7200, "2.0 h"}};
  for (const Case& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

TEST(ArchiveTexts, SpeedSummaryAndReportLine) {
  ArchiveReport r;
  // Three archived files with no bytes copied and no times: the line says that nothing new was
  // copied and leaves the speed out.
  r.archived.resize(3);
  EXPECT_EQ(speedSummary(r), "");
  EXPECT_EQ(reportLine("Originals", r), "Originals: 3 verified, nothing new copied, checked by SHA-256");

  // 4000 bytes in 2 s gives 2000 a second. With no copy time, the upload half is left out.
  r.verifySeconds = 2;
  r.bytesVerified = 4000;
  EXPECT_EQ(speedSummary(r), ". Speed: read-back " + formatByteCount(2000) + "/s");

  // 1000 bytes in 0.2 s would read as 5000 a second, so the unchanged text proves that the upload
  // speed was dropped.
  r.copySeconds = 0.2;  // too short to count
  r.bytesCopied = 1000;
  EXPECT_EQ(speedSummary(r), ". Speed: read-back " + formatByteCount(2000) + "/s");
  // At 0.5 s the copy counts, and 1000 bytes give the same 2000 a second as the read-back.
  r.copySeconds = 0.5;
  r.verification = ArchiveVerification::sizeOnly;
  r.issues.resize(2);
  EXPECT_EQ(reportLine("Exports", r), "Exports: 3 verified, " + formatByteCount(1000) +
                                          " copied, checked by size only. Speed: upload " +
                                          formatByteCount(2000) + "/s, read-back " + formatByteCount(2000) +
                                          "/s, 2 need attention");
  // The product overflows to infinity, which must come out as a speed of zero rather than reach
  // the byte formatter.
  EXPECT_EQ(speedText(1e300 * 1e300), formatByteCount(0) + "/s");
  EXPECT_EQ(issueLine("a.CR3", "unreadable"), "a.CR3: unreadable");
}

TEST(ArchiveTexts, LayoutExampleAndWording) {
  EXPECT_EQ(layoutExample("{year}/{event folder name}"), "/mnt/nas/Photos/2026/2026-10-10 - japan - import");
  EXPECT_EQ(layoutExample("{year}/{month}/{event}"), "/mnt/nas/Photos/2026/10/japan");
  // An empty layout gives the same example as the year and event folder name layout in the first
  // check.
  EXPECT_EQ(layoutExample(""), "/mnt/nas/Photos/2026/2026-10-10 - japan - import");
  // Under the destination chosen, once there is one.
  EXPECT_EQ(layoutExample("{year}/{event}", "/media/anna/Share/Archive"), "/media/anna/Share/Archive/2026/japan");
  // An empty destination counts as none chosen, so the sample root is used.
  EXPECT_EQ(layoutExample("{year}/{event}", ""), "/mnt/nas/Photos/2026/japan");
  EXPECT_EQ(localWording("Moved to the NAS and removed from this Mac; see Finder"),
            "Moved to the NAS and removed from this computer; see file manager");
}

// Each report lasts 1.5 s, a value that adds up without rounding, so two of them can be compared
// with exactly 3.0.
ArchiveReport reportWith(ArchiveState state, std::vector<ArchiveIssue> issues = {}, std::int64_t remaining = 0) {
  ArchiveReport r;
  r.state = state;
  r.issues = std::move(issues);
  r.remaining = remaining;
  r.duration = 1.5;
  return r;
}

TEST(ArchiveRecords, StagesAndCleanResults) {
  EXPECT_EQ(ArchiveStage::of(ArchiveStage::Case::idle), ArchiveStage::of(ArchiveStage::Case::idle));
  // Two paused stages are equal only if their messages are, and a pause with an empty message
  // still differs from idle.
  EXPECT_NE(ArchiveStage::paused("a"), ArchiveStage::paused("b"));
  EXPECT_NE(ArchiveStage::paused(""), ArchiveStage::of(ArchiveStage::Case::idle));

  ArchiveItemResult a = ArchiveItemResult::starting("x", std::nullopt);
  ArchiveItemResult b = ArchiveItemResult::starting("x", std::nullopt);
  // Ids are unique per result, even for two items of the same name.
  EXPECT_NE(a.id, b.id);
  EXPECT_TRUE(a.isClean());
  EXPECT_EQ(a.duration(), 0);
  a.reports.push_back({"Originals", reportWith(ArchiveState::completed())});
  EXPECT_TRUE(a.isClean());
  // One issue of each sort: the conflict must turn up only in the summary's conflicts, the read or
  // write error only in its problems.
  a.reports.push_back({"Exports", reportWith(ArchiveState::completedWithIssues(),
                                             {{"p", ArchiveIssueKind::conflict, "c"}, {"q", ArchiveIssueKind::io, "e"}})});
  EXPECT_FALSE(a.isClean());
  EXPECT_EQ(a.duration(), 3.0);
  ArchiveSummary s{{a}, "h", false};
  ASSERT_EQ(s.conflicts().size(), 1u);
  EXPECT_EQ(s.conflicts()[0].itemName, "x");
  ASSERT_EQ(s.problems().size(), 1u);
  EXPECT_EQ(s.problems()[0].issue.path, "q");
}

TEST(ArchiveRecords, GroupsAreSortedAndNeverEmpty) {
  ArchiveItemResult r = ArchiveItemResult::starting("x", std::nullopt);
  // A group without files is not added at all, so the results hold no empty headings.
  addGroup(r, ArchiveDetailGroup::Kind::moved, "t", std::nullopt, {});
  EXPECT_TRUE(r.groups.empty());
  // The names are chosen so that plain byte order would fail: it would put B before a, and IMG_10
  // before IMG_2. The expected order ignores case and compares digits as numbers.
  std::vector<ArchivedFile> archived = {{"IMG_10.CR3", 10, "", 0, 0, true},
                                        {"IMG_2.CR3", 2, "", 0, 0, false},
                                        {"B.jpg", 1, "", 0, 0, true},
                                        {"a.jpg", 1, "", 0, 0, true}};
  addGroup(r, ArchiveDetailGroup::Kind::copied, "t", std::nullopt, detailFiles(archived));
  ASSERT_EQ(r.groups.size(), 1u);
  std::vector<std::string> names;
  for (const ArchiveDetailFile& f : r.groups[0].files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "B.jpg", "IMG_2.CR3", "IMG_10.CR3"}));
  // After sorting, index 2 is IMG_2.CR3, the one file whose last flag is false; that flag is what
  // brings the note.
  EXPECT_EQ(r.groups[0].files[2].note, "already on the NAS, verified");
  EXPECT_FALSE(r.groups[0].files[3].note);
  // 10 + 2 + 1 + 1 bytes.
  EXPECT_EQ(r.groups[0].bytes(), 14);
}

TEST(ArchiveRecords, DerivedValues) {
  // Free space that is not known never counts as lacking, with or without items.
  ArchivePreview p;
  EXPECT_FALSE(p.lacksSpace());
  // Even a preview without items needs 0 bytes, which is more than -1.
  p.freeSpace = -1;
  EXPECT_TRUE(p.lacksSpace());
  p.freeSpace = 100;
  p.items.resize(2);
  p.items[0].bytes = 60;
  // 60 bytes of originals and 40 of exports fill the 100 free bytes exactly, which still fits. The
  // one byte added below makes 101 and no longer does.
  p.items[1].exportBytes = 40;
  EXPECT_FALSE(p.lacksSpace());
  p.items[1].bytes = 1;
  EXPECT_TRUE(p.lacksSpace());
  p.freeSpace.reset();
  EXPECT_FALSE(p.lacksSpace());

  CollectionArchivePreview c;
  c.rejected.push_back({ImageID{1}, 1, "/r", 5});
  // Rejected photos are candidates only when asked for, so a collection holding nothing else comes
  // out empty here.
  EXPECT_TRUE(c.candidates(false).empty());
  c.main.push_back({ImageID{2}, 2, "/m", 7});
  EXPECT_EQ(c.candidates(true).size(), 2u);
  // 7 bytes from the main list and 5 from the rejected one; without the rejected, 7.
  EXPECT_EQ(c.candidateBytes(true), 12);
  EXPECT_EQ(c.candidateBytes(false), 7);

  EXPECT_EQ(pluralS(1), std::string(""));
  EXPECT_EQ(pluralS(0), std::string("s"));
}

// Archives `source` into `destination` with the real engine, which writes the manifest.
std::optional<std::string> archiveWithEngine(const fs::path& source, const fs::path& destination) {
  // Only the parent is made here; the destination folder itself is left to the engine.
  fs::create_directories(destination.parent_path());
  ArchiveEngine engine(std::make_shared<RealArchiveIO>());
  ArchiveControl control;
  ArchiveReport r = engine.run(engine.plan(localJob(source, destination)),
                               ArchiveOptions(ArchiveVerification::sizeAndHash, 2, 1 << 16), control, {});
  // An unclean run fails the test but does not stop it, so the caller checks the returned hash
  // before using it.
  EXPECT_TRUE(r.isClean());
  return r.manifestSHA256;
}

TEST(MovedArchiveFolder, FindsSiblingsByManifest) {
  TempDir dir;
  fs::path src = dir.path() / "src";
  writeSizedFile(src / "IMG_1.CR3", 100, 1);
  // This file lies in a subfolder, yet the expected list below gives its bare name: files are
  // matched by name and size, not by their relative path.
  writeSizedFile(src / "sub" / "IMG_2.CR3", 50, 2);
  fs::path nas = dir.path() / "nas";
  std::optional<std::string> hashA = archiveWithEngine(src, nas / "Renamed");
  ASSERT_TRUE(hashA);
  // This folder is never created. Only its parent matters, since that is where the siblings are
  // looked for.
  const std::string recorded = (nas / "Original").string();
  std::vector<ExpectedFile> expected = {{"IMG_1.CR3", 100}, {"IMG_2.CR3", 50}};

  // Without expected files nothing is found, even though the hash would match.
  EXPECT_EQ(findMovedArchiveFolder(recorded, hashA, {}), std::nullopt);
  // A matching manifest hash decides alone; the listed file is in no manifest.
  EXPECT_EQ(findMovedArchiveFolder(recorded, hashA, {{"other", 1}}), (nas / "Renamed").string());
  EXPECT_EQ(findMovedArchiveFolder(recorded, std::nullopt, expected), (nas / "Renamed").string());
  // One byte off in size is enough to rule the folder out.
  EXPECT_EQ(findMovedArchiveFolder(recorded, std::string(), {{"IMG_1.CR3", 101}}), std::nullopt);
  // The expected files may be a part of the manifest: one of two is enough.
  EXPECT_EQ(findMovedArchiveFolder(recorded, std::nullopt, {{"IMG_1.CR3", 100}}), (nas / "Renamed").string());

  // A hidden copy is never considered; a second visible copy makes the file list ambiguous.
  fs::copy(nas / "Renamed", nas / ".hidden", fs::copy_options::recursive);
  EXPECT_EQ(findMovedArchiveFolder(recorded, std::nullopt, expected), (nas / "Renamed").string());
  // The extra file gives the second copy a different manifest. Both copies now contain the
  // expected files, so the list alone cannot choose, but the hash still picks the first.
  writeSizedFile(src / "extra.jpg", 10, 3);
  archiveWithEngine(src, nas / "Second");
  EXPECT_EQ(findMovedArchiveFolder(recorded, std::nullopt, expected), std::nullopt);
  EXPECT_EQ(findMovedArchiveFolder(recorded, hashA, expected), (nas / "Renamed").string());

  fs::create_directories(nas / "NoManifest");
  EXPECT_EQ(findMovedArchiveFolder((nas / "x").string(), std::nullopt, {{"IMG_1.CR3", 100}}), std::nullopt);
  // A parent folder that does not exist gives no result instead of an error.
  EXPECT_EQ(findMovedArchiveFolder((dir.path() / "missing" / "x").string(), std::nullopt, expected),
            std::nullopt);
}

TEST(FolderPlanning, FoldersOfPaths) {
  TempDir dir;
  fs::path event = dir.path() / "2026-10-10 - japan - import";
  writeSizedFile(event / "IMG_1.CR3", 10, 1);
  writeSizedFile(event / "IMG_2.CR3", 10, 2);
  const std::string a = (dir.path() / "Shoots" / "a").string();
  fs::create_directories(a);
  fs::create_directories(a + "b");
  fs::create_directories(a + "/day1");
  // A file stands for the folder it lies in, so two files and their folder come down to one entry.
  EXPECT_EQ(archiveFolders({(event / "IMG_1.CR3").string(), (event / "IMG_2.CR3").string(), event.string()}),
            std::vector<fs::path>{event});
  // A folder inside another chosen one is dropped and a trailing slash makes no difference. The
  // sibling whose name merely starts with the same letters stays, so nesting is judged by path
  // parts and not by text prefix.
  EXPECT_EQ(archiveFolders({a + "/day1", a, a + "/", a + "b"}), (std::vector<fs::path>{a, a + "b"}));
  EXPECT_TRUE(archiveFolders({}).empty());
}

TEST(FolderPlanning, PreviewsFoldersWithExportsAndBackups) {
  TempDir dir;
  fs::path event = dir.path() / "Pictures" / "2026-10-10 - japan - import";
  writeSizedFile(event / "IMG_1.CR3", 100, 1);
  writeSizedFile(event / "IMG_2.CR3", 50, 2);
  fs::path exports = dir.path() / "Pictures" / "2026-10-10 - japan - export";
  writeSizedFile(exports / "IMG_1.jpg", 30, 3);
  fs::path emptyEvent = dir.path() / "Pictures" / "2025-01-01 - empty - import";
  fs::create_directories(emptyEvent);
  fs::create_directories(dir.path() / "Pictures" / "2025-01-01 - empty - export");
  fs::path root = dir.path() / "nas" / "Photos";
  // One of the two originals is already at the destination with the same size, which gives the
  // count of 1 in alreadyThere.
  writeSizedFile(root / "2026" / "2026-10-10 - japan - import" / "IMG_1.CR3", 100, 1);

  FolderPlanInput input;
  // The second folder is never created; the third exists but holds no files.
  input.folders = {event, dir.path() / "gone", emptyEvent};
  input.root = root;
  input.volumeRoot = root;
  input.settings.exportBackupRootPath = (dir.path() / "backup").string();
  // The record is tied to its item by the folder path alone.
  ArchiveLocation record;
  record.folderPath = event.string();
  input.locations = {record};
  RealArchiveIO io;
  ArchivePreview p = previewFolders(input, io);
  ASSERT_EQ(p.items.size(), 2u);  // the missing folder is left out
  const ArchiveItemPreview& item = p.items[0];
  EXPECT_EQ(item.destination, root / "2026" / "2026-10-10 - japan - import");
  EXPECT_EQ(item.fileCount, 2);
  EXPECT_EQ(item.bytes, 150);
  EXPECT_EQ(item.alreadyThere, 1);
  // The export folder is found as the sibling whose name ends in export where the event's ends in
  // import.
  EXPECT_EQ(item.exportSource, exports);
  EXPECT_EQ(item.exportDestination, root / "2026" / "2026-10-10 - japan - export");
  EXPECT_EQ(item.exportCount, 1);
  EXPECT_EQ(item.exportBytes, 30);
  EXPECT_EQ(item.backupDestination, dir.path() / "backup" / "2026-10-10 - japan - export");
  ASSERT_TRUE(item.record);
  // An empty event stays in the preview with a count of 0, and its equally empty export folder is
  // not offered as a source.
  EXPECT_EQ(p.items[1].fileCount, 0);
  EXPECT_FALSE(p.items[1].exportSource);
  EXPECT_TRUE(p.volumeConnected);
  EXPECT_TRUE(p.freeSpace);
}

TEST(FolderPlanning, PathLimitsAreMeasuredAtTheDestination) {
  TempDir dir;
  fs::path source = dir.path() / "s";
  std::string longName(200, 'n');
  // Three nested names of 200 characters make a relative path of 612 with the file name, which
  // still passes at the source.
  fs::path deep = source / longName / longName / longName;
  writeSizedFile(deep / "IMG_1.CR3", 10, 1);
  writeSizedFile(source / "short.CR3", 10, 2);

  ArchiveJob shortJob(source, source, source, ArchiveJob::Kind::event, std::nullopt);
  ArchivePlan first = ArchivePlanner::plan(shortJob);
  ASSERT_EQ(first.entries.size(), 2u);
  ArchiveJob longJob = shortJob;
  // This destination adds over 500 characters. The deep file then exceeds the limit at well over
  // 1100, while short.CR3 still fits.
  longJob.destination = dir.path() / std::string(250, 'd') / std::string(250, 'e');
  ArchivePlan atDestination = replannedFor(longJob, first);
  EXPECT_EQ(atDestination.entries.size(), 1u);
  ASSERT_EQ(atDestination.issues.size(), 1u);
  EXPECT_EQ(atDestination.issues[0].kind, ArchiveIssueKind::pathTooLong);
  EXPECT_EQ(atDestination.job.destination, longJob.destination);
  // A shorter destination admits what the first plan left out.
  ArchivePlan back = replannedFor(shortJob, atDestination);
  // The deep file must return although the plan passed in no longer had it among its entries, and
  // its issue must go.
  EXPECT_EQ(back.entries.size(), 2u);
  EXPECT_TRUE(back.issues.empty());
}

TEST(FolderPlanning, BackupDestinationOfANameThatCleansToNothing) {
  // Cleaning leaves nothing of a name made of dots, so a dash stands in and the backup never lands
  // in the backup root itself.
  EXPECT_EQ(backupDestinationFor("/b", "/x/..."), fs::path("/b/-"));
  // The trailing slash must not make the folder's name come out empty.
  EXPECT_EQ(backupDestinationFor("/b", "/x/Trip - export/"), fs::path("/b/Trip - export"));
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

TEST(ArchiveVolume, RemembersTheMountOfTheRoot) {
  auto mount = [](std::string point, std::string source) {
    Mount m;
    m.mountPoint = std::move(point);
    m.source = std::move(source);
    m.fsType = "nfs4";
    return m;
  };
  MountTable mounted({mount("/", "/dev/sda1"), mount("/srv/nas", "nas:/photos")});
  // Both mounts contain this path; the deeper one is the one to remember.
  std::optional<RootMount> m = rootMountFor("/srv/nas/Photos", mounted);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (RootMount{"/srv/nas", "nas:/photos", "nfs4"}));
  EXPECT_EQ(rootMountFromJSON(toJSON(*m)), m);
  // A value of the wrong type reads as no mount instead of throwing.
  EXPECT_EQ(rootMountFromJSON(Json{{"mountPoint", 1}}), std::nullopt);
  // The volume is the mount point, not the archive folder below it.
  EXPECT_EQ(archiveVolumeRoot("/srv/nas/Photos", m), "/srv/nas");
  EXPECT_EQ(rootMountFor("/home/me/nas", mounted), std::nullopt);  // the start-up file system
  // Unmounted, or another share at the same place: not connected, whatever folder is left there.
  EXPECT_FALSE(isArchiveRootConnected("/srv/nas/Photos", m, MountTable({mount("/", "/dev/sda1")})));
  // The mount point matches but the source does not, so another share is not taken for the
  // archive.
  EXPECT_FALSE(isArchiveRootConnected("/srv/nas/Photos", m,
                                      MountTable({mount("/", "/dev/sda1"), mount("/srv/nas", "other:/x")})));
  TempDir dir;
  // With no mount remembered, an existing folder is enough to count as connected.
  EXPECT_TRUE(isArchiveRootConnected(dir.path().string(), std::nullopt, mounted));
}

}  // namespace
}  // namespace zelto
