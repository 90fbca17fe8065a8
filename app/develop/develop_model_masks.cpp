// app/develop/develop_model_masks.cpp: mask layers and components, shape
// handles, brush painting and range picks.
//
// Discrete actions are one undo step each (`editRecipe`); drags write the
// recipe in place and are made one step by the caller's continuous-edit
// bracket. Every writer goes through the edited-shape rule, so with a
// component being edited only the shape goes into that component.
#include <algorithm>

#include "app/develop/develop_model.h"
#include "platform/core/uuid.h"

namespace zelto {
namespace {

// The pointer leads into the list of `r` itself, so writing through it changes that recipe, and it
// holds only until layers are added or removed. Null means no layer has the id; `updateMask` and
// `writeMask` then change nothing.
LocalAdjustment* findLayer(EditRecipe& r, const std::string& id) {
  for (LocalAdjustment& l : r.masks.edit()) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

}  // namespace

// ---- selection -------------------------------------------------------------------

void DevelopModel::setSelectedMaskID(std::optional<std::string> id) {
  // Two empty optionals compare equal, so clearing an empty selection sends no signal and no
  // redraw.
  if (id == local_.selectedMaskID) return;
  local_.selectedMaskID = std::move(id);
  // A component id has meaning only within its layer, so it goes with the old selection, and
  // before the signal, so that listeners never see the new layer paired with the old component.
  local_.editingComponentID.reset();
  emit masksChanged();
  changed();
}

// The id is stored without checking that the selected layer has such a component;
// `selectedMaskNeedsPlacement` makes that check for itself.
void DevelopModel::setEditingComponentID(std::optional<std::string> id) {
  if (id == local_.editingComponentID) return;
  local_.editingComponentID = std::move(id);
  emit masksChanged();
  changed();
}

void DevelopModel::setShowMaskOverlay(bool on) {
  if (on == local_.showMaskOverlay) return;
  local_.showMaskOverlay = on;
  emit masksChanged();
  // A full-size frame of a large photo takes seconds on a software
  // rasteriser: the switch is shown at once from the drag source, as an
  // edit is, and the full-size frame follows when that settles.
  if (proxy_) {
    // Both calls come before `changed()`, so that the redraw it asks for already finds the
    // interacting state. Without a proxy there is no quicker source, and the redraw is simply the
    // full one.
    setIsInteracting(true);
    armSettleTimer();
  }
  changed();
}

// The selection is kept as an id, not an index, so it survives reordering. The id can outlive its
// layer, for instance when the recipe is replaced by one without it; the result is then empty, as
// it is with no selection.
std::optional<std::size_t> DevelopModel::selectedMaskIndex() const {
  if (!local_.selectedMaskID) return std::nullopt;
  const auto& masks = recipe_.masks;
  for (std::size_t i = 0; i < masks.size(); ++i) {
    if (masks[i].id == *local_.selectedMaskID) return i;
  }
  return std::nullopt;
}

// Hands out a copy: changing it does not touch the recipe, which is written through `updateMask`
// or `writeMask`.
std::optional<LocalAdjustment> DevelopModel::selectedMask() const {
  if (auto i = selectedMaskIndex()) return recipe_.masks[*i];
  return std::nullopt;
}

// The reading side of the edited-shape rule. It takes the same component id that the writers pass
// to `withEditedShape`, so hit tests and brush checks look at the shape that a write will change.
std::optional<LocalAdjustment> DevelopModel::editingComponent() const {
  auto layer = selectedMask();
  if (!layer) return std::nullopt;
  return MaskLayers::editedView(*layer, local_.editingComponentID);
}

std::optional<MaskOverlay> DevelopModel::maskOverlay() const {
  // The index is asked for as well as the flag because a stale id must give no overlay; it also
  // proves that the id dereferenced below is set.
  if (!local_.showMaskOverlay || cropMode_ || !selectedMaskIndex()) return std::nullopt;
  return MaskOverlay{*local_.selectedMaskID, MaskOverlay::Style::tint, {1.0f, 0.15f, 0.15f, 0.55f}};
}

// The setters are used instead of plain assignments so that views hear of each change; those whose
// value is already clear stay silent.
void DevelopModel::resetMaskState() {
  setSelectedMaskID(std::nullopt);
  setPickingRange(std::nullopt);
  setSpotToolActive(false);
  setSelectedSpotID(std::nullopt);
  local_.aiJob = 0;
  setAIProgress(std::nullopt, std::nullopt);
  // The analysis state is emptied before the waiters run, so one that looks for the image finds
  // none. Their list is swapped out first, so a waiter that queues itself again lands in a fresh
  // list, not in the one being walked.
  local_.analysisRead = 0;
  local_.analysisImage.reset();
  local_.analysisImageFor.reset();
  // Waiters of a cancelled read learn that no image comes.
  for (auto& waiter : std::exchange(local_.analysisWaiters, {})) waiter();
}

// ---- layers ------------------------------------------------------------------------

void DevelopModel::addMask(MaskKind kind) {
  if (kind == MaskKind::colorRange || kind == MaskKind::luminanceRange) return addRangeMask(kind);
  if (auto ai = MaskLayers::aiKind(kind)) return startAIJob(*ai, std::nullopt, MaskOp::add);
  // Built outside the edit so that its id is still at hand for the selection below. The count is
  // taken before the append: with two layers present, `shapeLayer` gets 2.
  const LocalAdjustment layer = MaskLayers::shapeLayer(kind, recipe_.masks.size());
  editRecipe([&](EditRecipe& r) { r.appendMask(layer); });
  // Selecting comes after the edit, because listeners look the id up in the recipe and must find
  // the layer there.
  setSelectedMaskID(layer.id);
}

// Serves plain shapes too: a kind without an AI counterpart becomes a component with its default
// shape. The layer selection stays as it is.
void DevelopModel::addAIMask(const std::string& layerID, MaskKind kind, MaskOp op) {
  if (auto ai = MaskLayers::aiKind(kind)) return startAIJob(*ai, layerID, op);
  const std::optional<LocalShape> shape = MaskLayers::defaultShape(kind);
  if (!shape) return;  // range limits belong to the layer
  editRecipe([&](EditRecipe& r) {
    r.addMaskComponent(MaskComponent{newUUIDString(), op, *shape, false}, layerID);
  });
}

void DevelopModel::removeMask(const std::string& layerID) {
  editRecipe([&](EditRecipe& r) { r.removeMask(layerID); });
  // Removing a layer that is not selected leaves the selection alone. Otherwise the last remaining
  // layer is selected, or none: after removing one of three, that is index 1.
  if (local_.selectedMaskID != layerID) return;
  setSelectedMaskID(recipe_.masks.empty()
                        ? std::nullopt
                        : std::optional(recipe_.masks[recipe_.masks.size() - 1].id));
}

std::optional<std::string> DevelopModel::duplicateMask(const std::string& layerID) {
  std::optional<std::string> copy;
  // `copy` is filled inside the edit and read right after it, so this relies on `editRecipe`
  // running the function before it returns. If it stays empty, the selection is kept.
  editRecipe([&](EditRecipe& r) { copy = r.duplicateMask(layerID); });
  if (copy) setSelectedMaskID(copy);
  return copy;
}

void DevelopModel::moveMask(const std::string& layerID, int offset) {
  const auto& masks = recipe_.masks;
  for (std::size_t i = 0; i < masks.size(); ++i) {
    if (masks[i].id != layerID) continue;
    const std::int64_t last = std::int64_t(masks.size()) - 1;
    // Signed arithmetic lets a negative offset go below zero before it is clamped. With four
    // layers and index 2, an offset of 5 gives min(3, 7) = 3, and an offset of -5 gives 0.
    const std::int64_t to = std::min(last, std::max<std::int64_t>(0, std::int64_t(i) + offset));
    // A layer already at the end it is pushed towards makes no edit, and so no undo step.
    if (to != std::int64_t(i)) editRecipe([&](EditRecipe& r) { r.moveMask(std::int64_t(i), to); });
    return;
  }
}

// The form for discrete actions. With an unknown layer id the recipe stays equal, and an edit that
// changes nothing adds no undo step.
void DevelopModel::updateMask(const std::string& layerID,
                              const std::function<void(LocalAdjustment&)>& change) {
  editRecipe([&](EditRecipe& r) {
    if (LocalAdjustment* l = findLayer(r, layerID))
      MaskLayers::withEditedShape(*l, local_.editingComponentID, change);
  });
}

void DevelopModel::removeMaskComponent(const std::string& layerID, const std::string& componentID) {
  editRecipe([&](EditRecipe& r) { r.removeMaskComponent(componentID, layerID); });
}

// The form for drags: it changes a copy and hands that over whole, without an undo step of its
// own. True means that the layer was found, not that `setRecipe` accepted the change, which it
// refuses while the photo's recipe is still being read.
bool DevelopModel::writeMask(const std::string& layerID,
                             const std::function<void(LocalAdjustment&)>& change) {
  EditRecipe next = recipe_;
  LocalAdjustment* l = findLayer(next, layerID);
  if (!l) return false;
  MaskLayers::withEditedShape(*l, local_.editingComponentID, change);
  setRecipe(next);
  return true;
}

void DevelopModel::setMaskOpacity(const std::string& layerID, float percent) {
  writeMask(layerID, [&](LocalAdjustment& l) { l.opacity = percent; });
}

void DevelopModel::setMaskSetting(const std::string& layerID, float LocalSettings::*field,
                                  float value) {
  writeMask(layerID, [&](LocalAdjustment& l) { l.settings.*field = value; });
}

// ---- shape handles and brush -----------------------------------------------------------

std::optional<ImageExtent> DevelopModel::sourceExtent() const {
  // Measured on the full texture, never on a proxy, so mask and spot geometry does not depend on
  // which source is being drawn.
  if (!texture_) return std::nullopt;
  return ImageExtent{double(texture_.texture->width()), double(texture_.texture->height())};
}

void DevelopModel::setBrush(const BrushSettings& b) {
  if (b == local_.brush) return;
  local_.brush = b;
  // The brush is tool state outside the recipe: no redraw, save or undo step follows, and
  // `paintBrush` reads it afresh for each point.
  emit masksChanged();
}

std::optional<MaskHandle> DevelopModel::hitMaskHandle(Point2D p, double w, double h,
                                                      double tolerance) const {
  const auto layer = editingComponent();
  const auto extent = sourceExtent();
  if (!layer || !extent) return std::nullopt;
  // Mask points are mapped into the view before comparing, so `tolerance` is in the units of `p`
  // and a handle is equally easy to grab at any zoom.
  return MaskHandles::hit(layer->shape, *extent, p, tolerance, [&](MaskPoint q) {
    return viewPoint(UnitPoint{q.x, q.y}, w, h);
  });
}

void DevelopModel::moveMaskHandle(MaskHandle handle, Point2D p, double w, double h) {
  const auto extent = sourceExtent();
  if (!extent || !local_.selectedMaskID || !selectedMaskIndex()) return;
  const UnitPoint q = imagePoint(p, w, h);
  writeMask(*local_.selectedMaskID, [&](LocalAdjustment& l) {
    l.shape = MaskHandles::moved(l.shape, handle, {q.x, q.y}, *extent);
  });
}

// Both ends of the drag arrive with each call, so the model keeps no starting point between calls.
void DevelopModel::placeMaskShape(Point2D start, Point2D current, double w, double h) {
  const auto extent = sourceExtent();
  if (!extent || !local_.selectedMaskID || !selectedMaskIndex()) return;
  const UnitPoint a = imagePoint(start, w, h), b = imagePoint(current, w, h);
  writeMask(*local_.selectedMaskID, [&](LocalAdjustment& l) {
    l.shape = MaskHandles::placed(l.shape, {a.x, a.y}, {b.x, b.y}, *extent);
  });
}

std::optional<float> DevelopModel::brushRadius() const {
  const auto m = viewMapping();
  const auto extent = sourceExtent();
  if (!m || !extent) return std::nullopt;
  // `sizePoints` is a diameter: a size of 40 passes a radius of 20 points.
  return SpotPlacement::toolRadius(local_.brush.sizePoints * 0.5, viewScale_, m->scale,
                                   extent->longSide());
}

bool DevelopModel::paintBrush(bool newStroke, Point2D p, double w, double h) {
  const auto layer = editingComponent();
  if (!layer || !layer->shape.as<BrushShape>()) return false;
  const std::optional<float> radius = brushRadius();
  if (!radius) return false;
  const UnitPoint q = imagePoint(p, w, h);
  // Written as a negated test so that a NaN coordinate is refused too. The edges 0 and 1 count as
  // inside; 1.2 ends the call before anything is copied.
  if (!(q.x >= 0 && q.x <= 1 && q.y >= 0 && q.y <= 1)) return false;
  BrushStroke stroke;
  stroke.radius = *radius;
  stroke.feather = local_.brush.feather;
  stroke.flow = local_.brush.flow;
  stroke.erase = local_.brush.erase;
  EditRecipe next = recipe_;
  // Used without a null check: the id comes from the layer selected in `recipe_`, of which `next`
  // is a copy. This relies on the edited view keeping its layer's id.
  LocalAdjustment* l = findLayer(next, layer->id);
  bool painted = false;
  MaskLayers::withEditedShape(*l, local_.editingComponentID, [&](LocalAdjustment& edited) {
    // The recipe's brush operation works on a layer in a recipe: paint a
    // one-layer recipe holding the edited view.
    EditRecipe scratch;
    scratch.masks = {edited};
    painted = scratch.appendBrushPoint(edited.id, newStroke, stroke, {q.x, q.y});
    edited = scratch.masks[0];
  });
  if (!painted) return false;
  setRecipe(next);
  return true;
}

void DevelopModel::setLinearGradient(const std::string& layerID, MaskPoint start, MaskPoint end,
                                     float featherPercent) {
  writeMask(layerID, [&](LocalAdjustment& l) {
    // Replaces the shape whatever its kind was, and turns the percentage into a fraction: 50 is
    // stored as 0.5.
    l.shape = LinearGradient{start, end, featherPercent / 100};
  });
}

// ---- range picks ----------------------------------------------------------------------------

void DevelopModel::setPickingRange(std::optional<RangePick> pick) {
  if (pick != local_.pickingRange) {
    local_.pickingRange = pick;
    emit masksChanged();
  }
  // Ending a pick stops here, which lets `setSpotToolActive(true)` clear the pick without the two
  // setters calling each other in circles. Starting one switches the competing modes off even if
  // the same pick was already on.
  if (!pick) return;
  setPickingWB(false);
  setCropMode(false);
  setSpotToolActive(false);
}

void DevelopModel::addRangeMask(MaskKind kind) {
  const LocalAdjustment layer = MaskLayers::rangeLayer(kind, recipe_.masks.size());
  editRecipe([&](EditRecipe& r) { r.appendMask(layer); });
  setSelectedMaskID(layer.id);
  // A colour range needs a hue from the photo, so picking starts at once. The layer is selected
  // first, because `beginRangePick` writes to the selected one.
  if (kind == MaskKind::colorRange) setPickingRange(RangePick::color);
}

void DevelopModel::beginRangePick(Point2D p, double w, double h) {
  const std::optional<RangePick> pick = local_.pickingRange;
  if (!pick) return;
  // A pick lasts for one click: it ends before the checks below, so a click that fails ends it
  // too. The kind was copied above because this clears it.
  setPickingRange(std::nullopt);
  if (!local_.selectedMaskID) return;
  const std::string id = *local_.selectedMaskID;
  const auto sample = sampleSourceColor(2, imagePoint(p, w, h));
  if (!sample) {
    reportFailure("Click on the photo to pick a range.");
    return;
  }
  if (*pick == RangePick::luminance) {
    const float l = perceptualLuminance(sample->r, sample->g, sample->b);
    updateMask(id, [&](LocalAdjustment& layer) {
      layer.range = RangePicks::centredLuminance(layer.range, l);
    });
    return;
  }
  // A hue exists only where the channels differ enough; equal red, green and blue have none, and
  // the range is then left unchanged.
  const std::optional<float> hue = oklabHue(sample->r, sample->g, sample->b);
  if (!hue) {
    reportFailure(
        "That spot is nearly neutral grey, so it has no colour to select. Pick a more colourful "
        "area.");
    return;
  }
  updateMask(id, [&](LocalAdjustment& layer) {
    layer.range = RangePicks::withColorHue(layer.range, *hue);
  });
}

void DevelopModel::setRangeLimit(const std::string& layerID, RangeLimit limit, float value) {
  writeMask(layerID,
            [&](LocalAdjustment& l) { l.range = RangePicks::withLimit(l.range, limit, value); });
}

}  // namespace zelto
