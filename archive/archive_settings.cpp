/*
 * Converts archive settings to and from JSON and turns the stored folder texts into optional
 * paths. Enums travel as short texts, and their readers search the known values with the same
 * function that writes them, so both directions agree. On reading, an absent member takes the
 * default of a freshly built `ArchiveSettings`, while a number or enum of the wrong kind throws
 * `JsonError`.
 */
#include "archive/archive_settings.h"

namespace zelto {

// These texts are what saved settings contain, so renaming one makes settings saved earlier fail
// to load.
std::string_view rawValue(ArchiveVerification v) {
  return v == ArchiveVerification::sizeAndHash ? "sizeAndHash" : "sizeOnly";
}

std::string_view rawValue(ArchiveAfterVerify v) {
  return v == ArchiveAfterVerify::keepLocal ? "keepLocal" : "moveToArchive";
}

std::optional<ArchiveVerification> archiveVerificationFromRaw(std::string_view raw) {
  for (ArchiveVerification v : allArchiveVerifications) {
    // The match is exact: `sizeonly` finds nothing.
    if (rawValue(v) == raw) return v;
  }
  return std::nullopt;
}

std::optional<ArchiveAfterVerify> archiveAfterVerifyFromRaw(std::string_view raw) {
  for (ArchiveAfterVerify v : allArchiveAfterVerifies) {
    if (rawValue(v) == raw) return v;
  }
  return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> directoryURL(const std::string& path) {
  // An empty text means no folder is set, and callers get no path instead of an empty one. Whether
  // the folder exists is not checked.
  if (path.empty()) return std::nullopt;
  return std::filesystem::path(path);
}

/// A whole JSON number (an integer, or a float without a fraction is refused too).
std::int64_t readWholeNumber(const Json& j, std::string_view key, std::int64_t fallback) {
  auto member = readMember(j, key);
  if (!member) return fallback;
  if (!member->is_number_integer()) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "\"" + std::string(key) + "\" must be a whole number");
  }
  return member->get<std::int64_t>();
}

template <class Enum, class FromRaw>
Enum readEnum(const Json& j, std::string_view key, Enum fallback, FromRaw fromRaw) {
  auto member = readMember(j, key);
  if (!member) return fallback;
  if (!member->is_string()) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "\"" + std::string(key) + "\" must be a text");
  }
  // The temporary string outlives the call, and the parsers return an enum rather than a view into
  // it, so nothing dangles.
  auto value = fromRaw(member->template get<std::string>());
  // Unknown text is an error, not the default: a misspelt `afterVerify` must not silently pick a
  // different treatment of the local files.
  if (!value) {
    throw JsonError(JsonError::Case::wrongType, std::string(key),
                    "\"" + std::string(key) + "\" has an unknown value");
  }
  return *value;
}

}  // namespace

std::optional<std::filesystem::path> ArchiveSettings::rootURL() const { return directoryURL(rootPath); }

std::optional<std::filesystem::path> ArchiveSettings::exportBackupRootURL() const {
  return directoryURL(exportBackupRootPath);
}

Json toJSON(const ArchiveSettings& s) {
  // The keys must match those in `archiveSettingsFromJSON`, otherwise a saved value comes back as
  // its default.
  return Json{{"enabled", s.enabled},
              {"rootPath", s.rootPath},
              {"networkURL", s.networkURL},
              {"layoutTemplate", s.layoutTemplate},
              {"exportLayoutTemplate", s.exportLayoutTemplate},
              {"includeOriginals", s.includeOriginals},
              {"includeExports", s.includeExports},
              {"verification", rawValue(s.verification)},
              {"afterVerify", rawValue(s.afterVerify)},
              {"deleteLocalWithoutAsking", s.deleteLocalWithoutAsking},
              {"backUpExports", s.backUpExports},
              {"exportBackupRootPath", s.exportBackupRootPath},
              {"parallelism", s.parallelism}};
}

ArchiveSettings archiveSettingsFromJSON(const Json& j) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "The archive settings must be an object");
  // `d` stays untouched and supplies the defaults, so settings saved without a newer member still
  // load. An exception leaves the caller without a half-filled result, and members not named here
  // are ignored.
  ArchiveSettings d;
  ArchiveSettings s;
  s.enabled = readBool(j, "enabled", d.enabled);
  s.rootPath = readString(j, "rootPath", d.rootPath);
  s.networkURL = readString(j, "networkURL", d.networkURL);
  s.layoutTemplate = readString(j, "layoutTemplate", d.layoutTemplate);
  s.exportLayoutTemplate = readString(j, "exportLayoutTemplate", d.exportLayoutTemplate);
  s.includeOriginals = readBool(j, "includeOriginals", d.includeOriginals);
  s.includeExports = readBool(j, "includeExports", d.includeExports);
  s.verification = readEnum(j, "verification", d.verification, archiveVerificationFromRaw);
  s.afterVerify = readEnum(j, "afterVerify", d.afterVerify, archiveAfterVerifyFromRaw);
  s.deleteLocalWithoutAsking = readBool(j, "deleteLocalWithoutAsking", d.deleteLocalWithoutAsking);
  s.backUpExports = readBool(j, "backUpExports", d.backUpExports);
  s.exportBackupRootPath = readString(j, "exportBackupRootPath", d.exportBackupRootPath);
  s.parallelism = readWholeNumber(j, "parallelism", d.parallelism);
  return s;
}

}  // namespace zelto
