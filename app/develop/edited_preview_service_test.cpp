/*
 * Runs the preview service on a temporary catalog, a preview provider with its own disk cache and
 * a clock that stands still, and checks queueing, holds, renders and failures. The queue and hold
 * tests use photos that exist only as summaries, while the render tests write or borrow real files
 * and insert them into the catalog. A render finishes on another thread and is reported back on
 * this one, so those tests wait for a callback or for `isWorking` to drop before they look at
 * tiers or counts. Photos are addressed by the ids a fresh catalog hands out, 1 for the first row.
 */
#include "app/develop/edited_preview_service.h"

#include <gtest/gtest.h>

#include "app/develop/develop_test_support.h"
#include "platform/dispatch/test_support/pool_hold.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"

#include <map>

namespace zelto {
namespace {

using namespace develop_test;
using namespace std::chrono_literals;

// The order of the members matters: the service is declared last and so destroyed first, while the
// timers and the provider it refers to still exist. The temporary folder goes last, after the
// catalog and cache that keep their files in it.
struct Service : ::testing::Test {
  TempHome home;
  std::shared_ptr<CatalogStore> catalog = std::make_shared<CatalogStore>(home.path() / "catalog.sqlite");
  PreviewProvider previews{std::make_shared<LibRawDecoder>(),
                           std::make_shared<DiskPreviewCache>(home.path() / "previews"), 64'000'000};
  // No test here advances this clock, so a hold ends only when the editor is left, however long
  // the test takes.
  ManualTimers timers;
  EditedPreviewService service{catalog, previews, {&timers, nullptr}};

  // A photo that is in neither the catalog nor the folder; the path is made up and nothing creates
  // the file.
  ImageSummary summary(std::int64_t id, bool offline = false) {
    ImageSummary s;
    s.id = ImageID{id};
    s.absolutePath = (home.path() / ("missing" + std::to_string(id) + ".raw")).string();
    s.isOffline = offline;
    return s;
  }
};

TEST_F(Service, QueueRules) {
  service.hold(60);  // nothing renders while these are queued
  service.request(summary(1), 0);
  service.request(summary(2, true), 9);
  EXPECT_EQ(service.queuedCount(), 0u);
  // 400 is `kQueueLimit`, so the queue is now exactly full, with photo 1 the oldest.
  for (int i = 1; i <= 400; ++i) service.request(summary(i), 5);
  EXPECT_EQ(service.queuedCount(), 400u);
  // Photo 7 is queued already: the new hash replaces its entry and moves it to the newest end, so
  // the count stays at 400 and nothing is pushed out.
  service.request(summary(7), 6);
  EXPECT_EQ(service.queuedCount(), 400u);
  EXPECT_EQ(service.order().back(), ImageID{7});
  EXPECT_EQ(service.pending(ImageID{7})->hash, 6u);
  service.request(summary(401), 5);
  EXPECT_EQ(service.queuedCount(), 400u);
  EXPECT_FALSE(service.pending(ImageID{1})) << "the oldest went";
}

TEST_F(Service, HoldsNeverShortenAndLeavingTheEditorEndsThem) {
  service.hold(5);
  const std::int64_t until = service.holdUntil();
  // The clock has not moved, so this hold would end four seconds before the first; the later end
  // must stand.
  service.hold(1);
  EXPECT_EQ(service.holdUntil(), until);
  // Set before the request, so that photo 3 is never queued as an ordinary photo. The hold of five
  // seconds is still in force as well.
  service.setEditing(ImageID{3});
  service.request(summary(3), 5);
  EXPECT_FALSE(service.isWorking()) << "only the edited photo is queued";
  // Leaving the editor must both end the hold and start the waiting photo within this call, since
  // no timer will fire to do it later.
  service.setEditing(std::nullopt);
  EXPECT_EQ(service.holdUntil(), INT64_MIN);
  EXPECT_TRUE(service.isWorking());
  ASSERT_TRUE(waitUntil([&] { return !service.isWorking(); }));
  EXPECT_EQ(service.queuedCount(), 0u);
  EXPECT_EQ(service.rendersStarted(), 0) << "an unedited photo is dropped without a render";
}

TEST_F(Service, RendersTheCR2IntoEveryTier) {
  const std::filesystem::path file = ZELTO_CR2_SAMPLE;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no sample at " << file;
  NewImage n;
  n.absolutePath = file.string();
  n.contentHash = "cr2";
  catalog->insertImages({n});
  const ImageSummary s = catalog->summaries({ImageID{1}}).front();
  EditRecipe r = EditRecipe::defaultRecipe();
  r.exposure = 1;
  // Saved before the request, because the service renders the recipe it reads from the catalog and
  // not one passed to it.
  catalog->saveRecipe(r, s.id);
  std::optional<std::uint64_t> ready;
  service.onReady = [&](ImageID, std::uint64_t h) { ready = h; };
  service.request(s, 12345);  // an older hash: the stored recipe's is reported
  ASSERT_TRUE(waitUntil([&] { return ready.has_value(); }));
  EXPECT_EQ(*ready, r.recipeHash());
  EXPECT_EQ(service.rendersStarted(), 1);
  for (PreviewTier t : {PreviewTier::thumb, PreviewTier::grid, PreviewTier::fit}) {
    EXPECT_TRUE(previews.cachedImage(s.id, r.recipeHash(), t));
  }
  EXPECT_EQ(previews.cachedImage(s.id, r.recipeHash(), PreviewTier::fit)->longEdge(), 2560);
  // Cleared so that the next wait sees the second report and not the one left from the first.
  ready.reset();
  service.request(s, r.recipeHash());
  ASSERT_TRUE(waitUntil([&] { return ready.has_value(); }));
  EXPECT_EQ(service.rendersStarted(), 1) << "cached tiers need no render";
}

// A render holds its thread for seconds: it runs on a thread of the
// service's own, so it goes on while long work holds every worker of the
// shared pool (two on a two-core machine), and takes none of them itself.
TEST_F(Service, RendersWhileLongWorkHoldsEveryWorkerOfTheSharedPool) {
  DngOptions o;
  o.width = 600;
  o.height = 400;
  const auto path = home.path() / "plain.dng";
  writeTestFile(path, makeDng(o));
  NewImage n;
  n.absolutePath = path.string();
  n.contentHash = "plain";
  catalog->insertImages({n});
  std::optional<std::uint64_t> ready;
  service.onReady = [&](ImageID, std::uint64_t h) { ready = h; };
  PoolHold hold(WorkerPool::shared());
  // The request must not go in earlier: with a worker still free, a render on the shared pool
  // could finish too and the test would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return hold.holdsEveryWorker(); }));
  service.requestPicture(catalog->summaries({ImageID{1}}).front());
  EXPECT_TRUE(waitUntil([&] { return ready.has_value(); }));
  // Still held after the picture arrived, so no shared worker was released in between to make it.
  EXPECT_TRUE(hold.holdsEveryWorker());
}

TEST_F(Service, PicturesOfFilesWithoutAnEmbeddedPreview) {
  // Two DNGs without previews (one of them edited) and a file that is no RAW at all.
  DngOptions o;
  // 1500 lies between the two render sizes, 1024 and 2560, which tells the passes apart: the first
  // is reduced to 1024, the second keeps the 1500 of the source.
  o.width = 1500;
  o.height = 1000;
  std::vector<NewImage> rows;
  for (const char* name : {"plain.dng", "edited.dng", "broken.dng"}) {
    const auto path = home.path() / name;
    writeTestFile(path, std::string(name) == "broken.dng" ? std::string("not a raw file") : makeDng(o));
    NewImage n;
    n.absolutePath = path.string();
    n.contentHash = name;
    rows.push_back(n);
  }
  catalog->insertImages(rows);
  const auto summaries = catalog->summaries({ImageID{1}, ImageID{2}, ImageID{3}});
  EditRecipe edited = EditRecipe::defaultRecipe();
  edited.exposure = 1;
  catalog->saveRecipe(edited, ImageID{2});
  ASSERT_FALSE(previews.preview({ImageID{1}, home.path() / "plain.dng", PreviewTier::thumb,
                                 PreviewPriority::visible, 0})->isReady());  // the provider's own answer

  // Keyed by photo id, so a second report for a photo overwrites its first; the two passes of
  // photo 1 are therefore followed in the list of edges.
  std::map<std::int64_t, std::uint64_t> ready, failed;
  std::vector<std::int64_t> plainFitEdges;  // photo 1's fit tier at each onReady
  service.onReady = [&](ImageID id, std::uint64_t h) {
    ready[id.rawValue] = h;
    // The image is read without a check, which relies on the tiers being stored before `onReady`
    // is called.
    if (id == ImageID{1}) plainFitEdges.push_back(previews.cachedImage(id, 0, PreviewTier::fit)->longEdge());
  };
  service.onFailed = [&](ImageID id, std::uint64_t h) { failed[id.rawValue] = h; };
  service.request(summaries[0], 0);
  EXPECT_EQ(service.queuedCount(), 0u) << "hash 0 is never an edited rendition";
  for (const auto& s : summaries) service.requestPicture(s);
  // Two edges mean both passes of photo 1 are done; the sum of 3 means every photo was reported as
  // ready or failed.
  ASSERT_TRUE(waitUntil([&] { return plainFitEdges.size() == 2 && ready.size() + failed.size() == 3; }, 60000));
  EXPECT_EQ(ready[1], 0u) << "unedited: its unedited rendition";
  EXPECT_EQ(ready[2], edited.recipeHash()) << "edited: the rendition of its edit";
  EXPECT_EQ(failed.count(3), 1u);
  // The grid-sized picture first, the full one after the other photos.
  EXPECT_EQ(plainFitEdges, (std::vector<std::int64_t>{1024, 1500}));
  // The wait above can end with a render still queued or running, so the count is read only once
  // the service is idle.
  ASSERT_TRUE(waitUntil([&] { return !service.isWorking(); }));
  EXPECT_EQ(service.rendersStarted(), 4);
  for (PreviewTier t : {PreviewTier::thumb, PreviewTier::grid, PreviewTier::fit}) {
    EXPECT_TRUE(previews.cachedImage(ImageID{1}, 0, t));
    EXPECT_TRUE(previews.cachedImage(ImageID{2}, edited.recipeHash(), t));
  }
  // The provider now answers with the picture; it was made with the default
  // look, and the edited one is a stop brighter.
  const auto plain = previews.preview({ImageID{1}, home.path() / "plain.dng", PreviewTier::thumb,
                                       PreviewPriority::visible, 0});
  ASSERT_TRUE(plain && plain->isReady());
  const ImageRef a = plain->image().image, b = previews.cachedImage(ImageID{2}, edited.recipeHash(), PreviewTier::thumb);
  ASSERT_EQ(a->width(), 256);
  double sumA = 0, sumB = 0;
  // One pair of bounds serves both thumbnails, as both photos come from the same 1500 x 1000
  // source. Index 1 is the green channel.
  for (std::int64_t y = 0; y < a->height(); ++y)
    for (std::int64_t x = 0; x < a->width(); ++x) sumA += a->pixel(x, y)[1], sumB += b->pixel(x, y)[1];
  EXPECT_GT(sumA, 0);
  // A stop doubles linear light, but the margin asked for is only a fifth, as pixel values need
  // not rise in proportion.
  EXPECT_GT(sumB, sumA * 1.2);
  service.requestPicture(summaries[2]);
  EXPECT_EQ(service.queuedCount(), 0u) << "a failed picture is not tried again";
}

}  // namespace
}  // namespace zelto
