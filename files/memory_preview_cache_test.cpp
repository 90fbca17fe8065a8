/*
 * Checks version matching, eviction order, cost accounting and use from several threads. Images
 * are built to cost an exact number of bytes, so the totals after each eviction can be worked out
 * by hand. `contains` serves as the probe because it changes neither the recency order nor the
 * counters.
 */
#include "files/memory_preview_cache.h"

#include <gtest/gtest.h>

#include <thread>

namespace zelto {
namespace {

// An image charged exactly `cost` bytes: one row of that stride.
ImageRef costing(std::int64_t cost) { return std::make_shared<Image>(1, 1, cost); }
// Keys differ in the id alone; recipe hash and tier stay fixed.
PreviewKey key(std::int64_t id) { return {ImageID{id}, 0, PreviewTier::grid}; }
constexpr SourceStamp stamp{100, 10};

TEST(MemoryPreviewCacheTest, LookupHonoursStampAndCounts) {
  MemoryPreviewCache cache(1000);
  cache.insert(key(1), costing(10), stamp, true);
  EXPECT_TRUE(cache.lookup(key(1), stamp)->isUndersized);
  // A difference in either half of the stamp is enough to refuse the entry.
  EXPECT_FALSE(cache.lookup(key(1), SourceStamp{101, 10}));
  EXPECT_FALSE(cache.lookup(key(1), SourceStamp{100, 11}));
  EXPECT_TRUE(cache.lookup(key(1)));  // any version
  EXPECT_TRUE(cache.contains(key(1)));
  EXPECT_FALSE(cache.lookup(key(2)));
  // Two hits are the matching stamp and the request without one; three misses are the two stale
  // stamps and the absent key 2.
  EXPECT_EQ(cache.counters(), std::make_pair(std::int64_t{2}, std::int64_t{3}));
  EXPECT_EQ(cache.count(), 1);  // the stale lookups removed nothing
}

TEST(MemoryPreviewCacheTest, EvictsLeastRecentlyUsedByCost) {
  MemoryPreviewCache cache(1000);
  cache.insert(key(1), costing(400), stamp, false);
  cache.insert(key(2), costing(400), stamp, false);
  cache.lookup(key(1));  // 2 is now the oldest
  cache.insert(key(3), costing(400), stamp, false);
  EXPECT_TRUE(cache.contains(key(1)));
  EXPECT_FALSE(cache.contains(key(2)));
  // Three entries of 400 make 1200, over the limit of 1000, so one goes and 800 remain.
  EXPECT_EQ(cache.usedBytes(), 800);
  // contains() does not refresh recency: 1 is still older than 3.
  cache.contains(key(1));
  cache.insert(key(4), costing(400), stamp, false);
  EXPECT_FALSE(cache.contains(key(1)));
  // Replacing a key charges only the new cost.
  cache.insert(key(4), costing(100), stamp, false);
  // Entry 3 with 400 and the replaced entry 4 with 100.
  EXPECT_EQ(cache.usedBytes(), 500);
}

TEST(MemoryPreviewCacheTest, OversizedEntryStaysAloneUntilNextInsert) {
  MemoryPreviewCache cache(1000);
  cache.insert(key(1), costing(300), stamp, false);
  // Entry 1 is evicted, then the loop stops at the single entry of 5000.
  cache.insert(key(2), costing(5000), stamp, false);
  EXPECT_EQ(cache.count(), 1);
  EXPECT_TRUE(cache.contains(key(2)));
  cache.insert(key(3), costing(10), stamp, false);
  EXPECT_FALSE(cache.contains(key(2)));
  cache.insert(key(4), std::make_shared<Image>(0, 0), stamp, false);
  EXPECT_EQ(cache.usedBytes(), 11);  // an empty image is charged 1
  cache.lookup(key(4));
  cache.removeAll();
  EXPECT_EQ(cache.count(), 0);
  EXPECT_EQ(cache.usedBytes(), 0);
  EXPECT_EQ(cache.counters().first, 1);
}

TEST(MemoryPreviewCacheTest, ConcurrentUseKeepsTotals) {
  // There is room for 50 entries while 80 keys are in use, so eviction goes on throughout.
  MemoryPreviewCache cache(50 * 64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // 7 and 80 share no factor, so each thread passes through all 80 keys and meets the others
        // on them.
        const auto k = key((i * 7 + t) % 80);
        if (i % 3 == 0) {
          cache.insert(k, costing(64), stamp, false);
        } else {
          cache.lookup(k, stamp);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(cache.usedBytes(), 50 * 64);
  // With a uniform cost of 64, the byte total and the map size must agree; a lost or doubled
  // update would part them.
  EXPECT_EQ(cache.usedBytes(), cache.count() * 64);
}

}  // namespace
}  // namespace zelto
