#include "platform/fs/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/named_pipe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_run.h"

namespace zelto {
namespace {

std::string textOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One open holds the lock; another (of this process too) finds it held and
// reads what the holder wrote; once the holder lets go its file is gone and
// the next take makes it anew.
TEST(LockFile, OneOpenHoldsItUntilItLetsGo) {
  TempDir dir;
  const auto path = dir.path() / "app.lock";
  LockFile first = LockFile::take(path);
  ASSERT_EQ(first.state(), LockFile::State::taken);
  EXPECT_TRUE(first.made());
  ASSERT_TRUE(first.write("42\nholder\n"));
  LockFile second = LockFile::take(path);
  EXPECT_EQ(second.state(), LockFile::State::held);
  EXPECT_EQ(second.contents(), "42\nholder\n");
  EXPECT_TRUE(second.written().has_value());
  EXPECT_FALSE(second.write("mine")) << "a take that does not hold it wrote the file";
  EXPECT_EQ(textOf(path), "42\nholder\n");
  first.release();
  EXPECT_FALSE(std::filesystem::exists(path)) << "a holder that let go left its file";
  LockFile third = LockFile::take(path);
  EXPECT_EQ(third.state(), LockFile::State::taken);
  EXPECT_TRUE(third.made());
}

// A file that no open holds is taken whatever it holds, and its old
// contents are read; writing replaces them whole.
TEST(LockFile, AFileNobodyHoldsIsTakenWhateverItHolds) {
  TempDir dir;
  const auto path = dir.path() / "app.lock";
  std::ofstream(path, std::ios::binary) << std::string(5000, '\xff');
  LockFile lock = LockFile::take(path);
  ASSERT_EQ(lock.state(), LockFile::State::taken);
  EXPECT_FALSE(lock.made());
  EXPECT_EQ(lock.contents(), std::string(4096, '\xff')) << "the read is bounded";
  ASSERT_TRUE(lock.write("7\n"));
  EXPECT_EQ(textOf(path), "7\n");
  // Left as it is: another holder's file after all.
  lock.leave();
  EXPECT_EQ(textOf(path), "7\n");
}

// What is not a file at the lock's place is said, and taking it never
// waits (a pipe opened for writing would wait for a reader).
TEST(LockFile, WhatIsNotAFileIsSaid) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "folder.lock");
  NamedPipe pipe(dir.path() / "pipe.lock");
  std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "link.lock");
  for (const char* name : {"folder.lock", "pipe.lock", "link.lock"}) {
    SCOPED_TRACE(name);
    LockFile lock = LockFile::take(dir.path() / name);
    EXPECT_EQ(lock.state(), LockFile::State::notAFile);
    EXPECT_FALSE(lock.removeFound());
    lock.release();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / name))) << "it was removed";
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere")) << "the link was followed";
}

// The file of a holder that can do nothing more is removed from its place,
// and the next take holds a new one; a file replaced since it was found is
// left alone.
TEST(LockFile, AFoundFileIsRemovedOnlyWhileItIsAtItsPlace) {
  TempDir dir;
  const auto path = dir.path() / "app.lock";
  LockFile ended = LockFile::take(path);
  ASSERT_EQ(ended.state(), LockFile::State::taken);
  LockFile found = LockFile::take(path);
  ASSERT_EQ(found.state(), LockFile::State::held);
  EXPECT_TRUE(found.removeFound());
  LockFile next = LockFile::take(path);
  EXPECT_EQ(next.state(), LockFile::State::taken) << "the new file is held by the open of the ended holder";
  EXPECT_TRUE(next.made());
  ended.release();
  EXPECT_TRUE(std::filesystem::exists(path)) << "the ended holder's let-go removed the new holder's file";
  LockFile late = LockFile::take(path);
  ASSERT_EQ(late.state(), LockFile::State::held);
  next.release();
  std::ofstream(path) << "another";
  EXPECT_FALSE(late.removeFound()) << "a file made since it was found was removed";
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Takes and let-goes at the same moment on many threads: never two holders
// at once, though each holder removes its file as it lets go.
TEST(LockFile, TakesAtTheSameMomentHaveOneHolder) {
  TempDir dir;
  const auto path = dir.path() / "app.lock";
  std::atomic<int> holders{0}, most{0}, taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        LockFile lock = LockFile::take(path);
        if (lock.state() != LockFile::State::taken) continue;
        const int now = ++holders;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ++taken;
        --holders;
        lock.release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_GT(taken.load(), 0);
}

ino_t inodeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void makeReadOnlyFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

// A file that cannot be written holds no lock: it is replaced by a new one
// that does, its old contents still read; a holder of the old file (it
// opened it before it was made read-only) is honoured, and a folder that
// may not be written keeps the file as it is.
TEST(LockFile, AFileThatCannotBeWrittenIsReplacedUnlessItIsHeld) {
  testing_support::runUnprivileged([] {
    TempDir dir;
    const auto path = dir.path() / "app.lock";
    makeReadOnlyFile(path, "42\nolder\n");
    LockFile lock = LockFile::take(path);
    ASSERT_EQ(lock.state(), LockFile::State::readOnly);
    EXPECT_EQ(lock.contents(), "42\nolder\n");
    ASSERT_EQ(lock.replace(), LockFile::State::taken);
    EXPECT_EQ(lock.contents(), "42\nolder\n");
    EXPECT_TRUE(lock.write("7\n"));
    EXPECT_EQ(textOf(path), "7\n");
    EXPECT_EQ(LockFile::take(path).state(), LockFile::State::held) << "the new file holds nothing";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file stayed";
    lock.release();
    EXPECT_FALSE(std::filesystem::exists(path));

    LockFile holder = LockFile::take(path);
    ASSERT_EQ(holder.state(), LockFile::State::taken);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    const ino_t held = inodeOf(path);
    LockFile second = LockFile::take(path);
    EXPECT_EQ(second.state(), LockFile::State::held);
    EXPECT_EQ(second.replace(), LockFile::State::held);
    EXPECT_EQ(inodeOf(path), held) << "the holder's file was replaced";
    holder.release();

    const auto shut = dir.path() / "shut";
    std::filesystem::create_directories(shut);
    makeReadOnlyFile(shut / "app.lock", "1\n");
    std::filesystem::permissions(shut, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    LockFile kept = LockFile::take(shut / "app.lock");
    ASSERT_EQ(kept.state(), LockFile::State::readOnly);
    EXPECT_EQ(kept.replace(), LockFile::State::readOnly);
    EXPECT_EQ(kept.error(), EACCES);
    EXPECT_EQ(textOf(shut / "app.lock"), "1\n");
    std::filesystem::permissions(shut, std::filesystem::perms::owner_all);
  });
}

// Takes at the same moment of a file that cannot be written: each round
// exactly one of them replaces it and holds the lock.
TEST(LockFile, TakesOfAFileThatCannotBeWrittenHaveOneHolder) {
  testing_support::runUnprivileged([] {
    TempDir dir;
    const auto path = dir.path() / "app.lock";
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(round);
      makeReadOnlyFile(path, "");
      std::atomic<int> taken{0};
      std::vector<LockFile> kept;
      std::mutex keeping;
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
          LockFile lock = LockFile::take(path);
          if (lock.state() == LockFile::State::readOnly) lock.replace();
          if (lock.state() != LockFile::State::taken) return;
          ++taken;
          const std::lock_guard guard(keeping);
          kept.push_back(std::move(lock));  // held until every take of the round is done
        });
      }
      for (auto& t : threads) t.join();
      EXPECT_EQ(taken.load(), 1);
      kept.clear();
    }
  });
}

}  // namespace
}  // namespace zelto
