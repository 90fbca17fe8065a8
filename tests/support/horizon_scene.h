// tests/support/horizon_scene.h: a landscape with a clear horizon at a known
// tilt, for the horizon and upright tests.
//
// A bright sky over a dark ground whose coarse grain (a value-noise of
// 4-pixel cells) has edges in every direction: the straight-line analysis
// finds no prevailing tilt in it, while the horizon stays plain.
//
// Example:
//   auto luma = horizonScene(640, 427, 3.0);  // falls 3 degrees to the right
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace zelto {

/// Row-major luminance 0...1, `width` x `height`; `tilt` in degrees, the
/// horizon's on-screen slope (positive: lower on the right), through the
/// centre column at 45 % of the height.
inline std::vector<float> horizonScene(int width, int height, double tilt, unsigned seed = 3) {
  constexpr int cell = 4;
  const int cols = width / cell + 2, rows = height / cell + 2;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> grain(-0.25f, 0.25f);
  std::vector<float> lattice(static_cast<std::size_t>(cols) * rows);
  for (float& v : lattice) v = grain(rng);
  auto noise = [&](int x, int y) {
    const float fx = static_cast<float>(x % cell) / cell, fy = static_cast<float>(y % cell) / cell;
    const auto at = [&](int i, int j) { return lattice[static_cast<std::size_t>(j) * cols + i]; };
    const int i = x / cell, j = y / cell;
    return (at(i, j) * (1 - fx) + at(i + 1, j) * fx) * (1 - fy) + (at(i, j + 1) * (1 - fx) + at(i + 1, j + 1) * fx) * fy;
  };
  const double slope = std::tan(tilt * M_PI / 180);
  std::vector<float> luma(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double horizon = 0.45 * height + (x - width / 2.0) * slope;
      // Antialiased: the share of the pixel below the horizon.
      const float ground = static_cast<float>(std::clamp(y + 0.5 - horizon, 0.0, 1.0));
      const float sky = 0.8f - 0.1f * static_cast<float>(y) / height;
      luma[static_cast<std::size_t>(y) * width + x] = sky * (1 - ground) + (0.3f + noise(x, y)) * ground;
    }
  return luma;
}

}  // namespace zelto
