/*
 * Exercises both sinks from the outside, through `add` and `finish`. The main sink is checked
 * first with a plain callback that records batch sizes and order, then against a real library
 * model fed from a worker thread. The separate sink is checked against a database path that cannot
 * be created, and against real DNG files whose rows are counted in the finished catalog.
 */
#include "app/sidebar/event_catalog_sink.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/library/library_model_test_support.h"
#include "catalog/catalog_store.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Numbers run from `from` up to, not including, `from + count`, so names(30, 7) gives IMG_7 to
// IMG_36. No such files are written, so these paths suit only tests in which nothing gets indexed.
std::vector<fs::path> names(int count, int from = 0) {
  std::vector<fs::path> out;
  for (int i = from; i < from + count; ++i) out.push_back("/event/IMG_" + std::to_string(i) + ".DNG");
  return out;
}

TEST(MainCatalogSinkTest, BatchesOfTwentyThenTheRest) {
  std::vector<std::size_t> deliveries;
  std::vector<fs::path> delivered;
  MainCatalogSink sink([&](std::vector<fs::path> batch) {
    deliveries.push_back(batch.size());
    delivered.insert(delivered.end(), batch.begin(), batch.end());
  });
  // 7 + 30 makes 37 pending: one batch of 20 leaves 17. Eight more make 25: a second batch of 20
  // leaves 5 for `finish`.
  sink.add(names(7));
  sink.add(names(30, 7));
  sink.add(names(8, 37));
  sink.finish();
  sink.finish();  // nothing pending: no delivery
  EXPECT_EQ(deliveries, (std::vector<std::size_t>{20, 20, 5}));
  std::vector<fs::path> all = names(45);
  EXPECT_EQ(delivered, all);  // in the order they landed
}

// The copies of a card import land on the copy workers and reach the
// library in batches of 20; its notice counts them all, once, at the end.
TEST(MainCatalogSinkTest, TheLibraryShowsACardImportsBatchesAsOneImport) {
  using testing_support::LibraryFixture;
  using testing_support::waitUntil;
  LibraryFixture f(0);
  LibraryModel& library = *f.model;
  std::vector<fs::path> files;
  for (int i = 0; i < 45; ++i) {
    DngOptions o;
    o.pixels.assign(32 * 32, static_cast<std::uint16_t>(100 + i));  // no two alike
    files.push_back(f.home.path() / "card" / ("IMG_" + std::to_string(i) + ".dng"));
    writeTestFile(files.back(), makeDng(o));
  }
  std::vector<ImportProgress> finished;
  // Every signal that carries a finished state is recorded, so a notice per batch would show up as
  // more than one entry.
  QObject::connect(&library, &LibraryModel::importProgressChanged, [&] {
    if (library.importProgress() && library.importProgress()->finished) finished.push_back(*library.importProgress());
  });
  std::shared_ptr<EventCatalogSink> sink = MainCatalogSink::forLibrary(library);
  std::atomic<bool> copied = false;
  // The sink hands its batches over on the GUI thread and waits for that, so the copies need a
  // thread of their own while this one waits in `waitUntil`.
  std::thread copies([&] {
    for (int i = 0; i < 45; ++i) sink->add({files[static_cast<std::size_t>(i)]});
    sink->finish();
    copied = true;
  });
  const bool ended = waitUntil([&] { return copied && !finished.empty(); });
  // Joined before the assertion, because a failing ASSERT leaves the function and destroying a
  // joinable std::thread ends the process.
  copies.join();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(waitUntil([&] { return library.store()->imageCount() == 45; }))
      << "all 45 catalogued";
  // Leaves time for a surplus second notice to arrive before the count is checked.
  testing_support::settle(200);
  ASSERT_EQ(finished.size(), 1u) << "one finished notice, the first of " << finished.front().imported;
  EXPECT_EQ(finished[0].imported, 45);
  EXPECT_EQ(finished[0].scanned, 45);
  EXPECT_EQ(finished[0].failed, 0);
}

struct FailedBatch {
  std::string message;
  std::size_t files = 0;
};

TEST(SeparateCatalogSinkTest, AnEventCatalogThatCannotOpenReportsEveryBatchAndRetries) {
  TempDir dir;
  // A regular file cannot hold subfolders, so each attempt to open the database below it fails.
  writeTestFile(dir.path() / "blocker", "a file where the catalog folder should be");
  const fs::path database = dir.path() / "blocker" / "Trip.zeltocatalog" / "catalog.sqlite";
  std::vector<FailedBatch> failures;
  SeparateCatalogSink sink(database, [&](const std::string& m, std::size_t n) { failures.push_back({m, n}); });

  sink.add(names(15));
  EXPECT_TRUE(failures.empty());  // below 20: nothing flushed yet
  sink.add(names(10, 15));        // 25 pending: one flush of all of them
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].files, 25u);
  EXPECT_NE(failures[0].message.find("Trip.zeltocatalog"), std::string::npos) << failures[0].message;
  EXPECT_NE(failures[0].message.find("25 photos stay in the event folder but are not catalogued."),
            std::string::npos) << failures[0].message;
  ASSERT_TRUE(sink.failure().has_value());

  // These 7 stay below the threshold until `finish`. The second report says 7, not 32, because the
  // 25 already reported were dropped from the pending list.
  sink.add(names(7, 25));
  sink.finish();  // the rest, retried and reported again
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[1].files, 7u);
  EXPECT_FALSE(sink.isOpen());
}

TEST(SeparateCatalogSinkTest, CataloguesIntoTheEventCatalogAndClosesItOnFinish) {
  TempDir dir;
  std::vector<fs::path> files;
  for (int i = 0; i < 21; ++i) {
    DngOptions o;
    // Seconds are padded to two digits, so photo 3 gets 10:00:03 and photo 20 gets 10:00:20.
    o.dateTime = "2024:05:01 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    files.push_back(dir.path() / "event" / ("IMG_" + std::to_string(i) + ".dng"));
    writeTestFile(files.back(), makeDng(o));
  }
  const fs::path database = dir.path() / "Trip.zeltocatalog" / "catalog.sqlite";
  std::vector<FailedBatch> failures;
  SeparateCatalogSink untouched(dir.path() / "never" / "catalog.sqlite");
  untouched.finish();
  EXPECT_FALSE(fs::exists(dir.path() / "never"));  // a sink without photos never opens its catalog

  SeparateCatalogSink sink(database, [&](const std::string& m, std::size_t n) { failures.push_back({m, n}); });
  // Exactly 20 files reach the threshold, so this `add` flushes and the catalog is open when it
  // returns; the 21st file waits for `finish`.
  sink.add(std::vector<fs::path>(files.begin(), files.begin() + 20));
  EXPECT_TRUE(sink.isOpen());
  sink.add({files[20]});
  sink.finish();
  EXPECT_FALSE(sink.isOpen());
  EXPECT_TRUE(failures.empty());
  // Counts through a second store on the same file, so the 21 rows must have reached the disk.
  EXPECT_EQ(CatalogStore(database).imageCount(), 21);
}

}  // namespace
}  // namespace zelto
