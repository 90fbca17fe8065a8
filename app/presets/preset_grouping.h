// app/presets/preset_grouping.h: how the preset lists group and order presets.
//
// The five known groups come first in a fixed order ("Color", "Film",
// "Black & White", "Detail", "Utility"); every other group, "User"
// included, follows in code-point order of its NFC text (not the user's
// locale: "Z" sorts before "a"). Within a group presets are sorted by name
// the same way, stably, so equal names keep their listing order.
//
// Example:
//   groupPresets(presets)   // {{"Color", {...}}, ..., {"User", {...}}}
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "presets/develop_preset.h"

namespace zelto {

struct PresetGroup {
  std::string name;
  std::vector<DevelopPreset> presets;
};

/// True when group `a` is listed before group `b`.
bool groupComesBefore(std::string_view a, std::string_view b);
std::vector<PresetGroup> groupPresets(const std::vector<DevelopPreset>& presets);

}  // namespace zelto
