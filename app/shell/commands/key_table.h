// app/shell/commands/key_table.h: the library window's single-key layer.
//
// `decideKey` maps one key event of the library window to what it does,
// given the window's state; `LibraryWindowModel` carries the decision out
// on the models. Keys are matched as the window's users know them: the
// arrow keys, Return, Space and Escape by key, every other key by its
// characters ignoring modifiers other than Shift, compared whole and
// case-sensitively ("C" is Shift+C). Ctrl stands for the Command key of
// the table, Alt for Option and the Super (Meta) key for Control.
//
// Dispatch order: the peek key (backslash) while editing; any other key
// release is not consumed; Ctrl+A selects all unless the command palette
// is open, any other Ctrl key is left to the menus; Alt, Super or an open
// palette leave the key alone; in the grid the arrow keys go to a focused
// list; the arrows, Home and End move the cursor (Home and End to the
// first and last photo) and, with Shift, extend the selection from its
// anchor as file managers do; in cull mode the cull model's handler goes first; then the rows of
// the table. A key matching a row is consumed even when its condition
// leaves nothing to do.
//
// Example:
//   KeyDecision d = decideKey({.characters = "5"}, context);
//   // d.consumed == true, d.action == KeyAction::rate, d.argument == 5
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app/library/logic/key_input.h"
#include "app/library/logic/library_types.h"

namespace zelto {

/// The state the table reads.
struct KeyContext {
  LibraryMode mode = LibraryMode::grid;
  bool isEditing = false;
  bool hasCursor = false;
  std::size_t selectionCount = 0;
  bool listEmpty = true;
  bool paletteShowing = false;
  bool focusInList = false;   // the focused control is a list (the sidebar)
  bool hasActiveTool = false; // DevelopModel.hasActiveTool
  bool cropMode = false;
  bool peekActive = false;    // a before/after mode is saved for the end of a peek
};

enum class KeyAction {
  none,
  startPeek,         // save the before/after mode, show flip
  endPeek,           // restore the saved before/after mode
  selectAll,
  moveCursor,        // argument -1 or +1
  moveCursorRow,     // argument -1 or +1
  moveCursorToEnd,   // argument -1 (the first photo) or +1 (the last)
  endToolsAndSave,
  exitEdit,          // animated
  backToGrid,        // animated
  openLoupe,
  toggleDevelopZoom,
  zoomTick,          // the loupe toggles its zoom
  cancelCrop,
  endActiveTools,
  selectCursorOnly,
  rate,              // argument 0...5
  flag,              // argument: 0 none, 1 pick, 2 reject (`Flag`)
  label,             // argument: a `ColorLabel`
  toggleInfo,
  enterEdit,
  toggleCrop,
  enterEditWithCrop,
  compare,
  togglePickingWB,
  magicEdit,
  survey,
  promoteCompare,
  enterCull,
  toggleShowBefore,
  toggleClipping,
  togglePeaking,
};

struct KeyDecision {
  bool consumed = false;
  KeyAction action = KeyAction::none;
  int argument = 0;
  bool extend = false;  // a cursor move extends the selection from its anchor (Shift)
  bool operator==(const KeyDecision&) const = default;
};

/// What `key` does in `context`. `cullHandles`, asked only in cull mode,
/// is the cull model's own key handler (true: it consumed the key); empty
/// when there is no cull model.
KeyDecision decideKey(const KeyInput& key, const KeyContext& context,
                      const std::function<bool()>& cullHandles = {});

}  // namespace zelto
