// app/develop/viewport/mask_edit_overlay_view.cpp: drawing and dragging the edited mask shape.
#include "app/develop/viewport/mask_edit_overlay_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zelto {
namespace {

// Measured in item coordinates, the same space as the mouse positions passed to hitMaskHandle().
constexpr double kHitRadius = 18;
constexpr double kMargin = 12;  // the largest handle's half size plus the strokes

QColor outline() { return QColor(0, 0, 0, int(0.7 * 255)); }

void disc(QPainter& p, QPointF at, double diameter, const QColor& fill) {
  p.setPen(QPen(outline(), 1.5));
  p.setBrush(fill);
  // This drawEllipse overload takes radii, hence the halved diameter.
  p.drawEllipse(at, diameter / 2, diameter / 2);
}

void square(QPainter& p, QPointF at, double side) {
  p.setPen(QPen(outline(), 1.5));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(at.x() - side / 2, at.y() - side / 2, side, side));
}

/// Black at 0.5, 3 wide, then white 1.5 wide.
void doubleStroke(QPainter& p, const QPainterPath& path) {
  // Without this, QPainter would fill the path with whatever brush the previous shape left set.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0, 0, 0, 128), 3));
  p.drawPath(path);
  p.setPen(QPen(Qt::white, 1.5));
  p.drawPath(path);
}

}  // namespace

MaskEditOverlayView::MaskEditOverlayView(QQuickItem* parent) : ToolOverlayView(parent) {}

// Unites a square of side 2 * kMargin around each point that maps into the view. Handles at (100,
// 100) and (200, 150) give a rectangle from (88, 88) to (212, 162). With no model, component,
// photo or mappable point the result is empty.
QRectF MaskEditOverlayView::drawnBounds() const {
  if (!model_) return {};
  const auto layer = model_->editingComponent();
  // The photo check has to come before the texture is dereferenced for its size below.
  if (!layer || !model_->hasPhoto()) return {};
  const double w = width(), h = height();
  QRectF bounds;
  const auto add = [&](MaskPoint q) {
    if (auto v = model_->viewPoint(UnitPoint{q.x, q.y}, w, h)) {
      const QRectF r(v->x - kMargin, v->y - kMargin, 2 * kMargin, 2 * kMargin);
      bounds = bounds.isEmpty() ? r : bounds.united(r);
    }
  };
  const ImageExtent extent{double(model_->texture().texture->width()), double(model_->texture().texture->height())};
  for (const auto& [handle, point] : MaskHandles::positions(layer->shape, extent)) add(point);
  // The ring is painted as well as the handles, so its points must widen the bounds too.
  if (const auto* r = layer->shape.as<RadialGradient>()) {
    for (MaskPoint q : MaskHandles::outline(*r, extent)) add(q);
  }
  return bounds;
}

void MaskEditOverlayView::paint(QPainter* painter) {
  if (!model_ || !model_->hasPhoto()) return;
  const auto layer = model_->editingComponent();
  if (!layer) return;
  QPainter& p = *painter;
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width(), h = height();
  const auto view = [&](MaskPoint q) -> std::optional<QPointF> {
    auto v = model_->viewPoint(UnitPoint{q.x, q.y}, w, h);
    if (!v) return std::nullopt;
    return QPointF(v->x, v->y);
  };
  if (const auto* g = layer->shape.as<LinearGradient>()) {
    const auto a = view(g->start), b = view(g->end);
    // A line needs both ends, so nothing is drawn when either fails to map.
    if (!a || !b) return;
    QPainterPath line(*a);
    line.lineTo(*b);
    doubleStroke(p, line);
    disc(p, *a, 12, Qt::white);
    disc(p, *b, 12, Qt::white);
    return;
  }
  const auto* r = layer->shape.as<RadialGradient>();
  // Shapes that are neither linear nor radial gradients get no overlay drawing.
  if (!r) return;
  const auto centre = view(r->center);
  if (!centre) return;
  const ImageExtent extent{double(model_->texture().texture->width()), double(model_->texture().texture->height())};
  const auto pathOf = [&](double scale) {
    QPainterPath path;
    bool first = true;
    for (MaskPoint q : MaskHandles::outline(*r, extent, scale)) {
      const auto v = view(q);
      // Unmapped points are skipped, and the path joins their neighbours directly. Because first
      // is cleared only after a point has been used, the path still opens with moveTo.
      if (!v) continue;
      if (first) path.moveTo(*v);
      else path.lineTo(*v);
      first = false;
    }
    return path;
  };
  doubleStroke(p, pathOf(1));
  // The dashed ring marks the outline scaled by 1 - feather: a feather of 0.3 draws it at 0.7 of
  // full size. At 0.05 or less it would nearly coincide with the solid ring, so it is left out.
  const bool feathered = r->feather > 0.05f;
  if (feathered) {
    QPen dashed(QColor(255, 255, 255, int(0.6 * 255)), 1);
    dashed.setDashPattern({4, 4});
    // Qt's default square cap would lengthen each dash and eat into the gaps.
    dashed.setCapStyle(Qt::FlatCap);
    dashed.setJoinStyle(Qt::MiterJoin);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawPath(pathOf(1 - r->feather));
  }
  disc(p, *centre, 12, Qt::white);
  // Remembered here and drawn after the loop, so the rotate and feather handles land on top of the
  // squares whatever order positions() returns.
  std::optional<QPointF> rotate, feather;
  for (const auto& [handle, point] : MaskHandles::positions(layer->shape, extent)) {
    const auto v = view(point);
    if (!v) continue;
    if (handle == MaskHandle::radialX || handle == MaskHandle::radialY) square(p, *v, 10);
    if (handle == MaskHandle::radialRotate) rotate = v;
    if (handle == MaskHandle::radialFeather) feather = v;
  }
  if (rotate) {
    p.setPen(QPen(QColor(255, 255, 255, 128), 1));
    p.drawLine(*centre, *rotate);
    disc(p, *rotate, 12, Qt::yellow);
  }
  if (feather) disc(p, *feather, 9, Qt::cyan);
}

void MaskEditOverlayView::mousePressEvent(QMouseEvent* e) {
  // Ignoring the press lets Qt Quick offer it to items underneath.
  if (!model_ || !model_->editingComponent()) return e->ignore();
  dragging_ = true;
  firstPoint_ = true;
  start_ = e->position();
  // The handle is chosen once per press and kept until finishDrag(), so passing near another
  // handle does not switch the drag to it.
  handle_ = model_->hitMaskHandle({start_.x(), start_.y()}, width(), height(), kHitRadius);
  model_->beginContinuousEdit();
  emit draggingChanged();
  // Applies the press position at once, so a click without movement already has an effect, such as
  // a single brush point.
  dragTo(e->position());
  e->accept();
}

void MaskEditOverlayView::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) dragTo(e->position());
}

void MaskEditOverlayView::mouseReleaseEvent(QMouseEvent*) { finishDrag(); }
// Losing the grab ends the drag just as a release does. When both arrive, the dragging_ check in
// finishDrag() makes the second call do nothing, so each press ends its edit once.
void MaskEditOverlayView::mouseUngrabEvent() { finishDrag(); }

void MaskEditOverlayView::dragTo(QPointF q) {
  // Fetched again on every move, so a component that disappears mid-drag simply stops receiving
  // changes.
  const auto layer = model_ ? model_->editingComponent() : std::nullopt;
  if (!layer) return;
  const LocalShape& shape = layer->shape;
  if (shape.as<AIShape>()) return;
  if (shape.as<BrushShape>()) {
    // The flag is cleared only once paintBrush() returns true; until then the next position is
    // still passed as the first of the stroke.
    if (model_->paintBrush(firstPoint_, {q.x(), q.y()}, width(), height())) firstPoint_ = false;
    return;
  }
  // A press that hit no handle places the shape anew, from the fixed press point to the current
  // position.
  if (handle_) model_->moveMaskHandle(*handle_, {q.x(), q.y()}, width(), height());
  else model_->placeMaskShape({start_.x(), start_.y()}, {q.x(), q.y()}, width(), height());
}

void MaskEditOverlayView::finishDrag() {
  if (!dragging_) return;
  // Cleared before the signal, so listeners already see the drag as over.
  dragging_ = false;
  handle_.reset();
  if (model_) model_->endContinuousEdit();
  emit draggingChanged();
}

}  // namespace zelto

#include "moc_mask_edit_overlay_view.cpp"
