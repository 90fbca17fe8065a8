// app/library/viewer/loupe_image.h: the loupe's photo, fitted, zoomed and panned.
//
// `LoupeImage` shows the library's cursor photo large. It loads the photo
// whenever the cursor, its edit hash or its preview tick changes: the best
// preview already in memory at once (fit, then grid, then thumb), then,
// when that is not the current fit preview, the grid and fit tiers from
// the preview provider, a quick image before the sharp one. An edited
// photo whose rendition under its edit hash is not cached yet shows the
// picture the editor held for it (`LibraryModel::editorPicture`) until the
// rendition is rendered, rather than the unedited one; an `editedOnly`
// loupe (the editor's while its photo decodes) shows such a photo only as
// edited, and nothing until an edited picture is there. Waiting for
// the provider happens on the loupe's own thread; each answer carries the
// load it was asked for and is dropped when a newer load has begun. A
// different photo starts at fit again, unless `keepsZoomAcrossPhotos`.
// The first pixels of a gesture (opening from the grid, stepping to
// another photo) close the library's pending latency mark. After a load
// the four photos either side are warmed. While the photo's file is read
// and nothing of the photo shows, `caption` says so, as a grid cell does;
// a load that got no answer from the file has the library look whether it
// answers (`LibraryModel::previewNotRead`), and the caption stays until
// that look ends.
//
// A `suspended` loupe (the viewer's, kept hidden while the grid shows)
// loads nothing and holds no photo: suspending lets go of the image and its
// texture and puts it back as it was built, at fit; resuming loads the
// cursor photo.
//
// Pointer input comes from the QML around it: `toggleZoomAt` (double
// click, zoom key), `pointerPressed/Moved/Released` (a pan above fit, a
// marquee with Ctrl held) and `pinchUpdated/Finished`; the geometry is
// app/library/logic/loupe_geometry.h.
//
// Example (QML):
//   LoupeImage { model: library; anchors.fill: parent
//                MouseArea { onDoubleClicked: (m) => parent.toggleZoomAt(m.x, m.y, false) } }
#pragma once

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariantAnimation>
#include <memory>
#include <optional>
#include <stop_token>

#include "app/library/cell_state.h"
#include "app/library/logic/loupe_geometry.h"
#include "files/preview_types.h"

// The generated meta-object code sees the model whole.
Q_MOC_INCLUDE("app/library/library_model.h")

namespace zelto {

class GuiGate;
class LibraryModel;
class ThumbnailLoader;

class LoupeImage : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(zelto::LibraryModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool keepsZoomAcrossPhotos READ keepsZoomAcrossPhotos WRITE setKeepsZoomAcrossPhotos NOTIFY
                 keepsZoomAcrossPhotosChanged)
  Q_PROPERTY(bool editedOnly READ editedOnly WRITE setEditedOnly NOTIFY editedOnlyChanged)
  Q_PROPERTY(bool suspended READ suspended WRITE setSuspended NOTIFY suspendedChanged)
  Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
  Q_PROPERTY(bool undersized READ undersized NOTIFY imageChanged)
  Q_PROPERTY(QString shownTier READ shownTier NOTIFY imageChanged)
  Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)
  Q_PROPERTY(qint64 loadedID READ loadedID NOTIFY imageChanged)
  Q_PROPERTY(qreal zoom READ zoom NOTIFY zoomChanged)
  Q_PROPERTY(qreal effectiveZoom READ effectiveZoom NOTIFY zoomChanged)
  Q_PROPERTY(QPointF offset READ offset NOTIFY zoomChanged)
  Q_PROPERTY(QString magnificationText READ magnificationText NOTIFY zoomChanged)
  Q_PROPERTY(QRectF marquee READ marquee NOTIFY marqueeChanged)
  Q_PROPERTY(bool marqueeShown READ marqueeShown NOTIFY marqueeChanged)
  Q_PROPERTY(QRectF photoRect READ photoRect NOTIFY zoomChanged)
  Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)

 public:
  explicit LoupeImage(QQuickItem* parent = nullptr);
  ~LoupeImage() override;

  LibraryModel* model() const { return model_; }
  void setModel(LibraryModel* m);
  bool keepsZoomAcrossPhotos() const { return keepsZoom_; }
  void setKeepsZoomAcrossPhotos(bool v);
  bool editedOnly() const { return editedOnly_; }
  void setEditedOnly(bool v);
  bool suspended() const { return suspended_; }
  void setSuspended(bool v);

  bool hasImage() const { return shown_ != nullptr; }
  /// The picture shown (tests).
  const ImageRef& image() const { return shown_; }
  bool undersized() const { return undersized_; }
  QString shownTier() const;
  QSize imageSize() const;
  qint64 loadedID() const { return loadedID_ ? loadedID_->rawValue : 0; }
  qreal zoom() const { return settled_.zoom; }
  qreal effectiveZoom() const { return effectiveScale(settled_.zoom, pinch_); }
  QPointF offset() const { return {settled_.offset.width, settled_.offset.height}; }
  /// "250%" above fit; empty at fit.
  QString magnificationText() const;
  QRectF marquee() const;
  bool marqueeShown() const { return marquee_.has_value(); }
  /// Where the photo is drawn now, in the item's coordinates.
  QRectF photoRect() const;
  /// "Loading preview…" while the photo's file is read and nothing of it
  /// shows; empty otherwise.
  QString caption() const { return caption_; }

  /// Back to fit, or 2.5 times keeping the point (or the centre) in place; animated.
  Q_INVOKABLE void toggleZoomAt(qreal x, qreal y, bool aboutCentre);
  /// `commandHeld`: Ctrl was down at the press (a marquee unless released before moving).
  Q_INVOKABLE void pointerPressed(qreal x, qreal y, bool commandHeld);
  Q_INVOKABLE void pointerMoved(qreal x, qreal y, bool commandHeld);
  Q_INVOKABLE void pointerReleased(qreal x, qreal y);
  Q_INVOKABLE void pinchUpdated(qreal magnification);
  Q_INVOKABLE void pinchFinished(qreal magnification);

 signals:
  void modelChanged();
  void keepsZoomAcrossPhotosChanged();
  void editedOnlyChanged();
  void suspendedChanged();
  void imageChanged();
  void zoomChanged();
  void marqueeChanged();
  void captionChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
  void geometryChange(const QRectF& now, const QRectF& old) override;
  void componentComplete() override;

 private:
  struct LoadKey {
    std::optional<ImageID> id;
    std::uint64_t hash = 0;
    std::int64_t tick = 0;
    bool operator==(const LoadKey&) const = default;
  };
  LoadKey currentKey() const;
  void keyMayHaveChanged();
  void forget();
  void followCursorCell();
  void load();
  void fetch(const ImageSummary& summary, std::uint64_t hash, bool currentShown, std::uint64_t generation);
  void fetchEnded(std::uint64_t generation, bool answered, const ImageSummary& summary);
  void setFetching(bool fetching);
  void refreshCaption();
  void show(ImageRef image, std::optional<PreviewTier> tier, bool undersized);
  void shown(bool fromCache);
  LoupeFrame frame() const;
  void setZoomState(LoupeZoom z, bool animated, int ms);
  void setMarquee(std::optional<LoupeRect> r);

  QPointer<LibraryModel> model_;
  bool keepsZoom_ = false;
  bool editedOnly_ = false;
  bool suspended_ = false;
  bool complete_ = false;
  std::shared_ptr<CellState> cell_;
  QMetaObject::Connection cellHash_, cellTick_, cellSummary_;
  std::optional<LoadKey> key_;
  std::uint64_t generation_ = 0;
  std::stop_source stop_;

  ImageRef shown_;
  std::optional<PreviewTier> tier_;
  bool undersized_ = false;
  bool textureDirty_ = false;
  std::optional<ImageID> loadedID_;
  bool fetching_ = false;  // a load of the photo is under way
  QString caption_;

  LoupeZoom settled_;
  LoupeZoom drawnFrom_, drawn_;  // the animation runs from drawnFrom_ to settled_
  QVariantAnimation animation_;
  double pinch_ = 1;
  LoupeSize drag_;
  std::optional<LoupeRect> marquee_;
  std::optional<bool> dragIsMarquee_;
  std::optional<LoupePoint> pressAt_;
  bool dragging_ = false;
  bool pressedWithCommand_ = false;

  std::shared_ptr<GuiGate> gate_;
  std::unique_ptr<ThumbnailLoader> loader_;
};

}  // namespace zelto
