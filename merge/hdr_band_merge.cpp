// The band engine of the HDR merge (see hdr_merge.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "merge/hdr_merge.h"
#include "platform/dispatch/parallel_for.h"

namespace zelto::HDRMerge {
namespace {

using std::size_t;
using Clock = std::chrono::steady_clock;

// Rows written per pass of the main loop. Memory for the planes grows with this value times the
// width and the number of frames.
constexpr std::int64_t bandRows = 96;
constexpr std::int64_t tileRows = 8;
constexpr std::int64_t chunkPixels = 4096;
constexpr std::int64_t smoothRows = 16;
constexpr std::int64_t smoothColumns = 128;
constexpr float shotNoise = 5e-5f;
constexpr float noiseFloor = 2.5e-4f;

size_t idx(std::int64_t v) { return static_cast<size_t>(v); }

// Eases from 0 to 1 with flat ends: 0.25 gives 0.156, 0.5 gives 0.5, and anything outside 0..1 is
// clamped first.
float smoothstep(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The Rec. 709 luminance weights, which add up to 1, so a grey pixel keeps its value.
float luminance(const float* rgb) { return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]; }

// Splits [0, count) into tiles that may run at the same time, so `body` must write only within its
// own range. The count is rounded up: 100 rows in tiles of 8 make 13 tiles, the last with 4 rows.
void forTiles(std::int64_t count, std::int64_t tile, const std::function<void(std::int64_t, std::int64_t)>& body) {
  std::int64_t tiles = (count + tile - 1) / tile;
  parallelFor(idx(tiles), [&](size_t t) {
    std::int64_t begin = static_cast<std::int64_t>(t) * tile;
    body(begin, std::min(count, begin + tile));
  });
}

// The per-band planes, frames one after another, P pixels each.
struct BandPlanes {
  // Pixel p of frame j sits at j × P + p, times 3 for radiance. `stat` and `mask` stay empty
  // without ghost handling and must not be read then.
  std::int64_t P = 0;
  std::vector<float> radiance, weight, precision, stat, mask;
};

// The window of frame `f` that covers working rows [top, bottom).
LinearWindow frameWindow(const SensorModel& model, const RawMosaic& mosaic, const HomographyMap& map, bool isReference,
                         std::int64_t W, std::int64_t top, std::int64_t bottom) {
  if (isReference) return model.linearWindow(mosaic, 0, top - 3, W, bottom + 3);
  // Probes the four corners of the band and the middle of its top and bottom edges, then takes the
  // box around the mapped points.
  const double xs[] = {0, static_cast<double>(W - 1), 0, static_cast<double>(W - 1), static_cast<double>(W / 2),
                       static_cast<double>(W / 2)};
  const double ys[] = {static_cast<double>(top), static_cast<double>(top), static_cast<double>(bottom - 1),
                       static_cast<double>(bottom - 1), static_cast<double>(top), static_cast<double>(bottom - 1)};
  bool any = false;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int k = 0; k < 6; ++k) {
    double u, v;
    // A point the map can't place is left out; the others still define the window.
    if (!map.map(xs[k], ys[k], u, v)) continue;
    u = std::trunc(u);
    v = std::trunc(v);
    if (!any) {
      minX = maxX = u;
      minY = maxY = v;
      any = true;
    }
    minX = std::min(minX, u);
    maxX = std::max(maxX, u);
    minY = std::min(minY, v);
    maxY = std::max(maxY, v);
  }
  // No probe could be mapped, so the window falls back to the band's own position in the frame.
  if (!any) return model.linearWindow(mosaic, -4, top - 4, W + 6, bottom + 6);
  // Far-off mappings are clipped by the window; keep the integers in range first.
  auto clampI = [](double v) { return static_cast<std::int64_t>(std::clamp(v, -1e12, 1e12)); };
  return model.linearWindow(mosaic, clampI(minX) - 4, clampI(minY) - 4, clampI(maxX) + 6, clampI(maxY) + 6);
}

// Pass 1 for one frame: resampled radiance and clipping weight.
void resampleFrame(const LinearWindow& win, const HomographyMap& map, bool isReference, float ratio, std::int64_t W,
                   std::int64_t H, std::int64_t top, std::int64_t R, float* radiance, float* weight) {
  // Dividing by the exposure ratio puts the frames on one scale: a sample of 0.8 at ratio 4
  // becomes 0.2.
  const float inv = 1.0f / ratio;
  forTiles(R, tileRows, [&](std::int64_t r0, std::int64_t r1) {
    for (std::int64_t r = r0; r < r1; ++r) {
      std::int64_t y = top + r;
      for (std::int64_t x = 0; x < W; ++x) {
        size_t o = idx(r * W + x);
        float rgb[3];
        float hi;
        if (isReference) {
          size_t k = idx((y - win.y0) * win.w + (x - win.x0));
          rgb[0] = win.rgb[3 * k];
          rgb[1] = win.rgb[3 * k + 1];
          rgb[2] = win.rgb[3 * k + 2];
          hi = win.hi[k];
        } else {
          double du, dv;
          // Skipped pixels keep the zeros that mergeBands put in the planes, and weight 0 keeps
          // them out of the blend.
          if (!map.map(static_cast<double>(x), static_cast<double>(y), du, dv)) continue;
          auto u = static_cast<float>(du), v = static_cast<float>(dv);
          // Written as a negated "inside" test so that a NaN coordinate, which fails every
          // comparison, is skipped too. Half a pixel beyond the outer centres still counts as
          // inside.
          if (!(u >= -0.5f && v >= -0.5f && u <= static_cast<float>(W) - 0.5f && v <= static_cast<float>(H) - 0.5f) ||
              win.w == 0 || win.h == 0) {
            continue;
          }
          float fx = std::min(std::max(u - static_cast<float>(win.x0), 0.0f), static_cast<float>(win.w - 1));
          float fy = std::min(std::max(v - static_cast<float>(win.y0), 0.0f), static_cast<float>(win.h - 1));
          auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
          // Keeps a right-hand neighbour at the last column: with w = 10 and fx = 9, ix becomes 8
          // and tx 1, which reads column 9 in full. A window one pixel wide uses column 0 with tx
          // = 0.
          if (ix >= win.w - 1) ix = std::max<std::int64_t>(win.w - 2, 0);
          if (iy >= win.h - 1) iy = std::max<std::int64_t>(win.h - 2, 0);
          float tx = win.w > 1 ? fx - static_cast<float>(ix) : 0.0f;
          float ty = win.h > 1 ? fy - static_cast<float>(iy) : 0.0f;
          std::int64_t ix1 = std::min(ix + 1, win.w - 1), iy1 = std::min(iy + 1, win.h - 1);
          size_t k00 = idx(iy * win.w + ix), k10 = idx(iy * win.w + ix1), k01 = idx(iy1 * win.w + ix),
                 k11 = idx(iy1 * win.w + ix1);
          float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
          for (size_t c = 0; c < 3; ++c) {
            rgb[c] = w00 * win.rgb[3 * k00 + c] + w10 * win.rgb[3 * k10 + c] + w01 * win.rgb[3 * k01 + c] +
                     w11 * win.rgb[3 * k11 + c];
          }
          // The maximum, not the interpolated value: one clipped neighbour already spoils the
          // blended colour, so it must lower the weight of the whole sample.
          hi = std::max({win.hi[k00], win.hi[k10], win.hi[k01], win.hi[k11]});
        }
        for (size_t c = 0; c < 3; ++c) radiance[3 * o + c] = rgb[c] * inv;
        // Full weight up to hi = 0.80, half at 0.885 and none from 0.97 on, so a frame fades out
        // before it clips.
        weight[o] = smoothstep((0.97f - hi) / 0.17f);
      }
    }
  });
}

// Pass 2: precisions and, with ghost handling, the ghost statistics.
void noiseWeights(BandPlanes& b, size_t frames, size_t ref, const std::vector<float>& ratio, bool ghost) {
  forTiles(b.P, chunkPixels, [&](std::int64_t p0, std::int64_t p1) {
    std::vector<float> L(frames), var(frames);
    for (std::int64_t p = p0; p < p1; ++p) {
      float num = 0, den = 0;
      for (size_t j = 0; j < frames; ++j) {
        size_t o = j * idx(b.P) + idx(p);
        L[j] = luminance(&b.radiance[3 * o]);
        num += ratio[j] * b.weight[o] * L[j];
        den += ratio[j] * b.weight[o];
      }
      // A shared brightness estimate for the pixel, in which longer exposures count for more. It
      // is 0 when every frame has weight 0.
      float M = den > 0 ? std::max(num / den, 0.0f) : 0.0f;
      for (size_t j = 0; j < frames; ++j) {
        size_t o = j * idx(b.P) + idx(p);
        // The noise is modelled at the frame's own exposure and divided by ratio² because the
        // radiance was divided by ratio. With M = 0.1, ratio 1 gives about 5.0e-6 and ratio 4
        // about 1.25e-6, so the longer exposure gets four times the precision.
        var[j] = (M * ratio[j] + noiseFloor) * shotNoise / (ratio[j] * ratio[j]);
        b.precision[o] = b.weight[o] / var[j];
      }
      size_t r = ref * idx(b.P) + idx(p);
      // Ghosts are judged against the reference, so where it is near clipping or too dark nothing
      // is tested; the mask stays 0 and the frames blend by precision alone.
      if (!ghost || !(b.weight[r] > 0.6f) || !(ratio[ref] * L[ref] > 0.01f)) continue;
      for (size_t j = 0; j < frames; ++j) {
        size_t o = j * idx(b.P) + idx(p);
        if (j == ref || !(b.weight[o] > 0.6f)) continue;
        float d = L[j] - L[ref];
        // Allows a 4 % mismatch on top of the noise, so bright areas with tiny variances don't
        // react to small calibration errors. It also bounds the result: where one frame is twice
        // as bright as the other, the statistic stays below 1 / 0.08² = 156.
        float rel = 0.04f * std::max(L[j], L[ref]);
        b.stat[o] = d * d / (var[ref] + var[j] + rel * rel);
        b.mask[o] = 1;
      }
    }
  });
}

// Pass 3: each tested statistic becomes the mean over the tested pixels of
// its 5 × 5 neighbourhood, as separable box sums.
void smoothGhostStats(BandPlanes& b, size_t frames, size_t ref, std::int64_t W, std::int64_t R) {
  parallelFor(frames, [&](size_t j) {
    if (j == ref) return;
    float* stat = &b.stat[j * idx(b.P)];
    float* mask = &b.mask[j * idx(b.P)];
    std::vector<float> hs(idx(b.P)), hm(idx(b.P)), vs(idx(b.P)), vm(idx(b.P));
    // The row sums must be complete before the column pass, which reads up to two rows beyond any
    // row tile. Multiplying by the mask keeps untested pixels out of the mean, and at the borders
    // the box just shrinks.
    forTiles(R, smoothRows, [&](std::int64_t r0, std::int64_t r1) {
      for (std::int64_t r = r0; r < r1; ++r) {
        const float* s = stat + r * W;
        const float* m = mask + r * W;
        for (std::int64_t x = 0; x < W; ++x) {
          float ss = 0, mm = 0;
          for (std::int64_t k = std::max<std::int64_t>(x - 2, 0); k <= std::min(x + 2, W - 1); ++k) {
            ss += s[k] * m[k];
            mm += m[k];
          }
          hs[idx(r * W + x)] = ss;
          hm[idx(r * W + x)] = mm;
        }
      }
    });
    // Tiled by columns, so each task writes its own vertical strip of vs and vm.
    forTiles(W, smoothColumns, [&](std::int64_t c0, std::int64_t c1) {
      for (std::int64_t r = 0; r < R; ++r) {
        for (std::int64_t x = c0; x < c1; ++x) {
          float ss = 0, mm = 0;
          for (std::int64_t k = std::max<std::int64_t>(r - 2, 0); k <= std::min(r + 2, R - 1); ++k) {
            ss += hs[idx(k * W + x)];
            mm += hm[idx(k * W + x)];
          }
          vs[idx(r * W + x)] = ss;
          vm[idx(r * W + x)] = mm;
        }
      }
    });
    // Results go back into `stat` only now, since the row sums above had to read the unsmoothed
    // values.
    for (std::int64_t p = 0; p < b.P; ++p) {
      if (!(mask[p] > 0)) continue;
      if (vm[idx(p)] > 0.5f) {
        stat[p] = vs[idx(p)] / vm[idx(p)];
      } else {
        stat[p] = 0;
        mask[p] = 0;
      }
    }
  });
}

// Pass 4: the weighted mean per output pixel, as 16-bit samples.
void blendBand(const BandPlanes& b, size_t frames, size_t ref, size_t darkest, bool ghost, float T, float scale,
               std::int64_t W, std::int64_t firstRow, std::int64_t rows, std::vector<std::uint16_t>& out) {
  forTiles(rows, tileRows, [&](std::int64_t r0, std::int64_t r1) {
    for (std::int64_t r = r0; r < r1; ++r) {
      for (std::int64_t x = 0; x < W; ++x) {
        // `firstRow` skips the context rows above the band: 0 for the first band, 2 for later
        // ones.
        size_t p = idx((firstRow + r) * W + x);
        float sum[3] = {0, 0, 0}, total = 0;
        for (size_t j = 0; j < frames; ++j) {
          size_t o = j * idx(b.P) + p;
          float pi = b.precision[o];
          if (!(pi > 0)) continue;
          // Fades a frame out as its statistic goes from T to 4T: untouched at T, half at 2.5T,
          // gone at 4T. The reference is exempt, so a ghost is replaced by its content. Testing
          // `ghost` first avoids indexing the empty mask.
          if (ghost && j != ref && b.mask[o] > 0) pi *= 1 - smoothstep((b.stat[o] - T) / (4 * T - T));
          for (size_t c = 0; c < 3; ++c) sum[c] += pi * b.radiance[3 * o + c];
          total += pi;
        }
        float value[3];
        size_t d = darkest * idx(b.P) + p;
        // With no usable frame, typically because all are clipped, the least exposed one supplies
        // the value, or 0 where it doesn't cover the pixel.
        for (size_t c = 0; c < 3; ++c) value[c] = total > 0 ? sum[c] / total : b.radiance[3 * d + c];
        for (size_t c = 0; c < 3; ++c) {
          // Adding 0.5 makes the truncating cast round to nearest, and the clamp keeps it within
          // 16 bits.
          float s = std::clamp(value[c] * scale + 0.5f, 0.0f, 65535.0f);
          out[idx((r * W + x) * 3) + c] = static_cast<std::uint16_t>(s);
        }
      }
    }
  });
}

// Returns the seconds since `mark` and moves it to now, so successive calls time successive steps.
double since(Clock::time_point& mark) {
  auto now = Clock::now();
  double s = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return s;
}

}  // namespace

// Interpolates on a log scale, from 400 at strength 0 down to 6 at strength 1; 0.5 gives sqrt(6 ×
// 400), about 49. A higher strength therefore rejects smaller differences.
float ghostTolerance(double s) { return static_cast<float>(std::exp(s * std::log(6.0) + (1 - s) * std::log(400.0))); }

// Runs the passes band by band, so only the current band's planes are in memory, while all the
// mosaics are held throughout. `homographies` and `ratios64` are indexed like the bank's frames,
// and the ratios must be above zero because they are divided by.
void mergeBands(FrameBank& bank, std::size_t ref, const std::vector<MergeMatrix>& homographies,
                const std::vector<double>& ratios64, std::int64_t W, std::int64_t H,
                LinearDNGWriter& writer, MergeControl& control, float scale, double strength,
                double base) {
  const float T = ghostTolerance(strength);
  const bool ghost = strength > 0.001;
  const size_t n = bank.frames().size();
  std::vector<float> ratio(ratios64.begin(), ratios64.end());
  std::vector<std::shared_ptr<const RawMosaic>> mosaics;
  std::vector<const SensorModel*> models;
  std::vector<HomographyMap> maps;
  for (size_t i = 0; i < n; ++i) {
    // Must come before bank.model(i), which is filled by the first decode. Holding the shared
    // pointer keeps the mosaic alive if the bank evicts it while loading later frames.
    mosaics.push_back(bank.mosaic(i));
    models.push_back(&*bank.model(i));
    maps.emplace_back(homographies[i], W, H);
  }
  size_t darkest = static_cast<size_t>(std::min_element(ratio.begin(), ratio.end()) - ratio.begin());
  double times[5] = {0, 0, 0, 0, 0};  // demosaic, A1, A2, B, write

  for (std::int64_t D = 0; D < H; D += bandRows) {
    control.checkpoint();
    std::int64_t E = std::min(D + bandRows, H);
    // Two rows of context on each side feed the 5 × 5 ghost smoothing, so bands join without
    // seams. For D = 96 in a tall image the planes cover rows 94 to 193, R = 100, and rows 96 to
    // 191 are written.
    std::int64_t top = std::max<std::int64_t>(D - 2, 0), bottom = std::min(E + 2, H);
    std::int64_t R = bottom - top;
    auto mark = Clock::now();
    std::vector<LinearWindow> windows;
    for (size_t i = 0; i < n; ++i) windows.push_back(frameWindow(*models[i], *mosaics[i], maps[i], i == ref, W, top, bottom));
    times[0] += since(mark);

    // Fresh zeroed planes for each band: the passes skip pixels without writing them, so leftovers
    // from the previous band would be blended in.
    BandPlanes b;
    b.P = W * R;
    b.radiance.assign(n * idx(b.P) * 3, 0);
    b.weight.assign(n * idx(b.P), 0);
    b.precision.assign(n * idx(b.P), 0);
    if (ghost) {
      b.stat.assign(n * idx(b.P), 0);
      b.mask.assign(n * idx(b.P), 0);
    }
    std::vector<std::uint16_t> out(idx((E - D) * W * 3));
    for (size_t i = 0; i < n; ++i) {
      resampleFrame(windows[i], maps[i], i == ref, ratio[i], W, H, top, R, &b.radiance[i * idx(b.P) * 3],
                    &b.weight[i * idx(b.P)]);
    }
    times[1] += since(mark);
    noiseWeights(b, n, ref, ratio, ghost);
    if (ghost) smoothGhostStats(b, n, ref, W, R);
    times[2] += since(mark);
    blendBand(b, n, ref, darkest, ghost, T, scale, W, D - top, E - D, out);
    times[3] += since(mark);
    writer.writeRows(0, D, W, E - D, out.data());
    times[4] += since(mark);
    control.report("Merging", std::min(base + (1 - base) * static_cast<double>(E) / static_cast<double>(H), 1.0));
  }
  // Only the variable's presence matters, not its value. The times are totals over all bands.
  if (std::getenv("DUZADAVO_PROFILE")) {
    std::printf("DUZADAVO_PROFILE demosaic %.2f A1 %.2f A2 %.2f B %.2f write %.2f\n", times[0], times[1], times[2],
                times[3], times[4]);
    std::fflush(stdout);
  }
}

}  // namespace zelto::HDRMerge
