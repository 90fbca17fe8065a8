/*
 * Tests the rules store against real files in a temporary folder. Most tests put a given text in
 * the store's place, then load or save and check both the error kind and what the file holds
 * afterwards. Read failures are simulated through the store's replaceable reader, and an external
 * Python process checks the key order in the written file.
 */
#include "presets/auto_apply_rule_store.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/core/uuid.h"
#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using StoreError = AutoApplyRuleStore::StoreError;
using testing_support::thrown;

// The two rules differ on purpose: the first has a lower bound only, a preset and a limited scope,
// the second no conditions and no preset. Together they cover optional keys both written and left
// out. Each call makes new ids, so a test that compares must keep its own copy.
std::vector<AutoApplyRule> sampleRules() {
  AutoApplyRule a{newUUIDString(), "Night", true,
                  {{newUUIDString(), RuleCondition::Kind::iso, 1600, std::nullopt, ""}},
                  {RuleAction::Kind::preset, newUUIDString(), "Night", 0.5, PresetScope::lookOnly}, true};
  AutoApplyRule b{newUUIDString(), "Noise", false, {}, {RuleAction::Kind::autoNoiseReduction}, false};
  return {a, b};
}

// dir must be declared before store, as members are initialised in that order and the store's path
// is built from it. The catalog folder itself does not exist yet.
struct RuleStoreTest : ::testing::Test {
  TempDir dir;
  AutoApplyRuleStore store{AutoApplyRuleStore::defaultURL(dir.path() / "cat.zeltocatalog")};
};

TEST_F(RuleStoreTest, MissingFileIsNoRulesAndSavingCreatesTheFolder) {
  EXPECT_TRUE(store.load().empty());
  store.save({});
  EXPECT_TRUE(store.load().empty());
  // Python keeps object keys in file order, so comparing list(d) checks the order on disk, which a
  // load through the store would not show. A failed assert gives a non-zero exit status.
  std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                        "assert list(d)==[\"rules\",\"version\"] and d[\"rules\"]==[] and d[\"version\"]==1' " +
                        store.url.string();
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(RuleStoreTest, SavedRulesLoadBackEqualWithSortedKeys) {
  std::vector<AutoApplyRule> rules = sampleRules();
  store.save(rules);
  EXPECT_EQ(store.load(), rules);
  std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); r=d[\"rules\"][0]; "
                        "assert list(r)==[\"action\",\"conditions\",\"id\",\"isEnabled\",\"name\",\"stopsProcessing\"]; "
                        "assert list(r[\"action\"])==sorted(r[\"action\"]); assert \"max\" not in r[\"conditions\"][0]; "
                        "assert d[\"rules\"][1][\"action\"].get(\"presetID\") is None' " +
                        store.url.string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  // A second catalog has its own rules.
  AutoApplyRuleStore other{AutoApplyRuleStore::defaultURL(dir.path() / "other")};
  EXPECT_TRUE(other.load().empty());
}

TEST_F(RuleStoreTest, ANewerFileIsNeverReadNorReplaced) {
  fs::create_directories(store.url.parent_path());
  // The three texts get progressively harder to decode: valid rules, a rule of unknown kind, and
  // "rules" that is not even an array. Each must still be reported as newerVersion.
  const char* newer[] = {
      R"({"version":2,"rules":[]})",
      R"({"version":2,"rules":[{"kind":"moonPhase"}]})",
      R"({"version": 3, "rules": "a future shape"})",
  };
  for (const char* text : newer) {
    writeTestFile(store.url, text);
    StoreError e = thrown<StoreError>([&] { store.load(); });
    EXPECT_EQ(e.kase, StoreError::Case::newerVersion);
    EXPECT_GE(e.version, 2);
    EXPECT_EQ(thrown<StoreError>([&] { store.save(sampleRules()); }).kase, StoreError::Case::newerVersion);
    // The refused save must leave the exact bytes, including the spacing of the third text, so the
    // raw text is compared.
    EXPECT_EQ(readTestFile(store.url), text);
  }
}

TEST_F(RuleStoreTest, AFileThatDoesNotDecodeFailsToLoadAndIsReplaced) {
  fs::create_directories(store.url.parent_path());
  std::vector<AutoApplyRule> rules = sampleRules();
  Json badKind = Json::parse(R"({"version":1,"rules":[]})");
  Json rule = rules[0].toJSON();
  rule["action"]["kind"] = "sharpenAll";
  badKind["rules"].push_back(rule);
  // In turn: no version, an unknown action kind, text that is not JSON, and no rules key. None of
  // them names a newer version, so the save may replace each one.
  for (std::string text : {std::string(R"({"rules":[]})"), dumpJSON(badKind), std::string("not json"),
                           std::string(R"({"version":1})")}) {
    writeTestFile(store.url, text);
    EXPECT_THROW(store.load(), JsonError) << text;
    store.save(rules);
    EXPECT_EQ(store.load(), rules);
  }
  // Versions below 1 are accepted, and so is an unknown key such as "later".
  writeTestFile(store.url, R"({"version":0,"rules":[]})");
  EXPECT_TRUE(store.load().empty());
  writeTestFile(store.url, R"({"version":-4,"rules":[],"later":{}})");
  EXPECT_TRUE(store.load().empty());
}

TEST_F(RuleStoreTest, AFileThatCannotBeReadIsAnErrorAndIsKept) {
  fs::create_directories(store.url.parent_path());
  writeTestFile(store.url, R"({"version":1,"rules":[]})");
  AutoApplyRuleStore failing = store;
  // Throwing from the reader gives the same failure under any user, whereas real file permissions
  // would not stop root.
  failing.reader = [](const fs::path& p) -> std::string { throw FsError::fromErrno(EACCES, "read", p); };
  StoreError e = thrown<StoreError>([&] { failing.load(); });
  EXPECT_EQ(e.kase, StoreError::Case::unreadable);
  EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos);
  EXPECT_EQ(thrown<StoreError>([&] { failing.save(sampleRules()); }).kase, StoreError::Case::unreadable);
  failing.reader = [](const fs::path& p) -> std::string { throw FsError::fromErrno(EIO, "read", p); };
  EXPECT_THROW(failing.save({}), StoreError);
  // Read directly from disk, because the failing reader belongs only to the copied store. It shows
  // that neither refused save wrote anything.
  EXPECT_EQ(readTestFile(store.url), R"({"version":1,"rules":[]})");

  // A folder where the file belongs is not "no rules" either.
  AutoApplyRuleStore folder{dir.path() / "folder.json"};
  fs::create_directories(folder.url);
  EXPECT_THROW(folder.load(), StoreError);
}

// TempHome supplies the home directory the default path is built from. A folder passed explicitly
// is used as it is and need not exist.
TEST(RuleStoreDefaults, DefaultURL) {
  TempHome home;
  EXPECT_EQ(AutoApplyRuleStore::defaultURL(), home.path() / ".local/share/Zelto/auto-apply-rules.json");
  EXPECT_EQ(AutoApplyRuleStore::defaultURL(fs::path("/c/x.zeltocatalog")), fs::path("/c/x.zeltocatalog/auto-apply-rules.json"));
}

}  // namespace
}  // namespace zelto
