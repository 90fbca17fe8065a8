/*
 * Checks, on literal values and temporary files, that tiers and priorities compare and convert as
 * expected, that a request's key ignores where the photo lies and how urgent it is, and that a
 * source stamp follows the file's state.
 */
#include "files/preview_types.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(PreviewTypesTest, TiersPrioritiesAndKeys) {
  EXPECT_EQ(longEdge(PreviewTier::thumb), 256);
  EXPECT_EQ(longEdge(PreviewTier::grid), 1024);
  EXPECT_EQ(longEdge(PreviewTier::fit), 2560);
  EXPECT_GT(PreviewTier::fit, PreviewTier::grid);
  EXPECT_GT(PreviewPriority::visible, PreviewPriority::selectedNeighbour);
  EXPECT_GT(PreviewPriority::nearby, PreviewPriority::background);
  EXPECT_EQ(previewTier(2), PreviewTier::fit);
  EXPECT_FALSE(previewTier(3));
  EXPECT_FALSE(previewPriority(-1));
  EXPECT_EQ(previewPriority(3), PreviewPriority::visible);

  PreviewRequest a{ImageID{7}, "/a.cr2", PreviewTier::grid, PreviewPriority::visible, 0};
  PreviewRequest b{ImageID{7}, "/elsewhere.cr2", PreviewTier::grid, PreviewPriority::background, 0};
  // Path and priority differ here, yet the keys and their hashes must match, or one image would be
  // looked up under two keys. Changing recipeHash from 0 to 5 has to separate them.
  EXPECT_EQ(a.key(), b.key());
  EXPECT_EQ(std::hash<PreviewKey>{}(a.key()), std::hash<PreviewKey>{}(b.key()));
  b.recipeHash = 5;
  EXPECT_NE(a.key(), b.key());
  EXPECT_FALSE(PreviewResult::unavailable().isUndersized());
  EXPECT_TRUE(PreviewResult::ready({nullptr, true, PreviewImage::Origin::disk}).isUndersized());
}

TEST(PreviewTypesTest, StampFollowsLinksAndChangesOnTouch) {
  TempDir dir;
  const auto file = dir.path() / "a.cr2";
  writeTestFile(file, "12345");
  // Set an hour back, so that the later touch gives a different time even where file times are
  // coarse; the size stays 5 throughout.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto s1 = SourceStamp::read(file);
  ASSERT_TRUE(s1);
  EXPECT_EQ(s1->size, 5);
  std::filesystem::create_symlink(file, dir.path() / "link.cr2");
  EXPECT_EQ(SourceStamp::read(dir.path() / "link.cr2"), s1);
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now());
  EXPECT_NE(SourceStamp::read(file), s1);
  EXPECT_FALSE(SourceStamp::read(dir.path() / "missing.cr2"));
  EXPECT_FALSE(SourceStamp::read(""));
}

}  // namespace
}  // namespace zelto
