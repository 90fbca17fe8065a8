// metadata/map_tiles.h: the map around a photo's position, from OpenStreetMap tiles.
//
// `mapLayout` places the 256-pixel Web Mercator tiles that cover a view
// centred on a position, at the zoom whose tiles, scaled by at most 2, show
// `spanMetres` along the view's shorter side.
//
// `MapTiles::tile` gives a tile's PNG bytes: from the disk cache (a tile
// younger than a week, or any cached tile while fetching is off), else
// fetched over HTTP from the tile service (".../{z}/{x}/{y}.png", with a
// User-Agent that names Zelto, as the service's tile usage policy asks) and
// kept in the cache, written under a temporary name and renamed into place.
// There are no tiles at all while `enabled` does not hold (the user's
// Location switch, which also turns off place lookup), and none fetched
// while `metered` holds (cached ones still show). Tiles come from outside: an
// answer larger than `maxTileBytes`, of another status than 200, or that is
// not a PNG of at most 512 × 512 pixels by its header that also decodes
// whole is no tile, and is not cached. A cached file that is no tile (cut
// short on the way, damaged on disk) is removed, and the tile fetched again.
// Safe from any thread; `tile` blocks on the network.
//
// Example:
//   MapTiles tiles({.cacheFolder = caches / "map-tiles", .userAgent = "Zelto/1.0", .enabled = [] { return true; }});
//   for (const PlacedTile& t : mapLayout(38.7223, -9.1393, 3000, 300, 160)) draw(tiles.tile(t.key), t.x, t.y, t.size);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_client.h"

namespace zelto {

struct MapTileKey {
  int zoom = 0;
  std::int64_t x = 0, y = 0;
  bool operator==(const MapTileKey&) const = default;
};

/// One tile of a view: its key and where it stands, in view pixels.
struct PlacedTile {
  MapTileKey key;
  double x = 0, y = 0, size = 0;
};

/// The tiles covering a `width` × `height` view centred on (latitude,
/// longitude) whose shorter side spans `spanMetres`, left to right and top
/// to bottom; none for a position or a view that is not sound.
std::vector<PlacedTile> mapLayout(double latitude, double longitude, double spanMetres, double width, double height);

class MapTiles {
 public:
  static constexpr const char* kOpenStreetMap = "https://tile.openstreetmap.org";

  struct Options {
    std::string baseURL = kOpenStreetMap;  // without a trailing "/"
    std::filesystem::path cacheFolder;     // empty: nothing kept on disk
    std::string userAgent = "Zelto";
    std::function<bool()> enabled;         // tiles only while it holds; unset: never
    std::function<bool()> metered;         // nothing fetched while it holds; unset: not metered
    std::size_t maxTileBytes = 512u << 10;
  };

  explicit MapTiles(Options options);

  /// The tile's PNG bytes, none when neither the cache nor the service has a sound one.
  std::optional<std::string> tile(const MapTileKey& key) const;

  /// Whether `bytes` are a PNG image of 1 to 512 pixels each way that
  /// decodes whole (its header is read before any pixel is).
  static bool soundTile(std::string_view bytes);

  /// The application's tiles: the service named by "ZELTO_MAP_TILES_URL"
  /// (an http or https URL) or OpenStreetMap's, cached under `cacheFolder`;
  /// none when the variable names anything else.
  static std::optional<Options> standardOptions(std::filesystem::path cacheFolder, std::string userAgent);

 private:
  std::filesystem::path cachePath(const MapTileKey& key) const;
  std::optional<std::string> cached(const MapTileKey& key, bool freshOnly) const;
  std::optional<std::string> fetch(const MapTileKey& key) const;

  Options options_;
  HttpClient client_;
};

}  // namespace zelto
