// presets/preset_store.h: the user's develop presets, one file per preset.
//
// The folder ("<data folder>/DevelopPresets", made on the first write) holds
// "<ID>.json" files, ID being the preset's canonical upper-case id; names
// from files or the user never become paths. A listing reads every regular
// file whose extension is exactly "json" (hidden ones too), in plain
// file-name order, at most `PresetFile::maxBytes` + 1 bytes of each; a FIFO,
// a device, a folder or a file it cannot use becomes one problem with a
// short reason, and one bad file never hides the others. The built-in
// presets come first, then the user's, ordered by group and name as the
// user's locale sorts names (numbers by value, case ignored).
//
// The built-in ids are protected: save, delete and rename refuse them, and a
// stored file that claims one is reported, not loaded. Writes are atomic, so
// a failed save or rename leaves the old file. Each store runs its
// operations one at a time; two stores over one folder need no coordination.
//
// Example:
//   PresetStore store(PresetStore::defaultDirectory());
//   store.save(preset);
//   PresetListing l = store.listing();   // built-ins, then preset
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "presets/develop_preset.h"
#include "presets/preset_file.h"

namespace zelto {

struct PresetFileProblem {
  std::string fileName;  // last path component
  std::string reason;
  bool operator==(const PresetFileProblem&) const = default;
};

struct PresetListing {
  std::vector<DevelopPreset> presets;      // built-ins in their order, then the user's
  std::vector<PresetFileProblem> problems;  // one per skipped file, in file-name order
};

/// `what()`: "builtIn(<ID>)", "notFound(<ID>)", "invalid([\"empty name\"])".
class PresetStoreError : public Error {
 public:
  enum class Case { builtIn, notFound, invalid };
  PresetStoreError(Case c, std::string id, std::vector<std::string> issues = {});
  Case kase;
  std::string id;                   // builtIn, notFound
  std::vector<std::string> issues;  // invalid
  bool operator==(const PresetStoreError& o) const { return kase == o.kase && id == o.id && issues == o.issues; }
};

/// The problem text for a file refused by `PresetFile::decode`.
std::string problemReason(const PresetFile::Failure& failure);

/// The bytes of a preset file at `path`: only a regular file is read (opened
/// without blocking, so a FIFO never stalls), and at most
/// `PresetFile::maxBytes` + 1 bytes of it. Throws PresetFile::Failure
/// (tooLarge) for a larger file and FsError for anything it cannot read.
std::string readPresetFileBytes(const std::filesystem::path& path);

class PresetStore {
 public:
  /// Touches nothing on disk.
  explicit PresetStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  /// "<data folder>/DevelopPresets".
  static std::filesystem::path defaultDirectory();
  const std::filesystem::path& directory() const { return directory_; }
  /// "<ID>.json", or none when `id` is not a UUID.
  static std::optional<std::string> fileName(const std::string& id);

  /// Never throws.
  PresetListing listing() const;
  std::vector<DevelopPreset> allPresets() const { return listing().presets; }
  /// The listed presets whose ids are not built-in ids.
  std::vector<DevelopPreset> userPresets() const;
  /// A built-in preset, or the one in the file named by `id`; none when it
  /// is missing, too large, unreadable or refused.
  std::optional<DevelopPreset> preset(const std::string& id) const;

  /// Trims the name, validates, writes. Throws PresetStoreError (builtIn,
  /// invalid), FsError or JsonError.
  void save(const DevelopPreset& preset) const;
  /// Removes the file named by `id`; a missing file is no error. Throws
  /// PresetStoreError::builtIn or FsError.
  void remove(const std::string& id) const;
  /// Throws PresetStoreError (builtIn; notFound when the file cannot be
  /// read; invalid(["empty name"]) for a blank name), FsError or JsonError.
  void rename(const std::string& id, const std::string& newName) const;
  /// Writes the preset (built-in ones too) to `destination` atomically.
  /// Throws PresetStoreError::notFound, FsError or JsonError.
  void exportPreset(const std::string& id, const std::filesystem::path& destination) const;
  /// Stores the preset in `source`, under a new id when its id is built-in
  /// or already stored; returns it as stored. Throws PresetFile::Failure,
  /// PresetStoreError, FsError or JsonError.
  DevelopPreset importPreset(const std::filesystem::path& source) const;

 private:
  void write(const DevelopPreset& preset) const;
  void saveLocked(DevelopPreset preset) const;
  std::optional<DevelopPreset> storedPreset(const std::string& id) const;

  std::filesystem::path directory_;
  mutable std::mutex mutex_;
};

}  // namespace zelto
