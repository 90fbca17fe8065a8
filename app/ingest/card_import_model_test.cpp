// The card import model and the card monitor over real folders: a card
// shaped fixture, a real catalog and the real import engine.
#include "app/ingest/card_import_model.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/ingest/card_ejector.h"
#include "app/ingest/card_monitor.h"
#include "app/ingest/event_workflow.h"
#include "app/ingest/testing/card_fixture.h"
#include "app/library/library_model_test_support.h"
#include "catalog/catalog_store.h"
#include "platform/dispatch/worker_pool.h"
#include "ingest/testing/recorded_mount_table.h"
#include "photo/event_info.h"
#include "raw/raw_file_opener.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing::CardFixture;
using testing_support::LibraryFixture;
using testing_support::settle;
using testing_support::waitUntil;
using Phase = CardImportModel::Phase;

bool sameBytes(const fs::path& a, const fs::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

struct Import {
  explicit Import(bool workflowOn = true) {
    EventWorkflowSettings s;
    s.enabled = workflowOn;
    s.importRoot = (lib.home.path() / "Pictures/Zelto").string();
    s.minimumEventPhotos = 1;
    workflow.setSettings(s);
    model.attach(lib.model.get(), &workflow, nullptr);
  }
  bool scan(const fs::path& source) {
    model.start(source, std::nullopt);
    return waitUntil([&] { return model.phase() != Phase::scanning; });
  }
  bool run() {
    model.startImport();
    return model.phase() == Phase::importing && waitUntil([&] { return model.phase() == Phase::finished; });
  }
  LibraryFixture lib{0};
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow{defaults};
  CardImportModel model{defaults, lib.data};
};

TEST(CardImportModel, AnImportIntoTheCardItselfReadsAsRefused) {
  Import im;
  CardFixture card(im.lib.home.path() / "EOS_DIGITAL");
  const fs::path photo = card.addPhoto("2026:10:10 09:00:00", "+02:00");
  EventWorkflowSettings s = im.workflow.settings();
  s.importRoot = (card.root() / "Imported").string();
  im.workflow.setSettings(s);
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_EQ(im.model.phase(), Phase::ready) << im.model.scanError().value_or("");
  ASSERT_TRUE(im.run());
  const QVariantMap outcome = im.model.outcomeMap();
  EXPECT_EQ(outcome["headline"].toString(), "Import refused");
  EXPECT_EQ(outcome["state"].toString(), "failed");
  // The reason is said once, on the event's line.
  ASSERT_EQ(outcome["jobs"].toList().size(), 1);
  EXPECT_TRUE(outcome["jobs"].toList()[0].toMap()["summary"].toString().startsWith("Refused: Source and destination overlap"));
  EXPECT_TRUE(im.model.failures().empty()) << im.model.failures()[0];
  EXPECT_TRUE(fs::exists(photo));
  EXPECT_FALSE(fs::exists(card.root() / "Imported"));

  // Back on the ready screen another destination can be chosen.
  ASSERT_TRUE(outcome["canGoBack"].toBool());
  im.model.backToReady();
  EXPECT_EQ(im.model.phase(), Phase::ready);
  EXPECT_FALSE(im.model.outcomeMap()["hasResult"].toBool());
  s.importRoot = (im.lib.home.path() / "Pictures/Zelto").string();
  im.workflow.setSettings(s);
  ASSERT_TRUE(im.run());
  EXPECT_EQ(im.model.outcomeMap()["headline"].toString(), "Imported 1 photo");
  EXPECT_FALSE(im.model.outcomeMap()["canGoBack"].toBool());
}

TEST(CardImportModel, ScansACardIntoEventsImportsThemAndThenSkipsWhatTheCatalogHas) {
  Import im;
  CardFixture card(im.lib.home.path() / "EOS_DIGITAL");
  const fs::path first = card.addPhoto("2026:10:10 09:00:00", "+02:00", /*withJpeg=*/true);
  card.addPhoto("2026:10:10 09:10:00", "+02:00");
  card.addPhoto("2026:10:12 14:00:00");
  card.addDuplicate(first);
  // Files no RAW photo takes along: left out, and the window says so.
  for (const char* other : {"DSC_0100.JPG", "DSC_0101.JPG", "GOPR0001.GPR"}) std::ofstream(card.folder() / other) << other;
  const QStringList leftOutLines{"DSC_0100.JPG: not a RAW photo", "DSC_0101.JPG: not a RAW photo",
                                 "GOPR0001.GPR: a RAW format this version does not import"};

  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_EQ(im.model.phase(), Phase::ready) << im.model.scanError().value_or("");
  EXPECT_EQ(im.model.summaryMap()["leftOutText"].toString(), "2 JPEG files and 1 GPR file are not imported");
  QStringList files = im.model.summaryMap()["leftOutFiles"].toStringList();
  files.sort();
  EXPECT_EQ(files, leftOutLines);
  EXPECT_EQ(im.model.sourceName(), "EOS_DIGITAL");
  EXPECT_EQ(im.model.cameraName(), "Canon EOS 30D");
  const CardSummary s = im.model.cardSummary();
  EXPECT_EQ(s.photos, 4);
  EXPECT_EQ(s.withImage, 1);
  EXPECT_EQ(s.toCopy, 3);
  EXPECT_EQ(im.model.summaryMap()["duplicatesText"].toString(), "1 duplicate on the card");
  ASSERT_EQ(im.model.drafts().size(), 2u);
  EXPECT_EQ(im.model.importButtonTitle(), "Import 3 Photos in 2 Events");
  EXPECT_TRUE(waitUntil([&] { return !im.model.thumbnails().empty(); })) << "sample thumbnails from the embedded JPEG";
  EXPECT_LE(im.model.thumbnails().begin()->second.width(), 220);

  im.model.renameEvent(0, "  Harbour ");
  ASSERT_TRUE(im.run());
  ASSERT_TRUE(im.model.result());
  EXPECT_EQ(im.model.result()->totalCopied(), 3) << (im.model.failures().empty() ? "" : im.model.failures()[0]);
  EXPECT_TRUE(im.model.result()->allSucceeded());
  ASSERT_EQ(im.model.plannedJobs().size(), 2u);
  EXPECT_EQ(im.model.plannedJobs()[0].title, "  Harbour ");  // as typed
  const fs::path harbour = im.lib.home.path() / "Pictures/Zelto/2026-10-10 - Harbour - import";
  EXPECT_TRUE(sameBytes(first, harbour / first.filename()));
  EXPECT_TRUE(fs::exists(harbour / "IMG_0001.JPG"));
  auto info = EventInfo::read(harbour);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Harbour");
  EXPECT_EQ(info->photoCount, 2);
  ASSERT_EQ(info->sources.size(), 1u);
  EXPECT_EQ(info->sources[0].name, "EOS_DIGITAL");
  EXPECT_TRUE(fs::exists(im.lib.home.path() / "Pictures/Zelto/2026-10-12 - import" / "IMG_0003.CR2"));
  EXPECT_EQ(im.workflow.recentNames(), (std::vector<std::string>{"Harbour"}));
  EXPECT_EQ(im.model.outcomeMap()["headline"].toString(), "Imported 3 photos");
  EXPECT_EQ(im.model.outcomeMap()["leftOutText"].toString(), "2 JPEG files and 1 GPR file are not imported")
      << "said again once the import is done";
  EXPECT_EQ(im.model.outcomeMap()["leftOutFiles"].toStringList().size(), 3);
  EXPECT_TRUE(waitUntil([&] { return im.lib.model->store()->imageCount() == 3; })) << "catalogued in the open catalog";

  // The same card again: nothing is new.
  ASSERT_TRUE(im.scan(card.root()));
  EXPECT_EQ(im.model.cardSummary().inCatalog, 3);
  EXPECT_EQ(im.model.cardSummary().toCopy, 0);
  EXPECT_EQ(im.model.importButtonTitle(), "Nothing to Import");
  EXPECT_FALSE(im.model.canImport());
  EXPECT_EQ(im.model.draftList()[0].toMap()["counts"].toString().endsWith("· nothing new"), true);
}

TEST(CardImportModel, ADngWithoutPreviewGetsAThumbnailFromItsRawData) {
  TempDir dir;
  DngOptions o;
  o.width = 600;
  o.height = 400;
  writeTestFile(dir.path() / "IMG_0001.dng", makeDng(o));
  const QImage thumb = CardImportModel::makeThumbnail(dir.path() / "IMG_0001.dng");
  ASSERT_FALSE(thumb.isNull());
  EXPECT_EQ(thumb.width(), 220);
  EXPECT_NEAR(thumb.height(), 147, 2);
  // The ramp of the sensor data shows: the end of the image is lighter than its start.
  EXPECT_GT(qGray(thumb.pixel(200, 140)), qGray(thumb.pixel(5, 5)) + 8);
  EXPECT_TRUE(CardImportModel::makeThumbnail(dir.path() / "missing.dng").isNull());
}

TEST(CardImportModel, AFailedScanOrAnEmptyCardReturnsToTheSourceStep) {
  Import im;
  fs::create_directories(im.lib.home.path() / "EMPTY/DCIM");
  ASSERT_TRUE(im.scan(im.lib.home.path() / "EMPTY"));
  EXPECT_EQ(im.model.phase(), Phase::idle);
  EXPECT_EQ(im.model.scanError(), "No RAW photos were found on EMPTY.");

  ASSERT_TRUE(im.scan(im.lib.home.path() / "gone"));
  EXPECT_EQ(im.model.phase(), Phase::idle);
  ASSERT_TRUE(im.model.scanError());
  EXPECT_NE(im.model.scanError()->find("gone"), std::string::npos) << *im.model.scanError();
}

TEST(CardImportModel, LeftOutEventsAreNotImportedAndPreviewsNumberLikeTheRun) {
  Import im;
  EventWorkflowSettings s = im.workflow.settings();
  s.naming.importTemplate = "{counter} {name}";
  im.workflow.setSettings(s);
  CardFixture card(im.lib.home.path() / "CARD");
  card.addPhoto("2026:10:10 09:00:00");
  card.addPhoto("2026:10:11 09:00:00");
  card.addPhoto("2026:10:12 09:00:00");
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_EQ(im.model.drafts().size(), 3u);
  im.model.setEventIncluded(false, 0);
  // The second row is the run's first job, and so is its preview.
  EXPECT_TRUE(im.model.draftList()[1].toMap()["folder"].toString().endsWith("/1 Untitled") ||
              im.model.draftList()[1].toMap()["folder"].toString().endsWith("/1"))
      << im.model.draftList()[1].toMap()["folder"].toString().toStdString();
  im.model.renameEvent(2, "Hike");
  ASSERT_TRUE(im.run());
  EXPECT_EQ(im.model.result()->totalCopied(), 2);
  EXPECT_TRUE(fs::exists(im.lib.home.path() / "Pictures/Zelto/2 Hike/IMG_0003.CR2"));
  EXPECT_FALSE(fs::exists(im.lib.home.path() / "Pictures/Zelto/1 Hike"));
}

// A second import of a card where only the last shoot is new: only that
// event gets a job, a catalog of its own and a line in the results.
TEST(CardImportModel, OnlyEventsWithNewPhotosGetAJobAndACatalog) {
  Import im;
  CardFixture card(im.lib.home.path() / "CARD");
  card.addPhoto("2026:10:10 09:00:00");
  card.addPhoto("2026:10:11 09:00:00");
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_TRUE(im.run());
  ASSERT_TRUE(waitUntil([&] { return im.lib.model->store()->imageCount() == 2; }));

  EventWorkflowSettings s = im.workflow.settings();
  s.separateCatalogs = true;
  s.catalogsFolder = (im.lib.home.path() / "Catalogs").string();
  im.workflow.setSettings(s);
  card.addPhoto("2026:10:14 09:00:00");
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_EQ(im.model.drafts().size(), 3u);
  ASSERT_TRUE(im.model.ownCatalogs());
  ASSERT_TRUE(im.run());
  ASSERT_EQ(im.model.plannedJobs().size(), 1u);
  EXPECT_EQ(im.model.plannedJobs()[0].folder.filename(), "2026-10-14 - import");
  EXPECT_EQ(im.model.result()->jobs.size(), 1u);
  EXPECT_EQ(im.model.outcomeMap()["jobs"].toList().size(), 1);
  int catalogs = 0;
  for (const auto& e : fs::directory_iterator(im.lib.home.path() / "Catalogs")) catalogs += e.is_directory() ? 1 : 0;
  EXPECT_EQ(catalogs, 1) << "no empty catalogs for the events that had nothing new";
}

// With a second copy and a catalog for each event, an event whose photos
// are all catalogued gets its backup completed and no catalog: the one it
// would get is named after today's folder for it, which was never made.
TEST(CardImportModel, AnEventOnlyBackedUpFromTheCatalogGetsNoCatalog) {
  Import im;
  CardFixture card(im.lib.home.path() / "CARD");
  const fs::path a = card.addPhoto("2026:10:10 09:00:00");
  ASSERT_TRUE(im.scan(card.root()));
  im.model.renameEvent(0, "Harbour");
  ASSERT_TRUE(im.run());  // catalogued without a backup
  const fs::path event = im.model.result()->jobs[0].folder;

  EventWorkflowSettings s = im.workflow.settings();
  s.separateCatalogs = true;
  s.catalogsFolder = (im.lib.home.path() / "Catalogs").string();
  s.secondBackupEnabled = true;
  s.secondBackupPath = (im.lib.home.path() / "Backup").string();
  im.workflow.setSettings(s);
  const fs::path b = card.addPhoto("2026:10:14 09:00:00");
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_EQ(im.model.drafts().size(), 2u);
  ASSERT_TRUE(im.run());
  EXPECT_TRUE(sameBytes(a, im.lib.home.path() / "Backup" / event.filename() / a.filename()));
  EXPECT_EQ(im.model.outcomeMap()["state"].toString(), "succeeded")
      << (im.model.failures().empty() ? "" : im.model.failures()[0]);
  ASSERT_EQ(im.model.plannedJobs().size(), 2u);
  EXPECT_EQ(im.model.plannedJobs()[0].catalogName, std::nullopt);
  std::vector<std::string> catalogs;
  for (const auto& e : fs::directory_iterator(im.lib.home.path() / "Catalogs"))
    if (e.is_directory()) catalogs.push_back(e.path().filename().string());
  ASSERT_EQ(catalogs.size(), 1u) << "no empty catalog for the event that had nothing new";
  EXPECT_NE(catalogs[0].find("2026-10-14"), std::string::npos) << catalogs[0];
  EXPECT_TRUE(fs::exists(im.model.result()->jobs[1].folder / b.filename()));
}

// A RAW cut short on the card is copied and verified as it is, but its
// sensor data do not decode: the results name it and the erase keeps it.
TEST(CardImportModel, ARawThatDoesNotDecodeIsNamedAndStaysOnTheCard) {
  Import im;
  EventWorkflowSettings s = im.workflow.settings();
  s.eraseAfterVerifiedImport = true;
  im.workflow.setSettings(s);
  CardFixture card(im.lib.home.path() / "CARD");
  const fs::path whole = card.addPhoto("2026:10:10 09:00:00");
  const fs::path cut = card.addPhoto("2026:10:10 09:01:00");
  fs::resize_file(cut, 4'700'000);
  ASSERT_TRUE(im.scan(card.root()));
  bool saidChecking = false;  // the wait for the last checks shows on the importing screen
  QObject::connect(&im.model, &CardImportModel::changed, [&] { saidChecking = saidChecking || im.model.isChecking(); });
  ASSERT_TRUE(im.run());
  EXPECT_TRUE(saidChecking);
  EXPECT_FALSE(im.model.isChecking());
  EXPECT_EQ(im.model.result()->totalCopied(), 2);
  EXPECT_FALSE(fs::exists(whole)) << "the photo that decodes is erased";
  EXPECT_TRUE(fs::exists(cut)) << "the one that does not stays on the card";
  const QVariantMap outcome = im.model.outcomeMap();
  EXPECT_EQ(outcome["undecodableText"].toString(), "1 photo does not decode and stayed on the card:");
  const QStringList lines = outcome["undecodable"].toStringList();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].toStdString(), "IMG_0002.CR2: the file ends early: its image data are incomplete")
      << "in words, not a read error";
  EXPECT_EQ(outcome["state"].toString(), "failed");
  // Its catalogued copy reads as damaged, the whole one does not.
  std::map<std::string, std::optional<std::string>> damage;
  ASSERT_TRUE(waitUntil([&] {
    damage.clear();
    for (const ImageSummary& p : im.lib.model->store()->images({})) damage[p.fileName] = p.damage;
    return damage.size() == 2;
  }));
  EXPECT_EQ(damage["IMG_0001.CR2"], std::nullopt);
  EXPECT_EQ(damage["IMG_0002.CR2"], "the file ends early: its image data are incomplete");

  // The card again: the photo that stayed is said to be what it is, not "already imported".
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_EQ(im.model.phase(), Phase::ready) << im.model.scanError().value_or("");
  const QVariantMap again = im.model.summaryMap();
  EXPECT_EQ(again["inCatalogText"].toString(), "");
  EXPECT_EQ(again["damagedText"].toString(), "1 photo does not decode and stays on the card:");
  EXPECT_EQ(again["damaged"].toStringList(),
            QStringList{"IMG_0002.CR2: the file ends early: its image data are incomplete"});
  for (const QVariant& event : im.model.draftList()) {
    for (const QVariant& sample : event.toMap()["samples"].toList()) {
      EXPECT_FALSE(sample.toMap()["inCatalog"].toBool()) << "no check mark on the photo";
    }
  }
}

// An import that was cut short catalogued some photos without their second
// copy; the next import of the card completes the backup from the
// catalogued copies, and names the photos it cannot back up.
TEST(CardImportModel, TheSecondCopyIsCompletedFromTheCataloguedCopies) {
  Import im;
  CardFixture card(im.lib.home.path() / "CARD");
  const fs::path a = card.addPhoto("2026:10:10 09:00:00");
  const fs::path b = card.addPhoto("2026:10:10 09:01:00");
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_TRUE(im.run());  // the earlier import, catalogued without a backup
  ASSERT_EQ(im.model.result()->totalCopied(), 2);
  const fs::path event = im.model.result()->jobs[0].folder;
  const fs::path c = card.addPhoto("2026:10:10 09:02:00");
  const fs::path d = card.addPhoto("2026:10:10 09:03:00");
  fs::copy_file(d, event / d.filename());  // copied, never catalogued
  const fs::path kept = im.lib.home.path() / "kept.CR2";
  fs::rename(event / b.filename(), kept);  // a catalogued copy that is not there

  EventWorkflowSettings s = im.workflow.settings();
  s.secondBackupEnabled = true;
  s.secondBackupPath = (im.lib.home.path() / "Backup").string();
  im.workflow.setSettings(s);
  const fs::path backup = im.lib.home.path() / "Backup" / event.filename();
  ASSERT_TRUE(im.scan(card.root()));
  EXPECT_EQ(im.model.cardSummary().inCatalog, 2);
  ASSERT_TRUE(im.run());
  for (const fs::path& photo : {a, c, d}) EXPECT_TRUE(sameBytes(photo, backup / photo.filename())) << photo.filename();
  EXPECT_FALSE(fs::exists(backup / b.filename()));
  QVariantMap outcome = im.model.outcomeMap();
  EXPECT_EQ(outcome["state"].toString(), "failed") << "a photo without its second copy is not a success";
  EXPECT_NE(std::find(im.model.failures().begin(), im.model.failures().end(),
                      "Backup of " + event.filename().string() +
                          ": 1 photo already in the catalog has no second copy: its catalogued copy could not be found "
                          "(IMG_0002.CR2)."),
            im.model.failures().end())
      << (im.model.failures().empty() ? "" : im.model.failures()[0]);

  // With the copy back in place the next import backs it up, and says so.
  fs::rename(kept, event / b.filename());
  const fs::path e = card.addPhoto("2026:10:10 09:04:00");
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_TRUE(im.run());
  for (const fs::path& photo : {b, e}) EXPECT_TRUE(sameBytes(photo, backup / photo.filename())) << photo.filename();
  outcome = im.model.outcomeMap();
  EXPECT_EQ(outcome["state"].toString(), "succeeded") << (im.model.failures().empty() ? "" : im.model.failures()[0]);
  EXPECT_EQ(outcome["jobs"].toList()[0].toMap()["summary"].toString().toStdString(),
            "1 copied \u00b7 verified \u00b7 1 catalogued photo added to the backup")
      << "the photos the backup held already are not counted again";
}

// An erase import removes only the photos it copied and checked: the
// finished screen says which stay on the card and why, the photos imported
// before (catalogued, or found already in the event folder as a resumed
// import finds them) and a sidecar of another program's naming that belongs
// to no photo of the import.
TEST(CardImportModel, AnEraseImportSaysWhatStaysOnTheCardAndWhy) {
  Import im;
  CardFixture card(im.lib.home.path() / "CARD");
  const fs::path a = card.addPhoto("2026:10:10 09:00:00");
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_TRUE(im.run());  // the earlier import, without erasing
  const fs::path event = im.model.result()->jobs[0].folder;
  const fs::path b = card.addPhoto("2026:10:10 09:01:00");
  const fs::path c = card.addPhoto("2026:10:10 09:02:00");
  fs::copy_file(c, event / c.filename());  // copied by an import that was cut short, never catalogued
  const fs::path foreign = b.string() + ".xmp";
  writeTestFile(foreign, "<x:xmpmeta>another program's edits</x:xmpmeta>");

  EventWorkflowSettings s = im.workflow.settings();
  s.eraseAfterVerifiedImport = true;
  im.workflow.setSettings(s);
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_TRUE(im.run());
  EXPECT_FALSE(fs::exists(b)) << "the photo copied and checked now is erased";
  for (const fs::path& kept : {a, c, foreign}) EXPECT_TRUE(fs::exists(kept)) << kept.filename();
  const QVariantMap outcome = im.model.outcomeMap();
  EXPECT_EQ(outcome["erasedText"].toString().toStdString(), "1 photos were erased from the card after verification.");
  EXPECT_EQ(outcome["keptOnCardText"].toString().toStdString(),
            "2 photos imported before stay on the card: only the photos copied by this import are erased. "
            "The sidecar IMG_0002.CR2.xmp stays too: it belongs to no photo of this import.");

  // Without an erase, nothing is said of what stays.
  s.eraseAfterVerifiedImport = false;
  im.workflow.setSettings(s);
  card.addPhoto("2026:10:10 09:03:00");
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_TRUE(im.run());
  EXPECT_EQ(im.model.outcomeMap()["keptOnCardText"].toString(), "");
}

// What a kill in the middle of an import leaves: the journal as it stood
// then, and a copy that never got its name. The next start says so, clears
// the unfinished copy and gives the typed names back when the card returns.
TEST(CardImportModel, AnImportKilledMidCopyIsSaidAtTheNextStartAndItsNamesComeBack) {
  Import im;
  CardFixture card(im.lib.home.path() / "CARD");
  card.addPhoto("2026:10:10 09:00:00");
  card.addPhoto("2026:10:10 09:01:00");
  card.addPhoto("2026:10:12 15:00:00");
  ASSERT_TRUE(im.scan(card.root()));
  ASSERT_EQ(im.model.drafts().size(), 2u);
  im.model.renameEvent(0, "Harbour");
  im.model.renameEvent(1, "Lighthouse");
  const fs::path journal = im.lib.data / "Import journal", snapshot = im.lib.home.path() / "journal at the kill";
  im.model.startImport();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(journal / "import.json"); })) << "the run keeps a journal";
  fs::copy(journal, snapshot);
  ASSERT_TRUE(waitUntil([&] { return im.model.phase() == Phase::finished; }));
  EXPECT_FALSE(fs::exists(journal / "import.json")) << "a run that ended leaves none";
  const fs::path event = im.model.result()->jobs[0].folder;
  EXPECT_NE(event.filename().string().find("Harbour"), std::string::npos) << event;

  fs::copy(snapshot, journal, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  const fs::path partial = event / ".IMG_0002.CR2.0123456789abcdef.ingest-partial";
  std::ofstream(partial) << "half a photo";
  CardImportModel next{im.defaults, im.lib.data};
  next.attach(im.lib.model.get(), &im.workflow, nullptr);
  next.recoverInterruptedImport();
  ASSERT_TRUE(waitUntil([&] { return !next.interruptedNote().empty(); }));
  const QRegularExpression said("^An import from CARD was interrupted: [0-3] of 3 photos were copied\\. "
                                "Import the folder again to copy the rest\\.$");
  EXPECT_TRUE(said.match(QString::fromStdString(next.interruptedNote())).hasMatch()) << next.interruptedNote();
  EXPECT_EQ(im.lib.model->errorMessage(), next.interruptedNote()) << "said where the library says what happened";
  EXPECT_FALSE(fs::exists(partial)) << "its unfinished copies are cleared";

  next.start(card.root(), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return next.phase() != Phase::scanning; }));
  ASSERT_EQ(next.drafts().size(), 2u);
  EXPECT_EQ(next.drafts()[0].name, "Harbour");
  EXPECT_EQ(next.drafts()[1].name, "Lighthouse");

  // Said once: a later start finds nothing to say, but the names stay until the card is imported.
  CardImportModel later{im.defaults, im.lib.data};
  QSignalSpy looked(&later, &CardImportModel::changed);
  later.recoverInterruptedImport();
  ASSERT_TRUE(waitUntil([&] { return looked.count() > 0; })) << "the journal was read";
  EXPECT_TRUE(later.interruptedNote().empty());
}

// The start's recovery clears the unfinished copies in an interrupted
// import's folders, which may lie on a share that does not answer (bindfs
// stopped with SIGSTOP): it waits for the share on a thread of its own, and
// every thread of the shared pool stays free meanwhile.
TEST(CardImportModel, ARecoveryWaitingOnAShareHoldsNoThreadOfThePool) {
  TempDir dir;
  const fs::path real = dir.path() / "nas-real", share = dir.path() / "nas";
  fs::create_directories(real / "Backup" / "Harbour");
  auto volume = FuseMount::bindfs(real, share, "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  JournalRecord killed;
  killed.source = (dir.path() / "CARD").string();
  killed.sourceName = "CARD";
  killed.photos = 1;
  killed.folders = {share / "Backup" / "Harbour"};
  ImportJournal(dir.path() / "data" / "Import journal").begin(killed);
  volume->stopServer();
  CardImportModel model{std::make_shared<InMemoryDefaults>(), dir.path() / "data"};
  model.recoverInterruptedImport();

  // As many tasks as the pool has threads, each waiting until all have begun.
  struct Gathering {
    std::mutex m;
    std::condition_variable cv;
    std::size_t begun = 0;
  };
  const auto gathering = std::make_shared<Gathering>();
  const std::size_t threads = WorkerPool::shared().threadCount();
  for (std::size_t i = 0; i < threads; ++i) {
    WorkerPool::shared().submit([gathering, threads] {
      std::unique_lock lock(gathering->m);
      ++gathering->begun;
      gathering->cv.notify_all();
      gathering->cv.wait_for(lock, testing_support::kWaitLimit, [&] { return gathering->begun >= threads; });
    });
  }
  const bool allBegan = waitUntil([&] {
    std::lock_guard lock(gathering->m);
    return gathering->begun >= threads;
  });
  volume->continueServer();
  EXPECT_TRUE(allBegan) << "a thread of the pool waits on the share";
  EXPECT_TRUE(waitUntil([&] { return !model.interruptedNote().empty(); })) << "the recovery ends once the share answers";
}

// The header names the camera most frames came from, not the first file's;
// event times are in the short style, without seconds, in any locale.
TEST(CardImportModel, TheHeaderNamesTheCameraOfMostFramesAndTimesHaveNoSeconds) {
  const QLocale before;
  QLocale::setDefault(QLocale::c());
  Import im;
  CardFixture card(im.lib.home.path() / "CARD");
  const fs::path other = card.addPhoto("2026:10:10 14:30:00");
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Make=Kodak '-Model=DCS Pro 14n' '" + other.string() +
                         "' >/dev/null 2>&1").c_str()), 0);
  card.addPhoto("2026:10:10 14:32:00");
  card.addPhoto("2026:10:10 14:34:40");
  ASSERT_TRUE(im.scan(card.root()));
  EXPECT_EQ(im.model.cameraName(), "Canon EOS 30D");
  const QString range = im.model.draftList()[0].toMap()["dateRange"].toString();
  EXPECT_TRUE(range.endsWith(", 14:30 to 14:34")) << range.toStdString();
  QLocale::setDefault(before);
}

TEST(CardImportModel, CatalogFailuresAndEjectsAreReportedNotHidden) {
  Import im;
  EventWorkflowSettings s = im.workflow.settings();
  s.separateCatalogs = true;
  s.catalogsFolder = (im.lib.home.path() / "not-a-folder").string();
  im.workflow.setSettings(s);
  std::ofstream(im.lib.home.path() / "not-a-folder") << "a file where the catalogs should go";
  CardFixture card(im.lib.home.path() / "CARD");
  card.addPhoto("2026:10:10 09:00:00");
  ASSERT_TRUE(im.scan(card.root()));
  EXPECT_TRUE(im.model.ownCatalogs());

  std::vector<fs::path> ejected;
  im.model.setEjector([&](const fs::path& p) -> std::optional<std::string> {
    ejected.push_back(p);
    return std::string("device is busy");
  });
  im.model.setEjectWhenDone(true);
  im.model.startImport();
  ASSERT_EQ(im.model.phase(), Phase::importing);
  im.model.ejectCard();
  EXPECT_FALSE(im.model.ejectNote()) << "no eject while the card is read";
  im.model.prepareCard(std::nullopt);
  EXPECT_EQ(im.model.phase(), Phase::importing) << "opening the window again leaves the import alone";
  ASSERT_TRUE(waitUntil([&] { return im.model.phase() == Phase::finished; }));
  ASSERT_EQ(im.model.catalogNotes().size(), 1u);
  EXPECT_EQ(im.model.catalogNotes()[0].rfind("Could not create a catalog for 2026-10-10 - import: ", 0), 0u)
      << im.model.catalogNotes()[0];
  EXPECT_EQ(im.model.result()->totalCopied(), 1);
  ASSERT_TRUE(waitUntil([&] { return im.model.ejectNote() && im.model.ejectNote()->rfind("Could not", 0) == 0; }));
  EXPECT_EQ(*im.model.ejectNote(), "Could not eject CARD: device is busy");
  EXPECT_EQ(ejected, (std::vector<fs::path>{card.root()}));

  // The real ejector never takes away the volume that merely holds a folder.
  im.model.setEjector([](const fs::path& p) { return ejectVolume(p); });
  im.model.ejectCard();
  EXPECT_TRUE(waitUntil([&] { return im.model.ejectNote()->find("not a card") != std::string::npos; }))
      << *im.model.ejectNote();
}

TEST(EventWorkflow, StoredValuesOfTheWrongShapeFallBackWithoutBeingRewritten) {
  auto defaults = std::make_shared<InMemoryDefaults>();
  defaults->set(EventWorkflow::dismissedKey, Json{{"A", "EOS"}, {"B", 3}});
  defaults->set(EventWorkflow::recentNamesKey, Json("not a list"));
  EventWorkflow w(defaults);
  EXPECT_TRUE(w.dismissedCards().empty());
  EXPECT_TRUE(w.recentNames().empty());
  EXPECT_EQ(*defaults->value(EventWorkflow::recentNamesKey), Json("not a list"));
  w.dismissCard("C", "CARD");
  w.dismissCard("C", "CARD 2");
  EXPECT_EQ(*defaults->value(EventWorkflow::dismissedKey), (Json{{"C", "CARD 2"}}));
  int notified = 0;
  QObject::connect(&w, &EventWorkflow::settingsChanged, [&] { ++notified; });
  w.setSettings(w.settings());
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(defaults->value(EventWorkflowSettings::storageKey)) << "an equal value writes nothing";
}

const std::string kRootLine = mountLine(1, "8:1", "/", "ext4", "/dev/sda1");

TEST(CardMonitor, OffersAnInsertedCardOnceAndNoSecondCardWhileAPromptIsOpen) {
  TempHome home;
  auto defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow(defaults);
  RecordedMountTable table;
  auto line = [&](int id, const char* name) {
    fs::create_directories(home.path() / name / "DCIM");
    return RecordedMountTable::Line{mountLine(id, "8:" + std::to_string(id), home.path() / name, "vfat"), true};
  };
  auto early = line(20, "EARLY");
  table.set({{kRootLine, false}, early});
  CardMonitor monitor(std::make_shared<SystemVolumeProvider>(table.factory()));
  std::vector<fs::path> removed;
  monitor.onCardRemoved = [&](const VolumeInfo& v) { removed.push_back(v.url); };
  int offers = 0;
  QObject::connect(&monitor, &CardMonitor::offerChanged, [&] { offers += monitor.offer() ? 1 : 0; });
  monitor.start(&workflow);
  ASSERT_TRUE(waitUntil([&] { return monitor.cards().size() == 1; }));
  settle(300);
  EXPECT_FALSE(monitor.offer()) << "a card mounted before the start is never offered";

  auto a = line(21, "A");
  table.set({{kRootLine, false}, early, a});
  ASSERT_TRUE(waitUntil([&] { return monitor.offer().has_value(); }));
  EXPECT_EQ(monitor.offer()->volume.url, home.path() / "A");
  EXPECT_EQ(monitor.openCardKey().toStdString(), monitor.offer()->key);

  auto b = line(22, "B");
  table.set({{kRootLine, false}, early, a, b});
  ASSERT_TRUE(waitUntil([&] { return monitor.cards().size() == 3; }));
  settle(1200);
  EXPECT_EQ(monitor.offer()->volume.url, home.path() / "A") << "no second offer while one is open";
  EXPECT_EQ(offers, 1);

  table.set({{kRootLine, false}, early, b});
  ASSERT_TRUE(waitUntil([&] { return !monitor.offer(); }));
  EXPECT_EQ(removed, (std::vector<fs::path>{home.path() / "A"}));
  EXPECT_EQ(monitor.openCardKey(), "");

  monitor.markOpened(std::nullopt);
  EXPECT_EQ(monitor.openCardKey(), "manual");
}


// A card pulled while its mount is still being looked at is never offered,
// and put back later it is offered as any inserted card.
TEST(CardMonitor, ACardPulledDuringItsProbeIsNotOfferedAndIsWhenPutBack) {
  TempHome home;
  auto defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow(defaults);
  RecordedMountTable table;
  fs::create_directories(home.path() / "A" / "DCIM");
  const RecordedMountTable::Line a{mountLine(21, "8:21", home.path() / "A", "vfat"), true};
  table.set({{kRootLine, false}});
  CardMonitor monitor(std::make_shared<SystemVolumeProvider>(table.factory()));
  monitor.start(&workflow);
  settle(200);
  table.set({{kRootLine, false}, a});
  settle(300);
  table.set({{kRootLine, false}});
  settle(CardMonitor::probeDelayMs + 1500);
  EXPECT_FALSE(monitor.offer()) << "the card was gone before its probe ended";

  settle(static_cast<int>(CardMonitor::debounceSeconds * 1000));
  table.set({{kRootLine, false}, a});
  EXPECT_TRUE(waitUntil([&] { return monitor.offer().has_value(); })) << "the same card put back is offered";
}

// A share on the network holding a DCIM folder (a NAS, mounted as the
// archive or by hand) is never offered as a card, mounted before the start
// or after it, as Settings ▸ Import says: only the card is listed.
TEST(CardMonitor, ANetworkShareIsNeverOfferedAsACard) {
  TempHome home;
  auto defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow(defaults);
  RecordedMountTable table;
  for (const char* name : {"CARD", "NAS", "SHARE"}) fs::create_directories(home.path() / name / "DCIM");
  const RecordedMountTable::Line card{mountLine(20, "8:20", home.path() / "CARD", "vfat"), true};
  const RecordedMountTable::Line nas{mountLine(21, "0:51", home.path() / "NAS", "fuse.sshfs", "nas:/photos"), false};
  const RecordedMountTable::Line share{mountLine(22, "0:52", home.path() / "SHARE", "nfs4", "nas:/share"), true};
  table.set({{kRootLine, false}, card, nas});
  CardMonitor monitor(std::make_shared<SystemVolumeProvider>(table.factory()));
  monitor.start(&workflow);
  ASSERT_TRUE(waitUntil([&] { return !monitor.cards().empty(); }));
  settle(300);
  ASSERT_EQ(monitor.cards().size(), 1u);
  EXPECT_EQ(monitor.cards()[0].url, home.path() / "CARD");

  table.set({{kRootLine, false}, card, nas, share});
  settle(CardMonitor::probeDelayMs + 1500);
  EXPECT_FALSE(monitor.offer()) << "a share mounted after the start is not offered either";
  ASSERT_EQ(monitor.cards().size(), 1u);
  EXPECT_EQ(monitor.cards()[0].url, home.path() / "CARD");
}

// A share whose server has stopped (bindfs under SIGSTOP, mounted as a
// network share: every look at it waits in the kernel) holds neither the
// GUI thread nor the cards: the monitor starts at once, lists the card
// mounted beside the share, and offers a card inserted while the share is
// still stalled. Should anything wait on the share, it is let go once the
// wait limit has passed, so that the test ends and says what waited.
TEST(CardMonitor, AStalledShareHoldsNeitherTheStartNorTheCardsNorACardInsertedMeanwhile) {
  TempHome home;
  const fs::path real = home.path() / "nas-real", share = home.path() / "NAS";
  fs::create_directories(real / "DCIM");
  auto volume = FuseMount::bindfs(real, share);
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  for (const char* name : {"EARLY", "LATER"}) fs::create_directories(home.path() / name / "DCIM");
  const RecordedMountTable::Line nas{mountLine(30, "0:61", share, "fuse.sshfs", "nas:/photos"), false};
  const RecordedMountTable::Line early{mountLine(31, "8:31", home.path() / "EARLY", "vfat"), true};
  const RecordedMountTable::Line later{mountLine(32, "8:32", home.path() / "LATER", "vfat"), true};
  RecordedMountTable table;
  table.set({{kRootLine, false}, nas, early});
  volume->stopServer();

  struct LetGo {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    std::atomic<bool> happened{false};
  } letGo;
  std::thread watchdog([&] {
    std::unique_lock lock(letGo.m);
    if (letGo.cv.wait_for(lock, testing_support::kWaitLimit, [&] { return letGo.ended; })) return;
    letGo.happened = true;
    volume->continueServer();
  });
  const auto endWatch = [&] {
    {
      std::lock_guard lock(letGo.m);
      letGo.ended = true;
    }
    letGo.cv.notify_all();
    watchdog.join();
  };

  auto defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow(defaults);
  CardMonitor monitor(std::make_shared<SystemVolumeProvider>(table.factory()));
  monitor.start(&workflow);
  EXPECT_FALSE(letGo.happened) << "the start waited on the stalled share";
  const auto onlyEarly = [&] { return monitor.cards().size() == 1 && monitor.cards()[0].url == home.path() / "EARLY"; };
  EXPECT_TRUE(waitUntil(onlyEarly) && !letGo.happened) << "the cards were listed only once the share answered";

  table.set({{kRootLine, false}, nas, early, later});
  EXPECT_TRUE(waitUntil([&] { return monitor.offer().has_value(); }) && !letGo.happened)
      << "the inserted card was offered only once the share answered";
  if (monitor.offer()) {
    EXPECT_EQ(monitor.offer()->volume.url, home.path() / "LATER");
  }
  endWatch();
}

// A card whose reader stalls as it goes in (bindfs under SIGSTOP: the look
// at it waits in the kernel past its bound) is left out at first; once it
// answers, with no mount change to tell of it, it is looked at again and
// offered. A card mounted before the start that did not answer then is
// listed once it answers, and never offered.
TEST(CardMonitor, ACardThatDidNotAnswerAtItsFirstLookIsOfferedOnceItAnswers) {
  TempHome home;
  const fs::path earlyReal = home.path() / "early-real", early = home.path() / "EARLY";
  const fs::path laterReal = home.path() / "later-real", later = home.path() / "LATER";
  for (const fs::path& real : {earlyReal, laterReal}) fs::create_directories(real / "DCIM");
  auto earlyMount = FuseMount::bindfs(earlyReal, early);
  auto laterMount = FuseMount::bindfs(laterReal, later);
  if (!earlyMount || !laterMount) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  const RecordedMountTable::Line earlyLine{mountLine(41, "8:41", early, "vfat"), true};
  const RecordedMountTable::Line laterLine{mountLine(42, "8:42", later, "vfat"), true};
  RecordedMountTable table;
  table.set({{kRootLine, false}, earlyLine});
  earlyMount->stopServer();

  auto defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow(defaults);
  CardMonitor monitor(std::make_shared<SystemVolumeProvider>(table.factory()));
  monitor.start(&workflow);
  const auto gaveUpOn = [](const fs::path& at) {
    return waitUntil([&] { return RawFileOpener::shared().volumeKnownNotToAnswer(at); });
  };
  ASSERT_TRUE(gaveUpOn(early)) << "the stalled card was not looked at";
  laterMount->stopServer();
  table.set({{kRootLine, false}, earlyLine, laterLine});
  ASSERT_TRUE(gaveUpOn(later)) << "the stalled card inserted was not looked at";
  EXPECT_TRUE(monitor.cards().empty());
  EXPECT_FALSE(monitor.offer());

  laterMount->continueServer();
  EXPECT_TRUE(waitUntil([&] { return monitor.offer().has_value(); })) << "the inserted card answered and was not offered";
  if (monitor.offer()) {
    EXPECT_EQ(monitor.offer()->volume.url, later);
  }
  earlyMount->continueServer();
  EXPECT_TRUE(waitUntil([&] { return monitor.cards().size() == 2; })) << "the card mounted before the start answered and was not listed";
  EXPECT_EQ(monitor.offer() ? monitor.offer()->volume.url : fs::path(), later)
      << "a card mounted before the start is never offered";
}

TEST(CardMonitor, DismissedCardsBurstsAndCardsWithoutAUUID) {
  TempHome home;
  auto defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow(defaults);
  RecordedMountTable table;
  table.set({{kRootLine, false}});
  CardMonitor monitor(std::make_shared<SystemVolumeProvider>(table.factory()));
  monitor.start(&workflow);
  auto card = [&](const char* name, std::optional<std::string> uuid) {
    VolumeInfo v;
    v.url = home.path() / name;
    v.name = name;
    v.isRemovable = v.isEjectable = true;
    v.isInternal = false;
    v.dcimURL = v.url / "DCIM";
    v.uuid = std::move(uuid);
    fs::create_directories(*v.dcimURL);
    return v;
  };
  auto offered = [&] { return monitor.offer().has_value(); };

  workflow.dismissCard("0A1B-2C3D", "EOS_DIGITAL");
  monitor.handleMount(card("EOS_DIGITAL", "0A1B-2C3D"), /*hasMedia=*/true, /*stillMounted=*/true);
  settle(CardMonitor::probeDelayMs + 400);
  EXPECT_FALSE(offered()) << "a dismissed card is not offered";

  // Without a UUID the card is keyed by its mount path and cannot be dismissed.
  const VolumeInfo plain = card("NO_UUID", std::nullopt);
  workflow.dismissCard("", "NO_UUID");
  EXPECT_TRUE(workflow.dismissedCards().count("0A1B-2C3D"));
  EXPECT_EQ(workflow.dismissedCards().size(), 1u);
  monitor.handleMount(plain, /*hasMedia=*/true, /*stillMounted=*/true);
  ASSERT_TRUE(waitUntil(offered));
  EXPECT_EQ(monitor.offer()->key, plain.url.string());

  // A second card while the prompt is open is refused, and its mount
  // repeated within the debounce time counts as the same burst.
  const VolumeInfo other = card("OTHER", "1111-2222");
  monitor.handleMount(other, /*hasMedia=*/true, /*stillMounted=*/true);
  monitor.endPrompt();
  monitor.handleMount(other, /*hasMedia=*/true, /*stillMounted=*/true);
  settle(CardMonitor::probeDelayMs + 400);
  EXPECT_FALSE(offered()) << "the repeated mount of the refused card is the same burst";

  // Removed and inserted again: offered again.
  monitor.handleUnmount(plain);
  monitor.handleMount(plain, /*hasMedia=*/true, /*stillMounted=*/true);
  EXPECT_TRUE(waitUntil(offered));
}

}  // namespace
}  // namespace zelto
