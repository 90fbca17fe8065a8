// merge/sensor_model.h: one frame's sensor layout and calibration, and the
// demosaiced linear windows the merges read their pixels through.
//
// A `SensorModel` is built once per frame from its `RawMosaic`; every frame
// of a merge must give the same size and layout (the frame bank checks).
// `linearWindow` turns any rectangle of the mosaic into white-balanced
// linear RGB in the mosaic's camera-to-sRGB space (1 = a sample at the white
// level before white balance; values are not clamped) plus `hi`, the largest
// range-normalised raw value in each pixel's 5 × 5 neighbourhood (near 1:
// some sample next to the pixel clipped). Coordinates are absolute sensor
// coordinates, so a window anywhere sees the pattern phase of the full
// mosaic. Bayer uses the gradient-corrected linear filters of Malvar, He
// and Cutler (2004); X-Trans an inverse-distance mean per colour over 5 × 5.
//
// Example:
//   SensorModel model(mosaic);                        // throws unsupportedSource
//   LinearWindow win = model.linearWindow(mosaic, 0, 0, 64, 32);
//   win.rgb[3 * (y * win.w + x) + 1]                  // green of (x, y)
#pragma once

#include <cstdint>
#include <vector>

#include "raw/raw_types.h"

namespace zelto {

/// A demosaiced rectangle of a mosaic, clipped to the sensor.
struct LinearWindow {
  std::int64_t x0 = 0;  // top-left on the sensor, after clipping
  std::int64_t y0 = 0;
  std::int64_t w = 0;  // size after clipping, each ≥ 0
  std::int64_t h = 0;
  std::vector<float> rgb;  // w × h × 3, interleaved R G B, row-major
  std::vector<float> hi;   // w × h clipping measure

  bool operator==(const LinearWindow&) const = default;
};

struct SensorModel {
  /// Throws MergeError::unsupportedSource: "<make> <model>: only Bayer and
  /// X-Trans RAW files can be merged" for a placeholder mosaic, a sample
  /// count other than width × height or a colour matrix without 9 entries;
  /// "bad X-Trans pattern" / "bad Bayer pattern" for pattern or black-level
  /// lists of the wrong length. The mosaic is not kept.
  explicit SensorModel(const RawMosaic& mosaic);

  std::int64_t width = 0;  // sensor pixels
  std::int64_t height = 0;
  bool isXTrans = false;
  std::vector<std::uint8_t> cfa;  // 4 or 36 colour codes, row-major: 0 R, 1 G, 2 B
  std::vector<float> black;       // per cell, raw units
  float range = 1;                // white minus mean black, ≥ 1
  std::vector<float> posMul;      // white-balance multiplier per cell
  std::vector<float> matrix;      // 3 × 3 camera-to-linear-RGB, row = output channel
  float colorHeadroom = 1;        // max(1, red multiplier, blue multiplier)

  /// Pattern period: 6 for X-Trans, 2 for Bayer.
  std::int64_t period() const { return isXTrans ? 6 : 2; }
  /// Cell index of sensor pixel (x, y) into cfa, black and posMul.
  std::int64_t cell(std::int64_t x, std::int64_t y) const {
    std::int64_t p = period();
    return p * (y % p) + (x % p);
  }

  /// The window of columns [x0, x1) and rows [y0, y1), clipped to the
  /// sensor (empty lists when nothing is left). `mosaic` must be the one the
  /// model was built from. Never fails; rows run in parallel.
  LinearWindow linearWindow(const RawMosaic& mosaic, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                            std::int64_t y1) const;

  bool operator==(const SensorModel&) const = default;
};

}  // namespace zelto
