#include "files/preview_provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "platform/dispatch/test_support/pool_hold.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;

// A decoder whose embedded previews come from memory, counted, and which
// can be held inside a call so tests see flights while their job runs.
class CountingDecoder : public RawDecoder {
 public:
  mutable std::atomic<int> calls{0};
  std::shared_future<void> release;
  std::vector<std::uint8_t> jpeg = makeJpeg(1600, 1067);
  bool noPreview = false;
  bool brokenFile = false;

  RawMetadata metadata(const std::filesystem::path&) const override { return {}; }
  EmbeddedPreview embeddedPreview(const std::filesystem::path& f) const override {
    return embeddedPreview(f, 0);
  }
  EmbeddedPreview embeddedPreview(const std::filesystem::path& f, std::int64_t) const override {
    ++calls;
    if (release.valid()) release.wait();
    if (noPreview) throw RawError::noPreview(f);
    if (brokenFile) throw RawError::openFailed(-1, "bad", f);
    EmbeddedPreview p;
    p.data = jpeg;
    p.width = 1600;
    p.height = 1067;
    return p;
  }
  DecodedImage decode(const std::filesystem::path&) const override { return {}; }
};

struct Fixture {
  TempDir dir;
  std::filesystem::path raw = dir.path() / "a.dng";
  std::shared_ptr<CountingDecoder> decoder = std::make_shared<CountingDecoder>();
  std::shared_ptr<DiskPreviewCache> disk = std::make_shared<DiskPreviewCache>(dir.path() / "cache");
  std::unique_ptr<PreviewProvider> provider;

  explicit Fixture(std::int64_t concurrency = 2) {
    writeTestFile(raw, "raw bytes");
    provider = std::make_unique<PreviewProvider>(decoder, disk, 64 << 20, concurrency);
  }
  PreviewRequest request(PreviewTier tier = PreviewTier::grid,
                         PreviewPriority p = PreviewPriority::visible, std::uint64_t hash = 0) {
    return {ImageID{1}, raw, tier, p, hash};
  }
};

PreviewImage::Origin originOf(const std::optional<PreviewResult>& r) { return r->image().origin; }

TEST(PreviewProviderTest, ConcurrentRequestsShareOneDecode) {
  Fixture f;
  std::promise<void> gate;
  f.decoder->release = gate.get_future().share();
  auto a = std::async(std::launch::async, [&] { return f.provider->preview(f.request()); });
  auto b = std::async(std::launch::async, [&] { return f.provider->preview(f.request()); });
  // Both wait for the one decode before it may end.
  const bool bothWait =
      testing_support::pollUntil([&] { return f.provider->flightWaiters(f.request().key()) == 2; });
  gate.set_value();
  ASSERT_TRUE(bothWait);
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra && ra->isReady() && rb && rb->isReady());
  EXPECT_EQ(f.decoder->calls, 1);
  EXPECT_EQ(originOf(ra), PreviewImage::Origin::generated);
  EXPECT_EQ(ra->image().image, rb->image().image);
  EXPECT_EQ(originOf(f.provider->preview(f.request())), PreviewImage::Origin::memory);
  // A fresh provider on the same disk cache finds the file there.
  PreviewProvider second(f.decoder, f.disk, 64 << 20, 2);
  EXPECT_EQ(originOf(second.preview(f.request())), PreviewImage::Origin::disk);
  EXPECT_EQ(f.decoder->calls, 1);
  EXPECT_NE(f.provider->cachedImage(ImageID{1}, 0, PreviewTier::grid), nullptr);
}

TEST(PreviewProviderTest, UndersizedAndUnavailableAreRemembered) {
  Fixture f;
  auto fit = f.provider->preview(f.request(PreviewTier::fit));
  EXPECT_TRUE(fit->isUndersized());
  EXPECT_EQ(fit->image().image->width(), 1600);
  EXPECT_TRUE(f.provider->preview(f.request(PreviewTier::fit))->isUndersized());

  f.decoder->noPreview = true;
  auto thumb = f.request(PreviewTier::thumb);
  EXPECT_FALSE(f.provider->preview(thumb)->isReady());
  const int calls = f.decoder->calls;
  EXPECT_FALSE(f.provider->preview(thumb)->isReady());
  EXPECT_EQ(f.decoder->calls, calls);  // no new job
  std::filesystem::last_write_time(f.raw, std::filesystem::file_time_type::clock::now() + 1s);
  f.provider->preview(thumb);
  EXPECT_EQ(f.decoder->calls, calls + 1);  // the new version is tried
  f.provider->clearAll();
  EXPECT_EQ(f.provider->diskUsage(), 0);
  f.provider->preview(thumb);
  EXPECT_EQ(f.decoder->calls, calls + 2);
}

TEST(PreviewProviderTest, RenderedPictureOfAPreviewlessFileIsServedLikeAGeneratedOne) {
  Fixture f;
  f.decoder->noPreview = true;
  EXPECT_FALSE(f.provider->preview(f.request(PreviewTier::thumb))->isReady());  // the contract stays
  EXPECT_FALSE(f.provider->storeRendered(nullptr, ImageID{1}, f.raw));
  EXPECT_FALSE(f.provider->storeRendered(Image::make(10, 10), ImageID{1}, f.dir.path() / "gone.dng"));

  ASSERT_TRUE(f.provider->storeRendered(Image::make(2560, 1707), ImageID{1}, f.raw));
  EXPECT_EQ(f.provider->cachedImage(ImageID{1}, 0, PreviewTier::grid)->width(), 1024);
  auto thumb = f.provider->preview(f.request(PreviewTier::thumb));
  ASSERT_TRUE(thumb && thumb->isReady());
  EXPECT_EQ(originOf(thumb), PreviewImage::Origin::memory);
  EXPECT_EQ(thumb->image().image->width(), 256);
  // Memory let go: the disk has it, without a new attempt on the file.
  const int calls = f.decoder->calls;
  f.provider->clearMemory();
  EXPECT_EQ(originOf(f.provider->preview(f.request(PreviewTier::thumb))), PreviewImage::Origin::disk);
  PreviewProvider restarted(f.decoder, f.disk, 64 << 20, 2);
  EXPECT_EQ(originOf(restarted.preview(f.request(PreviewTier::fit))), PreviewImage::Origin::disk);
  EXPECT_EQ(f.decoder->calls, calls);
  // A new version of the file is tried again, and again has no preview.
  std::filesystem::last_write_time(f.raw, std::filesystem::file_time_type::clock::now() + 1s);
  EXPECT_FALSE(f.provider->preview(f.request(PreviewTier::thumb))->isReady());
}

TEST(PreviewProviderTest, FailuresEditedRenditionsAndOfflineFiles) {
  Fixture f;
  f.decoder->brokenFile = true;
  EXPECT_FALSE(f.provider->preview(f.request()));
  EXPECT_FALSE(f.provider->preview(f.request()));
  EXPECT_EQ(f.decoder->calls, 2);  // not remembered
  EXPECT_FALSE(f.provider->preview(f.request(PreviewTier::grid, PreviewPriority::visible, 9)));
  EXPECT_EQ(f.decoder->calls, 2);  // edited renditions are never generated

  auto edited = Image::make(6000, 4000);
  EXPECT_FALSE(f.provider->storeEdited(edited, ImageID{1}, 0, f.raw));
  EXPECT_TRUE(f.provider->storeEdited(edited, ImageID{1}, 9, f.raw));
  EXPECT_EQ(f.provider->cachedImage(ImageID{1}, 9, PreviewTier::fit)->height(), 1707);
  EXPECT_EQ(f.provider->cachedImage(ImageID{1}, 9, PreviewTier::grid)->height(), 683);
  EXPECT_EQ(f.provider->cachedImage(ImageID{1}, 9, PreviewTier::thumb)->height(), 171);
  auto small = Image::make(1000, 500);
  f.provider->storeEdited(small, ImageID{2}, 9, f.raw);
  EXPECT_EQ(f.provider->cachedImage(ImageID{2}, 9, PreviewTier::grid), small);

  // The file goes offline: the stored version is still served.
  std::filesystem::rename(f.raw, f.dir.path() / "away.dng");
  auto offline = f.provider->preview(f.request(PreviewTier::grid, PreviewPriority::visible, 9));
  EXPECT_EQ(originOf(offline), PreviewImage::Origin::memory);
  f.provider->clearMemory();
  offline = f.provider->preview(f.request(PreviewTier::grid, PreviewPriority::visible, 9));
  EXPECT_EQ(originOf(offline), PreviewImage::Origin::disk);
  EXPECT_FALSE(f.provider->preview(f.request(PreviewTier::thumb)));
}

// The original cannot be read now (its volume is offline): a request from
// the caches only is answered with what they hold in any version, and a
// prefetch of one takes the disk's picture into memory; neither makes a
// picture of the file. The file read as it is later is not served the
// version the caches kept.
TEST(PreviewProviderTest, RequestsFromTheCachesOnlyTakeWhatTheyHold) {
  Fixture f;
  ASSERT_TRUE(f.provider->preview(f.request(PreviewTier::thumb))->isReady());
  f.disk->waitForWrites();
  std::filesystem::last_write_time(f.raw, std::filesystem::file_time_type::clock::now() + 1s);
  PreviewProvider restarted(f.decoder, f.disk, 64 << 20, 2);
  PreviewRequest thumb = f.request(PreviewTier::thumb, PreviewPriority::nearby);
  thumb.fromCachesOnly = true;
  PreviewRequest grid = thumb;
  grid.tier = PreviewTier::grid;
  restarted.prefetch({thumb, grid});
  EXPECT_TRUE(testing_support::pollUntil([&] { return restarted.cachedImage(ImageID{1}, 0, PreviewTier::thumb); }));
  EXPECT_TRUE(testing_support::pollUntil([&] { return restarted.flightCount() == 0; }));
  EXPECT_EQ(originOf(restarted.preview(thumb)), PreviewImage::Origin::memory);
  EXPECT_FALSE(restarted.preview(grid)) << "nothing held of the grid tier, and nothing made";
  EXPECT_EQ(restarted.cachedImage(ImageID{1}, 0, PreviewTier::grid), nullptr);
  EXPECT_EQ(f.decoder->calls, 1);

  EXPECT_EQ(originOf(restarted.preview(f.request(PreviewTier::thumb))), PreviewImage::Origin::generated);
  EXPECT_EQ(f.decoder->calls, 2);
}

TEST(PreviewProviderTest, CancellationPromotionAndPrefetch) {
  Fixture f(1);
  std::promise<void> gate;
  f.decoder->release = gate.get_future().share();
  // Occupy the only slot with another photo's job.
  PreviewRequest blocker{ImageID{99}, f.raw, PreviewTier::thumb, PreviewPriority::visible, 0};
  auto blocked = std::async(std::launch::async, [&] { return f.provider->preview(blocker); });
  while (f.decoder->calls == 0) std::this_thread::sleep_for(1ms);

  // One of two waiters cancels: it gets nothing at once, the other waits on.
  std::stop_source cancelA;
  auto a = std::async(std::launch::async, [&] {
    return f.provider->preview(f.request(PreviewTier::grid, PreviewPriority::background), cancelA.get_token());
  });
  while (f.provider->flightCount() < 2) std::this_thread::sleep_for(1ms);
  auto b = std::async(std::launch::async, [&] { return f.provider->preview(f.request()); });
  const PreviewKey key = f.request().key();
  while (f.provider->flightPriority(key) != PreviewPriority::visible) std::this_thread::sleep_for(1ms);
  cancelA.request_stop();
  EXPECT_FALSE(a.get());

  // The only waiter of a queued flight cancels: the flight goes.
  std::stop_source cancelC;
  PreviewRequest other{ImageID{5}, f.raw, PreviewTier::grid, PreviewPriority::visible, 0};
  auto c = std::async(std::launch::async, [&] { return f.provider->preview(other, cancelC.get_token()); });
  while (!f.provider->flightPriority(other.key())) std::this_thread::sleep_for(1ms);
  cancelC.request_stop();
  EXPECT_FALSE(c.get());
  EXPECT_FALSE(f.provider->flightPriority(other.key()));

  // Prefetch A and B, then B and C: A's queued flight is dropped.
  auto pre = [&](int id) {
    return PreviewRequest{ImageID{id}, f.raw, PreviewTier::thumb, PreviewPriority::nearby, 0};
  };
  f.provider->prefetch({pre(10), pre(11)});
  f.provider->waitForPrefetch();
  EXPECT_TRUE(f.provider->flightPriority(pre(10).key()));
  f.provider->prefetch({pre(11), pre(12)});
  f.provider->waitForPrefetch();
  EXPECT_FALSE(f.provider->flightPriority(pre(10).key()));
  EXPECT_TRUE(f.provider->flightPriority(pre(11).key()));
  EXPECT_TRUE(f.provider->flightPriority(pre(12).key()));

  gate.set_value();
  EXPECT_TRUE(b.get()->isReady());
  EXPECT_TRUE(blocked.get()->isReady());
  while (f.provider->flightCount() > 0) std::this_thread::sleep_for(1ms);
  EXPECT_NE(f.provider->cachedImage(ImageID{12}, 0, PreviewTier::thumb), nullptr);
  EXPECT_EQ(f.provider->cachedImage(ImageID{10}, 0, PreviewTier::thumb), nullptr);
}

TEST(PreviewProviderTest, PictureMadeAheadIsTakenByTheFirstRequestOfItsVersion) {
  {
    // Made while the id is unknown; the request waits for it, no second decode.
    Fixture f;
    std::promise<void> gate;
    f.decoder->release = gate.get_future().share();
    f.provider->prepare(f.raw, PreviewTier::fit);
    while (f.decoder->calls == 0) std::this_thread::sleep_for(1ms);
    auto fit = std::async(std::launch::async, [&] { return f.provider->preview(f.request(PreviewTier::fit)); });
    // The request has taken the picture still being made before it may end.
    const bool taken = testing_support::pollUntil([&] { return f.provider->preparedCount() == 0; });
    gate.set_value();
    ASSERT_TRUE(taken);
    const auto made = fit.get();
    ASSERT_TRUE(made && made->isReady());
    EXPECT_EQ(originOf(made), PreviewImage::Origin::generated);
    EXPECT_EQ(f.decoder->calls, 1);
    EXPECT_EQ(originOf(f.provider->preview(f.request(PreviewTier::fit))), PreviewImage::Origin::memory);
    PreviewProvider second(f.decoder, f.disk, 64 << 20, 2);
    EXPECT_EQ(originOf(second.preview(f.request(PreviewTier::fit))), PreviewImage::Origin::disk);
    // Another tier is not served by it.
    f.provider->prepare(f.raw, PreviewTier::thumb);
    EXPECT_EQ(f.provider->preview(f.request(PreviewTier::grid))->image().image->width(), 1024);
  }
  {
    // The file changed while the picture was made: the request makes its own.
    Fixture f;
    std::promise<void> gate;
    f.decoder->release = gate.get_future().share();
    f.provider->prepare(f.raw, PreviewTier::grid);
    while (f.decoder->calls == 0) std::this_thread::sleep_for(1ms);
    std::filesystem::last_write_time(f.raw, std::filesystem::file_time_type::clock::now() + 1s);
    gate.set_value();
    EXPECT_TRUE(f.provider->preview(f.request())->isReady());
    EXPECT_EQ(f.decoder->calls, 2);
  }
  {
    // No embedded preview is remembered as for a request; a cancelled wait gives nothing.
    Fixture f;
    f.decoder->noPreview = true;
    f.provider->prepare(f.raw, PreviewTier::grid);
    EXPECT_FALSE(f.provider->preview(f.request())->isReady());
    EXPECT_FALSE(f.provider->preview(f.request())->isReady());
    EXPECT_EQ(f.decoder->calls, 1);
    f.decoder->noPreview = false;
    std::promise<void> gate;
    f.decoder->release = gate.get_future().share();
    f.provider->prepare(f.raw, PreviewTier::fit);
    std::stop_source cancel;
    auto fit = std::async(std::launch::async,
                          [&] { return f.provider->preview(f.request(PreviewTier::fit), cancel.get_token()); });
    while (f.decoder->calls < 2) std::this_thread::sleep_for(1ms);
    cancel.request_stop();
    EXPECT_FALSE(fit.get());
    gate.set_value();
  }
}

TEST(PreviewProviderTest, StatsAreDifferencesBetweenDrains) {
  Fixture f;
  f.provider->preview(f.request());
  f.provider->preview(f.request());
  const auto first = f.provider->drainStats();
  EXPECT_EQ(first.memoryHits, 1);
  EXPECT_EQ(first.memoryMisses, 1);
  EXPECT_EQ(first.diskMisses, 1);
  EXPECT_EQ(f.provider->drainStats(), PreviewCacheStats{});
}

TEST(PreviewProviderTest, RealDngThroughLibRaw) {
  TempDir dir;
  DngOptions o;
  o.previews = {{640, 427}};
  o.orientation = 6;
  writeTestFile(dir.path() / "p.dng", makeDng(o));
  PreviewProvider provider(std::make_shared<LibRawDecoder>(),
                           std::make_shared<DiskPreviewCache>(dir.path() / "c"), 64 << 20, 2);
  auto r = provider.preview({ImageID{1}, dir.path() / "p.dng", PreviewTier::thumb, PreviewPriority::visible, 0});
  ASSERT_TRUE(r && r->isReady());
  EXPECT_EQ(r->image().image->longEdge(), 256);
}

// Long tasks hold every worker of the shared pool (both of them on a
// two-core machine): a preview read from the disk cache and one made from
// its file still come, so the views' reads never queue behind that work and
// a pool task that waits for a preview never waits for the pool itself.
TEST(PreviewProviderTest, AnswersWhileLongTasksHoldEveryWorkerOfTheSharedPool) {
  Fixture f;
  PreviewRequest stored{ImageID{7}, f.raw, PreviewTier::grid, PreviewPriority::visible, 0};
  f.disk->store(*Image::make(300, 200), stored.key(), *SourceStamp::read(f.raw), false);

  auto hold = std::make_unique<PoolHold>(WorkerPool::shared());
  ASSERT_TRUE(testing_support::pollUntil([&] { return hold->holdsEveryWorker(); }));

  auto fromDisk = std::async(std::launch::async, [&] { return f.provider->preview(stored); });
  auto made = std::async(std::launch::async, [&] { return f.provider->preview(f.request(PreviewTier::thumb)); });
  const auto deadline = std::chrono::steady_clock::now() + testing_support::kWaitLimit;
  const bool diskAnswered = fromDisk.wait_until(deadline) == std::future_status::ready;
  const bool madeAnswered = made.wait_until(deadline) == std::future_status::ready;
  EXPECT_TRUE(hold->holdsEveryWorker());  // still held while they answered
  hold.reset();
  ASSERT_TRUE(diskAnswered && madeAnswered);
  const auto disk = fromDisk.get();
  ASSERT_TRUE(disk && disk->isReady());
  EXPECT_EQ(originOf(disk), PreviewImage::Origin::disk);
  const auto generated = made.get();
  ASSERT_TRUE(generated && generated->isReady());
  EXPECT_EQ(originOf(generated), PreviewImage::Origin::generated);
}

// A prefetch reads the stamps of its files one by one: on a slow share the
// end of the provider waits for the look under way, never for the rest of
// the files (the program's end waited seconds for them).
TEST(PreviewProviderTest, EndLeavesTheRestOfAPrefetchOnASlowShareUnlooked) {
  TempDir dir;
  const auto real = dir.path() / "real", at = dir.path() / "share";
  std::filesystem::create_directories(at);
  constexpr int kFiles = 24;
  std::vector<PreviewRequest> requests;
  for (int i = 1; i <= kFiles; ++i) {
    const std::string name = "IMG_" + std::to_string(1000 + i) + ".dng";
    writeTestFile(real / name, "raw bytes");
    requests.push_back({ImageID{i}, at / name, PreviewTier::thumb, PreviewPriority::nearby, 0});
  }
  auto share = FuseMount::slow(real, at, 100ms, 150ms);
  if (!share) GTEST_SKIP() << "the tests' FUSE server cannot mount here";
  auto provider = std::make_unique<PreviewProvider>(std::make_shared<CountingDecoder>(),
                                                    std::make_shared<DiskPreviewCache>(dir.path() / "cache"),
                                                    64 << 20, 2);
  provider->prefetch(requests);
  ASSERT_TRUE(testing_support::pollUntil([&] { return share->mostOpensAtOnce() >= 1; }));
  provider.reset();
  std::set<std::string> looked;
  for (const std::string& path : share->pathsAsked()) {
    if (path != "/") looked.insert(path);
  }
  EXPECT_LT(looked.size(), kFiles / 2) << "the end waited for the prefetch's files to be looked at";
}

TEST(PreviewProviderTest, ConcurrentRequestsAcrossKeys) {
  Fixture f(4);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        PreviewRequest r{ImageID{(t + i) % 5}, f.raw, PreviewTier::thumb, PreviewPriority::visible, 0};
        if (auto res = f.provider->preview(r); res && res->isReady()) ++ready;
        f.provider->cachedImage(r.imageID, 0, PreviewTier::thumb);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ready, 120);
  EXPECT_LE(f.decoder->calls, 5 * 2);
}

}  // namespace
}  // namespace zelto
