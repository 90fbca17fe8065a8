#include "export/export_metadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <numeric>
#include <string_view>
#include <vector>

#include "export/export_error.h"
#include "platform/core/unicode.h"
#include "platform/fs/atomic_file.h"

namespace zelto {
namespace {

constexpr std::array<std::string_view, 12> tiffTags = {
    "DocumentName", "ImageDescription", "Make",     "Model",       "XResolution", "YResolution",
    "ResolutionUnit", "Software",       "DateTime", "Artist",      "HostComputer", "Copyright"};
constexpr std::array<std::string_view, 6> droppedExifTags = {
    "PixelXDimension", "PixelYDimension", "ColorSpace", "ComponentsConfiguration", "MakerNote",
    "InteroperabilityTag"};
constexpr std::array<std::string_view, 7> iptcLocationTags = {
    "SubLocation", "City", "ProvinceState", "CountryName", "CountryCode", "LocationName", "LocationCode"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// exiv2 parses XMP packets while reading TIFF-based files; its XMP toolkit
// must be initialised once before threads use it.
void initialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

enum class FileKind { jpeg, tiff, png };

FileKind kindOf(const Exiv2::Image& image) {
  const std::string mime = image.mimeType();
  if (mime == "image/jpeg") return FileKind::jpeg;
  if (mime == "image/tiff") return FileKind::tiff;
  return FileKind::png;
}

struct Properties {
  Exiv2::ExifData exif;
  Exiv2::IptcData iptc;
};

void copySource(const std::filesystem::path& source, MetadataPolicy::Mode mode, Properties& out) {
  try {
    const RegularFile in(source);  // never a pipe or a device, never waited on
    auto image = Exiv2::ImageFactory::open(in.name());
    if (!image.get()) return;
    image->readMetadata();
    for (const auto& d : image->exifData()) {
      const std::string group = d.groupName(), tag = d.tagName();
      const bool keep = (group == "Image" && contains(tiffTags, tag)) ||
                        (group == "Photo" && !contains(droppedExifTags, tag)) ||
                        (group == "GPSInfo" && mode == MetadataPolicy::Mode::keepAll);
      if (keep) out.exif.add(d);
    }
    for (const auto& d : image->iptcData()) {
      const bool declaresCharset = d.recordName() == "Envelope" && d.tagName() == "CharacterSet";
      if (declaresCharset) {
        out.iptc.add(d);
        continue;
      }
      if (d.recordName() != "Application2") continue;
      if (mode == MetadataPolicy::Mode::stripLocation && contains(iptcLocationTags, d.tagName())) continue;
      out.iptc.add(d);
    }
  } catch (const Exiv2::AnyError&) {
    // An unreadable source gives the fixed properties only.
    out = Properties{};
  } catch (const std::exception&) {  // FsError: no regular file among them
    out = Properties{};
  }
}

// The value a rational of denominator `den` gives `v` (v > 0), reduced;
// whole units where the numerator would not fit.
Exiv2::URational rationalOf(double v, std::uint32_t den) {
  constexpr double most = 4294967295.0;
  if (v * den > most) return {static_cast<std::uint32_t>(std::min(std::round(v), most)), 1};
  const auto num = static_cast<std::uint32_t>(std::round(v * den));
  const std::uint32_t common = std::gcd(num, den);
  return {num / common, den / common};
}

// An exposure time as cameras write it: 1/n where that is within a
// thousandth of the time, else in ten-thousandths of a second.
Exiv2::URational exposureTimeOf(double seconds) {
  const double n = std::round(1 / seconds);
  if (seconds < 1 && n <= 4294967295.0 && std::fabs(1 / n - seconds) <= seconds * 1e-3) {
    return {1, static_cast<std::uint32_t>(n)};
  }
  return rationalOf(seconds, 10000);
}

bool known(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; }

// True when the copied EXIF already gives `key` a value above 0.
bool givesValue(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() == 0) return false;
  const float v = it->toFloat();
  return std::isfinite(v) && v > 0;
}

// `value` as `key` unless the copied EXIF gives one, or it rounds to 0.
void setMissing(Exiv2::ExifData& exif, const char* key, Exiv2::URational value) {
  if (value.first > 0 && !givesValue(exif, key)) exif[key] = value;
}

// The shot's exposure where the copied EXIF says nothing of it.
void addExposure(Exiv2::ExifData& exif, const ShotExposure& shot) {
  if (known(shot.exposureTime)) setMissing(exif, "Exif.Photo.ExposureTime", exposureTimeOf(*shot.exposureTime));
  if (known(shot.fNumber)) setMissing(exif, "Exif.Photo.FNumber", rationalOf(*shot.fNumber, 10));
  if (known(shot.focalLength)) setMissing(exif, "Exif.Photo.FocalLength", rationalOf(*shot.focalLength, 10));
  if (shot.iso && *shot.iso > 0 && !givesValue(exif, "Exif.Photo.ISOSpeedRatings")) {
    exif["Exif.Photo.ISOSpeedRatings"] = static_cast<std::uint16_t>(std::min<std::int64_t>(*shot.iso, 65535));
  }
}

std::optional<std::string> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trimmedWhitespace(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

void setUndefined(Exiv2::ExifData& exif, const char* key, std::initializer_list<Exiv2::byte> bytes) {
  Exiv2::DataValue value(Exiv2::undefined);
  const std::vector<Exiv2::byte> data(bytes);
  value.read(data.data(), static_cast<long>(data.size()));
  exif[key] = value;
}

void setIfAbsent(Exiv2::ExifData& exif, const char* key, const Exiv2::Value& value) {
  if (exif.findKey(Exiv2::ExifKey(key)) == exif.end()) exif[key] = value;
}

// The tags an EXIF block must hold for its file type (EXIF 2.32, tables 4
// and 17): versions, colour space, and the image structure a reader cannot
// take from the file itself. ColorSpace is 1 for sRGB and 0xFFFF
// (uncalibrated) for every other space, whose ICC profile the file carries.
void addRequiredTags(Exiv2::ExifData& exif, FileKind kind, ExportColorSpace space, std::int64_t width,
                     std::int64_t height) {
  setUndefined(exif, "Exif.Photo.ExifVersion", {'0', '2', '3', '2'});
  setUndefined(exif, "Exif.Photo.FlashpixVersion", {'0', '1', '0', '0'});
  exif["Exif.Photo.ColorSpace"] = static_cast<std::uint16_t>(space == ExportColorSpace::sRGB ? 1 : 0xFFFF);
  setIfAbsent(exif, "Exif.Image.XResolution", Exiv2::URationalValue(Exiv2::URational(72, 1)));
  setIfAbsent(exif, "Exif.Image.YResolution", Exiv2::URationalValue(Exiv2::URational(72, 1)));
  setIfAbsent(exif, "Exif.Image.ResolutionUnit", Exiv2::UShortValue(2));  // inches
  if (kind == FileKind::tiff) return;  // TIFF states its size and components in its own tags
  exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
  exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
  if (kind != FileKind::jpeg) return;
  setUndefined(exif, "Exif.Photo.ComponentsConfiguration", {1, 2, 3, 0});  // Y Cb Cr
  exif["Exif.Image.YCbCrPositioning"] = static_cast<std::uint16_t>(1);      // centred
}

Properties properties(const MetadataSource& source, const MetadataPolicy& policy) {
  Properties p;
  if (policy.mode != MetadataPolicy::Mode::stripAll) {
    if (source.file) copySource(*source.file, policy.mode, p);
    addExposure(p.exif, source.exposure);
  }
  p.exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
  if (auto c = given(policy.copyright)) {
    p.exif["Exif.Image.Copyright"] = *c;
    p.iptc["Iptc.Application2.Copyright"] = *c;
  }
  if (auto c = given(policy.creator)) {
    p.exif["Exif.Image.Artist"] = *c;
    auto it = p.iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Byline"));
    while (it != p.iptc.end()) {
      p.iptc.erase(it);
      it = p.iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Byline"));
    }
    p.iptc["Iptc.Application2.Byline"] = *c;
  }
  if (auto s = given(policy.software)) p.exif["Exif.Image.Software"] = *s;
  // Our texts are UTF-8; IPTC readers assume Latin-1 unless the envelope
  // declares otherwise. A character set the source declared is kept.
  const Exiv2::IptcKey charset("Iptc.Envelope.CharacterSet");
  if (!p.iptc.empty() && p.iptc.findKey(charset) == p.iptc.end()) p.iptc["Iptc.Envelope.CharacterSet"] = "\x1b%G";
  return p;
}

}  // namespace

std::vector<std::uint8_t> withExportMetadata(std::vector<std::uint8_t> encoded,
                                             const MetadataSource& source,
                                             const MetadataPolicy& policy, ExportColorSpace space,
                                             std::int64_t width, std::int64_t height) {
  initialiseExiv2();
  const Properties p = properties(source, policy);
  try {
    auto image = Exiv2::ImageFactory::open(encoded.data(), static_cast<long>(encoded.size()));
    image->readMetadata();
    // The encoder's own tags (image structure, ICC profile) stay; the
    // copied and fixed ones are set over them.
    Exiv2::ExifData exif = image->exifData();
    for (const auto& d : p.exif) exif[d.key()] = d.value();
    addRequiredTags(exif, kindOf(*image), space, width, height);
    image->setExifData(exif);
    image->setIptcData(p.iptc);
    image->clearXmpData();
    image->writeMetadata();
    // Copied once, straight out of the memory the image was written to.
    Exiv2::BasicIo& io = image->io();
    io.open();
    const Exiv2::byte* data = io.mmap();
    std::vector<std::uint8_t> out(data, data + io.size());
    io.munmap();
    io.close();
    return out;
  } catch (const Exiv2::AnyError& e) {
    throw ExportError::encodeFailed(std::string("cannot write metadata: ") + e.what());
  }
}

}  // namespace zelto
