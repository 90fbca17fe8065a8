#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fs/atomic_file.h"
#include "tests/support/temp_dir.h"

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
  }
  JsonFileDefaults again(path);
  EXPECT_EQ(again.loadProblem(), "");
  EXPECT_EQ(again.value("archive.settings.v1"), (Json{{"keep", 3}}));
}

TEST(JsonFileDefaults, TheFileIsReadableByItsUserOnly) {
  TempDir dir;
  fs::path path = dir.path() / "Zelto/defaults.json";
  JsonFileDefaults d(path);
  d.set("tether.ptpip.clientGUID", "00112233445566778899aabbccddeeff");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  d.set("grid.columns", 8);  // an older, wider file is narrowed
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
    EXPECT_EQ(JsonFileDefaults(path).intOr("grid.columns", 0), 4);
  }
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
  JsonFileDefaults later(path);
  later.set("onboarding.completed.v1", true);

  early.set("settingsTab", "import");
  EXPECT_TRUE(JsonFileDefaults(path).boolOr("onboarding.completed.v1", false)) << "the other copy's key was written over";
  EXPECT_EQ(JsonFileDefaults(path).stringOr("settingsTab", ""), "import");
  EXPECT_TRUE(early.boolOr("onboarding.completed.v1", false)) << "the writing copy reads the file's keys";

  early.remove("grid.columns");
  later.set("grid.wholePhoto", true);  // its copy still holds the removed key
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

}  // namespace
}  // namespace zelto
