/*
 * Runs the export on real files in a temporary folder and checks the returned lists and the
 * contents on disk. The first test fills one destination step by step, so its later blocks depend
 * on what the earlier ones left there. The second aims at destinations that lead back to the
 * source folder, and at one that cannot be made.
 */
#include "export/originals_exporter.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
const auto never = [](const fs::path&) { return false; };

TEST(OriginalsExporter, CopiesWithSidecarsUnderEachPolicy) {
  TempDir tmp;
  const auto a = tmp.path() / "one" / "IMG_1.CR2", b = tmp.path() / "two" / "IMG_1.CR2";
  writeTestFile(a, "raw one");
  writeTestFile(tmp.path() / "one" / "IMG_1.xmp", "xmp one");
  writeTestFile(b, "raw two");
  writeTestFile(tmp.path() / "two" / "IMG_1.xmp", "xmp two");
  const auto dest = tmp.path() / "out" / "deep";

  // An empty source list still creates the folder and its parents.
  EXPECT_EQ(OriginalsExporter::exportFiles({}, dest, CollisionPolicy::rename, true, never), OriginalsExporter::Result{});
  EXPECT_TRUE(fs::is_directory(dest));

  // Both sources are called IMG_1.CR2, so the second is renamed, and its sidecar has to follow
  // under the new stem to stay with its photo.
  const auto r = OriginalsExporter::exportFiles({a, b, tmp.path() / "gone.CR2"}, dest, CollisionPolicy::rename, true, never);
  EXPECT_EQ(r.copied, (std::vector<fs::path>{dest / "IMG_1.CR2", dest / "IMG_1-1.CR2"}));
  EXPECT_EQ(r.failures, std::vector<std::string>{"gone.CR2: file not found"});
  EXPECT_EQ(readTestFile(dest / "IMG_1-1.CR2"), "raw two");
  EXPECT_EQ(readTestFile(dest / "IMG_1-1.xmp"), "xmp two");
  EXPECT_EQ(readTestFile(dest / "IMG_1.xmp"), "xmp one");

  const auto skip = OriginalsExporter::exportFiles({b}, dest, CollisionPolicy::skip, true, never);
  EXPECT_EQ(skip.skipped, std::vector<fs::path>{b});

  // Until here the destination's IMG_1 files came from `a`. Overwriting with `b` has to replace
  // both, and the edited text shows that the sidecar was read anew.
  writeTestFile(tmp.path() / "two" / "IMG_1.xmp", "xmp two, edited");
  const auto over = OriginalsExporter::exportFiles({b}, dest, CollisionPolicy::overwrite, true, never);
  EXPECT_EQ(over.copied, std::vector<fs::path>{dest / "IMG_1.CR2"});
  EXPECT_EQ(readTestFile(dest / "IMG_1.CR2"), "raw two");
  EXPECT_EQ(readTestFile(dest / "IMG_1.xmp"), "xmp two, edited");

  // The stop test ends the run before the third source.
  int asked = 0;
  const auto stopped = OriginalsExporter::exportFiles({a, a, a}, tmp.path() / "stop", CollisionPolicy::rename, false,
                                                      [&](const fs::path&) { return ++asked == 3; });
  EXPECT_EQ(stopped.copied.size(), 2u);
  EXPECT_FALSE(fs::exists(tmp.path() / "stop" / "IMG_1.xmp"));  // sidecars not wanted
}

TEST(OriginalsExporter, NeverTouchesAnOriginal) {
  TempDir tmp;
  const auto folder = tmp.path() / "photos";
  const auto a = folder / "IMG_2.CR2";
  writeTestFile(a, "the only copy");
  fs::create_directory_symlink(folder, tmp.path() / "link");
  for (CollisionPolicy p : allCollisionPolicies) {
    SCOPED_TRACE(std::string(toString(p)));
    // Three spellings of one folder: the paths differ as text, but device and inode agree.
    for (const fs::path& dest : {folder, tmp.path() / "link", tmp.path() / "photos" / "." }) {
      const auto r = OriginalsExporter::exportFiles({a}, dest, p, true, never);
      EXPECT_EQ(r.skipped, std::vector<fs::path>{a}) << dest;
      EXPECT_TRUE(r.failures.empty());
    }
    EXPECT_EQ(readTestFile(a), "the only copy");
  }
  // A destination that cannot be made: one line naming the folder.
  writeTestFile(tmp.path() / "file", "x");
  // A regular file stands where the parent folder should be, so "sub" cannot be created.
  const auto bad = OriginalsExporter::exportFiles({a}, tmp.path() / "file" / "sub", CollisionPolicy::rename, true, never);
  ASSERT_EQ(bad.failures.size(), 1u);
  // Just the start is compared, since the rest is the system's error text.
  EXPECT_EQ(bad.failures[0].rfind("sub: ", 0), 0u) << bad.failures[0];
}

}  // namespace
}  // namespace zelto
