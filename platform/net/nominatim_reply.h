// platform/net/nominatim_reply.h: what a Nominatim answer to "/reverse" says.
//
// The answer of "reverse?format=jsonv2&addressdetails=1" is one JSON object:
// the place's own "name", its "display_name" and an "address" object whose
// keys name the parts of the address ("city", "state", "country", …). The
// service's answer for a point it cannot name is an object with an "error"
// member ("Unable to geocode"). Everything else about the answer is
// ignored.
//
// The answer comes from a server nobody vouches for, so it is read within
// bounds and nothing of it is kept unless it was read whole: at most
// `maxBytes` of body (the HTTP client refuses more, sent or decoded), at
// most `maxDepth` nested containers (the answer needs two), and by our own
// one-pass reader (platform/core/json_document.h), whose recursion is no
// deeper than that. Texts are taken as they are; the catalog cleans place
// texts on every write (`ImageLocation::cleanedPlace`).
//
// The locality is the first present key of `localityKeys`: the settlement
// names in the order the service documents them (city, town, village), the
// parts below a settlement in its documented order (suburb, then hamlet),
// and the municipality, an administrative area rather than a settlement,
// only when none of those is given. So Sintra (town Sintra in the county of
// Lisboa) is "Sintra", never "Lisboa".
//
// Example:
//   NominatimReply::read(200, R"({"address":{"town":"Sintra","country":"Portugal"}})")
//   // placemarks: locality "Sintra", country "Portugal"
//   NominatimReply::read(200, R"({"error":"Unable to geocode"})")  // noResult
//   NominatimReply::read(503, "")                                    // failed
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/net/geocoder.h"

namespace zelto {

struct NominatimReply {
  static constexpr std::size_t maxBytes = 1u << 20;  // 1 MiB; an answer is about 1 KB
  static constexpr int maxDepth = 8;
  static constexpr std::array<std::string_view, 6> localityKeys = {"city",   "town",   "village",
                                                                   "suburb", "hamlet", "municipality"};

  /// The answer of HTTP `status` with `body`: a placemark (possibly empty)
  /// for an object without "error"; noResult for an object with "error";
  /// failed for any other status, a body that is not such an object (not
  /// JSON, nested too deeply, an "address" that is not an object), with
  /// `error` saying why. Never throws.
  static GeocodeAnswer read(long status, std::string_view body);
};

}  // namespace zelto
