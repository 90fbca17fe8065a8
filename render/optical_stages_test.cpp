/*
 * Tests the highlight recovery kernel and the caches of `OpticalStages`. The kernel is run on the
 * GPU through `runGpu` and compared with `reference`, a CPU version that works pixel by pixel on
 * the same image, and then with small images whose results can be worked out by hand. Both paths
 * carry the clip flags in the alpha channel of the input and give alpha 1 in the output. The later
 * tests need little drawing: they register textures, request pipelines and looks, and check what
 * is kept, dropped or refused.
 */
#include "render/optical_stages.h"

#include "profiles/builtin_profiles.h"
#include "render/look_math.h"
#include "render/look_test_support.h"
#include "render/render_error.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {
using namespace looktest;

// Plain C++ reference of `stage_highlight_recovery`, written from its
// description: camera RGB of the pixel, ratios of unclipped neighbours at
// two scales, a confidence from their total weight and a neutral guess.
V3 apply(const float* m, V3 c) {
  // The nine values are row-major, so m[0] to m[2] produce the first output channel.
  return {m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
          m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
}
// Negative camera values are raised to 0, so the ratios formed from them later cannot change sign.
V3 toCamera(const float* inv, const float* px) {
  V3 c = apply(inv, {px[0], px[1], px[2]});
  for (float& v : c) v = std::max(v, 0.0f);
  return c;
}
// Alpha holds an integer as a float; rounding to the nearest before masking reads 2.998 as 3. Bit
// 0 marks red, bit 1 green and bit 2 blue, so 5 means red and blue are clipped.
int flagsOf(float a) { return static_cast<int>(std::floor(a + 0.5f)) & 7; }

Image reference(const Image& in, const float* m, const float* inv, float amount) {
  Image out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      const float* s = in.at(x, y);
      float* o = out.at(x, y);
      o[3] = 1;
      const int f = flagsOf(s[3]);
      // These pixels skip the trip through camera RGB and back, so they gain no rounding error.
      // The cap of 60000 stays below 65504, the largest finite half float.
      if (f == 0 || amount <= 0) {
        for (int k = 0; k < 3; ++k) o[k] = std::min(s[k], 60000.0f);
        continue;
      }
      const V3 c = toCamera(inv, s);
      const bool clipped[3] = {(f & 1) != 0, (f & 2) != 0, (f & 4) != 0};
      const int n = clipped[0] + clipped[1] + clipped[2];
      const float brightest = std::max({c[0], c[1], c[2]});
      V3 est = c;
      // With no channel left to trust there are no ratios to compare, so the estimate is grey at
      // the brightest camera value.
      if (n == 3) {
        est = {brightest, brightest, brightest};
      } else {
        // Picks the brightest unclipped channel as the denominator of the ratios. At most two
        // channels are clipped here, so r is set before it is used as an index.
        int r = -1;
        for (int k = 0; k < 3; ++k)
          if (!clipped[k] && (r < 0 || c[k] > c[r])) r = k;
        const float cr = std::max(c[r], 0.0001f);
        V3 sum{0, 0, 0};
        float total = 0;
        for (int scale = 0; scale < 2; ++scale) {
          // Both scales visit a 9 by 9 grid: step 2 reaches 8 pixels away and step 12 reaches 48.
          // The wider falloff lets far samples count: 48 pixels along one axis still weigh
          // exp(-2304 / 1800), about 0.28.
          const int step = scale == 0 ? 2 : 12;
          const float sg = scale == 0 ? 72.0f : 1800.0f;
          for (int j = -4; j <= 4; ++j)
            for (int i = -4; i <= 4; ++i) {
              if (scale == 1 && i == 0 && j == 0) continue;
              const int ox = i * step, oy = j * step;
              // Past the border the edge pixel is read again, but its weight below uses the
              // unclamped offset, so repeats count less the further out they fall.
              const float* t = in.at(std::clamp(x + ox, 0, in.w - 1), std::clamp(y + oy, 0, in.h - 1));
              if (flagsOf(t[3]) != 0) continue;
              const V3 cn = toCamera(inv, t);
              // A neighbour that is nearly black in the reference channel would give huge or
              // undefined ratios.
              if (cn[r] < 0.001f) continue;
              // Measures how far the neighbour's hue is from this pixel's, using the one unclipped
              // channel besides r. With two channels clipped there is no such channel, so d stays
              // 0 and distance alone sets the weight.
              float d = 0;
              for (int k = 0; k < 3; ++k)
                if (!clipped[k] && k != r) d += std::pow(cn[k] / cn[r] - c[k] / cr, 2.0f);
              const float w = std::exp(-float(ox * ox + oy * oy) / sg) * std::exp(-20 * d);
              for (int k = 0; k < 3; ++k) sum[k] += w * cn[k] / cn[r];
              total += w;
            }
        }
        // A total weight of 1.5 or more earns full confidence. It is halved when two channels are
        // clipped, because the neighbours' hue could not be checked against the pixel.
        const float conf = std::clamp(total / 1.5f, 0.0f, 1.0f) * (n == 2 ? 0.5f : 1.0f);
        float neutral = brightest;
        // One clipped channel leaves two good ones, and adding half of each gives their mean. With
        // two clipped, the guess stays at the brightest value.
        if (n == 1) {
          neutral = 0;
          for (int k = 0; k < 3; ++k)
            if (!clipped[k]) neutral += c[k] / 2;
        }
        for (int k = 0; k < 3; ++k)
          if (clipped[k]) {
            // Without usable neighbours this avoids 0 / 0; the confidence is then 0 too, so the
            // result is the neutral guess. The maximum on the next line keeps recovery from
            // lowering a channel below its recorded value.
            const float byRatio = total > 0 ? sum[k] / total * cr : c[k];
            est[k] = std::max(c[k], neutral + (byRatio - neutral) * conf);
          }
      }
      V3 rec = apply(m, est);
      // The blend runs in output space after the matrix, so an amount of 0.5 lands halfway between
      // the input and the full recovery.
      for (int k = 0; k < 3; ++k) o[k] = std::min(s[k] + (std::max(rec[k], 0.0f) - s[k]) * amount, 60000.0f);
    }
  return out;
}

Image runGpu(const Image& in, const float* m, float strength, const HRUniforms* override = nullptr) {
  // Static, so the calls share one set of pipelines.
  static OpticalStages optical(engine().library());
  auto src = upload(in);
  auto dst = stageTexture(in.w, in.h);
  auto cb = engine().queue().makeCommandBuffer();
  // An override bypasses the uniforms derived from `m` and `strength` and dispatches the kernel
  // directly, with the source at texture 0, the target at 1 and the uniforms at 0.
  if (override) {
    auto k = optical.pipeline("stage_highlight_recovery", engine().device());
    dispatchKernel(*cb, k, in.w, in.h, [&](ComputeEncoder& e) {
      e.setTexture(src, 0);
      e.setTexture(dst, 1);
      e.setBytes(override, sizeof *override, 0);
    });
  } else {
    EXPECT_TRUE(encodeHighlightRecovery(*cb, optical, engine().device(), src, dst, std::span(m, 9), strength));
  }
  finish(cb);
  return download(dst);
}

// A bright scene in which about a quarter of the pixels carry clip flags
// (every combination), with the camera values of a highlight-preserving
// source (up to 3, beyond white).
Image clippedScene(unsigned seed) {
  Image im = seededImage(64, 48, seed, 0.05f, 3.0f);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> flag(0, 27);
  for (int i = 0; i < im.w * im.h; ++i) {
    // Draws 0 to 27 and keeps 0 to 7 as flags; 7 of the 28 outcomes are nonzero, which is the
    // quarter.
    const int f = flag(rng);
    im.px[static_cast<std::size_t>(i) * 4 + 3] = f < 8 ? static_cast<float>(f) : 0.0f;
  }
  return im;
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float kCamera[9] = {1.7f, -0.5f, -0.2f, -0.2f, 1.5f, -0.3f, 0.05f, -0.45f, 1.4f};

// RGBA16F keeps 11 significant bits of the output, and the neighbour
// weights are exponentials llvmpipe evaluates to a few float ulps.
constexpr float kTolerance = 2e-3f;

TEST(HighlightRecovery, MatchesTheReference) {
  const auto inv = *ColorMath::invert3x3(kCamera);
  struct Case {
    const char* name;
    const float* m;
    float strength, amount;
  };
  const auto invId = *ColorMath::invert3x3(kIdentity);
  const Case cases[] = {{"full strength", kCamera, 100, 1},
                        {"half", kCamera, 50, 0.5f},
                        {"above 100 counts as 100", kCamera, 150, 1},
                        {"negative copies", kCamera, -5, 0},
                        {"identity matrix", kIdentity, 80, 0.8f}};
  const Image in = clippedScene(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointers are compared, not the values: each case names one of the two arrays above.
    const float* mi = c.m == kCamera ? inv.data() : invId.data();
    EXPECT_LT(maxError(runGpu(in, c.m, c.strength), reference(in, c.m, mi, c.amount)), kTolerance);
  }
  // Checks the comparison itself: if a wrong amount also stayed within the tolerance, the cases
  // above would prove nothing.
  HRUniforms wrong = *highlightRecoveryUniforms(kCamera, 100);
  wrong.amount = 0.8f;  // the GPU runs 0.8, the reference 1
  EXPECT_GT(maxError(runGpu(in, kCamera, 100, &wrong), reference(in, kCamera, inv.data(), 1)), kTolerance);
}

TEST(HighlightRecovery, WorkedCases) {
  // Identity camera matrix, so camera and output values read alike.
  struct Case {
    const char* name;
    std::array<float, 4> pixel;  // r, g, b, flags; every pixel of the image alike
    float strength;
    std::array<float, 3> want;
  };
  const Case cases[] = {
      {"all clipped: neutral at the brightest", {2, 1.5f, 1, 7}, 100, {2, 2, 2}},
      {"all clipped at half strength: halfway", {2, 1.5f, 1, 7}, 50, {2, 1.75f, 1.5f}},
      // No unclipped neighbour: confidence 0, the neutral guess wins.
      {"one clipped: mean of the other two", {0.5f, 2, 1, 1}, 100, {1.5f, 2, 1}},
      {"one clipped keeps a higher own value", {2, 1, 1, 1}, 100, {2, 1, 1}},
      {"two clipped rise to the brightest", {1, 0.5f, 2, 3}, 100, {2, 2, 2}},
      {"unflagged pixels pass", {0.3f, 0.2f, 0.1f, 0}, 100, {0.3f, 0.2f, 0.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image im{8, 8, {}};
    // As all pixels share the same flags, a clipped pixel finds no unclipped neighbour and only
    // the neutral guess is tested.
    for (int i = 0; i < 64; ++i) im.px.insert(im.px.end(), c.pixel.begin(), c.pixel.end());
    const Image out = runGpu(im, kIdentity, c.strength);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.at(3, 4)[k], c.want[k], 2e-3f * c.want[k]) << k;
    EXPECT_EQ(out.at(3, 4)[3], 1);
  }
  // A clipped pixel among unclipped neighbours of one hue takes their ratio.
  Image im{16, 16, {}};
  for (int i = 0; i < 256; ++i) im.px.insert(im.px.end(), {0.4f, 0.8f, 0.2f, 0});
  float* p = im.at(8, 8);
  p[0] = 0.6f, p[1] = 1.0f, p[2] = 0.25f, p[3] = 2;  // green clipped at 1
  const Image out = runGpu(im, kIdentity, 100);
  // Red is the reference channel, as 0.6 exceeds 0.25. The many matching neighbours bring
  // confidence to 1, so the neutral guess of 0.425 has no influence, and 1.2 beats the recorded
  // 1.0.
  EXPECT_NEAR(out.at(8, 8)[1], 1.2f, 0.01f);  // 0.6 red at the neighbours' green / red of 2
}

TEST(HighlightRecovery, SingularMatrixEncodesNothing) {
  // The second row is twice the first, so the determinant is 0 and no inverse exists.
  const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  EXPECT_FALSE(highlightRecoveryUniforms(singular, 100));
  // Eight values are not a 3x3 matrix and must be refused; a NaN strength is accepted but gives
  // amount 0.
  EXPECT_FALSE(highlightRecoveryUniforms(std::span(kCamera, 8), 100));
  EXPECT_EQ(highlightRecoveryUniforms(kCamera, NAN)->amount, 0);
  OpticalStages optical(engine().library());
  auto t = stageTexture(4, 4);
  auto cb = engine().queue().makeCommandBuffer();
  EXPECT_FALSE(encodeHighlightRecovery(*cb, optical, engine().device(), t, t, singular, 100));
}

TEST(OpticalStages, SourcesAreKnownOnlyWhileAlive) {
  OpticalStages optical(engine().library());
  SourceColorInfo info;
  info.isFloat = true;
  info.cameraNeutral = {0.5f, 1, 0.7f};
  auto a = stageTexture(4, 4);
  optical.registerSource(a, info);
  EXPECT_EQ(optical.info(a), info);
  EXPECT_FALSE(optical.info(stageTexture(4, 4)));
  // A texture freed and replaced at the same address is not the registered one.
  std::weak_ptr<Texture> gone = a;
  const Texture* address = a.get();
  a.reset();
  // Proves that registering does not keep a texture alive.
  EXPECT_TRUE(gone.expired());
  // Whether the allocator hands out the old address again is up to chance, so the check runs only
  // if it does within 40 tries.
  for (int i = 0; i < 40; ++i) {
    auto t = stageTexture(4, 4);
    if (t.get() == address) {
      EXPECT_FALSE(optical.info(t));
      break;
    }
  }
  // Beyond 32 entries a registration drops the freed ones.
  std::vector<std::shared_ptr<Texture>> live;
  // Each temporary texture dies at the end of its statement, leaving an entry without a texture.
  for (int i = 0; i < 40; ++i) optical.registerSource(stageTexture(2, 2), info);
  for (int i = 0; i < 3; ++i) live.push_back(stageTexture(2, 2)), optical.registerSource(live.back(), info);
  // Of 44 registrations in this test only the three in `live` still have their textures; those
  // must survive the clean-up while the count stays bounded.
  EXPECT_LE(optical.registeredCount(), 36u);
  for (const auto& t : live) EXPECT_TRUE(optical.info(t));
}

TEST(OpticalStages, PipelinesBuildOnceAndMissingOnesThrow) {
  OpticalStages optical(engine().library());
  auto a = optical.pipeline("stage_lens", engine().device());
  EXPECT_EQ(a, optical.pipeline("stage_lens", engine().device()));
  // An unknown kernel name raises an exception rather than returning null, so callers that report
  // failure by a bool have to catch it.
  EXPECT_THROW(optical.pipeline("stage_none", engine().device()), RenderError);
}

TEST(OpticalStages, LooksAreCachedByKey) {
  OpticalStages optical(engine().library());
  const ProfileRef user = ProfileRef::user("abc", "Mine");
  EXPECT_FALSE(optical.look(user, std::nullopt));
  // The id "abc" enters the key but the display name "Mine" does not; a missing neutral or store
  // is written as "-".
  EXPECT_EQ(OpticalStages::lookKey(user, std::nullopt, std::nullopt), "user|abc|-|-");
  // The failed lookup is cached as well, so it counts as one entry.
  EXPECT_EQ(optical.cachedLookCount(), 1u);

  // The neutral is part of the key even though built-in looks ignore it.
  const ProfileRef vivid = ProfileRef::builtin("Vivid");
  const std::array<float, 3> n1{0.5f, 1, 0.6f}, n2{0.4f, 1, 0.6f};
  EXPECT_EQ(OpticalStages::lookKey(vivid, n1, std::nullopt), "builtin|Vivid|0.500,1.000,0.600|-");
  EXPECT_EQ(optical.look(vivid, n1), BuiltinProfiles::look("Vivid"));
  EXPECT_TRUE(optical.look(vivid, n2));
  EXPECT_TRUE(optical.look(vivid, n2));
  // One entry for the user profile and one for each neutral; the repeated request with n2 adds
  // none.
  EXPECT_EQ(optical.cachedLookCount(), 3u);
  EXPECT_FALSE(optical.look(ProfileRef{}, std::nullopt));
  EXPECT_FALSE(optical.look(ProfileRef::builtin("Nothing"), std::nullopt));

  // A store empties the cache and enters the key; a missing profile is no look.
  TempDir dir;
  optical.setStore(ProfileStore(dir.path()));
  EXPECT_EQ(optical.cachedLookCount(), 0u);
  EXPECT_FALSE(optical.look(user, std::nullopt));
  EXPECT_EQ(OpticalStages::lookKey(user, std::nullopt, ProfileStore(dir.path())),
            "user|abc|-|" + dir.path().string());
  optical.clearLooks();
  EXPECT_EQ(optical.cachedLookCount(), 0u);
}

}  // namespace
}  // namespace zelto
