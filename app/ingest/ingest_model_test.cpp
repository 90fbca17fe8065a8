// The ingest model over real folders: a card-shaped fixture, a real
// catalog and the real import engine.
#include "app/ingest/ingest_model.h"

#include <gtest/gtest.h>

#include "app/ingest/testing/card_fixture.h"
#include "app/library/library_model_test_support.h"
#include "catalog/catalog_store.h"
#include "platform/core/dates.h"
#include "tests/support/command_output.h"
#include "tests/support/scoped_env.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing::CardFixture;
using testing_support::LibraryFixture;
using testing_support::settle;
using testing_support::waitUntil;

// Runs the exiftool command line tool on `file` and returns the bare value of one tag, since -s3
// prints no tag name. Error output is discarded, so a tag that cannot be read shows up as an
// unequal string in the caller's check. Only line ends are stripped: other spaces around a value
// stay, which lets a test prove that the model trimmed them.
std::string readBack(const std::string& tag, const fs::path& file) {
  std::string out = commandOutput("exiftool -s3 -" + tag + " '" + file.string() + "' 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// One model over an empty library, with in-memory defaults and no card monitor. Member order
// matters: `destination` is built from `lib`, and the model holds a plain pointer to the library
// model, so `lib` must be declared first and thus destroyed last.
struct Ingest {
  Ingest() { model.attach(lib.model.get(), nullptr); }
  // True means that planning has ended, not that a plan exists. A refused or failed planning also
  // leaves `isPlanning` false, so callers check `model.plan()` separately.
  bool plan() {
    model.startPlanning();
    return waitUntil([&] { return !model.isPlanning(); });
  }
  // The copy starts on another thread, so `isRunning` rises some time after `startCopy` returns.
  // Waiting only for it to be false would succeed before the run began. A refused copy does not
  // raise it at all, so tests of refusals wait for the message instead of calling this.
  bool copy() {
    model.startCopy();
    return waitUntil([&] { return model.isRunning(); }) &&
           waitUntil([&] { return !model.isRunning(); });
  }
  LibraryFixture lib{0};
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  IngestModel model{defaults};
  fs::path destination = lib.home.path() / "Pictures";
};

TEST(IngestModel, CopiesACardIntoDatedFoldersWithSidecarsAndCataloguesTheCopies) {
  Ingest in;
  CardFixture card(in.lib.home.path() / "EOS_DIGITAL");
  // The JPEG makes this a pair: one item with two files. With the single photo below, the plan
  // holds 2 items but 3 files, which is why `copyCount` is 3 while `rowList` has 2 rows and the
  // final message says "Copied 2".
  card.addPhoto("2026:10:10 09:00:00", "", /*withJpeg=*/true);
  card.addPhoto("2026:10:11 10:00:00");
  in.model.chooseSource(card.root() / "DCIM");
  in.model.chooseDestination(in.destination);
  EXPECT_EQ(in.defaults->stringOr(IngestModel::destinationKey, ""), in.destination.string()) << "the destination is kept";
  in.model.setCreator("  Ann Lee\t");
  in.model.setCopyright("© 2026 Ann Lee");
  ASSERT_TRUE(in.plan());
  ASSERT_TRUE(in.model.plan()) << in.model.message().value_or("");
  EXPECT_TRUE(in.model.planSummaryText().startsWith("3 to copy (")) << in.model.planSummaryText().toStdString();
  EXPECT_EQ(in.model.copyCount(), 3);
  EXPECT_EQ(in.model.rowList().size(), 2);

  ASSERT_TRUE(in.copy());
  EXPECT_EQ(in.model.message().value_or(""), "Copied 2 \u00b7 verified");
  EXPECT_TRUE(in.model.failures().empty());
  EXPECT_FALSE(in.model.progress() == std::nullopt) << "the last progress stays";
  const fs::path first = in.destination / "2026/2026-10-10/IMG_0001.CR2";
  ASSERT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(in.destination / "2026/2026-10-10/IMG_0001.JPG"));
  EXPECT_TRUE(fs::exists(in.destination / "2026/2026-10-11/IMG_0002.CR2"));
  // The sidecar may replace the extension (IMG_0001.xmp) or follow it (IMG_0001.CR2.xmp); either
  // name is accepted.
  fs::path sidecar = first;
  sidecar.replace_extension(".xmp");
  if (!fs::exists(sidecar)) sidecar = fs::path(first.string() + ".xmp");
  ASSERT_TRUE(fs::exists(sidecar));
  EXPECT_EQ(readBack("XMP-dc:Creator", sidecar), "Ann Lee") << "trimmed";
  EXPECT_EQ(readBack("XMP-dc:Rights", sidecar), "© 2026 Ann Lee");
  // The library takes in the copies asynchronously, so the catalog may lag behind the end of the
  // run and has to be polled.
  ASSERT_TRUE(waitUntil([&] { return in.lib.model->store()->imageID(first.string()).has_value(); }))
      << "the copies reach the open catalog";

  // A second plan of the same card finds the copies in the catalog and the destination.
  ASSERT_TRUE(in.plan());
  ASSERT_TRUE(in.model.plan());
  EXPECT_EQ(in.model.copyCount(), 0);
  // The skipped figure counts items, so the pair and the single photo give 2, not 3.
  EXPECT_EQ(in.model.planSummaryText(), "0 to copy (Zero bytes), 2 skipped");
  in.model.startCopy();
  // The wait ends on any message, so it also relies on the earlier "Copied 2" line having been
  // cleared by the new planning or by `startCopy`.
  ASSERT_TRUE(waitUntil([&] { return in.model.message().has_value(); }));
  EXPECT_EQ(*in.model.message(), "nothingToCopy");
  EXPECT_FALSE(in.model.isRunning());
}

// Guards against two mix-ups at once: dating the copy by CreateDate, which would give 2009, and
// treating the camera's local reading as UTC, which would shift it by nine hours.
TEST(IngestModel, TheCatalogDatesACopyByTheCaptureTimeThePlanFiledItUnder) {
  // A corrected DateTimeOriginal, while CreateDate keeps the camera's 2009 reading.
  ScopedEnv tz("TZ", "XYZ-9");  // nine hours east: the catalog's instant and the reading differ
  // Changing the variable alone need not affect local time conversions already set up in the
  // process; `tzset` makes the C library read it again. It runs before the library and the card
  // exist, so everything in the test uses the same zone.
  tzset();
  Ingest in;
  CardFixture card(in.lib.home.path() / "EOS_DIGITAL");
  const fs::path source = card.addPhoto("2026:10:10 23:30:00");
  ASSERT_EQ(readBack("CreateDate", source), "2009:07:21 13:03:20") << "the fixture moves DateTimeOriginal alone";
  in.model.chooseSource(card.root() / "DCIM");
  in.model.chooseDestination(in.destination);
  ASSERT_TRUE(in.plan());
  ASSERT_TRUE(in.model.plan()) << in.model.message().value_or("");
  ASSERT_TRUE(in.copy());
  const fs::path copy = in.destination / "2026/2026-10-10/IMG_0001.CR2";
  ASSERT_TRUE(fs::exists(copy)) << "the plan files the photo under its DateTimeOriginal";

  std::optional<ImageID> id;
  // The assignment inside the condition keeps the ID from the poll that succeeded, for use after
  // the wait.
  ASSERT_TRUE(waitUntil([&] { return (id = in.lib.model->store()->imageID(copy.string())).has_value(); }));
  const auto dates = in.lib.model->store()->captureDates({*id});
  ASSERT_EQ(dates.count(*id), 1u);
  const auto captured = timeFromUnixSeconds(dates.at(*id));
  ASSERT_TRUE(captured);
  // At nine hours east, 23:30 on the 10th is the instant 14:30 UTC, which formats back to 23:30.
  // Had the reading been stored as if it were UTC, this would print 08:30 on the 11th, a different
  // day from the folder the copy lies in.
  EXPECT_EQ(formatDate(*captured, "yyyy-MM-dd HH:mm:ss"), "2026-10-10 23:30:00")
      << "the library shows the same day and time in local time";
}

TEST(IngestModel, PlanningNeedsBothFoldersAndTemplatesThatParse) {
  Ingest in;
  CardFixture card(in.lib.home.path() / "CARD");
  // With no source or destination the call returns silently: no planning and no message. A
  // template that does not parse, further down, is refused too but leaves its error as the
  // message.
  in.model.startPlanning();
  EXPECT_FALSE(in.model.isPlanning());
  EXPECT_FALSE(in.model.message());
  in.model.chooseSource(card.root());
  in.model.startPlanning();
  EXPECT_FALSE(in.model.isPlanning()) << "no destination";
  EXPECT_FALSE(in.model.canScan());
  in.model.chooseDestination(in.destination);
  EXPECT_TRUE(in.model.canScan());

  in.model.setFilenameTemplate("{name");
  EXPECT_EQ(in.model.templateError(), "unterminatedToken");
  EXPECT_FALSE(in.model.canScan());
  in.model.startPlanning();
  EXPECT_FALSE(in.model.isPlanning());
  EXPECT_EQ(in.model.message().value_or(""), "unterminatedToken");

  // A planning error in its case form: the destination lies inside the source.
  in.model.setFilenameTemplate("{name}");
  in.model.chooseDestination(card.root() / "out");
  // This planning does start, then fails in the engine. The helper therefore returns true, and the
  // failure shows as a missing plan with a message.
  ASSERT_TRUE(in.plan());
  EXPECT_FALSE(in.model.plan());
  EXPECT_TRUE(in.model.message().value_or("").starts_with("sourceDestinationOverlap(")) << *in.model.message();
  // A new destination keeps the message; a new source clears it.
  in.model.chooseDestination(in.destination);
  EXPECT_TRUE(in.model.message());
  in.model.chooseSource(card.root());
  EXPECT_FALSE(in.model.message());
}

TEST(IngestModel, APlanForAnEarlierChoiceIsNeverInstalled) {
  Ingest in;
  CardFixture a(in.lib.home.path() / "A");
  // Three photos here against one in the other folder, so the item count also tells whose plan was
  // installed.
  for (int i = 0; i < 3; ++i) a.addUndatedPhoto();
  CardFixture b(in.lib.home.path() / "B");
  b.addUndatedPhoto();
  in.model.chooseDestination(in.destination);
  in.model.chooseSource(a.root());
  in.model.startPlanning();
  EXPECT_TRUE(in.model.isPlanning());
  in.model.chooseSource(b.root());
  EXPECT_FALSE(in.model.isPlanning()) << "the new choice drops the planning";
  // Something that must not happen cannot be polled for, so a fixed pause gives the abandoned
  // result time to come back.
  settle(300);
  EXPECT_FALSE(in.model.plan()) << "the old source's plan never arrives";
  ASSERT_TRUE(in.plan());
  ASSERT_TRUE(in.model.plan());
  EXPECT_EQ(in.model.plan()->source, b.root());
  EXPECT_EQ(in.model.plan()->items.size(), 1u);

  // Options changed while planning: the plan's names are not the sheet's.
  in.model.startPlanning();
  // Unlike a new source, an option change is not expected to end the planning at once, hence the
  // wait. The plan from the previous step must be gone too, or the check after the wait would find
  // it.
  in.model.setFolderTemplate("{date:yyyy}");
  ASSERT_TRUE(waitUntil([&] { return !in.model.isPlanning(); }));
  EXPECT_FALSE(in.model.plan());
}

TEST(IngestModel, ASelectedNameClashIsRefusedWithTheEnginesReason) {
  Ingest in;
  CardFixture card(in.lib.home.path() / "CARD");
  card.addPhoto("2026:10:10 09:00:00");
  const fs::path second = card.addPhoto("2026:10:10 09:01:00");
  fs::create_directories(card.root() / "DCIM/101CANON");
  const fs::path clash = card.root() / "DCIM/101CANON/IMG_0001.CR2";
  // Copying the second photo keeps its 2026 date, so under the year-only template this file and
  // the first photo both map to 2026/IMG_0001.CR2. The appended text makes its bytes differ from
  // its origin, so it is not simply an exact duplicate of the second photo.
  fs::copy_file(second, clash);
  std::ofstream(clash, std::ios::app) << "another photo";
  in.model.chooseSource(card.root());
  in.model.chooseDestination(in.destination);
  // Replaces the default policy, rename, so that the clash stays in the plan as a skipped item.
  in.model.setCollision("skip");
  in.model.setFilenameTemplate("{name}");
  in.model.setFolderTemplate("{date:yyyy}");
  ASSERT_TRUE(in.plan());
  ASSERT_TRUE(in.model.plan()) << in.model.message().value_or("");
  std::optional<std::int64_t> clashID;
  for (const IngestItem& item : in.model.plan()->items) {
    if (item.skipReason && item.skipReason->kind == IngestSkipReason::Kind::nameCollisionInPlan) clashID = item.id;
  }
  ASSERT_TRUE(clashID);
  bool shownAsClash = false;
  for (const QVariant& row : in.model.rowList()) {
    const QVariantMap r = row.toMap();
    if (r["id"].toLongLong() != *clashID) continue;
    shownAsClash = r["statusText"] == "Name clash" && r["selectable"].toBool() && !r["selected"].toBool();
  }
  EXPECT_TRUE(shownAsClash);
  // The user may override the skip, which puts two selected files on one target path. The engine
  // then refuses the whole run, so even the photos without a clash stay uncopied.
  in.model.setItemSelected(*clashID, true);
  in.model.startCopy();
  ASSERT_TRUE(waitUntil([&] { return in.model.message().has_value(); }));
  EXPECT_TRUE(in.model.message()->starts_with("sourceDestinationOverlap(")) << *in.model.message();
  EXPECT_FALSE(in.model.isRunning());
  EXPECT_FALSE(fs::exists(in.destination / "2026")) << "nothing was copied";
}

TEST(IngestModel, PauseResumeAndCancelReachTheRunningCopy) {
  Ingest in;
  CardFixture card(in.lib.home.path() / "CARD");
  for (int i = 0; i < 6; ++i) card.addUndatedPhoto();
  in.model.chooseSource(card.root());
  in.model.chooseDestination(in.destination);
  ASSERT_TRUE(in.plan());
  in.model.togglePause();  // no session: nothing
  in.model.cancelCopy();
  in.model.startCopy();
  // Six small files may be finished before a poll sees the run, so a message counts as a start as
  // well.
  ASSERT_TRUE(waitUntil([&] { return in.model.isRunning() || in.model.message(); }));
  in.model.togglePause();
  if (in.model.isRunning()) {
    // Paused before the last file: the run waits with its progress saying so.
    const bool paused = waitUntil([&] { return !in.model.isRunning() || (in.model.progress() && in.model.progress()->isPaused); });
    EXPECT_TRUE(paused);
    // Cancelling must release a paused run; if it stayed blocked, the wait below would time out.
    in.model.cancelCopy();
  }
  ASSERT_TRUE(waitUntil([&] { return !in.model.isRunning(); }));
  const std::string line = in.model.message().value_or("");
  // Both endings are valid, because the copy may complete before the pause or cancel reaches it.
  EXPECT_TRUE(line.starts_with("Cancelled after ") || line.starts_with("Copied 6")) << line;
}

}  // namespace
}  // namespace zelto
