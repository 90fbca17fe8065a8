/*
 * Runs the real file operations on files in a fresh temporary folder and compares digests and
 * cached bytes with what the system's own tools report. Failures that this machine's disk would
 * not give are made by passing replacement sync functions to the constructor. Copies are checked
 * through the returned result, the file left on disk and the calls made to the progress callback.
 * The last test covers the pause and cancel switch whose exception ends a copy from inside such a
 * callback.
 */
#include "archive/archive_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "archive/archive_control.h"
#include "archive/testing/archive_fixtures.h"
#include "platform/crypto/sha256.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace zelto {

namespace {

// What `command` prints, without the line breaks and spaces that end it.
std::string printedLine(const std::string& command) {
  std::string out = commandOutput(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The tool prints the 64 hex digits first and the file name after them. The path stands in single
// quotes, so it must not contain one itself.
std::string sha256sum(const std::filesystem::path& p) {
  std::string line = printedLine("sha256sum '" + p.string() + "'");
  return line.substr(0, 64);
}

// Bytes of the file held in the page cache. The tool's error text is discarded, so a machine
// without it gives empty output and the answer -1, which no real count can be.
std::int64_t residentBytes(const std::filesystem::path& p) {
  std::string out = printedLine("fincore --bytes --noheadings --output RES '" + p.string() + "' 2>/dev/null");
  return out.empty() ? -1 : std::stoll(out);
}

constexpr std::int64_t MiB = 1024 * 1024;

}  // namespace

TEST(RealArchiveIO, CopiesAndHashesInOnePass) {
  TempDir dir;
  RealArchiveIO io;
  int n = 0;
  // The sizes lie on both sides of the 4 MiB chunk: one byte less takes the path for small files,
  // one byte more leaves a last chunk of one byte. 50 MiB is 12 full chunks and a half one, so the
  // four buffers have to be used again.
  for (std::int64_t size : {std::int64_t{0}, std::int64_t{1}, 4 * MiB - 1, 4 * MiB, 4 * MiB + 1, 50 * MiB}) {
    auto src = dir.path() / ("src" + std::to_string(n));
    auto dst = dir.path() / ("dst" + std::to_string(n++));
    writeSizedFile(src, size, static_cast<std::uint32_t>(size));
    std::int64_t reported = 0;
    int calls = 0;
    CopyResult r = io.copyFile(src, dst, 4 * MiB, [&](std::int64_t b) {
      reported += b;
      ++calls;
    });
    EXPECT_EQ(r.sha256, sha256sum(src)) << size;
    EXPECT_EQ(r.bytes, size);
    EXPECT_EQ(r.sourceSize, size);
    EXPECT_EQ(reported, size);
    // Reaching the end of the source is not reported as a chunk of 0 bytes.
    if (size == 0) {
      EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(std::filesystem::file_size(dst), static_cast<std::uintmax_t>(size));
    EXPECT_EQ(sha256sum(dst), r.sha256);
    EXPECT_EQ(std::filesystem::status(dst).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::owner_write);
    EXPECT_EQ(io.hashFile(dst, ArchiveIOError::Side::destination, 4 * MiB, nullptr), r.sha256);
    // Hashing in 1 MiB chunks must give the same digest as copying in 4 MiB chunks, since the
    // chunk size may not influence the result.
    EXPECT_EQ(fileSHA256(src, 1 << 20), r.sha256);
  }
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(RealArchiveIO, NeverReplacesAnExistingDestination) {
  TempDir dir;
  writeTestFile(dir.path() / "src", "new content");
  writeTestFile(dir.path() / "dst", "old");
  int calls = 0;
  try {
    RealArchiveIO().copyFile(dir.path() / "src", dir.path() / "dst", 4096, [&](std::int64_t) { ++calls; });
    FAIL();
  } catch (const ArchiveIOError& e) {
    // Equality compares errno, side and path, so this one check covers all three.
    EXPECT_EQ(e, ArchiveIOError(EEXIST, ArchiveIOError::Side::destination, (dir.path() / "dst").string()));
  }
  // The exclusive creation fails before a chunk has been reported, so no progress is counted for a
  // copy that never began.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(readTestFile(dir.path() / "dst"), "old");
}

TEST(RealArchiveIO, ErrorsNameTheirSideAndErrno) {
  TempDir dir;
  RealArchiveIO io;
  try {
    io.copyFile(dir.path() / "missing", dir.path() / "dst", 4096, nullptr);
    FAIL();
  } catch (const ArchiveIOError& e) {
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_EQ(e.side, ArchiveIOError::Side::source);
  }
  // The source is opened before the destination is created, so a missing source leaves no empty
  // file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "dst"));
  try {
    // The side in the error is the one the caller passed, not something derived from the path.
    io.hashFile(dir.path() / "missing", ArchiveIOError::Side::destination, 4096, nullptr);
    FAIL();
  } catch (const ArchiveIOError& e) {
    EXPECT_EQ(e.side, ArchiveIOError::Side::destination);
  }
  // The expected text takes its wording from strerror, because that differs between C libraries
  // and locales.
  EXPECT_EQ(std::string(ArchiveIOError(13, ArchiveIOError::Side::source, "/a/b").what()),
            std::string("source /a/b: ") + std::strerror(13) + " (errno 13)");
}

TEST(RealArchiveIO, ASourceThatGrowsIsCopiedAsRead) {
  // Many chunks; and a file smaller than one chunk, whose copy gets buffers
  // of its size, growing past them.
  struct Case {
    std::int64_t size, chunk, growth;
  } cases[] = {{64 * 1024, 4096, 10000}, {100, 4 * MiB, 300 * 1024}};
  for (const Case& c : cases) {
    TempDir dir;
    auto src = dir.path() / "src";
    writeSizedFile(src, c.size, 7);
    std::atomic<bool> grown = false;
    // The first chunk's callback appends to the source while the copy is running. The stream is a
    // temporary, so it is flushed and closed before the thread ends, and the join makes the new
    // bytes visible before the next read.
    CopyResult r = RealArchiveIO().copyFile(src, dir.path() / "dst", c.chunk, [&](std::int64_t) {
      if (!grown.exchange(true)) {
        std::thread([&] {
          std::ofstream(src, std::ios::app | std::ios::binary) << std::string(static_cast<std::size_t>(c.growth), 'g');
        }).join();
      }
    });
    // The size stays the one seen at opening, while the byte count follows what was read: 65536
    // against 75536 in the first case, 100 against 307300 in the second. A caller can tell from
    // the difference that the source changed.
    EXPECT_EQ(r.sourceSize, c.size);
    EXPECT_EQ(r.bytes, c.size + c.growth);
    EXPECT_EQ(r.sha256, sha256sum(dir.path() / "dst"));
    EXPECT_EQ(r.sha256, sha256sum(src));
  }
}

TEST(RealArchiveIO, AThrowingCallbackEndsTheCopyOrReadBackAfterItsChunk) {
  TempDir dir;
  writeSizedFile(dir.path() / "src", 5 * 4096, 3);
  EXPECT_THROW(RealArchiveIO().copyFile(dir.path() / "src", dir.path() / "dst", 4096,
                                        [](std::int64_t) { throw ArchiveInterrupted(); }),
               ArchiveInterrupted);
  // The chunk whose callback threw is still written, and the partial file of one chunk out of five
  // stays on disk.
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "dst"), 4096u);
  // The read-back too, with the next chunk's read still in flight.
  EXPECT_THROW(RealArchiveIO().hashFile(dir.path() / "src", ArchiveIOError::Side::destination, 4096,
                                        [](std::int64_t) { throw ArchiveInterrupted(); }),
               ArchiveInterrupted);
}

namespace {
// The replaceable calls are plain function pointers, which cannot capture, so the errno to answer
// with has to live outside the function.
int fsyncAnswer = 0;
int failingFsync(int) {
  errno = fsyncAnswer;
  return -1;
}
}  // namespace

TEST(RealArchiveIO, FsyncUnsupportedBySharesIsIgnored) {
  TempDir dir;
  writeTestFile(dir.path() / "src", "data");
  // The braces set just the first member, the sync of files; renaming and folder syncing keep
  // their real calls.
  RealArchiveIO io(RealArchiveIO::Calls{failingFsync});
  int n = 0;
  for (int e : {ENOTSUP, EINVAL, ENOSYS}) {
    fsyncAnswer = e;
    auto copy = dir.path() / ("ok" + std::to_string(n++));
    EXPECT_EQ(io.copyFile(dir.path() / "src", copy, 4096, nullptr).bytes, 4);
    EXPECT_EQ(io.syncFile(copy), 0) << e;
  }
  fsyncAnswer = EIO;
  // The copy succeeds although syncing would fail with EIO, since the error belongs to the later
  // sync call.
  io.copyFile(dir.path() / "src", dir.path() / "bad", 4096, nullptr);
  EXPECT_EQ(io.syncFile(dir.path() / "bad"), EIO);
  // ENOENT comes from opening the file; had the replaced sync been reached, the answer would be
  // EIO.
  EXPECT_EQ(io.syncFile(dir.path() / "missing"), ENOENT);
}

TEST(RealArchiveIO, AFolderSyncSaysWhenItFailed) {
  TempDir dir;
  RealArchiveIO::Calls calls;
  calls.fsyncFolder = failingFsync;
  RealArchiveIO io(calls);
  // File systems that cannot sync folders: their names count as synced.
  for (int e : {EINVAL, EROFS, ENOTSUP, EOPNOTSUPP, ENOSYS, EBADF}) {
    fsyncAnswer = e;
    EXPECT_EQ(io.syncFolder(dir.path()), 0) << e;
  }
  // These errors must come through unchanged, or names that may be lost in a power cut would pass
  // as durable.
  for (int e : {EIO, ENOSPC, EDQUOT, ENOTCONN, EACCES}) {
    fsyncAnswer = e;
    EXPECT_EQ(io.syncFolder(dir.path()), e) << e;
  }
  EXPECT_EQ(RealArchiveIO().syncFolder(dir.path()), 0);
  EXPECT_EQ(RealArchiveIO().syncFolder(dir.path() / "gone"), ENOENT);
}

TEST(RealArchiveIO, SignalsDoNotFailACopy) {
  TempDir dir;
  writeSizedFile(dir.path() / "src", 8 * MiB, 9);
  struct sigaction action {};
  // The handler does nothing but must be installed, because the default action of SIGALRM ends the
  // process.
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: interrupted calls answer EINTR
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &old), 0);
  // Fires every 200 microseconds, so that signals arrive throughout the 128 chunks of this copy.
  struct itimerval timer {{0, 200}, {0, 200}};
  ::setitimer(ITIMER_REAL, &timer, nullptr);
  CopyResult r;
  EXPECT_NO_THROW(r = RealArchiveIO().copyFile(dir.path() / "src", dir.path() / "dst", 64 * 1024, nullptr));
  // The timer is stopped before the old handler returns; a tick after that could end the test
  // process.
  struct itimerval off {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(r.sha256, sha256sum(dir.path() / "src"));
}

TEST(RealArchiveIO, TheCopyIsNotInThePageCacheBeforeItsReadBack) {
  TempDir dir;
  writeSizedFile(dir.path() / "src", 16 * MiB, 5);
  RealArchiveIO io;
  CopyResult r = io.copyFile(dir.path() / "src", dir.path() / "dst", 4 * MiB, nullptr);
  // The sync has to come first, as pages not yet written to disk cannot be dropped from the cache.
  ASSERT_EQ(io.syncFile(dir.path() / "dst"), 0);
  std::int64_t resident = residentBytes(dir.path() / "dst");
  if (resident < 0) GTEST_SKIP() << "fincore is not available";
  if (printedLine("stat -f -c %T '" + dir.path().string() + "'") == "tmpfs") GTEST_SKIP() << "tmpfs keeps files in memory";
  EXPECT_EQ(resident, 0);
  EXPECT_EQ(io.hashFile(dir.path() / "dst", ArchiveIOError::Side::destination, 4 * MiB, nullptr), r.sha256);
  EXPECT_EQ(residentBytes(dir.path() / "dst"), 0);  // read straight from the disk
}

TEST(RealArchiveIO, FreeSpaceAndVolumeChecks) {
  TempDir dir;
  RealArchiveIO io;
  // None of these three nested folders exists, yet the free space must still be answered.
  auto free = io.freeSpace(dir.path() / "not" / "yet" / "there");
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0);
  EXPECT_TRUE(io.isVolumeConnected(dir.path()));
  EXPECT_FALSE(io.isVolumeConnected(dir.path() / "missing"));
  writeTestFile(dir.path() / "file", "x");
  // A path that exists but is a regular file does not count as a connected volume.
  EXPECT_FALSE(io.isVolumeConnected(dir.path() / "file"));
}

TEST(ArchiveControl, PauseHoldsWorkersAndCancelReleasesThem) {
  ArchiveControl control;
  EXPECT_NO_THROW(control.checkpoint());
  control.pause();
  std::atomic<bool> passed = false;
  std::thread worker([&] {
    control.checkpoint();
    passed = true;
  });
  // A worker that starts late cannot make the next check fail, as the flag is then still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(passed);
  control.resume();
  worker.join();
  EXPECT_TRUE(passed);

  control.pause();
  std::atomic<bool> interrupted = false;
  std::thread waiting([&] {
    // The exception must be caught inside the thread; one that leaves a thread function terminates
    // the program.
    try {
      control.checkpoint();
    } catch (const ArchiveInterrupted&) {
      interrupted = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // Taken before the cancel, so the 200 ms limit covers waking the waiting thread and joining it.
  auto cancelledAt = std::chrono::steady_clock::now();
  control.cancel();
  waiting.join();
  EXPECT_TRUE(interrupted);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::milliseconds(200));
  EXPECT_TRUE(control.cancelled());
  EXPECT_FALSE(control.aborted());
}

}  // namespace zelto
