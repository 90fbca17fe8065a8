// app/develop/viewport/tool_overlay_view.h: what the on-photo tool overlays share.
//
// A `ToolOverlayView` paints over the photo from the develop model alone.
// Whenever the model's tools, recipe, viewport or photo change, or the
// item is resized, it repaints only the union of the area it covered and
// the area it covers now (`drawnBounds`, given by the overlay), so a drag
// repaints what it changes.
#pragma once

#include <QPointer>
#include <QQuickPaintedItem>

#include "app/develop/develop_model.h"

namespace zelto {

class ToolOverlayView : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(zelto::DevelopModel* model READ model WRITE setModel NOTIFY modelChanged)

 public:
  explicit ToolOverlayView(QQuickItem* parent = nullptr);

  DevelopModel* model() const { return model_; }
  void setModel(DevelopModel* m);
  /// The area last repainted, in item points (tests).
  QRectF lastDirty() const { return lastDirty_; }

 signals:
  void modelChanged();

 protected:
  /// The bounds of what `paint` draws now (empty: nothing).
  virtual QRectF drawnBounds() const = 0;
  /// Repaints what changed since the last call.
  void refresh();
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  QPointer<DevelopModel> model_;

 private:
  QRectF drawn_, lastDirty_;
};

}  // namespace zelto
