// bench/render/demosaic_quality.cpp: how well the Bayer demosaic restores colour (run by hand).
//
// Truth: LibRaw's own full render of the sample CR2, downscaled by 2 (so
// every truth pixel is fully sampled). It is sampled back into a mosaic for
// each of the four Bayer phases, written as a DNG whose camera space is
// linear sRGB (so no colour matrix stands between the two demosaics), and
// demosaiced by ours (`high`) and by LibRaw's default (AHD). Prints the PSNR
// of both against the truth on sRGB-encoded values.
//   Goal: ours at least LibRaw AHD's PSNR in every phase.
// Then a neutral recipe on the CR2 against LibRaw's processed output, both
// sRGB: the mean CIEDE2000.
//   Goal: below 1.
// Every output is checked for NaN and infinite values.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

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

int run() {
  const std::filesystem::path file = ZELTO_CR2_SAMPLE;
  LibRawDecoder raw;
  Image full = fromDecoded(raw.decode(file));
  Image truth{full.w / 2 / 2 * 2, full.h / 2 / 2 * 2, {}};
  truth.rgb.resize(static_cast<std::size_t>(truth.w) * truth.h * 3);
  for (int y = 0; y < truth.h; ++y) {
    for (int x = 0; x < truth.w; ++x) {
      for (int c = 0; c < 3; ++c) {
        truth.rgb[(static_cast<std::size_t>(y) * truth.w + x) * 3 + c] =
            (full.at(2 * x, 2 * y, c) + full.at(2 * x + 1, 2 * y, c) + full.at(2 * x, 2 * y + 1, c) +
             full.at(2 * x + 1, 2 * y + 1, c)) / 4;
      }
    }
  }
  std::printf("truth %d x %d from LibRaw's render of %s\n", truth.w, truth.h, file.c_str());

  auto engine = RenderEngine::create(PixelFormat::rgba32Float);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zelto-demosaic-quality";
  std::filesystem::create_directories(dir);
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> phases = {
      {"RGGB", {0, 1, 1, 2}}, {"BGGR", {2, 1, 1, 0}}, {"GRBG", {1, 0, 2, 1}}, {"GBRG", {1, 2, 0, 1}}};
  bool finite = true;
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
    Image ahd = fromDecoded(raw.decode(dng));
    RawMosaic mosaic = raw.mosaic(dng);
    Image ours = fromTexture(*engine->makeSource(mosaic, DemosaicQuality::high).texture);
    Image fast = fromTexture(*engine->makeSource(mosaic, DemosaicQuality::fast).texture);
    finite = finite && allFinite(ours) && allFinite(fast) && allFinite(ahd);
    if (ahd.w != truth.w || ahd.h != truth.h || ours.w != truth.w) {
      std::printf("%s: size mismatch (LibRaw %d x %d, ours %d x %d)\n", name, ahd.w, ahd.h, ours.w, ours.h);
      continue;
    }
    std::printf("%s  PSNR ours high %.2f dB, ours fast %.2f dB, LibRaw AHD %.2f dB\n", name, psnr(ours, truth, 4),
                psnr(fast, truth, 4), psnr(ahd, truth, 4));
  }

  // A neutral recipe on the CR2 against LibRaw's processed output, both sRGB.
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
    std::vector<float> out = target->readFloats();
    double sum = 0;
    std::size_t n = 0;
    for (int y = 0; y < full.h; y += 2) {
      for (int x = 0; x < full.w; x += 2) {
        const float* e = &out[(static_cast<std::size_t>(y) * full.w + x) * 4];
        finite = finite && std::isfinite(e[0]) && std::isfinite(e[1]) && std::isfinite(e[2]);
        auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        Lab a = toLab(lin(e[0]), lin(e[1]), lin(e[2]));
        Lab b = toLab(full.at(x, y, 0), full.at(x, y, 1), full.at(x, y, 2));
        sum += ciede2000(a, b);
        ++n;
      }
    }
    // The same on 4 x 4 block means, where the two interpolations' pixel-level
    // differences average out and only colour remains.
    double blockSum = 0;
    std::size_t blocks = 0;
    for (int y = 0; y + 4 <= full.h; y += 4) {
      for (int x = 0; x + 4 <= full.w; x += 4) {
        double ours[3] = {}, theirs[3] = {};
        for (int dy = 0; dy < 4; ++dy) {
          for (int dx = 0; dx < 4; ++dx) {
            const float* e = &out[(static_cast<std::size_t>(y + dy) * full.w + x + dx) * 4];
            for (int c = 0; c < 3; ++c) {
              ours[c] += (e[c] <= 0.04045 ? e[c] / 12.92 : std::pow((e[c] + 0.055) / 1.055, 2.4)) / 16;
              theirs[c] += full.at(x + dx, y + dy, c) / 16;
            }
          }
        }
        blockSum += ciede2000(toLab(ours[0], ours[1], ours[2]), toLab(theirs[0], theirs[1], theirs[2]));
        ++blocks;
      }
    }
    std::printf("neutral recipe (%s) vs LibRaw processed: mean CIEDE2000 %.3f per pixel, %.3f on 4x4 means (goal < 1)\n",
                q == DemosaicQuality::high ? "high" : "fast", sum / static_cast<double>(n),
                blockSum / static_cast<double>(blocks));
  }
  std::printf("non-finite pixels: %s\n", finite ? "none" : "FOUND");
  std::filesystem::remove_all(dir);
  return finite ? 0 : 1;
}

}  // namespace
}  // namespace zelto

int main() { return zelto::run(); }
