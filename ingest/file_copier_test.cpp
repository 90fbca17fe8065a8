/*
 * Runs FileCopier on real files in temporary folders and checks both the reported outcome and what
 * is left on disk. A typical test writes a source with pattern(), builds its request with
 * params(), and then copies directly or lets failureOf() reduce the thrown error to its kind. The
 * afterWrite hook and the progress callback are the two places where a test steps into a running
 * copy, to tamper with it, race it, pause it or take its source away. Tests that need root, a
 * mount or FUSE skip themselves where the machine refuses.
 */
#include "ingest/file_copier.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <thread>

#include "ingest/testing/ingest_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = IngestFailure::Kind;
using FileCopier::CollisionPolicyLite;

// cmp exits with 0 only when both files could be read and are equal, so a missing copy counts as
// different.
bool sameBytes(const fs::path& a, const fs::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

// Asks FileCopier itself what a temporary name looks like, so the check follows the copier's
// naming. The folder must exist, as the iterator throws otherwise.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (FileCopier::isPartialName(e.path().filename().string())) out.push_back(e.path().filename());
  }
  return out;
}

TimePoint mtimeOf(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  // Seconds and nanoseconds are joined before the cast, so each time is cut to TimePoint's
  // resolution in the same way and equal file times compare equal.
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                   std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Byte 1 is 131, byte 2 is 262 & 0xff = 6. The i / 7 term keeps the bytes from repeating every
// 256: byte 0 is 0 but byte 256 is 36. The whole sequence repeats after 1792 bytes, which does not
// divide 65536, so neighbouring 64 KiB chunks differ and a swapped or repeated one shows.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

// Size and time are read from the source here, so it must already exist. A test that wants a wrong
// size, time or path changes the field afterwards.
FileCopier::Params params(const fs::path& source, const fs::path& destination, bool verify = true) {
  FileCopier::Params p;
  p.source = source;
  p.destination = destination;
  p.expectedSize = static_cast<std::int64_t>(fs::file_size(source));
  p.plannedModified = mtimeOf(source);
  p.verify = verify;
  p.chunkSize = 64 * 1024;
  return p;
}

// For copies that must fail. A copy that succeeds is recorded as a test failure, and the kind
// returned after that only satisfies the signature.
Kind failureOf(const FileCopier::Params& p, IngestControl& control) {
  try {
    FileCopier::copy(p, control, {});
  } catch (const FileCopyError& e) {
    EXPECT_FALSE(e.isCancelled());
    return e.failure().kind;
  }
  ADD_FAILURE() << "copied";
  return Kind::sourceUnreadable;
}

TEST(FileCopierTest, CopiesVerifiedWithEachByteReportedOncePerPhase) {
  TempDir dir;
  // With 64 KiB chunks these sizes give no data, a single byte, exactly one chunk, and three full
  // chunks plus 3393 bytes.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200'001}}) {
    for (bool verify : {true, false}) {
      fs::path source = dir.path() / "card" / ("IMG_" + std::to_string(size) + ".CR2");
      writeTestFile(source, pattern(size));
      // Each size and mode gets its own folder, so no earlier copy is found at the destination.
      // The folder does not exist yet, which leaves its creation to the copier.
      fs::path dest = dir.path() / "out" / (verify ? "v" : "n") / std::to_string(size) / "IMG.CR2";
      IngestControl control;
      std::int64_t written = 0, readBack = 0;
      // The result is true when the file was already at the destination and false when it was
      // copied. The callback's flag separates bytes read back from bytes written.
      bool present = FileCopier::copy(params(source, dest, verify), control, [&](std::int64_t n, bool verifying) {
        (verifying ? readBack : written) += n;
      });
      EXPECT_FALSE(present);
      EXPECT_TRUE(sameBytes(source, dest)) << size;
      EXPECT_EQ(written, static_cast<std::int64_t>(size));
      EXPECT_EQ(readBack, verify ? static_cast<std::int64_t>(size) : 0);
      EXPECT_EQ(mtimeOf(dest), mtimeOf(source)) << "the copy keeps the source's time";
    }
  }
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(FileCopierTest, AFileAlreadyAtTheDestinationIsRecognisedWithinTwoSeconds) {
  TempDir dir;
  fs::path source = dir.path() / "IMG_1.CR2";
  writeTestFile(source, pattern(5000));
  fs::path dest = dir.path() / "out/IMG_1.CR2";
  writeTestFile(dest, pattern(5000));
  struct Case {
    double offset;
    bool same;
  } cases[] = {{0.0, true}, {2.0, true}, {-2.0, true}, {2.1, false}, {-2.1, false}};
  for (const auto& c : cases) {
    auto p = params(source, dest);
    // The planned time is set relative to the destination's own time, so the moment the files were
    // written does not matter. Exactly 2.0 seconds still matches in both directions, while 2.1
    // does not.
    p.plannedModified = mtimeOf(dest) + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(c.offset));
    IngestControl control;
    if (c.same) {
      int calls = 0;
      EXPECT_TRUE(FileCopier::copy(p, control, [&](std::int64_t, bool) { ++calls; })) << c.offset;
      EXPECT_EQ(calls, 0);
    } else {
      EXPECT_EQ(failureOf(p, control), Kind::destinationExists) << c.offset;
    }
  }
  // An equal-sized file with other bytes is different, whatever its time.
  writeTestFile(dest, std::string(5000, 'z'));
  auto p = params(source, dest);
  // Size and time both agree now, so only a comparison of the contents can tell the files apart.
  p.plannedModified = mtimeOf(dest);
  IngestControl control;
  EXPECT_EQ(failureOf(p, control), Kind::destinationExists);
  EXPECT_EQ(readTestFile(dest), std::string(5000, 'z'));
  p.policy = CollisionPolicyLite::overwrite;
  EXPECT_FALSE(FileCopier::copy(p, control, {}));
  EXPECT_TRUE(sameBytes(source, dest));
}

// Provokes five failures from one source. Each uses its own destination name, so no outcome
// influences the next, and the search for leftovers at the end covers them all.
TEST(FileCopierTest, FailuresNameTheCauseAndLeaveNothingBehind) {
  TempDir dir;
  fs::path source = dir.path() / "IMG_1.CR2";
  writeTestFile(source, pattern(10000));
  IngestControl control;

  auto changed = params(source, dir.path() / "out/a.CR2");
  changed.expectedSize = 9999;
  try {
    FileCopier::copy(changed, control, {});
    ADD_FAILURE();
  } catch (const FileCopyError& e) {
    EXPECT_EQ(e.failure(), (IngestFailure{Kind::sourceChanged, {}, 9999, 10000}));
    EXPECT_STREQ(e.what(), "The source file changed during import (expected 9999 bytes, found 10000).");
  }

  auto missing = params(source, dir.path() / "out/b.CR2");
  // Swapped in after params(), which needs an existing file to measure.
  missing.source = dir.path() / "gone.CR2";
  EXPECT_EQ(failureOf(missing, control), Kind::sourceDisappeared);

  // A file that appears at the destination during the copy is left alone.
  auto racing = params(source, dir.path() / "out/c.CR2");
  // The hook runs when the temporary file is complete but the final name is not yet taken, which
  // is the moment a rival file has to appear.
  racing.afterWrite = [&](const fs::path&) { writeTestFile(dir.path() / "out/c.CR2", "someone else's"); };
  EXPECT_EQ(failureOf(racing, control), Kind::destinationExists);
  EXPECT_EQ(readTestFile(dir.path() / "out/c.CR2"), "someone else's");

  // A read-back that finds other bytes refuses the copy.
  auto tampered = params(source, dir.path() / "out/d.CR2");
  // 9000 + 1000 bytes equal the source's 10000, so a check of the size alone would pass and only
  // the contents give the change away.
  tampered.afterWrite = [](const fs::path& partial) { writeTestFile(partial, pattern(9000) + std::string(1000, 'x')); };
  EXPECT_EQ(failureOf(tampered, control), Kind::verificationFailed);
  EXPECT_FALSE(fs::exists(dir.path() / "out/d.CR2"));

  // A regular file where the parent folder should be blocks the copy even for root, whom
  // permission bits would not stop.
  writeTestFile(dir.path() / "file", "not a folder");
  EXPECT_EQ(failureOf(params(source, dir.path() / "file/e.CR2"), control), Kind::destinationNotWritable);
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

// The errors a card pulled out or a share gone away gives name the removed
// card, whatever the driver said; a plain read error on a file that is
// still there keeps the system's text.
TEST(FileCopierTest, ErrorsOfARemovedDeviceNameTheRemovedCard) {
  TempDir dir;
  const fs::path here = dir.path() / "IMG_1.CR2";
  writeTestFile(here, pattern(1000));
  const std::string removed = "The source file is no longer available (was the card or drive removed?).";
  // The file is still present during this loop, so the error number alone has to decide.
  for (int e : {ECONNABORTED, ENODEV, ENXIO, ENOTCONN, ENOMEDIUM, ESTALE}) {
    EXPECT_EQ(FileCopier::sourceFailure(e, here).description(), removed) << std::strerror(e);
  }
  // EIO is ambiguous: it also comes from a damaged but present card, so the answer depends on
  // whether the path still exists.
  EXPECT_EQ(FileCopier::sourceFailure(EIO, here).description(), "The source file could not be read: Input/output error");
  EXPECT_EQ(FileCopier::sourceFailure(EACCES, here).kind, Kind::sourceUnreadable);

  // EIO once the card's file system is unmounted: its folder stays, empty.
  const fs::path card = dir.path() / "card";
  fs::create_directories(card);
  if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=1m tmpfs '" + card.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  writeTestFile(card / "IMG_2.CR2", pattern(1000));
  // The same error and path are asked about before and after the unmount, so the file's presence
  // is all that changes the answer.
  ASSERT_EQ(FileCopier::sourceFailure(EIO, card / "IMG_2.CR2").kind, Kind::sourceUnreadable);
  ASSERT_EQ(std::system(("umount '" + card.string() + "'").c_str()), 0);
  EXPECT_EQ(FileCopier::sourceFailure(EIO, card / "IMG_2.CR2").description(), removed);
}

TEST(FileCopierTest, PausedCopyWaitsAndCancelEndsItWithoutResuming) {
  TempDir dir;
  fs::path source = dir.path() / "IMG_1.CR2";
  // 300,000 bytes make five chunks, so a pause at the second leaves three still to be written.
  writeTestFile(source, pattern(300'000));
  IngestControl control;
  std::atomic<int> chunks{0};
  auto p = params(source, dir.path() / "out/IMG_1.CR2");
  std::atomic<bool> cancelled{false};
  std::thread copier([&] {
    try {
      FileCopier::copy(p, control, [&](std::int64_t, bool) {
        // Called on the copying thread from inside its own callback, so the pause is in force
        // before the copier can go on to the third chunk.
        if (++chunks == 2) control.pause();
      });
    } catch (const FileCopyError& e) {
      // The result leaves the thread through an atomic, because an exception escaping a thread
      // function would end the process.
      cancelled = e.isCancelled();
    }
  });
  // Paused at the second chunk; no further chunk comes while it is held.
  EXPECT_TRUE(testing_support::pollUntil([&] { return chunks.load() >= 2; }));
  // Gives a copy that ignored the pause time to report further chunks before the count is checked.
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  EXPECT_EQ(chunks.load(), 2) << "held at the chunk boundary";
  // Cancelled while still paused and never resumed: if cancel did not wake the copier, the join
  // below would hang.
  control.cancel();
  copier.join();
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(control.wasPausedAtSomePoint());
  EXPECT_FALSE(fs::exists(dir.path() / "out/IMG_1.CR2"));
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

// Two copies to one destination at once never share a temporary file: one
// lands intact, the other fails, and no foreign bytes get the final name.
TEST(FileCopierTest, TwoCopiesToOneDestinationNeverMixTheirBytes) {
  TempDir dir;
  for (int round = 0; round < 10; ++round) {
    fs::path a = dir.path() / "a.CR2", b = dir.path() / "b.CR2";
    writeTestFile(a, pattern(400'000));
    // Both sources have the same length, so a mixture could not be noticed by size.
    writeTestFile(b, std::string(400'000, 'b'));
    // A fresh folder for each round, as the last round's winner would otherwise already hold the
    // name.
    fs::path dest = dir.path() / ("out" + std::to_string(round)) / "IMG.CR2";
    std::atomic<int> copied{0}, failed{0};
    auto run = [&](const fs::path& source) {
      IngestControl control;
      try {
        FileCopier::copy(params(source, dest), control, {});
        ++copied;
      } catch (const FileCopyError& e) {
        // Whichever copy loses, it must find the name taken rather than fail in some other way.
        EXPECT_EQ(e.failure().kind, Kind::destinationExists);
        ++failed;
      }
    };
    std::thread t1(run, a), t2(run, b);
    t1.join();
    t2.join();
    EXPECT_EQ(copied.load(), 1);
    EXPECT_EQ(failed.load(), 1);
    EXPECT_TRUE(sameBytes(a, dest) || sameBytes(b, dest));
  }
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

// A full disk (a 256 KiB tmpfs in a private mount namespace, as root).
TEST(FileCopierTest, AFullDestinationIsToldAndLeavesNoTemporaryFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  fs::path source = dir.path() / "IMG_1.CR2";
  writeTestFile(source, pattern(1'000'000));
  fs::path small = dir.path() / "small";
  fs::create_directories(small);
  // The mount is made in a child process, so the parent never sees the tiny file system and it
  // goes away with the child.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Unsharing alone is not enough: where the root mount is shared, a new mount would still
    // spread to the parent's namespace, so propagation is made private before the tmpfs is
    // mounted. Exit code 77 tells the parent to skip.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("full", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
      _exit(77);
    }
    IngestControl control;
    // Exit codes: 0 for a full destination, 1 if the copy succeeded, 2 for another failure, 3 if
    // anything was left in the folder, which overrides the others.
    int code = 1;
    try {
      FileCopier::copy(params(source, small / "IMG_1.CR2"), control, {});
    } catch (const FileCopyError& e) {
      code = e.failure().kind == Kind::destinationFull ? 0 : 2;
    }
    if (!fs::is_empty(small)) code = 3;
    // _exit skips destructors, so the child does not delete the temporary folder the parent still
    // uses.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The read-back reads the device: when it starts, no page of the synced
// copy is in this machine's page cache any more (mincore on a mapping of it).
TEST(FileCopierTest, TheReadBackStartsWithNoPageOfTheCopyInMemory) {
  TempDir dir;
  struct statfs fsInfo {};
  if (::statfs(dir.path().c_str(), &fsInfo) == 0 && fsInfo.f_type == TMPFS_MAGIC) GTEST_SKIP() << "tmpfs keeps every page in memory";
  writeTestFile(dir.path() / "src/IMG_1.CR2", pattern(8 << 20));
  auto p = params(dir.path() / "src/IMG_1.CR2", dir.path() / "out/IMG_1.CR2");
  // Starts at -1 so that a hook that never ran cannot pass for zero resident pages.
  std::int64_t resident = -1;
  p.afterWrite = [&](const fs::path& partial) { resident = zelto::testing::residentPages(partial); };
  IngestControl control;
  EXPECT_FALSE(FileCopier::copy(p, control, {}));
  EXPECT_EQ(resident, 0);
  EXPECT_TRUE(sameBytes(p.source, p.destination));
}

TEST(FileCopierTest, SweepRemovesOnlyAbandonedPartialsOfOurOwn) {
  TempDir dir;
  // A name to sweep has a leading dot, the file name, 16 hex digits and the suffix. The decoys
  // below lack the dot or the digits, and one has the right form but is a symbolic link.
  const fs::path left = dir.path() / "a/b/.IMG_1.CR2.1f2e3d4c5b6a7980.ingest-partial";
  const fs::path inUse = dir.path() / "a/.IMG_4.CR2.0123456789abcdef.ingest-partial";
  writeTestFile(left, "left by a killed run");
  writeTestFile(inUse, "a copy still running");
  writeTestFile(dir.path() / "a/IMG_2.CR2.ingest-partial", "not hidden: kept");
  writeTestFile(dir.path() / "a/.notes.ingest-partial", "no copy's name: kept");
  writeTestFile(dir.path() / "a/IMG_3.CR2", "kept");
  fs::create_symlink(dir.path() / "a/IMG_3.CR2", dir.path() / "a/.IMG_3.CR2.00000000000000aa.ingest-partial");
  // A running copy holds its temporary file locked.
  int held = ::open(inUse.c_str(), O_RDONLY | O_CLOEXEC);
  // flock belongs to the open file description, so another open of this file conflicts with it
  // even inside one process, and no second process is needed.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(FileCopier::sweepPartials(dir.path()), 1);
  EXPECT_FALSE(fs::exists(left));
  for (const char* kept : {".IMG_4.CR2.0123456789abcdef.ingest-partial", "IMG_2.CR2.ingest-partial", ".notes.ingest-partial",
                           "IMG_3.CR2", ".IMG_3.CR2.00000000000000aa.ingest-partial"}) {
    // symlink_status looks at the link itself, so a removed link would be noticed although its
    // target remains.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "a" / kept))) << kept;
  }
  ::close(held);
  // Closing the descriptor released the lock, so the file that was kept a moment ago now counts as
  // abandoned.
  EXPECT_EQ(FileCopier::sweepPartialsBeside({dir.path() / "a/IMG_4.CR2"}), 1);
  EXPECT_EQ(FileCopier::sweepPartials(dir.path() / "missing"), 0);
}

// A sweep that runs while copies write beside it never takes their files.
TEST(FileCopierTest, ASweepBesideRunningCopiesLeavesThemWhole) {
  TempDir dir;
  writeTestFile(dir.path() / "src/IMG_1.CR2", pattern(4 << 20));
  std::atomic<bool> done{false};
  std::thread sweeper([&] {
    while (!done) FileCopier::sweepPartialsBeside({dir.path() / "out/IMG_1.CR2"});
  });
  for (int i = 0; i < 20; ++i) {
    // A new name for each round, so every round really copies instead of finding the previous
    // result.
    auto p = params(dir.path() / "src/IMG_1.CR2", dir.path() / "out" / ("IMG_1-" + std::to_string(i) + ".CR2"));
    p.chunkSize = 256 * 1024;
    IngestControl control;
    EXPECT_NO_THROW(FileCopier::copy(p, control, {})) << i;
    EXPECT_TRUE(sameBytes(p.source, p.destination)) << i;
  }
  // Must be set before the join, as the sweeper loops until it sees the flag.
  done = true;
  sweeper.join();
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

// A card pulled mid-copy: the source is served by bindfs, whose server is
// killed with SIGKILL after the first chunk; reads then fail with ENOTCONN
// while the path may still resolve.
TEST(FileCopierTest, ACardPulledMidCopyIsSourceDisappearedAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path real = dir.path() / "real", card = dir.path() / "card";
  // 24 MiB are 384 chunks, so plenty is still unread when the server dies after the first.
  writeTestFile(real / "IMG_1.CR2", pattern(24 << 20));
  // Declared after dir and therefore destroyed before it, while the folder it is mounted on still
  // exists.
  const auto volume = FuseMount::bindfs(real, card);
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  auto p = params(card / "IMG_1.CR2", dir.path() / "out" / "IMG_1.CR2");
  IngestControl control;
  bool pulled = false;
  try {
    FileCopier::copy(p, control, [&](std::int64_t, bool) {
      // Chunks may still arrive after the kill, and the flag keeps the server from being ended
      // twice.
      if (pulled) return;
      pulled = true;
      volume->endServer();
    });
    ADD_FAILURE() << "copied from a pulled card";
  } catch (const FileCopyError& e) {
    EXPECT_FALSE(e.isCancelled());
    EXPECT_EQ(e.failure().kind, Kind::sourceDisappeared) << e.what();
  }
  // Only the output folder is searched, because walking into the dead mount could throw.
  EXPECT_TRUE(leftovers(dir.path() / "out").empty());
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "IMG_1.CR2"));
}

}  // namespace
}  // namespace zelto
