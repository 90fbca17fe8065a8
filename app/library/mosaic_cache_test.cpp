#include "app/library/mosaic_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/dispatch/test_support/pool_hold.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;

// The byte count is free of the mosaic's real size, so a test can fill a budget without allocating
// samples.
MosaicCache::Entry entryOf(std::int64_t bytes) {
  return {SourceStamp{1, 1}, std::make_shared<const RawMosaic>(), bytes};
}

// The cache keeps only usable mosaics, so a decoder whose results should be held has to set a
// pattern and samples.
RawMosaic usableMosaic(std::size_t samples) {
  RawMosaic m;
  m.pattern = RawMosaic::Pattern::bayer;
  m.pixels.assign(samples, 7);
  return m;
}

TEST(MosaicCache, BudgetFromTheMemoryTheProcessMayUse) {
  EXPECT_EQ(MosaicCache::budgetFor({8ull << 30}), 858'993'459);
  EXPECT_EQ(MosaicCache::budgetFor({32ull << 30}), 1'200'000'000);
  EXPECT_EQ(MosaicCache::budgetFor({2ull << 30}), 320'000'000);
  const MemoryLimit held{32ull << 30, MemoryGroup{"/g", 1, 3ull << 29}};  // 1.5 GiB
  // The clamped tenth of 32 GiB would be 1.2 GB; the group's limit has to override it.
  EXPECT_EQ(MosaicCache::budgetFor(held), static_cast<std::int64_t>(held.cacheBytes() / 10));
}

TEST(MosaicCache, EvictsLeastRecentlyUsedByCountAndBytes) {
  MosaicCache cache(1000, [](const std::filesystem::path&) { return RawMosaic{}; });
  // Eight entries make 80 of 1000 bytes, so the next insertion runs into the count limit, not the
  // budget.
  for (int i = 1; i <= 8; ++i) cache.insert(entryOf(10), ImageID{i});
  cache.insert(entryOf(10), ImageID{9});  // the ninth evicts exactly the oldest
  EXPECT_FALSE(cache.holds(ImageID{1}));
  EXPECT_EQ(cache.order().size(), 8u);
  EXPECT_EQ(cache.order().back(), ImageID{9});

  cache.insert(entryOf(900), ImageID{10});  // over the byte budget: oldest go until it fits
  EXPECT_LE(cache.totalBytes(), 1000);
  EXPECT_TRUE(cache.holds(ImageID{10}));

  cache.insert(entryOf(5000), ImageID{11});  // larger than the budget: kept alone
  EXPECT_EQ(cache.order(), std::vector<ImageID>{ImageID{11}});
  EXPECT_GT(cache.totalBytes(), cache.maxBytes());
}

TEST(MosaicCache, HitsRefreshRecencyAndStaleFilesDecodeAgain) {
  TempDir dir;
  const auto a = dir.path() / "a.dng", b = dir.path() / "b.dng";
  writeTestFile(a, "aaaa");
  writeTestFile(b, "bbbb");
  std::atomic<int> decodes{0};
  MosaicCache cache(1'000'000, [&](const std::filesystem::path&) {
    ++decodes;
    return usableMosaic(100);
  });
  EXPECT_FALSE(cache.mosaic(ImageID{1}, a, Priority::userInitiated).prefetched);
  EXPECT_FALSE(cache.mosaic(ImageID{2}, b, Priority::userInitiated).prefetched);
  EXPECT_TRUE(cache.mosaic(ImageID{1}, a, Priority::userInitiated).prefetched);  // a hit
  EXPECT_EQ(cache.order(), (std::vector<ImageID>{ImageID{2}, ImageID{1}}));
  // Two mosaics of 100 samples at 2 bytes each.
  EXPECT_EQ(cache.totalBytes(), 400);
  EXPECT_EQ(decodes, 2);

  // The length goes from 4 to 20 bytes, so the stamp differs even if both writes get the same
  // modification time.
  writeTestFile(a, "rewritten and longer");
  EXPECT_FALSE(cache.mosaic(ImageID{1}, a, Priority::userInitiated).prefetched);  // stale: decoded again
  EXPECT_EQ(decodes, 3);
  cache.prefetch(ImageID{2}, b);  // held: nothing to do
  // Can be checked at once: a prefetch of a held photo returns before it queues anything.
  EXPECT_EQ(decodes, 3);
}

TEST(MosaicCache, ConcurrentRequestsShareOneDecodeAndErrorsKeepOldEntries) {
  TempDir dir;
  const auto a = dir.path() / "a.dng";
  writeTestFile(a, "aaaa");
  std::promise<void> release;
  // Every decode waits at this gate, which keeps the first one running until the second request
  // has joined it.
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> decodes{0};
  std::atomic<bool> fail{false};
  MosaicCache cache(1'000'000, [&](const std::filesystem::path&) {
    ++decodes;
    gate.wait();
    if (fail) throw std::runtime_error("unreadable");
    return usableMosaic(10);
  });
  auto first = std::async(std::launch::async, [&] { return cache.mosaic(ImageID{1}, a, Priority::userInitiated); });
  while (decodes == 0) std::this_thread::sleep_for(1ms);
  // Started only after the first decode has begun; otherwise either request could become the one
  // that decodes.
  auto second = std::async(std::launch::async, [&] { return cache.mosaic(ImageID{1}, a, Priority::utility); });
  // The second waits for the first's decode before it may end.
  const bool joined = testing_support::pollUntil([&] { return cache.joinedRequests(ImageID{1}) == 1; });
  // Opened before the assertion: a failed one leaves the test, and the futures' destructors would
  // then wait forever for a decode still at the gate.
  release.set_value();
  ASSERT_TRUE(joined);
  auto r1 = first.get(), r2 = second.get();
  EXPECT_FALSE(r1.prefetched);
  EXPECT_TRUE(r2.prefetched);
  // Both results point to the same mosaic, not to equal copies.
  EXPECT_EQ(r1.mosaic, r2.mosaic);
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(cache.order(), std::vector<ImageID>{ImageID{1}});

  writeTestFile(a, "changed file");
  fail = true;
  // The gate is already open, so this decode fails at once. Nothing is inserted on an error, which
  // leaves the earlier entry in place.
  EXPECT_THROW(cache.mosaic(ImageID{1}, a, Priority::userInitiated), std::runtime_error);
  EXPECT_TRUE(cache.holds(ImageID{1}));  // the old entry stays, still never served while stale
}

// A prefetch decodes a whole RAW file: on threads of the cache's own, so it
// goes on while long work holds every worker of the shared pool (two on a
// two-core machine), and takes none of them itself.
TEST(MosaicCache, PrefetchesWhileLongWorkHoldsEveryWorkerOfTheSharedPool) {
  TempDir dir;
  const auto a = dir.path() / "a.dng";
  writeTestFile(a, "aaaa");
  MosaicCache cache(1'000'000, [](const std::filesystem::path&) { return usableMosaic(100); });
  PoolHold hold(WorkerPool::shared());
  // Without this the prefetch could succeed on a free worker of the shared pool and the test would
  // prove nothing.
  ASSERT_TRUE(testing_support::pollUntil([&] { return hold.holdsEveryWorker(); }));
  cache.prefetch(ImageID{1}, a);
  EXPECT_TRUE(testing_support::pollUntil([&] { return cache.holds(ImageID{1}); }));
  // Checked again at the end, so the prefetch can't have been helped by a worker let go in
  // between.
  EXPECT_TRUE(hold.holdsEveryWorker());
}

TEST(MosaicCache, MemoryPressureKeepsOnlyTheMostRecent) {
  MosaicCache cache(1'000'000, [](const std::filesystem::path&) { return RawMosaic{}; });
  cache.trimForMemoryPressure();  // empty: nothing happens
  cache.insert(entryOf(1), ImageID{1});
  cache.trimForMemoryPressure();
  EXPECT_TRUE(cache.holds(ImageID{1}));
  for (int i = 2; i <= 5; ++i) cache.insert(entryOf(1), ImageID{i});

  // The real monitor, reading a meminfo that reports 3 % available.
  TempDir dir;
  // 30,000 of 1,000,000 kB is the 3 % the monitor is to report as pressure.
  writeTestFile(dir.path() / "meminfo", "MemTotal: 1000000 kB\nMemAvailable: 30000 kB\n");
  MemoryPressureMonitor::Options options;
  options.pressurePath = "";
  options.memInfoPath = (dir.path() / "meminfo").string();
  // Short, so that the poll below soon sees the trim.
  options.interval = 5ms;
  options.group = std::nullopt;
  cache.watchMemoryPressure(options);
  testing_support::pollUntil([&] { return cache.order().size() <= 1; });
  // The poll's result is not checked, since this comparison also fails when no trim came, and it
  // shows which entries were left.
  EXPECT_EQ(cache.order(), std::vector<ImageID>{ImageID{5}});
}

}  // namespace
}  // namespace zelto
