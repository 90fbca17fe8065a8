#include "platform/fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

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

// The id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

void makeTemporary(const fs::path& file, std::chrono::seconds age) {
  writeTestFile(file, "half");
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

TEST(AtomicFile, StaleTemporariesOfEndedProcessesAreSwept) {
  TempDir dir;
  const fs::path dest = dir.path() / "catalogs.json";
  const std::string dead = std::to_string(endedProcess());
  const std::string live = std::to_string(getpid());
  const fs::path stale = dir.path() / (".catalogs.json.tmp-" + dead + "-a1b2c3");
  const fs::path fresh = dir.path() / (".catalogs.json.tmp-" + dead + "-d4e5f6");
  const fs::path running = dir.path() / (".catalogs.json.tmp-" + live + "-g7h8i9");
  const fs::path other = dir.path() / (".other.json.tmp-" + dead + "-j1k2l3");
  makeTemporary(stale, std::chrono::seconds(120));
  makeTemporary(fresh, std::chrono::seconds(0));
  makeTemporary(running, std::chrono::seconds(120));
  makeTemporary(other, std::chrono::seconds(120));
  writeFileAtomically(dest, "new");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));    // may still be written
  EXPECT_TRUE(fs::exists(running));  // its writer is alive
  EXPECT_TRUE(fs::exists(other));    // another file's, swept when that one is written
  EXPECT_EQ(readFile(dest), "new");
  // The temporary of a write names its process.
  AtomicFile out(dest);
  EXPECT_EQ(out.temporaryPath().filename().string().rfind(".catalogs.json.tmp-" + live + "-", 0), 0u);
}

TEST(AtomicFile, GroupSweepTakesTheNamedFilesOnly) {
  // Names with dashes and the temporary mark of their own are told apart
  // from the mark, the process and the random part.
  TempDir dir;
  const std::string dead = std::to_string(endedProcess());
  const fs::path tricky = dir.path() / (".IMG-1.tmp-2.xmp.tmp-" + dead + "-a1b2c3");
  const fs::path plain = dir.path() / (".b.xmp.tmp-" + dead + "-d4e5f6");
  const fs::path unnamed = dir.path() / (".c.xmp.tmp-" + dead + "-g7h8i9");
  const fs::path notOurs = dir.path() / (".b.xmp.tmp-x" + dead + "-j1k2l3");
  for (const auto& f : {tricky, plain, unnamed, notOurs}) makeTemporary(f, std::chrono::seconds(120));
  sweepStaleTemporaries(dir.path(), {"IMG-1.tmp-2.xmp", "b.xmp", "2.xmp"});
  EXPECT_FALSE(fs::exists(tricky));
  EXPECT_FALSE(fs::exists(plain));
  EXPECT_TRUE(fs::exists(unnamed));
  EXPECT_TRUE(fs::exists(notOurs));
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
