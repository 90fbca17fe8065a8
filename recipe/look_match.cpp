/*
 * Measures a picture's tones and colours, then solves for slider values that bring a target
 * picture closer to a reference. `measure` reduces pixels to a 256-bin luma histogram and OKLab
 * averages, `solve` compares two such records, and `Result::apply` writes the outcome into a
 * recipe. Tone is solved first by exposure, and the sliders and curve fit only what exposure
 * leaves over; white balance, colour and grading work straight from the measured averages. The
 * options stored in the result decide which recipe sections are written. The statistics can also
 * be kept as JSON, where every member is required.
 */
#include "recipe/look_match.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "recipe/editing_math_internal.h"

namespace zelto {

using detail::roundAwayF;
using detail::srgbDecode;
using detail::srgbEncode;

// Stores the values as given; `solve` is where bin count, pixel count and finiteness are tested.
LookStats::LookStats(std::vector<std::uint32_t> l, std::array<float, 3> linear, float chroma,
                     std::array<float, 2> ab, std::array<float, 2> shadow,
                     std::array<float, 2> highlight, std::int64_t count)
    : luma(std::move(l)),
      meanLinear(linear),
      meanChroma(chroma),
      meanAB(ab),
      shadowAB(shadow),
      highlightAB(highlight),
      pixelCount(count) {}

LookStats LookStats::measure(std::span<const std::uint8_t> pixels, std::int64_t width,
                             std::int64_t height, std::int64_t bytesPerPixel,
                             std::optional<std::int64_t> bytesPerRow, bool bgrOrder) {
  // Impossible dimensions give default statistics instead of an error, as does a buffer that is
  // too small.
  if (width < 1 || height < 1 || bytesPerPixel < 3) return {};
  std::int64_t rowBytes = 0;
  if (__builtin_mul_overflow(width, bytesPerPixel, &rowBytes)) return {};
  const std::int64_t row = bytesPerRow.value_or(rowBytes);
  std::int64_t needed = 0;
  // The last row needs only its pixels, not the full stride: 3 rows of 8 bytes at a stride of 16
  // need 2 * 16 + 8 = 40 bytes. The builtins report overflow, so huge dimensions cannot wrap
  // around and pass the size test.
  if (row < 0 || __builtin_mul_overflow(height - 1, row, &needed) ||
      __builtin_add_overflow(needed, rowBytes, &needed) ||
      static_cast<std::uint64_t>(needed) > pixels.size())
    return {};

  // One table lookup per channel instead of a power function per channel.
  std::array<double, 256> linear{};
  for (int code = 0; code < 256; ++code) linear[static_cast<std::size_t>(code)] = srgbDecode(code / 255.0);

  // Only red and blue trade places, green stays at offset 1, and bytes after the third, such as
  // alpha, are skipped.
  const std::size_t ri = bgrOrder ? 2 : 0;
  const std::size_t bi = bgrOrder ? 0 : 2;
  std::vector<std::uint32_t> bins(256, 0);
  double sumR = 0, sumG = 0, sumB = 0, sumA = 0, sumBb = 0, sumC = 0;
  double shadowA = 0, shadowB = 0, highA = 0, highB = 0;
  std::int64_t shadowCount = 0, highCount = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* p = pixels.data() + y * row;
    for (std::int64_t x = 0; x < width; ++x, p += bytesPerPixel) {
      const std::uint8_t r8 = p[ri], g8 = p[1], b8 = p[bi];
      // Luma is taken from the encoded bytes, so the histogram and the zone limits below are on
      // the encoded scale, while the averages and OKLab use linear light.
      const double luma = 0.2126 * r8 + 0.7152 * g8 + 0.0722 * b8;
      // Rounding picks the nearest bin, and the `min` keeps the index inside the 256 bins whatever
      // the floating-point sum does.
      ++bins[static_cast<std::size_t>(std::min(std::round(luma), 255.0))];
      const double r = linear[r8], g = linear[g8], b = linear[b8];
      sumR += r;
      sumG += g;
      sumB += b;
      const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
      const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
      const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
      const double oa = 1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s;
      const double ob = 0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s;
      sumA += oa;
      sumBb += ob;
      sumC += std::sqrt(oa * oa + ob * ob);
      // Shadows are lumas below 76.5 and highlights those above 165.75. Pixels in between count
      // only toward the overall mean.
      if (luma / 255 < 0.3) {
        shadowA += oa;
        shadowB += ob;
        ++shadowCount;
      } else if (luma / 255 > 0.65) {
        highA += oa;
        highB += ob;
        ++highCount;
      }
    }
  }
  // Both sides become double before multiplying, so the divisor is not formed in integers.
  const auto n = static_cast<double>(width) * static_cast<double>(height);
  LookStats out;
  out.luma = std::move(bins);
  out.meanLinear = {static_cast<float>(sumR / n), static_cast<float>(sumG / n),
                    static_cast<float>(sumB / n)};
  out.meanAB = {static_cast<float>(sumA / n), static_cast<float>(sumBb / n)};
  out.meanChroma = static_cast<float>(sumC / n);
  // A picture without pixels in a zone reports its overall mean there, which also avoids dividing
  // by zero. If both pictures lack the zone, `zoneShift` finds no difference and adds no tint.
  out.shadowAB = shadowCount > 0 ? std::array<float, 2>{static_cast<float>(shadowA / shadowCount),
                                                        static_cast<float>(shadowB / shadowCount)}
                                 : out.meanAB;
  out.highlightAB = highCount > 0 ? std::array<float, 2>{static_cast<float>(highA / highCount),
                                                         static_cast<float>(highB / highCount)}
                                  : out.meanAB;
  out.pixelCount = width * height;
  return out;
}

namespace {

template <std::size_t N>
Json floats(const std::array<float, N>& values) {
  Json a = Json::array();
  for (float v : values) a.push_back(jsonFloat(v));
  return a;
}

// Null counts as missing. The returned reference points into `j`, so `j` must outlive it.
const Json& requiredMember(const Json& j, const char* key) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "LookStats is not an object");
  auto it = j.find(key);
  if (it == j.end() || it->is_null())
    throw JsonError(JsonError::Case::missingKey, key, std::string("missing key ") + key);
  return *it;
}

// Presence is checked first because `readFloat` alone would let an absent key pass as 0.
float requiredFloat(const Json& j, const char* key) {
  requiredMember(j, key);
  return readFloat(j, key, 0);
}

template <std::size_t N>
std::array<float, N> floatArray(const Json& j, const char* key) {
  const Json& a = requiredMember(j, key);
  if (!a.is_array() || a.size() != N)
    throw JsonError(JsonError::Case::wrongType, key,
                    std::string(key) + " is not an array of " + std::to_string(N) + " numbers");
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (!a[i].is_number())
      throw JsonError(JsonError::Case::wrongType, key, std::string(key) + " holds a non-number");
    const double v = a[i].get<double>();
    // Tested before the cast, since converting a double beyond float's range is undefined: 1e39 is
    // refused here.
    if (std::fabs(v) > std::numeric_limits<float>::max())
      throw JsonError(JsonError::Case::wrongType, key, std::string(key) + " is out of range");
    out[i] = static_cast<float>(v);
  }
  return out;
}

}  // namespace

// Fills a value of its own and hands it to `out` only once it is whole: a
// Json built from a record runs to_json inside its constructor, so what a
// throw left in `out` would never be freed.
void to_json(Json& out, const LookStats& s) {
  Json j = Json::object();
  j["luma"] = s.luma;
  j["meanLinear"] = floats(s.meanLinear);
  j["meanChroma"] = jsonFloat(s.meanChroma);
  j["meanAB"] = floats(s.meanAB);
  j["shadowAB"] = floats(s.shadowAB);
  j["highlightAB"] = floats(s.highlightAB);
  j["pixelCount"] = s.pixelCount;
  out = std::move(j);
}

// Everything is read into a local record and moved at the end, so a throw halfway leaves `s`
// unchanged. The number of bins is not tested here; `solve` turns away anything but 256.
void from_json(const Json& j, LookStats& s) {
  const Json& luma = requiredMember(j, "luma");
  if (!luma.is_array()) throw JsonError(JsonError::Case::wrongType, "luma", "luma is not an array");
  LookStats out;
  out.luma.clear();
  out.luma.reserve(luma.size());
  for (const Json& c : luma) {
    // Negative counts and fractional forms such as 3.0 are refused, and the size test keeps the
    // conversion to 32 bits from cutting off high digits.
    if (!c.is_number_unsigned() || c.get<std::uint64_t>() > UINT32_MAX)
      throw JsonError(JsonError::Case::wrongType, "luma", "luma holds a non-count");
    out.luma.push_back(c.get<std::uint32_t>());
  }
  out.meanLinear = floatArray<3>(j, "meanLinear");
  out.meanChroma = requiredFloat(j, "meanChroma");
  out.meanAB = floatArray<2>(j, "meanAB");
  out.shadowAB = floatArray<2>(j, "shadowAB");
  out.highlightAB = floatArray<2>(j, "highlightAB");
  requiredMember(j, "pixelCount");
  out.pixelCount = readInt(j, "pixelCount", 0);
  s = std::move(out);
}

namespace MatchLook {

namespace {

// Walks the bins until the running count reaches p * total, then interpolates inside that bin; the
// answer is a position from 0 to 1 across the histogram. With bins {0, 4, 0, 0} and p = 0.5 the
// target is 2, half of bin 1, giving (0.5 + 1) / 4 = 0.375. Without any counts the answer is the
// middle, 0.5.
double percentile(std::span<const std::uint32_t> h, double total, double p) {
  if (h.empty() || total <= 0) return 0.5;
  double before = 0;
  const double target = p * total;
  for (std::size_t j = 0; j < h.size(); ++j) {
    const double c = h[j];
    // Empty bins are passed over, which also protects the division by `c`.
    if (c > 0 && target <= before + c)
      return ((target - before) / c + static_cast<double>(j)) / static_cast<double>(h.size());
    before += c;
  }
  // Reached if the target lies above the final running count, for example through rounding at p
  // near 1.
  return 1;
}

// Summed as double, so large pictures cannot wrap a 32-bit counter.
double total(std::span<const std::uint32_t> h) {
  double t = 0;
  for (std::uint32_t c : h) t += c;
  return t;
}

bool finite(const LookStats& s) {
  auto ok = [](auto&& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  };
  return ok(s.meanLinear) && std::isfinite(s.meanChroma) && ok(s.meanAB) && ok(s.shadowAB) &&
         ok(s.highlightAB);
}

// A direction in degrees and a strength; both stay 0 when a zone needs no tint.
struct Wheel {
  float hue = 0, saturation = 0;
};

// Finds how a zone's colour differs once the overall shift (`sa`, `sb`) is taken out, so grading
// does not repeat a cast shared by the whole picture. A remaining shift of (0, -0.03) points to
// -90 degrees, stored as 270, with saturation 0.03 / 0.08 * 80 = 30. Lengths of 0.06 and more
// reach the limit of 60.
Wheel zoneShift(std::array<float, 2> ref, std::array<float, 2> tgt, double sa, double sb) {
  const double da = static_cast<double>(ref[0]) - tgt[0] - sa;
  const double db = static_cast<double>(ref[1]) - tgt[1] - sb;
  const double len = std::hypot(da, db);
  // Very small shifts are treated as noise; the negated comparison drops NaN too.
  if (!(len > 0.006)) return {};
  double hue = std::atan2(db, da) * 180 / std::numbers::pi;
  if (hue < 0) hue += 360;
  return {roundAwayF(hue), roundAwayF(std::clamp(len / 0.08 * 100 * 0.8, 0.0, 60.0))};
}

}  // namespace

std::vector<double> percentiles(std::span<const std::uint32_t> histogram,
                                std::span<const double> levels) {
  // The total is counted once and shared by all levels.
  const double t = total(histogram);
  std::vector<double> out;
  out.reserve(levels.size());
  for (double p : levels) out.push_back(percentile(histogram, t, p));
  return out;
}

Result solve(const LookStats& target, const LookStats& reference, const Options& options) {
  Result r;
  r.options = options;
  // Unusable statistics give a result with its default values but the caller's options, so no
  // later step meets an empty histogram or a NaN.
  if (target.pixelCount <= 0 || reference.pixelCount <= 0 || target.luma.size() != 256 ||
      reference.luma.size() != 256 || !finite(target) || !finite(reference))
    return r;
  const std::vector<double> T = percentiles(target.luma, percentileLevels);
  const std::vector<double> R = percentiles(reference.luma, percentileLevels);
  // Names the positions in `T`, `R` and `M`, so it has to follow the order of `percentileLevels`.
  enum { p1, p10, p25, p50, p75, p90, p99 };

  if (options.matchTone) {
    // The floor keeps a black median from producing a division by zero or the logarithm of 0.
    const double lt = std::max(srgbDecode(T[p50]), 0.0001);
    const double lr = std::max(srgbDecode(R[p50]), 0.0001);
    // Matches the medians in linear light, damped to 0.9, limited to 3 stops either way and
    // rounded to steps of 0.05. A reference median three times as bright gives 0.9 * 1.585 = 1.43,
    // stored as 1.45.
    const double ev =
        detail::roundAway(std::clamp(0.9 * std::log2(lr / lt), -3.0, 3.0) * 20) / 20;
    r.exposure = static_cast<float>(ev);
    // `M` predicts where the target's percentiles land after the rounded exposure, cut off at
    // white. Comparing with `M` instead of `T` keeps the sliders from correcting the same
    // brightness difference twice.
    std::array<double, 7> M{};
    for (std::size_t k = 0; k < M.size(); ++k)
      M[k] = std::min(srgbEncode(srgbDecode(T[k]) * std::exp2(ev)), 1.0);
    // Each slider is a scaled gap at one percentile: a reference at 0.20 against 0.12 gives 0.08 *
    // 250 = 20. Contrast below compares the distance between p10 and p90 instead, so a uniform
    // offset does not affect it.
    r.shadows = roundAwayF(std::clamp((R[p10] - M[p10]) * 250, -60.0, 60.0));
    r.highlights = roundAwayF(std::clamp((R[p90] - M[p90]) * 200, -80.0, 50.0));
    r.blacks = roundAwayF(std::clamp((R[p1] - M[p1]) * 350, -40.0, 40.0));
    r.contrast =
        roundAwayF(std::clamp(((R[p90] - R[p10]) - (M[p90] - M[p10])) * 150, -50.0, 50.0));
    r.whites = roundAwayF(std::clamp((R[p99] - M[p99]) * 150, -40.0, 40.0));

    if (options.fitCurve) {
      std::vector<CurvePoint> points{{0, 0}};
      bool accepted = false;
      // The curve maps `M` to `R` from p10 to p90, leaving out the extremes p1 and p99.
      for (std::size_t k = p10; k <= p90; ++k) {
        const CurvePoint c{static_cast<float>(M[k]), static_cast<float>(R[k])};
        const CurvePoint& last = points.back();
        // Points need more than 0.04 of room after the last accepted one and must not fall below
        // it, which keeps x strictly rising and y from turning back. Staying below 0.98 leaves
        // room for the end point at 1. `last` is bound anew in each pass because `push_back` can
        // move the points.
        if (c.x < 0.98f && c.x > last.x + 0.04f && !(c.y < last.y)) {
          points.push_back(c);
          accepted = true;
        }
      }
      points.push_back({1, 1});
      float largest = 0;
      for (const CurvePoint& c : points) largest = std::max(largest, std::abs(c.y - c.x));
      // A fit that stays within 0.02 of the diagonal is dropped, and `curve` remains unset.
      if (accepted && largest > 0.02f) r.curve = std::move(points);
    }
  }

  if (options.matchWhiteBalance) {
    // All channel means serve as divisors or inside logarithms below, so one that is near zero
    // skips white balance altogether.
    auto usable = [](const std::array<float, 3>& c) {
      return std::all_of(c.begin(), c.end(), [](float v) { return v > 0.0001f; });
    };
    if (usable(target.meanLinear) && usable(reference.meanLinear)) {
      const auto& t = target.meanLinear;
      const auto& f = reference.meanLinear;
      // X is the reference's red-to-green ratio relative to the target's, and Y the same for blue.
      // Dividing by green removes brightness, leaving only the cast.
      const double X = (static_cast<double>(f[0]) / f[1]) / (static_cast<double>(t[0]) / t[1]);
      const double Y = (static_cast<double>(f[2]) / f[1]) / (static_cast<double>(t[2]) / t[1]);
      // The white-balance gain model, damped by 0.6 so a match nudges rather
      // than copies the reference's cast.
      const double q = 1000000.0 / 5500 - 300 * 0.6 * std::log2(X / Y);
      // Tint follows the geometric mean of X and Y, the part in which red and blue move together
      // against green: both at 1.1 give 180 * 0.1375, about 25.
      const double tint = std::clamp(300 * 0.6 * std::log2(std::sqrt(X * Y)), -50.0, 50.0);
      // `q` is in reciprocal megakelvin, where 5500 K is about 181.8. X / Y = 1.2 lowers it by
      // 47.3 to about 134.5, or roughly 7440 K. A strong shift can push `q` to zero or below,
      // where the reciprocal has no meaning, so the upper limit is used.
      const double temperature = q > 1 ? std::clamp(1000000 / q, 2800.0, 10000.0) : 10000.0;
      // Within 60 K and 2 tint units of neutral, `temperature` stays unset, which tells `apply` to
      // leave the recipe's white balance alone.
      if (std::abs(temperature - 5500) > 60 || std::abs(tint) > 2) {
        r.temperature = roundAwayF(temperature);
        r.tint = roundAwayF(tint);
      }
    }
  }

  if (options.matchColor) {
    // A nearly grey target would blow up the chroma ratio, so it gets a fixed vibrance of 20 if
    // the reference has clear colour, and otherwise 0.
    if (target.meanChroma > 0.004f) {
      const double q =
          (static_cast<double>(reference.meanChroma) / target.meanChroma - 1) * 100 * 0.7;
      // The change is limited first and then split evenly between two sliders, so neither passes
      // 30. A chroma ratio of 1.4 gives 0.4 * 70 = 28, or 14 each.
      r.saturation = roundAwayF(std::clamp(q, -60.0, 60.0) / 2);
      r.vibrance = r.saturation;
    } else {
      r.vibrance = reference.meanChroma > 0.02f ? 20.0f : 0.0f;
    }
  }

  if (options.matchGrading) {
    const double sa = static_cast<double>(reference.meanAB[0]) - target.meanAB[0];
    const double sb = static_cast<double>(reference.meanAB[1]) - target.meanAB[1];
    const Wheel shadow = zoneShift(reference.shadowAB, target.shadowAB, sa, sb);
    const Wheel highlight = zoneShift(reference.highlightAB, target.highlightAB, sa, sb);
    r.shadowHue = shadow.hue;
    r.shadowSaturation = shadow.saturation;
    r.highlightHue = highlight.hue;
    r.highlightSaturation = highlight.saturation;
  }
  return r;
}

// Works on its own copy of the recipe and returns it. Sections whose option is off keep the values
// they came with.
EditRecipe Result::apply(EditRecipe recipe) const {
  if (options.matchTone) {
    recipe.exposure = exposure;
    recipe.tone.contrast = contrast;
    recipe.tone.highlights = highlights;
    recipe.tone.shadows = shadows;
    recipe.tone.whites = whites;
    recipe.tone.blacks = blacks;
    // With curve fitting on, an unset fit writes the identity curve, so an earlier curve in the
    // recipe does not stay on top of the new tone values.
    if (options.fitCurve) recipe.curve.rgb = curve ? *curve : ToneCurve::identityPoints();
  }
  if (options.matchColor) {
    recipe.color.saturation = saturation;
    recipe.color.vibrance = vibrance;
  }
  if (options.matchWhiteBalance && temperature) {
    recipe.wb.mode = WhiteBalance::Mode::custom;
    recipe.wb.temperature = *temperature;
    recipe.wb.tint = tint;
  }
  // Only hue and saturation of the two zones are replaced; other grading values remain.
  if (options.matchGrading) {
    recipe.color.grading.shadows.hue = shadowHue;
    recipe.color.grading.shadows.saturation = shadowSaturation;
    recipe.color.grading.highlights.hue = highlightHue;
    recipe.color.grading.highlights.saturation = highlightSaturation;
  }
  return recipe;
}

// Follows the options alone and not the solved numbers, so a section is listed even when its
// values turn out neutral.
std::vector<std::string> Result::changedSections() const {
  std::vector<std::string> out;
  if (options.matchWhiteBalance) out.emplace_back("whiteBalance");
  if (options.matchTone) {
    out.emplace_back("exposure");
    out.emplace_back("tone");
    if (options.fitCurve) out.emplace_back("curve");
  }
  if (options.matchColor) out.emplace_back("vibrance");
  if (options.matchGrading) out.emplace_back("grading");
  return out;
}

// Averages the gap between the two histograms at the 5 % to 95 % levels in steps of 5 %, leaving
// out the extreme ends. Positions are relative to each histogram's own size and total, so pictures
// of different pixel counts compare directly: equal distributions give 0, and a uniform shift of a
// tenth of the scale gives 0.1.
double lumaDistance(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  const double ta = total(a), tb = total(b);
  double sum = 0;
  for (int k = 1; k <= 19; ++k) {
    const double p = k / 20.0;
    sum += std::abs(percentile(a, ta, p) - percentile(b, tb, p));
  }
  return sum / 19;
}

}  // namespace MatchLook

}  // namespace zelto
