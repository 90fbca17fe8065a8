// app/develop/viewport/viewport_gesture_area.h: the transparent layer over the photo that zooms and pans it.
//
// `ViewportGestureArea` turns mouse drags (2 points before they count), a
// pinch (from the QML around it) and double-clicks into viewports of the
// develop model through `ViewportGestures`; `marquee` is the rectangle
// being drawn with Ctrl held, for the marquee overlay.
//
// Example (QML):
//   ViewportGestureArea { id: gestures; anchors.fill: parent; model: develop }
//   PinchHandler { target: null; onActiveScaleChanged: gestures.pinchChanged(activeScale, centroid.pressPosition) }
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QRectF>

#include "app/develop/develop_model.h"
#include "app/develop/viewport/viewport_gestures.h"

namespace zelto {

class ViewportGestureArea : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(zelto::DevelopModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QRectF marquee READ marquee NOTIFY marqueeChanged)
  Q_PROPERTY(bool hasMarquee READ hasMarquee NOTIFY marqueeChanged)

 public:
  explicit ViewportGestureArea(QQuickItem* parent = nullptr);
  DevelopModel* model() const { return model_; }
  void setModel(DevelopModel* m);
  QRectF marquee() const;
  bool hasMarquee() const { return gestures_.marquee().has_value(); }

  Q_INVOKABLE void pinchChanged(double magnification, QPointF location);
  Q_INVOKABLE void pinchEnded();

 signals:
  void modelChanged();
  void marqueeChanged();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  GestureView view() const;
  void apply(const std::optional<Viewport>& v);

  QPointer<DevelopModel> model_;
  ViewportGestures gestures_;
  std::optional<QPointF> pressAt_;
  bool pressCtrl_ = false;  // synthesised moves may not carry the keys held
  bool dragging_ = false;
};

}  // namespace zelto
