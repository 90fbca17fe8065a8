// The collection view's scene graph: one small node tree per cell and per
// day band, and the textures they draw from.
#include <QQuickWindow>
#include <QSGOpacityNode>
#include <algorithm>

#include "app/library/grid/photo_collection_view_private.h"

namespace zelto {

namespace {

// The largest image kept in the shared atlas: a thumbnail.
constexpr int kAtlasEdge = 256;
// Textures larger than a thumbnail made in one frame. Uploading one and
// drawing it the first time costs the render thread and a software
// rasteriser a few milliseconds, so a row of cells whose larger tier
// arrives at once swaps one cell a frame, each keeping its thumbnail
// until its turn.
constexpr int kLargeUploadsPerFrame = 1;

const QColor kPlaceholder(235, 235, 245, 38);  // the secondary label colour at 0.15
const QColor kAccent(47, 111, 222);
const QColor kHover(255, 255, 255, 26);  // white at 0.1

struct CellNode : QSGOpacityNode {
  QSGRectangleNode* background = nullptr;
  QSGImageNode* image = nullptr;
  QString imageKey;  // of the texture `image` draws
  std::vector<QSGImageNode*> pills;
  std::uint64_t pillsRevision = 0;  // of the slot's pills the nodes show; 0: none made
  QSGRectangleNode* hover = nullptr;
  QSGRectangleNode* ring[4] = {};
};

struct HeaderNode : QSGOpacityNode {
  QSGImageNode* image = nullptr;
};

template <typename Node>
void dropImage(Node* n) {
  if (!n->image) return;
  n->removeChildNode(n->image);
  delete n->image;
  n->image = nullptr;
}

void dropThumbnail(CellNode* n) {
  dropImage(n);
  n->imageKey.clear();
}

void dropPills(CellNode* n) {
  for (QSGImageNode* p : n->pills) {
    n->removeChildNode(p);
    delete p;
  }
  n->pills.clear();
  n->pillsRevision = 0;
}

// The part of a w × h texture that fills a square cell, or the letterboxed
// rectangle of the whole texture inside the cell.
void placeThumbnail(QSGImageNode* node, const QRectF& cell, QSize tex, bool fill) {
  const qreal w = tex.width(), h = tex.height();
  if (w <= 0 || h <= 0) return;
  const qreal cellAspect = cell.width() / cell.height(), texAspect = w / h;
  if (fill) {
    QRectF source(0, 0, w, h);
    if (texAspect > cellAspect) {
      source.setWidth(h * cellAspect);
      source.moveLeft((w - source.width()) / 2);
    } else {
      source.setHeight(w / cellAspect);
      source.moveTop((h - source.height()) / 2);
    }
    node->setSourceRect(source);
    node->setRect(cell);
    return;
  }
  QRectF target = cell;
  if (texAspect > cellAspect) {
    target.setHeight(cell.width() / texAspect);
    target.moveTop(cell.top() + (cell.height() - target.height()) / 2);
  } else {
    target.setWidth(cell.height() * texAspect);
    target.moveLeft(cell.left() + (cell.width() - target.width()) / 2);
  }
  node->setSourceRect(QRectF(0, 0, w, h));
  node->setRect(target);
}

void placeRing(CellNode* node, const QRectF& cell, const CellRing& ring) {
  const qreal t = ring.width;
  QColor c = kAccent;
  c.setAlphaF(static_cast<float>(ring.alpha));
  const QRectF sides[4] = {
      {cell.left(), cell.top(), cell.width(), t},
      {cell.left(), cell.bottom() - t, cell.width(), t},
      {cell.left(), cell.top() + t, t, cell.height() - 2 * t},
      {cell.right() - t, cell.top() + t, t, cell.height() - 2 * t},
  };
  for (int i = 0; i < 4; ++i) {
    node->ring[i]->setRect(t > 0 ? sides[i] : QRectF());
    node->ring[i]->setColor(c);
  }
}

}  // namespace

QSGTexture* PhotoCollectionTextures::texture(QQuickWindow* window, const QString& key, const QImage& image,
                                             std::int64_t frame) {
  auto it = table_.find(key);
  if (it == table_.end()) {
    if (image.isNull()) return nullptr;
    // Small images share the atlas, so the renderer draws a grid of
    // thumbnails in few calls; a larger tier gets a texture of its own
    // rather than a wait for the atlas to be free to write.
    const bool small = std::max(image.width(), image.height()) <= kAtlasEdge;
    std::unique_ptr<QSGTexture> t(window->createTextureFromImage(
        image, small ? QQuickWindow::TextureCanUseAtlas : QQuickWindow::CreateTextureOptions()));
    if (!t) return nullptr;
    t->setFiltering(QSGTexture::Linear);
    it = table_.emplace(key, Entry{std::move(t), frame}).first;
  }
  it->second.lastUsed = frame;
  return it->second.texture.get();
}

void PhotoCollectionTextures::trim(std::int64_t frame, std::size_t limit) {
  // Trim in steps of a tenth, so a full table does not sort on every frame.
  if (table_.size() <= limit + limit / 10) return;
  std::vector<std::pair<std::int64_t, QString>> idle;
  for (const auto& [key, entry] : table_) {
    if (entry.lastUsed < frame) idle.emplace_back(entry.lastUsed, key);
  }
  std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [used, key] : idle) {
    if (table_.size() <= limit) break;
    table_.erase(key);
  }
}

namespace {

// A pill's node over the cell at `cell`, showing the part of its image
// that lies inside the cell.
void placePill(QSGImageNode* node, const PlacedPill& pill, const QRectF& cell) {
  const qreal r = pill.image.devicePixelRatio();
  node->setRect(pill.rect.translated(cell.topLeft()));
  node->setSourceRect(QRectF(pill.source.topLeft() * r, pill.source.size() * r));
}

}  // namespace

// The pill nodes of a cell: made again only when its pills changed, else
// moved in place, so that a ring or a thumbnail change keeps the renderer's
// batches.
void PhotoCollectionView::paintPills(QQuickWindow* w, QSGNode* node, const Slot& slot, const QRectF& cell) {
  auto* n = static_cast<CellNode*>(node);
  if (n->pillsRevision == slot.pillsRevision && n->pills.size() == slot.pills.size()) {
    bool complete = true;
    for (std::size_t i = 0; i < slot.pills.size() && complete; ++i) {
      const PlacedPill& pill = slot.pills[i];
      QSGTexture* t = textures_->texture(w, pill.key, pill.image, frame_);
      if (t) n->pills[i]->setTexture(t), placePill(n->pills[i], pill, cell);
      complete = t != nullptr;
    }
    if (complete) return;
  }
  dropPills(n);
  for (const PlacedPill& pill : slot.pills) {
    QSGTexture* t = textures_->texture(w, pill.key, pill.image, frame_);
    if (!t) continue;
    auto* p = w->createImageNode();
    p->setOwnsTexture(false);
    p->setTexture(t);
    p->setFiltering(QSGTexture::Linear);
    placePill(p, pill, cell);
    n->insertChildNodeBefore(p, n->hover);
    n->pills.push_back(p);
    ++createdNodes_;
  }
  n->pillsRevision = slot.pillsRevision;
}

QSGNode* PhotoCollectionView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  QQuickWindow* w = window();
  if (!w) return old;

  auto* root = old ? old : new QSGNode;
  if (!old) {
    // A new tree (first paint, or the scene graph was rebuilt): earlier nodes are gone.
    for (auto& [i, slot] : slots_) slot->node = nullptr, slot->nodeDirty = true;
    for (auto& slot : pool_) slot->node = nullptr, slot->nodeDirty = true;
    for (auto& [g, h] : headers_) h->node = nullptr, h->nodeDirty = true;
    for (auto& h : headerPool_) h->node = nullptr, h->nodeDirty = true;
  }
  if (!textures_) {
    textures_ = std::make_shared<PhotoCollectionTextures>();
    connect(w, &QQuickWindow::sceneGraphInvalidated, w,
            [held = std::weak_ptr(textures_)] {
              if (auto t = held.lock()) t->clear();
            },
            Qt::DirectConnection);
  }
  ++frame_;
  const qint64 now = clock_.elapsed();
  int largeUploads = 0;
  bool deferred = false;
  // The texture of the slot's image, or, once this frame has made its
  // share of large textures, the one its node already draws: a larger
  // tier waits for a later frame behind the thumbnail.
  auto thumbnailOf = [&](const Slot& slot, CellNode* n) -> std::pair<QSGTexture*, QString> {
    if (slot.thumbnail.isNull()) return {nullptr, {}};
    const bool large = std::max(slot.thumbnail.width(), slot.thumbnail.height()) > kAtlasEdge;
    if (large && !textures_->holds(slot.thumbnailKey)) {
      if (slot.nodeDirty && largeUploads >= kLargeUploadsPerFrame && n->image && textures_->holds(n->imageKey)) {
        deferred = true;
        return {textures_->texture(w, n->imageKey, QImage(), frame_), n->imageKey};
      }
      ++largeUploads;
    }
    return {textures_->texture(w, slot.thumbnailKey, slot.thumbnail, frame_), slot.thumbnailKey};
  };

  auto cellNodeOf = [&](Slot& slot) {
    if (!slot.node) {
      auto* n = new CellNode;
      n->background = w->createRectangleNode();
      n->background->setColor(kPlaceholder);
      n->appendChildNode(n->background);
      n->hover = w->createRectangleNode();
      n->hover->setColor(kHover);
      n->appendChildNode(n->hover);
      for (auto*& side : n->ring) {
        side = w->createRectangleNode();
        n->appendChildNode(side);
      }
      slot.node = n;
      root->appendChildNode(n);
      createdNodes_ += 7;
    }
    return static_cast<CellNode*>(slot.node);
  };

  auto paintCell = [&](Slot& slot) {
    CellNode* n = cellNodeOf(slot);
    if (slot.index < 0) {
      // Hidden, and holding no texture the table may drop.
      if (slot.nodeDirty) {
        n->setOpacity(0);
        dropThumbnail(n);
        dropPills(n);
        slot.drawnWidth = 0;
        slot.drawnSince = -1;
      }
      slot.nodeDirty = false;
      return;
    }
    const QRectF cell = toQt(slot.frame);
    // Cells bound ahead of the scroll are drawn out of view: their wait
    // starts when the user could see them.
    if (slot.firstDrawnFrame < 0 && cell.intersects(viewport_)) slot.firstDrawnFrame = frame_;
    const auto [thumb, thumbKey] = thumbnailOf(slot, n);
    if (!slot.nodeDirty) {
      // Keep what this frame shows marked as used.
      for (const PlacedPill& p : slot.pills) textures_->texture(w, p.key, p.image, frame_);
      return;
    }
    // A cell whose texture waits stays due for the next frame.
    slot.nodeDirty = thumbKey != slot.thumbnailKey;
    n->setOpacity(slot.opacity);
    // A filled thumbnail covers its placeholder: blending one under it
    // would only cost the renderer a cell's worth of pixels.
    n->background->setRect(thumb && slot.fill ? QRectF() : cell);
    if (thumb) {
      // A node enters the tree with its texture: renderers read it on insertion.
      const bool added = !n->image;
      if (added) {
        n->image = w->createImageNode();
        n->image->setOwnsTexture(false);
        ++createdNodes_;
      }
      n->image->setTexture(thumb);
      n->image->setFiltering(QSGTexture::Linear);
      if (n->imageKey != thumbKey || slot.drawnSince < 0) slot.drawnSince = frame_;
      n->imageKey = thumbKey;
      slot.drawnWidth = thumb->textureSize().width();
      placeThumbnail(n->image, cell, thumb->textureSize(), slot.fill);
      if (added) n->insertChildNodeAfter(n->image, n->background);
      if (slot.pendingLatency) {
        latencies_.push_back({*slot.pendingLatency, slot.firstDrawnFrame < 0 ? 0 : frame_ - slot.firstDrawnFrame,
                              static_cast<double>(now - slot.boundAtMs)});
        slot.pendingLatency.reset();
      }
    } else {
      dropThumbnail(n);
      slot.drawnWidth = 0;
      slot.drawnSince = -1;
    }
    paintPills(w, n, slot, cell);
    n->hover->setRect(showsHover(slot.hovering, slot.isSelected, cellStyle()) ? cell : QRectF());
    placeRing(n, cell, slot.ring);
  };

  auto paintHeader = [&](HeaderSlot& h) {
    if (!h.node) {
      h.node = new HeaderNode;
      root->appendChildNode(h.node);
      ++createdNodes_;
    }
    auto* n = static_cast<HeaderNode*>(h.node);
    QSGTexture* t = h.group < 0 ? nullptr : textures_->texture(w, h.key, h.image, frame_);
    if (!t) {
      // Hidden, or its band not drawn yet: a node keeps no texture that the
      // table may free, since renderers read even a transparent node's.
      if (n->opacity() != 0) n->setOpacity(0);
      dropImage(n);
      if (h.group < 0) h.nodeDirty = false;
      return;
    }
    if (!h.nodeDirty) return;
    h.nodeDirty = false;
    n->setOpacity(1);
    const bool added = !n->image;
    if (added) {
      n->image = w->createImageNode();
      n->image->setOwnsTexture(false);
      ++createdNodes_;
    }
    n->image->setTexture(t);
    n->image->setRect(toQt(h.frame));
    if (added) n->appendChildNode(n->image);
  };

  for (auto& [i, slot] : slots_) paintCell(*slot);
  for (auto& slot : pool_) paintCell(*slot);
  for (auto& [g, h] : headers_) paintHeader(*h);
  for (auto& h : headerPool_) paintHeader(*h);
  treeDirty_ = false;
  textures_->trim(frame_, textureLimit_);
  if (deferred) QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
  return root;
}

}  // namespace zelto
