// app/develop/panels/tool_group.h: the adjustment panel's tool groups and workspaces.
//
// Nine tool groups, each with a raw name, a title, the recipe sections its
// sync button offers and the test that marks it edited against the plain
// recipe; five workspaces, each showing some groups. The panel keeps the
// collapsed groups as their sorted raw names joined by commas.
//
// Example:
//   toolGroupInfo(ToolGroup::lens).title             // "Lens & Profile"
//   isGroupEdited(ToolGroup::light, recipe)
//   setGroupCollapsed("lens", ToolGroup::light, true)  // "lens,light"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presets/preset_scope.h"
#include "recipe/edit_recipe.h"

namespace zelto {

enum class ToolGroup { light, colour, detail, geometry, retouch, masks, lens, effects, presets };

struct ToolGroupInfo {
  ToolGroup group;
  const char* raw;
  const char* title;
  std::optional<PresetScope> scope;  // none: no sync button
};

struct WorkspaceInfo {
  const char* raw;
  const char* title;
  const char* symbol;
  const char* help;
  std::vector<ToolGroup> groups;
};

const ToolGroupInfo& toolGroupInfo(ToolGroup g);
std::optional<ToolGroup> toolGroupFromRaw(std::string_view raw);
/// The five workspaces in tab order.
const std::vector<WorkspaceInfo>& workspaces();
/// The stored raw name's position in `workspaces()`; anything else: 0 (adjust).
int workspaceIndex(std::string_view raw);

/// Whether the recipe differs from the plain recipe in the group's sections.
bool isGroupEdited(ToolGroup g, const EditRecipe& recipe);
/// The recipe with the group's sections restored.
EditRecipe resetGroup(ToolGroup g, const EditRecipe& recipe);

inline constexpr const char* kDefaultCollapsed = "lens";
bool isGroupCollapsed(std::string_view collapsedRaw, ToolGroup g);
/// `collapsedRaw` rewritten with the group added or removed, sorted, comma-joined.
std::string setGroupCollapsed(std::string_view collapsedRaw, ToolGroup g, bool collapsed);

}  // namespace zelto
