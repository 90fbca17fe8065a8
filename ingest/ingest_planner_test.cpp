/*
 * Builds small trees of files in temporary folders and checks what the planner makes of them:
 * which files form one item, where each is to go, what is skipped and why, and what progress is
 * reported. Most planner tests go through plan(), and two feed its items on to planItems() for
 * another destination folder. The naming tests bypass scanning and hand made-up items straight to
 * resolveDestinations(), with a real destination folder so that clashes with the disk are genuine.
 * The last test also runs the plan through IngestRunner to show that plan and copy agree.
 */
#include "ingest/ingest_planner.h"

#include <gtest/gtest.h>

#include "catalog/catalog_store.h"
#include "files/partial_hash.h"
#include "ingest/ingest_runner.h"
#include "ingest/testing/ingest_fixtures.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace zelto::testing;
using Skip = IngestSkipReason::Kind;

// The fixed figure of free space comes back as freeSpaceAtPlanning, so that check does not depend
// on the machine. With no checker the planner still hashes and compares files, but has no catalog
// to ask.
IngestPlanner planner(std::shared_ptr<const DuplicateChecker> checker = nullptr, int concurrency = 4) {
  return IngestPlanner(std::make_shared<FixedFreeSpace>(1'000'000'000), std::move(checker), concurrency);
}

// The defaults file everything flat under its own name and rename on a clash, so a test spells out
// just what it is about. UTC as the fallback zone keeps dated folders the same on machines set to
// different time zones.
IngestOptions options(std::string folder = "", std::string name = "{name}",
                      CollisionPolicy policy = CollisionPolicy::rename) {
  IngestOptions o;
  o.folderTemplate = FolderTemplate::parse(folder);
  o.filenameTemplate = FilenameTemplate::parse(name);
  o.collisionPolicy = policy;
  o.fallbackTimeZone = TemplateTimeZone::utc();
  return o;
}

// The duplicate checker of a real catalog file.
class CatalogChecker : public DuplicateChecker {
 public:
  explicit CatalogChecker(const CatalogStore& store) : store_(store) {}
  std::set<std::string> knownHashes(const std::vector<std::string>& hashes) const override {
    ++calls;
    return store_.existingContentHashes(hashes);
  }
  std::map<std::string, fs::path> cataloguedFiles(const std::vector<std::string>& hashes) const override {
    std::map<std::string, fs::path> out;
    // If the store returns several paths for one hash, emplace keeps the first and ignores the
    // rest.
    for (const auto& [hash, path] : store_.pathsOfContentHashes(hashes)) out.emplace(hash, path);
    return out;
  }
  // Mutable because the interface's lookups are const. The duplicate test reads it to prove that a
  // plan asks for its hashes in one batch, and does not ask when detection is off.
  mutable int calls = 0;

 private:
  const CatalogStore& store_;
};

// Overrides just the first lookup the planner makes; the exception is meant to leave plan()
// unchanged rather than turn into a skip reason or a per-file problem.
class FailingChecker : public DuplicateChecker {
 public:
  std::set<std::string> knownHashes(const std::vector<std::string>&) const override {
    throw std::runtime_error("catalog unavailable");
  }
};

// One card that covers grouping, naming and dates together. The later photo is written first, so
// the expected order cannot come from creation order: 10:00 at +02:00 is 08:00 UTC, 23:30 at
// -05:00 is 04:30 UTC on the next day.
TEST(IngestPlannerTest, PlansACardWithDatesCompanionsAndGoldenNames) {
  TempDir dir;
  const fs::path card = dir.path() / "card", dcim = card / "DCIM" / "100CANON";
  writePhoto(dcim / "IMG_0002.DNG", "2024:05:01 23:30:00", "-05:00", 2);
  writePhoto(dcim / "IMG_0001.DNG", "2024:05:01 10:00:00", "+02:00", 1);
  writeTestFile(dcim / "IMG_0001.JPG", "jpeg");
  // Differs from its RAW in case as well as extension, yet belongs to it: companions are matched
  // by stem without regard to case, within one folder.
  writeTestFile(dcim / "img_0001.heic", "heic");
  writeTestFile(dcim / "IMG_0001.xmp", "xmp");
  writeTestFile(dcim / "IMG_0001.MOV", "mov");
  writeTestFile(dcim / "IMG_0001.txt", "txt");
  // Hidden files are passed over altogether: this one is neither a companion nor counted among the
  // two entries of leftOut below.
  writeTestFile(dcim / ".IMG_0001.jpg", "hidden");
  writeTestFile(card / "DCIM" / "101CANON" / "IMG_0002.JPG", "other folder");
  auto o = options("{date:yyyy}/{date:yyyy-MM-dd}");
  o.lowercaseExtensions = true;
  std::vector<IngestPlanProgress> reports;
  IngestPlan plan = planner().plan(card, dir.path() / "Pictures", o, [&](const IngestPlanProgress& p) { reports.push_back(p); });

  ASSERT_EQ(plan.items.size(), 2u);
  const IngestItem& first = plan.items[0];
  EXPECT_EQ(first.id, 0);
  EXPECT_EQ(first.primary.relativePath, "2024/2024-05-01/IMG_0001.dng");
  EXPECT_EQ(first.primary.destination, dir.path() / "Pictures/2024/2024-05-01/IMG_0001.dng");
  // Seconds east of UTC: +02:00 is 2 * 3600 = 7200.
  EXPECT_EQ(first.utcOffset, 7200);
  EXPECT_EQ(first.camera, "Zelto Test Camera");
  std::vector<std::string> companions;
  for (const auto& c : first.companions) companions.push_back(c.relativePath);
  // Companions take over the primary's stem, so img_0001.heic becomes IMG_0001.heic. The order
  // matches the byte order of the source names, where capitals sort before small letters, which
  // puts the heic last.
  EXPECT_EQ(companions, (std::vector<std::string>{"2024/2024-05-01/IMG_0001.jpg", "2024/2024-05-01/IMG_0001.mov",
                                                  "2024/2024-05-01/IMG_0001.xmp", "2024/2024-05-01/IMG_0001.heic"}));
  EXPECT_EQ(first.companions[1].kind, IngestFile::Kind::video);
  EXPECT_EQ(first.companions[2].kind, IngestFile::Kind::sidecar);
  // 23:30 at -05:00 is filed under its own day, not the next UTC day.
  EXPECT_EQ(plan.items[1].primary.relativePath, "2024/2024-05-01/IMG_0002.dng");
  EXPECT_TRUE(plan.items[1].companions.empty());
  // The hash is there although no checker was given, since duplicates inside the source and the
  // destination are found by it too.
  EXPECT_TRUE(first.contentHash && first.isSelected);
  EXPECT_EQ(plan.freeSpaceAtPlanning, 1'000'000'000);
  EXPECT_EQ(plan.leftOut.size(), 2u) << "the text file and the JPEG of another folder go with no photo";
  // Six visible files are too few for a scanning report, and two items too few for an intermediate
  // inspecting one, so each remaining phase reports its final count once.
  EXPECT_EQ(reports, (std::vector<IngestPlanProgress>{{IngestPlanProgress::Phase::inspecting, 2, 2},
                                                      {IngestPlanProgress::Phase::resolving, 2, 2}}));
}

TEST(IngestPlannerTest, ValidationRefusesEachBadPair) {
  TempDir dir;
  const fs::path card = dir.path() / "Card";
  fs::create_directories(card / "DCIM");
  // A second path to the same folder. Comparing the two path strings would miss the overlap; the
  // paths have to be resolved first.
  fs::create_directory_symlink(card, dir.path() / "link");
  writeTestFile(dir.path() / "file", "x");
  struct Case {
    fs::path source, destination;
    IngestError::Kind kind;
    std::string detail;
  } cases[] = {
      {card, dir.path() / "link", IngestError::Kind::sourceDestinationOverlap, "the source and the destination are the same folder"},
      {card, card / "DCIM" / "out", IngestError::Kind::sourceDestinationOverlap,
       "the destination is inside the source, so copies would be rescanned"},
      {dir.path() / "missing", dir.path() / "out", IngestError::Kind::sourceMissing, (dir.path() / "missing").string()},
      {dir.path() / "file", dir.path() / "out", IngestError::Kind::sourceNotDirectory, (dir.path() / "file").string()},
      {card, dir.path() / "file", IngestError::Kind::destinationNotDirectory, (dir.path() / "file").string()},
  };
  for (const auto& c : cases) {
    try {
      planner().plan(c.source, c.destination, options());
      // Reached when plan() accepts the pair. An exception of a type other than IngestError is not
      // caught here and fails the test as well.
      ADD_FAILURE() << c.destination;
    } catch (const IngestError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.destination;
      EXPECT_EQ(e.payload(), c.detail);
    }
  }
  // A sibling whose name begins with the source's is no overlap.
  EXPECT_NO_THROW(planner().plan(card, dir.path() / "Card2", options()));
}

TEST(IngestPlannerTest, ProgressIsThrottledAndConcurrencyBelowOneWorks) {
  TempDir dir;
  // Starting at 1000 keeps the numbers four digits long, so name order and numeric order agree.
  // The contents differ by index, so the files are no duplicates of each other.
  for (int i = 0; i < 120; ++i) writeTestFile(dir.path() / "card" / ("F" + std::to_string(1000 + i) + ".CR2"), patternBytes(64, i));
  std::vector<IngestPlanProgress> reports;
  // A concurrency of 0 must still get one worker; without it no file would be inspected and the
  // plan could not finish.
  IngestPlan plan = planner(nullptr, 0).plan(dir.path() / "card", dir.path() / "out", options(),
                                             [&](const IngestPlanProgress& p) { reports.push_back(p); });
  using P = IngestPlanProgress::Phase;
  std::vector<IngestPlanProgress> expected = {{P::scanning, 50, std::nullopt}, {P::scanning, 100, std::nullopt}};
  // Scanning reports at every 50th file, with no total because it is not yet known. Inspecting
  // reports at every 20th of 120, so six times, and resolving once at the end.
  for (int n = 20; n <= 120; n += 20) expected.push_back({P::inspecting, n, 120});
  expected.push_back({P::resolving, 120, 120});
  EXPECT_EQ(reports, expected);
  // Unreadable metadata: empty facts, ordered by modification date, then path.
  EXPECT_EQ(plan.items.size(), 120u);
  EXPECT_TRUE(plan.items[0].camera.empty());
  EXPECT_FALSE(plan.items[0].captureDate);
}

// Each letter stands for one case: A is kept, B and C repeat it within the card, D is in the
// destination under another name, E is in the catalog, and the only copy of F sits in a hidden
// folder. The last argument of writePhoto varies the content, so that A, D, E and F have different
// hashes.
TEST(IngestPlannerTest, DuplicatesWithinTheSourceTheDestinationAndTheCatalog) {
  TempDir dir;
  const fs::path card = dir.path() / "card" / "DCIM", out = dir.path() / "out";
  auto copyTo = [](const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
  };
  writePhoto(card / "100/A.DNG", {}, {}, 7);
  copyTo(card / "100/A.DNG", card / "101/B.DNG");
  copyTo(card / "100/A.DNG", card / "102/C.DNG");
  writePhoto(card / "100/D.DNG", {}, {}, 8);  // copied last month under another name
  copyTo(card / "100/D.DNG", out / "2023" / "renamed.DNG");
  writePhoto(card / "100/E.DNG", {}, {}, 9);  // in the catalog
  writePhoto(card / "100/F.DNG", {}, {}, 10);
  copyTo(card / "100/F.DNG", out / ".hidden" / "F.DNG");  // hidden: never compared

  TempDir catalogDir;
  CatalogStore store(catalogDir.path() / "catalog.sqlite");
  NewImage known;
  // The catalogued path is unrelated to the card and to the destination, so the match can come
  // from the content hash alone.
  known.absolutePath = "/elsewhere/E.DNG";
  known.contentHash = PartialHash::compute(card / "100/E.DNG");
  store.insertImages({known});
  auto checker = std::make_shared<CatalogChecker>(store);

  IngestPlan plan = planner(checker).plan(dir.path() / "card", out, options());
  std::map<std::string, std::optional<IngestSkipReason>> reasons;
  for (const auto& item : plan.items) {
    // Keyed by bare file name, which works because the names are unique across the card's folders.
    reasons[item.primary.source.filename()] = item.skipReason;
    EXPECT_EQ(item.isSelected, !item.skipReason);
  }
  EXPECT_FALSE(reasons["A.DNG"]);
  EXPECT_EQ(reasons["B.DNG"], (IngestSkipReason{Skip::duplicateInSource, card / "100/A.DNG"}));
  // C points to A, the file that is kept, and not to B, which is itself skipped.
  EXPECT_EQ(reasons["C.DNG"], (IngestSkipReason{Skip::duplicateInSource, card / "100/A.DNG"}));
  EXPECT_EQ(reasons["D.DNG"], (IngestSkipReason{Skip::duplicateInDestination, out / "2023" / "renamed.DNG"}));
  EXPECT_EQ(reasons["E.DNG"], (IngestSkipReason{Skip::duplicateInCatalog, {}}));
  EXPECT_FALSE(reasons["F.DNG"]);
  EXPECT_EQ(checker->calls, 1);
  // B, C, D and E; the item that stays selected is not counted as a duplicate of itself.
  EXPECT_EQ(plan.duplicateCount(), 4);

  EXPECT_THROW(planner(std::make_shared<FailingChecker>()).plan(dir.path() / "card", out, options()), std::runtime_error);
  // Without duplicate detection: no hash, no reason, everything selected.
  auto o = options();
  o.detectDuplicates = false;
  for (const auto& item : planner(checker).plan(dir.path() / "card", out, o).items) {
    EXPECT_FALSE(item.contentHash || item.skipReason || item.problem);
    EXPECT_TRUE(item.isSelected);
  }
  // Still 1 after a second plan with the same checker: with detection off the catalog is not
  // consulted.
  EXPECT_EQ(checker->calls, 1);
}

TEST(IngestPlannerTest, UnreadableFileIsAProblemAndCancelStopsInspection) {
  TempDir dir;
  writeTestFile(dir.path() / "card" / "A.CR2", "a");
  // The link's target does not exist. The scan of this folder further down has to get past it
  // before inspection, where the cancel happens, can begin.
  fs::create_directory_symlink("/proc/self/mem-not-there", dir.path() / "card" / "loop");
  // A file that vanished after the scan is returned as a problem with no hash rather than thrown,
  // so one bad file does not end the whole plan.
  IngestPlanner::Inspected in = IngestPlanner::inspect(dir.path() / "card" / "gone.CR2", true);
  ASSERT_TRUE(in.problem);
  EXPECT_TRUE(in.problem->starts_with("Cannot read file: "));
  EXPECT_FALSE(in.hash);

  // Together with A.CR2 this makes 41 files, enough for reports at 20 and at 40. A count of one
  // therefore shows that the cancel made in the first report took effect before the second.
  for (int i = 0; i < 40; ++i) writeTestFile(dir.path() / "card" / ("B" + std::to_string(i) + ".CR2"), "b");
  CancellationSource cancel;
  int reports = 0;
  EXPECT_THROW(planner(nullptr, 2).plan(dir.path() / "card", dir.path() / "out", options(),
                                        [&](const IngestPlanProgress& p) {
                                          if (p.phase == IngestPlanProgress::Phase::inspecting) {
                                            ++reports;
                                            cancel.cancel();
                                          }
                                        },
                                        cancel.token()),
               PlanCancelled);
  EXPECT_EQ(reports, 1);
}

// Naming on hand-made items: the destination folder is real, so existing
// files clash as they would.
struct Naming {
  TempDir dir;
  // Initialised from dir, so it must stay declared after it.
  fs::path out = dir.path() / "out";
  std::vector<IngestItem> items;

  // The returned reference points into the vector and the next add may invalidate it; callers use
  // it within the same statement.
  IngestItem& add(const std::string& source, std::optional<std::string> captured, std::vector<std::string> companions = {}) {
    IngestItem item;
    item.id = static_cast<std::int64_t>(items.size());
    // The modification time is the same for all items and serves as the date of those without a
    // capture date. The destination is a placeholder until names() resolves it.
    item.primary = IngestFile{dir.path() / "card" / source, 10, *parseISO8601("2024-03-03T08:00:00Z"), IngestFile::Kind::raw, {}, out};
    if (captured) item.captureDate = *parseISO8601(*captured);
    for (const auto& c : companions) item.companions.push_back(IngestFile{dir.path() / "card" / c, 1, {}, IngestFile::Kind::image, {}, out});
    items.push_back(item);
    return items.back();
  }
  std::vector<std::string> names(const IngestOptions& o, IngestPlanner::OffsetMap offsets = {}) {
    // Works on the items in place, so a second call to names() starts from what the first one
    // left. The argument is the member out; the local of the same name is declared after this line
    // and hides it from there on.
    IngestPlanner::resolveDestinations(items, out, o, offsets);
    std::vector<std::string> out;
    for (const auto& item : items) {
      std::string line = item.primary.relativePath;
      for (const auto& c : item.companions) line += " " + c.relativePath;
      if (item.willOverwrite) line += " overwrite";
      // The kind is printed as its enumerator's number, so reordering IngestSkipReason::Kind
      // changes the expected strings. A catalog duplicate, for one, prints as skip3.
      if (item.skipReason) line += " skip" + std::to_string(static_cast<int>(item.skipReason->kind));
      out.push_back(line);
    }
    return out;
  }
};

TEST(IngestNamingTest, ClashesInsideThePlanAndWithTheDisk) {
  const std::string day = "2024-05-01T10:00:00Z";
  {
    Naming n;
    n.add("100/IMG_0001.CR3", day);
    n.add("101/IMG_0001.CR3", day);
    n.add("102/IMG_0001.CR3", day);
    // Clashes with the others although its case differs, as the two would be one file on a
    // case-insensitive volume. It gets the next number, 3, and keeps its own spelling.
    n.add("103/img_0001.cr3", day);
    EXPECT_EQ(n.names(options("{date:yyyy}")), (std::vector<std::string>{"2024/IMG_0001.CR3", "2024/IMG_0001-1.CR3",
                                                                         "2024/IMG_0001-2.CR3", "2024/img_0001-3.cr3"}));
  }
  {
    Naming n;
    writeTestFile(n.out / "IMG_0001.CR3", "old");
    n.add("100/IMG_0001.CR3", day);
    n.add("101/IMG_0001.CR3", day);
    // Overwriting applies to what was on disk before. The second item still gets a suffix, or it
    // would replace the first one's fresh copy.
    EXPECT_EQ(n.names(options("", "{name}", CollisionPolicy::overwrite)),
              (std::vector<std::string>{"IMG_0001.CR3 overwrite", "IMG_0001-1.CR3"}));
  }
  {
    Naming n;
    writeTestFile(n.out / "IMG_0001.jpg", "old");
    n.add("100/IMG_0001.CR3", day, {"100/IMG_0001.jpg"});
    // Only the JPG's name is taken, yet the RAW moves to -1 as well, so that the pair keeps a
    // common stem.
    EXPECT_EQ(n.names(options()), std::vector<std::string>{"IMG_0001-1.CR3 IMG_0001-1.jpg"});
    n.items[0].skipReason.reset();
    EXPECT_EQ(n.names(options("", "{name}", CollisionPolicy::skip)),
              std::vector<std::string>{"IMG_0001.CR3 IMG_0001.jpg skip2"});
    // The reason names the file that is in the way, which here is the companion's and not the
    // primary's.
    EXPECT_EQ(n.items[0].skipReason->url, n.out / "IMG_0001.jpg");
  }
}

TEST(IngestNamingTest, SequenceFollowsUnskippedItemsFirstAndSkippedClaimNothing) {
  Naming n;
  n.add("A.CR3", "2024-05-01T10:00:00Z");
  n.add("B.CR3", "2024-05-01T10:00:00Z").skipReason = IngestSkipReason{Skip::duplicateInCatalog, {}};
  n.add("C.CR3", "2024-05-01T10:00:00Z");
  n.add("D.CR3", "2024-05-01T10:00:00Z").skipReason = IngestSkipReason{Skip::duplicateInCatalog, {}};
  auto o = options("", "shot_{seq:3}");
  o.sequenceStart = 1;
  // Numbers go first to A and C (001, 002) and then to the skipped B and D (003, 004). The files
  // actually copied are thus numbered without gaps, while a skipped item has a name ready should
  // it be selected.
  EXPECT_EQ(n.names(o), (std::vector<std::string>{"shot_001.CR3", "shot_003.CR3 skip3", "shot_002.CR3", "shot_004.CR3 skip3"}));
  // Skipped items may share a name and never push an unskipped one aside.
  Naming same;
  same.add("100/X.CR3", {}).skipReason = IngestSkipReason{Skip::duplicateInCatalog, {}};
  same.add("101/X.CR3", {}).skipReason = IngestSkipReason{Skip::duplicateInCatalog, {}};
  same.add("102/X.CR3", {});
  // The third item gets the plain name although it comes last. Both skipped ones step aside to
  // X-1, and they may share it because neither claims it.
  EXPECT_EQ(same.names(options()), (std::vector<std::string>{"X-1.CR3 skip3", "X-1.CR3 skip3", "X.CR3"}));
}

TEST(IngestNamingTest, DatesUseTheRecordedOffsetOrTheFallbackZone) {
  Naming n;
  n.add("A.CR3", "2024-05-02T04:30:00Z");  // 23:30 at -05:00
  n.add("B.CR3", std::nullopt);            // modified 2024-03-03 08:00 UTC
  auto o = options("{date:yyyy-MM-dd HH}", "{name}");
  o.fallbackTimeZone = TemplateTimeZone::fixedOffset(std::chrono::hours(-9));
  // A has an offset recorded under its source path: 04:30 UTC less 5 hours is 23:30 on 1 May. B
  // has none and uses the fallback on its modification time: 08:00 UTC less 9 hours is 23:00 on 2
  // March.
  EXPECT_EQ(n.names(o, {{n.items[0].primary.source, -5 * 3600}}),
            (std::vector<std::string>{"2024-05-01 23/A.CR3", "2024-03-02 23/B.CR3"}));
}

TEST(IngestPlannerTest, PlanItemsRenamesForTheEventFolderAndKeepsCatalogReasons) {
  TempDir dir;
  const fs::path card = dir.path() / "card";
  for (int i = 0; i < 3; ++i) writePhoto(card / "DCIM" / ("P" + std::to_string(i) + ".DNG"), {}, {}, i);
  IngestPlan whole = planner().plan(card, dir.path() / "scratch", options());
  whole.items[0].skipReason = IngestSkipReason{Skip::duplicateInCatalog, {}};
  // This reason concerns the scratch folder only, so it must be dropped when the items are planned
  // for another destination, whereas the catalog reason above holds wherever they go.
  whole.items[1].skipReason = IngestSkipReason{Skip::destinationExists, dir.path() / "scratch/P1.DNG"};
  const fs::path event = dir.path() / "Events" / "Japan";
  fs::create_directories(event / "old");
  fs::copy_file(card / "DCIM" / "P2.DNG", event / "old" / "copy.DNG");  // P2 is already in the event folder
  // Ids 0 and 1 are passed, yet P1 alone ends up selected: P0 keeps its catalog reason, and P2 is
  // matched by content with the renamed copy in a subfolder of the event.
  IngestPlan plan = planner().planItems(whole.items, card, event, options(), {0, 1});
  EXPECT_EQ(plan.items[0].skipReason, (IngestSkipReason{Skip::duplicateInCatalog, {}}));
  EXPECT_FALSE(plan.items[1].skipReason);
  EXPECT_TRUE(plan.items[1].isSelected);
  EXPECT_EQ(plan.items[1].primary.destination, event / "P1.DNG");
  EXPECT_EQ(plan.items[2].skipReason, (IngestSkipReason{Skip::duplicateInDestination, event / "old" / "copy.DNG"}));
  EXPECT_FALSE(plan.items[2].isSelected);
  EXPECT_EQ(plan.selectedItems().size(), 1u);
}

// The card was pulled after a RAW was copied and catalogued but before its
// JPG: when the card is back, the catalog check finds the RAW catalogued,
// and the JPG is copied beside the catalogued RAW (wherever it is filed),
// while a photo that is complete stays skipped.
TEST(IngestPlannerTest, ACataloguedPhotoGetsTheCompanionThatNeverArrivedBesideIt) {
  TempDir dir;
  const fs::path card = dir.path() / "card", dcim = card / "DCIM" / "100CANON";
  const fs::path library = dir.path() / "Pictures" / "2024-05-01 - trip - import";
  writePhoto(dcim / "IMG_0001.DNG", "2024:05:01 10:00:00", "+02:00", 1);
  writeTestFile(dcim / "IMG_0001.JPG", "the camera's jpeg of 1");
  writePhoto(dcim / "IMG_0002.DNG", "2024:05:01 10:05:00", "+02:00", 2);
  writeTestFile(dcim / "IMG_0002.JPG", "the camera's jpeg of 2");
  fs::create_directories(library);
  fs::copy_file(dcim / "IMG_0001.DNG", library / "IMG_0001.DNG");  // its JPG never arrived
  fs::copy_file(dcim / "IMG_0002.DNG", library / "IMG_0002.DNG");
  fs::copy_file(dcim / "IMG_0002.JPG", library / "IMG_0002.JPG");

  TempDir catalogDir;
  CatalogStore store(catalogDir.path() / "catalog.sqlite");
  std::vector<NewImage> catalogued;
  for (const char* name : {"IMG_0001.DNG", "IMG_0002.DNG"}) {
    NewImage image;
    // The path matters here, not just the hash: the folder of the catalogued file is where a
    // missing companion is looked for and then placed.
    image.absolutePath = (library / name).string();
    image.contentHash = PartialHash::compute(library / name);
    catalogued.push_back(image);
  }
  store.insertImages(catalogued);
  auto checker = std::make_shared<CatalogChecker>(store);

  // The whole card is planned first, then each event under its own folder.
  IngestPlan whole = planner(checker).plan(card, dir.path() / "scratch", options());
  ASSERT_EQ(whole.items.size(), 2u);
  EXPECT_FALSE(whole.items[0].skipReason) << "the photo missing its JPG is to be imported";
  EXPECT_EQ(whole.items[1].skipReason, (IngestSkipReason{Skip::duplicateInCatalog, {}}));
  const fs::path event = dir.path() / "Pictures" / "2026-12-19 - import";
  IngestPlan plan = planner(checker).planItems(whole.items, card, event, options(), {0});
  ASSERT_EQ(plan.selectedItems().size(), 1u);
  const IngestItem item = plan.selectedItems().front();
  EXPECT_TRUE(item.primary.alreadyThere);
  // The destination stays with the catalogued RAW even though planItems() was given the event
  // folder; otherwise the JPG would be parted from its photo.
  EXPECT_EQ(item.primary.destination, library / "IMG_0001.DNG");
  ASSERT_EQ(item.companions.size(), 1u);
  EXPECT_EQ(item.companions[0].destination, library / "IMG_0001.JPG");

  IngestConfiguration c(1, true, 1 << 16, std::nullopt, std::make_shared<FixedFreeSpace>(std::nullopt));
  c.recordsImportMetrics = false;
  // The temporary session lives to the end of this statement. Its destructor closes the event
  // stream, which cancels the run, so summary() has to return before that happens.
  const IngestSummary s = IngestRunner(c).start(plan)->summary();
  EXPECT_EQ(s.companionsRestored, 1);
  // The runner does not copy a primary marked alreadyThere; it ends as already present instead of
  // copied, while the JPG written beside it counts as restored.
  EXPECT_EQ(s.alreadyPresent, std::vector<std::int64_t>{0});
  EXPECT_EQ(readTestFile(library / "IMG_0001.JPG"), "the camera's jpeg of 1");
  EXPECT_FALSE(fs::exists(event)) << "nothing was filed again";
}

}  // namespace
}  // namespace zelto
