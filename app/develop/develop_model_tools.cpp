// app/develop/develop_model_tools.cpp: what is drawn, before/after, crop, zoom and the colour pickers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/develop/develop_model.h"
#include "recipe/crop_editing.h"
#include "recipe/half_float.h"
#include "recipe/skin_tone.h"
#include "recipe/white_balance_solver.h"
#include "render/wb_exposure_stage.h"

namespace zelto {

// ---- display ---------------------------------------------------------------------

EditRecipe DevelopModel::displayRecipe() const {
  // The preview counts only while texture_ is empty; once the full photo is in, its own size is
  // used even if preview_ is still set.
  const bool previewing = !texture_ && preview_;
  // The hover recipe goes in as a null pointer when nothing is hovered. beforeKeepsCrop() is asked
  // only while the before picture is showing.
  EditRecipe shown = zelto::displayRecipe({&recipe_, hoverRecipe_ ? &*hoverRecipe_ : nullptr,
                                           showBefore_, showBefore_ && beforeKeepsCrop(), cropMode_});
  // Whichever way the geometry came (a paste, a preset, a version, a sidecar,
  // an older catalog), nothing from outside the photo is drawn. The crop tool
  // alone shows the whole turned frame, empty corners and all.
  const SourceTexture& photo = previewing ? preview_ : texture_;
  // onPhoto gets the size of the picture being drawn, so the fit is worked out for the preview's
  // pixels while the preview stands in and for the texture's afterwards.
  if (!cropMode_ && photo) shown.geometry = shown.geometry.onPhoto(photo.texture->width(), photo.texture->height());
  return shown;
}

const SourceTexture& DevelopModel::renderSource() const {
  if (!texture_) return preview_;
  const bool atFit = viewport_.zoom == Viewport::Zoom::relativeToFit(1);
  if (isInteracting_ && recipe_.highlightRecovery == 0 && atFit && proxy_) return dragSource();
  return texture_;
}

// Prefers the copy made for the view, but only when its size equals the wanted one, so a copy left
// from another view size is passed over. With denoise above 0 that copy is skipped too, and proxy_
// or, failing that, the full texture is used.
const SourceTexture& DevelopModel::dragSource() const {
  const auto& v = viewProxy_.texture;
  const bool fits = v && viewProxyState_.wanted == std::pair{v->width(), v->height()};
  if (fits && !(recipe_.detail.denoise > 0)) return viewProxy_;
  return proxy_ ? proxy_ : texture_;
}

// Empty until there is a texture and a view size above zero; the negated comparisons also turn
// away NaN. A caller may pass a viewport to ask about a zoom that is not in force; otherwise
// viewport_ is used.
std::optional<ViewportMapping> DevelopModel::viewMapping(std::optional<Viewport> viewport) const {
  if (!texture_ || !(viewPixelWidth_ > 0) || !(viewPixelHeight_ > 0)) return std::nullopt;
  const DisplayMapping display(displayRecipe().geometry, texture_.texture->width(), texture_.texture->height());
  return ViewportMapping::forDisplay(viewport.value_or(viewport_), display, viewPixelWidth_, viewPixelHeight_);
}

// Turns a view position into a 0 to 1 position on the uncropped, unturned photo. Without a texture
// the result is -1, -1, which lies outside that range, so sampleSourceColor rejects it.
UnitPoint DevelopModel::imagePoint(Point2D p, double viewWidth, double viewHeight) const {
  if (!texture_) return {-1, -1};
  const DisplayMapping display(displayRecipe().geometry, texture_.texture->width(), texture_.texture->height());
  UnitPoint unit;
  if (auto m = viewMapping()) {
    // View units become view pixels, then image pixels, then a fraction of the image. With
    // viewScale_ 2, scale 0.5, origin 100 and image width 4000, p.x 300 gives 100 + 2 * 300 / 0.5
    // = 1300, and 1300 / 4000 = 0.325.
    unit = {float((m->origin.x + viewScale_ * p.x / m->scale) / m->imageWidth),
            float((m->origin.y + viewScale_ * p.y / m->scale) / m->imageHeight)};
  } else {
    // With no viewport mapping yet, the caller's view size alone decides where the photo lies.
    unit = display.outputUnitPoint(p, viewWidth, viewHeight);
  }
  // The fraction so far is of the picture as drawn; sourcePoint takes the crop, turn and flip back
  // out.
  return display.sourcePoint(unit);
}

// The inverse of imagePoint, and the two must stay in step: with the same numbers, 0.5 * (4000 *
// 0.325 - 100) / 2 gives 300 again.
std::optional<Point2D> DevelopModel::viewPoint(UnitPoint q, double viewWidth, double viewHeight) const {
  if (!texture_) return std::nullopt;
  const DisplayMapping display(displayRecipe().geometry, texture_.texture->width(), texture_.texture->height());
  const UnitPoint u = display.outputPoint(q);
  if (auto m = viewMapping()) {
    return Point2D{m->scale * (m->imageWidth * u.x - m->origin.x) / viewScale_,
                   m->scale * (m->imageHeight * u.y - m->origin.y) / viewScale_};
  }
  return display.viewPoint(u, viewWidth, viewHeight);
}

// Keeps showBefore_ and beforeAfter_ in agreement: showing the before picture means flip mode.
// Turning it off clears only flip, so a split mode chosen meanwhile survives. The redraw and
// histogram are requested even when the value is the same.
void DevelopModel::setShowBefore(bool v) {
  const bool changedValue = v != showBefore_;
  showBefore_ = v;
  if (v && beforeAfter_ != BeforeAfterMode::flip) beforeAfter_ = BeforeAfterMode::flip;
  if (!v && beforeAfter_ == BeforeAfterMode::flip) beforeAfter_ = BeforeAfterMode::off;
  if (changedValue) emit beforeAfterChanged();
  changed();
  scheduleHistogram();
}

void DevelopModel::setBeforeAfter(BeforeAfterMode m) {
  if (m == beforeAfter_) return;
  // Stored before setShowBefore is called, because that method looks at the mode. Going from flip
  // to split, it finds split already set and leaves it alone; in the other order it would reset
  // the mode to off.
  beforeAfter_ = m;
  emit beforeAfterChanged();
  if (showBefore_ != (m == BeforeAfterMode::flip)) setShowBefore(m == BeforeAfterMode::flip);
  changed();
}

void DevelopModel::cycleBeforeAfter() { setBeforeAfter(nextMode(beforeAfter_)); }

void DevelopModel::setSplitPosition(double v) {
  if (v == splitPosition_) return;
  splitPosition_ = v;
  emit beforeAfterChanged();
  // The position is remembered in every mode, but a redraw is needed only when the split is on
  // screen.
  if (beforeAfter_ == BeforeAfterMode::split) changed();
}

void DevelopModel::setShowClipping(bool v) {
  if (v == showClipping_) return;
  showClipping_ = v;
  emit toolsChanged();
  changed();
}

void DevelopModel::setShowFocusPeaking(bool v) {
  if (v == showFocusPeaking_) return;
  showFocusPeaking_ = v;
  emit toolsChanged();
  changed();
}

void DevelopModel::setPeakingThreshold(float v) {
  if (v == peakingThreshold_) return;
  peakingThreshold_ = v;
  emit toolsChanged();
  // The threshold has no visible effect until focus peaking is on, so the redraw is left out
  // otherwise.
  if (showFocusPeaking_) changed();
}

// Unlike the clipping and peaking switches, this one only emits the signal and does not ask for a
// new render.
void DevelopModel::setShowGuides(bool v) {
  if (v == showGuides_) return;
  showGuides_ = v;
  emit toolsChanged();
}

// ---- picking tools and crop mode ----------------------------------------------------

void DevelopModel::setPickingWB(bool on) {
  if (on == pickingWB_) return;
  pickingWB_ = on;
  emit toolsChanged();
  // Turning one picker on turns crop mode and the other picker off. The nested calls pass false,
  // and switching off never calls back into another tool, so the setters cannot loop.
  if (on) {
    setCropMode(false);
    setPickingSkin(false);
  }
}

void DevelopModel::setPickingSkin(bool on) {
  if (on != pickingSkin_) {
    pickingSkin_ = on;
    emit toolsChanged();
  }
  if (on) {
    setCropMode(false);
    setPickingWB(false);
  }
}

std::optional<float> DevelopModel::sourceAspect() const {
  if (!texture_) return std::nullopt;
  return zelto::sourceAspect(texture_.texture->width(), texture_.texture->height());
}

void DevelopModel::setCropMode(bool on) {
  if (on == cropMode_) return;
  cropMode_ = on;
  emit toolsChanged();
  if (on) {
    // The session is recorded last, after the zoom is back at fit and the aspect has been chosen
    // from the photo and its present geometry.
    setPickingWB(false);
    setViewport(Viewport::fit());
    if (auto a = sourceAspect()) cropAspect_ = initialCropAspect(*a, recipe_.geometry);
    // Remembers what cancelCrop needs: the photo, the recipe as it was, and the id of the newest
    // undo step. With an empty history the mark is 0.
    cropSession_ = CropSession{currentID_, recipe_, undoStack_.size(), undoIDs_.empty() ? 0 : undoIDs_.back()};
  } else {
    cropSession_.reset();
  }
  changed();
  scheduleHistogram();
}

void DevelopModel::cancelCrop() {
  // Copied first, since leaving crop mode clears cropSession_.
  std::optional<CropSession> session = cropSession_;
  setCropMode(false);
  // A session begun on another photo must not put its geometry on this one.
  if (!session || session->image != currentID_) return;
  if (recipe_.geometry == session->recipe.geometry) return;
  // Any continuous edit is closed before the recipe and the undo stack are read and rewritten
  // below.
  endContinuousEdit();
  EditRecipe reverted = recipe_;
  reverted.geometry = session->recipe.geometry;
  // If restoring the old geometry gives exactly the starting recipe, nothing else was edited while
  // cropping.
  if (reverted == session->recipe) {
    // Only the geometry changed while cropping: the steps made since crop
    // mode began go (found by their ids, so a full history that dropped
    // its oldest steps meanwhile keeps every step from before).
    std::vector<EditRecipe> undo;
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < undoStack_.size(); ++i) {
      // undoStack_ and undoIDs_ run in parallel, so both are filtered by the same index. With a
      // mark of 7 and ids 6, 7, 8, 9 now in the history, steps 6 and 7 stay and 8 and 9 go.
      if (undoIDs_[i] <= session->undoMark) {
        undo.push_back(undoStack_[i]);
        ids.push_back(undoIDs_[i]);
      }
    }
    undoStack_ = std::move(undo);
    undoIDs_ = std::move(ids);
    emit historyChanged();
    setRecipe(reverted);
  } else {
    // Other edits were made as well, so the history is kept and the return to the old geometry
    // becomes a step that can itself be undone.
    pushUndo(recipe_);
    setRecipe(reverted);
  }
}

// Stores the ratio and reshapes the crop to it at once. An empty ratio frees the crop and leaves
// its present shape; setCropAspect stores the ratio without touching the recipe.
void DevelopModel::lockCropAspect(std::optional<float> ratio) {
  cropAspect_ = ratio;
  emit toolsChanged();
  if (ratio) applyCropAspect(ratio);
}

void DevelopModel::setCropAspect(std::optional<float> ratio) {
  if (ratio == cropAspect_) return;
  cropAspect_ = ratio;
  emit toolsChanged();
}

void DevelopModel::applyCropAspect(std::optional<float> ratio) {
  auto a = sourceAspect();
  if (!a) return;
  // The orientation is passed along because the crop is stored in the unturned photo's
  // coordinates, where a quarter turn swaps width and height.
  const CropRect crop = aspectCrop(*a, ratio, recipe_.geometry.orientation);
  editRecipe([&](EditRecipe& r) { r.geometry.crop = crop; });
}

void DevelopModel::rotate(bool clockwise) {
  editRecipe([&](EditRecipe& r) { r.geometry.orientation = rotatedOrientation(r.geometry.orientation, clockwise); });
}

// Maps between the photo and the whole turned frame the crop tool shows. The crop is deliberately
// not copied: with it, the output would be the cropped picture and the crop rectangle could not be
// placed within the frame.
std::optional<DisplayMapping> DevelopModel::cropFrameMapping() const {
  if (!texture_) return std::nullopt;
  Geometry g;
  g.angle = recipe_.geometry.angle;
  g.orientation = recipe_.geometry.orientation;
  g.flipHorizontal = recipe_.geometry.flipHorizontal;
  return DisplayMapping(g, texture_.texture->width(), texture_.texture->height());
}

CropRect DevelopModel::displayCropRect() const {
  auto m = cropFrameMapping();
  if (!m) return CropRect::full();
  // The crop as it is drawn: one the correction turned off the photo shows fitted.
  const CropRect c = recipe_.geometry.onPhoto(texture_.texture->width(), texture_.texture->height()).crop;
  if (recipe_.geometry.angle == 0) {
    // Without a free angle, two opposite corners are enough. A flip or turn can swap them, hence
    // min and fabs: a crop from 0.1 to 0.4 under a horizontal flip maps to 0.9 and 0.6, giving x
    // 0.6 and width 0.3.
    const UnitPoint a = m->outputPoint({c.x, c.y});
    const UnitPoint b = m->outputPoint({c.x + c.width, c.y + c.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
  }
  // At a free angle the mapped corners no longer form an upright rectangle, so only the centre is
  // mapped and the size is carried over. A quarter turn swaps the sides: 0.6 by 0.4 is drawn 0.4
  // by 0.6.
  const UnitPoint centre = m->outputPoint({c.x + c.width / 2, c.y + c.height / 2});
  const bool turned = isQuarterTurned(recipe_.geometry.orientation);
  const float w = turned ? c.height : c.width, h = turned ? c.width : c.height;
  return {centre.x - w / 2, centre.y - h / 2, w, h};
}

// The way back from displayCropRect, with the same two cases: corners at angle 0, centre and size
// otherwise. A change to one method needs the matching change in the other.
void DevelopModel::applyCropRect(const CropRect& r) {
  auto m = cropFrameMapping();
  if (!m || !texture_) return;
  CropRect crop;
  if (recipe_.geometry.angle == 0) {
    crop = CropEditing::boundingCrop({r.x, r.y, r.width, r.height}, [&](Point2D p) {
      const UnitPoint s = m->sourcePoint({float(p.x), float(p.y)});
      return Point2D{s.x, s.y};
    });
  } else {
    const UnitPoint c = m->sourcePoint({r.x + r.width / 2, r.y + r.height / 2});
    const bool turned = isQuarterTurned(recipe_.geometry.orientation);
    const float w = turned ? r.height : r.width, h = turned ? r.width : r.height;
    // A rectangle drawn in the turned frame can reach into the empty corners, so it is fitted
    // inside the photo before it is stored.
    crop = recipe_.geometry.fitCropInsideRotatedImage(texture_.texture->width(), texture_.texture->height(),
                                                      {c.x - w / 2, c.y - h / 2, w, h});
  }
  editRecipe([&](EditRecipe& e) { e.geometry.crop = crop; });
}

void DevelopModel::setCrop(float angle, const CropRect& crop) {
  if (!texture_) return;
  Geometry g = recipe_.geometry;
  // NaN would pass through clamp unchanged, so non-finite angles become 0 first; an angle of 60
  // becomes 45.
  g.angle = std::clamp(std::isfinite(angle) ? angle : 0.0f, -45.0f, 45.0f);
  g.crop = crop;
  if (g.hasEffect()) g.crop = g.fitCropInsideRotatedImage(texture_.texture->width(), texture_.texture->height(), crop);
  // Compared after clamping and fitting, so input that ends at the present geometry causes no
  // recipe change.
  if (g == recipe_.geometry) return;
  EditRecipe r = recipe_;
  r.geometry = g;
  setRecipe(r);
}

// ---- zoom ----------------------------------------------------------------------------

void DevelopModel::toggleZoom(std::optional<Point2D> p) {
  auto m = viewMapping();
  if (!m) return;
  // Any zoom other than fit, not just 1:1, goes back to fit; only from fit does it zoom in.
  if (!(viewport_.zoom == Viewport::Zoom::relativeToFit(1))) {
    setViewport(viewport_.fitted());
    return;
  }
  // The anchor is in view pixels, so a clicked point is scaled by viewScale_ while the default,
  // the view's centre, already is.
  const Point2D anchor = p ? Point2D{p->x * viewScale_, p->y * viewScale_}
                           : Point2D{viewPixelWidth_ / 2, viewPixelHeight_ / 2};
  setViewport(m->zoom(Viewport::Zoom::sourcePixelsPerViewPixel(1), anchor, ZoomLimits{}));
}

std::optional<int> DevelopModel::zoomPercent() const {
  auto m = viewMapping();
  if (!m) return std::nullopt;
  // 100 means one view pixel for each image pixel; a scale of 0.333 reads 33.
  return static_cast<int>(std::lround(100 * m->scale));
}

// ---- colour pickers --------------------------------------------------------------------

std::optional<DevelopModel::Rgb> DevelopModel::sampleSourceColor(int n, UnitPoint p) const {
  // Averages a square of 2n + 1 pixels a side around p, read from texture_ and so without the
  // recipe's edits.
  if (!texture_ || n < 0) return std::nullopt;
  const int w = texture_.texture->width(), h = texture_.texture->height();
  // Written as a negated range test so that NaN coordinates fail as well. The square must also be
  // smaller than the photo in both directions, or the clamping below would have no valid range.
  if (!(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1) || 2 * n + 1 >= w || 2 * n + 1 >= h) return std::nullopt;
  // Moves the centre inward so the whole square lies on the photo. With w 4000 and n 2, p.x 1
  // gives 4000, held to 3997, and columns 3995 to 3999 are read.
  const int cx = std::min(w - n - 1, std::max(n, static_cast<int>(p.x * w)));
  const int cy = std::min(h - n - 1, std::max(n, static_cast<int>(p.y * h)));
  const int side = 2 * n + 1;
  const std::vector<std::uint8_t> bytes = texture_.texture->readRegion(cx - n, cy - n, side, side);
  const bool half = texture_.texture->pixelFormat() == PixelFormat::rgba16Float;
  double sum[3] = {};
  for (int i = 0; i < side * side; ++i) {
    for (int c = 0; c < 3; ++c) {
      std::uint16_t v = 0;
      // Pixels hold four 16-bit channels and the fourth is skipped: green of pixel 3 starts at
      // byte (3 * 4 + 1) * 2 = 26. Copying the bytes avoids an unaligned read.
      std::memcpy(&v, bytes.data() + (i * 4 + c) * 2, 2);
      sum[c] += half ? double(floatFromHalfBits(v)) : double(v) / 65535.0;
    }
  }
  const double count = side * side;
  return Rgb{float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)};
}

void DevelopModel::pickWhiteBalance(Point2D p, double viewWidth, double viewHeight) {
  // The picker ends whatever comes of the click, also when the sample fails.
  setPickingWB(false);
  if (!texture_) return;
  const auto s = sampleSourceColor(2, imagePoint(p, viewWidth, viewHeight));
  // An empty sample and an unsolvable colour both end as an empty result and share one message.
  // The sample is a 5 by 5 average.
  const auto solved = s ? WhiteBalanceSolver::solve(s->r, s->g, s->b, 0.004f, 0.985f) : std::nullopt;
  if (!solved) {
    reportFailure("Could not set white balance there: outside the image, too dark or clipped. Pick a mid-tone grey.");
    return;
  }
  editRecipe([&](EditRecipe& r) {
    r.wb.mode = WhiteBalance::Mode::custom;
    r.wb.temperature = solved->temperature;
    r.wb.tint = solved->tint;
  });
  reportOutcome("White balance from sample: " + fixed(solved->temperature, 0) + " K, tint " + fixed(solved->tint, 0, true));
}

void DevelopModel::pickSkinTone(Point2D p, double viewWidth, double viewHeight) {
  setPickingSkin(false);
  if (!texture_) return;
  const auto s = sampleSourceColor(3, imagePoint(p, viewWidth, viewHeight));
  if (!s) {
    reportFailure("Click on the photo to pick a skin colour.");
    return;
  }
  const StageAUniforms gains = stageAUniforms(recipe_);
  // The sample comes from the unedited photo, so the recipe's stage A gains are applied first; the
  // target then matches the colour after that stage.
  const OKLCh c = oklchFromLinearSRGB(s->r * gains.mul[0], s->g * gains.mul[1], s->b * gains.mul[2]);
  // Hue means little close to grey. The negated form turns away a NaN chroma too.
  if (!(c.chroma > 0.02f)) {
    reportFailure("That spot is too grey to be skin. Pick a skin area.");
    return;
  }
  EditRecipe next = recipe_;
  // A reference into next: the lines below change next, which then replaces the recipe in one
  // edit.
  SkinTone& skin = next.color.skinTone;
  // Starting strengths are filled in only when all three are 0; if even one is set, the user's
  // values stay.
  if (skin.hueUniformity == 0 && skin.saturationUniformity == 0 && skin.lightnessUniformity == 0) {
    skin.hueUniformity = 50;
    skin.saturationUniformity = 30;
    skin.lightnessUniformity = 20;
  }
  skin.targetHue = c.hue;
  skin.targetChroma = c.chroma > 0.4f ? 0.4f : c.chroma;
  skin.targetLightness = std::clamp(c.lightness, 0.0f, 1.0f);
  editRecipe([&](EditRecipe& r) { r = next; });
  reportOutcome("Skin target: hue " + fixed(skin.targetHue, 0) + "\u00b0, chroma " + fixed(skin.targetChroma, 2) +
            ", lightness " + fixed(skin.targetLightness, 2));
}

}  // namespace zelto
