#include "platform/imageio/image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zelto {

Image::Image(std::int64_t width, std::int64_t height, std::int64_t bytesPerRow)
    : width_(std::max<std::int64_t>(width, 0)),
      height_(std::max<std::int64_t>(height, 0)),
      bytesPerRow_(std::max(bytesPerRow, width_ * 4)),
      pixels_(static_cast<std::size_t>(bytesPerRow_ * height_), 0) {
  for (std::int64_t y = 0; y < height_; ++y) {
    for (std::int64_t x = 0; x < width_; ++x) pixel(x, y)[3] = 255;
  }
}

std::shared_ptr<Image> Image::make(std::int64_t width, std::int64_t height) {
  return std::make_shared<Image>(width, height);
}

ImageRef orientImage(const Image& src, std::int64_t orientation) {
  if (orientation < 2 || orientation > 8) return nullptr;
  const std::int64_t w = src.width();
  const std::int64_t h = src.height();
  const bool swap = orientation >= 5;
  auto out = Image::make(swap ? h : w, swap ? w : h);
  for (std::int64_t r = 0; r < h; ++r) {
    for (std::int64_t c = 0; c < w; ++c) {
      std::int64_t orow = r;
      std::int64_t ocol = c;
      switch (orientation) {
        case 2: ocol = w - 1 - c; break;                      // mirror
        case 3: orow = h - 1 - r; ocol = w - 1 - c; break;    // half turn
        case 4: orow = h - 1 - r; break;                      // flip
        case 5: orow = c; ocol = r; break;                    // transpose
        case 6: orow = c; ocol = h - 1 - r; break;            // quarter clockwise
        case 7: orow = w - 1 - c; ocol = h - 1 - r; break;    // transverse
        case 8: orow = w - 1 - c; ocol = r; break;            // quarter counter-clockwise
        default: break;
      }
      std::copy_n(src.pixel(c, r), 4, out->pixel(ocol, orow));
    }
  }
  return out;
}

namespace {

// For each output index, the source indices it covers with their weights;
// the weights of one output sum to 1.
struct Span {
  std::int64_t first = 0;
  std::vector<float> weights;
};

std::vector<Span> coverage(std::int64_t from, std::int64_t to) {
  std::vector<Span> spans(static_cast<std::size_t>(to));
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  for (std::int64_t i = 0; i < to; ++i) {
    const double a = i * scale;
    const double b = std::min(static_cast<double>(from), (i + 1) * scale);
    Span& s = spans[static_cast<std::size_t>(i)];
    s.first = static_cast<std::int64_t>(std::floor(a));
    const auto last = std::min(from - 1, static_cast<std::int64_t>(std::ceil(b)) - 1);
    for (std::int64_t k = s.first; k <= last; ++k) {
      const double lo = std::max(a, static_cast<double>(k));
      const double hi = std::min(b, static_cast<double>(k + 1));
      s.weights.push_back(static_cast<float>((hi - lo) / (b - a)));
    }
  }
  return spans;
}

}  // namespace

ImageRef areaDownscale(const Image& src, std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > src.width() || height > src.height()) {
    throw std::invalid_argument("areaDownscale: target larger than source or empty");
  }
  const auto xs = coverage(src.width(), width);
  const auto ys = coverage(src.height(), height);
  auto out = Image::make(width, height);
  // Rows are reduced horizontally once each, then combined vertically.
  std::vector<float> acc(static_cast<std::size_t>(width * 3));
  std::vector<float> line(static_cast<std::size_t>(width * 3));
  for (std::int64_t oy = 0; oy < height; ++oy) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Span& sy = ys[static_cast<std::size_t>(oy)];
    for (std::size_t ky = 0; ky < sy.weights.size(); ++ky) {
      const std::uint8_t* row = src.row(sy.first + static_cast<std::int64_t>(ky));
      for (std::int64_t ox = 0; ox < width; ++ox) {
        const Span& sx = xs[static_cast<std::size_t>(ox)];
        float r = 0, g = 0, b = 0;
        const std::uint8_t* p = row + sx.first * 4;
        for (float wx : sx.weights) {
          r += wx * p[0];
          g += wx * p[1];
          b += wx * p[2];
          p += 4;
        }
        line[static_cast<std::size_t>(ox * 3)] = r;
        line[static_cast<std::size_t>(ox * 3 + 1)] = g;
        line[static_cast<std::size_t>(ox * 3 + 2)] = b;
      }
      const float wy = sy.weights[ky];
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wy * line[i];
    }
    std::uint8_t* o = out->row(oy);
    for (std::int64_t ox = 0; ox < width; ++ox) {
      for (int c = 0; c < 3; ++c) {
        const float v = acc[static_cast<std::size_t>(ox * 3 + c)] + 0.5f;
        o[ox * 4 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
      o[ox * 4 + 3] = 255;
    }
  }
  return out;
}

}  // namespace zelto
