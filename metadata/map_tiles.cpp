/*
 * Turns a position and a view size into a grid of map tiles, and obtains the PNG bytes of such
 * tiles from disk or over HTTP. The layout is plain arithmetic that touches neither cache nor
 * network, and the keys it produces are what `tile` takes. `tile` tries a recent cached file, then
 * a fetch, then a cached file of any age, and both sources pass their bytes through `soundTile`
 * before handing them on. Network errors and unreadable cache files come back as an empty
 * optional.
 */
#include "metadata/map_tiles.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <system_error>

#include "platform/fs/atomic_file.h"
#include "platform/imageio/image_file.h"

namespace zelto {

namespace {

constexpr double kTileSize = 256;
constexpr double kEarthCircumference = 40075016.686;  // metres at the equator
constexpr int kMaxZoom = 19;
constexpr std::size_t kMaxTileSide = 512;
constexpr auto kFresh = std::chrono::hours(24 * 7);

// The caller must have checked that `at + 3` lies inside `b`. Each byte goes through unsigned char
// first: where char is signed, a byte of 0x80 or more would otherwise sign-extend and set all the
// higher bits. The bytes 00 00 01 00 give 256.
std::uint32_t bigEndian32(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

bool isHttpURL(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace

std::vector<PlacedTile> mapLayout(double latitude, double longitude, double spanMetres, double width, double height) {
  // Written as `!(x > 0)` rather than `x <= 0` so that NaN is refused too. The latitude limit
  // keeps the projection below finite, since it runs off to infinity at the poles.
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 85.05 ||
      std::fabs(longitude) > 180 || !(spanMetres > 0) || !(width >= 1) || !(height >= 1) || width > 8192 ||
      height > 8192) {
    return {};
  }
  const double wantedMetresPerPixel = spanMetres / std::min(width, height);
  const double cosine = std::cos(latitude * std::numbers::pi / 180);
  // Metres per tile pixel at zoom z: circumference × cos(latitude) / (256 × 2^z).
  const double exact = std::log2(kEarthCircumference * cosine / (kTileSize * wantedMetresPerPixel));
  // Rounding down picks the coarser zoom, so tiles are enlarged rather than shrunk. For latitude
  // 38.7223 and 3000 m over a 300 × 160 view, 18.75 m per pixel is wanted and `exact` is about
  // 12.67: zoom 12, scale about 1.59, tiles drawn about 407 pixels wide.
  const int zoom = std::clamp(static_cast<int>(std::floor(exact)), 0, kMaxZoom);
  const double scale = std::pow(2.0, exact - zoom);  // 1 to 2: tiles drawn a little larger
  const double tiles = std::pow(2.0, zoom);
  const double size = kTileSize * scale;
  // The centre in tile units at this zoom.
  const double rad = latitude * std::numbers::pi / 180;
  // Columns count eastwards from longitude -180, rows southwards from the top edge. On the equator
  // the logarithm is 0, so `cy` is half of `tiles`.
  const double cx = (longitude + 180) / 360 * tiles;
  const double cy = (1 - std::log(std::tan(rad) + 1 / std::cos(rad)) / std::numbers::pi) / 2 * tiles;
  // View edges in tile units. In the example above, longitude -9.1393 gives `cx` of about 1944.02,
  // so the view runs from 1943.65 to 1944.38 and needs columns 1943 and 1944, the first placed at
  // about x = -263.
  const double left = cx - width / 2 / size, top = cy - height / 2 / size;
  const double right = cx + width / 2 / size, bottom = cy + height / 2 / size;
  std::vector<PlacedTile> out;
  const auto count = static_cast<std::int64_t>(tiles);
  for (auto ty = static_cast<std::int64_t>(std::floor(top)); ty < static_cast<std::int64_t>(std::ceil(bottom)); ++ty) {
    // Rows do not wrap as columns do: nothing lies above or below the map, so that part of the
    // view stays without tiles.
    if (ty < 0 || ty >= count) continue;
    for (auto tx = static_cast<std::int64_t>(std::floor(left)); tx < static_cast<std::int64_t>(std::ceil(right));
         ++tx) {
      // `%` keeps the sign of its left side, hence the added `count`: column -1 at zoom 12 becomes
      // 4095. Only the key is wrapped; the position uses the raw `tx`, so the tile stays beside
      // its neighbours.
      const std::int64_t wrapped = ((tx % count) + count) % count;  // across the antimeridian
      out.push_back({{zoom, wrapped, ty}, (static_cast<double>(tx) - left) * size,
                     (static_cast<double>(ty) - top) * size, size});
    }
  }
  return out;
}

// The parameter is moved from first, so the client reads the user agent from the member. This
// relies on `options_` being declared before `client_`.
MapTiles::MapTiles(Options options)
    : options_(std::move(options)), client_(HttpClient::Options{.userAgent = options_.userAgent}) {}

bool MapTiles::soundTile(std::string_view bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // The signature, then the IHDR chunk: length 13, "IHDR", width, height.
  if (bytes.size() < 24 || !bytes.starts_with(kSignature) || bytes.substr(12, 4) != "IHDR") return false;
  // The 24-byte minimum above covers these reads: width in bytes 16 to 19, height in 20 to 23.
  const std::uint32_t w = bigEndian32(bytes, 16), h = bigEndian32(bytes, 20);
  if (w < 1 || h < 1 || w > kMaxTileSide || h > kMaxTileSide) return false;
  // Bounded by its header, it must also decode to its last row: an answer
  // cut short by its length, or a file cut short in the cache, is no tile.
  return decodePngData(bytes, static_cast<std::int64_t>(kMaxTileSide * kMaxTileSide)) != nullptr;
}

std::filesystem::path MapTiles::cachePath(const MapTileKey& key) const {
  return options_.cacheFolder / std::to_string(key.zoom) / std::to_string(key.x) / (std::to_string(key.y) + ".png");
}

std::optional<std::string> MapTiles::cached(const MapTileKey& key, bool freshOnly) const {
  if (options_.cacheFolder.empty()) return std::nullopt;
  const auto path = cachePath(key);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  // A file that is merely too old is passed over, not removed, so that a later call without
  // `freshOnly` can still use it.
  if (freshOnly) {
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec || std::filesystem::file_time_type::clock::now() - written > kFresh) return std::nullopt;
  }
  // The size is checked before reading, so an oversized file is never loaded; it falls through to
  // the removal below.
  if (size <= options_.maxTileBytes) {
    try {
      std::string bytes = readFile(path);
      if (soundTile(bytes)) return bytes;
    } catch (const Error&) {
      return std::nullopt;  // unreadable now; perhaps not later
    }
  }
  // What lies there is no tile: it goes, so that the tile is fetched again.
  std::filesystem::remove(path, ec);
  return std::nullopt;
}

std::optional<std::string> MapTiles::fetch(const MapTileKey& key) const {
  HttpRequest request{.url = options_.baseURL + "/" + std::to_string(key.zoom) + "/" + std::to_string(key.x) + "/" +
                             std::to_string(key.y) + ".png"};
  request.connectTimeout = std::chrono::seconds(5);
  request.totalTimeout = std::chrono::seconds(15);
  request.stallTimeout = std::chrono::seconds(5);
  // The same limit applies when the cache is read, so a stored tile is not refused there for its
  // size.
  request.maxResponseBytes = options_.maxTileBytes;
  try {
    HttpResponse answer = client_.send(request);
    if (answer.status != 200 || !soundTile(answer.body)) return std::nullopt;
    if (!options_.cacheFolder.empty()) {
      try {
        const auto path = cachePath(key);
        std::filesystem::create_directories(path.parent_path());
        writeFileAtomically(path, answer.body);
      } catch (const std::exception&) {
        // A cache that cannot be written only means asking again next time.
      }
    }
    // The body is a member of `answer`, so without the move it would be copied.
    return std::move(answer.body);
  } catch (const NetError&) {
    return std::nullopt;  // offline, refused, too slow or too large: no tile
  }
}

std::optional<std::string> MapTiles::tile(const MapTileKey& key) const {
  if (!options_.enabled || !options_.enabled()) return std::nullopt;
  if (auto fresh = cached(key, true)) return fresh;
  if (!options_.metered || !options_.metered()) {
    if (auto fetched = fetch(key)) return fetched;
  }
  // Reached while metered or after a failed fetch: a tile past its week is better than none. A
  // stale file is decoded here for the first time, because the first lookup stopped at its age.
  return cached(key, false);
}

std::optional<MapTiles::Options> MapTiles::standardOptions(std::filesystem::path cacheFolder, std::string userAgent) {
  Options o;
  if (const char* url = std::getenv("ZELTO_MAP_TILES_URL")) {
    // `fetch` adds its own "/" after the base, so trailing ones are dropped. A variable that is
    // set but empty fails the URL check and gives none, not the default service.
    std::string base(url);
    while (base.ends_with('/')) base.pop_back();
    if (!isHttpURL(base)) return std::nullopt;
    o.baseURL = std::move(base);
  }
  o.cacheFolder = std::move(cacheFolder);
  o.userAgent = std::move(userAgent);
  // `enabled` is still unset here, and `tile` returns nothing without it, so the caller has to
  // fill it in.
  return o;
}

}  // namespace zelto
