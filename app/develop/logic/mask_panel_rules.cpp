// app/develop/logic/mask_panel_rules.cpp: titles, labels and texts of the mask and spot panels.
#include "app/develop/logic/mask_panel_rules.h"

#include <cmath>
#include <cstdio>

#include "app/develop/logic/slider_entry.h"

namespace zelto::MaskPanelRules {

std::string shapeTitle(const LocalShape& shape) {
  if (shape.as<LinearGradient>()) return "Linear gradient";
  if (shape.as<RadialGradient>()) return "Radial gradient";
  if (const auto* b = shape.as<BrushShape>()) return b->strokes.empty() ? "Whole image" : "Brush";
  const auto* ai = shape.as<AIShape>();
  if (ai->kind == AIMaskKind::subject && ai->invert) return "Background";
  return title(ai->kind);
}

MaskKindLabel kindLabel(MaskKind kind) {
  switch (kind) {
    case MaskKind::linear: return {"Linear Gradient", "rectangle.bottomhalf.filled"};
    case MaskKind::radial: return {"Radial Gradient", "circle.dashed"};
    case MaskKind::brush: return {"Brush", "paintbrush.pointed"};
    case MaskKind::colorRange: return {"Color Range", "paintpalette"};
    case MaskKind::luminanceRange: return {"Luminance Range", "sun.max"};
    case MaskKind::subject: return {"Subject", "person.crop.rectangle"};
    case MaskKind::background: return {"Background", "photo"};
    case MaskKind::people: return {"People", "person.2"};
    case MaskKind::sky: return {"Sky (estimated)", "cloud.sun"};
  }
  return {};
}

bool needsPlacement(const LocalAdjustment& layer, bool editingComponent) {
  if (layer.shape.as<AIShape>()) return false;
  const auto* brush = layer.shape.as<BrushShape>();
  if (!brush) return true;
  return !brush->strokes.empty() || !layer.invert || editingComponent;
}

std::string format(const std::string& fmt, double value) {
  const auto print = [&](double v) { return formatSliderValue(fmt, v); };
  // A value that rounds to zero reads as zero, never as "-0".
  const std::string s = print(value);
  return s == print(-0.0) ? print(0.0) : s;
}

std::string spotCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " spot" : " spots"); }

std::string hueSwatch(double degrees) {
  double h = std::fmod(degrees, 360.0);
  if (h < 0) h += 360;
  const double v = 0.9, s = 0.7, c = v * s;
  const double x = c * (1 - std::fabs(std::fmod(h / 60, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  switch (int(h / 60)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", int(std::lround((r + m) * 255)), int(std::lround((g + m) * 255)),
                int(std::lround((b + m) * 255)));
  return buf;
}

}  // namespace zelto::MaskPanelRules
