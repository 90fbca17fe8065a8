#include "merge/panorama_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/dispatch/parallel_for.h"

namespace zelto::PanoramaStitch {
namespace {

using std::size_t;
size_t idx(std::int64_t v) { return static_cast<size_t>(v); }

constexpr std::int64_t maxSide = 60000;
constexpr int blurRadius = 10;

struct Extent {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
};

void mul(const MergeMatrix& M, const double d[3], double e[3]) {
  for (int i = 0; i < 3; ++i) e[i] = M[idx(3 * i)] * d[0] + M[idx(3 * i + 1)] * d[1] + M[idx(3 * i + 2)] * d[2];
}

Extent bounds(const Alignment& a, std::int64_t W, std::int64_t H, double F) {
  const double R = static_cast<double>(std::max(W, H)) / 2;
  const double xs = static_cast<double>(W) / (2 * R), ys = static_cast<double>(H) / (2 * R);
  Extent e;
  for (const MergeMatrix& toWorld : a.frameToWorld) {
    for (int k = 0; k < 49; ++k) {
      double t = -1 + 2.0 * k / 48;
      const double pts[4][2] = {{t * xs, -ys}, {t * xs, ys}, {-xs, t * ys}, {xs, t * ys}};
      for (const auto& p : pts) {
        double q[3] = {p[0], p[1], 1}, d[3], X, Y;
        mul(toWorld, q, d);
        if (!project(a.projection, F, d, X, Y)) continue;
        e.minX = std::min(e.minX, X);
        e.maxX = std::max(e.maxX, X);
        e.minY = std::min(e.minY, Y);
        e.maxY = std::max(e.maxY, Y);
      }
    }
  }
  if (!(e.minX < e.maxX) || !(e.minY < e.maxY)) throw MergeError::alignmentFailed("empty result");
  return e;
}

// Frame position of a world ray; false behind the camera.
bool framePosition(const MergeMatrix& M, const double d[3], double cx, double cy, double R,
                   double& u, double& v) {
  double e[3];
  mul(M, d, e);
  if (!(e[2] > 1e-4)) return false;
  u = cx + R * e[0] / e[2];
  v = cy + R * e[1] / e[2];
  return true;
}

float smoothstep(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Three passes of a 21-tap box, horizontal then vertical, zeros outside;
// in place on w × h pixels of `channels` floats.
void boxBlur(float* plane, std::int64_t w, std::int64_t h, int channels) {
  std::unique_ptr<float[]> tmp(new float[idx(w * h * channels)]);  // every entry written before read
  const float k = 1.0f / (2 * blurRadius + 1);
  for (int pass = 0; pass < 3; ++pass) {
    parallelFor(idx(h), [&](size_t yy) {
      auto y = static_cast<std::int64_t>(yy);
      for (int c = 0; c < channels; ++c) {
        float sum = 0;
        for (std::int64_t x = -blurRadius; x < w + blurRadius; ++x) {
          std::int64_t in = x + blurRadius, out = x - blurRadius;
          if (in < w) sum += plane[idx((y * w + in) * channels + c)];
          if (x >= 0 && x < w) tmp[idx((y * w + x) * channels + c)] = sum * k;
          if (out >= 0) sum -= plane[idx((y * w + out) * channels + c)];
        }
      }
    });
    parallelFor(idx(w), [&](size_t xx) {
      auto x = static_cast<std::int64_t>(xx);
      for (int c = 0; c < channels; ++c) {
        float sum = 0;
        for (std::int64_t y = -blurRadius; y < h + blurRadius; ++y) {
          std::int64_t in = y + blurRadius, out = y - blurRadius;
          if (in < h) sum += tmp[idx((in * w + x) * channels + c)];
          if (y >= 0 && y < h) plane[idx((y * w + x) * channels + c)] = sum * k;
          if (out >= 0) sum -= tmp[idx((out * w + x) * channels + c)];
        }
      }
    });
  }
}

struct Crop {
  std::int64_t x0 = 0, y0 = 0, w = 0, h = 0;
  bool cropped = false;
};

Crop autoCrop(const Alignment& a, std::int64_t W, std::int64_t H, std::int64_t outW, std::int64_t outH, double F,
              const Extent& e, std::vector<std::string>& warnings) {
  Crop crop{0, 0, outW, outH, false};
  std::int64_t c = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(static_cast<double>(std::max(outW, outH)) / 800)));
  std::int64_t cols = outW / c, rows = outH / c;
  if (cols <= 3 || rows <= 3) return crop;
  const double R = static_cast<double>(std::max(W, H)) / 2, cx = (static_cast<double>(W) - 1) / 2,
               cy = (static_cast<double>(H) - 1) / 2;
  std::vector<std::int64_t> heights(idx(cols + 1), 0);
  std::int64_t bestArea = 0, bx = 0, by = 0, bw = 0, bh = 0;
  bool anyCovered = false;
  for (std::int64_t j = 0; j < rows; ++j) {
    for (std::int64_t i = 0; i < cols; ++i) {
      double d[3];
      direction(a.projection, F, e.minX + (static_cast<double>(i) + 0.5) * static_cast<double>(c),
                e.minY + (static_cast<double>(j) + 0.5) * static_cast<double>(c), d);
      bool covered = false;
      for (const MergeMatrix& M : a.worldToFrame) {
        double u, v;
        if (framePosition(M, d, cx, cy, R, u, v) && u >= 3 && u <= static_cast<double>(W - 4) && v >= 3 &&
            v <= static_cast<double>(H - 4)) {
          covered = true;
          break;
        }
      }
      anyCovered = anyCovered || covered;
      heights[idx(i)] = covered ? heights[idx(i)] + 1 : 0;
    }
    // Largest rectangle under the histogram; heights[cols] stays 0 as the sentinel.
    std::vector<std::int64_t> stack;
    for (std::int64_t i = 0; i <= cols; ++i) {
      while (!stack.empty() && heights[idx(stack.back())] >= heights[idx(i)]) {
        std::int64_t height = heights[idx(stack.back())];
        stack.pop_back();
        std::int64_t left = stack.empty() ? 0 : stack.back() + 1;
        if (height * (i - left) > bestArea) {
          bestArea = height * (i - left);
          bx = left;
          bw = i - left;
          bh = height;
          by = j - height + 1;
        }
      }
      stack.push_back(i);
    }
  }
  if (!anyCovered || bestArea == 0) return crop;
  std::int64_t x0 = (bx + 1) * c, y0 = (by + 1) * c, cw = (bw - 2) * c, ch = (bh - 2) * c;
  if (cw < 1 || ch < 1) return crop;
  cw = std::min(outW - x0, cw);
  ch = std::min(outH - y0, ch);
  if (cw * ch >= outW * outH / 4) return {x0, y0, cw, ch, true};
  warnings.push_back("Automatic crop would remove most of the panorama; kept the full outline");
  return crop;
}

std::vector<double> exposureGains(const std::vector<double>& ratios, std::size_t n, std::size_t r, bool compensate) {
  std::vector<double> gains(n, 1);
  if (!compensate) return gains;
  for (std::size_t k = r; k + 1 < n; ++k) gains[k + 1] = gains[k] / ratios[k];
  for (std::size_t k = r; k-- > 0;) gains[k] = gains[k + 1] * ratios[k];
  double top = *std::max_element(gains.begin(), gains.end());
  for (double& g : gains) g /= top;
  return gains;
}

struct Taking {
  std::size_t frame;
  LinearWindow window;
};

}  // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> tileSpans(std::int64_t size) {
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (std::int64_t s = 0; s < size; s += tileSize) spans.emplace_back(s, std::min(tileSize, size - s));
  return spans;
}

double outputScale(double w0, double h0, std::int64_t maxPixels) {
  if (w0 * h0 > static_cast<double>(maxPixels) || std::max(w0, h0) > static_cast<double>(maxSide)) {
    return std::min(static_cast<double>(maxSide) / std::max(w0, h0), std::sqrt(static_cast<double>(maxPixels) / (w0 * h0)));
  }
  return 1;
}

void renderPanorama(FrameBank& bank, const Alignment& a, const std::vector<double>& ratios,
                    const PanoramaOptions& options, const std::string& url, MergeControl& control,
                    std::shared_ptr<DngFileSystem> fileSystem, PanoramaResult& result) {
  const FrameGeometry g = *bank.geometry();
  const std::int64_t W = g.width, H = g.height;
  const std::size_t n = bank.frames().size();
  const double R = static_cast<double>(std::max(W, H)) / 2, cx = (static_cast<double>(W) - 1) / 2,
               cy = (static_cast<double>(H) - 1) / 2;
  std::vector<std::string> warnings = a.warnings;

  const double F0 = R * a.focal;
  Extent e0 = bounds(a, W, H, F0);
  double w0 = std::ceil(e0.maxX - e0.minX), h0 = std::ceil(e0.maxY - e0.minY);
  double scale = outputScale(w0, h0, options.maxOutputPixels);
  if (scale < 1) {
    warnings.push_back("Scaled to " + std::to_string(static_cast<std::int64_t>(scale * 100)) + "% to stay within " +
                       std::to_string(options.maxOutputPixels / 1000000) + " MP and " + std::to_string(maxSide) +
                       " px per side");
  }
  const double F = F0 * scale;
  Extent e = bounds(a, W, H, F);
  std::int64_t outW = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(e.maxX - e.minX)));
  std::int64_t outH = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(e.maxY - e.minY)));

  std::vector<double> gains = exposureGains(ratios, n, static_cast<std::size_t>(result.referenceIndex), options.exposureCompensation);
  Crop crop = options.autoCrop ? autoCrop(a, W, H, outW, outH, F, e, warnings) : Crop{0, 0, outW, outH, false};
  outW = crop.w;
  outH = crop.h;
  const double originX = e.minX + static_cast<double>(crop.x0), originY = e.minY + static_cast<double>(crop.y0);

  const std::size_t ref = static_cast<std::size_t>(result.referenceIndex);
  const FrameBank::FrameMeta& meta = *bank.meta(ref);
  const MergeFrame& refFrame = bank.frames()[ref];
  DNGShootingInfo info{meta.make, meta.model, refFrame.captureDate, refFrame.exposure.shutter, refFrame.exposure.iso,
                       refFrame.exposure.aperture, 0, meta.orientation};
  const float headroom = bank.model(0)->colorHeadroom;
  const double baseline = std::log2(static_cast<double>(headroom));
  LinearDNGWriter writer(url, outW, outH, info, baseline, std::move(fileSystem));
  const float sampleScale = 65535.0f / headroom;
  const std::int64_t apron = options.blend == PanoramaOptions::Blend::multiband ? 30 : 0;

  auto xs = tileSpans(outW), ys = tileSpans(outH);
  std::vector<std::array<std::int64_t, 4>> order;
  if (outW >= outH) {
    for (auto [x0, tw] : xs) {
      for (auto [y0, th] : ys) order.push_back({x0, y0, tw, th});
    }
  } else {
    for (auto [y0, th] : ys) {
      for (auto [x0, tw] : xs) order.push_back({x0, y0, tw, th});
    }
  }
  try {
    std::size_t done = 0;
    for (const auto& [tx, ty, tw, th] : order) {
      control.checkpoint();
      const std::int64_t ex = tx - apron, ey = ty - apron, ew = tw + 2 * apron, eh = th + 2 * apron;
      std::vector<Taking> taking;
      for (std::size_t k = 0; k < n; ++k) {
        double minU = std::numeric_limits<double>::infinity(), maxU = -minU, minV = minU, maxV = -minU;
        bool any = false;
        for (int gy = 0; gy <= 12; ++gy) {
          for (int gx = 0; gx <= 12; ++gx) {
            double d[3], u, v;
            direction(a.projection, F, originX + static_cast<double>(ex) + static_cast<double>(ew) * gx / 12.0,
                      originY + static_cast<double>(ey) + static_cast<double>(eh) * gy / 12.0, d);
            if (!framePosition(a.worldToFrame[k], d, cx, cy, R, u, v)) continue;
            any = true;
            minU = std::min(minU, u), maxU = std::max(maxU, u), minV = std::min(minV, v), maxV = std::max(maxV, v);
          }
        }
        if (!any || !(maxU >= -8 && maxV >= -8 && minU <= static_cast<double>(W + 8) && minV <= static_cast<double>(H + 8))) {
          continue;
        }
        auto clampI = [](double v) { return static_cast<std::int64_t>(std::clamp(v, -1e12, 1e12)); };
        std::int64_t x0 = std::max<std::int64_t>(0, clampI(std::trunc(minU - 85))), x1 = std::min(clampI(std::trunc(maxU + 85)), W);
        std::int64_t y0 = std::max<std::int64_t>(0, clampI(std::trunc(minV - 85))), y1 = std::min(clampI(std::trunc(maxV + 85)), H);
        if (!(x0 + 1 < x1 && y0 + 1 < y1)) continue;
        taking.push_back({k, {}});
        taking.back().window.x0 = x0;  // cut below, once per frame decode
        taking.back().window.y0 = y0;
        taking.back().window.w = x1;
        taking.back().window.h = y1;
      }
      std::vector<std::uint16_t> out(idx(tw * th * 3), 0);
      if (taking.empty()) {  // counted, not reported
        writer.writeRows(tx, ty, tw, th, out.data());
        ++done;
        continue;
      }
      for (Taking& t : taking) {
        auto mosaic = bank.mosaic(t.frame);
        t.window = bank.model(t.frame)->linearWindow(*mosaic, t.window.x0, t.window.y0, t.window.w, t.window.h);
      }
      const size_t m = taking.size();
      const size_t P = idx(ew * eh);
      std::vector<float> colour(m * P * 3, 0), weight(m * P, 0);
      std::vector<std::int64_t> bands(idx((eh + 7) / 8));
      parallelFor(bands.size(), [&](size_t band) {
        for (std::int64_t j = static_cast<std::int64_t>(band) * 8; j < std::min(eh, static_cast<std::int64_t>(band) * 8 + 8); ++j) {
          for (std::int64_t i = 0; i < ew; ++i) {
            double d[3];
            direction(a.projection, F, originX + static_cast<double>(ex + i), originY + static_cast<double>(ey + j), d);
            for (size_t q = 0; q < m; ++q) {
              const LinearWindow& win = taking[q].window;
              double u, v;
              if (!framePosition(a.worldToFrame[taking[q].frame], d, cx, cy, R, u, v)) continue;
              if (!(u >= 0 && u <= static_cast<double>(W - 1) && v >= 0 && v <= static_cast<double>(H - 1))) continue;
              double lx = u - static_cast<double>(win.x0), ly = v - static_cast<double>(win.y0);
              if (!(lx >= 0 && ly >= 0 && lx <= static_cast<double>(win.w - 1) && ly <= static_cast<double>(win.h - 1))) continue;
              auto bxi = static_cast<std::int64_t>(lx), byi = static_cast<std::int64_t>(ly);
              if (bxi >= win.w - 1) bxi = std::max<std::int64_t>(0, win.w - 2);
              if (byi >= win.h - 1) byi = std::max<std::int64_t>(0, win.h - 2);
              std::int64_t nx = std::min(win.w - 1, bxi + 1), ny = std::min(win.h - 1, byi + 1);
              auto fx = static_cast<float>(win.w < 2 ? 0 : lx - static_cast<double>(bxi));
              auto fy = static_cast<float>(win.h < 2 ? 0 : ly - static_cast<double>(byi));
              size_t k00 = idx(byi * win.w + bxi), k10 = idx(byi * win.w + nx), k01 = idx(ny * win.w + bxi),
                     k11 = idx(ny * win.w + nx);
              size_t o = q * P + idx(j * ew + i);
              auto gain = static_cast<float>(gains[taking[q].frame]);
              for (size_t c = 0; c < 3; ++c) {
                float val = (1 - fy) * ((1 - fx) * win.rgb[3 * k00 + c] + fx * win.rgb[3 * k10 + c]) +
                            fy * ((1 - fx) * win.rgb[3 * k01 + c] + fx * win.rgb[3 * k11 + c]);
                colour[3 * o + c] = gain * val;
              }
              float hi = std::max({win.hi[k00], win.hi[k10], win.hi[k01], win.hi[k11]});
              float wh = smoothstep((0.97f - hi) / 0.17f);
              double we = std::clamp(std::min(u + 0.5, static_cast<double>(W) - 0.5 - u) / (static_cast<double>(W) / 2), 0.0, 1.0) *
                          std::clamp(std::min(v + 0.5, static_cast<double>(H) - 0.5 - v) / (static_cast<double>(H) / 2), 0.0, 1.0);
              weight[o] = std::max(wh, 0.02f) * static_cast<float>(std::max(we, 1e-5));
            }
          }
        }
      });
      bool twoBand = options.blend == PanoramaOptions::Blend::multiband && m >= 2;
      if (twoBand) {
        bool overlap = false;
        for (size_t p = 0; p < P && !overlap; ++p) {
          int count = 0;
          for (size_t q = 0; q < m; ++q) count += weight[q * P + p] > 0;
          overlap = count >= 2;
        }
        twoBand = overlap;
      }
      std::vector<float> bp, bw;
      if (twoBand) {
        bp.resize(m * P * 3);
        bw = weight;
        for (size_t k = 0; k < m * P; ++k) {
          for (size_t c = 0; c < 3; ++c) bp[3 * k + c] = weight[k] * colour[3 * k + c];
        }
        for (size_t q = 0; q < m; ++q) {
          boxBlur(bp.data() + q * P * 3, ew, eh, 3);
          boxBlur(bw.data() + q * P, ew, eh, 1);
        }
      }
      parallelFor(idx((th + 7) / 8), [&](size_t band) {
        for (std::int64_t j = static_cast<std::int64_t>(band) * 8; j < std::min(th, static_cast<std::int64_t>(band) * 8 + 8); ++j) {
          for (std::int64_t i = 0; i < tw; ++i) {
            size_t p = idx((j + apron) * ew + i + apron);
            float value[3] = {0, 0, 0};
            if (twoBand) {
              float lowSum[3] = {0, 0, 0}, lowW = 0, det[3] = {0, 0, 0}, detW = 0;
              for (size_t q = 0; q < m; ++q) {
                size_t o = q * P + p;
                if (weight[o] > 0) {
                  for (size_t c = 0; c < 3; ++c) lowSum[c] += bp[3 * o + c];
                  lowW += bw[o];
                }
                if (bw[o] > 0) {
                  float w6 = std::pow(weight[o], 6.0f);
                  for (size_t c = 0; c < 3; ++c) det[c] += w6 * (colour[3 * o + c] - bp[3 * o + c] / bw[o]);
                  detW += w6;
                }
              }
              if (lowW > 0) {
                for (size_t c = 0; c < 3; ++c) value[c] = lowSum[c] / lowW + (detW > 0 ? det[c] / detW : 0.0f);
              }
            } else {
              float sum[3] = {0, 0, 0}, total = 0;
              for (size_t q = 0; q < m; ++q) {
                size_t o = q * P + p;
                if (!(weight[o] > 0)) continue;
                for (size_t c = 0; c < 3; ++c) sum[c] += weight[o] * colour[3 * o + c];
                total += weight[o];
              }
              if (total > 0) {
                for (size_t c = 0; c < 3; ++c) value[c] = sum[c] / total;
              }
            }
            for (size_t c = 0; c < 3; ++c) {
              out[idx((j * tw + i) * 3) + c] =
                  static_cast<std::uint16_t>(std::clamp(value[c] * sampleScale + 0.5f, 0.0f, 65535.0f));
            }
          }
        }
      });
      writer.writeRows(tx, ty, tw, th, out.data());
      ++done;
      control.report("Blending", std::min(0.3 + 0.7 * static_cast<double>(done) / static_cast<double>(order.size()), 1.0));
    }
  } catch (...) {
    writer.discard();
    throw;
  }
  std::string published = writer.finish();
  control.report("Done", 1);
  result.output = {published, outW, outH, baseline, meta.make, meta.model, warnings};
  result.gains = gains;
  result.cropped = crop.cropped;
  result.originX = originX;
  result.originY = originY;
  result.outputFocal = F;
}

}  // namespace zelto::PanoramaStitch
