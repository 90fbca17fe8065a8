// Mutated answers of a geocoding service: each reads as a place, as
// nothing found or as a failure, never more; a place's parts are what an
// independent JSON reader (nlohmann) finds at the same keys.
#include <gtest/gtest.h>

#include "platform/core/json.h"
#include "platform/net/nominatim_reply.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

/// The first non-empty text among `keys` of `object`, as nlohmann reads it.
std::optional<std::string> theirs(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const auto it = object.find(std::string(key));
    if (it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  }
  return std::nullopt;
}

TEST(NominatimReplyFuzz, MutatedAnswersGiveAPlaceNothingOrAFailure) {
  const std::vector<std::string> seeds = {
      R"({"place_id":2845,"licence":"Data © OpenStreetMap contributors","osm_type":"relation","osm_id":5400890,)"
      R"("lat":"38.7077507","lon":"-9.1365919","category":"boundary","type":"administrative","place_rank":14,)"
      R"("importance":0.71,"addresstype":"city","name":"Lisboa","display_name":"Lisboa, Portugal",)"
      R"("address":{"city":"Lisboa","municipality":"Lisboa","county":"Lisboa","state":"Lisboa",)"
      R"("ISO3166-2-lvl6":"PT-11","country":"Portugal","country_code":"pt"},"boundingbox":["38.69","38.79","-9.23","-9.09"]})",
      R"({"name":"Sintra","address":{"town":"Sintra","municipality":"Sintra","state":"Lisboa","country":"Portugal"}})",
      R"({"display_name":"Ribeira, Tejo","address":{"hamlet":"Ribeira","suburb":"Bairro \u00c1gua","village":"V\u00e9u"}})",
      R"({"error":"Unable to geocode"})",
  };
  fuzz::run("nominatim-reply", seeds, 3000, [](const std::string& in) {
    const GeocodeAnswer a = NominatimReply::read(200, in);
    switch (a.kind) {
      case GeocodeAnswer::Kind::failed:
        EXPECT_FALSE(a.error.empty());
        EXPECT_TRUE(a.placemarks.empty());
        return;
      case GeocodeAnswer::Kind::noResult:
      case GeocodeAnswer::Kind::partialResult:
        EXPECT_TRUE(a.placemarks.empty());
        return;
      case GeocodeAnswer::Kind::placemarks:
        break;
    }
    ASSERT_EQ(a.placemarks.size(), 1u);
    const Json root = Json::parse(in);  // what we read, nlohmann reads too
    ASSERT_TRUE(root.is_object());
    EXPECT_FALSE(root.contains("error"));
    const Placemark& p = a.placemarks[0];
    const Json address = root.contains("address") && root["address"].is_object() ? root["address"] : Json::object();
    EXPECT_EQ(p.locality, theirs(address, {"city", "town", "village", "suburb", "hamlet", "municipality"}));
    EXPECT_EQ(p.administrativeArea, theirs(address, {"state"}));
    EXPECT_EQ(p.country, theirs(address, {"country"}));
    if (auto name = theirs(root, {"name"})) {
      EXPECT_EQ(p.name, name);
    }
  });
}

}  // namespace
}  // namespace zelto
