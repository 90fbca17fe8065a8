/*
 * Supplies a geocoder that answers each request with a failure, and the application's default,
 * backed by Nominatim.
 */
#include "platform/net/geocoder.h"

#include "platform/net/nominatim_geocoder.h"

namespace zelto {

GeocodeAnswer UnavailableGeocoder::reverseGeocode(double, double, std::stop_token) {
  return {GeocodeAnswer::Kind::failed, {}, "No geocoder is available."};
}

std::shared_ptr<Geocoder> defaultGeocoder() {
  return NominatimGeocoder::standard();
}

}  // namespace zelto
