#include "app/develop/edited_preview_service.h"

#include <gtest/gtest.h>

#include "app/develop/develop_test_support.h"
#include "raw/libraw_decoder.h"

namespace zelto {
namespace {

using namespace develop_test;
using namespace std::chrono_literals;

struct Service : ::testing::Test {
  TempHome home;
  std::shared_ptr<CatalogStore> catalog = std::make_shared<CatalogStore>(home.path() / "catalog.sqlite");
  PreviewProvider previews{std::make_shared<LibRawDecoder>(),
                           std::make_shared<DiskPreviewCache>(home.path() / "previews"), 64'000'000};
  ManualTimers timers;
  EditedPreviewService service{catalog, previews, {&timers, nullptr}};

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
  for (int i = 1; i <= 400; ++i) service.request(summary(i), 5);
  EXPECT_EQ(service.queuedCount(), 400u);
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
  service.hold(1);
  EXPECT_EQ(service.holdUntil(), until);
  service.setEditing(ImageID{3});
  service.request(summary(3), 5);
  EXPECT_FALSE(service.isWorking()) << "only the edited photo is queued";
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
  ready.reset();
  service.request(s, r.recipeHash());
  ASSERT_TRUE(waitUntil([&] { return ready.has_value(); }));
  EXPECT_EQ(service.rendersStarted(), 1) << "cached tiers need no render";
}

}  // namespace
}  // namespace zelto
