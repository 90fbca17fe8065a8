// The presets model over a real preset folder: grouping, saving, deleting,
// and reloads that overlap. Store jobs run where the test says, so the
// order of overlapping work is the test's, not the machine's.
#include <gtest/gtest.h>

#include <cmath>

#include "app/presets/preset_model.h"
#include "app/develop/develop_test_support.h"
#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "presets/preset_store.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using develop_test::ManualJobs;
using testing_support::waitUntil;

// Each call makes a new id, so two presets with the same name remain distinct.
DevelopPreset userPreset(const std::string& name, const std::string& group = "User") {
  EditRecipe r;
  r.exposure = 1;
  return DevelopPreset::capturing(r, PresetScope::exposure, name, group, newUUIDString());
}

std::vector<std::string> names(const std::vector<DevelopPreset>& ps) {
  std::vector<std::string> out;
  for (const DevelopPreset& p : ps) out.push_back(p.name);
  return out;
}

std::vector<std::string> groupNames(const std::vector<PresetGroup>& gs) {
  std::vector<std::string> out;
  for (const PresetGroup& g : gs) out.push_back(g.name);
  return out;
}

// Member order matters: the model's constructor queues its first reload through the runner, so
// store and jobs must exist before it, and they outlive it on destruction. That reload waits until
// a test runs the jobs.
struct Fixture {
  TempDir dir;
  std::shared_ptr<PresetStore> store = std::make_shared<PresetStore>(dir.path() / "DevelopPresets");
  ManualJobs jobs;
  PresetModel model{store, jobs.runner()};
};

TEST(PresetGrouping, KnownGroupsFirstThenOthersByCodePointAndNamesCaseSensitively) {
  std::vector<DevelopPreset> ps = {userPreset("apple"), userPreset("Zebra"), userPreset("x", "Mine"),
                                   userPreset("b", "Film"), userPreset("a", "Color"), userPreset("Zebra")};
  // Marks the later of the two "Zebra" presets, so the stable order can be checked although the
  // names are equal.
  ps[5].id = "second";
  const std::vector<PresetGroup> groups = groupPresets(ps);
  // "Mine" and "User" are both unknown groups, so they follow the known ones and compare by text.
  EXPECT_EQ(groupNames(groups), (std::vector<std::string>{"Color", "Film", "Mine", "User"}));
  // "Z" is 0x5A and "a" is 0x61, so "Zebra" comes before "apple".
  EXPECT_EQ(names(groups[3].presets), (std::vector<std::string>{"Zebra", "Zebra", "apple"}));
  EXPECT_NE(groups[3].presets[0].id, "second") << "equal names keep their listing order";

  EXPECT_EQ(groupNames(groupPresets(DevelopPreset::builtIns())),
            (std::vector<std::string>{"Color", "Film", "Black & White", "Detail", "Utility"}));
}

TEST(PresetModel, StartsWithTheBuiltInsAndTheFormDefaults) {
  Fixture f;
  // Saved after the model was built but before its queued reload has run, so the list still shows
  // the built-ins until the drain.
  f.store->save(userPreset("Mine"));
  EXPECT_EQ(f.model.presets(), DevelopPreset::builtIns());
  // 0x0FFE sets bits 1 to 11 and leaves bit 0 and bits 12 to 15 out.
  EXPECT_EQ(f.model.saveScope(), PresetScope{0x0FFE});
  EXPECT_EQ(f.model.strength(), 100);
  f.jobs.drain();
  EXPECT_EQ(groupNames(f.model.groupedPresets()).back(), "User");
  // 0x3 has two bits set and 0 has none, so neither is a single section.
  EXPECT_EQ(f.model.sectionLabel(0x3), "Other");
  EXPECT_EQ(f.model.sectionLabel(0), "Other");
  const QVariantList sections = f.model.orderedSectionRows();
  ASSERT_EQ(sections.size(), 16);
  // Rows follow bit order, so index 14 carries 1 << 14, which is 0x4000.
  EXPECT_EQ(sections[14].toMap()["bits"].toInt(), 0x4000);
  EXPECT_EQ(sections[15].toMap()["label"].toString(), "Camera profile");
  // NaN is ignored and 180 is clamped to 100, so the strength stays at its default.
  f.model.setStrength(std::nan(""));
  f.model.setStrength(180);
  EXPECT_EQ(f.model.strength(), 100);
}

TEST(PresetModel, SavesTheTrimmedNameWithOnlyTheIncludedSections) {
  Fixture f;
  f.jobs.drain();
  EditRecipe look;
  look.exposure = 1.5f;
  // Changed on purpose although the scope below holds exposure alone; the stored preset must not
  // carry this value.
  look.tone.contrast = 30;
  f.model.setSaveScope(PresetScope::exposure);
  f.model.setNewName("  Night  ");
  f.model.save(look);
  // Has to cover two rounds of work: the save, and the reload that its answer queues.
  f.jobs.drain();
  EXPECT_EQ(f.model.newName(), "");
  EXPECT_EQ(f.model.message(), "Saved \u201CNight\u201D.");
  ASSERT_EQ(f.store->userPresets().size(), 1u);
  const DevelopPreset stored = f.store->userPresets()[0];
  EXPECT_EQ(stored.name, "Night");
  EXPECT_EQ(stored.group, "User");
  EXPECT_EQ(stored.recipe.exposure, 1.5f);
  EXPECT_EQ(stored.recipe.tone.contrast, EditRecipe{}.tone.contrast) << "outside the scope: the default";
  ASSERT_NE(f.model.preset(stored.id), nullptr) << "shown after the reload";

  // The same name again is a second preset.
  f.model.setNewName("Night");
  f.model.save(look);
  f.jobs.drain();
  EXPECT_EQ(f.store->userPresets().size(), 2u);
}

TEST(PresetModel, RefusesABlankNameAndAnEmptyScope) {
  Fixture f;
  f.jobs.drain();
  f.model.setNewName("   ");
  f.model.save(EditRecipe{});
  // The refusal comes before anything is queued, so no job is waiting and no message is set.
  EXPECT_TRUE(f.jobs.jobs.empty());
  EXPECT_EQ(f.model.message(), std::nullopt);

  // With a usable name the save gets past the blank check and reaches the scope check, which does
  // set a message.
  f.model.setNewName("Name");
  f.model.setSaveScope(PresetScope{0});
  f.model.save(EditRecipe{});
  EXPECT_TRUE(f.jobs.jobs.empty()) << "the store receives nothing";
  EXPECT_EQ(f.model.message(), "Choose at least one section to include.");
}

TEST(PresetModel, AFailedSaveKeepsTheNameAndSaysWhy) {
  TempDir dir;
  // A plain file takes the path the store needs as its folder, which makes the save fail without
  // relying on file permissions.
  writeFileAtomically(dir.path() / "DevelopPresets", "a file where the folder should be");
  ManualJobs jobs;
  PresetModel model(std::make_shared<PresetStore>(dir.path() / "DevelopPresets"), jobs.runner());
  jobs.drain();
  model.setNewName("Warm");
  model.save(EditRecipe{});
  jobs.drain();
  EXPECT_EQ(model.newName(), "Warm");
  ASSERT_TRUE(model.message());
  // Searching backwards from position 0 is a prefix test; the reason after the prefix is left
  // open.
  EXPECT_EQ(model.message()->rfind("Could not save preset: ", 0), 0u) << *model.message();
}

TEST(PresetModel, DeletesUserPresetsAndRefusesBuiltIns) {
  Fixture f;
  const DevelopPreset mine = userPreset("Mine");
  f.store->save(mine);
  f.jobs.drain();
  ASSERT_NE(f.model.preset(mine.id), nullptr);

  bool done = false;
  // The model queues this delete like any other; the refusal comes back as the job's failure, and
  // the callback must still run.
  f.model.deletePreset(DevelopPreset::builtIns()[0], [&] { done = true; });
  f.jobs.drain();
  EXPECT_TRUE(done);
  EXPECT_EQ(f.model.message(), "Could not delete preset: built-in presets cannot be changed");
  EXPECT_NE(f.model.preset(DevelopPreset::builtIns()[0].id), nullptr);

  // This overload looks the id up in the model's list, so it depends on the first drain having
  // listed the preset.
  f.model.deletePreset(QString::fromStdString(mine.id));
  f.jobs.drain();
  EXPECT_EQ(f.model.preset(mine.id), nullptr);
  EXPECT_TRUE(f.store->userPresets().empty());
}

TEST(PresetModel, ASlowFirstReloadNeverHidesAPresetJustSaved) {
  Fixture f;
  // The first listing is taken before the save and arrives last.
  std::function<void()> firstListing = f.jobs.work();
  f.model.setNewName("Fresh");
  f.model.save(EditRecipe{});
  // The first call runs the job and hands back its answer; the second pair of brackets delivers
  // that answer. Keeping the two apart lets the test hold the first listing back.
  f.jobs.work()();  // the save; its answer starts the second reload
  f.jobs.work()();  // the second listing
  ASSERT_EQ(names(f.model.presets()).back(), "Fresh");
  // This answer carries number 1 while number 2 is already shown, so its list, taken before the
  // save, must not replace the newer one.
  firstListing();
  EXPECT_EQ(names(f.model.presets()).back(), "Fresh") << "the older listing is dropped";
}

TEST(PresetModel, TheDefaultRunnerAnswersOnTheGuiThread) {
  TempDir dir;
  auto store = std::make_shared<PresetStore>(dir.path());
  // Stored before the model exists, so the reload started by the constructor is enough to bring it
  // in.
  store->save(userPreset("Mine"));
  PresetModel model(store);
  // No runner was passed, so the answer arrives later and the test has to wait for it; the
  // expected size is the built-ins plus the one saved preset.
  EXPECT_TRUE(waitUntil([&] { return model.presets().size() == DevelopPreset::builtIns().size() + 1; }));
}

}  // namespace
}  // namespace zelto
