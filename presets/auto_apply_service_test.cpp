/*
 * Runs the service on a test catalog and checks both the stored recipes and the counts given to
 * the callback. Queue tests call `enqueue`, then `waitUntilIdle`, and only then look at results,
 * since the work happens on pool threads. One test calls `apply` directly to check its return
 * value, and compares it with the on-demand transform. The fixture's preset is not saved by the
 * fixture itself, so a test that needs it in the listing must save it first.
 */
#include "presets/auto_apply_service.h"

#include <gtest/gtest.h>

#include <mutex>

#include "presets/batch_test_support.h"
#include "presets/preset_test_support.h"

namespace zelto {
namespace {

using testing::CatalogWithPhotos;
using testing::presetRule;

struct Service : ::testing::Test {
  CatalogWithPhotos c;
  DevelopPreset preset = testing::userPreset("Warm");  // contrast 12
  std::mutex mutex;
  std::vector<int> notes;

  // The callback captures the fixture, so a service made here must be destroyed before the
  // fixture; the tests keep it in a local variable.
  std::unique_ptr<AutoApplyService> make(AutoApplyService::Options o = {}) {
    auto s = std::make_unique<AutoApplyService>(c.store, c.rulesURL, c.presets, std::move(o));
    s->setOnApplied([this](int n) {
      const std::lock_guard lock(mutex);
      notes.push_back(n);
    });
    return s;
  }
};

TEST_F(Service, AppliesARuleToNewPhotosInChunksOfForty) {
  c.presets->save(preset);
  c.saveRules({presetRule(preset)});
  const std::vector<ImageID> ids = c.add(100);
  auto service = make();
  ASSERT_TRUE(service->hasEnabledRules());
  service->enqueue(ids);
  service->waitUntilIdle();
  // Read without the mutex: the last callback ended before `waitUntilIdle` returned.
  EXPECT_EQ(notes, (std::vector<int>{40, 40, 20}));
  const auto [recipes, unreadable] = c.store->recipes(ids);
  EXPECT_EQ(recipes.size(), 100u);
  // Index 57 falls in the second chunk, which covers 40 to 79.
  EXPECT_EQ(recipes.at(ids[57]).tone.contrast, 12);
  // An independent reader sees every photo with a "Master" version.
  EXPECT_EQ(c.sqlite("SELECT count(*) FROM version WHERE name = 'Master' AND isDefault = 1"),
            (std::vector<std::string>{"100"}));
}

TEST_F(Service, LeavesEditedUnreadableAndVanishedPhotosAlone) {
  c.presets->save(preset);
  c.saveRules({presetRule(preset)});
  const std::vector<ImageID> ids = c.add(4);
  c.store->saveRecipe(CatalogWithPhotos::edited(0.5f), ids[0]);
  c.storeNewerRecipe(ids[1]);
  const auto newer = c.store->storedRecipeJSON(ids[1]);
  auto service = make();
  // Only `ids[2]` is written: the first photo has edits, the second does not decode and 9999 has
  // no facts.
  EXPECT_EQ(service->apply({ids[0], ids[1], ids[2], ImageID{9999}}), 1);
  EXPECT_EQ(c.store->recipe(ids[0])->exposure, 0.5f);
  EXPECT_EQ(c.store->storedRecipeJSON(ids[1]), newer) << "never overwritten";
  EXPECT_EQ(c.store->recipe(ids[2])->tone.contrast, 12);
  EXPECT_FALSE(c.store->recipe(ids[3])) << "not in the chunk";

  // The on-demand transform agrees, and writes nothing itself.
  const BatchTransform t = service->applyOnDemand({ids[0], ids[3]});
  EXPECT_FALSE(t(ids[0], *c.store->recipe(ids[0]))) << "has edits";
  EXPECT_FALSE(t(ImageID{9999}, EditRecipe::defaultRecipe())) << "no facts";
  ASSERT_TRUE(t(ids[3], EditRecipe::defaultRecipe()));
  EXPECT_EQ(t(ids[3], EditRecipe::defaultRecipe())->tone.contrast, 12);
  EXPECT_FALSE(c.store->recipe(ids[3]));
}

TEST_F(Service, APhotoEditedBetweenTheReadAndTheWriteKeepsTheEdit) {
  // This rule needs no saved preset, and its action calls the `magic` source, which gives the test
  // a hook inside `apply`.
  c.saveRules({[] {
    AutoApplyRule r;
    r.id = newUUIDString();
    r.name = "Magic";
    r.action.kind = RuleAction::Kind::magicEdit;
    return r;
  }()});
  const std::vector<ImageID> ids = c.add(3);
  AutoApplyService::Options o;
  // The baseline is measured between the chunk's read and its write: the
  // user edits the second photo meanwhile.
  o.magic = [&](const PhotoFacts& f) -> std::optional<AutoEdit::Suggestion> {
    // By now the chunk's recipes have been read with this photo unedited, so only the check made
    // by `saveRecipesIfUnedited` can keep the edit.
    if (f.id == ids[1]) c.store->saveRecipe(CatalogWithPhotos::edited(-1.0f), ids[1]);
    return AutoEdit::Suggestion{0.5f, 10, -20, 15, 5, -5, 15};
  };
  auto service = make(std::move(o));
  service->enqueue(ids);
  service->waitUntilIdle();
  EXPECT_EQ(notes, (std::vector<int>{2})) << "the edited photo is not counted";
  EXPECT_EQ(c.store->recipe(ids[1])->exposure, -1.0f);
  EXPECT_EQ(c.store->recipe(ids[2])->exposure, 0.5f);
}

TEST_F(Service, WritesNothingWithoutAnEnabledRuleOrWhenTheRulesChangeNothing) {
  const std::vector<ImageID> ids = c.add(3);
  auto service = make();
  EXPECT_FALSE(service->hasEnabledRules()) << "no rules file";
  service->enqueue(ids);
  service->waitUntilIdle();

  AutoApplyRule off = presetRule(preset);
  off.isEnabled = false;
  c.saveRules({off});
  EXPECT_FALSE(service->hasEnabledRules());

  // The rule is enabled, so the chunk is read and run through the engine, but its preset is not in
  // the listing and no recipe changes.
  c.saveRules({presetRule(preset)});  // the preset was never saved, or was deleted
  service->enqueue(ids);
  service->waitUntilIdle();
  EXPECT_TRUE(notes.empty());
  // Not even a default recipe may be stored for an unchanged photo.
  EXPECT_EQ(c.sqlite("SELECT count(*) FROM version"), (std::vector<std::string>{"0"}));

  writeTestFile(c.rulesURL, R"({"version": 2, "rules": []})");
  EXPECT_FALSE(service->hasEnabledRules()) << "a newer file counts as no rules";
}

}  // namespace
}  // namespace zelto
