/*
 * Builds an offscreen window around the real grid or filmstrip QML and drives it with synthetic
 * mouse and key events. The constructor works in a fixed order: thumbnails go into the disk cache,
 * the caller's hook runs, the library model opens, and only then is the QML created and shown.
 * Input helpers turn an item index into a scene point through the view's current layout, send the
 * event, then process events briefly so that its effects can be checked.
 */
#include "app/library/grid/photo_grid_ui_support.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>

#include "app/library/viewer/library_view_types.h"
#include "files/disk_preview_cache.h"

namespace zelto::testing_support {

// Hue steps by 37 degrees and wraps, so neighbours differ clearly: photo 9 gets 333, photo 10 gets
// 370 % 360 = 10. As 37 and 360 share no factor, a hue returns only after 360 photos.
QColor thumbnailColour(int i) { return QColor::fromHsv((i * 37) % 360, 140, 200); }

namespace {

void cacheThumbnails(const LibraryFixture& f, int count, const std::set<int>& skip) {
  DiskPreviewCache disk(f.home.path() / "previews");
  for (int i = 0; i < count; ++i) {
    if (skip.contains(i)) continue;
    auto image = Image::make(256, 171);
    const QColor c = thumbnailColour(i);
    for (std::int64_t y = 0; y < image->height(); ++y) {
      for (std::int64_t x = 0; x < image->width(); ++x) {
        std::uint8_t* p = image->pixel(x, y);
        const bool band = y > 150;  // a darker foot shows whether the photo is cropped or whole
        p[0] = static_cast<std::uint8_t>(band ? c.red() / 2 : c.red());
        p[1] = static_cast<std::uint8_t>(band ? c.green() / 2 : c.green());
        p[2] = static_cast<std::uint8_t>(band ? c.blue() / 2 : c.blue());
      }
    }
    // The stamp is read from the photo's file, so the fixture must have written that file already.
    auto stamp = SourceStamp::read(f.photoPath(i));
    disk.store(*image, PreviewKey{f.id(i), 0, PreviewTier::thumb}, *stamp, false);
  }
}

const char* kHostQml = R"(
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/library/grid/qml"
Item {
    id: host
    property string content: "grid"
    property Item collection: loader.item ? loader.item.collection : null
    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: host.content === "grid" ? gridComponent : stripComponent
    }
    Component { id: gridComponent; GridView { model: library } }
    Component { id: stripComponent; Filmstrip { model: library } }
}
)";

}  // namespace

GridHarness::GridHarness(Options o) : fixture(o.photos, false) {
  cacheThumbnails(fixture, o.photos, o.uncached);
  // Runs after the thumbnails are stored and before the model opens, so the hook can still replace
  // photo files or cache entries.
  if (o.beforeOpen) o.beforeOpen(fixture);
  fixture.open();
  const Content content = o.content;
  const QSize size = o.size;
  registerLibraryViewTypes();
  // Must precede creation: the QML binds `model: library` by this name.
  engine.rootContext()->setContextProperty(QStringLiteral("library"), fixture.model.get());
  QQmlComponent component(&engine);
  component.setData(kHostQml, QUrl(QStringLiteral("qrc:/zelto/test/Host.qml")));
  // Passed as an initial property so that the Loader starts with the wanted component instead of
  // building the default grid first.
  QObject* made = component.createWithInitialProperties(
      {{"content", content == Content::grid ? QStringLiteral("grid") : QStringLiteral("filmstrip")}});
  if (!made) qFatal("%s", qPrintable(component.errorString()));
  root = qobject_cast<QQuickItem*>(made);
  window = std::make_unique<QQuickWindow>();
  window->resize(size);
  root->setParentItem(window->contentItem());
  root->setSize(size);
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the test window was never exposed");
  auto* collection = root->property("collection").value<QQuickItem*>();
  view = collection->findChild<PhotoCollectionView*>(QStringLiteral("photoCollectionView"));
  flickable = collection->property("flickable").value<QQuickItem*>();
  router = std::make_unique<WindowKeyRouter>(window.get());
  render();
}

// The item is deleted by hand because `setParentItem` gives the window no ownership; a test that
// deletes it earlier must null `root`. Engine and fixture, being members, outlive all three.
GridHarness::~GridHarness() {
  router.reset();
  delete root;
  window.reset();
}

bool GridHarness::render() {
  settle(10);
  QImage frame = window->grabWindow();
  return !frame.isNull();
}

bool GridHarness::waitForThumbnails(int ms) {
  return waitUntil(
      [&] {
        render();
        for (int i = 0; i < static_cast<int>(view->shownIDs().size()); ++i) {
          auto c = view->cellInfo(i);
          // Unbound cells report an empty map and are skipped, so only cells near the viewport are
          // waited for.
          if (!c.isEmpty() && !c["hasThumbnail"].toBool()) return false;
        }
        return true;
      },
      ms);
}

QImage GridHarness::grab() { return window->grabWindow(); }

QPointF GridHarness::centreOf(int index) const { return view->mapToScene(view->frameOfIndex(index).center()); }

void GridHarness::click(int index, Qt::KeyboardModifiers m) { clickAt(centreOf(index), m); }

void GridHarness::clickAt(QPointF p, Qt::KeyboardModifiers m, Qt::MouseButton b) {
  QTest::mouseClick(window.get(), b, m, p.toPoint());
  settle(5);
}

void GridHarness::doubleClick(int index) {
  QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, centreOf(index).toPoint());
  settle(5);
}

void GridHarness::key(int qtKey, Qt::KeyboardModifiers m) {
  QTest::keyClick(window.get(), static_cast<Qt::Key>(qtKey), m);
  settle(5);
}

void GridHarness::scrollTo(qreal y) {
  flickable->setProperty("contentY", y);
  render();
}

}  // namespace zelto::testing_support
