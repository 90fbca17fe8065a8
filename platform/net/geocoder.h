// platform/net/geocoder.h: place names for positions (reverse geocoding).
//
// A `Geocoder` answers one request for one position with a list of
// placemarks, with "no result" or "only a partial result" (both final: the
// position has no name to give), or with a failure (network, throttling,
// cancellation: worth asking again later). The application's backend is
// `NominatimGeocoder` (platform/net/nominatim_geocoder.h). Where none can be
// had, `UnavailableGeocoder` says it is not available, and callers switch
// place lookup off rather than asking it (its answer, were it asked, is a
// failure, never "no result", so nothing would be marked as looked up for
// good). Tests hand in a fake (platform/net/test_support/fake_geocoder.h).
//
// Example:
//   std::shared_ptr<Geocoder> g = defaultGeocoder();
//   if (g->available()) {
//     GeocodeAnswer a = g->reverseGeocode(38.725, -9.135, stop);
//     if (a.kind == GeocodeAnswer::Kind::placemarks) show(a.placemarks[0].locality);
//   }
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zelto {

/// One named place at a position; every part may be absent.
struct Placemark {
  std::optional<std::string> locality;            // town or city
  std::optional<std::string> administrativeArea;  // state, province, region
  std::optional<std::string> country;
  std::optional<std::string> name;                // the place's own name
  std::optional<std::string> inlandWater;         // lake, river
  std::optional<std::string> ocean;
  bool operator==(const Placemark&) const = default;
};

struct GeocodeAnswer {
  enum class Kind { placemarks, noResult, partialResult, failed };
  Kind kind = Kind::failed;
  std::vector<Placemark> placemarks;  // with `placemarks`; may be empty
  std::string error;                  // with `failed`: what went wrong
  bool operator==(const GeocodeAnswer&) const = default;
};

class Geocoder {
 public:
  virtual ~Geocoder() = default;
  /// False when this backend cannot answer at all; callers then do not ask.
  virtual bool available() const = 0;
  /// Blocks until the service answers, or until its deadline (a few
  /// seconds) or `stop` ends the request: both are failures. Safe from any
  /// thread.
  virtual GeocodeAnswer reverseGeocode(double latitude, double longitude, std::stop_token stop) = 0;
};

/// The backend of a machine without a geocoding service.
class UnavailableGeocoder : public Geocoder {
 public:
  bool available() const override { return false; }
  /// Always `failed` with "No geocoder is available."
  GeocodeAnswer reverseGeocode(double latitude, double longitude, std::stop_token stop) override;
};

/// The application's geocoder: `NominatimGeocoder::standard()`, made anew
/// on each call (it reads the environment then).
std::shared_ptr<Geocoder> defaultGeocoder();

}  // namespace zelto
