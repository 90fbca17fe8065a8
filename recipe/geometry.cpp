/*
 * Works out where a cropped, turned and keystoned frame falls on the photo, shrinks crops that
 * reach past its edges, and reads and writes these settings as JSON. Perspective builds one 3x3
 * matrix from its sliders, which takes a point of the corrected frame, in photo pixels, to the
 * point of the photo shown there. Geometry turns the corners of a crop by the angle, sends them
 * through that matrix and tests whether they land on the photo; fitCrop and autoCrop look for the
 * largest scale that passes, and onPhoto chooses between them. Crops are stored as fractions of
 * the photo's sides, so each calculation needs the pixel size.
 */
#include "recipe/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelto {

using namespace recipe_json;

namespace {
// Sizes below 2, zero and negative ones included, count as 1, so the divisions by a side further
// down never divide by zero.
double side(std::int64_t v) { return v >= 2 ? static_cast<double>(v) : 1.0; }
}  // namespace

// Both aspects are width over height. The crop spans the photo fully in one direction: a square
// crop on a 1.5 photo is 1 / 1.5 = 0.667 wide and starts at x = 0.167, while an aspect of 2 gives
// a height of 0.75 starting at y = 0.125.
CropRect CropRect::centered(float aspect, float imageAspect) {
  // Written as a negated comparison so that NaN is caught together with zero and negative values.
  if (!(aspect > 0) || !(imageAspect > 0)) return full();
  if (imageAspect >= aspect) {
    float w = aspect / imageAspect;
    return {(1 - w) * 0.5f, 0, w, 1};
  }
  float h = imageAspect / aspect;
  return {0, (1 - h) * 0.5f, 1, h};
}

void CropRect::hashInto(Hasher& h) const { h.add(x); h.add(y); h.add(width); h.add(height); }

void CropRect::writeJSON(JsonWriter& w) const {
  // Keys are written by hand in ascending order, which the recipe tests demand at every depth; a
  // new key must go in its sorted place.
  w.beginObject();
  w.key("height"); w.number(height);
  w.key("width"); w.number(width);
  w.key("x"); w.number(x);
  w.key("y"); w.number(y);
  w.endObject();
}

CropRect CropRect::fromJSON(const JsonValue& j) {
  // All four numbers are required, since a crop with one side missing has no sensible default.
  requireObject(j, "crop");
  return {requiredFloat(j, "x"), requiredFloat(j, "y"), requiredFloat(j, "width"),
          requiredFloat(j, "height")};
}

std::optional<Orientation> orientationFromRaw(std::int64_t degrees) {
  switch (degrees) {
    case 0: return Orientation::up;
    case 90: return Orientation::right;
    case 180: return Orientation::down;
    case 270: return Orientation::left;
    // Only the four exact values count: 360 and -90 are not wrapped round, and the caller turns
    // the empty result into an error.
    default: return std::nullopt;
  }
}

const Mat3& Mat3::identity() {
  static const Mat3 id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  return id;
}

// Gives this matrix times b, so a point sent through the result meets b first and this matrix
// second.
Mat3 Mat3::multiplied(const Mat3& b) const {
  Mat3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[i * 3 + j] = m[i * 3] * b.m[j] + m[i * 3 + 1] * b.m[3 + j] + m[i * 3 + 2] * b.m[6 + j];
    }
  }
  return r;
}

std::optional<Mat3> Mat3::inverted() const {
  auto [a, b, c, d, e, f, g, h, i] = m;
  double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // Also rejects a NaN determinant, for which a plain "less than" test would be false and let the
  // division go ahead.
  if (!(std::fabs(det) > 1e-14)) return std::nullopt;
  double k = 1 / det;
  return Mat3{{(e * i - f * h) * k, (c * h - b * i) * k, (b * f - c * e) * k,
               (f * g - d * i) * k, (a * i - c * g) * k, (c * d - a * f) * k,
               (d * h - e * g) * k, (b * g - a * h) * k, (a * e - b * d) * k}};
}

Mat3::Point Mat3::transform(double x, double y, double minDivisor) const {
  double w = m[6] * x + m[7] * y + m[8];
  // A divisor at or under the limit is raised to it, so with a positive limit a point on or beyond
  // the horizon still gets finite coordinates.
  if (!(w > minDivisor)) w = minDivisor;
  return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

bool Perspective::isIdentity() const {
  return vertical == 0 && horizontal == 0 && rotate == 0 && aspect == 0 && scale == 100 &&
         offsetX == 0 && offsetY == 0;
}

Perspective Perspective::clamped() const {
  // The last number of each entry is the field's neutral value, so it must agree with isIdentity:
  // 100 for scale and 0 for the rest.
  return {limit(vertical, -100, 100, 0),  limit(horizontal, -100, 100, 0),
          limit(rotate, -45, 45, 0),      limit(aspect, -100, 100, 0),
          limit(scale, 50, 150, 100),     limit(offsetX, -100, 100, 0),
          limit(offsetY, -100, 100, 0)};
}

// An empty result means that no keystone applies, and callers use it to take a simpler path.
std::optional<Mat3> Perspective::keystoneMatrix(std::int64_t width, std::int64_t height) const {
  if (isIdentity()) return std::nullopt;
  Perspective p = clamped();
  double w = side(width), h = side(height), mx = std::max(w, h);
  // N and Ninv move between pixels and coordinates centred on the photo, in which the longer side
  // runs from -1 to 1. Both axes share one scale, so a rotation in between does not skew. On a
  // 3000 x 2000 photo the corner (3000, 2000) becomes (1, 0.667).
  Mat3 N = Mat3::translation(w / 2, h / 2).multiplied(Mat3::scale(mx / 2, mx / 2));
  Mat3 Ninv = Mat3::scale(2 / mx, 2 / mx).multiplied(Mat3::translation(-w / 2, -h / 2));
  // The bottom row makes the divisor vary across the frame. With vertical at 100 and y from -1 to
  // 1 it runs from 1.35 down to 0.65.
  Mat3 K{{1, 0, 0, 0, 1, 0, -0.35 * p.horizontal / 100.0, -0.35 * p.vertical / 100.0, 1}};
  // One axis is stretched by as much as the other is squeezed, so the area is kept: at 100 the
  // factors are 0.705 for x and 1.419 for y.
  double e = std::exp(0.35 * p.aspect / 100.0);
  Mat3 A = Mat3::scale(1 / e, e);
  double r = p.rotate * std::numbers::pi / 180.0;
  Mat3 R{{std::cos(r), std::sin(r), 0, -std::sin(r), std::cos(r), 0, 0, 0, 1}};
  // The matrix leads from the frame to the photo, so the factor is inverted: a scale of 50 gives
  // 2, and the frame then reaches over twice the width of photo. The offsets are negated for the
  // same reason.
  Mat3 S = Mat3::scale(100.0 / p.scale, 100.0 / p.scale);
  Mat3 T = Mat3::translation(-p.offsetX / 200.0, -p.offsetY / 200.0);
  // A point passes through these from right to left, Ninv first and N last. The factors do not
  // commute, so another order would change how existing recipes look.
  return N.multiplied(K).multiplied(A).multiplied(R).multiplied(S).multiplied(T).multiplied(Ninv);
}

void Perspective::hashInto(Hasher& h) const {
  for (float v : {vertical, horizontal, rotate, aspect, scale, offsetX, offsetY}) h.add(v);
}

void Perspective::writeJSON(JsonWriter& w) const {
  auto field = [&w](const char* key, float v, float def) {
    // The defaults here must match those in fromJSON, because a field left out takes its value
    // from there when read back.
    if (v != def) { w.key(key); w.number(v); }
  };
  w.beginObject();
  field("aspect", aspect, 0);
  field("horizontal", horizontal, 0);
  field("offsetX", offsetX, 0);
  field("offsetY", offsetY, 0);
  field("rotate", rotate, 0);
  field("scale", scale, 100);
  field("vertical", vertical, 0);
  w.endObject();
}

Perspective Perspective::fromJSON(const JsonValue& j) {
  requireObject(j, "perspective");
  return {readFloat(j, "vertical", 0), readFloat(j, "horizontal", 0), readFloat(j, "rotate", 0),
          readFloat(j, "aspect", 0),   readFloat(j, "scale", 100),    readFloat(j, "offsetX", 0),
          readFloat(j, "offsetY", 0)};
}

// Crop, flip and orientation do not count: only a tilt or a keystone turns the frame against the
// photo's edges.
bool Geometry::hasEffect() const { return std::fabs(angle) > 1e-4f || !perspective.isIdentity(); }

namespace {

// Whether the corners of the crop centred at (Cx, Cy) with half sides
// (hw, hh), in photo pixels, turned by the angle and keystoned by M, all
// land on the photo (`slack` pixels of slack, half a pixel by default).
bool cornersOnPhoto(double Cx, double Cy, double hw, double hh, double c, double s, const Mat3& M, double W,
                    double H, double slack = 0.5) {
  for (double X0 : {-hw, hw}) {
    for (double Y0 : {-hh, hh}) {
      // Turns the corner about the crop's own centre, not the photo's, so the centre stays put
      // whatever the angle.
      const double X = Cx + X0 * c + Y0 * s, Y = Cy - X0 * s + Y0 * c;
      const auto& m = M.m;
      const double d = m[6] * X + m[7] * Y + m[8];
      // Close to the horizon the division blows up, and beyond it points come back mirrored and
      // might seem to land on the photo. NaN fails this test too.
      if (!(d > 0.05)) return false;
      const double x = (m[0] * X + m[1] * Y + m[2]) / d, y = (m[3] * X + m[4] * Y + m[5]) / d;
      if (!(x >= -slack && x <= W + slack && y >= -slack && y <= H + slack)) return false;
    }
  }
  return true;
}

}  // namespace

// Keeps the wanted proportions and, unless the fallback to autoCrop is taken, the centre, and
// never enlarges the crop. With a keystone the scale is searched for; without one it is computed
// directly.
CropRect Geometry::fitCrop(std::int64_t width, std::int64_t height, CropRect wanted) const {
  if (std::optional<Mat3> M = perspective.keystoneMatrix(width, height)) {
    // A keystoned photo is a convex quadrilateral: the crop fits when its
    // four corners do. Shrink it about its centre until they all land.
    const double W = side(width), H = side(height);
    const double w = std::clamp(static_cast<double>(wanted.width), 1e-4, 1.0);
    const double h = std::clamp(static_cast<double>(wanted.height), 1e-4, 1.0);
    // The centre is held 2 percent away from each edge, so there is room on every side for a crop
    // to shrink into.
    const double Cx = std::clamp(wanted.x + wanted.width * 0.5, 0.02, 0.98) * W;
    const double Cy = std::clamp(wanted.y + wanted.height * 0.5, 0.02, 0.98) * H;
    const double t = angle * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
    auto fits = [&](double k) { return cornersOnPhoto(Cx, Cy, k * w * W / 2, k * h * H / 2, c, s, *M, W, H); };
    if (!fits(0.01)) return autoCrop(width, height);  // its centre left the photo
    double k = 1;
    if (!fits(1)) {
      // Throughout the search lo fits and hi does not. Thirty halvings narrow the gap to under
      // 1e-9, and taking lo at the end gives a scale that passed the test.
      double lo = 0.01, hi = 1;
      for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        (fits(mid) ? lo : hi) = mid;
      }
      k = lo;
    }
    const double rw = w * k, rh = h * k;
    return {static_cast<float>(Cx / W - rw / 2), static_cast<float>(Cy / H - rh / 2), static_cast<float>(rw),
            static_cast<float>(rh)};
  }
  double W = side(width), H = side(height);
  double w = std::clamp(static_cast<double>(wanted.width), 1e-4, 1.0);
  double h = std::clamp(static_cast<double>(wanted.height), 1e-4, 1.0);
  double cx = std::clamp(wanted.x + wanted.width * 0.5, 0.02, 0.98);
  double cy = std::clamp(wanted.y + wanted.height * 0.5, 0.02, 0.98);
  double Cx = cx * W, Cy = cy * H;
  double hw = w * W / 2, hh = h * H / 2;
  double t = angle * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
  double k = 1;
  // For each corner, the room between the centre and an edge divided by the corner's reach towards
  // it is the largest scale allowed. A full crop of a 3000 x 2000 photo turned by 90 degrees
  // reaches 1500 up with 1000 to spare, so k is 0.667. A reach of zero sets no limit and is not
  // divided by.
  for (double X : {-hw, hw}) {
    for (double Y : {-hh, hh}) {
      double ox = X * c + Y * s, oy = -X * s + Y * c;
      if (ox > 0) k = std::min(k, (W - Cx) / ox);
      if (ox < 0) k = std::min(k, Cx / -ox);
      if (oy > 0) k = std::min(k, (H - Cy) / oy);
      if (oy < 0) k = std::min(k, Cy / -oy);
    }
  }
  double rw = w * k, rh = h * k;
  return {static_cast<float>(Cx / W - rw / 2), static_cast<float>(Cy / H - rh / 2),
          static_cast<float>(rw), static_cast<float>(rh)};
}

namespace {

// The crop as the renderer reads it: finite, inside the unit square, never
// thinner than 1e-4.
CropRect limitedCrop(const CropRect& c) {
  // Must come before the clamp, since std::clamp hands NaN back unchanged.
  const auto finiteOr = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
  const float x = std::clamp(finiteOr(c.x, 0), 0.0f, 1.0f), y = std::clamp(finiteOr(c.y, 0), 0.0f, 1.0f);
  return {x, y, std::min(std::max(finiteOr(c.width, 1), 0.0001f), 1 - x),
          std::min(std::max(finiteOr(c.height, 1), 0.0001f), 1 - y)};
}

}  // namespace

bool Geometry::cropLiesOnPhoto(std::int64_t width, std::int64_t height) const {
  const double W = side(width), H = side(height);
  const CropRect c = limitedCrop(crop);
  const double t = (std::isfinite(angle) ? angle : 0) * std::numbers::pi / 180.0;
  // The identity matrix stands in when there is no keystone, so the same corner test serves both
  // cases with a divisor of 1.
  const Mat3 M = perspective.keystoneMatrix(width, height).value_or(Mat3::identity());
  // A hundredth of a pixel more than the fitting allows: a fitted crop,
  // rounded to 32-bit floats, still counts as on the photo.
  return cornersOnPhoto((c.x + c.width * 0.5) * W, (c.y + c.height * 0.5) * H, c.width * W / 2, c.height * H / 2,
                        std::cos(t), std::sin(t), M, W, H, 0.51);
}

Geometry Geometry::onPhoto(std::int64_t width, std::int64_t height) const {
  if (!hasEffect() || cropLiesOnPhoto(width, height)) return *this;
  Geometry g = *this;
  // A full crop expresses no choice of place, so it gets the centred automatic one; any other crop
  // keeps its centre and proportions where it can.
  g.crop = crop.isFull() ? autoCrop(width, height) : fitCrop(width, height, limitedCrop(crop));
  return g;
}

CropRect Geometry::autoCrop(std::int64_t width, std::int64_t height) const {
  double w = side(width), h = side(height);
  std::optional<Mat3> M = perspective.keystoneMatrix(width, height);
  if (!M && std::fabs(angle) < 1e-5f) return CropRect::full();
  double t = angle * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
  double cx = w / 2, cy = h / 2;
  // Tests a centred crop with the photo's proportions at the fraction f of its size. The angle is
  // applied first and the keystone second, as in cornersOnPhoto.
  auto passes = [&](double f) {
    const int signs[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& sg : signs) {
      double X0 = sg[0] * f * w / 2, Y0 = sg[1] * f * h / 2;
      double X = cx + X0 * c + Y0 * s, Y = cy - X0 * s + Y0 * c;
      if (M) {
        const auto& m = M->m;
        double d = m[6] * X + m[7] * Y + m[8];
        if (!(d > 0.05)) return false;
        double nx = (m[0] * X + m[1] * Y + m[2]) / d;
        double ny = (m[3] * X + m[4] * Y + m[5]) / d;
        X = nx;
        Y = ny;
      }
      if (X < -0.5 || X > w + 0.5 || Y < -0.5 || Y > h + 0.5) return false;
    }
    return true;
  };
  // Returning here gives exactly the full crop, which isFull recognises; the search below would
  // end just short of 1.
  if (passes(1)) return CropRect::full();
  double lo = 0.05, hi = 1;
  for (int i = 0; i < 30; ++i) {
    double mid = (lo + hi) / 2;
    if (passes(mid)) lo = mid; else hi = mid;
  }
  // One fraction serves both sides: 0.8 gives a crop at (0.1, 0.1) that is 0.8 wide and high.
  float f = static_cast<float>(lo);
  return {(1 - f) / 2, (1 - f) / 2, f, f};
}

std::optional<Mat3> Geometry::inverseKeystoneMatrix(std::int64_t width, std::int64_t height) const {
  auto m = perspective.keystoneMatrix(width, height);
  // The result is empty both when there is no keystone and when the matrix has no inverse, so a
  // caller cannot tell the two apart.
  if (!m) return std::nullopt;
  return m->inverted();
}

void Geometry::hashInto(Hasher& h) const {
  crop.hashInto(h);
  h.add(angle);
  h.add(static_cast<std::int64_t>(orientation));
  h.add(flipHorizontal);
  perspective.hashInto(h);
}

void Geometry::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("angle"); w.number(angle);
  w.key("crop"); crop.writeJSON(w);
  w.key("flipHorizontal"); w.boolean(flipHorizontal);
  w.key("orientation"); w.integer(static_cast<std::int64_t>(orientation));
  // The one key that is left out at its default; the others are written even when nothing has been
  // changed.
  if (!perspective.isIdentity()) { w.key("perspective"); perspective.writeJSON(w); }
  w.endObject();
}

Geometry Geometry::fromJSON(const JsonValue& j) {
  requireObject(j, "geometry");
  Geometry g;
  try {
    if (const JsonValue* c = optionalObject(j, "crop")) g.crop = CropRect::fromJSON(*c);
  } catch (const JsonError& e) {
    // The nested reader knows only its own field names, so the record's name is put in front here
    // to keep the full path in the error.
    rethrowWithPrefix(e, "crop");
  }
  g.angle = readFloat(j, "angle", 0);
  // A missing or null orientation keeps the default. A number that is present but not one of the
  // four angles, such as 45, is an error and is not rounded to the nearest.
  if (auto it = j.find("orientation"); it && !it->isNull()) {
    std::int64_t raw = readInt(j, "orientation", 0);
    auto o = orientationFromRaw(raw);
    if (!o) {
      throw JsonError(JsonError::Case::wrongType, "orientation",
                      "The orientation " + std::to_string(raw) + " is not 0, 90, 180 or 270");
    }
    g.orientation = *o;
  }
  g.flipHorizontal = readBool(j, "flipHorizontal", false);
  try {
    if (const JsonValue* p = optionalObject(j, "perspective")) g.perspective = Perspective::fromJSON(*p);
  } catch (const JsonError& e) {
    rethrowWithPrefix(e, "perspective");
  }
  return g;
}

}  // namespace zelto
