// catalog/catalog_types.cpp: case names, JSON forms and the value helpers.
#include "catalog/catalog_types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "platform/core/unicode.h"

#include "platform/core/unicode.h"

namespace zelto {

namespace {

// Converts the catalog's enumerations and row ids to and from text and JSON, cleans positions and
// place texts, converts times, and hashes list rows and queries. Each enumeration has a pair of
// arrays, cases and names: `toString` indexes the names by the case's numeric value, while
// `fromString` searches the names and returns the case at the same position. Both arrays must
// therefore follow the declaration order in the header and change together. The JSON functions go
// through these two directions, so a new case needs no further edit there.
constexpr std::array<Flag, 3> kFlags{Flag::none, Flag::pick, Flag::reject};
constexpr std::array<std::string_view, 3> kFlagNames{"none", "pick", "reject"};
constexpr std::array<ColorLabel, 6> kLabels{ColorLabel::none,  ColorLabel::red,
                                            ColorLabel::yellow, ColorLabel::green,
                                            ColorLabel::blue,  ColorLabel::purple};
constexpr std::array<std::string_view, 6> kLabelNames{"none",  "red",  "yellow",
                                                      "green", "blue", "purple"};
constexpr std::array<FileStatus, 3> kStatuses{FileStatus::present, FileStatus::missing,
                                              FileStatus::offline};
constexpr std::array<std::string_view, 3> kStatusNames{"present", "missing", "offline"};
constexpr std::array<CollectionKind, 3> kKinds{CollectionKind::manual, CollectionKind::smart,
                                               CollectionKind::set};
constexpr std::array<std::string_view, 3> kKindNames{"manual", "smart", "set"};
constexpr std::array<ImageSortKey, 4> kSortKeys{ImageSortKey::captureTime, ImageSortKey::fileName,
                                                ImageSortKey::rating, ImageSortKey::importedAt};
constexpr std::array<std::string_view, 4> kSortKeyNames{"captureTime", "fileName", "rating",
                                                        "importedAt"};
constexpr std::array<KeywordMatch, 2> kMatches{KeywordMatch::any, KeywordMatch::all};
constexpr std::array<std::string_view, 2> kMatchNames{"any", "all"};

// Both arrays share `N`, so a pair declared with different sizes does not compile.
template <class E, std::size_t N>
std::optional<E> lookup(const std::array<E, N>& cases, const std::array<std::string_view, N>& names,
                        std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return cases[i];
  return std::nullopt;
}

// `out` is assigned only after the text has matched, so a failed decode leaves the caller's value
// as it was. For a Flag, "Pick" throws with the message "Pick" is no Flag.
template <class E>
void decodeCase(const Json& j, E& out, const char* type) {
  // Checked before the string is borrowed below, so a number or null ends in a JsonError that
  // names the type.
  if (!j.is_string())
    throw JsonError(JsonError::Case::wrongType, "", std::string(type) + " must be a string");
  auto value = fromString<E>(j.get_ref<const std::string&>());
  if (!value)
    throw JsonError(JsonError::Case::wrongType, "",
                    "\"" + j.get<std::string>() + "\" is no " + type);
  out = *value;
}

// Mixes `value` into `seed`, which also feeds its own shifted bits back in, so the order of calls
// matters. The added constant makes even a zero count: seed 0 with value 0 does not stay 0.
void hashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// `v` must be a declared case, as the index is not checked. ColorLabel::yellow has the value 2 and
// gives kLabelNames[2], "yellow". The views point at string literals and stay valid for the whole
// run.
std::string_view toString(Flag v) { return kFlagNames[static_cast<std::size_t>(v)]; }
std::string_view toString(ColorLabel v) { return kLabelNames[static_cast<std::size_t>(v)]; }
std::string_view toString(FileStatus v) { return kStatusNames[static_cast<std::size_t>(v)]; }
std::string_view toString(CollectionKind v) { return kKindNames[static_cast<std::size_t>(v)]; }
std::string_view toString(ImageSortKey v) { return kSortKeyNames[static_cast<std::size_t>(v)]; }
std::string_view toString(KeywordMatch v) { return kMatchNames[static_cast<std::size_t>(v)]; }

// The header only declares the template, so an enumeration without a specialization here fails at
// link time, not when the call is compiled.
template <>
std::optional<Flag> fromString<Flag>(std::string_view t) { return lookup(kFlags, kFlagNames, t); }
template <>
std::optional<ColorLabel> fromString<ColorLabel>(std::string_view t) {
  return lookup(kLabels, kLabelNames, t);
}
template <>
std::optional<FileStatus> fromString<FileStatus>(std::string_view t) {
  return lookup(kStatuses, kStatusNames, t);
}
template <>
std::optional<CollectionKind> fromString<CollectionKind>(std::string_view t) {
  return lookup(kKinds, kKindNames, t);
}
template <>
std::optional<ImageSortKey> fromString<ImageSortKey>(std::string_view t) {
  return lookup(kSortKeys, kSortKeyNames, t);
}
template <>
std::optional<KeywordMatch> fromString<KeywordMatch>(std::string_view t) {
  return lookup(kMatches, kMatchNames, t);
}

// The spans look into arrays with static storage, so callers may keep them.
template <>
std::span<const Flag> allCases<Flag>() { return kFlags; }
template <>
std::span<const ColorLabel> allCases<ColorLabel>() { return kLabels; }
template <>
std::span<const ImageSortKey> allCases<ImageSortKey>() { return kSortKeys; }

void to_json(Json& j, Flag v) { j = std::string(toString(v)); }
void from_json(const Json& j, Flag& v) { decodeCase(j, v, "Flag"); }
void to_json(Json& j, ColorLabel v) { j = std::string(toString(v)); }
void from_json(const Json& j, ColorLabel& v) { decodeCase(j, v, "ColorLabel"); }
void to_json(Json& j, FileStatus v) { j = std::string(toString(v)); }
void from_json(const Json& j, FileStatus& v) { decodeCase(j, v, "FileStatus"); }
void to_json(Json& j, CollectionKind v) { j = std::string(toString(v)); }
void from_json(const Json& j, CollectionKind& v) { decodeCase(j, v, "CollectionKind"); }
void to_json(Json& j, ImageSortKey v) { j = std::string(toString(v)); }
void from_json(const Json& j, ImageSortKey& v) { decodeCase(j, v, "ImageSortKey"); }
void to_json(Json& j, KeywordMatch v) { j = std::string(toString(v)); }
void from_json(const Json& j, KeywordMatch& v) { decodeCase(j, v, "KeywordMatch"); }

namespace {
// Refuses text such as "42" and also 42.0, which is a floating-point number in JSON, instead of
// rounding it to some row.
std::int64_t decodeRawID(const Json& j, const char* type) {
  if (!j.is_number_integer())
    throw JsonError(JsonError::Case::wrongType, "", std::string(type) + " must be an integer");
  return j.get<std::int64_t>();
}
}  // namespace

// The decode runs before the assignment, so a throw leaves `id` unchanged.
void from_json(const Json& j, StackID& id) { id.rawValue = decodeRawID(j, "StackID"); }
void from_json(const Json& j, CollectionID& id) { id.rawValue = decodeRawID(j, "CollectionID"); }
void from_json(const Json& j, KeywordID& id) { id.rawValue = decodeRawID(j, "KeywordID"); }

// Starts from an empty location and copies over only what passes. Latitude 95 with altitude 10 and
// place " Oslo " comes back as the place "Oslo" alone.
ImageLocation ImageLocation::sanitized() const {
  ImageLocation out;
  // Presence is tested first because the later terms dereference the optionals. The limits are
  // inclusive, and a single zero is fine: latitude 0 with longitude 10.5 is kept.
  const bool keep = latitude && longitude && std::isfinite(*latitude) &&
                    std::isfinite(*longitude) && std::fabs(*latitude) <= 90 &&
                    std::fabs(*longitude) <= 180 && !(*latitude == 0 && *longitude == 0);
  if (keep) {
    out.latitude = latitude;
    out.longitude = longitude;
    // Nested in the position's branch, since an altitude without a position is dropped. An
    // infinite altitude costs only itself.
    if (altitude && std::isfinite(*altitude)) out.altitude = altitude;
  }
  if (place) out.place = cleanedPlace(*place);
  return out;
}

// Blank text becomes nullopt, not an empty string, so that `isEmpty` holds for a location with
// nothing but a blank place.
std::optional<std::string> ImageLocation::cleanedPlace(std::string_view text) {
  std::string cleaned = singleLineText(text, kMaxPlaceLength);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// Only `rating` is adjusted (7 becomes 5, -1 becomes 0); coordinates and place are taken as given.
// Many neighbouring parameters share a type, so swapped arguments, such as shutter and aperture,
// still compile.
NewImage::NewImage(std::string absolutePath_, std::int64_t fileSize_, TimePoint fileMTime_,
                   std::string contentHash_, std::optional<TimePoint> captureDate_,
                   std::optional<std::string> make_, std::optional<std::string> model_,
                   std::optional<std::string> lens_, std::optional<std::int64_t> iso_,
                   std::optional<double> shutter_, std::optional<double> aperture_,
                   std::optional<double> focalLength_, std::int64_t width_, std::int64_t height_,
                   std::int64_t orientation_, std::int64_t rating_, Flag flag_, ColorLabel label_,
                   std::optional<double> latitude_, std::optional<double> longitude_,
                   std::optional<double> altitude_, std::optional<std::string> place_,
                   bool gpsChecked_)
    : absolutePath(std::move(absolutePath_)),
      fileSize(fileSize_),
      fileMTime(fileMTime_),
      contentHash(std::move(contentHash_)),
      captureDate(captureDate_),
      make(std::move(make_)),
      model(std::move(model_)),
      lens(std::move(lens_)),
      iso(iso_),
      shutter(shutter_),
      aperture(aperture_),
      focalLength(focalLength_),
      width(width_),
      height(height_),
      orientation(orientation_),
      rating(std::clamp<std::int64_t>(rating_, 0, 5)),
      flag(flag_),
      label(label_),
      latitude(latitude_),
      longitude(longitude_),
      altitude(altitude_),
      place(std::move(place_)),
      gpsChecked(gpsChecked_) {}

// Fractions survive: 1500 ms after the epoch gives 1.5.
double secondsSince1970(TimePoint tp) {
  return std::chrono::duration<double>(tp.time_since_epoch()).count();
}

TimePoint timeFromSeconds(double seconds) {
  if (const auto t = timeFromUnixSeconds(seconds)) return *t;
  // Reached when the seconds do not fit the clock. Not a number fails the comparison and so takes
  // the `min` branch; testing for `seconds < 0` instead would send it to the last instant.
  return seconds > 0 ? TimePoint::max() : TimePoint::min();
}

}  // namespace zelto

// Covers only some fields, while equality compares them all. Rows that differ only in, say,
// `captureDate` share a hash and are told apart by `==`. Whatever is added here must also take
// part in equality.
std::size_t std::hash<zelto::ImageSummary>::operator()(const zelto::ImageSummary& s) const noexcept {
  std::size_t seed = std::hash<zelto::ImageID>{}(s.id);
  zelto::hashCombine(seed, std::hash<std::string>{}(s.absolutePath));
  zelto::hashCombine(seed, std::hash<std::int64_t>{}(s.rating));
  // Labels run from 0 to 5, so a factor of 7 gives each pair its own number: pick with purple is
  // 12, reject with none is 14.
  zelto::hashCombine(seed, static_cast<std::size_t>(s.flag) * 7 + static_cast<std::size_t>(s.label));
  // The 1 added keeps a stored count of 0 apart from an absent one.
  zelto::hashCombine(seed, s.stackCount ? static_cast<std::size_t>(*s.stackCount) + 1 : 0);
  return seed;
}

// Leaves out `keywordMatch`, `includeKeywordDescendants`, `smartCollectionID`, `smartRules`,
// `expandedStacks` and `region`; queries that differ only there collide and rely on `==`. The sets
// iterate in sorted order, so equal sets hash alike however they were filled.
std::size_t std::hash<zelto::ImageQuery>::operator()(const zelto::ImageQuery& q) const noexcept {
  // The direction takes the lowest bit: rating ascending starts at 5, descending at 4.
  std::size_t seed = static_cast<std::size_t>(q.sortKey) * 2 + (q.ascending ? 1 : 0);
  if (q.folderPath) zelto::hashCombine(seed, std::hash<std::string>{}(*q.folderPath));
  if (q.collectionID) zelto::hashCombine(seed, std::hash<zelto::CollectionID>{}(*q.collectionID));
  if (q.minRating) zelto::hashCombine(seed, static_cast<std::size_t>(*q.minRating));
  for (zelto::Flag f : q.flags) zelto::hashCombine(seed, static_cast<std::size_t>(f));
  // Moves labels to 16...21, clear of the flags' 0...2, so a filter on red does not feed in the
  // same value as one on pick.
  for (zelto::ColorLabel l : q.labels) zelto::hashCombine(seed, static_cast<std::size_t>(l) + 16);
  for (zelto::KeywordID k : q.keywordIDs) zelto::hashCombine(seed, std::hash<zelto::KeywordID>{}(k));
  if (q.text) zelto::hashCombine(seed, std::hash<std::string>{}(*q.text));
  if (q.limit) zelto::hashCombine(seed, static_cast<std::size_t>(*q.limit));
  if (q.importedSince) zelto::hashCombine(seed, std::hash<double>{}(*q.importedSince));
  zelto::hashCombine(seed, q.collapseStacks ? 1 : 2);
  return seed;
}
