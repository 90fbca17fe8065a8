/*
 * Passes pointer, ruler and size changes to logic_ and paints the crop, grid, handles and level
 * line that logic_ then reports. The overrides at the end give logic_ its access to the recipe by
 * forwarding to the model. Pointer positions lose the inset before they reach logic_, and paint
 * adds it back with a translation. The model's recipe and texture signals return as
 * geometryChanged and a refresh, so an edit made elsewhere, such as an undo, redraws the crop too.
 */
#include "app/develop/viewport/crop_overlay_view.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zelto {

CropOverlayView::CropOverlayView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setAntialiasing(true);
}

void CropOverlayView::setModel(DevelopModel* m) {
  // A destroyed model reads as null through the QPointer, so setting null after that returns here
  // without modelChanged.
  if (m == model_) return;
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = m;
  if (model_) {
    connect(model_, &DevelopModel::recipeChanged, this, [this] {
      logic_.geometryChanged();
      refresh();
    });
    connect(model_, &DevelopModel::textureChanged, this, [this] {
      logic_.geometryChanged();
      refresh();
    });
  }
  logic_.geometryChanged();
  emit modelChanged();
  refresh();
}

void CropOverlayView::setInset(double v) {
  if (v == inset_) return;
  inset_ = v;
  // The inset comes off both sides: a view 508 wide with an inset of 52 leaves 404.
  logic_.setContentSize(width() - 2 * inset_, height() - 2 * inset_);
  emit insetChanged();
  refresh();
}

void CropOverlayView::setLevelling(bool on) {
  if (on == logic_.levelling()) return;
  logic_.setLevelling(on);
  refresh();
}

void CropOverlayView::geometryChange(const QRectF& g, const QRectF& old) {
  // The base call has to stay: it emits the width and height signals that bindings depend on.
  QQuickPaintedItem::geometryChange(g, old);
  logic_.setContentSize(g.width() - 2 * inset_, g.height() - 2 * inset_);
  refresh();
}

void CropOverlayView::refresh() {
  // One stateChanged serves every property read from logic_, so a caller that alters logic_ must
  // end here or QML keeps old values.
  setCursor(logic_.wantsCrosshair() ? Qt::CrossCursor : Qt::ArrowCursor);
  emit stateChanged();
  update();
}

// The plus sign is shown too: 5 gives +5.0° and -5 gives -5.0°.
QString CropOverlayView::angleText() const { return QString::asprintf("%+.1f\u00b0", double(angle())); }

QRectF CropOverlayView::cropRect() const {
  const Rect2D& r = logic_.rect();
  return {r.x, r.y, r.width, r.height};
}

void CropOverlayView::rulerDragged(double dx) {
  logic_.rulerDragged(dx);
  refresh();
}

void CropOverlayView::rulerReleased() {
  logic_.rulerReleased();
  refresh();
}

// Does not refresh, unlike the ruler calls; a redraw has to come through the model's
// recipeChanged.
void CropOverlayView::nudgeAngle(double degrees) { logic_.nudgeAngle(float(degrees), false); }

void CropOverlayView::resetAngle() { logic_.nudgeAngle(0, true); }

void CropOverlayView::mousePressEvent(QMouseEvent* e) {
  // The modifiers are read at the press alone, so letting go of the key during the drag changes
  // nothing.
  const bool draw = (e->modifiers() & (Qt::AltModifier | Qt::ShiftModifier)) != Qt::NoModifier;
  logic_.press(content(e->position()), draw);
  refresh();
  e->accept();
}

void CropOverlayView::mouseMoveEvent(QMouseEvent* e) {
  logic_.drag(content(e->position()));
  refresh();
}

void CropOverlayView::mouseReleaseEvent(QMouseEvent* e) {
  // The release point counts as a last drag step, so the edit ends where the button came up even
  // if no move event reported that point.
  logic_.drag(content(e->position()));
  logic_.release();
  refresh();
}

void CropOverlayView::paint(QPainter* p) {
  const auto v = logic_.viewRect();
  if (!v) return;
  p->translate(inset_, inset_);
  const Rect2D f = logic_.fittedFrame();
  const QRectF frame(f.x, f.y, f.width, f.height), crop(v->x, v->y, v->width, v->height);
  QPainterPath shade;
  // A point inside the crop lies in both rectangles, an even count, and stays clear; one in the
  // frame alone is shaded.
  shade.setFillRule(Qt::OddEvenFill);
  shade.addRect(frame);
  shade.addRect(crop);
  p->fillPath(shade, QColor(0, 0, 0, 140));
  p->setPen(QPen(Qt::white, 1.5));
  p->drawRect(crop);
  const int n = logic_.gridDivisions();
  p->setPen(QPen(QColor(255, 255, 255, 89), 0.75));
  // The outer edges belong to the border, so 3 divisions draw two lines each way, at 1/3 and 2/3.
  for (int i = 1; i < n; ++i) {
    const double x = crop.left() + crop.width() * i / n, y = crop.top() + crop.height() * i / n;
    p->drawLine(QPointF(x, crop.top()), QPointF(x, crop.bottom()));
    p->drawLine(QPointF(crop.left(), y), QPointF(crop.right(), y));
  }
  for (double hx : {crop.left(), crop.center().x(), crop.right()}) {
    for (double hy : {crop.top(), crop.center().y(), crop.bottom()}) {
      // Leaves out the middle of the nine points. The exact comparison works because hx and hy are
      // copies of these same values.
      if (hx == crop.center().x() && hy == crop.center().y()) continue;
      p->fillRect(QRectF(hx - 4, hy - 4, 8, 8), Qt::white);
    }
  }
  if (const auto& line = logic_.levelLine()) {
    const QPointF a(line->first.x, line->first.y), b(line->second.x, line->second.y);
    // The wider dark stroke goes first and leaves a rim of one unit on each side of the yellow
    // one.
    p->setPen(QPen(QColor(0, 0, 0, 153), 4, Qt::SolidLine, Qt::RoundCap));
    p->drawLine(a, b);
    p->setPen(QPen(Qt::yellow, 2, Qt::SolidLine, Qt::RoundCap));
    p->drawLine(a, b);
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::yellow);
    p->drawEllipse(a, 4, 4);
    p->drawEllipse(b, 4, 4);
  }
}

// ---- the develop model as the crop logic uses it ------------------------------------------

std::optional<DisplayMapping> CropOverlayView::cropFrameMapping() const {
  // With no model, reads give neutral values (no mapping, the full crop, angle 0) and writes do
  // nothing, so logic_ can call these at any time.
  return model_ ? model_->cropFrameMapping() : std::nullopt;
}
CropRect CropOverlayView::displayCropRect() const { return model_ ? model_->displayCropRect() : CropRect::full(); }
void CropOverlayView::applyCropRect(const CropRect& r) {
  if (model_) model_->applyCropRect(r);
}
void CropOverlayView::setCrop(float a, const CropRect& c) {
  if (model_) model_->setCrop(a, c);
}
void CropOverlayView::beginContinuousEdit() {
  if (model_) model_->beginContinuousEdit();
}
void CropOverlayView::endContinuousEdit() {
  if (model_) model_->endContinuousEdit();
}
float CropOverlayView::angle() const { return model_ ? model_->recipe().geometry.angle : 0; }
CropRect CropOverlayView::crop() const { return model_ ? model_->recipe().geometry.crop : CropRect::full(); }
bool CropOverlayView::flipHorizontal() const { return model_ && model_->recipe().geometry.flipHorizontal; }
std::optional<float> CropOverlayView::cropAspect() const { return model_ ? model_->cropAspect() : std::nullopt; }

}  // namespace zelto

#include "moc_crop_overlay_view.cpp"
