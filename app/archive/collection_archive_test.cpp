/*
 * Drives the collection preview, run and commit over a temporary directory, a catalog database and
 * an engine whose I/O can be made to fail. Every test works on a fresh fixture: it adds photos
 * with flags and collection membership, then takes a preview, which becomes the input of a run.
 * The checks compare the summary for the user with the files left on disk and the paths the
 * catalog then holds. One test goes around the run and calls the commit step itself, so that the
 * volume can vanish after a clean copy.
 */
#include "app/archive/collection_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "archive/archive_planner.h"
#include "archive/testing/archive_fixtures.h"
#include "archive/testing/fault_io.h"
#include "catalog/catalog_store.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Members are initialised in declaration order and later ones need earlier ones: dir gives the
// paths, io goes into engine, and store must exist before collections are created in it.
struct CollectionFixture {
  TempDir dir;
  fs::path photos = dir.path() / "Pictures" / "trip";
  fs::path root = dir.path() / "nas" / "Photos";
  std::shared_ptr<CatalogStore> store = std::make_shared<CatalogStore>(dir.path() / "catalog.sqlite");
  std::shared_ptr<FaultIO> io = std::make_shared<FaultIO>();
  std::shared_ptr<ArchiveEngine> engine = std::make_shared<ArchiveEngine>(io);
  std::shared_ptr<RunShared> shared = std::make_shared<RunShared>();
  CollectionID collection = store->createCollection("Trip");
  CollectionID other = store->createCollection("Best of");
  std::vector<fs::path> trashed;
  std::string refuseTrash;  // a file name the Trash will not take

  CollectionFixture() {
    fs::create_directories(root);
    io->freeBytes = std::optional<std::int64_t>(std::nullopt);
  }

  // Writes the file and its catalog row, then sets membership and flag, so all of it is there
  // before a preview. The static seed runs on across fixtures in one process, so no two photos
  // share a size: the first has 1001 bytes, the second 1002. The hash is made from the path, not
  // the content.
  ImageID add(const std::string& name, Flag flag = Flag::none, bool alsoInOther = false) {
    static std::uint32_t seed = 1;
    fs::path file = photos / name;
    writeSizedFile(file, 1000 + seed, seed);
    ++seed;
    NewImage n;
    n.absolutePath = file.string();
    n.contentHash = "hash:" + file.string();
    ImageID id = store->insertImages({n}).at(0).id;
    store->addToCollection({id}, collection);
    if (alsoInOther) store->addToCollection({id}, other);
    if (flag != Flag::none) store->setFlag(flag, {id});
    return id;
  }

  CollectionPreviewResult preview() {
    CollectionInfo info{collection, "Trip", CollectionKind::manual, 0, std::nullopt};
    ArchiveSettings s;
    s.rootPath = root.string();
    return previewCollection({info, store->archiveCandidates(collection), std::nullopt, root, root, s}, *io);
  }

  // Takes a new preview on each call, so a second run starts from the catalog and disk as the
  // first left them. The trash callback captures this, so the fixture has to outlive the input.
  CollectionRunInput input(ArchiveLocalChoice local, std::optional<ArchiveRejectedChoice> rejected) {
    CollectionRunInput in;
    in.preview = preview().collection;
    in.volumeRoot = root.string();
    in.localChoice = local;
    in.rejectedChoice = rejected;
    in.store = store;
    in.engine = engine;
    in.control = std::make_shared<ArchiveControl>();
    in.shared = shared;
    // Reports success without touching the disk: an accepted file still lies in its folder, and
    // only the trashed list tells that it was taken.
    in.trash = [this](const fs::path& file) {
      if (file.filename() == refuseTrash) return false;
      trashed.push_back(file);
      return true;
    };
    return in;
  }

  RunEnd run(ArchiveLocalChoice local, std::optional<ArchiveRejectedChoice> rejected) {
    return runCollectionArchive(input(local, rejected), {[](std::string) {}, {}});
  }

  std::vector<std::string> catalogPaths() {
    std::vector<std::string> out;
    for (const ArchiveCandidate& c : store->archiveCandidates(collection)) out.push_back(c.path);
    return out;
  }
};

std::vector<std::string> names(const std::vector<ArchiveCandidate>& list) {
  std::vector<std::string> out;
  for (const ArchiveCandidate& c : list) out.push_back(fs::path(c.path).filename().string());
  return out;
}

// First group with this title, or nullptr when the summary has none. The pointer reaches into r,
// which must stay alive while it is used.
const ArchiveDetailGroup* group(const ArchiveItemResult& r, const std::string& title) {
  for (const ArchiveDetailGroup& g : r.groups) {
    if (g.title == title) return &g;
  }
  return nullptr;
}

TEST(CollectionPreview, SortsPhotosAndFindsTheExportFolderBeside) {
  CollectionFixture f;
  f.add("IMG_1.CR3");
  f.add("IMG_2.CR3", Flag::none, true);
  f.add("IMG_3.CR3", Flag::reject, true);  // rejected wins over shared
  f.add("IMG_4.CR3");
  fs::remove(f.photos / "IMG_4.CR3");      // gone from the disk
  // The export folder lies beside the photo folder trip, not in it; its single 300-byte file gives
  // the count of 1 and the 300 bytes expected below.
  writeSizedFile(f.dir.path() / "Pictures" / "Trip - export" / "e.jpg", 300, 7);
  fs::create_directories(f.photos / "Trip - export");  // an empty child loses to the sibling
  CollectionPreviewResult r = f.preview();
  EXPECT_EQ(names(r.collection.main), std::vector<std::string>{"IMG_1.CR3"});
  EXPECT_EQ(names(r.collection.shared), std::vector<std::string>{"IMG_2.CR3"});
  EXPECT_EQ(names(r.collection.rejected), std::vector<std::string>{"IMG_3.CR3"});
  EXPECT_EQ(names(r.collection.unavailableFiles), std::vector<std::string>{"IMG_4.CR3"});
  ASSERT_TRUE(r.collection.exportSource);
  EXPECT_EQ(*r.collection.exportSource, f.dir.path() / "Pictures" / "Trip - export");
  EXPECT_EQ(r.collection.exportCount, 1);
  EXPECT_EQ(r.collection.exportBytes, 300);
  EXPECT_TRUE(r.collection.destination.string().starts_with(f.root.string() + "/"));
  EXPECT_TRUE(r.preview.volumeConnected);
  EXPECT_TRUE(r.preview.items.empty());
}

TEST(CollectionRun, RejectedChoicesAndTrashNotes) {
  struct Case {
    std::string name;
    std::vector<bool> rejectedShared;  // one rejected photo each; true: also in another collection
    std::string refuse;
    std::vector<std::string> notes;
    std::size_t trashedFiles;
  };
  const std::vector<Case> cases = {
      {"none trashable", {true, true}, "",
       {"Moved 0 rejected photos to the Trash and removed them from the library.",
        "2 rejected photos are also in another collection and were kept."},
       0},
      {"one of two", {false, true}, "",
       {"Moved 1 rejected photo to the Trash and removed it from the library.",
        "1 rejected photo is also in another collection and was kept."},
       1},
      {"one refused", {false, false, false}, "R1.CR3",
       {"Moved 2 rejected photos to the Trash and removed them from the library.",
        "1 rejected photo(s) could not be moved to the Trash and were left alone."},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionFixture f;
    f.add("IMG_1.CR3");
    for (std::size_t i = 0; i < c.rejectedShared.size(); ++i) {
      // Names count from 0, so R1.CR3 in the third case is the second of three photos.
      f.add("R" + std::to_string(i) + ".CR3", Flag::reject, c.rejectedShared[i]);
    }
    f.refuseTrash = c.refuse;
    RunEnd end = f.run(ArchiveLocalChoice::keep, ArchiveRejectedChoice::remove);
    ASSERT_EQ(end.kind, RunEnd::Kind::finished);
    EXPECT_EQ(end.summary.headline, "Archived and verified.");
    const ArchiveItemResult& r = end.summary.items.at(0);
    // The first note tells about the copy itself and the Trash notes follow it. The comparison is
    // exact, so their order and number matter too.
    std::vector<std::string> trashNotes(r.notes.begin() + 1, r.notes.end());
    EXPECT_EQ(trashNotes, c.notes);
    EXPECT_EQ(f.trashed.size(), c.trashedFiles);
    // Trashed photos leave the catalog; every other photo stays listed.
    EXPECT_EQ(f.catalogPaths().size(), 1 + c.rejectedShared.size() - c.trashedFiles);
    // A photo is kept when another collection holds it or the Trash refused it: the third case has
    // 3 rejected and 2 trashed, so 1 kept. A missing group counts as 0 files.
    const ArchiveDetailGroup* kept = group(r, "Rejected, but kept");
    EXPECT_EQ(kept ? kept->files.size() : 0u, c.rejectedShared.size() - c.trashedFiles);
  }
}

TEST(CollectionRun, LeaveListsRejectedAndArchiveCopiesThem) {
  CollectionFixture f;
  f.add("IMG_1.CR3");
  // Added with 10 before 2, so neither insertion order nor plain text order would put R_2 first.
  f.add("R_10.CR3", Flag::reject);
  f.add("R_2.CR3", Flag::reject);
  RunEnd left = f.run(ArchiveLocalChoice::keep, ArchiveRejectedChoice::leave);
  const ArchiveDetailGroup* g = group(left.summary.items.at(0), "Rejected: left on this computer, not archived");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->files.at(0).name, "R_2.CR3");  // numeric order
  EXPECT_EQ(left.summary.items[0].reports.at(0).report.archived.size(), 1u);
  RunEnd all = f.run(ArchiveLocalChoice::keep, ArchiveRejectedChoice::archive);
  // The first run already copied IMG_1, yet the report counts it again beside the two rejected
  // photos: 1 + 2 = 3.
  EXPECT_EQ(all.summary.items.at(0).reports.at(0).report.archived.size(), 3u);
  EXPECT_EQ(all.summary.items[0].notes.at(0), "Copy verified. The photos are still on this computer.");
  ASSERT_EQ(f.store->collectionArchives().size(), 1u);
  EXPECT_EQ(f.store->collectionArchives()[0].state, ArchiveLocationState::copy);
}

TEST(CollectionRun, MoveFreesOnlyPhotosOfThisCollection) {
  CollectionFixture f;
  f.add("IMG_1.CR3");
  writeSizedFile(f.photos / "IMG_1.xmp", 50, 3);
  f.add("IMG_2.CR3", Flag::none, true);
  RunEnd end = f.run(ArchiveLocalChoice::move, std::nullopt);
  ASSERT_EQ(end.kind, RunEnd::Kind::finished);
  const ArchiveItemResult& r = end.summary.items.at(0);
  // One photo but two files: the sidecar IMG_1.xmp goes with its photo.
  EXPECT_EQ(r.notes.at(0), "Moved 1 photo to the archive; removed 2 local files.");
  EXPECT_EQ(r.notes.at(1), "1 photo is also in another collection: copied to the NAS and kept on this computer.");
  EXPECT_FALSE(fs::exists(f.photos / "IMG_1.CR3"));
  EXPECT_FALSE(fs::exists(f.photos / "IMG_1.xmp"));
  EXPECT_TRUE(fs::exists(f.photos / "IMG_2.CR3"));
  const ArchiveDetailGroup* moved = group(r, "Moved to the NAS and removed from this computer");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->files.size(), 2u);
  std::vector<std::string> paths = f.catalogPaths();
  // Uppercase Pictures sorts before lowercase nas, so the local path comes first and the archived
  // one second, whatever order the catalog lists them in.
  std::sort(paths.begin(), paths.end());
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], (f.photos / "IMG_2.CR3").string());  // the shared photo stays local
  EXPECT_TRUE(paths[1].starts_with(f.root.string() + "/")) << paths[1];
  EXPECT_EQ(f.store->collectionArchives().at(0).state, ArchiveLocationState::moved);
}

// Plans, copies and commits in separate steps instead of using run, because the volume has to
// disappear between a clean copy and the commit. The commit must then remove nothing and leave the
// catalog row on the local file.
TEST(CollectionRun, RefusedCommitLeavesEveryRowLocalAndRecordsACopy) {
  CollectionFixture f;
  f.add("IMG_1.CR3");
  CollectionRunInput in = f.input(ArchiveLocalChoice::move, std::nullopt);
  ArchivePlan plan = ArchivePlanner::planFiles({f.photos / "IMG_1.CR3"}, in.preview.destination, f.root,
                                               ArchiveJob::Kind::event, in.preview.event, true);
  ArchiveControl control;
  ArchiveReport report = f.engine->run(plan, jobOptions(ArchiveSettings()), control, {});
  ASSERT_TRUE(report.isClean());
  // The report is clean by now, so what stops the removal is the connection check at commit, not a
  // failed copy.
  f.io->connected = false;
  ArchiveItemResult r = ArchiveItemResult::starting("Trip", in.preview.destination);
  finishCollectionArchive(in.preview, in.preview.main, true, true, plan, report, *f.store, *f.io, r);
  EXPECT_TRUE(fs::exists(f.photos / "IMG_1.CR3"));
  EXPECT_EQ(f.catalogPaths(), std::vector<std::string>{(f.photos / "IMG_1.CR3").string()});
  EXPECT_EQ(f.store->collectionArchives().at(0).state, ArchiveLocationState::copy);
  EXPECT_TRUE(f.store->archiveLocations().empty());
  EXPECT_EQ(r.notes.back(), "The archive volume is not connected; nothing was removed.");
  EXPECT_FALSE(group(r, "Moved to the NAS and removed from this computer"));
}

}  // namespace
}  // namespace zelto
