// platform/net/test_support/nominatim_replies.h: answers as a Nominatim
// service gives them to "/reverse?format=json&addressdetails=1", for the
// local HTTP server of the tests, and the point a request asked for.
//
// Example:
//   server.script({nominatimPlace("Lisboa", "Lisboa", "Portugal")});
//   nominatimRequestPoint(server.requests()[0].path)  // {38.725, -9.135}
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/net/test_support/local_http_server.h"

namespace zelto::testing_support {

inline LocalHttpServer::Reply nominatimJSON(std::string body, int status = 200) {
  return {.status = status, .headers = {{"Content-Type", "application/json; charset=utf-8"}}, .body = std::move(body)};
}

/// A town in a state of a country.
inline LocalHttpServer::Reply nominatimPlace(const std::string& city, const std::string& state,
                                             const std::string& country) {
  return nominatimJSON(R"({"place_id":1,"licence":"test","osm_type":"relation","lat":"38.7","lon":"-9.1",)"
                       R"("display_name":")" + city + ", " + country + R"(","address":{"city":")" + city +
                       R"(","state":")" + state + R"(","country":")" + country + R"(","country_code":"pt"}})");
}

/// The service's own answer for a point it cannot name.
inline LocalHttpServer::Reply nominatimNothing() { return nominatimJSON(R"({"error":"Unable to geocode"})"); }

/// The "lat" and "lon" query items of a request path.
inline std::optional<std::pair<double, double>> nominatimRequestPoint(const std::string& path) {
  auto item = [&](const std::string& key) -> std::optional<double> {
    for (std::size_t at = path.find('?'); at != std::string::npos; at = path.find('&', at + 1)) {
      if (path.compare(at + 1, key.size() + 1, key + "=") == 0) return std::stod(path.substr(at + key.size() + 2));
    }
    return std::nullopt;
  };
  const auto lat = item("lat");
  const auto lon = item("lon");
  if (!lat || !lon) return std::nullopt;
  return std::pair{*lat, *lon};
}

}  // namespace zelto::testing_support
