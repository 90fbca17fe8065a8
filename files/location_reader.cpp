/*
 * Turns a photo's embedded GPS and IPTC metadata, plus the place fields of its XMP sidecar, into
 * one ImageLocation. readProperties copies the Exiv2 values into two dictionaries under plain
 * names, location() converts those to signed coordinates and a place name, and read() runs both
 * before letting the sidecar override place fields. The names written in readProperties must match
 * the ones location() and placeFields look up, since a mismatch merely looks like a missing value.
 * Absent or unusable fields become nullopt, and failures inside Exiv2 end as an unreadable
 * outcome.
 */
#include "files/location_reader.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "files/exiv2_setup.h"
#include "platform/core/unicode.h"
#include "platform/fs/atomic_file.h"

namespace zelto::LocationReader {

namespace {

// The result is a view into the caller's characters, so it must not outlive them; it is empty when
// every character is trimmed.
std::string_view trimChars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

const PropertyValue* find(const PropertyDictionary& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

std::optional<double> numberAt(const PropertyDictionary& d, const char* key) {
  auto* v = find(d, key);
  return v ? number(*v) : std::nullopt;
}

std::optional<std::string> textAt(const PropertyDictionary& d, const char* key) {
  auto* v = find(d, key);
  return v ? text(*v) : std::nullopt;
}

// `letter` must be upper case, as only the stored text is folded. A missing or blank reference
// gives false, which location() takes as north or east.
bool refStartsWith(const PropertyDictionary& d, const char* key, char letter) {
  auto t = textAt(d, key);
  return t && !t->empty() && std::toupper(static_cast<unsigned char>(t->front())) == letter;
}

// Degrees, minutes, seconds as three rationals → decimal degrees.
std::optional<double> degrees(const Exiv2::Value& v) {
  if (v.count() < 1) return std::nullopt;
  double out = 0;
  double scale = 1;
  // Fewer than three parts are accepted, the absent ones counting as zero. Parts 48, 30 and 36
  // give 48 + 30/60 + 36/3600 = 48.51.
  for (long i = 0; i < std::min<long>(3, static_cast<long>(v.count())); ++i) {
    const double part = static_cast<double>(v.toFloat(i));
    // One infinite or NaN part discards the whole coordinate.
    if (!std::isfinite(part)) return std::nullopt;
    out += part / scale;
    scale *= 60;
  }
  return out;
}

}  // namespace

std::optional<double> number(const PropertyValue& value) {
  if (auto* d = std::get_if<double>(&value)) return *d;
  if (auto* s = std::get_if<std::string>(&value)) {
    const std::string_view t = trimChars(*s, " \t");
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // The entire trimmed text has to be the number: "12.5" passes, while "12.5 m" stops early and
    // gives nullopt.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

std::optional<std::string> text(const PropertyValue& value) {
  std::string s;
  if (auto* str = std::get_if<std::string>(&value)) {
    s = *str;
  } else if (auto* d = std::get_if<double>(&value)) {
    // The shortest round-trip form of a double takes at most 24 characters, so 32 always suffice
    // and the error code needs no check.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, *d);
    s.assign(buf, r.ptr);
  } else {
    return std::nullopt;
  }
  // The explicit length 7 keeps the trailing NUL in the set; built from the bare literal, the view
  // would end before it and NUL padding would stay in the text.
  const std::string_view t = trimChars(s, std::string_view(" \t\r\n\v\f\0", 7));
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

PlaceFields placeFields(const PropertyDictionary& iptc) {
  return {textAt(iptc, "SubLocation"), textAt(iptc, "City"), textAt(iptc, "ProvinceState"),
          textAt(iptc, "CountryName")};
}

std::optional<std::string> placeName(const PlaceFields& f) {
  return ImageLocation::placeName({f.location, f.city, f.region, f.country});
}

ImageLocation location(const ImageProperties& properties) {
  // Static so that the references bound to it below stay valid and no dictionary is copied.
  static const PropertyDictionary empty;
  const PropertyDictionary& gps = properties.gps ? *properties.gps : empty;
  ImageLocation loc;
  auto lat = numberAt(gps, "Latitude");
  auto lon = lat ? numberAt(gps, "Longitude") : std::nullopt;
  if (lat && lon) {
    // The reference letter alone decides the sign: 33.9 with "S" becomes -33.9, and a minus in the
    // number itself is dropped.
    loc.latitude = std::fabs(*lat) * (refStartsWith(gps, "LatitudeRef", 'S') ? -1 : 1);
    loc.longitude = std::fabs(*lon) * (refStartsWith(gps, "LongitudeRef", 'W') ? -1 : 1);
    if (auto alt = numberAt(gps, "Altitude")) {
      auto ref = numberAt(gps, "AltitudeRef");
      // Unlike the coordinates, an altitude without reference 1 keeps its own sign.
      loc.altitude = (ref && *ref == 1) ? -std::fabs(*alt) : *alt;
    }
  }
  loc.place = placeName(placeFields(properties.iptc ? *properties.iptc : empty));
  return loc.sanitized();
}

std::optional<ImageLocation> Outcome::location() const {
  if (!readable) return std::nullopt;
  // A single coordinate is no position, so without a place it yields nullopt.
  if (value.place || (value.latitude && value.longitude)) return value;
  return std::nullopt;
}

std::optional<ImageProperties> readProperties(const std::filesystem::path& file) {
  if (!Exiv2Setup::ready()) return std::nullopt;
  try {
    // Only a regular file, opened without waiting (FsError otherwise).
    const RegularFile in(file);
    auto image = Exiv2::ImageFactory::open(in.name());
    if (!image.get()) return std::nullopt;
    image->readMetadata();
    ImageProperties props;
    const Exiv2::ExifData& exif = image->exifData();
    PropertyDictionary gps;
    auto rational = [&](const char* key, const char* name) {
      auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it == exif.end()) return;
      // A coordinate that does not convert leaves its key out, and location() then reports no
      // position at all.
      if (auto d = degrees(it->value())) gps[name] = *d;
    };
    auto textKey = [&](const char* key, const char* name) {
      auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it != exif.end()) gps[name] = it->toString();
    };
    rational("Exif.GPSInfo.GPSLatitude", "Latitude");
    rational("Exif.GPSInfo.GPSLongitude", "Longitude");
    textKey("Exif.GPSInfo.GPSLatitudeRef", "LatitudeRef");
    textKey("Exif.GPSInfo.GPSLongitudeRef", "LongitudeRef");
    if (auto it = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitude")); it != exif.end()) {
      gps["Altitude"] = static_cast<double>(it->toFloat(0));
    }
    if (auto it = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitudeRef")); it != exif.end()) {
      // Stored as a number because location() compares it with 1.
      gps["AltitudeRef"] = static_cast<double>(it->toLong(0));
    }
    if (!gps.empty()) props.gps = std::move(gps);
    const Exiv2::IptcData& iptc = image->iptcData();
    PropertyDictionary place;
    for (auto [key, name] : {std::pair{"Iptc.Application2.SubLocation", "SubLocation"},
                             std::pair{"Iptc.Application2.City", "City"},
                             std::pair{"Iptc.Application2.ProvinceState", "ProvinceState"},
                             std::pair{"Iptc.Application2.CountryName", "CountryName"}}) {
      auto it = iptc.findKey(Exiv2::IptcKey(key));
      if (it != iptc.end()) place[name] = it->toString();
    }
    if (!place.empty()) props.iptc = std::move(place);
    return props;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Outcome read(const std::filesystem::path& file) {
  auto props = readProperties(file);
  if (!props) return Outcome::unreadable();
  ImageLocation loc = location(*props);
  // The sidecar wins field by field: its city "Lyon" over the file's "Paris" and "France" gives
  // Lyon with France. Coordinates still come from the file, and an unreadable file returns before
  // its sidecar is consulted.
  if (auto side = XMPSidecar::readPlace(file)) {
    const PlaceFields own = placeFields(props->iptc ? *props->iptc : PropertyDictionary{});
    const PlaceFields merged{side->location ? side->location : own.location,
                             side->city ? side->city : own.city,
                             side->region ? side->region : own.region,
                             side->country ? side->country : own.country};
    loc.place = placeName(merged);
  }
  // Sanitized again because the place may have been replaced since location() did so.
  return Outcome::read(loc.sanitized());
}

}  // namespace zelto::LocationReader
