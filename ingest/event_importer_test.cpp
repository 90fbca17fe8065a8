/*
 * Runs real imports on temporary folders and compares the events, the results and the files on
 * disk with what each scenario should leave. A fixture writes a small card, plans it once and cuts
 * the items into jobs; a test then changes settings, jobs or files before it calls `start`,
 * because the importer takes copies or uses them from that moment. Callbacks arrive on the
 * import's threads, so the fixture collects landed files under a mutex, and tests read them after
 * `result()` has waited for the end. The last tests leave the importer aside and drive a session
 * box against a plain copy, which a gate holds at a known point.
 */
#include "ingest/event_importer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "ingest/ingest_runner.h"
#include "ingest/testing/ingest_fixtures.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace zelto::testing;
using Kind = EventImportEvent::Kind;

// A card of `photos` RAW files (the first with a JPEG), planned once, and
// events of two photos each under "Events".
struct CardImport {
  // Stays the first member: the paths below are initialised from it in declaration order, and it
  // is destroyed after them.
  TempDir dir;
  fs::path card = dir.path() / "card";
  fs::path events = dir.path() / "Events";
  fs::path backup = dir.path() / "Backup";
  std::vector<IngestItem> items;
  std::vector<EventImportJob> jobs;
  EventImportSettings settings;
  // Guards `landed` and `landedCalls`, which the landing callback changes on the import's threads.
  // Tests read both without the lock once `result()` has returned.
  std::mutex m;
  std::map<int, std::vector<fs::path>> landed;
  int landedCalls = 0;
  // Set before `start`; runs after each landing has been recorded, so a hook can rely on
  // `landedCalls` already counting the landing it is called for.
  std::function<void(int)> onLandedHook;

  explicit CardImport(int photos = 4) {
    for (int i = 0; i < photos; ++i) {
      // The size and the pattern both depend on `i` (50,000 bytes for the first, 50,001 for the
      // second), so no two photos have the same content and a mixed-up copy shows.
      writeTestFile(card / "DCIM/100CANON" / ("IMG_000" + std::to_string(i) + ".CR2"), patternBytes(50'000 + i, i));
    }
    writeTestFile(card / "DCIM/100CANON/IMG_0000.JPG", patternBytes(7000, 40));
    settings.options.fallbackTimeZone = TemplateTimeZone::utc();
    settings.concurrency = 2;
    settings.freeSpace = std::make_shared<FixedFreeSpace>(std::nullopt);
    // The scratch folder serves for planning alone, since each job plans its items again into its
    // own folder. A test that later adds card files or changes the options has to repeat this
    // step, or the import works from stale items.
    items = planner().plan(card, dir.path() / "scratch", settings.options).items;
    // With 4 photos, job 0 gets ids 0 and 1, job 1 gets 2 and 3, and the loop stops at j = 2
    // because 4 < 4 is false. An odd count would give the last job an id that has no photo, so
    // callers pass even ones.
    for (int j = 0; j * 2 < photos; ++j) {
      EventImportJob job{EventInfo("Event " + std::to_string(j)), {2 * j, 2 * j + 1}, events / ("Event " + std::to_string(j))};
      jobs.push_back(job);
    }
  }
  IngestPlanner planner() const { return IngestPlanner(std::make_shared<FixedFreeSpace>(std::nullopt), nullptr, 2); }
  fs::path source(int i) const { return card / "DCIM/100CANON" / ("IMG_000" + std::to_string(i) + ".CR2"); }

  std::shared_ptr<EventImportSession> start() {
    EventInfo::SourceCard sourceCard{"EOS_DIGITAL", std::nullopt, "Canon EOS R5", std::chrono::system_clock::now()};
    // The callback captures `this`, so the fixture must outlive the import; tests declare it
    // before the session.
    return EventImporter{planner(), settings}.start(card, items, sourceCard, jobs, [this](int job, const std::vector<fs::path>& files) {
      {
        std::lock_guard lock(m);
        ++landedCalls;
        auto& list = landed[job];
        list.insert(list.end(), files.begin(), files.end());
      }
      // Called after the lock's scope has closed, because a hook may lock `m` itself, and locking
      // a `std::mutex` twice on one thread is undefined behaviour.
      if (onLandedHook) onLandedHook(job);
    });
  }
};

// Blocks until the stream ends, so what it returns is the complete sequence of events in the order
// they were sent.
std::vector<EventImportEvent> drain(EventImportSession& session) {
  std::vector<EventImportEvent> out;
  while (auto e = session.events().next()) out.push_back(*e);
  return out;
}

// Reduces events to what can be compared exactly. Progress is dropped because its number depends
// on timing, and `finished` gets -1 because it belongs to no job and its `job` would read as 0.
std::vector<std::pair<Kind, int>> outline(const std::vector<EventImportEvent>& events) {
  std::vector<std::pair<Kind, int>> out;
  for (const auto& e : events) {
    if (e.kind != Kind::progress) out.emplace_back(e.kind, e.kind == Kind::finished ? -1 : e.job);
  }
  return out;
}

TEST(EventImporterTest, CopiesBacksUpAndErasesEachEventInTurn) {
  CardImport t;
  t.settings.backupRoot = t.backup;
  t.settings.eraseAfterVerified = true;
  std::vector<std::string> originals;
  // The originals are read before the start, since a successful import erases them from the card.
  for (int i = 0; i < 4; ++i) originals.push_back(readTestFile(t.source(i)));
  const std::string jpeg = readTestFile(t.card / "DCIM/100CANON/IMG_0000.JPG");
  auto session = t.start();
  auto events = drain(*session);
  EventImportResult result = session->result();

  // Job 0 is backed up and finished before job 1 starts. There is no `checkingStarted` because
  // `damageOf` is not set.
  EXPECT_EQ(outline(events), (std::vector<std::pair<Kind, int>>{{Kind::started, 0}, {Kind::backupStarted, 0},
                                                                {Kind::jobFinished, 0}, {Kind::started, 1},
                                                                {Kind::backupStarted, 1}, {Kind::jobFinished, 1},
                                                                {Kind::finished, -1}}));
  ASSERT_TRUE(result.allSucceeded());
  // Photos are counted, not files: the card holds five files, but the JPEG goes with IMG_0000.CR2
  // and adds nothing to the copied or erased totals.
  EXPECT_EQ(result.totalCopied(), 4);
  EXPECT_EQ(result.totalErased(), 4);
  for (int i = 0; i < 4; ++i) {
    const fs::path event = t.events / ("Event " + std::to_string(i / 2));
    const std::string name = t.source(i).filename();
    EXPECT_EQ(readTestFile(event / name), originals[i]);
    EXPECT_EQ(readTestFile(t.backup / event.filename() / name), originals[i]);
    EXPECT_FALSE(fs::exists(t.source(i)));
  }
  EXPECT_EQ(readTestFile(t.backup / "Event 0" / "IMG_0000.JPG"), jpeg);
  EXPECT_FALSE(fs::exists(t.card / "DCIM/100CANON/IMG_0000.JPG"));
  auto info = EventInfo::read(t.events / "Event 1");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->photoCount, 2);
  EXPECT_EQ(info->importFolderName, "Event 1");
  ASSERT_EQ(info->sources.size(), 1u);
  EXPECT_EQ(info->sources[0].name, "EOS_DIGITAL");
  // The backup is made from the landed photos and their companions, so the event file stays in the
  // event folder.
  EXPECT_FALSE(fs::exists(t.backup / "Event 1" / EventInfo::fileName));
  auto sorted = [](std::vector<fs::path> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // Three files reach the folder of event 0, yet two are reported: the JPEG companion is not
  // listed as landed.
  EXPECT_EQ(t.landed[0].size(), 2u);
  // Both sides are sorted because two copies run at once and may land in either order.
  EXPECT_EQ(sorted(result.jobs[0].landed), sorted(t.landed[0]));
  EXPECT_TRUE(partialsUnder(t.dir.path()).empty());
}

TEST(EventImporterTest, AnEventAlreadyInItsFolderIsBackedUpButNotCopiedOrErased) {
  CardImport t(2);
  // Without this the JPEG, which is not in the event folder, would count as a missing companion
  // and be copied. The items are planned again because the fixture planned them with companions.
  t.settings.options.includeCompanions = false;
  t.items = t.planner().plan(t.card, t.dir.path() / "scratch", t.settings.options).items;
  fs::create_directories(t.events / "Event 0" / "earlier");
  // The photos lie in a subfolder, so they must be found anywhere below the event folder and not
  // just at their target path.
  for (int i = 0; i < 2; ++i) fs::copy_file(t.source(i), t.events / "Event 0" / "earlier" / t.source(i).filename());
  EventInfo before("Event 0");
  before.photoCount = 5;
  before.write(t.events / "Event 0");
  t.settings.backupRoot = t.backup;
  t.settings.eraseAfterVerified = true;
  auto session = t.start();
  EventImportResult result = session->result();
  const EventJobResult& job = result.jobs.at(0);
  EXPECT_EQ(job.copied, 0);
  EXPECT_EQ(job.alreadyPresent, 2);
  EXPECT_EQ(job.landed.size(), 2u);
  // Files that were already there are reported too, both in a single call.
  EXPECT_EQ(t.landedCalls, 1);
  // Nothing was copied, so the 5 written beforehand must survive and not be replaced by 0 or
  // raised to 7.
  EXPECT_EQ(EventInfo::read(t.events / "Event 0")->photoCount, 5);
  // The backup is flat: the subfolder "earlier" does not appear in it.
  EXPECT_TRUE(sameBytes(t.source(0), t.backup / "Event 0" / "IMG_0000.CR2"));
  // Photos that were already present are not candidates for the erase, so keeping them is no
  // refusal and needs no reason.
  EXPECT_FALSE(job.eraseSkippedReason);
  EXPECT_TRUE(fs::exists(t.source(0)));
  EXPECT_TRUE(result.allSucceeded());
}

// A photo already in its event folder is complete only with every
// companion beside it: a missing one is copied again, an edited one kept.
TEST(EventImporterTest, AMissingCompanionOfAPhotoAlreadyThereIsCopiedAgain) {
  CardImport t(4);
  for (int i = 0; i < 4; ++i) {
    writeTestFile(t.card / "DCIM/100CANON" / ("IMG_000" + std::to_string(i) + ".XMP"), "<x:xmpmeta>" + std::to_string(i) + "</x:xmpmeta>");
  }
  // Repeated because the XMP files were written after the fixture had planned the card.
  t.items = t.planner().plan(t.card, t.dir.path() / "scratch", t.settings.options).items;
  t.settings.backupRoot = t.backup;
  ASSERT_TRUE(t.start()->result().allSucceeded());
  const fs::path lost = t.events / "Event 0/IMG_0001.XMP", lostJpeg = t.events / "Event 0/IMG_0000.JPG";
  const fs::path edited = t.events / "Event 1/IMG_0002.XMP";
  // Sets up three different losses for the second run: two companions gone from event 0, one gone
  // from the backup of event 1 alone, and one edited in the event folder.
  fs::remove(lost);
  fs::remove(lostJpeg);
  fs::remove(t.backup / "Event 1/IMG_0003.XMP");
  writeTestFile(edited, "<x:xmpmeta>rated in the library</x:xmpmeta>");

  EventImportResult again = t.start()->result();
  EXPECT_TRUE(again.allSucceeded());
  EXPECT_EQ(again.totalCopied(), 0);
  EXPECT_EQ(again.totalAlreadyPresent(), 4);
  // Counts the two companions put back into event 0. IMG_0003.XMP returns to the backup as well,
  // but that is not a restore in the event folder.
  EXPECT_EQ(again.totalRestored(), 2);
  EXPECT_EQ(again.jobs[0].restored, 2);
  EXPECT_TRUE(sameBytes(t.card / "DCIM/100CANON/IMG_0001.XMP", lost));
  EXPECT_TRUE(sameBytes(t.card / "DCIM/100CANON/IMG_0000.JPG", lostJpeg));
  EXPECT_EQ(readTestFile(edited), "<x:xmpmeta>rated in the library</x:xmpmeta>");
  EXPECT_TRUE(sameBytes(t.card / "DCIM/100CANON/IMG_0003.XMP", t.backup / "Event 1/IMG_0003.XMP"));
  EXPECT_TRUE(sameBytes(lost, t.backup / "Event 0/IMG_0001.XMP"));
  // A numbered name such as IMG_0001-1.CR2 would mean that the photo itself was copied again along
  // with its companion.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(t.events / ("Event " + std::to_string(i / 2)) / ("IMG_000" + std::to_string(i) + "-1.CR2")));

  // The edited XMP still differs from the card's, so a third run shows that the difference is not
  // taken for a missing companion each time.
  EventImportResult third = t.start()->result();
  EXPECT_EQ(third.totalRestored(), 0);
  EXPECT_EQ(third.totalAlreadyPresent(), 4);
}

TEST(EventImporterTest, EraseIsRefusedWithItsReason) {
  struct Case {
    std::string name;
    std::function<void(CardImport&)> setUp;
    std::string reason;
  } cases[] = {
      {"verify off", [](CardImport& t) { t.settings.verify = false; }, "verification was off"},
      {"backup fails",
       [](CardImport& t) {
         // A regular file at the backup root makes it impossible to create the event's folder
         // below it.
         writeTestFile(t.backup, "a file where the backup folder should be");
         t.settings.backupRoot = t.backup;
       },
       "the backup copy failed"},
      {"a card file grows after its copy landed",
       [](CardImport& t) {
         t.onLandedHook = [&t](int) {
           // The first landing may be the other photo's, hence the test for the copy. The size
           // test makes the change happen once: the source grows from 50,000 to 50,007 bytes, and
           // later calls leave it alone.
           if (fs::exists(t.events / "Event 0/IMG_0000.CR2") && fs::file_size(t.source(0)) == 50'000) writeTestFile(t.source(0), patternBytes(50'000, 0) + "7 bytes");
         };
       },
       "IMG_0000.CR2: changed on the card after it was copied, so the photo was kept"},
  };
  for (const auto& c : cases) {
    CardImport t(2);
    t.settings.eraseAfterVerified = true;
    c.setUp(t);
    EventImportResult result = t.start()->result();
    EXPECT_EQ(result.jobs.at(0).eraseSkippedReason, c.reason) << c.name;
    EXPECT_EQ(result.jobs.at(0).copied, 2) << c.name;
    EXPECT_TRUE(fs::exists(t.source(0))) << c.name;
  }
}

TEST(EventImporterTest, RefusedStartRecordsTheErrorAndTheNextJobStillRuns) {
  CardImport t;
  // Affects the copy and not the planning, as `planner()` brings its own provider. Each job is
  // therefore planned and then refused when its copy should start.
  t.settings.freeSpace = std::make_shared<FixedFreeSpace>(0);
  t.settings.eraseAfterVerified = true;
  EventImportResult result = t.start()->result();
  ASSERT_EQ(result.jobs.size(), 2u);
  for (const auto& job : result.jobs) {
    ASSERT_TRUE(job.error);
    EXPECT_TRUE(job.error->starts_with("Not enough free space on the destination: ")) << *job.error;
    EXPECT_EQ(job.copied, 0);
    // A refused job leaves no event file, which would otherwise describe an import that did not
    // take place.
    EXPECT_FALSE(fs::exists(job.folder / EventInfo::fileName));
  }
  EXPECT_FALSE(result.allSucceeded());
  EXPECT_TRUE(fs::exists(t.source(0)));
}

TEST(EventImporterTest, CancelDuringTheSecondOfThreeJobsCancelsItAndSkipsTheThird) {
  CardImport t(6);
  t.settings.eraseAfterVerified = true;
  t.settings.backupRoot = t.backup;
  // With one copy at a time, the cancel at the first landing of job 1 finds that job's second
  // photo still to be copied.
  t.settings.concurrency = 1;
  std::shared_ptr<EventImportSession> session;
  std::mutex sm;
  t.onLandedHook = [&](int job) {
    if (job != 1) return;
    std::lock_guard lock(sm);
    session->cancel();
  };
  {
    // The import can reach job 1 before `session` is assigned. Holding `sm` across `start` makes
    // the hook wait for the assignment instead of using a null pointer.
    std::lock_guard lock(sm);
    session = t.start();
  }
  auto events = drain(*session);
  EventImportResult result = session->result();
  EXPECT_TRUE(result.wasCancelled);
  EXPECT_FALSE(result.jobs[0].wasCancelled);
  EXPECT_TRUE(result.jobs[1].wasCancelled);
  EXPECT_EQ(result.jobs[1].eraseSkippedReason, "the import was cancelled");
  EXPECT_FALSE(fs::exists(t.backup / "Event 1"));
  // The values are positional: folder, four zero counts, not verified, cancelled. A field added
  // before `wasCancelled` would shift them. The skipped job carries no error and no erase reason.
  EXPECT_EQ(result.jobs[2], (EventJobResult{t.jobs[2].destination, 0, 0, 0, 0, false, true}));
  for (const auto& [kind, job] : outline(events)) EXPECT_FALSE(kind == Kind::started && job == 2);
  // Job 0 had ended before the cancel, so its erase stands, while job 1 keeps both photos on the
  // card, even the one that had landed.
  EXPECT_EQ(result.jobs[0].erased, 2);
  EXPECT_TRUE(fs::exists(t.source(2)) && fs::exists(t.source(3)));
}

TEST(EventImporterTest, OverlappingFoldersAreAJobErrorAndTouchNothing) {
  struct Case {
    std::string name;
    std::function<void(CardImport&)> setUp;
  } cases[] = {
      {"backup root is the import root", [](CardImport& t) { t.settings.backupRoot = t.events; }},
      {"event folder on the card", [](CardImport& t) { t.jobs[0].destination = t.card / "imported" / "Event 0"; }},
      {"event folder is the card", [](CardImport& t) { t.jobs[0].destination = t.card; }},
  };
  for (const auto& c : cases) {
    CardImport t(2);
    t.settings.eraseAfterVerified = true;
    c.setUp(t);
    EventImportResult result = t.start()->result();
    ASSERT_TRUE(result.jobs.at(0).error) << c.name;
    EXPECT_TRUE(result.jobs[0].error->starts_with("Source and destination overlap: ")) << c.name;
    EXPECT_EQ(result.jobs[0].copied, 0);
    EXPECT_TRUE(fs::exists(t.source(0)) && fs::exists(t.source(1))) << c.name;
    // The refusal comes before any folder is created, so the card is not written to.
    EXPECT_FALSE(fs::exists(t.card / "imported")) << c.name;
  }
}

TEST(EventImporterTest, AFailedPhotoIsReportedAndDoesNotBlockTheOthersBackupOrErase) {
  CardImport t(2);
  t.settings.backupRoot = t.backup;
  t.settings.eraseAfterVerified = true;
  // Removed after planning, so the job still lists the photo and its copy fails.
  fs::remove(t.source(1));
  auto session = t.start();
  auto events = drain(*session);
  EventImportResult result = session->result();
  const EventJobResult& job = result.jobs.at(0);
  EXPECT_EQ(job.failed, 1);
  // The backup works from the files that landed, so a photo that failed to copy is missing from it
  // without being a backup error, and the other one may still be erased.
  EXPECT_FALSE(job.backupError);
  EXPECT_EQ(job.erased, 1);
  auto failed = std::find_if(events.begin(), events.end(), [](const EventImportEvent& e) { return e.kind == Kind::fileFailed; });
  ASSERT_NE(failed, events.end());
  EXPECT_EQ(failed->name, "IMG_0001.CR2");
  EXPECT_EQ(failed->reason, "The source file is no longer available (was the card or drive removed?).");
  EXPECT_TRUE(fs::exists(t.backup / "Event 0" / "IMG_0000.CR2"));
  EXPECT_FALSE(result.allSucceeded());
}

// Each copy is checked as it lands, while the others are still being
// copied (the last copy lands only once a check has begun); those that do
// not decode are named and stay on the card while the others are erased.
TEST(EventImporterTest, CopiesAreCheckedAsTheyLandAndThoseThatDoNotDecodeStay) {
  CardImport t(4);
  t.jobs = {EventImportJob{EventInfo("Event"), {0, 1, 2, 3}, t.events / "Event"}};
  t.settings.eraseAfterVerified = true;
  std::atomic<int> checks{0};
  std::atomic<bool> overlapped{false};
  // The copy waits for this callback, so holding the fourth landing keeps it running. If checks
  // began only after the copy, the poll would time out and `overlapped` would stay false. The lock
  // is released first so that other landings can be recorded meanwhile.
  t.onLandedHook = [&](int) {
    std::unique_lock lock(t.m);
    const bool last = t.landedCalls == 4;
    lock.unlock();
    if (last) overlapped = testing_support::pollUntil([&] { return checks.load() > 0; });
  };
  t.settings.damageOf = [&](const fs::path& copy) -> std::optional<std::string> {
    ++checks;
    const std::string name = copy.filename().string();
    if (name == "IMG_0001.CR2" || name == "IMG_0003.CR2") return "the sensor data end early";
    return std::nullopt;
  };
  auto session = t.start();
  const auto events = outline(drain(*session));
  const EventImportResult result = session->result();
  const EventJobResult& job = result.jobs.at(0);
  EXPECT_TRUE(overlapped) << "no copy was checked before the copy ended";
  EXPECT_EQ(events, (std::vector<std::pair<Kind, int>>{{Kind::started, 0}, {Kind::checkingStarted, 0},
                                                       {Kind::jobFinished, 0}, {Kind::finished, -1}}))
      << "the wait for the last checks is said";
  EXPECT_EQ(checks.load(), 4);
  std::vector<std::string> named = job.undecodable;
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"IMG_0001.CR2: the sensor data end early", "IMG_0003.CR2: the sensor data end early"}));
  // The erase has to wait for the last check: photos 0 and 2 go, while 1 and 3, named as
  // undecodable, stay.
  EXPECT_EQ(job.erased, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fs::exists(t.source(i)), i % 2 == 1) << i;
}

TEST(EventImporterTest, AReaderThatStopsListeningCancelsAndZeroJobsOnlyFinish) {
  CardImport t(6);
  t.settings.concurrency = 1;
  {
    auto session = t.start();
    // Waits for one event first, so the stream is closed on an import that is under way.
    ASSERT_TRUE(session->events().next());
    session->events().close();
    EXPECT_TRUE(session->result().wasCancelled);
  }
  CardImport none(2);
  none.jobs.clear();
  auto session = none.start();
  auto events = drain(*session);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::finished);
  EXPECT_TRUE(events[0].final.jobs.empty());
  // With no jobs nothing can have failed, so an empty import counts as a success.
  EXPECT_TRUE(events[0].final.allSucceeded());
}

TEST(EventImporterTest, BackupErrorTexts) {
  EXPECT_STREQ(BackupError::failed(1).what(), "1 file could not be copied to the backup location.");
  EXPECT_STREQ(BackupError::failed(3).what(), "3 files could not be copied to the backup location.");
  EXPECT_STREQ(BackupError::cancelled().what(), "The backup copy was cancelled.");
}

// The box on a real copy, held after writing its first file until `open`.
struct BoxedCopy {
  TempDir dir;
  IngestPlan plan;
  std::promise<void> gate;
  // Initialised from `gate`, so it must be declared after it. Being shared, it can be waited on
  // for each file and by a second copy; once opened it stays open.
  std::shared_future<void> opened = gate.get_future().share();
  // May be called once per object, as a second `set_value` throws.
  void open() { gate.set_value(); }
  BoxedCopy() {
    plan.source = dir.path() / "card";
    plan.destination = dir.path() / "out";
    for (int i = 0; i < 2; ++i) {
      const fs::path source = plan.source / ("IMG_" + std::to_string(i) + ".CR2");
      writeTestFile(source, patternBytes(100'000, i));
      IngestItem item;
      item.id = i;
      item.primary = plannedFile(source, plan.destination / source.filename());
      plan.items.push_back(item);
    }
  }
  std::shared_ptr<IngestSession> start() {
    IngestConfiguration c(1, true, 4096, std::nullopt, std::make_shared<FixedFreeSpace>(std::nullopt));
    // The future is captured by value, so the copy's threads do not reach back into this object.
    c.afterWrite = [f = opened](const fs::path&) { f.wait(); };
    return IngestRunner(c).start(plan);
  }
};

TEST(SessionBoxTest, PendingPauseAndCancelReachTheCopyAttachedLater) {
  {
    BoxedCopy copy;
    SessionBox box;
    // Set while no copy is attached: the box has to remember the pause and pass it on in `attach`.
    box.setPaused(true);
    auto session = copy.start();
    box.attach(session);
    EXPECT_TRUE(session->isPaused());
    box.setPaused(false);
    EXPECT_FALSE(session->isPaused());
    // Must come before `summary()`, which would otherwise wait for a copy that is itself waiting
    // at the gate.
    copy.open();
    EXPECT_EQ(session->summary().copied.size(), 2u);
    box.detach();
  }
  {
    BoxedCopy copy;
    SessionBox box;
    auto session = copy.start();
    box.attach(session);
    box.setPaused(true);
    // The copy is paused and not resumed, so `summary()` returns only if the cancel also ends a
    // paused copy.
    box.cancel();
    copy.open();
    IngestSummary s = session->summary();
    EXPECT_TRUE(s.wasCancelled);
    EXPECT_TRUE(partialsUnder(copy.plan.destination).empty());
    // The gate is open by now, so this copy is not held. The box remains cancelled after its first
    // copy and must cancel the next one as it is attached.
    auto later = copy.start();
    box.attach(later);
    EXPECT_TRUE(later->control().isCancelled());
  }
  SessionBox idle;
  idle.setPaused(true);
  idle.setPaused(false);
  EXPECT_FALSE(idle.isPaused());
}

TEST(SessionBoxTest, RacingResumeNeverLeavesTheCopyPausedWhileTheBoxRuns) {
  // Which of the two threads comes first is left to chance, so the race is repeated. The danger is
  // `attach` reading the old pause and applying it after the resume, which would leave the copy
  // paused with nobody to wake it.
  for (int round = 0; round < 20; ++round) {
    BoxedCopy copy;
    copy.open();
    SessionBox box;
    box.setPaused(true);
    auto session = copy.start();
    std::thread resumer([&] { box.setPaused(false); });
    box.attach(session);
    resumer.join();
    EXPECT_EQ(session->isPaused(), box.isPaused()) << round;
    session->cancel();
    // Waits for the cancelled copy to end before its temporary folder is removed at the close of
    // the round.
    session->summary();
  }
}

}  // namespace
}  // namespace zelto
