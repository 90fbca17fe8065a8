// app/develop/viewport/crop_overlay_logic.h: the crop being edited over the photo, and the straighten ruler.
//
// In crop mode the whole turned frame is shown and the crop drawn over it
// in frame units (0 to 1 across the displayed uncropped frame). A press
// chooses one gesture for the whole drag: a level line (with the level
// tool on), a turn (outside the crop and its 16-point band, more than 8
// points from its centre), a handle drag (on an edge, a corner or inside)
// or a new crop (inside a full-frame crop, or with the draw modifier held).
// Handle drags change only `rect` until the release, which writes the crop
// once; turning and straightening write the angle while the pointer moves,
// one undo step per gesture. Points are in the content area: the overlay
// less its inset on every side.
//
// Example:
//   CropOverlayLogic crop(target);
//   crop.press({100, 80}, false); crop.drag({140, 90}); crop.release();
#pragma once

#include <optional>
#include <utility>

#include "recipe/crop_editing.h"
#include "recipe/display_mapping.h"

namespace zelto {

/// The develop model as the crop overlay uses it.
class CropTarget {
 public:
  virtual ~CropTarget() = default;
  virtual std::optional<DisplayMapping> cropFrameMapping() const = 0;
  virtual CropRect displayCropRect() const = 0;
  virtual void applyCropRect(const CropRect& frameRect) = 0;
  virtual void setCrop(float angle, const CropRect& crop) = 0;
  virtual void beginContinuousEdit() = 0;
  virtual void endContinuousEdit() = 0;
  virtual float angle() const = 0;
  virtual CropRect crop() const = 0;
  virtual bool flipHorizontal() const = 0;
  virtual std::optional<float> cropAspect() const = 0;
};

/// The straightening change of a level line from `from` to `to` (content
/// points, y down), in degrees: a line within 45 degrees of level is
/// levelled, a steeper one made upright; none for a line under 20 points
/// or already within 0.02 degrees.
std::optional<double> levelLineCorrection(Point2D from, Point2D to);
/// The pointer's turn around a pivot since the press, in degrees within
/// -180 to 180; clockwise on screen is positive.
double turnDegrees(Point2D pivot, double pressAngle, Point2D pointer);

class CropOverlayLogic {
 public:
  struct Turn {
    Point2D pivot;
    double pointerAngle = 0;
    float angle = 0;
    CropRect crop;
  };
  static constexpr double kRulerPointsPerDegree = 7;

  explicit CropOverlayLogic(CropTarget& target) : target_(target) {}

  /// Content-area size (each side at least 1).
  void setContentSize(double width, double height);
  Rect2D fittedFrame() const;
  double frameAspect() const;
  /// `rect` in content points; none without a decoded photo.
  std::optional<Rect2D> viewRect() const;

  /// The pointer went down at `p`; `drawModifier`: the key that draws a new crop.
  void press(Point2D p, bool drawModifier);
  void drag(Point2D p);
  void release();
  /// The recipe's geometry changed: the shown crop follows, except during a handle drag.
  void geometryChanged();

  void setLevelling(bool on) { levelling_ = on; }
  bool levelling() const { return levelling_; }
  void rulerDragged(double translationX);
  void rulerReleased();
  bool rulerActive() const { return rulerStart_.has_value(); }
  /// Straightens by `degrees` more, or to `degrees` when absolute; one undo step.
  void nudgeAngle(float degrees, bool absolute);

  const Rect2D& rect() const { return rect_; }
  const std::optional<Turn>& turn() const { return turn_; }
  const std::optional<std::pair<Point2D, Point2D>>& levelLine() const { return levelLine_; }
  bool drawingNewCrop() const { return drawStart_.has_value(); }
  bool dragging() const { return startRect_.has_value(); }
  /// The crosshair shows: levelling, a full-frame crop or a new crop being drawn.
  bool wantsCrosshair() const;
  /// 9 while turning or straightening with the ruler, else 3.
  int gridDivisions() const { return turn_ || rulerActive() ? 9 : 3; }

 private:
  void pressCrop(Point2D p, Point2D q, bool drawModifier);
  void applyLevelLine();

  CropTarget& target_;
  double width_ = 1, height_ = 1;
  Rect2D rect_{0, 0, 1, 1};
  std::optional<Rect2D> startRect_;
  std::optional<CropEditing::Handle> handle_;
  Point2D grabOffset_;
  std::optional<Turn> turn_;
  bool levelling_ = false;
  std::optional<std::pair<Point2D, Point2D>> levelLine_;
  std::optional<Point2D> drawStart_;
  std::optional<std::pair<float, CropRect>> rulerStart_;
  bool pressed_ = false;
};

}  // namespace zelto
