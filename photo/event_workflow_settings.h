// photo/event_workflow_settings.h: the user's choices for importing cards
// as shoot events.
//
// Stored in user defaults under "eventWorkflowSettings.v1" as one JSON
// object with all fourteen keys (the field names; `naming` nested with its
// two templates). Reading starts from the defaults and takes every key that
// is present and not null, so settings saved before a key existed keep the
// new key's default. A present key of the wrong type, a `naming` without
// both templates, or a value that is not an object makes the whole value
// read as the defaults; such a value is never lost: the next `save` first
// copies it under "eventWorkflowSettings.v1.unreadable" (a time-stamped
// variant of that key when it is taken), and `load` can report it.
//
// No field is clamped or validated; `detectionOptions` makes the splitting
// values safe.
//
// Example:
//   auto s = EventWorkflowSettings::load(defaults);
//   auto events = EventDetector::detect(photos, s.detectionOptions());
//   s.enabled = true;
//   s.save(defaults);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "photo/event_detector.h"
#include "photo/event_naming.h"
#include "platform/core/json.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {

struct EventWorkflowSettings {
  static constexpr std::string_view storageKey = "eventWorkflowSettings.v1";
  static constexpr std::string_view unreadableKey = "eventWorkflowSettings.v1.unreadable";

  bool enabled = false;  // import each card into event folders under importRoot
  std::string importRoot = defaultImportRoot();  // may start with "~"
  EventNaming naming;
  bool askForNames = true;
  bool eraseAfterVerifiedImport = false;  // only after copy, verify and second backup
  bool ejectWhenDone = false;
  bool openFirstEventWhenDone = false;
  bool secondBackupEnabled = false;
  std::string secondBackupPath;         // "" until a folder is chosen
  double eventGapHours = 6.0;           // hours; a break this long starts an event
  std::int64_t minimumEventPhotos = 3;  // smaller events merge into a neighbour
  bool separateCatalogs = false;        // one catalog per event
  std::string catalogsFolder;           // "" means the data folder's "Catalogs"; may start with "~"
  bool promptOnCardInsert = true;       // open the import window when a card appears

  /// The user's Pictures folder (XDG_PICTURES_DIR, else ~/Pictures) + "Zelto".
  static std::string defaultImportRoot();

  /// The stored settings, or the defaults when there are none or they do not
  /// decode. Never fails; `problem`, when given, says why stored settings
  /// were not used.
  static EventWorkflowSettings load(const UserDefaults& defaults, std::string* problem = nullptr);
  /// Stores the settings (an undecodable stored value is kept aside first).
  /// Never reports failure: a store that cannot write keeps the old value.
  void save(UserDefaults& defaults) const;

  /// `importRoot` with "~" expanded.
  std::filesystem::path importRootURL() const;
  /// `catalogsFolder` with "~" expanded, or the data folder's "Catalogs"
  /// when it is empty.
  std::filesystem::path catalogsFolderURL() const;
  /// gapThreshold = eventGapHours × 3600 s, but 900 s below 0.25 h;
  /// midnightGap = 7200 s; minimumPhotos = minimumEventPhotos, at least 1.
  EventDetectionOptions detectionOptions() const;

  bool operator==(const EventWorkflowSettings&) const = default;
};

void to_json(Json& j, const EventWorkflowSettings& s);
/// Starts from the defaults; throws JsonError for a wrong type or a bad naming.
void from_json(const Json& j, EventWorkflowSettings& s);

}  // namespace zelto
