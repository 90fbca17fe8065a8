/*
 * Checks the histogram at its edges: the bucket a scaled value falls into, how statistics read
 * back after scaling, what invalid samples and merges leave behind, and which JSON is refused. The
 * helper `of` builds the sample sets, and whole histograms are compared with the defaulted `==`,
 * which covers the buckets, the count, the sum and both extremes.
 */
#include "perf/log_histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelto {
namespace {

LogHistogram of(std::initializer_list<double> samples) {
  LogHistogram h;
  for (double v : samples) h.record(v);
  return h;
}

TEST(LogHistogram, BucketBoundaries) {
  struct Case {
    std::uint64_t scaled;
    int bucket;
  };
  // Expected buckets follow trunc(4 × log2 s): 3 gives 6.34, so 6, and 1000 gives 39.86, so 39.
  // The two values around 2^31.75 (about 3.61 × 10^9) give 126.98 and 127.14, either side of the
  // last boundary.
  const Case cases[] = {{0, 0},  {1, 0},   {2, 4},  {3, 6},
                        {15, 15}, {16, 16}, {1000, 39}, {3'600'000'000ULL, 126},
                        {3'700'000'000ULL, 127}, {1'000'000'000'000'000'000ULL, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scaled);
    EXPECT_EQ(LogHistogram::bucketOf(c.scaled), c.bucket);
  }
  struct Scale {
    double value;
    std::uint64_t scaled;
  };
  // 12.3456 becomes 12345 because scaling truncates; 1e16 would become 10^19 and is held at 10^18.
  const Scale scales[] = {{12.3456, 12345}, {0.001, 1}, {0.002, 2}, {1e16, 1'000'000'000'000'000'000ULL}};
  for (const Scale& s : scales) {
    SCOPED_TRACE(s.value);
    EXPECT_EQ(LogHistogram::scaledValue(s.value), s.scaled);
  }
}

TEST(LogHistogram, StatisticsOfOneTwoThree) {
  LogHistogram h = of({1, 2, 3});
  EXPECT_EQ(h.counts[39], 1u);
  EXPECT_EQ(h.counts[43], 1u);
  EXPECT_EQ(h.counts[46], 1u);
  EXPECT_EQ(h.count, 3);
  EXPECT_DOUBLE_EQ(*h.mean(), 2);
  EXPECT_DOUBLE_EQ(*h.min(), 1);
  EXPECT_DOUBLE_EQ(*h.max(), 3);
  struct Case {
    double q, expected;
  };
  // Two raw midpoints lie outside the samples: bucket 46 gives about 3.158, above the maximum 3,
  // and bucket 39 about 0.939, below the minimum 1.
  const Case cases[] = {{0.5, std::exp2(43.5 / 4) / 1000},  // ≈ 1.878, the bucket midpoint
                        {0.95, 3}, {0.99, 3},             // midpoint lowered to the maximum
                        {0, 1},    {-1, 1},               // midpoint raised to the minimum
                        {2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    EXPECT_DOUBLE_EQ(*h.percentile(c.q), c.expected);
  }
  EXPECT_NEAR(*h.percentile(0.5), 1.878, 1e-3);
}

TEST(LogHistogram, SingleSamplesReadBackExactly) {
  struct Case {
    double sample, readBack;
    int bucket;
  };
  const Case cases[] = {{12.3456, 12.345, 54}, {0, 0, 0}, {0.001, 0.001, 0}, {0.002, 0.002, 4},
                        {-0.0, 0, 0},          {1e16, 1e15, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    LogHistogram h = of({c.sample});
    EXPECT_EQ(h.counts[static_cast<size_t>(c.bucket)], 1u);
    EXPECT_DOUBLE_EQ(*h.mean(), c.readBack);
    EXPECT_DOUBLE_EQ(*h.min(), c.readBack);
    EXPECT_DOUBLE_EQ(*h.max(), c.readBack);
    for (double q : {0.0, 0.5, 0.95, 0.99, 1.0}) EXPECT_DOUBLE_EQ(*h.percentile(q), c.readBack);
  }
}

TEST(LogHistogram, InvalidSamplesChangeNothing) {
  LogHistogram h = of({-1, std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), std::nan("")});
  EXPECT_EQ(h, LogHistogram{});
  EXPECT_TRUE(h.isEmpty());
  EXPECT_FALSE(h.mean() || h.min() || h.max() || h.percentile(0.5));
}

TEST(LogHistogram, Merge) {
  LogHistogram a = of({5});
  LogHistogram before = a;
  a.merge(LogHistogram{});
  EXPECT_EQ(a, before);  // the empty one's all-ones minimum is not taken over

  a.merge(of({0.5}));
  EXPECT_EQ(a.count, 2);
  EXPECT_DOUBLE_EQ(*a.min(), 0.5);
  EXPECT_DOUBLE_EQ(*a.max(), 5);
  // Merging must leave the same fields as recording both samples into one histogram.
  EXPECT_EQ(a, of({5, 0.5}));
}

TEST(LogHistogram, JsonRoundTripAndRefusals) {
  Json empty = LogHistogram{};
  EXPECT_EQ(dumpJSON(empty["scaledMin"]), "18446744073709551615");
  EXPECT_EQ(parseJSON(dumpJSON(empty)).get<LogHistogram>(), LogHistogram{});

  // The limited 1e16 makes the scaled sum 10^18 + 6000, which a double cannot hold exactly, so
  // equality fails if the sum passes through floating point.
  LogHistogram h = of({1, 2, 3, 1e16});
  EXPECT_EQ(parseJSON(dumpJSON(Json(h))).get<LogHistogram>(), h);

  for (const char* key : {"counts", "count", "scaledSum", "scaledMax", "scaledMin"}) {
    SCOPED_TRACE(key);
    Json j = h;
    j.erase(key);
    try {
      (void)j.get<LogHistogram>();
      ADD_FAILURE() << "decoded";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.kase, JsonError::Case::missingKey);
      EXPECT_EQ(e.key, key);
    }
  }
  Json shortList = h;
  shortList["counts"].erase(shortList["counts"].size() - 1);
  EXPECT_THROW((void)shortList.get<LogHistogram>(), JsonError);
  Json tooBig = h;
  // 2^32 is one more than a 32-bit bucket holds; it must be refused, not wrapped to 0.
  tooBig["counts"][0] = 4294967296ULL;
  EXPECT_THROW((void)tooBig.get<LogHistogram>(), JsonError);
}

}  // namespace
}  // namespace zelto
