// cull/cull_test_support.h: images and records the cull tests share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "cull/cull_analysis.h"
#include "platform/imageio/image.h"
#include "platform/imageio/jpeg_codec.h"
#include "raw/libraw_decoder.h"

namespace zelto::testing_support {

/// An image whose every pixel is `colour(x, y)` as RGB.
inline std::shared_ptr<Image> paint(std::int64_t w, std::int64_t h,
                                    const std::function<std::array<std::uint8_t, 3>(std::int64_t, std::int64_t)>& colour) {
  // Calls the colour function once per pixel, row by row, and writes only the first three bytes of
  // each pixel.
  auto image = Image::make(w, h);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const auto c = colour(x, y);
      std::uint8_t* p = image->pixel(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2];
    }
  }
  return image;
}

inline std::shared_ptr<Image> solid(std::int64_t w, std::int64_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return paint(w, h, [&](std::int64_t, std::int64_t) { return std::array<std::uint8_t, 3>{r, g, b}; });
}

/// Random grey detail of every scale, the same for one seed.
inline std::shared_ptr<Image> texture(std::int64_t w, std::int64_t h, unsigned seed) {
  // One seed repeats the same picture with the same standard library. The distribution's results
  // are not fixed by the C++ standard, so tests should not rely on exact grey values.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(30, 225);
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(w * h));
  for (auto& c : cells) c = static_cast<std::uint8_t>(byte(rng));
  return paint(w, h, [&](std::int64_t x, std::int64_t y) {
    // Each cell fills a flat block of 16 x 16 pixels. In an image 64 wide, pixel (20, 35) reads
    // cell 2 * 64 + 1 = 129. The list has one cell per pixel, more than are read, which keeps
    // every index in range.
    const std::uint8_t v = cells[static_cast<std::size_t>((y / 16) * w + x / 16)];
    return std::array<std::uint8_t, 3>{v, v, v};
  });
}

/// The real CR2's embedded preview reduced to `longEdge`; nullptr when the
/// sample is not installed.
inline ImageRef cr2Preview(std::int64_t longEdge = 1024) {
  // Decoded once per process and then shared. A failure is remembered too, as nullptr, so a
  // missing sample is not tried again; callers have to handle the null result.
  static const ImageRef full = []() -> ImageRef {
    try {
      const EmbeddedPreview p = LibRawDecoder().embeddedPreview(ZELTO_CR2_SAMPLE);
      return decodeJpeg(p.data);
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  if (!full) return nullptr;
  // One factor for both sides keeps the proportions: a 3000 x 2000 preview with a long edge of
  // 1024 becomes 1024 x 683.
  const double s = static_cast<double>(longEdge) / static_cast<double>(full->longEdge());
  return areaDownscale(*full, std::llround(full->width() * s), std::llround(full->height() * s));
}

// Counts from the clock's epoch, so differences between two such times are exactly the seconds
// given, up to the clock's tick.
inline TimePoint at(double seconds) {
  return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
}

// Builds a minimal record: a single sharpness tile equal to the score, and one face per entry in
// eyes, all with the same box. An entry of nullopt makes a face whose eye state is unknown, while
// an empty list means no faces at all.
inline CullAnalysis analysis(std::int64_t id, float score, std::optional<FeaturePrint> print = std::nullopt,
                             std::vector<std::optional<bool>> eyes = {}) {
  CullAnalysis a;
  a.imageID = ImageID{id};
  a.sharpness.score = score;
  a.sharpness.tileColumns = a.sharpness.tileRows = 1;
  a.sharpness.tiles = {score};
  for (const auto& e : eyes) {
    FaceInfo f;
    f.box = {0.4, 0.3, 0.2, 0.2};
    f.eyesClosed = e;
    a.faces.faces.push_back(f);
  }
  a.featurePrint = std::move(print);
  return a;
}

}  // namespace zelto::testing_support
