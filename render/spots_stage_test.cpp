/*
 * Checks the GPU spot kernel against a CPU rendering of the same spots. Both sides take their
 * records from StageMath::spot, so the image comparisons cover the kernel and its encoding, and
 * the clamping of the records is asserted separately. runGpu uploads, encodes, waits and
 * downloads, while reference computes the same image pixel by pixel.
 */
#include "render/spots_stage.h"

#include "render/look_test_support.h"

namespace zelto {
namespace {
using namespace looktest;

// Plain C++ reference of `stage_spots`.
Image reference(const Image& in, const std::vector<HealSpot>& spots) {
  Image out = in;
  const float W = static_cast<float>(in.w), H = static_cast<float>(in.h);
  auto sample = [&](float px, float py) { return bilinear(in, 4, px / W, py / H); };
  // Averages eight samples 45 degrees apart (0.785398 radians) at 1.25 radii, just outside the
  // patch, to get the colour around a target or a source.
  auto ring = [&](float mx, float my, float r) {
    V3 s{0, 0, 0};
    for (int k = 0; k < 8; ++k) {
      const float a = k * 0.785398f;
      auto v = sample(mx + 1.25f * r * std::cos(a), my + 1.25f * r * std::sin(a));
      for (int c = 0; c < 3; ++c) s[c] += v[c] / 8;
    }
    return s;
  };
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      const float qx = x + 0.5f, qy = y + 0.5f;
      const float* p = in.at(x, y);
      V3 c{p[0], p[1], p[2]};
      // Spots blend into c in list order, but patches are sampled from the untouched input. A
      // later spot can cover an earlier one, yet never copies its result.
      for (std::size_t i = 0; i < std::min(spots.size(), kMaxSpots); ++i) {
        const auto g = StageMath::spot(spots[i], in.w, in.h);
        const float rx = qx - g.pos[0], ry = qy - g.pos[1], d = std::hypot(rx, ry) / g.shape[0];
        if (d >= 1) continue;
        const float inner = 1 - g.shape[1];
        // Feather 0.4 puts the falloff between 0.6 and 1 radii. With feather 0 the inner edge is
        // 1, and the outer one moves to 1.0001 so that the two never coincide.
        const float w = (1 - smooth01(inner, std::max(1.0f, inner + 0.0001f), d)) * g.shape[2];
        if (w <= 0) continue;
        auto patch = sample(g.pos[2] + rx, g.pos[3] + ry);
        if (g.shape[3] < 0.5f) {
          const V3 a = ring(g.pos[0], g.pos[1], g.shape[0]), b = ring(g.pos[2], g.pos[3], g.shape[0]);
          // Healing shifts the patch by the difference of the surroundings: 0.5 with a target ring
          // of 0.4 and a source ring of 0.6 becomes 0.3. A dark patch could go negative, hence the
          // floor.
          for (int k = 0; k < 3; ++k) patch[k] = std::max(patch[k] + a[k] - b[k], 0.0f);
        }
        for (int k = 0; k < 3; ++k) c[k] += (patch[k] - c[k]) * w;
      }
      const V3 o = stageOut(c);
      std::copy(o.begin(), o.end(), out.at(x, y));
    }
  return out;
}

Image runGpu(const Image& in, const std::vector<HealSpot>& spots) {
  auto src = upload(in);
  auto dst = stageTexture(in.w, in.h);
  auto cb = engine().queue().makeCommandBuffer();
  encodeSpots(*cb, kernel("stage_spots"), src, dst, spots);
  finish(cb);
  return download(dst);
}

HealSpot spot(SpotMode mode, float cx, float cy, float sx, float sy, float r, float feather, float opacity) {
  HealSpot s;
  s.mode = mode, s.center = {cx, cy}, s.source = {sx, sy}, s.radius = r, s.feather = feather, s.opacity = opacity;
  return s;
}

// Half output; bilinear weights of the GPU sampler on a smooth image.
constexpr float kTolerance = 3e-3f;

TEST(SpotsStage, PatchesMatchTheReference) {
  struct Case {
    const char* name;
    std::vector<HealSpot> spots;
  };
  const Case cases[] = {
      {"hard clone", {spot(SpotMode::clone, 0.3f, 0.4f, 0.6f, 0.5f, 0.1f, 0, 100)}},
      {"soft heal", {spot(SpotMode::heal, 0.5f, 0.5f, 0.2f, 0.3f, 0.12f, 1, 100)}},
      {"source off the edge", {spot(SpotMode::clone, 0.1f, 0.5f, 0.98f, 0.02f, 0.15f, 0.4f, 70)}},
      {"overlapping, tiny and over-opaque",
       {spot(SpotMode::heal, 0.4f, 0.4f, 0.7f, 0.7f, 0.1f, 0.5f, 150), spot(SpotMode::clone, 0.45f, 0.4f, 0.1f, 0.8f, 0.1f, 0.2f, 60),
        spot(SpotMode::clone, 0.8f, 0.2f, 0.2f, 0.2f, 0.0001f, 0, 100)}},
  };
  const Image in = smoothImage(64, 48, 31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(maxError(runGpu(in, c.spots), reference(in, c.spots)), kTolerance);
  }
  // Deliberately wrong: the GPU gets a wider radius than the reference.
  auto s = cases[0].spots;
  auto wider = s;
  // On the 64 pixel side this is 7.68 pixels against 6.4, so the pixels in between are patched on
  // the GPU only.
  wider[0].radius = 0.12f;
  EXPECT_GT(maxError(runGpu(in, wider), reference(in, s)), kTolerance);
}

TEST(SpotsStage, MoreThanTheCapIsIgnoredNotRead) {
  std::vector<HealSpot> many(80, spot(SpotMode::clone, 0.5f, 0.5f, 0.2f, 0.2f, 0.05f, 0, 100));
  many[70] = spot(SpotMode::clone, 0.9f, 0.9f, 0.1f, 0.1f, 0.05f, 0, 100);  // beyond 64: never applied
  const Image in = smoothImage(32, 24, 3);
  EXPECT_LT(maxError(runGpu(in, many), reference(in, many)), kTolerance);
  const Image out = runGpu(in, many);
  // Spot 70 would be centred at (28.8, 21.6) with radius 1.6. This pixel's centre, (29.5, 22.5),
  // lies about 1.14 away, so it would change if the cap failed.
  EXPECT_EQ(out.at(29, 22)[0], in.at(29, 22)[0]);
  const auto g = StageMath::spot(spot(SpotMode::heal, 0.5f, 0.5f, 0.5f, 0.5f, 0.00001f, NAN, 150), 100, 50);
  EXPECT_EQ(g.shape[0], 1);
  EXPECT_EQ(g.shape[1], 0);
  EXPECT_EQ(g.shape[2], 1);
}

}  // namespace
}  // namespace zelto
