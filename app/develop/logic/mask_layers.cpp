// app/develop/mask_layers.cpp
#include "app/develop/logic/mask_layers.h"

#include <algorithm>
#include <cctype>

#include "platform/core/uuid.h"

namespace zelto::MaskLayers {

// A kind without its own case falls into default and gives nullopt without a compiler warning, so
// a new on-device kind must be added here by hand.
std::optional<AIMaskKind> aiKind(MaskKind kind) {
  switch (kind) {
    case MaskKind::subject:
      return AIMaskKind::subject;
    case MaskKind::background:
      return AIMaskKind::background;
    case MaskKind::people:
      return AIMaskKind::people;
    case MaskKind::sky:
      return AIMaskKind::sky;
    default:
      return std::nullopt;
  }
}

// An empty brush is still a shape, so brush returns a value while the range and on-device kinds
// return nullopt. The radii are fractions of the longer side: on a 6000 × 4000 image, 0.25 and
// 0.18 make half-axes of 1500 and 1080 pixels.
std::optional<LocalShape> defaultShape(MaskKind kind) {
  switch (kind) {
    case MaskKind::linear:
      return LocalShape(LinearGradient{{0.5f, 0.25f}, {0.5f, 0.6f}, 0.6f});
    case MaskKind::radial:
      return LocalShape(RadialGradient{{0.5f, 0.5f}, 0.25f, 0.18f, 0, 0.5f, false});
    case MaskKind::brush:
      return LocalShape::empty();
    default:
      return std::nullopt;
  }
}

LocalAdjustment layer(std::string name, LocalShape shape) {
  LocalAdjustment l;
  l.id = newUUIDString();
  l.name = std::move(name);
  l.shape = std::move(shape);
  return l;
}

namespace {
std::string numbered(const char* name, std::size_t layersBefore) {
  return std::string(name) + " " + std::to_string(layersBefore + 1);
}
}  // namespace

LocalAdjustment shapeLayer(MaskKind kind, std::size_t layersBefore) {
  const char* name = kind == MaskKind::linear   ? "Linear gradient"
                     : kind == MaskKind::radial ? "Radial gradient"
                                                : "Brush";
  // Kinds are not checked: one that is neither linear nor radial is titled "Brush", and value_or
  // gives it an empty shape.
  return layer(numbered(name, layersBefore), defaultShape(kind).value_or(LocalShape::empty()));
}

LocalAdjustment rangeLayer(MaskKind kind, std::size_t layersBefore) {
  const bool color = kind == MaskKind::colorRange;
  LocalAdjustment l =
      layer(numbered(color ? "Color range" : "Luminance range", layersBefore), LocalShape::empty());
  // This flag separates a range layer from a new brush layer, as both hold an empty brush.
  // MaskPanelRules::needsPlacement would otherwise wait for strokes.
  l.invert = true;
  RangeMask range;
  if (color) {
    range.color = ColorRange{0, 30, 0.5f};
  } else {
    range.luminance = LuminanceRange{0.6f, 1.0f, 0.2f};
  }
  l.range = range;
  return l;
}

AIShape aiShape(AIMaskKind kind, std::string key) {
  return AIShape{kind, std::move(key), kind == AIMaskKind::background, 0.1f, 0};
}

LocalAdjustment aiLayer(AIMaskKind kind, std::string key, std::size_t layersBefore) {
  return layer(numbered(zelto::title(kind), layersBefore), aiShape(kind, std::move(key)));
}

std::string aiMaskKey(ImageID photo, AIMaskKind kind) {
  return blobKey(photo.description(), kind);
}

std::string aiProgressText(AIMaskKind kind, bool recompute) {
  std::string name = zelto::title(kind);
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (recompute) return "Recomputing " + name + "\u2026";
  if (kind == AIMaskKind::sky) return "Estimating sky\u2026";
  return "Finding " + name + "\u2026";
}

std::string title(const LocalAdjustment& layer, std::size_t index) {
  return layer.name.empty() ? "Layer " + std::to_string(index + 1) : layer.name;
}

namespace {
// The pointer leads into layer.components, so it is valid only until that list changes or the
// layer is assigned. A missing id and an unknown id both give nullptr.
MaskComponent* componentOf(LocalAdjustment& layer, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  auto it = std::find_if(layer.components.begin(), layer.components.end(),
                         [&](const MaskComponent& c) { return c.id == *id; });
  return it == layer.components.end() ? nullptr : &*it;
}
}  // namespace

LocalAdjustment editedView(const LocalAdjustment& layer,
                           const std::optional<std::string>& componentID) {
  LocalAdjustment view = layer;
  if (MaskComponent* c = componentOf(view, componentID)) view.shape = c->shape;
  return view;
}

void withEditedShape(LocalAdjustment& layer, const std::optional<std::string>& componentID,
                     const std::function<void(LocalAdjustment&)>& change) {
  if (!componentOf(layer, componentID)) {
    change(layer);
    return;
  }
  LocalAdjustment work = editedView(layer, componentID);
  change(work);
  LocalShape edited = std::move(work.shape);
  // The base shape must go back before the next line overwrites layer; otherwise the component's
  // shape would become the layer's base shape.
  work.shape = layer.shape;
  // This carries over every other edit, including one to the component list. If the change removed
  // the edited component, its shape is dropped.
  layer = std::move(work);
  // The change may have edited the component list itself; find it again.
  if (MaskComponent* c = componentOf(layer, componentID)) c->shape = std::move(edited);
}

}  // namespace zelto::MaskLayers
