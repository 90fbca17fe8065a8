#include "platform/net/nominatim_geocoder.h"

#include <geocode-glib/geocode-glib.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/net/url.h"

namespace zelto {

namespace {

// Owns one GObject reference.
template <class T>
struct GObjectRef {
  T* ptr = nullptr;
  explicit GObjectRef(T* p) : ptr(p) {}
  ~GObjectRef() {
    if (ptr) g_object_unref(ptr);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

std::optional<std::string> nominatimText(const char* text) {
  if (!text || !*text) return std::nullopt;
  return std::string(text);
}

Placemark nominatimPlacemark(GeocodePlace* place) {
  Placemark p;
  p.locality = nominatimText(geocode_place_get_town(place));
  p.administrativeArea = nominatimText(geocode_place_get_state(place));
  p.country = nominatimText(geocode_place_get_country(place));
  p.name = nominatimText(geocode_place_get_name(place));  // a river's or a sea's too
  return p;
}

// The service answers a point it cannot name with its own error object,
// which geocode-glib reports as "not supported" (or "no matches").
bool nominatimFoundNothing(const GError* error) {
  return error->domain == GEOCODE_ERROR &&
         (error->code == GEOCODE_ERROR_NO_MATCHES || error->code == GEOCODE_ERROR_NOT_SUPPORTED);
}

bool isWebURL(const std::string& text) {
  const std::optional<Url> url = Url::parse(text);
  return url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

// geocode-glib names the application in its User-Agent ("geocode-glib/3.26
// (Zelto)"), as the Nominatim usage policy asks, when GLib knows its name.
void nameApplicationForGeocoding() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!g_get_application_name()) g_set_application_name("Zelto");
  });
}

}  // namespace

NominatimGeocoder::NominatimGeocoder(Options options) : options_(std::move(options)) {
  nameApplicationForGeocoding();
  while (!options_.baseURL.empty() && options_.baseURL.back() == '/') options_.baseURL.pop_back();
}

GeocodeAnswer NominatimGeocoder::reverseGeocode(double latitude, double longitude) {
  GObjectRef<GeocodeNominatim> backend(
      geocode_nominatim_new(options_.baseURL.c_str(), options_.contactEmail.c_str()));
  GObjectRef<GeocodeLocation> location(
      geocode_location_new(latitude, longitude, GEOCODE_LOCATION_ACCURACY_UNKNOWN));
  GObjectRef<GeocodeReverse> request(geocode_reverse_new_for_location(location.ptr));
  geocode_reverse_set_backend(request.ptr, GEOCODE_BACKEND(backend.ptr));
  GError* error = nullptr;
  GObjectRef<GeocodePlace> place(geocode_reverse_resolve(request.ptr, &error));
  if (!place.ptr) {
    GeocodeAnswer answer;
    if (error && nominatimFoundNothing(error)) {
      answer.kind = GeocodeAnswer::Kind::noResult;
    } else {
      answer.kind = GeocodeAnswer::Kind::failed;
      answer.error = error ? error->message : "The geocoder gave no answer.";
    }
    if (error) g_error_free(error);
    return answer;
  }
  return {GeocodeAnswer::Kind::placemarks, {nominatimPlacemark(place.ptr)}, {}};
}

std::shared_ptr<Geocoder> NominatimGeocoder::standard() {
  const char* configured = std::getenv("ZELTO_GEOCODER_URL");
  if (!configured) return std::make_shared<NominatimGeocoder>(Options{});
  if (!isWebURL(configured)) return std::make_shared<UnavailableGeocoder>();
  return std::make_shared<NominatimGeocoder>(Options{.baseURL = configured});
}

}  // namespace zelto
