// app/develop/viewport/guide_grid_view.h: the composition grid over the visible part of the photo.
//
// Eleven lines each way dividing the photo's visible rectangle into
// twelfths, and a yellow centre cross; redrawn whenever the viewport or
// the photo changes, so the grid follows zoom and pan.
//
// Example (QML):
//   GuideGridView { anchors.fill: parent; model: develop }
#pragma once

#include <QPointer>
#include <QQuickPaintedItem>

#include "app/develop/develop_model.h"

namespace zelto {

class GuideGridView : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(zelto::DevelopModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QRectF gridRect READ gridRect NOTIFY gridChanged)

 public:
  explicit GuideGridView(QQuickItem* parent = nullptr);
  DevelopModel* model() const { return model_; }
  void setModel(DevelopModel* m);
  QRectF gridRect() const;
  void paint(QPainter* painter) override;

 signals:
  void modelChanged();
  void gridChanged();

 private:
  void changed();
  QPointer<DevelopModel> model_;
};

}  // namespace zelto
