// metadata/metadata_reader.h: a photo file's metadata, read without
// decoding pixels.
//
// `MetadataReader::read` asks exiv2 for the properties of the file's first
// image (camera RAW files included) and maps them onto `PhotoMetadata`.
// The properties are first gathered into plain dictionaries, one per group,
// keyed by the tag names below, so that the mapping (`parse`) is a pure
// function that tests drive without crafting files:
//
//   top     PixelWidth, PixelHeight, Orientation
//   tiff    Make, Model, Orientation, DateTime, ImageDescription, Artist,
//           Copyright
//   exif    LensModel, FocalLength, FocalLenIn35mmFilm, FNumber,
//           ApertureValue, ExposureTime, ShutterSpeedValue, ISOSpeedRatings
//           (a list), ExposureBiasValue, Flash, DateTimeOriginal,
//           DateTimeDigitized, SubsecTimeOriginal, SubsecTimeDigitized,
//           OffsetTimeOriginal, OffsetTimeDigitized, OffsetTime
//   exifAux LensModel, Lens (maker notes and XMP aux)
//   gps     Latitude, Longitude (decimal degrees), LatitudeRef,
//           LongitudeRef, Altitude (metres), AltitudeRef
//   iptc    ObjectName, Caption/Abstract, Headline, Byline (a list),
//           CopyrightNotice, Keywords (a list), City, Province/State,
//           Country/PrimaryLocationName, SubLocation
//
// Each field takes the first source that gives a value; texts are trimmed
// of white space, line breaks and NUL, numbers parse in the C locale, and a
// value of the wrong kind, out of range or unparseable leaves its field
// absent: `parse` never fails.
//
// Example:
//   PhotoMetadata m = MetadataReader::readWithSidecar("/p/IMG_1.CR2");
//   m.shutterText()  // "1/400 s"
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "metadata/photo_metadata.h"
#include "platform/core/error.h"

namespace zelto {

/// Why a file gave no metadata: `cannotOpen` when exiv2 cannot open it
/// (missing, unreadable, not an image), `noProperties` when it opened but
/// yielded no properties.
class MetadataReadError : public Error {
 public:
  enum class Case { cannotOpen, noProperties };
  MetadataReadError(Case c, std::filesystem::path url, const std::string& description)
      : Error(description), kase(c), url(std::move(url)) {}
  bool operator==(const MetadataReadError& o) const { return kase == o.kase && url == o.url; }
  Case kase;
  std::filesystem::path url;
};

namespace MetadataReader {

/// One entry of a list property.
using PropertyItem = std::variant<double, std::string>;
/// A property: a number, a text, or a list.
using PropertyValue = std::variant<std::monostate, double, std::string, std::vector<PropertyItem>>;
using PropertyDictionary = std::map<std::string, PropertyValue, std::less<>>;

/// The groups of image 0's properties (keys in the file comment above). A
/// missing group is empty.
struct ImageProperties {
  PropertyDictionary top, tiff, exif, exifAux, gps, iptc;
};

/// The metadata of `file`. Throws MetadataReadError.
PhotoMetadata read(const std::filesystem::path& file);
/// `read`, with the descriptive metadata of the photo's XMP sidecar merged
/// over the embedded one (the sidecar's non-empty fields win). Throws what
/// either read throws; nothing is half-merged.
PhotoMetadata readWithSidecar(const std::filesystem::path& file);
/// The capture time of `read` as the catalog keeps it: the instant at which
/// the local clock showed the camera's clock reading (the offset, when the
/// file gives one, only recovers that reading), as the library shows its
/// days in local time and the import planner groups by that reading.
/// Nothing when the file gives no capture time or cannot be read.
std::optional<TimePoint> localCaptureTime(const std::filesystem::path& file);
/// Image 0's properties through exiv2. Throws MetadataReadError.
ImageProperties readProperties(const std::filesystem::path& file);
/// The mapping onto the record; never fails.
PhotoMetadata parse(const ImageProperties& properties);

/// A text, or a number in its decimal form, trimmed of white space, line
/// breaks and NUL; absent when empty or of another kind.
std::optional<std::string> textValue(const PropertyValue& value);
/// A number, or a text (trimmed of blanks and tabs) that parses entirely
/// as a C-locale floating-point number.
std::optional<double> numberValue(const PropertyValue& value);
/// The position of a GPS group; absent without both coordinates, when one
/// is not finite or out of range.
std::optional<GPSLocation> gpsLocation(const PropertyDictionary& gps);

}  // namespace MetadataReader

namespace ExifDate {

struct Parsed {
  TimePoint instant;
  std::optional<std::int64_t> utcOffsetSeconds;
  bool operator==(const Parsed&) const = default;
};

/// "yyyy:MM:dd HH:mm:ss" (or with "T"), sub-second digits and an offset
/// text ("+09:00", "-0530", "+05", "Z") to the capture instant; without a
/// valid offset the clock reading is taken as UTC. Nothing when the date
/// text is not valid.
std::optional<Parsed> parse(std::string_view date, std::optional<std::string_view> subseconds,
                            std::optional<std::string_view> offset);
/// Seconds east of UTC; nothing for anything but "Z" or a sign with two or
/// four digits (colons ignored), hours up to 14 and minutes up to 59.
std::optional<std::int64_t> parseOffset(std::string_view offset);

}  // namespace ExifDate

}  // namespace zelto
