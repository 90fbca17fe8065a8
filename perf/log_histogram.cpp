/*
 * Keeps a distribution of values as counts in logarithmic buckets, together with integer totals.
 * `record` scales a value by 1000, truncates it and picks the bucket from its logarithm. Mean, min
 * and max come from the scaled totals, while percentiles are estimated from the buckets and
 * limited to the observed range. Merging adds up the counts, and JSON carries the raw fields.
 */
#include "perf/log_histogram.h"

#include <algorithm>
#include <cmath>

namespace zelto {

std::uint64_t LogHistogram::scaledValue(double value) noexcept {
  // The cap keeps the conversion to an integer defined, as 1e18 fits in 64 bits. Digits beyond the
  // third decimal are cut off: 0.0019 becomes 1.
  double scaled = std::min(value * 1000.0, 1e18);
  return static_cast<std::uint64_t>(scaled);
}

int LogHistogram::bucketOf(std::uint64_t scaled) noexcept {
  // Taken out first because log2(0) is minus infinity. Above that there are four buckets for each
  // doubling: 1000 has a logarithm of about 9.97, times 4 is 39.9, so bucket 39.
  if (scaled < 2) return 0;
  double b = 4.0 * std::log2(static_cast<double>(scaled));
  return std::min(static_cast<int>(b), bucketCount - 1);
}

void LogHistogram::record(double value) noexcept {
  if (!isValidSample(value)) return;
  std::uint64_t s = scaledValue(value);
  counts[static_cast<size_t>(bucketOf(s))] += 1;
  count += 1;
  scaledSum += s;
  scaledMax = std::max(scaledMax, s);
  scaledMin = std::min(scaledMin, s);
}

void LogHistogram::merge(const LogHistogram& other) noexcept {
  if (other.count < 1) return;
  for (size_t i = 0; i < counts.size(); ++i) counts[i] += other.counts[i];
  count += other.count;
  scaledSum += other.scaledSum;
  scaledMax = std::max(scaledMax, other.scaledMax);
  scaledMin = std::min(scaledMin, other.scaledMin);
}

std::optional<double> LogHistogram::mean() const noexcept {
  if (isEmpty()) return std::nullopt;
  return static_cast<double>(scaledSum) / static_cast<double>(count) / 1000.0;
}

std::optional<double> LogHistogram::min() const noexcept {
  if (isEmpty()) return std::nullopt;
  return static_cast<double>(scaledMin) / 1000.0;
}

std::optional<double> LogHistogram::max() const noexcept {
  if (isEmpty()) return std::nullopt;
  return static_cast<double>(scaledMax) / 1000.0;
}

std::optional<double> LogHistogram::percentile(double q) const noexcept {
  if (count < 1) return std::nullopt;
  // NaN fails both tests and stays NaN, which makes target 1: the minimum.
  if (q <= 0) q = 0;
  if (q > 1) q = 1;
  // The rank of the wanted sample, counted from the smallest: for q = 0.5 and 5 samples, ceil(2.5)
  // is 3, the third smallest.
  double rank = std::ceil(q * static_cast<double>(count));
  double target = rank > 1 ? rank : 1;
  double running = 0;
  for (int b = 0; b < bucketCount; ++b) {
    running += counts[static_cast<size_t>(b)];
    if (running >= target) {
      double mid = std::exp2((b + 0.5) / 4.0);
      // A bucket's middle can lie outside the samples. A single 1.0 falls in bucket 39, whose
      // middle is about 939; raising it to `scaledMin`, 1000, returns exactly 1.0.
      mid = std::max(mid, static_cast<double>(scaledMin));
      mid = std::min(mid, static_cast<double>(scaledMax));
      return mid / 1000.0;
    }
  }
  // Wrapped bucket counts can fall short of `count`.
  return static_cast<double>(scaledMax) / 1000.0;
}

void to_json(Json& j, const LogHistogram& h) {
  j = Json{{"counts", h.counts},
           {"count", h.count},
           {"scaledSum", h.scaledSum},
           {"scaledMax", h.scaledMax},
           {"scaledMin", h.scaledMin}};
}

void from_json(const Json& j, LogHistogram& h) {
  const Json& counts = requireMember(j, "counts");
  if (!counts.is_array() || counts.size() != LogHistogram::bucketCount) {
    throw JsonError(JsonError::Case::wrongType, "counts",
                    "The value of \"counts\" is not a list of 128 bucket counts");
  }
  // Filled apart and assigned at the end, so an error thrown midway leaves `h` as it was.
  LogHistogram out;
  for (size_t i = 0; i < out.counts.size(); ++i) {
    const Json& c = counts[i];
    if (!c.is_number_integer() || c.get<std::int64_t>() < 0 ||
        c.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      throw JsonError(JsonError::Case::wrongType, "counts",
                      "A bucket count in \"counts\" is not a 32-bit unsigned number");
    }
    out.counts[i] = c.get<std::uint32_t>();
  }
  out.count = requireInt(j, "count");
  out.scaledSum = requireUInt64(j, "scaledSum");
  out.scaledMax = requireUInt64(j, "scaledMax");
  out.scaledMin = requireUInt64(j, "scaledMin");
  h = out;
}

}  // namespace zelto
