// app/develop/tool_overlay_view.cpp
#include "app/develop/viewport/tool_overlay_view.h"

namespace zelto {

ToolOverlayView::ToolOverlayView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setAntialiasing(true);
}

void ToolOverlayView::setModel(DevelopModel* m) {
  if (m == model_) return;
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = m;
  if (model_) {
    for (auto signal : {&DevelopModel::localToolsChanged, &DevelopModel::viewportChanged, &DevelopModel::textureChanged}) {
      connect(model_, signal, this, &ToolOverlayView::refresh);
    }
  }
  emit modelChanged();
  refresh();
}

void ToolOverlayView::geometryChange(const QRectF& g, const QRectF& old) {
  QQuickPaintedItem::geometryChange(g, old);
  // The photo's place in the item depends on the item's size, so the covered area is worked out
  // again.
  refresh();
}

void ToolOverlayView::refresh() {
  const QRectF now = drawnBounds();
  // The old area is included to erase what was there. A shape that moves from x 10..30 to x 50..70
  // repaints 10..70. toAlignedRect() below rounds outwards, so partly covered pixels are included.
  const QRectF dirty = drawn_.united(now);
  drawn_ = now;
  if (dirty.isEmpty()) return;
  lastDirty_ = dirty;
  update(dirty.toAlignedRect());
}

}  // namespace zelto

#include "moc_tool_overlay_view.cpp"
