#include "app/develop/viewport/develop_viewport.h"

#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <QSGImageNode>
#include <QSGTexture>

#include "app/develop/viewport/viewport_renderer.h"
#include "platform/color/color_space.h"

namespace zelto {

DevelopViewport::DevelopViewport(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

DevelopViewport::~DevelopViewport() {
  renderer_.reset();  // no frame arrives afterwards
  if (model_) model_->onChange = nullptr;
}

void DevelopViewport::setModel(DevelopModel* m) {
  if (m == model_) return;
  if (model_) {
    model_->onChange = nullptr;
    disconnect(model_, nullptr, this, nullptr);
  }
  model_ = m;
  if (model_) {
    model_->onChange = [self = QPointer<DevelopViewport>(this)] {
      if (self) self->scheduleFrame();
    };
    connect(model_, &DevelopModel::textureChanged, this, &DevelopViewport::scheduleFrame);
    connect(model_, &DevelopModel::proxyChanged, this, &DevelopViewport::scheduleFrame);
    connect(model_, &DevelopModel::beforeAfterChanged, this, &DevelopViewport::scheduleFrame);
    connect(model_, &DevelopModel::settledFrameCanBePrepared, this, &DevelopViewport::prepareSettledFrame);
  }
  emit modelChanged();
  scheduleFrame();
}

double DevelopViewport::pixelRatio() const { return window() ? window()->effectiveDevicePixelRatio() : 1.0; }

void DevelopViewport::geometryChange(const QRectF& g, const QRectF& old) {
  QQuickItem::geometryChange(g, old);
  if (g.size() != old.size()) scheduleFrame();
}

void DevelopViewport::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  if (change == ItemSceneChange && data.window) scheduleFrame();
}

void DevelopViewport::scheduleFrame() {
  if (scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        scheduled_ = false;
        requestFrame();
      },
      Qt::QueuedConnection);
}

bool DevelopViewport::ensureRenderer() {
  if (renderer_) return true;
  auto engine = model_ ? model_->engine() : nullptr;
  if (!engine) return false;
  QPointer<DevelopViewport> self(this);
  renderer_ = std::make_unique<ViewportRenderer>(
      engine,
      [self](ViewportFrame f) {
        QMetaObject::invokeMethod(
            self.data(), [self, f = std::move(f)]() mutable { if (self) self->show(std::move(f)); },
            Qt::QueuedConnection);
      },
      model_->awaitsReadsAtEnd());
  return true;
}

void DevelopViewport::requestFrame() {
  if (!model_) return;
  const SourceTexture& source = model_->renderSource();
  const double ratio = pixelRatio();
  const int w = int(std::lround(width() * ratio)), h = int(std::lround(height() * ratio));
  if (!source || w <= 0 || h <= 0) {
    if (!image_.isNull() && !source) {
      image_ = QImage();
      imageDirty_ = true;
      photoGeneration_ = generation_ + 1;
      emit frameShown();
      update();
    }
    return;
  }
  if (!ensureRenderer()) return;
  FrameLayout layout = frameLayout(model_->beforeAfter(), model_->splitPosition(), w, h);
  model_->setViewGeometry(layout.kind == FrameLayout::Kind::sideBySide ? layout.renderWidth : w, h, ratio);
  // A drag frame of a large view is drawn smaller and scaled up on screen.
  const bool dragFrame = model_->isInteracting() && source == model_->dragSource() && !(source == model_->texture());
  if (dragFrame && layout.kind == FrameLayout::Kind::single) {
    const double k = dragFrameScale(w, h, dragFramePixels(model_->displayRecipe().detail));
    layout = frameLayout(BeforeAfterMode::off, model_->splitPosition(), std::max(1, int(std::lround(w * k))),
                         std::max(1, int(std::lround(h * k))));
  }
  const bool samePhoto = model_->texture().id == sourceID_ || model_->proxy().id == sourceID_ ||
                         model_->viewProxy().id == sourceID_ || model_->preview().id == sourceID_;
  if (!samePhoto) photoGeneration_ = generation_ + 1;
  sourceID_ = source.id;
  model_->setScreen(displayColorSpace(), displayHeadroom());
  ViewportFrameRequest r = frameRequest(source, layout, model_->isInteracting());
  r.generation = ++generation_;
  renderer_->request(std::move(r));
}

ViewportFrameRequest DevelopViewport::frameRequest(const SourceTexture& source, const FrameLayout& layout,
                                                   bool interacting) {
  ViewportFrameRequest r;
  r.source = source.texture;
  r.sourceID = source.id;
  r.denoised = model_->denoisedSource(source);
  r.recipe = model_->displayRecipe();
  r.beforeRecipe = EditRecipe::defaultRecipe();
  r.beforeRecipe.geometry = r.recipe.geometry;
  r.viewport = model_->viewport();
  r.overlays = model_->viewOverlays();
  r.layout = layout;
  r.maskOverlay = model_->maskOverlay();
  r.display = model_->displayTransform();
  r.displayKey = model_->softProof().description() + (model_->useEDR() ? " edr" : "");
  // A settled full-size frame gives way to the cheaper drag frames that
  // follow it. A drag's own frames at a zoom that draws the full-size source
  // are all as slow: were each to give way to the next, none would show
  // until the drag ends; they give way only to the settled frame. Both
  // render the part of the photo the view shows first.
  using enum ViewportFrameRequest::GivesWay;
  if (model_->proxy() && source == model_->texture()) {
    r.givesWay = interacting ? toSettled : toAny;
    r.visibleOnly = true;
  }
  return r;
}

void DevelopViewport::prepareSettledFrame() {
  // At a zoom or in a state whose drag draws the full-size source, its
  // frames fill the cache already.
  if (!model_ || !renderer_ || !model_->isInteracting() || model_->renderSource() == model_->texture()) return;
  const SourceTexture& source = model_->texture();
  const double ratio = pixelRatio();
  const int w = int(std::lround(width() * ratio)), h = int(std::lround(height() * ratio));
  if (!source || w <= 0 || h <= 0) return;
  renderer_->prepare(frameRequest(source, frameLayout(model_->beforeAfter(), model_->splitPosition(), w, h), false));
}

void DevelopViewport::show(ViewportFrame f) {
  if (f.generation < photoGeneration_ || f.generation <= shownGeneration_) return;  // late
  shownGeneration_ = f.generation;
  // The image shows the frame's memory as it is; the block goes back to
  // the renderer once the image and every copy of it are gone.
  auto* held = new std::shared_ptr<std::uint8_t[]>(std::move(f.rgba));
  image_ = QImage(
      held->get(), f.width, f.height, qsizetype(f.width) * 4, QImage::Format_RGBX8888,
      [](void* p) { delete static_cast<std::shared_ptr<std::uint8_t[]>*>(p); }, held);
  // A frame drawn smaller than the view (a drag's) fills it all the same.
  const double ratio = pixelRatio();
  const double viewWidth = std::round(width() * ratio);
  image_.setDevicePixelRatio(viewWidth > 0 && f.width < viewWidth ? ratio * f.width / viewWidth : ratio);
  imageDirty_ = true;
  ++framesShown_;
  update();
  if (model_) {
    model_->setShownFrame(image_);  // what leaving the editor hands to the loupe
    model_->recordFrame(f.gpuSeconds);
  }
  emit frameShown();
}

QSGNode* DevelopViewport::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  if (image_.isNull()) {
    delete node;
    return nullptr;
  }
  if (!node) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    imageDirty_ = true;
  }
  if (imageDirty_) {
    node->setTexture(window()->createTextureFromImage(image_));
    imageDirty_ = false;
  }
  const QSizeF size(image_.width() / image_.devicePixelRatio(), image_.height() / image_.devicePixelRatio());
  node->setRect(QRectF(QPointF(0, 0), size));
  node->setFiltering(QSGTexture::Linear);
  return node;
}

}  // namespace zelto

#include "moc_develop_viewport.cpp"
