// recipe/profile_ref.h: the vignette, grain and camera profile sections.
//
// Plain values whose defaults are the state without effect: the recipe
// writer leaves `Vignette` and `Grain` out at their defaults and the output
// stage key treats them as inactive. Nothing here clamps.
//
// Example:
//   ProfileRef::builtin("Vivid")      // name "Vivid", source builtin "Vivid"
//   ProfileRef{}.isNeutral() == true  // no source: no look is applied
#pragma once

#include <optional>
#include <string>

#include "platform/core/json.h"
#include "recipe/json_writer.h"
#include "recipe/value_hash.h"

namespace zelto {

struct Vignette {
  float amount = 0;
  float midpoint = 50;
  float feather = 50;
  float roundness = 0;

  bool operator==(const Vignette&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// Each key optional (absent or null: the default); a wrong type throws JsonError.
  static Vignette fromJSON(const JsonValue& j);
};

struct Grain {
  float amount = 0;
  float size = 25;
  float roughness = 50;

  bool operator==(const Grain&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static Grain fromJSON(const JsonValue& j);
};

struct ProfileSource {
  enum class Kind { builtin, user };
  Kind kind = Kind::builtin;
  /// builtin: the look's id ("Standard", "Vivid", "Portrait", "Neutral");
  /// user: the id of the profile library entry.
  std::string id;

  bool operator==(const ProfileSource&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// Both keys required; a kind other than "builtin" or "user" throws JsonError.
  static ProfileSource fromJSON(const JsonValue& j);
};

const char* toString(ProfileSource::Kind kind);
std::optional<ProfileSource::Kind> profileSourceKindFromString(std::string_view text);

struct ProfileRef {
  std::string name = "Standard";  // display name only; plays no part in rendering
  std::optional<ProfileSource> source;  // none: the recipe names no look

  /// True without a source, or for the built-in id exactly "Neutral".
  bool isNeutral() const;
  static ProfileRef builtin(const std::string& id);
  static ProfileRef user(const std::string& libraryID, const std::string& displayName);

  bool operator==(const ProfileRef&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// `name` absent: "Standard"; `source` absent or null: none; an invalid
  /// source throws JsonError.
  static ProfileRef fromJSON(const JsonValue& j);
};

}  // namespace zelto
