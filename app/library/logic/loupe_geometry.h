// app/library/logic/loupe_geometry.h: where the loupe draws its photo and how zoom and pan move it.
//
// The loupe fits its photo inside the area less a 14-point inset on every
// side (enlarging a small preview), magnifies it 1 to 8 times about the
// area's centre and pans it by an offset that never lets the photo leave
// an edge of the area once it overflows it. `LoupeZoom` is the settled zoom
// and offset; the functions below are the gestures (double click, zoom
// toggle, pinch, pan, marquee) as pure arithmetic on it, so the loupe view
// only forwards pointer positions. Points are the area's own coordinates,
// origin top left.
//
// Example:
//   LoupeFrame f{{1000, 700}, {3000, 2000}};
//   LoupeZoom z = toggleZoom(f, {}, {250, 200}, false);  // 2.5, the clicked point kept
//   clampedOffset(f, {900, 0}, 2.5);                     // at most the overflow
#pragma once

#include <optional>

namespace zelto {

struct LoupeSize {
  double width = 0, height = 0;
  bool operator==(const LoupeSize&) const = default;
};

struct LoupePoint {
  double x = 0, y = 0;
  bool operator==(const LoupePoint&) const = default;
};

struct LoupeRect {
  double x = 0, y = 0, width = 0, height = 0;
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  /// The smallest rectangle holding both points.
  static LoupeRect spanning(LoupePoint a, LoupePoint b);
  bool operator==(const LoupeRect&) const = default;
};

/// The area and the pixel size of the photo shown in it (zero: none shown).
struct LoupeFrame {
  LoupeSize view;
  LoupeSize image;
};

/// Settled magnification relative to fit (1 to 8) and pan offset.
struct LoupeZoom {
  double zoom = 1;
  LoupeSize offset;
  bool operator==(const LoupeZoom&) const = default;
};

constexpr double kLoupeInset = 14;       // points on every side of the fitted photo
constexpr double kLoupeMinZoom = 1, kLoupeMaxZoom = 8;
constexpr double kLoupeToggleZoom = 2.5;  // double click and the zoom key
constexpr double kMarqueeMinimum = 8;     // a smaller marquee is dropped

double clampZoom(double z);
/// `zoom` × `pinch`, clamped to 1 to 8.
double effectiveScale(double zoom, double pinch);
/// The photo's size at fit; the area's size while no photo or no area.
LoupeSize fittedSize(const LoupeFrame& f);
/// `o` limited so that the photo at `scale` never uncovers an edge it overflows.
LoupeSize clampedOffset(const LoupeFrame& f, LoupeSize o, double scale);
/// The offset the photo is drawn at: clamped `offset` + `drag` above fit, zero at fit.
LoupeSize displayOffset(const LoupeFrame& f, const LoupeZoom& z, double pinch, LoupeSize drag);
/// Double click or zoom key: back to fit from any zoom, else 2.5 keeping
/// the content under `p` (or under the centre) where it is.
LoupeZoom toggleZoom(const LoupeFrame& f, const LoupeZoom& z, LoupePoint p, bool aboutCentre);
/// The end of a pinch of `magnification`.
LoupeZoom endPinch(const LoupeFrame& f, const LoupeZoom& z, double magnification);
/// The end of a pan of `translation`; nothing moves at fit.
LoupeZoom endPan(const LoupeFrame& f, const LoupeZoom& z, LoupeSize translation);
/// Zoom into `r`, its centre brought to the area's centre; none while the
/// area has no size or `r` is under 8 points in either dimension.
std::optional<LoupeZoom> marqueeZoom(const LoupeFrame& f, const LoupeZoom& z, const LoupeRect& r);

}  // namespace zelto
