#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

enum class Store { inMemory, jsonFile };

class UserDefaultsTest : public testing::TestWithParam<Store> {
 protected:
  std::unique_ptr<UserDefaults> make() {
    if (GetParam() == Store::inMemory) return std::make_unique<InMemoryDefaults>();
    return std::make_unique<JsonFileDefaults>(dir.path() / "Zelto/defaults.json");
  }
  TempDir dir;
};

TEST_P(UserDefaultsTest, TypedReadsFallBackOnAbsentOrWrongType) {
  auto d = make();
  EXPECT_EQ(d->intOr("grid.columns", 6), 6);
  d->set("grid.columns", 8);
  d->set("appearance", "system");
  d->set("previewCacheGB", 0.5);
  d->set("showPerfHUD", true);
  EXPECT_EQ(d->intOr("grid.columns", 6), 8);
  EXPECT_EQ(d->stringOr("appearance", "dark"), "system");
  EXPECT_DOUBLE_EQ(d->doubleOr("previewCacheGB", 2), 0.5);
  EXPECT_TRUE(d->boolOr("showPerfHUD", false));
  // A value of another type reads as unset.
  EXPECT_EQ(d->intOr("appearance", 3), 3);
  EXPECT_EQ(d->stringOr("grid.columns", "x"), "x");
  d->remove("grid.columns");
  d->remove("never.set");
  EXPECT_EQ(d->value("grid.columns"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stores, UserDefaultsTest,
                         testing::Values(Store::inMemory, Store::jsonFile));

TEST(JsonFileDefaults, PersistsAcrossInstances) {
  TempDir dir;
  fs::path path = dir.path() / "Zelto/defaults.json";
  {
    JsonFileDefaults d(path);
    d.set("archive.settings.v1", Json{{"keep", 3}});
  }  // the end waits for the write
  JsonFileDefaults again(path);
  EXPECT_EQ(again.loadProblem(), "");
  EXPECT_EQ(again.value("archive.settings.v1"), (Json{{"keep", 3}}));
}

// The file is its user's alone from its first byte, and a reader (the
// program's next process, as this one ends) never finds it empty or half
// made: it appears, and is replaced, whole, by a rename only. (An empty
// file would be read as unreadable and kept aside, with the settings just
// written into it.)
TEST(JsonFileDefaults, TheFileIsReadableByItsUserOnlyAndAppearsOnlyWhole) {
  TempDir dir;
  fs::path path = dir.path() / "Zelto/defaults.json";
  fs::create_directories(path.parent_path());
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, path.parent_path().c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
  JsonFileDefaults d(path);
  d.set("tether.ptpip.clientGUID", "00112233445566778899aabbccddeeff");
  ASSERT_TRUE(d.waitUntilWritten(testing_support::kWaitLimit));
  alignas(inotify_event) char events[16384];
  const ssize_t got = ::read(watch, events, sizeof events);
  ::close(watch);
  ASSERT_GT(got, 0);
  int renamedIn = 0;
  for (const char* at = events; at < events + got;) {
    const auto* e = reinterpret_cast<const inotify_event*>(at);
    if (e->len > 0 && std::string_view(e->name) == "defaults.json") {
      EXPECT_EQ(e->mask & ~IN_ISDIR, static_cast<std::uint32_t>(IN_MOVED_TO)) << "the file was made or written in place";
      ++renamedIn;
    }
    at += sizeof(inotify_event) + e->len;
  }
  EXPECT_EQ(renamedIn, 1);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  d.set("grid.columns", 8);  // an older, wider file is narrowed
  ASSERT_TRUE(d.waitUntilWritten(testing_support::kWaitLimit));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(JsonFileDefaults, CorruptFileIsKeptAsideAndReadingStartsEmpty) {
  for (std::string_view bad : {"{\"grid.columns\": 8", "[1,2,3]", "\xff\xfe", ""}) {
    SCOPED_TRACE(bad);
    TempDir dir;
    fs::path path = dir.path() / "defaults.json";
    writeTestFile(path, bad);
    JsonFileDefaults d(path);
    EXPECT_EQ(d.value("grid.columns"), std::nullopt);
    EXPECT_NE(d.loadProblem().find("kept as"), std::string::npos) << d.loadProblem();
    EXPECT_FALSE(fs::exists(path));
    bool keptAside = false;
    for (auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) {
        keptAside = readTestFile(e.path()) == bad;
      }
    }
    EXPECT_TRUE(keptAside);
    d.set("grid.columns", 4);  // a fresh file is written beside the kept one
    ASSERT_TRUE(d.waitUntilWritten(testing_support::kWaitLimit));
    EXPECT_EQ(JsonFileDefaults(path).intOr("grid.columns", 0), 4);
  }
}

// A write that fails (the settings' folder is a file) is told once, and no
// change throws for it (a change is made from anywhere in the program); the
// changes keep their values and are written once the folder can be made,
// which is told too.
TEST(JsonFileDefaults, AFailedWriteIsToldOnceAndTriedAgain) {
  TempDir dir;
  const fs::path path = dir.path() / "Zelto" / "defaults.json";
  writeTestFile(dir.path() / "Zelto", "not a folder");
  JsonFileDefaults d(path);
  std::mutex m;
  std::vector<std::string> told;
  // A listener that takes a moment: a wait for the write ends once it has
  // been told.
  d.onWriteProblem([&](const std::string& why) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(m);
    told.push_back(why);
  });
  d.set("grid.columns", 5);
  EXPECT_FALSE(d.waitUntilWritten(testing_support::kWaitLimit));
  EXPECT_NO_THROW(d.set("grid.wholePhoto", true));
  EXPECT_FALSE(d.waitUntilWritten(testing_support::kWaitLimit));
  {
    std::lock_guard lock(m);
    ASSERT_EQ(told.size(), 1u) << "told once while the writes keep failing";
    EXPECT_NE(told[0].find("Not a directory"), std::string::npos) << told[0];
  }
  EXPECT_EQ(d.intOr("grid.columns", 0), 5);
  EXPECT_TRUE(d.boolOr("grid.wholePhoto", false));

  fs::remove(dir.path() / "Zelto");
  ASSERT_TRUE(d.waitUntilWritten(testing_support::kWaitLimit));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(told, (std::vector<std::string>{told[0], ""})) << "the write that went in again is told";
  }
  const JsonFileDefaults reread(path);
  EXPECT_EQ(reread.intOr("grid.columns", 0), 5);
  EXPECT_TRUE(reread.boolOr("grid.wholePhoto", false));
}

// Settings holding `content` in dotfiles/zelto.json of `dir`, linked at
// their place, Zelto/defaults.json, by a relative link; returns the link.
fs::path linkedSettings(const TempDir& dir, const std::string& content) {
  const fs::path path = dir.path() / "Zelto" / "defaults.json";
  fs::create_directories(path.parent_path());
  fs::create_directories(dir.path() / "dotfiles");
  writeTestFile(dir.path() / "dotfiles" / "zelto.json", content);
  fs::create_symlink("../dotfiles/zelto.json", path);
  return path;
}

// A settings file kept elsewhere (a dotfiles folder) and linked at its
// place: each write goes through the link to the file it leads to, and the
// link stays. A link that leads nowhere (to nothing, or round a loop) is
// told in words naming it, nothing is written or replaced, and the changes
// hold in memory.
TEST(JsonFileDefaults, ASymbolicLinkIsWrittenThroughAndOneLeadingNowhereIsSaid) {
  TempDir dir;
  const fs::path path = linkedSettings(dir, R"({"appearance": "system"})");
  const fs::path target = dir.path() / "dotfiles" / "zelto.json";
  {
    JsonFileDefaults d(path);
    EXPECT_EQ(d.stringOr("appearance", ""), "system");
    d.set("grid.columns", 7);
    ASSERT_TRUE(d.waitUntilWritten(testing_support::kWaitLimit));
    d.set("grid.columns", 8);
    ASSERT_TRUE(d.waitUntilWritten(testing_support::kWaitLimit));
  }
  EXPECT_TRUE(fs::is_symlink(path)) << "the link was replaced by a file";
  EXPECT_EQ(fs::read_symlink(path), "../dotfiles/zelto.json");
  const JsonFileDefaults linked(target);
  EXPECT_EQ(linked.intOr("grid.columns", 0), 8);
  EXPECT_EQ(linked.stringOr("appearance", ""), "system");

  struct Nowhere {
    std::string name;
    std::function<void()> make;
  };
  const fs::path other = dir.path() / "Zelto" / "other.json";
  const std::vector<Nowhere> nowhere = {
      {"a link to nothing", [&] { fs::create_symlink(dir.path() / "dotfiles" / "gone.json", path); }},
      {"a loop of links", [&] {
         fs::create_symlink(other, path);
         fs::create_symlink(path, other);
       }},
  };
  for (const Nowhere& n : nowhere) {
    SCOPED_TRACE(n.name);
    fs::remove(path);
    fs::remove(other);
    n.make();
    JsonFileDefaults d(path);
    std::mutex m;
    std::string told;
    d.onWriteProblem([&](const std::string& why) {
      std::lock_guard lock(m);
      told = why;
    });
    d.set("grid.columns", 5);
    EXPECT_FALSE(d.waitUntilWritten(testing_support::kWaitLimit));
    EXPECT_EQ(d.intOr("grid.columns", 0), 5);
    EXPECT_TRUE(fs::is_symlink(path)) << "the link was replaced by a file";
    std::lock_guard lock(m);
    EXPECT_NE(told.find("\"" + path.string() + "\" is a symbolic link"), std::string::npos) << told;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "dotfiles" / "gone.json"));
}

// A link whose file cannot be read as settings: that file's content is
// kept aside beside it, and the link stays, leading to the settings
// written from then on.
TEST(JsonFileDefaults, ALinkedFileThatIsNotSettingsIsKeptAsideAndTheLinkStays) {
  TempDir dir;
  const fs::path path = linkedSettings(dir, "appearance = dark");
  const fs::path target = dir.path() / "dotfiles" / "zelto.json";
  {
    JsonFileDefaults d(path);
    EXPECT_NE(d.loadProblem().find("kept as \"" + target.string() + ".corrupt-"), std::string::npos)
        << d.loadProblem();
    EXPECT_TRUE(fs::is_symlink(path)) << "the link was moved aside";
    d.set("grid.columns", 6);
    ASSERT_TRUE(d.waitUntilWritten(testing_support::kWaitLimit));
  }
  EXPECT_TRUE(fs::is_symlink(path)) << "the link was replaced by a file";
  EXPECT_EQ(JsonFileDefaults(target).intOr("grid.columns", 0), 6);
  int kept = 0;
  for (auto& e : fs::directory_iterator(dir.path() / "dotfiles")) {
    if (e.path().filename().string().rfind("zelto.json.corrupt-", 0) == 0) kept += readTestFile(e.path()) == "appearance = dark";
  }
  EXPECT_EQ(kept, 1);
}

// Two copies of the settings over one file (two processes of the program:
// one still ending while the relaunched one starts): a write of one keeps
// what the other wrote since the first read the file, and a removal removes
// only its own key.
TEST(JsonFileDefaults, AWriteKeepsWhatAnotherCopyWroteSinceItWasRead) {
  TempDir dir;
  fs::path path = dir.path() / "Zelto/defaults.json";
  JsonFileDefaults early(path);
  early.set("grid.columns", 6);
  early.set("settingsTab", "general");
  ASSERT_TRUE(early.waitUntilWritten(testing_support::kWaitLimit));
  JsonFileDefaults later(path);
  later.set("onboarding.completed.v1", true);
  ASSERT_TRUE(later.waitUntilWritten(testing_support::kWaitLimit));

  early.set("settingsTab", "import");
  ASSERT_TRUE(early.waitUntilWritten(testing_support::kWaitLimit));
  EXPECT_TRUE(JsonFileDefaults(path).boolOr("onboarding.completed.v1", false)) << "the other copy's key was written over";
  EXPECT_EQ(JsonFileDefaults(path).stringOr("settingsTab", ""), "import");
  EXPECT_TRUE(early.boolOr("onboarding.completed.v1", false)) << "the writing copy reads the file's keys";

  early.remove("grid.columns");
  ASSERT_TRUE(early.waitUntilWritten(testing_support::kWaitLimit));
  later.set("grid.wholePhoto", true);  // its copy still holds the removed key
  ASSERT_TRUE(later.waitUntilWritten(testing_support::kWaitLimit));
  const JsonFileDefaults reread(path);
  EXPECT_EQ(reread.value("grid.columns"), std::nullopt) << "a removed key came back";
  EXPECT_TRUE(reread.boolOr("onboarding.completed.v1", false));
  EXPECT_TRUE(reread.boolOr("grid.wholePhoto", false));
  EXPECT_EQ(reread.stringOr("settingsTab", ""), "import");
}

TEST(JsonFileDefaults, ConcurrentWritersEndWithEveryValue) {
  TempDir dir;
  fs::path path = dir.path() / "defaults.json";
  {
    JsonFileDefaults d(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&d, t] {
        for (int i = 0; i < 20; ++i) d.set("k" + std::to_string(t) + "." + std::to_string(i), i);
      });
    }
    for (auto& th : threads) th.join();
  }
  JsonFileDefaults again(path);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(again.intOr("k" + std::to_string(t) + ".19", -1), 19);
}

// The settings folder on a share (a network home) whose server stops while
// the program runs. Everything the test reads of the file it reads on the
// share's own folder, which always answers.
class SettingsOnAShare : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "home-real" / "Zelto");
    share = FuseMount::bindfs(dir.path() / "home-real", dir.path() / "home", "entry_timeout=0,attr_timeout=0");
    if (!share) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  }

  fs::path onShare() const { return dir.path() / "home" / "Zelto" / "defaults.json"; }
  std::int64_t storedColumns() const { return JsonFileDefaults(dir.path() / "home-real" / "Zelto" / "defaults.json").intOr("grid.columns", 0); }
  bool storedColumnsBecome(std::int64_t n) const {
    return testing_support::pollUntil([&] { return storedColumns() == n; });
  }

  // Runs `change` on this (the GUI) thread with the server stopped. Where
  // a change waits on the share, the server goes on after a while, so
  // that the test ends (and fails) instead of waiting for good.
  template <class Change>
  void whileStopped(Change change) {
    share->stopServer();
    std::atomic<bool> returned{false};
    std::thread rescue([&] {
      if (!testing_support::pollUntil([&] { return returned.load(); }, std::chrono::seconds(10))) share->continueServer();
    });
    change();
    returned = true;
    rescue.join();
  }

  TempDir dir;
  std::unique_ptr<FuseMount> share;
};

// A change returns at once and reads back at once; the file keeps what it
// held while the share is silent, and the changes made meanwhile are
// written once it answers.
TEST_F(SettingsOnAShare, AChangeWaitsForNoShareThatStopsAnswering) {
  JsonFileDefaults d(onShare());
  d.set("grid.columns", 6);
  ASSERT_TRUE(storedColumnsBecome(6));

  whileStopped([&] {
    for (int columns : {7, 8}) d.set("grid.columns", columns);
    d.set("grid.wholePhoto", true);
  });
  EXPECT_EQ(d.intOr("grid.columns", 0), 8);
  EXPECT_TRUE(d.boolOr("grid.wholePhoto", false));
  std::this_thread::sleep_for(testing_support::kQuietPeriod);
  EXPECT_EQ(storedColumns(), 6) << "the file was written while the share did not answer";

  share->continueServer();
  EXPECT_TRUE(storedColumnsBecome(8));
  EXPECT_TRUE(JsonFileDefaults(dir.path() / "home-real" / "Zelto" / "defaults.json").boolOr("grid.wholePhoto", false));
}

// The end of a copy of the settings waits for a write the share holds only
// a little, says so on stderr, and the write still goes out when the share
// answers before the process ends.
TEST_F(SettingsOnAShare, TheEndWaitsALittleForAHeldWriteAndSaysSo) {
  auto d = std::make_unique<JsonFileDefaults>(onShare());
  testing::internal::CaptureStderr();
  whileStopped([&] {
    d->set("grid.columns", 9);
    d.reset();
  });
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the last settings changes were not written to \"" + onShare().string() + "\""), std::string::npos)
      << said;
  share->continueServer();
  EXPECT_TRUE(storedColumnsBecome(9));
}

}  // namespace
}  // namespace zelto
