/*
 * Drives `NominatimGeocoder` through real HTTP requests to a local server that replies from a
 * script. The tests cover the request that is sent, the reading of places, the split between a
 * final "no result" and a failure, and the limits on time, size and nesting. A test queues its
 * replies with `server.script` before it asks, since the geocoder blocks until its request ends.
 * Replies are used in the order they were queued.
 */
#include "platform/net/nominatim_geocoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/net/nominatim_reply.h"
#include "platform/net/test_support/nominatim_replies.h"
#include "tests/support/scoped_env.h"

namespace zelto {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Kind = GeocodeAnswer::Kind;

class NominatimGeocoderTest : public ::testing::Test {
 protected:
  // Must stay declared before `geocoder`, whose initialiser asks the server for its address;
  // members are built in order of declaration.
  LocalHttpServer server;
  NominatimGeocoder geocoder{{.baseURL = server.url("/")}};
  GeocodeAnswer ask(double lat = 38.725, double lon = -9.135) { return geocoder.reverseGeocode(lat, lon, {}); }
};

TEST_F(NominatimGeocoderTest, AsksForThePointAndReadsTheAddress) {
  server.script({nominatimPlace("Lisboa", "Lisboa", "Portugal")});
  // LC_ALL is the first variable the geocoder looks at, so this settles the language whatever the
  // machine's own locale is. It has to be in place before `ask`, because the locale is read when
  // the URL is built.
  ScopedEnv language("LC_ALL", "pt_PT.UTF-8");
  const GeocodeAnswer a = ask();
  ASSERT_EQ(a.kind, Kind::placemarks) << a.error;
  ASSERT_EQ(a.placemarks.size(), 1u);
  EXPECT_EQ(a.placemarks[0].locality, "Lisboa");
  EXPECT_EQ(a.placemarks[0].administrativeArea, "Lisboa");
  EXPECT_EQ(a.placemarks[0].country, "Portugal");
  ASSERT_EQ(server.requestCount(), 1u);
  const LocalHttpServer::Request r = server.requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path.rfind("/reverse?", 0), 0u) << r.path;
  EXPECT_NE(r.path.find("format=jsonv2"), std::string::npos) << r.path;
  EXPECT_NE(r.path.find("addressdetails=1"), std::string::npos) << r.path;
  EXPECT_NE(r.path.find("accept-language=pt-PT"), std::string::npos) << r.path;
  EXPECT_NE(r.headers.at("user-agent").find("Zelto"), std::string::npos) << r.headers.at("user-agent");
  // The point is parsed back from the path and compared as numbers, so the test does not depend on
  // how many trailing zeros the URL carries.
  const auto point = nominatimRequestPoint(r.path);
  ASSERT_TRUE(point) << r.path;
  EXPECT_NEAR(point->first, 38.725, 1e-9);
  EXPECT_NEAR(point->second, -9.135, 1e-9);
}

TEST_F(NominatimGeocoderTest, WaterOutsideTownsHasOnlyItsName) {
  // The first reply has a "name" and an address with no locality key, only "river"; the second has
  // neither a name nor any address entry, which leaves "display_name" as the sole source.
  server.script({nominatimJSON(R"({"place_id":2,"osm_type":"way","lat":"38.6","lon":"-9.2","category":"waterway",)"
                               R"("type":"river","display_name":"Tejo","name":"Tejo","address":{"river":"Tejo"}})"),
                 nominatimJSON(R"({"display_name":"Oceano Atlântico","address":{}})")});
  GeocodeAnswer a = ask(38.605, -9.205);
  ASSERT_EQ(a.kind, Kind::placemarks) << a.error;
  EXPECT_EQ(a.placemarks[0].locality, std::nullopt);
  EXPECT_EQ(a.placemarks[0].country, std::nullopt);
  EXPECT_EQ(a.placemarks[0].name, "Tejo");
  a = ask(38.605, -9.505);  // an older service: no "name", the display name's first part
  ASSERT_EQ(a.kind, Kind::placemarks) << a.error;
  EXPECT_EQ(a.placemarks[0].name, "Oceano Atlântico");
}

// The locality is the first of the service's locality keys present: each
// key is read, and each wins over the ones after it. Sintra, a town, is
// never named after the state of Lisboa.
TEST_F(NominatimGeocoderTest, LocalityKeysInTheServicesOrder) {
  const auto& keys = NominatimReply::localityKeys;
  for (std::size_t first = 0; first < keys.size(); ++first) {
    std::string address;
    // Writes the keys from the last down to `first`, so the expected winner stands last in the
    // address. With three keys and `first` = 1, key 2 is written, then key 1, and key 1 must win;
    // a reader that took whichever came first in the text would fail. The trailing comma is right,
    // as "state" always follows.
    for (std::size_t k = keys.size(); k-- > first;) {
      address += "\"" + std::string(keys[k]) + "\":\"" + std::string(keys[k]) + " name\",";
    }
    SCOPED_TRACE(address);
    server.script({nominatimJSON(R"({"address":{)" + address + R"("state":"Lisboa","country":"Portugal"}})")});
    const GeocodeAnswer a = ask();
    ASSERT_EQ(a.kind, Kind::placemarks) << a.error;
    EXPECT_EQ(a.placemarks[0].locality, std::string(keys[first]) + " name");
  }
  server.script({nominatimJSON(R"({"name":"Sintra","address":{"town":"Sintra","municipality":"Sintra",)"
                               R"("state":"Lisboa","country":"Portugal"}})")});
  const GeocodeAnswer sintra = ask(38.795, -9.385);
  ASSERT_EQ(sintra.kind, Kind::placemarks) << sintra.error;
  EXPECT_EQ(sintra.placemarks[0].locality, "Sintra");
}

// "Unable to geocode" is final; everything else is worth asking again.
TEST_F(NominatimGeocoderTest, NothingFoundIsFinalAndEveryOtherErrorAFailure) {
  struct Case {
    const char* what;
    LocalHttpServer::Reply reply;
    Kind kind;
  };
  // The last case ends without any HTTP answer and so takes the `NetError` path; the others return
  // a status and a body, which `NominatimReply` judges.
  const Case cases[] = {
      {"no place here", nominatimNothing(), Kind::noResult},
      {"throttled", nominatimJSON("", 429), Kind::failed},
      {"server error", nominatimJSON("", 503), Kind::failed},
      {"not JSON", nominatimJSON("<html>busy</html>"), Kind::failed},
      {"not an object", nominatimJSON("[1,2]"), Kind::failed},
      {"an address that is not an object", nominatimJSON(R"({"address":"Lisboa"})"), Kind::failed},
      {"no answer", {.closeWithoutAnswer = true}, Kind::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.script({c.reply});
    const GeocodeAnswer a = ask();
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind == Kind::failed) {
      EXPECT_FALSE(a.error.empty());
    }
  }
}

// ---- a hostile server ------------------------------------------------------------

// An address nested 200,000 levels deep (400 KB): a failure, not a crash,
// and nothing of it is kept: the same point asked again goes to the server,
// whose right answer then counts.
TEST_F(NominatimGeocoderTest, DeepNestingIsAFailureAndNothingIsKept) {
  const std::size_t depth = 200'000;
  // The second reply puts `maxDepth` arrays inside two objects, so its nesting passes the bound by
  // a little where the first passes it by far. The third is a good place, to show that the two
  // failures left nothing behind.
  server.script({nominatimJSON(R"({"address":)" + std::string(depth, '[') + std::string(depth, ']') + "}"),
                 nominatimJSON(R"({"address":{"city":)" + std::string(NominatimReply::maxDepth, '[') + "1" +
                               std::string(NominatimReply::maxDepth, ']') + "}}"),
                 nominatimPlace("Lisboa", "Lisboa", "Portugal")});
  GeocodeAnswer a = ask();
  EXPECT_EQ(a.kind, Kind::failed);
  EXPECT_NE(a.error.find("nested too deeply"), std::string::npos) << a.error;
  a = ask();
  EXPECT_EQ(a.kind, Kind::failed) << "nesting just past the bound";
  a = ask();
  ASSERT_EQ(a.kind, Kind::placemarks) << a.error;
  EXPECT_EQ(a.placemarks[0].locality, "Lisboa");
  EXPECT_EQ(server.requestCount(), 3u);
}

// One byte every 5 s would hold a request for minutes: the deadline ends it.
TEST_F(NominatimGeocoderTest, ATricklingServerMeetsTheDeadline) {
  // With 1500 ms the stall limit is rounded down to 1 s and the total stays at 1.5 s. Both are
  // shorter than the 5 s between bytes, and either one gives the time-out wording checked below.
  NominatimGeocoder hurried({.baseURL = server.url("/"), .deadline = 1500ms});
  LocalHttpServer::Reply trickle = nominatimPlace("Lisboa", "Lisboa", "Portugal");
  trickle.trickle = 5s;
  server.script({trickle});
  const GeocodeAnswer a = hurried.reverseGeocode(38.725, -9.135, {});
  EXPECT_EQ(a.kind, Kind::failed);
  EXPECT_NE(a.error.find("did not answer in time"), std::string::npos) << a.error;
}

// A stop ends the request in flight at once, whatever its deadline.
TEST_F(NominatimGeocoderTest, AStopEndsTheRequestInFlight) {
  // The deadline of ten minutes rules out a time-out as the reason the call returns.
  NominatimGeocoder patient({.baseURL = server.url("/"), .deadline = 600s});
  LocalHttpServer::Reply trickle = nominatimPlace("Lisboa", "Lisboa", "Portugal");
  trickle.trickle = 5s;
  server.script({trickle});
  std::stop_source stop;
  // Waiting for the server to see the request makes sure the stop arrives in flight, not before
  // sending. The thread is declared after `stop`, so it is joined before the source it refers to
  // is destroyed.
  std::jthread quitter([&] {
    if (server.waitForRequests(1)) stop.request_stop();
  });
  const GeocodeAnswer a = patient.reverseGeocode(38.725, -9.135, stop.get_token());
  EXPECT_EQ(a.kind, Kind::failed);
  EXPECT_NE(a.error.find("cancelled"), std::string::npos) << a.error;
  // The second half uses a token that is stopped before the call; the server's count must stay at
  // 1.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(patient.reverseGeocode(38.725, -9.135, stopped.get_token()).kind, Kind::failed);
  EXPECT_EQ(server.requestCount(), 1u) << "a request stopped before it began was sent";
}

/// The process's peak resident memory since the last reset, in bytes.
std::int64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is six characters long, and `stoll` skips the blanks and stops at the unit:
    // "VmHWM: 2048 kB" gives 2048 * 1024 = 2097152. The -1 returned when there is no such line is
    // caught by the caller's check that `before` is positive.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// 1 MB of gzip that inflates to 1 GiB: refused after its first MiB, with
// the process's resident memory barely moved.
TEST_F(NominatimGeocoderTest, AGzipBombIsRefusedWithoutInflatingIt) {
  LocalHttpServer::Reply bomb = nominatimJSON(gzippedZeros(1ull << 30));
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  // Confirms that the compressed body really is small, so that a refusal comes from what it
  // decodes to.
  ASSERT_LT(bomb.body.size(), 2u << 20);
  server.script({bomb});
  // Building the bomb may itself have raised the peak, so the reset comes after it. The temporary
  // stream is closed at the end of this statement, which flushes the write before `before` is
  // read.
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
  const std::int64_t before = peakResidentBytes();
  const GeocodeAnswer a = ask();
  const std::int64_t after = peakResidentBytes();
  EXPECT_EQ(a.kind, Kind::failed);
  EXPECT_NE(a.error.find("exceeded"), std::string::npos) << a.error;
  ASSERT_GT(before, 0);
  RecordProperty("peakResidentRiseBytes", std::to_string(after - before));
  // 64 MiB leaves room for ordinary allocations, yet is a sixteenth of the decoded 1 GiB, so
  // holding the whole body would fail the test.
  EXPECT_LT(after - before, 64 << 20) << "peak resident memory rose from " << before << " to " << after;
}

// 200 MB, declared or not: refused, the declared one before its body is read.
TEST_F(NominatimGeocoderTest, AHugeBodyIsRefused) {
  // One MiB is stored and repeated 200 times, so the test need not hold the full body itself.
  LocalHttpServer::Reply huge = nominatimJSON(std::string(1u << 20, ' '));
  huge.bodyRepeats = 200;
  // Copied after the repeat count is set, so the two replies differ only in whether a length is
  // declared.
  LocalHttpServer::Reply unmeasured = huge;
  unmeasured.sendLength = false;
  for (const LocalHttpServer::Reply& reply : {huge, unmeasured}) {
    SCOPED_TRACE(reply.sendLength ? "with a length" : "without a length");
    server.script({reply});
    const GeocodeAnswer a = ask();
    EXPECT_EQ(a.kind, Kind::failed);
    EXPECT_NE(a.error.find("exceeded"), std::string::npos) << a.error;
  }
}

TEST(NominatimGeocoder, RefusedConnectionIsAFailure) {
  int port = 0;
  {
    // The inner scope ends the server but keeps its port number, which gives an address where
    // something has just stopped listening.
    LocalHttpServer gone;
    port = gone.port();
  }
  NominatimGeocoder geocoder({.baseURL = "http://127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(geocoder.reverseGeocode(1.005, 1.005, {}).kind, Kind::failed);
}

TEST(NominatimGeocoder, StandardServiceFollowsTheEnvironment) {
  {
    // `standard` reads the variable at each call, so every setting needs to last only as long as
    // its own scope.
    ScopedEnv unset("ZELTO_GEOCODER_URL", nullptr);
    EXPECT_TRUE(NominatimGeocoder::standard()->available());
  }
  for (const char* bad : {"", "nominatim.example.org", "file:///etc/passwd", "ftp://example.org"}) {
    SCOPED_TRACE(bad);
    ScopedEnv env("ZELTO_GEOCODER_URL", bad);
    EXPECT_FALSE(NominatimGeocoder::standard()->available());
  }
  LocalHttpServer server;
  server.script({nominatimPlace("Porto", "Porto", "Portugal")});
  ScopedEnv env("ZELTO_GEOCODER_URL", server.url("/").c_str());
  // Goes through `defaultGeocoder` instead of `standard`, which checks that the application's
  // usual way in follows the variable too: "Porto" can only come from the scripted server.
  const GeocodeAnswer a = defaultGeocoder()->reverseGeocode(41.155, -8.615, {});
  ASSERT_EQ(a.kind, Kind::placemarks) << a.error;
  EXPECT_EQ(a.placemarks[0].locality, "Porto");
}

}  // namespace
}  // namespace zelto
