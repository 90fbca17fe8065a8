// app/develop/logic/viewport_layout.h: how a frame of the editor's viewport is composed, and its overlays' geometry.
//
// A frame is one rendering of the photo (single), the edited rendering
// with the unedited one over its left part up to the divider (split), or
// both side by side with a grey column between odd halves. Drawables too
// narrow for two images fall back to the single layout. Also the guide
// grid's rectangle and the performance display's values.
//
// Example:
//   FrameLayout l = frameLayout(BeforeAfterMode::split, 0.25, 800, 600);
//   // l.kind == FrameLayout::Kind::split, l.splitColumn == 200
#pragma once

#include <optional>
#include <string>

#include "app/library/logic/viewer_logic.h"
#include "recipe/viewport_mapping.h"

namespace zelto {

struct FrameLayout {
  enum class Kind { single, split, sideBySide };
  Kind kind = Kind::single;
  int renderWidth = 0;   // pixel size of each rendering
  int height = 0;
  int splitColumn = 0;   // split: the before image covers columns [0, splitColumn)
  int afterX = 0;        // side by side: where the edited half starts
  bool operator==(const FrameLayout&) const = default;
};

/// The layout of a w x h drawable in `mode`, with the divider at `split` (clamped to the drawable).
FrameLayout frameLayout(BeforeAfterMode mode, double split, int width, int height);

/// The guide grid's rectangle in points: the photo's visible rectangle in
/// view pixels divided by max(viewScale, 1); the whole w x h without a mapping.
Rect2D guideGridRect(const std::optional<ViewportMapping>& mapping, double viewScale, double width, double height);

/// A performance figure, "%6.2f ms", or nine characters of placeholder without one.
std::string hudValueText(std::optional<double> milliseconds);
/// Above one frame at 60 Hz (16.7 ms) the figure is shown as a warning.
bool hudValueWarns(std::optional<double> milliseconds);

}  // namespace zelto
