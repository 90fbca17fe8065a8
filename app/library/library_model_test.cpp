// The library model over a real catalog file, without a window.
#include "app/library/library_model.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "app/library/file_revealer.h"
#include "app/library/library_model_test_support.h"
#include "app/library/sidecar_journal.h"
#include "catalog/catalog_test_support.h"
#include "catalog/db/database.h"
#include "files/disk_preview_cache.h"
#include "files/xmp_sidecar.h"
#include "platform/dispatch/worker_pool.h"
#include "raw/raw_file_opener.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/command_output.h"
#include "tests/support/test_mount.h"
#include "tests/support/wait_limits.h"

#include <fcntl.h>
#include <pugixml.hpp>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <thread>

namespace zelto {
namespace {

using testing_support::LibraryFixture;
using testing_support::settle;
using testing_support::waitUntil;

std::vector<ImageID> catalogIDs(LibraryModel& m, ImageQuery q) { return m.store()->imageIDs(q); }

/// The sidecar of `photo` held as a write of it in progress holds it, until
/// the object goes: every other write of it waits meanwhile, as a write to a
/// share that has stopped answering waits.
class SidecarHeld {
 public:
  explicit SidecarHeld(const std::filesystem::path& photo)
      : thread_([this, photo] {
          SidecarWriter::update(photo, [this](pugi::xml_node) {
            held_.set_value();
            released_.wait();
            return false;
          });
        }) {
    held_.get_future().wait();
  }
  ~SidecarHeld() {
    release_.set_value();
    thread_.join();
  }
  SidecarHeld(const SidecarHeld&) = delete;
  SidecarHeld& operator=(const SidecarHeld&) = delete;

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::promise<void> held_;
  std::thread thread_;
};

std::optional<std::int64_t> sidecarRating(const std::filesystem::path& photo) {
  const auto v = XMPSidecar::read(photo);
  return v ? v->rating : std::nullopt;
}

// Records `share` as the volume and folder that the folder `before` was
// moved to by an archive.
void recordMovedOnto(CatalogStore& store, const std::filesystem::path& share, const std::filesystem::path& before) {
  const MountInfo::VolumeIdentity identity = MountInfo::volumeIdentity(share.string());
  ArchiveLocation moved;
  moved.archivePath = moved.volumeRoot = share.string();
  moved.originalPath = before.string();
  moved.volumeName = identity.volumeName;
  moved.volumeUUID = identity.volumeUUID;
  moved.volumeSource = identity.volumeSource;
  store.recordArchiveMove(moved, false);
}

std::vector<std::int64_t> owedPhotos(const CatalogStore& store) {
  std::vector<std::int64_t> ids;
  for (const auto& p : store.pendingSidecars()) ids.push_back(p.id.rawValue);
  return ids;
}

TEST(LibraryModel, OpensTheCatalogAndListsByCaptureTime) {
  LibraryFixture f(300, false);
  f.backupDue = true;
  f.open();
  LibraryModel& m = *f.model;
  EXPECT_FALSE(m.catalogIsTemporary());
  EXPECT_FALSE(m.errorMessage());
  ASSERT_EQ(m.ids().size(), 300u);
  EXPECT_EQ(m.ids().front(), f.id(0));
  EXPECT_EQ(m.cursor(), f.id(0)) << "a list arriving without a cursor puts it on the first photo";
  EXPECT_EQ(m.diskPreviewCap(), 2'000'000'000);
  EXPECT_EQ(m.gridColumns(), 6);
  EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(f.data / "Backups"); }));
  EXPECT_TRUE(waitUntil([&] { return m.folders().size() == 2; }));
}

TEST(LibraryModel, ScopeFiltersSortAndSearchGiveTheCatalogsRows) {
  LibraryFixture f;
  LibraryModel& m = *f.model;
  auto listed = [&](auto change, ImageQuery expected) {
    const auto revision = m.idsRevision();
    change();
    EXPECT_TRUE(waitUntil([&] { return m.idsRevision() > revision && m.ids() == catalogIDs(m, expected); }))
        << m.ids().size();
  };
  ImageQuery q;
  q.minRating = 3;
  listed([&] { m.setMinRating(3); }, q);
  EXPECT_EQ(m.ids().size(), 30u);
  q.minRating.reset();
  listed([&] { m.setMinRating(0); }, q);
  q.sortKey = ImageSortKey::fileName;
  q.ascending = false;
  listed([&] { m.setSortKey(ImageSortKey::fileName); m.setAscending(false); }, q);
  EXPECT_EQ(m.ids().front(), f.id(299));
  q.folderPath = f.photoPath(0).parent_path().string();
  listed([&] { m.setScope(LibraryScope::folder(*q.folderPath)); }, q);
  EXPECT_EQ(m.ids().size(), 150u);
  EXPECT_EQ(m.cursor(), m.ids().front()) << "a scope change clears the cursor; the new list sets it";

  // Search is full text: the camera name finds photos whose file name does not hold it.
  q.text = "Beta";
  listed([&] { m.setSearchText("  Beta "); }, q);
  EXPECT_EQ(m.ids().size(), 75u);
  q.text.reset();
  listed([&] { m.setSearchText("   "); }, q);  // only spaces: no text condition, still reloads
}

TEST(LibraryModel, EqualAssignmentsReloadOnlyWhereTheyMust) {
  LibraryFixture f(20);
  LibraryModel& m = *f.model;
  m.select(f.id(3), false, false);
  QSignalSpy scope(&m, &LibraryModel::scopeChanged);
  const auto revision = m.idsRevision();
  m.setScope(LibraryScope::all());
  m.setCollapseStacks(false);
  settle(100);
  EXPECT_EQ(scope.count(), 0);
  EXPECT_EQ(m.idsRevision(), revision);
  EXPECT_EQ(m.cursor(), f.id(3));
  EXPECT_EQ(m.selection().size(), 1u);
  m.setFlagFilter(FlagFilter::all);  // the same value still reloads
  EXPECT_TRUE(waitUntil([&] { return m.idsRevision() > revision; }));
  QSignalSpy message(&m, &LibraryModel::errorMessageChanged);
  m.setErrorMessage("x");
  m.setErrorMessage("x");
  EXPECT_EQ(message.count(), 1);
}

TEST(LibraryModel, ClicksAndKeysMoveCursorAndSelection) {
  LibraryFixture f(40);
  LibraryModel& m = *f.model;
  m.setColumns(6);
  struct Step {
    enum { click, extend, toggle, right, down, up } kind;
    int photo;
    int cursor;
    std::vector<int> selected;
  } steps[] = {
      {Step::extend, 5, 5, {5}},             // no anchor yet: selects the photo, anchors it
      {Step::extend, 2, 2, {2, 3, 4, 5}},    // a range back to the anchor
      {Step::extend, 8, 8, {5, 6, 7, 8}},    // re-ranges from the same anchor
      {Step::toggle, 6, 6, {5, 7, 8}},       // toggles off, cursor and anchor move
      {Step::toggle, 1, 1, {1, 5, 7, 8}},
      {Step::click, 3, 3, {3}},
      {Step::right, 0, 4, {4}},
      {Step::down, 0, 10, {10}},
      {Step::up, 0, 4, {4}},
      {Step::up, 0, 0, {0}},                 // flat grid: clamps to the first photo
  };
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::click: m.select(f.id(s.photo), false, false); break;
      case Step::extend: m.select(f.id(s.photo), true, false); break;
      case Step::toggle: m.select(f.id(s.photo), false, true); break;
      case Step::right: m.moveCursor(1); break;
      case Step::down: m.moveCursorRow(1); break;
      case Step::up: m.moveCursorRow(-1); break;
    }
    std::unordered_set<ImageID> expected;
    for (int p : s.selected) expected.insert(f.id(p));
    EXPECT_EQ(m.cursor(), f.id(s.cursor)) << s.photo;
    EXPECT_EQ(m.selection(), expected) << s.photo;
  }
  // Cells follow: only the cells whose state changed notify.
  auto a = m.cell(f.id(0)), b = m.cell(f.id(1)), c = m.cell(f.id(2));
  EXPECT_TRUE(a->isCursor() && a->isSelected());
  QSignalSpy aSel(a.get(), &CellState::isSelectedChanged), cSel(c.get(), &CellState::isSelectedChanged);
  m.select(f.id(1), false, false);
  EXPECT_FALSE(a->isCursor());
  EXPECT_TRUE(b->isCursor() && b->isSelected());
  EXPECT_EQ(aSel.count(), 1);
  EXPECT_EQ(cSel.count(), 0);
  QSignalSpy selection(&m, &LibraryModel::selectionChanged);
  m.setSelection({f.id(1)});
  EXPECT_EQ(selection.count(), 0);
}

TEST(LibraryModel, CellsLoadInOneBatchAndDayGroupsSteerRowMoves) {
  LibraryFixture f(30);
  LibraryModel& m = *f.model;
  auto cell = m.cell(f.id(7));
  EXPECT_FALSE(cell->hasSummary());
  EXPECT_EQ(cell->versionCount(), 1);
  QSignalSpy summary(cell.get(), &CellState::summaryChanged);
  std::vector<std::shared_ptr<CellState>> held;
  for (int i = 0; i < 30; ++i) held.push_back(m.cell(f.id(i)));
  ASSERT_TRUE(waitUntil([&] { return cell->hasSummary(); }));
  EXPECT_EQ(cell->fileName(), "IMG_0007.dng");
  EXPECT_EQ(summary.count(), 1);
  EXPECT_TRUE(waitUntil([&] { return held.back()->hasSummary(); }));
  // A cached, loaded photo's cell comes filled and queues nothing.
  held.clear();
  EXPECT_TRUE(m.cell(f.id(9))->hasSummary());

  // Capture times are an hour apart from 2024-05-06 12:53 UTC: days of 24 photos.
  m.setGroupByDay(true);
  EXPECT_EQ(f.defaults->value("grid.groupByDay"), Json(true));
  ASSERT_TRUE(waitUntil([&] { return !m.dayGroups().empty(); }));
  std::int64_t covered = 0;
  for (const DayGroup& g : m.dayGroups()) covered += g.count;
  EXPECT_EQ(covered, 30);
  EXPECT_GE(m.dayGroups().size(), 2u);
  EXPECT_NE(LibraryModel::dayGroupTitle(m.dayGroups().front()), "No Date");
  EXPECT_EQ(LibraryModel::dayGroupTitle({0, 1, std::nullopt}), "No Date");
  m.setColumns(6);
  const DayGroup second = m.dayGroups()[1];
  const DayGroup first = m.dayGroups()[0];
  // From the first group's last row, same column, into the second group's first row.
  const std::int64_t lastRowStart = first.start + ((first.count - 1) / 6) * 6;
  m.select(m.ids()[static_cast<std::size_t>(lastRowStart)], false, false);
  m.moveCursorRow(1);
  EXPECT_EQ(m.cursor(), m.ids()[static_cast<std::size_t>(second.start)]);
  m.moveCursorRow(-1);
  EXPECT_EQ(m.cursor(), m.ids()[static_cast<std::size_t>(lastRowStart)]);
  // Sorting by name ends the grouping; the days stay known for the way back.
  m.setSortKey(ImageSortKey::fileName);
  EXPECT_TRUE(m.dayGroups().empty());
  m.setSortKey(ImageSortKey::captureTime);
  EXPECT_FALSE(m.dayGroups().empty());
}

TEST(LibraryModel, RatingsFlagsAndLabelsWriteCatalogAndSidecars) {
  LibraryFixture f(20);
  LibraryModel& m = *f.model;
  ASSERT_TRUE(waitUntil([&] { return m.idsRevision() > 0 && m.folders().size() == 2; }));
  m.setAdvanceAfterRating(true);
  m.select(f.id(2), false, false);
  m.select(f.id(3), false, true);
  m.select(f.id(4), false, true);
  m.setRating(4);
  EXPECT_EQ(m.cursor(), f.id(4)) << "several selected photos: the cursor stays";
  ASSERT_TRUE(waitUntil([&] {
    auto v = XMPSidecar::read(f.photoPath(3));
    return v && v->rating == 4;
  }));
  ImageQuery rated;
  rated.minRating = 4;
  EXPECT_EQ(m.store()->imageIDs(rated).size(), 3u);

  // One selected photo and the cursor on another: the cursor photo changes and the cursor moves on.
  m.select(f.id(10), false, false);
  m.setSelection({f.id(1)});
  m.setFlagOnTargets(Flag::pick);
  EXPECT_EQ(m.cursor(), f.id(11));
  ASSERT_TRUE(waitUntil([&] {
    auto v = XMPSidecar::read(f.photoPath(10));
    return v && v->flag == Flag::pick;
  }));
  EXPECT_FALSE(XMPSidecar::read(f.photoPath(1)));

  // A sidecar that cannot be written: the message names the photo, the catalog change stands.
  std::filesystem::create_directories(XMPSidecar::sidecarURL(f.photoPath(11)));
  m.setAdvanceAfterRating(false);
  m.setLabel(ColorLabel::green);
  ASSERT_TRUE(waitUntil([&] { return m.errorMessage().has_value(); }));
  EXPECT_TRUE(m.errorMessage()->starts_with("Sidecar not written for IMG_0011.dng: ")) << *m.errorMessage();
  EXPECT_EQ(m.store()->summaries({f.id(11)}).front().label, ColorLabel::green);
  // The live list refreshed the cell's summary.
  auto cell = m.cell(f.id(11));
  EXPECT_TRUE(waitUntil([&] { return cell->summary() && cell->summary()->label == ColorLabel::green; }));

  // Offline photos (archived to a volume that is not connected) keep their
  // sidecars untouched; nothing is reported.
  m.setErrorMessage(std::nullopt);
  const std::string gone = (f.home.path() / "gone-volume").string();
  testing_support::exec(*m.store(), "UPDATE file SET status = 'offline', folderPath = ?, absolutePath = ? WHERE id = 6",
                        {gone + "/Shoot", gone + "/Shoot/IMG_0005.dng"});
  testing_support::exec(*m.store(), "INSERT INTO archive_location (folderPath, state, originalPath, archivePath, "
                                    "volumeRoot, archivedAt) VALUES (?, 'moved', '/o', ?, ?, 0)",
                        {gone + "/Shoot", gone + "/Shoot", gone});
  m.select(f.id(5), false, false);
  m.setRating(2);
  ASSERT_TRUE(waitUntil([&] { return m.store()->summaries({f.id(5)}).front().rating == 2; }));
  settle(50);
  EXPECT_FALSE(XMPSidecar::read(f.photoPath(5)));
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_FALSE(m.errorMessage());

  // A photo whose file went missing from a connected volume still gets its sidecar.
  std::filesystem::remove(f.photoPath(7));
  testing_support::exec(*m.store(), "UPDATE file SET status = 'missing' WHERE id = 8");
  ASSERT_TRUE(m.store()->summaries({f.id(7)}).front().isMissing);
  m.select(f.id(7), false, false);
  m.setRating(3);
  EXPECT_TRUE(waitUntil([&] {
    auto v = XMPSidecar::read(f.photoPath(7));
    return v && v->rating == 3;
  })) << "the missing photo's marks are written beside its path";
  EXPECT_FALSE(m.errorMessage());

  // Nothing to change: no message, no write.
  m.setCursor(std::nullopt);
  m.setSelection({});
  m.setRating(1);
  settle(50);
  EXPECT_FALSE(m.errorMessage());
}

// A sidecar write that fails for now (a disk remounted read-only, a full
// one, a share that stalled mid-write) stays owed and is written at the next
// start; one refused for what the file is (no regular file, not XML) is
// reported once and left alone.
TEST(LibraryModel, FailedSidecarWritesStayOwedAndRefusedOnesAreLeftAlone) {
  LibraryFixture f(4);  // photos 0 and 1 in one folder, 2 and 3 in another
  LibraryModel& m = *f.model;
  ASSERT_TRUE(waitUntil([&] { return m.idsRevision() > 0; }));
  const auto folder = XMPSidecar::sidecarURL(f.photoPath(2)), notXML = XMPSidecar::sidecarURL(f.photoPath(3));
  std::filesystem::create_directories(folder);
  writeTestFile(notXML, "not XML at all");
  {
    const auto readOnly = TestMount::readOnly(f.photoPath(0).parent_path());
    if (!readOnly) GTEST_SKIP() << "cannot mount here";
    m.selectPhotos({f.id(0), f.id(1), f.id(2), f.id(3)});
    m.setRating(4);
    ASSERT_TRUE(waitUntil([&] { return m.errorMessage() && !m.isWritingSidecars(); }));
    EXPECT_TRUE(m.errorMessage()->starts_with("Sidecar not written for IMG_0000.dng: ")) << *m.errorMessage();
    EXPECT_EQ(owedPhotos(*m.store()), (std::vector<std::int64_t>{f.id(0).rawValue, f.id(1).rawValue}))
        << "only the writes that may pass later stay owed";
  }
  f.model.reset();
  f.open();
  for (int i : {0, 1}) EXPECT_TRUE(waitUntil([&] { return sidecarRating(f.photoPath(i)) == 4; })) << i;
  EXPECT_TRUE(waitUntil([&] { return !f.model->isWritingSidecars(); }));
  EXPECT_TRUE(owedPhotos(*f.model->store()).empty());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(readTestFile(notXML), "not XML at all");
}

// A sidecar write that waits (on a share slow to answer) holds one thread of
// the shared pool: the rating changes made meanwhile wait their turn in
// order, and the pool stays free for the views' work.
TEST(LibraryModel, SidecarWritesThatWaitLeaveThePoolFree) {
  const int threads = static_cast<int>(WorkerPool::shared().threadCount());
  LibraryFixture f(threads + 2);
  LibraryModel& m = *f.model;
  ASSERT_TRUE(waitUntil([&] { return m.idsRevision() > 0; }));
  auto ran = std::make_shared<std::atomic<bool>>(false);
  {
    const SidecarHeld slow(f.photoPath(0));
    for (int i = 0; i <= threads; ++i) {
      m.select(f.id(i), false, false);
      m.setRating(i % 5 + 1);
    }
    EXPECT_TRUE(waitUntil([&] { return m.store()->summaries({f.id(threads)}).front().rating == threads % 5 + 1; }));
    WorkerPool::shared().submit([ran] { *ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran->load(); })) << "every thread of the pool waits for the one sidecar";
    EXPECT_TRUE(m.isWritingSidecars());
  }
  for (int i = 0; i <= threads; ++i) EXPECT_TRUE(waitUntil([&] { return sidecarRating(f.photoPath(i)) == i % 5 + 1; })) << i;
  EXPECT_TRUE(waitUntil([&] { return !m.isWritingSidecars(); }));
  EXPECT_TRUE(owedPhotos(*m.store()).empty());
}

// A journal ends only once the flushes it was asked for have run: none is
// left on the shared pool to run after its model, in the static destruction
// of the process's end. Its first flush waits on a sidecar held by a slow
// write, the second waits behind it.
TEST(LibraryModel, ASidecarJournalEndsAfterItsFlushes) {
  LibraryFixture f(2);
  const std::shared_ptr<CatalogStore> store = f.model->store();
  store->setRating(3, {f.id(0), f.id(1)}, true);
  auto flushed = std::make_shared<std::atomic<int>>(0);
  auto journal = std::make_shared<SidecarJournal>();
  std::atomic<bool> ended = false;
  std::thread end;
  {
    const SidecarHeld slow(f.photoPath(0));
    for (int i : {0, 1}) {
      journal->flush(store, {f.id(i)}, [](const std::string&) { return true; }, {},
                     [flushed](SidecarJournal::Outcome) { ++*flushed; });
    }
    end = std::thread([&] {
      journal.reset();
      ended = true;
    });
    EXPECT_FALSE(testing_support::pollUntil([&] { return ended.load(); }, testing_support::kQuietPeriod))
        << "the journal ended with a flush still waiting on the held sidecar";
  }
  end.join();
  EXPECT_EQ(*flushed, 2) << "every flush had run when the journal ended";
  EXPECT_EQ(sidecarRating(f.photoPath(1)), 3);
}

// When the photos' files cannot be listed after the catalog took a change,
// the change stands and no sidecar is written: the mark says nothing of it
// (the library's own reads report the broken catalog in their words).
TEST(LibraryModel, AMarkWhoseFilesCannotBeListedStandsWithoutAMessage) {
  LibraryFixture f(4);
  LibraryModel& m = *f.model;
  ASSERT_TRUE(waitUntil([&] { return m.idsRevision() > 0; }));
  m.select(f.id(1), false, false);
  std::vector<std::string> said;
  QObject::connect(&m, &LibraryModel::errorMessageChanged, [&] {
    if (m.errorMessage()) said.push_back(*m.errorMessage());
  });
  testing_support::exec(*m.store(), "ALTER TABLE file RENAME TO file_away");
  m.setRating(5);
  settle(300);
  testing_support::exec(*m.store(), "ALTER TABLE file_away RENAME TO file");
  EXPECT_TRUE(waitUntil([&] { return m.store()->summaries({f.id(1)}).front().rating == 5; }));
  EXPECT_FALSE(XMPSidecar::read(f.photoPath(1)));
  for (const std::string& text : said) EXPECT_FALSE(text.starts_with("Sidecar")) << text;
}

// A share whose server stops answering (bindfs stopped with SIGSTOP): the
// file check says so of its photos and of nothing else, and stores nothing
// of it; a rating of one of them stands in the catalog, and the message says
// why its sidecar was not written. Once the share answers again the library
// finds it by itself: its photos read as before and the sidecar is written.
// So too where the share is an archive's volume, which the library looks at
// (is it there, is it the one recorded) as well as its files, and whose
// archive state then reads it as out of reach, without waiting on it.
TEST(LibraryModel, PhotosOfAShareThatDoesNotAnswerSaySoUntilItAnswers) {
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "an archive's volume" : "a share");
    LibraryFixture f(6, false);
    const std::filesystem::path share = f.photos / "b", real = f.photos / "b-real";
    std::filesystem::rename(share, real);
    auto volume = FuseMount::bindfs(real, share, "entry_timeout=0,attr_timeout=0");
    if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
    f.open();
    LibraryModel& m = *f.model;
    if (archive) {
      recordMovedOnto(*m.store(), share, f.photos / "b-before");
    }
    m.setAdvanceAfterRating(false);
    const auto checked = [&] {
      bool done = false;
      m.verifyFiles([&] { done = true; });
      return waitUntil([&] { return done; });
    };
    ASSERT_TRUE(checked());
    EXPECT_TRUE(m.silentVolumes().empty());
    EXPECT_TRUE(m.disconnectedVolumes().empty());

    volume->stopServer();
    if (!checked()) {
      volume.reset();  // the server ends, and what waits on it with it
      FAIL() << "the check waits on the stalled share";
    }
    if (archive) {
      bool refreshed = false;
      m.refreshArchiveState([&] { refreshed = true; });
      EXPECT_TRUE(waitUntil([&] { return refreshed; })) << "the archive state waits on the stalled share";
      EXPECT_EQ(m.disconnectedVolumes(), std::set<std::string>{share.string()});
    }
    ASSERT_EQ(m.silentVolumes().size(), 1u);
    const SilentVolume& silent = m.silentVolumes().front();
    EXPECT_EQ(silent.mountPoint, share.string());
    EXPECT_TRUE(silent.isShare);
    EXPECT_EQ(silentVolumesNotice(m.silentVolumes()),
              "The share at " + share.string() + " does not answer: 3 photos on it cannot be read now");
    const std::map<int, std::shared_ptr<CellState>> cells{{1, m.cell(f.id(1))}, {4, m.cell(f.id(4))}};
    const auto unanswered = [&](int i) {
      const auto& summary = cells.at(i)->summary();
      return summary ? std::optional(summary->isUnanswered) : std::nullopt;
    };
    EXPECT_TRUE(waitUntil([&] { return unanswered(4) == true && unanswered(1) == false; }))
        << "the share's photo says so, the local one does not";
    EXPECT_EQ(m.store()->offlineFileCount(), 0);
    EXPECT_EQ(m.store()->missingFileCount(), 0);
    EXPECT_FALSE(m.store()->summaries({f.id(4)}).front().isUnanswered) << "the catalog holds nothing of it";

    // Nothing reads an original of the share ahead: the mosaic of the cursor
    // on it is not decoded, while that of a local photo hovered after it is.
    m.select(f.id(4), false, false);
    m.hover(f.id(1), true);
    EXPECT_TRUE(waitUntil([&] { return f.mosaicFiles->holds(f.photoPath(1)); }));
    EXPECT_FALSE(f.mosaicFiles->holds(f.photoPath(4))) << "the share's photo is read ahead";

    m.setRating(5);
    ASSERT_TRUE(waitUntil([&] { return m.errorMessage().has_value(); }));
    EXPECT_EQ(*m.errorMessage(), "Sidecar not written for IMG_0004.dng: the share at " + share.string() +
                                     " does not answer; the catalog keeps the change and writes it once the volume "
                                     "answers");
    EXPECT_EQ(m.store()->summaries({f.id(4)}).front().rating, 5);

    volume->continueServer();
    EXPECT_TRUE(waitUntil([&] { return m.silentVolumes().empty(); })) << "the share answers again";
    EXPECT_TRUE(waitUntil([&] { return unanswered(4) == false; }));
    EXPECT_TRUE(waitUntil([&] {
      auto v = XMPSidecar::read(f.photoPath(4));
      return v && v->rating == 5;
    })) << "the sidecar owed is written once the share answers";
    EXPECT_EQ(m.store()->offlineFileCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return m.disconnectedVolumes().empty(); }));
  }
}

// An archived folder whose NAS is away: its photos are offline. Every path
// that warms previews ahead (the cursor, the pointer, the cells that
// appeared, the loupe's neighbours) takes into memory what the preview
// cache holds of them, decodes no mosaic of theirs and never looks at their
// files: their share is asked nothing of them.
TEST(LibraryModel, OfflinePhotosAreWarmedFromTheCachesWithoutTheirVolume) {
  LibraryFixture f(40, false);  // photos 20 to 39 are in folder b
  const std::filesystem::path share = f.photos / "b", real = f.photos / "b-real";
  {
    DiskPreviewCache disk(f.home.path() / "previews");
    const auto picture = Image::make(64, 48);
    for (int i = 16; i < 40; ++i)
      for (PreviewTier tier : {PreviewTier::thumb, PreviewTier::grid, PreviewTier::fit})
        disk.store(*picture, {f.id(i), 0, tier}, *SourceStamp::read(f.photoPath(i)), false);
  }
  std::filesystem::rename(share, real);
  const auto volume = FuseMount::recording(real, share);
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  f.archiveOnAMissingVolume(share);
  f.open();
  LibraryModel& m = *f.model;
  PreviewProvider& previews = m.previews();
  const auto warmed = [&](std::initializer_list<int> photos, PreviewTier tier) {
    return waitUntil([&] {
      return std::all_of(photos.begin(), photos.end(),
                         [&](int i) { return previews.cachedImage(f.id(i), 0, tier) != nullptr; });
    });
  };

  m.select(f.id(30), false, false);
  EXPECT_TRUE(warmed({30}, PreviewTier::fit)) << "the cursor's photo";
  m.hover(f.id(25), true);
  EXPECT_TRUE(warmed({25}, PreviewTier::fit)) << "the photo under the pointer";
  m.prefetchNeighbours(4);
  EXPECT_TRUE(warmed({26, 27, 28, 29, 31, 32, 33, 34}, PreviewTier::grid)) << "the loupe's neighbours";
  EXPECT_TRUE(warmed({26, 27, 28, 29, 31, 32, 33, 34}, PreviewTier::fit)) << "the loupe's neighbours";
  // A cell of photo 20 appeared: four photos either side are warmed, the
  // local ones (16 to 19) read as ever.
  m.cellAppeared(f.id(20));
  EXPECT_TRUE(warmed({16, 19, 21, 24}, PreviewTier::thumb)) << "the photos near the cells that appeared";

  EXPECT_FALSE(f.mosaicFiles->holds(f.photoPath(30)) || f.mosaicFiles->holds(f.photoPath(25)))
      << "an offline photo's mosaic is decoded";
  EXPECT_EQ(m.store()->offlineFileCount(), 20);
  for (const std::string& path : volume->pathsAsked())
    EXPECT_FALSE(path.ends_with(".dng")) << "the offline photos' share was asked about " << path;
}

// An archive's volume that answers the file check's first look at its root
// and stops before the library's look at what is mounted there (the share
// stopped between them, or that look came too late on a busy machine): a
// look that did not answer says the volume does not answer, never that it
// is gone. Its photos are said as not answering and stored as they were;
// once it answers again they read as present.
TEST(LibraryModel, AnArchiveVolumeThatStopsBetweenTheLooksIsNotStoredOffline) {
  LibraryFixture f(6, false);
  const std::filesystem::path share = f.photos / "b", real = f.photos / "b-real";
  std::filesystem::rename(share, real);
  auto volume = FuseMount::bindfs(real, share, "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  f.open();
  LibraryModel& m = *f.model;
  recordMovedOnto(*m.store(), share, f.photos / "b-before");
  bool done = false;
  m.verifyFiles([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  ASSERT_EQ(m.store()->offlineFileCount(), 0);

  const CatalogStore::VolumeCheck check = m.volumeCheck();
  std::atomic<bool> stopped = false;
  const auto stoppedBeforeItsLook = [&](const std::string& root) {
    if (!stopped.exchange(true)) volume->stopServer();
    return check(root);
  };
  auto run = std::async(std::launch::async, [&] { return m.store()->verifyFiles(stoppedBeforeItsLook); });
  if (run.wait_for(testing_support::kWaitLimit) != std::future_status::ready) {
    volume.reset();  // the server ends, and what waits on it with it
    FAIL() << "the check waits on the stopped share";
  }
  const CatalogStore::VerifyReport stalled = run.get();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stalled.nowOffline, 0);
  EXPECT_EQ(stalled.unanswered.size(), 3u) << "the volume's photos do not answer";
  EXPECT_EQ(m.store()->offlineFileCount(), 0) << "a volume that did not answer is stored offline";

  volume->continueServer();
  CatalogStore::VerifyReport answering;
  EXPECT_TRUE(waitUntil([&] {
    answering = m.store()->verifyFiles(check);
    return answering.unanswered.empty();
  })) << "the volume answers again";
  EXPECT_EQ(answering.nowOffline, 0);
  EXPECT_EQ(m.store()->offlineFileCount(), 0);
  EXPECT_FALSE(m.store()->summaries({f.id(4)}).front().isOffline);
}

// A share with one file that never answers (a damaged sector, a file
// locked on the server) beside files that answer at once: the share
// answers. The file check names no volume that does not answer, the
// photos beside it read as ever, and a rating of them all writes every
// sidecar, with no word of a share that does not answer.
TEST(LibraryModel, AShareWithOneFileThatNeverAnswersStillAnswers) {
  LibraryFixture f(6, false);
  const std::filesystem::path share = f.photos / "b", real = f.photos / "b-real";
  std::filesystem::rename(share, real);
  const auto volume = FuseMount::slow(real, share, std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                      f.photoPath(3).filename().string());
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  f.open();
  LibraryModel& m = *f.model;
  m.setAdvanceAfterRating(false);
  std::vector<std::string> said;
  QObject::connect(&m, &LibraryModel::errorMessageChanged, [&] {
    if (m.errorMessage()) said.push_back(*m.errorMessage());
  });
  bool checked = false;
  m.verifyFiles([&] { checked = true; });
  ASSERT_TRUE(waitUntil([&] { return checked; }));
  EXPECT_TRUE(m.silentVolumes().empty()) << silentVolumesNotice(m.silentVolumes());
  EXPECT_FALSE(m.cell(f.id(4))->summary() && m.cell(f.id(4))->summary()->isUnanswered);

  m.setSelection({f.id(3), f.id(4), f.id(5)});
  m.setRating(4);
  for (int i : {4, 5}) {
    EXPECT_TRUE(waitUntil([&] {
      auto v = XMPSidecar::read(f.photoPath(i));
      return v && v->rating == 4;
    })) << "the sidecar of " << f.photoPath(i).filename() << " beside the file that never answers";
  }
  EXPECT_TRUE(m.silentVolumes().empty()) << silentVolumesNotice(m.silentVolumes());
  for (const std::string& text : said) EXPECT_EQ(text.find("does not answer"), std::string::npos) << text;
}

// Files whose previews got no answer are looked at side by side, each told
// as it answers: on a share where every third file hangs, the cells of the
// files that answer ask again for their previews while the hung ones are
// still looked at, not once every hung one has been judged (each takes
// seconds), and only the hung ones are said not to answer.
TEST(LibraryModel, UnreadPreviewsThatAnswerAreAskedAgainWhileTheHungOnesAreLookedAt) {
  LibraryFixture f(24, false);
  const std::filesystem::path share = f.photos / "b", real = f.photos / "b-real";
  std::filesystem::rename(share, real);
  std::vector<int> hung, healthy;
  std::vector<std::string> hungNames;
  for (int i = f.count / 2; i < f.count; ++i) {
    (i % 3 == 0 ? hung : healthy).push_back(i);
    if (i % 3 == 0) hungNames.push_back(f.photoPath(i).filename().string());
  }
  const auto volume = FuseMount::slow(real, share, std::chrono::milliseconds(0),
                                      std::chrono::milliseconds(0), hungNames);
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  f.open();
  LibraryModel& m = *f.model;
  std::map<int, std::shared_ptr<CellState>> cells;
  for (int i = f.count / 2; i < f.count; ++i) cells[i] = m.cell(f.id(i));
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(cells.begin(), cells.end(),
                       [](const auto& c) { return c.second->summary().has_value(); });
  }));
  const auto unanswered = [&](int i) {
    const auto& s = cells.at(i)->summary();
    return s->isUnanswered || s->isFileUnanswered;
  };
  const auto askedAgain = [&](int i) { return cells.at(i)->previewTick() > 0; };
  const auto judged = [&](int i) {
    return RawFileOpener::shared().knownNotToAnswer(f.photoPath(i));
  };

  for (int i = f.count / 2; i < f.count; ++i)
    m.previewNotRead(f.photoPath(i).string());  // as the grid tells
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(healthy.begin(), healthy.end(), askedAgain) ||
           std::any_of(hung.begin(), hung.end(), judged);
  }));
  for (int i : healthy)
    EXPECT_TRUE(askedAgain(i)) << f.photoPath(i).filename() << " waits for the hung files";
  EXPECT_TRUE(waitUntil([&] { return std::all_of(hung.begin(), hung.end(), unanswered); }))
      << "the hung files are said not to answer";
  for (int i : healthy) EXPECT_FALSE(unanswered(i)) << f.photoPath(i).filename();
  EXPECT_TRUE(m.silentVolumes().empty()) << silentVolumesNotice(m.silentVolumes());
}

// Marks given one just after another, faster than the catalog writes them:
// the last one given is the one the catalog and the sidecars keep.
TEST(LibraryModel, MarksGivenOneAfterAnotherKeepTheLast) {
  LibraryFixture f(40);
  LibraryModel& m = *f.model;
  m.setAdvanceAfterRating(false);
  std::unordered_set<ImageID> all;
  for (int i = 0; i < 40; ++i) all.insert(f.id(i));
  m.setSelection(all);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const int last = round % 5 + 1;
    m.setRating((last + 2) % 5 + 1);
    m.setFlagOnTargets(Flag::reject);
    m.setRating(last);
    m.setFlagOnTargets(Flag::pick);
    ASSERT_TRUE(waitUntil([&] { return !m.isWritingSidecars(); }));
    for (int i : {0, 39}) {
      const ImageSummary s = m.store()->summaries({f.id(i)}).front();
      EXPECT_EQ(s.rating, last);
      EXPECT_EQ(s.flag, Flag::pick);
      const auto v = XMPSidecar::read(f.photoPath(i));
      EXPECT_TRUE(v && v->rating == last && v->flag == Flag::pick) << f.photoPath(i).filename();
    }
  }
}

// A share whose every open takes 1.2-1.8 s, under the 2 s each caller gives
// it, holding 24 photos with sidecars: rating them all checks their files and
// rewrites their sidecars side by side, not one after another (its server
// had several opens under way at once), and a second rating given at once
// is the one every sidecar keeps, with no note left owed.
TEST(LibraryModel, SidecarsOfASlowShareAreWrittenSideBySide) {
  LibraryFixture f(48, false);
  const std::filesystem::path share = f.photos / "b", real = f.photos / "b-real";
  std::vector<std::filesystem::path> onShareFiles;
  for (int i = 24; i < 48; ++i) onShareFiles.push_back(f.photoPath(i));
  ASSERT_TRUE(SidecarWriter().write(onShareFiles, 1, std::nullopt, std::nullopt).empty());
  std::filesystem::rename(share, real);
  const auto volume = FuseMount::slow(real, share, std::chrono::milliseconds(1200), std::chrono::milliseconds(1800));
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  f.open();
  LibraryModel& m = *f.model;
  m.setAdvanceAfterRating(false);
  std::unordered_set<ImageID> onShare;
  for (int i = 24; i < 48; ++i) onShare.insert(f.id(i));
  m.setSelection(onShare);
  m.setRating(4);
  m.setRating(2);
  EXPECT_TRUE(waitUntil([&] { return !m.isWritingSidecars() && m.store()->pendingSidecars().empty(); }))
      << "no note is left owed";
  for (const std::filesystem::path& photo : onShareFiles) {
    // Read where the share serves from: through it each read waits as well.
    const auto v = XMPSidecar::read(real / photo.filename());
    EXPECT_EQ(v ? v->rating.value_or(-1) : -1, 2) << photo.filename() << " keeps the later rating";
  }
  EXPECT_GE(volume->mostOpensAtOnce(), 4) << "the files of the share are looked at side by side";
  EXPECT_TRUE(m.silentVolumes().empty()) << silentVolumesNotice(m.silentVolumes());
}

TEST(LibraryModel, StacksCompareAndSurveyTexts) {
  LibraryFixture f(20);
  LibraryModel& m = *f.model;
  m.select(f.id(2), false, false);
  m.stackSelection();
  EXPECT_EQ(m.errorMessage(), "Select two or more photos to stack.");

  m.autoStackBursts(2.9);
  EXPECT_TRUE(waitUntil([&] { return m.errorMessage() == "No bursts found (images within 2 s of each other)."; }));

  m.setSelection({});
  m.setCursor(std::nullopt);
  m.compare();
  EXPECT_EQ(m.errorMessage(), "Compare needs at least two photos.");
  EXPECT_EQ(m.mode(), LibraryMode::grid);

  m.select(f.id(19), false, false);
  m.compare();
  EXPECT_EQ(m.mode(), LibraryMode::compare);
  EXPECT_EQ(m.compareAnchor(), f.id(19));
  EXPECT_EQ(m.compareCandidate(), f.id(18)) << "the last photo compares with the one before";
  m.promoteCompareCandidate();
  EXPECT_EQ(m.compareAnchor(), f.id(18));
  EXPECT_EQ(m.cursor(), f.id(19));

  m.select(f.id(7), false, false);
  m.select(f.id(3), false, true);
  m.compare();
  EXPECT_EQ(m.compareAnchor(), f.id(3));
  EXPECT_EQ(m.cursor(), f.id(7));

  m.setSelection({});
  m.survey();
  EXPECT_EQ(m.surveyIDs().size(), 12u);
  EXPECT_EQ(m.mode(), LibraryMode::survey);

  m.setMode(LibraryMode::loupe);
  m.setIsEditing(true);
  m.setMode(LibraryMode::grid);
  EXPECT_FALSE(m.isEditing());
}

TEST(LibraryModel, KeywordsCollectionsAndSmartCollections) {
  LibraryFixture f(20);
  LibraryModel& m = *f.model;
  m.updateCatalogKeywords({{"Places|Alps", "Trips"}, {"Trips", "Nowhere"}, false}, {f.id(1), f.id(2)});
  // The edit's additions are written before its removals, and a reload of
  // the tree may come between them: wait for the edit's end state.
  const auto edited = [&] {
    const auto assigned = m.store()->keywords(f.id(1));
    return !assigned.empty() &&
           std::none_of(assigned.begin(), assigned.end(), [](const KeywordInfo& k) { return k.name == "Trips"; });
  };
  ASSERT_TRUE(waitUntil(edited)) << "a keyword appended and removed in one edit ends up not assigned";
  ASSERT_TRUE(waitUntil([&] {
    return !m.keywordTree().empty() && !m.keywordTree().front().children.empty() &&
           m.keywordTree().front().children.front().node.totalCount == 2;
  }));
  EXPECT_EQ(m.keywordTree().front().node.name, "Places");

  m.createCollection("   ", {});
  m.select(f.id(4), false, false);
  m.createCollection("Best\n", m.targetIDs());
  ASSERT_TRUE(waitUntil([&] { return m.collections().size() == 1; }));
  EXPECT_EQ(m.collections().front().name, "Best\n");
  EXPECT_EQ(m.collections().front().imageCount, 1);

  m.setMinRating(3);
  m.setSearchText("IMG_001");
  m.createSmartCollectionFromFilter(" Rated ");
  ASSERT_TRUE(waitUntil([&] { return m.scope().kind == LibraryScope::Kind::collection; }));
  const CollectionID smart{m.scope().id};
  EXPECT_EQ(m.store()->smartRules(smart), smartRulesFromFilter({LibraryScope::all(), {}, "IMG_001", 3}));
  m.setMinRating(0);
  m.setSearchText("");
  ASSERT_TRUE(waitUntil([&] { return m.ids() == std::vector<ImageID>{f.id(10)}; }));

  m.deleteCollection(smart);
  EXPECT_EQ(m.scope(), LibraryScope::all()) << "at once, before the catalog answers";
  EXPECT_TRUE(waitUntil([&] { return m.collections().size() == 1; }));
  EXPECT_FALSE(m.errorMessage());
}

TEST(LibraryModel, VanishedFilesAreMissingAndFoldersRelink) {
  LibraryFixture f(10, false);
  std::filesystem::remove(f.photoPath(2));
  f.open();
  LibraryModel& m = *f.model;
  ASSERT_TRUE(waitUntil([&] { return m.missingCount() == 1; }));
  EXPECT_FALSE(m.errorMessage()) << "a vanished file is shown as missing, not as an error";

  const std::string oldFolder = f.photoPath(0).parent_path().string();
  const auto moved = f.home.path() / "moved";
  std::filesystem::rename(oldFolder, moved);
  bool done = false;
  m.relinkFolder(oldFolder, moved, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(m.errorMessage(), "Relinked 5 files.");
  EXPECT_TRUE(m.messageIsSuccess());

  m.renameFolder(moved.string(), " moved \n");
  EXPECT_TRUE(m.folderAliases().empty()) << "its own name removes the alias";
  m.renameFolder(moved.string(), "Holiday\n");
  EXPECT_EQ(m.folderAliases().at(moved.string()), "Holiday");
}

TEST(LibraryModel, ShowInFilesSaysWhenNothingCanShowTheFolder) {
  // No file manager on a session bus, and no program that opens folders:
  // the desktop's opener is not on the (empty) search path.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  LibraryFixture f(3, false);
  const auto nothing = f.home.path() / "empty-path";
  std::filesystem::create_directories(nothing);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(nothing.string()));
  struct Restore {
    QByteArray path;
    ~Restore() { qputenv("PATH", path); }
  } restore{path};
  f.open();
  LibraryModel& m = *f.model;
  ASSERT_FALSE(m.ids().empty());
  m.select(m.ids().front(), false, false);
  bool read = false;
  m.loadSummary(m.ids().front(), [&](std::optional<ImageSummary>) { read = true; });
  ASSERT_TRUE(waitUntil([&] { return read; }));
  m.showInFiles();
  ASSERT_TRUE(waitUntil([&] { return m.errorMessage().has_value(); })) << "the menu item does not do nothing in silence";
  EXPECT_EQ(*m.errorMessage(), revealFailedText(f.photoPath(0).parent_path()));
}

TEST(LibraryModel, UnopenableCatalogsFallBackToATemporaryOne) {
  for (int kind = 0; kind < 2; ++kind) {
    LibraryFixture f(3, false);
    const auto file = f.data / "catalog.sqlite";
    if (kind == 0) {
      std::filesystem::remove(file);
      writeTestFile(file, "this is not a catalog, just text that SQLite cannot read as a database.......");
    } else {
      CatalogStore newer(file);
      testing_support::exec(newer, "INSERT INTO schema_migrations VALUES ('from-a-newer-version')");
    }
    const auto before = std::filesystem::last_write_time(file);
    f.open();
    LibraryModel& m = *f.model;
    EXPECT_TRUE(m.catalogIsTemporary());
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->starts_with(kind == 0 ? "The catalog is damaged (file is not a database)"
                                                        : "Could not open the catalog ("))
        << *m.errorMessage();
    EXPECT_TRUE(m.errorMessage()->ends_with(". Changes in this session will NOT be saved.")) << *m.errorMessage();
    EXPECT_TRUE(m.ids().empty());

    // Photos imported into the temporary catalog get no sidecars when rated.
    const auto dng = f.home.path() / "t" / "x.dng";
    DngOptions o;
    o.pixels.assign(32 * 32, 50);
    writeTestFile(dng, makeDng(o));
    m.importFiles({dng});
    ASSERT_TRUE(waitUntil([&] { return m.ids().size() == 1; }));
    m.select(m.ids().front(), false, false);
    QSignalSpy sidecarWork(&m, &LibraryModel::writingSidecarsChanged);
    m.setRating(5);
    EXPECT_FALSE(m.isWritingSidecars()) << "the quit question would say sidecars are being written";
    ASSERT_TRUE(waitUntil([&] { return m.store()->summaries(m.ids()).front().rating == 5; }));
    settle(100);
    EXPECT_FALSE(XMPSidecar::read(dng));
    EXPECT_EQ(sidecarWork.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(f.data / "Backups"));
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
    f.model.reset();
  }
}

// The catalog file's digest, with the names of the files beside it.
std::string catalogState(const std::filesystem::path& folder) {
  std::string state = std::to_string(std::hash<std::string>{}(readTestFile(folder / "catalog.sqlite")));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const auto& name : names) state += " " + name;
  return state;
}

TEST(LibraryModel, ACatalogThatCannotBeWrittenIsShownReadOnlyAndRefusesChangesInWords) {
  struct Case {
    std::string name;
    std::string says;  // why, as the notice and every refusal give it
  };
  for (const Case& c : {Case{"read-only disk", "is mounted read-only"}, Case{"full disk", "is full"}}) {
    SCOPED_TRACE(c.name);
    LibraryFixture f(3, false);
    const std::filesystem::path saved = f.home.path() / "saved";
    std::unique_ptr<TestMount> disk;
    if (c.name == "full disk") {
      std::filesystem::copy(f.data, saved, std::filesystem::copy_options::recursive);
      disk = TestMount::tmpfs(f.data, 8 << 20);
      if (!disk) GTEST_SKIP() << "cannot mount here";
      std::filesystem::copy(saved, f.data, std::filesystem::copy_options::recursive);
      fillFileSystem(f.data);
    } else {
      disk = TestMount::readOnly(f.data);
      if (!disk) GTEST_SKIP() << "cannot mount here";
    }
    const std::string before = catalogState(f.data);
    f.open();
    LibraryModel& m = *f.model;
    const std::string why = "the catalog is open read-only because its disk (" + f.data.string() + ") " + c.says;
    EXPECT_FALSE(m.catalogIsTemporary());
    EXPECT_TRUE(m.catalogIsReadOnly());
    ASSERT_EQ(m.ids().size(), 3u) << "the photos stay in view";
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.errorMessage()->starts_with("The catalog is open read-only because its disk (" + f.data.string() +
                                              ") " + c.says + ": your photos are shown"))
        << *m.errorMessage();

    // A rating key: refused in words, the rating as it was, no sidecar.
    m.select(f.id(1), false, false);
    m.setRating(4);
    ASSERT_TRUE(waitUntil([&] { return m.errorMessage() && m.errorMessage()->starts_with("Not saved:"); }));
    EXPECT_EQ(*m.errorMessage(), "Not saved: " + why);
    EXPECT_EQ(m.store()->summaries({f.id(1)}).front().rating, 0);
    EXPECT_FALSE(std::filesystem::exists(XMPSidecar::sidecarURL(f.photoPath(1))));

    // A folder import (as from the command line): refused in words.
    const auto folder = f.home.path() / "more";
    DngOptions o;
    o.pixels.assign(32 * 32, 50);
    writeTestFile(folder / "x.dng", makeDng(o));
    m.importFolder(folder);
    EXPECT_EQ(m.errorMessage().value_or(""), "Not imported: " + why);
    settle(200);
    EXPECT_EQ(m.ids().size(), 3u);
    f.model.reset();
    EXPECT_EQ(catalogState(f.data), before) << "nothing of the catalog changed";
  }
}

// A disk that fills while the catalog is open: a mark that cannot be
// written is said in the program's words, and the photo keeps its mark.
TEST(LibraryModel, AMarkOnADiskThatFilledIsSaidNotSaved) {
  LibraryFixture f(3, false);
  const std::filesystem::path saved = f.home.path() / "saved";
  std::filesystem::copy(f.data, saved, std::filesystem::copy_options::recursive);
  auto disk = TestMount::tmpfs(f.data, 8 << 20);
  if (!disk) GTEST_SKIP() << "cannot mount here";
  std::filesystem::copy(saved, f.data, std::filesystem::copy_options::recursive);
  f.open();
  LibraryModel& m = *f.model;
  ASSERT_FALSE(m.catalogIsReadOnly());
  fillFileSystem(f.data);
  m.select(f.id(1), false, false);
  m.setRating(4);
  ASSERT_TRUE(waitUntil([&] { return m.errorMessage().has_value(); }));
  EXPECT_EQ(*m.errorMessage(), "The rating was not saved: the disk holding the catalog is full.");
  EXPECT_EQ(m.store()->summaries({f.id(1)}).front().rating, 0);
  m.setLabel(ColorLabel::red);
  ASSERT_TRUE(waitUntil([&] { return m.errorMessage()->find("label") != std::string::npos; }));
  EXPECT_EQ(*m.errorMessage(), "The colour label was not saved: the disk holding the catalog is full.");
  // Any other write of the catalog says so in the same words.
  m.select(f.id(2), true, false);
  m.stackSelection();
  ASSERT_TRUE(waitUntil([&] { return m.errorMessage()->find("stack") != std::string::npos; }));
  EXPECT_EQ(*m.errorMessage(), "Could not stack: the disk holding the catalog is full");
}

// The photos each backup in `folder` holds, newest first.
std::vector<std::int64_t> photosInBackups(const std::filesystem::path& folder) {
  std::vector<std::int64_t> counts;
  for (const auto& e : CatalogBackups::list(folder))
    counts.push_back(Database(e.url.string(), OpenMode::immutableReadOnly).fetchInt("SELECT COUNT(*) FROM image").value_or(-1));
  return counts;
}

// A photo file the importer takes, at `path`; files of other `level`s are
// other photos.
std::filesystem::path writeDng(const std::filesystem::path& path, std::uint16_t level = 50) {
  DngOptions o;
  o.pixels.assign(32 * 32, level);
  writeTestFile(path, makeDng(o));
  return path;
}

// A catalog without photos has nothing to keep: its start makes no backup,
// and the first import of the session makes the first one, of what it
// brought. Later imports of the day make none; the start of a later day does.
TEST(LibraryModel, TheFirstBackupIsMadeOnceTheCatalogHoldsPhotos) {
  LibraryFixture f(0);
  LibraryModel& m = *f.model;
  const auto backups = f.data / "Backups";
  bool checked = false;
  m.backUpCatalogIfDue([&] { checked = true; });  // once the start's own has ended
  ASSERT_TRUE(waitUntil([&] { return checked; }));
  EXPECT_EQ(photosInBackups(backups), std::vector<std::int64_t>{}) << "the empty catalog was backed up";

  std::optional<ImportProgress> first;
  m.importFiles({writeDng(f.home.path() / "day1" / "a.dng")}, [&](const ImportProgress& p) { first = p; });
  ASSERT_TRUE(waitUntil([&] { return first && !photosInBackups(backups).empty(); }))
      << "no backup after the first import";
  EXPECT_EQ(first->imported, 1);
  EXPECT_EQ(photosInBackups(backups), std::vector<std::int64_t>{1});

  std::optional<ImportProgress> second;
  m.importFiles({writeDng(f.home.path() / "day1" / "b.dng")}, [&](const ImportProgress& p) { second = p; });
  ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
  EXPECT_FALSE(testing_support::pollUntil([&] { return photosInBackups(backups).size() > 1; },
                                          testing_support::kQuietPeriod))
      << "a second backup on the first day";
}

// A card's import comes in batches, as one run: the first backup of an
// empty catalog waits for the run's end and holds every photo it brought,
// not only its first batch's.
TEST(LibraryModel, TheFirstBackupWaitsForTheWholeImport) {
  LibraryFixture f(0);
  LibraryModel& m = *f.model;
  const auto backups = f.data / "Backups";
  bool checked = false;
  m.backUpCatalogIfDue([&] { checked = true; });
  ASSERT_TRUE(waitUntil([&] { return checked; }));
  const std::uint64_t run = m.beginImportRun();
  int batches = 0;
  m.importFiles({writeDng(f.home.path() / "card" / "a.dng")}, [&](const ImportProgress&) { ++batches; }, run);
  ASSERT_TRUE(waitUntil([&] { return batches == 1; }));
  m.importFiles({writeDng(f.home.path() / "card" / "b.dng", 60), writeDng(f.home.path() / "card" / "c.dng", 70)},
                [&](const ImportProgress&) { ++batches; }, run);
  ASSERT_TRUE(waitUntil([&] { return batches == 2; }));
  m.endImportRun(run);
  ASSERT_TRUE(waitUntil([&] { return !photosInBackups(backups).empty(); })) << "no backup after the import";
  EXPECT_EQ(photosInBackups(backups), std::vector<std::int64_t>{3});
}

// An automatic backup that fails (its folder on a full disk) leaves nothing
// of itself and is said in the library's notice and on stderr: at the start
// of a catalog with photos, and at the first import into an empty one.
TEST(LibraryModel, AFailedBackupIsSaidAndLeavesNothing) {
  for (const bool atStart : {true, false}) {
    SCOPED_TRACE(atStart ? "at the start" : "at the first import");
    LibraryFixture f(atStart ? 5 : 0, false);
    const auto backups = f.data / "Backups";
    auto disk = TestMount::tmpfs(backups, 64 << 10);
    if (!disk) GTEST_SKIP() << "cannot mount here";
    {
      std::ofstream filler(backups / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    }
    testing::internal::CaptureStderr();
    f.open();
    LibraryModel& m = *f.model;
    if (!atStart) m.importFiles({writeDng(f.home.path() / "day1" / "a.dng")});
    const bool said = waitUntil([&] {
      return m.errorMessage() && m.errorMessage()->starts_with("Automatic catalog backup failed: ");
    });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(said) << m.errorMessage().value_or("no message");
    EXPECT_NE(m.errorMessage()->find("full"), std::string::npos) << *m.errorMessage();
    EXPECT_TRUE(m.messageLasts()) << "the failure goes from the notices before the user saw it";
    EXPECT_NE(err.find(*m.errorMessage()), std::string::npos) << "stderr says: " << err;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(backups)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"filler"});
    f.model.reset();
  }
}

TEST(LibraryModel, ADamagedCatalogIsKeptAndItsNewestBackupOffered) {
  LibraryFixture f(300, false);
  const auto file = f.data / "catalog.sqlite";
  std::optional<std::filesystem::path> backup;
  {
    CatalogStore store(file);
    backup = CatalogBackups::backUpIfDue(store, f.data / "Backups", 10, std::chrono::system_clock::now(), 86400.0);
  }
  ASSERT_TRUE(backup);
  std::filesystem::last_write_time(*backup, std::filesystem::last_write_time(*backup) - std::chrono::hours(50));
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  const std::string before = readTestFile(file);
  f.open();
  LibraryModel& m = *f.model;
  EXPECT_TRUE(m.catalogIsTemporary());
  EXPECT_TRUE(m.catalogIsDamaged());
  ASSERT_TRUE(m.errorMessage());
  // Said as its name dates it ("catalog-yyyyMMdd-HHmmss"), whenever the file was last written.
  const std::string named = backup->stem().string().substr(8);
  const std::string date = named.substr(0, 4) + "-" + named.substr(4, 2) + "-" + named.substr(6, 2) + " " +
                           named.substr(9, 2) + ":" + named.substr(11, 2);
  EXPECT_TRUE(m.errorMessage()->starts_with("The catalog is damaged (")) << *m.errorMessage();
  EXPECT_NE(m.errorMessage()->find(") and was kept as it is; Backups holds a copy from " + date + ". "),
            std::string::npos)
      << *m.errorMessage();
  EXPECT_TRUE(m.errorMessage()->ends_with("Changes in this session will NOT be saved."));
  EXPECT_EQ(m.latestBackup(), *backup);
  f.model.reset();
  EXPECT_EQ(readTestFile(file), before);
}

// A backup named later than now is offered as any other, and the notice
// says its date came from a clock that was ahead.
TEST(LibraryModel, ABackupNamedLaterThanNowIsSaidToComeFromAClockThatWasAhead) {
  LibraryFixture f(3, false);
  const auto file = f.data / "catalog.sqlite";
  const auto ahead = f.data / "Backups" / "catalog-20991229-120000.sqlite";
  CatalogStore(file).writeBackup(ahead);
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  f.open();
  ASSERT_TRUE(f.model->catalogIsDamaged());
  ASSERT_TRUE(f.model->errorMessage());
  EXPECT_NE(f.model->errorMessage()->find("Backups holds a copy from 2099-12-29 12:00 (the clock that made it was ahead). "),
            std::string::npos)
      << *f.model->errorMessage();
  EXPECT_EQ(f.model->latestBackup(), ahead);
}

// A backup is offered only when it opens as a catalog and passes a quick
// check: an empty file, a text file or a damaged copy is passed over for an
// older sound one, and with none the notice says there is no usable copy.
TEST(LibraryModel, ADamagedCatalogOffersOnlyASoundBackup) {
  struct Case {
    const char* name;
    bool soundOlderBackup;
  };
  for (const Case c : {Case{"only an empty backup", false}, Case{"an empty backup over a sound one", true}}) {
    SCOPED_TRACE(c.name);
    LibraryFixture f(300, false);
    const auto file = f.data / "catalog.sqlite";
    const auto backups = f.data / "Backups";
    const auto now = std::filesystem::file_time_type::clock::now();
    std::optional<std::filesystem::path> sound;
    if (c.soundOlderBackup) {
      sound = backups / "catalog-20261201-100000.sqlite";
      CatalogStore(file).writeBackup(*sound);
      std::filesystem::last_write_time(*sound, now - std::chrono::hours(48));
      // A damaged copy between them, as a failing disk leaves one.
      const auto damaged = backups / "catalog-20261202-100000.sqlite";
      std::filesystem::copy_file(*sound, damaged);
      std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) / 2);
      std::filesystem::last_write_time(damaged, now - std::chrono::hours(24));
    }
    writeTestFile(backups / "catalog-20261203-100000.sqlite", "");
    writeTestFile(backups / "catalog-20261203-110000.sqlite", "SQLite format 3 and then nothing of a catalog");
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    f.open();
    LibraryModel& m = *f.model;
    ASSERT_TRUE(m.catalogIsDamaged());
    ASSERT_TRUE(m.errorMessage());
    EXPECT_EQ(m.latestBackup(), sound.value_or(std::filesystem::path()));
    EXPECT_EQ(m.errorMessage()->find("Backups holds no usable copy of it. ") != std::string::npos, !sound)
        << *m.errorMessage();
  }
}

// Only a backup of this very catalog is offered for it: a newer, sound
// backup of another library's catalog in its Backups folder is passed over.
TEST(LibraryModel, ADamagedCatalogOffersOnlyABackupOfItself) {
  LibraryFixture f(30, false);
  const auto file = f.data / "catalog.sqlite";
  const auto own = f.data / "Backups" / "catalog-20261201-100000.sqlite";
  CatalogStore(file).writeBackup(own);
  TempDir elsewhere;
  CatalogStore(elsewhere.path() / "catalog.sqlite").writeBackup(f.data / "Backups" / "catalog-20261202-100000.sqlite");
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  f.open();
  ASSERT_TRUE(f.model->catalogIsDamaged());
  EXPECT_EQ(f.model->latestBackup(), own);
}

// A sound backup that cannot be matched to the damaged catalog is still
// offered, with words that say so: the damage took the header that names
// the catalog, or the backups were made before catalogs had identities.
TEST(LibraryModel, ADamagedCatalogIsOfferedABackupItCannotBeMatchedTo) {
  struct Case {
    const char* name;
    bool firstPageDamaged;
  };
  for (const Case c : {Case{"damage in the first page", true}, Case{"backups made before identities", false}}) {
    SCOPED_TRACE(c.name);
    LibraryFixture f(30, false);
    const auto file = f.data / "catalog.sqlite";
    const auto backup = f.data / "Backups" / "catalog-20261201-100000.sqlite";
    CatalogStore(file).writeBackup(backup);
    if (c.firstPageDamaged) {
      std::string bytes = readTestFile(file);
      std::fill_n(bytes.begin(), 4096, 'x');
      writeTestFile(file, bytes);
    } else {
      Database(backup.string(), OpenMode::readWrite).execute("PRAGMA user_version = 0");
      std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    }
    f.open();
    ASSERT_TRUE(f.model->catalogIsDamaged());
    ASSERT_TRUE(f.model->errorMessage());
    EXPECT_EQ(f.model->latestBackup(), backup);
    EXPECT_NE(f.model->errorMessage()->find("Backups holds a copy from 2026-12-01 10:00 that could not be matched to "
                                            "this catalog; look through it before you rely on it. "),
              std::string::npos)
        << *f.model->errorMessage();
  }
}

TEST(LibraryModel, FolderImportProgressFollowsItsStreamAndClears) {
  LibraryFixture f(0);
  LibraryModel& m = *f.model;
  const auto folder = f.home.path() / "card";
  for (int i = 0; i < 3; ++i) {
    DngOptions o;
    o.pixels.assign(32 * 32, static_cast<std::uint16_t>(10 + i));
    writeTestFile(folder / ("c" + std::to_string(i) + ".dng"), makeDng(o));
  }
  std::vector<ImportProgress> shown;
  QObject::connect(&m, &LibraryModel::importProgressChanged, [&] {
    if (m.importProgress()) shown.push_back(*m.importProgress());
  });
  m.setScope(LibraryScope::lastImport());
  m.importFolder(folder);
  ASSERT_TRUE(waitUntil([&] { return m.importProgress() && m.importProgress()->finished; }));
  EXPECT_EQ(m.importProgress()->imported, 3);
  EXPECT_EQ(shown.back().imported, 3);
  EXPECT_TRUE(waitUntil([&] { return m.ids().size() == 3; })) << "the last import lists the new photos";
  EXPECT_TRUE(waitUntil([&] { return !m.importProgress(); })) << "cleared 3 s after the end";

  // A dropped file list: its values replace a finished display and follow to the end.
  writeTestFile(folder / "d.dng", [] {
    DngOptions o;
    o.pixels.assign(32 * 32, 99);
    return makeDng(o);
  }());
  m.importFiles({folder / "d.dng"});
  ASSERT_TRUE(waitUntil([&] { return m.importProgress() && m.importProgress()->finished; }));
  EXPECT_EQ(m.importProgress()->imported, 1);
}

// A folder import from a share whose opens of two of its files never
// answer, cancelled once the others are in: the import ends with the photos
// read kept and shown, its summary finished and cancelled.
TEST(LibraryModel, ACancelledImportFromAShareThatHangsKeepsWhatWasRead) {
  LibraryFixture f(0);
  LibraryModel& m = *f.model;
  const auto real = f.home.path() / "share-real", share = f.home.path() / "share";
  for (int i = 0; i < 6; ++i) {
    DngOptions o;
    o.pixels.assign(32 * 32, static_cast<std::uint16_t>(20 + i));
    writeTestFile(real / ("s" + std::to_string(i) + ".dng"), makeDng(o));
  }
  const auto volume = FuseMount::slow(real, share, std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                      std::vector<std::string>{"s1.dng", "s4.dng"});
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  m.importFolder(share);
  const bool read = waitUntil([&] { return m.store()->imageCount() == 4; });
  if (!read) volume->answerHeldFile();
  ASSERT_TRUE(read) << "the photos that answer were not catalogued while the others hang";
  ASSERT_TRUE(m.importProgress() && !m.importProgress()->finished);
  m.cancelImport();
  const bool ended = waitUntil([&] { return m.importProgress() && m.importProgress()->finished; });
  if (!ended) volume->answerHeldFile();
  ASSERT_TRUE(ended) << "the cancelled import did not end";
  EXPECT_TRUE(m.importProgress()->cancelled);
  EXPECT_EQ(m.importProgress()->imported, 4);
  EXPECT_TRUE(waitUntil([&] { return m.ids().size() == 4; })) << "the photos read are shown";
  EXPECT_EQ(m.store()->imageCount(), 4);
}

// The first session, in a process of its own: rates every photo 5 and ends
// in the middle of writing their sidecars, as a quit ends the process while
// they are still being written. One sidecar of the second group of photos
// is held, so the session surely ends with the first group written, part of
// the second written but not yet noted as such, and the rest unwritten. Run
// by the test below only.
TEST(LibraryModel, DISABLED_SessionThatEndsWhileWritingSidecars) {
  const char* data = std::getenv("ZELTO_TEST_SESSION_DATA");
  if (!data) GTEST_SKIP() << "run by SidecarsTheCatalogOwesAreWrittenByTheNextSession";
  LibraryEnvironment env;
  env.dataFolder = data;
  env.defaultPreviews = std::filesystem::path(data) / "previews";
  env.defaults = std::make_shared<InMemoryDefaults>();
  env.smoke = true;
  MosaicCache mosaics{320'000'000, [](const std::filesystem::path&) { return RawMosaic{}; }};
  env.mosaics = &mosaics;
  LibraryModel m(env);
  const int count = std::atoi(std::getenv("ZELTO_TEST_SESSION_PHOTOS"));
  ASSERT_TRUE(waitUntil([&] { return static_cast<int>(m.ids().size()) == count; }));
  const SidecarHeld held(std::getenv("ZELTO_TEST_SESSION_HELD"));
  m.selectPhotos(m.ids());
  m.setRating(5);
  // Sidecars are begun in the photos' order, a few side by side: once the
  // one before the held one is written, the session is within the group
  // that holds it, which cannot end while it is held.
  ASSERT_TRUE(waitUntil([] { return sidecarRating(std::getenv("ZELTO_TEST_SESSION_LAST")) == 5; }, 60'000));
  std::fflush(nullptr);
  std::_Exit(0);
}

// What exiftool, as another program the photographer uses, changes in a
// sidecar: `tags` as "-XMP-xmp:Rating=1"; a missing sidecar is made.
void editOutside(const std::filesystem::path& photo, const std::string& tags) {
  const std::string said =
      commandOutput("exiftool -q -overwrite_original " + tags + " '" + XMPSidecar::sidecarURL(photo).string() + "' 2>&1");
  ASSERT_TRUE(said.empty()) << said;
}

std::string titleOf(const std::filesystem::path& photo) {
  return commandOutput("exiftool -s3 -XMP-dc:Title '" + XMPSidecar::sidecarURL(photo).string() + "'");
}

// Notes left by a session that ended before their sidecars were written,
// as a kill -9 leaves them: the catalog holds rating 3 for four photos.
void leaveOwedRatings(const LibraryFixture& f, std::int64_t rating, const std::vector<ImageID>& ids) {
  CatalogStore store(f.data / "catalog.sqlite");
  store.setRating(rating, ids, true);
}

void waitForOwedSidecars(const LibraryFixture& f, std::int64_t left) {
  EXPECT_TRUE(waitUntil([&] {
    return !f.model->isWritingSidecars() && f.model->store()->pendingSidecarCount() == left;
  })) << f.model->store()->pendingSidecarCount() << " still owed";
}

// Another program changed an owed sidecar after the change was noted: the
// start reads its change in and writes over nothing of it; a change made
// before the note, or one that leaves the marks alone, is written over as
// any change of the catalog is.
TEST(LibraryModel, AnOwedSidecarDoesNotUndoAnOutsideEditMadeAfterIt) {
  LibraryFixture f(4, false);
  editOutside(f.photoPath(2), "-XMP-xmp:Rating=1");  // before the change: the change wins
  leaveOwedRatings(f, 3, {f.id(0), f.id(1), f.id(2), f.id(3)});
  editOutside(f.photoPath(0), "-XMP-xmp:Rating=1 -XMP-dc:Title=Harbour");
  editOutside(f.photoPath(1), "-XMP-dc:Title=Quay");  // the rating left alone
  f.open();
  waitForOwedSidecars(f, 0);
  const auto catalogRating = [&](int i) { return f.model->store()->summaries({f.id(i)}).front().rating; };
  EXPECT_EQ(sidecarRating(f.photoPath(0)), 1) << "the outside rating stands";
  EXPECT_EQ(catalogRating(0), 1) << "and is read in";
  EXPECT_EQ(titleOf(f.photoPath(0)), "Harbour\n");
  EXPECT_EQ(sidecarRating(f.photoPath(1)), 3);
  EXPECT_EQ(titleOf(f.photoPath(1)), "Quay\n");
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(sidecarRating(f.photoPath(i)), 3) << i;
    EXPECT_EQ(catalogRating(i), 3) << i;
  }
  EXPECT_FALSE(f.model->errorMessage()) << *f.model->errorMessage();
}

// Whether a thread of this process waits in an open of `file` (a FUSE
// server holding it): the path of each thread's open is read from its
// memory through /proc, which never faults on an address gone meanwhile.
bool openOfFileWaits(const std::filesystem::path& file) {
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return false;
  bool waits = false;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;
    std::string args[3];
    if (!(syscall >> number >> args[0] >> args[1] >> args[2])) continue;
    const int pathArg = number == 257 ? 1 : number == 2 ? 0 : -1;  // openat, open (x86-64)
    if (pathArg < 0) continue;
    char path[4096] = {};
    const auto at = static_cast<off_t>(std::stoull(args[pathArg], nullptr, 16));
    if (::pread(mem, path, sizeof path - 1, at) > 0 && file == path) waits = true;
  }
  ::close(mem);
  return waits;
}

// A change given while the start reads an outside edit of the same photo in
// (the flush reading another sidecar first, on a share that holds that one):
// the change, given after the outside edit, is what the catalog and the
// sidecar keep; the outside edit of the photo read first is read in.
TEST(LibraryModel, AChangeGivenWhileOutsideEditsAreReadInIsKept) {
  LibraryFixture f(4, false);
  const std::filesystem::path share = f.photos / "b", real = f.photos / "b-real";
  std::filesystem::rename(share, real);
  const std::filesystem::path held = XMPSidecar::sidecarURL(f.photoPath(2));
  const auto volume = FuseMount::slow(real, share, std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                      held.filename().string());
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  leaveOwedRatings(f, 3, {f.id(2), f.id(3)});
  for (int i : {2, 3}) editOutside(real / f.photoPath(i).filename(), "-XMP-xmp:Rating=1");
  f.open();
  LibraryModel& m = *f.model;
  m.setAdvanceAfterRating(false);
  ASSERT_TRUE(waitUntil([&] { return openOfFileWaits(held); })) << "the start reads the held sidecar";
  m.selectPhotos({f.id(3)});
  m.setRating(5);
  const auto catalogRating = [&](int i) { return m.store()->summaries({f.id(i)}).front().rating; };
  EXPECT_TRUE(waitUntil([&] { return catalogRating(3) == 5; }));
  volume->answerHeldFile();
  waitForOwedSidecars(f, 0);
  EXPECT_EQ(catalogRating(3), 5) << "the change given last stands in the catalog";
  EXPECT_EQ(sidecarRating(real / f.photoPath(3).filename()), 5) << "and in the sidecar";
  EXPECT_EQ(catalogRating(2), 1) << "the outside edit of the other photo is read in";
  EXPECT_EQ(sidecarRating(real / f.photoPath(2).filename()), 1);
}

// A photo deleted, another moved into a subfolder, before the start that
// owes their sidecars: none is made where they were, and the moved photo's
// note stays for when it is there again.
TEST(LibraryModel, AnOwedSidecarIsWrittenOnlyBesideAPhotoThatIsThere) {
  LibraryFixture f(4, false);
  leaveOwedRatings(f, 4, {f.id(0), f.id(1), f.id(2), f.id(3)});
  std::filesystem::remove(f.photoPath(0));
  const auto moved = f.photoPath(1).parent_path() / "picked" / f.photoPath(1).filename();
  std::filesystem::create_directories(moved.parent_path());
  std::filesystem::rename(f.photoPath(1), moved);
  f.open();
  waitForOwedSidecars(f, 2);
  for (int i : {0, 1}) EXPECT_FALSE(std::filesystem::exists(XMPSidecar::sidecarURL(f.photoPath(i)))) << i;
  EXPECT_EQ(owedPhotos(*f.model->store()), (std::vector<std::int64_t>{f.id(0).rawValue, f.id(1).rawValue}));
  for (int i : {2, 3}) EXPECT_EQ(sidecarRating(f.photoPath(i)), 4) << i;

  f.model.reset();
  std::filesystem::rename(moved, f.photoPath(1));  // put back where the catalog has it
  f.open();
  waitForOwedSidecars(f, 1);
  EXPECT_EQ(sidecarRating(f.photoPath(1)), 4) << "written once the photo is there";
  EXPECT_FALSE(std::filesystem::exists(XMPSidecar::sidecarURL(f.photoPath(0))));
}

// Quit while a batch of sidecars is being written: the catalog holds the
// marks and notes what the sidecars still owe, and the next session writes
// them, so other programs read the catalog's ratings.
TEST(LibraryModel, SidecarsTheCatalogOwesAreWrittenByTheNextSession) {
  constexpr int kPhotos = 600, kHeld = 300;  // groups of 200: the first written whole, the second in part
  LibraryFixture f(kPhotos, false);
  const std::string session = "ZELTO_TEST_SESSION_DATA='" + f.data.string() + "' ZELTO_TEST_SESSION_PHOTOS=" +
                              std::to_string(kPhotos) + " ZELTO_TEST_SESSION_HELD='" + f.photoPath(kHeld).string() +
                              "' ZELTO_TEST_SESSION_LAST='" + f.photoPath(kHeld - 1).string() +
                              "' QT_QPA_PLATFORM=offscreen /proc/" + std::to_string(::getpid()) +
                              "/exe --gtest_also_run_disabled_tests "
                              "--gtest_filter=LibraryModel.DISABLED_SessionThatEndsWhileWritingSidecars 2>&1";
  const std::string output = commandOutput(session);
  // It ends itself in the middle of its test: neither a pass nor a failure is printed.
  ASSERT_NE(output.find("[ RUN      ] LibraryModel.DISABLED_SessionThatEndsWhileWritingSidecars"), std::string::npos)
      << output;
  ASSERT_EQ(output.find("[       OK ]"), std::string::npos) << output;
  ASSERT_EQ(output.find("FAILED"), std::string::npos) << output;
  const auto rated = [&] {
    int n = 0;
    for (int i = 0; i < kPhotos; ++i) n += sidecarRating(f.photoPath(i)) == 5;
    return n;
  };
  {
    CatalogStore store(f.data / "catalog.sqlite");
    const auto rows = store.summaries([&] {
      std::vector<ImageID> ids;
      for (int i = 0; i < kPhotos; ++i) ids.push_back(f.id(i));
      return ids;
    }());
    ASSERT_EQ(std::count_if(rows.begin(), rows.end(), [](const ImageSummary& s) { return s.rating == 5; }), kPhotos);
    EXPECT_EQ(store.pendingSidecarCount(), kPhotos - 200) << "the second group was not done with";
  }
  const int before = rated();
  ASSERT_GE(before, 200) << "the first group was written whole";
  ASSERT_LT(before, 400) << "the first session ended in the middle of the batch: its third group was never begun";
  ASSERT_NE(sidecarRating(f.photoPath(kHeld)), 5);
  f.open();
  EXPECT_TRUE(waitUntil([&] { return rated() == kPhotos; })) << rated() << " of " << kPhotos << " sidecars hold 5";
  EXPECT_TRUE(waitUntil([&] { return !f.model->isWritingSidecars(); }));
  CatalogStore store(f.data / "catalog.sqlite");
  EXPECT_EQ(store.pendingSidecarCount(), 0);
}

}  // namespace
}  // namespace zelto
