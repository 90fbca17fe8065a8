/*
 * Gives an item that takes no mouse input a pointer shape through setCursor. The constructor, a
 * new shape and a change of window all lead to apply, which reads the window's pixel ratio and
 * takes the eyedropper from a cache with one entry per ratio.
 */
#include "app/library/grid/cursor_area.h"

#include <QPainter>
#include <QPixmap>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <cmath>
#include <map>

namespace zelto {

CursorArea::CursorArea(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  apply();
  connect(this, &QQuickItem::windowChanged, this, &CursorArea::apply);
}

void CursorArea::setShape(Shape s) {
  if (shape_ == s) return;
  shape_ = s;
  apply();
  emit shapeChanged();
}

void CursorArea::apply() {
  // Without a window the ratio is 1; windowChanged repeats this once the item has one.
  const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  setCursor(shape_ == Crosshair ? QCursor(Qt::CrossCursor) : eyedropperCursor(ratio));
}

QCursor CursorArea::eyedropperCursor(qreal ratio) {
  // One cursor per ratio, made on the GUI thread the first time a tool needs it.
  static std::map<qreal, QCursor> made;
  if (auto it = made.find(ratio); it != made.end()) return it->second;
  QSvgRenderer svg(QStringLiteral(":/zelto/library/grid/eyedropper.svg"));
  if (!svg.isValid()) return made.emplace(ratio, QCursor(Qt::CrossCursor)).first->second;
  const int side = static_cast<int>(std::ceil(22 * ratio));
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, side, side));
  }
  // Set after painting, so the painter works in device pixels: ratio 2 gives a 44-pixel side shown
  // at 22 points.
  pixmap.setDevicePixelRatio(ratio);
  const QPointF hot = eyedropperHotSpot();
  return made.emplace(ratio, QCursor(pixmap, static_cast<int>(hot.x()), static_cast<int>(hot.y()))).first->second;
}

}  // namespace zelto

#include "moc_cursor_area.cpp"
