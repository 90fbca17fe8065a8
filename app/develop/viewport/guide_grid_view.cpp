/*
 * Size changes and three model signals all lead into changed(), which announces that gridRect may
 * have moved and schedules a repaint. paint() then works the rectangle out afresh, so no geometry
 * is kept between frames. setModel() moves the subscriptions from the old model to the new one.
 */
#include "app/develop/viewport/guide_grid_view.h"

#include <QPainter>

namespace zelto {

GuideGridView::GuideGridView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &QQuickItem::widthChanged, this, &GuideGridView::changed);
  connect(this, &QQuickItem::heightChanged, this, &GuideGridView::changed);
}

void GuideGridView::setModel(DevelopModel* m) {
  if (m == model_) return;
  // Drops each connection from the old model to this view; otherwise it would go on triggering
  // repaints after being replaced.
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = m;
  if (model_) {
    connect(model_, &DevelopModel::viewportChanged, this, &GuideGridView::changed);
    connect(model_, &DevelopModel::textureChanged, this, &GuideGridView::changed);
    connect(model_, &DevelopModel::recipeChanged, this, &GuideGridView::changed);
  }
  emit modelChanged();
  changed();
}

void GuideGridView::changed() {
  emit gridChanged();
  update();
}

QRectF GuideGridView::gridRect() const {
  return model_ ? model_->guideGridRect(width(), height()) : QRectF(0, 0, width(), height());
}

void GuideGridView::paint(QPainter* p) {
  const QRectF r = gridRect();
  p->setPen(QPen(QColor(255, 255, 255, 89), 0.5));
  for (int i = 1; i <= 11; ++i) {
    // With left 30 and width 600, i = 3 gives x = 30 + 600 * 3 / 12 = 180.
    const double x = r.left() + r.width() * i / 12, y = r.top() + r.height() * i / 12;
    p->drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    p->drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  }
  // Painted last so that the cross covers the white lines at i = 6.
  p->setPen(QPen(QColor(255, 255, 0, 140), 0.75));
  p->drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
  p->drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

}  // namespace zelto

#include "moc_guide_grid_view.cpp"
