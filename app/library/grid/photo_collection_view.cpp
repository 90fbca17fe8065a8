// The collection view's cells, list, scrolling and mouse; drawing is in
// photo_collection_nodes.cpp.
#include "app/library/grid/photo_collection_view.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/library/grid/badge_painter.h"
#include "app/library/grid/file_drag_source.h"
#include "app/library/grid/photo_collection_view_private.h"
#include "app/library/image_wrap.h"
#include "app/library/thumbnail_loader.h"

namespace zelto {

namespace {

constexpr double kDragDistance = 5;
// Waiting threads, not workers: the provider's own scheduler bounds the
// decoding; this only bounds how many requests wait at once.
constexpr std::size_t kLoaderThreads = 6;
constexpr double kStackHitMargin = 3;
// The placeholder's words keep this far from the cell's edges, as the corner badges do.
constexpr double kCaptionInset = 4;
// A thumbnail read that takes longer than this says on its placeholder that
// it is coming; quicker ones (the cache, a local disk) show no words at all.
constexpr int kLoadingWordsAfterMs = 400;

}  // namespace

PhotoCollectionView::PhotoCollectionView(QQuickItem* parent)
    : QQuickItem(parent), gate_(std::make_shared<GuiGate>(this)), loader_(std::make_unique<ThumbnailLoader>(kLoaderThreads)) {
  setFlag(ItemHasContents);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
  setAcceptHoverEvents(true);
  setActiveFocusOnTab(true);
  clock_.start();
  installColumnsCallback();
  connect(&FileDragSource::notifier(), &FileDragSource::draggingChanged, this,
          &PhotoCollectionView::fileDraggingChanged);
}

bool PhotoCollectionView::fileDragging() const { return FileDragSource::isDragging(); }

PhotoCollectionView::~PhotoCollectionView() {
  gate_->close();
  for (auto& [i, slot] : slots_) {
    if (slot->load) slot->load->request_stop();
  }
  loader_.reset();
  releaseResources();
}

void PhotoCollectionView::releaseResources() {
  // Textures belong to the render thread: they go in its next sync.
  if (!textures_ || !window()) return;
  struct Cleanup : QRunnable {
    std::shared_ptr<PhotoCollectionTextures> textures;
    void run() override { textures.reset(); }
  };
  auto* job = new Cleanup;
  job->textures = std::move(textures_);
  window()->scheduleRenderJob(job, QQuickWindow::BeforeSynchronizingStage);
}

void PhotoCollectionView::installColumnsCallback() {
  layout_.setOnColumnsChange([this](std::int64_t n) {
    // Told during a layout pass: the model hears of it afterwards.
    QTimer::singleShot(0, this, [this, n] {
      if (model_ && style_ == Grid && model_->columns() != n) model_->setColumns(n);
    });
  });
}

// ---- properties ------------------------------------------------------------------

void PhotoCollectionView::setModel(LibraryModel* m) {
  if (model_ == m) return;
  for (auto& c : modelConnections_) disconnect(c);
  modelConnections_.clear();
  reloadCells();
  model_ = m;
  ids_.clear();
  revision_ = -1;
  if (m) {
    modelConnections_ = {
        connect(m, &LibraryModel::idsRevisionChanged, this, &PhotoCollectionView::syncList),
        connect(m, &LibraryModel::dayGroupsChanged, this, &PhotoCollectionView::syncGroups),
        connect(m, &LibraryModel::cursorChanged, this, &PhotoCollectionView::cursorMoved),
        connect(m, &LibraryModel::gridShowsWholePhotoChanged, this,
                [this] {
                  for (auto& [i, slot] : slots_) markDirty(*slot);
                }),
        connect(m, &LibraryModel::cullBadgesChanged, this,
                [this] {
                  for (auto& [i, slot] : slots_) markDirty(*slot);
                }),
        connect(m, &QObject::destroyed, this, [this] { reloadCells(); }),
    };
    syncList();
    syncGroups();
    cursor_ = m->cursor();
    pendingScroll_ = true;
    updateCursorDescription();
  }
  emit modelChanged();
}

void PhotoCollectionView::setStyle(Style s) {
  if (style_ == s) return;
  style_ = s;
  reloadCells();
  layout_ = s == Grid ? UniformPhotoLayout::grid() : UniformPhotoLayout::strip();
  layout_.setColumnCount(columnCount_);
  installColumnsCallback();
  syncGroups();
  layoutDirty_ = true;
  polish();
  emit styleChanged();
}

void PhotoCollectionView::setColumnCount(int n) {
  if (n < 1 || n == columnCount_) return;
  columnCount_ = n;
  emit columnCountChanged();
  if (style_ != Grid) return;
  if (layout_.setColumnCount(n)) {
    layoutDirty_ = true;
    pendingScroll_ = true;
    polish();
  }
}

void PhotoCollectionView::setViewport(const QRectF& r) {
  if (viewport_ == r) return;
  const bool resized = viewport_.size() != r.size();
  viewport_ = r;
  if (resized && layout_.shouldInvalidate(r.width(), r.height())) layoutDirty_ = true;
  setHovered(std::nullopt);  // scrolling moves the cells away from the pointer
  polish();
  emit viewportChanged();
}

qreal PhotoCollectionView::ratio() const { return window() ? window()->effectiveDevicePixelRatio() : 1.0; }

// ---- the list -----------------------------------------------------------------------

void PhotoCollectionView::syncList() {
  if (!model_ || model_->idsRevision() == revision_) return;
  revision_ = model_->idsRevision();
  if (model_->ids() == ids_) return;
  const bool cursorWasVisible = cursorIsVisible();
  setHovered(std::nullopt);
  ids_ = model_->ids();
  reloadCells();
  layoutDirty_ = true;
  if (cursorWasVisible) pendingScroll_ = true;
  polish();
}

void PhotoCollectionView::syncGroups() {
  std::vector<DayGroup> groups;
  if (model_ && style_ == Grid) groups = model_->dayGroups();
  if (!layout_.setGroups(std::move(groups))) return;
  const bool cursorWasVisible = cursorIsVisible();
  setHovered(std::nullopt);
  reloadCells();
  layoutDirty_ = true;
  if (cursorWasVisible) pendingScroll_ = true;
  polish();
}

void PhotoCollectionView::cursorMoved() {
  if (!model_ || model_->cursor() == cursor_) return;
  cursor_ = model_->cursor();
  pendingScroll_ = true;
  scheduleScroll();
  updateCursorDescription();
}

void PhotoCollectionView::updateCursorDescription() {
  QString text;
  if (model_ && cursor_) {
    text = QString::fromStdString(cellAccessibilityDescription(model_->cell(*cursor_)->summary()));
  }
  if (text == cursorDescription_) return;
  cursorDescription_ = text;
  emit cursorDescriptionChanged();
}

void PhotoCollectionView::reloadCells() {
  for (auto& [i, slot] : slots_) {
    unbind(*slot);
    pool_.push_back(std::move(slot));
  }
  slots_.clear();
  for (auto& [g, header] : headers_) {
    header->group = -1;
    header->nodeDirty = true;
    headerPool_.push_back(std::move(header));
  }
  headers_.clear();
  hovered_.reset();
  polish();
  update();
}

// ---- layout and visible cells ----------------------------------------------------

void PhotoCollectionView::relayout() {
  layout_.prepare(viewport_.width(), viewport_.height(), static_cast<std::int64_t>(ids_.size()));
  layoutDirty_ = false;
  const LayoutSize e = layout_.extent();
  setImplicitSize(e.width, e.height);
  setSize(QSizeF(e.width, e.height));
  for (auto& [i, slot] : slots_) {
    slot->frame = layout_.frame(i);
    slot->nodeDirty = true;
    requestSharper(*slot);  // a cell that grew past its tier
  }
  // Day bands are painted for their width: the next pass paints them anew.
  for (auto& [g, header] : headers_) {
    header->group = -1;
    header->nodeDirty = true;
    headerPool_.push_back(std::move(header));
  }
  headers_.clear();
  treeDirty_ = true;
  setHovered(std::nullopt);  // the cells moved under the pointer
  emit layoutChanged();
  if (pendingScroll_) scheduleScroll();
}

void PhotoCollectionView::updatePolish() {
  if (layoutDirty_) relayout();
  updateVisibleCells();
  for (auto& [i, slot] : slots_) {
    if (slot->nodeDirty) refresh(*slot);
  }
}

void PhotoCollectionView::updateVisibleCells() {
  if (!model_ || viewport_.isEmpty()) return;
  // Half a view either side, so a scroll of a few rows finds its cells bound.
  const bool grid = style_ == Grid;
  const double bx = grid ? 0 : viewport_.width() * 0.5, by = grid ? viewport_.height() * 0.5 : 0;
  const LayoutRect area{viewport_.x() - bx, viewport_.y() - by, viewport_.width() + 2 * bx,
                        viewport_.height() + 2 * by};
  std::unordered_map<std::int64_t, bool> wantedItems, wantedHeaders;
  const auto elements = layout_.elements(area);
  for (const auto& e : elements) {
    (e.kind == UniformPhotoLayout::Element::Kind::item ? wantedItems : wantedHeaders)[e.index] = true;
  }
  bool changed = false;
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (wantedItems.contains(it->first)) {
      ++it;
      continue;
    }
    unbind(*it->second);
    pool_.push_back(std::move(it->second));
    it = slots_.erase(it);
    changed = true;
  }
  for (auto it = headers_.begin(); it != headers_.end();) {
    if (wantedHeaders.contains(it->first)) {
      ++it;
      continue;
    }
    it->second->group = -1;
    it->second->nodeDirty = true;
    headerPool_.push_back(std::move(it->second));
    it = headers_.erase(it);
    changed = true;
  }
  const qreal r = ratio();
  for (const auto& e : elements) {
    if (e.kind == UniformPhotoLayout::Element::Kind::item) {
      if (slots_.contains(e.index) || e.index >= static_cast<std::int64_t>(ids_.size())) continue;
      bind(e.index, ids_[static_cast<std::size_t>(e.index)]);
      changed = true;
      continue;
    }
    if (headers_.contains(e.index)) continue;
    std::unique_ptr<HeaderSlot> h;
    if (!headerPool_.empty()) {
      h = std::move(headerPool_.back());
      headerPool_.pop_back();
    } else {
      h = std::make_unique<HeaderSlot>();
      treeDirty_ = true;
    }
    const DayGroup& group = layout_.groups()[static_cast<std::size_t>(e.index)];
    const QString title = LibraryModel::dayGroupTitle(group);
    const QString count = QString::fromStdString(dayHeaderCountText(group.count));
    h->group = e.index;
    h->frame = e.frame;
    h->key = QStringLiteral("h:%1|%2|%3|%4").arg(title, count).arg(e.frame.width).arg(r);
    h->accessibleName = QString::fromStdString(dayHeaderAccessibleName(title.toStdString(), count.toStdString()));
    h->image = paintDayHeader(title, count, e.frame.width, r, QColor(230, 230, 230), QColor(150, 150, 150));
    h->nodeDirty = true;
    headers_[e.index] = std::move(h);
    changed = true;
  }
  if (changed) {
    update();
    emit cellsChanged();
  }
}

PhotoCollectionView::Slot& PhotoCollectionView::bind(std::int64_t index, ImageID id) {
  std::unique_ptr<Slot> owned;
  if (!pool_.empty()) {
    owned = std::move(pool_.back());
    pool_.pop_back();
  } else {
    owned = std::make_unique<Slot>();
    treeDirty_ = true;
  }
  Slot& slot = *owned;
  slots_[index] = std::move(owned);
  slot.index = index;
  slot.id = id;
  slot.generation = ++nextGeneration_;
  slot.frame = layout_.frame(index);
  slot.state = model_->cell(id);
  slot.seenPreviewTick = slot.state->previewTick();
  slot.requestedHash.reset();
  slot.shownHash.reset();
  slot.shownTier = PreviewTier::thumb;
  slot.sharperHash.reset();
  slot.thumbnail = {};
  slot.thumbnailKey.clear();
  slot.problem = PreviewProblem::none;
  slot.reach.reset();
  slot.caption.clear();
  slot.summary.reset();
  slot.badges.reset();
  slot.pills.clear();
  ++slot.pillsRevision;
  slot.tip.clear();
  slot.hovering = false;
  slot.boundAtMs = clock_.elapsed();
  slot.firstDrawnFrame = -1;
  slot.pendingLatency.reset();
  // Whatever the memory cache holds now shows in the first frame.
  const std::uint64_t editHash = slot.state->editHash();
  if (editHash != 0) showCached(slot, editHash);
  if (!slot.shownHash) showCached(slot, 0);
  if (style_ == Grid) model_->cellAppeared(id);
  CellState* state = slot.state.get();
  const std::uint64_t generation = slot.generation;
  auto onChange = [this, index, generation] {
    if (Slot* s = slotAt(index); s && s->generation == generation) markDirty(*s);
  };
  slot.connections = {
      connect(state, &CellState::summaryChanged, this, onChange),
      connect(state, &CellState::versionCountChanged, this, onChange),
      connect(state, &CellState::isCursorChanged, this, onChange),
      connect(state, &CellState::isSelectedChanged, this, onChange),
      connect(state, &CellState::editHashChanged, this, onChange),
      connect(state, &CellState::previewTickChanged, this, onChange),
  };
  slot.nodeDirty = true;
  refresh(slot);
  return slot;
}

void PhotoCollectionView::unbind(Slot& slot) {
  for (auto& c : slot.connections) disconnect(c);
  slot.connections.clear();
  if (slot.load) slot.load->request_stop();
  slot.load.reset();
  if (slot.sharperLoad) slot.sharperLoad->request_stop();
  slot.sharperLoad.reset();
  ++slot.generation;
  slot.index = -1;
  slot.state.reset();
  slot.thumbnail = {};
  slot.nodeDirty = true;
}

PhotoCollectionView::Slot* PhotoCollectionView::slotAt(std::int64_t index) const {
  auto it = slots_.find(index);
  return it == slots_.end() ? nullptr : it->second.get();
}

void PhotoCollectionView::markDirty(Slot& slot) {
  slot.nodeDirty = true;
  polish();
}

// ---- one cell ---------------------------------------------------------------------------

void PhotoCollectionView::refresh(Slot& slot) {
  if (!slot.state || !model_) return;
  const CellState& state = *slot.state;
  const CellStyle style = cellStyle();
  slot.summary = state.summary();
  slot.fill = style == CellStyle::grid && !model_->gridShowsWholePhoto();
  slot.isSelected = state.isSelected();
  slot.ring = cellRing(state.isCursor(), state.isSelected(), style);
  const bool edited = state.editHash() != 0;
  const CellBadgeModel badges = cellBadgeModel(slot.summary, state.versionCount(), edited, model_->cullBadge(slot.id), style);
  if (!slot.badges || *slot.badges != badges || slot.pillsPlacedFor != toQt(slot.frame).size()) {
    slot.badges = badges;
    refreshPills(slot);
  }
  slot.opacity = cellOpacity(slot.summary, style);
  refreshVolumeProblem(slot);
  refreshCaption(slot);
  slot.tip = cellTooltip(slot.summary, model_->cullBadge(slot.id), edited, style, slot.problem);
  if (hovered_ == slot.index) {
    const QString tip = QString::fromStdString(slot.tip);
    if (tip != hoverTip_) {
      hoverTip_ = tip;
      emit hoverTipChanged();
    }
  }
  if (cursor_ == slot.id) updateCursorDescription();

  // The thumbnail of the current edit: from memory, else one load per hash.
  const std::uint64_t x = state.editHash();
  if (state.previewTick() != slot.seenPreviewTick) {
    slot.seenPreviewTick = state.previewTick();
    slot.requestedHash.reset();
  }
  if (!slot.shownHash || *slot.shownHash != x) {
    if (slot.load && model_->previews().cachedImage(slot.id, x, PreviewTier::thumb)) {
      slot.load->request_stop();
      slot.load.reset();
    }
    if (showCached(slot, x)) {
      slot.requestedHash = x;
    } else if (slot.summary && (!slot.requestedHash || *slot.requestedHash != x)) {
      requestThumbnail(slot, x);
    }
  }
  requestSharper(slot);
  slot.nodeDirty = true;
  update();
}

// A cell larger in device pixels than the thumbnail tier draws the grid
// tier; smaller cells keep to the thumbnail.
PreviewTier PhotoCollectionView::cellTier(const Slot& slot) const {
  const QSizeF cell = toQt(slot.frame).size();
  const bool large = std::max(cell.width(), cell.height()) * ratio() > static_cast<double>(longEdge(PreviewTier::thumb));
  return large ? PreviewTier::grid : PreviewTier::thumb;
}

bool PhotoCollectionView::showCached(Slot& slot, std::uint64_t hash) {
  for (PreviewTier tier : {cellTier(slot), PreviewTier::thumb}) {
    if (ImageRef image = model_->previews().cachedImage(slot.id, hash, tier)) {
      show(slot, image, hash, ThumbnailLatency::Source::memory, tier);
      return true;
    }
  }
  return false;
}

// The larger tier of what the cell shows, loaded behind the visible
// thumbnails and swapped in when it arrives: the thumbnail stays on
// screen until then, so nothing flashes. Of an original that cannot be
// read now, what the caches hold of that tier.
void PhotoCollectionView::requestSharper(Slot& slot) {
  if (!model_ || !slot.summary || !slot.shownHash) return;
  const PreviewTier tier = cellTier(slot);
  if (rawValue(slot.shownTier) >= rawValue(tier) || slot.sharperHash == slot.shownHash) return;
  const std::uint64_t hash = *slot.shownHash;
  slot.sharperHash = hash;
  if (slot.sharperLoad) slot.sharperLoad->request_stop();
  slot.sharperLoad = std::make_shared<std::stop_source>();
  PreviewRequest request{slot.id, slot.summary->absolutePath, tier, PreviewPriority::nearby, hash};
  request.fromCachesOnly = volumeProblem(*slot.summary) != PreviewProblem::none;
  const std::int64_t index = slot.index;
  const std::uint64_t generation = slot.generation;
  PreviewProvider* provider = &model_->previews();
  loader_->submit([provider, request, stop = slot.sharperLoad, gate = gate_, index, generation, this] {
    if (stop->stop_requested()) return;
    std::optional<PreviewResult> result = provider->preview(request, stop->get_token());
    if (stop->stop_requested() || !result || !result->isReady()) return;
    gate->post([this, index, generation, request, image = result->image().image] {
      Slot* slot = slotAt(index);
      if (!slot || slot->generation != generation || slot->shownHash != request.recipeHash) return;
      if (rawValue(slot->shownTier) >= rawValue(request.tier)) return;
      show(*slot, image, request.recipeHash, std::nullopt, request.tier);
      markDirty(*slot);
    });
  });
}

void PhotoCollectionView::refreshPills(Slot& slot) {
  slot.pills.clear();
  ++slot.pillsRevision;
  const QSizeF cell = toQt(slot.frame).size();
  slot.pillsPlacedFor = cell;
  const qreal r = ratio();
  if (!slot.caption.empty()) {
    // The placeholder's words, centred and kept inside the cell: wrapped or
    // elided to its width, left out where it is too small to read them.
    BadgeImage image = paintCaption(QString::fromStdString(slot.caption), cell, kCaptionInset, r);
    if (!image.size.isEmpty()) {
      const QPointF at(std::round((cell.width() - image.size.width()) / 2),
                       std::round((cell.height() - image.size.height()) / 2));
      slot.pills.push_back({image.key, image.image, QRectF(at, image.size), QRectF(QPointF(), image.size), false});
    }
  }
  if (!slot.badges || slot.badges->isEmpty()) return;
  // The cell clips what it draws: a badge wider than a small cell is cut
  // at the cell's edge and never lies over the next photo. Where a cell is
  // too small for its badges to keep apart, one that would lie over a
  // badge drawn before it is left out: the marks first, as they are drawn.
  const QRectF bounds(QPointF(), cell);
  std::vector<QRectF> drawn;
  for (const BadgePill& pill : badgePills(*slot.badges)) {
    BadgeImage image = paintPill(pill, r);
    if (image.size.isEmpty()) continue;
    const auto [x, y] = pillOrigin(pill.corner, pill.margin, cell.width(), cell.height(),
                                   {image.size.width(), image.size.height()});
    const QRectF placed(QPointF(x, y), image.size);
    const QRectF shown = placed.intersected(bounds);
    if (shown.isEmpty()) continue;
    if (std::any_of(drawn.begin(), drawn.end(), [&](const QRectF& d) { return d.intersects(shown); })) continue;
    drawn.push_back(shown);
    slot.pills.push_back({image.key, image.image, shown, shown.translated(-placed.topLeft()), pill.isStack});
  }
}

void PhotoCollectionView::requestThumbnail(Slot& slot, std::uint64_t hash) {
  const ImageSummary& s = *slot.summary;
  slot.requestedHash = hash;
  const PreviewProblem problem = volumeProblem(s);
  // A file whose last read got no answer is read again: it says so at once.
  const bool readAgain = !slot.shownHash && slot.problem == PreviewProblem::unreadable;
  if (slot.load) slot.load->request_stop();
  slot.load = std::make_shared<std::stop_source>();
  if (problem != PreviewProblem::none) {
    // A volume that is offline is never looked at while scrolling (its
    // files are not there, and a look could stall on a network or a
    // sleeping disk), nor one that does not answer until a check finds it
    // answering, nor a file that does not while its volume does: what the
    // caches hold of them shows.
    slot.problem = problem;
    requestStoredThumbnail(slot, hash);
    return;
  }
  PreviewRequest request;
  request.imageID = s.id;
  request.fileURL = s.absolutePath;
  request.tier = PreviewTier::thumb;
  request.priority = PreviewPriority::visible;
  request.recipeHash = hash;
  const std::int64_t index = slot.index;
  const std::uint64_t generation = slot.generation;
  if (readAgain) {
    slot.problem = PreviewProblem::loading;
    refreshCaption(slot);
  }
  sayLoadingLater(slot);
  PreviewProvider* provider = &model_->previews();
  loader_->submit(
      [provider, request, stop = slot.load, gate = gate_, index, generation, this] {
        if (stop->stop_requested()) return;
        std::optional<PreviewResult> result = provider->preview(request, stop->get_token());
        std::uint64_t hash = request.recipeHash;
        // No edited rendition yet: it is asked for, and the unedited one
        // stands in until it is stored.
        if (hash != 0 && (!result || !result->isReady()) && !stop->stop_requested()) {
          gate->post([this, index, generation, hash] {
            Slot* slot = slotAt(index);
            if (slot && slot->generation == generation && slot->summary && model_)
              model_->requestEditedPreview(*slot->summary, hash);
          });
          PreviewRequest plain = request;
          plain.recipeHash = 0;
          result = provider->preview(plain, stop->get_token());
          hash = 0;
        }
        if (stop->stop_requested()) return;
        gate->post([this, index, generation, hash, result = std::move(result)]() mutable {
          thumbnailArrived(index, generation, hash, std::move(result));
        });
      });
}

// A cell whose read of its file is still under way a moment later, with
// nothing shown, says that its preview is coming.
void PhotoCollectionView::sayLoadingLater(Slot& slot) {
  const std::int64_t index = slot.index;
  const std::uint64_t generation = slot.generation;
  const std::weak_ptr<std::stop_source> load = slot.load;
  QTimer::singleShot(kLoadingWordsAfterMs, this, [this, index, generation, load] {
    Slot* slot = slotAt(index);
    if (!slot || slot->generation != generation || slot->shownHash || !slot->load || slot->load != load.lock()) return;
    if (slot->problem != PreviewProblem::none) return;  // a reason of its own is said instead
    slot->problem = PreviewProblem::loading;
    refreshCaption(*slot);
    markDirty(*slot);
  });
}

// The thumbnail the caches hold in any version, the file left untouched:
// the edited rendition's, else the unedited one.
void PhotoCollectionView::requestStoredThumbnail(Slot& slot, std::uint64_t hash) {
  const std::int64_t index = slot.index;
  const std::uint64_t generation = slot.generation;
  PreviewProvider* provider = &model_->previews();
  loader_->submit([provider, id = slot.id, hash, stop = slot.load, gate = gate_, index, generation, this] {
    if (stop->stop_requested()) return;
    std::uint64_t shown = hash;
    std::optional<PreviewResult> result = provider->storedPreview({id, hash, PreviewTier::thumb});
    if (!result && hash != 0) result = provider->storedPreview({id, shown = 0, PreviewTier::thumb});
    if (stop->stop_requested()) return;
    gate->post([this, index, generation, shown, result = std::move(result)]() mutable {
      thumbnailArrived(index, generation, shown, std::move(result));
    });
  });
}

void PhotoCollectionView::thumbnailArrived(std::int64_t index, std::uint64_t generation, std::uint64_t hash,
                                           std::optional<PreviewResult> result) {
  Slot* slot = slotAt(index);
  if (!slot || slot->generation != generation) return;  // the cell shows another photo now
  slot->load.reset();
  if (result && result->isReady()) {
    const auto origin = result->image().origin;
    if (slot->shownHash != hash || slot->shownTier == PreviewTier::thumb) {
      show(*slot, result->image().image, hash,
           origin == PreviewImage::Origin::memory ? ThumbnailLatency::Source::memory
           : origin == PreviewImage::Origin::disk ? ThumbnailLatency::Source::disk
                                                  : ThumbnailLatency::Source::generated,
           PreviewTier::thumb);
    }
    slot->problem = slot->summary ? volumeProblem(*slot->summary) : PreviewProblem::none;
    requestSharper(*slot);
  } else if (!slot->shownHash) {
    slot->problem = pictureProblem(*slot, result);
    // No answer for a photo whose volume is not known to be silent: the
    // library looks whether it answers, and once a silent one answers
    // again the cell asks anew.
    if (!result && model_ && slot->summary && !slot->summary->isMissing &&
        volumeProblem(*slot->summary) == PreviewProblem::none)
      model_->previewNotRead(slot->summary->absolutePath);
  }
  refreshCaption(*slot);
  markDirty(*slot);
}

// A file without a usable embedded preview has its picture rendered from
// its RAW data; the preview tick brings it here once stored.
PreviewProblem PhotoCollectionView::pictureProblem(const Slot& slot, const std::optional<PreviewResult>& result) const {
  if (!result) {
    if (!slot.summary) return PreviewProblem::unreadable;
    const PreviewProblem reach = volumeProblem(*slot.summary);
    return reach != PreviewProblem::none ? reach : unreadProblem(*slot.summary);
  }
  if (!model_ || !slot.summary || model_->pictureFailed(slot.id)) return PreviewProblem::undecodable;
  model_->requestPicture(*slot.summary);
  return PreviewProblem::preparing;
}

// A cell without a thumbnail says what its volume keeps it from reading;
// once its original's reach changes (found again, its volume back or
// answering again), its thumbnail is asked for again.
void PhotoCollectionView::refreshVolumeProblem(Slot& slot) {
  if (!slot.summary) return;
  const OriginalReach reach = originalReach(*slot.summary);
  const bool changed = slot.reach && *slot.reach != reach;
  slot.reach = reach;
  if (changed) slot.sharperHash.reset();  // the larger tier as it can be had now
  if (slot.shownHash) return;
  const PreviewProblem problem = volumeProblem(*slot.summary);
  if (problem != PreviewProblem::none) {
    slot.problem = problem;
  } else if (slot.problem == PreviewProblem::offline || slot.problem == PreviewProblem::unanswered ||
             slot.problem == PreviewProblem::fileUnanswered) {
    slot.problem = PreviewProblem::none;
  } else if (!slot.load && (slot.problem == PreviewProblem::unreadable || slot.problem == PreviewProblem::loading)) {
    // A preview that got no answer: loading while the library looks whether its file answers.
    slot.problem = unreadProblem(*slot.summary);
  }
  if (changed) slot.requestedHash.reset();
}

void PhotoCollectionView::refreshCaption(Slot& slot) {
  const std::string caption = slot.shownHash ? std::string() : placeholderCaption(slot.problem);
  if (caption == slot.caption) return;
  slot.caption = caption;
  refreshPills(slot);
}

QString PhotoCollectionView::thumbnailKey(const Slot& slot) const {
  return QStringLiteral("t:%1:%2:%3:%4")
      .arg(slot.id.rawValue)
      .arg(slot.shownHash.value_or(0))
      .arg(ratio())
      .arg(rawValue(slot.shownTier));
}

void PhotoCollectionView::show(Slot& slot, ImageRef image, std::uint64_t hash,
                               std::optional<ThumbnailLatency::Source> source, PreviewTier tier) {
  // Photos are opaque: drawn without blending, they hide what lies beneath.
  slot.thumbnail = wrapImage(image, QImage::Format_RGBX8888);
  slot.shownHash = hash;
  slot.shownTier = tier;
  slot.thumbnailKey = thumbnailKey(slot);
  refreshCaption(slot);
  if (source && !slot.pendingLatency) slot.pendingLatency = source;
  slot.nodeDirty = true;
  update();
}

// ---- scrolling to the cursor -------------------------------------------------------------

bool PhotoCollectionView::cursorIsVisible() const {
  if (!cursor_ || viewport_.isEmpty()) return false;
  for (const auto& [i, slot] : slots_) {
    if (slot->id == *cursor_ && toQt(slot->frame).intersects(viewport_)) return true;
  }
  return false;
}

void PhotoCollectionView::scheduleScroll() {
  if (scrollScheduled_) return;
  scrollScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scrollScheduled_ = false;
    scrollToCursor();
  });
}

void PhotoCollectionView::scrollToCursor() {
  // A hidden view (the filmstrip of a kept viewer) follows the cursor once shown.
  if (!pendingScroll_ || !model_ || !isVisible()) return;
  if (!cursor_) {
    pendingScroll_ = false;
    return;
  }
  const auto position = model_->index(*cursor_);
  if (!position || *position >= static_cast<std::int64_t>(ids_.size()) ||
      ids_[static_cast<std::size_t>(*position)] != *cursor_) {
    pendingScroll_ = false;  // the model's list and the shown one disagree
    return;
  }
  if (layoutDirty_) relayout();
  if (viewport_.width() <= 0 || viewport_.height() <= 0) return;
  const QRectF f = toQt(layout_.frame(*position));
  const LayoutSize e = layout_.extent();
  if (f.right() > e.width + 0.5 || f.bottom() > e.height + 0.5) return;
  pendingScroll_ = false;
  qreal x = viewport_.x(), y = viewport_.y();
  if (style_ == Strip) {
    x = std::clamp(f.center().x() - viewport_.width() / 2, 0.0, std::max(0.0, e.width - viewport_.width()));
    if (std::abs(x - viewport_.x()) < 0.5) return;
  } else {
    const double inset = layout_.inset().height;
    if (f.top() < viewport_.top()) {
      y = f.top() - inset;
    } else if (f.bottom() > viewport_.bottom()) {
      y = f.bottom() + inset - viewport_.height();
    } else {
      return;
    }
    y = std::clamp(y, 0.0, std::max(0.0, e.height - viewport_.height()));
  }
  emit scrollRequested(x, y);
}

// ---- mouse and keys ----------------------------------------------------------------------

std::optional<std::int64_t> PhotoCollectionView::indexAt(QPointF p) const {
  auto i = layout_.itemAt(p.x(), p.y());
  if (!i || *i >= static_cast<std::int64_t>(ids_.size())) return std::nullopt;
  return i;
}

QRectF PhotoCollectionView::frameOfIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(ids_.size())) return {};
  return toQt(layout_.frame(index));
}

qint64 PhotoCollectionView::photoAt(qreal x, qreal y) const {
  auto i = indexAt({x, y});
  return i ? ids_[static_cast<std::size_t>(*i)].rawValue : -1;
}

void PhotoCollectionView::selectDay(std::int64_t group) {
  const auto& groups = layout_.groups();
  if (group < 0 || group >= static_cast<std::int64_t>(groups.size())) return;
  const DayGroup& g = groups[static_cast<std::size_t>(group)];
  std::vector<ImageID> photos;
  for (std::int64_t i = g.start; i < g.start + g.count && i < static_cast<std::int64_t>(ids_.size()); ++i) {
    photos.push_back(ids_[static_cast<std::size_t>(i)]);
  }
  model_->selectPhotos(photos);
}

bool PhotoCollectionView::hitStackBadge(const Slot& slot, QPointF p) {
  if (!slot.summary || !slot.summary->stackID) return false;
  const QPointF local = p - toQt(slot.frame).topLeft();
  for (const PlacedPill& pill : slot.pills) {
    if (!pill.isStack) continue;
    if (pill.rect.adjusted(-kStackHitMargin, -kStackHitMargin, kStackHitMargin, kStackHitMargin).contains(local)) {
      model_->toggleStackExpansion(*slot.summary->stackID);
      return true;
    }
  }
  return false;
}

void PhotoCollectionView::mousePressEvent(QMouseEvent* e) {
  forceActiveFocus(Qt::MouseFocusReason);
  pressed_.reset();
  e->accept();
  if (!model_) return;
  const QPointF p = e->position();
  const auto index = indexAt(p);
  if (e->button() == Qt::RightButton) {
    if (index) emit contextMenuRequested(ids_[static_cast<std::size_t>(*index)].rawValue, p.x(), p.y());
    return;
  }
  setKeepMouseGrab(true);  // the Flickable must not turn a file drag into a scroll
  if (!index) {
    if (auto group = layout_.headerIndex(p.x(), p.y())) selectDay(*group);
    return;
  }
  const ImageID id = ids_[static_cast<std::size_t>(*index)];
  if (Slot* slot = slotAt(*index); slot && hitStackBadge(*slot, p)) return;
  const bool strip = style_ == Strip;
  model_->select(id, !strip && (e->modifiers() & Qt::ShiftModifier), !strip && (e->modifiers() & Qt::ControlModifier));
  pressed_ = Press{id, p, *index};
}

void PhotoCollectionView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (style_ == Strip || e->button() != Qt::LeftButton || !model_) return mousePressEvent(e);
  e->accept();
  pressed_.reset();
  if (auto index = indexAt(e->position())) model_->openLoupe(ids_[static_cast<std::size_t>(*index)]);
}

void PhotoCollectionView::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  if (!pressed_) return;
  if (QLineF(pressed_->point, e->position()).length() <= kDragDistance) return;
  const Press press = *pressed_;
  pressed_.reset();
  Slot* slot = slotAt(press.index);
  if (!slot || slot->id != press.id) return;  // the list was reloaded meanwhile
  startDrag(*slot);
}

void PhotoCollectionView::startDrag(Slot& slot) {
  if (!slot.summary || slot.summary->isMissing || volumeProblem(*slot.summary) != PreviewProblem::none) return;
  QImage image;
  if (!slot.thumbnail.isNull()) {
    const QSize side = toQt(slot.frame).size().toSize();
    image = slot.thumbnail.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QMimeData* mime = photoDragMimeData(slot.summary->absolutePath);
  setKeepMouseGrab(false);
  if (dragStarter_) {
    FileDragSource::began();
    dragStarter_(mime, image);
    FileDragSource::ended();
  } else {
    FileDragSource::run(this, mime, image);
  }
}

void PhotoCollectionView::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  pressed_.reset();
  setKeepMouseGrab(false);
}

void PhotoCollectionView::setHovered(std::optional<std::int64_t> index) {
  if (hovered_ == index) {
    if (!index) setHoverTip({}, {});  // a day band's tip goes as well
    return;
  }
  if (hovered_) {
    if (Slot* old = slotAt(*hovered_)) {
      if (old->hovering) {
        old->hovering = false;
        old->nodeDirty = true;
        update();
      }
      if (model_) model_->hover(old->id, false);
    }
  }
  hovered_ = index;
  QString tip;
  QRectF rect;
  if (index) {
    if (Slot* slot = slotAt(*index)) {
      if (!slot->hovering) {
        slot->hovering = true;
        slot->nodeDirty = true;
        update();
      }
      if (model_) model_->hover(slot->id, true);
      tip = QString::fromStdString(slot->tip);
      rect = toQt(slot->frame);
    }
  }
  setHoverTip(tip, rect);
}

void PhotoCollectionView::setHoverTip(const QString& tip, QRectF rect) {
  if (tip == hoverTip_ && rect == hoverRect_) return;
  hoverTip_ = tip;
  hoverRect_ = rect;
  emit hoverTipChanged();
}

QVariantList PhotoCollectionView::dayHeaders() const {
  std::vector<const HeaderSlot*> shown;
  for (const auto& [group, header] : headers_) shown.push_back(header.get());
  std::sort(shown.begin(), shown.end(), [](const HeaderSlot* a, const HeaderSlot* b) { return a->group < b->group; });
  QVariantList out;
  for (const HeaderSlot* h : shown) {
    out.append(QVariantMap{{"group", QVariant::fromValue<qint64>(h->group)},
                           {"x", h->frame.x},
                           {"y", h->frame.y},
                           {"width", h->frame.width},
                           {"height", h->frame.height},
                           {"name", h->accessibleName}});
  }
  return out;
}

// Qt hovers an item that comes under a pointer at rest (the window opening
// under it, the grid growing beneath it) and repeats the last hover on each
// frame that changes, in events of its own that carry no time: those only
// note the point, and a cell is hovered by a pointer that moved.
bool PhotoCollectionView::pointerMoved(const QHoverEvent& e) {
  const bool moved = e.timestamp() != 0 && e.scenePosition() != lastHoverPoint_;
  lastHoverPoint_ = e.scenePosition();
  return moved;
}

void PhotoCollectionView::hoverEnterEvent(QHoverEvent* e) {
  if (pointerMoved(*e)) hoverAt(e->position());
}

void PhotoCollectionView::hoverMoveEvent(QHoverEvent* e) {
  if (pointerMoved(*e)) hoverAt(e->position());
}

void PhotoCollectionView::hoverAt(QPointF p) {
  const auto cell = indexAt(p);
  if (cell || hovered_) setHovered(cell);
  if (cell) return;
  // Over a day band: the band says what a click on it does.
  const auto group = layout_.headerIndex(p.x(), p.y());
  const auto header = group ? headers_.find(*group) : headers_.end();
  if (header == headers_.end()) return setHoverTip({}, {});
  setHoverTip(QString::fromUtf8(kDayHeaderTip), toQt(header->second->frame));
}

void PhotoCollectionView::hoverLeaveEvent(QHoverEvent*) {
  lastHoverPoint_ = {-1, -1};
  setHovered(std::nullopt);
}

void PhotoCollectionView::keyPressEvent(QKeyEvent* e) {
  if (!model_ || ids_.empty() || (e->key() != Qt::Key_Home && e->key() != Qt::Key_End)) {
    return QQuickItem::keyPressEvent(e);
  }
  model_->select(e->key() == Qt::Key_Home ? ids_.front() : ids_.back(), false, false);
  e->accept();
}

void PhotoCollectionView::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemDevicePixelRatioHasChanged) {
    for (auto& [i, slot] : slots_) {
      slot->badges.reset();
      if (slot->shownHash) slot->thumbnailKey = thumbnailKey(*slot);
      requestSharper(*slot);  // more device pixels may want the larger tier
      markDirty(*slot);
    }
  }
  if (change == ItemVisibleHasChanged && value.boolValue && pendingScroll_) scheduleScroll();
  QQuickItem::itemChange(change, value);
}

QVariantMap PhotoCollectionView::cellInfo(int index) const {
  Slot* slot = slotAt(index);
  if (!slot) return {};
  QRectF captionRect;  // in the cell; empty when the words are not drawn
  QVariantList badgeRects;  // in the cell, in drawing order
  for (const PlacedPill& p : slot->pills) {
    if (p.key.startsWith(QLatin1String("caption:"))) captionRect = p.rect;
    else badgeRects.push_back(p.rect);
  }
  return {
      {"photo", static_cast<qint64>(slot->id.rawValue)},
      {"ringWidth", slot->ring.width},
      {"ringAlpha", slot->ring.alpha},
      {"opacity", slot->opacity},
      {"hover", showsHover(slot->hovering, slot->isSelected, cellStyle())},
      {"tooltip", QString::fromStdString(slot->tip)},
      {"accessibility", QString::fromStdString(cellAccessibilityDescription(slot->summary))},
      {"pills", static_cast<int>(slot->pills.size())},
      {"badgesEmpty", !slot->badges || slot->badges->isEmpty()},
      {"rating", slot->badges ? static_cast<int>(slot->badges->rating) : 0},
      {"flag", slot->badges ? QString::fromStdString(std::string(toString(slot->badges->flag))) : QString()},
      {"label", slot->badges ? QString::fromStdString(std::string(toString(slot->badges->label))) : QString()},
      {"hasThumbnail", !slot->thumbnail.isNull()},
      {"opaque", !slot->thumbnail.isNull() && !slot->thumbnail.hasAlphaChannel()},
      {"thumbnailWidth", slot->thumbnail.width()},
      {"drawnWidth", slot->drawnWidth},
      {"drawnSince", static_cast<qint64>(slot->drawnSince)},
      {"caption", QString::fromStdString(slot->caption)},
      {"captionRect", captionRect},
      {"badgeRects", badgeRects},
      {"stackCount", slot->badges ? static_cast<int>(slot->badges->stackCount) : 0},
      {"fill", slot->fill},
  };
}

}  // namespace zelto

#include "moc_photo_collection_view.cpp"
