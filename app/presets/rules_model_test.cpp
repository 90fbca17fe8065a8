// The rules model over a real rules file, a real preset folder and a real
// catalog with a library model: loading every kind of file, the changes
// and what they write, the messages, and testing against the current photo.
#include <gtest/gtest.h>

#include "app/develop/develop_test_support.h"
#include "app/presets/rule_editing.h"
#include "app/presets/rules_model.h"
#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "presets/preset_store.h"
#include "presets/preset_test_support.h"

namespace zelto {
namespace {

using develop_test::ManualJobs;
using testing::noiseRule;
using testing::storedRules;
using testing_support::LibraryFixture;

namespace fs = std::filesystem;

// The group "User" is what sets this preset apart from the built-in ones when `newRule` chooses.
// The id is new on each call, so two presets with the same name stay distinct.
DevelopPreset preset(const std::string& name) {
  return DevelopPreset::capturing(EditRecipe{}, PresetScope::exposure, name, "User", newUUIDString());
}

RuleCondition make(const std::string& text) {
  return {newUUIDString(), RuleCondition::Kind::cameraMake, std::nullopt, std::nullopt, text};
}

// The order of the members matters: `url` and `presets` are built from `library`, and `model`
// takes the library, the store and the runner of `jobs`. Members are destroyed in reverse, so the
// model goes before everything it refers to.
struct Rules {
  explicit Rules(int photos = 4) : library(photos) {}
  // `model.load()` only queues its reads on `jobs`. Until `drain` runs them, the model knows
  // neither the rules nor the presets.
  void load() {
    model.load();
    jobs.drain();
  }
  /// Runs the reads and writes asked for so far, in order.
  void flush() { jobs.drain(); }
  std::string fileText() { return fs::exists(url) ? readFile(url) : ""; }

  LibraryFixture library;
  fs::path url = library.home.path() / "catalog" / "auto-apply-rules.json";
  std::shared_ptr<PresetStore> presets = std::make_shared<PresetStore>(library.home.path() / "DevelopPresets");
  ManualJobs jobs;
  // The lambda captures `this`, so a `Rules` has to stay where it was built; a copy would still
  // read the path of the first one.
  RulesModel model{*library.model, {.rulesURL = [this] { return url; }, .presetStore = presets, .runner = jobs.runner()}};
};

TEST(RuleEditing, ANewRulePicksTheFirstUserPresetElseTheFirstPresetElseNoiseReduction) {
  const std::vector<DevelopPreset>& builtIns = DevelopPreset::builtIns();
  const DevelopPreset mine = preset("Mine");
  // The user preset comes last in the list, so a choice made by position alone would fail here.
  AutoApplyRule r = newRule({builtIns[0], builtIns[1], mine});
  EXPECT_EQ(r.name, "New rule");
  EXPECT_TRUE(r.isEnabled);
  EXPECT_FALSE(r.stopsProcessing);
  ASSERT_EQ(r.conditions.size(), 1u);
  EXPECT_EQ(r.conditions[0].kind, RuleCondition::Kind::iso);
  EXPECT_EQ(r.conditions[0].min, 1600);
  EXPECT_EQ(r.conditions[0].max, std::nullopt);
  EXPECT_EQ(r.action, RuleAction::presetAction(mine, PresetScope::all, 1.0));

  EXPECT_EQ(newRule({builtIns[0], builtIns[1]}).action.presetID, builtIns[0].id);
  const RuleAction none = newRule({}).action;
  EXPECT_EQ(none.kind, RuleAction::Kind::autoNoiseReduction);
  EXPECT_EQ(none.presetID, std::nullopt);
  EXPECT_EQ(none.scope, PresetScope::all);
}

TEST(RuleEditing, TextsOfTheEditorAndTheRows) {
  // 0.125 is exact in binary and gives exactly 12.5, a true half: rounding halves to even would
  // show 12%.
  EXPECT_EQ(strengthPercentText(0.125), "13%");
  EXPECT_EQ(strengthPercentText(1), "100%");
  EXPECT_EQ(strengthPercentText(0.005), "1%") << "halves away from zero";
  // Neither NaN nor 1e300 fits an integer, and converting such a value is undefined in C++, so the
  // text shows a dash instead of a number.
  EXPECT_EQ(strengthPercentText(std::nan("")), "\u2013%");
  EXPECT_EQ(strengthPercentText(1e300), "\u2013%");
  EXPECT_EQ(sectionsLabel(PresetScope::all), "Sections (all)");
  EXPECT_EQ(sectionsLabel(PresetScope{0}), "Sections (0)");
  EXPECT_EQ(sectionsLabel(PresetScope::tone | PresetScope::grain | PresetScope::lens), "Sections (3)");
  // Fractions are cut, not rounded: 1439.9 stays 1439, the last minute of the day (23:59), where
  // rounding would give 1440. From 1440 on, below 0 and for NaN there is no time of day, so an ISO
  // bound of 1600 is none either.
  for (auto [bound, minute] : std::vector<std::pair<std::optional<double>, std::optional<int>>>{
           {90.5, 90}, {0.0, 0}, {1439.9, 1439}, {1440.0, {}}, {1600.0, {}}, {-1.0, {}}, {std::nan(""), {}}, {{}, {}}}) {
    EXPECT_EQ(minuteOfDayOf(bound), minute);
  }

  DevelopPreset night = preset("Night");
  RuleAction action = RuleAction::presetAction(night, PresetScope::all, 1);
  action.presetName = "Old name";
  EXPECT_EQ(presetNameFor(action, {night}), "Night") << "a renamed preset shows its new name";
  EXPECT_EQ(presetNameFor(action, {}), "Old name") << "a deleted one the name it had";
  AutoApplyRule r = noiseRule("R");
  r.action = action;
  r.action.presetName.reset();
  EXPECT_EQ(rowSummary(r, {}), "For every new photo, apply preset \u201Cmissing preset\u201D.");
  EXPECT_FALSE(r.action.presetName) << "the rule itself is not changed";
}

TEST(RulesModel, WithoutAFileListsNothingAndTheFirstRuleCreatesIt) {
  Rules r;
  const DevelopPreset mine = preset("Mine");
  // The preset has to be in the folder before `load`, which is when the model reads the presets
  // that `addRule` chooses from.
  r.presets->save(mine);
  r.load();
  EXPECT_TRUE(r.model.rules().empty());
  EXPECT_EQ(r.model.problem(), std::nullopt);
  EXPECT_FALSE(r.model.readOnly());
  std::optional<AutoApplyRule> added = r.model.addRule();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->action.presetID, mine.id);
  // `addRule` changes the list at once but only queues the write, so the file can be compared only
  // after the flush.
  r.flush();
  EXPECT_EQ(storedRules(r.url), (std::vector<AutoApplyRule>{*added}));
}

TEST(RulesModel, ANewerFileIsShownEmptyAndNeverWritten) {
  Rules r;
  const std::string newer = R"({"rules": [], "version": 2})";
  fs::create_directories(r.url.parent_path());
  writeFileAtomically(r.url, newer);
  r.load();
  EXPECT_TRUE(r.model.readOnly());
  EXPECT_EQ(r.model.problem(),
            "The rules file was written by a newer version of Zelto (format 2). It is shown empty and will not be "
            "overwritten.");
  EXPECT_EQ(r.model.addRule(), std::nullopt) << "refused, not shown and dropped";
  // `save` is called directly too, because the lock has to hold in the write itself and not only
  // in the calls that change the list.
  r.model.save();
  r.flush();
  EXPECT_TRUE(r.model.rules().empty());
  EXPECT_EQ(r.fileText(), newer);

  // Replaced by a file that does not decode: writable again, and saving replaces it.
  writeFileAtomically(r.url, "{ not json");
  r.load();
  EXPECT_FALSE(r.model.readOnly());
  ASSERT_TRUE(r.model.problem());
  // With position 0, `rfind` can match only at the very start, so this is a prefix test. The
  // reason in the parentheses comes from the decoder and is left unchecked.
  EXPECT_EQ(r.model.problem()->rfind("The rules file could not be read (", 0), 0u);
  EXPECT_NE(r.model.problem()->find("). Saving will replace it."), std::string::npos);
  std::optional<AutoApplyRule> added = r.model.addRule();
  r.flush();
  EXPECT_EQ(storedRules(r.url), (std::vector<AutoApplyRule>{*added}));
  EXPECT_EQ(r.model.problem(), std::nullopt) << "the successful save clears the message";
}

TEST(RulesModel, AFileThatCannotBeReadIsNeverReplaced) {
  Rules r;
  fs::create_directories(r.url);  // a folder where the file should be
  r.load();
  EXPECT_TRUE(r.model.readOnly());
  ASSERT_TRUE(r.model.problem());
  EXPECT_NE(r.model.problem()->find("will not be overwritten"), std::string::npos);
  EXPECT_EQ(r.model.addRule(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(r.url));
}

TEST(RulesModel, AFailedSaveSaysSoUntilASaveSucceeds) {
  Rules r;
  r.load();
  // A plain file now has the name of the catalog folder, so no rules file can be created below it.
  // Unlike removed permissions, this also stops a test run as root.
  writeFileAtomically(r.url.parent_path(), "a file where the folder should be");
  AutoApplyRule added = *r.model.addRule();
  r.flush();
  ASSERT_TRUE(r.model.problem());
  EXPECT_EQ(r.model.problem()->rfind("Could not save the rules: ", 0), 0u);
  EXPECT_EQ(r.model.rules().size(), 1u) << "the edit stays on screen";

  // With the blocking file gone there is no catalog folder at all, so the next save has to create
  // it as well.
  fs::remove(r.url.parent_path());
  added.name = "Renamed";
  r.model.updateRule(added);
  r.flush();
  EXPECT_EQ(r.model.problem(), std::nullopt);
  EXPECT_EQ(storedRules(r.url)[0].name, "Renamed");
}

TEST(RulesModel, MovesAndDeletesWriteOnlyWhatChanges) {
  Rules r;
  RulesModel& model = r.model;
  ManualJobs& jobs = r.jobs;
  r.load();
  for (int i = 0; i < 3; ++i) model.addRule();
  // The three writes are run here so that the empty queue checked below can only mean that the
  // refused moves queued nothing.
  jobs.drain();
  const std::string first = model.rules()[0].id, last = model.rules()[2].id;
  model.moveRule(first, -1);
  model.moveRule(last, +1);
  // The explicit `std::string` picks the overload: a bare literal converts to both `QString` and
  // `std::string`, and the call would be ambiguous.
  model.moveRule(std::string("no such rule"), +1);
  EXPECT_TRUE(jobs.jobs.empty()) << "nothing is written";
  model.moveRule(first, +1);
  EXPECT_EQ(model.rules()[1].id, first);
  EXPECT_EQ(jobs.jobs.size(), 1u);

  model.openEditor(QString::fromStdString(first));
  EXPECT_EQ(model.editing(), first);
  model.deleteRule(first);
  EXPECT_EQ(model.editing(), std::nullopt) << "deleting the rule being edited closes it";
  EXPECT_EQ(model.rules().size(), 2u);
  jobs.drain();
  EXPECT_EQ(storedRules(r.url), model.rules());
}

TEST(RulesModel, TestsEveryRuleAgainstTheCurrentPhoto) {
  Rules r;
  r.load();
  r.library.model->setCursor(std::nullopt);
  r.model.test();
  r.flush();
  EXPECT_EQ(r.model.problem(), "Select a photo in the library first.");
  EXPECT_FALSE(r.model.testResult());

  AutoApplyRule stops = noiseRule("Alpha stops", {make("alpha")}, true);
  AutoApplyRule after = noiseRule("Everything");
  AutoApplyRule off = noiseRule("Off");
  off.isEnabled = false;
  AutoApplyRule beta = noiseRule("Beta", {make("Beta")});
  // `addRule` gives each rule its id and its place in the running order. The id is copied into the
  // prepared rule because `updateRule` finds its target by id.
  for (AutoApplyRule* x : {&stops, &after, &off, &beta}) {
    AutoApplyRule added = *r.model.addRule();
    x->id = added.id;
    r.model.updateRule(*x);
  }
  r.library.model->setCursor(r.library.id(0));  // an "Alpha" photo
  EXPECT_TRUE(r.model.canTest());
  r.model.test();
  r.flush();
  ASSERT_TRUE(r.model.testResult());
  std::vector<AutoApplyEngine::Verdict> verdicts;
  for (const auto& [rule, verdict] : *r.model.testResult()) verdicts.push_back(verdict);
  using V = AutoApplyEngine::Verdict;
  // "Everything" matches but comes after the rule that stops. "Off" and "Beta" come after it too,
  // yet they report their own reason: being disabled or not matching wins over being shadowed.
  EXPECT_EQ(verdicts, (std::vector<V>{V::wouldApply, V::shadowedByStop, V::disabled, V::noMatch}));
  EXPECT_EQ(r.model.testedName(), r.library.photoPath(0).filename().string());
  EXPECT_EQ(r.model.testTitle(), QString::fromStdString("Rules for " + *r.model.testedName()));

  r.model.setRuleEnabled(QString::fromStdString(off.id), true);
  // There is no flush before this check: the result has to go when the change is made, not when
  // the write has finished.
  EXPECT_FALSE(r.model.testResult()) << "a save clears the shown result";
}

}  // namespace
}  // namespace zelto
