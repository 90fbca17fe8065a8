// app/develop/logic/mask_panel_rules.h: what the mask and spot panels show that
// needs no Qt: titles of shapes, labels of new-layer kinds, whether the
// selected layer waits for placing on the photo, and the panels' texts.
//
// Example:
//   MaskPanelRules::shapeTitle(LocalShape::empty())        // "Whole image"
//   MaskPanelRules::kindLabel(MaskKind::radial).symbol    // "circle.dashed"
//   MaskPanelRules::format("%+.2f EV", 0.5)               // "+0.50 EV"
#pragma once

#include <optional>
#include <string>

#include "app/develop/logic/mask_layers.h"

namespace zelto {

struct MaskKindLabel {
  std::string title, symbol;
  bool operator==(const MaskKindLabel&) const = default;
};

namespace MaskPanelRules {

/// "Linear gradient", "Radial gradient", "Brush" (with strokes), "Whole
/// image" (without), or the on-device kind's title ("Background" for an
/// inverted subject).
std::string shapeTitle(const LocalShape& shape);
MaskKindLabel kindLabel(MaskKind kind);
/// Whether the edited view of the selected layer is placed or painted on
/// the photo: gradients always, on-device shapes never, a brush when it
/// has strokes, the layer is not inverted, or a component is being edited
/// (so a range-only layer needs no placing).
bool needsPlacement(const LocalAdjustment& editedView, bool editingComponent);
/// `fmt` (one floating-point conversion, printf style) applied to `value`.
std::string format(const std::string& fmt, double value);
/// "1 spot", "2 spots".
std::string spotCount(std::size_t n);
/// "#rrggbb" of the Oklab hue angle `degrees` (a range pick's hue) at a mid
/// lightness and the largest chroma up to 0.14 that sRGB holds (360 as 0).
std::string hueSwatch(double degrees);

}  // namespace MaskPanelRules
}  // namespace zelto
