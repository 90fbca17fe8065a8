#include "metadata/metadata_batch.h"

#include <gtest/gtest.h>

#include <fstream>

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
  fs::path photo(const std::string& name) { return dir.path() / name; }
};

TEST_F(MetadataBatchTest, EmptyEditOrListDoesNothing) {
  EXPECT_TRUE(MetadataBatch::apply(MetadataEdit{}, {photo("a.CR2")}, 4).empty());
  EXPECT_FALSE(fs::exists(photo("a.xmp")));
  EXPECT_TRUE(MetadataBatch::apply(keyword, {}, 4).empty());
}

TEST_F(MetadataBatchTest, FailuresAreReportedPerPhotoAndTheRestIsWritten) {
  std::ofstream(photo("b.xmp")) << "<broken";
  for (int concurrency : {0, 1, 4}) {
    SCOPED_TRACE(concurrency);
    const auto failures =
        MetadataBatch::apply(keyword, {photo("a.CR2"), photo("b.CR2"), photo("c.CR2"), photo("a.CR2")}, concurrency);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.begin()->first, photo("b.CR2"));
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

TEST_F(MetadataBatchTest, UnchangedSidecarIsNotRewritten) {
  EXPECT_TRUE(MetadataBatch::apply(keyword, {photo("a.CR2")}, 1).empty());
  const auto old = fs::last_write_time(photo("a.xmp")) - std::chrono::hours(1);
  fs::last_write_time(photo("a.xmp"), old);
  EXPECT_TRUE(MetadataBatch::apply(keyword, {photo("a.CR2")}, 1).empty());
  EXPECT_EQ(fs::last_write_time(photo("a.xmp")), old);
}

}  // namespace
}  // namespace zelto
