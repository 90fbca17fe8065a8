// app/library/grid/cursor_area.h: an invisible area that sets the pointer's shape over a tool.
//
// The editor's pickers lay one over the photo while they are active: it
// shows its cursor while the pointer is over it and takes no click, drag or
// scroll, so the tool beneath still receives every press. The eyedropper is
// our own drawing (eyedropper.svg, 22 × 22 points, white with a dark
// outline), rendered once per process at the screen's device pixel ratio
// with its hot spot at the dropper's tip; the crosshair is the system's.
//
// Example (QML):
//   CursorArea { anchors.fill: parent; shape: CursorArea.Eyedropper }
#pragma once

#include <QCursor>
#include <QQuickItem>

namespace zelto {

class CursorArea : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY shapeChanged)

 public:
  enum Shape { Eyedropper, Crosshair };
  Q_ENUM(Shape)

  explicit CursorArea(QQuickItem* parent = nullptr);
  Shape shape() const { return shape_; }
  void setShape(Shape s);

  /// The process's eyedropper cursor for `devicePixelRatio`, made on first use.
  static QCursor eyedropperCursor(qreal devicePixelRatio);
  /// Its hot spot in points from the image's top-left corner.
  static QPointF eyedropperHotSpot() { return {3.5, 18.5}; }

 signals:
  void shapeChanged();

 private:
  void apply();
  Shape shape_ = Eyedropper;
};

}  // namespace zelto
