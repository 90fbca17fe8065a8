/*
 * Holds the fixed tables behind the adjustment panel and answers questions about one tool group at
 * a time. isGroupEdited and resetGroup are a pair: each switches over the same groups and recipe
 * sections, so a section added to one belongs in the other as well. The collapsed state is not
 * kept here; callers pass in the comma-joined string, which is parsed afresh on each call, and
 * store the string they get back. The tables are function-local statics, built on first use and
 * constant afterwards.
 */
#include "app/develop/panels/tool_group.h"

#include <algorithm>
#include <array>
#include <set>

namespace zelto {

namespace {

// Rows must stand in the order of the ToolGroup enumerators, because toolGroupInfo indexes the
// table by enum value. A row out of place would give a group another group's name and scope.
const std::array<ToolGroupInfo, 9>& groupTable() {
  static const std::array<ToolGroupInfo, 9> t = {{
      {ToolGroup::light, "light", "Light", PresetScope{0x2 | 0x4 | 0x8}},
      {ToolGroup::colour, "colour", "Colour", PresetScope{0x1 | 0x10 | 0x20 | 0x40 | 0x80}},
      {ToolGroup::detail, "detail", "Detail", PresetScope{0x100 | 0x200}},
      {ToolGroup::geometry, "geometry", "Crop & Geometry", PresetScope{0x1000}},
      {ToolGroup::retouch, "retouch", "Retouch", std::nullopt},
      {ToolGroup::masks, "masks", "Masks", PresetScope{0x4000}},
      {ToolGroup::lens, "lens", "Lens & Profile", PresetScope{0x2000 | 0x8000}},
      {ToolGroup::effects, "effects", "Effects", PresetScope{0x400 | 0x800}},
      {ToolGroup::presets, "presets", "Presets & History", std::nullopt},
  }};
  return t;
}

// Splits at commas and drops empty pieces, so "" gives an empty set and "lens,,light" gives two
// names. Names that match no group are kept too.
std::set<std::string> collapsedSet(std::string_view raw) {
  std::set<std::string> names;
  std::size_t start = 0;
  while (start <= raw.size()) {
    // The min turns npos into the end of the text, which lets the last name go through the same
    // path. For "lens,light" the pieces end at 4 and 10, then start becomes 11 and the loop stops.
    const std::size_t comma = std::min(raw.find(',', start), raw.size());
    if (comma > start) names.emplace(raw.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

}  // namespace

const ToolGroupInfo& toolGroupInfo(ToolGroup g) { return groupTable()[static_cast<std::size_t>(g)]; }

// The comparison is by content and exact, so "Light" does not match "light".
std::optional<ToolGroup> toolGroupFromRaw(std::string_view raw) {
  for (const ToolGroupInfo& i : groupTable()) {
    if (raw == i.raw) return i.group;
  }
  return std::nullopt;
}

const std::vector<WorkspaceInfo>& workspaces() {
  using enum ToolGroup;
  static const std::vector<WorkspaceInfo> w = {
      {"adjust", "Adjust", "slider.horizontal.3", "Adjust", {light, colour, detail, effects, lens}},
      {"crop", "Crop", "crop.rotate", "Crop and straighten (C)", {geometry}},
      {"retouch", "Retouch", "bandage", "Retouch", {retouch}},
      {"masks", "Masks", "circle.lefthalf.filled", "Masks", {masks}},
      {"presets", "Presets", "clock.arrow.circlepath", "Presets", {presets}},
  };
  return w;
}

int workspaceIndex(std::string_view raw) {
  const auto& w = workspaces();
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (raw == w[i].raw) return static_cast<int>(i);
  }
  // An unknown or outdated stored name still has to select some tab, hence an index that is valid
  // for workspaces() rather than an error value.
  return 0;
}

bool isGroupEdited(ToolGroup g, const EditRecipe& r) {
  const EditRecipe& plain = EditRecipe::plainRecipe();
  switch (g) {
    case ToolGroup::light:
      return r.exposure != plain.exposure || !(r.tone == plain.tone) || !(r.curve == plain.curve) ||
             r.highlightRecovery != plain.highlightRecovery;
    case ToolGroup::colour: return !(r.wb == plain.wb) || !(r.color == plain.color);
    case ToolGroup::detail: return !(r.detail == plain.detail);
    case ToolGroup::geometry: return !(r.geometry == plain.geometry);
    case ToolGroup::retouch: return !r.spots.get().empty();
    case ToolGroup::masks: return !r.masks.get().empty();
    case ToolGroup::lens:
      // A profile counts as an edit only when it differs from both the plain and the default one.
      // resetGroup puts back the default profile, so without the second test a freshly reset group
      // could still show as edited.
      return !(r.lens == plain.lens) ||
             (!(r.profile == plain.profile) && !(r.profile == EditRecipe::defaultRecipe().profile));
    case ToolGroup::effects: return !(r.vignette == plain.vignette) || !(r.grain == plain.grain);
    case ToolGroup::presets: return false;
  }
  return false;
}

EditRecipe resetGroup(ToolGroup g, const EditRecipe& recipe) {
  const EditRecipe& plain = EditRecipe::plainRecipe();
  // Work is done on a copy; sections outside the group come through unchanged, and for presets the
  // whole recipe does.
  EditRecipe r = recipe;
  switch (g) {
    case ToolGroup::light:
      r.exposure = plain.exposure;
      r.tone = plain.tone;
      r.curve = plain.curve;
      r.highlightRecovery = plain.highlightRecovery;
      break;
    case ToolGroup::colour:
      r.wb = plain.wb;
      r.color = plain.color;
      break;
    case ToolGroup::detail: r.detail = plain.detail; break;
    case ToolGroup::geometry: r.geometry = plain.geometry; break;
    case ToolGroup::retouch: r.spots = {}; break;
    case ToolGroup::masks: r.masks = {}; break;
    case ToolGroup::lens:
      r.lens = plain.lens;
      r.profile = EditRecipe::defaultRecipe().profile;
      break;
    case ToolGroup::effects:
      r.vignette = plain.vignette;
      r.grain = plain.grain;
      break;
    case ToolGroup::presets: break;
  }
  return r;
}

bool isGroupCollapsed(std::string_view collapsedRaw, ToolGroup g) {
  return collapsedSet(collapsedRaw).contains(toolGroupInfo(g).raw);
}

std::string setGroupCollapsed(std::string_view collapsedRaw, ToolGroup g, bool collapsed) {
  std::set<std::string> names = collapsedSet(collapsedRaw);
  if (collapsed) {
    names.insert(toolGroupInfo(g).raw);
  } else {
    names.erase(toolGroupInfo(g).raw);
  }
  std::string out;
  // The set iterates in sorted order without duplicates, so the same groups give the same string
  // whatever the order of clicks. Removing the last name gives an empty string.
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

}  // namespace zelto
