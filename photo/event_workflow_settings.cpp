/*
 * Moves the event import settings between memory, JSON and the user defaults, and derives folders
 * and detection options from them. `load` and `save` both use `from_json` to decide whether a
 * stored value is readable: `load` falls back to the defaults, and `save` keeps a copy of the
 * unreadable value before replacing it. Paths and numbers are stored as entered and are
 * interpreted only by the methods at the end.
 */
#include "photo/event_workflow_settings.h"

#include <cmath>

#include "photo/catalog_locator.h"
#include "photo/mount_info.h"
#include "platform/fs/app_folders.h"

namespace zelto {

// Evaluated whenever settings are default-constructed, so the result follows the environment at
// that moment.
std::string EventWorkflowSettings::defaultImportRoot() {
  return (AppFolders::fromEnvironment().pictures / "Zelto").string();
}

void to_json(Json& j, const EventWorkflowSettings& s) {
  // Each key must be spelled as in `from_json`; a mismatch raises no error there, and the field
  // would just read as its default.
  j = Json{{"enabled", s.enabled},
           {"importRoot", s.importRoot},
           {"naming", s.naming},
           {"askForNames", s.askForNames},
           {"eraseAfterVerifiedImport", s.eraseAfterVerifiedImport},
           {"ejectWhenDone", s.ejectWhenDone},
           {"openFirstEventWhenDone", s.openFirstEventWhenDone},
           {"secondBackupEnabled", s.secondBackupEnabled},
           {"secondBackupPath", s.secondBackupPath},
           {"eventGapHours", s.eventGapHours},
           {"minimumEventPhotos", s.minimumEventPhotos},
           {"separateCatalogs", s.separateCatalogs},
           {"catalogsFolder", s.catalogsFolder},
           {"promptOnCardInsert", s.promptOnCardInsert}};
}

void from_json(const Json& j, EventWorkflowSettings& s) {
  if (!j.is_object()) {
    throw JsonError(JsonError::Case::wrongType, "",
                    "The event workflow settings are not a JSON object");
  }
  // Decoding into a separate object means that a throw halfway leaves `s` as it was.
  EventWorkflowSettings d;
  d.enabled = readBool(j, "enabled", d.enabled);
  d.importRoot = readString(j, "importRoot", d.importRoot);
  // A missing naming is fine, but an incomplete one throws and so rejects the whole value,
  // including an "enabled" that was read correctly.
  if (auto naming = readMember(j, "naming")) d.naming = naming->get<EventNaming>();
  d.askForNames = readBool(j, "askForNames", d.askForNames);
  d.eraseAfterVerifiedImport = readBool(j, "eraseAfterVerifiedImport", d.eraseAfterVerifiedImport);
  d.ejectWhenDone = readBool(j, "ejectWhenDone", d.ejectWhenDone);
  d.openFirstEventWhenDone = readBool(j, "openFirstEventWhenDone", d.openFirstEventWhenDone);
  d.secondBackupEnabled = readBool(j, "secondBackupEnabled", d.secondBackupEnabled);
  d.secondBackupPath = readString(j, "secondBackupPath", d.secondBackupPath);
  d.eventGapHours = readDouble(j, "eventGapHours", d.eventGapHours);
  d.minimumEventPhotos = readInt(j, "minimumEventPhotos", d.minimumEventPhotos);
  d.separateCatalogs = readBool(j, "separateCatalogs", d.separateCatalogs);
  d.catalogsFolder = readString(j, "catalogsFolder", d.catalogsFolder);
  d.promptOnCardInsert = readBool(j, "promptOnCardInsert", d.promptOnCardInsert);
  s = std::move(d);
}

EventWorkflowSettings EventWorkflowSettings::load(const UserDefaults& defaults,
                                                  std::string* problem) {
  auto stored = defaults.value(storageKey);
  // Having nothing stored is no problem, so `problem` is left untouched, as it is after a
  // successful read.
  if (!stored) return EventWorkflowSettings();
  try {
    return stored->get<EventWorkflowSettings>();
  } catch (const std::exception& e) {
    if (problem) {
      *problem =
          std::string("The event import settings could not be read (") + e.what() +
          "); the defaults are used and the stored settings are kept aside at the next change";
    }
    // Nothing is copied aside here, since `defaults` is const; that waits for `save`.
    return EventWorkflowSettings();
  }
}

void EventWorkflowSettings::save(UserDefaults& defaults) const {
  try {
    if (auto stored = defaults.value(storageKey)) {
      // The inner try keeps a decoding failure from ending the save; it only marks the old value
      // for keeping.
      bool readable = true;
      try {
        (void)stored->get<EventWorkflowSettings>();
      } catch (const std::exception&) {
        readable = false;
      }
      if (!readable) {
        std::string side(unreadableKey);
        // If the key already holds this same value it is reused; only a different value there
        // calls for a time-stamped key.
        if (auto taken = defaults.value(side); taken && *taken != *stored) {
          side += "." + formatDate(std::chrono::system_clock::now(), "yyyyMMdd-HHmmss");
        }
        // Has to happen before the final `set`, which replaces the original.
        defaults.set(side, *stored);
      }
    }
    defaults.set(storageKey, Json(*this));
  } catch (const Error&) {
    // The store keeps the value in memory and its old file; nothing to tell the caller.
  }
}

std::filesystem::path EventWorkflowSettings::importRootURL() const {
  // Expanding on use leaves the "~" in the stored text.
  return expandingTildeInPath(importRoot);
}

std::filesystem::path EventWorkflowSettings::catalogsFolderURL() const {
  if (catalogsFolder.empty()) {
    return CatalogLocator::catalogsDirectory(CatalogLocator::applicationSupportDirectory());
  }
  return expandingTildeInPath(catalogsFolder);
}

EventDetectionOptions EventWorkflowSettings::detectionOptions() const {
  // NaN compares false everywhere, so a NaN gap is treated like a too-small one.
  double gap = eventGapHours >= 0.25 ? eventGapHours * 3600.0 : 900.0;
  // The values are in field order, the gaps in seconds. A gap of 0.25 h gives 900 s, the same as
  // the floor, so there is no jump at the limit; a minimum of -4 becomes 1.
  return EventDetectionOptions{gap, 7200.0, std::max<std::int64_t>(minimumEventPhotos, 1)};
}

}  // namespace zelto
