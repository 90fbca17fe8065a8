// The import window's real QML over the real models, offscreen: each
// phase from a scan of a card-shaped folder to the finished import.
#include <QQmlContext>
#include <gtest/gtest.h>

#include "app/ingest/card_import_model.h"
#include "app/ingest/card_monitor.h"
#include "app/ingest/card_thumbnail_provider.h"
#include "app/ingest/event_workflow.h"
#include "app/ingest/testing/card_fixture.h"
#include "app/library/library_model_test_support.h"
#include "app/library/qml_view_host.h"
#include "ingest/testing/recorded_mount_table.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing::CardFixture;
using testing_support::LibraryFixture;
using testing_support::QmlViewHost;
using testing_support::settle;
using testing_support::waitUntil;

class ImportWindowUI : public ::testing::Test {
 protected:
  ImportWindowUI() {
    EventWorkflowSettings s;
    s.enabled = true;
    s.importRoot = (lib.home.path() / "Pictures/Zelto").string();
    s.minimumEventPhotos = 1;
    workflow.setSettings(s);
    model.attach(lib.model.get(), &workflow, &monitor);
    host.engine.addImageProvider("cardthumbs", new CardThumbnailProvider(&model));
    QQmlContext* root = host.engine.rootContext();
    root->setContextProperty("cardImport", &model);
    root->setContextProperty("cardMonitor", &monitor);
    root->setContextProperty("eventWorkflow", &workflow);
    host.show(QUrl("qrc:/zelto/ingest/qml/ImportWindow.qml"), {780, 700});
  }
  QObject* find(const char* name) {
    // Screens the phase switch replaced are deleted later; never find those.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return host.find(name);
  }
  QString text(const char* name) { return find(name)->property("text").toString(); }
  void saveImage(const char* name) { host.saveImage(name, 80); }

  LibraryFixture lib{0};
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow{defaults};
  // A table of the test's own: a card mounted on the machine running it is
  // never offered here.
  RecordedMountTable mounts = [] {
    RecordedMountTable t;
    t.set({{mountLine(1, "8:1", "/", "ext4", "/dev/sda1"), false}});
    return t;
  }();
  CardMonitor monitor{std::make_shared<SystemVolumeProvider>(mounts.factory())};
  CardImportModel model{defaults, lib.data};
  QmlViewHost host{"qrc:/zelto/ingest"};
};

TEST_F(ImportWindowUI, ShowsEachPhaseFromTheSourceStepToTheResult) {
  EXPECT_EQ(text("headerTitle"), "Import");
  EXPECT_EQ(text("headerSubtitle"), "Choose a card or folder to import from");
  EXPECT_FALSE(find("scanError")->property("visible").toBool());
  saveImage("import-window-source.png");

  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  card.addPhoto("2026:10:10 09:00:00", "", true);
  card.addPhoto("2026:10:10 09:30:00");
  card.addPhoto("2026:10:12 14:00:00");
  card.addPhoto("2026:10:13 18:00:00");
  model.openFolder(QUrl::fromLocalFile(QString::fromStdString(card.root().string())));
  EXPECT_EQ(monitor.openCardKey(), "manual") << "a folder chosen by hand holds the prompt";
  ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "ready"; })) << model.scanErrorText().toStdString();
  settle(100);
  EXPECT_EQ(text("headerTitle"), "EOS_DIGITAL");
  EXPECT_TRUE(text("headerSubtitle").startsWith("Canon EOS 30D · 4 photos (")) << text("headerSubtitle").toStdString();
  EXPECT_EQ(find("eventRows")->property("count").toInt(), 3);
  EXPECT_EQ(text("importButton"), "Import 4 Photos in 3 Events");
  EXPECT_TRUE(find("importButton")->property("enabled").toBool());
  EXPECT_EQ(text("newCount"), "\u2605 4 new");
  waitUntil([&] { return model.thumbnails().size() >= 4; });
  saveImage("import-window-events.png");

  // Leaving out an event and merging two others goes through the model.
  model.setEventIncluded(false, 2);
  model.mergeWithNext(0);
  settle(50);
  EXPECT_EQ(find("eventRows")->property("count").toInt(), 2);
  EXPECT_EQ(text("importButton"), "Import 3 Photos");

  QMetaObject::invokeMethod(find("importButton"), "clicked");
  ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "finished"; }));
  settle(100);
  EXPECT_EQ(text("headline"), "\u2714 Imported 3 photos");
  EXPECT_EQ(find("resultJobs")->property("count").toInt(), 1);
  EXPECT_FALSE(find("ejectCard")->property("visible").toBool()) << "a folder without a card has no eject button";
  EXPECT_TRUE(find("showInLibrary")->property("enabled").toBool());
  saveImage("import-window-finished.png");

  // Closing the window ends the prompt.
  host.window->hide();
  settle(20);
  EXPECT_EQ(monitor.openCardKey(), "");
}

TEST_F(ImportWindowUI, ACardWithoutPhotosReturnsToTheSourceStepWithTheReason) {
  fs::create_directories(lib.home.path() / "BLANK/DCIM");
  model.openFolder(QUrl::fromLocalFile(QString::fromStdString((lib.home.path() / "BLANK").string())));
  ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "idle"; }));
  settle(50);
  EXPECT_TRUE(find("scanError")->property("visible").toBool());
  EXPECT_EQ(text("scanError"), "\u26A0 No RAW photos were found on BLANK.");
  EXPECT_EQ(text("headerTitle"), "BLANK");
}

}  // namespace
}  // namespace zelto
