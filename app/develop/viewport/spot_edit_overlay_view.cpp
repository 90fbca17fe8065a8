// app/develop/viewport/spot_edit_overlay_view.cpp: drawing and editing spots on the photo.
#include "app/develop/viewport/spot_edit_overlay_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace zelto {
namespace {

constexpr double kHitTolerance = 14;
// In points. paint() and release() both test against this value, so the preview line shows exactly
// when letting go would set the source by hand.
constexpr double kClickDistance = 8;
constexpr double kDot = 8;

// Qt counts dash lengths in pen widths, so the lengths in points are divided by the width. A 5
// point dash is 1.67 widths of a 3 point pen and 3.33 of a 1.5 point one, which keeps the dark
// underlay and the coloured line on top in step.
QPen dashed(const QColor& c, double width, double on, double off) {
  QPen pen(c, width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(10);
  pen.setDashPattern({on / width, off / width});
  return pen;
}

QPen solid(const QColor& c, double width) {
  QPen pen(c, width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

QColor withAlpha(QColor c, double a) {
  c.setAlphaF(float(a));
  return c;
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

SpotEditOverlayView::SpotEditOverlayView(QQuickItem* parent) : ToolOverlayView(parent) {}

// Worked out afresh from the recipe and the current view on each call; drawnBounds() and paint()
// both use it, so the repainted area and the drawing agree.
std::vector<SpotEditOverlayView::Drawn> SpotEditOverlayView::spots() const {
  std::vector<Drawn> out;
  if (!model_ || !model_->hasPhoto()) return out;
  const double w = width(), h = height();
  const auto& tex = *model_->texture().texture;
  const double W = tex.width(), H = tex.height(), M = std::max(W, H);
  for (const HealSpot& s : model_->recipe().spots) {
    const auto c = model_->viewPoint({s.center.x, s.center.y}, w, h);
    const auto q = model_->viewPoint({s.source.x, s.source.y}, w, h);
    // The radius is a fraction of the photo's longer side, while x is a fraction of its width. In
    // a 3000 by 4000 photo a radius of 0.03 is 120 pixels, so the rim lies 0.03 * 4000 / 3000 =
    // 0.04 to the right of the centre.
    const auto rim = model_->viewPoint({float(s.center.x + s.radius * M / W), s.center.y}, w, h);
    if (!c || !q || !rim) continue;
    const QColor colour = !s.enabled ? QColor(Qt::gray)
                          : model_->selectedSpotID() == s.id ? QColor(Qt::yellow)
                                                             : QColor(Qt::white);
    out.push_back({{c->x, c->y}, {q->x, q->y}, std::hypot(rim->x - c->x, rim->y - c->y), colour});
  }
  return out;
}

QRectF SpotEditOverlayView::drawnBounds() const {
  QRectF bounds;
  const auto add = [&](const QRectF& r) { bounds = bounds.isEmpty() ? r : bounds.united(r); };
  for (const Drawn& d : spots()) {
    // Tiny spots still show their dots, hence the lower limit; the 3 points leave room for the
    // pen, which reaches 1.5 points past the circle. The connecting line needs no box of its own,
    // as it lies inside the union of the two end boxes.
    const double r = std::max(d.radius, kDot / 2) + 3;
    add(QRectF(d.target.x() - r, d.target.y() - r, 2 * r, 2 * r));
    add(QRectF(d.source.x() - r, d.source.y() - r, 2 * r, 2 * r));
  }
  // A drag up or left gives a negative size, so the rectangle is normalized first. The margin also
  // keeps a level or upright line from having an empty box.
  if (dragging_ && !hit_) add(QRectF(start_, current_).normalized().adjusted(-3, -3, 3, 3));
  return bounds;
}

void SpotEditOverlayView::paint(QPainter* painter) {
  QPainter& p = *painter;
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  for (const Drawn& d : spots()) {
    // The dots of the previous spot leave a filled brush behind, which would fill this spot's
    // circles.
    p.setBrush(Qt::NoBrush);
    p.setPen(dashed(withAlpha(Qt::black, 0.5), 3, 5, 4));
    p.drawLine(d.target, d.source);
    p.setPen(dashed(d.colour, 1.5, 5, 4));
    p.drawLine(d.target, d.source);
    p.setPen(solid(withAlpha(Qt::black, 0.5), 3));
    p.drawEllipse(d.target, d.radius, d.radius);
    p.setPen(solid(d.colour, 1.5));
    p.drawEllipse(d.target, d.radius, d.radius);
    p.setPen(dashed(withAlpha(Qt::black, 0.4), 3, 3, 3));
    p.drawEllipse(d.source, d.radius, d.radius);
    p.setPen(dashed(withAlpha(d.colour, 0.9), 1.5, 3, 3));
    p.drawEllipse(d.source, d.radius, d.radius);
    p.setPen(solid(withAlpha(Qt::black, 0.7), 1));
    p.setBrush(d.colour);
    p.drawEllipse(d.target, kDot / 2, kDot / 2);
    p.drawEllipse(d.source, kDot / 2, kDot / 2);
  }
  if (dragging_ && !hit_ && distance(start_, current_) >= kClickDistance) {
    p.setPen(dashed(Qt::yellow, 1.5, 5, 4));
    p.drawLine(start_, current_);
  }
}

void SpotEditOverlayView::mousePressEvent(QMouseEvent* e) {
  if (!model_) return e->ignore();
  dragging_ = true;
  start_ = current_ = e->position();
  // Decided once per press and kept until release: with a hit the drag moves that end, without one
  // it adds a spot.
  hit_ = model_->hitSpot({start_.x(), start_.y()}, width(), height(), kHitTolerance);
  if (hit_) {
    model_->setSelectedSpotID(hit_->first);
    // Opened before the first move and closed in release(), so that the whole drag is one undo
    // step.
    model_->beginContinuousEdit();
    model_->moveSpotHandle(hit_->first, hit_->second, {start_.x(), start_.y()}, width(), height());
  }
  refresh();
  e->accept();
}

void SpotEditOverlayView::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  current_ = e->position();
  if (hit_) model_->moveSpotHandle(hit_->first, hit_->second, {current_.x(), current_.y()}, width(), height());
  refresh();
}

void SpotEditOverlayView::mouseReleaseEvent(QMouseEvent* e) { release(e->position()); }
// The event carries no position, so the last known one is used. If the button's release was
// handled first, dragging_ is already false and this does nothing.
void SpotEditOverlayView::mouseUngrabEvent() { release(current_); }

void SpotEditOverlayView::release(QPointF at) {
  if (!dragging_) return;
  if (model_) {
    if (!hit_) {
      const Point2D centre{start_.x(), start_.y()};
      // From a press at (100, 100), letting go at (105, 105) is 7.07 points away and passes no
      // source; at (106, 106) it is 8.49 and that point becomes the source.
      if (distance(start_, at) < kClickDistance) model_->addSpot(centre, std::nullopt, width(), height());
      else model_->addSpot(centre, Point2D{at.x(), at.y()}, width(), height());
    } else {
      model_->endContinuousEdit();
    }
  }
  // Cleared before refresh(), so the new bounds leave out the preview line and its old area is
  // repainted without it.
  dragging_ = false;
  hit_.reset();
  refresh();
}

}  // namespace zelto

#include "moc_spot_edit_overlay_view.cpp"
