// merge/merge_test_support.h: synthetic mosaics and frames for the merge tests.
//
// A scene is a radiance function of sensor position (1 = the white level at
// ratio 1 before white balance). `renderMosaic` samples it into a Bayer
// (RGGB) or X-Trans mosaic at an exposure ratio, through an optional
// reference-to-frame homography, clipping at the white level.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "merge/merge_matrix.h"
#include "merge/merge_types.h"
#include "raw/raw_types.h"

namespace zelto::testing {

inline const std::vector<std::uint8_t> xtransCfa = {
    1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1, 1, 1, 2, 1, 1, 0,
    1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};

struct SceneOptions {
  std::int64_t width = 64;
  std::int64_t height = 48;
  bool xtrans = false;
  double ratio = 1;     // light recorded relative to the reference
  float black = 0;      // per cell
  float white = 4095;   // white level
  MergeMatrix homography;  // reference normalised → this frame normalised
  std::string make = "Zelto";
  std::string model = "Synthetic";
};

using Scene = std::function<double(double x, double y, int colour)>;

/// Value of the mosaic at frame pixel (x, y): the scene at the reference
/// position that maps there.
inline RawMosaic renderMosaic(const Scene& scene, const SceneOptions& o) {
  RawMosaic::Init init;
  init.isBayer = !o.xtrans;
  init.pattern = o.xtrans ? RawMosaic::Pattern::xtrans : RawMosaic::Pattern::bayer;
  init.width = o.width;
  init.height = o.height;
  if (o.xtrans) {
    init.cfa6 = xtransCfa;
    init.blackLevel6.assign(36, o.black);
  } else {
    init.cfa = {0, 1, 1, 2};
    init.libRawCFA = {0, 1, 3, 2};
    init.blackLevel.assign(4, o.black);
  }
  init.whiteLevel = o.white;
  init.cameraMultipliers = {1, 1, 1, 1};
  init.cameraToSRGB = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  init.make = o.make;
  init.model = o.model;
  std::optional<MergeMatrix> inverse = o.homography.inverse();
  HomographyMap back(*inverse, o.width, o.height);
  init.pixels.resize(static_cast<std::size_t>(o.width * o.height));
  for (std::int64_t y = 0; y < o.height; ++y) {
    for (std::int64_t x = 0; x < o.width; ++x) {
      int colour = o.xtrans ? xtransCfa[static_cast<std::size_t>(6 * (y % 6) + x % 6)]
                            : std::vector<int>{0, 1, 1, 2}[static_cast<std::size_t>(2 * (y % 2) + x % 2)];
      double u = static_cast<double>(x), v = static_cast<double>(y);
      back.map(static_cast<double>(x), static_cast<double>(y), u, v);
      double value = scene(u, v, colour) * o.ratio * (o.white - o.black) + o.black;
      init.pixels[static_cast<std::size_t>(y * o.width + x)] =
          static_cast<std::uint16_t>(std::clamp(std::round(value), 0.0, static_cast<double>(o.white)));
    }
  }
  return RawMosaic(std::move(init));
}

inline MergeFrame frameOf(std::string name, RawMosaic mosaic, FrameExposure exposure = {}) {
  MergeFrame f;
  f.name = std::move(name);
  f.exposure = exposure;
  f.load = [m = std::move(mosaic)] { return m; };
  return f;
}

/// Smooth value noise in [0, 1): a hashed lattice of unit cells,
/// interpolated with smoothstep. Not periodic, so registration has one answer.
inline double valueNoise(double x, double y) {
  auto hash = [](std::int64_t i, std::int64_t j) {
    std::uint64_t h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<double>(h % 1000003) / 1000003.0;
  };
  double fx = std::floor(x), fy = std::floor(y);
  auto i = static_cast<std::int64_t>(fx), j = static_cast<std::int64_t>(fy);
  double tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  double top = hash(i, j) * (1 - tx) + hash(i + 1, j) * tx;
  double bottom = hash(i, j + 1) * (1 - tx) + hash(i + 1, j + 1) * tx;
  return top * (1 - ty) + bottom * ty;
}

/// A textured grey scene between about 0.04 and 0.46, features of 4 to 20
/// sensor pixels.
inline double texture(double x, double y) {
  return 0.04 + 0.42 * (0.5 * valueNoise(x / 20, y / 20) + 0.3 * valueNoise(x / 9 + 17, y / 9) +
                        0.2 * valueNoise(x / 4 + 41, y / 4 + 5));
}

}  // namespace zelto::testing
