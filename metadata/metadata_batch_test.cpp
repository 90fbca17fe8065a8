/*
 * Applies edits to sidecars in a temporary folder and reads the files back from disk, so that both
 * the reported failures and the written contents are checked. The cases go from empty input
 * through a damaged sidecar and photo pairs sharing one, to batches and a rating write running at
 * the same time. Damage is simulated by the text "<broken", which must be reported for each photo
 * concerned and left as it is.
 */
#include "metadata/metadata_batch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "files/xmp_sidecar.h"
#include "metadata/xmp_descriptive.h"
#include "platform/fs/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

class MetadataBatchTest : public testing::Test {
 protected:
  TempDir dir;
  MetadataEdit keyword = [] {
    MetadataEdit e;
    e.appendKeywords = {"Sea"};
    return e;
  }();
  // Only builds a path. The photo files themselves are never created, as the batch needs just
  // their names to find the sidecars.
  fs::path photo(const std::string& name) { return dir.path() / name; }
};

TEST_F(MetadataBatchTest, EmptyEditOrListDoesNothing) {
  EXPECT_TRUE(MetadataBatch::apply(MetadataEdit{}, {photo("a.CR2")}, 4).empty());
  EXPECT_FALSE(fs::exists(photo("a.xmp")));
  EXPECT_TRUE(MetadataBatch::apply(keyword, {}, 4).empty());
}

// Three rounds run over the same files, so from the second on "Sea" is already present and must
// not be added twice. Concurrency 0 has to work like 1, and a.CR2 is listed twice on purpose.
TEST_F(MetadataBatchTest, FailuresAreReportedPerPhotoAndTheRestIsWritten) {
  std::ofstream(photo("b.xmp")) << "<broken";
  for (int concurrency : {0, 1, 4}) {
    SCOPED_TRACE(concurrency);
    const auto failures =
        MetadataBatch::apply(keyword, {photo("a.CR2"), photo("b.CR2"), photo("c.CR2"), photo("a.CR2")}, concurrency);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.begin()->first, photo("b.CR2"));
    // Rethrowing is the way to look inside an exception_ptr. An error of another type would escape
    // this catch and fail the test.
    try {
      std::rethrow_exception(failures.begin()->second);
    } catch (const SidecarError& e) {
      EXPECT_EQ(e.kase, SidecarError::Case::notXML);
    }
    EXPECT_EQ(XMPDescriptive::readSidecar(photo("a.CR2"))->keywords, std::vector<std::string>{"Sea"});
    EXPECT_EQ(XMPDescriptive::readSidecar(photo("c.CR2"))->keywords, std::vector<std::string>{"Sea"});
    EXPECT_EQ(readFile(photo("b.xmp")), "<broken");
  }
}

TEST_F(MetadataBatchTest, RawAndJpegSharingASidecarKeepEveryChange) {
  std::vector<fs::path> photos;
  for (int i = 0; i < 12; ++i) {
    photos.push_back(photo("IMG_" + std::to_string(i) + ".CR2"));
    photos.push_back(photo("IMG_" + std::to_string(i) + ".JPG"));
  }
  // The rating is in the sidecars before any batch runs; finding it again at the end shows that
  // the edits merge into a sidecar instead of replacing it.
  SidecarWriter{}.write(photos, 3, std::nullopt, std::nullopt);
  EXPECT_TRUE(MetadataBatch::apply(keyword, photos, 4).empty());
  MetadataEdit second;
  second.appendKeywords = {"Sun"};
  second.title = TextChange::set("Beach");
  EXPECT_TRUE(MetadataBatch::apply(second, photos, 4).empty());
  for (int i = 0; i < 12; ++i) {
    const auto jpeg = photo("IMG_" + std::to_string(i) + ".JPG");
    const DescriptiveMetadata d = *XMPDescriptive::readSidecar(jpeg);
    EXPECT_EQ(d.keywords, (std::vector<std::string>{"Sea", "Sun"}));
    EXPECT_EQ(d.title, "Beach");
    EXPECT_EQ(XMPSidecar::read(jpeg)->rating, 3);
  }
  // A shared sidecar that fails is reported for both photos.
  std::ofstream(photo("IMG_0.xmp"), std::ios::trunc) << "<broken";
  const auto failures = MetadataBatch::apply(second, {photo("IMG_0.CR2"), photo("IMG_0.JPG")}, 2);
  EXPECT_EQ(failures.size(), 2u);
}

TEST_F(MetadataBatchTest, OverlappingBatchesAndRatingWritesLoseNothing) {
  // Enough pairs for several groups of sidecars written together; two
  // batches in opposite orders and a rating write run at once, and one
  // broken sidecar late in the list fails alone.
  const int pairs = 300, broken = 280;
  std::vector<fs::path> photos;
  for (int i = 0; i < pairs; ++i) {
    photos.push_back(photo("IMG_" + std::to_string(i) + ".CR2"));
    photos.push_back(photo("IMG_" + std::to_string(i) + ".JPG"));
  }
  std::ofstream(photo("IMG_" + std::to_string(broken) + ".xmp")) << "<broken";
  MetadataEdit second;
  second.appendKeywords = {"Sun"};
  second.title = TextChange::set("Beach");
  const std::vector<fs::path> reversed(photos.rbegin(), photos.rend());
  // The first 40 paths are pairs 0 to 19 and the last 50 are pairs 275 to 299, which include the
  // broken pair 280.
  std::vector<fs::path> ends(photos.begin(), photos.begin() + 40);  // in the first group and the last
  ends.insert(ends.end(), photos.end() - 50, photos.end());
  // Declared outside the block because the threads write to them. Each thread fills its own map,
  // so no lock is needed.
  std::map<fs::path, std::exception_ptr> first, other;
  std::map<fs::path, std::string> rated;
  {
    std::jthread a([&] { first = MetadataBatch::apply(keyword, photos, 4); });
    std::jthread b([&] { other = MetadataBatch::apply(second, reversed, 4); });
    // The closing brace joins all three threads; the results may be read only after it.
    std::jthread c([&] { rated = SidecarWriter{}.write(ends, 3, std::nullopt, std::nullopt); });
  }
  const std::set<fs::path> brokenPair{photo("IMG_" + std::to_string(broken) + ".CR2"),
                                      photo("IMG_" + std::to_string(broken) + ".JPG")};
  for (const auto* failures : {&first, &other}) {
    std::set<fs::path> failed;
    for (const auto& [p, e] : *failures) failed.insert(p);
    EXPECT_EQ(failed, brokenPair);
  }
  // The rating write reports its failures as well: both photos of pair 280.
  EXPECT_EQ(rated.size(), 2u);
  for (int i = 0; i < pairs; ++i) {
    if (i == broken) continue;
    const auto raw = photo("IMG_" + std::to_string(i) + ".CR2");
    const DescriptiveMetadata d = *XMPDescriptive::readSidecar(raw);
    // Compared as sets, since the order of the two keywords depends on which batch reached the
    // sidecar first.
    ASSERT_EQ(std::set<std::string>(d.keywords.begin(), d.keywords.end()), (std::set<std::string>{"Sea", "Sun"})) << i;
    ASSERT_EQ(d.title, "Beach") << i;
    // Ratings are expected just for the pairs in `ends`: i below 20, or from 275 up.
    ASSERT_EQ(XMPSidecar::read(raw)->rating, i < 20 || i >= pairs - 25 ? std::optional<std::int64_t>(3) : std::nullopt) << i;
  }
  EXPECT_EQ(readFile(photo("IMG_" + std::to_string(broken) + ".xmp")), "<broken");
  std::size_t entries = 0;
  // Any other file counts 100, so a single leftover would make the sum 400 instead of 300 and
  // could not be hidden by one missing sidecar.
  for (const auto& e : fs::directory_iterator(dir.path())) entries += e.path().extension() == ".xmp" ? 1 : 100;
  EXPECT_EQ(entries, static_cast<std::size_t>(pairs));  // no temporary left behind
}

TEST_F(MetadataBatchTest, UnchangedSidecarIsNotRewritten) {
  EXPECT_TRUE(MetadataBatch::apply(keyword, {photo("a.CR2")}, 1).empty());
  // Moving the time back an hour makes a rewrite visible even where file times are coarse; a
  // second write within the same tick could otherwise go unnoticed.
  const auto old = fs::last_write_time(photo("a.xmp")) - std::chrono::hours(1);
  fs::last_write_time(photo("a.xmp"), old);
  EXPECT_TRUE(MetadataBatch::apply(keyword, {photo("a.CR2")}, 1).empty());
  EXPECT_EQ(fs::last_write_time(photo("a.xmp")), old);
}

}  // namespace
}  // namespace zelto
