// app/library/logic/shortcut_table.h: the keyboard shortcuts sheet's content.
//
// Six sections of (keys, description) rows describing the keys of the
// library window, cull mode and the editor. A keys text may hold key
// sequences in braces, in portable form ("{Ctrl+Shift+E}", "{Ctrl}-drag");
// `keysText` writes them as the desktop does and leaves the rest as it is
// ("← → ↑ ↓", "Return", "Hold \").
//
// Example:
//   keysText("{Ctrl+Z}, {Ctrl+Shift+Z}", native)  // "Ctrl+Z, Ctrl+Shift+Z"
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

struct ShortcutRow {
  std::string_view keys;  // with portable sequences in braces
  std::string_view description;
};

struct ShortcutSection {
  std::string_view title;
  std::vector<ShortcutRow> rows;
};

/// The sheet's sections, in order.
const std::vector<ShortcutSection>& shortcutSections();

/// `keys` with every "{sequence}" replaced by `native(sequence)`.
std::string keysText(std::string_view keys, const std::function<std::string(std::string_view)>& native);

}  // namespace zelto
