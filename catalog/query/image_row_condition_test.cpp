// Tests of the counts a store keeps for lists filtered on the photo's own
// columns: after random writes of every kind, each count equals the length
// of its list read afresh.
#include "catalog/query/image_row_condition.h"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <stdexcept>
#include <thread>

#include "catalog/catalog_test_support.h"

namespace zelto {
namespace {

using namespace testing_support;

// Checks that the counts a store keeps stay equal to the lists they stand for. A seeded generator
// makes the photos, the queries and a long series of writes, and after each write the count of
// each query is compared with the number of ids its list returns. Run picks the seed and either a
// catalog file, which a second store also writes to, or a private in-memory catalog. Two further
// tests pin down single cases: a column added after its rows, and a count asked for while the
// readers are busy.
struct Random {
  std::mt19937 engine;
  // Gives 0 to n - 1, so n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); }
  double between(double a, double b) { return std::uniform_real_distribution<double>(a, b)(engine); }
  bool chance(int percent) { return below(100) < percent; }
};

// The serial keeps file names apart while the photos share four folders. About four in ten get no
// coordinates, so region queries also meet NULLs.
NewImage randomPhoto(Random& r, int serial) {
  NewImage n = photo("/random/" + std::to_string(r.below(4)) + "/IMG_" + std::to_string(serial));
  n.rating = r.below(6);
  n.flag = static_cast<Flag>(r.below(3));
  n.label = static_cast<ColorLabel>(r.below(6));
  if (r.chance(60)) {
    n.latitude = r.between(-60, 60);
    n.longitude = r.between(-180, 180);
  }
  return n;
}

// Each condition is drawn on its own, so a query may have none or several at once. A minRating of
// 0 is drawn too and filters nothing.
ImageQuery randomQuery(Random& r, const std::vector<double>& importTimes) {
  ImageQuery q;
  if (r.chance(50)) q.minRating = r.below(6);
  for (int f = 0; f < 3; ++f)
    if (r.chance(30)) q.flags.insert(static_cast<Flag>(f));
  for (int l = 0; l < 6; ++l)
    if (r.chance(25)) q.labels.insert(static_cast<ColorLabel>(l));
  // Taking a time that photos really have tests the equal case of the >= comparison. importTimes
  // must not be empty, as below needs at least 1.
  if (r.chance(25)) q.importedSince = importTimes[static_cast<std::size_t>(r.below(static_cast<int>(importTimes.size())))];
  if (r.chance(30)) {
    // Subtracting 200 puts the maximum below the minimum, which selects the crossing form: from
    // 150 the box takes longitudes of 150 and up or -50 and down.
    const double lat = r.between(-60, 40), lon = r.between(-180, 180);
    // Some boxes cross the antimeridian (the larger longitude first).
    q.region = GeoRegion{lat, lat + 30, lon, r.chance(30) ? lon - 200 : lon + 90};
  }
  // Limits run from -5 to 34; a negative one counts as 0 and gives an empty list.
  if (r.chance(15)) q.limit = r.below(40) - 5;
  if (r.chance(15)) q.text = "  ";  // no words: no search
  if (r.chance(10)) q.folderPath = "/random/1";  // a list the store counts afresh
  return q;
}

std::vector<double> importTimes(const CatalogStore& store) {
  std::vector<double> times;
  store.writer().read([&](Database& db) {
    db.forEachRow("SELECT DISTINCT importedAt FROM image", {},
                  [&](const Row& row) { times.push_back(row.real(0)); });
  });
  return times;
}

struct Run {
  bool walFile = true;  // else the private in-memory catalog
  unsigned seed = 0;
};

class KeptCountTest : public ::testing::TestWithParam<Run> {};

TEST_P(KeptCountTest, CountsEqualTheirListsAfterRandomWrites) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "catalog.sqlite";
  std::unique_ptr<CatalogStore> opened =
      GetParam().walFile ? std::make_unique<CatalogStore>(path) : CatalogStore::inMemory();
  CatalogStore& store = *opened;
  std::unique_ptr<CatalogStore> other;  // another connection to the same file
  if (GetParam().walFile) other = std::make_unique<CatalogStore>(path);
  Random r{std::mt19937(GetParam().seed)};
  int serial = 0;
  for (int batch = 0; batch < 3; ++batch) {
    std::vector<NewImage> photos;
    for (int i = 0; i < 80; ++i) photos.push_back(randomPhoto(r, serial++));
    store.insertImages(photos);
  }
  // Read after the inserts, because randomQuery picks from these times.
  const std::vector<double> times = importTimes(store);
  std::vector<ImageQuery> queries;
  for (int i = 0; i < 12; ++i) queries.push_back(randomQuery(r, times));

  // Gives 1 to 12 ids that may repeat, and may name photos that were deleted or never existed,
  // since the range runs 5 past the serial.
  auto someIDs = [&] {
    std::vector<ImageID> ids;
    for (int n = 1 + r.below(12); n > 0; --n) ids.push_back(ImageID{1 + r.below(serial + 5)});
    return ids;
  };
  // Chosen by index, which the failure message prints as the write. The first one passes ratings
  // from -1 to 6, beyond the 0 to 5 that photos start with.
  const std::vector<std::function<void()>> writes = {
      [&] { store.setRating(r.below(8) - 1, someIDs()); },
      [&] { store.setFlag(static_cast<Flag>(r.below(3)), someIDs()); },
      [&] { store.setLabel(static_cast<ColorLabel>(r.below(6)), someIDs()); },
      [&] {
        std::vector<NewImage> photos;
        for (int n = 1 + r.below(4); n > 0; --n) photos.push_back(randomPhoto(r, serial++));
        photos.push_back(photos.front());  // a duplicate adds nothing
        store.insertImages(photos);
      },
      [&] { store.deleteFiles({1 + r.below(serial), 1 + r.below(serial)}); },  // photos go too
      [&] {
        const ImageID id = someIDs().front();
        if (r.chance(30)) store.setLocation(std::nullopt, id);
        else store.setLocation(ImageLocation{r.between(-60, 60), r.between(-180, 180), {}, {}}, id);
      },
      [&] {  // several columns of many rows in one statement
        // Ratings wrap, so one statement moves rows both into and out of a count: with a minimum
        // of 3, a 1 becomes 3 and enters while a 4 becomes 0 and leaves.
        exec(store, "UPDATE image SET rating = (rating + 2) % 6, flag = 'pick' WHERE id % 5 = ?",
             {std::int64_t{r.below(5)}});
      },
      [&] {
        // The update touches the whole table before the throw rolls it back, so kept counts must
        // come out as they were.
        EXPECT_THROW(store.writer().write([&](Database& db) {
          db.execute("UPDATE image SET rating = 5, label = 'red'");
          throw std::runtime_error("abandoned");
        }),
                     std::runtime_error);
      },
      [&] {
        // This write goes through another store's connection, so the first store's count has to
        // notice a commit it did not make. In the in-memory runs this step does nothing.
        if (other) other->setRating(r.below(6), someIDs());
      },
      [&] {
        store.writer().exclusive([&](Database& db) {
          db.execute("UPDATE image SET label = 'blue' WHERE id = ?", {std::int64_t{1 + r.below(serial)}});
        });
      },
  };
  for (int step = 0; step < 120; ++step) {
    const std::size_t kind = static_cast<std::size_t>(r.below(static_cast<int>(writes.size())));
    writes[kind]();
    for (std::size_t i = 0; i < queries.size(); ++i) {
      // The list is read anew and serves as the truth; it applies the same limit as the count, so
      // the two compare directly.
      const auto listed = static_cast<std::int64_t>(store.imageIDs(queries[i]).size());
      ASSERT_EQ(store.count(queries[i]), listed) << "step " << step << " write " << kind << " query " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WritersAndSeeds, KeptCountTest,
                         ::testing::Values(Run{true, 1}, Run{true, 2}, Run{true, 3},
                                           Run{false, 4}, Run{false, 5}));

TEST(KeptCount, ColumnsAddedAfterTheirRowsAreNeverJudgedFromTheHooksOldValues) {
  // SQLite's pre-update hook reads a column added after a row was written as
  // NULL, not as the column's default.
  TempDir dir;
  DatabasePool pool((dir.path() / "db.sqlite").string(), {});
  pool.write([](Database& db) {
    // Both rows exist before the two columns are added. importedAt is NOT NULL, so an old NULL can
    // be recognised as unsure; label is nullable with a default, so it cannot, and no condition is
    // built for it.
    db.executeScript(
        "CREATE TABLE image (id INTEGER PRIMARY KEY, rating INTEGER NOT NULL DEFAULT 0);"
        "INSERT INTO image (rating) VALUES (1), (2);"
        "ALTER TABLE image ADD COLUMN importedAt DOUBLE NOT NULL DEFAULT 100;"
        "ALTER TABLE image ADD COLUMN label TEXT DEFAULT 'none'");
  });
  auto kept = std::make_shared<KeptCounts>();
  // The observer has to be in place before the write below, or the kept count would not hear of
  // it.
  pool.addTransactionObserver(kept);
  ImageQuery byLabel;
  byLabel.labels = {ColorLabel::none};
  ImageQuery recent;
  recent.importedSince = 50;
  const std::string sql = "SELECT COUNT(*) FROM image WHERE importedAt >= 50";
  pool.readAtState([&](Database& db, const std::optional<StateStamp>& state) {
    EXPECT_EQ(imageRowCondition(db, byLabel), nullptr);  // NULL could be a real value there
    kept->keep(sql, *state, *db.fetchInt(sql), imageRowCondition(db, recent));
  });
  // importedAt stays 100, so the true count stays 2. Judging the old NULL as failing and the new
  // 100 as passing would have added one.
  pool.write([](Database& db) { db.execute("UPDATE image SET rating = 5 WHERE id = 1"); });
  const auto n = kept->find(sql, *pool.committedState());
  EXPECT_EQ(n, std::nullopt);  // unsure of the old NULL, so dropped rather than 3
}

TEST(KeptCount, ACountAfterTheStoresOwnWriteNeedsNoRead) {
  FileCatalog c;
  CatalogStore& store = *c.store;
  const auto ids = store.insertImages({photo("/k/a"), photo("/k/b"), photo("/k/c")});
  ImageQuery q;
  q.minRating = 3;
  q.flags = {Flag::pick};
  // This first count is what later writes adjust; without it the count below would have to read.
  EXPECT_EQ(store.count(q), 0);
  // Every reader connection busy: a count that had to read would wait.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::thread> readers;
  std::atomic<int> reading{0};
  for (int i = 0; i < 5; ++i)
    readers.emplace_back([&] {
      store.writer().read([&](Database&) {
        // Counted inside the read, so once reading is 5 each of the five connections is held until
        // release.
        ++reading;
        released.wait();
      });
    });
  while (reading < 5) std::this_thread::yield();
  // The first two photos get the rating and the last two the flag, so only the middle one meets
  // both conditions and the count goes from 0 to 1.
  store.setRating(4, {ids[0].id, ids[1].id});
  store.setFlag(Flag::pick, {ids[1].id, ids[2].id});
  // Runs on another thread so that a count stuck waiting for a reader shows up as a timeout.
  auto counted = std::async(std::launch::async, [&] { return store.count(q); });
  const bool answered = counted.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Must come before the joins and counted.get, since the readers wait for it and a blocked count
  // waits for them.
  release.set_value();
  for (auto& t : readers) t.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(counted.get(), 1);
}

}  // namespace
}  // namespace zelto
