// app/library/grid/photo_collection_view_private.h: the cells of the collection view, shared by its two source files.
//
// The GUI thread fills a cell's fields (photo, images, geometry); the
// render thread reads them in `updatePaintNode`, while the GUI thread is
// blocked, and owns `node` and the textures.
#pragma once

#include <QSGImageNode>
#include <QSGNode>
#include <QSGRectangleNode>
#include <QSGTexture>
#include <list>
#include <memory>
#include <stop_token>
#include <unordered_map>

#include "app/library/grid/photo_collection_view.h"

namespace zelto {

/// A layout's rectangle in the view's coordinates, as Qt draws it.
inline QRectF toQt(const LayoutRect& r) { return {r.x, r.y, r.width, r.height}; }

/// One badge pill placed in its cell.
struct PlacedPill {
  QString key;
  QImage image;
  QRectF rect;    // in the cell's coordinates
  QRectF source;  // the part of the image drawn there, in points: all of it unless cut at the cell's edge
  bool isStack = false;
};

struct PhotoCollectionView::Slot {
  std::int64_t index = -1;  // -1: unbound (in the pool)
  ImageID id;
  std::shared_ptr<CellState> state;
  std::vector<QMetaObject::Connection> connections;
  std::uint64_t generation = 0;
  std::optional<std::uint64_t> shownHash;      // none: nothing shown; 0: the unedited rendition
  std::optional<std::uint64_t> requestedHash;  // none: a load is due
  std::int64_t seenPreviewTick = 0;
  std::shared_ptr<std::stop_source> load;
  PreviewTier shownTier = PreviewTier::thumb;    // the tier of what is shown
  std::optional<std::uint64_t> sharperHash;      // the rendition whose larger tier was asked for
  std::shared_ptr<std::stop_source> sharperLoad;
  QImage thumbnail;  // wraps the preview's pixels
  QString thumbnailKey;
  std::optional<ImageSummary> summary;
  std::optional<CellBadgeModel> badges;
  std::vector<PlacedPill> pills;
  std::uint64_t pillsRevision = 1;  // rises whenever `pills` is made again
  QSizeF pillsPlacedFor;
  CellRing ring;
  bool isSelected = false;
  double opacity = 1;
  bool fill = true;
  bool hovering = false;
  std::string tip;
  PreviewProblem problem = PreviewProblem::none;
  std::optional<OriginalReach> reach;  // as the summary last said; none before the first
  std::string caption;  // the placeholder's words; drawn as the first pill
  LayoutRect frame;
  bool nodeDirty = true;
  // Latency of this binding's thumbnail.
  qint64 boundAtMs = 0;
  std::int64_t firstDrawnFrame = -1;
  std::optional<ThumbnailLatency::Source> pendingLatency;
  // Render thread.
  QSGNode* node = nullptr;
  int drawnWidth = 0;            // of the texture the cell's node draws; 0: none
  std::int64_t drawnSince = -1;  // the frame that first drew it
};

struct PhotoCollectionView::HeaderSlot {
  std::int64_t group = -1;  // -1: unbound
  QString key;
  QString accessibleName;  // the title and the count as one phrase
  QImage image;
  LayoutRect frame;
  bool nodeDirty = true;
  QSGNode* node = nullptr;  // render thread
};

/// The textures of one view, by what they show; render thread only.
class PhotoCollectionTextures {
 public:
  PhotoCollectionTextures() = default;
  PhotoCollectionTextures(const PhotoCollectionTextures&) = delete;
  PhotoCollectionTextures& operator=(const PhotoCollectionTextures&) = delete;

  /// The texture of `key`, made from `image` when the table has none.
  QSGTexture* texture(QQuickWindow* window, const QString& key, const QImage& image, std::int64_t frame);
  /// Drops the least recently used textures not used in `frame` while more
  /// than `limit` are held.
  void trim(std::int64_t frame, std::size_t limit);
  std::size_t size() const { return table_.size(); }
  bool holds(const QString& key) const { return table_.contains(key); }
  /// Frees every texture (on the render thread, while its atlas is alive).
  void clear() { table_.clear(); }

 private:
  struct Entry {
    std::unique_ptr<QSGTexture> texture;
    std::int64_t lastUsed = 0;
  };
  std::unordered_map<QString, Entry> table_;
};

}  // namespace zelto
