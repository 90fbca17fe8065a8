// The export sheet as the user meets it: the real QML over the real export
// and library models, offscreen, driven by clicks and keys.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/archive/archive_model.h"
#include "app/export/export_test_support.h"
#include "app/library/window_probe.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing_support::ExportFixture;
using testing_support::settle;
using testing_support::waitUntil;
using testing_support::WindowProbe;

// The sheet in a window of its own, as the library window holds it.
struct SheetHarness : WindowProbe<SheetHarness> {
  // Puts a host window around the sheet and shows it. The context properties are set before the
  // component is created, since bindings in the QML look these names up as soon as it loads. The
  // constructor cannot abort a test, so on a load error it records failures and leaves `window`
  // null; each test asserts `h.window` before using any item.
  explicit SheetHarness(ExportFixture& f, ArchiveModel* archive = nullptr) : fixture(f) {
    // Without an archive the name is left out of the context altogether, rather than set to null.
    if (archive) engine.rootContext()->setContextProperty("archiveModel", archive);
    engine.rootContext()->setContextProperty("exportModel", f.model.get());
    engine.rootContext()->setContextProperty("library", &f.library());
    QQmlComponent component(&engine);
    component.setData(R"(
      import QtQuick
      import QtQuick.Controls
      ApplicationWindow {
          width: 560; height: 700; visible: true
          Loader { source: "qrc:/zelto/export/qml/ExportSheet.qml" }
      })", QUrl("qrc:/test/SheetHost.qml"));
    // The cast gives null both when creation failed and when the root object is no window; the
    // branch below handles either.
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
      for (const QQmlError& e : component.errors()) ADD_FAILURE() << e.toString().toStdString();
      return;
    }
    // Presented only once the window exists. The wait for a visible footer means a test can look
    // items up straight after construction.
    f.model->setIsPresented(true);
    EXPECT_TRUE(waitUntil([&] { return item("footer") && item("footer")->isVisible(); }));
  }

  /// Scrolls the form to its end (the destination section).
  void scrollFormToEnd() { scrollToEnd("exportForm"); }
  // Settles before grabbing, so that the picture shows the state the test has just set.
  void save(const char* file) {
    settle(60);
    window->grabWindow().save(QString::fromStdString((fs::path(ZELTO_ARTEFACTS_DIR) / file).string()));
  }

  // Held by reference: the fixture has to be declared before the harness in a test, so that the
  // models outlive the QML bound to them.
  ExportFixture& fixture;
  // Declared before `window`, because members are destroyed in reverse order and the window's QML
  // objects must go while their engine still exists.
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

// Follows which rows are visible as the format, the size limit and the watermark kind change.
// Format is changed by clicks; the other two are set on the model, which checks that the sheet
// follows changes it did not start itself.
TEST(ExportSheet, FormatRowsAndWatermarkKinds) {
  ExportFixture f;
  f.addStubPhotos({"a.raw"});
  f.open(f.stubOptions());
  SheetHarness h(f);
  ASSERT_TRUE(h.window);
  EXPECT_TRUE(h.shown("quality"));
  EXPECT_FALSE(h.shown("sixteenBit"));
  EXPECT_EQ(h.text("qualityLabel"), "Quality 92");
  for (const char* format : {"TIFF", "PNG"}) {
    h.click((std::string("format.") + format).c_str());
    EXPECT_EQ(f.model->formatKindText(), format);
    EXPECT_FALSE(h.shown("quality"));
    EXPECT_TRUE(h.shown("sixteenBit"));
  }
  h.click("format.JPEG");
  EXPECT_TRUE(h.shown("quality"));
  EXPECT_FALSE(h.shown("pixels"));
  f.model->setLimitSize(true);
  settle(20);
  EXPECT_TRUE(h.shown("pixels"));
  // The expected text is built with the default locale, since digit grouping differs between
  // machines: 2,048 in one, 2.048 in another.
  EXPECT_EQ(h.text("pixels"), QLocale().toString(qint64(2048)));

  // None shows only the kind; Text and Image add their rows and the placement.
  EXPECT_FALSE(h.shown("watermarkText") || h.shown("textColour") || h.shown("placement") || h.shown("watermarkImage"));
  f.model->setWatermarkKindText("Text");
  settle(20);
  EXPECT_TRUE(h.shown("watermarkText") && h.shown("textColour") && h.shown("placement"));
  EXPECT_FALSE(h.shown("watermarkImage"));
  EXPECT_EQ(h.text("sizeLabel"), "Size 20 %");
  f.model->setWatermarkKindText("Image");
  settle(20);
  EXPECT_TRUE(h.shown("watermarkImage") && h.shown("placement"));
  EXPECT_FALSE(h.shown("watermarkText") || h.shown("textColour"));
  EXPECT_EQ(h.text("watermarkImage"), "No image chosen");
  // The placeholder is told from a real file name by being drawn dimmed.
  EXPECT_LT(h.item("watermarkImage")->opacity(), 1.0);
  // The test never creates this file; the row is expected to show just the last part of the path.
  f.model->chooseWatermarkImage(QUrl::fromLocalFile("/home/ann/brand/logo.png"));
  settle(20);
  EXPECT_EQ(h.text("watermarkImage"), "logo.png");
  EXPECT_EQ(h.item("position")->property("currentText").toString(), "Bottom right");
  h.save("export_sheet_watermark.png");
}

// Walks the sheet from nothing selected to a finished export, checking at each step which of the
// two buttons is enabled.
TEST(ExportSheet, DestinationTemplateErrorsAndThePhotoCount) {
  ExportFixture f;
  f.addStubPhotos({"a.raw", "b.raw"});
  f.open(f.stubOptions());
  SheetHarness h(f);
  ASSERT_TRUE(h.window);
  // Both the selection and the cursor are cleared before the count is expected to be zero.
  f.library().setSelection({});
  f.library().setCursor(std::nullopt);
  settle(20);
  EXPECT_EQ(h.text("photoCount"), "0 photos");
  f.select({0});
  settle(20);
  EXPECT_EQ(h.text("photoCount"), "1 photo");
  f.select({0, 1});
  settle(20);
  EXPECT_EQ(h.text("photoCount"), "2 photos");

  EXPECT_EQ(h.text("destinationText"), "No folder chosen");
  // Both buttons need a destination. A bad file name template, further down, disables Export alone
  // and leaves the copy of originals available.
  EXPECT_FALSE(h.enabled("export"));
  EXPECT_FALSE(h.enabled("exportOriginals"));
  f.model->chooseDestination(f.out);
  settle(20);
  EXPECT_EQ(h.text("destinationText"), QString::fromStdString(f.out.string()));
  EXPECT_TRUE(h.enabled("export") && h.enabled("exportOriginals"));

  EXPECT_TRUE(h.text("templateHint").startsWith("Tokens: {name} {seq:3}"));
  // A token the template does not know. The hint line then shows the error in red in place of the
  // token list.
  f.model->setFilenameTemplateText("{abc}");
  settle(20);
  EXPECT_EQ(h.text("templateHint"), "unknownToken(\"abc\")");
  EXPECT_EQ(h.item("templateHint")->property("color").value<QColor>(), QColor("#e03030"));
  EXPECT_FALSE(h.enabled("export"));
  EXPECT_TRUE(h.enabled("exportOriginals"));
  // The template row is in the last section, so the form is scrolled for the picture to include
  // it.
  h.scrollFormToEnd();
  h.save("export_sheet_template_error.png");
  f.model->setFilenameTemplateText("{name}");
  settle(20);
  EXPECT_TRUE(h.enabled("export"));

  // Export from the button: the footer shows the result line.
  h.click("export");
  ASSERT_TRUE(f.waitIdle());
  settle(30);
  EXPECT_EQ(h.text("messageText"), "Exported 2");
  EXPECT_TRUE(h.shown("close"));
  h.click("close");
  EXPECT_FALSE(f.model->isPresented());
}

// The 40 photos are arranged so that the export stops at a known point. Ten succeed, two are
// skipped, one fails, which makes 13 finished; the next one blocks and, with one job at a time,
// the 26 behind it cannot start. Cancelling then ends 1 + 26 = 27 as cancelled.
TEST(ExportSheet, ProgressWhileRunningAndEscapeHidesTheRunningExport) {
  ExportFixture f;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("ok" + std::to_string(i) + ".raw");
  names.insert(names.end(), {"skip1.raw", "skip2.raw", "fail.raw", "block.raw"});
  for (int i = 0; i < 26; ++i) names.push_back("later" + std::to_string(i) + ".raw");
  f.addStubPhotos(names);
  f.open(f.stubOptions());
  f.model->chooseDestination(f.out);
  f.model->setCollisionText("skip");
  // These names match what skip1.raw and skip2.raw would be exported as, so the "skip" collision
  // rule applies to both.
  writeTestFile(f.out / "skip1.jpg", "x");
  writeTestFile(f.out / "skip2.jpg", "x");
  std::vector<int> all(names.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  f.select(all);
  SheetHarness h(f);
  ASSERT_TRUE(h.window);
  h.click("export");
  // Waits for both conditions, because the blocked render and the progress shown by the model need
  // not change at the same moment.
  ASSERT_TRUE(waitUntil([&] { return f.stub->blocked == 1 && f.model->progress() && f.model->progress()->finished() == 13; }));
  settle(30);
  EXPECT_EQ(h.text("progressText"), "Exporting 13 of 40\u2026");
  EXPECT_TRUE(h.shown("progressRow") && h.shown("cancelExport") && h.shown("hide"));
  EXPECT_FALSE(h.shown("close"));
  EXPECT_FALSE(h.enabled("export") || h.enabled("exportOriginals") || h.enabled("exportForm"));
  h.save("export_sheet_running.png");
  QTest::keyClick(h.window.get(), Qt::Key_Escape);
  settle(20);
  EXPECT_FALSE(f.model->isPresented());
  EXPECT_TRUE(f.model->isRunning());  // hiding does not stop it
  // The blocked render ends only when its job is cancelled, so without this call the wait below
  // would run into its limit.
  f.model->cancelExport();
  ASSERT_TRUE(f.waitIdle());
  EXPECT_EQ(*f.model->message(), "Exported 10, skipped 2, 1 failed, 27 cancelled");
}

// An archive on a "NAS" folder whose settings back exports up to `backupRoot`.
std::unique_ptr<ArchiveModel> exportSheetBackupArchive(const fs::path& home, const fs::path& backupRoot) {
  // In-memory defaults keep the settings of one test from reaching another.
  auto archive = std::make_unique<ArchiveModel>(std::make_shared<InMemoryDefaults>());
  fs::create_directories(home / "nas");
  // An empty `backupRoot` creates no folder and is stored as an empty path, which gives an archive
  // with exports backed up in principle but nowhere to put them.
  if (!backupRoot.empty()) fs::create_directories(backupRoot);
  ArchiveSettings s;
  s.enabled = true;
  s.rootPath = (home / "nas").string();
  s.backUpExports = true;
  s.exportBackupRootPath = backupRoot.string();
  archive->setSettings(s);
  return archive;
}

// Runs four jobs in one launch: a copy of originals, an export whose offer is declined, a repeat
// to the same folder, and an export to a new folder whose offer is accepted.
TEST(ExportSheet, BackupOfferAfterAnExportOncePerFolderAndLaunch) {
  ExportFixture f;
  f.addStubPhotos({"a.raw", "b.raw"});
  f.open(f.stubOptions());
  const fs::path backupRoot = f.catalog.home.path() / "Backup Drive";
  // Declared before the harness, so the archive outlives the QML that refers to it.
  auto archive = exportSheetBackupArchive(f.catalog.home.path(), backupRoot);
  f.model->chooseDestination(f.out);
  f.select({0, 1});
  SheetHarness h(f, archive.get());
  ASSERT_TRUE(h.window);
  EXPECT_FALSE(h.shown("backupOffer"));

  // A copy of originals is never offered.
  h.click("exportOriginals");
  ASSERT_TRUE(f.waitIdle());
  settle(30);
  EXPECT_EQ(h.text("messageText"), "Copied 2 originals");
  EXPECT_FALSE(h.shown("backupOffer"));

  h.click("export");
  ASSERT_TRUE(f.waitIdle());
  // Waits for the offer instead of checking once, as it may appear a little after the export has
  // gone idle.
  ASSERT_TRUE(waitUntil([&] { return h.shown("backupOffer"); }));
  EXPECT_EQ(h.text("backupOfferText"), "Back up this export folder to Backup Drive?");
  h.save("export_sheet_backup_offer.png");
  h.click("backupNotNow");
  settle(20);
  EXPECT_FALSE(h.shown("backupOffer"));
  EXPECT_TRUE(archive->offeredBackups().contains(f.out.string()));
  EXPECT_TRUE(archive->stage().is(ArchiveStage::Case::idle)) << "Not Now backs nothing up";

  // The same folder again in this launch: no second offer.
  h.click("export");
  ASSERT_TRUE(f.waitIdle());
  settle(30);
  // The first run's files are already in the folder, so only the start of the result line is
  // compared, not its counts.
  EXPECT_TRUE(h.text("messageText").startsWith("Exported"));
  EXPECT_FALSE(h.shown("backupOffer"));

  // Another folder is offered, and Back Up copies it beside the others on the backup drive.
  const fs::path second = f.catalog.home.path() / "second export";
  f.model->chooseDestination(second);
  h.click("export");
  ASSERT_TRUE(f.waitIdle());
  ASSERT_TRUE(waitUntil([&] { return h.shown("backupOffer"); }));
  h.click("backupStart");
  // The backup runs after the click returns; its summary and files are checked once the stage says
  // finished.
  ASSERT_TRUE(waitUntil([&] { return archive->stage().is(ArchiveStage::Case::finished); }));
  EXPECT_EQ(archive->summary()->headline, "Export folder backed up and verified.");
  EXPECT_TRUE(fs::exists(backupRoot / "second export" / "a.jpg"));
  EXPECT_FALSE(h.shown("backupOffer"));
}

TEST(ExportSheet, NoBackupOfferWithoutABackupFolder) {
  ExportFixture f;
  f.addStubPhotos({"a.raw"});
  f.open(f.stubOptions());
  auto archive = exportSheetBackupArchive(f.catalog.home.path(), {});
  // With no folder to take a name from, a general wording is used.
  EXPECT_EQ(archive->exportBackupName(), "your backup");
  f.model->chooseDestination(f.out);
  f.select({0});
  SheetHarness h(f, archive.get());
  ASSERT_TRUE(h.window);
  h.click("export");
  ASSERT_TRUE(f.waitIdle());
  // Gives an offer time to appear, so that its absence below means something.
  settle(30);
  EXPECT_EQ(h.text("messageText"), "Exported 1");
  EXPECT_FALSE(h.shown("backupOffer"));
}

}  // namespace
}  // namespace zelto
