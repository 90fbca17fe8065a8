// app/develop/develop_model_spots.cpp: heal and clone spots.
//
// Spots are placed in source-image coordinates from view points; a click
// without a drag gets its source from the spot planner over the analysis
// image of this photo, or three radii to the side until that image exists.
#include <algorithm>

#include "app/develop/develop_model.h"
#include "platform/core/uuid.h"
#include "recipe/spot_planner.h"

namespace zelto {
namespace {

// The pointer leads into the recipe's list and is good only until that list changes, so callers
// copy the spot before they edit it. Null when no spot has the id.
const HealSpot* findSpot(const EditRecipe& r, const std::string& id) {
  auto it =
      std::find_if(r.spots.begin(), r.spots.end(), [&](const HealSpot& s) { return s.id == id; });
  return it == r.spots.end() ? nullptr : &*it;
}

}  // namespace

void DevelopModel::setSpotToolActive(bool on) {
  if (on != local_.spotTool.active) {
    local_.spotTool.active = on;
    emit spotsChanged();
  }
  // Switching off ends here. Switching on clears the rival tools and the mask selection even if
  // the tool was already active, then asks for the analysis image early, so that it may be ready
  // by the first click.
  if (!on) return;
  setPickingWB(false);
  setPickingRange(std::nullopt);
  setCropMode(false);
  setSelectedMaskID(std::nullopt);
  prepareAnalysisImage();
}

void DevelopModel::setSpotSettings(const SpotTool& settings) {
  SpotTool next = settings;
  // The caller's `active` is ignored, because only `setSpotToolActive` may change it, along with
  // the modes it must switch off. Done before the comparison, so a difference in that flag alone
  // sends no signal.
  next.active = local_.spotTool.active;
  if (next == local_.spotTool) return;
  local_.spotTool = next;
  emit spotsChanged();
}

void DevelopModel::setSelectedSpotID(std::optional<std::string> id) {
  if (id == local_.selectedSpotID) return;
  local_.selectedSpotID = std::move(id);
  emit spotsChanged();
  changed();
}

std::optional<float> DevelopModel::spotRadius() const {
  const auto m = viewMapping();
  const auto extent = sourceExtent();
  if (!m || !extent) return std::nullopt;
  // `radiusPoints` is already a radius and is passed whole, unlike the brush size, which is halved
  // first.
  return SpotPlacement::toolRadius(local_.spotTool.radiusPoints, viewScale_, m->scale,
                                   extent->longSide());
}

MaskPoint DevelopModel::autoSpotSource(MaskPoint target, float radius) const {
  const auto extent = sourceExtent();
  if (!extent) return target;
  // An image that is not current is passed over, since its colours could belong to another photo
  // and lead to a wrong source.
  if (local_.analysisImage && analysisImageIsCurrent()) {
    const AnalysisImage& image = *local_.analysisImage;
    const auto sampler = [&image](MaskPoint p) {
      const auto c = image.linearRGB(p.x, p.y);
      return SpotPlanner::Color{c[0], c[1], c[2]};
    };
    // Width over height, so 6000 by 4000 gives 1.5; the lower bound of 1 keeps a zero height from
    // dividing.
    const float aspect = float(extent->width / std::max(extent->height, 1.0));
    return SpotPlanner::suggestSource(sampler, target.x, target.y, radius, aspect);
  }
  return SpotPlacement::offsetSource(target, radius, *extent);
}

std::optional<std::string> DevelopModel::addSpot(Point2D target, std::optional<Point2D> source,
                                                 double w, double h) {
  const std::optional<float> radius = spotRadius();
  if (!radius) return std::nullopt;
  const UnitPoint t = imagePoint(target, w, h);
  // The negated form also refuses NaN. A click beside the photo returns without a message, unlike
  // a full spot list below.
  if (!(t.x >= 0 && t.x <= 1 && t.y >= 0 && t.y <= 1)) return std::nullopt;
  HealSpot spot;
  spot.id = newUUIDString();
  spot.mode = local_.spotTool.mode;
  spot.center = {t.x, t.y};
  if (source) {
    const UnitPoint s = imagePoint(*source, w, h);
    spot.source = {s.x, s.y};
  } else {
    // The radius stored in the spot is the one the source is chosen for, so the two must stay the
    // same value.
    spot.source = autoSpotSource(spot.center, *radius);
  }
  spot.radius = *radius;
  spot.feather = local_.spotTool.feather;
  spot.opacity = local_.spotTool.opacity;
  spot.enabled = true;
  bool added = false;
  editRecipe([&](EditRecipe& r) { added = r.addSpot(spot); });
  if (!added) {
    reportFailure("A photo can have at most " + std::to_string(HealSpot::maxPerPhoto) + " spots.");
    return std::nullopt;
  }
  // Selected only once the recipe holds it, so that listeners can find the spot by its id.
  setSelectedSpotID(spot.id);
  return spot.id;
}

std::optional<std::pair<std::string, SpotHandle>> DevelopModel::hitSpot(Point2D p, double w,
                                                                        double h,
                                                                        double tolerance) const {
  if (!texture_) return std::nullopt;
  std::vector<SpotPlacement::SpotEnds> ends;
  for (const HealSpot& s : recipe_.spots) {
    // One entry for each spot, in recipe order, because the index of the hit is used on
    // `recipe_.spots` below. Skipping a spot here would shift the later ones.
    ends.push_back(
        {viewPoint({s.center.x, s.center.y}, w, h), viewPoint({s.source.x, s.source.y}, w, h)});
  }
  const auto hit = SpotPlacement::nearest(ends, p, tolerance);
  if (!hit) return std::nullopt;
  return std::pair{recipe_.spots[hit->index].id, hit->handle};
}

void DevelopModel::moveSpotHandle(const std::string& spotID, SpotHandle handle, Point2D p, double w,
                                  double h) {
  const HealSpot* found = findSpot(recipe_, spotID);
  if (!found || !texture_) return;
  const UnitPoint q = imagePoint(p, w, h);
  HealSpot spot = *found;
  (handle == SpotHandle::target ? spot.center : spot.source) = {q.x, q.y};
  // Written without an undo step, as a drag calls this for each move; the bracket around the drag
  // makes the single step.
  EditRecipe next = recipe_;
  next.updateSpot(spot);
  setRecipe(next);
}

void DevelopModel::removeSpot(const std::string& spotID) {
  editRecipe([&](EditRecipe& r) { r.removeSpot(spotID); });
  // Another spot's selection survives; only that of the removed one is cleared.
  if (local_.selectedSpotID == spotID) setSelectedSpotID(std::nullopt);
}

void DevelopModel::removeAllSpots() {
  editRecipe([](EditRecipe& r) { r.spots.clear(); });
  setSelectedSpotID(std::nullopt);
}

void DevelopModel::resampleSpotSource(const std::string& spotID) {
  const HealSpot* found = findSpot(recipe_, spotID);
  if (!found) return;
  // Worked out before the edit and held by value, because `found` points into `recipe_`, which the
  // edit may replace.
  const MaskPoint source = autoSpotSource(found->center, found->radius);
  editRecipe(
      [&](EditRecipe& r) { updateSpot(r, spotID, [&](HealSpot& s) { s.source = source; }); });
}

// Changes a copy and hands it back through the recipe's own `updateSpot`. It works on the recipe
// it is given, not on `recipe_`, so it can run inside an `editRecipe` function; an unknown id
// changes nothing.
void DevelopModel::updateSpot(EditRecipe& recipe, const std::string& spotID,
                              const std::function<void(HealSpot&)>& change) {
  const HealSpot* found = findSpot(recipe, spotID);
  if (!found) return;
  HealSpot spot = *found;
  change(spot);
  recipe.updateSpot(spot);
}

}  // namespace zelto
