/*
 * Feeds mouse and pinch input, along with the model's current view, to gestures_ and sets the
 * viewport that comes back, if there is one, on the model. A press only records its position and
 * the Ctrl key; gestures_ first hears of a drag from a move that goes far enough, so a plain click
 * never reaches it. Release ends the drag there and clears the state for the next press.
 */
#include "app/develop/viewport/viewport_gesture_area.h"

#include <QMouseEvent>
#include <cmath>

namespace zelto {

ViewportGestureArea::ViewportGestureArea(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
}

void ViewportGestureArea::setModel(DevelopModel* m) {
  if (m == model_) return;
  model_ = m;
  emit modelChanged();
}

QRectF ViewportGestureArea::marquee() const {
  const auto& m = gestures_.marquee();
  return m ? QRectF(m->x, m->y, m->width, m->height) : QRectF();
}

GestureView ViewportGestureArea::view() const {
  // The mapping yields nothing, so gestures run without a model produce no viewport.
  if (!model_) return {Viewport::fit(), 1, [](const Viewport&) { return std::optional<ViewportMapping>(); }};
  DevelopModel* m = model_;
  return {m->viewport(), m->viewScale(), [m](const Viewport& v) { return m->viewMapping(v); }};
}

void ViewportGestureArea::apply(const std::optional<Viewport>& v) {
  if (v && model_) model_->setViewport(*v);
}

void ViewportGestureArea::mousePressEvent(QMouseEvent* e) {
  pressAt_ = e->position();
  pressCtrl_ = e->modifiers().testFlag(Qt::ControlModifier);
  dragging_ = false;
  e->accept();
}

void ViewportGestureArea::mouseMoveEvent(QMouseEvent* e) {
  if (!pressAt_) return;
  const QPointF d = e->position() - *pressAt_;
  // The threshold applies only until the drag starts; after that, moves back towards the press
  // point still count.
  if (!dragging_ && std::hypot(d.x(), d.y()) < 2) return;
  dragging_ = true;
  const bool hadMarquee = hasMarquee();
  apply(gestures_.dragChanged({pressAt_->x(), pressAt_->y()}, {e->position().x(), e->position().y()},
                              pressCtrl_ || e->modifiers().testFlag(Qt::ControlModifier), view()));
  if (hadMarquee || hasMarquee()) emit marqueeChanged();
}

void ViewportGestureArea::mouseReleaseEvent(QMouseEvent*) {
  if (dragging_) {
    // Read first, because dragEnded() clears the marquee and the signal must still tell the
    // overlay to remove it.
    const bool hadMarquee = hasMarquee();
    apply(gestures_.dragEnded(view()));
    if (hadMarquee) emit marqueeChanged();
  }
  pressAt_.reset();
  dragging_ = false;
}

void ViewportGestureArea::mouseDoubleClickEvent(QMouseEvent* e) {
  if (model_) model_->toggleZoom(Point2D{e->position().x(), e->position().y()});
  e->accept();
}

void ViewportGestureArea::pinchChanged(double magnification, QPointF l) {
  apply(gestures_.pinchChanged(magnification, {l.x(), l.y()}, view()));
}

void ViewportGestureArea::pinchEnded() { gestures_.pinchEnded(); }

}  // namespace zelto

#include "moc_viewport_gesture_area.cpp"
