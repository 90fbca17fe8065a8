// The grid and the filmstrip as the user meets them: the real QML over a
// real library model and catalog, offscreen, driven by real mouse and key
// events.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QQmlProperty>
#include <QTest>
#include <QUrl>
#include <cstring>

#include "app/library/grid/cursor_area.h"
#include "app/library/grid/file_drag_source.h"
#include "app/library/grid/photo_menu_model.h"
#include "app/library/grid/photo_grid_ui_support.h"
#include "catalog/catalog_test_support.h"
#include "files/disk_preview_cache.h"
#include "platform/imageio/image.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/test_mount.h"

namespace zelto {
namespace {

using testing_support::GridHarness;
using testing_support::settle;
using testing_support::waitUntil;

// The grid rows of the window's key table, enough to drive the grid.
bool gridKeys(LibraryModel& m, const KeyInput& k) {
  if (k.phase == KeyInput::Phase::up || (!k.modifiers.none() && !k.modifiers.shift)) return false;
  switch (k.key) {
    case KeyInput::leftArrow: m.moveCursor(-1); return true;
    case KeyInput::rightArrow: m.moveCursor(+1); return true;
    case KeyInput::upArrow: m.moveCursorRow(-1); return true;
    case KeyInput::downArrow: m.moveCursorRow(+1); return true;
    case KeyInput::returnKey: m.openLoupe(); return true;
    default: break;
  }
  const std::string& c = k.characters;
  if (c.size() == 1 && c[0] >= '0' && c[0] <= '5') return m.setRating(c[0] - '0'), true;
  if (c == "p") return m.setFlagOnTargets(Flag::pick), true;
  if (c == "x") return m.setFlagOnTargets(Flag::reject), true;
  if (c == "u") return m.setFlagOnTargets(Flag::none), true;
  const ColorLabel labels[] = {ColorLabel::red, ColorLabel::yellow, ColorLabel::green, ColorLabel::blue};
  if (c.size() == 1 && c[0] >= '6' && c[0] <= '9') return m.setLabel(labels[c[0] - '6']), true;
  return false;
}

std::unordered_set<ImageID> ids(GridHarness& h, std::initializer_list<int> indices) {
  std::unordered_set<ImageID> out;
  for (int i : indices) out.insert(h.id(i));
  return out;
}

// The disk cache keeps thumbnails as JPEG at quality 0.82 with subsampled
// chroma: a flat saturated colour comes back within about 20 levels, far
// from the dark placeholder and background.
bool sameColour(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
         std::abs(a.blue() - b.blue()) <= 24;
}

ImageSummary stored(GridHarness& h, int i) { return h.model().store()->summaries({h.id(i)}).front(); }

bool showsThumbnails(GridHarness& h, std::initializer_list<int> cells) {
  return std::all_of(cells.begin(), cells.end(), [&](int i) { return h.cell(i)["hasThumbnail"].toBool(); });
}

bool captionsRead(GridHarness& h, std::initializer_list<int> cells, const QString& words) {
  return std::all_of(cells.begin(), cells.end(), [&](int i) { return h.cell(i)["caption"].toString() == words; });
}

TEST(PhotoGrid, ShowsTheVisibleCellsFromCachedThumbnailsWithoutAnItemPerCell) {
  GridHarness h;
  ASSERT_TRUE(h.waitForThumbnails());
  EXPECT_EQ(h.view->effectiveColumns(), 6);
  EXPECT_EQ(h.model().columns(), 6);  // fed back to the model for row moves
  // 700 points show four and a bit rows of 164-point cells; half a view
  // either side is bound as well, far from all the photos.
  EXPECT_GT(h.view->boundCellCount(), 24);
  EXPECT_LT(h.view->boundCellCount(), 60);
  EXPECT_TRUE(h.view->childItems().isEmpty());
  // The drawn pixels are the thumbnail's (cell 8: column 2 of row 1).
  const QImage frame = h.grab();
  EXPECT_TRUE(sameColour(frame.pixelColor(h.centreOf(8).toPoint()), testing_support::thumbnailColour(8)));
  // Scrolling far binds other cells, which fill from the disk cache too.
  h.scrollTo(166 * 15);
  ASSERT_TRUE(h.waitForThumbnails());
  EXPECT_TRUE(h.cell(95)["hasThumbnail"].toBool());
  EXPECT_TRUE(h.cell(0).isEmpty());  // scrolled out: unbound
}

// Rows warmed ahead of the scroll wait in the background queue, which
// scrolling holds (every cell that appears renews the hold): the cells that
// then come into view take those loads over and fill while it lasts.
TEST(PhotoGrid, CellsFillFromLoadsWarmedAheadWhileScrollingHoldsThem) {
  GridHarness h;
  ASSERT_TRUE(h.waitForThumbnails());
  PreviewProvider& previews = h.model().previews();
  auto inMemory = [&](int i) { return previews.cachedImage(h.id(i), 0, PreviewTier::thumb) != nullptr; };
  auto warming = [&](int i) {
    return PreviewRequest{h.id(i), h.fixture.photoPath(i), PreviewTier::thumb, PreviewPriority::nearby, 0};
  };
  // The hold the first screen set has ended: a photo warmed now loads.
  const int firstUnbound = h.view->boundCellCount();
  ASSERT_TRUE(waitUntil([&] {
    previews.prefetch({warming(firstUnbound)});  // again, should the library's own warming replace it
    return inMemory(firstUnbound);
  }));

  previews.holdBackground(10 * testing_support::kWaitLimitSeconds);
  const int count = static_cast<int>(h.view->shownIDs().size());
  std::vector<PreviewRequest> warm;
  for (int i = 0; i < count; ++i) {
    if (!inMemory(i)) warm.push_back(warming(i));
  }
  previews.prefetch(std::move(warm));
  previews.waitForPrefetch();
  // The last rows: every cell bound there finds its load queued behind the
  // hold. (Checked before the scroll: a cell that becomes visible has its
  // load promoted and started at once, and a cached thumbnail may be in
  // memory before the scroll returns.)
  ASSERT_FALSE(inMemory(count - 1));
  h.scrollTo(h.view->height() - h.flickable->height());
  EXPECT_TRUE(h.waitForThumbnails()) << "visible cells waited for the background hold";
  EXPECT_TRUE(h.cell(count - 1)["hasThumbnail"].toBool());
}

TEST(PhotoGrid, ClicksDriveCursorAndSelection) {
  GridHarness h;
  h.click(3);
  EXPECT_EQ(h.model().cursor(), h.id(3));
  EXPECT_EQ(h.model().selection(), ids(h, {3}));
  h.click(7, Qt::ShiftModifier);
  EXPECT_EQ(h.model().cursor(), h.id(7));
  EXPECT_EQ(h.model().selection(), ids(h, {3, 4, 5, 6, 7}));
  h.click(10, Qt::ControlModifier);
  h.click(5, Qt::ControlModifier);
  EXPECT_EQ(h.model().selection(), ids(h, {3, 4, 6, 7, 10}));
  h.render();
  EXPECT_EQ(h.cell(5)["ringWidth"].toDouble(), 3);  // the cursor, though no longer selected
  EXPECT_EQ(h.cell(4)["ringWidth"].toDouble(), 2);
  EXPECT_DOUBLE_EQ(h.cell(4)["ringAlpha"].toDouble(), 0.6);
  EXPECT_EQ(h.cell(9)["ringWidth"].toDouble(), 0);
  // Between two cells: nothing changes.
  const QRectF a = h.view->frameOfIndex(0);
  h.clickAt(h.view->mapToScene(QPointF(a.right() + 1, a.center().y())));
  EXPECT_EQ(h.model().cursor(), h.id(5));
  EXPECT_EQ(h.model().selection().size(), 5u);
}

TEST(PhotoGrid, DoubleClickOpensTheLoupe) {
  GridHarness h;
  h.click(2, Qt::ControlModifier);
  h.doubleClick(4);
  EXPECT_EQ(h.model().mode(), LibraryMode::loupe);
  EXPECT_EQ(h.model().cursor(), h.id(4));
  EXPECT_EQ(h.model().selection(), ids(h, {4}));
}

TEST(PhotoGrid, ADayBandClickSelectsThatDay) {
  GridHarness h;
  h.model().setGroupByDay(true);
  ASSERT_TRUE(waitUntil([&] { return h.model().dayGroups().size() > 2; }));
  h.render();
  ASSERT_TRUE(h.view->layout().isGrouped());
  const DayGroup day = h.model().dayGroups()[1];
  const LayoutRect header = *h.view->layout().headerFrame(1);
  // The band says what a click does, and reads as one phrase to accessibility.
  QTest::mouseMove(h.window.get(), h.view->mapToScene(QPointF(300, header.y + 17)).toPoint());
  ASSERT_TRUE(waitUntil([&] { return h.view->hoverTip() == "Click to select this day"; }));
  QTest::mouseMove(h.window.get(), h.centreOf(static_cast<int>(day.start)).toPoint());
  ASSERT_TRUE(waitUntil([&] { return h.view->hoverTip() != "Click to select this day"; })) << "a cell has its own tip";
  QQuickItem* band = nullptr;
  for (QQuickItem* child : h.view->parentItem()->childItems()) {
    if (child->objectName() == QLatin1String("dayHeader.1")) band = child;
  }
  ASSERT_NE(band, nullptr) << "an item stands for the band";
  const QString phrase = LibraryModel::dayGroupTitle(day) + ", " + QString::number(day.count) +
                         (day.count == 1 ? " photo" : " photos");
  EXPECT_EQ(band->property("y").toDouble(), header.y);
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(band);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->role(), QAccessible::StaticText);
  EXPECT_EQ(spoken->text(QAccessible::Name), phrase);
  h.clickAt(h.view->mapToScene(QPointF(300, header.y + 17)));
  std::unordered_set<ImageID> expected;
  for (std::int64_t i = day.start; i < day.start + day.count; ++i) expected.insert(h.id(static_cast<int>(i)));
  EXPECT_EQ(h.model().selection(), expected);
  EXPECT_EQ(h.model().cursor(), h.id(static_cast<int>(day.start)));
  // The next Shift-click extends from the day's first photo.
  h.click(static_cast<int>(day.start - 1), Qt::ShiftModifier);
  EXPECT_EQ(h.model().selection(), ids(h, {static_cast<int>(day.start - 1), static_cast<int>(day.start)}));
}

TEST(PhotoGrid, KeysMoveTheCursorAndTheGridFollows) {
  GridHarness h;
  h.router->setHandler([&](const KeyInput& k) { return gridKeys(h.model(), k); });
  h.click(0);
  h.key(Qt::Key_Right);
  h.key(Qt::Key_Right);
  EXPECT_EQ(h.model().cursor(), h.id(2));
  h.key(Qt::Key_Down);
  EXPECT_EQ(h.model().cursor(), h.id(8));
  h.key(Qt::Key_Left);
  h.key(Qt::Key_Up);
  EXPECT_EQ(h.model().cursor(), h.id(1));
  // Home and End belong to the grid itself.
  h.key(Qt::Key_End);
  EXPECT_EQ(h.model().cursor(), h.id(h.fixture.count - 1));
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    return h.flickable->property("contentY").toDouble() > 0;
  }));
  // The last row's bottom plus the inset is the visible bottom.
  const QRectF last = h.view->frameOfIndex(h.fixture.count - 1);
  EXPECT_DOUBLE_EQ(h.flickable->property("contentY").toDouble(), last.bottom() + 2 - 700);
  h.key(Qt::Key_Home);
  EXPECT_EQ(h.model().cursor(), h.id(0));
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    return h.flickable->property("contentY").toDouble() == 0;
  }));
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.model().mode(), LibraryMode::loupe);
}

// Photos are drawn opaque, and a cell that changes only its ring or its
// selection updates its nodes in place: the renderer keeps its batches.
TEST(PhotoGrid, RedrawnCellsUpdateTheirNodesInPlace) {
  GridHarness h;
  h.router->setHandler([&](const KeyInput& k) { return gridKeys(h.model(), k); });
  ASSERT_TRUE(h.waitForThumbnails());
  EXPECT_TRUE(h.cell(1)["opaque"].toBool());
  h.click(1);
  h.key(Qt::Key_5);
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    return h.cell(1)["pills"].toInt() > 0;
  }));
  const std::int64_t made = h.view->createdNodes();
  for (int i : {2, 1, 2}) {
    h.click(i);
    ASSERT_TRUE(waitUntil([&] {
      h.render();
      return h.cell(i)["ringWidth"].toDouble() > 0;
    }));
  }
  EXPECT_GT(h.cell(1)["pills"].toInt(), 0);
  EXPECT_EQ(h.view->createdNodes(), made);
}

TEST(PhotoGrid, RatingsFlagsAndLabelsByKeyReachTheCatalogAndTheBadges) {
  GridHarness h;
  h.router->setHandler([&](const KeyInput& k) { return gridKeys(h.model(), k); });
  h.click(4);
  struct Case {
    int key;
    std::function<bool(const ImageSummary&)> stored;
    const char* field;
    QVariant shown;
  };
  const Case cases[] = {
      {Qt::Key_5, [](const ImageSummary& s) { return s.rating == 5; }, "rating", 5},
      {Qt::Key_2, [](const ImageSummary& s) { return s.rating == 2; }, "rating", 2},
      {Qt::Key_0, [](const ImageSummary& s) { return s.rating == 0; }, "rating", 0},
      {Qt::Key_P, [](const ImageSummary& s) { return s.flag == Flag::pick; }, "flag", "pick"},
      {Qt::Key_X, [](const ImageSummary& s) { return s.flag == Flag::reject; }, "flag", "reject"},
      {Qt::Key_U, [](const ImageSummary& s) { return s.flag == Flag::none; }, "flag", "none"},
      {Qt::Key_6, [](const ImageSummary& s) { return s.label == ColorLabel::red; }, "label", "red"},
      {Qt::Key_9, [](const ImageSummary& s) { return s.label == ColorLabel::blue; }, "label", "blue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    h.key(c.key);
    ASSERT_TRUE(waitUntil([&] { return c.stored(stored(h, 4)); }));
    ASSERT_TRUE(waitUntil([&] {
      h.render();
      return h.cell(4)[c.field] == c.shown;
    }));
  }
  // A reject dims the cell; its pill shows.
  h.key(Qt::Key_X);
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    return h.cell(4)["opacity"].toDouble() == 0.4;
  }));
  EXPECT_EQ(h.cell(4)["pills"].toInt(), 1);
}

QObject* menuItemTitled(QObject* menu, const QString& title) {
  const int n = menu->property("count").toInt();
  for (int i = 0; i < n; ++i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    if (item && item->property("text").toString() == title) return item;
  }
  return nullptr;
}

TEST(PhotoGrid, ContextMenuCommands) {
  GridHarness h;
  std::vector<std::filesystem::path> revealed;
  h.model().setFileRevealer([&](const std::vector<std::filesystem::path>& f) { revealed = f; });
  QObject* menu = h.root->findChild<QObject*>(QStringLiteral("photoContextMenu"));
  ASSERT_TRUE(menu);
  // A right click on empty space opens nothing.
  const QRectF a = h.view->frameOfIndex(0);
  h.clickAt(h.view->mapToScene(QPointF(a.right() + 1, a.center().y())), Qt::NoModifier, Qt::RightButton);
  EXPECT_FALSE(menu->property("visible").toBool());

  // Outside a selection the clicked photo becomes the target; the click itself selects nothing.
  h.click(1);
  h.click(2, Qt::ShiftModifier);
  h.clickAt(h.centreOf(9), Qt::NoModifier, Qt::RightButton);
  ASSERT_TRUE(menu->property("visible").toBool());
  EXPECT_EQ(h.model().selection(), ids(h, {1, 2}));
  QObject* show = menuItemTitled(menu, QStringLiteral("Show in Files"));
  ASSERT_TRUE(show);
  QMetaObject::invokeMethod(show, "triggered");
  EXPECT_EQ(h.model().selection(), ids(h, {9}));
  ASSERT_TRUE(waitUntil([&] {
    if (revealed.empty()) h.model().showInFiles();  // the summary was still loading the first time
    return !revealed.empty();
  }));
  EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{h.fixture.photoPath(9)}));

  // Inside a selection of several, the command acts on all of them.
  h.click(20);
  h.click(22, Qt::ShiftModifier);
  PhotoMenuModel menus;
  menus.setModel(&h.model());
  auto entries = menus.entries(h.id(21).rawValue);
  EXPECT_EQ(entries[3].toMap()["title"], "Compare");
  menus.run("rating:4", h.id(21).rawValue);
  EXPECT_EQ(h.model().selection(), ids(h, {20, 21, 22}));
  ASSERT_TRUE(waitUntil([&] { return stored(h, 20).rating == 4 && stored(h, 22).rating == 4; }));
  menus.run("label:Purple", h.id(21).rawValue);
  ASSERT_TRUE(waitUntil([&] { return stored(h, 21).label == ColorLabel::purple; }));
  menus.run("flag:pick", h.id(40).rawValue);
  EXPECT_EQ(h.model().selection(), ids(h, {40}));
  ASSERT_TRUE(waitUntil([&] { return stored(h, 40).flag == Flag::pick; }));
  menus.run("export", h.id(40).rawValue);
  EXPECT_TRUE(h.model().exportRequested());
  menus.run("stack", h.id(40).rawValue);
  EXPECT_EQ(h.model().errorMessage(), "Select two or more photos to stack.");
  menus.run("open", h.id(41).rawValue);
  EXPECT_EQ(h.model().mode(), LibraryMode::loupe);
  EXPECT_EQ(h.model().cursor(), h.id(41));
}

// The context menu's submenus live as long as the menu: a garbage
// collection between two right clicks destroys none of them, and the grid
// goes away cleanly afterwards (as it does when the photo opens in Edit).
TEST(PhotoGrid, ContextMenuSubmenusOutliveAGarbageCollection) {
  GridHarness h;
  QObject* menu = h.root->findChild<QObject*>(QStringLiteral("photoContextMenu"));
  ASSERT_TRUE(menu);
  const auto submenus = [&] {
    std::vector<QPointer<QObject>> out;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      if (QObject* sub = item ? item->property("subMenu").value<QObject*>() : nullptr) out.emplace_back(sub);
    }
    return out;
  };
  for (int round = 0; round < 2; ++round) {
    h.clickAt(h.centreOf(3 + round), Qt::NoModifier, Qt::RightButton);
    ASSERT_TRUE(waitUntil([&] { return menu->property("visible").toBool(); }));
    QTest::keyClick(h.window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    const auto held = submenus();
    ASSERT_FALSE(held.empty()) << "the photo menu has submenus";
    h.engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle(20);
    for (const auto& sub : held) EXPECT_FALSE(sub.isNull()) << "a submenu the menu holds was collected";
  }
  delete h.root;  // the grid goes, its menu with it
  h.root = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(PhotoGrid, DraggingAPhotoOffersItsFile) {
  GridHarness h({.beforeOpen = [](testing_support::LibraryFixture&) {}});
  std::vector<QList<QUrl>> drags;
  h.view->setDragStarter([&](QMimeData* mime, const QImage&) {
    drags.push_back(mime->urls());
    delete mime;
  });
  ASSERT_TRUE(h.waitForThumbnails());
  for (int i = 0; i < 20; ++i) h.model().select(h.id(i), false, true);  // twenty selected
  auto drag = [&](int index, QPointF by) {
    const QPoint start = h.centreOf(index).toPoint();
    QTest::mousePress(h.window.get(), Qt::LeftButton, Qt::ControlModifier, start);
    QTest::mouseMove(h.window.get(), (start + by).toPoint());
    QTest::mouseRelease(h.window.get(), Qt::LeftButton, Qt::ControlModifier, (start + by).toPoint());
    settle(5);
  };
  drag(4, {4, 2});  // 5 points or less: no drag
  EXPECT_TRUE(drags.empty());
  drag(4, {12, 0});
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0], QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(h.fixture.photoPath(4).string()))});
  EXPECT_FALSE(drags[0][0].toLocalFile().endsWith('/'));
  EXPECT_TRUE(FileDragSource::isDragging());  // for 0.3 s after the drop
  ASSERT_TRUE(waitUntil([] { return !FileDragSource::isDragging(); }));

  // A missing original cannot be dragged.
  testing_support::exec(*h.model().store(), "UPDATE file SET status = 'missing' WHERE id = 7");
  h.model().refreshSummaries({h.id(6)});
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    return h.cell(6)["opacity"].toDouble() == 0.55;
  }));
  drag(6, {20, 0});
  EXPECT_EQ(drags.size(), 1u);
}

TEST(PhotoGrid, PhotosThatCannotShowAThumbnail) {
  // Photo 1 has no cached thumbnail and no embedded preview; photo 3's
  // cache entry is corrupt and its file a real camera file.
  GridHarness h({.uncached = {1, 3}, .beforeOpen = [](testing_support::LibraryFixture& f) {
                   std::filesystem::copy_file(ZELTO_CR2_SAMPLE, f.photoPath(3),
                                              std::filesystem::copy_options::overwrite_existing);
                   const auto stamp = *SourceStamp::read(f.photoPath(3));
                   const PreviewKey key{f.id(3), 0, PreviewTier::thumb};
                   writeTestFile(f.home.path() / "previews" / DiskPreviewCache::fileName(key, stamp, false),
                                 "not a JPEG at all");
                 }});
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    return h.cell(1)["tooltip"].toString().contains("No preview") && h.cell(3)["hasThumbnail"].toBool();
  }));
  EXPECT_FALSE(h.cell(1)["hasThumbnail"].toBool());
  // The corrupt entry was replaced by one made from the file's embedded preview.
  const QImage frame = h.grab();
  EXPECT_NE(frame.pixelColor(h.centreOf(3).toPoint()), QColor(0, 0, 0));

  // Photo 120 was moved to an archive whose volume is now away, before its
  // cell is bound: the cell shows the thumbnail the cache holds, and its tip
  // says why the original cannot be had. (Offline as the catalog records it,
  // so that the start's file check, whenever it comes, keeps it so.)
  const std::filesystem::path archived = h.fixture.home.path() / "nas" / "archived";
  testing_support::exec(*h.model().store(), "UPDATE file SET folderPath = ?, absolutePath = ? WHERE id = 121",
                        {archived.string(), (archived / "IMG_0120.dng").string()});
  h.fixture.archiveOnAMissingVolume(archived);
  h.model().refreshSummaries({h.id(120)});
  ASSERT_TRUE(waitUntil([&] { return h.model().summary(h.id(120)) && h.model().summary(h.id(120))->isOffline; }));
  h.scrollTo(h.view->frameOfIndex(120).top() - 10);
  EXPECT_TRUE(waitUntil([&] {
    h.render();
    return h.cell(120)["hasThumbnail"].toBool() && h.cell(121)["hasThumbnail"].toBool();
  })) << h.cell(120)["tooltip"].toString().toStdString();
  EXPECT_TRUE(h.cell(120)["tooltip"].toString().contains("not connected")) << h.cell(120)["tooltip"].toString().toStdString();
  EXPECT_EQ(h.cell(120)["caption"].toString(), "");
  const QColor drawn = h.grab().pixelColor(h.centreOf(120).toPoint());
  EXPECT_TRUE(sameColour(drawn, testing_support::thumbnailColour(120))) << drawn.name().toStdString();
}

// An archived folder whose NAS is away (folder b, photos 20 to 39, served
// by a share that writes down what it is asked): its photos are offline.
// Their cells, in the grid and in the filmstrip, show the thumbnails the
// preview cache holds, the one without a cached thumbnail stays a plain
// tile whose tip says why, and nothing asks the share about their files.
TEST(PhotoGrid, OfflinePhotosShowTheirCachedThumbnailsWithoutTheirVolume) {
  for (const auto content : {GridHarness::Content::grid, GridHarness::Content::filmstrip}) {
    const bool grid = content == GridHarness::Content::grid;
    SCOPED_TRACE(grid ? "the grid" : "the filmstrip");
    std::unique_ptr<FuseMount> share;
    GridHarness h({.photos = 40, .content = content, .size = grid ? QSize(1000, 700) : QSize(900, 74), .uncached = {31},
                   .beforeOpen = [&](testing_support::LibraryFixture& f) {
                     std::filesystem::rename(f.photos / "b", f.photos / "b-real");
                     share = FuseMount::recording(f.photos / "b-real", f.photos / "b");
                     f.archiveOnAMissingVolume(f.photos / "b");
                   }});
    if (!share) GTEST_SKIP() << "/dev/fuse is not usable here";
    h.model().select(h.id(30), false, false);  // brought into view, its neighbours with it
    const bool shown = waitUntil([&] {
      h.render();
      return showsThumbnails(h, {27, 28, 29, 30, 32, 33}) && h.cell(31)["tooltip"].toString().contains("not connected");
    });
    EXPECT_TRUE(shown) << "cell 30: " << h.cell(30)["hasThumbnail"].toBool() << ", "
                       << h.cell(30)["tooltip"].toString().toStdString();
    const QImage frame = h.grab();
    for (int i : {28, 30, 32})
      EXPECT_TRUE(sameColour(frame.pixelColor(h.centreOf(i).toPoint()), testing_support::thumbnailColour(i))) << i;
    EXPECT_FALSE(h.cell(31)["hasThumbnail"].toBool());
    EXPECT_EQ(h.cell(31)["caption"].toString(), "");
    for (const std::string& path : share->pathsAsked())
      EXPECT_FALSE(path.ends_with(".dng")) << "the share was asked about " << path;
  }
}

TEST(PhotoGrid, APhotoWithoutAnEmbeddedPreviewGetsARenderedPicture) {
  // Photo 2 is a DNG without a preview, photo 4 one whose render fails.
  GridHarness h({.photos = 12, .uncached = {1, 2, 4}, .beforeOpen = [](testing_support::LibraryFixture& f) {
                   for (int i : {2, 4}) writeTestFile(f.photoPath(i), makeDng(DngOptions{}));
                 }});
  std::vector<ImageID> asked;
  h.model().setPictureRequester([&](const ImageSummary& s) { asked.push_back(s.id); });
  // The application sets its requester before any cell is bound; here the
  // cells ask again once their preview tick moves.
  for (int i : {2, 4}) h.model().editedPreviewReady(h.id(i), 0);
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    return h.cell(2)["caption"].toString() == "Preparing preview…" &&
           std::unordered_set<ImageID>(asked.begin(), asked.end()) == ids(h, {2, 4}) &&
           h.cell(1)["caption"].toString() == "No preview";  // once the library's look at its file is over
  }));
  EXPECT_FALSE(h.cell(2)["hasThumbnail"].toBool());
  EXPECT_TRUE(h.cell(2)["tooltip"].toString().contains("Preparing preview"));
  // Cell 1's file is not a RAW file at all: it answers, and has no preview.
  EXPECT_EQ(ids(h, {2, 4}), std::unordered_set<ImageID>(asked.begin(), asked.end()));

  // What the renderer hands in shows; the other's failure is said.
  auto picture = Image::make(300, 200);
  for (std::int64_t y = 0; y < 200; ++y)
    for (std::int64_t x = 0; x < 300; ++x) {
      std::uint8_t* p = picture->row(y) + 4 * x;
      p[0] = 200, p[1] = 40, p[2] = 40, p[3] = 255;
    }
  ASSERT_TRUE(h.model().previews().storeRendered(picture, h.id(2), h.fixture.photoPath(2)));
  h.model().editedPreviewReady(h.id(2), 0);
  h.model().pictureFailedFor(h.id(4));
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    return h.cell(2)["hasThumbnail"].toBool() && h.cell(4)["caption"].toString() == "No preview";
  }));
  EXPECT_EQ(h.cell(2)["caption"].toString(), "");
  EXPECT_TRUE(h.cell(4)["tooltip"].toString().contains("could not be decoded"));
  const std::size_t before = asked.size();
  h.model().requestPicture(*h.model().summary(h.id(4)));
  EXPECT_EQ(asked.size(), before) << "a failed picture is not asked for again";
}

// The fixture's second folder ("b", photos count/2 on) served by bindfs from
// "b-real", as a share is; the photos in `cameraFiles` are real camera
// files, so their previews can be made from them.
struct SharedFolder {
  std::filesystem::path at, real;
  std::unique_ptr<FuseMount> volume;

  void setUp(testing_support::LibraryFixture& f, const std::set<int>& cameraFiles) {
    for (int i : cameraFiles)
      std::filesystem::copy_file(ZELTO_CR2_SAMPLE, f.photoPath(i), std::filesystem::copy_options::overwrite_existing);
    at = f.photos / "b";
    real = f.photos / "b-real";
    std::filesystem::rename(at, real);
    std::filesystem::create_directory(at);
  }
  bool mount() {
    volume = FuseMount::bindfs(real, at, "entry_timeout=0,attr_timeout=0");
    return volume != nullptr;
  }
};

// A share whose server stops after the start's file check, before the grid
// is scrolled to its photos: those the preview cache holds show it, the
// others say their volume does not answer; once the share answers, their
// previews are made and shown in the same cells, without the folder being
// left.
TEST(PhotoGrid, PhotosOfAStalledShareShowTheirCachedPreviewsAndTheRestComeOnceItAnswers) {
  SharedFolder share;
  bool mounted = false;
  const std::set<int> cameraFiles{28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
  GridHarness h({.photos = 40, .size = {1000, 400}, .uncached = cameraFiles,
                 .beforeOpen = [&](testing_support::LibraryFixture& f) {
                   share.setUp(f, cameraFiles);
                   mounted = share.mount();
                 }});
  if (!mounted) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  LibraryModel& m = h.model();
  bool checked = false;
  m.verifyFiles([&] { checked = true; });
  ASSERT_TRUE(waitUntil([&] { return checked; }));
  ASSERT_TRUE(m.silentVolumes().empty());

  const auto answersAtTheEnd = qScopeGuard([&] { share.volume->continueServer(); });
  share.volume->stopServer();
  h.scrollTo(h.view->frameOfIndex(26).top() - 10);
  const bool stalledCellsSaySo = waitUntil([&] {
    h.render();
    return showsThumbnails(h, {26, 27}) && captionsRead(h, {30, 31, 32, 33}, "Volume does not answer");
  });
  EXPECT_TRUE(stalledCellsSaySo) << "cell 26: " << h.cell(26)["hasThumbnail"].toBool()
                                 << "; cell 30: " << h.cell(30)["caption"].toString().toStdString();
  EXPECT_EQ(m.silentVolumes().size(), 1u) << "the previews that got no answer tell the library";
  const std::uint64_t bound = h.view->bindCount();

  share.volume->continueServer();
  EXPECT_TRUE(waitUntil([&] {
    h.render();
    return showsThumbnails(h, {30, 31, 32, 33});
  })) << "cell 30: " << h.cell(30)["caption"].toString().toStdString();
  EXPECT_TRUE(m.silentVolumes().empty());
  EXPECT_EQ(h.view->bindCount(), bound) << "the cells were not bound again";
}

// A share whose every open takes 1.2 to 1.8 s, its photos' previews never
// made: while a cell waits for its thumbnail it says that the preview is
// coming, never that there is none, and every cell gets its thumbnail.
TEST(PhotoGrid, CellsOfASlowShareSayTheirPreviewsAreComingUntilTheyCome) {
  SharedFolder share;
  bool mounted = false;
  const std::set<int> cameraFiles{6, 7, 8, 9, 10, 11};
  GridHarness h({.photos = 12, .uncached = cameraFiles, .beforeOpen = [&](testing_support::LibraryFixture& f) {
                   share.setUp(f, cameraFiles);
                   share.volume = FuseMount::slow(share.real, share.at, std::chrono::milliseconds(1200),
                                                  std::chrono::milliseconds(1800));
                   mounted = share.volume != nullptr;
                 }});
  if (!mounted) GTEST_SKIP() << "/dev/fuse is not usable here";
  QElapsedTimer clock;
  clock.start();
  bool saidComing = false;
  std::set<int> saidNone;
  const bool allShown = waitUntil([&] {
    h.render();
    for (int i : cameraFiles) {
      if (h.cell(i)["hasThumbnail"].toBool()) continue;
      const QString caption = h.cell(i)["caption"].toString();
      saidComing = saidComing || caption == "Loading preview…";
      if (caption == "No preview") saidNone.insert(i);
    }
    return showsThumbnails(h, {6, 7, 8, 9, 10, 11});
  });
  std::string captions;
  for (int i : cameraFiles) captions += " " + h.cell(i)["caption"].toString().toStdString();
  EXPECT_TRUE(allShown) << "after " << clock.elapsed() << " ms the cells read:" << captions;
  EXPECT_TRUE(saidComing) << "no waiting cell said that its preview is coming";
  EXPECT_TRUE(saidNone.empty()) << saidNone.size() << " cells said \"No preview\" while their files were read";
}

// A share with one file that never answers (a damaged sector, a file locked
// on the server) beside files that answer at once: the share answers, and
// that one file's cell says that its preview is loading while the file is
// read, then that it does not answer (never that there is no preview),
// while its neighbours show their thumbnails; once the file answers, its
// thumbnail is made and shown in the same cell, without the folder being
// left.
TEST(PhotoGrid, OneFileThatDoesNotAnswerSaysSoInItsCellAndShowsOnceItAnswers) {
  SharedFolder share;
  bool mounted = false;
  const std::set<int> cameraFiles{8, 9, 10, 11};
  GridHarness h({.photos = 12, .uncached = cameraFiles, .beforeOpen = [&](testing_support::LibraryFixture& f) {
                   share.setUp(f, cameraFiles);
                   share.volume = FuseMount::slow(share.real, share.at, std::chrono::milliseconds(0),
                                                  std::chrono::milliseconds(0), f.photoPath(9).filename().string());
                   mounted = share.volume != nullptr;
                 }});
  if (!mounted) GTEST_SKIP() << "/dev/fuse is not usable here";
  LibraryModel& m = h.model();
  const auto answersAtTheEnd = qScopeGuard([&] { share.volume->answerHeldFile(); });
  std::set<QString> said;
  EXPECT_TRUE(waitUntil([&] {
    h.render();
    said.insert(h.cell(9)["caption"].toString());
    return showsThumbnails(h, {8, 10, 11}) && captionsRead(h, {9}, "File does not answer");
  })) << "cell 8: " << h.cell(8)["hasThumbnail"].toBool()
      << "; cell 9: " << h.cell(9)["caption"].toString().toStdString();
  EXPECT_TRUE(said.contains("Loading preview…"));
  EXPECT_FALSE(said.contains("No preview")) << "said while the file was read";
  EXPECT_EQ(h.cell(9)["tooltip"].toString().toStdString(),
            h.fixture.photoPath(9).filename().string() + "\nNo preview: the file does not answer, though other files of its volume do");
  EXPECT_TRUE(m.silentVolumes().empty()) << silentVolumesNotice(m.silentVolumes());
  const std::uint64_t bound = h.view->bindCount();

  share.volume->answerHeldFile();
  EXPECT_TRUE(waitUntil([&] {
    h.render();
    return showsThumbnails(h, {9});
  })) << "cell 9: " << h.cell(9)["caption"].toString().toStdString();
  EXPECT_EQ(h.view->bindCount(), bound) << "the cells were not bound again";
}

// A share unmounted before the start: its photos are not found (and say
// so), those the cache holds show their previews; mounted again and checked
// (Check Again), the photos without a preview get one in their cells.
TEST(PhotoGrid, PhotosOfAnUnmountedShareShowTheirCachedPreviewsAndTheRestComeOnceItIsBack) {
  SharedFolder share;
  GridHarness h({.photos = 12, .uncached = {8, 9, 10, 11}, .beforeOpen = [&](testing_support::LibraryFixture& f) {
                   share.setUp(f, {8, 9, 10, 11});
                 }});
  LibraryModel& m = h.model();
  const auto checked = [&] {
    bool done = false;
    m.verifyFiles([&] { done = true; });
    return waitUntil([&] { return done; });
  };
  ASSERT_TRUE(checked());
  ASSERT_EQ(m.missingCount(), 6);
  EXPECT_TRUE(waitUntil([&] {
    h.render();
    return showsThumbnails(h, {0, 6, 7}) && captionsRead(h, {8, 9, 10, 11}, "No preview") &&
           h.cell(6)["tooltip"].toString().contains("The original file was not found at its recorded location");
  })) << "cell 6: " << h.cell(6)["tooltip"].toString().toStdString();
  const std::uint64_t bound = h.view->bindCount();

  if (!share.mount()) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  ASSERT_TRUE(checked());
  EXPECT_EQ(m.missingCount(), 0);
  EXPECT_TRUE(waitUntil([&] {
    h.render();
    return showsThumbnails(h, {8, 9, 10, 11});
  })) << "cell 8: " << h.cell(8)["caption"].toString().toStdString();
  EXPECT_EQ(h.view->bindCount(), bound) << "the cells were not bound again";
}

// Badges never lie over each other: where the cell has room, each in its
// corner; on the smallest cells, those that would overlap the marks are
// left out and the marks stay.
TEST(PhotoGrid, BadgesNeverLieOverEachOther) {
  struct Case {
    const char* name;
    QSize window;
    int columns;
    int badges;  // drawn on the stack's cell
  };
  const Case cases[] = {
      {"the smallest cells, 24 points", {366, 400}, 14, 1},
      {"10 columns, 97 points", {1000, 700}, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridHarness h({.photos = 12, .size = c.window});
    h.model().setGridColumns(c.columns);
    h.model().select(h.id(0), false, false);
    h.model().select(h.id(1), true, false);
    h.model().stackSelection();
    h.model().select(h.id(0), false, false);
    h.model().setRating(5);
    h.model().setFlagOnTargets(Flag::pick);
    ASSERT_TRUE(waitUntil([&] {
      h.render();
      return h.cell(0)["stackCount"].toInt() == 2 && h.cell(0)["rating"].toInt() == 5 &&
             h.view->effectiveColumns() == c.columns;
    }));
    h.render();
    const QVariantList rects = h.cell(0)["badgeRects"].toList();
    ASSERT_EQ(rects.size(), c.badges);
    const QRectF marks = rects[0].toRectF();
    EXPECT_GT(marks.bottom(), h.view->frameOfIndex(0).height() / 2) << "the marks, at the bottom, are drawn";
    for (qsizetype i = 1; i < rects.size(); ++i) {
      EXPECT_FALSE(marks.intersects(rects[i].toRectF())) << "badge " << i;
    }
  }
}

// The placeholder's words stay inside their cell at every size: wrapped or
// elided where the cell is narrow, left out where it is too small to read
// them (the tooltip still says them), never drawn over the next photos; a
// badge wider than its cell is cut at the cell's edge.
TEST(PhotoGrid, PlaceholderWordsStayInsideTheirCell) {
  struct Case {
    const char* name;
    GridHarness::Content content;
    QSize window;
    int columns;
    bool wordsDrawn;
    const char* shot;
  };
  const Case cases[] = {
      {"the smallest cells, 24 points", GridHarness::Content::grid, {366, 400}, 14, false, "24"},
      {"14 columns, 69 points", GridHarness::Content::grid, {1000, 700}, 14, true, "69"},
      {"10 columns, 97 points", GridHarness::Content::grid, {1000, 700}, 10, true, "97"},
      {"the filmstrip, 84 by 64 points", GridHarness::Content::filmstrip, {900, 74}, 6, true, "filmstrip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Photo 4 is a DNG without an embedded preview, photo 5 not a photo at all.
    GridHarness h({.photos = 12, .content = c.content, .size = c.window, .uncached = {4, 5},
                   .beforeOpen = [](testing_support::LibraryFixture& f) {
                     writeTestFile(f.photoPath(4), makeDng(DngOptions{}));
                   }});
    h.model().setGridColumns(c.columns);
    // Photo 5's five stars and flag are wider than the smallest cells: cut at its edge.
    h.model().select(h.id(5), false, false);
    h.model().setRating(5);
    h.model().setFlagOnTargets(Flag::pick);
    h.model().select(h.id(0), false, false);
    ASSERT_TRUE(waitUntil([&] {
      h.render();
      return h.cell(4)["caption"].toString() == "Preparing preview…" && h.cell(5)["caption"].toString() == "No preview" &&
             (c.content == GridHarness::Content::filmstrip || h.cell(5)["rating"].toInt() == 5) &&
             h.cell(5)["flag"].toString() == "pick" &&
             h.cell(3)["hasThumbnail"].toBool() && h.cell(6)["hasThumbnail"].toBool() &&
             (c.content == GridHarness::Content::filmstrip || h.view->effectiveColumns() == c.columns);
    }));
    h.render();
    for (int i : {4, 5}) {
      const QRectF cell(QPointF(0, 0), h.view->frameOfIndex(i).size());
      const QRectF words = h.cell(i)["captionRect"].toRectF();
      EXPECT_EQ(!words.isEmpty(), c.wordsDrawn) << "photo " << i;
      EXPECT_TRUE(words.isEmpty() || cell.contains(words))
          << "photo " << i << ": words at " << words.x() << "," << words.y() << " " << words.width() << "x"
          << words.height() << " in a cell of " << cell.width() << "x" << cell.height();
      EXPECT_TRUE(h.cell(i)["tooltip"].toString().contains(i == 4 ? "Preparing preview" : "No preview"));
    }
    // Across the height where the words are drawn, nothing lies outside
    // the two cells: the neighbours show their own photo, the gaps between
    // the cells the same background as the gap between photos 1 and 2.
    const QImage frame = h.grab();
    const QString shot = QStringLiteral(ZELTO_ARTEFACTS_DIR "/grid_placeholder_words_%1.png").arg(c.shot);
    EXPECT_TRUE(frame.save(shot)) << shot.toStdString();
    auto inScene = [&](int i) {
      return QRectF(h.view->mapToScene(h.view->frameOfIndex(i).topLeft()), h.view->frameOfIndex(i).size());
    };
    auto gapAfter = [&](int i) {
      return QRect(QPoint(static_cast<int>(std::ceil(inScene(i).right())), 0),
                   QPoint(static_cast<int>(inScene(i + 1).left()) - 1, 0));
    };
    const int band = static_cast<int>(inScene(4).center().y());
    auto strays = [&](QRect columns, auto expected) {
      int n = 0;
      for (int y = band - 8; y <= band + 8; ++y)
        for (int x = columns.left(); x <= columns.right(); ++x) n += !sameColour(frame.pixelColor(x, y), expected(x, y));
      return n;
    };
    for (int i : {3, 6}) {
      const QRect cell = inScene(i).toAlignedRect().adjusted(2, 0, -2, 0);
      EXPECT_EQ(strays(cell, [&](int, int) { return testing_support::thumbnailColour(i); }), 0)
          << "pixels of other colours over photo " << i;
    }
    const QRect reference = gapAfter(1);
    for (int i : {3, 4, 5}) {
      const QRect gap = gapAfter(i);
      EXPECT_EQ(strays(gap, [&](int x, int y) { return frame.pixelColor(reference.left() + x - gap.left(), y); }), 0)
          << "pixels of other colours in the gap after photo " << i;
    }
  }
}

// Stores a mid-grey 1024 × 683 grid tier for each of `photos` in the disk cache.
void storeGridTier(testing_support::LibraryFixture& f, std::initializer_list<int> photos) {
  DiskPreviewCache disk(f.home.path() / "previews");
  auto image = Image::make(1024, 683);
  for (std::int64_t y = 0; y < 683; ++y)
    for (std::int64_t x = 0; x < 1024; ++x) std::memset(image->pixel(x, y), 120, 4);
  for (int i : photos) disk.store(*image, PreviewKey{f.id(i), 0, PreviewTier::grid}, *SourceStamp::read(f.photoPath(i)), false);
}

TEST(PhotoGrid, LargeCellsSwapInTheGridTierWithoutAFlash) {
  // Photo 0 also has its grid tier in the disk cache; photo 1 only its thumbnail.
  GridHarness h({.photos = 12, .beforeOpen = [](testing_support::LibraryFixture& f) { storeGridTier(f, {0}); }});
  ASSERT_TRUE(h.waitForThumbnails());
  settle(300);
  h.render();
  // Six columns of 164-point cells: the thumbnail tier, as it always was.
  EXPECT_EQ(h.cell(0)["thumbnailWidth"].toInt(), 256);

  h.model().setGridColumns(2);  // cells of about 490 points
  bool alwaysShown = true;
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    alwaysShown = alwaysShown && h.cell(0)["hasThumbnail"].toBool() && h.cell(1)["hasThumbnail"].toBool();
    return h.cell(0)["thumbnailWidth"].toInt() == 1024;
  }));
  EXPECT_TRUE(alwaysShown) << "the thumbnail stays until the larger tier replaces it";
  settle(300);
  h.render();
  EXPECT_EQ(h.cell(1)["thumbnailWidth"].toInt(), 256) << "without a larger tier the thumbnail stays";
  const QImage frame = h.grab();
  EXPECT_TRUE(sameColour(frame.pixelColor(h.centreOf(0).toPoint()), QColor(120, 120, 120)));
}

TEST(PhotoGrid, LargerTiersArrivingTogetherSwapOneCellAFrame) {
  // Photos 0-3 have their grid tier in the disk cache.
  GridHarness h({.photos = 12, .beforeOpen = [](testing_support::LibraryFixture& f) { storeGridTier(f, {0, 1, 2, 3}); }});
  ASSERT_TRUE(h.waitForThumbnails());
  // Every larger tier is in hand before the next frame is drawn.
  h.model().setGridColumns(2);
  ASSERT_TRUE(waitUntil([&] {
    settle(5);
    for (int i = 0; i < 4; ++i)
      if (h.cell(i)["thumbnailWidth"].toInt() != 1024) return false;
    return true;
  }));
  std::set<qint64> swapFrames;
  bool alwaysShown = true;
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    int swapped = 0;
    for (int i = 0; i < 4; ++i) {
      alwaysShown = alwaysShown && h.cell(i)["drawnWidth"].toInt() > 0;
      if (h.cell(i)["drawnWidth"].toInt() != 1024) continue;
      ++swapped;
      swapFrames.insert(h.cell(i)["drawnSince"].toLongLong());
    }
    return swapped == 4;
  }));
  EXPECT_EQ(swapFrames.size(), 4u) << "each cell swaps in a frame of its own";
  EXPECT_TRUE(alwaysShown) << "a cell waiting for its turn keeps its thumbnail";
}

TEST(PhotoGrid, NarrowGridShrinksColumnsInsteadOfHidingPhotos) {
  GridHarness h({.photos = 40, .size = {90, 400}});
  EXPECT_EQ(h.view->effectiveColumns(), 3);
  ASSERT_TRUE(waitUntil([&] { return h.model().columns() == 3; }));
  EXPECT_LE(h.view->frameOfIndex(2).right(), 90);
  h.model().setGridColumns(2);
  h.render();
  EXPECT_EQ(h.view->effectiveColumns(), 2);
  h.window->resize(20, 400);
  h.root->setSize({20, 400});
  h.render();
  EXPECT_EQ(h.view->effectiveColumns(), 1);
  EXPECT_EQ(h.flickable->property("contentWidth").toDouble(), 28);  // scrolls sideways
}

TEST(PhotoGrid, WholePhotoSettingSwitchesVisibleCellsWithoutRebinding) {
  GridHarness h;
  ASSERT_TRUE(h.waitForThumbnails());
  EXPECT_TRUE(h.cell(0)["fill"].toBool());
  const QImage filled = h.grab();
  h.model().setGridShowsWholePhoto(true);
  h.render();
  EXPECT_FALSE(h.cell(0)["fill"].toBool());
  const QImage whole = h.grab();
  // A whole 3:2 photo leaves the cell's top edge to the placeholder.
  const QPointF top = h.view->mapToScene(h.view->frameOfIndex(0).topLeft() + QPointF(80, 5));
  EXPECT_TRUE(sameColour(filled.pixelColor(top.toPoint()), testing_support::thumbnailColour(0)));
  EXPECT_FALSE(sameColour(whole.pixelColor(top.toPoint()), testing_support::thumbnailColour(0)));
}

TEST(PhotoGrid, OneSharedTooltipFollowsThePointer) {
  GridHarness h;
  QTest::mouseMove(h.window.get(), h.centreOf(2).toPoint());
  ASSERT_TRUE(waitUntil([&] { return h.view->hoverTip() == "IMG_0002.dng"; }));
  EXPECT_TRUE(h.cell(2)["hover"].toBool());
  QTest::mouseMove(h.window.get(), h.centreOf(3).toPoint());
  ASSERT_TRUE(waitUntil([&] { return h.view->hoverTip() == "IMG_0003.dng"; }));
  EXPECT_FALSE(h.cell(2)["hover"].toBool());
  EXPECT_EQ(h.root->findChildren<QObject*>(QStringLiteral("cellToolTip")).size(), 1);
  // Scrolling under the resting pointer ends the highlight.
  h.scrollTo(50);
  EXPECT_FALSE(h.cell(3)["hover"].toBool());
  EXPECT_EQ(h.view->hoverTip(), "");
}

// A cell's tip in the filmstrip, which has no room below the cells, lies
// over the cells; a click where it lies selects the cell beneath at once,
// as if the tip were not there (it never waits for the pointer to leave).
TEST(Filmstrip, ACellsTipTakesNoClicks) {
  GridHarness h({.photos = 10, .content = GridHarness::Content::filmstrip, .size = {900, 74}});
  ASSERT_TRUE(h.waitForThumbnails());
  QObject* tip = h.root->findChild<QObject*>(QStringLiteral("cellToolTip"));
  ASSERT_TRUE(tip);
  auto* collection = h.root->property("collection").value<QQuickItem*>();
  const auto tipRect = [&] {
    return collection->mapRectToScene(QRectF(tip->property("x").toDouble(), tip->property("y").toDouble(),
                                             tip->property("width").toDouble(), tip->property("height").toDouble()));
  };
  int clicked = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    h.click(5);
    QTest::mouseMove(h.window.get(), (h.centreOf(0) - QPointF(0, 20)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return h.view->hoverTip() == "IMG_0000.dng"; }));
    ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }));
    settle(50);
    const QRectF under = h.view->mapRectToScene(h.view->frameOfIndex(i)).intersected(tipRect());
    if (under.width() < 2 || under.height() < 2) continue;
    QTest::mouseMove(h.window.get(), under.center().toPoint());
    settle(5);
    QTest::mouseClick(h.window.get(), Qt::LeftButton, Qt::NoModifier, under.center().toPoint());
    EXPECT_TRUE(waitUntil([&] { return h.model().cursor() == h.id(i); })) << "a click on the tip over photo " << i;
    ++clicked;
  }
  EXPECT_GT(clicked, 0) << "the tip stands over its cell in a strip this low";
}

// A cell that comes under a pointer at rest (the window opening under it, a
// layout change moving cells) shows no tip and no highlight: only a pointer
// that moves over a cell does. The pointer rests on a cell that the change
// moves away, or below the only row, where the larger cells reach.
TEST(PhotoGrid, ACellUnderAPointerAtRestWaitsForThePointerToMove) {
  struct Case {
    const char* name;
    std::function<QPointF(GridHarness&)> rest;
    const char* tipBefore;
  };
  const Case cases[] = {
      {"on a cell", [](GridHarness& h) { return h.centreOf(2); }, "IMG_0002.dng"},
      {"below the row", [](GridHarness& h) { return h.centreOf(1) + QPointF(0, 200); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridHarness h({.photos = 3});
    const QPointF rest = c.rest(h);
    QTest::mouseMove(h.window.get(), (rest - QPointF(2, 0)).toPoint());
    QTest::mouseMove(h.window.get(), rest.toPoint());
    ASSERT_TRUE(waitUntil([&] { return h.view->hoverTip() == c.tipBefore; })) << h.view->hoverTip().toStdString();
    h.model().setGridColumns(2);  // cells of half the width: the first covers the pointer
    h.render();
    ASSERT_TRUE(h.view->mapRectToScene(h.view->frameOfIndex(0)).contains(rest));
    // The grid goes on drawing (thumbnails arrive, badges change): Qt hovers
    // again, at the resting point, on each frame that changes something.
    for (int frame = 0; frame < 3; ++frame) {
      h.view->update();
      h.render();
    }
    EXPECT_EQ(h.view->hoverTip().toStdString(), "") << "a tip without a pointer that moved";
    EXPECT_FALSE(h.cell(0)["hover"].toBool());
    EXPECT_FALSE(h.cell(2)["hover"].toBool());
    QTest::mouseMove(h.window.get(), (rest + QPointF(2, 0)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return h.view->hoverTip() == "IMG_0000.dng"; })) << h.view->hoverTip().toStdString();
  }
}

// Screenshots for the eye, grouped by day at both ends of the column range.
TEST(PhotoGrid, ScreenshotsGroupedByDay) {
  GridHarness h({.photos = 300, .size = {1440, 900}});
  h.model().setGroupByDay(true);
  ASSERT_TRUE(waitUntil([&] { return !h.model().dayGroups().empty(); }));
  h.model().select(h.id(1), false, false);
  h.model().setRating(4);
  h.model().select(h.id(2), false, false);
  h.model().setFlagOnTargets(Flag::pick);
  h.model().select(h.id(3), false, false);
  h.model().setLabel(ColorLabel::green);
  h.model().select(h.id(5), false, false);
  h.model().setFlagOnTargets(Flag::reject);
  h.model().select(h.id(6), false, true);
  ASSERT_TRUE(waitUntil([&] { return stored(h, 5).flag == Flag::reject; }));
  for (int columns : {2, 14}) {
    SCOPED_TRACE(columns);
    h.model().setGridColumns(columns);
    h.render();
    ASSERT_TRUE(h.waitForThumbnails());
    settle(100);  // the live list brings the marks to the cells
    h.render();
    const QImage shot = h.grab();
    EXPECT_EQ(shot.size(), QSize(1440, 900));
    const QString file = QStringLiteral(ZELTO_ARTEFACTS_DIR "/grid_grouped_%1_columns.png").arg(columns);
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
  }
}

// A grid grouped by day whose texture table drops textures as it scrolls:
// every node, a hidden day band's among them, must let go of a texture
// before the table frees it. The software renderer reads a hidden node's
// texture on every frame, so a freed one crashed it.
TEST(PhotoGrid, GroupedScrollingPastTheTextureLimitKeepsDrawing) {
  GridHarness h({.photos = 700});
  h.model().setGroupByDay(true);
  h.model().setGridColumns(14);
  ASSERT_TRUE(waitUntil([&] { return !h.model().dayGroups().empty(); }));
  h.view->setTextureLimit(20);
  ASSERT_TRUE(h.waitForThumbnails());
  const qreal bottom = h.view->height() - h.flickable->height();
  for (int pass = 0; pass < 2; ++pass) {
    for (qreal y = 0; y <= bottom; y += h.flickable->height() / 2) {
      h.scrollTo(pass == 0 ? y : bottom - y);
      ASSERT_TRUE(h.render());
      ASSERT_TRUE(h.render());
    }
  }
  EXPECT_TRUE(h.waitForThumbnails());
}

TEST(Filmstrip, ClicksMakePlainSelectionsAndTheCursorStaysCentred) {
  GridHarness h({.content = GridHarness::Content::filmstrip, .size = {900, 74}});
  h.click(2);
  h.click(5, Qt::ShiftModifier);
  EXPECT_EQ(h.model().selection(), ids(h, {5}));
  h.click(6, Qt::ControlModifier);
  EXPECT_EQ(h.model().selection(), ids(h, {6}));
  h.doubleClick(7);
  EXPECT_EQ(h.model().mode(), LibraryMode::grid);
  EXPECT_EQ(h.model().cursor(), h.id(7));
  h.render();
  EXPECT_EQ(h.cell(7)["ringWidth"].toDouble(), 2);
  h.click(6);
  h.model().select(h.id(100), true, true);  // Shift and Ctrl in the model still select as asked
  h.model().select(h.id(100), false, false);
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    const QRectF f = h.view->frameOfIndex(100);
    return std::abs(f.center().x() - h.flickable->property("contentX").toDouble() - 450) < 1;
  }));
  h.model().select(h.id(h.fixture.count - 1), false, false);
  ASSERT_TRUE(waitUntil([&] {
    h.render();
    return std::abs(h.flickable->property("contentX").toDouble() - (h.view->width() - 900)) < 1;
  }));
}

// The editor's filmstrip, its thumbnails gone from memory (the editor's
// large previews pushed them out), scrolled to photos of a share that does
// not answer: it shows the previews the cache holds of them, as the grid did.
TEST(Filmstrip, PhotosOfAStalledShareShowTheirCachedPreviews) {
  SharedFolder share;
  bool mounted = false;
  GridHarness h({.photos = 40, .content = GridHarness::Content::filmstrip, .size = {900, 74},
                 .beforeOpen = [&](testing_support::LibraryFixture& f) {
                   share.setUp(f, {});
                   mounted = share.mount();
                 }});
  if (!mounted) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  LibraryModel& m = h.model();
  ASSERT_TRUE(h.waitForThumbnails());
  // The share answers again before the grid goes, which waits for what waits on it.
  const auto answersAtTheEnd = qScopeGuard([&] { share.volume->continueServer(); });
  share.volume->stopServer();
  bool done = false;
  m.verifyFiles([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  ASSERT_EQ(m.silentVolumes().size(), 1u);
  m.previews().clearMemory();
  m.select(h.id(30), false, false);
  EXPECT_TRUE(waitUntil([&] {
    h.render();
    return std::abs(h.view->frameOfIndex(30).center().x() - h.flickable->property("contentX").toDouble() - 450) < 1 &&
           showsThumbnails(h, {28, 29, 30, 31, 32});
  })) << "cell 30: " << h.cell(30)["caption"].toString().toStdString();
}

// ---- key routing -----------------------------------------------------------------------

TEST(KeyRouting, KeyInputFromQtEvents) {
  struct Case {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    bool autoRepeat;
    std::optional<KeyInput> expected;
  };
  const KeyModifiers shift{.shift = true}, command{.command = true};
  const Case cases[] = {
      {QEvent::KeyPress, Qt::Key_Return, {}, "\r", false, KeyInput{KeyInput::returnKey, "\r", {}, KeyInput::Phase::down}},
      {QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r", false,
       KeyInput{KeyInput::returnKey, "\r", {}, KeyInput::Phase::down}},
      {QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A", false, KeyInput{U'A', "A", shift, KeyInput::Phase::down}},
      {QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "\x01", false,
       KeyInput{U'a', "a", command, KeyInput::Phase::down}},
      {QEvent::KeyPress, Qt::Key_Left, {}, "", true, KeyInput{KeyInput::leftArrow, "", {}, KeyInput::Phase::repeat}},
      {QEvent::KeyRelease, Qt::Key_5, {}, "5", false, KeyInput{U'5', "5", {}, KeyInput::Phase::up}},
      {QEvent::KeyPress, Qt::Key_Dead_Acute, {}, "", false, KeyInput{0, "", {}, KeyInput::Phase::down}},
      // X11's held key: the release half of each repeat pair is no release.
      {QEvent::KeyRelease, Qt::Key_Left, {}, "", true, std::nullopt},
      {QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    QKeyEvent e(c.type, c.key, c.mods, c.text, c.autoRepeat);
    auto k = keyInputFromEvent(e);
    ASSERT_EQ(k.has_value(), c.expected.has_value());
    if (!k) continue;
    EXPECT_EQ(k->key, c.expected->key);
    EXPECT_EQ(k->characters, c.expected->characters);
    EXPECT_EQ(k->modifiers, c.expected->modifiers);
    EXPECT_EQ(k->phase, c.expected->phase);
  }
  EXPECT_TRUE((KeyInput{KeyInput::downArrow}).isArrow());
  EXPECT_FALSE((KeyInput{KeyInput::returnKey}).isArrow());
}

TEST(KeyRouting, TextFieldsPopupsControlsAndOtherWindowsAreLeftAlone) {
  GridHarness h;
  std::vector<KeyInput> seen;
  h.router->setHandler([&](const KeyInput& k) {
    seen.push_back(k);
    return k.characters == "5";  // consumes "5" only
  });
  h.click(0);
  h.key(Qt::Key_5);
  ASSERT_EQ(seen.size(), 2u);  // down and up, each offered once
  EXPECT_EQ(seen[0].phase, KeyInput::Phase::down);
  EXPECT_EQ(seen[1].phase, KeyInput::Phase::up);

  // A control made from `qml`, put in the window and given the focus.
  auto focused = [&](const char* qml) {
    QQmlComponent c(&h.engine);
    c.setData(QByteArray("import QtQuick.Controls\n") + qml, QUrl());
    auto* item = qobject_cast<QQuickItem*>(c.create());
    item->setParentItem(h.window->contentItem());
    item->forceActiveFocus();
    EXPECT_EQ(h.window->activeFocusItem(), item);
    return std::unique_ptr<QQuickItem>(item);
  };

  // A text field has focus: nothing reaches the handler, not even Escape
  // (which ends the entry: the keys after it are the window's again).
  auto field = focused("TextField {}");
  seen.clear();
  h.key(Qt::Key_A);
  h.key(Qt::Key_Escape);
  EXPECT_TRUE(seen.empty());

  // A focused button keeps Space, the one key it acts on; the arrows and
  // letters reach the handler first. A focused slider keeps the arrows.
  auto button = focused("Button { text: \"B\" }");
  h.key(Qt::Key_Space);
  EXPECT_TRUE(seen.empty());
  h.key(Qt::Key_Left);
  h.key(Qt::Key_G);
  EXPECT_EQ(seen.size(), 4u);
  auto slider = focused("Slider {}");
  seen.clear();
  h.key(Qt::Key_Left);
  h.key(Qt::Key_Space);
  EXPECT_TRUE(seen.empty());
  // A toolbar only holds controls: with the focus left on it, every key reaches the handler.
  auto toolbar = focused("ToolBar {}");
  h.key(Qt::Key_Left);
  h.key(Qt::Key_Space);
  EXPECT_EQ(seen.size(), 4u);
  seen.clear();

  // An open popup (the context menu) keeps every key.
  h.view->forceActiveFocus();
  h.clickAt(h.centreOf(1), Qt::NoModifier, Qt::RightButton);
  seen.clear();
  h.key(Qt::Key_5);
  EXPECT_TRUE(seen.empty());
  QObject* menu = h.root->findChild<QObject*>(QStringLiteral("photoContextMenu"));
  QMetaObject::invokeMethod(menu, "close");
  settle(20);

  // A tooltip (a cell's file name under the pointer) keeps no key.
  QObject* tip = h.root->findChild<QObject*>(QStringLiteral("cellToolTip"));
  ASSERT_TRUE(tip);
  QTest::mouseMove(h.window.get(), h.centreOf(2).toPoint());
  ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }));
  h.key(Qt::Key_5);
  EXPECT_EQ(seen.size(), 2u);
  seen.clear();

  // Keys of another window never reach this router.
  QQuickWindow other;
  other.resize(100, 100);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  QTest::keyClick(&other, Qt::Key_5);
  EXPECT_TRUE(seen.empty());
}

// The window's keys come back once the pointer or an entry is done: after a
// drag of a slider, a click on a button and a drop-down's list opened by a
// click and closed (each took the focus from the click), and after a text
// field's entry ends with Return, with Escape or with a click outside it (on
// a photo area, which takes no focus). A field whose text is not acceptable,
// or that uses Return for itself (as a list that stays open does), keeps the
// keys after Return, and a field clicked into keeps them while the user types.
TEST(KeyRouting, ThePointerAndEndedEntriesGiveTheKeysBack) {
  GridHarness h;
  std::vector<KeyInput> seen;
  h.router->setHandler([&](const KeyInput& k) {
    if (k.phase == KeyInput::Phase::down) seen.push_back(k);
    return true;
  });
  QQmlComponent c(&h.engine);
  c.setData(R"(
import QtQuick
import QtQuick.Controls
Rectangle {
    width: 600; height: 300
    Slider { objectName: "slider"; x: 10; y: 10; width: 200; from: 0; to: 10; value: 5 }
    Button { objectName: "button"; x: 10; y: 60; text: "Take" }
    TextField { objectName: "field"; x: 10; y: 110; width: 200 }
    TextField { objectName: "digit"; x: 10; y: 160; width: 200; validator: IntValidator { bottom: 1; top: 9 } }
    TextField { objectName: "query"; x: 10; y: 210; width: 200; Keys.onReturnPressed: {} }
    ComboBox { objectName: "choice"; x: 300; y: 220; width: 200; model: ["Standard", "Vivid", "Flat"] }
    Rectangle {
        objectName: "photo"; x: 300; y: 10; width: 200; height: 200; color: "grey"
        MouseArea { anchors.fill: parent }
    }
})",
            QUrl());
  std::unique_ptr<QQuickItem> host(qobject_cast<QQuickItem*>(c.create()));
  ASSERT_TRUE(host) << c.errorString().toStdString();
  host->setParentItem(h.window->contentItem());
  host->setZ(10);
  const auto item = [&](const char* name) { return host->findChild<QQuickItem*>(name); };
  const auto at = [&](const char* name, double fx = 0.5) {
    QQuickItem* i = item(name);
    return i->mapToScene(QPointF(i->width() * fx, i->height() / 2)).toPoint();
  };
  const auto click = [&](const char* name) {
    QTest::mouseClick(h.window.get(), Qt::LeftButton, {}, at(name));
    settle(5);
  };
  // The key `qtKey` reached the handler, once.
  const auto reaches = [&](int qtKey, char32_t wanted) {
    seen.clear();
    h.key(qtKey);
    settle(5);
    return seen.size() == 1 && seen[0].key == wanted;
  };

  QTest::mousePress(h.window.get(), Qt::LeftButton, {}, at("slider", 0.5));
  for (double fx : {0.55, 0.6, 0.7}) QTest::mouseMove(h.window.get(), at("slider", fx), 5);
  QTest::mouseRelease(h.window.get(), Qt::LeftButton, {}, at("slider", 0.7), 5);
  settle(5);
  const double dragged = item("slider")->property("value").toDouble();
  EXPECT_GT(dragged, 5.5);
  EXPECT_TRUE(reaches(Qt::Key_Right, KeyInput::rightArrow)) << "the dragged slider kept Right";
  EXPECT_EQ(item("slider")->property("value").toDouble(), dragged);
  click("button");
  EXPECT_TRUE(reaches(Qt::Key_Space, KeyInput::space)) << "the clicked button kept Space";
  // A drop-down clicked open and closed with Escape: its list held the keys, now the window has them.
  QObject* list = item("choice")->property("popup").value<QObject*>();
  click("choice");
  ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }));
  h.key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !list->property("visible").toBool(); }));
  EXPECT_TRUE(reaches(Qt::Key_Right, KeyInput::rightArrow)) << "the drop-down kept Right after its list closed";
  EXPECT_EQ(item("choice")->property("currentIndex").toInt(), 0);

  for (const char* end : {"Return", "Escape", "a click on the photo"}) {
    SCOPED_TRACE(end);
    click("field");
    ASSERT_TRUE(item("field")->hasActiveFocus());
    seen.clear();
    for (char ch : {'q', 'q'}) QTest::keyClick(h.window.get(), ch);
    EXPECT_TRUE(seen.empty()) << "letters typed into the field are the field's";
    if (end == std::string("Return")) h.key(Qt::Key_Return);
    else if (end == std::string("Escape")) h.key(Qt::Key_Escape);
    else click("photo");
    EXPECT_TRUE(reaches(Qt::Key_Z, U'z')) << "the field kept the keys";
  }
  EXPECT_EQ(item("field")->property("text").toString(), "qqqqqq") << "what was typed stays";

  click("digit");
  h.key(Qt::Key_Return);
  settle(5);
  EXPECT_TRUE(item("digit")->hasActiveFocus()) << "an empty field that wants a digit keeps the focus";
  EXPECT_FALSE(reaches(Qt::Key_Z, U'z'));
  click("query");
  h.key(Qt::Key_Return);
  settle(5);
  EXPECT_TRUE(item("query")->hasActiveFocus()) << "a field that uses Return for itself keeps the focus";
}

TEST(CursorArea, EyedropperIsOurDrawingAndTakesNoClicks) {
  const QCursor c = CursorArea::eyedropperCursor(2.0);
  ASSERT_EQ(c.shape(), Qt::BitmapCursor);
  EXPECT_EQ(c.pixmap().size(), QSize(44, 44));
  EXPECT_EQ(c.hotSpot(), QPoint(3, 18));
  const QImage img = c.pixmap().toImage();
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(img.pixelColor(22, 22).rgb(), QColor(Qt::white).rgb());  // inside the dropper's body
  CursorArea area;
  EXPECT_EQ(area.acceptedMouseButtons(), Qt::NoButton);
  area.setShape(CursorArea::Crosshair);
  EXPECT_EQ(area.cursor().shape(), Qt::CrossCursor);
}

}  // namespace
}  // namespace zelto
