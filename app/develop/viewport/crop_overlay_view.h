// app/develop/viewport/crop_overlay_view.h: the crop drawn over the whole turned photo in crop mode.
//
// `CropOverlayView` paints the darkened frame outside the crop, the
// border, the guide grid (3 by 3; 9 by 9 while turning or straightening),
// eight handles and the level line, and turns the pointer into crop edits
// through `CropOverlayLogic`. Alt or Shift held at the press draws a new
// crop (desktops often keep Alt-drag for moving windows). The straighten
// bar in QML drives the ruler and the angle through the invokables here.
//
// Example (QML):
//   CropOverlayView { anchors.fill: parent; model: develop; inset: 52 }
#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <memory>

#include "app/develop/viewport/crop_overlay_logic.h"
#include "app/develop/develop_model.h"

namespace zelto {

class CropOverlayView : public QQuickPaintedItem, private CropTarget {
  Q_OBJECT
  Q_PROPERTY(zelto::DevelopModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(double inset READ inset WRITE setInset NOTIFY insetChanged)
  Q_PROPERTY(bool levelling READ levelling WRITE setLevelling NOTIFY stateChanged)
  Q_PROPERTY(bool rulerActive READ rulerActive NOTIFY stateChanged)
  Q_PROPERTY(double angle READ angleValue NOTIFY stateChanged)
  Q_PROPERTY(QString angleText READ angleText NOTIFY stateChanged)
  Q_PROPERTY(QRectF cropRect READ cropRect NOTIFY stateChanged)
  Q_PROPERTY(int gridDivisions READ gridDivisions NOTIFY stateChanged)

 public:
  explicit CropOverlayView(QQuickItem* parent = nullptr);

  DevelopModel* model() const { return model_; }
  void setModel(DevelopModel* m);
  double inset() const { return inset_; }
  void setInset(double v);
  bool levelling() const { return logic_.levelling(); }
  void setLevelling(bool on);
  bool rulerActive() const { return logic_.rulerActive(); }
  double angleValue() const { return angle(); }
  /// "%+.1f°"
  QString angleText() const;
  /// The crop in frame units.
  QRectF cropRect() const;
  int gridDivisions() const { return logic_.gridDivisions(); }

  Q_INVOKABLE void rulerDragged(double translationX);
  Q_INVOKABLE void rulerReleased();
  Q_INVOKABLE void nudgeAngle(double degrees);
  Q_INVOKABLE void resetAngle();

  void paint(QPainter* painter) override;

 signals:
  void modelChanged();
  void insetChanged();
  void stateChanged();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  // CropTarget over the develop model.
  std::optional<DisplayMapping> cropFrameMapping() const override;
  CropRect displayCropRect() const override;
  void applyCropRect(const CropRect& frameRect) override;
  void setCrop(float angle, const CropRect& crop) override;
  void beginContinuousEdit() override;
  void endContinuousEdit() override;
  float angle() const override;
  CropRect crop() const override;
  bool flipHorizontal() const override;
  std::optional<float> cropAspect() const override;

  Point2D content(const QPointF& p) const { return {p.x() - inset_, p.y() - inset_}; }
  void refresh();

  QPointer<DevelopModel> model_;
  double inset_ = 0;
  CropOverlayLogic logic_{*this};
};

}  // namespace zelto
