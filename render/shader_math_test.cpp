// Checks the shared shader math of render/shaders/common.glsl against the
// formulas, through a probe kernel that writes each function's result.
#include <gtest/gtest.h>

#include <cmath>

#include "render/render_test_support.h"

namespace zelto {
namespace {

constexpr const char* kProbe = R"(#ifdef math_probe
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Out { float r[]; };
void main() {
  int i0, i1; float w1;
  band_blend(29.0, i0, i1, w1);    r[0] = float(i0); r[1] = float(i1); r[2] = w1;
  band_blend(10.0, i0, i1, w1);    r[3] = float(i0); r[4] = float(i1); r[5] = w1;
  band_blend(359.9, i0, i1, w1);   r[6] = float(i0); r[7] = float(i1); r[8] = w1;
  vec3 g = fix_gamut(vec3(-0.5, 0.1, 0.1));  r[9] = g.r; r[10] = g.g; r[11] = g.b;
  vec3 k = fix_gamut(vec3(2.0, 1.5, 0.25));  r[12] = k.r; r[13] = k.g; r[14] = k.b;
  vec3 f = fix_gamut(vec3(0.8, -0.1, 0.3));  r[15] = f.r; r[16] = f.g; r[17] = f.b;
  r[18] = srgb_encode(2.0); r[19] = srgb_decode(1.0); r[20] = srgb_encode(0.002);
  vec3 lab = lin_to_oklab(vec3(1.0));        r[21] = lab.x; r[22] = lab.y; r[23] = lab.z;
  vec3 back = oklab_to_lin(lin_to_oklab(vec3(0.7, 0.2, 1.8)));  r[24] = back.r; r[25] = back.g; r[26] = back.b;
  r[27] = cbrt_s(-8.0); r[28] = smooth01(0.0, 2.0, 1.0);
}
#endif
)";

TEST(SharedShaderMath, MatchesTheFormulas) {
  auto engine = RenderEngine::create(PixelFormat::rgba32Float);
  const EmbeddedText files[] = {{"math_probe.glsl", kProbe}};
  ShaderLibrary lib(files, findEmbeddedText(renderShaderTexts(), "common.glsl"));
  auto buffer = engine->device().makeBuffer(nullptr, 32 * sizeof(float));
  auto cb = engine->queue().makeCommandBuffer();
  ComputeEncoder e = cb->makeComputeEncoder();
  e.setPipeline(lib.computePipeline(engine->device(), "math_probe"));
  e.setBuffer(buffer, 0);
  e.dispatchThreads(1, 1);
  cb->commit();
  cb->waitUntilCompleted();
  std::vector<std::uint8_t> bytes = buffer->contents();
  const float* r = reinterpret_cast<const float*>(bytes.data());

  // At a band centre the band has weight 1.
  EXPECT_EQ(r[0], 0);
  EXPECT_NEAR(r[2], 0, 1e-6);
  // Below the first centre: between magenta (335) and red (29 + 360).
  auto w = [](double hh) { return 0.5 - 0.5 * std::cos(3.14159265 * (hh - 335) / (389 - 335)); };
  EXPECT_EQ(r[3], 7);
  EXPECT_EQ(r[4], 0);
  EXPECT_NEAR(r[5], w(370), 1e-5);
  EXPECT_EQ(r[6], 7);
  EXPECT_EQ(r[7], 0);
  EXPECT_NEAR(r[8], w(359.9), 1e-5);
  // Negative luminance: black. No negative channel: unchanged, above 1 too.
  EXPECT_EQ(r[9] + r[10] + r[11], 0);
  EXPECT_FLOAT_EQ(r[12], 2.0f);
  EXPECT_FLOAT_EQ(r[13], 1.5f);
  EXPECT_FLOAT_EQ(r[14], 0.25f);
  // Moved towards grey at constant luminance until the negative channel is 0.
  const double Y = 0.2126 * 0.8 - 0.7152 * 0.1 + 0.0722 * 0.3;
  const double t = Y / (Y + 0.1);
  EXPECT_NEAR(r[15], Y + (0.8 - Y) * t, 1e-5);
  EXPECT_NEAR(r[16], 0, 1e-5);
  EXPECT_NEAR(r[17], Y + (0.3 - Y) * t, 1e-5);
  EXPECT_FLOAT_EQ(r[18], 1.0f);
  EXPECT_NEAR(r[19], 1.0f, 1e-6);
  EXPECT_NEAR(r[20], 12.92f * 0.002f, 1e-7);
  EXPECT_NEAR(r[21], 1.0f, 1e-4);  // white has lightness 1 and no chroma
  EXPECT_NEAR(r[22], 0.0f, 1e-4);
  EXPECT_NEAR(r[23], 0.0f, 1e-4);
  EXPECT_NEAR(r[24], 0.7f, 1e-4);  // the inverse is exact, above 1 as well
  EXPECT_NEAR(r[25], 0.2f, 1e-4);
  EXPECT_NEAR(r[26], 1.8f, 1e-4);
  EXPECT_NEAR(r[27], -2.0f, 1e-5);
  EXPECT_FLOAT_EQ(r[28], 0.5f);
}

}  // namespace
}  // namespace zelto
