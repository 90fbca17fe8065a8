// platform/net/nominatim_reply.cpp: reading one Nominatim answer within bounds.
#include "platform/net/nominatim_reply.h"

#include <optional>
#include <string>

#include "platform/core/json_document.h"

namespace zelto {

namespace {

GeocodeAnswer failure(std::string why) { return {GeocodeAnswer::Kind::failed, {}, std::move(why)}; }

/// The member `key` of `object` when it is non-empty text.
std::optional<std::string> text(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  if (!v || !v->isString() || v->string().empty()) return std::nullopt;
  return std::string(v->string());
}

/// The place's own name; the first part of its display name when the
/// answer has no "name" (older services answer so).
std::optional<std::string> ownName(const JsonValue& root) {
  if (auto name = text(root, "name")) return name;
  const std::optional<std::string> display = text(root, "display_name");
  if (!display) return std::nullopt;
  // With no comma, find gives npos and substr keeps the whole text. "Ribeira, Tejo" gives
  // "Ribeira"; ", Tejo" gives an empty first part, which counts as no name.
  std::string first = display->substr(0, display->find(','));
  if (first.empty()) return std::nullopt;
  return first;
}

Placemark placemark(const JsonValue& root, const JsonValue* address) {
  Placemark p;
  if (address) {
    for (std::string_view key : NominatimReply::localityKeys) {
      // Assigns and tests in one step. An empty or non-text value reads as absent, so
      // {"city":"","town":"Sintra"} moves on to "Sintra"; when no key matches, the locality stays
      // unset.
      if ((p.locality = text(*address, key))) break;
    }
    p.administrativeArea = text(*address, "state");
    p.country = text(*address, "country");
  }
  p.name = ownName(root);
  return p;
}

}  // namespace

GeocodeAnswer NominatimReply::read(long status, std::string_view body) {
  if (status != 200) {
    return failure("The geocoding service answered with HTTP status " + std::to_string(status) + ".");
  }
  // Checked before parsing, so an oversized body never reaches the reader.
  if (body.size() > maxBytes) return failure("The geocoding service's answer is too large.");
  JsonDocument doc;
  try {
    doc = JsonDocument::parse(body, maxDepth);
  } catch (const JsonError& e) {
    return failure(std::string("The geocoding service's answer is not valid: ") + e.what());
  }
  const JsonValue& root = doc.root();
  if (!root.isObject()) return failure("The geocoding service's answer is not a place.");
  // Only the presence of the member counts, not its value, and it wins over a name or address in
  // the same object.
  if (root.find("error")) return {GeocodeAnswer::Kind::noResult, {}, {}};
  const JsonValue* address = root.find("address");
  // A null address is treated like a missing one: the place keeps its name and has no address
  // parts. An address of another non-object type, such as a string, fails the whole answer.
  if (address && address->isNull()) address = nullptr;
  if (address && !address->isObject()) return failure("The geocoding service's answer has no valid address.");
  return {GeocodeAnswer::Kind::placemarks, {placemark(root, address)}, {}};
}

}  // namespace zelto
