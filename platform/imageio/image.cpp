#include "platform/imageio/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/dispatch/parallel_for.h"

namespace zelto {

Image::Image(std::int64_t width, std::int64_t height, std::int64_t bytesPerRow)
    : width_(std::max<std::int64_t>(width, 0)),
      height_(std::max<std::int64_t>(height, 0)),
      bytesPerRow_(std::max(bytesPerRow, width_ * 4)),
      pixels_(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytesPerRow_ * height_))) {
  constexpr std::uint8_t black[4] = {0, 0, 0, 255};
  for (std::int64_t y = 0; y < height_; ++y) {
    std::uint8_t* r = row(y);
    for (std::int64_t x = 0; x < width_; ++x) std::memcpy(r + x * 4, black, 4);
    std::memset(r + width_ * 4, 0, static_cast<std::size_t>(bytesPerRow_ - width_ * 4));
  }
}

Image::Image(std::int64_t width, std::int64_t height, Unset)
    : width_(std::max<std::int64_t>(width, 0)),
      height_(std::max<std::int64_t>(height, 0)),
      bytesPerRow_(width_ * 4),
      pixels_(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytesPerRow_ * height_))) {}

std::shared_ptr<Image> Image::make(std::int64_t width, std::int64_t height) {
  return std::make_shared<Image>(width, height);
}

std::shared_ptr<Image> Image::makeForOverwrite(std::int64_t width, std::int64_t height) {
  return std::shared_ptr<Image>(new Image(width, height, Unset{}));
}

ImageRef orientImage(const Image& src, std::int64_t orientation) {
  if (orientation < 2 || orientation > 8) return nullptr;
  const std::int64_t w = src.width();
  const std::int64_t h = src.height();
  const bool swap = orientation >= 5;
  auto out = Image::makeForOverwrite(swap ? h : w, swap ? w : h);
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

// Vertical weights in 1/256 (8-bit pixels times them stay within 16 bits),
// horizontal weights in 1/16384; each output's weights sum exactly to one.
constexpr int kRowWeightBits = 8;
constexpr int kColumnWeightBits = 14;

// For each output index, the first source index of its window and the weight
// of every source index in it, padded with zeros to `taps` per output so the
// inner loops have one fixed length.
struct Coverage {
  std::vector<std::int64_t> first;
  std::vector<std::uint32_t> weights;  // to × taps
  std::int64_t taps = 0;
};

Coverage coverage(std::int64_t from, std::int64_t to, int bits) {
  Coverage c;
  const std::uint32_t one = 1u << bits;
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  c.taps = std::min(static_cast<std::int64_t>(std::ceil(scale)) + 1, from);
  c.first.resize(static_cast<std::size_t>(to));
  c.weights.assign(static_cast<std::size_t>(to * c.taps), 0);
  for (std::int64_t i = 0; i < to; ++i) {
    const double a = i * scale;
    const double b = std::min(static_cast<double>(from), (i + 1) * scale);
    const auto first = static_cast<std::int64_t>(std::floor(a));
    const auto last = std::min(from - 1, static_cast<std::int64_t>(std::ceil(b)) - 1);
    // At the far edge the window starts earlier, so every tap stays inside.
    const std::int64_t start = std::min(first, from - c.taps);
    c.first[static_cast<std::size_t>(i)] = start;
    std::uint32_t* w = c.weights.data() + i * c.taps;
    std::uint32_t given = 0;
    std::int64_t heaviest = first - start;
    for (std::int64_t k = first; k <= last; ++k) {
      const double lo = std::max(a, static_cast<double>(k));
      const double hi = std::min(b, static_cast<double>(k + 1));
      const auto weight = static_cast<std::uint32_t>(std::lround((hi - lo) / (b - a) * one));
      w[k - start] = weight;
      given += weight;
      if (weight > w[heaviest]) heaviest = k - start;
    }
    // Rounding leftovers go to the heaviest tap, so the sum is exact.
    w[heaviest] = w[heaviest] + one - given;
  }
  return c;
}

// Eight 16-bit lanes and four 32-bit lanes: GCC and Clang turn arithmetic
// on these into SIMD instructions at any optimisation level.
using U8x8 = std::uint8_t __attribute__((vector_size(8)));
using U16x8 = std::uint16_t __attribute__((vector_size(16)));
using U16x4 = std::uint16_t __attribute__((vector_size(8)));
using U32x4 = std::uint32_t __attribute__((vector_size(16)));

// out[i] = Σ weight[k] · rows[k][i] in 16 bits (8 fractional), for `bytes`
// bytes; the tail past the last multiple of 8 is done lane by lane. `Taps`
// > 0 fixes the window's length at compile time, so the loop over it is
// unrolled; 0 takes it from `taps`.
template <int Taps>
[[gnu::always_inline]] inline void combineRows(const std::uint8_t* const* rows, const std::uint32_t* weights, std::int64_t taps,
                 std::size_t bytes, std::uint16_t* out) {
  const std::int64_t n = Taps > 0 ? Taps : taps;
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    U16x8 sum = {};
#pragma GCC unroll 4
    for (std::int64_t k = 0; k < n; ++k) {
      U8x8 px;
      std::memcpy(&px, rows[k] + i, sizeof px);
      sum += __builtin_convertvector(px, U16x8) * static_cast<std::uint16_t>(weights[k]);
    }
    std::memcpy(out + i, &sum, sizeof sum);
  }
  for (; i < bytes; ++i) {
    std::uint32_t sum = 0;
    for (std::int64_t k = 0; k < n; ++k) sum += weights[k] * rows[k][i];
    out[i] = static_cast<std::uint16_t>(sum);
  }
}

using U32x8 = std::uint32_t __attribute__((vector_size(32)));
using U8x32 = std::uint8_t __attribute__((vector_size(32)));

// One output row from the combined source row `mid`: each pixel's four
// channels at once into `acc`, then the whole row shifted, clamped to 8
// bits and made opaque eight lanes at a time.
template <int Taps>
[[gnu::always_inline]] inline void reduceRow(const std::uint16_t* mid, const Coverage& xs, std::int64_t width,
                                             std::uint32_t* acc, std::uint8_t* o) {
  constexpr int shift = kColumnWeightBits + kRowWeightBits;
  const std::int64_t n = Taps > 0 ? Taps : xs.taps;
  constexpr std::uint32_t half = 1u << (shift - 1);
  std::int64_t ox = 0;
  // Two output pixels per step, eight 32-bit lanes.
  for (; ox + 2 <= width; ox += 2) {
    const std::uint32_t* wa = xs.weights.data() + ox * n;
    const std::uint32_t* wb = wa + n;
    const std::uint16_t* pa = mid + xs.first[static_cast<std::size_t>(ox)] * 4;
    const std::uint16_t* pb = mid + xs.first[static_cast<std::size_t>(ox + 1)] * 4;
    U32x8 sum = {half, half, half, half, half, half, half, half};
#pragma GCC unroll 4
    for (std::int64_t k = 0; k < n; ++k) {
      U16x4 a, b;
      std::memcpy(&a, pa + k * 4, sizeof a);
      std::memcpy(&b, pb + k * 4, sizeof b);
      const U16x8 px = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
      const U32x8 w = {wa[k], wa[k], wa[k], wa[k], wb[k], wb[k], wb[k], wb[k]};
      sum += __builtin_convertvector(px, U32x8) * w;
    }
    std::memcpy(acc + ox * 4, &sum, sizeof sum);
  }
  for (; ox < width; ++ox) {
    const std::uint32_t* wx = xs.weights.data() + ox * n;
    const std::uint16_t* p = mid + xs.first[static_cast<std::size_t>(ox)] * 4;
    U32x4 sum = {half, half, half, half};
#pragma GCC unroll 4
    for (std::int64_t k = 0; k < n; ++k) {
      U16x4 px;
      std::memcpy(&px, p + k * 4, sizeof px);
      sum += __builtin_convertvector(px, U32x4) * wx[k];
    }
    std::memcpy(acc + ox * 4, &sum, sizeof sum);
  }
  const U32x8 top = {255, 255, 255, 255, 255, 255, 255, 255};
  const U32x8 alpha = {0, 0, 0, 255, 0, 0, 0, 255};
  std::int64_t i = 0;
  for (; i + 8 <= width * 4; i += 8) {
    U32x8 v;
    std::memcpy(&v, acc + i, sizeof v);
    v >>= shift;
    v = (v < top ? v : top) | alpha;
    // Each lane is below 256 now: its low byte is the value.
    U8x32 b;
    std::memcpy(&b, &v, sizeof b);
    const U8x8 bytes = __builtin_shufflevector(b, b, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(o + i, &bytes, sizeof bytes);
  }
  for (; i < width * 4; ++i) {
    o[i] = (i & 3) == 3 ? 255 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, acc[i] >> shift));
  }
}

// Source rows from `base`: row `first` there, the next `stride` bytes on.
struct SourceRows {
  const std::uint8_t* base;
  std::int64_t first;
  std::ptrdiff_t stride;
  std::int64_t width;

  const std::uint8_t* row(std::int64_t y) const { return base + (y - first) * stride; }
};

// Output rows [begin, end) of `out`.
template <int Taps>
[[gnu::always_inline]] inline void downscaleRows(const SourceRows& src, const Coverage& xs, const Coverage& ys, Image& out,
                                                 std::int64_t begin, std::int64_t end) {
  const auto rowBytes = static_cast<std::size_t>(src.width * 4);
  std::vector<std::uint16_t> mid(rowBytes);
  std::vector<std::uint32_t> acc(static_cast<std::size_t>(out.width() * 4));
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(ys.taps));
  for (std::int64_t oy = begin; oy < end; ++oy) {
    for (std::int64_t k = 0; k < ys.taps; ++k) {
      rows[static_cast<std::size_t>(k)] = src.row(ys.first[static_cast<std::size_t>(oy)] + k);
    }
    combineRows<Taps>(rows.data(), ys.weights.data() + oy * ys.taps, ys.taps, rowBytes, mid.data());
    if (xs.taps == Taps) {
      reduceRow<Taps>(mid.data(), xs, out.width(), acc.data(), out.row(oy));
    } else {
      reduceRow<0>(mid.data(), xs, out.width(), acc.data(), out.row(oy));
    }
  }
}

// Built twice, the processor choosing at load time: baseline x86-64 has no
// 32-bit lane multiply, which the horizontal pass spends most of its time
// emulating.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void downscaleBand(const SourceRows& src, const Coverage& xs, const Coverage& ys, Image& out, std::int64_t begin,
                   std::int64_t end) {
  switch (ys.taps) {
    case 2: downscaleRows<2>(src, xs, ys, out, begin, end); break;
    case 3: downscaleRows<3>(src, xs, ys, out, begin, end); break;
    case 4: downscaleRows<4>(src, xs, ys, out, begin, end); break;
    default: downscaleRows<0>(src, xs, ys, out, begin, end); break;
  }
}

// One band of output rows per this many source pixels, at most kMaxBands:
// a fit preview's reduction runs on four threads, a grid thumbnail's from a
// 2 MP embedded preview on two.
constexpr std::int64_t kBandSourcePixels = 750'000;
constexpr std::int64_t kMaxBands = 4;

}  // namespace

struct AreaReduction::Weights {
  Coverage xs;
  Coverage ys;
  std::int64_t sourceWidth;
};

AreaReduction::AreaReduction(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t width,
                             std::int64_t height) {
  if (width < 1 || height < 1 || width > sourceWidth || height > sourceHeight) {
    throw std::invalid_argument("areaDownscale: target larger than source or empty");
  }
  weights_ = std::make_unique<const Weights>(Weights{coverage(sourceWidth, width, kColumnWeightBits),
                                                     coverage(sourceHeight, height, kRowWeightBits), sourceWidth});
}

AreaReduction::~AreaReduction() = default;

std::int64_t AreaReduction::width() const { return static_cast<std::int64_t>(weights_->xs.first.size()); }
std::int64_t AreaReduction::height() const { return static_cast<std::int64_t>(weights_->ys.first.size()); }

std::pair<std::int64_t, std::int64_t> AreaReduction::sourceRows(std::int64_t begin, std::int64_t end) const {
  const Coverage& ys = weights_->ys;
  if (end <= begin) return {0, 0};
  return {ys.first[static_cast<std::size_t>(begin)], ys.first[static_cast<std::size_t>(end - 1)] + ys.taps};
}

void AreaReduction::reduce(const std::uint8_t* rows, std::int64_t firstRow, std::ptrdiff_t stride, Image& out,
                           std::int64_t begin, std::int64_t end) const {
  downscaleBand(SourceRows{rows, firstRow, stride, weights_->sourceWidth}, weights_->xs, weights_->ys, out, begin,
                end);
}

ImageRef areaDownscale(const Image& src, std::int64_t width, std::int64_t height) {
  const AreaReduction reduction(src.width(), src.height(), width, height);
  auto out = Image::makeForOverwrite(width, height);
  // Each output row first combines its source rows over their full width
  // (contiguous bytes, all four channels alike), then reduces that row
  // horizontally, one pixel's four channels per step. The usual windows of
  // a preview (a scale below 2 or 3) have loops of fixed length. Large
  // images are cut into bands of output rows that run side by side.
  const std::int64_t bands =
      std::clamp<std::int64_t>(src.width() * src.height() / kBandSourcePixels, 1, std::min(height, kMaxBands));
  parallelFor(static_cast<std::size_t>(bands), [&](std::size_t b) {
    const auto i = static_cast<std::int64_t>(b);
    reduction.reduce(src.row(0), 0, static_cast<std::ptrdiff_t>(src.bytesPerRow()), *out, height * i / bands,
                     height * (i + 1) / bands);
  });
  return out;
}

}  // namespace zelto
