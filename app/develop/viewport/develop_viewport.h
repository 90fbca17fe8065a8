// app/develop/viewport/develop_viewport.h: the photo being edited, as the develop model asks for it.
//
// `DevelopViewport` fills the editor's photo area. It draws on demand only:
// it installs the model's `onChange` and asks for a frame after each
// change, after a resize and once a photo arrives. Each frame takes from
// the model what to draw (the source texture, the display recipe, the
// viewport, the overlays, the before/after mode and divider) and is
// rendered and read back by a `ViewportRenderer` on its own thread; the
// GUI thread only copies the request and, later, shows the bytes. Frames
// of a photo no longer open, or older than the one shown, are dropped.
// Without a photo nothing is drawn (the canvas ground shows).
//
// Example (QML):
//   DevelopViewport { anchors.fill: parent; model: develop }
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <memory>

#include "app/develop/develop_model.h"

namespace zelto {

class ViewportRenderer;
struct ViewportFrame;
struct ViewportFrameRequest;
struct FrameLayout;

class DevelopViewport : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(zelto::DevelopModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(int framesShown READ framesShown NOTIFY frameShown)
  Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameShown)

 public:
  explicit DevelopViewport(QQuickItem* parent = nullptr);
  ~DevelopViewport() override;

  DevelopModel* model() const { return model_; }
  void setModel(DevelopModel* m);
  int framesShown() const { return framesShown_; }
  bool hasFrame() const { return !image_.isNull(); }
  /// The last frame shown (tests, screenshots).
  const QImage& image() const { return image_; }
  /// The newest frame request handed to the renderer (0: none yet).
  std::uint64_t requestedGeneration() const { return generation_; }
  /// The newest frame request whose frame is shown.
  std::uint64_t shownGeneration() const { return shownGeneration_; }
  /// A frame is asked for and not yet handed to the renderer.
  bool frameScheduled() const { return scheduled_; }
  const ViewportRenderer* renderer() const { return renderer_.get(); }

  /// Asks for a frame on the next turn of the event loop (coalesced).
  Q_INVOKABLE void scheduleFrame();

 signals:
  void modelChanged();
  void frameShown();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;

 private:
  void requestFrame();
  /// The request of a frame of `source` in `layout`, as drawn while
  /// `interacting` or once settled.
  ViewportFrameRequest frameRequest(const SourceTexture& source, const FrameLayout& layout, bool interacting);
  /// A drag has ended: the frame its settling will show is rendered ahead, unseen.
  void prepareSettledFrame();
  void show(ViewportFrame frame);
  double pixelRatio() const;
  bool ensureRenderer();

  QPointer<DevelopModel> model_;
  std::unique_ptr<ViewportRenderer> renderer_;
  std::uint64_t generation_ = 0;        // newest request
  std::uint64_t shownGeneration_ = 0;   // newest frame shown
  std::uint64_t photoGeneration_ = 0;   // requests at or after this are of the open photo
  std::uint64_t sourceID_ = 0;
  bool scheduled_ = false;
  bool imageDirty_ = false;
  QImage image_;
  int framesShown_ = 0;
};

}  // namespace zelto
