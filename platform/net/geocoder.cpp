#include "platform/net/geocoder.h"

namespace zelto {

GeocodeAnswer UnavailableGeocoder::reverseGeocode(double, double) {
  return {GeocodeAnswer::Kind::failed, {}, "No geocoder is available."};
}

std::shared_ptr<Geocoder> defaultGeocoder() {
  static const std::shared_ptr<Geocoder> geocoder = std::make_shared<UnavailableGeocoder>();
  return geocoder;
}

}  // namespace zelto
