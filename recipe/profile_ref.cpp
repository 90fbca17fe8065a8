/*
 * Reads, writes and hashes the vignette, grain and profile sections of a recipe. Vignette and
 * Grain fill absent members from a default-constructed value, while ProfileSource insists on both
 * of its keys. ProfileRef wraps an optional source, and its name and source are hashed and stored
 * separately.
 */
#include "recipe/profile_ref.h"

namespace zelto {

using namespace recipe_json;

void Vignette::hashInto(Hasher& h) const {
  h.add(amount); h.add(midpoint); h.add(feather); h.add(roundness);
}

void Vignette::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("amount"); w.number(amount);
  w.key("feather"); w.number(feather);
  w.key("midpoint"); w.number(midpoint);
  w.key("roundness"); w.number(roundness);
  w.endObject();
}

Vignette Vignette::fromJSON(const JsonValue& j) {
  requireObject(j, "vignette");
  Vignette d;
  // Values are matched by position, so they must follow the member declaration order, not the
  // alphabetical order used in writing. With four floats a swap would still compile.
  return {readFloat(j, "amount", d.amount), readFloat(j, "midpoint", d.midpoint),
          readFloat(j, "feather", d.feather), readFloat(j, "roundness", d.roundness)};
}

void Grain::hashInto(Hasher& h) const { h.add(amount); h.add(size); h.add(roughness); }

void Grain::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("amount"); w.number(amount);
  w.key("roughness"); w.number(roughness);
  w.key("size"); w.number(size);
  w.endObject();
}

Grain Grain::fromJSON(const JsonValue& j) {
  requireObject(j, "grain");
  Grain d;
  return {readFloat(j, "amount", d.amount), readFloat(j, "size", d.size),
          readFloat(j, "roughness", d.roughness)};
}

const char* toString(ProfileSource::Kind kind) {
  return kind == ProfileSource::Kind::builtin ? "builtin" : "user";
}

std::optional<ProfileSource::Kind> profileSourceKindFromString(std::string_view text) {
  if (text == "builtin") return ProfileSource::Kind::builtin;
  if (text == "user") return ProfileSource::Kind::user;
  return std::nullopt;
}

// Hashes the kind as text, so the hash does not depend on the enum's numbering.
void ProfileSource::hashInto(Hasher& h) const { h.add(toString(kind)); h.add(id); }

void ProfileSource::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("id"); w.string(id);
  w.key("kind"); w.string(toString(kind));
  w.endObject();
}

ProfileSource ProfileSource::fromJSON(const JsonValue& j) {
  requireObject(j, "source");
  std::string kindText = requiredString(j, "kind");
  // The kind is checked before the id is read, so a source with both wrong reports the kind.
  auto kind = profileSourceKindFromString(kindText);
  if (!kind) {
    throw JsonError(JsonError::Case::wrongType, "kind", "Unknown profile source kind \"" + kindText + "\"");
  }
  return {*kind, requiredString(j, "id")};
}

bool ProfileRef::isNeutral() const {
  // The match is exact and limited to built-ins: a user profile with the id "Neutral" is not
  // neutral.
  return !source || (source->kind == ProfileSource::Kind::builtin && source->id == "Neutral");
}

ProfileRef ProfileRef::builtin(const std::string& id) {
  // The id doubles as the display name.
  return {id, ProfileSource{ProfileSource::Kind::builtin, id}};
}

ProfileRef ProfileRef::user(const std::string& libraryID, const std::string& displayName) {
  return {displayName, ProfileSource{ProfileSource::Kind::user, libraryID}};
}

void ProfileRef::hashInto(Hasher& h) const {
  h.add(name);
  if (!source) {
    // The 0 or 1 marks whether a source follows, keeping a reference without one distinct.
    h.add(std::uint64_t{0});
  } else {
    h.add(std::uint64_t{1});
    source->hashInto(h);
  }
}

void ProfileRef::writeJSON(JsonWriter& w) const {
  w.beginObject();
  w.key("name"); w.string(name);
  if (source) { w.key("source"); source->writeJSON(w); }
  w.endObject();
}

ProfileRef ProfileRef::fromJSON(const JsonValue& j) {
  requireObject(j, "profile");
  ProfileRef r;
  // The fallback sets only the name. An empty object gives a reference called "Standard" with no
  // source, which `isNeutral` reports as neutral.
  r.name = readString(j, "name", "Standard");
  if (const JsonValue* s = optionalObject(j, "source")) {
    try {
      r.source = ProfileSource::fromJSON(*s);
    } catch (const JsonError& e) {
      rethrowWithPrefix(e, "source");
    }
  }
  return r;
}

}  // namespace zelto
