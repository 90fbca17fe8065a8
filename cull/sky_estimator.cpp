/*
 * Marks sky pixels, cleans the marks and turns them into a soft 8-bit mask. estimate splits the
 * bytes into float planes, and skyLike and colourStep judge pixels on these by index. One array of
 * marks passes through seeding, growth, texture removal and hole filling in that order, so the
 * filling also closes small gaps that the texture step tore. The marks are counted before boxBlur
 * softens them, and the count decides whether the mask is kept.
 */
#include "cull/sky_estimator.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace zelto::SkyEstimator {
namespace {

// Measured in RGB with channels from 0 to 1: a change of 10 levels in all three channels is about
// 0.068 and passes, 11 levels are about 0.075 and stop the growth.
constexpr float stepLimit = 0.07f;      // colour distance between grown neighbours
constexpr float textureLimit = 0.004f;  // 5 × 5 luma variance of textured pixels
constexpr float minimumShare = 0.005f;  // less sky than this is not trusted

// Four arrays of equal length indexed by y * W + x; the last holds the luma.
struct Planes {
  std::vector<float> r, g, b, y;
};

bool skyLike(const Planes& p, std::size_t i) {
  const float R = p.r[i], G = p.g[i], B = p.b[i], Y = p.y[i];
  // Green may exceed blue by almost 0.02, so slightly cyan skies pass, while red has to stay more
  // than 0.03 below blue.
  if (R + 0.03f < B && G - 0.02f < B && Y > 0.25f) return true;
  const float hi = std::max({R, G, B});
  // Black has no largest channel to divide by and counts as unsaturated; the luma test then
  // rejects it.
  const float saturation = hi == 0 ? 0.0f : (hi - std::min({R, G, B})) / hi;
  return Y > 0.62f && saturation < 0.18f;
}

float colourStep(const Planes& p, std::size_t a, std::size_t b) {
  const float dr = p.r[a] - p.r[b], dg = p.g[a] - p.g[b], db = p.b[a] - p.b[b];
  return std::sqrt(dr * dr + dg * dg + db * db);
}

}  // namespace

// Repeating the edge pixels means each sum has 2r + 1 terms, so one divisor fits everywhere: with
// r = 1 the row 0, 0, 3 becomes 0, 1, 2.
std::vector<float> boxBlur(const std::vector<float>& values, std::int64_t W, std::int64_t H, std::int64_t r) {
  // With an empty side the clamps below would get an upper bound of −1, below their lower one.
  if (H == 0 || W == 0) return values;
  const float span = static_cast<float>(2 * r + 1);
  std::vector<float> across(values.size());
  for (std::int64_t y = 0; y < H; ++y) {
    for (std::int64_t x = 0; x < W; ++x) {
      float sum = 0;
      for (std::int64_t k = x - r; k <= x + r; ++k) sum += values[static_cast<std::size_t>(y * W + std::clamp<std::int64_t>(k, 0, W - 1))];
      across[static_cast<std::size_t>(y * W + x)] = sum / span;
    }
  }
  std::vector<float> out(values.size());
  for (std::int64_t y = 0; y < H; ++y) {
    for (std::int64_t x = 0; x < W; ++x) {
      float sum = 0;
      for (std::int64_t k = y - r; k <= y + r; ++k) sum += across[static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, H - 1) * W + x)];
      out[static_cast<std::size_t>(y * W + x)] = sum / span;
    }
  }
  return out;
}

MaskBitmap estimate(std::int64_t W, std::int64_t H, const std::vector<std::uint8_t>& rgba) {
  if (W <= 8 || H <= 8 || static_cast<std::int64_t>(rgba.size()) != W * H * 4) {
    const std::int64_t w = std::max<std::int64_t>(W, 1), h = std::max<std::int64_t>(H, 1);
    return {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 0)};
  }
  const std::size_t n = static_cast<std::size_t>(W * H);
  Planes p{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    p.r[i] = static_cast<float>(rgba[i * 4]) / 255.0f;
    p.g[i] = static_cast<float>(rgba[i * 4 + 1]) / 255.0f;
    p.b[i] = static_cast<float>(rgba[i * 4 + 2]) / 255.0f;
    // The weights add up to 1, so white has luma 1. They are applied to the encoded values without
    // linearising them.
    p.y[i] = (0.2126f * p.r[i] + 0.7152f * p.g[i]) + 0.0722f * p.b[i];
  }

  std::vector<std::uint8_t> marked(n, 0);
  std::vector<std::size_t> queue;
  const std::int64_t seedRows = std::max<std::int64_t>(static_cast<std::int64_t>(0.3f * static_cast<float>(H)), 1);
  for (std::int64_t y = 0; y < seedRows; ++y) {
    for (std::int64_t x = 0; x < W; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * W + x);
      if (skyLike(p, i)) {
        // Marking a pixel when it is queued, not when it is visited, lets it enter the queue at
        // most once.
        marked[i] = 1;
        queue.push_back(i);
      }
    }
  }
  // The vector grows during the loop and may move its memory, so it is walked by index and the
  // entry is copied out.
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const std::size_t e = queue[q];
    const std::int64_t x = static_cast<std::int64_t>(e) % W, y = static_cast<std::int64_t>(e) / W;
    const std::int64_t nx[4] = {x + 1, x - 1, x, x};
    const std::int64_t ny[4] = {y, y, y + 1, y - 1};
    for (int k = 0; k < 4; ++k) {
      // Checked on coordinates, because a flat index would run from the end of one row into the
      // next.
      if (nx[k] < 0 || nx[k] >= W || ny[k] < 0 || ny[k] >= H) continue;
      const std::size_t i = static_cast<std::size_t>(ny[k] * W + nx[k]);
      if (marked[i]) continue;
      // The step is taken from the neighbour, not from the seed: a slow gradient can drift far in
      // total, while a sharp edge stops the growth.
      if (skyLike(p, i) && colourStep(p, i, e) < stepLimit) {
        marked[i] = 1;
        queue.push_back(i);
      }
    }
  }

  std::vector<std::size_t> textured;
  // The 5 × 5 window must fit, so marks in the outer two rows and columns are kept untested.
  for (std::int64_t y = 2; y <= H - 3; ++y) {
    for (std::int64_t x = 2; x <= W - 3; ++x) {
      if (!marked[static_cast<std::size_t>(y * W + x)]) continue;
      float sum = 0, sum2 = 0;
      for (std::int64_t dy = -2; dy <= 2; ++dy) {
        for (std::int64_t dx = -2; dx <= 2; ++dx) {
          const float v = p.y[static_cast<std::size_t>((y + dy) * W + x + dx)];
          sum += v;
          sum2 += v * v;
        }
      }
      const float mean = sum / 25.0f;
      if (sum2 / 25.0f - mean * mean > textureLimit) textured.push_back(static_cast<std::size_t>(y * W + x));
    }
  }
  for (std::size_t i : textured) marked[i] = 0;

  for (int pass = 0; pass < 2; ++pass) {
    // Reading marked and writing next keeps a pass independent of scan order, as a filled pixel
    // counts only from the following pass.
    std::vector<std::uint8_t> next = marked;
    for (std::int64_t y = 1; y <= H - 2; ++y) {
      for (std::int64_t x = 1; x <= W - 2; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * W + x);
        if (marked[i]) continue;
        int neighbours = 0;
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            if ((dx || dy) && marked[static_cast<std::size_t>((y + dy) * W + x + dx)]) ++neighbours;
          }
        }
        // A lone hole has 8 marked neighbours and closes, but in a 2 × 2 hole each pixel has only
        // 5 and it stays. Along a straight edge there are 3, so the region does not creep
        // outwards.
        if (neighbours >= 6) next[i] = 1;
      }
    }
    marked = std::move(next);
  }

  const std::size_t count = static_cast<std::size_t>(std::count(marked.begin(), marked.end(), 1));
  std::vector<float> soft(marked.begin(), marked.end());
  const std::int64_t shortSide = std::min(W, H);
  const std::int64_t radius = shortSide < 200 ? 1 : shortSide / 200;
  // Two box blurs in a row give a tent-shaped falloff that reaches 2 × radius pixels past the
  // edge.
  soft = boxBlur(boxBlur(soft, W, H, radius), W, H, radius);
  if (static_cast<float>(count) < minimumShare * static_cast<float>(W * H)) std::fill(soft.begin(), soft.end(), 0.0f);

  MaskBitmap mask{W, H, std::vector<std::uint8_t>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const float v = soft[i];
    // Rounding in the blur sums may end just above 1, which would not fit a byte. The cast
    // truncates, so 0.5 becomes 127.
    mask.pixels[i] = v <= 0 ? 0 : static_cast<std::uint8_t>(std::min(v, 1.0f) * 255.0f);
  }
  return mask;
}

}  // namespace zelto::SkyEstimator
