/*
 * Turns pointer gestures into crop and angle changes on a CropTarget. press picks one gesture and
 * records its starting state, drag recomputes from that state rather than from the previous move,
 * and release ends the gesture and clears it. Pointer positions arrive in content points and are
 * mapped to frame units through the target's mapping, without which press and drag start or change
 * nothing. Each beginContinuousEdit needs its matching end, which release, rulerReleased or
 * nudgeAngle supplies.
 */
#include "app/develop/viewport/crop_overlay_logic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelto {

namespace {

constexpr double kPi = std::numbers::pi;

Rect2D toRect(const CropRect& c) { return {c.x, c.y, c.width, c.height}; }
CropRect toCrop(const Rect2D& r) {
  return {float(r.x), float(r.y), float(r.width), float(r.height)};
}
Point2D centre(const Rect2D& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace

std::optional<double> levelLineCorrection(Point2D from, Point2D to) {
  if (std::hypot(to.x - from.x, to.y - from.y) < 20) return std::nullopt;
  double e = std::atan2(to.y - from.y, to.x - from.x) * 180 / kPi;
  // The direction in which the line was drawn must not matter, so the angle is folded into the
  // range above -90 up to 90: 170 becomes -10.
  if (e > 90) e -= 180;
  if (e <= -90) e += 180;
  // A steep line is measured against the vertical instead: 80 becomes -10 and -60 becomes 30.
  if (std::abs(e) > 45) e += e > 0 ? -90 : 90;
  if (std::abs(e) <= 0.02) return std::nullopt;
  return e;
}

double turnDegrees(Point2D pivot, double pressAngle, Point2D p) {
  double d = std::atan2(p.y - pivot.y, p.x - pivot.x) - pressAngle;
  // Crossing the half-turn makes the raw difference jump by a full turn. A press at 170 degrees
  // and a pointer at -170 give -340, corrected to 20.
  if (d > kPi) d -= 2 * kPi;
  if (d < -kPi) d += 2 * kPi;
  return d * 180 / kPi;
}

void CropOverlayLogic::setContentSize(double width, double height) {
  // The lower bound of 1 keeps later divisions by the size valid before the view has been laid
  // out.
  width_ = std::max(1.0, width);
  height_ = std::max(1.0, height);
}

double CropOverlayLogic::frameAspect() const {
  auto m = target_.cropFrameMapping();
  if (!m) return 1;
  return double(m->outputWidth) / double(std::max<std::int64_t>(m->outputHeight, 1));
}

// The largest centred rectangle of the frame's aspect. With content of 900 x 800 and an aspect of
// 1.5, the width limits it: 900 x 600, starting at y = 100.
Rect2D CropOverlayLogic::fittedFrame() const {
  const double g = frameAspect(), w = width_, h = height_;
  if (w / h < g) return {0, (h - w / g) / 2, w, w / g};
  return {(w - g * h) / 2, 0, g * h, h};
}

std::optional<Rect2D> CropOverlayLogic::viewRect() const {
  auto m = target_.cropFrameMapping();
  if (!m) return std::nullopt;
  const Point2D a = m->viewPoint({float(rect_.minX()), float(rect_.minY())}, width_, height_);
  const Point2D b = m->viewPoint({float(rect_.maxX()), float(rect_.maxY())}, width_, height_);
  return Rect2D{a.x, a.y, b.x - a.x, b.y - a.y};
}

bool CropOverlayLogic::wantsCrosshair() const {
  return levelling_ || CropEditing::isNearlyFull(rect_) || drawStart_.has_value();
}

void CropOverlayLogic::press(Point2D p, bool drawModifier) {
  pressed_ = true;
  auto m = target_.cropFrameMapping();
  if (!m) return;
  if (levelling_) {
    levelLine_ = std::pair{p, p};
    return;
  }
  const UnitPoint u = m->outputUnitPoint(p, width_, height_);
  pressCrop(p, {u.x, u.y}, drawModifier);
  if (startRect_) drag(p);  // a handle follows the pointer from the press on
}

void CropOverlayLogic::pressCrop(Point2D p, Point2D q, bool drawModifier) {
  // Converts the 16-point grab band to frame units; on a fitted frame 800 points wide it is 0.02.
  const double t = 16 / std::max(fittedFrame().width, 1.0);
  const auto h = CropEditing::hitTest(q, rect_, t);
  if (!h) {
    const auto v = viewRect();
    const Point2D c = v ? centre(*v) : Point2D{};
    // This close to the pivot a tiny movement would swing the angle widely, so the press starts
    // nothing.
    if (std::hypot(p.x - c.x, p.y - c.y) <= 8) return;
    target_.beginContinuousEdit();
    turn_ = Turn{c, std::atan2(p.y - c.y, p.x - c.x), target_.angle(), target_.crop()};
    return;
  }
  handle_ = h;
  startRect_ = rect_;
  const Point2D rc = centre(rect_);
  // Remembers where inside the crop it was grabbed. With the centre at 0.5 and a press at 0.6, a
  // pointer at 0.7 asks for a centre at 0.6, so the crop does not jump to the pointer.
  grabOffset_ = {q.x - rc.x, q.y - rc.y};
  const bool inside = q.x >= 0 && q.x <= 1 && q.y >= 0 && q.y <= 1;
  if (*h == CropEditing::Handle::move && inside && (CropEditing::isNearlyFull(rect_) || drawModifier)) drawStart_ = q;
}

void CropOverlayLogic::drag(Point2D p) {
  auto m = target_.cropFrameMapping();
  if (!m || !pressed_) return;
  if (levelling_) {
    if (levelLine_) levelLine_->second = p;
    return;
  }
  if (turn_) {
    double d = turnDegrees(turn_->pivot, turn_->pointerAngle, p);
    // In a mirrored photo the same turn on screen is the opposite change of the recipe's angle.
    if (target_.flipHorizontal()) d = -d;
    target_.setCrop(turn_->angle + float(d), turn_->crop);
    return;
  }
  if (!startRect_ || !handle_) return;
  const UnitPoint u = m->outputUnitPoint(p, width_, height_);
  const Point2D q{u.x, u.y};
  const auto aspect = target_.cropAspect();
  const std::optional<double> a = aspect ? std::optional<double>(*aspect) : std::nullopt;
  if (drawStart_) {
    // A new crop starts as an empty rectangle at the press point, clamped to the frame, and is
    // drawn by dragging its bottom-right corner.
    const Point2D s{std::clamp(drawStart_->x, 0.0, 1.0), std::clamp(drawStart_->y, 0.0, 1.0)};
    rect_ = CropEditing::drag(CropEditing::Handle::bottomRight, a, {s.x, s.y, 0, 0}, q, frameAspect());
  } else if (*handle_ == CropEditing::Handle::move) {
    rect_ = CropEditing::drag(*handle_, std::nullopt, *startRect_, {q.x - grabOffset_.x, q.y - grabOffset_.y}, 1);
  } else {
    rect_ = CropEditing::drag(*handle_, a, *startRect_, q, frameAspect());
  }
}

void CropOverlayLogic::release() {
  pressed_ = false;
  if (levelling_) {
    if (levelLine_) applyLevelLine();
    levelLine_.reset();
    // The level tool works for one line and then switches off, even when the line was too short to
    // use.
    levelling_ = false;
    return;
  }
  if (turn_) {
    turn_.reset();
    target_.endContinuousEdit();
    return;
  }
  if (!startRect_) return;
  const Rect2D former = *startRect_;
  // Cleared before the crop is written, so that geometryChanged no longer holds rect_ back.
  startRect_.reset();
  handle_.reset();
  if (drawStart_) {
    drawStart_.reset();
    // A click or a tiny drag is not a new crop: unless both sides exceed 0.06 of the frame, the
    // former crop returns and the target is not touched.
    if (!(rect_.width > 0.06 && rect_.height > 0.06)) {
      rect_ = former;
      return;
    }
  }
  target_.applyCropRect(toCrop(rect_));
  // Reads the crop back so that the overlay shows what the target now holds.
  rect_ = toRect(target_.displayCropRect());
}

void CropOverlayLogic::applyLevelLine() {
  const auto e = levelLineCorrection(levelLine_->first, levelLine_->second);
  if (!e) return;
  const float a = target_.angle();
  // The correction is subtracted, or added when mirrored. At an angle of 2, a line sloping by 3
  // gives -1, or 5 when flipped.
  nudgeAngle(target_.flipHorizontal() ? a + float(*e) : a - float(*e), true);
}

void CropOverlayLogic::geometryChanged() {
  if (!startRect_) rect_ = toRect(target_.displayCropRect());
}

void CropOverlayLogic::rulerDragged(double dx) {
  if (!rulerStart_) {
    target_.beginContinuousEdit();
    rulerStart_ = std::pair{target_.angle(), target_.crop()};
  }
  // dx is the whole distance since the drag began, applied to the starting angle: 14 points to the
  // right lower it by 2 degrees.
  target_.setCrop(rulerStart_->first - float(dx / kRulerPointsPerDegree), rulerStart_->second);
}

void CropOverlayLogic::rulerReleased() {
  // A release without a drag has opened no edit, so there is none to close.
  if (!rulerStart_) return;
  rulerStart_.reset();
  target_.endContinuousEdit();
}

void CropOverlayLogic::nudgeAngle(float degrees, bool absolute) {
  target_.beginContinuousEdit();
  target_.setCrop(absolute ? degrees : target_.angle() + degrees, target_.crop());
  target_.endContinuousEdit();
}

}  // namespace zelto
