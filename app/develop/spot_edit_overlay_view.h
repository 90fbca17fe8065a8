// app/develop/spot_edit_overlay_view.h: the heal and clone spots on the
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

#include <QPointer>
#include <QQuickPaintedItem>
#include <optional>
#include <string>

#include "app/develop/develop_model.h"

namespace zelto {

class SpotEditOverlayView : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(zelto::DevelopModel* model READ model WRITE setModel NOTIFY modelChanged)

 public:
  explicit SpotEditOverlayView(QQuickItem* parent = nullptr);

  DevelopModel* model() const { return model_; }
  void setModel(DevelopModel* m);
  /// The area last repainted, in item points (tests).
  QRectF lastDirty() const { return lastDirty_; }

  void paint(QPainter* painter) override;

 signals:
  void modelChanged();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseUngrabEvent() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  struct Drawn {
    QPointF target, source;
    double radius = 0;
    QColor colour;
  };
  std::vector<Drawn> spots() const;
  QRectF drawnBounds() const;
  void refresh();
  void release(QPointF at);

  QPointer<DevelopModel> model_;
  bool dragging_ = false;
  std::optional<std::pair<std::string, SpotHandle>> hit_;
  QPointF start_, current_;
  QRectF drawn_, lastDirty_;
};

}  // namespace zelto
