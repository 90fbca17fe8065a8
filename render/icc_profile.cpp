// render/icc_profile.cpp: the matrix/TRC reader; every read is bounds-checked.
#include "render/icc_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace zelto {

namespace {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> d) : d_(d) {}
  bool fits(std::size_t off, std::size_t n) const { return off <= d_.size() && n <= d_.size() - off; }
  std::optional<std::uint32_t> u32(std::size_t off) const {
    if (!fits(off, 4)) return std::nullopt;
    return (std::uint32_t{d_[off]} << 24) | (std::uint32_t{d_[off + 1]} << 16) | (std::uint32_t{d_[off + 2]} << 8) |
           std::uint32_t{d_[off + 3]};
  }
  std::optional<std::uint16_t> u16(std::size_t off) const {
    if (!fits(off, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((d_[off] << 8) | d_[off + 1]);
  }
  std::optional<double> s15f16(std::size_t off) const {
    auto v = u32(off);
    if (!v) return std::nullopt;
    return static_cast<double>(static_cast<std::int32_t>(*v)) / 65536.0;
  }
  /// Four bytes as ASCII text; none when outside the data or not ASCII.
  std::optional<std::string> sig(std::size_t off) const {
    if (!fits(off, 4)) return std::nullopt;
    std::string s;
    for (std::size_t i = 0; i < 4; ++i) {
      if (d_[off + i] > 0x7f) return std::nullopt;
      s.push_back(static_cast<char>(d_[off + i]));
    }
    return s;
  }

 private:
  std::span<const std::uint8_t> d_;
};

using Tags = std::map<std::string, std::uint32_t>;  // signature -> data offset

std::optional<std::array<double, 3>> readXYZ(const Reader& r, const Tags& tags, const char* name) {
  auto it = tags.find(name);
  if (it == tags.end()) return std::nullopt;
  const std::size_t off = it->second;
  if (r.sig(off) != "XYZ ") return std::nullopt;
  auto x = r.s15f16(off + 8), y = r.s15f16(off + 12), z = r.s15f16(off + 16);
  if (!x || !y || !z) return std::nullopt;
  return std::array<double, 3>{*x, *y, *z};
}

double powerSegment(const ParametricCurve& c, double x) { return std::pow(std::max(c.a * x + c.b, 0.0), c.g) + c.e; }

// A value the view pass can hold (it takes the curve as 32-bit floats).
bool finiteAsFloat(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

// True when `c` never decreases over 0..1 and rises where it is not a
// flat toe: the power segment has a positive slope, a linear segment of
// its own (types 3 and 4, `freeLinearSlope`) has a positive slope where
// it is used, the curve does not drop where the segments meet, and its
// values at 1 and where the segments meet (the view pass inverts the curve
// there, even past 1) are finite floats.
bool risesOverUnitRange(const ParametricCurve& c, bool freeLinearSlope) {
  if (!(c.g > 0) || !(c.a > 0)) return false;
  if (!finiteAsFloat(powerSegment(c, 1.0))) return false;
  if (c.d <= 0) return true;
  if (freeLinearSlope && !(c.c > 0)) return false;
  if (c.d > 1) return finiteAsFloat(powerSegment(c, c.d));  // only the linear segment is used
  constexpr double kFixedPointSlack = 1e-4;  // s15Fixed16 rounding of the parameters
  return c.c * c.d + c.f <= powerSegment(c, c.d) + kFixedPointSlack;
}

std::optional<ParametricCurve> readCurve(const Reader& r, const Tags& tags, const char* name) {
  auto it = tags.find(name);
  if (it == tags.end()) return std::nullopt;
  const std::size_t off = it->second;
  auto type = r.sig(off);
  if (!type) return std::nullopt;
  ParametricCurve c;
  if (*type == "curv") {
    auto n = r.u32(off + 8);
    if (!n || *n > 1) return std::nullopt;  // a sampled curve
    if (*n == 1) {
      auto g = r.u16(off + 12);
      if (!g) return std::nullopt;
      c.g = *g / 256.0;
      if (c.g <= 0) return std::nullopt;  // no curve has gamma 0
    }
    return c;
  }
  if (*type != "para") return std::nullopt;
  auto fn = r.u16(off + 8);
  static constexpr int kCounts[5] = {1, 3, 4, 5, 7};
  if (!fn || *fn > 4) return std::nullopt;
  double p[7] = {};
  for (int i = 0; i < kCounts[*fn]; ++i) {
    auto v = r.s15f16(off + 12 + 4 * static_cast<std::size_t>(i));
    if (!v) return std::nullopt;
    p[i] = *v;
  }
  if (!(p[0] > 0)) return std::nullopt;  // a gamma of 0 or below is no curve
  c.g = p[0];
  switch (*fn) {
    case 0:
      break;
    case 1:
    case 2:
      c.a = p[1];
      c.b = p[2];
      c.d = p[1] == 0 ? 0 : -p[2] / p[1];
      if (*fn == 2) c.e = c.f = p[3];
      break;
    default:
      c = {p[0], p[1], p[2], p[3], p[4], *fn == 4 ? p[5] : 0, *fn == 4 ? p[6] : 0};
  }
  if (!risesOverUnitRange(c, *fn >= 3)) return std::nullopt;
  return c;
}

}  // namespace

std::optional<ICCMatrixTRC> ICCMatrixTRC::parse(std::span<const std::uint8_t> icc) {
  if (icc.size() < 132) return std::nullopt;
  Reader r(icc);
  if (r.sig(16) != "RGB " || r.sig(20) != "XYZ ") return std::nullopt;
  auto count = r.u32(128);
  if (!count || *count >= 1000) return std::nullopt;
  Tags tags;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t e = 132 + 12 * static_cast<std::size_t>(i);
    if (!r.fits(e, 12)) return std::nullopt;
    auto s = r.sig(e);
    if (!s) return std::nullopt;
    tags[*s] = *r.u32(e + 4);
  }
  if (tags.count("A2B0") || tags.count("A2B1") || tags.count("A2B2")) return std::nullopt;
  ICCMatrixTRC m;
  const char* xyz[3] = {"rXYZ", "gXYZ", "bXYZ"};
  const char* trc[3] = {"rTRC", "gTRC", "bTRC"};
  for (int ch = 0; ch < 3; ++ch) {
    auto col = readXYZ(r, tags, xyz[ch]);
    if (!col) return std::nullopt;
    for (int row = 0; row < 3; ++row) m.colorants[row][ch] = (*col)[row];
  }
  for (int ch = 0; ch < 3; ++ch) {
    auto c = readCurve(r, tags, trc[ch]);
    if (!c) return std::nullopt;
    m.curves[ch] = *c;
  }
  const auto& a = m.colorants;
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (std::abs(det) <= 1e-6) return std::nullopt;
  return m;
}

}  // namespace zelto
