// Behaviour of the recipe's sections beyond their JSON round trip (which
// recipe/edit_recipe_test.cpp covers for every field at once).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/core/uuid.h"
#include "recipe/edit_recipe.h"

namespace zelto {
namespace {

// NaN equals nothing, itself included, so the tests put it in and then compare only a part that
// must come out finite or untouched.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each call starts a fresh writer, so the result is exactly the record's own bytes and can be
// compared with a literal.
std::string written(const auto& record) {
  JsonWriter w;
  record.writeJSON(w);
  return w.take();
}

// The document lives only during this call, so T must own whatever it keeps. Malformed text throws
// JsonError and fails the test.
template <class T>
T decoded(std::string_view text) {
  JsonDocument doc = JsonDocument::parse(text);
  return T::fromJSON(doc.root());
}

TEST(JsonWriter, FloatsRoundTripExactlyThroughBothReaders) {
  // A fixed seed gives the same values on every run, so a failure can be repeated. The values are
  // raw bit patterns and so reach every exponent, tiny numbers included.
  std::mt19937 random(7);
  JsonWriter w;
  for (int i = 0; i < 200000; ++i) {
    float v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    // Multiplying a huge value by 1000 can overflow to infinity, which is why the finiteness check
    // comes after this step.
    if (i % 2) v = std::round(v * 1000) / 1000;  // slider-like values too
    if (!std::isfinite(v)) continue;
    w.truncate(0);
    w.number(v);
    JsonDocument doc = JsonDocument::parse(w.text());
    // A whole number must keep its ".0" or exponent, or it would read back as an integer.
    ASSERT_TRUE(doc.root().type() == JsonValue::Type::real) << w.text();
    // Negative zero is written as "0.0" and still passes, since -0.0f == 0.0f.
    ASSERT_EQ(recipe_json::floatValue(doc.root(), "v"), v) << w.text();
    // This reader goes through double, and narrowing the short decimal must land on the same
    // float.
    ASSERT_EQ(static_cast<float>(parseJSON(w.text()).get<double>()), v) << w.text();
  }
  // Stored hashes are taken over these bytes.
  const std::pair<float, const char*> golden[] = {
      {1.0f, "1.0"},        {-0.0f, "0.0"},         {0.1f, "0.1"},      {-7.5f, "-7.5"},
      {5500, "5500.0"},     {99999, "99999.0"},     {100000, "1e+05"},  {123456, "123456.0"},
      {0.0005f, "5e-04"},   {0.003f, "0.003"},      {1e-05f, "1e-05"},  {16777217, "16777216.0"},
      {3.4028235e38f, "3.4028235e+38"},
  };
  // The rows show the shorter notation winning, with a tie going to plain digits: "1e+05" beats
  // "100000", while "0.003" is kept over the equally long "3e-03". The ".0" is added afterwards.
  // 16777217 has no float of its own and is already 16777216 when written.
  for (auto [v, text] : golden) {
    w.truncate(0);
    w.number(v);
    EXPECT_EQ(w.text(), text);
  }
  w.truncate(0);
  // The text mixes characters that need escaping, a two-byte letter and a byte that is not valid
  // UTF-8; both writers must agree on all of them.
  w.string("tab\t\"quote\" ж \xff");
  EXPECT_EQ(w.text(), dumpJSON(Json("tab\t\"quote\" ж \xff")));
}

TEST(ToneCurve, EvaluationAndEditing) {
  ToneCurve c;
  EXPECT_FLOAT_EQ(c.value(CurveChannel::rgb, 0.25f), 0.25f);
  // With fewer than two points there is nothing to interpolate, so x comes back unchanged.
  EXPECT_FLOAT_EQ(ToneCurve::interpolate({{0.5f, 0.8f}}, 0.3f), 0.3f);
  EXPECT_FLOAT_EQ(ToneCurve::interpolate({}, 0.3f), 0.3f);
  // Outside the end points the curve stays level at the nearest end's y.
  EXPECT_FLOAT_EQ(ToneCurve::interpolate({{0, 0.1f}, {1, 0.9f}}, -1), 0.1f);
  EXPECT_FLOAT_EQ(ToneCurve::interpolate({{0, 0.1f}, {1, 0.9f}}, 2), 0.9f);
  // A smooth curve through these points could swing above 0.5 after the bend; the comparison has
  // no tolerance, so the flat part must not overshoot at all.
  std::vector<CurvePoint> knee = {{0, 0}, {0.5f, 0.5f}, {1, 0.5f}};
  for (float x = 0.5f; x <= 1; x += 0.05f) EXPECT_LE(ToneCurve::interpolate(knee, x), 0.5f);

  c.rgb = {{0, 0}, {0.5f, 0.5f}, {1, 1}};
  // At 0.01 from the point at 0.5 the existing index is returned and nothing is inserted; at 0.03
  // a new point goes in behind it.
  EXPECT_EQ(c.addPoint(CurveChannel::rgb, 0.51f, 0.2f), 1);
  EXPECT_EQ(c.rgb.size(), 3u);
  EXPECT_EQ(c.addPoint(CurveChannel::rgb, 0.53f, 0.2f), 2);
  ToneCurve d;
  // x is held to 1, which hits the end point. Its index is returned but the requested y is not
  // applied, so the curve stays an identity.
  EXPECT_EQ(d.addPoint(CurveChannel::red, 1.7f, -3), 1);
  EXPECT_TRUE(d.isIdentity(CurveChannel::red));
  EXPECT_EQ(d.addPoint(CurveChannel::red, 0.7f, -3), 1);
  EXPECT_EQ(d.red[1], (CurvePoint{0.7f, 0}));
  // An end point keeps its x and takes only the new y.
  d.movePoint(0, CurveChannel::red, 0.4f, 0.3f);
  EXPECT_EQ(d.red[0], (CurvePoint{0, 0.3f}));
  d.red = {{0, 0}, {0.2f, 0.2f}, {0.3f, 0.3f}, {0.5f, 0.5f}, {1, 1}};
  // A moved point cannot pass its neighbour: the next one is at 0.5, so it stops 0.02 short, at
  // 0.48.
  d.movePoint(2, CurveChannel::red, 0.9f, 0.4f);
  EXPECT_FLOAT_EQ(d.red[2].x, 0.48f);
  d.movePoint(99, CurveChannel::red, 0.9f, 0.4f);
  // Both end points are permanent, so a curve of two points has nothing to remove.
  EXPECT_FALSE(d.removePoint(0, CurveChannel::red));
  EXPECT_FALSE(d.removePoint(4, CurveChannel::red));
  EXPECT_TRUE(d.removePoint(2, CurveChannel::red));
  EXPECT_FALSE(ToneCurve{}.removePoint(1, CurveChannel::rgb));
  // The point (0, 0) is about 0.042 away in a straight line, inside the limit of 0.05. The middle
  // of the diagonal is on the curve but about 0.7 from either point, so it finds none.
  EXPECT_EQ(ToneCurve{}.nearestPoint(CurveChannel::rgb, 0.03f, 0.03f, 0.05f), 0);
  EXPECT_EQ(ToneCurve{}.nearestPoint(CurveChannel::rgb, 0.5f, 0.5f, 0.05f), std::nullopt);
  EXPECT_EQ(ToneCurve{}.nearestPoint(CurveChannel::rgb, 0, 0.5f, 0.5f), 0);  // exactly at the limit
}

TEST(ColorSections, SparseWritingAndLenientReading) {
  EXPECT_EQ(written(HSLMixer{}), "{}");
  HSLMixer m;
  // One value off neutral writes the whole band, zeros included. Red stays out because negative
  // zero counts as neutral.
  m.setBand(ColorBand::magenta, 0, 5, 0);
  m.setBand(ColorBand::red, -0.0f, 0, 0);
  EXPECT_EQ(written(m), R"({"magenta":{"hue":0.0,"luminance":0.0,"saturation":5.0}})");
  // An unknown band name is skipped and absent fields read as 0.
  HSLMixer g = decoded<HSLMixer>(R"({"green":{"saturation":20},"teal":{"hue":1}})");
  EXPECT_EQ(g.band(ColorBand::green), (HSLBand{0, 20, 0}));
  EXPECT_TRUE(g.band(ColorBand::red).isNeutral());
  // Unlike the mixer, grading writes every field even at its default.
  EXPECT_EQ(written(decoded<ColorGrading>("{}")),
            R"({"balance":0.0,"blend":50.0,"highlights":{"hue":0.0,"luminance":0.0,"saturation":0.0},)"
            R"("midtones":{"hue":0.0,"luminance":0.0,"saturation":0.0},"shadows":{"hue":0.0,"luminance":0.0,"saturation":0.0}})");
  BWMixer bw;
  bw.enabled = true;
  EXPECT_EQ(written(bw), R"({"enabled":true})");
  bw.setWeight(ColorBand::blue, -30);
  EXPECT_EQ(written(bw), R"({"enabled":true,"weights":{"blue":-30.0}})");
  // A weight alone is enough for the section to be stored, without touching the enabled flag.
  ColorAdjustments c;
  c.bw.setWeight(ColorBand::red, 1);
  EXPECT_TRUE(parseJSON(written(c)).contains("bw"));
  c = {};
  // The range has no visible effect while the uniformities are 0, yet it must be stored so the
  // setting is not lost.
  c.skinTone.range = 40;
  EXPECT_EQ(dumpJSON(parseJSON(written(c))["skinTone"]), R"({"range":40.0})");
}

TEST(SkinTone, TargetAndWeight) {
  SkinTone s;
  EXPECT_TRUE(s.isDefault());
  EXPECT_FALSE(s.isActive());
  // Grey has almost no chroma and therefore no usable hue; a refused sample must leave all fields
  // as they were.
  EXPECT_FALSE(s.setTarget({0.4f, 0.4f, 0.4f}));
  EXPECT_EQ(s, SkinTone{});
  EXPECT_TRUE(s.setTarget({1, 0, 0.8f}));
  EXPECT_FLOAT_EQ(s.targetChroma, std::min(SkinTone::oklchFromLinear({1, 0, 0.8f}).chroma, 0.4f));
  // Pure green has a chroma of about 0.295. Five times the light scales it by the cube root of 5,
  // to about 0.50, so the cap of 0.4 applies.
  EXPECT_TRUE(s.setTarget({0, 5, 0}));
  EXPECT_FLOAT_EQ(s.targetChroma, 0.4f);
  SkinTone t;
  t.targetHue = 10;
  t.smoothness = 0;
  t.range = 25;
  EXPECT_FLOAT_EQ(t.weight(350, 0.1f), 1);  // distance 20 inside the hard-edged window
  // The hue matches exactly, but a chroma below 0.01 gives no weight, which keeps near-greys out.
  EXPECT_FLOAT_EQ(t.weight(10, 0.005f), 0);
  LinearRGB c{0.6f, 0.4f, 0.3f};
  LinearRGB back = SkinTone::linearFromOKLCh(SkinTone::oklchFromLinear(c));
  EXPECT_NEAR(back.red, c.red, 1e-4);
  EXPECT_NEAR(back.green, c.green, 1e-4);
  EXPECT_NEAR(back.blue, c.blue, 1e-4);
}

TEST(Geometry, CropsAndEffect) {
  // A square in a 3:2 frame takes the full height and 1 / 1.5 of the width, leaving 1/6 on each
  // side. A ratio of 0 falls back to the full frame.
  CropRect third = CropRect::centered(1, 1.5f);
  EXPECT_NEAR(third.x, 1 / 6.0f, 1e-6);
  EXPECT_NEAR(third.width, 2 / 3.0f, 1e-6);
  EXPECT_EQ(third.height, 1);
  EXPECT_EQ(CropRect::centered(2, 1), (CropRect{0, 0.25f, 1, 0.5f}));
  EXPECT_EQ(CropRect::centered(0, 1), CropRect::full());
  Geometry g;
  // Crop, orientation and flip do not count as an effect; an angle counts only above 0.0001, and a
  // perspective shift counts too.
  g.crop = {0.2f, 0.2f, 0.5f, 0.5f};
  g.orientation = Orientation::right;
  g.flipHorizontal = true;
  EXPECT_FALSE(g.hasEffect());
  g.angle = 0.0001f;
  EXPECT_FALSE(g.hasEffect());
  g.angle = 0.00011f;
  EXPECT_TRUE(g.hasEffect());
  g.angle = 0;
  g.perspective.offsetY = 1;
  EXPECT_TRUE(g.hasEffect());

  Geometry flat;
  EXPECT_EQ(flat.fitCrop(1000, 1000, {0.1f, 0.1f, 0.5f, 0.5f}), (CropRect{0.1f, 0.1f, 0.5f, 0.5f}));
  // The centre of this box is (1, 0.5), on the photo's edge. The result is 0.04 wide and ends
  // exactly at the right edge, 0.96 + 0.04, while staying centred vertically on 0.5.
  CropRect wide = flat.fitCrop(1000, 1000, {0, 0, 2, 1});
  EXPECT_NEAR(wide.x, 0.96f, 1e-6);
  EXPECT_NEAR(wide.y, 0.48f, 1e-6);
  EXPECT_NEAR(wide.width, 0.04f, 1e-6);
  Geometry turned;
  turned.angle = 45;
  EXPECT_NEAR(turned.fitCrop(1000, 1000, CropRect::full()).width, 1 / std::sqrt(2.0f), 1e-5);

  struct Case { float angle; std::int64_t w, h; float f; };
  // At 45 degrees autoCrop gives 0.70781, slightly more than fitCrop's 1/sqrt(2) = 0.70711 above,
  // so the two are not interchangeable. A tiny angle counts as none and keeps the full frame.
  for (Case c : {Case{10, 1000, 1000, 0.86408f}, Case{45, 1000, 1000, 0.70781f}, Case{5, 4000, 3000, 0.89925f},
                 Case{0.000001f, 1000, 1000, 1}, Case{0, 1000, 1000, 1}}) {
    SCOPED_TRACE(c.angle);
    Geometry a;
    a.angle = c.angle;
    CropRect crop = a.autoCrop(c.w, c.h);
    EXPECT_NEAR(crop.width, c.f, 1e-4);
    EXPECT_NEAR(crop.x, (1 - c.f) / 2, 1e-4);
  }
}

TEST(Geometry, OnPhotoKeepsACropOnThePhotoAndFitsOneOffIt) {
  Geometry turned;
  turned.angle = 45;
  EXPECT_FALSE(turned.cropLiesOnPhoto(1000, 1000));
  EXPECT_EQ(turned.onPhoto(1000, 1000).crop, turned.autoCrop(1000, 1000)) << "the full frame: the largest centred crop";
  Geometry upright;
  upright.perspective = {5, 25};
  // One large frame, one tiny one and the tiny one on its side. Fitting must be stable: a second
  // pass over a fitted crop changes nothing, or repeated edits would keep shrinking it.
  for (auto [w, h] : {std::pair<std::int64_t, std::int64_t>{5202, 3465}, {64, 48}, {48, 64}}) {
    SCOPED_TRACE(w);
    const Geometry fitted = upright.onPhoto(w, h);
    EXPECT_LT(fitted.crop.width, 1);
    EXPECT_TRUE(fitted.cropLiesOnPhoto(w, h)) << fitted.crop.width;
    EXPECT_EQ(fitted.onPhoto(w, h), fitted) << "a fitted crop is kept";
  }

  Geometry corner;  // off the turned photo, not the full frame: shrunk about its centre
  corner.angle = 10;
  corner.crop = {0, 0, 0.5f, 0.5f};
  const CropRect shrunk = corner.onPhoto(1000, 1000).crop;
  EXPECT_LT(shrunk.width, 0.5f);
  // 0.25 is the centre of the original crop, 0 to 0.5, and must survive the shrinking.
  EXPECT_NEAR(shrunk.x + shrunk.width / 2, 0.25f, 1e-5);
  EXPECT_TRUE(corner.onPhoto(1000, 1000).cropLiesOnPhoto(1000, 1000));

  // Kept bit for bit: a crop on the photo, nothing resampled, a damaged angle.
  Geometry inside;
  inside.angle = 10;
  inside.crop = {0.3f, 0.3f, 0.3f, 0.4f};
  Geometry flat;
  flat.crop = {0.8f, 0, 0.5f, 1};
  Geometry damaged;
  damaged.angle = kNaN;
  // Only the crops are compared, because a geometry holding a NaN angle would not equal even its
  // own copy.
  for (const Geometry& g : {inside, flat, damaged}) EXPECT_EQ(g.onPhoto(1000, 1000).crop, g.crop);
}

TEST(Perspective, ClampingMatrices) {
  EXPECT_FALSE(Perspective{}.keystoneMatrix(1, 1));
  Perspective p;
  p.rotate = 90; p.scale = 10; p.vertical = -250;
  EXPECT_EQ(p.clamped(), (Perspective{-100, 0, 45, 0, 50, 0, 0}));
  p = {};
  // A damaged value returns to its default and not to the nearest limit, so an infinite scale does
  // not become the largest zoom.
  p.vertical = kNaN;
  p.scale = INFINITY;
  EXPECT_EQ(p.clamped(), Perspective{});
  Perspective zoom;
  zoom.scale = 200;
  // 650 lies 150 from the centre and maps to 600, 100 from it: the matrix divides by 1.5, not 2,
  // so a scale of 200 is held at 150.
  Mat3 m = *zoom.keystoneMatrix(1000, 1000);
  auto centre = m.transform(500, 500, 0.05);
  auto right = m.transform(650, 500, 0.05);
  EXPECT_NEAR(centre.x, 500, 1e-9);
  EXPECT_NEAR(right.x, 600, 1e-9);
  Perspective tilt;
  tilt.vertical = 100;
  Mat3 t = *tilt.keystoneMatrix(1000, 1000);
  // Both the lower and the upper sample move towards larger y.
  EXPECT_GT(t.transform(500, 900, 0.05).y, 900);
  EXPECT_GT(t.transform(500, 100, 0.05).y, 100);
  EXPECT_EQ(Mat3::scale(2, 4).inverted(), Mat3::scale(0.5, 0.25));
  // The determinant is 1e-15, so the matrix counts as singular although it has an inverse on
  // paper.
  EXPECT_FALSE((Mat3{{1e-5, 0, 0, 0, 1e-5, 0, 0, 0, 1e-5}}.inverted()));
  // The bottom row makes the divisor 0; it is held at the third argument, giving 1 / 0.05 = 20.
  EXPECT_DOUBLE_EQ((Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 0}}.transform(1, 1, 0.05).x), 20);
  Perspective shift;
  shift.offsetY = 5;
  EXPECT_EQ(written(shift), R"({"offsetY":5.0})");
}

TEST(LensModels, Evaluation) {
  using D = LensDistortion;
  // The centre gives 1 - 0.1 and the rim gives 1, so the correction leaves the rim in place.
  EXPECT_FLOAT_EQ((D{D::Model::poly3, {0.1f}}.ratio(0)), 0.9f);
  EXPECT_FLOAT_EQ((D{D::Model::poly3, {0.1f}}.ratio(1)), 1);
  // Too few coefficients for a model mean no correction, a ratio of 1, and never a read past the
  // list. The same holds for the short lists below.
  EXPECT_FLOAT_EQ((D{D::Model::poly3, {}}.ratio(0.5f)), 1);
  EXPECT_FLOAT_EQ((D{D::Model::poly5, {0, 0}}.ratio(0.7f)), 1);
  EXPECT_FLOAT_EQ((D{D::Model::ptlens, {0.3f, -0.2f, 0.1f}}.ratio(1)), 1);
  EXPECT_FLOAT_EQ((D{D::Model::dngWarp, {0, 0, 0, 0}}.ratio(0.5f)), 0);
  EXPECT_FLOAT_EQ((D{D::Model::dngWarp, {1, 0, 0}}.ratio(0.5f)), 1);
  using V = LensVignetting;
  // The sum 1 - 2 = -1 is held at 0.05. This model divides by it, giving 20, while dngRadial
  // returns it directly.
  EXPECT_FLOAT_EQ((V{V::Model::pa, {-2, 0, 0}}.gain(1)), 20);
  EXPECT_FLOAT_EQ((V{V::Model::dngRadial, {-2, 0, 0, 0, 0}}.gain(1)), 0.05f);
  EXPECT_FLOAT_EQ((V{V::Model::pa, {-2, 0}}.gain(1)), 1);
  EXPECT_FLOAT_EQ((V{V::Model::dngRadial, {-2, 0, 0, 0}}.gain(1)), 1);
  // A single coefficient is a constant scale whatever the radius.
  EXPECT_FLOAT_EQ(LensTCA::scale({1.001f}, 0.3f), 1.001f);
  EXPECT_FLOAT_EQ(LensTCA::scale({1.0f, 0.0f, 0.002f}, 1), 1.002f);

  LensCorrection c;
  c.enabled = true;
  c.profile = LensProfile{};
  // The profile carries only vignetting, so distortion strength stays 0 and the correction is
  // active just when the clamped vignetting amount is above 0.
  c.profile->vignetting = V{V::Model::pa, {-0.3f, 0, 0}};
  struct Case { float amount; float strength; };
  for (Case k : {Case{150, 1}, Case{-20, 0}, Case{50, 0.5f}}) {
    c.vignetting = k.amount;
    EXPECT_FLOAT_EQ(c.vignettingStrength(), k.strength);
    EXPECT_EQ(c.distortionStrength(), 0);
    EXPECT_EQ(c.isActive(), k.strength > 0);
  }
}

TEST(Masks, ShapesClampingAndEmptiness) {
  BrushStroke s;
  // Points are rounded to five decimals and held inside the photo before they are stored.
  EXPECT_TRUE(s.appendPoint({0.123456f, 1.7f}));
  EXPECT_EQ(s.points[0], (MaskPoint{0.12346f, 1}));
  EXPECT_FALSE(s.appendPoint({0.13346f, 1}));  // 0.01 away, spacing 0.0125
  EXPECT_TRUE(s.appendPoint({0.14346f, 1}));   // 0.02 away
  BrushStroke thousand;
  // Thinning keeps every second point, 0 to 998, which is 500, and then adds the last one so the
  // stroke still ends where it was drawn.
  for (int i = 0; i < 1000; ++i) thousand.points.push_back({i / 1000.0f, 0.5f});
  BrushStroke kept = thousand.clamped();
  EXPECT_EQ(kept.points.size(), 501u);
  EXPECT_EQ(kept.points.back(), thousand.points.back());
  // Coordinates are stored as a flat list of pairs; the fifth number has no partner and is
  // dropped.
  BrushStroke odd = decoded<BrushStroke>(R"({"points":[0.1,0.2,0.3,0.4,0.5]})");
  EXPECT_EQ(odd.points.size(), 2u);

  // An unknown type decodes to an empty brush and does not throw. Type names are matched by case.
  EXPECT_EQ(decoded<LocalShape>(R"({"type":"ellipse"})"), LocalShape::empty());
  EXPECT_EQ(decoded<LocalShape>(R"({"type":"LinearGradient"})"), LocalShape::empty());
  EXPECT_EQ(written(LocalShape(AIShape{AIMaskKind::people, "k"})), R"({"blob":"k","kind":"people","type":"ai"})");
  EXPECT_EQ(written(LocalShape::empty()), R"({"strokes":[],"type":"brush"})");
  RadialGradient r;
  r.angle = 725;
  r.radiusX = 0;
  // The angle is left as given, beyond a full turn, but a zero radius is raised to a small
  // positive one.
  auto cr = *LocalShape(r).clamped().as<RadialGradient>();
  EXPECT_EQ(cr.angle, 725);
  EXPECT_EQ(cr.radiusX, 0.0005f);
  // A stroke without flow paints nothing, so its points do not make the shape non-empty. An AI
  // shape counts as non-empty by its key alone.
  BrushStroke flowless;
  flowless.points = {{0.5f, 0.5f}};
  flowless.flow = 0;
  EXPECT_TRUE(LocalShape(BrushShape{{flowless}}).isEmpty());
  EXPECT_FALSE(LocalShape(AIShape{AIMaskKind::sky, "no-bitmap-yet"}).isEmpty());
  // The background kind shares the subject's key, so the two use one stored bitmap.
  EXPECT_EQ(blobKey("img42", AIMaskKind::background), "img42-subject-v1");

  struct Case { const char* name; LocalShape base; MaskComponent component; bool empty; };
  const Case cases[] = {
      {"empty plus radial", LocalShape::empty(), {"", MaskOp::add, RadialGradient{}, false}, false},
      {"radial intersect empty", RadialGradient{}, {"", MaskOp::intersect, LocalShape::empty(), false}, true},
      {"radial minus anything", RadialGradient{}, {"", MaskOp::subtract, RadialGradient{}, false}, false},
      {"empty plus inverted empty", LocalShape::empty(), {"", MaskOp::add, LocalShape::empty(), true}, false},
  };
  // Emptiness follows from the operations, not from computed coverage: a radial minus an identical
  // radial still counts as non-empty, and an inverted empty shape covers everything.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalAdjustment a;
    a.shape = c.base;
    a.components = {c.component};
    EXPECT_EQ(a.maskIsEmpty(), c.empty);
  }
  EXPECT_FLOAT_EQ(combine(MaskOp::subtract, 0.8f, 0.5f), 0.4f);
  LocalAdjustment two;
  two.components = {{"", MaskOp::add, {}, false}, {"", MaskOp::add, {}, false}};
  // The list holds the shape's coverage first, then one value per component. Missing values leave
  // the result alone; two adds of 0.5 give 1 - 0.5 * 0.5 = 0.75.
  EXPECT_FLOAT_EQ(two.combineCoverage({0.5f}), 0.5f);
  two.components.pop_back();
  EXPECT_FLOAT_EQ(two.combineCoverage({0.5f, 0.5f}), 0.75f);
}

// A range layer (an inverted empty brush) selects what its range selects;
// its components then widen or narrow that, as the mask panel tells. A
// shape layer combines its components with its shape, then inverts.
TEST(Masks, SelectionOfRangeAndShapeLayers) {
  LocalAdjustment range;
  range.invert = true;  // stored form of a range layer: an inverted brush without strokes
  range.range = RangeMask{std::nullopt, ColorRange{40, 180, 0}};
  LocalAdjustment shape;
  shape.shape = RadialGradient{};
  shape.invert = true;
  struct Case {
    const char* name;
    const LocalAdjustment& layer;
    std::optional<MaskOp> op;
    bool rangeInverted;
    float inside, outside;  // selected where the component covers 1 and 0, the range weighing 0.6
  };
  // For the inverted shape with add: 0.5 add 1 is 1, inverted 0; 0.5 add 0 is 0.5, inverted 0.5,
  // times the range's 0.6 gives 0.3. An inverted range weighs 1 - 0.6 = 0.4.
  const Case cases[] = {
      {"range alone", range, std::nullopt, false, 0.6f, 0.6f},
      {"range, add", range, MaskOp::add, false, 1, 0.6f},
      {"range, subtract", range, MaskOp::subtract, false, 0, 0.6f},
      {"range, intersect", range, MaskOp::intersect, false, 0.6f, 0},
      {"inverted range, add", range, MaskOp::add, true, 1, 0.4f},
      {"inverted range, subtract", range, MaskOp::subtract, true, 0, 0.4f},
      {"inverted range, intersect", range, MaskOp::intersect, true, 0.4f, 0},
      // The shape covers 0.5 here; its components combine before the invert.
      {"inverted shape, add", shape, MaskOp::add, false, 0, 0.3f},
      {"inverted shape, intersect", shape, MaskOp::intersect, false, 0.3f, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalAdjustment a = c.layer;
    if (a.range) a.range->invert = c.rangeInverted;
    if (c.op) a.components = {{newUUIDString(), *c.op, RadialGradient{}, false}};
    const float base = a.isRangeOnly() ? 0 : 0.5f;  // an empty brush covers nothing
    // The row without a component still passes a second coverage value, which must be ignored.
    EXPECT_NEAR(a.selection({base, 1}, 0.6f), c.inside, 1e-6f);
    EXPECT_NEAR(a.selection({base, 0}, 0.6f), c.outside, 1e-6f);
  }
  LocalAdjustment withComponent = range;
  withComponent.components = {{newUUIDString(), MaskOp::add, RadialGradient{}, false}};
  LocalAdjustment plainBrush = withComponent;
  plainBrush.invert = false;
  EXPECT_NE(withComponent.maskFingerprint(), plainBrush.maskFingerprint()) << "their masks differ in kind";
}

TEST(Masks, LayerClampingInertnessAndFingerprint) {
  LocalAdjustment a = decoded<LocalAdjustment>(R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301"})");
  EXPECT_TRUE(a.isInert());
  EXPECT_EQ(written(a), R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301"})");
  a.settings.exposure = 1;
  // An empty shape changes no pixel whatever the settings are; inverted it covers the whole photo,
  // so the layer starts to count.
  EXPECT_TRUE(a.isInert());  // empty shape
  a.invert = true;
  EXPECT_FALSE(a.isInert());
  a.shape = AIShape{};
  a.invert = false;
  EXPECT_TRUE(a.isInert());

  LocalAdjustment b;
  b.opacity = kNaN;
  b.settings.exposure = 7;
  b.settings.contrast = -250;
  b.range = RangeMask{LuminanceRange{0.8f, 0.2f, 0.1f}, ColorRange{-30, 200, 0.5f}};
  for (int i = 0; i < 10; ++i) b.components.push_back({newUUIDString(), MaskOp::add, {}, false});
  // Clamping mends each field by its own rule: NaN opacity becomes 100, numbers go to their
  // nearest limit, hue wraps so that -30 is 330 and 720 is 0, and components beyond eight are
  // dropped.
  LocalAdjustment c = b.clamped();
  EXPECT_EQ(c.opacity, 100);
  EXPECT_EQ(c.settings.exposure, 5);
  EXPECT_EQ(c.settings.contrast, -100);
  EXPECT_EQ(c.range->luminance->max, 0.8f);
  EXPECT_EQ(c.range->color->hue, 330);
  EXPECT_EQ(c.range->color->tolerance, 180);
  EXPECT_EQ(c.components.size(), 8u);
  b.range->color->hue = 720;
  EXPECT_EQ(b.clamped().range->color->hue, 0);

  LocalAdjustment d = a;
  // Settings and name do not alter the mask, so they stay out of its fingerprint and a slider
  // change can keep the cached mask.
  d.settings.clarity = 50;
  d.name = "other";
  EXPECT_EQ(d.maskFingerprint(), a.maskFingerprint());
  d.components.push_back({newUUIDString(), MaskOp::add, {}, false});
  EXPECT_NE(d.maskFingerprint(), a.maskFingerprint());
  // Pins the exact bytes hashed for a default layer: the shape's JSON, then 0xFF.
  EXPECT_EQ(LocalAdjustment{}.maskFingerprint(),
            fnv1a64("\xff", fnv1a64(R"({"strokes":[],"type":"brush"})")));

  EXPECT_FALSE(RangeMask::pickHue(0.5f, 0.5f, 0.5f));
  // These are the OKLCh hues of the linear primaries.
  EXPECT_NEAR(*RangeMask::pickHue(1, 0, 0), 29.2f, 0.1f);
  EXPECT_NEAR(*RangeMask::pickHue(0, 1, 0), 142.5f, 0.1f);
  EXPECT_NEAR(*RangeMask::pickHue(0, 0, 1), 264.1f, 0.1f);
  EXPECT_FLOAT_EQ(RangeMask::pickLuma(1, 1, 1), 1);
  // Luma is measured on the sRGB-encoded value, where linear 0.18 is about 0.461, and is held to 1
  // for brighter input.
  EXPECT_NEAR(RangeMask::pickLuma(0.18f, 0.18f, 0.18f), 0.4614f, 1e-4);
  EXPECT_FLOAT_EQ(RangeMask::pickLuma(2, 2, 2), 1);
}

TEST(RecipeOperations, SpotsAndMasks) {
  EditRecipe r;
  HealSpot big{newUUIDString(), SpotMode::heal, {1.2f, -0.3f}, {kNaN, 0.5f}, 1, 2, 150, true};
  // Even indices are enabled, 32 of these 63; the spot added next makes the 33 active ones
  // expected below.
  for (int i = 0; i < 63; ++i) EXPECT_TRUE(r.addSpot({newUUIDString(), SpotMode::heal, {}, {}, 0.02f, 0.4f, 100, i % 2 == 0}));
  EXPECT_TRUE(r.addSpot(big));
  EXPECT_FALSE(r.addSpot(big));
  EXPECT_EQ(r.spots.size(), 64u);
  const HealSpot& stored = r.spots[63];
  EXPECT_EQ(stored.center, (MaskPoint{1, 0}));
  EXPECT_EQ(stored.source, (MaskPoint{0, 0.5f}));
  EXPECT_EQ(stored.radius, 0.25f);
  EXPECT_EQ(stored.opacity, 100);
  EXPECT_EQ(r.activeSpots().size(), 33u);  // disabled spots are not drawn
  EditRecipe before = r;
  EXPECT_FALSE(r.removeSpot("missing"));
  // Failed calls with an unknown id must leave the recipe equal to the copy taken before.
  EXPECT_FALSE(r.updateSpot(HealSpot{}));
  EXPECT_EQ(r, before);
  EXPECT_TRUE(r.removeSpot(big.id));
  EXPECT_EQ(r.spots.size(), 63u);
  EXPECT_EQ(before.spots.size(), 64u);  // copies stay independent

  std::vector<HealSpot> seventy;
  for (int i = 0; i < 70; ++i) seventy.push_back({newUUIDString(), SpotMode::heal, {}, {}, 0.02f, 0.4f, 100, true});
  EditRecipe many;
  // Direct assignment bypasses the limit in addSpot, so activeSpots applies its own cap of 64.
  many.spots = seventy;
  EXPECT_EQ(many.activeSpots().size(), 64u);
  EXPECT_FALSE(many.addSpot(seventy[0]));

  EditRecipe m;
  LocalAdjustment sky{.id = newUUIDString(), .name = "Sky"};
  sky.components.push_back({newUUIDString(), MaskOp::add, {}, false});
  EXPECT_EQ(m.addMask(sky), 0);
  EXPECT_EQ(m.addMask({.id = newUUIDString()}), 1);
  EXPECT_EQ(m.addMask({.id = newUUIDString(), .shape = RadialGradient{}}), 2);
  // A copy goes directly after its source and gets new ids for itself and its components, so later
  // edits by id cannot reach the wrong layer.
  auto copyID = m.duplicateMask(sky.id);
  ASSERT_TRUE(copyID);
  EXPECT_EQ(m.masks[1].name, "Sky copy");
  EXPECT_NE(m.masks[1].components[0].id, sky.components[0].id);
  auto unnamed = m.duplicateMask(m.masks[2].id);
  EXPECT_EQ(m.masks[3].name, "Copy");
  EXPECT_EQ(m.masks[3].id, *unnamed);
  std::string first = m.masks[0].id;
  // A target past the end means the last place, while a source index that does not exist changes
  // nothing.
  m.moveMask(0, 99);
  EXPECT_EQ(m.masks[m.masks.size() - 1].id, first);
  EditRecipe unmoved = m;
  m.moveMask(50, 0);
  EXPECT_EQ(m, unmoved);
  // The layer already has one component, so seven more reach the limit of eight.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(m.addComponent({newUUIDString(), MaskOp::add, {}, false}, sky.id));
  EXPECT_FALSE(m.addComponent({newUUIDString(), MaskOp::add, {}, false}, sky.id));
  EXPECT_TRUE(m.removeComponent(sky.components[0].id, sky.id));
  EXPECT_FALSE(m.removeComponent("nope", sky.id));
  EXPECT_TRUE(m.masksAreInert());

  std::string radialID;
  // The moves above changed the order, so the radial layer is found by its shape and not by index.
  for (const auto& layer : m.masks) if (layer.shape.as<RadialGradient>()) radialID = layer.id;
  EditRecipe painted = m;
  EXPECT_FALSE(painted.appendBrushPoint(radialID, false, {}, {0.5f, 0.5f}));
  EXPECT_EQ(painted, m);
  BrushStroke brush;
  brush.radius = 0.05f;
  EXPECT_TRUE(painted.appendBrushPoint(sky.id, false, brush, {0.5f, 0.5f}));
  // The point is only 0.001 from the last one and is dropped as too close; with the flag set it
  // starts a second stroke, where that spacing does not apply.
  EXPECT_FALSE(painted.appendBrushPoint(sky.id, false, brush, {0.501f, 0.5f}));
  EXPECT_TRUE(painted.appendBrushPoint(sky.id, true, brush, {0.501f, 0.5f}));
  for (const auto& layer : painted.masks) {
    if (layer.id == sky.id) {
      EXPECT_EQ(layer.shape.as<BrushShape>()->strokes.size(), 2u);
    }
  }
}

}  // namespace
}  // namespace zelto
