/*
 * Checks fileFacts against a real temporary folder: a file with a set time and a known size, the
 * folder itself, and two kinds of missing path.
 */
#include "platform/fs/file_facts.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(FileFacts, NanosecondTimeAndSize) {
  TempDir dir;
  auto path = dir.path() / "f.cr2";
  writeTestFile(path, "12345");
  // utimensat takes the access time first, then the modification time; their differing nanoseconds
  // show which one was read.
  timespec times[2] = {{1700000000, 123456789}, {1700000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto f = fileFacts(path);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->mtimeNanos, 1700000000LL * 1'000'000'000 + 987654321);
  EXPECT_EQ(f->size, 5u);
  EXPECT_TRUE(f->isRegularFile);
  EXPECT_FALSE(f->isDirectory);

  auto d = fileFacts(dir.path());
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isDirectory);
  EXPECT_EQ(fileFacts(dir.path() / "missing"), std::nullopt);
  // A path below a regular file fails with ENOTDIR, not ENOENT.
  EXPECT_EQ(fileFacts(path / "not-a-folder"), std::nullopt);
}

}  // namespace
}  // namespace zelto
