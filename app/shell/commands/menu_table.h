// app/shell/commands/menu_table.h: the menu bar as data.
//
// Every menu item of the application is one `MenuEntry`, in menu order:
// its menu, id, fixed title, key sequence (Qt's portable text, "Ctrl+Shift+I";
// empty for none) and the features it needs. `visibleMenu` drops the items
// of features this build lacks and the separators left with nothing
// between them; `menuItemState` gives an item's title, enabled state and
// tooltip for the library's state of the moment. The QML menu bar only
// shows these; `ShellCommands` runs them.
//
// Menus, in order: "File", "Edit", "View", "Photo", "Adjust", "Help". There
// is no application menu on this platform: "About Zelto" and "Check for
// Updates…" are in Help, "Settings…" in Edit and "Quit" in File.
//
// Two sequences differ from the first design, because a sequence may act
// for one item only and must reach the application at all:
//   "Import from Card or Folder…"  Ctrl+Alt+Shift+I (Ctrl+Alt+I is the info panel's)
//   "Tether…"                      Ctrl+Shift+T (desktops open a terminal on Ctrl+Alt+T)
// `allKeySequences` lists every sequence the application binds, for the
// table test that fails on any duplicate or desktop-reserved sequence.
//
// Example:
//   for (const MenuEntry& e : visibleMenu("Photo", builtFeatures()))
//     MenuItemState s = menuItemState(e, state);
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/library/logic/library_types.h"
#include "app/shell/commands/shell_features.h"

namespace zelto {

enum class MenuKind {
  item,       // a plain item
  checkable,  // shows a check mark while its property is on
  submenu,    // its entries are the entries whose `menu` is this entry's id
  separator,
};

struct MenuEntry {
  std::string_view menu;      // the menu title, or the id of the parent submenu
  std::string_view id;        // unique; "-" for separators
  std::string_view title;     // fixed title (see menuItemState for computed ones)
  std::string_view shortcut;  // portable key sequence; empty for none
  Features needs;             // all of these must be built
  MenuKind kind = MenuKind::item;
};

/// The top-level menus, in menu-bar order.
std::span<const std::string_view> menuTitles();

/// Every entry of every menu and submenu, in order.
std::span<const MenuEntry> menuTable();

/// The entries of `menu` (a menu title or a submenu id) that `built` can
/// show, without separators at either end or next to another one.
std::vector<MenuEntry> visibleMenu(std::string_view menu, Features built);

/// The library's state that titles and enabled states follow.
struct MenuState {
  bool hasCursor = false;
  std::size_t selectionCount = 0;
  std::size_t photoCount = 0;          // photos in the list
  bool isEditing = false;
  LibraryMode mode = LibraryMode::grid;
  bool archiveConfigured = false;
  bool undoStackEmpty = true;          // the develop model's history
  bool redoStackEmpty = true;
  std::optional<std::string> cullUndoTitle;     // the cull model's undo entry
  std::optional<std::string> batchRecordTitle;  // the last batch edit
  bool batchRunning = false;
  bool mergeRunning = false;
  bool updatesConfigured = false;
  std::string updatesExplanation;
};

struct MenuItemState {
  std::string title;
  bool enabled = true;
  std::string help;  // tooltip; empty for none
  bool operator==(const MenuItemState&) const = default;
};

/// Title, enabled state and tooltip of `entry` in `state`.
MenuItemState menuItemState(const MenuEntry& entry, const MenuState& state);

/// Whether the command `id` of the vocabulary may run in `state`. A
/// command that is also a menu item keeps that item's condition wherever it
/// is run from (the palette, a context menu); "undo" is the Edit menu's
/// Undo while editing; every other command always runs.
bool commandEnabled(std::string_view id, const MenuState& state);

/// One key sequence the application binds, and what binds it.
struct BoundSequence {
  std::string_view owner;     // a menu entry id, or "key.<name>" for a window key
  std::string_view sequence;  // portable text
};

/// Every sequence of the menu table (all features) and the library
/// window's own modified keys (Ctrl+A).
std::vector<BoundSequence> allKeySequences();

/// Sequences common Linux desktops take before an application sees them.
std::span<const std::string_view> desktopReservedSequences();

}  // namespace zelto
