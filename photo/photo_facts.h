// photo/photo_facts.h: the capture facts of one photo.
//
// `PhotoFacts` is what the catalog builds from its rows and what auto-apply
// rules test their conditions against: camera, lens, exposure, capture
// time, rating and pick flag. It is a plain value, copied freely, compared
// and hashed over all twelve fields (two absent optionals are equal).
//
// JSON form: an object keyed by the field names. `path`, `rating` and
// `flag` are always written and required on read; every optional field is
// written only when present and reads as absent when missing or null.
// `id` is the bare number, `flag` one of "none", "pick", "reject", and
// `captureDate` ISO 8601 in UTC (with milliseconds only when it has a
// fraction). Other keys are ignored.
//
// Example:
//   PhotoFacts f{ImageID{7}, "/Cards/A/IMG_0001.CR3", "Canon", ...};
//   f.fileExtension() == "cr3"
//   f.folderPath() == "/Cards/A"
//   f.minuteOfDay(TimeZone::utc)  // 845 for a shot at 14:05 UTC
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "photo/image_id.h"
#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

struct PhotoFacts {
  enum class Flag { none, pick, reject };

  std::optional<ImageID> id;         // absent for a file not yet in the catalog
  std::string path;                  // absolute path of the photo's file
  std::optional<std::string> make;   // camera maker as the file states it
  std::optional<std::string> model;  // camera model
  std::optional<std::string> lens;   // lens name
  std::optional<std::int64_t> iso;
  std::optional<double> shutter;      // exposure time in seconds
  std::optional<double> aperture;     // f-number
  std::optional<double> focalLength;  // millimetres
  std::optional<TimePoint> captureDate;
  std::int64_t rating = 0;  // stars, 0...5 in practice; not clamped
  Flag flag = Flag::none;

  /// The extension of the file name (after its last dot), lower-cased; ""
  /// when the name has none (a leading dot, as in ".hidden", starts no
  /// extension). "/Cards/A/IMG_0001.CR3" gives "cr3".
  std::string fileExtension() const;
  /// `path` without its last component: "/Cards/A/IMG_0001.CR3" gives
  /// "/Cards/A", "/x.nef" gives "/", a bare file name gives "".
  std::string folderPath() const;
  /// hour × 60 + minute of `captureDate` in `zone` (0...1439); nullopt
  /// without a capture date.
  std::optional<std::int64_t> minuteOfDay(TimeZone zone) const;

  bool operator==(const PhotoFacts&) const = default;
};

std::string_view toString(PhotoFacts::Flag flag);
/// nullopt for any text other than "none", "pick", "reject".
std::optional<PhotoFacts::Flag> flagFromString(std::string_view text);

void to_json(Json& j, const PhotoFacts& facts);
/// Throws JsonError (missingKey, wrongType) naming the key that fails.
void from_json(const Json& j, PhotoFacts& facts);

}  // namespace zelto

template <>
struct std::hash<zelto::PhotoFacts> {
  std::size_t operator()(const zelto::PhotoFacts& f) const noexcept;
};
