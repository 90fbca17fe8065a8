/*
 * Draws the photo under the library's cursor and handles its zoom, pan and marquee. Changes of
 * cursor, edit hash or preview tick meet in `keyMayHaveChanged`, which starts a load when the key
 * differs. A load shows at once what memory holds, then has a single loader thread ask the
 * provider for what is still lacking. Its answers come back through the gate with the load's
 * generation number, and outdated ones are dropped. Gestures keep their live part in `pinch_` and
 * `drag_` until they end; `drawn_` follows `settled_`, at once or animated.
 */
#include "app/library/viewer/loupe_image.h"

#include <QEasingCurve>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <cmath>

#include "app/library/gui_gate.h"
#include "app/library/image_wrap.h"
#include "app/library/library_model.h"
#include "app/library/logic/cell_presentation.h"
#include "app/library/thumbnail_loader.h"

namespace zelto {

namespace {

constexpr int kToggleMs = 120;
constexpr int kMarqueeMs = 150;
constexpr double kDragStart = 2;  // points before a press becomes a drag
constexpr std::int64_t kNeighbours = 4;

// A `hash` of 0 asks for the photo without its edits.
PreviewRequest requestFor(const ImageSummary& s, PreviewTier tier, std::uint64_t hash) {
  PreviewRequest r;
  r.imageID = s.id;
  r.fileURL = s.absolutePath;
  r.tier = tier;
  r.priority = PreviewPriority::visible;
  r.recipeHash = hash;
  return r;
}

LoupeZoom lerp(const LoupeZoom& a, const LoupeZoom& b, double t) {
  return {a.zoom + (b.zoom - a.zoom) * t,
          {a.offset.width + (b.offset.width - a.offset.width) * t,
           a.offset.height + (b.offset.height - a.offset.height) * t}};
}

}  // namespace

LoupeImage::LoupeImage(QQuickItem* parent)
    : QQuickItem(parent), gate_(std::make_shared<GuiGate>(this)), loader_(std::make_unique<ThumbnailLoader>(1)) {
  setFlag(ItemHasContents, true);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  // The value is already eased: halfway through the time OutCubic gives 0.875, so a zoom from 1 to
  // 3 is drawn at 1 + 2 * 0.875 = 2.75.
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    drawn_ = lerp(drawnFrom_, settled_, v.toDouble());
    update();
  });
}

LoupeImage::~LoupeImage() {
  gate_->close();
  // The stop must come before the loader goes: its destructor joins the thread, which may be
  // blocked inside a preview request.
  stop_.request_stop();
  loader_.reset();  // joins: a running request returns once stopped
}

void LoupeImage::setModel(LibraryModel* m) {
  if (model_ == m) return;
  // This cuts the connections to the old model only; those to its cell are cut in
  // `followCursorCell`.
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = m;
  if (model_) {
    connect(model_, &LibraryModel::cursorChanged, this, [this] {
      // The cell must follow the cursor first, because the key takes its hash and tick from
      // `cell_`.
      followCursorCell();
      keyMayHaveChanged();
    });
    // A summary read later can bring the edit hash of the cursor's cell.
    connect(model_, &LibraryModel::summaryRevisionChanged, this, &LoupeImage::keyMayHaveChanged);
  }
  emit modelChanged();
  followCursorCell();
  keyMayHaveChanged();
}

void LoupeImage::setKeepsZoomAcrossPhotos(bool v) {
  if (keepsZoom_ == v) return;
  keepsZoom_ = v;
  emit keepsZoomAcrossPhotosChanged();
}

// Read at the next load; the picture on screen stays as it is until then.
void LoupeImage::setEditedOnly(bool v) {
  if (editedOnly_ == v) return;
  editedOnly_ = v;
  emit editedOnlyChanged();
}

// Until here `keyMayHaveChanged` does nothing, so the first load sees the properties QML has set
// on the item.
void LoupeImage::componentComplete() {
  QQuickItem::componentComplete();
  complete_ = true;
  keyMayHaveChanged();
}

void LoupeImage::setSuspended(bool v) {
  if (suspended_ == v) return;
  suspended_ = v;
  emit suspendedChanged();
  if (suspended_) {
    forget();
  } else {
    keyMayHaveChanged();
  }
}

void LoupeImage::forget() {
  stop_.request_stop();
  ++generation_;  // answers still on their way are dropped
  // With no key stored, resuming loads again even if the cursor is still on the same photo. With
  // no loaded photo, that load counts as a new photo but starts no step mark.
  key_.reset();
  loadedID_.reset();
  pinch_ = 1;
  drag_ = {};
  pressAt_.reset();
  dragIsMarquee_.reset();
  dragging_ = false;
  setMarquee(std::nullopt);
  setZoomState({}, false, 0);
  fetching_ = false;
  show(nullptr, std::nullopt, false);
  emit imageChanged();
}

QString LoupeImage::shownTier() const {
  if (!tier_) return {};
  switch (*tier_) {
    case PreviewTier::thumb: return QStringLiteral("thumb");
    case PreviewTier::grid: return QStringLiteral("grid");
    case PreviewTier::fit: return QStringLiteral("fit");
  }
  return {};
}

QSize LoupeImage::imageSize() const {
  if (!shown_) return {};
  return {static_cast<int>(shown_->width()), static_cast<int>(shown_->height())};
}

QString LoupeImage::magnificationText() const {
  const double s = effectiveZoom();
  // A scale of 1.5 reads "150%"; at 1 or below the text is empty.
  return s > 1 ? QString::asprintf("%.0f%%", s * 100) : QString();
}

QRectF LoupeImage::marquee() const {
  if (!marquee_) return {};
  return {marquee_->x, marquee_->y, marquee_->width, marquee_->height};
}

LoupeFrame LoupeImage::frame() const {
  LoupeFrame f;
  f.view = {width(), height()};
  if (shown_) f.image = {static_cast<double>(shown_->width()), static_cast<double>(shown_->height())};
  return f;
}

// Centres the scaled photo in the item, then shifts it by the offset. In a 1000 x 800 item, a
// fitted size of 1000 x 600 at scale 2 with no offset gives a 2000 x 1200 rectangle at (-500,
// -200).
QRectF LoupeImage::photoRect() const {
  const LoupeFrame f = frame();
  const LoupeSize fit = fittedSize(f);
  const double s = effectiveScale(drawn_.zoom, pinch_);
  const LoupeSize o = displayOffset(f, drawn_, pinch_, drag_);
  const double w = fit.width * s, h = fit.height * s;
  return {(width() - w) / 2 + o.width, (height() - h) / 2 + o.height, w, h};
}

// ---- loading ------------------------------------------------------------------------

LoupeImage::LoadKey LoupeImage::currentKey() const {
  LoadKey k;
  if (!model_ || !model_->cursor()) return k;
  k.id = model_->cursor();
  if (cell_) {
    k.hash = cell_->editHash();
    k.tick = cell_->previewTick();
  }
  return k;
}

void LoupeImage::followCursorCell() {
  // The connections are cut by handle, since letting go of `cell_` need not destroy the old cell,
  // whose signals would otherwise still arrive.
  disconnect(cellHash_);
  disconnect(cellTick_);
  disconnect(cellSummary_);
  cell_.reset();
  if (!model_ || !model_->cursor()) return;
  cell_ = model_->cell(*model_->cursor());
  cellHash_ = connect(cell_.get(), &CellState::editHashChanged, this, &LoupeImage::keyMayHaveChanged);
  cellTick_ = connect(cell_.get(), &CellState::previewTickChanged, this, &LoupeImage::keyMayHaveChanged);
  cellSummary_ = connect(cell_.get(), &CellState::summaryChanged, this, &LoupeImage::refreshCaption);
}

// Several signals can report one change, so they are compared by key: a tick going from 3 to 4
// loads again, while a repeat with the same id, hash and tick does nothing.
void LoupeImage::keyMayHaveChanged() {
  if (!complete_ || !model_ || suspended_) return;
  const LoadKey k = currentKey();
  if (key_ == k) return;
  key_ = k;
  load();
}

void LoupeImage::load() {
  // The stop ends the old load's work on the loader thread; the new generation drops those of its
  // answers that were already posted. Both are needed, as a posted answer no longer looks at the
  // stop token.
  stop_.request_stop();
  stop_ = std::stop_source();
  const std::uint64_t generation = ++generation_;
  const std::optional<ImageID> id = model_->cursor();
  setFetching(false);
  if (!id) {
    show(nullptr, std::nullopt, false);
    loadedID_.reset();
    emit imageChanged();
    return;
  }
  // A reload of the same photo, after a new edit or tick, keeps its zoom and any gesture under
  // way.
  const bool newPhoto = loadedID_ != id;
  if (newPhoto) {
    // Stepping from a photo already shown is the gesture the step mark times.
    if (loadedID_) model_->interactionMarks().begin(InteractionMarks::Kind::step);
    if (!keepsZoom_) setZoomState({}, false, 0);
    pinch_ = 1;
    drag_ = {};
    setMarquee(std::nullopt);
    undersized_ = false;
  }
  loadedID_ = id;
  const std::uint64_t hash = model_->editHash(*id);
  auto cached = model_->cachedPreview(*id, {PreviewTier::fit, PreviewTier::grid, PreviewTier::thumb});
  // Until the edited rendition is rendered, the editor's last picture of the edit stands in for it.
  ImageRef fromEditor;
  if (hash != 0 && !(cached && cached->isCurrent)) fromEditor = model_->editorPicture(*id, hash);
  // An editor's loupe never shows an edited photo without its edits.
  const bool plainRefused = editedOnly_ && hash != 0 && !fromEditor && !(cached && cached->isCurrent);
  if (plainRefused) cached.reset();
  // When the same photo has nothing in memory and is not refused, neither branch runs, and the
  // picture on screen stays rather than going blank during the reload.
  if (fromEditor) {
    show(fromEditor, std::nullopt, false);
  } else if (newPhoto || cached || plainRefused) {
    // What memory holds says itself whether it is smaller than its tier.
    show(cached ? cached->image : nullptr, cached ? std::optional(cached->tier) : std::nullopt,
         cached ? cached->isUndersized : undersized_);
  }
  emit imageChanged();
  if (cached || fromEditor) shown(true);
  // Only a current fit tier ends the load here. Any smaller or outdated picture is a stopgap, and
  // the load goes on to the provider.
  if (cached && cached->tier == PreviewTier::fit && cached->isCurrent) {
    if (hash != 0 && undersized_) {
      undersized_ = false;
      emit imageChanged();
    }
    model_->prefetchNeighbours(kNeighbours);
    return;
  }
  // Used only for an edited photo. If the editor's picture stands in for hash 7, say, the worker
  // asks for the fit tier of 7 and, failing that, requests its render and ends, so no unedited
  // picture replaces the one shown.
  const bool currentShown = fromEditor || (cached && cached->isCurrent) || plainRefused;
  setFetching(true);
  model_->loadSummary(*id, [this, guard = QPointer<LoupeImage>(this), generation, hash, currentShown](
                               std::optional<ImageSummary> s) {
    // The guard is tested first because reading `generation_` needs a living item. The generation
    // then rejects a summary that arrives after a newer load began.
    if (!guard || generation != generation_) return;
    if (!s) {
      setFetching(false);
      return;
    }
    fetch(*s, hash, currentShown, generation);
  });
}

void LoupeImage::fetch(const ImageSummary& summary, std::uint64_t hash, bool currentShown, std::uint64_t generation) {
  PreviewProvider* provider = &model_->previews();
  // The job runs on the loader thread and touches the item's members only inside the closures it
  // posts. What it needs besides, such as the stop token and the summary, is copied in.
  loader_->submit([this, gate = gate_, provider, summary, hash, currentShown, generation,
                   stop = stop_.get_token()] {
    bool answered = false;  // the provider gave an outcome, ready or not
    // Asks for one tier, blocking this thread, and posts the outcome. It returns true only for a
    // ready picture. The stop is tested again after the wait, since it may have been requested
    // meanwhile, and then nothing is posted.
    auto answer = [&](PreviewTier tier, std::uint64_t recipe) {
      if (stop.stop_requested()) return false;
      auto r = provider->preview(requestFor(summary, tier, recipe), stop);
      if (stop.stop_requested()) return false;
      answered = answered || r;
      const bool ready = r && r->isReady();
      // No embedded preview: the picture is rendered from the RAW data and
      // the cell's preview tick brings it here.
      const bool unavailable = r && !ready && recipe == 0;
      gate->post([this, generation, tier, ready, unavailable, summary, r = std::move(r)] {
        if (generation != generation_) return;  // a newer load owns the loupe
        if (unavailable && model_) model_->requestPicture(summary);
        if (ready) {
          show(r->image().image, tier, r->image().isUndersized);
          emit imageChanged();
          shown(false);
        }
      });
      return ready;
    };
    const auto prefetch = [&] {
      gate->post([this, generation] {
        if (generation == generation_ && model_) model_->prefetchNeighbours(kNeighbours);
      });
    };
    // `answered` is copied into the post when this is called, so it has to be called after the
    // last request.
    const auto ended = [&] {
      gate->post([this, generation, answered, summary] { fetchEnded(generation, answered, summary); });
    };
    if (hash != 0) {
      if (answer(PreviewTier::fit, hash)) {
        prefetch();
        ended();
        return;
      }
      // Missing: the edited-preview service renders it; its finished render restarts this load.
      gate->post([this, generation, summary, hash] {
        if (generation == generation_ && model_) model_->requestEditedPreview(summary, hash);
      });
      if (currentShown) {  // the edited rendition on screen stays until its render arrives
        answered = true;   // a rendition not rendered yet says nothing of its file
        ended();
        return;
      }
    }
    // The grid tier fills the loupe while the fit tier is awaited. An edited photo with no current
    // picture is shown without its edits here. Below, the fit request runs before `answered` is
    // tested, so the thumbnail is asked for only when neither tier gave an outcome.
    answer(PreviewTier::grid, 0);
    // An original that cannot be read gives only what the caches hold: the
    // thumbnail, when that is all they hold, rather than nothing.
    if (!answer(PreviewTier::fit, 0) && !answered) answer(PreviewTier::thumb, 0);
    if (!stop.stop_requested()) prefetch();
    ended();
  });
}

// A load that got no answer from a file not known to be out of reach has
// the library look whether it answers, as a grid cell's does: the caption
// stays while it looks, and its cell's preview tick loads the photo again
// once the file answers.
void LoupeImage::fetchEnded(std::uint64_t generation, bool answered, const ImageSummary& summary) {
  // A newer load has set `fetching_` for itself, and the end of an older one must not clear it.
  if (generation != generation_) return;
  if (!answered && !shown_ && model_ && !summary.isMissing && volumeProblem(summary) == PreviewProblem::none)
    model_->previewNotRead(summary.absolutePath);
  setFetching(false);
}

void LoupeImage::setFetching(bool fetching) {
  fetching_ = fetching;
  refreshCaption();
}

void LoupeImage::refreshCaption() {
  // The caption needs both a read in progress and an empty loupe, so a stopgap picture is enough
  // to hide it.
  const bool read = fetching_ || (cell_ && cell_->summary() && cell_->summary()->isBeingRead);
  const QString caption =
      read && !shown_ ? QString::fromStdString(placeholderCaption(PreviewProblem::loading)) : QString();
  if (caption == caption_) return;
  caption_ = caption;
  emit captionChanged();
}

// Without an image the tier and the undersized mark are cleared too. The callers emit
// `imageChanged` themselves, once the rest of their state is set.
void LoupeImage::show(ImageRef image, std::optional<PreviewTier> tier, bool undersized) {
  shown_ = std::move(image);
  tier_ = shown_ ? tier : std::nullopt;
  undersized_ = shown_ && undersized;
  textureDirty_ = true;
  refreshCaption();
  update();
}

void LoupeImage::shown(bool fromCache) {
  if (model_) model_->interactionMarks().complete(fromCache);
}

// ---- zoom and pan -------------------------------------------------------------------

void LoupeImage::setZoomState(LoupeZoom z, bool animated, int ms) {
  const bool changed = !(z == settled_);
  // The animation starts from what is drawn now, not from the old target, so a zoom asked for
  // during another one goes on without a jump.
  drawnFrom_ = drawn_;
  settled_ = z;
  animation_.stop();
  // An unchanged target, a hidden item or one without a window takes the new state at once.
  if (animated && changed && isVisible() && window()) {
    animation_.setDuration(ms);
    animation_.start();
  } else {
    drawn_ = z;
  }
  update();
  emit zoomChanged();
}

void LoupeImage::setMarquee(std::optional<LoupeRect> r) {
  if (marquee_ == r) return;
  marquee_ = r;
  emit marqueeChanged();
}

void LoupeImage::toggleZoomAt(qreal x, qreal y, bool aboutCentre) {
  setZoomState(toggleZoom(frame(), settled_, {x, y}, aboutCentre), true, kToggleMs);
}

void LoupeImage::pointerPressed(qreal x, qreal y, bool commandHeld) {
  pressAt_ = LoupePoint{x, y};
  pressedWithCommand_ = commandHeld;
  dragging_ = false;
}

void LoupeImage::pointerMoved(qreal x, qreal y, bool commandHeld) {
  if (!pressAt_) return;
  const LoupePoint at{x, y};
  if (!dragging_) {
    // A move from (10, 10) to (11, 11) is about 1.4 points and still a click; one to (12, 10) is 2
    // and starts the drag. Once started, it stays a drag even if the pointer comes back.
    if (std::hypot(x - pressAt_->x, y - pressAt_->y) < kDragStart) return;
    dragging_ = true;
  }
  // Decided once per drag and kept until release, so pressing or letting go of the key midway does
  // not turn a pan into a marquee.
  if (!dragIsMarquee_) dragIsMarquee_ = commandHeld || pressedWithCommand_;
  if (*dragIsMarquee_) {
    setMarquee(LoupeRect::spanning(*pressAt_, at));
  } else if (settled_.zoom * pinch_ > 1) {
    // The whole distance from the press, not the last step. `settled_` stays unchanged until
    // release.
    drag_ = {x - pressAt_->x, y - pressAt_->y};
    update();
    emit zoomChanged();
  }
}

void LoupeImage::pointerReleased(qreal x, qreal y) {
  if (!pressAt_) return;
  if (dragging_) {
    const LoupeSize translation{x - pressAt_->x, y - pressAt_->y};
    if (!marquee_) {
      if (settled_.zoom * pinch_ > 1) {
        // Cleared first: `endPan` puts the translation into the new state, and `setZoomState`
        // emits `zoomChanged`, whose listeners would otherwise count the drag twice.
        drag_ = {};
        setZoomState(endPan(frame(), settled_, translation), false, 0);
      }
    } else if (auto z = marqueeZoom(frame(), settled_, *marquee_)) {
      setZoomState(*z, true, kMarqueeMs);
    }
  }
  // Runs for a plain click and for a marquee that gives no zoom as well, so the next press starts
  // clean.
  drag_ = {};
  setMarquee(std::nullopt);
  dragIsMarquee_.reset();
  pressAt_.reset();
  dragging_ = false;
  update();
}

void LoupeImage::pinchUpdated(qreal magnification) {
  // The magnification since the pinch began replaces the last value; it is not multiplied into it.
  pinch_ = magnification;
  update();
  emit zoomChanged();
}

void LoupeImage::pinchFinished(qreal magnification) {
  // Back to 1 before the zoom is settled, so that the pinch is not applied on top of a state that
  // already includes it.
  pinch_ = 1;
  setZoomState(endPinch(frame(), settled_, magnification), false, 0);
}

void LoupeImage::geometryChange(const QRectF& now, const QRectF& old) {
  QQuickItem::geometryChange(now, old);
  if (now.size() != old.size()) {
    update();
    emit zoomChanged();  // the offset is shown clamped to the new size
  }
}

// ---- drawing ------------------------------------------------------------------------

QSGNode* LoupeImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  // Qt calls this while the GUI thread is blocked, so the members can be read here without a lock.
  auto* node = static_cast<QSGSimpleTextureNode*>(old);
  if (!shown_) {
    // Qt leaves the old node to this function, which must delete it before returning null.
    delete node;
    return nullptr;
  }
  if (!node) {
    node = new QSGSimpleTextureNode;
    // The node deletes its texture when another is set or when it is itself deleted.
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    // A new node has no texture, even if the picture is unchanged since the last upload.
    textureDirty_ = true;
  }
  // Zooming and panning change only the rectangle below, so the picture is not uploaded again for
  // each frame.
  if (textureDirty_) {
    textureDirty_ = false;
    // Photos are opaque: drawn without blending, over nothing that shows.
    node->setTexture(window()->createTextureFromImage(wrapImage(shown_, QImage::Format_RGBX8888)));
  }
  node->setRect(photoRect());
  return node;
}

}  // namespace zelto

#include "moc_loupe_image.cpp"
