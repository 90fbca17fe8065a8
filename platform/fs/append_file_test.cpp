/*
 * Checks that appends add up in order, that the created file is private, and that failure to open
 * comes back as false.
 */
#include "platform/fs/append_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

TEST(AppendToFile, AddsAtTheEndOfAPrivateFileAndSaysWhenItCannot) {
  TempDir dir;
  const fs::path log = dir.path() / "landed.log";
  EXPECT_TRUE(appendToFile(log, "one\n"));
  EXPECT_TRUE(appendToFile(log, "two\n"));
  EXPECT_EQ(readFile(log), "one\ntwo\n");
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a log of the user's paths is the user's alone";
  // A folder cannot be opened for writing, whatever its permissions.
  EXPECT_FALSE(appendToFile(dir.path(), "x\n")) << "a folder";
  // O_CREAT makes the file only, never the folders above it.
  EXPECT_FALSE(appendToFile(dir.path() / "missing" / "a.log", "x\n")) << "no folder to hold it";
}

}  // namespace
}  // namespace zelto
