// presets/batch_test_support.h: a real catalog file with photos, for the batch and service tests.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_store.h"
#include "platform/core/uuid.h"
#include "presets/auto_apply_rule_store.h"
#include "presets/preset_store.h"
#include "tests/support/temp_dir.h"

namespace zelto::testing {

// `dir` comes first because the other paths are built from it, and it is destroyed last, after the
// stores that use files inside it.
struct CatalogWithPhotos {
  TempDir dir;
  std::filesystem::path file = dir.path() / "catalog.sqlite";
  std::shared_ptr<CatalogStore> store = std::make_shared<CatalogStore>(file);
  std::shared_ptr<PresetStore> presets = std::make_shared<PresetStore>(dir.path() / "DevelopPresets");
  std::filesystem::path rulesURL = AutoApplyRuleStore::defaultURL(dir.path());

  /// `n` photos at "<folder>/IMG_<k>.CR2" (files need not exist).
  std::vector<ImageID> add(int n, const std::string& folder = "/photos") {
    std::vector<NewImage> batch;
    for (int k = 0; k < n; ++k) {
      NewImage image;
      // Numbering goes on from earlier calls: add(2) then add(3) gives IMG_0 and IMG_1, then IMG_2
      // to IMG_4, so paths in one folder never repeat.
      image.absolutePath = folder + "/IMG_" + std::to_string(imageCount + k) + ".CR2";
      // The path doubles as the hash, so no file is read and two photos differ whenever their
      // paths do.
      image.contentHash = image.absolutePath;
      image.make = "Canon";
      image.iso = 400;
      batch.push_back(image);
    }
    imageCount += n;
    std::vector<ImageID> ids;
    for (const InsertResult& r : store->insertImages(batch)) ids.push_back(r.id);
    return ids;
  }

  /// One photo of the file at `path`.
  ImageID addFile(const std::filesystem::path& path) {
    NewImage image;
    image.absolutePath = path.string();
    image.contentHash = path.string();
    return store->insertImages({image}).front().id;
  }

  void saveRules(const std::vector<AutoApplyRule>& rules) const { AutoApplyRuleStore{rulesURL, {}}.save(rules); }

  /// A stored recipe no build of this version can read.
  void storeNewerRecipe(ImageID id) const {
    // Starts from a valid stored form so that the other fields are filled in, then replaces the
    // JSON alone.
    StoredRecipe s = CatalogStore::storedForm(edited(0.25f));
    s.json = R"({"schemaVersion": 99, "exposure": 1})";
    store->saveStoredRecipe(s, id);
  }

  static EditRecipe edited(float exposure) {
    EditRecipe r = EditRecipe::defaultRecipe();
    r.exposure = exposure;
    return r;
  }

  /// The rows of `sql` through the sqlite3 program, one line each.
  std::vector<std::string> sqlite(const std::string& sql) const {
    // A separate read-only process sees just what has been committed. Columns come back joined by
    // '|', as in "1|12".
    const std::string command = "sqlite3 -readonly '" + file.string() + "' \"" + sql + "\"";
    std::vector<std::string> rows;
    FILE* p = popen(command.c_str(), "r");
    // A command that cannot be started looks the same as a query without rows.
    if (!p) return rows;
    // A row longer than the buffer comes back as several entries.
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      rows.push_back(s);
    }
    pclose(p);
    return rows;
  }

  // Counts the photos made by add(); addFile() leaves it alone.
  int imageCount = 0;
};

// Each call makes a new id, so two rules for the same preset stay distinct.
inline AutoApplyRule presetRule(const DevelopPreset& preset, std::string name = "Look") {
  AutoApplyRule r;
  r.id = newUUIDString();
  r.name = std::move(name);
  r.action = RuleAction::presetAction(preset, PresetScope::all, 1.0);
  return r;
}

}  // namespace zelto::testing
