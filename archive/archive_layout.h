// archive/archive_layout.h: event folders and where they go on the archive.
//
// Four questions about folders are answered here with pure functions over
// paths, names and the event file ".zelto-event.json": which folder is the
// event folder holding a photo, which folder holds that event's exports,
// what the event is called and when it took place, and where its originals
// and exports go on the archive volume.
//
// Import folders are named "{date} - {name} - import" and their export
// folders "{date} - {name} - export". Destinations come from a small
// template language ("{year}/{event folder name}") whose tokens are
// {year}, {month}, {date}, {event}, {event folder name}, {folder name} and,
// for exports only, {export folder name}; every level is cleaned by
// `ArchiveLayout::sanitize` into a safe folder name (NFC, no control
// characters or "/", ":", "\", no leading or trailing dots and spaces, at
// most 255 UTF-8 bytes, cut between whole characters).
//
// Example:
//   ArchiveLayout::eventDestination(root, "{year}/{event folder name}",
//                                   root2 / "2024-05-01 - Trip - import", info, std::nullopt)
//     // root / "2024" / "2024-05-01 - Trip - import"
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

/// The (date part, event name part) of a recognised import folder name.
using ImportFolderParts = std::pair<std::string, std::string>;

// The archive's own event folder naming, apart from the library's in
// photo/event_folders.h: its own namespace keeps the two from being taken
// for one another when both are linked into one program.
inline namespace archive_naming {

class EventFolderNaming {
 public:
  virtual ~EventFolderNaming() = default;
  /// The export folder name of an import folder name, or none.
  virtual std::optional<std::string> exportFolderName(std::string_view importFolderName) const = 0;
  /// Date and event name of a recognised import folder name, or none.
  virtual std::optional<ImportFolderParts> parseImportFolderName(std::string_view name) const = 0;
};

class DefaultEventFolderNaming final : public EventFolderNaming {
 public:
  std::string importSuffix = "import";
  std::string exportSuffix = "export";

  std::optional<std::string> exportFolderName(std::string_view importFolderName) const override;
  std::optional<ImportFolderParts> parseImportFolderName(std::string_view name) const override;
};

}  // namespace archive_naming

/// `name` as "{date} - {event} - {suffix}", parsed (NFC first); none unless
/// the date part has 10 characters of which exactly 8 are numeric and the
/// event part is not empty.
std::optional<ImportFolderParts> parseEventFolderName(std::string_view name, std::string_view suffix);

/// The event as archived.
struct ArchiveEventInfo {
  std::string name;
  std::optional<std::string> date;  // "yyyy-MM-dd" as a rule
  std::optional<std::string> importFolderName;

  /// From the folder's event file, else from its name; none when neither names an event.
  static std::optional<ArchiveEventInfo> forFolder(const std::filesystem::path& folder,
                                                   const EventFolderNaming& naming);

  bool operator==(const ArchiveEventInfo&) const = default;
};

Json toJSON(const ArchiveEventInfo& e);
/// Throws JsonError when "name" is missing or a value has the wrong type.
ArchiveEventInfo archiveEventInfoFromJSON(const Json& j);

inline namespace archive_naming {
namespace EventFolders {

/// The event folder holding `url`: `url` itself or one of its nearest three
/// ancestors whose name is an import folder name or that holds an event
/// file; "/" is never examined.
std::optional<std::filesystem::path> eventFolder(const std::filesystem::path& url,
                                                 const EventFolderNaming& naming);
/// The export folder recorded in the event file, else the one named after
/// the event folder; it need not exist.
std::optional<std::filesystem::path> exportFolder(const std::filesystem::path& eventFolder,
                                                  const EventFolderNaming& naming);
/// The sibling named by the naming's export folder name; no file is read.
std::optional<std::filesystem::path> exportFolderByName(const std::filesystem::path& eventFolder,
                                                        const EventFolderNaming& naming);
/// The sibling whose name ends in " - " + `newSuffix` instead of " - " + `oldSuffix`.
std::optional<std::filesystem::path> replacingSuffix(const std::filesystem::path& folder,
                                                     std::string_view newSuffix,
                                                     std::string_view oldSuffix);

}  // namespace EventFolders
}  // namespace archive_naming

struct CollectionFolderNames {
  std::string importFolderName;
  std::string exportFolderName;
  ArchiveEventInfo event;
  bool operator==(const CollectionFolderNames&) const = default;
};

namespace ArchiveLayout {

inline constexpr std::string_view defaultTemplate = "{year}/{event folder name}";

std::filesystem::path eventDestination(const std::filesystem::path& root, std::string_view layoutTemplate,
                                       const std::filesystem::path& eventFolder,
                                       const std::optional<ArchiveEventInfo>& event,
                                       std::optional<TimePoint> fallbackDate);

std::filesystem::path exportDestination(const std::filesystem::path& root, std::string_view layoutTemplate,
                                        std::string_view exportFolderName,
                                        const std::filesystem::path& eventDestination,
                                        std::string_view eventFolderName,
                                        const std::optional<ArchiveEventInfo>& event,
                                        std::optional<TimePoint> fallbackDate);

/// `text` as a safe folder name, possibly empty; always valid UTF-8 (each
/// byte that is not UTF-8 becomes U+FFFD).
std::string sanitize(std::string_view text);

/// The folder's parent joined with the cleaned `name`.
std::filesystem::path sibling(const std::filesystem::path& folder, std::string_view name);

CollectionFolderNames collectionFolderNames(std::string_view collectionName, std::string_view importSuffix,
                                            std::string_view exportSuffix);

}  // namespace ArchiveLayout

}  // namespace zelto
