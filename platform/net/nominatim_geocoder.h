// platform/net/nominatim_geocoder.h: reverse geocoding over a Nominatim
// service, through geocode-glib.
//
// One request per call: "<base>/reverse?lat=…&lon=…&format=json
// &addressdetails=1…", sent as geocode-glib forms it, with a User-Agent
// that names Zelto, as the public service's usage policy asks. geocode-glib
// keeps answers in "$XDG_CACHE_HOME/geocode-glib": a point asked again is
// answered from disk. The answer's address maps onto a `Placemark`: town,
// city or village → locality, state → administrative area, country, and
// the place's own name (which is all a river or a sea has). The service's own "Unable to geocode" is a
// final "no result"; every other error (refused, time-out, HTTP 429 or 5xx,
// an answer that is not JSON) is a failure worth asking again later.
//
// The base address is the public Nominatim instance unless the environment
// names another in "ZELTO_GEOCODER_URL" (an http or https URL); anything
// else there leaves the application without a geocoder.
//
// Example:
//   NominatimGeocoder g({.baseURL = "http://127.0.0.1:8080"});
//   GeocodeAnswer a = g.reverseGeocode(38.725, -9.135);
#pragma once

#include <memory>
#include <string>

#include "platform/net/geocoder.h"

namespace zelto {

class NominatimGeocoder : public Geocoder {
 public:
  static constexpr const char* kPublicService = "https://nominatim.openstreetmap.org";

  struct Options {
    std::string baseURL = kPublicService;  // without a trailing "/reverse"
    std::string contactEmail;              // sent as "email" (empty: none given)
  };

  explicit NominatimGeocoder(Options options);

  bool available() const override { return true; }
  GeocodeAnswer reverseGeocode(double latitude, double longitude) override;

  /// The application's geocoder: the service named by "ZELTO_GEOCODER_URL",
  /// else the public one; `UnavailableGeocoder` when the variable holds no
  /// http(s) URL.
  static std::shared_ptr<Geocoder> standard();

 private:
  Options options_;
};

}  // namespace zelto
