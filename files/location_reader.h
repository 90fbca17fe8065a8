// files/location_reader.h: where a photo was taken, from its file.
//
// The GPS position (EXIF GPS tags) and place texts (IPTC IIM sub-location,
// city, province/state, country) are read through exiv2 without decoding
// pixels; place fields of the photo's XMP sidecar win field by field. The
// result is cleaned like every stored position (`ImageLocation::sanitized`).
// `location` and `placeFields` work on plain property dictionaries so the
// conversion rules can be exercised without crafting files.
//
// Example:
//   auto outcome = LocationReader::read("/p/IMG_1.CR2");
//   if (auto loc = outcome.location()) store(*loc);
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "catalog/catalog_types.h"
#include "files/xmp_sidecar.h"

namespace zelto::LocationReader {

/// A property value as the metadata reader presents it.
using PropertyValue = std::variant<std::monostate, double, std::string>;
using PropertyDictionary = std::map<std::string, PropertyValue>;

/// Keys: GPS "Latitude", "LatitudeRef", "Longitude", "LongitudeRef",
/// "Altitude", "AltitudeRef" (magnitudes in decimal degrees and metres);
/// IPTC "SubLocation", "City", "ProvinceState", "CountryName".
struct ImageProperties {
  std::optional<PropertyDictionary> gps;
  std::optional<PropertyDictionary> iptc;
};

struct Outcome {
  bool readable = false;  // false: `unreadable`
  ImageLocation value;    // meaningful when readable
  static Outcome unreadable() { return {}; }
  static Outcome read(ImageLocation l) { return {true, std::move(l)}; }
  bool operator==(const Outcome& o) const {
    return readable == o.readable && (!readable || value == o.value);
  }
  /// The location when it has a place or both coordinates.
  std::optional<ImageLocation> location() const;
};

Outcome read(const std::filesystem::path& file);
ImageLocation location(const ImageProperties& properties);
PlaceFields placeFields(const PropertyDictionary& iptc);
std::optional<double> number(const PropertyValue& value);
std::optional<std::string> text(const PropertyValue& value);
/// Trimmed parts, skipping empty ones and case-insensitive repeats, joined
/// by ", "; nothing when no part is left.
std::optional<std::string> placeName(const PlaceFields& fields);
/// The file's properties through exiv2; nullopt when it is no image exiv2
/// can open.
std::optional<ImageProperties> readProperties(const std::filesystem::path& file);

}  // namespace zelto::LocationReader
