// app/develop/viewport/spot_edit_overlay_view.h: the heal and clone spots on the
// photo while the spot tool is on, edited with the pointer.
//
// Every spot is drawn as a circle on its target, a dashed circle on its
// source and a dashed line between (white; yellow when selected; grey
// when hidden), with a dot on each end. A press within 14 points of a dot
// selects that spot and drags that end (one undo step); a click elsewhere
// adds a spot with an automatic source, and a drag of 8 points or more
// adds one whose source is where the drag ends (a dashed yellow line
// shows it meanwhile). Only the area that changed is repainted.
//
// Example (QML):
//   SpotEditOverlayView { anchors.fill: parent; model: develop }
#pragma once

#include <optional>
#include <string>

#include "app/develop/viewport/tool_overlay_view.h"

namespace zelto {

class SpotEditOverlayView : public ToolOverlayView {
  Q_OBJECT

 public:
  explicit SpotEditOverlayView(QQuickItem* parent = nullptr);

  void paint(QPainter* painter) override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseUngrabEvent() override;
  QRectF drawnBounds() const override;

 private:
  struct Drawn {
    QPointF target, source;
    double radius = 0;
    QColor colour;
  };
  std::vector<Drawn> spots() const;
  void release(QPointF at);

  bool dragging_ = false;
  std::optional<std::pair<std::string, SpotHandle>> hit_;
  QPointF start_, current_;
};

}  // namespace zelto
