// The archive views over the real QML, the real archive and library models,
// a temporary catalog and a local folder standing for the NAS. The process
// enters a private mount namespace first (when the machine allows it), so
// one test can drop a real volume in the middle of a run. Screenshots go to
// the artefacts folder.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/archive/archive_group_files.h"
#include "app/archive/archive_model.h"
#include "app/archive/archive_sheet_model.h"
#include "app/archive/archive_status_model.h"
#include "app/controls/testing/fit_check.h"
#include "app/library/library_model_test_support.h"
#include "app/library/url_catcher.h"
#include "archive/testing/archive_fixtures.h"
#include "archive/testing/private_volumes.h"
#include "catalog/catalog_store.h"
#include "tests/support/test_mount.h"

namespace zelto {

bool privateVolumes = false;  // set by main

namespace {

namespace fs = std::filesystem;
using testing_support::LibraryFixture;
using testing_support::UrlCatcher;
using testing_support::settle;
using testing_support::waitUntil;

struct Views {
  explicit Views(int photos = 6) : lib(photos) {
    defaults = std::make_shared<JsonFileDefaults>(lib.home.path() / "defaults.json");
    archive = std::make_unique<ArchiveModel>(defaults);
    archive->attach(lib.model.get());
    sheet = std::make_unique<ArchiveSheetModel>(*archive);
    status = std::make_unique<ArchiveStatusModel>(*archive, *lib.model);
    setRoot(lib.home.path() / "nas" / "Photos");
    QQmlContext* c = engine.rootContext();
    c->setContextProperty("archiveModel", archive.get());
    c->setContextProperty("archiveSheet", sheet.get());
    c->setContextProperty("archiveStatus", status.get());
    c->setContextProperty("library", lib.model.get());
    engine.loadData(R"(import QtQuick
import QtQuick.Controls
ApplicationWindow { width: 760; height: 680; visible: true
  Loader { anchors.fill: parent; source: "qrc:/zelto/archive/qml/ArchiveSettingsPane.qml"; visible: false; objectName: "paneSlot" }
  Loader { anchors.bottom: parent.bottom; anchors.bottomMargin: 14; anchors.horizontalCenter: parent.horizontalCenter
           source: "qrc:/zelto/archive/qml/ArchiveToasts.qml" }
  Loader { source: "qrc:/zelto/archive/qml/ArchiveSheet.qml" }
  Loader { source: "qrc:/zelto/archive/qml/OfflineAlert.qml" } })");
    window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
  }

  void setRoot(const fs::path& root) {
    fs::create_directories(root);
    ArchiveSettings s = archive->settings();
    s.enabled = true;
    s.rootPath = root.string();
    archive->setSettings(s);
  }
  /// The item named `name`, a shown one first (a reloaded view's old items
  /// live on until the event loop deletes them).
  QObject* item(const char* name) {
    const QList<QObject*> found = window->findChildren<QObject*>(name);
    for (QObject* o : found) {
      if (auto* i = qobject_cast<QQuickItem*>(o); i && i->isVisible()) return o;
    }
    if (!found.isEmpty()) return found.first();
    return itemIn(window->contentItem(), name);  // a repeater's rows have no object parent
  }
  static QQuickItem* itemIn(QQuickItem* parent, const char* name, bool shownOnly = false) {
    for (QQuickItem* child : parent->childItems()) {
      if (child->objectName() == name && (!shownOnly || child->isVisible())) return child;
      if (QQuickItem* found = itemIn(child, name, shownOnly)) return found;
    }
    return nullptr;
  }
  QVariant prop(const char* name, const char* property) {
    QObject* o = item(name);
    return o ? o->property(property) : QVariant();
  }
  QString text(const char* name) { return prop(name, "text").toString(); }
  bool shown(const char* name) { return prop(name, "visible").toBool(); }
  void click(const char* name) {
    QObject* o = item(name);
    ASSERT_TRUE(o) << name;
    QMetaObject::invokeMethod(o, "clicked");
  }
  void key(Qt::Key k) { QTest::keyClick(window, k); }
  void tap(QQuickItem* target) {
    ASSERT_TRUE(target);
    QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(QPointF(8, target->height() / 2)).toPoint());
  }
  bool stageIs(const char* stage) {
    return waitUntil([&] { return archive->stageName() == stage; });
  }
  void save(const char* file) {
    settle(150);
    fs::create_directories(ZELTO_ARTEFACTS_DIR);
    window->grabWindow().save(QString::fromStdString((fs::path(ZELTO_ARTEFACTS_DIR) / file).string()));
  }
  /// A folder of `count` originals of `size` bytes, not in the catalog.
  fs::path eventFolder(const std::string& name, int count, std::int64_t size) {
    fs::path folder = lib.home.path() / "Pictures" / name;
    for (int i = 0; i < count; ++i) writeSizedFile(folder / ("IMG_" + std::to_string(i + 1) + ".CR3"), size, i + 1);
    return folder;
  }

  /// The name in row `row` of the file list of result group `group` of item `item`.
  QString groupFile(int item, int group, int row) {
    std::unique_ptr<QObject> files(sheet->groupFiles(item, group));
    auto* m = qobject_cast<QAbstractItemModel*>(files.get());
    return m->data(m->index(row, 0), ArchiveGroupFiles::nameRole).toString();
  }

  LibraryFixture lib;
  std::shared_ptr<JsonFileDefaults> defaults;
  std::unique_ptr<ArchiveModel> archive;
  std::unique_ptr<ArchiveSheetModel> sheet;
  std::unique_ptr<ArchiveStatusModel> status;
  QQmlApplicationEngine engine;
  QQuickWindow* window = nullptr;
};

TEST(ArchiveSheet, AFolderFromReviewThroughRunningToResults) {
  Views v;
  ASSERT_TRUE(v.window);
  fs::path folder = v.eventFolder("2026-10-10 - japan - import", 3, 8'000'000);
  v.archive->beginArchive(QStringList{QString::fromStdString(folder.string())}, false);
  ASSERT_TRUE(v.stageIs("ready"));
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveReview"); }));
  EXPECT_TRUE(v.text("archiveTotal").startsWith("Total 3 files, 24 MB ("));
  EXPECT_EQ(v.text("startButton"), "Start Archive");
  EXPECT_FALSE(v.prop("startButton", "enabled").toBool());
  EXPECT_EQ(v.text("localCaption"), "Choose one to continue.");
  EXPECT_FALSE(v.prop("backupToggle", "enabled").toBool());
  EXPECT_EQ(v.text("backupToggle"), "Also back up the export folder to (set a backup folder in Settings)");
  v.save("archive-sheet-ready.png");

  v.click("moveChoice");
  QMetaObject::invokeMethod(v.item("moveChoice"), "toggled");
  EXPECT_EQ(v.archive->localChoice(), ArchiveLocalChoice::move);
  EXPECT_EQ(v.text("startButton"), "Archive and Move…");
  ASSERT_TRUE(v.prop("startButton", "enabled").toBool());
  v.click("startButton");
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveConfirm"); }));
  EXPECT_EQ(v.prop("archiveConfirm", "title").toString(), "Remove the photos from this computer after they are verified?");
  EXPECT_EQ(v.text("confirmAction"), "Archive and Remove from This Computer");
  EXPECT_TRUE(v.shown("confirmKeep"));
  {  // its three buttons side by side inside the dialog
    QObject* confirm = v.item("archiveConfirm");
    ASSERT_TRUE(waitUntil([&] { return confirm->property("opened").toBool(); }));
    std::set<QString> faults;
    fit::inspectPopup(v.window, confirm, "archive confirmation", faults);
    EXPECT_TRUE(faults.empty()) << fit::joined(faults);
    v.save("archive-confirm-move.png");
  }
  v.click("confirmKeep");  // keep, then start
  EXPECT_EQ(v.archive->localChoice(), ArchiveLocalChoice::keep);
  v.archive->pause();      // hold the copy to look at it
  ASSERT_TRUE(v.stageIs("running"));
  EXPECT_FALSE(v.archive->confirmDelete());
  EXPECT_EQ(v.text("pauseButton"), "Resume");
  v.save("archive-sheet-running.png");

  v.click("hideButton");   // the run goes on in the background
  EXPECT_FALSE(v.archive->isPresented());
  EXPECT_EQ(v.archive->stageName(), "running");
  v.archive->setPresented(true);
  v.click("pauseButton");  // Resume
  ASSERT_TRUE(v.stageIs("finished"));
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveFinished"); }));
  EXPECT_EQ(v.text("headline"), "Archived and verified.");
  QVariantMap done = v.sheet->finished();
  QVariantMap item = done["items"].toList().value(0).toMap();
  EXPECT_EQ(item["reportLines"].toList().size(), 1);
  QVariantMap group = item["groups"].toList().value(0).toMap();
  EXPECT_EQ(group["title"].toString(), "Copied to the NAS, still on this computer");
  EXPECT_EQ(group["countText"].toString(), "3 files, 24 MB");
  EXPECT_TRUE(group["open"].toBool());  // 3 files: open
  EXPECT_EQ(v.groupFile(0, 0, 0), "IMG_1.CR3");
  v.save("archive-sheet-finished.png");
  // Every original is still here and copied.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(fs::exists(folder / ("IMG_" + std::to_string(i) + ".CR3")));
    EXPECT_TRUE(fs::exists(v.lib.home.path() / "nas" / "Photos" / "2026" / folder.filename() /
                           ("IMG_" + std::to_string(i) + ".CR3")));
  }

  // The finished toast while the sheet is closed; View opens it again.
  v.archive->setPresented(false);
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveToasts"); }));
  EXPECT_EQ(v.text("toastText"), "Archived and verified.");
  v.save("archive-toast-finished.png");
  v.click("toastView");
  EXPECT_TRUE(v.archive->isPresented());
  EXPECT_FALSE(v.archive->showFinishedToast());
  v.click("doneButton");
  EXPECT_EQ(v.archive->stageName(), "idle");
  EXPECT_FALSE(v.archive->isPresented());
}

TEST(ArchiveSheet, ManyFilesStartClosed) {
  Views v;
  fs::path folder = v.eventFolder("2026-10-11 - big - import", 13, 100);
  v.archive->beginArchive(QStringList{QString::fromStdString(folder.string())}, false);
  ASSERT_TRUE(v.stageIs("ready"));
  v.archive->setLocalChoice(ArchiveLocalChoice::keep);
  v.archive->requestStart();
  ASSERT_TRUE(v.stageIs("finished"));
  QVariantMap group = v.sheet->finished()["items"].toList().value(0).toMap()["groups"].toList().value(0).toMap();
  EXPECT_EQ(group["fileCount"].toInt(), 13);
  EXPECT_FALSE(group["open"].toBool());
  // Numeric order, as the file manager shows them.
  EXPECT_EQ(v.groupFile(0, 0, 1), "IMG_2.CR3");
  EXPECT_EQ(v.groupFile(0, 0, 12), "IMG_13.CR3");

  // The sheet shows the group closed; its header opens it on the rows.
  v.archive->setPresented(true);
  QQuickItem* header = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    header = Views::itemIn(v.window->contentItem(), "groupHeader", true);
    return v.shown("archiveFinished") && header;
  }));
  settle(100);
  ASSERT_TRUE(header);
  QQuickItem* list = Views::itemIn(header->parentItem(), "groupFiles");
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->isVisible());
  v.tap(header);
  ASSERT_TRUE(waitUntil([&] { return list->isVisible() && list->property("count").toInt() == 13; }));
  QQuickItem* second = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, second), Q_ARG(int, 1));
    return second != nullptr;
  }));
  EXPECT_EQ(second->property("text").toString(), "IMG_2.CR3");  // the name, then its note and size
  EXPECT_EQ(second->childItems().value(0)->property("text").toString(), "100 bytes");
  v.save("archive-sheet-group-open.png");
  v.tap(header);
  EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }));
}

// The results offer "Show in File Manager" for each folder written while
// that folder is there. It is looked at when the run ends, off the GUI
// thread: once the share under the archive root stops answering (bindfs
// stopped with SIGSTOP), reading the results waits on nothing.
TEST(ArchiveSheet, TheResultsNeverWaitOnAShareThatStoppedAnswering) {
  Views v;
  const fs::path share = v.lib.home.path() / "share";
  fs::create_directories(v.lib.home.path() / "share-real");
  auto volume = FuseMount::bindfs(v.lib.home.path() / "share-real", share, "entry_timeout=0,attr_timeout=0");
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  v.setRoot(share / "Photos");
  const fs::path folder = v.eventFolder("2026-10-13 - share - import", 2, 100);
  v.archive->beginArchive(QStringList{QString::fromStdString(folder.string())}, false);
  ASSERT_TRUE(v.stageIs("ready"));
  v.archive->setLocalChoice(ArchiveLocalChoice::keep);
  v.archive->requestStart();
  ASSERT_TRUE(v.stageIs("finished"));
  const auto written = [&] {
    return v.sheet->finished()["items"].toList().value(0).toMap()["destinations"].toList().value(0).toMap();
  };
  const QString path = QString::fromStdString((share / "Photos" / "2026" / folder.filename()).string());
  EXPECT_EQ(written()["path"].toString(), path);
  v.archive->setPresented(true);
  const auto offered = [&] { return v.prop("revealDestination", "enabled").toBool(); };
  ASSERT_TRUE(waitUntil(offered)) << "the sheet offers to show the folder written";

  volume->stopServer();
  std::atomic<bool> returned{false}, released{false};
  std::thread watchdog([&] {
    if (testing_support::pollUntil([&] { return returned.load(); })) return;
    released = true;
    volume->continueServer();  // lets a read that waits on the share return
  });
  const QVariantMap row = written();
  v.sheet->finishedChanged();  // the sheet builds its results again
  settle(50);
  returned = true;
  watchdog.join();
  EXPECT_FALSE(released) << "reading the results waited on the stopped share";
  EXPECT_EQ(row["path"].toString(), path);
  EXPECT_TRUE(offered()) << "as the folder was found when the run ended";
}

// A result's long archive path breaks between its folders' names, never inside one.
TEST(ArchiveSheet, AResultPathBreaksBetweenFolderNames) {
  Views v;
  const std::string name = "2026-10-14 - the-long-walk-along-the-coast-from-lisbon-up-to-porto-and-back-again - import";
  fs::path folder = v.eventFolder(name, 1, 100);
  v.archive->beginArchive(QStringList{QString::fromStdString(folder.string())}, false);
  ASSERT_TRUE(v.stageIs("ready"));
  v.archive->setLocalChoice(ArchiveLocalChoice::keep);
  v.archive->requestStart();
  ASSERT_TRUE(v.stageIs("finished"));
  v.archive->setPresented(true);
  QQuickItem* path = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (path = Views::itemIn(v.window->contentItem(), "destinationPath", true)); }));
  settle(100);
  const QString text = path->property("text").toString();
  ASSERT_GT(path->property("lineCount").toInt(), 1) << "the path is wider than its line here";
  qreal lineTop = -1;
  for (int i = 0; i < text.size(); ++i) {
    QRectF at;
    QMetaObject::invokeMethod(path, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, i));
    if (lineTop >= 0 && at.top() > lineTop + 1 && i > 0) {
      EXPECT_TRUE(QString("/- ").contains(text[i - 1])) << "a line starts inside a name: …" << text.mid(i - 8, 16).toStdString();
    }
    lineTop = at.top();
  }
  v.save("archive-sheet-long-path.png");
}

TEST(ArchiveSheet, CollectionReviewChoicesAndTotals) {
  Views v;
  CatalogStore& store = *v.lib.model->store();
  CollectionID trip = store.createCollection("Trip");
  CollectionID other = store.createCollection("Other");
  store.addToCollection({v.lib.id(0), v.lib.id(1), v.lib.id(2)}, trip);
  store.addToCollection({v.lib.id(1)}, other);
  store.setFlag(Flag::reject, {v.lib.id(2)});
  v.archive->beginCollectionArchive(static_cast<qint64>(trip.rawValue));
  ASSERT_TRUE(v.stageIs("ready"));
  ASSERT_EQ(v.sheet->reviewKind(), "collection");
  QVariantMap r = v.sheet->review();
  QVariantList rows = r["countRows"].toList();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap()["label"].toString(), "photo only in this collection");
  EXPECT_EQ(rows[1].toMap()["label"].toString(),
            "also in another collection: copied to the NAS and always kept on this computer");
  EXPECT_EQ(r["rejectedTitle"].toString(), "1 rejected photo");
  EXPECT_TRUE(r["total"].toString().startsWith("Total 2 photos, "));
  EXPECT_TRUE(v.shown("rejectedSection"));
  v.archive->setLocalChoice(ArchiveLocalChoice::keep);
  EXPECT_FALSE(v.prop("startButton", "enabled").toBool());  // the rejected photos wait for a choice
  v.sheet->setRejectedChoice("archive");
  EXPECT_TRUE(v.sheet->review()["total"].toString().startsWith("Total 3 photos, "));
  EXPECT_TRUE(v.prop("startButton", "enabled").toBool());
  v.save("archive-sheet-collection.png");
  v.sheet->setRejectedChoice("delete");
  v.click("startButton");
  EXPECT_TRUE(v.shown("archiveConfirm"));
  EXPECT_EQ(v.prop("archiveConfirm", "title").toString(), "Move the rejected photos to the Trash?");
  EXPECT_FALSE(v.shown("confirmKeep"));
}

TEST(ArchiveSheet, ReviewOfThreeFolders) {
  Views v;
  fs::path a = v.eventFolder("2026-10-01 - city - import", 2, 1000);
  fs::path b = v.eventFolder("2026-10-02 - coast - import", 1, 1000);
  fs::create_symlink(b / "IMG_1.CR3", b / "IMG_9.CR3");  // a link is left out
  fs::path c = v.eventFolder("2026-10-03 - hills - import", 3, 1000);
  fs::path there = v.lib.home.path() / "nas" / "Photos" / "2026" / c.filename();
  fs::create_directories(there);
  fs::copy_file(c / "IMG_1.CR3", there / "IMG_1.CR3");
  v.archive->beginArchive(QStringList{QString::fromStdString(a.string()), QString::fromStdString(b.string()),
                                      QString::fromStdString(c.string())},
                          false);
  ASSERT_TRUE(v.stageIs("ready"));
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveReview"); }));
  const QVariantList items = v.sheet->review()["items"].toList();
  struct Row {
    const char* name;
    const char* counts;
    const char* issues;  // the orange line, or ""
  };
  const Row rows[] = {
      {"2026-10-01 - city - import", "2 files, 2 kB", ""},
      {"2026-10-02 - coast - import", "1 files, 1 kB",
       "1 item will be skipped (unreadable, links or names the NAS cannot hold)."},
      {"2026-10-03 - hills - import", "3 files, 3 kB, 1 already in the archive", ""},
  };
  ASSERT_EQ(items.size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].name);
    const QVariantMap m = items[i].toMap();
    EXPECT_EQ(m["name"].toString(), rows[i].name);
    EXPECT_EQ(m["counts"].toString(), rows[i].counts);
    EXPECT_EQ(m["destination"].toString().toStdString(),
              "To " + (v.lib.home.path() / "nas" / "Photos" / "2026" / rows[i].name).string());
    EXPECT_EQ(m["issues"].toString(), rows[i].issues);
  }
  EXPECT_TRUE(v.text("archiveTotal").startsWith("Total 6 files, 6 kB (")) << v.text("archiveTotal").toStdString();
  EXPECT_TRUE(v.shown("itemIssues"));
  EXPECT_EQ(v.prop("itemIssues", "color").value<QColor>(), QColor("#e08a00"));
  EXPECT_FALSE(v.shown("lacksSpace"));
  // Skipped items are reported, not blocking.
  v.archive->setLocalChoice(ArchiveLocalChoice::keep);
  EXPECT_TRUE(v.prop("startButton", "enabled").toBool());
}

TEST(ArchiveSheet, ReviewOfACollectionWithEveryKindOfPhoto) {
  Views v(8);  // photos 0-3 in folder a, 4-7 in folder b
  CatalogStore& store = *v.lib.model->store();
  ArchiveLocation moved;
  moved.folderPath = v.lib.photoPath(4).parent_path().string();
  moved.originalPath = moved.folderPath;
  moved.archivePath = (v.lib.home.path() / "nas" / "Photos" / "b").string();
  moved.volumeRoot = (v.lib.home.path() / "nas").string();
  ASSERT_EQ(store.moveFolderToArchive(moved.folderPath, moved.archivePath, moved), 4);
  fs::remove(v.lib.photoPath(3));
  CollectionID trip = store.createCollection("Trip");
  CollectionID other = store.createCollection("Other");
  store.addToCollection({v.lib.id(0), v.lib.id(1), v.lib.id(2), v.lib.id(3), v.lib.id(4)}, trip);
  store.addToCollection({v.lib.id(1)}, other);
  store.setFlag(Flag::reject, {v.lib.id(2)});
  v.archive->beginCollectionArchive(static_cast<qint64>(trip.rawValue));
  ASSERT_TRUE(v.stageIs("ready"));
  ASSERT_EQ(v.sheet->reviewKind(), "collection");
  const QVariantMap r = v.sheet->review();
  struct Row {
    const char* label;
    bool orange;
  };
  const Row expected[] = {
      {"photo only in this collection", false},
      {"also in another collection: copied to the NAS and always kept on this computer", false},
      {"already on an archive volume: nothing to do", false},
      {"missing or offline: cannot be archived now", true},
  };
  const QVariantList rows = r["countRows"].toList();
  ASSERT_EQ(rows.size(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(rows[i].toMap()["count"].toString(), "1");
    EXPECT_EQ(rows[i].toMap()["label"].toString(), expected[i].label);
    EXPECT_EQ(rows[i].toMap()["orange"].toBool(), expected[i].orange);
  }
  EXPECT_EQ(r["rejectedTitle"].toString(), "1 rejected photo");
  EXPECT_TRUE(r["total"].toString().startsWith("Total 2 photos, 10 bytes (")) << r["total"].toString().toStdString();
  EXPECT_TRUE(r["exportMissing"].toString().startsWith("No export folder named "));
  // The unavailable photo does not block Start; the missing rejected choice does.
  v.archive->setLocalChoice(ArchiveLocalChoice::keep);
  EXPECT_FALSE(v.prop("startButton", "enabled").toBool());
  v.sheet->setRejectedChoice("leave");
  EXPECT_TRUE(v.prop("startButton", "enabled").toBool());
  v.save("archive-sheet-collection-kinds.png");
}

TEST(ArchiveSheet, SkippingTheConfirmationNeverSkipsTheChecks) {
  Views v;
  ArchiveSettings s = v.archive->settings();
  s.deleteLocalWithoutAsking = true;
  v.archive->setSettings(s);
  fs::path folder = v.eventFolder("2026-10-13 - dunes - import", 3, 1000);
  fs::path there = v.lib.home.path() / "nas" / "Photos" / "2026" / folder.filename();
  writeSizedFile(there / "IMG_1.CR3", 1000, 99);  // on the NAS with other content
  fs::create_symlink(folder / "IMG_2.CR3", folder / "IMG_4.CR3");  // a link is left out
  v.archive->beginArchive(QStringList{QString::fromStdString(folder.string())}, false);
  ASSERT_TRUE(v.stageIs("ready"));
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveReview"); }));
  QMetaObject::invokeMethod(v.item("moveChoice"), "toggled");
  ASSERT_EQ(v.archive->localChoice(), ArchiveLocalChoice::move);
  const auto local = treeDigests(folder);
  QSignalSpy asked(v.archive.get(), &ArchiveModel::confirmDeleteChanged);
  v.click("startButton");
  ASSERT_TRUE(v.stageIs("finished"));
  EXPECT_EQ(asked.count(), 0);  // no dialog
  EXPECT_EQ(treeDigests(folder), local);  // nothing removed
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveFinished"); }));
  EXPECT_EQ(v.text("headline"), "Finished with items that need attention.");
  const QVariantMap done = v.sheet->finished();
  EXPECT_TRUE(done["items"].toList().value(0).toMap()["notes"].toList().contains(
      "Not everything could be archived, so nothing was removed from this computer."));
  ASSERT_EQ(done["conflicts"].toList().size(), 1);
  EXPECT_TRUE(done["conflicts"].toList()[0].toString().contains("IMG_1.CR3"));
  ASSERT_EQ(done["problems"].toList().size(), 1);
  EXPECT_TRUE(done["problems"].toList()[0].toString().contains("IMG_4.CR3"));
  EXPECT_TRUE(v.shown("conflictsHeading"));
  EXPECT_TRUE(v.shown("problemsHeading"));
  // The two files it did copy are listed as still here.
  const QVariantList groups = done["items"].toList().value(0).toMap()["groups"].toList();
  ASSERT_EQ(groups.size(), 1);
  EXPECT_EQ(groups[0].toMap()["title"].toString(), "Copied to the NAS, still on this computer");
  EXPECT_EQ(groups[0].toMap()["countText"].toString(), "2 files, 2 kB");
  EXPECT_TRUE(v.shown("groupHeader"));
  v.save("archive-sheet-finished-issues.png");
}

// Archive and Remove empties the folder in view: the library follows its
// photos to the archive folder that now holds them.
TEST(ArchiveSheet, RemovingTheFolderInViewShowsItsPhotosInTheArchive) {
  Views v;
  LibraryModel& library = *v.lib.model;
  const fs::path folder = v.lib.photos / "b";
  library.setScope(LibraryScope::folder(folder.string()));
  ASSERT_TRUE(waitUntil([&] { return library.ids().size() == 3u; }));
  v.archive->beginArchive(QStringList{QString::fromStdString(folder.string())}, false);
  ASSERT_TRUE(v.stageIs("ready"));
  const fs::path there = v.archive->preview()->items.at(0).destination;
  v.archive->setLocalChoice(ArchiveLocalChoice::move);
  v.archive->start();
  ASSERT_TRUE(v.stageIs("finished"));
  ASSERT_EQ(v.archive->summary()->headline, "Archived and verified.");
  ASSERT_FALSE(fs::exists(v.lib.photoPath(4))) << "the local originals are gone";
  EXPECT_TRUE(waitUntil([&] { return library.scope() == LibraryScope::folder(there.string()); }))
      << library.scope().path;
  EXPECT_TRUE(waitUntil([&] { return library.ids().size() == 3u; })) << "the folder's photos, now in the archive";
}

TEST(ArchiveSheet, Keys) {
  Views v;
  fs::path folder = v.eventFolder("2026-10-14 - fog - import", 2, 4 << 20);
  const QStringList paths{QString::fromStdString(folder.string())};
  v.archive->beginArchive(paths, false);
  ASSERT_TRUE(v.stageIs("ready"));
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveReview"); }));
  v.key(Qt::Key_Escape);  // Cancel
  EXPECT_FALSE(v.archive->isPresented());
  EXPECT_EQ(v.archive->stageName(), "idle");

  v.archive->beginArchive(paths, false);
  ASSERT_TRUE(v.stageIs("ready"));
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveReview"); }));
  v.key(Qt::Key_Return);  // the start button is disabled: nothing happens
  EXPECT_EQ(v.archive->stageName(), "ready");
  QMetaObject::invokeMethod(v.item("keepChoice"), "toggled");
  v.key(Qt::Key_Return);  // Start Archive
  v.archive->pause();
  ASSERT_TRUE(v.stageIs("running"));
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveRunning"); }));
  v.key(Qt::Key_Escape);  // Hide
  EXPECT_FALSE(v.archive->isPresented());
  EXPECT_EQ(v.archive->stageName(), "running");
  v.archive->setPresented(true);
  v.archive->resume();
  ASSERT_TRUE(v.stageIs("finished"));
  ASSERT_TRUE(waitUntil([&] { return v.shown("archiveFinished"); }));
  v.key(Qt::Key_Return);  // Done
  EXPECT_FALSE(v.archive->isPresented());
  EXPECT_EQ(v.archive->stageName(), "idle");
}

TEST(ArchiveSheet, PausedWhenTheVolumeGoesNothingIsLostAndResumeFinishes) {
  if (!privateVolumes) GTEST_SKIP() << "user and mount namespaces are not available here";
  Views v;
  v.setRoot("/mnt/nas/Photos");
  ArchiveSettings s = v.archive->settings();
  s.parallelism = 1;
  v.archive->setSettings(s);
  fs::path folder = v.eventFolder("2026-10-12 - lake - import", 6, 2 << 20);
  const auto before = treeDigests(folder);
  v.archive->beginArchive(QStringList{QString::fromStdString(folder.string())}, false);
  ASSERT_TRUE(v.stageIs("ready"));
  ASSERT_FALSE(v.shown("notConnectedRow"));
  v.archive->setLocalChoice(ArchiveLocalChoice::move);
  v.archive->start();
  v.archive->pause();
  ASSERT_EQ(::umount2("/mnt/nas", MNT_DETACH), 0);
  v.archive->resume();
  ASSERT_TRUE(v.stageIs("paused"));
  ASSERT_TRUE(waitUntil([&] { return v.shown("archivePaused"); }));
  EXPECT_FALSE(v.archive->pausedReason().isEmpty());
  EXPECT_EQ(v.archive->statusLine(), v.archive->pausedReason().toStdString() +
                                         " Reconnect it, then choose Resume. Nothing was lost.");
  EXPECT_EQ(treeDigests(folder), before);  // "Nothing was lost."
  v.save("archive-sheet-paused.png");

  ASSERT_TRUE(remountNAS(256 << 20));
  v.click("resumeButton");
  ASSERT_TRUE(v.stageIs("finished"));
  EXPECT_EQ(v.archive->summary()->headline, "Archived and verified.");
  EXPECT_TRUE(fs::exists(fs::path("/mnt/nas/Photos/2026") / folder.filename() / "IMG_6.CR3"));
}

TEST(ArchiveSettingsPane, WritesTheSettingsAndShowsTheRoot) {
  Views v;
  QObject* paneSlot = v.item("paneSlot");
  ASSERT_TRUE(paneSlot);
  paneSlot->setProperty("visible", true);
  v.click("presetImportExport");
  EXPECT_EQ(v.archive->settings().layoutTemplate, "import/{event folder name}");
  EXPECT_EQ(v.archive->settings().exportLayoutTemplate, "export/{export folder name}");
  // Read back from the defaults file.
  ASSERT_TRUE(v.defaults->waitUntilWritten(testing_support::kWaitLimit));
  JsonFileDefaults reread(v.lib.home.path() / "defaults.json");
  EXPECT_EQ(reread.value("archive.settings.v1")->at("layoutTemplate"), "import/{event folder name}");
  // The example lies under the destination chosen.
  const QString chosen = QString::fromStdString(v.archive->settings().rootPath);
  EXPECT_TRUE(v.text("layoutExample").endsWith(chosen + "/import/2026-10-10 - japan - import"))
      << v.text("layoutExample").toStdString();
  v.click("presetByYear");
  EXPECT_EQ(v.archive->settings().layoutTemplate, "{year}/{event folder name}");
  EXPECT_EQ(v.archive->settings().exportLayoutTemplate, "");

  for (auto [given, kept] : std::vector<std::pair<int, int>>{{9, 4}, {0, 1}, {3, 3}}) {
    v.status->setSetting("parallelism", given);
    EXPECT_EQ(v.archive->settings().parallelism, kept);
  }
  EXPECT_EQ(v.text("parallelismLabel"), "Files copied at once: 3");
  EXPECT_EQ(v.prop("parallelism", "to").toInt(), 4);
  v.status->setSetting("parallelism", QString("four"));  // the wrong form changes nothing
  EXPECT_EQ(v.archive->settings().parallelism, 3);

  v.status->setSetting("networkURL", QString("smb://anna:secret@nas.local/photos"));
  EXPECT_EQ(v.archive->settings().networkURL, "smb://anna@nas.local/photos");
  ASSERT_TRUE(v.defaults->waitUntilWritten(testing_support::kWaitLimit));
  std::ifstream file(v.lib.home.path() / "defaults.json");
  std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored.find("secret"), std::string::npos);

  // "Connect" with nothing it can open says so beside the button, until the address changes.
  v.status->setSetting("rootPath", QString());
  v.status->setSetting("networkURL", QString("https://nas.local/"));
  v.status->connectArchive();
  ASSERT_TRUE(waitUntil([&] { return v.shown("connectProblem"); }));
  EXPECT_TRUE(v.text("connectProblem").startsWith("\u201chttps://nas.local/\u201d is not the address of a shared folder"))
      << v.text("connectProblem").toStdString();
  v.status->setSetting("networkURL", QString("smb://nas.local/photos"));
  EXPECT_TRUE(waitUntil([&] { return !v.shown("connectProblem"); }));

  fs::path newRoot = v.lib.home.path() / "other-nas";
  fs::create_directories(newRoot);
  v.status->folderPicked("root", QUrl());  // a cancelled pick
  EXPECT_NE(v.archive->settings().rootPath, newRoot.string());
  v.status->folderPicked("root", QUrl::fromLocalFile(QString::fromStdString(newRoot.string())));
  EXPECT_EQ(v.archive->settings().rootPath, newRoot.string());
  ASSERT_TRUE(waitUntil([&] { return v.shown("rootStatus"); }));
  EXPECT_EQ(v.text("rootStatus"), "Connected");
  EXPECT_TRUE(v.text("layoutExample").endsWith(QString::fromStdString(newRoot.string()) + "/2026/2026-10-10 - japan - import"))
      << v.text("layoutExample").toStdString();
  v.save("archive-settings-pane.png");
}

// The filled part of a switch's track, left of its handle, in `shot`.
QColor switchFill(const QImage& shot, QQuickWindow* window, QQuickItem* sw) {
  auto* indicator = sw->property("indicator").value<QQuickItem*>();
  const QPointF at = indicator->mapToScene(QPointF(5, indicator->height() / 2)) * window->devicePixelRatio();
  return shot.pixelColor(at.toPoint());
}

// "Originals and sidecars" is always archived: its switch cannot be turned
// off, and is drawn on as an enabled switch that is on is, not greyed out.
TEST(ArchiveSettingsPane, TheAlwaysOnSwitchLooksOn) {
  Views v;
  v.item("paneSlot")->setProperty("visible", true);
  ASSERT_TRUE(v.archive->settings().includeExports);
  auto* locked = qobject_cast<QQuickItem*>(v.item("originalsSwitch"));
  auto* on = qobject_cast<QQuickItem*>(v.item("includeExports"));
  ASSERT_TRUE(locked && on);
  EXPECT_FALSE(locked->isEnabled());
  EXPECT_TRUE(locked->property("checked").toBool());
  settle(150);
  const QImage shot = v.window->grabWindow();
  auto fill = [&](QQuickItem* sw) { return switchFill(shot, v.window, sw); };
  const QColor lockedFill = fill(locked), onFill = fill(on);
  EXPECT_LT(std::abs(lockedFill.hslHue() - onFill.hslHue()), 20) << lockedFill.name().toStdString() << " vs "
                                                                 << onFill.name().toStdString();
  EXPECT_GT(lockedFill.hslSaturation(), onFill.hslSaturation() / 2) << lockedFill.name().toStdString() << " vs "
                                                                    << onFill.name().toStdString();
}

// With archiving off its sections are dimmed, and a switch there that is on
// still reads on: its track keeps the colour of on, an off one stays grey.
TEST(ArchiveSettingsPane, AnOnSwitchOfADisabledSectionLooksOn) {
  Views v;
  v.item("paneSlot")->setProperty("visible", true);
  v.status->setSetting("enabled", true);
  ASSERT_TRUE(v.archive->settings().includeExports);
  ASSERT_FALSE(v.archive->settings().deleteLocalWithoutAsking);
  auto* on = qobject_cast<QQuickItem*>(v.item("includeExports"));
  auto* off = qobject_cast<QQuickItem*>(v.item("deleteLocalWithoutAsking"));
  ASSERT_TRUE(on && off);
  ASSERT_TRUE(waitUntil([&] { return on->isEnabled(); }));
  settle(150);
  const QColor highlight = switchFill(v.window->grabWindow(), v.window, on);  // on, and enabled
  v.status->setSetting("enabled", false);
  ASSERT_TRUE(waitUntil([&] { return !on->isEnabled(); }));
  settle(150);
  const QImage shot = v.window->grabWindow();
  const QColor onFill = switchFill(shot, v.window, on), offFill = switchFill(shot, v.window, off);
  EXPECT_LT(std::abs(onFill.hslHue() - highlight.hslHue()), 20) << onFill.name().toStdString() << " vs "
                                                               << highlight.name().toStdString();
  EXPECT_GT(onFill.hslSaturation(), highlight.hslSaturation() / 2) << onFill.name().toStdString();
  EXPECT_LT(offFill.hslSaturation(), highlight.hslSaturation() / 4) << offFill.name().toStdString();
}

TEST(FreeUpSpaceView, RowsAndFreeUpOpensTheSheetWithMove) {
  Views v;
  v.item("paneSlot")->setProperty("visible", true);
  EXPECT_EQ(v.text("freedSoFar"), "Nothing yet");
  EXPECT_EQ(v.text("canBeFreed"), "Nothing");
  ArchiveLocation l;
  l.folderPath = v.lib.photoPath(0).parent_path().string();
  l.originalPath = l.folderPath;
  l.archivePath = (v.lib.home.path() / "nas" / "Photos" / "a").string();
  l.volumeRoot = (v.lib.home.path() / "nas").string();
  l.fileCount = 3;
  l.totalBytes = 3000;
  v.lib.model->store()->recordArchiveCopy(l);
  bool refreshed = false;
  v.lib.model->refreshArchiveState([&] { refreshed = true; });
  ASSERT_TRUE(waitUntil([&] { return refreshed && v.text("canBeFreed") != "Nothing"; }));
  EXPECT_EQ(v.text("canBeFreed"), "3 kB in 1 archived event");
  v.click("freeUp");
  EXPECT_TRUE(v.archive->isPresented());
  EXPECT_EQ(v.archive->localChoice(), ArchiveLocalChoice::move);
  ASSERT_EQ(v.archive->folders().size(), 1u);
  EXPECT_EQ(v.archive->folders()[0].string(), l.folderPath);
}

// The settings window stands over the library window, where the archive
// sheet opens: "Free Up…" there lets the settings window go, so the sheet
// it opened is in front.
TEST(FreeUpSpaceView, FreeUpFromTheSettingsWindowShowsTheSheetInFront) {
  Views v;
  ArchiveLocation l;
  l.folderPath = v.lib.photoPath(0).parent_path().string();
  l.originalPath = l.folderPath;
  l.archivePath = (v.lib.home.path() / "nas" / "Photos" / "a").string();
  l.volumeRoot = (v.lib.home.path() / "nas").string();
  l.fileCount = 3;
  l.totalBytes = 3000;
  v.lib.model->store()->recordArchiveCopy(l);
  bool refreshed = false;
  v.lib.model->refreshArchiveState([&] { refreshed = true; });
  ASSERT_TRUE(waitUntil([&] { return refreshed; }));
  QQmlComponent settings(&v.engine);
  settings.setData(R"(import QtQuick
import QtQuick.Controls
Window { width: 500; height: 300; objectName: "settingsWindow"
  Loader { anchors.fill: parent; source: "qrc:/zelto/archive/qml/FreeUpSpaceView.qml" } })",
                   QUrl());
  std::unique_ptr<QQuickWindow> over(qobject_cast<QQuickWindow*>(settings.create(v.engine.rootContext())));
  ASSERT_TRUE(over) << settings.errorString().toStdString();
  over->setTransientParent(v.window);
  over->show();
  QQuickItem* freeUp = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (freeUp = Views::itemIn(over->contentItem(), "freeUp", true)) != nullptr; }));
  QMetaObject::invokeMethod(freeUp, "clicked");
  EXPECT_TRUE(v.archive->isPresented());
  EXPECT_TRUE(waitUntil([&] { return !over->isVisible(); })) << "the settings window stays over the sheet";
  EXPECT_TRUE(v.window->isVisible());
}

TEST(OfflineAlert, TextsAndConnect) {
  Views v;
  UrlCatcher catcher{"file"};
  v.lib.model->setOfflineNotice(OfflineNotice{"n1", "export", 3, "Photos", "/mnt/photos"});
  ASSERT_TRUE(waitUntil([&] { return v.shown("offlineAlert"); }));
  EXPECT_EQ(v.prop("offlineAlert", "title").toString(), "The original is on \"Photos\"");
  EXPECT_TRUE(v.text("offlineMessage").startsWith("3 of these photos' originals is archived on \"Photos\""));
  v.save("archive-offline-alert.png");
  v.click("offlineConnect");
  EXPECT_FALSE(v.lib.model->offlineNotice());
  ASSERT_TRUE(waitUntil([&] { return !v.shown("offlineAlert"); }));
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile("/mnt/photos"));

  v.lib.model->setOfflineNotice(OfflineNotice{"n2", "edit", 1, std::nullopt, std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return v.shown("offlineAlert"); }));
  EXPECT_EQ(v.prop("offlineAlert", "title").toString(), "The original is on the NAS");
  EXPECT_TRUE(v.text("offlineMessage").startsWith("This photo's original is archived on the NAS"));
  EXPECT_TRUE(v.text("offlineMessage").contains("cannot be edited"));
  QMetaObject::invokeMethod(v.item("offlineAlert"), "reject");
  EXPECT_FALSE(v.lib.model->offlineNotice());
}

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  // Still one thread: the namespace must be entered before anything starts one.
  zelto::privateVolumes = zelto::enterPrivateVolumes(256 << 20, false);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

