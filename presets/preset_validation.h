// presets/preset_validation.h: the value ranges a stored preset must keep.
//
// One short English text per problem, every problem listed (never cut
// short), in a fixed order: the name, the scope, then the recipe's values
// section by section, sections outside the scope included. Ranges are
// closed; a value that is not finite is always out of range.
//
//   "wb.temperature=60000.0 outside 1500.0...50000.0"
//   "curve.red needs at least 2 points"
//   "curve.rgb x not strictly increasing at 2"
//   "empty name", "empty scope", "crop has no area", "crop leaves the image"
//
// Not tested: schema version, white-balance mode, skin tone, the
// black-and-white switch, lens, masks, profile, highlight recovery, spots,
// orientation and flip.
#pragma once

#include <string>
#include <vector>

#include "presets/develop_preset.h"

namespace zelto {

/// Empty when the preset may be stored.
std::vector<std::string> validatePreset(const DevelopPreset& preset);
std::vector<std::string> validateRecipe(const EditRecipe& recipe);

}  // namespace zelto
