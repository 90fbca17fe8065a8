// perf/log_histogram.h: a fixed-size distribution of non-negative samples.
//
// `LogHistogram` keeps 128 buckets of a quarter octave each plus the exact
// count, sum, minimum and maximum, so its memory is constant (a 512-byte
// bucket block) whatever the number of samples, recording is one logarithm
// and two histograms merge by adding buckets. Samples of any unit are held
// scaled by 1000 as unsigned integers (milliseconds are held as
// microseconds); every result is scaled back into the unit of the samples.
//
// Bucket of a scaled value s: 0 when s < 2, else trunc(4 × log2 s) limited to
// 127. Bucket b ≥ 4 holds [2^(b/4), 2^((b+1)/4)); buckets 1 to 3 stay empty;
// bucket 127 also holds everything from 2^31.75 up. For milliseconds, bucket 0
// is below 0.002 ms and bucket 127 starts at about 60 minutes.
//
// Percentiles take the geometric midpoint of the bucket that holds the rank,
// clamped to the exact minimum and maximum, so single-sample histograms and
// the extreme percentiles are exact; otherwise an estimate is within a factor
// 2^(1/8) (about 9 %) of the true value.
//
// Example:
//   LogHistogram h;
//   h.record(1); h.record(2); h.record(3);
//   *h.mean() == 2; *h.percentile(0.5) ≈ 1.878; *h.percentile(0.99) == 3
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/core/json.h"

namespace zelto {

struct LogHistogram {
  static constexpr int bucketCount = 128;
  static constexpr std::uint64_t emptyMin = std::numeric_limits<std::uint64_t>::max();

  std::array<std::uint32_t, bucketCount> counts{};  // samples per bucket, wrapping
  std::int64_t count = 0;                           // samples recorded
  std::uint64_t scaledSum = 0;                      // sum of scaled samples, wrapping
  std::uint64_t scaledMax = 0;                      // 0 while empty
  std::uint64_t scaledMin = emptyMin;               // all bits set while empty

  /// Scaled form of a valid sample: v × 1000 limited to 10^18, truncated.
  static std::uint64_t scaledValue(double value) noexcept;
  /// Bucket index (0…127) of a scaled value.
  static int bucketOf(std::uint64_t scaled) noexcept;
  /// True for the samples `record` keeps: finite and not negative (−0 is 0).
  static bool isValidSample(double value) noexcept { return value >= 0 && value <= kMaxDouble; }

  /// Adds one sample; negative, infinite and NaN values change nothing.
  /// Values above 10^15 are recorded as 10^15. Never allocates.
  void record(double value) noexcept;
  /// Adds `other`'s samples; an empty `other` changes nothing.
  void merge(const LogHistogram& other) noexcept;

  bool isEmpty() const noexcept { return count == 0; }
  /// Each is nullopt while empty.
  std::optional<double> mean() const noexcept;
  std::optional<double> min() const noexcept;
  std::optional<double> max() const noexcept;
  /// Estimate of the q-quantile, q a fraction clamped to [0, 1].
  std::optional<double> percentile(double q) const noexcept;

  bool operator==(const LogHistogram&) const = default;

 private:
  static constexpr double kMaxDouble = std::numeric_limits<double>::max();
};

/// {"counts":[128 integers],"count":…,"scaledSum":…,"scaledMax":…,"scaledMin":…};
/// unsigned values are written exactly (up to 18446744073709551615).
void to_json(Json& j, const LogHistogram& h);
/// Requires all five keys (JsonError::missingKey) and exactly 128 counts
/// (JsonError::wrongType): a padded or cut bucket list would silently shift
/// every percentile, so such input is refused.
void from_json(const Json& j, LogHistogram& h);

}  // namespace zelto
