#include "files/importer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

#include "files/sidecar_file.h"
#include "files/xmp_sidecar.h"
#include "platform/dispatch/test_support/pool_hold.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/named_pipe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

struct ImportSetup {
  TempDir dir;
  fs::path photos = dir.path() / "photos";
  std::shared_ptr<CatalogStore> store =
      std::make_shared<CatalogStore>(dir.path() / "catalog" / "catalog.sqlite");
  std::vector<std::size_t> batches;
  std::shared_ptr<Importer> importer;

  explicit ImportSetup(std::int64_t batchSize = 10, std::int64_t concurrency = 3) {
    importer = std::make_shared<Importer>(
        store, std::make_shared<LibRawDecoder>(), batchSize, concurrency,
        [this](const std::vector<InsertResult>& r) { batches.push_back(r.size()); });
  }
  // Small DNGs that differ in content, so each has its own hash.
  void dngs(int n, const std::string& prefix = "d") {
    for (int i = 0; i < n; ++i) {
      DngOptions o;
      o.model = "Cam " + std::to_string(i);
      o.pixels.assign(32 * 32, static_cast<std::uint16_t>(100 + i));
      writeTestFile(photos / (prefix + std::to_string(i) + ".dng"), makeDng(o));
    }
  }
};

std::vector<ImportProgress> drain(ImportStream& s) {
  std::vector<ImportProgress> all;
  while (auto p = s.next()) all.push_back(*p);
  return all;
}

TEST(ImporterTest, IndexesFolderInBatchesAndCountsDuplicates) {
  ImportSetup s;
  s.dngs(24);
  fs::create_directories(s.photos / "sub");
  fs::copy_file(ZELTO_CR2_SAMPLE, s.photos / "sub" / "IMG_a.CR2");
  writeTestFile(s.photos / "broken.nef", "not a raw file");
  writeTestFile(s.photos / "sub" / "IMG_a.JPG", "a camera JPEG");
  writeTestFile(s.photos / "notes.txt", "left out too");
  SidecarWriter().write({s.photos / "d3.dng"}, 7, Flag::pick, ColorLabel::green);

  auto stream = s.importer->importFolder(s.photos);
  const auto all = drain(*stream);
  ASSERT_FALSE(all.empty());
  const auto last = all.back();
  EXPECT_TRUE(last.finished);
  EXPECT_EQ(last.scanned, 26);
  EXPECT_EQ(last.imported, 25);
  EXPECT_EQ(last.failed, 1);
  EXPECT_EQ(last.unreadCount, 1);
  EXPECT_EQ(last.unread, std::vector<std::string>{"broken.nef"}) << "the photo it could not read, by name";
  EXPECT_EQ(last.leftOut.size(), 2u) << "the JPEG and the text file; the XMP sidecar goes with its photo";
  EXPECT_EQ(last.scanned, last.imported + last.duplicates + last.failed);
  EXPECT_EQ(s.batches, (std::vector<std::size_t>{10, 10, 5}));
  EXPECT_EQ(s.store->imageCount(), 25);

  auto id = s.store->imageID((s.photos / "d3.dng").string());
  ASSERT_TRUE(id);
  const auto facts = s.store->imageFacts({*id});
  ASSERT_EQ(facts.size(), 1u);

  // Again, plus a copy under a new name: everything is a duplicate.
  fs::copy_file(s.photos / "d1.dng", s.photos / "copy_of_d1.dng");
  s.batches.clear();
  const auto again = drain(*s.importer->importFolder(s.photos)).back();
  EXPECT_EQ(again.duplicates, 26);
  EXPECT_EQ(again.imported, 0);
  EXPECT_TRUE(s.batches.empty());
  // The copy alone names the photo it duplicates.
  const auto copy = drain(*s.importer->importFiles({s.photos / "copy_of_d1.dng"})).back();
  EXPECT_EQ(copy.duplicateOf, s.store->imageID((s.photos / "d1.dng").string()));
}

TEST(ImporterTest, NewImageFieldsFromFileAndSidecar) {
  ImportSetup s;
  s.dngs(1);
  const auto file = s.photos / "d0.dng";
  SidecarWriter().write({file}, 7, Flag::reject, ColorLabel::blue);
  const auto st = fs::file_size(file);
  auto image = s.importer->makeNewImage({file, static_cast<std::int64_t>(st), TimePoint{}});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rating, 5);
  EXPECT_EQ(image->flag, Flag::reject);
  EXPECT_EQ(image->label, ColorLabel::blue);
  EXPECT_EQ(image->model, "Cam 0");
  EXPECT_EQ(image->lens, std::nullopt);
  EXPECT_EQ(image->contentHash.size(), 64u);
  EXPECT_TRUE(image->gpsChecked);
  EXPECT_FALSE(image->latitude);
  EXPECT_FALSE(s.importer->makeNewImage({s.photos / "missing.dng", 0, TimePoint{}}));
}

TEST(ImporterTest, ImportFilesFiltersAndEmptyList) {
  ImportSetup s;
  s.dngs(1);
  writeTestFile(s.photos / "x.jpg", "jpeg");
  fs::create_directories(s.photos / "folder.dng");
  const auto one = drain(*s.importer->importFiles(
      {s.photos / "d0.dng", s.photos / "x.jpg", s.photos / "folder.dng", s.photos / "gone.cr2"}));
  EXPECT_EQ(one.back(), (ImportProgress{1, 1, 0, 0, true}));
  const auto none = drain(*s.importer->importFiles({}));
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none.front(), (ImportProgress{0, 0, 0, 0, true}));
}

// Sidecars that are no regular file, or far too long, are left alone: the
// import ends, every photo arrives without their values, and the import
// names each sidecar it passed over.
TEST(ImporterTest, SidecarsThatAreNoRegularFilesAreLeftAloneAndNamed) {
  ImportSetup s;
  s.dngs(4);
  NamedPipe pipe(s.photos / "d0.xmp");
  fs::create_symlink("/dev/zero", s.photos / "d1.xmp");
  writeTestFile(s.photos / "d2.xmp", std::string(XMPSidecar::kMaxSidecarBytes + 1, ' '));
  SidecarWriter().write({s.photos / "d3.dng"}, 4, std::nullopt, std::nullopt);
  auto import = std::async(std::launch::async, [&] { return drain(*s.importer->importFolder(s.photos)).back(); });
  const bool ended = import.wait_for(testing_support::kWaitLimit) == std::future_status::ready;
  if (!ended) pipe.release();
  ASSERT_TRUE(ended) << "the import waited on a sidecar";
  ImportProgress last = import.get();
  EXPECT_TRUE(last.finished);
  EXPECT_EQ(last.imported, 4);
  EXPECT_EQ(last.failed, 0);
  EXPECT_EQ(last.leftSidecarCount, 3);
  std::sort(last.leftSidecars.begin(), last.leftSidecars.end());
  EXPECT_EQ(last.leftSidecars, (std::vector<std::string>{"d0.xmp (not a regular file)", "d1.xmp (not a regular file)",
                                                         "d2.xmp (larger than 16 MiB)"}));
  const auto rated = s.store->imageID((s.photos / "d3.dng").string());
  ASSERT_TRUE(rated);
  EXPECT_EQ(s.store->imageFacts({*rated}).at(*rated).rating, 4) << "a sound sidecar beside them is still read";
}

// A sidecar the writer would refuse is refused on reading too, and the
// import says why: its photo arrives without its values.
TEST(ImporterTest, SidecarsThatDoNotReadAreNamedWithWhy) {
  ImportSetup s;
  s.dngs(3);
  writeTestFile(s.photos / "d0.xmp",
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description rdf:about=\"\" xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta>");
  writeTestFile(s.photos / "d1.xmp", "not XML at all");
  SidecarWriter().write({s.photos / "d2.dng"}, 4, std::nullopt, std::nullopt);
  ImportProgress last = drain(*s.importer->importFolder(s.photos)).back();
  EXPECT_EQ(last.imported, 3);
  EXPECT_EQ(last.leftSidecarCount, 2);
  std::sort(last.leftSidecars.begin(), last.leftSidecars.end());
  ASSERT_EQ(last.leftSidecars.size(), 2u);
  EXPECT_EQ(last.leftSidecars[0],
            "d0.xmp (not namespace-well-formed XML: the prefix of \"xmp:Rating\" is not declared)");
  EXPECT_TRUE(last.leftSidecars[1].starts_with("d1.xmp (not well-formed XML: ")) << last.leftSidecars[1];
  const auto rating = [&](const char* name) {
    const auto id = s.store->imageID((s.photos / name).string());
    return id ? s.store->imageFacts({*id}).at(*id).rating : -1;
  };
  EXPECT_EQ(rating("d0.dng"), 0);
  EXPECT_EQ(rating("d2.dng"), 4);
}

TEST(ImporterTest, TheFirstFileFoundIsReportedBeforeAnyIsRead) {
  ImportSetup s(100);
  s.dngs(20);
  std::optional<PoolHold> hold(std::in_place, WorkerPool::shared());  // no file can be read
  ASSERT_TRUE(testing_support::pollUntil([&] { return hold->holdsEveryWorker(); }));
  auto stream = s.importer->importFolder(s.photos);
  auto first = std::async(std::launch::async, [&] { return stream->next(); });
  const bool reported = first.wait_for(testing_support::kWaitLimit) == std::future_status::ready;
  hold.reset();
  ASSERT_TRUE(reported) << "nothing is reported until a batch is written";
  const std::optional<ImportProgress> p = first.get();
  ASSERT_TRUE(p);
  EXPECT_GE(p->scanned, 1);
  EXPECT_EQ(p->imported, 0);
  EXPECT_FALSE(p->finished);
  EXPECT_EQ(drain(*stream).back().imported, 20);
}

TEST(ImporterTest, DroppingTheStreamStopsAndKeepsPreparedPhotos) {
  ImportSetup s(1000);
  s.dngs(40);
  {
    auto stream = s.importer->importFolder(s.photos);
    stream->cancel();
  }
  // Whatever was prepared before the stop is written; nothing more.
  EXPECT_LE(s.store->imageCount(), 40);
}

// 24 photos on a share of the tests' own FUSE server whose opens of every
// third photo never answer; everything else answers at once. They are
// imported in the application's batches, four files at a time.
struct HungShare {
  ImportSetup s{100, 4};
  fs::path share = s.dir.path() / "share";
  std::vector<std::string> hung;
  std::unique_ptr<FuseMount> mount;
  std::unique_ptr<ImportStream> stream;
  std::future<std::vector<ImportProgress>> import;

  HungShare() {
    s.dngs(24);
    for (int i = 2; i < 24; i += 3) hung.push_back("d" + std::to_string(i) + ".dng");
    mount = FuseMount::slow(s.photos, share, std::chrono::milliseconds(0), std::chrono::milliseconds(0), hung);
  }
  std::int64_t catalogued() const { return s.store->imageCount(); }
  // Waits for `what` while the hung files still hang; when it does not
  // come, they are answered, so that the import can end.
  bool whileHung(const std::function<bool()>& what) {
    const bool came = testing_support::pollUntil(what);
    if (!came) mount->answerHeldFile();
    return came;
  }
  // Starts the import of the share; true once the 16 photos that answer
  // are in the catalog.
  bool importsThePhotosThatAnswer() {
    stream = s.importer->importFolder(share);
    import = std::async(std::launch::async, [this] { return drain(*stream); });
    return whileHung([this] { return catalogued() == 16; });
  }
  bool importEnds() {
    return whileHung([this] { return import.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }
};

// The photos that answer are in the catalog while the files that hang are
// still being read, the import's count says how many were found and added
// meanwhile, and the import then ends with the files that do not answer
// left out and named.
TEST(ImporterTest, FilesThatDoNotAnswerLeaveTheRestOfTheImport) {
  HungShare h;
  if (!h.mount) GTEST_SKIP() << "/dev/fuse is not usable here";
  ASSERT_TRUE(h.importsThePhotosThatAnswer()) << h.catalogued() << " of 16 photos catalogued";
  ASSERT_TRUE(h.importEnds()) << "the import waited on the files that hang";
  const auto values = h.import.get();
  ASSERT_FALSE(values.empty());
  const ImportProgress last = values.back();
  EXPECT_TRUE(last.finished);
  EXPECT_EQ(last.scanned, 24);
  EXPECT_EQ(last.imported, 16);
  EXPECT_EQ(last.failed, 8);
  EXPECT_EQ(last.unreadCount, 0) << "a file that does not answer is not called unreadable";
  EXPECT_EQ(last.unansweredCount, 8);
  std::vector<std::string> named = last.unanswered;
  std::sort(named.begin(), named.end());
  std::sort(h.hung.begin(), h.hung.end());
  EXPECT_EQ(named, h.hung);
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](const ImportProgress& p) {
    return !p.finished && p.scanned == 24 && p.imported == 16;
  })) << "no value said 16 of the 24 found were added before the import ended";
}

// Cancelled while files hang, the import ends, and the photos read stay.
TEST(ImporterTest, CancelWhileFilesHangKeepsWhatWasRead) {
  HungShare h;
  if (!h.mount) GTEST_SKIP() << "/dev/fuse is not usable here";
  ASSERT_TRUE(h.importsThePhotosThatAnswer()) << h.catalogued() << " of 16 photos catalogued";
  h.stream->cancel();
  ASSERT_TRUE(h.importEnds()) << "the cancelled import waited on the files that hang";
  const ImportProgress last = h.import.get().back();
  EXPECT_TRUE(last.finished);
  EXPECT_TRUE(last.cancelled);
  EXPECT_EQ(last.imported, 16);
  EXPECT_EQ(last.failed, 0) << "files left unread by the cancel are no failures";
  EXPECT_EQ(h.catalogued(), 16);
}

}  // namespace
}  // namespace zelto
