// merge/merge_test_support.h: synthetic mosaics and frames for the merge tests.
//
// A scene is a radiance function of sensor position (1 = the white level at
// ratio 1 before white balance). `renderMosaic` samples it into a Bayer
// (RGGB) or X-Trans mosaic at an exposure ratio, through an optional
// reference-to-frame homography, clipping at the white level.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "merge/mat3.h"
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
  Mat3 homography;      // reference normalised → this frame normalised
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
  std::optional<Mat3> inverse = o.homography.inverse();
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

/// A smooth, textured scene: gradients plus sinusoidal texture, grey.
inline double texture(double x, double y) {
  return 0.25 + 0.1 * std::sin(x * 0.31) * std::cos(y * 0.23) + 0.08 * std::sin((x + 2 * y) * 0.11) +
         0.05 * std::cos(x * 0.07 - y * 0.05);
}

}  // namespace zelto::testing
