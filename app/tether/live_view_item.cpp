/*
 * Draws the newest live picture in a Qt Quick item, with a ghost image, guide lines and a focus
 * frame above it. Pictures come from submit() or the tether model's sink, wait in a one-slot
 * mailbox and reach show() through a drain posted to the gate. show() and the overlay signals
 * request an update, and updatePaintNode() then brings the scene graph nodes in line with the
 * item's fields.
 */
#include "app/tether/live_view_item.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGRectangleNode>
#include <QSGTransformNode>
#include <QtQml>

#include "app/library/gui_gate.h"
#include "app/library/image_wrap.h"
#include "app/tether/tether_model.h"

namespace zelto {

namespace {

// The root's children, in drawing order: picture, ghost, guide lines, focus.
// The root and the line layers are transform nodes with the identity matrix,
// not plain nodes: the software renderer keeps the position only of
// transform, clip and opacity nodes, and draws a child added later under a
// plain node as if the item sat at the window's top-left corner.
struct LiveNodes : QSGTransformNode {
  // The picture and ghost nodes are null while there is no image to draw; the three layers exist
  // as long as the root.
  QSGImageNode* picture = nullptr;
  QSGOpacityNode* ghostLayer = nullptr;
  QSGImageNode* ghost = nullptr;
  QSGTransformNode* guides = nullptr;
  QSGTransformNode* focus = nullptr;
};

// Replaces the children of `layer` by filled rectangles, offset by the
// picture's origin. (Every frame: the software renderer leaves unchanged
// opaque lines partly under a new opaque picture.)
void fillLines(QQuickWindow* window, QSGNode* layer, const std::vector<ViewRect>& rects, const ViewRect& picture,
               const QColor& colour) {
  while (QSGNode* child = layer->firstChild()) {
    layer->removeChildNode(child);
    delete child;
  }
  for (const ViewRect& r : rects) {
    QSGRectangleNode* line = window->createRectangleNode();
    line->setRect(QRectF(picture.x + r.x, picture.y + r.y, r.width, r.height));
    line->setColor(colour);
    layer->appendChildNode(line);
  }
}

QSGImageNode* imageNode(QQuickWindow* window, const QImage& image) {
  QSGImageNode* node = window->createImageNode();
  // The node takes charge of the texture made below, as nothing else here keeps a pointer to it.
  node->setOwnsTexture(true);
  node->setFiltering(QSGTexture::Linear);
  node->setTexture(window->createTextureFromImage(image));
  return node;
}

}  // namespace

LiveViewItem::LiveViewItem(QQuickItem* parent) : QQuickItem(parent), gate_(std::make_shared<GuiGate>(this)) {
  setFlag(ItemHasContents, true);
  connect(this, &LiveViewItem::overlaysChanged, this, &QQuickItem::update);
  connect(this, &LiveViewItem::ghostChanged, this, [this] {
    ghostDirty_ = true;
    update();
  });
}

// The drains posted by submit() hold a bare `this`, so the gate closes before the members go away.
LiveViewItem::~LiveViewItem() { gate_->close(); }

QObject* LiveViewItem::tether() const { return tether_; }

void LiveViewItem::setTether(QObject* tether) {
  auto* model = qobject_cast<TetherModel*>(tether);
  // The cast gives null for an object of another type, so such an object counts as no tether.
  if (model == tether_) return;
  tether_ = model;
  if (model) {
    // The newest surface receives the frames.
    model->liveSink().setHandler([mailbox = mailbox_, gate = gate_, self = QPointer<LiveViewItem>(this)](const ImageRef& p) {
      // A drain is already pending and will pick up this newer picture. The handler may run on any
      // thread, so it works on its own copies of the mailbox and gate, and touches the item only
      // in the posted call.
      if (!mailbox->put(p)) return;
      gate->post([self] {
        if (self) self->drain();
      });
    });
  }
  emit tetherChanged();
}

void LiveViewItem::submit(const ImageRef& picture) {
  if (!mailbox_->put(picture)) return;
  ++drains_;
  gate_->post([this] { drain(); });
}

void LiveViewItem::drain() {
  ImageRef picture = mailbox_->take();
  // An empty slot leaves the shown picture in place; setStill() with a null image is what removes
  // it.
  if (!picture) return;
  show(wrapImage(picture, QImage::Format_RGBX8888));  // decoded JPEGs are opaque
}

void LiveViewItem::setStill(const QImage& image) { show(image); }

void LiveViewItem::show(const QImage& picture) {
  picture_ = picture;
  pictureDirty_ = true;
  ++drawn_;
  if (!picture.isNull()) {
    const double next = aspectOf(picture.width(), picture.height());
    // The qualifier is needed because the signal of the same name hides the free function inside
    // the class. A null picture skips this block and keeps the last aspect.
    if (zelto::aspectChanged(aspect_, next)) {
      aspect_ = next;
      emit aspectChanged();
    }
  }
  emit pictureChanged();
  update();
}

void LiveViewItem::geometryChange(const QRectF& next, const QRectF& previous) {
  QQuickItem::geometryChange(next, previous);
  // The nodes are laid out from width() and height(), so a new size needs another pass.
  update();
}

// With Qt's threaded render loop this runs on the render thread while the GUI thread is blocked,
// so the fields can be read without a lock. Nodes are created and changed only here.
QSGNode* LiveViewItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* root = static_cast<LiveNodes*>(old);
  if (!root) {
    root = new LiveNodes;
    root->ghostLayer = new QSGOpacityNode;
    root->guides = new QSGTransformNode;
    root->focus = new QSGTransformNode;
    root->appendChildNode(root->ghostLayer);
    root->appendChildNode(root->guides);
    root->appendChildNode(root->focus);
  }
  const ViewRect r = pictureRect(width(), height(), aspect_);
  const QRectF rect(r.x, r.y, r.width, r.height);
  // A null picture takes the node away, so only the background and overlays remain.
  if (pictureDirty_ && picture_.isNull() && root->picture) {
    root->removeChildNode(root->picture);
    delete root->picture;
    root->picture = nullptr;
  }
  if (pictureDirty_ && !picture_.isNull()) {
    if (!root->picture) {
      root->picture = imageNode(window(), picture_);
      // The layers were appended when the root was made, so the picture goes in front of them in
      // the list to be drawn beneath them.
      root->prependChildNode(root->picture);
    } else {
      // Later pictures reuse the node and replace just its texture.
      root->picture->setTexture(window()->createTextureFromImage(picture_));
    }
    pictureDirty_ = false;
  }
  // The rectangle is set on every pass, because the size or aspect can change without a new
  // picture.
  if (root->picture) root->picture->setRect(rect);
  if (ghostDirty_) {
    if (root->ghost) {
      root->ghostLayer->removeChildNode(root->ghost);
      delete root->ghost;
      root->ghost = nullptr;
    }
    if (!ghost_.isNull()) {
      root->ghost = imageNode(window(), ghost_);
      root->ghostLayer->appendChildNode(root->ghost);
    }
    ghostDirty_ = false;
  }
  // A hidden ghost keeps its node and texture, with an empty rectangle and zero opacity, so
  // showing it again needs no upload.
  const bool showGhost = root->ghost && ghostOpacity_ > 0;
  if (root->ghost) root->ghost->setRect(showGhost ? rect : QRectF());
  root->ghostLayer->setOpacity(showGhost ? ghostOpacity_ : 0);
  fillLines(window(), root->guides, strokeRects(guideLines(r.width, r.height, showGrid_, showCross_), 1), r,
            QColor::fromRgbF(1, 1, 1, 0.55f));
  std::vector<ViewRect> focus;
  if (!focusArea_.isEmpty()) {
    const LiveViewRect area{focusArea_.x(), focusArea_.y(), focusArea_.width(), focusArea_.height()};
    focus = strokeRects(outline(focusFrame(area, r.width, r.height)), 2);
  }
  // Runs for an empty list too, which clears the frame drawn for an earlier focus area.
  fillLines(window(), root->focus, focus, r, QColor(255, 204, 0));
  return root;
}

void registerTetherViewTypes() { qmlRegisterType<LiveViewItem>("Zelto.Tether", 1, 0, "LiveViewItem"); }

}  // namespace zelto

#include "moc_live_view_item.cpp"
