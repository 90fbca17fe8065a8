/*
 * Turns an image file into a PhotoMetadata in two stages. readProperties lets exiv2 fill the plain
 * dictionaries of ImageProperties, from the head of the file if that is enough and otherwise from
 * the whole file. parse then ranks and converts those values without touching the file, leaving a
 * field absent or empty when no source is usable. read joins the two stages, and localCaptureTime
 * and readWithSidecar build on it. ExifDate makes an instant from the date, subsecond and offset
 * texts. Failures to open or read throw MetadataReadError, which localCaptureTime turns into no
 * value.
 */
#include "metadata/metadata_reader.h"

#include <exiv2/exiv2.hpp>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "files/exiv2_setup.h"
#include "files/location_reader.h"
#include "metadata/xmp_descriptive.h"
#include "perf/perf.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {

namespace MetadataReader {

namespace {

// The result is a view into `s` and must not outlive it.
std::string_view trimChars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// The explicit length of 7 keeps the NUL in the set; EXIF texts end in one, and a plain C string
// would stop before it.
constexpr std::string_view kTextTrim{" \t\n\v\f\r\0", 7};

// A text of nothing but white space counts as absent, which lets firstText move on to its next
// source. Numbers take the shortest form that reads back the same, so 50.0 gives "50".
std::optional<std::string> itemText(const PropertyItem& item) {
  if (auto* s = std::get_if<std::string>(&item)) {
    auto t = trimChars(*s, kTextTrim);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308, so
  // the conversion cannot run out of room.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, std::get<double>(item));
  return std::string(buf, r.ptr);
}

// The pointer leads into `d` and holds only while that entry exists.
const PropertyValue* find(const PropertyDictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

std::optional<std::string> textAt(const PropertyDictionary& d, std::string_view key) {
  auto* v = find(d, key);
  return v ? textValue(*v) : std::nullopt;
}

std::optional<double> numberAt(const PropertyDictionary& d, std::string_view key) {
  auto* v = find(d, key);
  return v ? numberValue(*v) : std::nullopt;
}

std::optional<std::int64_t> integer(std::optional<double> v) {
  // NaN has to go here: both range comparisons below are false for it, and the cast would then be
  // undefined.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // Cuts toward zero, so 200.9 gives 200 and -0.5 gives 0.
  const double t = std::trunc(*v);
  // [-2^63, 2^63): the doubles that convert to a signed 64-bit integer.
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> integerAt(const PropertyDictionary& d, std::string_view key) {
  return integer(numberAt(d, key));
}

// Takes pairs of dictionary and key in order of preference and keeps the first usable text; once
// `out` is set, later sources are not looked up. Callers wrap the dictionary in std::cref, because
// the pair would otherwise copy it.
template <typename... Sources>
std::optional<std::string> firstText(const Sources&... sources) {
  std::optional<std::string> out;
  ((out ? void() : void(out = textAt(sources.first, sources.second))), ...);
  return out;
}

// A list source: a list yields its non-empty entries (and ends the search
// even when empty); a single text is one entry; anything else, nothing.
std::optional<std::vector<std::string>> listAt(const PropertyDictionary& d, std::string_view key) {
  auto* v = find(d, key);
  if (!v) return std::nullopt;
  if (auto* list = std::get_if<std::vector<PropertyItem>>(v)) {
    std::vector<std::string> out;
    for (const auto& item : *list) {
      if (auto t = itemText(item)) out.push_back(std::move(*t));
    }
    // A Byline list of blank entries comes back as an empty list, not as nothing, so `descriptive`
    // leaves the creators empty and does not turn to Artist.
    return out;
  }
  if (auto t = textValue(*v)) return std::vector<std::string>{std::move(*t)};
  return std::nullopt;
}

// The sensitivity may be a list, of which only the first entry counts. An empty list is turned
// away before front(), which would be undefined on it. Text and number entries both go through
// numberValue.
std::optional<std::int64_t> isoValue(const PropertyDictionary& exif) {
  auto* v = find(exif, "ISOSpeedRatings");
  if (!v) return std::nullopt;
  if (auto* list = std::get_if<std::vector<PropertyItem>>(v)) {
    if (list->empty()) return std::nullopt;
    return std::visit([](const auto& item) { return integer(numberValue(PropertyValue(item))); }, list->front());
  }
  return integer(numberValue(*v));
}

std::optional<PhotoOrientation> orientationAt(const PropertyDictionary& d) {
  auto v = integerAt(d, "Orientation");
  return v ? photoOrientation(*v) : std::nullopt;
}

DescriptiveMetadata descriptive(const PropertyDictionary& iptc, const PropertyDictionary& tiff) {
  DescriptiveMetadata d;
  d.title = textAt(iptc, "ObjectName");
  d.caption = firstText(std::pair{std::cref(iptc), "Caption/Abstract"}, std::pair{std::cref(tiff), "ImageDescription"});
  d.headline = textAt(iptc, "Headline");
  if (auto byline = listAt(iptc, "Byline")) {
    d.creators = std::move(*byline);
  } else if (auto artist = textAt(tiff, "Artist")) {
    d.creators = {std::move(*artist)};
  }
  d.copyright = firstText(std::pair{std::cref(iptc), "CopyrightNotice"}, std::pair{std::cref(tiff), "Copyright"});
  if (auto keywords = listAt(iptc, "Keywords")) d.keywords = Keywords::normalized(*keywords);
  d.city = textAt(iptc, "City");
  d.region = textAt(iptc, "Province/State");
  d.country = textAt(iptc, "Country/PrimaryLocationName");
  d.location = textAt(iptc, "SubLocation");
  return d;
}

}  // namespace

// Lists and empty values have no single text and give nothing; list fields are read through
// listAt.
std::optional<std::string> textValue(const PropertyValue& value) {
  if (auto* s = std::get_if<std::string>(&value)) return itemText(*s);
  if (auto* d = std::get_if<double>(&value)) return itemText(*d);
  return std::nullopt;
}

std::optional<double> numberValue(const PropertyValue& value) {
  if (auto* d = std::get_if<double>(&value)) return *d;
  // Texts are read as the location reader reads its numbers.
  if (auto* s = std::get_if<std::string>(&value)) return LocationReader::number(LocationReader::PropertyValue(*s));
  return std::nullopt;
}

// Needs both coordinates, finite and within 90 and 180 degrees. Hemispheres come from the
// reference letters alone and a sign in the number is dropped: 33.9 and -33.9 with "S" both give
// -33.9.
std::optional<GPSLocation> gpsLocation(const PropertyDictionary& gps) {
  auto lat = numberAt(gps, "Latitude");
  auto lon = numberAt(gps, "Longitude");
  if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon)) return std::nullopt;
  double la = std::fabs(*lat), lo = std::fabs(*lon);
  if (la > 90 || lo > 180) return std::nullopt;
  auto startsWith = [&](const char* key, char letter) {
    auto t = textAt(gps, key);
    // textAt never gives an empty text, so front() always has a character.
    return t && std::toupper(static_cast<unsigned char>(t->front())) == letter;
  };
  if (startsWith("LatitudeRef", 'S')) la = -la;
  if (startsWith("LongitudeRef", 'W')) lo = -lo;
  GPSLocation g{la, lo, numberAt(gps, "Altitude")};
  // EXIF writes 1 for below sea level. Taking fabs first keeps an altitude that is already
  // negative from turning positive.
  if (g.altitude && numberAt(gps, "AltitudeRef") == 1.0) g.altitude = -std::fabs(*g.altitude);
  return g;
}

PhotoMetadata parse(const ImageProperties& p) {
  PhotoMetadata m;
  m.cameraMake = textAt(p.tiff, "Make");
  m.cameraModel = textAt(p.tiff, "Model");
  // The EXIF lens model outranks the one gathered in exifAux, and the looser "Lens" text comes
  // last.
  m.lens = firstText(std::pair{std::cref(p.exif), "LensModel"}, std::pair{std::cref(p.exifAux), "LensModel"},
                     std::pair{std::cref(p.exifAux), "Lens"});
  m.focalLength = numberAt(p.exif, "FocalLength");
  m.focalLength35mm = numberAt(p.exif, "FocalLenIn35mmFilm");
  m.aperture = numberAt(p.exif, "FNumber");
  if (!m.aperture) {
    // ApertureValue is an APEX number, from which the f-number is 2^(v/2): 5 gives about 5.66.
    if (auto v = numberAt(p.exif, "ApertureValue")) m.aperture = std::pow(2.0, *v * 0.5);
  }
  m.shutterSpeed = numberAt(p.exif, "ExposureTime");
  if (!m.shutterSpeed) {
    // Also APEX: the exposure time is 2^-v seconds, so 8 gives 1/256.
    if (auto v = numberAt(p.exif, "ShutterSpeedValue")) m.shutterSpeed = std::pow(2.0, -*v);
  }
  m.iso = isoValue(p.exif);
  m.exposureBias = numberAt(p.exif, "ExposureBiasValue");
  m.flash = integerAt(p.exif, "Flash");
  m.pixelWidth = integerAt(p.top, "PixelWidth");
  m.pixelHeight = integerAt(p.top, "PixelHeight");
  m.orientation = orientationAt(p.top);
  // A top-level orientation that photoOrientation does not accept also falls through to the TIFF
  // one.
  if (!m.orientation) m.orientation = orientationAt(p.tiff);

  // Date, subseconds and offset are searched for independently, original before digitized, so a
  // DateTimeOriginal may be paired with the general OffsetTime.
  const auto date = firstText(std::pair{std::cref(p.exif), "DateTimeOriginal"},
                              std::pair{std::cref(p.exif), "DateTimeDigitized"}, std::pair{std::cref(p.tiff), "DateTime"});
  const auto subseconds = firstText(std::pair{std::cref(p.exif), "SubsecTimeOriginal"},
                                    std::pair{std::cref(p.exif), "SubsecTimeDigitized"});
  const auto offset = firstText(std::pair{std::cref(p.exif), "OffsetTimeOriginal"},
                                std::pair{std::cref(p.exif), "OffsetTimeDigitized"}, std::pair{std::cref(p.exif), "OffsetTime"});
  if (date) {
    // An unreadable date discards the offset as well, which means nothing without an instant.
    if (auto parsed = ExifDate::parse(*date, subseconds, offset)) {
      m.captureDate = parsed->instant;
      m.utcOffsetSeconds = parsed->utcOffsetSeconds;
    }
  }
  m.gps = gpsLocation(p.gps);
  m.descriptive = descriptive(p.iptc, p.tiff);
  return m;
}

// exiv2 ---------------------------------------------------------------------

namespace {

// One component of a numeric value as a double, without the detour
// through float that exiv2's toFloat takes (1/400 must stay 0.0025).
std::optional<double> component(const Exiv2::Value& v, long i) {
  switch (v.typeId()) {
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
      const auto r = v.toRational(i);
      // A zero denominator has no value: 0/0 gives nothing instead of NaN.
      if (r.second == 0) return std::nullopt;
      return static_cast<double>(r.first) / static_cast<double>(r.second);
    }
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
      // Read from the printed text, since toLong in the default branch would lose the fraction.
      return numberValue(v.toString(i));
    default:
      return static_cast<double>(v.toLong(i));
  }
}

// Text tags keep the string exiv2 gives; numeric tags keep only their first component. The empty
// monostate means nothing usable, and copyExif then stores no entry.
PropertyValue datumValue(const Exiv2::Value& v, bool numeric) {
  if (!numeric) return v.toString();
  if (v.count() < 1) return std::monostate{};
  const auto d = component(v, 0);
  if (d && std::isfinite(*d)) return *d;
  return std::monostate{};
}

// Degrees, minutes, seconds as three rationals → decimal degrees.
PropertyValue degrees(const Exiv2::Value& v) {
  if (v.count() < 1) return std::monostate{};
  // The parts are divided by 1, 60 and 3600: 48, 51, 30 gives 48 + 0.85 + 0.00833, about 48.8583.
  // One or two parts are accepted, but a part without a value voids the whole coordinate.
  double out = 0, scale = 1;
  for (long i = 0; i < std::min<long>(3, v.count()); ++i) {
    const auto part = component(v, i);
    if (!part) return std::monostate{};
    out += *part / scale;
    scale *= 60;
  }
  return out;
}

// Types not listed, ASCII strings among them, are read as text.
bool isNumericType(Exiv2::TypeId t) {
  switch (t) {
    case Exiv2::unsignedByte: case Exiv2::unsignedShort: case Exiv2::unsignedLong:
    case Exiv2::unsignedRational: case Exiv2::signedByte: case Exiv2::signedShort:
    case Exiv2::signedLong: case Exiv2::signedRational: case Exiv2::tiffFloat:
    case Exiv2::tiffDouble: case Exiv2::tiffIfd:
      return true;
    default:
      return false;
  }
}

// Several keys may share one name; their order is then the order of preference.
struct ExifTag {
  const char* key;   // exiv2 key
  const char* name;  // our property name
};

// The first tag that yields a value wins, within one list and across calls. An unusable value is
// not stored, so it leaves the name open for the next tag.
void copyExif(const Exiv2::ExifData& exif, std::initializer_list<ExifTag> tags, PropertyDictionary& into) {
  for (const auto& t : tags) {
    if (into.count(t.name)) continue;
    auto it = exif.findKey(Exiv2::ExifKey(t.key));
    if (it == exif.end()) continue;
    PropertyValue v = datumValue(it->value(), isNumericType(it->typeId()));
    if (!std::holds_alternative<std::monostate>(v)) into[t.name] = std::move(v);
  }
}

// Maker-note lens texts, printed by exiv2 (lens ids become names).
void copyPrinted(const Exiv2::ExifData& exif, std::initializer_list<ExifTag> tags, PropertyDictionary& into) {
  for (const auto& t : tags) {
    if (into.count(t.name)) continue;
    auto it = exif.findKey(Exiv2::ExifKey(t.key));
    if (it == exif.end()) continue;
    // Naming a lens can depend on other tags of the photo, so print gets the whole set.
    const std::string text = it->print(&exif);
    // exiv2 prints unknown lens ids as the bare number, sometimes in brackets.
    if (text.empty() || text.find_first_not_of("0123456789() ") == std::string::npos) continue;
    into[t.name] = text;
  }
}

// Sorts the tags into the dictionaries that `parse` searches. Some names differ from exiv2's, such
// as "FocalLenIn35mmFilm" and "SubsecTimeOriginal"; the lookups in `parse` use the spelling given
// here, so both must change together.
void readExif(const Exiv2::ExifData& exif, ImageProperties& p) {
  copyExif(exif, {{"Exif.Image.Make", "Make"}, {"Exif.Image.Model", "Model"},
                  {"Exif.Image.Orientation", "Orientation"}, {"Exif.Image.DateTime", "DateTime"},
                  {"Exif.Image.ImageDescription", "ImageDescription"}, {"Exif.Image.Artist", "Artist"},
                  {"Exif.Image.Copyright", "Copyright"}}, p.tiff);
  copyExif(exif, {{"Exif.Photo.LensModel", "LensModel"}, {"Exif.Photo.FocalLength", "FocalLength"},
                  {"Exif.Photo.FocalLengthIn35mmFilm", "FocalLenIn35mmFilm"},
                  {"Exif.Photo.FNumber", "FNumber"}, {"Exif.Photo.ApertureValue", "ApertureValue"},
                  {"Exif.Photo.ExposureTime", "ExposureTime"},
                  {"Exif.Photo.ShutterSpeedValue", "ShutterSpeedValue"},
                  {"Exif.Photo.ExposureBiasValue", "ExposureBiasValue"}, {"Exif.Photo.Flash", "Flash"},
                  {"Exif.Photo.DateTimeOriginal", "DateTimeOriginal"},
                  {"Exif.Photo.DateTimeDigitized", "DateTimeDigitized"},
                  {"Exif.Photo.SubSecTimeOriginal", "SubsecTimeOriginal"},
                  {"Exif.Photo.SubSecTimeDigitized", "SubsecTimeDigitized"}}, p.exif);
  // The offset tags by number: older exiv2 releases have no names for them.
  for (auto [tag, name] : {std::pair{0x9011, "OffsetTimeOriginal"}, std::pair{0x9012, "OffsetTimeDigitized"},
                           std::pair{0x9010, "OffsetTime"}}) {
    auto it = exif.findKey(Exiv2::ExifKey(static_cast<uint16_t>(tag), "Photo"));
    if (it != exif.end()) p.exif[name] = it->toString();
  }
  if (auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.ISOSpeedRatings")); it != exif.end()) {
    // Kept as a list because the tag can hold several values; isoValue picks the first one.
    std::vector<PropertyItem> list;
    for (long i = 0; i < it->count(); ++i) {
      if (auto v = component(it->value(), i)) list.emplace_back(*v);
    }
    p.exif["ISOSpeedRatings"] = std::move(list);
  }
  // Lens models from these tags go in before the printed ones below, which fill "LensModel" only
  // if it is still open.
  copyExif(exif, {{"Exif.Canon.LensModel", "LensModel"}, {"Exif.OlympusEq.LensModel", "LensModel"},
                  {"Exif.Panasonic.LensType", "LensModel"}}, p.exifAux);
  copyPrinted(exif, {{"Exif.Nikon3.LensType", "LensModel"}, {"Exif.NikonLd3.LensIDNumber", "LensModel"},
                     {"Exif.Sony1.LensID", "LensModel"}, {"Exif.Sony2.LensID", "LensModel"},
                     {"Exif.Pentax.LensType", "LensModel"}, {"Exif.Minolta.LensID", "LensModel"}},
              p.exifAux);
  copyPrinted(exif, {{"Exif.CanonCs.Lens", "Lens"}, {"Exif.Nikon3.Lens", "Lens"},
                     {"Exif.Photo.LensSpecification", "Lens"}}, p.exifAux);

  // Coordinates need `degrees`: copyExif would keep only the first component, the whole degrees.
  for (auto [key, name] : {std::pair{"Exif.GPSInfo.GPSLatitude", "Latitude"},
                           std::pair{"Exif.GPSInfo.GPSLongitude", "Longitude"}}) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) continue;
    PropertyValue v = degrees(it->value());
    if (!std::holds_alternative<std::monostate>(v)) p.gps[name] = std::move(v);
  }
  copyExif(exif, {{"Exif.GPSInfo.GPSLatitudeRef", "LatitudeRef"},
                  {"Exif.GPSInfo.GPSLongitudeRef", "LongitudeRef"},
                  {"Exif.GPSInfo.GPSAltitude", "Altitude"}, {"Exif.GPSInfo.GPSAltitudeRef", "AltitudeRef"}},
           p.gps);
}

// Has to run after readExif, as it fills only the lens names still missing there; maker notes
// therefore outrank XMP.
void readXmpAux(const Exiv2::XmpData& xmp, ImageProperties& p) {
  for (auto [key, name] : {std::pair{"Xmp.aux.LensModel", "LensModel"}, std::pair{"Xmp.aux.Lens", "Lens"}}) {
    if (p.exifAux.count(name)) continue;
    auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it != xmp.end()) p.exifAux[name] = it->toString();
  }
}

void readIptc(const Exiv2::IptcData& iptc, ImageProperties& p) {
  struct Tag { const char* key; const char* name; bool list; };
  static constexpr Tag kTags[] = {
      {"Iptc.Application2.ObjectName", "ObjectName", false},
      {"Iptc.Application2.Caption", "Caption/Abstract", false},
      {"Iptc.Application2.Headline", "Headline", false},
      {"Iptc.Application2.Byline", "Byline", true},
      {"Iptc.Application2.Copyright", "CopyrightNotice", false},
      {"Iptc.Application2.Keywords", "Keywords", true},
      {"Iptc.Application2.City", "City", false},
      {"Iptc.Application2.ProvinceState", "Province/State", false},
      {"Iptc.Application2.CountryName", "Country/PrimaryLocationName", false},
      {"Iptc.Application2.SubLocation", "SubLocation", false}};
  // IPTC repeats a dataset for each keyword or byline, so every datum is visited; a search by key
  // would stop at the first.
  for (const Tag& t : kTags) {
    const Exiv2::IptcKey key(t.key);
    std::vector<PropertyItem> items;
    for (const auto& datum : iptc) {
      // Dataset numbers recur in different records, so the tag alone would not identify one.
      if (datum.tag() == key.tag() && datum.record() == key.record()) items.emplace_back(datum.toString());
    }
    // Storing no entry, rather than an empty list, is what allows the creators to fall back to
    // Artist.
    if (items.empty()) continue;
    if (t.list) {
      p.iptc[t.name] = std::move(items);
    } else {
      // When a single-valued dataset is repeated, its first text counts.
      p.iptc[t.name] = std::get<std::string>(items.front());
    }
  }
}

}  // namespace

namespace {

// Metadata sits near the start of a file: the TIFF directories, EXIF and
// maker notes of camera RAW files, the APP segments of a JPEG. Parsing
// that much from a buffer that each thread keeps costs a fraction of
// mapping the whole file (bench/metadata); when exiv2 reports metadata
// beyond the buffer, or fails on it, the whole file is read instead.
constexpr std::size_t kHeadBytes = 512 * 1024;

// Used for the head and for the whole file. Exceptions from exiv2 pass through, because the two
// callers treat them differently: one gives up quietly, the other reports an error.
ImageProperties properties(Exiv2::Image& image) {
  image.readMetadata();
  ImageProperties p;
  // A size of 0 is left out, so the width stays absent instead of reading as zero.
  if (image.pixelWidth() > 0) p.top["PixelWidth"] = static_cast<double>(image.pixelWidth());
  if (image.pixelHeight() > 0) p.top["PixelHeight"] = static_cast<double>(image.pixelHeight());
  readExif(image.exifData(), p);
  readXmpAux(image.xmpData(), p);
  readIptc(image.iptcData(), p);
  return p;
}

// The properties from the head of the open file; nothing when they may be
// incomplete or the head cannot be parsed on its own.
std::optional<ImageProperties> headProperties(const RegularFile& in) {
  // Allocated once per thread and used again, so bytes of an earlier file may follow the first
  // `got`; only those `got` bytes are handed to exiv2.
  thread_local std::vector<Exiv2::byte> head(kHeadBytes);
  std::size_t got = 0;
  while (got < head.size()) {
    // Takes an explicit offset, so the descriptor's own position does not move.
    const ssize_t n = ::pread(in.fd(), head.data() + got, head.size() - got, static_cast<off_t>(got));
    // An interrupted call read nothing and is repeated at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return std::nullopt;
  // A file of exactly kHeadBytes fills the buffer and counts as not whole, which at worst costs a
  // second read.
  const bool whole = got < head.size();
  try {
    // Created before exiv2 opens and parses, because it is asked afterwards whether a truncation
    // was reported.
    Exiv2Setup::MessageWatch watch;
    auto image = Exiv2::ImageFactory::open(head.data(), static_cast<long>(got));
    if (!image.get()) return std::nullopt;
    ImageProperties p = properties(*image);
    // If the buffer holds the whole file, reading it again could add nothing, so the properties
    // are kept despite a truncation message.
    if (!whole && watch.sawTruncation()) return std::nullopt;
    return p;
  } catch (const std::exception&) {
    // Not an error yet: readProperties tries the whole file next, and only that attempt is
    // reported.
    return std::nullopt;
  }
}

}  // namespace

ImageProperties readProperties(const std::filesystem::path& file) {
  // Comes first because both attempts below depend on exiv2.
  if (!Exiv2Setup::ready()) {
    throw MetadataReadError(MetadataReadError::Case::cannotOpen, file, "the metadata library could not be set up");
  }
  // Only a regular file is opened, without waiting: a photo's name in a
  // folder of someone else's may stand for a pipe or a device by now.
  std::optional<RegularFile> in;
  try {
    in.emplace(file);
  } catch (const FsError& e) {
    throw MetadataReadError(MetadataReadError::Case::cannotOpen, file, e.what());
  }
  if (auto p = headProperties(*in)) return std::move(*p);
  std::unique_ptr<Exiv2::Image> image;
  try {
    // Ownership passes from exiv2's smart pointer to `image`, which deletes the object on every
    // way out.
    image.reset(Exiv2::ImageFactory::open(in->name()).release());
  } catch (const std::exception& e) {
    throw MetadataReadError(MetadataReadError::Case::cannotOpen, file,
                            "could not open " + file.string() + " as an image: " + e.what());
  }
  if (!image) {
    throw MetadataReadError(MetadataReadError::Case::cannotOpen, file,
                            "could not open " + file.string() + " as an image");
  }
  // A separate try, so that an image which opens but cannot be read is reported as noProperties
  // and not as cannotOpen.
  try {
    return properties(*image);
  } catch (const std::exception& e) {
    throw MetadataReadError(MetadataReadError::Case::noProperties, file,
                            "no readable properties in " + file.string() + ": " + e.what());
  }
}

PhotoMetadata read(const std::filesystem::path& file) {
  auto span = Perf::begin("metadata.read");
  PhotoMetadata m = parse(readProperties(file));
  span.end();
  return m;
}

std::optional<TimePoint> localCaptureTime(const std::filesystem::path& file) {
  try {
    const PhotoMetadata m = read(file);
    if (!m.captureDate) return std::nullopt;
    // Adding the offset back restores the camera's clock reading: 12:00 at +02:00 was stored as
    // 10:00 UTC and becomes 12:00 again before the local conversion. Without an offset, nothing
    // was subtracted and nothing is added.
    return localInstantOfReading(*m.captureDate + std::chrono::seconds(m.utcOffsetSeconds.value_or(0)));
  } catch (const MetadataReadError&) {
    // Only reading failures turn into no value; other exceptions pass on.
    return std::nullopt;
  }
}

PhotoMetadata readWithSidecar(const std::filesystem::path& file) {
  // When the image itself cannot be read, this throws before the sidecar is looked at.
  PhotoMetadata m = read(file);
  return m.mergingDescriptive(XMPDescriptive::readSidecar(file));
}

}  // namespace MetadataReader

// ExifDate -------------------------------------------------------------------

namespace ExifDate {

namespace {

// Narrower than kTextTrim: line breaks and NULs stay, and then fail the digit checks.
std::string_view trimBlanksTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Cuts at any one of `separators` and drops empty pieces, so doubled blanks do no harm. The pieces
// are views into `s`.
std::vector<std::string_view> split(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find_first_of(separators, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    // After the last piece this is s.size() + 1, which ends the loop.
    start = end + 1;
  }
  return parts;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// from_chars accepts no plus sign, so the sign is cut off first and applied at the end. Digits
// beyond 64 bits give nothing.
std::optional<std::int64_t> decimalInteger(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!allDigits(digits)) return std::nullopt;
  std::int64_t v = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  return s.front() == '-' ? -v : v;
}

// Pieces that are not whole numbers are left out silently; `parse` notices by the count, as
// "2025:xx:01" yields two numbers instead of three.
std::vector<std::int64_t> integers(std::string_view part) {
  std::vector<std::int64_t> out;
  for (auto piece : split(part, ":")) {
    if (auto v = decimalInteger(piece)) out.push_back(*v);
  }
  return out;
}

}  // namespace

// Reads "Z" or a sign with two or four digits, and returns seconds east of UTC: "+05:30" gives
// 19800 and "-0330" gives -12600. Colons are dropped before the digits are counted.
std::optional<std::int64_t> parseOffset(std::string_view text) {
  text = trimBlanksTabs(text);
  if (text == "Z") return 0;
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
  const bool negative = text.front() == '-';
  std::string rest;
  for (char c : text.substr(1)) {
    if (c != ':') rest += c;
  }
  // The length is settled before the digits are indexed below.
  if ((rest.size() != 2 && rest.size() != 4) || !allDigits(rest)) return std::nullopt;
  const int hours = (rest[0] - '0') * 10 + (rest[1] - '0');
  const int minutes = rest.size() == 4 ? (rest[2] - '0') * 10 + (rest[3] - '0') : 0;
  if (hours > 14 || minutes > 59) return std::nullopt;
  const std::int64_t seconds = hours * 3600 + minutes * 60;
  return negative ? -seconds : seconds;
}

// Reads a date and a time, each of three numbers joined by colons, with blanks or a "T" between
// them. "2024:02:30 12:00:00" with "+02:00" gives 1 March 2024, 10:00 UTC. Anything after the
// second part is ignored.
std::optional<Parsed> parse(std::string_view date, std::optional<std::string_view> subseconds,
                            std::optional<std::string_view> offset) {
  using namespace std::chrono;
  const auto parts = split(trimBlanksTabs(date), " T");
  if (parts.size() < 2) return std::nullopt;
  const auto d = integers(parts[0]);
  const auto t = integers(parts[1]);
  if (d.size() != 3 || t.size() != 3) return std::nullopt;
  // 32767 is the largest year that std::chrono can hold. Second 60 is let in for leap seconds and
  // becomes the start of the next minute.
  if (d[0] < 1 || d[0] > 32767 || d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > 31 || t[0] < 0 ||
      t[0] > 23 || t[1] < 0 || t[1] > 59 || t[2] < 0 || t[2] > 60) {
    return std::nullopt;
  }
  Parsed out;
  // An offset that cannot be read stays absent; the clock reading is then taken as UTC.
  if (offset) out.utcOffsetSeconds = parseOffset(*offset);
  // A day past the end of its month rolls over into the next month.
  const sys_days day = sys_days{year{static_cast<int>(d[0])} / month{static_cast<unsigned>(d[1])} / 1} +
                       days{d[2] - 1};
  const sys_seconds wall = day + hours{t[0]} + minutes{t[1]} + seconds{t[2]} -
                          seconds{out.utcOffsetSeconds.value_or(0)};
  // Instants are kept in nanoseconds: about 292 years either side of 1970.
  constexpr auto limit = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
  // Tested in whole seconds, before the conversion to nanoseconds could overflow. The second held
  // back in `limit` leaves room for the subseconds added below.
  if (wall.time_since_epoch().count() >= limit || wall.time_since_epoch().count() <= -limit) return std::nullopt;
  sys_time<nanoseconds> instant = wall;
  if (subseconds) {
    const std::string_view s = trimBlanksTabs(*subseconds);
    // Eighteen digits fit in 64 bits. The text is a decimal fraction, so its length sets the
    // scale: "5" adds 0.5 s and "05" adds 0.05 s. Other texts are ignored, and the instant keeps
    // its whole seconds.
    if (allDigits(s) && s.size() <= 18) {
      std::int64_t v = 0;
      std::from_chars(s.data(), s.data() + s.size(), v);
      instant += round<nanoseconds>(duration<double>(static_cast<double>(v) / std::pow(10.0, static_cast<double>(s.size()))));
    }
  }
  // The system clock may tick more coarsely than nanoseconds; the cast then drops the remainder.
  out.instant = time_point_cast<system_clock::duration>(instant);
  return out;
}

}  // namespace ExifDate

}  // namespace zelto
