// catalog/catalog_types.h: the values that cross the catalog's boundary.
//
// Plain values only: copied on assignment, compared and hashed field by
// field, free to pass between threads, with no tie to the database.
// Stored enumerations (`Flag`, `ColorLabel`, `FileStatus`, `CollectionKind`,
// `ImageSortKey`, `KeywordMatch`) have a text form that is exactly their case
// name; that text is what the catalog stores and binds. Text to case accepts
// only an exact, case-sensitive match (`fromString<Flag>("Pick")` is
// nullopt); each reader states its own fallback. JSON holds a case as its
// name string, and decoding anything else throws JsonError.
// Row ids travel wrapped (`ImageID`, `StackID`, `CollectionID`, `KeywordID`)
// with `rawValue` the 64-bit row id and the bare integer as JSON form.
//
// Example:
//   fromString<Flag>("pick") == Flag::pick
//   toString(ColorLabel::yellow) == "yellow"
//   CollectionID{42}.description() == "col42"
//   ImageQuery q;  q.minRating = 3;  q.sortKey = ImageSortKey::rating;
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "photo/image_id.h"
#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

enum class Flag { none, pick, reject };
enum class ColorLabel { none, red, yellow, green, blue, purple };
enum class FileStatus { present, missing, offline };
enum class CollectionKind { manual, smart, set };
enum class ImageSortKey { captureTime, fileName, rating, importedAt };
/// Whether a list wants photos with any or with all of its keywords.
enum class KeywordMatch { any, all };

std::string_view toString(Flag value);
std::string_view toString(ColorLabel value);
std::string_view toString(FileStatus value);
std::string_view toString(CollectionKind value);
std::string_view toString(ImageSortKey value);
std::string_view toString(KeywordMatch value);

/// The case named exactly `text`, or nullopt.
template <class E>
std::optional<E> fromString(std::string_view text);

/// Every case in declaration order (for the enumerations that list them).
template <class E>
std::span<const E> allCases();

void to_json(Json& j, Flag v);
void from_json(const Json& j, Flag& v);
void to_json(Json& j, ColorLabel v);
void from_json(const Json& j, ColorLabel& v);
void to_json(Json& j, FileStatus v);
void from_json(const Json& j, FileStatus& v);
void to_json(Json& j, CollectionKind v);
void from_json(const Json& j, CollectionKind& v);
void to_json(Json& j, ImageSortKey v);
void from_json(const Json& j, ImageSortKey& v);
void to_json(Json& j, KeywordMatch v);
void from_json(const Json& j, KeywordMatch& v);

/// A stack's row id; text form "stack12".
struct StackID {
  std::int64_t rawValue = 0;
  std::string description() const { return "stack" + std::to_string(rawValue); }
  bool operator==(const StackID&) const = default;
  auto operator<=>(const StackID&) const = default;  // for ordered sets only
};

/// A collection's, set's or smart collection's row id; text form "col7".
struct CollectionID {
  std::int64_t rawValue = 0;
  std::string description() const { return "col" + std::to_string(rawValue); }
  bool operator==(const CollectionID&) const = default;
};

/// A keyword's row id; text form "kw12". Ordered by raw value.
struct KeywordID {
  std::int64_t rawValue = 0;
  std::string description() const { return "kw" + std::to_string(rawValue); }
  bool operator==(const KeywordID&) const = default;
  auto operator<=>(const KeywordID&) const = default;
};

inline void to_json(Json& j, const StackID& id) { j = id.rawValue; }
void from_json(const Json& j, StackID& id);
inline void to_json(Json& j, const CollectionID& id) { j = id.rawValue; }
void from_json(const Json& j, CollectionID& id);
inline void to_json(Json& j, const KeywordID& id) { j = id.rawValue; }
void from_json(const Json& j, KeywordID& id);

/// A latitude/longitude box in degrees. It crosses the antimeridian when
/// `maxLongitude` < `minLongitude` (from `minLongitude` east across ±180).
struct GeoRegion {
  double minLatitude = 0;
  double maxLatitude = 0;
  double minLongitude = 0;
  double maxLongitude = 0;
  bool crossesAntimeridian() const { return maxLongitude < minLongitude; }
  /// The grid cell of `size` degrees holding the point (never crossing).
  static GeoRegion cell(double latitude, double longitude, double size);
  /// The box of the circle of `radiusMetres` around the point (111320 m
  /// per degree), the whole longitude range near the poles.
  static GeoRegion around(double latitude, double longitude, double radiusMetres);
  bool operator==(const GeoRegion&) const = default;
};

/// A photo's position and place text.
struct ImageLocation {
  std::optional<double> latitude;   // degrees, north positive
  std::optional<double> longitude;  // degrees, east positive
  std::optional<double> altitude;   // metres
  std::optional<std::string> place;

  /// Longest place text kept, in code points; longer ones are cut.
  static constexpr std::size_t kMaxPlaceLength = 200;

  /// A cleaned copy, as every write of a position stores it: the position
  /// (and altitude) goes when a coordinate is absent or not finite, out of
  /// range (|lat| > 90, |lon| > 180), or both are exactly 0; a surviving
  /// position keeps a finite altitude; the place is cleaned by
  /// `cleanedPlace`, independently of the position.
  ImageLocation sanitized() const;
  bool hasPosition() const { return latitude && longitude; }
  bool isEmpty() const { return !hasPosition() && !place; }
  /// A place text as the catalog stores it and the info panel shows it,
  /// whoever wrote it (a file, a geocoding service): one line without
  /// control or bidirectional formatting characters, trimmed, at most
  /// `kMaxPlaceLength` code points (`singleLineText`, platform/core/unicode.h);
  /// nullopt when nothing is left.
  static std::optional<std::string> cleanedPlace(std::string_view text);
  /// The parts, each cleaned by `cleanedPlace`, without blank ones and
  /// case-insensitive repeats, joined by ", " and cleaned again (so the
  /// whole stays within the length); nullopt when none is left.
  static std::optional<std::string> placeName(const std::vector<std::optional<std::string>>& parts);
  bool operator==(const ImageLocation&) const = default;
};

/// One photo being added, as the importer describes it.
struct NewImage {
  std::string absolutePath;
  std::int64_t fileSize = 0;  // bytes
  TimePoint fileMTime{};
  std::string contentHash;  // equal hashes are duplicates
  std::optional<TimePoint> captureDate;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> lens;
  std::optional<std::int64_t> iso;
  std::optional<double> shutter;      // seconds
  std::optional<double> aperture;     // f-number
  std::optional<double> focalLength;  // millimetres
  std::int64_t width = 0;             // pixels
  std::int64_t height = 0;
  std::int64_t orientation = 1;  // as the RAW reader delivers it
  std::int64_t rating = 0;       // 0...5
  Flag flag = Flag::none;
  ColorLabel label = ColorLabel::none;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> altitude;
  std::optional<std::string> place;
  bool gpsChecked = false;  // the file's GPS metadata has been read

  NewImage() = default;
  /// Every field in order; `rating` is clamped to 0...5.
  NewImage(std::string absolutePath, std::int64_t fileSize, TimePoint fileMTime,
           std::string contentHash, std::optional<TimePoint> captureDate,
           std::optional<std::string> make, std::optional<std::string> model,
           std::optional<std::string> lens, std::optional<std::int64_t> iso,
           std::optional<double> shutter, std::optional<double> aperture,
           std::optional<double> focalLength, std::int64_t width, std::int64_t height,
           std::int64_t orientation, std::int64_t rating, Flag flag, ColorLabel label,
           std::optional<double> latitude, std::optional<double> longitude,
           std::optional<double> altitude, std::optional<std::string> place, bool gpsChecked);
  bool operator==(const NewImage&) const = default;
};

/// The outcome of adding one `NewImage`.
struct InsertResult {
  enum class Kind { inserted, duplicate };
  Kind kind = Kind::inserted;
  ImageID id;  // the new row (inserted) or the photo already catalogued (duplicate)

  static InsertResult inserted(ImageID id) { return {Kind::inserted, id}; }
  static InsertResult duplicate(ImageID existing) { return {Kind::duplicate, existing}; }
  bool operator==(const InsertResult&) const = default;
};

/// One row of a photo list.
struct ImageSummary {
  ImageID id;
  std::string fileName;
  std::string absolutePath;
  std::optional<TimePoint> captureDate;
  std::int64_t rating = 0;
  Flag flag = Flag::none;
  ColorLabel label = ColorLabel::none;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t orientation = 1;
  bool isMissing = false;
  bool isOffline = false;
  std::optional<StackID> stackID;
  std::optional<std::int64_t> stackCount;  // the stack's size; absent outside stacks
  std::optional<std::string> damage;  // why its RAW data do not decode whole; absent when not known to be damaged
  // Its volume did not answer the library's last file check (a share whose
  // server stopped). Set by the library, never read from or written to the
  // catalog: the row keeps the status it had.
  bool isUnanswered = false;
  // The file alone did not answer the library's last look while its volume
  // answers (a damaged sector, a file locked on the server). Set by the
  // library as `isUnanswered` is.
  bool isFileUnanswered = false;
  // A preview of it got no answer, and the library looks whether the file
  // answers: its previews, or the word that it does not answer, are on
  // their way. Set by the library as `isUnanswered` is.
  bool isBeingRead = false;
  bool operator==(const ImageSummary&) const = default;
};

/// One photo list. Every present condition must hold; the defaults list
/// every photo by capture time, oldest first.
struct ImageQuery {
  std::optional<std::string> folderPath;    // photos directly in this folder
  std::optional<CollectionID> collectionID;  // manual members, a set's or smart collection's photos
  std::optional<std::int64_t> minRating;     // below 1 filters nothing
  std::set<Flag> flags;                      // empty: any flag
  std::set<ColorLabel> labels;               // empty: any label
  ImageSortKey sortKey = ImageSortKey::captureTime;
  bool ascending = true;
  std::optional<std::int64_t> limit;  // negative counts as 0
  std::set<KeywordID> keywordIDs;     // empty: no keyword filter
  KeywordMatch keywordMatch = KeywordMatch::any;
  bool includeKeywordDescendants = true;
  std::optional<std::string> text;  // full-text search
  std::optional<CollectionID> smartCollectionID;
  /// A smart-rule group in its JSON form (the "root" of stored rules);
  /// compiled by the smart-rule compiler that the organisation library
  /// installs (catalog/query/smart_rule_support.h).
  std::optional<Json> smartRules;
  bool collapseStacks = false;
  std::set<StackID> expandedStacks;  // shown whole although collapsed
  std::optional<GeoRegion> region;
  std::optional<double> importedSince;  // seconds since 1970, against image.importedAt
  bool operator==(const ImageQuery&) const = default;
};

/// One folder of the folder list.
struct FolderNode {
  std::string path;  // as stored in file.folderPath
  std::int64_t imageCount = 0;  // photos directly in it
  bool operator==(const FolderNode&) const = default;
};

struct CollectionInfo {
  CollectionID id;
  std::string name;
  CollectionKind kind = CollectionKind::manual;
  std::int64_t imageCount = 0;
  std::optional<CollectionID> parentID;  // absent at the top level
  bool operator==(const CollectionInfo&) const = default;
};

struct CollectionNode {
  CollectionInfo info;
  std::vector<CollectionNode> children;
  bool operator==(const CollectionNode&) const = default;
};

/// Seconds since 1970 of `tp`, and back (the catalog's stored date form).
/// Seconds beyond the clock's years (a stored value Zelto did not write)
/// give its first or last instant, never a wrapped one; not a number, the
/// first. A stored capture date is read with timeFromUnixSeconds instead,
/// so that such a value is no date.
double secondsSince1970(TimePoint tp);
TimePoint timeFromSeconds(double seconds);

}  // namespace zelto

template <>
struct std::hash<zelto::StackID> {
  std::size_t operator()(const zelto::StackID& id) const noexcept {
    return std::hash<std::int64_t>{}(id.rawValue);
  }
};
template <>
struct std::hash<zelto::CollectionID> {
  std::size_t operator()(const zelto::CollectionID& id) const noexcept {
    return std::hash<std::int64_t>{}(id.rawValue);
  }
};
template <>
struct std::hash<zelto::KeywordID> {
  std::size_t operator()(const zelto::KeywordID& id) const noexcept {
    return std::hash<std::int64_t>{}(id.rawValue);
  }
};
template <>
struct std::hash<zelto::ImageSummary> {
  std::size_t operator()(const zelto::ImageSummary& s) const noexcept;
};
template <>
struct std::hash<zelto::ImageQuery> {
  std::size_t operator()(const zelto::ImageQuery& q) const noexcept;
};
