// app/cull/preview_image_view.h: one photo's preview at a chosen tier,
// fitted into the item and kept current.
//
// It shows at once the best preview the library holds in memory (fit,
// grid, then thumb; edited renditions first), then fetches better ones on
// a thread of its own, which waits for them (a wait on the shared worker
// pool would keep that worker from its short reads): the edited rendition
// of an edited photo, else the plain one at the grid tier and then at the
// fit tier. It reloads whenever the
// photo, its edits or its previews change; a result for an older photo or
// edit is dropped. The compare, survey and cull views use it per photo.
// With a face box (fractions of the photo) it shows only that face's
// square crop, which the cull view's face row and large face use.
//
// Example (QML):
//   PreviewImageView { model: library; imageID: 42; tier: "fit" }
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <memory>
#include <optional>
#include <stop_token>

#include "app/library/library_model.h"

namespace zelto {

class GuiGate;
class CellState;
class ThumbnailLoader;

class PreviewImageView : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(zelto::LibraryModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(qint64 imageID READ imageID WRITE setImageID NOTIFY imageIDChanged)
  Q_PROPERTY(QString tier READ tierName WRITE setTierName NOTIFY tierChanged)
  Q_PROPERTY(QRectF faceBox READ faceBox WRITE setFaceBox NOTIFY faceBoxChanged)
  Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
  /// Shows the photo as shot (recipe hash 0), edited or not: the cull's thumbnails and faces.
  Q_PROPERTY(bool unedited READ unedited WRITE setUnedited NOTIFY uneditedChanged)

 public:
  explicit PreviewImageView(QQuickItem* parent = nullptr);
  ~PreviewImageView() override;

  LibraryModel* model() const { return model_; }
  void setModel(LibraryModel* m);
  qint64 imageID() const { return id_; }
  void setImageID(qint64 id);
  QString tierName() const;
  void setTierName(const QString& t);
  QRectF faceBox() const { return faceBox_; }
  void setFaceBox(const QRectF& box);
  bool unedited() const { return unedited_; }
  void setUnedited(bool v);
  /// Something is shown: a preview, cropped to the face box when there is one.
  bool hasImage() const;

  void paint(QPainter* painter) override;

 signals:
  void modelChanged();
  void imageIDChanged();
  void tierChanged();
  void faceBoxChanged();
  void imageChanged();
  void uneditedChanged();

 private:
  void reload();
  void show(const ImageRef& image);
  /// The part of the preview drawn: all of it, the face's crop, or empty.
  QRect shownRegion() const;
  void fetch(const ImageSummary& summary, std::uint64_t hash, bool shownIsCurrent);
  /// The best rendition in memory of the one this view shows.
  std::optional<CachedPreview> cached(ImageID id) const;

  QPointer<LibraryModel> model_;
  qint64 id_ = 0;
  PreviewTier tier_ = PreviewTier::fit;
  bool unedited_ = false;
  std::shared_ptr<CellState> cell_;
  std::vector<QMetaObject::Connection> cellConnections_;
  std::shared_ptr<GuiGate> gate_;
  std::unique_ptr<ThumbnailLoader> loader_;  // made on the first fetch
  std::stop_source stop_;                    // the current photo's fetch
  std::uint64_t generation_ = 0;
  ImageRef pixels_;  // keeps the wrapped pixels alive
  QImage image_;
  QRectF faceBox_;
};

/// Registers the cull views' types for QML under "Zelto.Cull" 1.0:
/// PreviewImageView, ComparisonState.
void registerCullViewTypes();

}  // namespace zelto
