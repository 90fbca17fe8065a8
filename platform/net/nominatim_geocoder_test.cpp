#include "platform/net/nominatim_geocoder.h"

#include <gtest/gtest.h>

#include "platform/net/test_support/nominatim_replies.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using namespace testing_support;
using Kind = GeocodeAnswer::Kind;

// geocode-glib keeps answers under the cache folder it reads once per
// process: one private folder for the whole run.
void useNominatimTestCache() {
  static TempDir cache;
  static ScopedEnv env("XDG_CACHE_HOME", cache.path().c_str());
}

class NominatimGeocoderTest : public ::testing::Test {
 protected:
  NominatimGeocoderTest() { useNominatimTestCache(); }
  LocalHttpServer server;
  NominatimGeocoder geocoder{{.baseURL = server.url("/")}};
};

TEST_F(NominatimGeocoderTest, AsksForThePointAndReadsTheAddress) {
  server.script({nominatimPlace("Lisboa", "Lisboa", "Portugal")});
  const GeocodeAnswer a = geocoder.reverseGeocode(38.725, -9.135);
  ASSERT_EQ(a.kind, Kind::placemarks) << a.error;
  ASSERT_EQ(a.placemarks.size(), 1u);
  EXPECT_EQ(a.placemarks[0].locality, "Lisboa");
  EXPECT_EQ(a.placemarks[0].administrativeArea, "Lisboa");
  EXPECT_EQ(a.placemarks[0].country, "Portugal");
  ASSERT_EQ(server.requestCount(), 1u);
  const LocalHttpServer::Request r = server.requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path.rfind("/reverse?", 0), 0u) << r.path;
  EXPECT_NE(r.path.find("format=json"), std::string::npos) << r.path;
  EXPECT_NE(r.headers.at("user-agent").find("(Zelto)"), std::string::npos) << r.headers.at("user-agent");
  const auto point = nominatimRequestPoint(r.path);
  ASSERT_TRUE(point) << r.path;
  EXPECT_NEAR(point->first, 38.725, 1e-9);
  EXPECT_NEAR(point->second, -9.135, 1e-9);
}

TEST_F(NominatimGeocoderTest, WaterOutsideTownsHasOnlyItsName) {
  server.script({nominatimJSON(R"({"place_id":2,"osm_type":"way","lat":"38.6","lon":"-9.2","class":"waterway",)"
                               R"("type":"river","display_name":"Tejo","name":"Tejo","address":{"river":"Tejo"}})")});
  const GeocodeAnswer a = geocoder.reverseGeocode(38.605, -9.205);
  ASSERT_EQ(a.kind, Kind::placemarks) << a.error;
  EXPECT_EQ(a.placemarks[0].locality, std::nullopt);
  EXPECT_EQ(a.placemarks[0].country, std::nullopt);
  EXPECT_EQ(a.placemarks[0].name, "Tejo");
}

// "Unable to geocode" is final; everything else is worth asking again.
TEST_F(NominatimGeocoderTest, NothingFoundIsFinalAndEveryOtherErrorAFailure) {
  struct Case {
    const char* what;
    LocalHttpServer::Reply reply;
    Kind kind;
  };
  const Case cases[] = {
      {"no place here", nominatimNothing(), Kind::noResult},
      {"throttled", nominatimJSON("", 429), Kind::failed},
      {"server error", nominatimJSON("", 503), Kind::failed},
      {"not JSON", nominatimJSON("<html>busy</html>"), Kind::failed},
      {"no answer", {.closeWithoutAnswer = true}, Kind::failed},
  };
  double lon = 10.005;  // a new point each time: geocode-glib answers a point it knows from its cache
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.script({c.reply});
    const GeocodeAnswer a = geocoder.reverseGeocode(20.005, lon += 0.01);
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind == Kind::failed) {
      EXPECT_FALSE(a.error.empty());
    }
  }
}

TEST(NominatimGeocoder, RefusedConnectionIsAFailure) {
  useNominatimTestCache();
  int port = 0;
  {
    LocalHttpServer gone;
    port = gone.port();
  }
  NominatimGeocoder geocoder({.baseURL = "http://127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(geocoder.reverseGeocode(1.005, 1.005).kind, Kind::failed);
}

TEST(NominatimGeocoder, StandardServiceFollowsTheEnvironment) {
  {
    ScopedEnv unset("ZELTO_GEOCODER_URL", nullptr);
    EXPECT_TRUE(NominatimGeocoder::standard()->available());
  }
  for (const char* bad : {"", "nominatim.example.org", "file:///etc/passwd", "ftp://example.org"}) {
    SCOPED_TRACE(bad);
    ScopedEnv env("ZELTO_GEOCODER_URL", bad);
    EXPECT_FALSE(NominatimGeocoder::standard()->available());
  }
  useNominatimTestCache();
  LocalHttpServer server;
  server.script({nominatimPlace("Porto", "Porto", "Portugal")});
  ScopedEnv env("ZELTO_GEOCODER_URL", server.url("/").c_str());
  const GeocodeAnswer a = defaultGeocoder()->reverseGeocode(41.155, -8.615);
  ASSERT_EQ(a.kind, Kind::placemarks) << a.error;
  EXPECT_EQ(a.placemarks[0].locality, "Porto");
}

}  // namespace
}  // namespace zelto
