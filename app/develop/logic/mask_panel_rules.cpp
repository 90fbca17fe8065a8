// app/develop/logic/mask_panel_rules.cpp: titles, labels and texts of the mask and spot panels.
#include "app/develop/logic/mask_panel_rules.h"

#include <algorithm>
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
  if (!layer.shape.as<BrushShape>()) return true;
  return !layer.isRangeOnly() || editingComponent;
}

std::string format(const std::string& fmt, double value) {
  const auto print = [&](double v) { return formatSliderValue(fmt, v); };
  // A value that rounds to zero reads as zero, never as "-0".
  const std::string s = print(value);
  return s == print(-0.0) ? print(0.0) : s;
}

std::string spotCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " spot" : " spots"); }

std::string hueSwatch(double degrees) {
  // The hue is an Oklab hue angle (that of the picked colour), so the swatch
  // is the Oklab colour of that angle at a mid lightness, its chroma reduced
  // until it fits sRGB; an HSV hue of the same number would be another colour
  // (a sky's 259° is blue here, violet there).
  const double h = degrees * 3.14159265358979 / 180.0, L = 0.72;
  auto encode = [](double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  };
  double rgb[3] = {L, L, L};
  for (double c = 0.14; c > 0; c -= 0.005) {
    const double a = c * std::cos(h), b = c * std::sin(h);
    const double l = std::pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
    const double m = std::pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
    const double t = std::pow(L - 0.0894841775 * a - 1.2914855480 * b, 3);
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * t;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * t;
    const double bl = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * t;
    rgb[0] = r, rgb[1] = g, rgb[2] = bl;
    if (std::min({r, g, bl}) >= 0 && std::max({r, g, bl}) <= 1) break;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", int(std::lround(encode(rgb[0]) * 255)),
                int(std::lround(encode(rgb[1]) * 255)), int(std::lround(encode(rgb[2]) * 255)));
  return buf;
}

}  // namespace zelto::MaskPanelRules
