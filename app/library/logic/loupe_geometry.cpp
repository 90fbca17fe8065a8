/*
 * Works out the fitted size, the pan limit and the outcome of each gesture without keeping state:
 * a gesture takes the settled zoom and offset and returns new ones. Offsets are measured from the
 * area's centre, and changed ones pass through `clampedOffset`.
 */
#include "app/library/logic/loupe_geometry.h"

#include <algorithm>
#include <cmath>

namespace zelto {

LoupeRect LoupeRect::spanning(LoupePoint a, LoupePoint b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

double clampZoom(double z) { return std::clamp(z, kLoupeMinZoom, kLoupeMaxZoom); }

double effectiveScale(double zoom, double pinch) { return clampZoom(zoom * pinch); }

LoupeSize fittedSize(const LoupeFrame& f) {
  if (f.image.width < 1 || f.image.height < 1 || f.view.width <= 0 || f.view.height <= 0) return f.view;
  // The smaller ratio lets both sides fit: a 3000 × 2000 photo in a 1000 × 700 area gets
  // min(0.324, 0.336), so 972 × 648. The inner `max` keeps the size positive in an area narrower
  // than its insets.
  const double k = std::min(std::max(f.view.width - 2 * kLoupeInset, 1.0) / f.image.width,
                            std::max(f.view.height - 2 * kLoupeInset, 1.0) / f.image.height);
  return {k * f.image.width, k * f.image.height};
}

LoupeSize clampedOffset(const LoupeFrame& f, LoupeSize o, double scale) {
  const LoupeSize fit = fittedSize(f);
  // Half the overflow is the limit each way: 972 wide at 2.5 is 2430, so 715 in a 1000-point area.
  // An axis without overflow gets 0 and stays centred.
  const double mx = std::max((fit.width * scale - f.view.width) * 0.5, 0.0);
  const double my = std::max((fit.height * scale - f.view.height) * 0.5, 0.0);
  return {std::min(mx, std::max(-mx, o.width)), std::min(my, std::max(-my, o.height))};
}

LoupeSize displayOffset(const LoupeFrame& f, const LoupeZoom& z, double pinch, LoupeSize drag) {
  const double s = effectiveScale(z.zoom, pinch);
  if (s <= 1) return {};
  return clampedOffset(f, {z.offset.width + drag.width, z.offset.height + drag.height}, s);
}

LoupeZoom toggleZoom(const LoupeFrame& f, const LoupeZoom& z, LoupePoint p, bool aboutCentre) {
  if (z.zoom > 1) return {};
  const LoupePoint centre{f.view.width / 2, f.view.height / 2};
  const LoupePoint a = aboutCentre ? centre : p;
  const double g = kLoupeToggleZoom / z.zoom;
  // Solves for the offset that leaves the content under `a` in place: from fit, a point 250 left
  // of the centre gives -250 × (1 - 2.5) = 375.
  const LoupeSize moved{(a.x - centre.x) * (1 - g) + g * z.offset.width,
                        (a.y - centre.y) * (1 - g) + g * z.offset.height};
  return {kLoupeToggleZoom, clampedOffset(f, moved, kLoupeToggleZoom)};
}

LoupeZoom endPinch(const LoupeFrame& f, const LoupeZoom& z, double magnification) {
  const double zoom = clampZoom(z.zoom * magnification);
  // Exact comparison works because `clampZoom` returns the limit itself for anything below it.
  if (zoom == 1) return {};
  return {zoom, clampedOffset(f, z.offset, zoom)};
}

LoupeZoom endPan(const LoupeFrame& f, const LoupeZoom& z, LoupeSize t) {
  if (z.zoom <= 1) return z;
  return {z.zoom, clampedOffset(f, {z.offset.width + t.width, z.offset.height + t.height}, z.zoom)};
}

std::optional<LoupeZoom> marqueeZoom(const LoupeFrame& f, const LoupeZoom& z, const LoupeRect& r) {
  if (r.width < kMarqueeMinimum || r.height < kMarqueeMinimum) return std::nullopt;
  if (f.view.width <= 0 || f.view.height <= 0) return std::nullopt;
  const double z1 = clampZoom(z.zoom * std::min(f.view.width / r.width, f.view.height / r.height));
  const double ratio = z1 / z.zoom;
  // The marquee's centre moves away from the photo's centre by `ratio`, and the minus sign brings
  // it back to the middle of the area.
  const LoupeSize moved{-ratio * (r.midX() - f.view.width / 2 - z.offset.width),
                        -ratio * (r.midY() - f.view.height / 2 - z.offset.height)};
  return LoupeZoom{z1, clampedOffset(f, moved, z1)};
}

}  // namespace zelto
