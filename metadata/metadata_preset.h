// metadata/metadata_preset.h: named, reusable descriptive edits and the
// file that keeps them.
//
// A preset's texts may hold the tokens "{year}" and "{creator}" (matched
// without regard to case), replaced when the preset is applied: with no
// creator known, the empty token's blanks are collapsed, so
// "© {year} {creator}" gives "© 2025" rather than "© 2025 ". Keywords are
// never token-resolved.
//
// The presets file ("metadata-presets.json" in the store's folder; the
// application's is Zelto/MetadataPresets in the data folder) is one JSON
// array, one object per preset in stored order, each with exactly "id"
// (UUID, written upper case, either case read), "name" and "edit" (the
// edit's JSON form, tokens unresolved); written indented with sorted keys
// and replaced atomically. There is no version field. A missing file is an
// empty list; a damaged one makes every operation throw and is never
// overwritten. The store caches nothing: each operation reads the file
// anew, and one store's operations never interleave.
//
// Example:
//   MetadataPresetStore store(MetadataPresetStore::defaultFolder(AppFolders::fromEnvironment()));
//   store.save({newUUIDString(), "Rights", edit});
//   MetadataEdit e = store.load()[0].resolvedEdit({2025, "Ann Lee"});
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "metadata/metadata_edit.h"
#include "platform/core/json.h"
#include "platform/fs/app_folders.h"

namespace zelto {

struct PresetTokenContext {
  std::int64_t year = 0;               // the value of "{year}"
  std::optional<std::string> creator;  // the value of "{creator}"; absent: nobody known
  bool operator==(const PresetTokenContext&) const = default;
};

struct MetadataPreset {
  std::string id;    // UUID, canonical 8-4-4-4-12 upper-case form
  std::string name;  // not required to be unique
  MetadataEdit edit; // tokens unresolved

  /// `edit` with the token-resolved text of every change that sets a text;
  /// clearing and absent changes and the keyword parts stay as they are.
  MetadataEdit resolvedEdit(const PresetTokenContext& context) const;
  /// `text` with "{year}" and then "{creator}" replaced (inserted text is
  /// not scanned again); without a non-empty creator, runs of blanks are
  /// collapsed; then blanks and tabs are trimmed from both ends (line feeds
  /// stay).
  static std::string resolveTokens(std::string_view text, const PresetTokenContext& context);

  bool operator==(const MetadataPreset&) const = default;
};

void to_json(Json& j, const MetadataPreset& p);
/// Throws JsonError: a key missing, a wrong type, an id that is no UUID.
void from_json(const Json& j, MetadataPreset& p);

class MetadataPresetStore {
 public:
  /// Touches no file.
  explicit MetadataPresetStore(const std::filesystem::path& folder);
  /// The application's presets folder: "MetadataPresets" in the data folder.
  static std::filesystem::path defaultFolder(const AppFolders& folders);

  const std::filesystem::path& fileURL() const { return fileURL_; }

  /// The stored presets in file order; empty when there is no file. Throws
  /// FsError when it cannot be read, JsonError when it is damaged.
  std::vector<MetadataPreset> load();
  /// Replaces the first stored preset with the same id in place, else
  /// appends. Throws what `load` and `write` throw; nothing is written when
  /// loading fails.
  void save(const MetadataPreset& preset);
  /// Removes every preset with `id`; writes nothing when none was stored.
  void remove(const std::string& id);
  /// Makes the folder and replaces the file with exactly `presets`. Throws
  /// FsError (the previous file stays whole) or JsonError.
  void write(const std::vector<MetadataPreset>& presets);

 private:
  std::vector<MetadataPreset> loadLocked() const;
  void writeLocked(const std::vector<MetadataPreset>& presets) const;

  std::filesystem::path fileURL_;
  std::mutex mutex_;  // one operation at a time
};

}  // namespace zelto
