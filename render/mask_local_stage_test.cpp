/*
 * Renders masks and local adjustments on the GPU and compares each pixel with plain C++ references
 * evaluated at the same pixel centres. Shape parameters come from StageMath in both paths, so the
 * image comparisons test how the kernels evaluate those parameters, while the last test checks
 * some of the mapping itself. The fixture owns one mask builder, which the local passes share.
 * Every GPU check follows the same order: encode, wait for completion, read back, and return
 * textures to the pool only after the wait.
 */
#include "render/local_stage.h"
#include "render/mask_stage.h"

#include "render/look_test_support.h"

#include <functional>

#include "platform/core/uuid.h"

namespace zelto {
namespace {
using namespace looktest;

// Plain C++ references of the mask kernels, from their formulas.
float linearRef(const MaskShapeGPU& g, float px, float py) {
  // Projects the pixel onto the line from start to end, so t is 0 at the start and 1 at the end.
  // Coincident ends would divide by zero, so they use t = 0, which gives full coverage everywhere
  // for feathers up to 1.
  const float ax = g.p[2] - g.p[0], ay = g.p[3] - g.p[1], l2 = ax * ax + ay * ay;
  const float t = l2 > 1e-6f ? ((px - g.p[0]) * ax + (py - g.p[1]) * ay) / l2 : 0;
  // The fade is centred on t = 0.5. With q[0] = 0.6, coverage is 1 up to t = 0.2, 0.5 at the
  // middle and 0 from t = 0.8. The small minimum width keeps smooth01 from dividing by zero at
  // feather 0.
  const float lo = 0.5f - 0.5f * g.q[0], hi = std::max(0.5f + 0.5f * g.q[0], lo + 0.00001f);
  return 1 - smooth01(lo, hi, t);
}
// Turns the offset by the cosine and sine in q[0] and q[1], then divides by the two radii, so the
// ellipse's rim lies at distance 1 whatever its angle. With q[2] = 0.4, coverage is full inside
// 0.6 and fades to 0 at the rim. The lower bounds cover zero radii and a hard edge.
float radialRef(const MaskShapeGPU& g, float px, float py) {
  const float dx = px - g.p[0], dy = py - g.p[1];
  const float ex = (dx * g.q[0] + dy * g.q[1]) / std::max(g.p[2], 0.001f);
  const float ey = (-dx * g.q[1] + dy * g.q[0]) / std::max(g.p[3], 0.001f);
  const float inner = 1 - g.q[2];
  const float m = 1 - smooth01(inner, std::max(1.0f, inner + 0.0001f), std::hypot(ex, ey));
  return g.q[3] > 0.5f ? 1 - m : m;
}

struct MaskFixture : testing::Test {
  // The callback below searches this map on each call, so a test can add a bitmap after the
  // builder exists. The transparent comparator lets find() take the string_view key without
  // building a string.
  std::map<std::string, MaskBitmap, std::less<>> bitmaps;
  MaskBuilder masks{engine().sharedDevice(), engine().library(), engine().pool(),
                    [this](std::string_view k) -> std::optional<MaskBitmap> {
                      auto it = bitmaps.find(k);
                      if (it == bitmaps.end()) return std::nullopt;
                      return it->second;
                    }};
  // Returns the mask as one float per pixel. The intermediate textures go back to the pool only
  // after finish() has waited, because until then the GPU may still be using them.
  Image render(const LocalAdjustment& a, int w, int h) {
    auto cb = engine().queue().makeCommandBuffer();
    std::vector<std::shared_ptr<Texture>> inFlight;
    auto m = masks.maskTexture(*cb, a, w, h, inFlight);
    EXPECT_TRUE(m);
    finish(cb);
    for (auto& t : inFlight) engine().pool().recycle(t);
    return download(m);
  }
};

// The exposure makes the layer do something, since a layer with neutral settings is dropped from
// the active list. Tests render many different shapes under this one id, so a mask cache keyed on
// the id alone would fail them.
LocalAdjustment adjustment(LocalShape s) {
  LocalAdjustment a;
  a.id = "A";
  a.shape = std::move(s);
  a.settings.exposure = 1;
  return a;
}

// R16F masks keep 11 bits; the smoothstep edges are evaluated in float on both sides.
constexpr float kMaskTolerance = 2e-3f;

TEST_F(MaskFixture, GradientsAndCombinesMatchTheReference) {
  // A size that is not square shows up any mix-up between normalised coordinates and pixels, above
  // all for the rotated ellipse.
  const int W = 64, H = 48;
  LinearGradient lin;
  lin.start = {0.2f, 0.1f}, lin.end = {0.7f, 0.9f}, lin.feather = 0.6f;
  RadialGradient rad;
  rad.center = {0.4f, 0.6f}, rad.radiusX = 0.3f, rad.radiusY = 0.15f, rad.angle = 30, rad.feather = 0.4f;
  RadialGradient radInv = rad;
  radInv.invert = true, radInv.feather = 0;
  LinearGradient same;
  same.start = same.end = {0.5f, 0.5f};
  struct Case {
    const char* name;
    LocalShape shape;
    std::vector<std::pair<MaskOp, bool>> comps;  // each combines `rad` in
  };
  const Case cases[] = {{"linear", lin, {}},
                        {"radial", rad, {}},
                        {"inverted hard radial", radInv, {}},
                        {"start equals end", same, {}},
                        {"add", lin, {{MaskOp::add, false}}},
                        {"subtract", lin, {{MaskOp::subtract, false}}},
                        {"subtract inverted is intersect", lin, {{MaskOp::subtract, true}}},
                        {"intersect", lin, {{MaskOp::intersect, false}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalAdjustment a = adjustment(c.shape);
    for (auto [op, inv] : c.comps) {
      MaskComponent m;
      m.op = op, m.shape = rad, m.invert = inv;
      a.components.push_back(m);
    }
    const Image got = render(a, W, H);
    // Holds one channel, so it is indexed directly; Image::at() assumes four floats per pixel.
    // maxError() works out the stride of each image by itself.
    Image want{W, H, std::vector<float>(W * H)};
    const MaskShapeGPU g = StageMath::maskShape(c.shape, W, H), gr = StageMath::maskShape(rad, W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Samples at pixel centres, hence the 0.5. Type 0 is the linear gradient, and the only
        // other shape in these cases is the ellipse.
        float m = g.type == 0 ? linearRef(g, x + 0.5f, y + 0.5f) : radialRef(g, x + 0.5f, y + 0.5f);
        for (auto [op, inv] : c.comps) {
          float b = radialRef(gr, x + 0.5f, y + 0.5f);
          if (inv) b = 1 - b;
          // Components fold in list order, each applied to the result so far, and a component's
          // own invert acts before its operator.
          m = combine(op, m, b);
        }
        want.px[y * W + x] = m;
      }
    EXPECT_LT(maxError(got, want, 1), kMaskTolerance);
  }
}

TEST_F(MaskFixture, BrushStrokes) {
  const int W = 40, H = 30;
  auto stroke = [](std::vector<MaskPoint> pts, float flow, bool erase) {
    BrushStroke s;
    s.points = std::move(pts), s.radius = 0.1f, s.feather = 0.5f, s.flow = flow, s.erase = erase;
    return s;
  };
  BrushShape disc{{stroke({{0.5f, 0.5f}}, 1, false)}};
  Image m = render(adjustment(disc), W, H);
  // Pixel (20, 15) has its centre at (20.5, 15.5), about 0.7 pixels from the dab's centre at (20,
  // 15), so it lies well inside the feather.
  EXPECT_NEAR(m.px[15 * W + 20], 1, 1e-3);  // centre of the disc
  EXPECT_EQ(m.px[0], 0);
  // The path doubles back over itself. If coverage built up within a stroke, two passes at flow
  // 0.5 would reach 0.75 instead of staying at 0.5.
  BrushShape half{{stroke({{0.3f, 0.5f}, {0.5f, 0.5f}, {0.4f, 0.5f}, {0.45f, 0.52f}}, 0.5f, false)}};
  m = render(adjustment(half), W, H);
  EXPECT_NEAR(*std::max_element(m.px.begin(), m.px.end()), 0.5f, 1e-3);  // overlaps stay at flow
  // Strokes apply in order: the erasing one comes second and takes away what the first painted.
  BrushShape erased{{stroke({{0.5f, 0.5f}}, 1, false), stroke({{0.5f, 0.5f}}, 1, true)}};
  m = render(adjustment(erased), W, H);
  EXPECT_NEAR(m.px[15 * W + 20], 0, 1e-3);
  // Erasing an empty mask, a stroke without points and a stroke with zero flow must each leave
  // exactly 0, with no negative coverage or stray dab.
  BrushShape onlyErase{{stroke({{0.5f, 0.5f}}, 1, true), stroke({}, 1, false), stroke({{0.1f, 0.1f}}, 0, false)}};
  m = render(adjustment(onlyErase), W, H);
  EXPECT_EQ(*std::max_element(m.px.begin(), m.px.end()), 0);
  // Beyond the point cap the stroke is decimated, not read past its block.
  std::vector<MaskPoint> many;
  for (int i = 0; i < 900; ++i) many.push_back({0.1f + 0.8f * i / 899.0f, 0.5f});
  m = render(adjustment(BrushShape{{stroke(many, 1, false)}}), W, H);
  // Columns 4 and 35 have their centres at 0.1125 and 0.8875 of the width, close to the two ends
  // of the path from 0.1 to 0.9. Dropping the points past the cap instead of thinning them would
  // lose the right end.
  EXPECT_NEAR(m.px[15 * W + 4], 1, 1e-3);
  EXPECT_NEAR(m.px[15 * W + 35], 1, 1e-3);
}

TEST_F(MaskFixture, AIBitmapsMissingThenArriving) {
  AIShape ai;
  ai.blob = "subject-1", ai.expand = 1;
  LocalAdjustment a = adjustment(ai);
  const std::vector<LocalAdjustment> list{a};
  // A blob the callback cannot supply gives a nonzero salt, which returns to 0 once the bitmap is
  // there, so the two states can be told apart.
  const std::uint64_t missingSalt = StageMath::pendingBitmapSalt(list, masks);
  EXPECT_EQ(missingSalt, 0x9e3779b97f4a7c15ULL);
  Image m = render(a, 16, 8);
  EXPECT_EQ(*std::max_element(m.px.begin(), m.px.end()), 0);
  EXPECT_EQ(masks.executed(), 0);  // not cached: retried next frame
  // A 4 x 4 bitmap needs 16 bytes; with 15 it is refused rather than read past its end.
  bitmaps["bad"] = {4, 4, std::vector<std::uint8_t>(15)};
  EXPECT_FALSE(masks.bitmapTexture("bad"));  // wrong byte count
  MaskBitmap b{16, 8, std::vector<std::uint8_t>(128)};
  // The left half of each row is 77 / 255 = 0.302 and the right half 20 / 255 = 0.078. The checks
  // below read columns 2 and 13 of the first row, one in each half.
  for (int i = 0; i < 128; ++i) b.pixels[i] = static_cast<std::uint8_t>(i % 16 < 8 ? 77 : 20);  // 0.30 and 0.08
  bitmaps["subject-1"] = b;
  EXPECT_EQ(StageMath::pendingBitmapSalt(list, masks), 0u);
  m = render(a, 16, 8);
  EXPECT_NEAR(m.px[2], 1, 2e-3);   // expand +1 maps 0.3 and above to 1
  EXPECT_LT(m.px[13], 0.5f);
  // The first successful render is the only one counted as executed. Repeating it with nothing
  // changed must come from the cache, so the order of these calls matters.
  EXPECT_EQ(masks.executed(), 1);
  render(a, 16, 8);
  EXPECT_EQ(masks.reused(), 1);
}

TEST(MaskStage, MaskSizes) {
  // The long side is capped at 4096 and the other follows in proportion: 4000 * 4096 / 6000 =
  // 2730.67, rounded to 2731. A side of one pixel stays at 1, and a size already within the cap is
  // unchanged.
  EXPECT_EQ(StageMath::maskSize(6000, 4000), std::make_pair(4096, 2731));
  EXPECT_EQ(StageMath::maskSize(5000, 1), std::make_pair(4096, 1));
  EXPECT_EQ(StageMath::maskSize(4096, 3000), std::make_pair(4096, 3000));
}

// ---- Local adjustments against a plain C++ reference of `stage_local`.
float rangeWeight(V3 r, const StageMath::LocalMaskGPU& p) {
  // Starts from full weight, so a layer without a range is not narrowed. The range's own invert is
  // not applied here but left to the layer's selection().
  float w = 1;
  if (p.lum[3] > 0.5f) {
    // Luminance is compared on the sRGB-encoded scale, where values above 1 count as 1. With
    // bounds 0.2 and 0.6 and lum[2] = 0.2, s is 0.1: the weight rises from 0.1 to 0.2, holds at 1,
    // and falls to 0 at 0.7.
    const float L = srgbEncode(std::max(luma(r), 0.0f)), s = std::max(0.5f * p.lum[2], 0.0001f);
    w *= smooth01(p.lum[0] - s, p.lum[0], L) * (1 - smooth01(p.lum[1], p.lum[1] + s, L));
  }
  if (p.col[3] > 0.5f && w > 0) {
    const V3 lab = linToOklab({std::max(r[0], 0.0f), std::max(r[1], 0.0f), std::max(r[2], 0.0f)});
    // Near-grey pixels have no dependable hue, so the weight fades in with chroma, from 0 at grey
    // to full at 0.03.
    const float g = smooth01(0, 0.03f, std::hypot(lab[1], lab[2]));
    float dh = std::abs(hueDeg(lab) - p.col[0]);
    // Takes the short way round the hue circle: 350 against 10 degrees gives 340, then 20.
    dh = std::min(dh, 360 - dh);
    const float inner = p.col[1] * (1 - p.col[2]), outer = std::max(p.col[1], inner + 0.01f);
    w *= (1 - smooth01(inner, outer, dh)) * g;
  }
  return w;
}

// The selection of layer i at (x, y) over reference colour r, before opacity.
using Selection = std::function<float(std::size_t i, int x, int y, V3 r)>;

// Applies the layers in order, each to the result so far, and mixes by its coverage. The selection
// sees the untouched input colour r instead, so an earlier layer cannot change what a later range
// picks. Alpha keeps its input value because only three channels are written back.
Image localReference(const Image& in, const std::vector<LocalAdjustment>& active, const Selection& selection) {
  Image out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      const float* p = in.at(x, y);
      const V3 r{p[0], p[1], p[2]};
      V3 c = r;
      for (std::size_t i = 0; i < active.size(); ++i) {
        const auto q = StageMath::localMask(active[i]);
        const float m = selection(i, x, y, r) * q.wb[3];
        if (m <= 0) continue;
        // The flags travel as a float and are rounded back to bits: 4 for the channel gains, 1 for
        // tone, 2 for saturation and vibrance. Gains come first, then tone, then saturation; these
        // steps do not commute, so another order would give other colours.
        const int f = static_cast<int>(q.toneB[3] + 0.5f);
        V3 a = c;
        if (f & 4)
          for (int k = 0; k < 3; ++k) a[k] = std::min(a[k] * q.wb[k], 60000.0f);
        if (f & 1) a = applyTone(a, q.toneA[0], q.toneA[1], q.toneA[2], q.toneA[3], q.toneB[0]);
        if (f & 2) a = applySatVib(a, q.toneB[1], q.toneB[2]);
        a = stageOut(a);
        for (int k = 0; k < 3; ++k) c[k] += (a[k] - c[k]) * m;
      }
      const V3 o = stageOut(c);
      std::copy(o.begin(), o.end(), out.at(x, y));
    }
  return out;
}

TEST_F(MaskFixture, LocalAdjustmentsMatchTheReferenceInOneOrTwoDispatches) {
  LocalPass pass(engine().sharedDevice(), engine().library(), engine().pool(), masks);
  // Values up to 1.2 also exercise the tone curve and the range clamp above white.
  const Image in = seededImage(64, 48, 41, 0.0f, 1.2f);
  EditRecipe r;
  std::vector<LocalAdjustment> list;
  // Strengths vary from layer to layer, and some reach zero, such as contrast at i = 3 and
  // temperature at i = 4. Layers 3 to 7 add an inverted shape, a luminance range, a hue range, an
  // inverted hue range, and a shape and range both inverted.
  for (int i = 0; i < 9; ++i) {
    LinearGradient g;
    g.start = {0.1f * i, 0.0f}, g.end = {1.0f - 0.05f * i, 1.0f}, g.feather = 0.5f;
    LocalAdjustment a = adjustment(g);
    a.id = std::to_string(i);
    a.settings.exposure = i % 2 ? 0.5f : -0.3f;
    a.settings.temperature = 20.0f * i - 80;
    a.settings.contrast = 30 - 10.0f * i;
    a.settings.saturation = 15.0f * (i % 3);
    a.opacity = 50 + 5.0f * i;
    a.invert = i == 3;
    if (i == 4) a.range = RangeMask{LuminanceRange{0.2f, 0.6f, 0.2f}, std::nullopt};
    if (i == 5) a.range = RangeMask{std::nullopt, ColorRange{40, 50, 0.5f}};
    if (i == 6) a.range = RangeMask{std::nullopt, ColorRange{200, 60, 0.5f}, true};  // all but that hue
    if (i == 7) a.range = RangeMask{LuminanceRange{0.3f, 0.7f, 0.2f}, std::nullopt, true}, a.invert = true;
    list.push_back(a);
  }
  // Tests both sides of the batch limit: eight layers fit in one dispatch, and the ninth needs a
  // second that must carry on from the first one's result.
  for (std::size_t n : {8u, 9u}) {
    SCOPED_TRACE(n);
    r.masks = SharedList<LocalAdjustment>(std::vector<LocalAdjustment>(list.begin(), list.begin() + n));
    const auto active = StageMath::activeLocalAdjustments(r);
    // A layer dropped as inactive would change the dispatch count and shift the indices that pair
    // layers with their mask images.
    ASSERT_EQ(active.size(), n);
    auto src = upload(in);
    auto dst = stageTexture(in.w, in.h);
    auto cb = engine().queue().makeCommandBuffer();
    auto recycle = pass.encode(*cb, src, dst, active, 1);
    ASSERT_TRUE(recycle.has_value());
    finish(cb);
    EXPECT_EQ(pass.lastDispatchCount(), n == 8 ? 1 : 2);
    std::vector<Image> maskImages;
    for (const auto& a : active) maskImages.push_back(render(a, in.w, in.h));
    // Half output, compounded over up to nine chained adjustments.
    // Each layer's combined mask as its one coverage: its components are in it.
    const Selection selection = [&](std::size_t i, int x, int y, V3 c) {
      return active[i].selection({maskImages[i].px[y * in.w + x]}, rangeWeight(c, StageMath::localMask(active[i])));
    };
    EXPECT_LT(maxError(download(dst), localReference(in, active, selection)), 4e-3f);
    for (auto& t : *recycle) engine().pool().recycle(t);
  }
}

// A colour- or luminance-range layer is stored as an inverted empty brush;
// a component added to it combines with what its range selects (Add adds
// the ellipse, Subtract and Intersect narrow the range), in the render and
// in the overlay's weight alike. A shape layer's invert still comes after
// its components.
TEST_F(MaskFixture, ComponentsCombineWithWhatTheLayerSelects) {
  LocalPass pass(engine().sharedDevice(), engine().library(), engine().pool(), masks);
  const int W = 64, H = 48;
  const Image in = seededImage(W, H, 7, 0.0f, 1.0f);
  RadialGradient ellipse;
  ellipse.center = {0.5f, 0.5f}, ellipse.radiusX = 0.25f, ellipse.radiusY = 0.18f, ellipse.feather = 0.5f;
  const MaskShapeGPU e = StageMath::maskShape(ellipse, W, H);
  LinearGradient ramp;
  ramp.start = {0.1f, 0.0f}, ramp.end = {0.9f, 1.0f}, ramp.feather = 0.6f;
  const MaskShapeGPU g = StageMath::maskShape(ramp, W, H);
  struct Case {
    const char* name;
    std::optional<RangeMask> range;  // none: a shape layer, the ramp inverted
    std::vector<MaskOp> ops;         // components, each the ellipse
  };
  const RangeMask colour{std::nullopt, ColorRange{40, 120, 0.5f}};
  const RangeMask tones{LuminanceRange{0.3f, 0.8f, 0.2f}, std::nullopt};
  std::vector<Case> cases;
  // Crosses both range kinds with plain and inverted ranges and every operator, so the range's
  // invert is tested together with each way of combining.
  for (const auto& [kind, r] : {std::pair{"colour", colour}, std::pair{"luminance", tones}})
    for (bool inverted : {false, true})
      for (MaskOp op : allMaskOps) {
        RangeMask m = r;
        m.invert = inverted;
        cases.push_back({"", m, {op}});
        cases.back().name = kind;
      }
  // Order counts here: the ellipse is first cut out and then added back, so its centre ends up
  // selected, while the reverse order would leave it out.
  cases.push_back({"colour, subtract then add", colour, {MaskOp::subtract, MaskOp::add}});
  cases.push_back({"colour alone", colour, {}});
  cases.push_back({"inverted ramp, add", std::nullopt, {MaskOp::add}});
  cases.push_back({"inverted ramp, intersect", std::nullopt, {MaskOp::intersect}});
  for (const Case& c : cases) {
    LocalAdjustment a = adjustment(c.range ? LocalShape::empty() : LocalShape(ramp));
    // For the range cases this turns the empty shape into full coverage, which the range then
    // narrows. For the ramp it is a real inversion, applied after the components.
    a.invert = true;
    a.range = c.range;
    a.settings.saturation = 40;
    for (MaskOp op : c.ops) a.components.push_back({newUUIDString(), op, ellipse, false});
    SCOPED_TRACE(std::string(c.name) + (c.range && c.range->invert ? ", range inverted" : "") +
                 (c.ops.size() == 1 ? std::string(", ") + toString(c.ops[0]) : ""));
    const Selection selection = [&](std::size_t, int x, int y, V3 r) {
      // The first entry is the layer's own shape, 0 for the empty one, followed by one entry per
      // component. The test above passes a single premixed mask instead; keeping them apart here
      // lets selection() decide where the range comes in.
      std::vector<float> coverages{c.range ? 0 : linearRef(g, x + 0.5f, y + 0.5f)};
      for (std::size_t k = 0; k < a.components.size(); ++k) coverages.push_back(radialRef(e, x + 0.5f, y + 0.5f));
      return a.selection(coverages, rangeWeight(r, StageMath::localMask(a)));
    };
    auto src = upload(in);
    auto dst = stageTexture(W, H);
    auto cb = engine().queue().makeCommandBuffer();
    auto recycle = pass.encode(*cb, src, dst, {a.clamped()}, 1);
    ASSERT_TRUE(recycle.has_value());
    std::vector<std::shared_ptr<Texture>> inFlight;
    // Recorded in the same command buffer and from the same source as the render, so both checks
    // judge one selection. The returned weight is not among the inFlight textures and is recycled
    // on its own.
    auto weight = pass.encodeMaskWeight(*cb, a.clamped(), src, inFlight);
    ASSERT_TRUE(weight);
    finish(cb);
    EXPECT_LT(maxError(download(dst), localReference(in, {a}, selection)), 4e-3f) << "the render";
    Image want{W, H, std::vector<float>(W * H)};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const float* p = in.at(x, y);
        want.px[y * W + x] = selection(0, x, y, {p[0], p[1], p[2]});
      }
    EXPECT_LT(maxError(download(weight), want, 1), kMaskTolerance) << "the overlay";
    for (auto& t : *recycle) engine().pool().recycle(t);
    for (auto& t : inFlight) engine().pool().recycle(t);
    engine().pool().recycle(weight);
  }
}

TEST(LocalStage, ParameterMapping) {
  LocalSettings s;
  s.temperature = 100;
  const auto wb = StageMath::localWhiteBalance(s);
  // Temperature 100 moves red up and blue down by 0.4 stops, and dividing by the luma of the gains
  // keeps a grey's luminance. Here m is about 1.050, so the gains come to about 1.256, 0.952 and
  // 0.722.
  const float m = 0.2126f * std::exp2(0.4f) + 0.7152f + 0.0722f * std::exp2(-0.4f);
  EXPECT_FLOAT_EQ(wb[0], std::exp2(0.4f) / m);
  EXPECT_FLOAT_EQ(wb[1], 1 / m);
  EXPECT_FLOAT_EQ(wb[2], std::exp2(-0.4f) / m);

  EditRecipe r;
  LocalAdjustment a = adjustment(LocalShape::empty());
  a.id = "X";
  std::vector<LocalAdjustment> v{a};  // empty mask, not inverted: not rendered
  a.invert = true;
  v.push_back(a);  // inverted empty mask: everywhere
  a.opacity = 0;
  v.push_back(a);
  a.opacity = 100, a.settings = {};
  v.push_back(a);  // neutral settings
  r.masks = SharedList<LocalAdjustment>(v);
  const auto active = StageMath::activeLocalAdjustments(r);
  // Of the four layers only the inverted empty mask with exposure survives. The assertion must
  // stop the test on any other count, since active[0] is read next.
  ASSERT_EQ(active.size(), 1u);
  EXPECT_TRUE(active[0].invert);
  const auto g = StageMath::localMask(active[0]);
  // Exposure alone sets just the gain bit, and +1 stop with no temperature gives a gain of exactly
  // 2.
  EXPECT_EQ(g.toneB[3], 4);
  EXPECT_EQ(g.lc[3], 1);
  EXPECT_FLOAT_EQ(g.wb[0], 2);
  a.range = RangeMask{std::nullopt, ColorRange{}, true};
  // Bit 1 marks inverted shapes and bit 2 an inverted range, so both together give 3 and the range
  // alone gives 2.
  EXPECT_EQ(StageMath::localMask(a).lc[3], 3) << "shapes and range inverted";
  a.invert = false;
  EXPECT_EQ(StageMath::localMask(a).lc[3], 2);
}

}  // namespace
}  // namespace zelto
