// app/develop/logic/mask_layers.h: new mask layers, their titles and the rule by
// which an edit reaches the shape being edited.
//
// A layer's own fields (name, range, invert, opacity, settings) always
// belong to the layer; only its shape may be swapped for the shape of the
// component being edited. `withEditedShape` lets one change function serve
// both: it sees the layer with the edited shape in place and the result is
// split back.
//
// Example:
//   LocalAdjustment l = MaskLayers::shapeLayer(MaskKind::radial, 2);   // "Radial gradient 3"
//   MaskLayers::withEditedShape(l, componentID, [](LocalAdjustment& x) { x.invert = true; });
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "photo/image_id.h"
#include "recipe/local_adjustment.h"

namespace zelto {

/// What can be added as a mask layer or component.
enum class MaskKind {
  linear,
  radial,
  brush,
  colorRange,
  luminanceRange,
  subject,
  background,
  people,
  sky
};

namespace MaskLayers {

/// The on-device selection of `subject` ... `sky`; none for the other kinds.
std::optional<AIMaskKind> aiKind(MaskKind kind);
/// The default shape of `linear`, `radial` and `brush`; none otherwise.
std::optional<LocalShape> defaultShape(MaskKind kind);
/// A layer with a new id, enabled, opacity 100 and neutral settings.
LocalAdjustment layer(std::string name, LocalShape shape);
/// "Linear gradient N", "Radial gradient N" or "Brush N" with N = layersBefore + 1.
LocalAdjustment shapeLayer(MaskKind kind, std::size_t layersBefore);
/// "Color range N" (red hues) or "Luminance range N" (highlights): an
/// inverted empty brush, so the range alone selects.
LocalAdjustment rangeLayer(MaskKind kind, std::size_t layersBefore);
/// The selection shape of a new on-device layer or component.
AIShape aiShape(AIMaskKind kind, std::string key);
/// "Subject N", "Sky (estimated) N", ... with an `ai` shape.
LocalAdjustment aiLayer(AIMaskKind kind, std::string key, std::size_t layersBefore);
/// "img" + id + "-" + bitmap kind + "-v1".
std::string aiMaskKey(ImageID photo, AIMaskKind kind);
/// "Finding subject…", "Estimating sky…", "Recomputing people…".
std::string aiProgressText(AIMaskKind kind, bool recompute);

/// The layer's name, or "Layer " + (index + 1) when it is empty.
std::string title(const LocalAdjustment& layer, std::size_t index);
/// The layer as the shape tools see it: the edited component's shape in
/// place of the base shape (the layer unchanged without such a component).
LocalAdjustment editedView(const LocalAdjustment& layer,
                           const std::optional<std::string>& componentID);
/// Applies `change` to `layer`; with a component being edited the change
/// sees that component's shape, and only the shape goes back into it.
void withEditedShape(LocalAdjustment& layer, const std::optional<std::string>& componentID,
                     const std::function<void(LocalAdjustment&)>& change);

}  // namespace MaskLayers
}  // namespace zelto
