/*
 * Converts recipe settings into white balance gains, output geometry and finishing strengths. The
 * three public functions are independent of each other and share only finite, which replaces a bad
 * value before its range is applied. The finishing flags are derived from the clamped strengths,
 * so they agree with what the kernels receive.
 */
#include "render/stage_math.h"

#include <algorithm>
#include <cmath>

namespace zelto::StageMath {
namespace {

// A NaN or infinite recipe value renders as the setting's neutral value, so
// that no kernel ever sees one (clamping alone lets NaN through).
float finite(float v, float neutral) { return std::isfinite(v) ? v : neutral; }

}  // namespace

std::array<float, 4> whiteBalanceMultipliers(WhiteBalance::Mode mode, float temperature, float tint) {
  if (mode != WhiteBalance::Mode::custom) return {1, 1, 1, 0};
  const float t = std::max(finite(temperature, 5500), 1000.0f);
  // The limit keeps the exponent of the green gain within about 33.3 either way, so exp2 neither
  // overflows nor reaches zero.
  tint = std::clamp(finite(tint, 0), -1e4f, 1e4f);
  // 181.81818 is 1e6 / 5500 in single precision: d is the mired shift from 5500 K.
  const float d = 181.81818f - 1000000.0f / t;
  // Red and blue move in opposite directions, and dividing by the luminance m restores a grey's
  // brightness. 6500 K with tint 0 gives d of about 28 and gains of about 1.028, 0.995 and 0.964.
  const float r = std::exp2(d / 600.0f), g = std::exp2(tint / -300.0f), b = std::exp2(d / -600.0f);
  const float m = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  return {r / m, g / m, b / m, 0};
}

OutputGeometry outputGeometry(const Geometry& g, std::int64_t W, std::int64_t H) {
  OutputGeometry o;
  const float x = std::clamp(finite(g.crop.x, 0), 0.0f, 1.0f), y = std::clamp(finite(g.crop.y, 0), 0.0f, 1.0f);
  // The size is cut to what the origin leaves: x 0.75 with width 0.5 gives 0.25. At x = 1 nothing
  // is left, and the pixel count below is still raised to 1.
  const float w = std::min(std::max(finite(g.crop.width, 1), 0.0001f), 1 - x);
  const float h = std::min(std::max(finite(g.crop.height, 1), 0.0001f), 1 - y);
  const std::int64_t cw = std::max<std::int64_t>(std::llround(static_cast<double>(w) * W), 1);
  const std::int64_t ch = std::max<std::int64_t>(std::llround(static_cast<double>(h) * H), 1);
  o.cropSize[0] = static_cast<float>(cw);
  o.cropSize[1] = static_cast<float>(ch);
  switch (g.orientation) {
    case Orientation::up: o.orient = 0; break;
    case Orientation::right: o.orient = 1; break;
    case Orientation::down: o.orient = 2; break;
    case Orientation::left: o.orient = 3; break;
  }
  const bool turned = o.orient == 1 || o.orient == 3;
  // A quarter turn swaps the output sides only. A 3000 x 2000 crop comes out as 2000 x 3000 while
  // cropSize stays as it was.
  o.outWidth = turned ? ch : cw;
  o.outHeight = turned ? cw : ch;
  o.cropCenter[0] = (x + w / 2) * static_cast<float>(W);
  o.cropCenter[1] = (y + h / 2) * static_cast<float>(H);
  const float a = finite(g.angle, 0) * 3.1415925f / 180.0f;
  o.cosA = std::cos(a);
  o.sinA = std::sin(a);
  o.flip = g.flipHorizontal ? 1 : 0;
  // Without a matrix the rows keep their identity defaults and keyOn stays false.
  if (auto m = g.perspective.clamped().keystoneMatrix(W, H)) {
    for (int i = 0; i < 3; ++i) {
      o.key0[i] = static_cast<float>(m->m[i]);
      o.key1[i] = static_cast<float>(m->m[3 + i]);
      o.key2[i] = static_cast<float>(m->m[6 + i]);
    }
    o.key0[3] = o.key1[3] = o.key2[3] = 0;
    o.keyOn = true;
  }
  return o;
}

FinishingUniforms finishing(const Detail& d, std::int64_t outputHeight, const Vignette& v, const Grain& g) {
  FinishingUniforms f;
  // Every comparison below is false for NaN, so NaN settings count as off.
  f.sharp[0] = std::clamp(finite(d.sharpenAmount, 0), 0.0f, 150.0f) / 100 * 2;
  f.sharp[1] = std::clamp(finite(d.sharpenRadius, 1), 0.5f, 3.0f);
  f.sharp[2] = std::clamp(finite(d.sharpenMasking, 0) / 100, 0.0f, 1.0f) * 0.12f;
  f.sharpOn = f.sharp[0] > 0 ? 1 : 0;
  f.vig[0] = std::clamp(finite(v.amount, 0), -100.0f, 100.0f) / 100;
  f.vig[1] = std::clamp(finite(v.midpoint, 50) / 100, 0.0f, 1.0f);
  f.vig[2] = std::clamp(finite(v.feather, 50) / 100, 0.0f, 1.0f);
  f.vig[3] = std::clamp(finite(v.roundness, 0), -100.0f, 100.0f) / 100;
  // The amount is signed, so the test is for nonzero, not for positive as with sharpening and
  // grain.
  f.vigOn = f.vig[0] != 0 ? 1 : 0;
  f.grain[0] = std::clamp(finite(g.amount, 0) / 100, 0.0f, 1.0f) * 0.12f;
  // At height 3000 and size 25 a cell is 2 * 1.4 = 2.8 pixels. At height 600 it would be 0.56, so
  // it is raised to 1.
  f.grain[1] = std::max(static_cast<float>(outputHeight) / 1500 * (0.8f + 2.4f * std::clamp(finite(g.size, 25) / 100, 0.0f, 1.0f)),
                        1.0f);
  f.grain[2] = std::clamp(finite(g.roughness, 50) / 100, 0.0f, 1.0f);
  f.grainOn = f.grain[0] > 0 ? 1 : 0;
  return f;
}

}  // namespace zelto::StageMath
