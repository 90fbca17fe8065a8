// app/library/grid/photo_grid_ui_support.h: the real grid QML over a real catalog, offscreen.
//
// `GridHarness` writes a catalog of `photos` photos (library_model_test_support.h),
// stores a 256-pixel thumbnail of its own colour for each in the disk
// preview cache, opens the library model on it and loads the real QML
// (GridView or Filmstrip from the library's resources) in a window of the
// given size, with a key router whose handler tests can set. Mouse and key
// helpers take item indices and send real events to the window.
#pragma once

#include <QQmlEngine>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <set>

#include "app/library/library_model_test_support.h"
#include "app/library/grid/photo_collection_view.h"
#include "app/library/window_key_router.h"

namespace zelto::testing_support {

/// The thumbnail colour of photo `i` in the fixture's cache.
QColor thumbnailColour(int i);

struct GridHarness {
  enum class Content { grid, filmstrip };
  struct Options {
    int photos = 150;
    Content content = Content::grid;
    QSize size{1000, 700};
    std::set<int> uncached;  // photos without a cached thumbnail
    std::function<void(LibraryFixture&)> beforeOpen;  // runs on the written catalog
  };
  explicit GridHarness(Options options);
  GridHarness() : GridHarness(Options{}) {}
  ~GridHarness();

  /// Processes events and renders one frame; true when the frame rendered.
  bool render();
  /// Renders until every bound cell shows its thumbnail (or `ms` pass).
  bool waitForThumbnails(int ms = testing_support::kWaitLimitMs);
  QImage grab();
  QPointF centreOf(int index) const;  // window coordinates
  void click(int index, Qt::KeyboardModifiers m = Qt::NoModifier);
  void clickAt(QPointF windowPoint, Qt::KeyboardModifiers m = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton);
  void doubleClick(int index);
  void key(int qtKey, Qt::KeyboardModifiers m = Qt::NoModifier);
  /// Scrolls the Flickable so that content y `y` is at its top.
  void scrollTo(qreal y);
  QVariantMap cell(int index) const { return view->cellInfo(index); }
  LibraryModel& model() { return *fixture.model; }
  ImageID id(int i) const { return fixture.id(i); }

  LibraryFixture fixture;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* root = nullptr;
  PhotoCollectionView* view = nullptr;
  QQuickItem* flickable = nullptr;
  std::unique_ptr<WindowKeyRouter> router;
};

}  // namespace zelto::testing_support
