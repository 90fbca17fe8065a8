/*
 * Stateless helpers that turn a drawable's size, a mapping or a timing into what the viewport
 * shows.
 */
#include "app/develop/logic/viewport_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelto {

FrameLayout frameLayout(BeforeAfterMode mode, double split, int w, int h) {
  if (mode == BeforeAfterMode::sideBySide && w > 16) {
    const int half = w / 2;
    // An odd width leaves one column free: 801 gives halves of 400 with the second starting at
    // 401, so column 400 stays grey.
    return {FrameLayout::Kind::sideBySide, half, h, 0, w - half};
  }
  if (mode == BeforeAfterMode::split && w > 8) {
    const double column = std::clamp(std::floor(w * split), 0.0, double(w));
    return {FrameLayout::Kind::split, w, h, int(column), 0};
  }
  return {FrameLayout::Kind::single, w, h, 0, 0};
}

Rect2D guideGridRect(const std::optional<ViewportMapping>& mapping, double viewScale, double w, double h) {
  if (!mapping) return {0, 0, w, h};
  const Rect2D r = mapping->visibleRect();
  const double k = std::max(viewScale, 1.0);
  return {r.x / k, r.y / k, r.width / k, r.height / k};
}

std::string hudValueText(std::optional<double> ms) {
  // As wide as "%6.2f ms" for values below 1000, so the text keeps its width.
  if (!ms) return "     -   ";
  char text[32];
  std::snprintf(text, sizeof text, "%6.2f ms", *ms);
  return text;
}

bool hudValueWarns(std::optional<double> ms) { return ms && *ms > 16.7; }

}  // namespace zelto
