#include "metadata/map_tiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "platform/net/test_support/local_http_server.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// The start of a PNG file of w × h pixels: signature and IHDR chunk.
std::string pngHeader(std::uint32_t w, std::uint32_t h) {
  std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
  return out + std::string("\x08\x06\0\0\0", 5) + "rest of the tile";
}

// A whole PNG tile of w × h grey pixels, as a tile service sends it.
std::string pngTile(std::uint32_t w, std::uint32_t h) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_GRAY;
  const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h, 0xe0);
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(png, size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(MapLayout, ThreeThousandMetresAcrossTheShorterSideCoveredByTiles) {
  struct Case { const char* name; double lat, lon, w, h; };
  const Case cases[] = {{"Lisbon", 38.7223, -9.1393, 300, 160},
                        {"near the equator", 0.5, 30, 160, 400},
                        {"Tromsø", 69.65, 18.96, 276, 160},
                        {"across the antimeridian", -16.5, 179.999, 300, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tiles = mapLayout(c.lat, c.lon, 3000, c.w, c.h);
    ASSERT_FALSE(tiles.empty());
    const PlacedTile& t = tiles.front();
    EXPECT_GE(t.size, 256 - 1e-9);
    EXPECT_LT(t.size, 512);
    const double metresPerPixel =
        40075016.686 * std::cos(c.lat * std::numbers::pi / 180) / (std::pow(2.0, t.key.zoom) * t.size);
    EXPECT_NEAR(metresPerPixel * std::min(c.w, c.h), 3000, 1);
    // Together they cover the view, each once.
    double area = 0;
    for (const PlacedTile& p : tiles) {
      EXPECT_EQ(p.key.zoom, t.key.zoom);
      EXPECT_GE(p.key.x, 0);
      EXPECT_LT(p.key.x, std::int64_t{1} << p.key.zoom);
      area += (std::min(p.x + p.size, c.w) - std::max(p.x, 0.0)) * (std::min(p.y + p.size, c.h) - std::max(p.y, 0.0));
    }
    EXPECT_NEAR(area, c.w * c.h, 1e-6);
  }
  EXPECT_TRUE(mapLayout(NAN, 0, 3000, 300, 160).empty());
  EXPECT_TRUE(mapLayout(89, 0, 3000, 300, 160).empty()) << "beyond the map's edge";
  EXPECT_TRUE(mapLayout(10, 10, 3000, 0, 160).empty());
  EXPECT_TRUE(mapLayout(10, 10, 3000, 1e9, 160).empty());
}

struct TileService {
  TileService() {
    options.baseURL = server.url("/tiles");
    options.cacheFolder = tmp.path() / "map-tiles";
    options.userAgent = "Zelto/9.9 (test)";
    options.enabled = [this] { return on; };
    options.metered = [this] { return metered; };
  }
  LocalHttpServer server;
  TempDir tmp;
  MapTiles::Options options;
  bool on = true, metered = false;
};

TEST(MapTiles, FetchesOnceWithItsUserAgentAndKeepsTheTileOnDisk) {
  TileService s;
  const std::string png = pngTile(256, 256);
  s.server.setDefaultReply({.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = png});
  MapTiles tiles(s.options);
  EXPECT_EQ(tiles.tile({12, 1945, 1565}), png);
  ASSERT_EQ(s.server.requestCount(), 1u);
  const auto request = s.server.requests()[0];
  EXPECT_EQ(request.path, "/tiles/12/1945/1565.png");
  EXPECT_EQ(request.headers.at("user-agent"), "Zelto/9.9 (test)");
  EXPECT_TRUE(std::filesystem::exists(s.options.cacheFolder / "12" / "1945" / "1565.png"));
  EXPECT_EQ(MapTiles(s.options).tile({12, 1945, 1565}), png) << "from the disk cache";
  EXPECT_EQ(s.server.requestCount(), 1u);

  // Metered: nothing is fetched; what the cache holds still shows.
  s.metered = true;
  EXPECT_EQ(tiles.tile({12, 1946, 1565}), std::nullopt);
  EXPECT_EQ(tiles.tile({12, 1945, 1565}), png);
  // The Location switch off: no tiles at all, and no request.
  s.metered = false;
  s.on = false;
  EXPECT_EQ(tiles.tile({12, 1945, 1565}), std::nullopt);
  EXPECT_EQ(tiles.tile({12, 1947, 1565}), std::nullopt);
  EXPECT_EQ(s.server.requestCount(), 1u);
}

TEST(MapTiles, AnAnswerThatIsNoSoundTileIsNoTile) {
  struct Case { const char* name; LocalHttpServer::Reply reply; };
  const Case cases[] = {
      {"not found", {.status = 404, .body = pngTile(256, 256)}},
      {"no PNG", {.status = 200, .body = "<html>busy</html>"}},
      {"huge by its header", {.status = 200, .body = pngHeader(40000, 40000)}},
      {"no pixels", {.status = 200, .body = pngHeader(0, 256)}},
      {"larger than a tile may be", {.status = 200, .body = pngHeader(256, 256) + std::string(600 << 10, 'x')}},
      {"cut short", {.status = 200, .body = pngHeader(256, 256).substr(0, 20)}},
      {"a sound header and nothing after it", {.status = 200, .body = pngHeader(256, 256)}},
      // The whole tile sent, but its length says 100 bytes: the client reads 100.
      {"cut short by its length",
       {.status = 200, .headers = {{"Content-Length", "100"}}, .body = pngTile(256, 256), .sendLength = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileService s;
    s.server.setDefaultReply(c.reply);
    MapTiles tiles(s.options);
    EXPECT_EQ(tiles.tile({3, 1, 2}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(s.options.cacheFolder / "3" / "1" / "2.png")) << "nothing kept";
  }
  TileService offline;
  offline.options.baseURL = "http://127.0.0.1:1";
  EXPECT_EQ(MapTiles(offline.options).tile({3, 1, 2}), std::nullopt);
  // A file in the cache that is no tile is not one either.
  TileService s;
  s.on = true;
  s.metered = true;
  std::filesystem::create_directories(s.options.cacheFolder / "3" / "1");
  std::ofstream(s.options.cacheFolder / "3" / "1" / "2.png") << "not a png";
  EXPECT_EQ(MapTiles(s.options).tile({3, 1, 2}), std::nullopt);
}

// A tile cut short in the cache, as a lying server left it, is fresh by its
// date but no tile: it goes, the tile is fetched again and kept whole.
TEST(MapTiles, ACachedTileThatDoesNotDecodeIsFetchedAgain) {
  TileService s;
  const std::string png = pngTile(256, 256);
  s.server.setDefaultReply({.status = 200, .body = png});
  const auto file = s.options.cacheFolder / "12" / "1945" / "1565.png";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << png.substr(0, 100);
  MapTiles tiles(s.options);
  EXPECT_EQ(tiles.tile({12, 1945, 1565}), png);
  EXPECT_EQ(s.server.requestCount(), 1u);
  EXPECT_EQ(std::filesystem::file_size(file), png.size());
  EXPECT_EQ(tiles.tile({12, 1945, 1565}), png);
  EXPECT_EQ(s.server.requestCount(), 1u) << "the whole tile is used from the cache";

  // Metered, a broken cached tile is dropped too, and shows as none.
  s.metered = true;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << png.substr(0, 100);
  EXPECT_EQ(tiles.tile({12, 1945, 1565}), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace zelto
