// photo/event_info.h: the record kept in every event folder.
//
// A card import writes ".zelto-event.json" into each event folder it
// fills: the event's name and time span, how many photos and bytes went
// into it, the cards they came from, the names of its import and export
// folders, and the catalog it was imported into. The archive engine later
// recognises event folders by this file.
//
// File format (one JSON object, written by `makeEncoder`: keys sorted,
// pretty-printed, "/" escaped, dates ISO 8601 UTC in whole seconds):
//
//   catalogID         UUID text      optional   catalogName     text     optional
//   catalogPath       text           optional   createdAt       date
//   endDate           date           optional   exportFolderName text
//   id                UUID text                 importFolderName text
//   name              text                      photoCount      integer
//   sources           array of cards            startDate       date     optional
//   totalBytes        integer                   updatedAt       date
//   version           integer
//   card: camera (text), importedAt (date), name (text), volumeUUID (text, optional)
//
// Reading is lenient for the record and strict for its cards: any record
// key may be missing or null and then takes its default (version 1, a new
// random id, "", 0, no sources, the time of reading for createdAt and
// updatedAt); unknown keys are ignored and the version is not checked. A
// present key of the wrong type, a date that is not ISO 8601, an id that is
// not a UUID, or a card without name, camera or importedAt makes the whole
// file unreadable.
//
// No lock guards an event file: writes replace it atomically, so a reader
// sees the old file or the new one. A file that is unreadable, or that a
// newer version wrote, is never replaced in place: `write` first renames it
// beside itself (".corrupt-yyyyMMdd-HHmmss", ".newer-yyyyMMdd-HHmmss").
//
// Example:
//   EventInfo info("Japan");
//   info.startDate = event.start;
//   info.write(folder);
//   if (auto stored = EventInfo::read(folder)) stored->merged(info);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

struct EventInfo {
  static constexpr std::string_view fileName = ".zelto-event.json";
  static constexpr std::int64_t currentVersion = 1;

  struct SourceCard {
    std::string name;                       // the card's volume name
    std::optional<std::string> volumeUUID;  // absent when the source is no volume
    std::string camera;                     // camera recorded for the card's photos
    TimePoint importedAt;                   // when the import from the card started
    bool operator==(const SourceCard&) const = default;
  };

  std::int64_t version = currentVersion;
  std::string id;                      // UUID text, upper case
  std::string name;                    // as the user gave it
  std::optional<TimePoint> startDate;  // earliest capture wall time
  std::optional<TimePoint> endDate;    // latest capture wall time
  std::int64_t photoCount = 0;
  std::int64_t totalBytes = 0;
  std::vector<SourceCard> sources;  // in order of first import
  std::string importFolderName;
  std::string exportFolderName;  // a sibling of the import folder
  TimePoint createdAt;
  TimePoint updatedAt;
  std::optional<std::string> catalogID;  // the event's own catalog, when it has one
  std::optional<std::string> catalogName;
  std::optional<std::string> catalogPath;

  /// A new record: version 1, a random id, `name`, created and updated now.
  explicit EventInfo(std::string name = "");

  /// `folder` / ".zelto-event.json".
  static std::filesystem::path fileURL(const std::filesystem::path& folder);
  /// The record in `folder`, or nullopt when the file is missing,
  /// unreadable or does not decode. Never throws.
  static std::optional<EventInfo> read(const std::filesystem::path& folder);
  /// Writes the record atomically into `folder`, which must exist. Throws
  /// FsError (notFound for a missing folder, permissionDenied for a
  /// read-only volume, noSpace) and leaves any existing file untouched.
  /// An existing file that is unreadable or newer is renamed aside first;
  /// `keptAside`, when given, receives its new path (empty when none).
  /// The file is written in this version's format (`version` at most 1).
  void write(const std::filesystem::path& folder, std::filesystem::path* keptAside = nullptr) const;
  /// Folds `other` into this record: the name when this one has none, the
  /// earlier start and later end, summed counts and bytes, `other`'s cards
  /// not yet listed, the catalog when this one has no catalog id, and
  /// `updatedAt` = now. Version, id, folder names and createdAt stay.
  void merged(const EventInfo& other);
  /// The (child folder, record) pairs of the direct children of `root`
  /// that hold a readable event file, ordered by folder name (Unicode code
  /// points after NFC; letter case counts). Empty when `root` cannot be listed.
  static std::vector<std::pair<std::filesystem::path, EventInfo>> listEvents(
      const std::filesystem::path& root);

  bool operator==(const EventInfo&) const = default;
};

void to_json(Json& j, const EventInfo::SourceCard& card);
void to_json(Json& j, const EventInfo& info);
/// Decodes as described in the file comment; throws JsonError.
EventInfo eventInfoFromJSON(const Json& j);

}  // namespace zelto
