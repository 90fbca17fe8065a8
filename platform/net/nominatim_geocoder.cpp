// platform/net/nominatim_geocoder.cpp: one bounded HTTP request per point.
#include "platform/net/nominatim_geocoder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/core/number_text.h"
#include "platform/net/nominatim_reply.h"
#include "platform/net/url.h"

namespace zelto {

namespace {

constexpr const char* kUserAgent = "Zelto (photo manager; place names for photo positions)";

// A host is required as well as the scheme, so a text that merely starts like a web address is
// turned down.
bool isWebURL(const std::string& text) {
  const std::optional<Url> url = Url::parse(text);
  return url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

/// `text` with every byte but the unreserved ones of RFC 3986 escaped.
std::string queryEscaped(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The byte is taken as unsigned so that the shift below gives an index from 0 to 15 for bytes
  // over 127 too. '+' (0x2B) becomes "%2B"; left bare, a server may read it as a space.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

/// The language of the user's messages as a language tag ("pt-PT"), from
/// the locale variables in the order the C library reads them; nothing for
/// the C and POSIX locales or a name that is not a plain language tag.
std::optional<std::string> userLanguage() {
  // The first variable that is set and not empty decides alone: with LC_ALL=C and LANG=pt_PT.UTF-8
  // the result is nothing, not "pt-PT".
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string name(value);
    // Drops the encoding and modifier: "pt_PT.UTF-8" becomes "pt_PT", and the replacement below
    // makes it "pt-PT". Without either mark the whole name is kept.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX" || name.empty() || name.size() > 16) return std::nullopt;
    std::replace(name.begin(), name.end(), '_', '-');
    const bool plain = std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalpha(c) || c == '-'; });
    if (!plain) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace

NominatimGeocoder::NominatimGeocoder(Options options)
    : options_(std::move(options)), client_(HttpClient::Options{.userAgent = kUserAgent}) {
  while (!options_.baseURL.empty() && options_.baseURL.back() == '/') options_.baseURL.pop_back();
}

// The locale is read anew for each request, so a changed variable shows in the next one. Only the
// e-mail and the language are free text and need escaping.
std::string NominatimGeocoder::requestURL(double latitude, double longitude) const {
  std::string url = options_.baseURL + "/reverse?format=jsonv2&lat=" + fixedText(latitude, 6) +
                    "&lon=" + fixedText(longitude, 6) + "&addressdetails=1";
  if (!options_.contactEmail.empty()) url += "&email=" + queryEscaped(options_.contactEmail);
  if (const auto language = userLanguage()) url += "&accept-language=" + queryEscaped(*language);
  return url;
}

GeocodeAnswer NominatimGeocoder::reverseGeocode(double latitude, double longitude, std::stop_token stop) {
  HttpRequest request{.url = requestURL(latitude, longitude),
                      .headers = {{"Accept", "application/json"}},
                      .connectTimeout = options_.deadline,
                      .totalTimeout = options_.deadline,
                      .stallTimeout = std::chrono::duration_cast<std::chrono::seconds>(options_.deadline),
                      .maxResponseBytes = NominatimReply::maxBytes,
                      .acceptCompressed = true,
                      .stop = std::move(stop)};
  // The cast to whole seconds rounds down: 1500 ms gives 1 s, but 800 ms gives 0, which is raised
  // to 1 s. The total limit still holds such a request to 800 ms.
  if (request.stallTimeout.count() < 1) request.stallTimeout = std::chrono::seconds(1);
  try {
    const HttpResponse response = client_.send(request);
    return NominatimReply::read(response.status, response.body);
  } catch (const NetError& e) {
    // Only a time-out gets its own wording; a cancelled or oversized request falls under the
    // second text, and `e.what()` carries the detail. No `NetError` leaves this method.
    const std::string why = e.kase == NetError::Case::timedOut
                                ? "The geocoding service did not answer in time: "
                                : "The geocoding service could not be asked: ";
    return {GeocodeAnswer::Kind::failed, {}, why + e.what()};
  }
}

// Unset and unusable are kept apart: without the variable the public service is used, but a value
// that is no web URL never falls back to it, so positions are not sent to a service the user did
// not name.
std::shared_ptr<Geocoder> NominatimGeocoder::standard() {
  const char* configured = std::getenv("ZELTO_GEOCODER_URL");
  if (!configured) return std::make_shared<NominatimGeocoder>(Options{});
  if (!isWebURL(configured)) return std::make_shared<UnavailableGeocoder>();
  return std::make_shared<NominatimGeocoder>(Options{.baseURL = configured});
}

}  // namespace zelto
