/*
 * Checks the GPU demosaic against plain C++ references that recompute the same formulas pixel by
 * pixel on small synthetic mosaics. A `Mosaic` owns the arrays, its `view()` goes to
 * `RenderEngine::makeSource`, and the texture read back is compared with `bilinearPixel`,
 * `edgeAwareImage` or `referenceFloatPixel`. The references know nothing of orientation, so the
 * tests map output pixels back to mosaic positions with `orientedFrom`. Further tests cover the
 * band layout, the uniforms, refused input, memory budgets and reuse of pooled textures. A change
 * to a kernel's formula, constants or edge handling has to be made in its reference too, or the
 * comparisons fail.
 */
#include "render/demosaic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "render/render_engine.h"
#include "render/render_error.h"

namespace zelto {
namespace {

// A plain Bayer mosaic owning its arrays.
struct Mosaic {
  // `pixels` has to hold w x h values, top row first, because `isValidMosaic` refuses another
  // count and the references index it as y * w + x.
  int w = 0, h = 0;
  std::vector<std::uint16_t> pixels;
  std::vector<std::uint8_t> cfa{0, 1, 1, 2};
  // Black levels and multipliers go by CFA position, (y % 2) * 2 + x % 2, not by colour, so the
  // two greens can differ.
  std::vector<float> black{64, 64, 64, 64};
  float white = 4095;
  std::vector<float> mul{1, 1, 1, 1};
  std::vector<float> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  int orientation = 1;
  // The spans of the view point into this object's vectors, so the mosaic has to outlive the view
  // and must not be resized while the view is in use.
  MosaicView view() const {
    // The initialisers follow the member order of `MosaicView`; `cfa6` and `blackLevel6` stay
    // empty because the mosaic is Bayer.
    return {true, w, h, pixels, cfa, black, white, mul, matrix, orientation};
  }
};

struct RGB {
  float r, g, b;
};

// The references below run over whole mosaics, pixel by pixel, with every
// read mirrored; at the test code's -Og they took most of the suite's
// time of this program.
#pragma GCC push_options
#pragma GCC optimize("O2")

// Mirrors an index into 0..n-1, keeping its CFA parity, as the kernels do.
int mirrorIndex(int i, int n) {
  // Reflection is about the edge sample itself, which is not repeated: with n = 6, -1 becomes 1
  // and 6 becomes 4. Both moves are by an even distance, so the colour stays the same.
  if (i < 0) i = -i;
  if (i >= n) i = 2 * (n - 1) - i;
  // One reflection at either end may not be enough for a very short side: with n = 4, 7 becomes
  // -1, and the clamp keeps the index inside the array.
  return std::clamp(i, 0, n - 1);
}

// Plain C++ references of the kernels, written from the formulas.
float sampleAt(const Mosaic& m, int x, int y) {
  // Mirroring comes before the position is computed, since a negative coordinate would give a
  // negative remainder and a wrong index into `black` and `mul`.
  x = mirrorIndex(x, m.w);
  y = mirrorIndex(y, m.h);
  int p = (y % 2) * 2 + x % 2;
  float meanBlack = (m.black[0] + m.black[1] + m.black[2] + m.black[3]) / 4;
  // The sample loses its own position's black but is divided by white minus the mean black, as in
  // `demosaicUniforms`. With black 64, white 4095 and multiplier 1, raw 4300 gives 4236 / 4031,
  // about 1.05, which is then clipped to 1.
  float v = (m.pixels[y * m.w + x] - m.black[p]) * (m.mul[p] / (m.white - meanBlack));
  return std::clamp(v, 0.0f, 1.0f);
}

int colourAt(const Mosaic& m, int x, int y) {
  // Adding 2 before the second remainder makes negative coordinates work: x = -1 gives column 1.
  // The second green, stored as 3, is folded into 1 so callers compare with three colours only.
  int c = m.cfa[((y % 2 + 2) % 2) * 2 + (x % 2 + 2) % 2];
  return c == 3 ? 1 : c;
}

RGB toOutput(const Mosaic& m, float r, float g, float b) {
  // Camera values are clipped before the matrix and the result again after it. The matrices have
  // negative terms and gains above 1, so leaving out either step could change the result: a row
  // starting with 1.6 turns pure red into 1.6, which ends as 1.
  float in[3] = {std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f)};
  float out[3];
  for (int i = 0; i < 3; ++i) {
    out[i] = std::clamp(m.matrix[i * 3] * in[0] + m.matrix[i * 3 + 1] * in[1] + m.matrix[i * 3 + 2] * in[2], 0.0f, 1.0f);
  }
  return {out[0], out[1], out[2]};
}

RGB bilinearPixel(const Mosaic& m, int x, int y) {
  auto S = [&](int dx, int dy) { return sampleAt(m, x + dx, y + dy); };
  int c = colourAt(m, x, y);
  float s = S(0, 0);
  if (c == 1) {
    // At a green site the left and right neighbours share one colour and the upper and lower ones
    // the other; which is red depends on the row, hence the look at the pixel to the right.
    float h = (S(-1, 0) + S(1, 0)) / 2, v = (S(0, -1) + S(0, 1)) / 2;
    bool redRow = colourAt(m, x + 1, y) == 0;
    return toOutput(m, redRow ? h : v, s, redRow ? v : h);
  }
  // At a red or blue site the four edge neighbours are green and the four diagonal ones carry the
  // opposite colour. A non-standard pattern goes through the same arithmetic, whatever colours lie
  // there.
  float green = (S(-1, 0) + S(1, 0) + S(0, -1) + S(0, 1)) / 4;
  float opposite = (S(-1, -1) + S(1, -1) + S(-1, 1) + S(1, 1)) / 4;
  return c == 0 ? toOutput(m, s, green, opposite) : toOutput(m, opposite, green, s);
}

struct FloatPixel {
  // The colours are linear output values that may exceed 1 on the highlight path. `flags` uses bit
  // k for channel k (1 red, 2 green, 4 blue) and is compared with the texture's alpha.
  float rgb[3];
  int flags;
};

// Whether the sample at (x, y) counts as clipped on the highlight path, and
// its value there.
bool clippedAt(const Mosaic& m, const FDemoUniforms& u, int x, int y) {
  x = mirrorIndex(x, m.w);
  y = mirrorIndex(y, m.h);
  const int p = (y % 2) * 2 + x % 2;
  // The comparison is in raw units above black, before any multiplier. With black 64 and white
  // 4095 the limit is 0.995 x 4031 = 4010.8, so raw 4075 counts as clipped and 4074 does not.
  return static_cast<float>(m.pixels[y * m.w + x]) - u.black[p] >= u.clipRaw[p];
}
float highlightSample(const Mosaic& m, const FDemoUniforms& u, int x, int y) {
  // The position and the pixel are read without mirroring here, so (x, y) has to lie inside the
  // mosaic; reads beyond the edge go through the finished sample plane instead.
  const int p = (y % 2) * 2 + x % 2;
  // A clipped sample takes its colour's single white value, so two clipped greens agree even when
  // their positions have different black levels or multipliers.
  if (clippedAt(m, u, x, y)) return u.thresh[u.cfa[p]];
  return std::max((static_cast<float>(m.pixels[y * m.w + x]) - u.black[p]) * u.scale[p], 0.0f);
}

// The edge-aware `high` demosaic over the whole mosaic, pass by pass as the
// kernels run it (every read mirrored), the colour-difference median of
// the last pass included. With `highlights` as the
// highlight-preserving path runs it: samples and clip flags as
// `demosaic_float` takes them, values above white kept, and bilinear where
// the pixel's own colour clips within two pixels.
std::vector<FloatPixel> edgeAwareImage(const Mosaic& m, bool highlights = false) {
  // These small terms keep the ratios below finite on flat areas, where the gradients and filter
  // responses are zero. They have to match the constants of the kernels, as they decide the result
  // wherever the signal is that small.
  constexpr float eps = 1e-5f, epssq = 1e-10f;
  // The levels come from the function that also feeds the GPU, so a wrong white or clip level
  // would not show in this comparison; the `FloatDemosaicUniforms` test checks those numbers on
  // their own.
  const FDemoUniforms u = floatDemosaicUniforms(m.view());
  const float top = highlights ? 60000.0f : 1.0f;
  const int w = m.w, h = m.h;
  auto at = [&](int x, int y) { return static_cast<std::size_t>(mirrorIndex(y, h) * w + mirrorIndex(x, w)); };
  // A pass runs over the whole image before the next starts, because later passes read neighbours
  // on both sides in the planes written earlier.
  auto each = [&](auto&& f) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f(x, y, static_cast<std::size_t>(y * w + x));
  };
  std::vector<float> cfa(static_cast<std::size_t>(w * h)), green(cfa.size());
  std::vector<std::array<float, 3>> dir(cfa.size()), rgb(cfa.size());
  // Samples are balanced once into `cfa`; from here on `C` reads them mirrored, so the passes need
  // no edge cases of their own.
  each([&](int x, int y, std::size_t i) { cfa[i] = highlights ? highlightSample(m, u, x, y) : sampleAt(m, x, y); });
  auto C = [&](int x, int y) { return cfa[at(x, y)]; };
  auto highpass = [&](int x, int y, int dx, int dy) {
    // The weights along the line are 1, -3, -1, 6, -1, -3, 1. The even and the odd offsets each
    // sum to zero, so two flat colours alternating along the line give no response, only real
    // detail does.
    float v = (C(x - 3 * dx, y - 3 * dy) - C(x - dx, y - dy) - C(x + dx, y + dy) + C(x + 3 * dx, y + 3 * dy)) -
              3 * (C(x - 2 * dx, y - 2 * dy) + C(x + 2 * dx, y + 2 * dy)) + 6 * C(x, y);
    return v * v;
  };
  auto strength = [&](int x, int y, int dx, int dy) {
    // Three neighbouring responses are summed to steady the measure. The floor makes both
    // directions equal on a flat area, so the shares computed from them come out at 0.5 rather
    // than 0 / 0.
    return std::max(epssq, highpass(x - dx, y - dy, dx, dy) + highpass(x, y, dx, dy) + highpass(x + dx, y + dy, dx, dy));
  };
  each([&](int x, int y, std::size_t i) {
    float v = strength(x, y, 0, 1), hs = strength(x, y, 1, 0), p = strength(x, y, 1, 1), q = strength(x, y, -1, 1);
    // The 3 x 3 weights add up to 4 and, at any site of a standard Bayer pattern, take one part
    // red, two parts green and one part blue. Values at sites of different colours can therefore
    // be compared directly.
    float lpf = C(x, y) + 0.5f * (C(x, y - 1) + C(x, y + 1) + C(x - 1, y) + C(x + 1, y)) +
                0.25f * (C(x - 1, y - 1) + C(x + 1, y - 1) + C(x - 1, y + 1) + C(x + 1, y + 1));
    // Entry 0 is the share given to horizontal interpolation: strong variation along the column
    // pushes it towards 1. Entry 1 does the same for the two diagonals, and entry 2 keeps the
    // low-pass value for the green estimate.
    dir[i] = {v / (v + hs), p / (p + q), lpf};
  });
  // Green minus the other colour at (x, y), by Hamilton and Adams'
  // estimate of the missing one along (dx, dy), and the gradients of these
  // differences along rows and columns.
  auto difference = [&](int x, int y, int dx, int dy) {
    const float s = C(x, y);
    const float e = 0.5f * (C(x - dx, y - dy) + C(x + dx, y + dy)) +
                    0.25f * (2 * s - C(x - 2 * dx, y - 2 * dy) - C(x + 2 * dx, y + 2 * dy));
    // The sign is flipped at green sites so that the result is green minus the other colour
    // everywhere. With flat green 0.3 and red 0.6, a red site gives 0.3 - 0.6 and a green site the
    // same -0.3.
    return colourAt(m, x, y) == 1 ? s - e : e - s;
  };
  std::vector<std::array<float, 2>> differenceGradient(cfa.size());
  each([&](int x, int y, std::size_t i) {
    // The two pixels compared lie two apart, so they have the same colour and their differences
    // involve the same pair of colours. Entry 0 uses estimates along the row, entry 1 along the
    // column.
    differenceGradient[i] = {std::fabs(difference(x - 1, y, 1, 0) - difference(x + 1, y, 1, 0)),
                             std::fabs(difference(x, y - 1, 0, 1) - difference(x, y + 1, 0, 1))};
  });
  // The horizontal share from the gradients over 5 x 5 windows on each side.
  auto windowDiscrimination = [&](int x, int y) {
    float n = 0, s = 0, wv = 0, e = 0;
    for (int b = 0; b <= 4; ++b) {
      // The window reaches four pixels to one side and two across, starting at the pixel itself,
      // so the four windows overlap there. The upper and lower ones sum column gradients, the left
      // and right ones row gradients.
      for (int a = -2; a <= 2; ++a) {
        n += differenceGradient[at(x + a, y - b)][1];
        s += differenceGradient[at(x + a, y + b)][1];
        wv += differenceGradient[at(x - b, y + a)][0];
        e += differenceGradient[at(x + b, y + a)][0];
      }
    }
    // Squared inverses favour the side whose colour differences change least. With sums of 0.2
    // above and below and 0.1 left and right, the weights are about 25 and 100, and the horizontal
    // share is 200 / 250 = 0.8.
    const float wn = 1 / (n * n + epssq), ws = 1 / (s * s + epssq);
    const float ww = 1 / (wv * wv + epssq), we = 1 / (e * e + epssq);
    return (ww + we) / (wn + ws + ww + we);
  };
  auto discrimination = [&](int x, int y, int k) {
    float central = dir[at(x, y)][k];
    float around = 0.25f * (dir[at(x - 1, y - 1)][k] + dir[at(x + 1, y - 1)][k] + dir[at(x - 1, y + 1)][k] +
                            dir[at(x + 1, y + 1)][k]);
    // The more decisive of the pixel's own share and the mean of its diagonal neighbours wins,
    // measured by distance from 0.5: 0.55 with 0.8 around it gives 0.8. On a tie the pixel's own
    // value stays.
    return std::fabs(0.5f - central) < std::fabs(0.5f - around) ? around : central;
  };
  each([&](int x, int y, std::size_t i) {
    // Measured green is taken over unchanged; only red and blue sites need an estimate.
    if (colourAt(m, x, y) == 1) {
      green[i] = C(x, y);
      return;
    }
    auto gradient = [&](int dx, int dy) {
      // The differences pair samples two apart, so same colours are compared. They reach one pixel
      // behind and four ahead, which makes the measure differ between opposite directions.
      return eps + std::fabs(C(x - dx, y - dy) - C(x + dx, y + dy)) + std::fabs(C(x, y) - C(x + 2 * dx, y + 2 * dy)) +
             std::fabs(C(x + dx, y + dy) - C(x + 3 * dx, y + 3 * dy)) +
             std::fabs(C(x + 2 * dx, y + 2 * dy) - C(x + 4 * dx, y + 4 * dy));
    };
    auto estimate = [&](int dx, int dy) {
      float l0 = dir[at(x, y)][2], l2 = dir[at(x + 2 * dx, y + 2 * dy)][2];
      // The neighbouring green is corrected by the relative change of the low-pass value between
      // the pixel and two steps on. With 2.2 here and 1.8 there the factor is 1 + 0.4 / 4 = 1.1,
      // so a green of 0.3 becomes 0.33.
      return C(x + dx, y + dy) * (1 + (l0 - l2) / (eps + l0 + l2));
    };
    float nG = gradient(0, -1), sG = gradient(0, 1), wG = gradient(-1, 0), eG = gradient(1, 0);
    // The weights are crossed: the estimate from above is multiplied by the gradient below, so the
    // smoother side counts more. With gradients 0.1 above and 0.3 below, the upper estimate gets
    // 0.75 of the weight.
    float vE = (sG * estimate(0, -1) + nG * estimate(0, 1)) / (nG + sG);
    float hE = (wG * estimate(1, 0) + eG * estimate(-1, 0)) / (eG + wG);
    float d = discrimination(x, y, 0);
    const float wide = windowDiscrimination(x, y);
    // The wide-window share replaces the local one when it is at least as decisive; the `<=` gives
    // ties to the wide one.
    if (std::fabs(d - 0.5f) <= std::fabs(wide - 0.5f)) d = wide;
    green[i] = std::clamp(d * hE + (1 - d) * vE, 0.0f, top);
  });
  auto G = [&](int x, int y) { return green[at(x, y)]; };
  each([&](int x, int y, std::size_t i) {
    const int c = colourAt(m, x, y);
    rgb[i] = {0, G(x, y), 0};
    // Green sites leave with red and blue still at zero. The next pass reads those colours at odd
    // distances along a row or column from a green site, where red and blue sites lie, so the
    // zeros are not mixed in.
    if (c == 1) return;
    auto gradient = [&](int dx, int dy) {
      // The diagonal samples two apart carry the opposite colour and are compared with each other;
      // the pixel's own neighbourhood enters through green, which by now is known at every site.
      return eps + std::fabs(C(x + dx, y + dy) - C(x - dx, y - dy)) +
             std::fabs(C(x + dx, y + dy) - C(x + 3 * dx, y + 3 * dy)) + std::fabs(G(x, y) - G(x + 2 * dx, y + 2 * dy));
    };
    // Interpolating the opposite colour minus green, rather than the colour itself, lets the
    // detail already found in green carry over.
    auto difference = [&](int dx, int dy) { return C(x + dx, y + dy) - G(x + dx, y + dy); };
    float nw = gradient(-1, -1), ne = gradient(1, -1), sw = gradient(-1, 1), se = gradient(1, 1);
    // The weights are crossed as for green: the lower right difference is multiplied by the upper
    // left gradient and the other way round, so the smoother side dominates.
    float pE = (nw * difference(1, 1) + se * difference(-1, -1)) / (nw + se);
    float qE = (ne * difference(-1, 1) + sw * difference(1, -1)) / (ne + sw);
    float d = discrimination(x, y, 1);
    rgb[i][static_cast<std::size_t>(c)] = C(x, y);
    // Index 2 - c turns red into blue and blue into red. Strong variation along the falling
    // diagonal raises d, which moves the weight to `qE`, the estimate along the other diagonal.
    rgb[i][static_cast<std::size_t>(2 - c)] = std::clamp(G(x, y) + (1 - d) * pE + d * qE, 0.0f, top);
  });
  std::vector<std::array<float, 3>> full(cfa.size());
  each([&](int x, int y, std::size_t i) {
    std::array<float, 3>& v = full[i];
    // Red and blue sites are complete already and are copied; the work below is for green sites,
    // written to a separate image so that no pixel reads a half-updated neighbour.
    v = rgb[i];
    if (colourAt(m, x, y) == 1) {
      auto R = [&](int dx, int dy, int k) { return rgb[at(x + dx, y + dy)][static_cast<std::size_t>(k)]; };
      const float g = G(x, y);
      // The green part of the gradients is the same for red and blue, so it is computed once
      // outside the loop over the two colours.
      const float n1 = eps + std::fabs(g - G(x, y - 2)), s1 = eps + std::fabs(g - G(x, y + 2));
      const float w1 = eps + std::fabs(g - G(x - 2, y)), e1 = eps + std::fabs(g - G(x + 2, y));
      const float d = discrimination(x, y, 0);
      // The step of 2 visits red and blue and leaves out green, which was measured here.
      for (int k = 0; k < 3; k += 2) {
        float n = R(0, -1, k), s = R(0, 1, k), wv = R(-1, 0, k), e = R(1, 0, k);
        float nG = n1 + std::fabs(n - s) + std::fabs(n - R(0, -3, k));
        float sG = s1 + std::fabs(n - s) + std::fabs(s - R(0, 3, k));
        float wG = w1 + std::fabs(wv - e) + std::fabs(wv - R(-3, 0, k));
        float eG = e1 + std::fabs(wv - e) + std::fabs(e - R(3, 0, k));
        // Again differences to green are interpolated, with crossed weights, and green is added
        // back at the end.
        float nE = n - G(x, y - 1), sE = s - G(x, y + 1), wE = wv - G(x - 1, y), eE = e - G(x + 1, y);
        float vE = (nG * sE + sG * nE) / (nG + sG);
        float hE = (eG * wE + wG * eE) / (eG + wG);
        v[static_cast<std::size_t>(k)] = std::clamp(g + (1 - d) * vE + d * hE, 0.0f, top);
      }
    }
  });
  // Where the direction is uncertain, the colour differences at red and
  // blue sites move towards their 3 x 3 median.
  std::vector<FloatPixel> out(cfa.size());
  each([&](int x, int y, std::size_t i) {
    std::array<float, 3> v = full[i];
    const int site = colourAt(m, x, y);
    // The blend is full at a share of 0.5 and falls to zero about 0.36 away from it: 0.6 gives 1 -
    // 2.8 x 0.1 = 0.72, while 0.9 gives 0. Green sites are left alone.
    const float uncertain =
        site == 1 ? 0 : std::clamp(1 - 2.8f * std::fabs(discrimination(x, y, 0) - 0.5f), 0.0f, 1.0f);
    if (uncertain > 0) {
      std::array<float, 9> dr{}, db{};
      for (int k = 0; k < 9; ++k) {
        // k runs over the 3 x 3 neighbourhood with the pixel itself at k = 4. The reads come from
        // `full`, not from the output, so the order in which pixels are visited does not matter.
        const std::array<float, 3>& n = full[at(x + k % 3 - 1, y + k / 3 - 1)];
        dr[static_cast<std::size_t>(k)] = n[0] - n[1];
        db[static_cast<std::size_t>(k)] = n[2] - n[1];
      }
      // Rank 4 of nine values is the median; the red and the blue differences are ranked
      // separately and may come from different neighbours.
      std::nth_element(dr.begin(), dr.begin() + 4, dr.end());
      std::nth_element(db.begin(), db.begin() + 4, db.end());
      const float kr = (v[0] - v[1]) * (1 - uncertain) + dr[4] * uncertain;
      const float kb = (v[2] - v[1]) * (1 - uncertain) + db[4] * uncertain;
      const float s = C(x, y);
      // The measured sample stays as it is and green is derived from it, then the third colour
      // from green. At a red site of 0.6 with differences 0.3 and -0.15, green becomes 0.3 and
      // blue 0.15.
      const float g = std::clamp(s - (site == 0 ? kr : kb), 0.0f, top);
      v = site == 0 ? std::array<float, 3>{s, g, std::clamp(g + kb, 0.0f, top)}
                    : std::array<float, 3>{std::clamp(g + kr, 0.0f, top), g, s};
    }
    // The ordinary path ends here with values clipped to 0..1 and no flags; what follows applies
    // to the highlight path only.
    if (!highlights) {
      const RGB o = toOutput(m, v[0], v[1], v[2]);
      out[i] = {{o.r, o.g, o.b}, 0};
      return;
    }
    int clipMask = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        // The mask covers 5 x 5 pixels and holds one bit per colour. The colour is looked up at
        // the mirrored position, the same one that `clippedAt` reads.
        if (clippedAt(m, u, x + dx, y + dy)) clipMask |= 1 << colourAt(m, mirrorIndex(x + dx, m.w), mirrorIndex(y + dy, m.h));
      }
    }
    const int c = colourAt(m, x, y);
    // Only clipping of the pixel's own colour switches to bilinear values; another colour clipping
    // nearby still sets its bit in the mask but keeps the edge-aware result.
    if (clipMask & (1 << c)) {
      const float s = C(x, y), H1 = C(x - 1, y) + C(x + 1, y), V1 = C(x, y - 1) + C(x, y + 1);
      const float D = C(x - 1, y - 1) + C(x + 1, y - 1) + C(x - 1, y + 1) + C(x + 1, y + 1);
      if (c == 1) {
        const bool redRow = colourAt(m, x + 1, y) == 0;
        v = {redRow ? H1 / 2 : V1 / 2, s, redRow ? V1 / 2 : H1 / 2};
      } else {
        v = {c == 0 ? s : D / 4, (H1 + V1) / 4, c == 0 ? D / 4 : s};
      }
    }
    for (int k = 0; k < 3; ++k) {
      v[static_cast<std::size_t>(k)] = std::max(v[static_cast<std::size_t>(k)], 0.0f);
      // A clipped sample nearby is not enough for a flag: the interpolated channel also has to
      // reach 0.8 of its white. A dark pixel beside a clipped patch thus stays unflagged.
      if ((clipMask & (1 << k)) && v[static_cast<std::size_t>(k)] >= 0.8f * u.thresh[k]) out[i].flags |= 1 << k;
    }
    for (int k = 0; k < 3; ++k) {
      const float o = m.matrix[k * 3] * v[0] + m.matrix[k * 3 + 1] * v[1] + m.matrix[k * 3 + 2] * v[2];
      // There is no clip at 1 here, as headroom is what this path keeps. The upper limit stays
      // below 65504, the largest finite half float.
      out[i].rgb[k] = std::clamp(o, 0.0f, 60000.0f);
    }
  });
  return out;
}
#pragma GCC pop_options

// Plain C++ reference of `demosaic_float`: unclipped white-balanced
// samples, a clipped one at its colour's white value, bilinear values,
// flags of the clipped colours that interpolate to at least 0.8 of white.
FloatPixel referenceFloatPixel(const Mosaic& m, int x, int y) {
  const FDemoUniforms u = floatDemosaicUniforms(m.view());
  // `fast` looks at 3 x 3 pixels both for its values and for the clip mask, unlike the 5 x 5 mask
  // of the edge-aware reference. The array is 5 x 5 with its centre at [2][2], so the outer ring
  // stays zero and is not read.
  constexpr int R = 1;
  float v[5][5] = {};
  int clipMask = 0;
  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -R; dx <= R; ++dx) {
      const int mx = mirrorIndex(x + dx, m.w), my = mirrorIndex(y + dy, m.h);
      const int p = (my % 2) * 2 + mx % 2;
      const int col = static_cast<int>(u.cfa[p]);
      const float a = static_cast<float>(m.pixels[my * m.w + mx]) - u.black[p];
      float value = std::max(a * u.scale[p], 0.0f);
      // The test uses the raw value above black, before scaling. The clipped value then replaces
      // the scaled one, so whatever lies between the clip limit and white becomes the same number.
      if (a >= u.clipRaw[p]) {
        value = u.thresh[col];
        clipMask |= 1 << col;
      }
      v[dy + 2][dx + 2] = value;
    }
  }
  auto S = [&](int dx, int dy) { return v[dy + 2][dx + 2]; };
  const int c = colourAt(m, x, y);
  const float s = S(0, 0), H1 = S(-1, 0) + S(1, 0), V1 = S(0, -1) + S(0, 1);
  const float D = S(-1, -1) + S(1, -1) + S(-1, 1) + S(1, 1);
  float rgb[3];
  if (c == 1) {
    const float h = H1 / 2, vv = V1 / 2;
    const bool redRow = colourAt(m, x + 1, y) == 0;
    rgb[0] = redRow ? h : vv;
    rgb[1] = s;
    rgb[2] = redRow ? vv : h;
  } else {
    const float g = (H1 + V1) / 4;
    const float o = D / 4;
    rgb[0] = c == 0 ? s : o;
    rgb[1] = g;
    rgb[2] = c == 0 ? o : s;
  }
  FloatPixel out{};
  for (int k = 0; k < 3; ++k) {
    rgb[k] = std::max(rgb[k], 0.0f);
    // The flag follows the rule of the edge-aware reference and is taken before the matrix, since
    // it speaks of camera channels and not of output ones.
    if ((clipMask & (1 << k)) && rgb[k] >= 0.8f * u.thresh[k]) out.flags |= 1 << k;
  }
  for (int i = 0; i < 3; ++i) {
    const float o = m.matrix[i * 3] * rgb[0] + m.matrix[i * 3 + 1] * rgb[1] + m.matrix[i * 3 + 2] * rgb[2];
    out.rgb[i] = std::clamp(o, 0.0f, 60000.0f);
  }
  return out;
}

// Where destination pixel (dx, dy) of an upright image comes from.
std::pair<int, int> orientedFrom(int orientation, int w, int h, int dx, int dy) {
  // w and h are the stored size, before turning. For 6, the upright corner (0, 0) comes from the
  // stored bottom left, a clockwise quarter turn; for 8 it comes from the top right. Mirrored
  // orientations fall into the default, so tests that use this helper have to keep to 1, 3, 6, 8
  // and values outside 1 to 8.
  switch (orientation) {
    case 3: return {w - 1 - dx, h - 1 - dy};
    case 6: return {dy, h - 1 - dx};
    case 8: return {w - 1 - dy, dx};
    default: return {dx, dy};
  }
}

class DemosaicTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so pool contents, allocation counts and a
  // lowered memory budget do not carry over to the next one.
  std::shared_ptr<RenderEngine> engine = RenderEngine::create(PixelFormat::rgba16Float);
};

TEST_F(DemosaicTest, FlatColourComesBackInAllFourPhasesAndBothQualities) {
  // A grey card lit (0.6, 0.3, 0.15) under a colour matrix; flat fields
  // come out exactly from both interpolations.
  const std::vector<std::vector<std::uint8_t>> phases = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 3}};
  const float truth[3] = {0.6f, 0.3f, 0.15f};
  for (const auto& cfa : phases) {
    for (DemosaicQuality q : {DemosaicQuality::fast, DemosaicQuality::high}) {
      SCOPED_TRACE(testing::Message() << "cfa " << int(cfa[0]) << int(cfa[1]) << int(cfa[2]) << int(cfa[3])
                                      << (q == DemosaicQuality::high ? " high" : " fast"));
      Mosaic m;
      m.w = 16;
      m.h = 12;
      m.cfa = cfa;
      // The levels differ by position but average 64, which is the number used as mean black when
      // the raw values are computed below.
      m.black = {64, 60, 68, 64};
      m.mul = {2, 1, 1, 1.5f};
      m.matrix = {1.2f, -0.1f, -0.1f, -0.05f, 1.1f, -0.05f, 0, -0.2f, 1.2f};
      for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
          int p = (y % 2) * 2 + x % 2;
          int c = cfa[p] == 3 ? 1 : cfa[p];
          // This inverts the balancing step. For red 0.6 at a position with multiplier 2 and black
          // 64: 0.3 x 4031 + 64 = 1273.3, stored as 1273.
          float raw = truth[c] / m.mul[p] * (m.white - 64) + m.black[p];
          m.pixels.push_back(static_cast<std::uint16_t>(std::lround(raw)));
        }
      }
      std::vector<float> got = engine->makeSource(m.view(), q).texture->readFloats();
      float expected[3];
      for (int i = 0; i < 3; ++i) {
        // No clipping is needed in the expectation, as the three results, 0.675, 0.2925 and 0.12,
        // lie inside 0..1.
        expected[i] = m.matrix[i * 3] * truth[0] + m.matrix[i * 3 + 1] * truth[1] + m.matrix[i * 3 + 2] * truth[2];
      }
      for (std::size_t i = 0; i < got.size(); i += 4) {
        // Raw values are rounded to integers: up to 0.5 / 4031 per sample, times the multiplier.
        ASSERT_NEAR(got[i], expected[0], 1e-3) << "pixel " << i / 4;
        ASSERT_NEAR(got[i + 1], expected[1], 1e-3);
        ASSERT_NEAR(got[i + 2], expected[2], 1e-3);
        ASSERT_EQ(got[i + 3], 1.0f);
      }
    }
  }
}

TEST_F(DemosaicTest, RandomMosaicMatchesReferenceWithEdgesAndOrientation) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> raw(0, 4300);  // below black and above white too
  Mosaic m;
  m.w = 64;
  m.h = 48;
  for (int i = 0; i < m.w * m.h; ++i) m.pixels.push_back(static_cast<std::uint16_t>(raw(rng)));
  m.mul = {1.9f, 1, 1, 1.4f};
  m.matrix = {1.6f, -0.5f, -0.1f, -0.2f, 1.5f, -0.3f, 0.0f, -0.6f, 1.6f};
  struct Case {
    DemosaicQuality q;
    int orientation;
  };
  // The reference ignores orientation, so one image computed up front serves the `high` cases
  // below.
  const std::vector<FloatPixel> edgeAware = edgeAwareImage(m);
  // Orientation 0 is outside the EXIF range and has to leave the image as it is, like 1.
  for (Case c : {Case{DemosaicQuality::fast, 1}, Case{DemosaicQuality::high, 1}, Case{DemosaicQuality::high, 3},
                 Case{DemosaicQuality::fast, 6}, Case{DemosaicQuality::high, 8}, Case{DemosaicQuality::high, 0}}) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
    m.orientation = c.orientation;
    auto tex = engine->makeSource(m.view(), c.q).texture;
    // Of the orientations used here, 6 and 8 swap the sides.
    const bool turned = c.orientation >= 5;
    ASSERT_EQ(tex->width(), turned ? m.h : m.w);
    ASSERT_EQ(tex->height(), turned ? m.w : m.h);
    std::vector<float> got = tex->readFloats();
    for (int dy = 0; dy < tex->height(); ++dy) {
      for (int dx = 0; dx < tex->width(); ++dx) {
        auto [sx, sy] = orientedFrom(c.orientation, m.w, m.h, dx, dy);
        const bool high = c.q == DemosaicQuality::high;
        RGB e = bilinearPixel(m, sx, sy);
        if (high) {
          const float* v = edgeAware[static_cast<std::size_t>(sy * m.w + sx)].rgb;
          e = {v[0], v[1], v[2]};
        }
        const float* g = &got[(dy * tex->width() + dx) * 4];
        // The output is 16-bit normalised: half a step of 1/65535, plus float
        // rounding, which the edge-aware passes' ratios enlarge.
        const float tolerance = high ? 1e-4f : 2e-5f;
        ASSERT_NEAR(g[0], e.r, tolerance) << dx << "," << dy;
        ASSERT_NEAR(g[1], e.g, tolerance) << dx << "," << dy;
        ASSERT_NEAR(g[2], e.b, tolerance) << dx << "," << dy;
      }
    }
  }
  // The comparison can fail: the other interpolation differs from this reference.
  m.orientation = 1;
  std::vector<float> fast = engine->makeSource(m.view(), DemosaicQuality::fast).texture->readFloats();
  const float* high = edgeAware[static_cast<std::size_t>(10 * m.w + 10)].rgb;
  const float* g = &fast[(10 * m.w + 10) * 4];
  // One interior pixel, (10, 10), is enough to show that the two qualities differ by far more than
  // the tolerances above.
  EXPECT_GT(std::fabs(g[0] - high[0]) + std::fabs(g[1] - high[1]) + std::fabs(g[2] - high[2]), 1e-3);
}

TEST_F(DemosaicTest, FastMatchesReferenceInEveryPhaseAtOddSizes) {
  // The four Bayer phases (one with the second green as 3), a pattern of
  // no standard phase, and sizes whose last 2x2 cells are cut.
  const std::vector<std::vector<std::uint8_t>> patterns = {
      {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 3}, {2, 1, 1, 0}, {0, 0, 1, 2}};
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> raw(0, 4300);
  for (const auto& cfa : patterns) {
    // A standard pattern runs one invocation per 2 x 2 cell, rounded up: 17 x 11 takes 9 x 6
    // cells, the last column and row of which are only half inside the image. The last pattern
    // takes the kernel that runs per pixel.
    for (auto [w, h] : {std::pair{17, 11}, std::pair{16, 9}, std::pair{5, 4}}) {
      SCOPED_TRACE(testing::Message() << "cfa " << int(cfa[0]) << int(cfa[1]) << int(cfa[2]) << int(cfa[3]) << " "
                                      << w << "x" << h);
      Mosaic m;
      m.w = w;
      m.h = h;
      m.cfa = cfa;
      m.black = {64, 60, 68, 62};
      m.mul = {1.9f, 1, 1.1f, 1.4f};
      m.matrix = {1.6f, -0.5f, -0.1f, -0.2f, 1.5f, -0.3f, 0.0f, -0.6f, 1.6f};
      for (int i = 0; i < w * h; ++i) m.pixels.push_back(static_cast<std::uint16_t>(raw(rng)));
      const std::vector<float> got = engine->makeSource(m.view(), DemosaicQuality::fast).texture->readFloats();
      ASSERT_EQ(got.size(), static_cast<std::size_t>(w * h * 4));
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const RGB e = bilinearPixel(m, x, y);
          const float* g = &got[static_cast<std::size_t>((y * w + x) * 4)];
          ASSERT_NEAR(g[0], e.r, 2e-5f) << x << "," << y;
          ASSERT_NEAR(g[1], e.g, 2e-5f) << x << "," << y;
          ASSERT_NEAR(g[2], e.b, 2e-5f) << x << "," << y;
          ASSERT_EQ(g[3], 1.0f) << x << "," << y;
        }
      }
    }
  }
}

// The footprint [first, end) of output index p along an axis of n pixels
// at `ratio` pixels per output pixel, as the averaging kernels take it.
std::pair<int, int> footprint(int p, float ratio, int n) {
  // A mosaic pixel belongs to the output pixel whose span contains its centre. For 37 pixels
  // averaged to 11 the ratio is 3.364, so output 0 takes [0, 3) and output 1 takes [3, 7);
  // neighbouring footprints join without overlap.
  const int first = std::min(static_cast<int>(std::ceil(static_cast<float>(p) * ratio - 0.5f)), n - 1);
  // The end is at least one past the start, so a footprint is not empty and the division by its
  // area stays defined.
  const int end = std::max(std::min(static_cast<int>(std::ceil(static_cast<float>(p + 1) * ratio - 0.5f)), n), first + 1);
  return {first, end};
}

TEST_F(DemosaicTest, FastAveragedCopyIsTheMeanOfTheFullSizePixels) {
  // Every phase, cut cells, uneven ratios, and a quarter turn (the copy is
  // averaged before it is turned upright).
  struct Case {
    std::vector<std::uint8_t> cfa;
    int w, h, orientation;
    std::int64_t uw, uh;  // the upright size asked for
  };
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> raw(0, 4300);
  // The second and fourth cases shrink one stored axis only: 37 x 23 becomes 12 x 23, and 41 x 29
  // becomes 9 x 29 before its quarter turn. One smaller side is enough to take the averaging path.
  for (const Case& c : {Case{{0, 1, 1, 2}, 37, 23, 1, 11, 6}, Case{{1, 0, 2, 1}, 37, 23, 3, 12, 23},
                        Case{{1, 2, 0, 3}, 40, 30, 6, 13, 17}, Case{{2, 1, 1, 0}, 41, 29, 8, 29, 9}}) {
    SCOPED_TRACE(testing::Message() << "cfa " << int(c.cfa[0]) << int(c.cfa[1]) << int(c.cfa[2]) << int(c.cfa[3])
                                    << " orientation " << c.orientation);
    Mosaic m;
    m.w = c.w;
    m.h = c.h;
    m.cfa = c.cfa;
    m.orientation = c.orientation;
    m.black = {64, 60, 68, 62};
    m.mul = {1.9f, 1, 1.1f, 1.4f};
    m.matrix = {1.6f, -0.5f, -0.1f, -0.2f, 1.5f, -0.3f, 0.0f, -0.6f, 1.6f};
    for (int i = 0; i < m.w * m.h; ++i) m.pixels.push_back(static_cast<std::uint16_t>(raw(rng)));
    auto tex = engine->makeSource(m.view(), DemosaicQuality::fast, false, {c.uw, c.uh}).texture;
    ASSERT_EQ(tex->width(), c.uw);
    ASSERT_EQ(tex->height(), c.uh);
    const bool turned = c.orientation >= 5;
    // The size asked for is the upright one, so for a quarter turn the sides are swapped to get
    // the copy's size in mosaic orientation, as `encodeSource` does.
    const int aw = static_cast<int>(turned ? c.uh : c.uw), ah = static_cast<int>(turned ? c.uw : c.uh);
    const float rx = static_cast<float>(m.w) / static_cast<float>(aw);
    const float ry = static_cast<float>(m.h) / static_cast<float>(ah);
    const std::vector<float> got = tex->readFloats();
    for (int dy = 0; dy < tex->height(); ++dy) {
      for (int dx = 0; dx < tex->width(); ++dx) {
        // The turn is undone within the averaged copy, so its sides are passed here and not those
        // of the mosaic.
        const auto [px, py] = orientedFrom(c.orientation, aw, ah, dx, dy);
        const auto [x0, x1] = footprint(px, rx, m.w);
        const auto [y0, y1] = footprint(py, ry, m.h);
        double e[3] = {};
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            // The mean is taken over finished pixels, after matrix and clipping; averaging raw
            // samples first would give other values wherever something clips.
            const RGB v = bilinearPixel(m, x, y);
            e[0] += v.r;
            e[1] += v.g;
            e[2] += v.b;
          }
        }
        const float* g = &got[static_cast<std::size_t>((dy * tex->width() + dx) * 4)];
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(g[k], e[k] / ((x1 - x0) * (y1 - y0)), 3e-5) << dx << "," << dy;
        ASSERT_EQ(g[3], 1.0f);
      }
    }
  }
  // Other sources come at full size.
  Mosaic m;
  m.w = 16;
  m.h = 12;
  m.pixels.assign(16 * 12, 1000);
  // Three reasons to ignore the requested size, one per line: `high` quality, the highlight path,
  // and a pattern that is not a standard Bayer one.
  EXPECT_EQ(engine->makeSource(m.view(), DemosaicQuality::high, false, {8, 6}).texture->width(), 16);
  EXPECT_EQ(engine->makeSource(m.view(), DemosaicQuality::fast, true, {8, 6}).texture->width(), 16);
  m.cfa = {0, 0, 1, 2};
  EXPECT_EQ(engine->makeSource(m.view(), DemosaicQuality::fast, false, {8, 6}).texture->width(), 16);
}

TEST_F(DemosaicTest, HighFollowsEdgesWhereBilinearFringes) {
  // Grey steps along both axes and a diagonal, and stripes two pixels wide
  // on a coloured ground: the edge-aware interpolation stays close to the
  // truth where bilinear smears and zips, in two phases.
  auto truth = [](int x, int y) -> std::array<float, 3> {
    // The stripes are two rows high, close to the finest detail the colour filter resolves, and
    // alternate grey with a coloured ground.
    if (x < 10 && (y / 2) % 2 == 0) return {0.9f, 0.9f, 0.9f};
    if (x < 10) return {0.5f, 0.3f, 0.1f};
    // The three steps multiply: at (30, 20) the value is 0.7 x 0.5 x 0.4 = 0.14.
    const float v = (x >= 24 ? 0.7f : 0.15f) * (y >= 14 ? 0.5f : 1.0f) * (x + y >= 44 ? 0.4f : 1.0f);
    return {v, v, v};
  };
  for (const std::vector<std::uint8_t>& cfa : {std::vector<std::uint8_t>{0, 1, 1, 2}, {1, 2, 0, 1}}) {
    Mosaic m;
    m.w = 40;
    m.h = 32;
    m.cfa = cfa;
    m.black = {0, 0, 0, 0};
    // With zero black, white at 65535 and the default unit multipliers and matrix, the output
    // should equal `truth` itself, so the error needs no conversion.
    m.white = 65535;
    for (int y = 0; y < m.h; ++y) {
      for (int x = 0; x < m.w; ++x) {
        const int c = colourAt(m, x, y);
        m.pixels.push_back(static_cast<std::uint16_t>(std::lround(truth(x, y)[static_cast<std::size_t>(c)] * 65535)));
      }
    }
    double error[2] = {};
    for (DemosaicQuality q : {DemosaicQuality::fast, DemosaicQuality::high}) {
      std::vector<float> got = engine->makeSource(m.view(), q).texture->readFloats();
      for (int y = 0; y < m.h; ++y) {
        for (int x = 0; x < m.w; ++x) {
          for (std::size_t c = 0; c < 3; ++c) {
            // The comparison result is the index: 0 gathers the error of `fast`, 1 that of `high`,
            // summed over pixels and channels.
            error[q == DemosaicQuality::high] += std::fabs(got[(static_cast<std::size_t>(y * m.w + x)) * 4 + c] - truth(x, y)[c]);
          }
        }
      }
    }
    EXPECT_LT(error[1], 0.6 * error[0]) << "high " << error[1] << ", fast " << error[0];
  }
}

TEST_F(DemosaicTest, HighlightPathKeepsHeadroomAndFlagsClippedChannels) {
  // Smooth colour with noise, a patch where green clips, one where
  // everything clips and one of mixed clipped and unclipped samples.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(-40, 40);
  Mosaic m;
  m.w = 40;
  m.h = 28;
  m.cfa = {1, 0, 2, 3};
  m.black = {64, 60, 68, 64};
  // The multipliers follow the positions of this pattern: red at position 1 gets 2.1 and blue at
  // position 2 gets 1.6. Red and blue samples can thus exceed 1 without being clipped.
  m.mul = {1, 2.1f, 1.6f, 1};
  m.matrix = {1.6f, -0.5f, -0.1f, -0.2f, 1.5f, -0.3f, 0.0f, -0.6f, 1.6f};
  for (int y = 0; y < m.h; ++y) {
    for (int x = 0; x < m.w; ++x) {
      const int p = (y % 2) * 2 + x % 2;
      const int c = m.cfa[p] == 3 ? 1 : m.cfa[p];
      // The background peaks at 600 + 1560 + 540 + 600 + 40 = 3340, well below the clip limit of
      // about 4075, so only the patches below produce clipped samples.
      int raw = 600 + 40 * x + 20 * y + 300 * c + noise(rng);
      if (x >= 6 && x < 16 && y >= 4 && y < 14 && c == 1) raw = 4095;  // green clips
      if (x >= 22 && x < 30 && y >= 6 && y < 14) raw = 4095;            // everything clips
      if (x >= 10 && x < 14 && y >= 20 && (x + y) % 3 == 0) raw = 4095;  // scattered clipped samples
      m.pixels.push_back(static_cast<std::uint16_t>(std::clamp(raw, 0, 4095)));
    }
  }
  for (auto [q, orientation] : {std::pair{DemosaicQuality::fast, 1}, std::pair{DemosaicQuality::high, 1},
                                std::pair{DemosaicQuality::high, 6}}) {
    SCOPED_TRACE(testing::Message() << (q == DemosaicQuality::high ? "high" : "fast") << " orientation "
                                    << orientation);
    m.orientation = orientation;
    auto tex = engine->makeSource(m.view(), q, /*highlights=*/true).texture;
    ASSERT_EQ(tex->pixelFormat(), PixelFormat::rgba16Float);
    ASSERT_EQ(tex->width(), orientation == 6 ? m.h : m.w);
    const std::vector<float> got = tex->readFloats();
    const std::vector<FloatPixel> edgeAware = edgeAwareImage(m, true);
    int flagged = 0, above = 0;
    for (int dy = 0; dy < tex->height(); ++dy) {
      for (int dx = 0; dx < tex->width(); ++dx) {
        auto [sx, sy] = orientedFrom(orientation, m.w, m.h, dx, dy);
        const FloatPixel e = q == DemosaicQuality::high ? edgeAware[static_cast<std::size_t>(sy * m.w + sx)]
                                                        : referenceFloatPixel(m, sx, sy);
        const float* g = &got[(dy * tex->width() + dx) * 4];
        for (int k = 0; k < 3; ++k) {
          // Half floats: 11 significant bits.
          ASSERT_NEAR(g[k], e.rgb[k], 1e-3f * std::max(1.0f, std::fabs(e.rgb[k]))) << sx << "," << sy << " " << k;
        }
        // The flags are whole numbers from 0 to 7, which a half float holds exactly, so equality
        // is the right test.
        ASSERT_EQ(g[3], static_cast<float>(e.flags)) << sx << "," << sy;
        flagged += e.flags != 0;
        above += std::max({e.rgb[0], e.rgb[1], e.rgb[2]}) > 1.0f;
      }
    }
    // The fixture reaches what it is for: headroom above 1 and flags.
    EXPECT_GT(flagged, 50);
    EXPECT_GT(above, 50);
  }
}

TEST(EdgeAwareBands, CoverTheMosaicWithTheMarginsThePassesRead) {
  using demosaic_detail::edgeAwareBands, demosaic_detail::kBandPixels, demosaic_detail::kMinBandRows;
  // One band when the mosaic is short; passes clipped at both edges.
  const auto one = edgeAwareBands(64, 48);
  // At width 64 a band could hold 32768 rows, so 48 rows fit into one and the margins are cut off
  // at both ends.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].planeBegin, 0);
  EXPECT_EQ(one[0].planeEnd, 48);
  for (auto [begin, end] : one[0].passRows) EXPECT_EQ(std::pair(begin, end), std::pair(0, 48));
  // Wide rows: each band outputs kBandPixels / width rows, the last the rest.
  const int w = static_cast<int>(kBandPixels / 100), h = 250;
  const auto bands = edgeAwareBands(w, h);
  ASSERT_EQ(bands.size(), 3u);
  // The middle band touches no edge, so it shows the margins in full: 14, 10, 10, 6, 4, 1 and 0
  // rows on both sides of 100 to 200. A kernel that reads further needs larger margins in
  // `edgeAwareBands` and new numbers here.
  const std::array<std::pair<int, int>, 7> middle{
      {{86, 214}, {90, 210}, {90, 210}, {94, 206}, {96, 204}, {99, 201}, {100, 200}}};
  EXPECT_EQ(bands[1].passRows, middle);
  EXPECT_EQ(std::pair(bands[1].planeBegin, bands[1].planeEnd), std::pair(86, 214));
  EXPECT_EQ(bands[2].passRows[6], std::pair(200, 250));
  EXPECT_EQ(std::pair(bands[2].planeBegin, bands[2].planeEnd), std::pair(186, 250));
  EXPECT_EQ(bands[0].passRows[0], std::pair(0, 114));
  // Very wide rows still get kMinBandRows rows a band.
  EXPECT_EQ(edgeAwareBands(static_cast<int>(kBandPixels), 100)[0].passRows[6], std::pair(0, kMinBandRows));
}

TEST_F(DemosaicTest, BandsJoinWithoutSeams) {
  // Tall enough for three bands, with clipped samples across their joins:
  // every pixel equals the whole-image reference, on both paths (the
  // highlight one also carries clip flags across the joins). A margin two
  // rows short shows here as errors just above 1e-4, so that tolerance
  // stays tight.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> raw(0, 4300);
  Mosaic m;
  m.w = static_cast<int>(demosaic_detail::kBandPixels / 512);
  // The width is 4096, so a band has 512 rows; 1044 rows make two full bands and a last one of 20,
  // with joins at rows 512 and 1024.
  m.h = 2 * 512 + 20;
  ASSERT_EQ(demosaic_detail::edgeAwareBands(m.w, m.h).size(), 3u);
  m.pixels.resize(static_cast<std::size_t>(m.w) * m.h);
  // Draws above 4095 are cut to it, so roughly one sample in twenty is clipped and clipped samples
  // lie scattered on both sides of the joins.
  for (auto& v : m.pixels) v = static_cast<std::uint16_t>(std::min(raw(rng), 4095));
  m.mul = {1.9f, 1, 1, 1.4f};
  for (bool highlights : {false, true}) {
    SCOPED_TRACE(highlights ? "highlights" : "clipped at white");
    const std::vector<float> got = engine->makeSource(m.view(), DemosaicQuality::high, highlights).texture->readFloats();
    // The reference has no bands at all, so a row that a band computed from too small a margin
    // differs from it.
    const std::vector<FloatPixel> e = edgeAwareImage(m, highlights);
    for (std::size_t i = 0; i < e.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        // As in the tests above: 16-bit steps, or half floats' 11 significant bits.
        const float tolerance = highlights ? 1e-3f * std::max(1.0f, std::fabs(e[i].rgb[k])) : 1e-4f;
        ASSERT_NEAR(got[i * 4 + k], e[i].rgb[k], tolerance) << i % m.w << "," << i / m.w << " " << k;
      }
      if (highlights) {
        ASSERT_EQ(got[i * 4 + 3], static_cast<float>(e[i].flags)) << i % m.w << "," << i / m.w;
      }
    }
  }
}

TEST(FloatDemosaicUniforms, WhiteValuesAndClipLevels) {
  // The pixel values do not matter: the uniforms are computed from levels, multipliers, pattern
  // and matrix.
  const std::vector<std::uint16_t> px(16, 0);
  const std::vector<std::uint8_t> cfa{0, 1, 3, 2};
  const std::vector<float> black{64, 100, 200, 5000};  // the last at and beyond white
  const std::vector<float> mul{2, 1, 1.2f, 1.5f};
  const std::vector<float> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const MosaicView m{true, 4, 4, px, cfa, black, 4095, mul, matrix};
  // The mean black is 5364 / 4 = 1341 and the range 2754. It is positive although the last
  // position's black lies above white.
  const float range = 4095 - (64 + 100 + 200 + 5000) / 4.0f;
  const FDemoUniforms u = floatDemosaicUniforms(m);
  EXPECT_EQ(u.cfa[2], 1u);  // the second green is green
  // Green's white comes from its first position (1), not from the second green (2).
  EXPECT_FLOAT_EQ(u.thresh[0], 2 / range * (4095 - 64));
  EXPECT_FLOAT_EQ(u.thresh[1], 1 / range * (4095 - 100));
  // A position whose black exceeds white gets a negative white value: 1.5 / 2754 x -905, about
  // -0.49.
  EXPECT_FLOAT_EQ(u.thresh[2], 1.5f / range * (4095 - 5000));
  EXPECT_FLOAT_EQ(u.clipRaw[0], 0.995f * (4095 - 64));
  // 0.995 x (4095 - 5000) is negative, so the floor of one raw unit applies.
  EXPECT_FLOAT_EQ(u.clipRaw[3], 1);
}

TEST_F(DemosaicTest, InvalidMosaicsAreRefusedAndTheEngineStaysUsable) {
  auto mosaic = [](int w, int h) {
    Mosaic m;
    m.w = w;
    m.h = h;
    m.pixels.assign(static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0), 1000);
    return m;
  };
  struct Case {
    const char* name;
    Mosaic m;
    bool valid;
  };
  std::vector<Case> cases;
  cases.push_back({"4x4", mosaic(4, 4), true});
  cases.push_back({"odd 5x7", mosaic(5, 7), true});
  cases.push_back({"3x100", mosaic(3, 100), false});
  cases.push_back({"zero", mosaic(0, 0), false});
  // The pixel count matches and the height is allowed, so it is the limit on the longer side that
  // refuses this one.
  cases.push_back({"absurd side", mosaic(70000, 4), false});
  Mosaic shortPixels = mosaic(8, 8);
  shortPixels.pixels.pop_back();
  cases.push_back({"sample count", shortPixels, false});
  Mosaic badCFA = mosaic(8, 8);
  badCFA.cfa = {0, 1, 4, 2};
  cases.push_back({"pattern value 4", badCFA, false});
  Mosaic g2 = mosaic(8, 8);
  g2.cfa = {0, 1, 3, 2};
  cases.push_back({"pattern value 3", g2, true});
  Mosaic flat = mosaic(8, 8);
  // White equal to the mean black would make the range zero and the scale infinite; the check asks
  // for strictly more.
  flat.white = 64;
  cases.push_back({"white at black", flat, false});
  Mosaic matrix8 = mosaic(8, 8);
  matrix8.matrix.pop_back();
  cases.push_back({"8 matrix entries", matrix8, false});
  Mosaic nan = mosaic(8, 8);
  nan.mul[1] = std::nanf("");
  cases.push_back({"NaN multiplier", nan, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.valid) {
      auto r = engine->makeSource(c.m.view(), DemosaicQuality::high);
      EXPECT_EQ(r.texture->width(), c.m.w);
      // A constant mosaic is the hard case for the ratios of the edge-aware passes, as its
      // gradients vanish; an unguarded division would show up here as NaN.
      for (float v : r.texture->readFloats()) ASSERT_TRUE(std::isfinite(v));
      continue;
    }
    const auto before = engine->pool().allocations();
    try {
      (void)engine->makeSource(c.m.view(), DemosaicQuality::fast);
      // `ADD_FAILURE` records the failure without throwing, so the catch below does not see it and
      // the pool check still runs.
      ADD_FAILURE() << "accepted";
    } catch (const RenderError& e) {
      EXPECT_EQ(e.kase, RenderError::Case::badInput);
      EXPECT_EQ(e.text, "not a valid Bayer or X-Trans mosaic");
    }
    EXPECT_EQ(engine->pool().allocations(), before);  // nothing taken from the pool
  }
}

TEST_F(DemosaicTest, SourceBeyondTheBudgetIsRefused) {
  Mosaic m;
  m.w = 64;
  m.h = 48;
  m.pixels.assign(64 * 48, 1000);
  // Ten bytes a pixel are the 2 of the mosaic texture and the 8 of the 16-bit RGBA output. The
  // five float planes of `high` would need 56 more.
  engine->setMemoryBudget(64 * 48 * 10);
  try {
    (void)engine->makeSource(m.view(), DemosaicQuality::high);
    ADD_FAILURE() << "accepted";
  } catch (const RenderError& e) {
    EXPECT_EQ(e.kase, RenderError::Case::textureCreation);
  }
  engine->setMemoryBudget(INT64_MAX);
  // The same call succeeds once the budget is lifted, which shows that the failure left the engine
  // usable.
  EXPECT_TRUE(engine->makeSource(m.view(), DemosaicQuality::high).texture);
}

TEST_F(DemosaicTest, PreparedSourceTakesNothingNewFromThePool) {
  Mosaic m;
  m.w = 40;
  m.h = 28;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> raw(0, 4095);
  for (int i = 0; i < m.w * m.h; ++i) m.pixels.push_back(static_cast<std::uint16_t>(raw(rng)));
  struct Case {
    DemosaicQuality q;
    bool highlights;
    int orientation;
  };
  // The cases differ in the textures they need: no upright copy, an upright copy with swapped
  // sides, and for the half turn two output textures of the same size.
  for (Case c : {Case{DemosaicQuality::high, true, 1}, Case{DemosaicQuality::high, false, 6},
                 Case{DemosaicQuality::fast, true, 3}}) {
    SCOPED_TRACE(testing::Message() << "highlights " << c.highlights << " orientation " << c.orientation);
    m.orientation = c.orientation;
    const std::vector<float> unprepared = engine->makeSource(m.view(), c.q, c.highlights).texture->readFloats();
    // A new engine starts with an empty pool, so textures left over from the unprepared run cannot
    // hide one that `prepareSource` forgot.
    auto fresh = RenderEngine::create(PixelFormat::rgba16Float);
    ASSERT_TRUE(fresh->prepareSource(m.w, m.h, c.orientation, c.q, c.highlights));
    const auto allocations = fresh->pool().allocations();
    const auto pooled = fresh->pool().pooledBytes();
    auto source = fresh->makeSource(m.view(), c.q, c.highlights).texture;
    EXPECT_EQ(fresh->pool().allocations(), allocations);
    EXPECT_LT(fresh->pool().pooledBytes(), pooled);  // the kept source left the pool
    EXPECT_EQ(source->readFloats(), unprepared);
    // Prepared again with the textures still free: nothing more is made.
    ASSERT_TRUE(fresh->prepareSource(m.w, m.h, c.orientation, c.q, c.highlights));
    EXPECT_EQ(fresh->pool().allocations(), allocations + 1);  // only the kept source again
  }
  // Not a mosaic, or beyond the budget: nothing is made.
  const auto before = engine->pool().allocations();
  // The first call has a side below the minimum of 4, the second one just above the maximum.
  EXPECT_FALSE(engine->prepareSource(3, 28, 1, DemosaicQuality::high, true));
  EXPECT_FALSE(engine->prepareSource(40, kMaxMosaicSide + 1, 1, DemosaicQuality::high, true));
  // Less than 18 bytes a pixel cannot hold the planes of `high`, which take 56. The unchanged
  // allocation count below also requires that the refusal comes before anything is made.
  engine->setMemoryBudget(40 * 28 * 18 - 1);
  EXPECT_FALSE(engine->prepareSource(40, 28, 1, DemosaicQuality::high, true));
  EXPECT_EQ(engine->pool().allocations(), before);
}

TEST_F(DemosaicTest, AsyncEntryAndPooledMosaicTexture) {
  Mosaic m;
  m.w = 8;
  m.h = 6;
  m.pixels.assign(48, 2000);
  auto first = engine->makeSourceAsync(m.view(), DemosaicQuality::fast).get();
  ASSERT_TRUE(first);
  // The count is read while `first` still holds its own output, so the second source cannot reuse
  // that texture, only the mosaic one that went back to the pool.
  const auto allocations = engine->pool().allocations();
  auto second = engine->makeSource(m.view(), DemosaicQuality::fast);
  EXPECT_EQ(engine->pool().allocations(), allocations);  // the mosaic texture was reused
  // Both times start at the same moment, and the total also includes the wait for the GPU.
  EXPECT_GE(second.total, second.preparation);
  EXPECT_EQ(first->readFloats(), second.texture->readFloats());
}

}  // namespace
}  // namespace zelto
