/*
 * Turns a Bayer or X-Trans mosaic into linear RGB for a requested window, with a local peak value
 * per pixel. The constructor rejects mosaics it cannot handle and caches the pattern, black
 * levels, multipliers, range and matrix, which linearWindow then only reads. linearWindow makes
 * two banded passes over shared planes: the first fills a mirrored, padded copy of the samples,
 * the second demosaics it and applies the matrix. The second reads rows that other bands wrote, so
 * the first has to be complete before it starts.
 */
#include "merge/sensor_model.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "merge/merge_types.h"
#include "platform/dispatch/parallel_for.h"

namespace zelto {
namespace {

constexpr std::int64_t margin = 4;
constexpr std::int64_t bandRows = 32;

// A coordinate mirrored about the edge pixel without repeating it, then
// clamped (for sensors narrower than the margin).
std::int64_t mirror(std::int64_t c, std::int64_t size) {
  // Reflecting about the edge pixel keeps the parity of the coordinate (−1 becomes 1, and size
  // becomes size − 2), so Bayer neighbours past the edge keep the colour the demosaic expects
  // there.
  if (c < 0) c = -c;
  if (c >= size) c = 2 * (size - 1) - c;
  return std::clamp<std::int64_t>(c, 0, size - 1);
}

// Bands cover disjoint row ranges, so a body may write its own rows without locking: 70 rows give
// 0–32, 32–64 and 64–70. Zero rows still run one band, with an empty range.
void forBands(std::int64_t rows, const std::function<void(std::int64_t, std::int64_t)>& body) {
  std::int64_t bands = std::max<std::int64_t>(1, (rows + bandRows - 1) / bandRows);
  parallelFor(static_cast<std::size_t>(bands), [&](std::size_t b) {
    std::int64_t begin = static_cast<std::int64_t>(b) * bandRows;
    body(begin, std::min(rows, begin + bandRows));
  });
}

// Working planes of the padded area; every entry is written before it is
// read, so they are allocated without clearing.
struct Planes {
  std::int64_t pw = 0;  // padded width
  std::unique_ptr<float[]> norm, bal, rowMax;
  std::unique_ptr<std::uint8_t[]> colour;
  // Reads the balanced plane, not `norm`.
  float n(std::int64_t j, std::int64_t i) const { return bal[static_cast<std::size_t>(i * pw + j)]; }
  std::uint8_t c(std::int64_t j, std::int64_t i) const { return colour[static_cast<std::size_t>(i * pw + j)]; }
};

// Malvar-He-Cutler on the balanced plane at padded (j, i); own colour `own`.
void bayerRgb(const Planes& p, std::int64_t j, std::int64_t i, float out[3]) {
  auto v = [&](std::int64_t dj, std::int64_t di) { return p.n(j + dj, i + di); };
  float C = v(0, 0);
  float N = v(0, -1), S = v(0, 1), W = v(-1, 0), E = v(1, 0);
  float NN = v(0, -2), SS = v(0, 2), WW = v(-2, 0), EE = v(2, 0);
  float diag = v(-1, -1) + v(1, -1) + v(-1, 1) + v(1, 1);
  int own = p.c(j, i);
  // At a green pixel the right-hand neighbour tells which colour shares the row; that colour is
  // estimated horizontally and the other vertically. In each filter here the weights sum to 8, so
  // a flat area passes through unchanged.
  if (own == 1) {
    float horiz = (5 * C + 4 * (W + E) - (WW + EE) - diag + 0.5f * (NN + SS)) / 8;
    float vert = (5 * C + 4 * (N + S) - (NN + SS) - diag + 0.5f * (WW + EE)) / 8;
    bool redBeside = p.c(j + 1, i) == 0;
    out[0] = redBeside ? horiz : vert;
    out[2] = redBeside ? vert : horiz;
    out[1] = C;
    return;
  }
  float green = (4 * C + 2 * (N + S + W + E) - (NN + SS + WW + EE)) / 8;
  float other = (6 * C + 2 * diag - 1.5f * (NN + SS + WW + EE)) / 8;
  out[1] = green;
  out[own == 0 ? 0 : 2] = C;
  out[own == 0 ? 2 : 0] = other;
}

void xtransRgb(const Planes& p, std::int64_t j, std::int64_t i, float out[3]) {
  float sum[3] = {0, 0, 0};
  float weight[3] = {0, 0, 0};
  for (std::int64_t dy = -2; dy <= 2; ++dy) {
    for (std::int64_t dx = -2; dx <= 2; ++dx) {
      // The clamp keeps larger colour codes inside the three-entry arrays.
      int c = std::min<int>(p.c(j + dx, i + dy), 2);
      float w = 1.0f / static_cast<float>(dx * dx + dy * dy + 1);
      sum[c] += w * p.n(j + dx, i + dy);
      weight[c] += w;
    }
  }
  float centre = p.n(j, i);
  int own = std::min<int>(p.c(j, i), 2);
  // The pixel's own colour stays as measured, and a colour absent from the 5 × 5 window falls back
  // to the centre value instead of dividing by zero.
  for (int c = 0; c < 3; ++c) out[c] = (c == own || weight[c] == 0) ? centre : sum[c] / weight[c];
}

}  // namespace

SensorModel::SensorModel(const RawMosaic& m) {
  // The exact size match is what keeps the unchecked pixel indexing in linearWindow within bounds.
  if (!m.isUsable() || m.width <= 0 || m.height <= 0 ||
      static_cast<std::int64_t>(m.pixels.size()) != m.width * m.height || m.cameraToSRGB.size() != 9) {
    throw MergeError::unsupportedSource(m.make + " " + m.model + ": only Bayer and X-Trans RAW files can be merged");
  }
  isXTrans = m.pattern == RawMosaic::Pattern::xtrans;
  std::vector<float> mul = m.normalizedCameraMultipliers();
  if (isXTrans) {
    if (m.cfa6.size() != 36 || m.blackLevel6.size() != 36) throw MergeError::unsupportedSource("bad X-Trans pattern");
    cfa = m.cfa6;
    black = m.blackLevel6;
    for (std::uint8_t c : cfa) posMul.push_back(mul[std::min<std::size_t>(c, 3)]);
  } else {
    if (m.cfa.size() != 4 || m.blackLevel.size() != 4) throw MergeError::unsupportedSource("bad Bayer pattern");
    cfa = m.cfa;
    black = m.blackLevel;
    if (m.libRawCFA.size() == 4) {
      posMul = m.cfaMultipliers();
    } else {
      for (std::uint8_t c : cfa) posMul.push_back(mul[std::min<std::size_t>(c, 3)]);
    }
  }
  float meanBlack = m.meanBlackLevel();
  float white = meanBlack < m.nominalWhiteLevel ? m.nominalWhiteLevel : m.whiteLevel;
  range = white - meanBlack;
  // Written as a negation so that NaN is caught too; linearWindow divides by this value.
  if (!(range > 1)) range = 1;
  // The larger red or blue gain, at least 1: multipliers 2.0 and 1.5 give 2.0, the balanced value
  // of a full-scale red sample.
  colorHeadroom = std::max({1.0f, mul[0], mul[2]});
  width = m.width;
  height = m.height;
  matrix = m.cameraToSRGB;
}

// The end coordinates are exclusive. The request is clipped to the sensor, so x0 = −5, x1 = 10
// gives win.x0 = 0 and w = 10; an empty overlap returns early. The mosaic must have the dimensions
// the model was built from, since rows are located with the model's width.
LinearWindow SensorModel::linearWindow(const RawMosaic& mosaic, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                       std::int64_t y1) const {
  LinearWindow win;
  std::int64_t left = std::max<std::int64_t>(x0, 0), top = std::max<std::int64_t>(y0, 0);
  std::int64_t right = std::min(x1, width), bottom = std::min(y1, height);
  win.x0 = left;
  win.y0 = top;
  win.w = std::max<std::int64_t>(right - left, 0);
  win.h = std::max<std::int64_t>(bottom - top, 0);
  if (win.w == 0 || win.h == 0) return win;

  Planes p;
  p.pw = win.w + 2 * margin;
  std::int64_t ph = win.h + 2 * margin;
  auto size = static_cast<std::size_t>(p.pw * ph);
  p.norm.reset(new float[size]);
  p.bal.reset(new float[size]);
  p.rowMax.reset(new float[size]);
  p.colour.reset(new std::uint8_t[size]);
  const float invRange = 1.0f / range;
  const std::uint16_t* px = mosaic.pixels.data();

  std::vector<std::int64_t> cols(static_cast<std::size_t>(p.pw));
  for (std::int64_t j = 0; j < p.pw; ++j) cols[static_cast<std::size_t>(j)] = mirror(left + j - margin, width);
  forBands(ph, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      std::int64_t r = mirror(top + i - margin, height);
      const std::uint16_t* row = px + r * width;
      std::size_t o = static_cast<std::size_t>(i * p.pw);
      for (std::int64_t j = 0; j < p.pw; ++j) {
        std::int64_t c = cols[static_cast<std::size_t>(j)];
        // The pattern cell comes from the mirrored coordinate, so black level, gain and colour
        // belong to the sample actually read.
        auto k = static_cast<std::size_t>(cell(c, r));
        float n = (static_cast<float>(row[c]) - black[k]) * invRange;
        p.norm[o + static_cast<std::size_t>(j)] = n;
        p.bal[o + static_cast<std::size_t>(j)] = n * posMul[k];
        p.colour[o + static_cast<std::size_t>(j)] = cfa[k];
      }
      // Needs its own loop, because it looks two columns ahead in `norm`.
      for (std::int64_t j = 0; j < p.pw; ++j) {
        float mx = p.norm[o + static_cast<std::size_t>(j)];
        for (std::int64_t d = std::max<std::int64_t>(j - 2, 0); d <= std::min(j + 2, p.pw - 1); ++d) {
          mx = std::max(mx, p.norm[o + static_cast<std::size_t>(d)]);
        }
        p.rowMax[o + static_cast<std::size_t>(j)] = mx;
      }
    }
  });

  win.rgb.resize(static_cast<std::size_t>(win.w * win.h * 3));
  win.hi.resize(static_cast<std::size_t>(win.w * win.h));
  const float* mtx = matrix.data();
  forBands(win.h, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t y = begin; y < end; ++y) {
      for (std::int64_t x = 0; x < win.w; ++x) {
        std::int64_t j = x + margin, i = y + margin;
        // Rows y + 2 to y + 6 lie two either side of the centre row y + margin, completing a 5 × 5
        // maximum with rowMax. These offsets assume margin is 4 and must change with it. The peak
        // is taken before white balance.
        float mx = p.rowMax[static_cast<std::size_t>((y + 2) * p.pw + j)];
        for (std::int64_t r = y + 3; r <= y + 6; ++r) mx = std::max(mx, p.rowMax[static_cast<std::size_t>(r * p.pw + j)]);
        auto o = static_cast<std::size_t>(y * win.w + x);
        win.hi[o] = mx;
        float cam[3];
        if (isXTrans) {
          xtransRgb(p, j, i, cam);
        } else {
          bayerRgb(p, j, i, cam);
        }
        for (int c = 0; c < 3; ++c) {
          // The matrix is row-major, and results are not clamped, so they can be negative or
          // exceed 1.
          win.rgb[o * 3 + static_cast<std::size_t>(c)] = mtx[3 * c] * cam[0] + mtx[3 * c + 1] * cam[1] + mtx[3 * c + 2] * cam[2];
        }
      }
    }
  });
  return win;
}

}  // namespace zelto
