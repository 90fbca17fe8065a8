// catalog/places.h: GPS positions and place texts of photos.
//
// Positions are cleaned by `ImageLocation::sanitized` before every write.
// Two background passes drive the columns: the GPS pass pages through
// photos whose files were never examined (`gpsCheckBatch`, `recordGPS`),
// the place pass names photos with a position but no place per 0.01-degree
// cell (`placePendingBatch`, `knownPlace`, `setPlace` with source
// `geocoder`). A place from a file (source `file`) is never reused for
// other photos.
//
// Example:
//   GeoRegion cell = GeoRegion::cell(48.8566, 2.3522, kPlaceCellDegrees);
//   if (auto name = store.knownPlace(cell)) store.setPlace(name, PlaceSource::geocoder, ids);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_types.h"

namespace zelto {

/// Where a photo's place text came from; the raw value is `image.placeSource`.
enum class PlaceSource : std::int64_t { none = 0, file = 1, geocoder = 2 };
/// The case of raw value 0, 1 or 2, else nullopt.
std::optional<PlaceSource> placeSourceFromRaw(std::int64_t raw);

/// The cell size of the place pass, in degrees.
inline constexpr double kPlaceCellDegrees = 0.01;

struct GPSCheckCandidate {
  ImageID id;
  std::string absolutePath;
  bool operator==(const GPSCheckCandidate&) const = default;
};

struct PlaceCandidate {
  ImageID id;
  double latitude = 0;
  double longitude = 0;
  bool operator==(const PlaceCandidate&) const = default;
};

struct PlaceCount {
  std::string place;
  std::int64_t imageCount = 0;
  bool operator==(const PlaceCount&) const = default;
};

}  // namespace zelto
