// platform/net/nominatim_geocoder.h: reverse geocoding over a Nominatim service.
//
// One request per call: "<base>/reverse?format=jsonv2&lat=…&lon=…
// &addressdetails=1", over our HTTP client (platform/net/http_client.h),
// with a User-Agent that names Zelto, as the public service's usage policy
// asks, and the user's language ("accept-language", from the locale) when
// the locale names one. The answer is read by `NominatimReply`
// (platform/net/nominatim_reply.h): the locality, state → administrative
// area, country, and the place's own name (which is all a river or a sea
// has). The service's own "Unable to geocode" is a final "no result";
// every other outcome (refused, time-out, cancelled, HTTP 429 or 5xx, an
// answer that is not a valid place) is a failure worth asking again later.
//
// Nothing a server sends can hold or bloat the program: each request ends
// within `deadline` whatever the server does (trickling bytes included),
// `stop` ends it at once, and an answer over `NominatimReply::maxBytes`,
// as sent or as decoded from gzip, is refused while it arrives. No answer
// is kept anywhere: the catalog keeps the place names the answers gave.
//
// The base address is the public Nominatim instance unless the environment
// names another in "ZELTO_GEOCODER_URL" (an http or https URL); anything
// else there leaves the application without a geocoder.
//
// Example:
//   NominatimGeocoder g({.baseURL = "http://127.0.0.1:8080"});
//   GeocodeAnswer a = g.reverseGeocode(38.725, -9.135, stop);
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/net/geocoder.h"
#include "platform/net/http_client.h"

namespace zelto {

class NominatimGeocoder : public Geocoder {
 public:
  static constexpr const char* kPublicService = "https://nominatim.openstreetmap.org";

  struct Options {
    std::string baseURL = kPublicService;  // without a trailing "/reverse"
    std::string contactEmail;              // sent as "email" (empty: none given)
    /// The longest a request may take, connection and answer together.
    std::chrono::milliseconds deadline{8'000};
  };

  explicit NominatimGeocoder(Options options);

  bool available() const override { return true; }
  GeocodeAnswer reverseGeocode(double latitude, double longitude, std::stop_token stop) override;

  /// The application's geocoder: the service named by "ZELTO_GEOCODER_URL",
  /// else the public one; `UnavailableGeocoder` when the variable holds no
  /// http(s) URL.
  static std::shared_ptr<Geocoder> standard();

 private:
  std::string requestURL(double latitude, double longitude) const;

  Options options_;
  HttpClient client_;
};

}  // namespace zelto
