// photo/event_naming.h: folder names for shoot events and catalogs.
//
// An event's import and export folders are named from two small templates
// the user edits: literal text with tokens in braces.
//
//   {date}          the date as yyyy-MM-dd; empty without a date
//   {date:PATTERN}  the date in PATTERN (yyyy, yy, MM, dd, HH, mm, ss, SSS;
//                   'quoted' text is literal); empty without a date
//   {name}          the event name, white space trimmed from both ends
//   {camera}        the camera name, trimmed likewise
//   {counter}       the event's position counted from 1, no leading zeros;
//                   anything after a colon is ignored
//
// Token keys match in any letter case ({DATE}, {Name}); an unknown token or
// a "{" without a closing "}" stays as literal text. In a value "/", ":"
// and "\" become "-". When some value came out empty, runs of separators
// left around it (" -  - ") collapse to " - " and separators at both ends
// are stripped, so "{date} - {name} - import" without a name gives
// "2026-10-10 - import". Every result goes through `sanitize`, so it is
// never empty and is always one folder name: it never contains "/", never
// starts with "." (so "." and ".." cannot come out) and is at most 120
// user-perceived characters and 200 bytes long, cut between characters.
//
// Dates are wall-clock times whose UTC fields are the camera's clock
// reading, so they are formatted in UTC with ASCII digits whatever the
// user's locale and time zone. All functions are pure and thread-safe.
//
// Example:
//   EventNaming n;
//   n.importFolderName(date, "japan", "", 1)  // "2026-10-10 - japan - import"
//   EventNaming::sanitize("Trip: Day 1/2")    // "Trip- Day 1-2"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

struct EventNaming {
  static constexpr std::string_view defaultImportTemplate = "{date} - {name} - import";
  static constexpr std::string_view defaultExportTemplate = "{date} - {name} - export";
  static constexpr std::string_view defaultDateFormat = "yyyy-MM-dd";
  /// The longest name `sanitize` gives, in user-perceived characters.
  static constexpr std::size_t maximumLength = 120;
  /// ... and in UTF-8 bytes: file names hold 255, and a catalog folder
  /// adds ".zeltocatalog" and callers may add a counter.
  static constexpr std::size_t maximumBytes = 200;

  std::string importTemplate{defaultImportTemplate};
  std::string exportTemplate{defaultExportTemplate};

  /// `render` of `importTemplate`; `date` is the event's first capture
  /// wall time, `counter` its position from 1.
  std::string importFolderName(std::optional<TimePoint> date, std::string_view name,
                               std::string_view camera, std::int64_t counter) const;
  /// `render` of `exportTemplate`.
  std::string exportFolderName(std::optional<TimePoint> date, std::string_view name,
                               std::string_view camera, std::int64_t counter) const;

  /// `templateText` filled in as described above; never empty.
  static std::string render(std::string_view templateText, std::optional<TimePoint> date,
                            std::string_view name, std::string_view camera, std::int64_t counter);

  /// `text` made safe as one folder name, always valid UTF-8: each byte
  /// that is not UTF-8 becomes U+FFFD; NFC; "/", ":", "\" and NUL become
  /// "-"; a character made only of control or format code points (tab, line
  /// break, zero-width space) becomes a space; white space trimmed; leading
  /// dots removed; cut to 120 characters and 200 bytes at a character
  /// boundary; "Untitled" when nothing is left.
  static std::string sanitize(std::string_view text);

  /// `date` in `pattern`, in UTC with ASCII digits.
  static std::string formatDate(TimePoint date, std::string_view pattern);

  bool operator==(const EventNaming&) const = default;
};

/// {"exportTemplate": ..., "importTemplate": ...}.
void to_json(Json& j, const EventNaming& naming);
/// Both keys are required texts; throws JsonError (missingKey, wrongType).
void from_json(const Json& j, EventNaming& naming);

}  // namespace zelto
