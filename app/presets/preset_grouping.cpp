/*
 * Collects a flat preset list into buckets by group name, then sorts the buckets by their rank in
 * a fixed table and the presets in each bucket by normalized name. Both sorts are stable and share
 * one text comparison.
 */
#include "app/presets/preset_grouping.h"

#include <algorithm>
#include <array>

#include "platform/core/unicode.h"

namespace zelto {

namespace {

constexpr std::array<std::string_view, 5> kKnownGroups = {"Color", "Film", "Black & White", "Detail", "Utility"};

// A name missing from the table gets the table's size as its rank: "Utility" is 4, "User" is 5, so
// unknown groups land last.
std::size_t knownRank(std::string_view group) {
  return static_cast<std::size_t>(std::find(kKnownGroups.begin(), kKnownGroups.end(), group) - kKnownGroups.begin());
}

// UTF-8 bytes compare in the order of the code points they encode.
bool scalarsBefore(std::string_view a, std::string_view b) { return nfc(a) < nfc(b); }

}  // namespace

bool groupComesBefore(std::string_view a, std::string_view b) {
  const std::size_t ra = knownRank(a), rb = knownRank(b);
  if (ra != rb) return ra < rb;
  // Equal ranks below 5 mean the same known group, which must not come before itself; text decides
  // only between two unknown groups.
  return ra == kKnownGroups.size() && scalarsBefore(a, b);
}

std::vector<PresetGroup> groupPresets(const std::vector<DevelopPreset>& presets) {
  std::vector<PresetGroup> groups;
  for (const DevelopPreset& p : presets) {
    auto g = std::find_if(groups.begin(), groups.end(), [&](const PresetGroup& x) { return x.name == p.group; });
    if (g == groups.end()) g = groups.insert(groups.end(), PresetGroup{p.group, {}});
    g->presets.push_back(p);
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const PresetGroup& a, const PresetGroup& b) { return groupComesBefore(a.name, b.name); });
  for (PresetGroup& g : groups) {
    std::stable_sort(g.presets.begin(), g.presets.end(),
                     [](const DevelopPreset& a, const DevelopPreset& b) { return scalarsBefore(a.name, b.name); });
  }
  return groups;
}

}  // namespace zelto
