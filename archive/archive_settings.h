// archive/archive_settings.h: what the user configures for archiving.
//
// One plain record: whether archiving is on, the archive root on the
// mounted network volume, the folder layouts, what is archived, how copies
// are proved and what becomes of the local originals. The front end stores
// it as JSON under the user-defaults key "archive.settings.v1". Encoding
// always writes all 13 keys; decoding starts from the defaults, keeps a
// default for every key that is absent or null, ignores unknown keys and
// fails as a whole (JsonError) on a value of the wrong type or an unknown
// enumeration text.
//
// Example:
//   ArchiveSettings s = archiveSettingsFromJSON(parseJSON(stored));
//   if (s.isConfigured()) plan(s.rootURL().value());
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"

namespace zelto {

/// How an archived copy is proved.
enum class ArchiveVerification { sizeAndHash, sizeOnly };
/// What becomes of the local originals once an archive is verified.
enum class ArchiveAfterVerify { keepLocal, moveToArchive };

inline constexpr std::array<ArchiveVerification, 2> allArchiveVerifications = {
    ArchiveVerification::sizeAndHash, ArchiveVerification::sizeOnly};
inline constexpr std::array<ArchiveAfterVerify, 2> allArchiveAfterVerifies = {
    ArchiveAfterVerify::keepLocal, ArchiveAfterVerify::moveToArchive};

std::string_view rawValue(ArchiveVerification v);
std::string_view rawValue(ArchiveAfterVerify v);
std::optional<ArchiveVerification> archiveVerificationFromRaw(std::string_view raw);
std::optional<ArchiveAfterVerify> archiveAfterVerifyFromRaw(std::string_view raw);

struct ArchiveSettings {
  static constexpr std::string_view defaultsKey = "archive.settings.v1";

  bool enabled = false;
  std::string rootPath;
  std::string networkURL;  // never holds credentials
  std::string layoutTemplate = "{year}/{event folder name}";
  std::string exportLayoutTemplate;  // empty: exports go beside the event folder
  bool includeOriginals = true;
  bool includeExports = true;
  ArchiveVerification verification = ArchiveVerification::sizeAndHash;
  ArchiveAfterVerify afterVerify = ArchiveAfterVerify::keepLocal;
  bool deleteLocalWithoutAsking = false;
  bool backUpExports = false;
  std::string exportBackupRootPath;
  std::int64_t parallelism = 2;

  /// None when `rootPath` is empty.
  std::optional<std::filesystem::path> rootURL() const;
  std::optional<std::filesystem::path> exportBackupRootURL() const;
  /// Enabled with a non-empty root path (taken literally).
  bool isConfigured() const { return enabled && !rootPath.empty(); }

  bool operator==(const ArchiveSettings&) const = default;
};

Json toJSON(const ArchiveSettings& s);
/// Throws JsonError on a present key of the wrong type or an unknown enumeration text.
ArchiveSettings archiveSettingsFromJSON(const Json& j);

}  // namespace zelto
