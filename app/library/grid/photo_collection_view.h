// app/library/grid/photo_collection_view.h: the photo grid and the filmstrip, drawn as one item.
//
// One `PhotoCollectionView` shows the library model's photo list in its
// grid style (square cells in columns, optionally broken into capture days)
// or its strip style (one row). It sits inside a Flickable that scrolls it;
// the QML gives it the visible rectangle (`viewport`) and it keeps cells
// only for the photos in view plus half a view either side. Cells are
// scene-graph nodes, never QML objects: thumbnail, placeholder, badge
// pills, hover highlight, cursor or selection ring and day bands. Every
// image is a texture uploaded in `updatePaintNode` from an image the
// preview provider decoded off the GUI thread (or already held in memory),
// kept in a least-recently-used table keyed by what it shows: (photo, edit
// hash, device pixel ratio) for thumbnails, content and ratio for pills and
// day bands. Thumbnails and pills share the scene graph's atlas, so a
// screen of cells draws in few calls; photos are opaque and drawn without
// blending.
//
// Each cell follows its photo's `CellState` (rating, flag, label, cursor,
// selection, edit, preview tick) and redraws only itself when that changes.
// Thumbnail loads carry the cell's generation and are dropped when the cell
// has since shown another photo; a photo whose original is offline is never
// read while scrolling, and one without a preview keeps its placeholder with
// a tooltip line that says why.
//
// Mouse: a click drives the library's cursor and selection (Shift extends,
// Ctrl toggles; both ignored in the strip), a double click in the grid
// opens the loupe, a click on a day band selects that day, a click on a
// stack badge expands or collapses the stack, a drag of more than 5 points
// drags the pressed photo's file out, and a right click asks for the
// photo's context menu (`contextMenuRequested`). The pointer resting on a
// cell highlights it and warms its larger preview; one shared tooltip
// (`hoverTip`) serves all cells. A cell is hovered only by a pointer that
// moved over it, never by one at rest when the cells come or move under
// it. Home and End move the cursor to the first and the last photo. A
// hidden view keeps its cells and scrolls to the cursor only once shown
// again.
//
// Example (QML):
//   Flickable { id: flick
//     contentWidth: view.implicitWidth; contentHeight: view.implicitHeight
//     PhotoCollectionView { id: view; model: library; columnCount: library.gridColumns
//       viewport: Qt.rect(flick.contentX, flick.contentY, flick.width, flick.height)
//       onScrollRequested: (x, y) => { flick.contentX = x; flick.contentY = y } } }
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "app/library/logic/cell_presentation.h"
#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/library/grid/uniform_photo_layout.h"

namespace zelto {

class PhotoCollectionTextures;
class ThumbnailLoader;

/// How long one cell waited from binding to its thumbnail on screen.
struct ThumbnailLatency {
  enum class Source { memory, disk, generated };
  Source source = Source::memory;
  std::int64_t frames = 0;  // frames rendered after the one that first drew the cell in view; 0 when it came before
  double milliseconds = 0;
};

class PhotoCollectionView : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(zelto::LibraryModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(Style style READ style WRITE setStyle NOTIFY styleChanged)
  Q_PROPERTY(int columnCount READ columnCount WRITE setColumnCount NOTIFY columnCountChanged)
  Q_PROPERTY(QRectF viewport READ viewport WRITE setViewport NOTIFY viewportChanged)
  Q_PROPERTY(int effectiveColumns READ effectiveColumns NOTIFY layoutChanged)
  Q_PROPERTY(qreal cellSide READ cellSide NOTIFY layoutChanged)
  Q_PROPERTY(QString hoverTip READ hoverTip NOTIFY hoverTipChanged)
  Q_PROPERTY(QRectF hoverRect READ hoverRect NOTIFY hoverTipChanged)
  Q_PROPERTY(QString cursorDescription READ cursorDescription NOTIFY cursorDescriptionChanged)
  Q_PROPERTY(int boundCellCount READ boundCellCount NOTIFY cellsChanged)
  Q_PROPERTY(QVariantList dayHeaders READ dayHeaders NOTIFY cellsChanged)
  /// True while a photo file dragged out of any grid or filmstrip is in flight (and 0.3 s after).
  Q_PROPERTY(bool fileDragging READ fileDragging NOTIFY fileDraggingChanged)

 public:
  enum Style { Grid, Strip };
  Q_ENUM(Style)

  explicit PhotoCollectionView(QQuickItem* parent = nullptr);
  ~PhotoCollectionView() override;

  LibraryModel* model() const { return model_; }
  void setModel(LibraryModel* m);
  Style style() const { return style_; }
  void setStyle(Style s);
  int columnCount() const { return columnCount_; }
  /// The wanted grid columns; values below 1 are ignored, as is any value in the strip.
  void setColumnCount(int n);
  QRectF viewport() const { return viewport_; }
  void setViewport(const QRectF& r);
  int effectiveColumns() const { return static_cast<int>(layout_.columns()); }
  qreal cellSide() const { return layout_.cell().width; }
  QString hoverTip() const { return hoverTip_; }
  /// The day bands in view: [{group, x, y, width, height, name}], `name`
  /// being what accessibility reads ("Friday, 17 May 2024, 12 photos").
  QVariantList dayHeaders() const;
  QRectF hoverRect() const { return hoverRect_; }
  QString cursorDescription() const { return cursorDescription_; }
  int boundCellCount() const { return static_cast<int>(slots_.size()); }
  bool fileDragging() const;
  const UniformPhotoLayout& layout() const { return layout_; }
  /// The list the view shows (it follows the model's list on each new revision).
  const std::vector<ImageID>& shownIDs() const { return ids_; }

  /// The cell frame of item `index`, in the view's coordinates.
  Q_INVOKABLE QRectF frameOfIndex(int index) const;
  /// The photo at a point of the view, or -1.
  Q_INVOKABLE qint64 photoAt(qreal x, qreal y) const;
  /// What a bound cell shows, for tests and diagnostics: photo, ringWidth,
  /// ringAlpha, opacity, hover, tooltip, accessibility, badges (pill count),
  /// hasThumbnail, opaque (drawn without blending), thumbnailWidth (of the image the
  /// cell holds), drawnWidth and drawnSince (of the texture last drawn, and the frame
  /// that first drew it), fill, caption (the placeholder's words) and captionRect
  /// (where they are drawn in the cell, empty when they are not); empty when item
  /// `index` has no cell.
  Q_INVOKABLE QVariantMap cellInfo(int index) const;
  /// Diagnostics: how many times a cell has been bound to a photo.
  std::uint64_t bindCount() const { return nextGeneration_; }

  /// Replaces how a file drag runs (tests record the data instead).
  using DragStarter = std::function<void(QMimeData*, const QImage&)>;
  void setDragStarter(DragStarter d) { dragStarter_ = std::move(d); }
  /// The thumbnail waits recorded since the last call.
  std::vector<ThumbnailLatency> takeThumbnailLatencies() { return std::exchange(latencies_, {}); }
  /// Frames rendered so far.
  std::int64_t renderedFrames() const { return frame_; }
  /// Scene-graph nodes made so far: a cell whose pills stay the same
  /// redraws by updating its nodes, never by making them again.
  std::int64_t createdNodes() const { return createdNodes_; }
  /// How many textures the view keeps beyond those it draws (900 by
  /// default); tests lower it to make the table drop textures soon.
  void setTextureLimit(std::size_t limit) { textureLimit_ = limit; }

 signals:
  void modelChanged();
  void styleChanged();
  void columnCountChanged();
  void viewportChanged();
  void layoutChanged();
  void hoverTipChanged();
  void cursorDescriptionChanged();
  void cellsChanged();
  void fileDraggingChanged();
  /// Asks the Flickable to scroll its content to (x, y).
  void scrollRequested(qreal x, qreal y);
  /// A right click on `photo` at (x, y) in the view's coordinates.
  void contextMenuRequested(qint64 photo, qreal x, qreal y);

 protected:
  void updatePolish() override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void releaseResources() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void hoverEnterEvent(QHoverEvent* e) override;
  void hoverMoveEvent(QHoverEvent* e) override;
  void hoverLeaveEvent(QHoverEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  struct Slot;
  struct HeaderSlot;
  friend class PhotoCollectionTextures;

  void installColumnsCallback();
  CellStyle cellStyle() const { return style_ == Grid ? CellStyle::grid : CellStyle::strip; }
  qreal ratio() const;
  void syncList();
  void syncGroups();
  void cursorMoved();
  void reloadCells();
  void relayout();
  void updateVisibleCells();
  Slot& bind(std::int64_t index, ImageID id);
  void unbind(Slot& slot);
  void refresh(Slot& slot);
  void requestThumbnail(Slot& slot, std::uint64_t hash);
  void requestStoredThumbnail(Slot& slot, std::uint64_t hash);
  void sayLoadingLater(Slot& slot);
  void thumbnailArrived(std::int64_t index, std::uint64_t generation, std::uint64_t hash,
                        std::optional<PreviewResult> result);
  void show(Slot& slot, ImageRef image, std::uint64_t hash, std::optional<ThumbnailLatency::Source> source,
            PreviewTier tier);
  QString thumbnailKey(const Slot& slot) const;
  PreviewTier cellTier(const Slot& slot) const;
  bool showCached(Slot& slot, std::uint64_t hash);
  void requestSharper(Slot& slot);
  void refreshPills(Slot& slot);
  PreviewProblem pictureProblem(const Slot& slot, const std::optional<PreviewResult>& result) const;
  void refreshVolumeProblem(Slot& slot);
  void refreshCaption(Slot& slot);
  void markDirty(Slot& slot);
  void paintPills(QQuickWindow* w, QSGNode* node, const Slot& slot, const QRectF& cell);
  Slot* slotAt(std::int64_t index) const;
  std::optional<std::int64_t> indexAt(QPointF p) const;
  void setHovered(std::optional<std::int64_t> index);
  bool pointerMoved(const QHoverEvent& e);  // notes the point; false for Qt's own repeats
  void hoverAt(QPointF p);
  void setHoverTip(const QString& tip, QRectF rect);
  void selectDay(std::int64_t group);
  bool hitStackBadge(const Slot& slot, QPointF p);
  bool cursorIsVisible() const;
  void scheduleScroll();
  void scrollToCursor();
  void updateCursorDescription();
  void startDrag(Slot& slot);

  QPointer<LibraryModel> model_;
  std::shared_ptr<GuiGate> gate_;
  std::unique_ptr<ThumbnailLoader> loader_;
  std::vector<QMetaObject::Connection> modelConnections_;
  Style style_ = Grid;
  int columnCount_ = 6;
  QRectF viewport_;
  UniformPhotoLayout layout_ = UniformPhotoLayout::grid();
  bool layoutDirty_ = true;

  std::vector<ImageID> ids_;
  std::int64_t revision_ = -1;
  std::optional<ImageID> cursor_;
  bool pendingScroll_ = false;
  bool scrollScheduled_ = false;

  std::unordered_map<std::int64_t, std::unique_ptr<Slot>> slots_;  // by item index
  std::vector<std::unique_ptr<Slot>> pool_;
  std::unordered_map<std::int64_t, std::unique_ptr<HeaderSlot>> headers_;  // by group index
  std::vector<std::unique_ptr<HeaderSlot>> headerPool_;
  std::uint64_t nextGeneration_ = 0;
  bool treeDirty_ = true;  // nodes were added, removed or moved

  std::optional<std::int64_t> hovered_;
  QPointF lastHoverPoint_{-1, -1};  // scene position of the last hover
  QString hoverTip_;
  QRectF hoverRect_;
  QString cursorDescription_;
  struct Press {
    ImageID id;
    QPointF point;
    std::int64_t index = 0;
  };
  std::optional<Press> pressed_;
  DragStarter dragStarter_;

  // Render thread; created on first paint. Shared with the job that frees it
  // and emptied when the window's scene graph goes (an atlas texture must
  // not outlive its atlas).
  std::shared_ptr<PhotoCollectionTextures> textures_;
  std::int64_t frame_ = 0;
  // A 1440 × 900 grid of 14 columns shows about 150 cells and binds twice
  // that with its buffer; thumbnails of 256 pixels cost 256 KiB each, so
  // 600 of them stay near 150 MiB.
  std::size_t textureLimit_ = 900;
  std::int64_t createdNodes_ = 0;  // render thread, while the GUI thread waits
  QElapsedTimer clock_;
  std::vector<ThumbnailLatency> latencies_;
};

}  // namespace zelto
