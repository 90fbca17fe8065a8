// photo/event_folders.h: which folder is a shoot event's, and where its
// exports go.
//
// An import (event) folder is recognised by its name, "<date> - <name> -
// <import suffix>", or by the event file ".zelto-event.json" inside it; its
// export folder is a sibling named by the event file's `exportFolderName`,
// else derived from the event folder's name with the export suffix. Every
// caller passes `DefaultEventFolderNaming` with "import" and "export".
//
// A name is recognised when, in NFC, it ends with " - " + suffix (exact and
// case-sensitive), the rest splits at its first " - " into a date part of
// exactly 10 characters of which exactly 8 are numbers (any Unicode number
// counts, so "2024_05_01" is a date part too) and a non-empty event name,
// which may itself hold " - ".
//
// The functions are pure but for single reads of the event file and single
// existence checks; callable from any thread, they never throw.
//
// Example:
//   DefaultEventFolderNaming naming;
//   naming.exportFolderName("2024-05-01 - Trip - import")  // "2024-05-01 - Trip - export"
//   EventFolders::eventFolder("/P/2024-05-01 - Trip - import/DCIM/100CANON/a.cr2", naming)
//       // "/P/2024-05-01 - Trip - import" (the fourth candidate)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelto {

/// How event folders are named.
class EventFolderNaming {
 public:
  virtual ~EventFolderNaming() = default;
  /// The export folder name of the import folder `name`; none when the
  /// name is not recognised.
  virtual std::optional<std::string> exportFolderName(std::string_view name) const = 0;
  /// (date part, event name part) of a recognised import folder name.
  virtual std::optional<std::pair<std::string, std::string>> parseImportFolderName(
      std::string_view name) const = 0;
};

class DefaultEventFolderNaming final : public EventFolderNaming {
 public:
  DefaultEventFolderNaming(std::string importSuffix = "import", std::string exportSuffix = "export")
      : importSuffix_(std::move(importSuffix)), exportSuffix_(std::move(exportSuffix)) {}

  /// date + " - " + name + " - " + export suffix.
  std::optional<std::string> exportFolderName(std::string_view name) const override;
  std::optional<std::pair<std::string, std::string>> parseImportFolderName(
      std::string_view name) const override;

 private:
  std::string importSuffix_;
  std::string exportSuffix_;
};

namespace EventFolders {

/// The event folder holding `path` (a file or folder): `path` itself, then
/// its ancestors, at most 4 candidates; a candidate qualifies by its name
/// or by holding the event file. The root "/" is never examined; none when
/// no candidate qualifies.
std::optional<std::filesystem::path> eventFolder(const std::filesystem::path& path,
                                                 const EventFolderNaming& naming);

/// The export folder of `eventFolder`, a sibling: the event file's
/// `exportFolderName` when it is not empty (not cleaned), else the name
/// `naming` derives; none when neither gives one. Need not exist.
std::optional<std::filesystem::path> exportFolder(const std::filesystem::path& eventFolder,
                                                  const EventFolderNaming& naming);

}  // namespace EventFolders

}  // namespace zelto
