// catalog/places.cpp: GPS positions, place texts and geographic boxes.
#include "catalog/places.h"

#include <cmath>

#include "catalog/catalog_sql.h"
#include "catalog/catalog_store.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

// Reads and writes the position and place text of photos in the `image` table, and computes the
// latitude and longitude boxes used to look places up. `gpsChecked` marks the photos the GPS pass
// is done with; `placeSource` tells the place pass which photos still need a name and which names
// it may reuse. Both passes alternate a batch read with a write that takes the handled rows out of
// later batches. Writes clean their input before the write block starts, and a photo's columns
// change together in one statement.
SqlValue optionalReal(const std::optional<double>& v) { return v ? SqlValue{*v} : SqlValue{nullptr}; }
using catalog_sql::optionalText;
// Used for row limits: a negative limit becomes 0 and selects no rows, so -5 gives `LIMIT 0` and
// an empty result.
std::int64_t nonNegative(std::int64_t v) { return v < 0 ? 0 : v; }

}  // namespace

std::optional<PlaceSource> placeSourceFromRaw(std::int64_t raw) {
  // Checked before the cast, which would otherwise turn a number such as 3 into an enum value
  // without a named case.
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<PlaceSource>(raw);
}

GeoRegion GeoRegion::cell(double latitude, double longitude, double size) {
  GeoRegion r;
  // Floor, not truncation, keeps cells equally wide on both sides of zero: -0.005 with size 0.01
  // gives floor(-0.5) = -1 and so the cell -0.01 to 0, where truncation would put it in the cell 0
  // to 0.01. `size` must be above zero.
  r.minLatitude = std::floor(latitude / size) * size;
  r.maxLatitude = r.minLatitude + size;
  r.minLongitude = std::floor(longitude / size) * size;
  r.maxLongitude = r.minLongitude + size;
  return r;
}

GeoRegion GeoRegion::around(double latitude, double longitude, double radiusMetres) {
  constexpr double kMetresPerDegree = 111320;
  GeoRegion r;
  const double dLat = radiusMetres / kMetresPerDegree;
  const double south = latitude - dLat, north = latitude + dLat;
  // The box stops at the poles instead of running over them, so near a pole it is less than two
  // radii high.
  r.minLatitude = south <= -90 ? -90 : south;
  r.maxLatitude = north > 90 ? 90 : north;
  // A degree of longitude is shortest at the box's latitude farthest from the equator. Measuring
  // there makes the box wide enough over its whole height.
  const double edge = std::max(std::fabs(r.minLatitude), std::fabs(r.maxLatitude));
  const double c = std::cos(edge * M_PI / 180);
  const double dLon = c <= 0.000001 ? 180 : radiusMetres / (c * kMetresPerDegree);
  // At a pole the cosine is practically zero and the division would explode, so the box takes in
  // all longitudes. The same holds once it reaches 180 degrees to each side.
  if (c <= 0.000001 || dLon >= 180) {
    r.minLongitude = -180;
    r.maxLongitude = 180;
    return r;
  }
  double west = longitude - dLon, east = longitude + dLon;
  // Edges past 180 degrees wrap to the other side, which leaves west greater than east. Around
  // longitude 179.999 on the equator, 1000 m is about 0.009 degrees, so west is about 179.990 and
  // east about -179.992. One turn is enough for a longitude within -180 to 180, as `dLon` is below
  // 180 here.
  if (west < -180) west += 360;
  else if (west > 180) west -= 360;
  if (east > 180) east -= 360;
  else if (east < -180) east += 360;
  r.minLongitude = west;
  r.maxLongitude = east;
  return r;
}

std::optional<std::string> ImageLocation::placeName(const std::vector<std::optional<std::string>>& parts) {
  std::vector<std::string> accepted, keys;
  for (const auto& part : parts) {
    if (!part) continue;
    std::optional<std::string> t = cleanedPlace(*part);
    if (!t) continue;
    // Duplicates are found by the case-folded text of the cleaned part, while the first spelling
    // is the one kept: "Paris" followed by "paris" gives "Paris".
    std::string key = caseFold(*t);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    accepted.push_back(std::move(*t));
  }
  if (accepted.empty()) return std::nullopt;
  std::string out;
  for (const std::string& a : accepted) out += (out.empty() ? "" : ", ") + a;
  // Cleaned once more because parts that each fit the length can exceed it when joined.
  return cleanedPlace(out);
}

// Photos with neither a latitude nor a place are left out of the map, as are unknown ids, so
// callers must expect fewer entries than ids.
std::unordered_map<ImageID, ImageLocation> CatalogStore::locations(const std::vector<ImageID>& ids) const {
  std::unordered_map<ImageID, ImageLocation> out;
  if (ids.empty()) return out;
  std::vector<std::int64_t> raw;
  for (ImageID id : ids) raw.push_back(id.rawValue);
  writer_->read([&](Database& db) {
    // The ids are split into chunks, since each one is a bound argument of the `IN` list. All
    // chunks run within one read block.
    for (const auto& chunk : chunkedForSQL(raw))
      db.forEachRow("SELECT id, latitude, longitude, altitude, place FROM image\nWHERE id IN (" +
                        sqlPlaceholders(chunk.size()) + ") AND (latitude IS NOT NULL OR place IS NOT NULL)",
                    SqlArgs(chunk.begin(), chunk.end()), [&](const Row& r) {
                      out[ImageID{r.int64(0)}] = {r.optionalReal(1), r.optionalReal(2), r.optionalReal(3),
                                                  r.optionalText(4)};
                    });
  });
  return out;
}

std::optional<ImageLocation> CatalogStore::location(ImageID image) const {
  auto all = locations({image});
  const auto it = all.find(image);
  if (it == all.end()) return std::nullopt;
  return it->second;
}

std::vector<PlaceCount> CatalogStore::placeCounts(std::optional<std::int64_t> limit) const {
  // Equal counts are ordered by place, so the order is stable and a limit cuts at the same point
  // each time.
  std::string sql = "SELECT place, COUNT(*) AS n FROM image WHERE place IS NOT NULL\nGROUP BY place ORDER BY n DESC, place";
  if (limit) sql += " LIMIT " + std::to_string(nonNegative(*limit));
  return measuredRead("facets", [&](Database& db) {
    std::vector<PlaceCount> out;
    db.forEachRow(sql, {}, [&](const Row& r) { out.push_back({r.text(0), r.int64(1)}); });
    return out;
  });
}

// Pages by id: pass the last id of one batch as `after` to get the next. The bound is exclusive,
// and without one it is -1. Paging on means a photo that stays unchecked does not come back in the
// same run.
std::vector<GPSCheckCandidate> CatalogStore::gpsCheckBatch(std::optional<ImageID> after, std::int64_t limit) const {
  return writer_->read([&](Database& db) {
    std::vector<GPSCheckCandidate> out;
    db.forEachRow("SELECT image.id, file.absolutePath FROM image JOIN file ON file.id = image.fileID\n"
                  "WHERE image.gpsChecked = 0 AND image.id > ? AND file.status = 'present'\n"
                  "ORDER BY image.id LIMIT ?",
                  {after ? after->rawValue : std::int64_t{-1}, nonNegative(limit)},
                  [&](const Row& r) { out.push_back({ImageID{r.int64(0)}, r.text(1)}); });
    return out;
  });
}

// Also counts photos whose file is not present, which `gpsCheckBatch` skips, so this can stay
// above zero when no batch is left.
std::int64_t CatalogStore::uncheckedGPSCount() const {
  return writer_->read(
      [](Database& db) { return db.fetchInt("SELECT COUNT(*) FROM image WHERE gpsChecked = 0").value_or(0); });
}

void CatalogStore::recordGPS(const std::vector<std::pair<ImageID, std::optional<ImageLocation>>>& results) {
  if (results.empty()) return;
  std::vector<std::pair<ImageID, ImageLocation>> cleaned;
  // A missing result becomes an empty location and is still written, so the photo counts as
  // checked and its old position is cleared.
  for (const auto& [id, loc] : results) cleaned.emplace_back(id, loc.value_or(ImageLocation{}).sanitized());
  writer_->write([&](Database& db) {
    for (const auto& [id, loc] : cleaned) {
      // Without a place in the file, the stored place and its source stay untouched, so a geocoded
      // name survives this write. A place from the file replaces whatever was there.
      if (!loc.place) {
        db.execute("UPDATE image SET latitude = ?, longitude = ?, altitude = ?, gpsChecked = 1 WHERE id = ?",
                   {optionalReal(loc.latitude), optionalReal(loc.longitude), optionalReal(loc.altitude), id.rawValue});
      } else {
        db.execute("UPDATE image SET latitude = ?, longitude = ?, altitude = ?, gpsChecked = 1, place = ?, placeSource = ?\n"
                   "WHERE id = ?",
                   {optionalReal(loc.latitude), optionalReal(loc.longitude), optionalReal(loc.altitude), *loc.place,
                    static_cast<std::int64_t>(PlaceSource::file), id.rawValue});
      }
    }
  });
}

// There is no cursor: a photo leaves this list when it gets a place or a source other than 0.
// Callers must therefore record failed lookups too, or the same rows come back.
std::vector<PlaceCandidate> CatalogStore::placePendingBatch(std::int64_t limit) const {
  return writer_->read([&](Database& db) {
    std::vector<PlaceCandidate> out;
    db.forEachRow("SELECT id, latitude, longitude FROM image\n"
                  "WHERE latitude IS NOT NULL AND place IS NULL AND placeSource = 0 ORDER BY id LIMIT ?",
                  {nonNegative(limit)},
                  [&](const Row& r) { out.push_back({ImageID{r.int64(0)}, r.real(1), r.real(2)}); });
    return out;
  });
}

std::optional<std::string> CatalogStore::knownPlace(const GeoRegion& region) const {
  std::string condition = "image.latitude >= ? AND image.latitude <= ? AND ";
  // A box across the antimeridian has west greater than east, so no longitude could satisfy both
  // bounds. With 179.5 and -179.5, a photo at -179.9 matches through the second half of the `OR`.
  condition += region.crossesAntimeridian() ? "(image.longitude >= ? OR image.longitude <= ?)"
                                            : "image.longitude >= ? AND image.longitude <= ?";
  // Lowest id first, so that the same cell always reuses the same name.
  const std::string sql = "SELECT place FROM image WHERE " + condition +
                          " AND place IS NOT NULL AND placeSource = ? ORDER BY id LIMIT 1";
  return writer_->read([&](Database& db) {
    return db.fetchText(sql, {region.minLatitude, region.maxLatitude, region.minLongitude, region.maxLongitude,
                              static_cast<std::int64_t>(PlaceSource::geocoder)});
  });
}

void CatalogStore::setPlace(const std::optional<std::string>& place, PlaceSource source,
                            const std::vector<ImageID>& ids) {
  if (ids.empty()) return;
  // Text with nothing left after cleaning is stored as no place, but `source` is still written.
  // With `geocoder` that records a lookup without a result; with `none` a photo that has a
  // position becomes pending again.
  const std::optional<std::string> cleaned = place ? ImageLocation::cleanedPlace(*place) : std::nullopt;
  std::vector<std::int64_t> raw;
  for (ImageID id : ids) raw.push_back(id.rawValue);
  writer_->write([&](Database& db) {
    for (const auto& chunk : chunkedForSQL(raw)) {
      // The argument order follows the statement: place and source first, then the ids of this
      // chunk.
      SqlArgs args{optionalText(cleaned), static_cast<std::int64_t>(source)};
      args.insert(args.end(), chunk.begin(), chunk.end());
      db.execute("UPDATE image SET place = ?, placeSource = ? WHERE id IN (" + sqlPlaceholders(chunk.size()) + ")",
                 args);
    }
  });
}

// Unlike `recordGPS`, this replaces the place as well, so a location without one erases the old
// name. Its source then becomes `none`, which puts a photo with a position back into
// `placePendingBatch`. Passing nullopt clears everything.
void CatalogStore::setLocation(const std::optional<ImageLocation>& location, ImageID image) {
  const ImageLocation loc = location.value_or(ImageLocation{}).sanitized();
  const auto source = loc.place ? PlaceSource::file : PlaceSource::none;
  writer_->write([&](Database& db) {
    db.execute("UPDATE image SET latitude = ?, longitude = ?, altitude = ?, place = ?, placeSource = ?, gpsChecked = 1\n"
               "WHERE id = ?",
               {optionalReal(loc.latitude), optionalReal(loc.longitude), optionalReal(loc.altitude),
                optionalText(loc.place), static_cast<std::int64_t>(source), image.rawValue});
  });
}

}  // namespace zelto
