// app/develop/viewport/mask_edit_overlay_view.h: the selected mask layer's shape on
// the photo, edited with the pointer.
//
// `MaskEditOverlayView` draws the edited shape (the selected layer's own,
// or the component being edited): a linear gradient as a line with two
// end discs, a radial one as an ellipse with its feather outline, centre,
// radius squares, rotation and feather discs. A press takes the handle
// within 18 points (the model's hit order decides between overlapping
// ones) and the drag moves it; a press elsewhere places the gradient anew
// from the press to the pointer; on a brush shape the drag paints one
// stroke from its first sample inside the photo. Each drag is one undo
// step (none when nothing changed). Only the area the shape covered and
// now covers is repainted.
//
// Example (QML):
//   MaskEditOverlayView { anchors.fill: parent; model: develop }
#pragma once

#include <optional>

#include "app/develop/viewport/tool_overlay_view.h"

namespace zelto {

class MaskEditOverlayView : public ToolOverlayView {
  Q_OBJECT
  Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

 public:
  explicit MaskEditOverlayView(QQuickItem* parent = nullptr);

  bool dragging() const { return dragging_; }

  void paint(QPainter* painter) override;

 signals:
  void draggingChanged();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseUngrabEvent() override;
  QRectF drawnBounds() const override;

 private:
  void dragTo(QPointF p);
  void finishDrag();

  bool dragging_ = false;
  bool firstPoint_ = true;
  std::optional<MaskHandle> handle_;
  QPointF start_;
};

}  // namespace zelto
