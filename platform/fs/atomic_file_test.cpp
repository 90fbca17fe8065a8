#include "platform/fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

size_t entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesWholeAndKeepsMode) {
  TempDir dir;
  fs::path dest = dir.path() / "catalogs.json";
  writeFileAtomically(dest, "old");
  chmod(dest.c_str(), 0600);
  writeFileAtomically(dest, "new content");
  EXPECT_EQ(readFile(dest), "new content");
  struct stat st {};
  stat(dest.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);  // no temporary left behind
}

TEST(AtomicFile, WithoutCommitTheOldFileStays) {
  TempDir dir;
  fs::path dest = dir.path() / "a.json";
  writeFileAtomically(dest, "kept");
  {
    AtomicFile f(dest);
    f.write("half of a new fi");
    EXPECT_TRUE(fs::exists(f.temporaryPath()));
    EXPECT_EQ(f.temporaryPath().parent_path(), dir.path());
  }
  EXPECT_EQ(readFile(dest), "kept");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, MissingFolderIsNotFound) {
  TempDir dir;
  try {
    writeFileAtomically(dir.path() / "no/such/file", "x");
    ADD_FAILURE();
  } catch (const FsError& e) {
    EXPECT_EQ(e.kase, FsError::Case::notFound);
  }
}

TEST(ReadFile, ReadsBytesAndReportsMissing) {
  TempDir dir;
  std::string bytes("a\0b\xff", 4);
  writeTestFile(dir.path() / "bin", bytes);
  EXPECT_EQ(readFile(dir.path() / "bin"), bytes);
  EXPECT_THROW(readFile(dir.path() / "none"), FsError);
  EXPECT_THROW(readFile(dir.path()), FsError);
}

}  // namespace
}  // namespace zelto
