// presets/auto_apply_rule_store.h: the rules file of one catalog.
//
// "auto-apply-rules.json" in the catalog's folder: {"rules": [...], "version": 1},
// indented, keys sorted. The store keeps only the file's location: every
// load reads the file anew, every save replaces it atomically.
//
// A file this build must not overwrite is never overwritten:
//  - "version" is read from that key alone, before any rule is decoded, so
//    a version-2 file is `newerVersion` whatever its rules hold, and a save
//    over it throws the same and leaves it byte for byte;
//  - only a file that does not exist reads as no rules; any other read
//    failure (a folder, EACCES, EIO) is `unreadable`, for load and save, and
//    a save then writes nothing.
// A file that reads but does not decode fails to load with JsonError and is
// replaced by a save.
//
// Example:
//   AutoApplyRuleStore store{AutoApplyRuleStore::defaultURL(catalogFolder)};
//   auto rules = store.load();
//   store.save(rules);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "presets/auto_apply_rule.h"

namespace zelto {

struct AutoApplyRuleStore {
  /// Reads a whole file; throws FsError (notFound for a missing file).
  using Reader = std::function<std::string(const std::filesystem::path&)>;

  class StoreError : public Error {
   public:
    enum class Case { newerVersion, unreadable };
    StoreError(Case c, std::int64_t version, const std::string& description);
    Case kase;
    std::int64_t version;  // newerVersion: the version found in the file
  };

  struct File {
    std::int64_t version = 1;
    std::vector<AutoApplyRule> rules;
  };

  std::filesystem::path url;
  Reader reader;  // empty: the file system

  /// `folder`, or the data folder when none, followed by "auto-apply-rules.json".
  static std::filesystem::path defaultURL(const std::optional<std::filesystem::path>& folder = std::nullopt);

  /// Throws StoreError or JsonError.
  std::vector<AutoApplyRule> load() const;
  /// Throws StoreError, FsError or JsonError (a number that is not finite);
  /// on any of them the old file stays as it was.
  void save(const std::vector<AutoApplyRule>& rules) const;

 private:
  /// The file's bytes, or none when it does not exist.
  std::optional<std::string> read() const;
};

}  // namespace zelto
