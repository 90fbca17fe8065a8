// export/export_metadata.h: the image properties an export carries, read
// from the source photo and written into the encoded file (exiv2).
//
// What is copied from the source, by mode (never its pixels: exiv2 reads
// only the metadata):
//   TIFF group (Exif.Image, descriptive tags only: make, model, date,
//     description, resolution, artist, copyright, software, host, document
//     name; never the image-structure tags)  keepAll, stripLocation
//   EXIF group (Exif.Photo, less the pixel dimensions, colour space,
//     components configuration and the maker note)  keepAll, stripLocation
//   GPS group (Exif.GPSInfo)  keepAll only
//   IPTC (Iptc.Application2; stripLocation drops sub-location, city,
//     province, country name and code, location name and code)
// Maker notes, the maker groups, the thumbnail IFD, XMP and every other
// group are dropped in every mode.
// Added in keepAll and stripLocation, each where the copied EXIF group gives
// none or 0: the shot's exposure (`ShotExposure`, what the catalog read
// from the file at import) as ExposureTime (1/n where it is one), FNumber,
// ISOSpeedRatings (at most 65535) and FocalLength, so that a camera that
// keeps them in its own directories (a Kodak KDC) exports them too.
// Always written: orientation 1 and the tags a valid EXIF block of the file's
// type needs: EXIF version 0232, Flashpix version 0100, ColorSpace (1 for
// sRGB, 0xFFFF "uncalibrated" for Display P3 and Adobe RGB, whose ICC profile
// the file carries), a resolution of 72 pixels per inch unless the source
// gave one; for JPEG and PNG also the output's pixel dimensions; for JPEG the
// components configuration Y Cb Cr and centred chroma positioning. A TIFF's
// own tags give its size, so its EXIF block holds no pixel dimensions. The
// policy's texts, trimmed (empty writes nothing): copyright as TIFF copyright
// and IPTC copyright notice, creator as TIFF artist and IPTC by-line,
// software as TIFF software.
//
// A source file that is absent, missing or unreadable is not an error: the
// file gets the fixed properties, the shot's exposure and the policy texts
// only.
//
// Example:
//   bytes = withExportMetadata(std::move(bytes), {"/photos/a.cr2", {1.0 / 250, 8.0, 100, 50.0}}, policy,
//                              ExportColorSpace::sRGB, 6000, 4000);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "export/export_settings.h"

namespace zelto {

/// A shot's exposure as the catalog holds it; absent or not above 0: unknown.
struct ShotExposure {
  std::optional<double> exposureTime;  // seconds
  std::optional<double> fNumber;
  std::optional<std::int64_t> iso;
  std::optional<double> focalLength;  // millimetres
  bool operator==(const ShotExposure&) const = default;
};

/// Where an export's properties come from: the photo's file, and its
/// exposure for what the file's EXIF leaves out.
struct MetadataSource {
  std::optional<std::filesystem::path> file;
  ShotExposure exposure;

  MetadataSource() = default;
  MetadataSource(std::nullopt_t) {}
  MetadataSource(std::filesystem::path f, ShotExposure e = {}) : file(std::move(f)), exposure(e) {}
  MetadataSource(std::optional<std::filesystem::path> f, ShotExposure e) : file(std::move(f)), exposure(e) {}
};

/// `encoded` (a JPEG, TIFF or PNG file in memory) with the properties
/// above written into it; the image data and its ICC profile are kept.
/// Throws ExportError::encodeFailed when exiv2 cannot rewrite the file.
std::vector<std::uint8_t> withExportMetadata(std::vector<std::uint8_t> encoded,
                                             const MetadataSource& source,
                                             const MetadataPolicy& policy, ExportColorSpace space,
                                             std::int64_t width, std::int64_t height);

}  // namespace zelto
