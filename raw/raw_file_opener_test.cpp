// What the RAW file opener makes of shares that are slow, or hang on some
// of their files: a verdict that a file or a volume does not answer comes
// only on evidence that outlasts a caller's patience, never from a caller
// that chose a deadline shorter than the share's slowest open, nor from
// files waiting their turn behind files that hang.
#include "raw/raw_file_opener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using Clock = RawFileOpener::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string name(int i) { return "IMG_" + std::to_string(i) + ".CR2"; }

void writeFiles(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) std::ofstream(folder / name(i)) << "x";
}

// A share whose every open takes 2.3 to 2.7 s, looked at by one caller at a
// time with the 2 s the library's looks give a file: each look is tried (no
// file is refused untried), the share is never taken for one that does not
// answer, and the look that follows a given-up one has the answer of the
// open that went on.
TEST(RawFileOpener, ASlowShareLookedAtOneFileAtATimeAnswersEveryNextLook) {
  TempDir dir;
  constexpr int kFiles = 4;
  writeFiles(dir.path() / "real", kFiles);
  const auto volume = FuseMount::slow(dir.path() / "real", dir.path() / "mount", milliseconds(2300), milliseconds(2700));
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  auto& opener = RawFileOpener::shared();
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(name(i));
    const auto file = dir.path() / "mount" / name(i);
    const auto asked = Clock::now();
    EXPECT_FALSE(opener.status(file, asked + seconds(2))) << "an open of 2.3 s answered within 2 s";
    EXPECT_GE(Clock::now() - asked, milliseconds(1900)) << "refused untried";
    EXPECT_FALSE(opener.volumeKnownNotToAnswer(file)) << "a lone caller's deadline condemned the share";
    EXPECT_FALSE(opener.knownNotToAnswer(file));
    const auto again = opener.status(file, Clock::now() + seconds(2));
    ASSERT_TRUE(again) << "the look after the given-up one had no answer";
    EXPECT_EQ(again->error, 0);
  }
}

// A healthy share whose every open takes 1.2 to 1.5 s, looked at by more
// callers side by side than the opener lets go ahead at once on a share not
// yet seen answering, each look with the 2 s the previews and the info
// panel give it: the looks that wait their turn behind the first ones are
// given their patience from their turn, and none is told no answer.
TEST(RawFileOpener, LooksWaitingTheirTurnOnASlowShareAreNotCutShort) {
  for (const int callers : {12, 16}) {
    SCOPED_TRACE(std::to_string(callers) + " callers");
    TempDir dir;
    constexpr int kFiles = 48;
    writeFiles(dir.path() / "real", kFiles);
    const auto volume =
        FuseMount::slow(dir.path() / "real", dir.path() / "mount", milliseconds(1200), milliseconds(1500));
    if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
    std::atomic<int> next{0}, unanswered{0}, failed{0};
    std::vector<std::thread> lookers;
    for (int c = 0; c < callers; ++c) {
      lookers.emplace_back([&] {
        for (int i; (i = next++) < kFiles;) {
          const auto seen = RawFileOpener::shared().status(dir.path() / "mount" / name(i), Clock::now() + seconds(2));
          unanswered += !seen;
          failed += seen && seen->error != 0;
        }
      });
    }
    for (std::thread& t : lookers) t.join();
    EXPECT_EQ(unanswered, 0) << "looks of " << kFiles << " told no answer";
    EXPECT_EQ(failed, 0);
    EXPECT_FALSE(RawFileOpener::shared().knownNotToAnswer(dir.path() / "mount" / name(0)));
  }
}

// An open that answers after its caller gave up is told of as it answers
// (a grid cell shows the photo then, not at its next look), and the file's
// next status is that answer, at once.
TEST(RawFileOpener, AnOpenThatAnswersAfterItsCallerGaveUpIsToldOfAsItAnswers) {
  TempDir dir;
  writeFiles(dir.path() / "real", 1);
  const auto volume = FuseMount::slow(dir.path() / "real", dir.path() / "mount", milliseconds(1500), milliseconds(1500));
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  const auto file = dir.path() / "mount" / name(0);
  std::mutex m;
  std::vector<std::filesystem::path> told;
  const auto listening = RawFileOpener::shared().whenLateAnswer([&](const std::filesystem::path& f) {
    std::lock_guard lock(m);
    told.push_back(f);
  });
  const auto asked = Clock::now();
  EXPECT_FALSE(RawFileOpener::shared().status(file, asked + milliseconds(1100)));
  EXPECT_TRUE(testing_support::pollUntil([&] {
    std::lock_guard lock(m);
    return !told.empty();
  })) << "the late answer was never told";
  {
    std::lock_guard lock(m);
    EXPECT_EQ(told, std::vector<std::filesystem::path>{file});
  }
  EXPECT_GE(Clock::now() - asked, milliseconds(1400)) << "told before the open answered";
  const auto seen = RawFileOpener::shared().status(file, Clock::now() + milliseconds(300));
  ASSERT_TRUE(seen) << "the next status did not have the late answer";
  EXPECT_EQ(seen->error, 0);
  EXPECT_EQ(seen->status.st_size, 1);
}

// 8 of a share's 24 files never answer, the 16 others at once. Whether the
// share was seen answering before or not, and whether the hung files are
// asked for first or again later, four callers at once get every healthy
// file's answer, and only the hung files are said not to answer: their
// opens, given up on, hold no place the healthy files need, and the share
// is not taken for one that does not answer.
TEST(RawFileOpener, SeveralFilesThatHangLeaveTheOthersOfTheirShareAnswering) {
  TempDir dir;
  constexpr int kFiles = 24;
  writeFiles(dir.path() / "real", kFiles);
  std::vector<std::string> hung;
  for (int i = 0; i < kFiles; i += 3) hung.push_back(name(i));
  const auto volume =
      FuseMount::slow(dir.path() / "real", dir.path() / "mount", milliseconds(0), milliseconds(0), hung);
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  auto& opener = RawFileOpener::shared();
  const auto file = [&](int i) { return dir.path() / "mount" / name(i); };
  const auto isHung = [](int i) { return i % 3 == 0; };
  // Asks every file of `which` with four callers side by side; returns the
  // files that answered.
  const auto askAll = [&](const std::vector<int>& which) {
    std::mutex m;
    std::set<int> answered;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
      callers.emplace_back([&] {
        for (std::size_t k; (k = next++) < which.size();) {
          const auto seen = opener.status(file(which[k]), Clock::now() + seconds(2));
          std::lock_guard lock(m);
          if (seen && seen->error == 0) answered.insert(which[k]);
        }
      });
    }
    for (std::thread& t : callers) t.join();
    return answered;
  };
  std::vector<int> hungFiles, healthy;
  for (int i = 0; i < kFiles; ++i) (isHung(i) ? hungFiles : healthy).push_back(i);
  const std::set<int> allHealthy(healthy.begin(), healthy.end());
  // The hung files first, on a share never seen answering.
  EXPECT_TRUE(askAll(hungFiles).empty()) << "a hung file answered";
  EXPECT_EQ(askAll(healthy), allHealthy) << "healthy files behind the hung ones";
  // Again, the share now seen answering, the hung files still hanging.
  EXPECT_TRUE(askAll(hungFiles).empty()) << "a hung file answered";
  EXPECT_EQ(askAll(healthy), allHealthy) << "healthy files behind the hung ones asked again";
  for (int i : hungFiles) EXPECT_FALSE(opener.volumeKnownNotToAnswer(file(i))) << name(i);
  // Asked side by side, hung and healthy answer as they are.
  std::vector<int> every(kFiles);
  for (int i = 0; i < kFiles; ++i) every[i] = i;
  EXPECT_EQ(askAll(every), allHealthy);
  // A hung file is at last judged alone: its look fails at once then.
  EXPECT_TRUE(testing_support::pollUntil([&] { return opener.knownNotToAnswer(file(0)); }));
  EXPECT_FALSE(opener.volumeKnownNotToAnswer(file(0)));
  EXPECT_FALSE(opener.volumeKnownNotToAnswer(file(1)));
  const auto asked = Clock::now();
  EXPECT_FALSE(opener.status(file(0), asked + seconds(20)));
  EXPECT_LT(Clock::now() - asked, seconds(1)) << "a file judged not to answer was waited for";
  EXPECT_LE(volume->mostOpensAtOnce(), 16) << "the share had more opens under way than its bound of threads";
}

// A busy machine, made steady: 8 files of a share hang, and their looks,
// asked first, hold every place the share has before it is seen answering,
// so that the looks at the healthy files asked right after them wait their
// turn; the healthy files answer in 1.5 s, as they do when the program's
// threads get little time. The hung files are given up on before any
// healthy open has had its turn or its caller's patience: that is no
// verdict on the share, and every healthy file answers.
TEST(RawFileOpener, FilesThatHangGivenUpOnBeforeTheOthersHadTheirTurnLeaveTheShareAnswering) {
  TempDir dir;
  constexpr int kHung = 8, kFiles = 16;
  writeFiles(dir.path() / "real", kFiles);
  std::vector<std::string> hung;
  for (int i = 0; i < kHung; ++i) hung.push_back(name(i));
  const auto volume =
      FuseMount::slow(dir.path() / "real", dir.path() / "mount", milliseconds(1500), milliseconds(1500), hung);
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  auto& opener = RawFileOpener::shared();
  const auto file = [&](int i) { return dir.path() / "mount" / name(i); };
  std::atomic<int> hungAnswered{0}, healthyAnswered{0};
  std::vector<std::thread> lookers;
  for (int i = 0; i < kHung; ++i)
    lookers.emplace_back([&, i] { hungAnswered += opener.status(file(i), Clock::now() + seconds(3)).has_value(); });
  // Every hung file's open under way before the healthy files are asked.
  ASSERT_TRUE(testing_support::pollUntil([&] { return volume->mostOpensAtOnce() >= kHung; }));
  for (int i = kHung; i < kFiles; ++i) {
    lookers.emplace_back([&, i] {
      const auto seen = opener.status(file(i), Clock::now() + seconds(2));
      healthyAnswered += seen && seen->error == 0;
    });
  }
  for (std::thread& t : lookers) t.join();
  EXPECT_EQ(hungAnswered, 0);
  EXPECT_EQ(healthyAnswered, kFiles - kHung) << "healthy files that answered";
  EXPECT_FALSE(opener.volumeKnownNotToAnswer(file(kHung)));
  EXPECT_TRUE(opener.status(file(kFiles - 1), Clock::now() + seconds(2))) << "a healthy file looked at again";
}

// The first file of a share looked at is one that hangs; four callers ask
// for the 23 others, which answer at once, right after its look gave up:
// every one of them is tried and answers.
TEST(RawFileOpener, AShareWhoseFirstFileHangsAnswersItsOtherFiles) {
  TempDir dir;
  constexpr int kFiles = 24;
  writeFiles(dir.path() / "real", kFiles);
  const auto volume =
      FuseMount::slow(dir.path() / "real", dir.path() / "mount", milliseconds(0), milliseconds(0), name(0));
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  auto& opener = RawFileOpener::shared();
  EXPECT_FALSE(opener.status(dir.path() / "mount" / name(0), Clock::now() + seconds(2)));
  std::atomic<int> answered{0}, next{1};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int i; (i = next++) < kFiles;) {
        const auto seen = opener.status(dir.path() / "mount" / name(i), Clock::now() + seconds(2));
        answered += seen && seen->error == 0;
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(answered, kFiles - 1) << "files beside the hung first one that answered";
}

// Many short looks at a file that hangs (the cells and prefetches of a grid
// asking again and again, each with a tenth of a second's patience) share
// one open of it: they never hold more of the share's threads, and the file
// beside it answers at once.
TEST(RawFileOpener, ShortLooksAtAFileThatHangsShareOneOpenOfIt) {
  TempDir dir;
  writeFiles(dir.path() / "real", 2);
  const auto volume =
      FuseMount::slow(dir.path() / "real", dir.path() / "mount", milliseconds(0), milliseconds(0), name(0));
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  auto& opener = RawFileOpener::shared();
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int look = 0; look < 6; ++look)
        answered += opener.status(dir.path() / "mount" / name(0), Clock::now() + milliseconds(100)).has_value();
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(answered, 0) << "a look at the hung file answered";
  EXPECT_EQ(volume->mostOpensAtOnce(), 1) << "opens of the hung file under way at once";
  const auto seen = opener.status(dir.path() / "mount" / name(1), Clock::now() + seconds(5));
  ASSERT_TRUE(seen) << "the file beside the hung one did not answer";
  EXPECT_EQ(seen->error, 0);
  EXPECT_FALSE(opener.knownNotToAnswer(dir.path() / "mount" / name(1)));
}

// A caller that tells its user what became of a file waits past a look's
// deadline for a verdict: a slow file's answer, the word that a file alone
// does not answer, or that its share does not.
TEST(RawFileOpener, AStatusOrVerdictEndsWithTheAnswerOrTheVerdict) {
  TempDir dir;
  writeFiles(dir.path() / "real", 3);
  const auto slow = FuseMount::slow(dir.path() / "real", dir.path() / "slow", milliseconds(2800), milliseconds(2800),
                                    name(2));
  if (!slow) GTEST_SKIP() << "/dev/fuse is not usable here";
  auto& opener = RawFileOpener::shared();
  const auto seen = opener.statusOrVerdict(dir.path() / "slow" / name(0));
  ASSERT_TRUE(seen) << "a file whose open takes 2.8 s";
  EXPECT_EQ(seen->error, 0);
  // The hung file, while the share's other files answer.
  std::atomic<bool> judging{true};
  std::thread neighbour([&] {
    while (judging) (void)opener.status(dir.path() / "slow" / name(1), Clock::now() + testing_support::kWaitLimit);
  });
  const auto asked = Clock::now();
  EXPECT_FALSE(opener.statusOrVerdict(dir.path() / "slow" / name(2)));
  judging = false;
  neighbour.join();
  EXPECT_LT(Clock::now() - asked, seconds(30)) << "the verdict was long in coming";
  EXPECT_TRUE(opener.knownNotToAnswer(dir.path() / "slow" / name(2)));
  EXPECT_FALSE(opener.volumeKnownNotToAnswer(dir.path() / "slow" / name(2)));
  // A share whose server stopped, looked at by this caller alone.
  std::filesystem::create_directories(dir.path() / "stopped-real");
  std::ofstream(dir.path() / "stopped-real" / name(0)) << "x";
  const auto stopped = FuseMount::bindfs(dir.path() / "stopped-real", dir.path() / "stopped",
                                         "entry_timeout=0,attr_timeout=0");
  if (!stopped) GTEST_SKIP() << "bindfs is not usable here";
  stopped->stopServer();
  EXPECT_FALSE(opener.statusOrVerdict(dir.path() / "stopped" / name(0)));
  EXPECT_TRUE(opener.volumeKnownNotToAnswer(dir.path() / "stopped" / name(0)));
}

}  // namespace
}  // namespace zelto
