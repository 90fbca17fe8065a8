/*
 * Tests the location service against a real catalog store, mostly with a scripted geocoder and a
 * fake clock so that spacing and pauses take no real time. A shared fixture inserts photos with
 * positions, runs a pass and lets the test compare stored places, requests made and notifications
 * counted. Two tests use the real Nominatim client against a local HTTP server, to cover cleaning
 * of names and stopping a request in flight. Many tests call one pass directly, which bypasses the
 * checks that a full run makes first.
 */
#include "metadata/location_service.h"

#include <gtest/gtest.h>

#include "catalog/catalog_test_support.h"
#include "platform/dispatch/test_support/fake_clock.h"
#include "platform/net/nominatim_geocoder.h"
#include "platform/net/test_support/fake_geocoder.h"
#include "platform/net/test_support/nominatim_replies.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/scoped_env.h"

namespace zelto {
namespace {

using namespace testing_support;
using Kind = GeocodeAnswer::Kind;

constexpr std::int64_t kSecond = 1'000'000'000;

/// A catalog file, a fake clock and geocoder, and the service over them.
struct Places {
  FileCatalog catalog;
  std::shared_ptr<CatalogStore> store{std::move(catalog.store)};
  FakeClock clock;
  std::shared_ptr<FakeGeocoder> geocoder = std::make_shared<FakeGeocoder>(&clock);
  std::shared_ptr<Geocoder> answering = geocoder;  // the fake unless a test gives a real one
  bool lookupOn = true;
  int notified = 0;
  LocationService::Notify notify = [this] { ++notified; };
  // Must stay the last member: options() reads the geocoder, clock and switch, which have to be
  // initialised by then. The callbacks capture `this`, so a fixture must not be copied or moved.
  LocationService service{store, options()};

  Places() = default;
  // Replaces the default of `answering` before the service is built, so the service asks the given
  // geocoder while the fake one stays idle.
  explicit Places(std::shared_ptr<Geocoder> real) : answering(std::move(real)) {}

  LocationService::Options options() {
    LocationService::Options o;
    o.geocoder = answering;
    o.clock = &clock;
    // With a sleep function set, the pacing wait goes through the fake clock and not through the
    // stop-aware real wait.
    o.sleep = clock.sleeper();
    o.lookupOn = [this] { return lookupOn; };
    return o;
  }
  /// Photos (files that do not exist) at the given positions.
  std::vector<ImageID> photosAt(const std::vector<std::pair<double, double>>& positions) {
    std::vector<NewImage> images;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      // The unchecked count offsets the file numbers, so a later call gets fresh paths while
      // earlier photos are still unchecked.
      images.push_back(photo("/gone/" + std::to_string(store->uncheckedGPSCount() + i) + ".dng"));
    }
    std::vector<ImageID> ids;
    for (const auto& r : store->insertImages(images)) ids.push_back(r.id);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // A position without a place is exactly what the place pass looks for.
      store->setLocation(ImageLocation{positions[i].first, positions[i].second, std::nullopt, std::nullopt},
                         ids[i]);
    }
    return ids;
  }
  // Valid only for a photo that has a stored location, as the optional is dereferenced without a
  // check.
  std::optional<std::string> place(ImageID id) { return store->location(id)->place; }
};

TEST(LocationService, CellsAndPlaceTexts) {
  struct CellCase { double lat, lon; std::int64_t cellLat, cellLon; };
  // In double precision 0.29 / 0.01 comes out just under 29, hence cell 28. Longitude -9.1393
  // gives about -913.93, which rounds down to -914.
  for (const CellCase& c : {CellCase{-33.8651, 151.2099, -3387, 15120}, CellCase{0.29, 0.0, 28, 0},
                            CellCase{38.7223, -9.1393, 3872, -914}}) {
    SCOPED_TRACE(c.lat);
    EXPECT_EQ(LocationService::Cell::of(c.lat, c.lon), (LocationService::Cell{c.cellLat, c.cellLon}));
  }
  // The area repeats the city apart from blanks and case, so it is dropped; "Rossio" is unused
  // because the city group already gives text.
  Placemark city{"Lisbon", " lisbon ", "Portugal", "Rossio", std::nullopt, std::nullopt};
  EXPECT_EQ(LocationService::placeText(city), "Lisbon, Portugal");
  EXPECT_EQ(LocationService::placeText(Placemark{std::nullopt, " ", std::nullopt, std::nullopt, "Lake Geneva", std::nullopt}),
            "Lake Geneva");
  EXPECT_EQ(LocationService::placeText(Placemark{}), std::nullopt);
}

TEST(LocationService, SwitchDefaultsAndSmoke) {
  InMemoryDefaults defaults;
  EXPECT_TRUE(LocationService::lookupSwitch(&defaults));
  defaults.set("lookUpPlaceNames", "no");  // not a Boolean: on
  EXPECT_TRUE(LocationService::lookupSwitch(&defaults));
  defaults.set("lookUpPlaceNames", false);
  EXPECT_FALSE(LocationService::lookupSwitch(&defaults));
  defaults.set("lookUpPlaceNames", true);
  // The switch is true at this point, so the false result below can come only from the environment
  // variable.
  ScopedEnv smoke("ZELTO_SMOKE", "");
  EXPECT_FALSE(LocationService::lookupSwitch(&defaults));
}

TEST(LocationService, PositionPassRecordsFilesAndKeepsMissingOnesUnchecked) {
  TempDir dir;
  writeTestFile(dir.path() / "notes.dng", "just text");
  writeTestFile(dir.path() / "lyon.dng", makeDng(DngOptions{}));
  writeTestFile(dir.path() / "lyon.xmp",
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:City=\"Lyon\" "
                "photoshop:Country=\"France\"/></rdf:RDF></x:xmpmeta>");
  // The three photos cover the three outcomes: a file that exists but cannot be read as a photo,
  // one with place fields in the .xmp beside it, and one that is missing.
  Places p;
  std::vector<ImageID> ids;
  for (const auto& r : p.store->insertImages({photo((dir.path() / "notes.dng").string()),
                                              photo((dir.path() / "lyon.dng").string()),
                                              photo((dir.path() / "missing.dng").string())})) {
    ids.push_back(r.id);
  }
  EXPECT_EQ(p.service.readPendingGPS(p.notify), 1);
  EXPECT_EQ(p.notified, 2);  // when the batch found something, and when the pass ended
  EXPECT_EQ(p.store->location(ids[0]), std::nullopt);
  EXPECT_EQ(p.place(ids[1]), "Lyon, France");
  EXPECT_EQ(p.store->uncheckedGPSCount(), 1);  // the missing file, for a later run
  // Only the missing file is tried again, and it still yields no entry.
  EXPECT_EQ(p.service.readPendingGPS(p.notify), 0);
  EXPECT_EQ(p.notified, 2) << "a pass that stores nothing never notifies";
}

// A server's names go through the real lookup into the catalog as one line
// without controls or bidirectional overrides, and capped.
TEST(LocationService, NamesFromTheServiceAreStoredCleanAndCapped) {
  LocalHttpServer server;
  // In a raw string the backslashes reach the JSON parser, which turns them into real control and
  // direction characters. The newline ends up as a space and the others disappear.
  server.script({nominatimJSON(R"({"address":{"town":"Sin\ntra\u0001\b\u202e\u2066","state":")" +
                               std::string(20'002, 'n') + R"(","country":"Portugal"}})")});
  Places p(std::make_shared<NominatimGeocoder>(NominatimGeocoder::Options{.baseURL = server.url("/")}));
  const std::vector<ImageID> ids = p.photosAt({{38.7978, -9.3906}});
  p.service.lookUpPending(p.notify);
  ASSERT_EQ(server.requestCount(), 1u);
  // "Sin tra, " takes 9 characters, so the long state name fills the rest up to the cap and the
  // country is cut off.
  EXPECT_EQ(p.place(ids[0]), "Sin tra, " + std::string(ImageLocation::kMaxPlaceLength - 9, 'n'));
}

// A stop during the request ends it and the pass at once; as any other
// failed request it pauses the lookup, and the photos stay pending.
TEST(LocationService, AStopEndsTheRequestInFlight) {
  LocalHttpServer server;
  LocalHttpServer::Reply trickle = nominatimPlace("Lisboa", "Lisboa", "Portugal");
  // The reply is slow and the deadline below is far longer, so the stop is what ends the request,
  // not a timeout.
  trickle.trickle = std::chrono::seconds(5);
  server.setDefaultReply(trickle);
  auto geocoder = std::make_shared<NominatimGeocoder>(
      NominatimGeocoder::Options{.baseURL = server.url("/"), .deadline = std::chrono::seconds(600)});
  FileCatalog catalog;
  std::shared_ptr<CatalogStore> store{std::move(catalog.store)};
  // Clock and sleep are left at their defaults, so this test runs on real time.
  LocationService service(store, {.geocoder = geocoder, .lookupOn = [] { return true; }});
  std::vector<ImageID> ids;
  for (const auto& r : store->insertImages({photo("/gone/1.dng"), photo("/gone/2.dng")})) ids.push_back(r.id);
  store->setLocation(ImageLocation{38.7223, -9.1393, std::nullopt, std::nullopt}, ids[0]);
  // The second photo lies in another cell; a pass that went on after the stop would show up as a
  // second request.
  store->setLocation(ImageLocation{41.1496, -8.6109, std::nullopt, std::nullopt}, ids[1]);
  std::stop_source stop;
  // The stop is sent only once the server has seen a request, so it cannot arrive before the
  // lookup starts. Declared last, the thread is joined before the server and the stop source are
  // destroyed.
  std::jthread quitter([&] {
    if (server.waitForRequests(1)) stop.request_stop();
  });
  service.lookUpPending({}, stop.get_token());
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_TRUE(service.isPaused());
  EXPECT_EQ(store->location(ids[0])->place, std::nullopt);  // still pending, for the next run
  EXPECT_EQ(store->placePendingBatch(10).size(), 2u);
}

TEST(LocationService, OneRequestPerCellForItsCentrePacedApart) {
  Places p;
  std::vector<std::pair<double, double>> positions(10, {38.7223, -9.1393});
  // 38.7223 falls in cell 3872 and 38.7323 in cell 3873, so eleven photos need two requests.
  positions.push_back({38.7323, -9.1393});  // the cell to the north
  const std::vector<ImageID> ids = p.photosAt(positions);
  p.geocoder->answers = {FakeGeocoder::place("Lisbon", "Lisbon", "Portugal"),
                         FakeGeocoder::place("Lisbon", "Lisbon", "Portugal")};
  p.service.lookUpPending(p.notify);

  const auto requests = p.geocoder->requests();
  ASSERT_EQ(requests.size(), 2u);
  // Cell 3872 spans 38.72 to 38.73 and cell -914 spans -9.14 to -9.13, which puts the centre at
  // 38.725, -9.135.
  EXPECT_NEAR(requests[0].latitude, 38.725, 1e-9) << "the cell's centre, never the photo's position";
  EXPECT_NEAR(requests[0].longitude, -9.135, 1e-9);
  EXPECT_GE(requests[1].atNanos - requests[0].atNanos, LocationService::kRequestSpacingNanos);
  for (ImageID id : ids) EXPECT_EQ(p.place(id), "Lisbon, Portugal");
  EXPECT_EQ(p.notified, 2);  // at the first place stored (the second came 1.2 s later), and at the end
  EXPECT_TRUE(p.store->placePendingBatch(10).empty());
}

TEST(LocationService, KnownCellPlaceIsReusedWithoutAskingEvenWithLookupOff) {
  Places p;
  // Both photos share cell 4885, 235, so the name stored for the first one serves the second.
  const std::vector<ImageID> ids = p.photosAt({{48.8566, 2.3522}, {48.8561, 2.3529}});
  p.store->setPlace("Paris", PlaceSource::geocoder, {ids[0]});
  p.lookupOn = false;
  // Called directly because run() skips this pass while lookup is off. Within the pass the switch
  // is consulted only before a request, and a reused name needs none.
  p.service.lookUpPending(p.notify);
  EXPECT_EQ(p.place(ids[1]), "Paris");
  EXPECT_TRUE(p.geocoder->requests().empty());
  // Reused names are announced only by the notification at the end of the pass.
  EXPECT_EQ(p.notified, 1);
}

TEST(LocationService, NoResultIsFinalButAFailurePausesFor900Seconds) {
  Places p;
  // Positions in the middle of their cells stay clear of rounding at the edges.
  const std::vector<ImageID> ids = p.photosAt({{10.005, 10.005}, {20.005, 20.005}});
  p.geocoder->answers = {FakeGeocoder::answer(Kind::noResult), FakeGeocoder::answer(Kind::failed)};
  p.service.run(p.notify);
  EXPECT_EQ(p.geocoder->requests().size(), 2u);
  // Looked up without a result: no place, never pending again.
  const auto pending = p.store->placePendingBatch(10);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].id, ids[1]);  // the failed cell stays pending
  EXPECT_EQ(p.place(ids[0]), std::nullopt);
  EXPECT_EQ(p.notified, 0) << "nothing was stored";
  EXPECT_TRUE(p.service.isPaused());

  p.clock.advance(899 * kSecond);
  p.geocoder->answers = {FakeGeocoder::place("Here", "", "")};
  p.service.run(p.notify);  // the position pass runs, the place pass returns at once
  EXPECT_EQ(p.geocoder->requests().size(), 2u);
  // Together 901 s have passed since the failure, just over the 900 s pause. Only the failed cell
  // is asked again, which makes three requests in all.
  p.clock.advance(2 * kSecond);
  p.service.run(p.notify);
  EXPECT_EQ(p.geocoder->requests().size(), 3u);
  EXPECT_EQ(p.place(ids[1]), "Here");
}

TEST(LocationService, WithoutGeocoderLookupIsOffAndSaysSo) {
  Places p;
  LocationService::Options o = p.options();
  o.geocoder = std::make_shared<UnavailableGeocoder>();
  // A second service over the same store, so the photos added through the fixture are pending for
  // it as well.
  LocationService service(p.store, o);
  const std::vector<ImageID> ids = p.photosAt({{10.005, 10.005}});
  EXPECT_FALSE(service.enabled());
  EXPECT_EQ(service.lookupOffReason(), "Place names are not looked up: this build has no geocoder.");
  EXPECT_EQ(p.service.lookupOffReason(), std::nullopt);
  service.run(p.notify);
  EXPECT_EQ(p.store->placePendingBatch(10).size(), 1u) << "never marked as looked up";
}

TEST(LocationService, RunRequestedWhileRunningGoesRoundOnceMore) {
  Places p;
  p.photosAt({{10.005, 10.005}});
  p.geocoder->answers = {FakeGeocoder::place("A", "", ""), FakeGeocoder::place("B", "", "")};
  bool nestedReturned = false;
  std::vector<ImageID> late;
  p.notify = [&] {
    // Later notifications must do nothing, or each would insert more photos and ask for yet
    // another round.
    if (!late.empty()) return;
    late = p.photosAt({{30.005, 30.005}});
    // This is the same thread, inside the outer run's callback. It neither deadlocks nor recurses,
    // because the mutex is free during callbacks and a running service only notes the request.
    p.service.run([] {});  // returns at once
    nestedReturned = true;
  };
  p.service.run(p.notify);
  EXPECT_TRUE(nestedReturned);
  ASSERT_EQ(late.size(), 1u);
  // One request for each of the two cells; going round again asks nothing more for a cell already
  // named.
  EXPECT_EQ(p.geocoder->requests().size(), 2u);
  EXPECT_EQ(p.place(late[0]), "B");
}

}  // namespace
}  // namespace zelto
