/*
 * Applies, captures, hashes and serialises develop presets. The section work is delegated: apply
 * and capturing both go through copyRecipeSections with source and target swapped, and blend goes
 * through blendPreset. None of these change their inputs; they return new values.
 */
#include "presets/develop_preset.h"

#include "presets/json_fields.h"

namespace zelto {

// Equality is defaulted and picks up a new field by itself, but this list does not; extend it by
// hand to keep the hash discriminating.
void DevelopPreset::hashInto(Hasher& h) const {
  h.add(std::string_view(id));
  h.add(std::string_view(name));
  h.add(std::string_view(group));
  h.add(static_cast<std::uint64_t>(scope.rawValue));
  recipe.hashInto(h);
}

EditRecipe DevelopPreset::apply(const EditRecipe& target, MaskApplication masks) const {
  return copyRecipeSections(scope, recipe, target, masks);
}

bool DevelopPreset::isApplied(const EditRecipe& target, MaskApplication masks) const {
  // Compares whole recipes, so one differing value in a scoped section makes this false.
  return apply(target, masks) == target;
}

EditRecipe DevelopPreset::blend(const EditRecipe& target, double strength) const {
  return blendPreset(target, recipe, scope, strength);
}

DevelopPreset DevelopPreset::capturing(const EditRecipe& source, PresetScope scope, std::string name,
                                       std::string group, std::string id) {
  EditRecipe fresh;
  // The copy starts from a default recipe, so the version has to be carried over separately.
  fresh.schemaVersion = source.schemaVersion;
  return {std::move(id), std::move(name), std::move(group), scope,
          copyRecipeSections(scope, source, fresh, MaskApplication::replace)};
}

Json DevelopPreset::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["group"] = group;
  j["scope"] = scope.toJSON();
  j["recipe"] = recipe.toJSON();
  return j;
}

DevelopPreset DevelopPreset::fromJSON(const JsonValue& j) {
  json_fields::requireObject(j, "preset");
  DevelopPreset p;
  p.id = json_fields::uuid(j, "id");
  p.name = json_fields::string(j, "name");
  p.group = json_fields::string(j, "group");
  p.scope = PresetScope::fromJSON(json_fields::member(j, "scope"));
  // Fetched outside the try: a missing key is already reported as "recipe" and must not get the
  // prefix twice. Only errors from inside the recipe need it.
  const JsonValue& recipe = json_fields::member(j, "recipe");
  try {
    p.recipe = EditRecipe::fromJSON(recipe);
  } catch (const JsonError& e) {
    recipe_json::rethrowWithPrefix(e, "recipe");
  }
  return p;
}

}  // namespace zelto
