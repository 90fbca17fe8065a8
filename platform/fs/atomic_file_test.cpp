/*
 * Exercises atomic replacement, the sweep of leftover temporaries and the guarded readers on real
 * files in a temporary folder. The write tests look at content, mode and the number of entries
 * left, which shows whether a temporary was renamed or removed. The sweep tests forge temporaries
 * with a chosen process id and age, then trigger a sweep by a write or a direct call. The reader
 * tests expect a refusal, by kind or by size, and compare it with what readRefusal says.
 */
#include "platform/fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/fs_error.h"
#include "tests/support/named_pipe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Counts names of any kind, hidden ones included, so a leftover temporary raises the count; "."
// and ".." are not listed by the iterator.
size_t entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesWholeAndKeepsMode) {
  TempDir dir;
  fs::path dest = dir.path() / "catalogs.json";
  writeFileAtomically(dest, "old");
  // 0600 differs from the 0644 a new file starts from, so finding it after the second write shows
  // that the mode came from the replaced file.
  chmod(dest.c_str(), 0600);
  writeFileAtomically(dest, "new content");
  EXPECT_EQ(readFile(dest), "new content");
  struct stat st {};
  stat(dest.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);  // no temporary left behind
}

// New files written on many threads at once (sidecars written side by
// side) each get the mode the process's mask leaves, and the mask stays the
// process's own.
TEST(AtomicFile, NewFilesWrittenSideBySideKeepTheProcessMask) {
  TempDir dir;
  // With this mask a new file gets 0644 & ~022 = 0644. The earlier mask is kept to be put back
  // below.
  const mode_t mask = ::umask(022);
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      // Thread and index make each name unique (1600 files), so every write takes the path for a
      // new file, where the mask is read.
      for (int i = 0; i < 200; ++i) writeFileAtomically(dir.path() / (std::to_string(t) + "-" + std::to_string(i)), "x");
    });
  }
  for (std::thread& w : writers) w.join();
  // One call restores the earlier mask and returns the one in force; it must follow the joins, or
  // writers still running would see the mask change.
  const mode_t after = ::umask(mask);
  EXPECT_EQ(after, 022u) << "the process's mask was changed";
  int wrongMode = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    wrongMode += (st.st_mode & 0777) != 0644;
  }
  EXPECT_EQ(wrongMode, 0);
}

TEST(AtomicFile, WithoutCommitTheOldFileStays) {
  TempDir dir;
  fs::path dest = dir.path() / "a.json";
  writeFileAtomically(dest, "kept");
  {
    // The inner scope ends the object without a commit, so its destructor has removed the
    // temporary before the checks below.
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
  // _exit skips the exit handlers and stream flushes that the child copied from the test process.
  if (child == 0) _exit(0);
  // The child must be reaped: until then kill(pid, 0) still succeeds for it and the sweep would
  // take it for a running process.
  waitpid(child, nullptr, 0);
  return child;
}

void makeTemporary(const fs::path& file, std::chrono::seconds age) {
  writeTestFile(file, "half");
  // Set after the writing, which would itself renew the time; the sweep compares this time with a
  // cutoff one minute back.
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
  // The sweep needs a matching file name, an ended process and an age over a minute. Only the
  // first temporary meets all three; each of the others fails exactly one.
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
  // rfind with position 0 can match only at the start, so a result of 0 means the name begins with
  // this prefix.
  EXPECT_EQ(out.temporaryPath().filename().string().rfind(".catalogs.json.tmp-" + live + "-", 0), 0u);
}

TEST(AtomicFile, GroupSweepTakesTheNamedFilesOnly) {
  // Names with dashes and the temporary mark of their own are told apart
  // from the mark, the process and the random part.
  TempDir dir;
  const std::string dead = std::to_string(endedProcess());
  // The parser works from the end: the last dash starts the random part, and the last ".tmp-"
  // before it starts the process id. What remains is "IMG-1.tmp-2.xmp", with its own mark intact.
  const fs::path tricky = dir.path() / (".IMG-1.tmp-2.xmp.tmp-" + dead + "-a1b2c3");
  const fs::path plain = dir.path() / (".b.xmp.tmp-" + dead + "-d4e5f6");
  const fs::path unnamed = dir.path() / (".c.xmp.tmp-" + dead + "-g7h8i9");
  // The "x" before the digits is no number, so the name does not parse as a temporary and stays,
  // although "b.xmp" is among the swept names.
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
    // The temporary is created beside the destination, so the missing folder already fails the
    // constructor, before a byte is written.
    EXPECT_EQ(e.kase, FsError::Case::notFound);
  }
}

TEST(ReadFile, ReadsBytesAndReportsMissing) {
  TempDir dir;
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // after "a".
  std::string bytes("a\0b\xff", 4);
  writeTestFile(dir.path() / "bin", bytes);
  EXPECT_EQ(readFile(dir.path() / "bin"), bytes);
  EXPECT_THROW(readFile(dir.path() / "none"), FsError);
  EXPECT_THROW(readFile(dir.path()), FsError);
}

// Names that are no regular file are refused before anything waits on them
// or reads them without end; a link to a regular file is read as the file.
TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  writeTestFile(dir.path() / "real.xmp", "<x/>");
  NamedPipe pipe(dir.path() / "pipe.xmp");
  // The status is taken through the link, so this counts as the device it leads to and not as a
  // link.
  fs::create_symlink("/dev/zero", dir.path() / "zero.xmp");
  fs::create_symlink(dir.path() / "real.xmp", dir.path() / "link.xmp");
  struct Case {
    const char* name;
    std::optional<FsError::Case> refused;
    const char* says;
  };
  const Case cases[] = {{"pipe.xmp", FsError::Case::notRegularFile, "a named pipe"},
                        {"zero.xmp", FsError::Case::notRegularFile, "a device"},
                        {"link.xmp", std::nullopt, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / c.name;
    // Read on another thread, so that a reader stuck on the pipe shows up as a timeout.
    auto read = std::async(std::launch::async, [&]() -> std::optional<FsError> {
      try {
        EXPECT_EQ(readFile(file, 1 << 20), "<x/>");
        return std::nullopt;
      } catch (const FsError& e) {
        return e;
      }
    });
    const bool ended = read.wait_for(testing_support::kWaitLimit) == std::future_status::ready;
    // Must come before the ASSERT, which returns from the test: the destructor of a std::async
    // future waits for its task, so a reader still blocked would hang the test there.
    if (!ended) pipe.release();
    ASSERT_TRUE(ended) << "the reader waited on the file";
    const auto error = read.get();
    ASSERT_EQ(error.has_value(), c.refused.has_value());
    // The link case ends here; it has no error to look into, and c.refused is empty.
    if (!error) continue;
    EXPECT_EQ(error->kase, *c.refused);
    EXPECT_NE(std::string(error->what()).find(c.says), std::string::npos) << error->what();
    // The same refusal comes from the status alone, without opening the file.
    EXPECT_EQ(readRefusal(file)->kase, *c.refused);
  }
}

TEST(ReadFile, RefusesAFileLargerThanItsBound) {
  TempDir dir;
  writeTestFile(dir.path() / "big.xmp", std::string(3 << 20, 'x'));
  // The bound is inclusive: a file of exactly maxBytes is read whole, and one byte more would be
  // refused.
  EXPECT_EQ(readFile(dir.path() / "big.xmp", 3 << 20).size(), std::size_t{3 << 20});
  try {
    (void)readFile(dir.path() / "big.xmp", 2 << 20);
    ADD_FAILURE() << "read past its bound";
  } catch (const FsError& e) {
    EXPECT_EQ(e.kase, FsError::Case::tooLarge);
    // 2 << 20 is 2097152 bytes, a whole number of MiB, so the text says "2 MiB"; other bounds are
    // given in bytes.
    EXPECT_NE(std::string(e.what()).find("larger than 2 MiB"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readRefusal(dir.path() / "big.xmp", 2 << 20)->kase, FsError::Case::tooLarge);
  EXPECT_FALSE(readRefusal(dir.path() / "big.xmp", 3 << 20));
  EXPECT_FALSE(readRefusal(dir.path() / "none.xmp")) << "a missing file is no refusal";
}

}  // namespace
}  // namespace zelto
