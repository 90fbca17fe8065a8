// bench/render/demosaic_quality.cpp: how well the Bayer demosaics restore colour (run by hand).
//
// A set of full-colour references with real detail, built here: the sample
// CR2 as LibRaw renders it, downscaled by 3 with a Lanczos-3 filter (sharp,
// every pixel fully sampled, no 2x2 averaging), a grey and a colour
// Siemens star, fine text-like glyphs in black and in colour, and discs of
// saturated colour on contrasting grounds (all drawn with 8 x 8
// supersampling). Each is sampled back into a mosaic in each of the four
// Bayer phases, written as a DNG whose camera space is linear sRGB (so no
// colour matrix stands between the demosaics), and demosaiced by ours
// (`high` and `fast`) and by LibRaw's AHD and DCB, beside the previous
// `high` (Malvar-He-Cutler, computed here on the same mosaic). Prints the
// PSNR of each against the truth on sRGB-encoded values.
// Every demosaic clips at the DNG's white level (LibRaw's and the
// decoder's stretch of a frame to its brightest sample is left out, as it
// would scale the synthetic images and bury the demosaic under a gain
// error).
//   Goal: ours `high` at least AHD + 0.5 dB and at least DCB, on every
//   image in every phase.
// Then a neutral recipe on the CR2 against LibRaw's AHD output, both sRGB:
// the mean CIEDE2000 over every pixel, beside LibRaw's DCB against the same
// AHD output (the same white balance, matrix and crop: the distance of two
// good demosaics, mostly their different handling of the sensor noise).
//   Goal: at most 0.8.
// Every output is checked for NaN and infinite values.
#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>

#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"
#include "render/render_engine.h"

namespace zelto {
namespace {

double srgbEncode(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

struct Image {
  int w = 0, h = 0;
  std::vector<double> rgb;  // linear, 0...1
  double at(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c]; }
};

Image fromDecoded(const DecodedImage& d) {
  Image im{static_cast<int>(d.width), static_cast<int>(d.height), {}};
  im.rgb.reserve(d.rgb16.size());
  for (std::uint16_t v : d.rgb16) im.rgb.push_back(v / 65535.0);
  return im;
}

Image fromTexture(const Texture& t) {
  std::vector<float> px = t.readFloats();
  Image im{t.width(), t.height(), {}};
  for (std::size_t i = 0; i < px.size(); i += 4) {
    for (int c = 0; c < 3; ++c) im.rgb.push_back(px[i + c]);
  }
  return im;
}

bool allFinite(const Image& im) {
  return std::all_of(im.rgb.begin(), im.rgb.end(), [](double v) { return std::isfinite(v); });
}

double psnr(const Image& a, const Image& truth, int border) {
  double se = 0;
  std::size_t n = 0;
  for (int y = border; y < truth.h - border; ++y) {
    for (int x = border; x < truth.w - border; ++x) {
      for (int c = 0; c < 3; ++c) {
        double d = srgbEncode(a.at(x, y, c)) - srgbEncode(truth.at(x, y, c));
        se += d * d;
        ++n;
      }
    }
  }
  return 10 * std::log10(1.0 / (se / static_cast<double>(n)));
}

struct Lab {
  double L, a, b;
};

Lab toLab(double r, double g, double b) {
  double X = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  double Y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  double Z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  double fx = f(X / 0.95047), fy = f(Y), fz = f(Z / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double ciede2000(Lab p, Lab q) {
  const double pi = 3.14159265358979323846, deg = pi / 180;
  double C1 = std::hypot(p.a, p.b), C2 = std::hypot(q.a, q.b), Cm = (C1 + C2) / 2;
  double G = 0.5 * (1 - std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7))));
  double a1 = (1 + G) * p.a, a2 = (1 + G) * q.a;
  double c1 = std::hypot(a1, p.b), c2 = std::hypot(a2, q.b);
  auto hue = [&](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    double h = std::atan2(b, a) / deg;
    return h < 0 ? h + 360 : h;
  };
  double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
  double dL = q.L - p.L, dC = c2 - c1;
  double dh = 0;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  double dH = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2 * deg);
  double Lm = (p.L + q.L) / 2, cm = (c1 + c2) / 2;
  double hm = h1 + h2;
  if (c1 * c2 != 0) {
    if (std::fabs(h1 - h2) <= 180) hm = (h1 + h2) / 2;
    else hm = (h1 + h2 < 360) ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  double T = 1 - 0.17 * std::cos((hm - 30) * deg) + 0.24 * std::cos(2 * hm * deg) +
             0.32 * std::cos((3 * hm + 6) * deg) - 0.20 * std::cos((4 * hm - 63) * deg);
  double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
  double Rc = 2 * std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7)));
  double Sl = 1 + 0.015 * std::pow(Lm - 50, 2) / std::sqrt(20 + std::pow(Lm - 50, 2));
  double Sc = 1 + 0.045 * cm, Sh = 1 + 0.015 * cm * T;
  double Rt = -std::sin(2 * dTheta * deg) * Rc;
  return std::sqrt(std::pow(dL / Sl, 2) + std::pow(dC / Sc, 2) + std::pow(dH / Sh, 2) +
                   Rt * (dC / Sc) * (dH / Sh));
}

struct DeltaE {
  double mean = 0, p95 = 0;
};

// CIEDE2000 between two images of linear sRGB over every pixel; a size
// mismatch counts as infinitely far.
DeltaE deltaE(const Image& a, const Image& b) {
  if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size()) return {INFINITY, INFINITY};
  std::vector<double> all;
  all.reserve(static_cast<std::size_t>(a.w) * a.h);
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
    all.push_back(ciede2000(toLab(a.rgb[i], a.rgb[i + 1], a.rgb[i + 2]), toLab(b.rgb[i], b.rgb[i + 1], b.rgb[i + 2])));
    sum += all.back();
  }
  const auto p95 = all.begin() + static_cast<std::ptrdiff_t>(all.size() * 95 / 100);
  std::nth_element(all.begin(), p95, all.end());
  return {sum / static_cast<double>(all.size()), *p95};
}

// ---- the reference set ----

using Shade = std::function<std::array<double, 3>(double, double)>;

// An image of w x h drawn from `shade` (coordinates in pixels), each pixel
// the mean of 8 x 8 samples.
Image drawn(int w, int h, const Shade& shade) {
  Image im{w, h, std::vector<double>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::array<double, 3> sum{};
      for (int sy = 0; sy < 8; ++sy) {
        for (int sx = 0; sx < 8; ++sx) {
          auto c = shade(x + (sx + 0.5) / 8, y + (sy + 0.5) / 8);
          for (int k = 0; k < 3; ++k) sum[k] += c[k] / 64;
        }
      }
      for (int k = 0; k < 3; ++k) im.rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] = sum[k];
    }
  }
  return im;
}

Image siemensStar(bool colour) {
  static const std::array<std::array<double, 3>, 6> hues = {{{0.8, 0.05, 0.05}, {0.8, 0.75, 0.05}, {0.05, 0.7, 0.05},
                                                             {0.05, 0.7, 0.75}, {0.05, 0.05, 0.8}, {0.75, 0.05, 0.7}}};
  return drawn(384, 384, [colour](double x, double y) -> std::array<double, 3> {
    const double a = std::atan2(y - 192, x - 192), r = std::hypot(x - 192, y - 192);
    if (r > 180) return {0.5, 0.5, 0.5};
    const int spoke = static_cast<int>(std::floor((a + M_PI) / (2 * M_PI) * 72));
    if (!colour) return spoke % 2 ? std::array<double, 3>{0.85, 0.85, 0.85} : std::array<double, 3>{0.03, 0.03, 0.03};
    return hues[static_cast<std::size_t>(spoke % 6)];
  });
}

// Rows of random 5 x 7 glyphs, 1.4 pixels a dot (letters 10 pixels tall):
// black on white, red on white, blue on yellow, white on dark green.
Image fineText() {
  std::mt19937 rng(5);
  std::vector<std::uint64_t> glyphs(64);
  for (auto& g : glyphs) g = rng();
  const std::array<std::array<std::array<double, 3>, 2>, 4> inks = {{{{{0.9, 0.9, 0.9}, {0.02, 0.02, 0.02}}},
                                                                    {{{0.9, 0.9, 0.9}, {0.75, 0.03, 0.03}}},
                                                                    {{{0.85, 0.8, 0.05}, {0.03, 0.05, 0.7}}},
                                                                    {{{0.02, 0.25, 0.05}, {0.9, 0.9, 0.9}}}}};
  return drawn(384, 384, [&](double x, double y) {
    const double dot = 1.4;
    const int gx = static_cast<int>(x / (6 * dot)), gy = static_cast<int>(y / (9 * dot));
    const int cx = static_cast<int>(x / dot) - gx * 6, cy = static_cast<int>(y / dot) - gy * 9;
    const auto& ink = inks[static_cast<std::size_t>(gy % 4)];
    if (cx >= 5 || cy >= 7) return ink[0];
    const std::uint64_t g = glyphs[static_cast<std::size_t>((gx * 7 + gy * 13) % 64)];
    return (g >> (cy * 5 + cx)) & 1 ? ink[1] : ink[0];
  });
}

// Discs of saturated colour on grounds of another saturated colour.
Image saturatedEdges() {
  static const std::array<std::array<double, 3>, 6> c = {{{0.85, 0.02, 0.02}, {0.02, 0.7, 0.02}, {0.02, 0.02, 0.85},
                                                          {0.85, 0.8, 0.02}, {0.02, 0.75, 0.8}, {0.8, 0.02, 0.75}}};
  return drawn(384, 384, [](double x, double y) {
    const int cellX = static_cast<int>(x / 48), cellY = static_cast<int>(y / 48);
    const double dx = x - (cellX * 48 + 24), dy = y - (cellY * 48 + 24);
    const std::size_t ground = static_cast<std::size_t>(cellX + cellY) % 6;
    const std::size_t disc = (ground + 1 + static_cast<std::size_t>(cellY) % 5) % 6;
    return std::hypot(dx, dy) < 17.3 ? c[disc] : c[ground];
  });
}

// The photograph: the full render downscaled by 3 with Lanczos-3.
Image lanczosThird(const Image& full) {
  auto kernel = [](double d) {
    if (d == 0) return 1.0;
    if (std::fabs(d) >= 3) return 0.0;
    const double p = M_PI * d;
    return 3 * std::sin(p) * std::sin(p / 3) / (p * p);
  };
  std::array<double, 18> taps{};
  double total = 0;
  // Tap t weighs the source pixel t - 9 from the output pixel's centre.
  for (int k = 0; k < 18; ++k) total += taps[static_cast<std::size_t>(k)] = kernel((k - 9) / 3.0);
  for (double& t : taps) t /= total;
  const int w = full.w / 3 - 6, h = full.h / 3 - 6;
  Image mid{w, full.h, std::vector<double>(static_cast<std::size_t>(w) * full.h * 3)};
  for (int y = 0; y < full.h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        double v = 0;
        for (int t = 0; t < 18; ++t) v += taps[static_cast<std::size_t>(t)] * full.at(3 * (x + 3) + 1 + t - 9, y, k);
        mid.rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] = v;
      }
  Image out{w, h, std::vector<double>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        double v = 0;
        for (int t = 0; t < 18; ++t) v += taps[static_cast<std::size_t>(t)] * mid.at(x, 3 * (y + 3) + 1 + t - 9, k);
        out.rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] = std::clamp(v, 0.0, 1.0);
      }
  return out;
}

// The previous `high` demosaic, Malvar-He-Cutler's gradient-corrected
// filters, computed here on the mosaic the GPU is given, as its kernel ran
// it (levels, multipliers, mirrored edges, clipping and the matrix), for
// the figures before and after in one run.
Image malvarHeCutler(const RawMosaic& m) {
  const int w = static_cast<int>(m.width), h = static_cast<int>(m.height);
  const std::vector<float> mul = m.cfaMultipliers();
  const double range = m.whiteLevel - (m.blackLevel[0] + m.blackLevel[1] + m.blackLevel[2] + m.blackLevel[3]) / 4.0;
  auto mirror = [](int i, int n) { return std::clamp(i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i, 0, n - 1); };
  auto colour = [&](int x, int y) {
    const int c = m.cfa[static_cast<std::size_t>((y & 1) * 2 + (x & 1))];
    return c == 3 ? 1 : c;
  };
  auto S = [&](int x, int y) {
    x = mirror(x, w);
    y = mirror(y, h);
    const auto p = static_cast<std::size_t>((y & 1) * 2 + (x & 1));
    return std::clamp((m.pixels[static_cast<std::size_t>(y) * w + x] - m.blackLevel[p]) * mul[p] / range, 0.0, 1.0);
  };
  Image out{w, h, std::vector<double>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int c = colour(x, y);
      const double s = S(x, y), H1 = S(x - 1, y) + S(x + 1, y), V1 = S(x, y - 1) + S(x, y + 1);
      const double H2 = S(x - 2, y) + S(x + 2, y), V2 = S(x, y - 2) + S(x, y + 2);
      const double D = S(x - 1, y - 1) + S(x + 1, y - 1) + S(x - 1, y + 1) + S(x + 1, y + 1);
      double rgb[3];
      if (c == 1) {
        const double hh = (5 * s + 4 * H1 - H2 - D + 0.5 * V2) / 8, v = (5 * s + 4 * V1 - V2 - D + 0.5 * H2) / 8;
        const bool redRow = colour(x + 1, y) == 0;
        rgb[0] = redRow ? hh : v;
        rgb[1] = s;
        rgb[2] = redRow ? v : hh;
      } else {
        rgb[c] = s;
        rgb[1] = (4 * s + 2 * (H1 + V1) - (H2 + V2)) / 8;
        rgb[2 - c] = (6 * s + 2 * D - 1.5 * (H2 + V2)) / 8;
      }
      for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
      for (int k = 0; k < 3; ++k) {
        const double o = m.cameraToSRGB[static_cast<std::size_t>(k * 3)] * rgb[0] +
                         m.cameraToSRGB[static_cast<std::size_t>(k * 3 + 1)] * rgb[1] +
                         m.cameraToSRGB[static_cast<std::size_t>(k * 3 + 2)] * rgb[2];
        out.rgb[(static_cast<std::size_t>(y) * w + x) * 3 + k] = std::clamp(o, 0.0, 1.0);
      }
    }
  }
  return out;
}

// LibRaw's demosaic `quality` (3 AHD, 4 DCB) of a file, with the decoder's
// own settings; with `nominalWhite` the white level is the file's own, not
// raised to the brightest sample.
Image libRawDemosaic(const std::filesystem::path& file, int quality, bool nominalWhite = false) {
  libraw_data_t* p = libraw_init(0);
  Image im;
  if (nominalWhite) p->params.adjust_maximum_thr = 0;
  p->params.output_bps = 16;
  p->params.use_camera_wb = 1;
  p->params.no_auto_bright = 1;
  p->params.gamm[0] = p->params.gamm[1] = 1.0;
  p->params.user_qual = quality;
  int err = 0;
  if (libraw_open_file(p, file.c_str()) == 0 && libraw_unpack(p) == 0 && libraw_dcraw_process(p) == 0) {
    if (libraw_processed_image_t* img = libraw_dcraw_make_mem_image(p, &err)) {
      im.w = img->width;
      im.h = img->height;
      const auto* d = reinterpret_cast<const std::uint16_t*>(img->data);
      for (std::size_t i = 0; i < std::size_t{img->width} * img->height * 3; ++i) im.rgb.push_back(d[i] / 65535.0);
      libraw_dcraw_clear_mem(img);
    }
  }
  libraw_close(p);
  return im;
}

int run() {
  const std::filesystem::path file = ZELTO_CR2_SAMPLE;
  LibRawDecoder raw;
  const Image full = fromDecoded(raw.decode(file));
  const std::vector<std::pair<const char*, Image>> set = {{"photograph (CR2 / 3, Lanczos-3)", lanczosThird(full)},
                                                          {"grey Siemens star", siemensStar(false)},
                                                          {"colour Siemens star", siemensStar(true)},
                                                          {"fine text", fineText()},
                                                          {"saturated edges", saturatedEdges()}};

  auto engine = RenderEngine::create(PixelFormat::rgba32Float);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zelto-demosaic-quality";
  std::filesystem::create_directories(dir);
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> phases = {
      {"RGGB", {0, 1, 1, 2}}, {"BGGR", {2, 1, 1, 0}}, {"GRBG", {1, 0, 2, 1}}, {"GBRG", {1, 2, 0, 1}}};
  bool finite = true, met = true;
  std::printf("%-32s %-5s %9s %9s %9s %9s %9s  goal: high >= AHD + 0.5 and >= DCB\n", "PSNR (dB)", "", "high",
              "high was", "fast", "AHD", "DCB");
  for (const auto& [title, truth] : set) {
    for (const auto& [name, cfa] : phases) {
      DngOptions o;
      o.width = static_cast<std::uint32_t>(truth.w);
      o.height = static_cast<std::uint32_t>(truth.h);
      o.cfa = cfa;
      o.whiteLevel = 65535;
      // XYZ (D65) -> linear sRGB: the camera space is the output space.
      o.colorMatrix1 = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560,
                        0.0556434, -0.2040259, 1.0572252};
      o.asShotNeutral = {1, 1, 1};
      o.pixels.resize(static_cast<std::size_t>(truth.w) * truth.h);
      for (int y = 0; y < truth.h; ++y) {
        for (int x = 0; x < truth.w; ++x) {
          int c = cfa[(y % 2) * 2 + x % 2];
          o.pixels[static_cast<std::size_t>(y) * truth.w + x] =
              static_cast<std::uint16_t>(std::lround(std::clamp(truth.at(x, y, c), 0.0, 1.0) * 65535));
        }
      }
      const std::filesystem::path dng = dir / (std::string(name) + ".dng");
      std::ofstream(dng, std::ios::binary) << makeDng(o);
      // Every image here clips at the DNG's white level: none is stretched to its brightest sample (the
      // stars' white is 0.85), else every demosaic is measured with a gain error.
      const Image ahd = libRawDemosaic(dng, 3, true), dcb = libRawDemosaic(dng, 4, true);
      RawMosaic mosaic = raw.mosaic(dng);
      mosaic.whiteLevel = mosaic.nominalWhiteLevel;
      const Image high = fromTexture(*engine->makeSource(mosaic, DemosaicQuality::high).texture);
      const Image fast = fromTexture(*engine->makeSource(mosaic, DemosaicQuality::fast).texture);
      finite = finite && allFinite(high) && allFinite(fast) && allFinite(ahd) && allFinite(dcb);
      if (ahd.w != truth.w || ahd.h != truth.h || dcb.w != truth.w || high.w != truth.w || high.h != truth.h) {
        std::printf("%s %s: size mismatch\n", title, name);
        met = false;
        continue;
      }
      const double ph = psnr(high, truth, 4), pa = psnr(ahd, truth, 4), pd = psnr(dcb, truth, 4);
      const bool ok = ph >= pa + 0.5 && ph >= pd;
      met = met && ok;
      std::printf("%-32s %-5s %9.2f %9.2f %9.2f %9.2f %9.2f  %s\n", title, name, ph,
                  psnr(malvarHeCutler(mosaic), truth, 4), psnr(fast, truth, 4), pa, pd, ok ? "met" : "MISSED");
    }
  }
  std::printf("demosaic goal on every image and phase: %s\n", met ? "met" : "MISSED");

  // A neutral recipe on the CR2 against LibRaw's AHD output, both sRGB, over every pixel, beside
  // LibRaw's own DCB against its AHD: how far apart two good demosaics of this (noisy) frame lie.
  auto report = [](const char* what, const DeltaE& d, const char* verdict) {
    std::printf("%-44s mean CIEDE2000 %.3f, p95 %.2f %s\n", what, d.mean, d.p95, verdict);
  };
  RawMosaic mosaic = raw.mosaic(file);
  for (DemosaicQuality q : {DemosaicQuality::high, DemosaicQuality::fast}) {
    auto src = engine->makeSource(mosaic, q).texture;
    auto target = engine->device().makeTexture(
        {PixelFormat::rgba32Float, src->width(), src->height(), usageShaderRead | usageRenderTarget});
    RenderRequest r;
    r.source = src;
    r.recipe = EditRecipe::plainRecipe();
    r.pass = {target};
    r.width = src->width();
    r.height = src->height();
    std::promise<void> done;
    r.completion = [&](double) { done.set_value(); };
    if (!engine->render(r)) {
      std::printf("render failed\n");
      return 1;
    }
    done.get_future().get();
    const std::vector<float> out = target->readFloats();
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    Image rendered{target->width(), target->height(), {}};
    for (std::size_t i = 0; i < out.size(); i += 4) {
      for (int c = 0; c < 3; ++c) rendered.rgb.push_back(lin(out[i + c]));
    }
    finite = finite && allFinite(rendered);
    const bool high = q == DemosaicQuality::high;
    const DeltaE d = deltaE(rendered, full);
    report(high ? "neutral recipe (high) vs LibRaw AHD:" : "neutral recipe (fast) vs LibRaw AHD:", d,
           !high ? "" : d.mean <= 0.8 ? "(goal <= 0.8) met" : "(goal <= 0.8) MISSED");
  }
  report("LibRaw DCB vs LibRaw AHD (peer):", deltaE(libRawDemosaic(file, 4), full), "");
  std::printf("non-finite pixels: %s\n", finite ? "none" : "FOUND");
  std::filesystem::remove_all(dir);
  return finite ? 0 : 1;
}

}  // namespace
}  // namespace zelto

int main() { return zelto::run(); }
