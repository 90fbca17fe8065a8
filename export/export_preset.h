// export/export_preset.h: a named bundle of export settings and naming, the
// three built-in presets, and the store of the user's own presets.
//
// Preset file: one per preset, "<ID>.json" (the id in upper-case
// 8-4-4-4-12 form) in the store's folder, UTF-8 JSON, pretty-printed with
// sorted keys: {"id", "name", "settings", "naming"} (settings and naming as
// in export/export_settings.h). The id inside is read in either case of hex
// and never compared with the file name. The store keeps no cache: every
// call reads the folder afresh. A file that cannot be read or decoded (bad
// JSON, a missing member, an unknown case, a template that no longer
// parses, two format keys) is skipped by `loadAll` and left where it is.
//
// Example:
//   ExportPresetStore store(ExportPresetStore::defaultDirectory());
//   store.save(preset);
//   auto all = store.loadAll();  // sorted by name, "Web 9" before "web 10"
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "export/export_settings.h"

namespace zelto {

struct ExportPreset {
  std::string id;  // UUID, canonical upper-case form
  std::string name;
  ExportSettings settings;
  ExportNaming naming;

  /// "Full-size JPEG", "Web 2048px" and "Print 16-bit TIFF", built once.
  static const std::vector<ExportPreset>& builtIns();

  bool operator==(const ExportPreset&) const = default;
};

void to_json(Json& j, const ExportPreset& preset);
/// Throws JsonError (an id that is not a UUID is wrongType) or TemplateError.
void from_json(const Json& j, ExportPreset& preset);

class ExportPresetStore {
 public:
  /// Creates nothing on disk.
  explicit ExportPresetStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  /// The "ExportPresets" folder inside Zelto's data folder; need not exist.
  static std::filesystem::path defaultDirectory();

  const std::filesystem::path& directory() const { return directory_; }

  /// Every readable preset, sorted by name in the user's locale ignoring
  /// case, digit runs by value; equal names keep the listing order. A
  /// folder that cannot be listed gives none. Never throws.
  std::vector<ExportPreset> loadAll() const;
  /// The preset in `id`'s file, or none when it cannot be read or decoded.
  std::optional<ExportPreset> load(const std::string& id) const;
  /// Creates the folder and writes the preset's file atomically, replacing
  /// one of the same id. Throws FsError.
  void save(const ExportPreset& preset) const;
  /// Removes `id`'s file when it exists. Throws FsError when removal fails.
  void remove(const std::string& id) const;

 private:
  std::filesystem::path fileFor(const std::string& id) const;

  std::filesystem::path directory_;
  mutable std::mutex lock_;  // one operation at a time, as the store's callers expect
};

}  // namespace zelto
