// The import window's real QML over the real models, offscreen: each
// phase from a scan of a card-shaped folder to the finished import.
#include <QQmlContext>
#include <fstream>
#include <functional>
#include <QQuickItem>
#include <QWheelEvent>
#include <QTest>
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

// The fixture holds the library, workflow, card monitor and import model that the window binds to,
// so a test can drive either side: click an item found by name, or call the model and read what
// the window then shows.
class ImportWindowUI : public ::testing::Test {
 protected:
  // Settings and attachments come before host.show, and so do the three context properties,
  // because the window's bindings look those names up as soon as the QML is loaded.
  ImportWindowUI() {
    EventWorkflowSettings s;
    s.enabled = true;
    // The import root lies inside the test library's own home folder, so a finished import writes
    // nothing outside it.
    s.importRoot = (lib.home.path() / "Pictures/Zelto").string();
    s.minimumEventPhotos = 1;
    workflow.setSettings(s);
    model.attach(lib.model.get(), &workflow, &monitor);
    // The engine takes ownership of an image provider added to it, so the bare new needs no
    // matching delete. The provider reads from the model, which must therefore outlive the engine.
    host.engine.addImageProvider("cardthumbs", new CardThumbnailProvider(&model));
    QQmlContext* root = host.engine.rootContext();
    root->setContextProperty("cardImport", &model);
    root->setContextProperty("cardMonitor", &monitor);
    root->setContextProperty("eventWorkflow", &workflow);
    host.show(QUrl("qrc:/zelto/ingest/qml/ImportWindow.qml"), {780, 700});
  }
  // Suits objects that the host can find by name. For a delegate of a repeater or list use item(),
  // which walks the visual tree instead.
  QObject* find(const char* name) {
    // Screens the phase switch replaced are deleted later; never find those.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return host.find(name);
  }
  // The result of find() is used unchecked, so the name must belong to an object that exists in
  // the current phase.
  QString text(const char* name) { return find(name)->property("text").toString(); }
  void saveImage(const char* name) { host.saveImage(name, 80); }
  // Items a repeater or a list made have no object parent: walk the items.
  static QQuickItem* itemNamed(QQuickItem* in, const QString& name) {
    // Depth first and parent before children, so the first visible match in child order wins. With
    // several thumbnail cells or name fields that is the one met first. Hidden items are not
    // returned, but their children are still walked.
    if (!in) return nullptr;
    if (in->objectName() == name && in->isVisible()) return in;
    for (QQuickItem* child : in->childItems()) {
      if (QQuickItem* found = itemNamed(child, name)) return found;
    }
    return nullptr;
  }
  // A miss records a test failure and still returns null, so a caller that goes on to use the item
  // asserts on it first.
  QQuickItem* item(const char* name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QQuickItem* found = itemNamed(host.view, name);
    if (!found) ADD_FAILURE() << "no item " << name;
    return found;
  }
  // Gives the middle of an item in scene coordinates, as the simulated mouse events need. Anything
  // that is not a QQuickItem, null included, gives the point (0, 0).
  QPoint centreOf(QObject* o) {
    auto* item = qobject_cast<QQuickItem*>(o);
    return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
  }
  // A card of two shoots on two days, scanned to the ready screen.
  void scanTwoShoots(CardFixture& card) {
    // The first two photos are half an hour apart and the third comes two days later, which makes
    // two events, the first holding two photos.
    card.addPhoto("2026:10:10 09:00:00");
    card.addPhoto("2026:10:10 09:30:00");
    card.addPhoto("2026:10:12 14:00:00");
    model.openFolder(QUrl::fromLocalFile(QString::fromStdString(card.root().string())));
    ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "ready"; })) << model.scanErrorText().toStdString();
    settle(100);
  }

  // Members are built in this order and destroyed in reverse. The host stands last so that the
  // window and its engine go first, while the model, monitor and workflow their bindings point to
  // still exist.
  LibraryFixture lib{0};
  // One store is shared by the workflow and the import model, and being in memory it leaves the
  // user's real settings untouched.
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow{defaults};
  // A table of the test's own: a card mounted on the machine running it is
  // never offered here.
  RecordedMountTable mounts = [] {
    RecordedMountTable t;
    // The table lists nothing but a root file system, so there is no card volume for the monitor
    // to report.
    t.set({{mountLine(1, "8:1", "/", "ext4", "/dev/sda1"), false}});
    return t;
  }();
  CardMonitor monitor{std::make_shared<SystemVolumeProvider>(mounts.factory())};
  CardImportModel model{defaults, lib.data};
  QmlViewHost host{"qrc:/zelto/ingest"};
};

// Walks one import from start to end in a single window, so later steps depend on earlier ones:
// the merge works on the scanned events, and the result counts what the merge left.
TEST_F(ImportWindowUI, ShowsEachPhaseFromTheSourceStepToTheResult) {
  EXPECT_EQ(text("headerTitle"), "Import");
  EXPECT_EQ(text("headerSubtitle"), "Choose a card or folder to import from");
  EXPECT_FALSE(find("scanError")->property("visible").toBool());
  EXPECT_EQ(text("chooseSource"), "\u25AD Choose Card or Folder\u2026") << "the button carries its symbol";
  saveImage("import-window-source.png");

  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  card.addPhoto("2026:10:10 09:00:00", "", true);
  card.addPhoto("2026:10:10 09:30:00");
  card.addPhoto("2026:10:12 14:00:00");
  card.addPhoto("2026:10:13 18:00:00");
  // Two files that are not imported, each with its own name as its content. They must not count
  // among the four photos, but must appear in the left-out line.
  for (const char* other : {"DSC_0100.JPG", "GOPR0001.GPR"}) std::ofstream(card.folder() / other) << other;
  model.openFolder(QUrl::fromLocalFile(QString::fromStdString(card.root().string())));
  // Checked straight after openFolder, without waiting for the scan: the prompt is held from the
  // moment the folder is chosen.
  EXPECT_EQ(monitor.openCardKey(), "manual") << "a folder chosen by hand holds the prompt";
  ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "ready"; })) << model.scanErrorText().toStdString();
  settle(100);
  EXPECT_EQ(text("headerTitle"), "EOS_DIGITAL");
  EXPECT_TRUE(text("headerSubtitle").startsWith("Canon EOS 30D · 4 photos (")) << text("headerSubtitle").toStdString();
  // Four photos fall on three days, two on the 10th and one each on the 12th and 13th, hence three
  // rows.
  EXPECT_EQ(find("eventRows")->property("count").toInt(), 3);
  EXPECT_EQ(text("importButton"), "Import 4 Photos in 3 Events");
  EXPECT_TRUE(find("importButton")->property("enabled").toBool());
  EXPECT_EQ(text("newCount"), "\u2605 4 new");
  // What is left out, and on request the names.
  EXPECT_EQ(text("leftOutCount"), "1 GPR file and 1 JPEG file are not imported");
  EXPECT_EQ(find("leftOutFiles")->property("count").toInt(), 0);
  // Emits the toggle's clicked signal directly, so the test does not depend on where the button
  // lies or whether it is scrolled into view.
  QMetaObject::invokeMethod(find("leftOutToggle"), "clicked");
  settle(30);
  EXPECT_EQ(find("leftOutFiles")->property("count").toInt(), 2);
  // The wait serves the picture saved next. Its result is not asserted, so slow thumbnails do not
  // fail the test.
  waitUntil([&] { return model.thumbnails().size() >= 4; });
  saveImage("import-window-events.png");

  // Leaving out an event and merging two others goes through the model.
  model.setEventIncluded(false, 2);
  // The event at index 2 is left out before the merge, since merging the first two would move it
  // to index 1. What remains is 2 + 1 = 3 photos in one included event, and the excluded event
  // keeps its row, so two rows stay.
  model.mergeWithNext(0);
  settle(50);
  EXPECT_EQ(find("eventRows")->property("count").toInt(), 2);
  // With a single event left to import, the button drops the "in 3 Events" part.
  EXPECT_EQ(text("importButton"), "Import 3 Photos");

  QMetaObject::invokeMethod(find("importButton"), "clicked");
  ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "finished"; }));
  settle(100);
  EXPECT_EQ(text("headline"), "\u2714 Imported 3 photos");
  // One job, as the two merged events were imported as one and the excluded event gives none.
  EXPECT_EQ(find("resultJobs")->property("count").toInt(), 1);
  EXPECT_EQ(text("leftOutCount"), "1 GPR file and 1 JPEG file are not imported") << "said again when it is done";
  EXPECT_FALSE(find("backToReady")->property("visible").toBool());
  EXPECT_FALSE(find("ejectCard")->property("visible").toBool()) << "a folder without a card has no eject button";
  EXPECT_TRUE(find("showInLibrary")->property("enabled").toBool());
  saveImage("import-window-finished.png");

  // Closing the window ends the prompt.
  host.window->hide();
  settle(20);
  // The key was "manual" since the folder was opened. An empty key shows that hiding the window
  // released it.
  EXPECT_EQ(monitor.openCardKey(), "");
}

// The folder has the DCIM layout of a card but holds a single file of a kind that is not imported,
// so the scan itself works and finds nothing to offer.
TEST_F(ImportWindowUI, ACardWithoutPhotosReturnsToTheSourceStepWithTheReason) {
  fs::create_directories(lib.home.path() / "BLANK/DCIM");
  std::ofstream(lib.home.path() / "BLANK/DCIM/GOPR0001.GPR") << "gpr";
  model.openFolder(QUrl::fromLocalFile(QString::fromStdString((lib.home.path() / "BLANK").string())));
  ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "idle"; }));
  settle(50);
  EXPECT_TRUE(find("scanError")->property("visible").toBool());
  EXPECT_EQ(text("scanError"), "\u26A0 No RAW photos were found on BLANK.");
  EXPECT_EQ(text("leftOutCount"), "1 GPR file is not imported") << "what the card holds and why it is left";
  // The header keeps the name of the folder that was tried, although the window is back at the
  // source step.
  EXPECT_EQ(text("headerTitle"), "BLANK");
}

// Guards against a row being rebuilt under the user: a new delegate would lose the focus and with
// it the keys that follow.
TEST_F(ImportWindowUI, AnEventNameTakesEveryKeyTypedWhileThumbnailsArrive) {
  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  scanTwoShoots(card);
  QObject* field = item("eventName");
  ASSERT_TRUE(field);
  // A real click through the window, rather than setting the focus from code, so the field gets
  // the focus the way a user gives it.
  QTest::mouseClick(host.window.get(), Qt::LeftButton, Qt::NoModifier, centreOf(field));
  ASSERT_TRUE(waitUntil([&] { return field->property("activeFocus").toBool(); }));
  // Slow typing: each key is published to the model before the next comes.
  const auto type = [&](const char* text) {
    for (const char* c = text; *c; ++c) {
      QTest::keyClick(host.window.get(), *c);
      settle(15);
    }
  };
  type("Ridge walk");
  // Thumbnails for all three photos should arrive between the two bursts of typing. The keys typed
  // after this point show whether their arrival disturbed the field.
  waitUntil([&] { return model.thumbnails().size() >= 3; });
  type(" 2");
  settle(50);
  // The field is looked up again, because a rebuilt row would hold a new item and the old pointer
  // would say nothing about what is on screen.
  field = item("eventName");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->property("text").toString(), "Ridge walk 2");
  // The window and the model are compared with the same text: a key could reach the field and
  // still be missing from the draft.
  EXPECT_EQ(model.drafts().front().name, "Ridge walk 2");
  EXPECT_TRUE(field->property("activeFocus").toBool()) << "the field keeps the focus while the user types";
  saveImage("import-window-typing.png");
}

// With earlier names the menu's first row is the first name: the note for
// no names takes no row.
TEST_F(ImportWindowUI, TheEarlierNamesMenuStartsWithAName) {
  // The name is stored before the scan, so it is already known when the event rows and their menus
  // are made.
  workflow.rememberNames({"Harbour"});
  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  scanTwoShoots(card);
  QObject* menu = nullptr;
  // A menu is a popup and not an item, so walking child items does not meet it. Each item is asked
  // for a direct object child of that name instead, and the first one found is kept.
  std::function<void(QQuickItem*)> look = [&](QQuickItem* i) {
    if (!menu) menu = i->findChild<QObject*>("earlierNames", Qt::FindDirectChildrenOnly);
    for (QQuickItem* c : i->childItems()) look(c);
  };
  look(host.view);
  ASSERT_TRUE(menu);
  QMetaObject::invokeMethod(menu, "open");
  ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
  // The menu's content item is a list view, and the rows are children of that view's own content
  // item, hence the two steps down.
  auto* list = menu->property("contentItem").value<QQuickItem*>();
  ASSERT_TRUE(list);
  QQuickItem* top = nullptr;
  for (QQuickItem* i : list->property("contentItem").value<QQuickItem*>()->childItems()) {
    // The order of child items need not be the order on screen, so the top row is the one with the
    // smallest y. Rows that are hidden or have no height take no space and are passed over.
    if (i->isVisible() && i->height() > 0 && (!top || i->y() < top->y())) top = i;
  }
  ASSERT_TRUE(top);
  EXPECT_EQ(top->property("text").toString(), "Harbour");
  EXPECT_LT(top->y(), 1) << "an empty row stands above the first name";
}

TEST_F(ImportWindowUI, ARefusedImportSaysWhyOnceAndGoesBack) {
  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  EventWorkflowSettings s = workflow.settings();
  // The destination is placed inside the card being imported, which is what makes the import
  // refuse both events.
  s.importRoot = (card.root() / "Imported").string();
  workflow.setSettings(s);
  scanTwoShoots(card);
  QMetaObject::invokeMethod(find("importButton"), "clicked");
  ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "finished"; }));
  settle(100);
  // A refusal also ends in the "finished" phase, so the headline is what tells it from a success.
  EXPECT_EQ(text("headline"), "\u26A0 Import refused for both events");
  EXPECT_TRUE(model.failureList().isEmpty()) << "each event's line says why; no second list repeats it";
  QObject* back = find("backToReady");
  ASSERT_TRUE(back->property("visible").toBool());
  QMetaObject::invokeMethod(back, "clicked");
  EXPECT_TRUE(waitUntil([&] { return model.phaseName() == "ready"; }));
}

// Compares positions in the scene, so it catches an overlap that the row count and the texts would
// not show.
TEST_F(ImportWindowUI, TheEventRowsEndAboveTheDestination) {
  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  scanTwoShoots(card);
  settle(200);
  QQuickItem* lastRow = nullptr;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
    // Each match overwrites the one before, so the last row met in the walk is kept.
    if (i->objectName() == "eventRow") lastRow = i;
    for (QQuickItem* c : i->childItems()) walk(c);
  };
  walk(host.view);
  ASSERT_TRUE(lastRow);
  auto* destination = qobject_cast<QQuickItem*>(find("destinationSection"));
  const double rowBottom = lastRow->mapToScene(QPointF(0, lastRow->height())).y();
  const double destinationTop = destination->mapToScene(QPointF(0, 0)).y();
  // At least 10 units must lie between the two: a row ending at 400 needs the destination to start
  // at 410 or lower down.
  EXPECT_GE(destinationTop - rowBottom, 10) << "row ends at " << rowBottom << ", the destination starts at " << destinationTop;
}

TEST_F(ImportWindowUI, ANewPhotoShowsNoAlreadyImportedTooltip) {
  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  scanTwoShoots(card);
  QTest::mouseMove(host.window.get(), centreOf(item("thumbnailCell")));
  // Time for a tooltip to open after the pointer has come to rest. Checking at once would pass
  // whether or not one was due.
  settle(300);
  // Attached tooltips share one popup per engine.
  auto* tip = host.engine.property("_q_QQuickToolTip").value<QObject*>();
  // A null popup means that no attached tooltip has been made, which passes. The text is compared
  // too, because the shared popup may be showing another item's tooltip.
  const bool shown = tip && tip->property("visible").toBool() && tip->property("text").toString() == "Already imported";
  EXPECT_FALSE(shown) << "the badge is hidden for a new photo, and so is its tooltip";
}

TEST_F(ImportWindowUI, TheWheelOverAThumbnailStripScrollsTheWindow) {
  // The small window makes the ready screen taller than its view, without which there would be
  // nothing to scroll. The view is given the same size explicitly.
  host.window->resize(520, 460);
  host.view->setSize(QSizeF(520, 460));
  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  // Minutes run from 10 to 18, so each stays two digits long and the nine photos form one shoot
  // with a long strip.
  for (int i = 0; i < 9; ++i) card.addPhoto("2026:10:10 09:" + std::to_string(10 + i) + ":00");
  model.openFolder(QUrl::fromLocalFile(QString::fromStdString(card.root().string())));
  ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "ready"; })) << model.scanErrorText().toStdString();
  settle(100);
  auto* flickable = find("readyScroll")->property("contentItem").value<QObject*>();
  ASSERT_TRUE(flickable);
  const QPoint at = centreOf(item("thumbnailCell"));
  ASSERT_LT(at.y(), 460) << "the strip is on screen";
  for (int i = 0; i < 3; ++i) {
    // An angle delta of -120 is one notch of a common wheel turned towards the user, which moves
    // the content up. Three are sent, all at the same point over the strip.
    QWheelEvent wheel(at, host.window->mapToGlobal(at), QPoint(0, -60), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(host.window.get(), &wheel);
    settle(30);
  }
  // contentY is 0 at the top, so any positive value proves that the strip let the wheel through to
  // the scroll area around it.
  EXPECT_TRUE(waitUntil([&] { return flickable->property("contentY").toDouble() > 0; }))
      << "the window scrolls under a wheel over the strip";
}

// Seven shoots fill more than the window: the warning that the card will be
// erased stands beside the import button, on screen without scrolling, and
// the scroll area reaches the end of its content.
TEST_F(ImportWindowUI, TheEraseWarningIsOnScreenBesideTheImportButton) {
  EventWorkflowSettings s = workflow.settings();
  s.eraseAfterVerifiedImport = true;
  workflow.setSettings(s);
  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  // Days 10 to 16 with one photo each give the seven events asserted below.
  for (int day = 10; day < 17; ++day) card.addPhoto("2026:10:" + std::to_string(day) + " 09:00:00");
  model.openFolder(QUrl::fromLocalFile(QString::fromStdString(card.root().string())));
  ASSERT_TRUE(waitUntil([&] { return model.phaseName() == "ready"; })) << model.scanErrorText().toStdString();
  settle(200);
  ASSERT_EQ(find("eventRows")->property("count").toInt(), 7);
  QQuickItem* warning = item("eraseWarning");
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->property("text").toString().contains("erased after each is copied and verified"));
  const QRectF box = warning->mapRectToScene(QRectF(0, 0, warning->width(), warning->height()));
  // The whole box must fit the 780 by 700 window that the fixture opened. Nothing was scrolled
  // beforehand, so this is what the user sees first.
  EXPECT_TRUE(QRectF(0, 0, 780, 700).contains(box)) << "the warning lies at " << box.y() << ", below the window";
  auto* button = qobject_cast<QQuickItem*>(find("importButton"));
  const QRectF buttonBox = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
  EXPECT_LT(buttonBox.top() - box.bottom(), 40) << "the warning stands next to the button that erases";
  saveImage("import-window-erase-warning.png");
  EXPECT_EQ(model.optionsMap()["backupText"].toString(), "") << "no backup asked for, none mentioned";
  // The settings change while the ready screen is open, and the line has to appear without a new
  // scan.
  s.secondBackupEnabled = true;
  workflow.setSettings(s);
  settle(20);
  EXPECT_EQ(text("backupText"), "\u26C1 No second copy is made: no backup folder is chosen (Settings \u25B8 Import).");

  // The end of the scrolled content can be reached.
  auto* flickable = find("readyScroll")->property("contentItem").value<QQuickItem*>();
  auto* options = qobject_cast<QQuickItem*>(find("optionsSection"));
  // Mapping into the scrolled content gives a position that does not depend on the scroll offset,
  // so it can be compared with contentHeight.
  const double optionsEnd = options->mapToItem(flickable->property("contentItem").value<QQuickItem*>(),
                                               QPointF(0, options->height())).y();
  EXPECT_GE(flickable->property("contentHeight").toDouble(), optionsEnd);
}

// The settings pane needs the workflow alone, so this test goes without the import fixture and its
// card model. One pane stays open throughout, which shows that its texts follow each change of
// settings.
TEST(ImportSettingsPane, SaysWhereImportsGoWithTheWorkflowOnAndOff) {
  auto defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow{defaults};
  EventWorkflowSettings s;
  s.enabled = false;
  s.importRoot = "/photos/Events";
  workflow.setSettings(s);
  QmlViewHost host{"qrc:/zelto/ingest"};
  host.engine.rootContext()->setContextProperty("eventWorkflow", &workflow);
  host.show(QUrl("qrc:/zelto/ingest/qml/EventSettingsPane.qml"), {600, 700});
  // Off, the import window's own destination is used: this folder only waits for the workflow.
  EXPECT_EQ(host.find("importRootRow")->property("text").toString(),
            "With one folder per import, imports go in /photos/Events");
  // The greyed sections say why they are greyed, until the workflow is on.
  QObject* why = host.find("workflowOffNote");
  ASSERT_TRUE(why);
  EXPECT_TRUE(why->property("visible").toBool());
  EXPECT_EQ(why->property("text").toString(), "Turn on \u201cUse one folder per import\u201d to change the settings below.");
  s.enabled = true;
  workflow.setSettings(s);
  settle(20);
  EXPECT_EQ(host.find("importRootRow")->property("text").toString(), "Imports go in /photos/Events");
  // The same note object is checked before and after: it is hidden when the workflow goes on, not
  // replaced.
  EXPECT_FALSE(why->property("visible").toBool());

  // A second backup asked for without a folder says so in orange.
  s.secondBackupEnabled = true;
  workflow.setSettings(s);
  settle(20);
  QObject* path = host.find("path.secondBackupPath");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->property("text").toString(), "No folder chosen");
  EXPECT_EQ(path->property("color").value<QColor>(), QColor("orange"));
  s.secondBackupPath = "/backup";
  workflow.setSettings(s);
  settle(20);
  // Requires no more than that the orange is gone, so the ordinary text colour is free to change
  // with the theme.
  EXPECT_NE(path->property("color").value<QColor>(), QColor("orange"));
}

}  // namespace
}  // namespace zelto
