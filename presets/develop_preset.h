// presets/develop_preset.h: a named develop recipe with the sections it carries.
//
// Applying a preset touches only the sections in its scope. The thirteen
// built-in presets are values built once in code (presets/builtin_presets.cpp),
// with the fixed ids 00000000-0000-0000-0000-00000000D001 to ...D00D so
// that stored references keep pointing at them; only the id tells a
// built-in preset from a user preset.
//
// Ids are the canonical 36-character UUID text, upper-case. JSON form: an
// object with exactly "id", "name", "group", "scope" (presets/preset_scope.h)
// and "recipe" (the recipe's own form), all required; the id is read in
// either case and kept upper-case.
//
// Example:
//   DevelopPreset p = DevelopPreset::capturing(recipe, PresetScope::lookOnly, "Mine", "User", newUUIDString());
//   EditRecipe r = p.blend(other, 0.5);
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "presets/preset_scope.h"
#include "presets/recipe_sections.h"
#include "recipe/edit_recipe.h"

namespace zelto {

struct DevelopPreset {
  std::string id;  // canonical UUID text, upper-case
  std::string name;
  std::string group;
  PresetScope scope;
  EditRecipe recipe;  // only the sections in `scope` are meaningful

  bool operator==(const DevelopPreset&) const = default;
  /// Id, name, group, the scope's raw value and the recipe, in that order.
  void hashInto(Hasher& h) const;

  /// The preset's scope copied from its recipe onto `target`.
  EditRecipe apply(const EditRecipe& target, MaskApplication masks) const;
  /// True when `apply` would give `target` back unchanged.
  bool isApplied(const EditRecipe& target, MaskApplication masks) const;
  /// `blendPreset` of this preset onto `target` at `strength` (0...1).
  EditRecipe blend(const EditRecipe& target, double strength) const;
  /// A preset holding the scope's sections of `source` on a plain recipe
  /// (with the source's schemaVersion); other sections stay plain.
  static DevelopPreset capturing(const EditRecipe& source, PresetScope scope, std::string name,
                                 std::string group, std::string id);

  /// The thirteen built-in presets in their fixed order; built once.
  static const std::vector<DevelopPreset>& builtIns();
  /// The id of built-in preset `n` (1...13): "00000000-0000-0000-0000-" + "%012X" of n + 0xD000.
  static std::string builtInID(int n);
  static const std::unordered_set<std::string>& builtInIDs();
  /// Only the id counts.
  bool isBuiltIn() const { return isBuiltInID(id); }
  static bool isBuiltInID(const std::string& id) { return builtInIDs().count(id) != 0; }

  /// Throws JsonError::notFinite when a recipe number is not finite.
  Json toJSON() const;
  /// Throws JsonError for a missing key, a wrong type or an id that is not a UUID.
  static DevelopPreset fromJSON(const JsonValue& j);
};

}  // namespace zelto

template <>
struct std::hash<zelto::DevelopPreset> {
  std::size_t operator()(const zelto::DevelopPreset& p) const { return zelto::RecordHash{}(p); }
};
