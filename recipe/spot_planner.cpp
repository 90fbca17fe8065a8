/*
 * Chooses a source point by comparing the colours just around the spot with those of patches
 * further out. suggestSource first replaces unusable arguments, averages a ring of samples, then
 * passes each candidate that fits to patchStats and keeps the lowest score. Sampling goes through
 * sampleAt, which clamps coordinates to the image, and nothing is stored between calls.
 */
#include "recipe/spot_planner.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelto::SpotPlanner {

namespace {

constexpr float piF = 3.1415925f;

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

Color sampleAt(const Sampler& sampler, float x, float y) { return sampler({unit(x), unit(y)}); }

float luminance(Color c) { return 0.2126f * c.red + 0.7152f * c.green + 0.0722f * c.blue; }

struct Scales {
  float x, y;
};

// The longer side is the unit of length, so its scale is 1. With a = 2, a radius of 0.04 spans
// 0.04 of the width but 0.08 of the height; with a = 0.5, x doubles instead.
Scales scalesFor(float a) { return {a >= 1 ? 1.0f : 1 / a, std::max(a, 1.0f)}; }

}  // namespace

PatchStats patchStats(const Sampler& sampler, float x, float y, float xScale, float yScale,
                      float r) {
  std::array<Color, 9> samples;
  samples[0] = sampleAt(sampler, x, y);
  for (int k = 0; k < 8; ++k) {
    const float t = static_cast<float>(k) * piF / 4;
    const float d = 0.7f * r;
    samples[static_cast<std::size_t>(k) + 1] =
        sampleAt(sampler, x + xScale * d * std::cos(t), y + yScale * d * std::sin(t));
  }
  Color mean;
  for (const Color& c : samples) {
    mean.red += c.red;
    mean.green += c.green;
    mean.blue += c.blue;
  }
  mean = {mean.red / 9, mean.green / 9, mean.blue / 9};
  const float meanLuma = luminance(mean);
  float texture = 0;
  // A second pass, since it needs the finished mean. One white sample among eight black gives a
  // mean luminance of 1/9 and a texture of (8/9 + 8 x 1/9) / 9, about 0.2.
  for (const Color& c : samples) texture += std::abs(luminance(c) - meanLuma);
  return {mean, texture / 9};
}

MaskPoint suggestSource(const Sampler& sampler, float cx, float cy, float r, float a) {
  if (!std::isfinite(cx)) cx = 0.5f;
  if (!std::isfinite(cy)) cy = 0.5f;
  // A radius beyond the whole image fits no candidate and lands on the same
  // fallback as 1; limiting it keeps every offset finite.
  r = std::isfinite(r) ? std::clamp(r, 0.0f, 1.0f) : 0.0f;
  a = std::isfinite(a) && a > 0 ? std::clamp(a, 1e-6f, 1e6f) : 1.0f;
  const Scales s = scalesFor(a);

  Color around;
  for (int k = 0; k < 12; ++k) {
    const float t = static_cast<float>(k) * piF / 6;
    const Color c = sampleAt(sampler, cx + s.x * 1.3f * r * std::cos(t),
                             cy + s.y * 1.3f * r * std::sin(t));
    around.red += c.red;
    around.green += c.green;
    around.blue += c.blue;
  }
  around = {around.red / 12, around.green / 12, around.blue / 12};

  constexpr std::array<float, 3> ringFactors = {2.5f, 3.5f, 5.0f};
  // Wider than the 0.7 r that patchStats reaches, so the patches of accepted candidates are never
  // clamped at the border.
  const float margin = 1.3f * r;
  bool found = false;
  float bestScore = 0;
  MaskPoint best;
  for (int i = 0; i < 3; ++i) {
    const float turn = i == 1 ? 0.5f : 0.0f;  // ring 1 sits between the others' angles
    const float d = ringFactors[static_cast<std::size_t>(i)] * r;
    for (int j = 0; j < 12; ++j) {
      const float t = (static_cast<float>(j) + turn) * piF / 6;
      const float px = cx + s.x * d * std::cos(t);
      const float py = cy + s.y * d * std::sin(t);
      // Candidates whose patch would leave the image are skipped, never moved
      // inwards: a moved patch could overlap the blemish itself.
      if (px - margin * s.x < 0 || px + margin * s.x > 1 || py - margin * s.y < 0 ||
          py + margin * s.y > 1)
        continue;
      const PatchStats p = patchStats(sampler, px, py, s.x, s.y, r);
      const float dr = p.mean.red - around.red;
      const float dg = p.mean.green - around.green;
      const float db = p.mean.blue - around.blue;
      // Each ring outward costs 0.01, as much as a colour distance of 0.01 or a texture of 0.005,
      // so distance decides only between near-equal patches.
      const float score =
          std::sqrt(dr * dr + dg * dg + db * db) + 2 * p.texture + 0.01f * static_cast<float>(i);
      if (!found || score < bestScore) {
        found = true;
        bestScore = score;
        best = {px, py};
      }
    }
  }
  if (found) return best;
  // With cx = 0.3, r = 0.25 and a square image this gives 0.3 + 0.625 = 0.925. A centre at exactly
  // 0.5 goes left.
  const float x = cx < 0.5f ? cx + 2.5f * r * s.x : cx - 2.5f * r * s.x;
  return {unit(x), unit(cy)};
}

}  // namespace zelto::SpotPlanner
