// presets/recipe_sections.h: moving recipe sections from one recipe to another.
//
// `copyRecipeSections` copies every field of the sections in a scope
// (presets/preset_scope.h lists them) exactly; `blendPreset` moves them at a
// strength: numbers by (1 - t)·c + t·p in 32-bit floats, switched fields
// (white-balance mode, curve channels of different lengths, skin-tone
// targets, the black-and-white switch, orientation, flip, lens, masks,
// profile) take the preset's value from t = 0.5 on. Grading wheel hues go
// the shorter way round the circle; HSL band hues are plain numbers.
// schemaVersion, highlightRecovery and spots always stay the target's. Pure
// functions: any thread.
//
// Example:
//   EditRecipe half = blendPreset(photo, preset.recipe, preset.scope, 0.5);
#pragma once

#include "presets/preset_scope.h"
#include "recipe/edit_recipe.h"

namespace zelto {

/// How copied masks are put in place: `replace` takes the source's list;
/// `append` adds the source's masks whose id the target does not hold.
enum class MaskApplication { replace, append };

EditRecipe copyRecipeSections(PresetScope scope, const EditRecipe& source, const EditRecipe& target,
                              MaskApplication masks);

/// `recipe` unchanged for a strength that is NaN or not above 0; the full
/// copy (masks replaced) from 1 on.
EditRecipe blendPreset(const EditRecipe& recipe, const EditRecipe& preset, PresetScope scope, double strength);

/// One grading wheel of `current` moved toward `preset` by `t` (0...1).
GradingWheel blendGradingWheel(const GradingWheel& current, const GradingWheel& preset, float t);

}  // namespace zelto
