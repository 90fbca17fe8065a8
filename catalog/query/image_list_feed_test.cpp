// Tests of the live photo-list feed on a real WAL catalog.
#include "catalog/query/image_list_feed.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

#include <future>
#include <thread>

#include "catalog/catalog_test_support.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace testing_support;

// Runs live feeds against a catalog of three photos and checks the values that follow each write.
// A value is either a row change naming the photos touched or a list change carrying only the new
// count. Tests take a feed's first value, a list change with the starting count, before they
// write; later values are awaited through ready and compared with ones built by rows and order.
// Values come in sequence, so a write that should give nothing is proved by what the next value
// leaves out.
class FeedTest : public ::testing::Test {
 protected:
  FileCatalog c;
  std::vector<ImageID> ids;
  void SetUp() override {
    for (const auto& r : c.store->insertImages({photo("/p/1"), photo("/p/2"), photo("/p/3")}))
      ids.push_back(r.id);
  }
  // The next value; nullopt when none arrives within the wait limit, which
  // also ends the feed (its request is cancelled).
  static std::optional<ImageListChange> ready(ImageListFeed& feed) {
    std::stop_source stop;
    std::promise<std::optional<ImageListChange>> got;
    std::future<std::optional<ImageListChange>> answer = got.get_future();
    // The feed's next blocks, so it runs on its own thread and the wait for it can be bounded.
    std::thread t([&] { got.set_value(feed.next(stop.get_token())); });
    if (answer.wait_for(kWaitLimit) != std::future_status::ready) stop.request_stop();
    // The thread uses stop, got and feed by reference, so it must end before they go out of scope;
    // after a timeout the stop request is what lets it end.
    t.join();
    return answer.get();
  }
  static ImageListChange rows(std::int64_t count, std::vector<ImageID> changed) {
    return {count, {changed.begin(), changed.end()}, false};
  }
  static ImageListChange order(std::int64_t count) { return {count, {}, true}; }
};

TEST_F(FeedTest, SortsChangesIntoRowAndListChanges) {
  ImageQuery byCapture;
  ImageQuery byRating;
  byRating.sortKey = ImageSortKey::rating;
  ImageQuery inCollection;
  inCollection.collectionID = CollectionID{1};
  auto plain = c.store->imageListChanges(byCapture);
  auto rated = c.store->imageListChanges(byRating);
  auto collected = c.store->imageListChanges(inCollection);
  EXPECT_EQ(plain->next(), order(3));
  EXPECT_EQ(rated->next(), order(3));
  EXPECT_EQ(collected->next(), order(0));

  // One commit reads differently per feed: a rating leaves the capture order alone but can move
  // rows in the list sorted by rating.
  c.store->setRating(4, {ids[0]});
  EXPECT_EQ(ready(*plain), rows(3, {ids[0]}));
  EXPECT_EQ(ready(*rated), order(3));
  // Row changes are not narrowed to members: collection 1 holds nothing, yet its feed names ids[0]
  // with a count of 0.
  EXPECT_EQ(ready(*collected), rows(0, {ids[0]}));

  // Two commits before the consumer asks coalesce into one value.
  c.store->setFlag(Flag::pick, {ids[1]});
  c.store->setFlag(Flag::reject, {ids[2]});
  EXPECT_EQ(ready(*plain), rows(3, {ids[1], ids[2]}));

  exec(*c.store, "UPDATE image SET captureDate = 5 WHERE id = ?", {ids[0].rawValue});
  EXPECT_EQ(ready(*plain), order(3));
  // Columns and tables a plain list does not show give nothing: the next
  // value holds only the later rating change.
  exec(*c.store, "UPDATE image SET gpsChecked = 1");
  exec(*c.store, "UPDATE file SET status = 'missing'");
  exec(*c.store, "INSERT INTO keyword (name, nameKey) VALUES ('K', 'k')");
  exec(*c.store, "INSERT INTO image_keyword VALUES (?, 1)", {ids[0].rawValue});
  c.store->setRating(2, {ids[1]});
  EXPECT_EQ(ready(*plain), rows(3, {ids[1]}));

  exec(*c.store, "INSERT INTO collection (name) VALUES ('C')");
  exec(*c.store, "INSERT INTO collection_image (collectionID, imageID) VALUES (1, ?)", {ids[2].rawValue});
  // The flag, date and rating commits since this feed was last read are absorbed: a list change
  // carries no ids.
  EXPECT_EQ(ready(*collected), order(1));
  // Filling the collection gave the plain feed nothing, so its next value names ids[2] alone.
  c.store->setRating(2, {ids[2]});
  EXPECT_EQ(ready(*plain), rows(3, {ids[2]}));

  c.store->insertImages({photo("/p/4")});
  EXPECT_EQ(ready(*plain), order(4));
  exec(*c.store, "UPDATE file SET folderPath = '/q'");
  EXPECT_EQ(ready(*plain), order(4));

  // Dropping a feed unregisters it; the others carry on.
  rated.reset();
  c.store->setRating(1, {ids[0]});
  EXPECT_EQ(ready(*plain), rows(4, {ids[0]}));
}

TEST_F(FeedTest, RollbackDropsOnlyItsOwnChanges) {
  auto feed = c.store->imageListChanges(ImageQuery{});
  EXPECT_EQ(feed->next(), order(3));
  c.store->setRating(2, {ids[0]});  // committed, not yet delivered
  EXPECT_THROW(c.store->writer().write([&](Database& db) {
    db.execute("UPDATE image SET rating = 3 WHERE id = ?", {ids[1].rawValue});
    // The database refuses rating 9, which also undoes the change to ids[1] made just before in
    // the same transaction.
    db.execute("UPDATE image SET rating = 9 WHERE id = ?", {ids[2].rawValue});
  }),
               SQLite::Exception);
  EXPECT_EQ(ready(*feed), rows(3, {ids[0]}));
}

TEST_F(FeedTest, AHugeTransactionBecomesOneListChange) {
  std::vector<NewImage> batch;
  for (int i = 0; i < 25000; ++i) batch.push_back(photo("/big/" + std::to_string(i)));
  std::vector<ImageID> all;
  for (const auto& r : c.store->insertImages(batch)) all.push_back(r.id);
  auto feed = c.store->imageListChanges(ImageQuery{});
  EXPECT_EQ(feed->next(), order(25003));
  // A rating normally gives a row change, but with 25000 photos in one commit the ids are given up
  // for a plain list change.
  c.store->setRating(3, all);
  EXPECT_EQ(ready(*feed), order(25003));
}

TEST_F(FeedTest, ObservedListRefetchesAfterCommits) {
  auto observation = c.store->observeImages(ImageQuery{});
  EXPECT_EQ(observation->next()->size(), 3u);
  std::thread writer([&] { c.store->insertImages({photo("/p/4")}); });
  writer.join();
  EXPECT_EQ(observation->next()->size(), 4u);
  std::stop_source stop;
  // Stopping before the call shows that next returns nullopt at once when no commit is waiting.
  stop.request_stop();
  EXPECT_EQ(observation->next(stop.get_token()), std::nullopt);
}

}  // namespace
}  // namespace zelto
