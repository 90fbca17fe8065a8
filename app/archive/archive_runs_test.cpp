/*
 * Runs folder archives and export backups from end to end against a temporary directory that
 * stands in for both the pictures folder and the archive volume. RunFixture lays out event
 * folders, catalogues their files and builds the run input; the tests then either call the whole
 * run or do the copy and the finishing step by hand, so that something can happen between the two.
 * FaultIO supplies the failures, such as a volume that drops away. Results are checked in three
 * places: the returned summary, the files on disk and the catalog. Order matters in a test:
 * settings and files come first, then the input, because the preview is taken when the input is
 * built.
 */
#include "app/archive/archive_runs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app/archive/folder_planning.h"
#include "archive/testing/archive_fixtures.h"
#include "archive/testing/fault_io.h"
#include "catalog/catalog_store.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// The hash is derived from the path, so two files at different paths get different hashes in the
// catalog whatever their content.
NewImage photoAt(const fs::path& path) {
  NewImage n;
  n.absolutePath = path.string();
  n.contentHash = "hash:" + path.string();
  n.width = 60;
  n.height = 40;
  return n;
}

// The answer of the sqlite3 command-line tool on the catalog file.
std::string sqlite(const fs::path& catalog, const std::string& sql) {
  // A separate process reads the catalog, so it sees just what the store has committed, not what
  // the store holds in memory. The path stands in single quotes and the statement in double quotes
  // for the shell, so the SQL must write its strings in single quotes and contain no double quote.
  // The tool ends each row with a newline, which the expected values include.
  return commandOutput("sqlite3 -readonly '" + catalog.string() + "' \"" + sql + "\"");
}

// Members are initialised in the order they are declared, so the paths must come before the store
// that opens catalogPath, and dir before everything built from it. On destruction the order is
// reversed and the directory goes last.
struct RunFixture {
  TempDir dir;
  fs::path pictures = dir.path() / "Pictures";
  fs::path nas = dir.path() / "nas";
  fs::path root = nas / "Photos";
  fs::path catalogPath = dir.path() / "cat" / "catalog.sqlite";
  std::shared_ptr<CatalogStore> store = std::make_shared<CatalogStore>(catalogPath);
  std::shared_ptr<FaultIO> io = std::make_shared<FaultIO>();
  std::shared_ptr<ArchiveEngine> engine = std::make_shared<ArchiveEngine>(io);
  std::shared_ptr<RunShared> shared = std::make_shared<RunShared>();
  std::vector<std::string> statuses;
  // The callback captures the fixture's address, so a fixture must stay where it was constructed
  // and not be copied or moved.
  RunCallbacks callbacks{[this](std::string s) { statuses.push_back(std::move(s)); }, {}};

  RunFixture() {
    fs::create_directories(root);
    io->freeBytes = std::optional<std::int64_t>(std::nullopt);
  }

  // Creates and catalogues one import folder. The name is appended to a date stem, so event "1"
  // gives "2026-10-11 - 1 - import". The nth file is 1000 + n bytes with seed n, so the files are
  // 1001, 1002, 1003 bytes and so on; the tests rely on these sizes. With exports, a sibling
  // "2026-10-11 - 1 - export" gets one 300-byte file that is not put in the catalog.
  fs::path event(const std::string& name, const std::vector<std::string>& files, bool withExports = false) {
    fs::path folder = pictures / ("2026-10-1" + name + " - " + name + " - import");
    std::vector<NewImage> rows;
    std::uint32_t seed = 1;
    for (const std::string& f : files) {
      writeSizedFile(folder / f, 1000 + seed, seed);
      rows.push_back(photoAt(folder / f));
      ++seed;
    }
    store->insertImages(rows);
    if (withExports) writeSizedFile(pictures / ("2026-10-1" + name + " - " + name + " - export") / "e.jpg", 300, 9);
    return folder;
  }

  // The originals of `item` copied by the engine, as the run's first job does.
  std::pair<ArchivePlan, ArchiveReport> cleanCopy(const ArchiveItemPreview& item, ArchiveControl& control) {
    ArchivePlan plan =
        engine->plan(ArchiveJob(item.source, item.destination, root, ArchiveJob::Kind::event, item.event));
    ArchiveReport report = engine->run(plan, jobOptions(shared->settings), control, {});
    return {std::move(plan), std::move(report)};
  }

  // Takes the preview at once from the files on disk and the current settings. Call it after
  // event() and after any change to the settings; a file written later is not in the preview.
  FolderRunInput input(const std::vector<fs::path>& folders, std::optional<ArchiveLocalChoice> choice) {
    FolderPlanInput plan{folders, root, root, shared->currentSettings(), {}};
    FolderRunInput in;
    in.preview = previewFolders(plan, *io);
    in.volumeRoot = root.string();
    in.localChoice = choice;
    in.store = store;
    in.engine = engine;
    in.control = std::make_shared<ArchiveControl>();
    in.shared = shared;
    return in;
  }
};

// The fullest successful run: originals, exports and export backup each give one report and one
// status line, in that order. With the keep choice the local originals stay and the catalog
// records the folder as a "copy".
TEST(FolderRun, KeepWithExportsAndBackup) {
  RunFixture f;
  {
    // The block releases the mutex before the run starts, because the run is handed the same
    // shared object and a std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(f.shared->lock);
    f.shared->settings.exportBackupRootPath = (f.dir.path() / "backup").string();
  }
  f.shared->backUpExports = true;
  fs::path a = f.event("1", {"a1.CR3", "a2.CR3"}, true);
  RunEnd end = runFolderArchive(f.input({a}, ArchiveLocalChoice::keep), f.callbacks);
  ASSERT_EQ(end.kind, RunEnd::Kind::finished);
  EXPECT_EQ(end.summary.headline, "Archived and verified.");
  EXPECT_TRUE(end.summary.isClean);
  ASSERT_EQ(end.summary.items.size(), 1u);
  const ArchiveItemResult& r = end.summary.items[0];
  ASSERT_EQ(r.reports.size(), 3u);
  EXPECT_EQ(r.reports[2].label, "Export backup");
  EXPECT_EQ(r.notes, (std::vector<std::string>{"Copy verified. The photos are still on this computer; \"Free Up "
                                               "Local Copy\" can remove them later."}));
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.groups[0].kind, ArchiveDetailGroup::Kind::copied);
  EXPECT_EQ(r.groups[1].kind, ArchiveDetailGroup::Kind::exports);
  EXPECT_TRUE(fs::exists(f.dir.path() / "backup" / "2026-10-11 - 1 - export" / "e.jpg"));
  EXPECT_TRUE(fs::exists(a / "a1.CR3"));
  EXPECT_EQ(sqlite(f.catalogPath, "SELECT state FROM archive_location"), "copy\n");
  EXPECT_EQ(f.statuses, (std::vector<std::string>{"Archiving " + a.filename().string(),
                                                  "Archiving exports of " + a.filename().string(),
                                                  "Backing up exports of " + a.filename().string()}));
}

// Asks for a move with size-only verification. The verification mode wins over the choice: the
// copy is made, the local file stays and a note says why.
TEST(FolderRun, SizeOnlyKeepsEveryFile) {
  RunFixture f;
  f.shared->settings.verification = ArchiveVerification::sizeOnly;
  fs::path a = f.event("1", {"a1.CR3"});
  RunEnd end = runFolderArchive(f.input({a}, ArchiveLocalChoice::move), f.callbacks);
  ASSERT_EQ(end.summary.items.size(), 1u);
  EXPECT_EQ(end.summary.items[0].notes,
            (std::vector<std::string>{"Local files were kept: they are only removed after SHA-256 verification."}));
  EXPECT_TRUE(fs::exists(a / "a1.CR3"));
}

// The copy and the finishing step are called separately here so that a new file can land in the
// folder between them. Removal must follow the plan, not a fresh look at the folder, or the late
// photo would be deleted without having been copied.
TEST(FolderRun, MoveRemovesOnlyWhatWasPlannedAndKeepsLateArrivalsLocal) {
  RunFixture f;
  fs::path a = f.event("1", {"a1.CR3", "a2.CR3"});
  FolderRunInput in = f.input({a}, ArchiveLocalChoice::move);
  const ArchiveItemPreview& item = in.preview.items[0];
  auto [plan, report] = f.cleanCopy(item, *in.control);
  ASSERT_TRUE(report.isClean());
  // A second card arrives after the plan: its photo is catalogued in the same folder.
  writeSizedFile(a / "late.CR3", 500, 7);
  f.store->insertImages({photoAt(a / "late.CR3")});

  ArchiveItemResult result = ArchiveItemResult::starting("x", item.destination);
  finishFolderArchive(item, plan, report, ArchiveLocalChoice::move, f.store.get(), *f.io, result);
  EXPECT_EQ(result.notes.front(), "Moved 2 catalogued files to the archive; removed 2 local files.");
  EXPECT_FALSE(fs::exists(a / "a1.CR3"));
  EXPECT_TRUE(fs::exists(a / "late.CR3"));
  // The late photo's row still points at the local folder, while the row of a1.CR3 below has been
  // moved to the archive path. The rows change file by file, not for the folder as a whole.
  EXPECT_EQ(sqlite(f.catalogPath, "SELECT absolutePath FROM file WHERE fileName = 'late.CR3'"),
            (a / "late.CR3").string() + "\n");
  EXPECT_EQ(sqlite(f.catalogPath, "SELECT absolutePath FROM file WHERE fileName = 'a1.CR3'"),
            (item.destination / "a1.CR3").string() + "\n");
  EXPECT_EQ(sqlite(f.catalogPath, "SELECT state || '|' || folderPath FROM archive_location"),
            "moved|" + item.destination.string() + "\n");
  // The sizes of the two planned files, 2003 bytes; the 500 bytes of late.CR3 are not counted, as
  // it was not removed.
  EXPECT_EQ(result.freedBytes, 1001 + 1002);
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(result.groups[0].kind, ArchiveDetailGroup::Kind::moved);
}

// A clean report alone does not allow removal: the volume must still be connected when the catalog
// is switched over. Otherwise the files, their rows and the record all have to stay on the local
// side together.
TEST(FolderRun, ARefusedCommitLeavesEveryRowLocalAndTheRecordACopy) {
  RunFixture f;
  fs::path a = f.event("1", {"a1.CR3", "a2.CR3"});
  FolderRunInput in = f.input({a}, ArchiveLocalChoice::move);
  const ArchiveItemPreview& item = in.preview.items[0];
  auto [plan, report] = f.cleanCopy(item, *in.control);
  ASSERT_TRUE(report.isClean());
  f.io->connected = false;  // the volume went away between the copy and the removal

  ArchiveItemResult result = ArchiveItemResult::starting("x", item.destination);
  finishFolderArchive(item, plan, report, ArchiveLocalChoice::move, f.store.get(), *f.io, result);
  EXPECT_EQ(result.notes, (std::vector<std::string>{"Moved 0 catalogued files to the archive; removed 0 local files.",
                                                    "The archive volume is not connected; nothing was removed."}));
  EXPECT_TRUE(fs::exists(a / "a1.CR3"));
  EXPECT_EQ(sqlite(f.catalogPath, "SELECT COUNT(*) FROM file WHERE absolutePath LIKE '" + f.nas.string() + "%'"),
            "0\n");
  // The record is still written, but as a copy with the local folder as its path. After a
  // successful move the same fields hold "moved" and the archive folder.
  EXPECT_EQ(sqlite(f.catalogPath, "SELECT state || '|' || folderPath FROM archive_location"),
            "copy|" + a.string() + "\n");
  ASSERT_EQ(result.groups.size(), 1u);  // every file is on the NAS and still here
  EXPECT_EQ(result.groups[0].kind, ArchiveDetailGroup::Kind::copied);
  EXPECT_EQ(result.groups[0].files.size(), 2u);
  EXPECT_EQ(result.freedBytes, 0);
}

TEST(FolderRun, OriginalsWithIssuesListWhatWasCopiedAndRemoveNothing) {
  RunFixture f;
  fs::path a = f.event("1", {"a1.CR3", "a2.CR3", "a3.CR3"});
  FolderRunInput in = f.input({a}, ArchiveLocalChoice::move);
  // Same size as the local a1.CR3 (1001 bytes) but a different seed, so a comparison of sizes
  // would not notice the conflict. It is written after the preview, so the run itself has to find
  // it.
  writeSizedFile(in.preview.items[0].destination / "a1.CR3", 1001, 99);  // other content on the NAS
  RunEnd end = runFolderArchive(in, f.callbacks);
  ASSERT_EQ(end.kind, RunEnd::Kind::finished);
  EXPECT_EQ(end.summary.headline, "Finished with items that need attention.");
  const ArchiveItemResult& r = end.summary.items.at(0);
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "Not everything could be archived, so nothing was removed from this computer."}));
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].kind, ArchiveDetailGroup::Kind::copied);
  EXPECT_EQ(r.groups[0].title, "Copied to the NAS, still on this computer");
  // The two files without a conflict were copied and are listed with the sizes event() gave them,
  // 1002 and 1003. One conflict is enough to cancel the removal for the whole folder and to leave
  // archive_location without a row.
  EXPECT_EQ(r.groups[0].files, (std::vector<ArchiveDetailFile>{{"a2.CR3", 1002, {}}, {"a3.CR3", 1003, {}}}));
  EXPECT_TRUE(fs::exists(a / "a1.CR3") && fs::exists(a / "a2.CR3") && fs::exists(a / "a3.CR3"));
  EXPECT_EQ(sqlite(f.catalogPath, "SELECT COUNT(*) FROM archive_location"), "0\n");
}

// A lost connection pauses the run instead of failing it. The paused end carries what a resume
// needs: the sources already finished and the partial state of the interrupted one, both keyed by
// source path.
TEST(FolderRun, PausesOnTheSecondOfThreeAndResumesPastTheFirst) {
  RunFixture f;
  fs::path a = f.event("1", {"a1.CR3"});
  fs::path b = f.event("2", {"b1.CR3", "b2.CR3"});
  fs::path c = f.event("3", {"c1.CR3"});
  f.io->copyFailure = ENOTCONN;
  f.io->copyFailureSuffix = "b2.CR3";
  FolderRunInput in = f.input({a, b, c}, ArchiveLocalChoice::keep);
  RunEnd paused = runFolderArchive(in, f.callbacks);
  ASSERT_EQ(paused.kind, RunEnd::Kind::paused);
  EXPECT_FALSE(paused.message.empty());
  EXPECT_EQ(paused.finishedItems, (std::set<std::string>{a.string()}));
  EXPECT_TRUE(paused.partial.contains(b.string()));

  f.io->copyFailure = 0;
  f.statuses.clear();
  // Handing back both values is what makes the second run skip the first folder. The statuses then
  // name just the second and third folders, yet the summary still lists three items with the first
  // in front.
  in.finishedItems = paused.finishedItems;
  in.partial = paused.partial;
  in.control = std::make_shared<ArchiveControl>();
  RunEnd end = runFolderArchive(in, f.callbacks);
  ASSERT_EQ(end.kind, RunEnd::Kind::finished);
  ASSERT_EQ(end.summary.items.size(), 3u);
  EXPECT_EQ(end.summary.items[0].name, a.filename().string());
  EXPECT_EQ(end.summary.items[1].name, b.filename().string());
  EXPECT_EQ(f.statuses, (std::vector<std::string>{"Archiving " + b.filename().string(),
                                                  "Archiving " + c.filename().string()}));
  EXPECT_EQ(end.summary.headline, "Archived and verified.");
}

TEST(FolderRun, StopsAndCancels) {
  RunFixture f;
  fs::path a = f.event("1", {"a1.CR3"});
  FolderRunInput in = f.input({a, f.pictures / "gone"}, ArchiveLocalChoice::keep);
  // The second item is a duplicate of the first with its source pointed at a folder that was never
  // created. The run therefore finishes one item and then stops at a source it cannot read; the
  // stopped item is listed with a note but no report.
  in.preview.items.push_back(in.preview.items[0]);
  in.preview.items[1].source = f.pictures / "gone";
  RunEnd end = runFolderArchive(in, f.callbacks);
  ASSERT_EQ(end.kind, RunEnd::Kind::stopped);
  EXPECT_EQ(end.summary.headline, "Could not read the source folder.");
  ASSERT_EQ(end.summary.items.size(), 2u);
  EXPECT_TRUE(end.summary.items[1].reports.empty());
  EXPECT_TRUE(end.summary.items[1].notes[0].starts_with("Originals: could not read gone: "));

  in.finishedItems.clear();
  in.preview.items.pop_back();
  in.control = std::make_shared<ArchiveControl>();
  // Cancelled before the run begins, so the run has to notice a control that is already cancelled
  // and still return a summary, marked as not clean.
  in.control->cancel();
  end = runFolderArchive(in, f.callbacks);
  EXPECT_EQ(end.summary.headline, "Cancelled.");
  EXPECT_FALSE(end.summary.isClean);
}

// A missing export folder ends in an unclean summary, not in an exception. The last two lines
// check that jobOptions keeps parallelism between 1 and 8: 0 is raised to 1 and 12 is lowered to
// 8.
TEST(ExportBackup, CleanAndMissing) {
  RunFixture f;
  fs::path exports = f.pictures / "Trip - export";
  writeSizedFile(exports / "e.jpg", 100, 1);
  BackupRunInput in{exports, f.nas / "backup" / "Trip - export", f.nas.string(), f.engine,
                    std::make_shared<ArchiveControl>(), f.shared};
  RunEnd end = runExportBackup(in, f.callbacks);
  EXPECT_EQ(end.summary.headline, "Export folder backed up and verified.");
  EXPECT_TRUE(end.summary.isClean);
  in.exportFolder = f.pictures / "deleted";
  end = runExportBackup(in, f.callbacks);
  EXPECT_EQ(end.summary.headline, "The export backup needs attention.");
  EXPECT_FALSE(end.summary.isClean);
  EXPECT_EQ(jobOptions(ArchiveSettings{.parallelism = 0}).parallelism, 1);
  EXPECT_EQ(jobOptions(ArchiveSettings{.parallelism = 12}).parallelism, 8);
}

}  // namespace
}  // namespace zelto
