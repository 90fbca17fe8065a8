// app/tether/live_view_item.h: the live picture on screen.
//
// `LiveViewItem` takes the decoded pictures of the model's frame sink into
// its one-slot mailbox and draws the newest as a texture, with the
// rule-of-thirds grid, the centre cross and the focus area as lines and
// the last photo as a second texture at the ghost opacity. A picture that arrives while a
// drain is pending only replaces the mailbox picture.
//
// Example (QML):
//   LiveViewItem { feed: tether; showGrid: tether.liveViewGrid; ghost: tether.latestImage }
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <atomic>
#include <memory>

#include "app/tether/live_frame_sink.h"
#include "app/tether/live_view_geometry.h"

namespace zelto {

class GuiGate;
class TetherModel;

class LiveViewItem : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QObject* feed READ tether WRITE setTether NOTIFY tetherChanged)
  Q_PROPERTY(bool showGrid MEMBER showGrid_ NOTIFY overlaysChanged)
  Q_PROPERTY(bool showCross MEMBER showCross_ NOTIFY overlaysChanged)
  Q_PROPERTY(double ghostOpacity MEMBER ghostOpacity_ NOTIFY overlaysChanged)
  /// The camera's focus area as fractions of the picture (origin top-left);
  /// an empty rectangle draws none.
  Q_PROPERTY(QRectF focusArea MEMBER focusArea_ NOTIFY overlaysChanged)
  Q_PROPERTY(QImage ghost MEMBER ghost_ NOTIFY ghostChanged)
  /// A still picture to show instead of live frames (the last photo).
  Q_PROPERTY(QImage still READ still WRITE setStill NOTIFY pictureChanged)
  Q_PROPERTY(double aspect READ aspect NOTIFY aspectChanged)
  Q_PROPERTY(int picturesDrawn READ picturesDrawn NOTIFY pictureChanged)

 public:
  explicit LiveViewItem(QQuickItem* parent = nullptr);
  ~LiveViewItem() override;

  QObject* tether() const;
  void setTether(QObject* tether);
  double aspect() const { return aspect_; }
  int picturesDrawn() const { return drawn_; }
  QImage still() const { return picture_; }
  void setStill(const QImage& image);
  /// Any thread: the newest picture for the screen.
  void submit(const ImageRef& picture);
  /// Drains queued so far (one at a time at most); for tests.
  int drainsScheduled() const { return drains_; }

 signals:
  void tetherChanged();
  void overlaysChanged();
  void ghostChanged();
  void aspectChanged();
  void pictureChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
  void geometryChange(const QRectF& next, const QRectF& previous) override;

 private:
  void drain();
  void show(const QImage& picture);

  QPointer<TetherModel> tether_;
  std::shared_ptr<LatestImage> mailbox_ = std::make_shared<LatestImage>();
  std::shared_ptr<GuiGate> gate_;
  QImage picture_;
  bool pictureDirty_ = false;
  bool ghostDirty_ = true;
  QImage ghost_;
  bool showGrid_ = true;
  bool showCross_ = false;
  double ghostOpacity_ = 0;
  QRectF focusArea_;
  double aspect_ = 1.5;
  int drawn_ = 0;
  std::atomic<int> drains_{0};
};

/// Registers the live-view item for QML ("Zelto.Tether").
void registerTetherViewTypes();

}  // namespace zelto
