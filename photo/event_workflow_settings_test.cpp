/*
 * Exercises the settings against an in-memory store and a temporary home folder: reading defaults,
 * partial and undecodable values, saving over them, and the derived paths and options. Tests put
 * raw JSON in the store where they need shapes that `save` would not write.
 */
#include "photo/event_workflow_settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with an empty store.
class EventWorkflowSettingsTest : public testing::Test {
 protected:
  TempHome home;
  InMemoryDefaults defaults;
  void store(const char* json) { defaults.set(EventWorkflowSettings::storageKey, parseJSON(json)); }
};

TEST_F(EventWorkflowSettingsTest, DefaultsAndPartialValues) {
  EventWorkflowSettings d = EventWorkflowSettings::load(defaults);
  EXPECT_EQ(d, EventWorkflowSettings());
  EXPECT_EQ(d.importRoot, (home.path() / "Pictures" / "Zelto").string());
  EXPECT_FALSE(d.enabled);
  EXPECT_TRUE(d.askForNames && d.promptOnCardInsert);
  EXPECT_EQ(d.eventGapHours, 6.0);
  EXPECT_EQ(d.minimumEventPhotos, 3);
  EXPECT_EQ(d.naming, EventNaming());

  // Both the null and the unknown key must be ignored, leaving `enabled` as the only change.
  store(R"({"enabled":true,"secondBackupPath":null,"unknown":1})");
  EventWorkflowSettings partial = EventWorkflowSettings::load(defaults);
  EventWorkflowSettings expected;
  expected.enabled = true;
  EXPECT_EQ(partial, expected);

  // Three rows carry a valid or attempted "enabled", so comparing with plain defaults shows that
  // nothing from a rejected value leaks through.
  for (const char* bad : {R"({"enabled":true,"eventGapHours":"6"})",
                          R"({"enabled":true,"naming":{"importTemplate":"{name}"}})",
                          R"({"enabled":1})", R"([true])"}) {
    SCOPED_TRACE(bad);
    store(bad);
    // Declared inside the loop so that a message from an earlier row cannot satisfy the check.
    std::string problem;
    EXPECT_EQ(EventWorkflowSettings::load(defaults, &problem), EventWorkflowSettings());
    EXPECT_FALSE(problem.empty());
  }
}

TEST_F(EventWorkflowSettingsTest, SaveRoundTripsAndKeepsUnreadableValuesAside) {
  EventWorkflowSettings s;
  s.enabled = true;
  s.importRoot = "~/Pictures/Shoots";
  // The slash is stored as typed; it is replaced only when a name is rendered.
  s.naming.importTemplate = "{date:yyyy}/{name}";
  s.eventGapHours = 2.5;
  s.minimumEventPhotos = 1;
  s.catalogsFolder = "/srv/cats";
  s.save(defaults);
  // Guards against a field being left out of `to_json`.
  EXPECT_EQ(defaults.value(EventWorkflowSettings::storageKey)->size(), 14u);
  EXPECT_EQ(EventWorkflowSettings::load(defaults), s);

  store(R"({"enabled":"yes","importRoot":"/keep/me"})");
  // Copied now because the next save replaces it under this key.
  Json bad = *defaults.value(EventWorkflowSettings::storageKey);
  // `load` yields the defaults, and saving those must first move the undecodable value aside.
  EventWorkflowSettings::load(defaults).save(defaults);
  EXPECT_EQ(defaults.value(EventWorkflowSettings::unreadableKey), bad);
  EXPECT_EQ(EventWorkflowSettings::load(defaults), EventWorkflowSettings());
  s.save(defaults);  // a readable value is simply replaced
  // The second save found a readable value, so the earlier copy must be untouched.
  EXPECT_EQ(defaults.value(EventWorkflowSettings::unreadableKey), bad);
}

TEST_F(EventWorkflowSettingsTest, DerivedFoldersAndOptions) {
  EventWorkflowSettings s;
  s.importRoot = "~/Pictures/Shoots";
  EXPECT_EQ(s.importRootURL(), home.path() / "Pictures/Shoots");
  // Checked while `catalogsFolder` is still empty, which selects the data folder.
  EXPECT_EQ(s.catalogsFolderURL(), home.path() / ".local/share/Zelto/Catalogs");
  s.catalogsFolder = "~/Cats";
  EXPECT_EQ(s.catalogsFolderURL(), home.path() / "Cats");

  struct Case {
    double hours;
    std::int64_t minimum;
    double gap;
    std::int64_t photos;
  };
  // The rows cover a gap below the limit, exactly on it, above it (6 × 3600 = 21600) and negative,
  // with minimums of 0 and -4 raised to 1.
  for (Case c :
       {Case{0.1, 0, 900, 1}, Case{0.25, -4, 900, 1}, Case{6, 3, 21600, 3}, Case{-1, 1, 900, 1}}) {
    SCOPED_TRACE(c.hours);
    s.eventGapHours = c.hours;
    s.minimumEventPhotos = c.minimum;
    EXPECT_EQ(s.detectionOptions(), (EventDetectionOptions{c.gap, 7200, c.photos}));
  }
}

}  // namespace
}  // namespace zelto
