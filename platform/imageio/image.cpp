#include "platform/imageio/image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Lanes of 8-, 16- and 32-bit integers: GCC and Clang turn arithmetic on
// these into SIMD instructions at any optimisation level.
using U8x16 = std::uint8_t __attribute__((vector_size(16)));
using U8x32 = std::uint8_t __attribute__((vector_size(32)));
using U16x16 = std::uint16_t __attribute__((vector_size(32)));
using I16x8 = std::int16_t __attribute__((vector_size(16)));
using I32x4 = std::int32_t __attribute__((vector_size(16)));

// The horizontal pass multiplies 16-bit numbers pairwise into 32-bit sums
// (one instruction on x86-64). Its inputs are the row sums less 32768, so
// they fit signed lanes; as the weights of each output sum to one, the sum
// comes out 32768 · 16384 short, which the rounding bias puts back.
constexpr std::int32_t kRowSumOffset = 1 << 15;
constexpr int kShift = kColumnWeightBits + kRowWeightBits;
constexpr std::int32_t kBias = (kRowSumOffset << kColumnWeightBits) + (1 << (kShift - 1));

// {a0·b0 + a1·b1, a2·b2 + a3·b3, …}.
inline I32x4 multiplyAddPairs(I16x8 a, I16x8 b) {
#if defined(__SSE2__)
  return std::bit_cast<I32x4>(_mm_madd_epi16(std::bit_cast<__m128i>(a), std::bit_cast<__m128i>(b)));
#else
  const auto even = [](I16x8 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 2, 4, 6), I32x4); };
  const auto odd = [](I16x8 v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 1, 3, 5, 7), I32x4); };
  return even(a) * even(b) + odd(a) * odd(b);
#endif
}

// Sixteen lanes of 0…255 as bytes, in order.
inline U8x16 narrow(I32x4 a, I32x4 b, I32x4 c, I32x4 d) {
#if defined(__SSE2__)
  const __m128i ab = _mm_packs_epi32(std::bit_cast<__m128i>(a), std::bit_cast<__m128i>(b));
  const __m128i cd = _mm_packs_epi32(std::bit_cast<__m128i>(c), std::bit_cast<__m128i>(d));
  return std::bit_cast<U8x16>(_mm_packus_epi16(ab, cd));
#else
  using I32x8 = std::int32_t __attribute__((vector_size(32)));
  using I32x16 = std::int32_t __attribute__((vector_size(64)));
  const I32x8 ab = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
  const I32x8 cd = __builtin_shufflevector(c, d, 0, 1, 2, 3, 4, 5, 6, 7);
  const I32x16 all = __builtin_shufflevector(ab, cd, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return __builtin_convertvector(all, U8x16);
#endif
}

// mid[i] = Σ weight[k] · rows[k][i] − kRowSumOffset for `bytes` bytes: the
// exact weighted sum (8 fractional bits, at most 255 · 256) moved into the
// signed range. `Taps` > 0 fixes the window's length at compile time, so
// the loop over it is unrolled; 0 takes it from `taps`.
template <int Taps>
[[gnu::always_inline]] inline void combineRows(const std::uint8_t* const* rows, const std::uint32_t* weights,
                                               std::int64_t taps, std::size_t bytes, std::int16_t* mid) {
  const std::int64_t n = Taps > 0 ? Taps : taps;
  const U8x16 zero = {};
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    U16x16 sum = {};
#pragma GCC unroll 4
    for (std::int64_t k = 0; k < n; ++k) {
      U8x16 px;
      std::memcpy(&px, rows[k] + i, sizeof px);
      // Zero-extended by interleaving with zero bytes: GCC makes this one
      // widening load, where its vector conversion takes four instructions.
      const U8x32 wide = __builtin_shufflevector(px, zero, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7, 16, 8, 16,
                                                 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14, 16, 15, 16);
      sum += __builtin_bit_cast(U16x16, wide) * static_cast<std::uint16_t>(weights[k]);
    }
    sum ^= static_cast<std::uint16_t>(kRowSumOffset);
    std::memcpy(mid + i, &sum, sizeof sum);
  }
  for (; i < bytes; ++i) {
    std::int32_t sum = 0;
    for (std::int64_t k = 0; k < n; ++k) sum += static_cast<std::int32_t>(weights[k] * rows[k][i]);
    mid[i] = static_cast<std::int16_t>(sum - kRowSumOffset);
  }
}

// The horizontal weights of every output in pairs of neighbouring taps, two
// 16-bit weights to a 32-bit word (the first tap in the low half), padded
// with a zero weight to an even number of taps.
struct PairedWeights {
  std::vector<std::uint32_t> words;  // outputs × count
  std::int64_t count = 0;
};

PairedWeights pairUp(const Coverage& c) {
  PairedWeights p;
  p.count = (c.taps + 1) / 2;
  const auto outputs = static_cast<std::int64_t>(c.first.size());
  p.words.resize(static_cast<std::size_t>(outputs * p.count));
  for (std::int64_t i = 0; i < outputs; ++i) {
    const std::uint32_t* w = c.weights.data() + i * c.taps;
    for (std::int64_t k = 0; k < c.taps; ++k) {
      p.words[static_cast<std::size_t>(i * p.count + k / 2)] |= w[k] << (k % 2 * 16);
    }
  }
  return p;
}

// One output pixel's four channels from the row sums at `mid` (its window's
// first pixel), before the final shift.
template <int Pairs>
[[gnu::always_inline]] inline I32x4 pixelSum(const std::int16_t* mid, const std::uint32_t* words, std::int64_t count) {
  const std::int64_t n = Pairs > 0 ? Pairs : count;
  I32x4 sum = {kBias, kBias, kBias, kBias};
#pragma GCC unroll 4
  for (std::int64_t p = 0; p < n; ++p) {
    I16x8 two;  // R G B A of pixels 2p and 2p + 1
    std::memcpy(&two, mid + p * 8, sizeof two);
    const I16x8 byChannel = __builtin_shufflevector(two, two, 0, 4, 1, 5, 2, 6, 3, 7);
    const auto w = static_cast<std::int32_t>(words[p]);
    sum += multiplyAddPairs(byChannel, std::bit_cast<I16x8>(I32x4{w, w, w, w}));
  }
  return sum >> kShift;
}

// Two output rows from their row sums `midA` and `midB` (the same row when
// one is left), four pixels per step, opaque. Both rows share each output's
// window and weights.
template <int Pairs>
[[gnu::always_inline]] inline void reduceTwoRows(const std::int16_t* midA, const std::int16_t* midB, const Coverage& xs,
                                                 const PairedWeights& pw, std::int64_t width, std::uint8_t* oa,
                                                 std::uint8_t* ob) {
  const std::int64_t n = Pairs > 0 ? Pairs : pw.count;
  const U8x16 alpha = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  std::int64_t ox = 0;
  for (; ox + 4 <= width; ox += 4) {
    I32x4 a[4], b[4];
    for (int j = 0; j < 4; ++j) {
      const std::int64_t at = xs.first[static_cast<std::size_t>(ox + j)] * 4;
      const std::uint32_t* words = pw.words.data() + (ox + j) * n;
      a[j] = pixelSum<Pairs>(midA + at, words, n);
      b[j] = pixelSum<Pairs>(midB + at, words, n);
    }
    const U8x16 pa = narrow(a[0], a[1], a[2], a[3]) | alpha;
    const U8x16 pb = narrow(b[0], b[1], b[2], b[3]) | alpha;
    std::memcpy(oa + ox * 4, &pa, sizeof pa);
    std::memcpy(ob + ox * 4, &pb, sizeof pb);
  }
  for (; ox < width; ++ox) {
    const std::int64_t at = xs.first[static_cast<std::size_t>(ox)] * 4;
    const std::uint32_t* words = pw.words.data() + ox * n;
    for (auto [mid, o] : {std::pair{midA, oa}, std::pair{midB, ob}}) {
      const I32x4 sum = pixelSum<Pairs>(mid + at, words, n);
      for (int c = 0; c < 3; ++c) o[ox * 4 + c] = static_cast<std::uint8_t>(std::clamp(sum[c], 0, 255));
      o[ox * 4 + 3] = 255;
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// reduceTwoRows with both rows in one 256-bit register, row A in its low
// half: the pair multiplies, shuffles and packs of AVX2 all work within
// halves, so each instruction serves both rows. The same arithmetic, so the
// same bytes.
template <int Pairs>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideSum(const std::int16_t* a, const std::int16_t* b,
                                                                   const std::uint32_t* words, std::int64_t n) {
  const __m256i byChannel = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                             0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  __m256i sum = _mm256_set1_epi32(kBias);
#pragma GCC unroll 4
  for (std::int64_t p = 0; p < (Pairs > 0 ? Pairs : n); ++p) {
    const __m256i two =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + p * 8))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p * 8)), 1);
    const __m256i w = _mm256_set1_epi32(static_cast<std::int32_t>(words[p]));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(two, byChannel), w));
  }
  return _mm256_srai_epi32(sum, kShift);
}

template <int Pairs>
[[gnu::target("avx2"), gnu::always_inline]] inline void reduceTwoRowsWide(const std::int16_t* midA,
                                                                          const std::int16_t* midB, const Coverage& xs,
                                                                          const PairedWeights& pw, std::int64_t width,
                                                                          std::uint8_t* oa, std::uint8_t* ob) {
  const std::int64_t n = Pairs > 0 ? Pairs : pw.count;
  const __m256i alpha = _mm256_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  std::int64_t ox = 0;
  for (; ox + 4 <= width; ox += 4) {
    // Four named sums (not an array, which GCC keeps on the stack).
    const std::int64_t* at = xs.first.data() + ox;
    const std::uint32_t* words = pw.words.data() + ox * n;
    const __m256i s0 = wideSum<Pairs>(midA + at[0] * 4, midB + at[0] * 4, words, n);
    const __m256i s1 = wideSum<Pairs>(midA + at[1] * 4, midB + at[1] * 4, words + n, n);
    const __m256i s2 = wideSum<Pairs>(midA + at[2] * 4, midB + at[2] * 4, words + 2 * n, n);
    const __m256i s3 = wideSum<Pairs>(midA + at[3] * 4, midB + at[3] * 4, words + 3 * n, n);
    // Packing within halves keeps row A's 16 bytes low, row B's high.
    const __m256i px =
        _mm256_or_si256(_mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3)), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(oa + ox * 4), _mm256_castsi256_si128(px));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ob + ox * 4), _mm256_extracti128_si256(px, 1));
  }
  for (; ox < width; ++ox) {
    const std::int64_t at = xs.first[static_cast<std::size_t>(ox)] * 4;
    const __m256i sum = wideSum<Pairs>(midA + at, midB + at, pw.words.data() + ox * n, n);
    const __m256i px = _mm256_or_si256(_mm256_packus_epi16(_mm256_packs_epi32(sum, sum), sum), alpha);
    const auto a = static_cast<std::uint32_t>(_mm256_extract_epi32(px, 0));
    const auto b = static_cast<std::uint32_t>(_mm256_extract_epi32(px, 4));
    std::memcpy(oa + ox * 4, &a, 4);
    std::memcpy(ob + ox * 4, &b, 4);
  }
}

[[gnu::target("avx2")]] void reduceTwoRowsWide(const std::int16_t* midA, const std::int16_t* midB, const Coverage& xs,
                                               const PairedWeights& pw, std::int64_t width, std::uint8_t* oa,
                                               std::uint8_t* ob) {
  if (pw.count == 2) return reduceTwoRowsWide<2>(midA, midB, xs, pw, width, oa, ob);
  reduceTwoRowsWide<0>(midA, midB, xs, pw, width, oa, ob);
}

bool wideLanes() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#else
constexpr bool wideLanes() { return false; }
void reduceTwoRowsWide(const std::int16_t*, const std::int16_t*, const Coverage&, const PairedWeights&, std::int64_t,
                       std::uint8_t*, std::uint8_t*) {}
#endif

// Source rows from `base`: row `first` there, the next `stride` bytes on.
struct SourceRows {
  const std::uint8_t* base;
  std::int64_t first;
  std::ptrdiff_t stride;
  std::int64_t width;

  const std::uint8_t* row(std::int64_t y) const { return base + (y - first) * stride; }
};

// Output rows [begin, end) of `out`.
template <int Taps, int Pairs>
[[gnu::always_inline]] inline void downscaleRows(const SourceRows& src, const Coverage& xs, const PairedWeights& pw,
                                                 const Coverage& ys, Image& out, std::int64_t begin, std::int64_t end) {
  const auto rowBytes = static_cast<std::size_t>(src.width * 4);
  // One pixel more than the row: a window of an odd number of taps reads
  // one past its end, with a zero weight. Only that pixel needs clearing;
  // the vertical pass writes the rest.
  const auto mid = std::make_unique_for_overwrite<std::int16_t[]>(2 * (rowBytes + 4));
  std::int16_t* const midA = mid.get();
  std::int16_t* const midB = midA + rowBytes + 4;
  std::fill_n(midA + rowBytes, 4, std::int16_t{0});
  std::fill_n(midB + rowBytes, 4, std::int16_t{0});
  // Plain loops, no lambda: GCC compiles a lambda for the baseline
  // processor even inside the AVX2 build of the caller when it does not
  // inline it.
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(2 * ys.taps));
  const std::uint8_t** const rowsA = rows.data();
  const std::uint8_t** const rowsB = rowsA + ys.taps;
  for (std::int64_t oy = begin; oy < end; oy += 2) {
    const bool two = oy + 1 < end;
    for (std::int64_t k = 0; k < ys.taps; ++k) {
      rowsA[k] = src.row(ys.first[static_cast<std::size_t>(oy)] + k);
      if (two) rowsB[k] = src.row(ys.first[static_cast<std::size_t>(oy + 1)] + k);
    }
    combineRows<Taps>(rowsA, ys.weights.data() + oy * ys.taps, ys.taps, rowBytes, midA);
    if (two) combineRows<Taps>(rowsB, ys.weights.data() + (oy + 1) * ys.taps, ys.taps, rowBytes, midB);
    std::int16_t* const b = two ? midB : midA;
    std::uint8_t* const ob = out.row(two ? oy + 1 : oy);
    if (wideLanes()) {
      reduceTwoRowsWide(midA, b, xs, pw, out.width(), out.row(oy), ob);
    } else {
      reduceTwoRows<Pairs>(midA, b, xs, pw, out.width(), out.row(oy), ob);
    }
  }
}

// Built twice, the processor choosing at load time: AVX2 doubles the lanes
// of the vertical pass. The horizontal pass, which needs AVX2's own
// instructions, asks the processor once per process (wideLanes). Not under
// the thread sanitizer: the loader runs the clones' resolver while it
// relocates the program, before the sanitizer's runtime the resolver's
// instrumented code calls is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void downscaleBand(const SourceRows& src, const Coverage& xs, const PairedWeights& pw, const Coverage& ys, Image& out,
                   std::int64_t begin, std::int64_t end) {
  // The windows of the usual reductions (a scale of 1 to 3) have loops of
  // fixed length.
  if (pw.count == 2) {
    switch (ys.taps) {
      case 2: return downscaleRows<2, 2>(src, xs, pw, ys, out, begin, end);
      case 3: return downscaleRows<3, 2>(src, xs, pw, ys, out, begin, end);
      case 4: return downscaleRows<4, 2>(src, xs, pw, ys, out, begin, end);
      default: break;
    }
  }
  downscaleRows<0, 0>(src, xs, pw, ys, out, begin, end);
}

// One band of output rows per this many source pixels, at most kMaxBands:
// a fit preview's reduction runs on four threads, a grid thumbnail's from a
// 2 MP embedded preview on two.
constexpr std::int64_t kBandSourcePixels = 750'000;
constexpr std::int64_t kMaxBands = 4;

}  // namespace

struct AreaReduction::Weights {
  Coverage xs;
  PairedWeights xPairs;
  Coverage ys;
  std::int64_t sourceWidth;
};

AreaReduction::AreaReduction(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t width,
                             std::int64_t height) {
  if (width < 1 || height < 1 || width > sourceWidth || height > sourceHeight) {
    throw std::invalid_argument("areaDownscale: target larger than source or empty");
  }
  Coverage xs = coverage(sourceWidth, width, kColumnWeightBits);
  PairedWeights xPairs = pairUp(xs);
  weights_ = std::make_unique<const Weights>(
      Weights{std::move(xs), std::move(xPairs), coverage(sourceHeight, height, kRowWeightBits), sourceWidth});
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
  downscaleBand(SourceRows{rows, firstRow, stride, weights_->sourceWidth}, weights_->xs, weights_->xPairs, weights_->ys,
                out, begin, end);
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
