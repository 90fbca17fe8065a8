/*
 * Decides what a key event means without touching a model: the answer depends on the event, the
 * KeyContext and, in cull mode, what cullHandles returns. decideKey() goes through a series of
 * guards whose order matters, then matches named keys in a switch and hands the rest to
 * characterRow(). Each path ends in an action, in `nothing` or in `pass`, and the last two differ
 * in whether the event is used up.
 */
#include "app/shell/commands/key_table.h"

#include "catalog/catalog_types.h"

namespace zelto {

namespace {

using Phase = KeyInput::Phase;
using Mode = LibraryMode;

// Not consumed: the event stays available to menus, focused controls and text fields.
constexpr KeyDecision pass{false, KeyAction::none, 0};
// Consumed without an action: the key is one of the table's, but its condition does not hold now.
constexpr KeyDecision nothing{true, KeyAction::none, 0};

constexpr KeyDecision act(KeyAction a, int argument = 0) { return {true, a, argument}; }
// A cursor move; with Shift it extends the selection.
constexpr KeyDecision move(KeyAction a, int argument, const KeyInput& k) { return {true, a, argument, k.modifiers.shift}; }

bool gridOrLoupe(Mode m) { return m == Mode::grid || m == Mode::loupe; }

KeyDecision returnKey(const KeyInput& k, const KeyContext& c) {
  // Return switches back and forth, so a held key would flicker: the press opens the loupe from
  // the grid, and a repeat arriving in the loupe would go straight back.
  if (k.phase == Phase::repeat) return nothing;
  if (c.mode == Mode::loupe && c.isEditing) {
    // With a tool active, the first Return ends the tools and a second one leaves the edit stage.
    return act(c.hasActiveTool ? KeyAction::endToolsAndSave : KeyAction::exitEdit);
  }
  return act(c.mode == Mode::grid ? KeyAction::openLoupe : KeyAction::backToGrid);
}

KeyDecision spaceKey(const KeyInput& k, const KeyContext& c) {
  if (k.phase == Phase::repeat) return nothing;
  if (c.mode == Mode::loupe) return act(c.isEditing ? KeyAction::toggleDevelopZoom : KeyAction::zoomTick);
  return act(c.mode == Mode::grid ? KeyAction::openLoupe : KeyAction::backToGrid);
}

// Peels off one layer per press. From a crop in the edit stage the steps are cancel the crop, end
// any tool still active, leave the edit stage, then return to the grid.
KeyDecision escapeKey(const KeyContext& c) {
  if (c.isEditing) {
    if (c.cropMode) return act(KeyAction::cancelCrop);
    return act(c.hasActiveTool ? KeyAction::endActiveTools : KeyAction::exitEdit);
  }
  if (c.mode == Mode::grid) {
    // In the grid there is nowhere further to go back to, so Escape narrows a multiple selection
    // to the cursor photo. Without a cursor there is nothing to narrow to.
    return c.selectionCount >= 2 && c.hasCursor ? act(KeyAction::selectCursorOnly) : nothing;
  }
  return act(KeyAction::backToGrid);
}

// Rows 8 to 29, matched by characters.
KeyDecision characterRow(const std::string& ch, const KeyContext& c) {
  const bool editing = c.isEditing;
  // The size test comes first, so an empty string is never indexed. "3" gives '3' - '0' = 3; the
  // digits 6 to 9 are colour labels further down.
  if (ch.size() == 1 && ch[0] >= '0' && ch[0] <= '5') return act(KeyAction::rate, ch[0] - '0');
  if (ch == "p") return act(KeyAction::flag, static_cast<int>(Flag::pick));
  if (ch == "x") return act(KeyAction::flag, static_cast<int>(Flag::reject));
  if (ch == "u") return act(KeyAction::flag, static_cast<int>(Flag::none));
  if (ch == "i") return editing ? nothing : act(KeyAction::toggleInfo);
  if (ch == "z") {
    if (editing) return act(KeyAction::toggleDevelopZoom);
    return c.mode == Mode::loupe ? act(KeyAction::zoomTick) : nothing;
  }
  if (ch == "e") {
    if (!gridOrLoupe(c.mode)) return nothing;
    return act(editing ? KeyAction::exitEdit : KeyAction::enterEdit);
  }
  // Unlike "e", this never leaves the edit stage and is not bound to grid or loupe, but it does
  // need a cursor photo.
  if (ch == "d") return c.hasCursor ? act(KeyAction::enterEdit) : nothing;
  if (ch == "c" || ch == "r") {
    // Both keys toggle the crop while editing. Outside the edit stage only "c" opens it with the
    // crop; "r" is consumed without effect.
    if (editing) return act(KeyAction::toggleCrop);
    if (ch == "c" && gridOrLoupe(c.mode) && c.hasCursor) return act(KeyAction::enterEditWithCrop);
    return nothing;
  }
  if (ch == "C") return act(KeyAction::compare);
  if (ch == "w") return editing ? act(KeyAction::togglePickingWB) : nothing;
  if (ch == "m") return editing ? act(KeyAction::magicEdit) : nothing;
  if (ch == "n") return act(KeyAction::survey);
  if (ch == "s") return act(KeyAction::promoteCompare);
  if (ch == "g") {
    if (c.listEmpty) return nothing;
    return act(c.mode == Mode::cull ? KeyAction::backToGrid : KeyAction::enterCull);
  }
  if (ch == "b") return editing ? act(KeyAction::toggleShowBefore) : nothing;
  if (ch == "j") return editing ? act(KeyAction::toggleClipping) : nothing;
  if (ch == "f") return editing ? act(KeyAction::togglePeaking) : nothing;
  // There is no key for the purple label and none that clears a label.
  if (ch == "6") return act(KeyAction::label, static_cast<int>(ColorLabel::red));
  if (ch == "7") return act(KeyAction::label, static_cast<int>(ColorLabel::yellow));
  if (ch == "8") return act(KeyAction::label, static_cast<int>(ColorLabel::green));
  if (ch == "9") return act(KeyAction::label, static_cast<int>(ColorLabel::blue));
  return pass;
}

}  // namespace

KeyDecision decideKey(const KeyInput& k, const KeyContext& c,
                      const std::function<bool()>& cullHandles) {
  // 1. The peek key.
  if (k.characters == "\\") {
    // Handled ahead of the release and modifier guards, because a peek ends on key up and must end
    // whatever else is held down.
    if (c.isEditing) {
      if (k.phase == Phase::up) return act(KeyAction::endPeek);
      // A second start during a peek would save the flip being shown in place of the user's own
      // mode.
      if (k.phase == Phase::down && !c.peekActive) return act(KeyAction::startPeek);
      return nothing;
    }
    // A peek can outlast the edit stage if it is left with the key held, so the release ends it
    // here too.
    if (k.phase == Phase::up) return act(KeyAction::endPeek);
  }
  // 2. Releases.
  if (k.phase == Phase::up) return pass;
  // 3. Command keys belong to the menus, except select-all.
  if (k.modifiers.command) {
    return k.characters == "a" && !c.paletteShowing ? act(KeyAction::selectAll) : pass;
  }
  // 4.
  if (k.modifiers.control || k.modifiers.option || c.paletteShowing) return pass;
  // 5. A focused list moves its own selection.
  if (c.mode == Mode::grid && (k.isArrow() || k.key == KeyInput::home || k.key == KeyInput::end) && c.focusInList) {
    // Passed on rather than swallowed, so the list itself receives the key.
    return pass;
  }
  // 6.
  if (c.mode == Mode::cull && cullHandles && cullHandles()) return nothing;
  // 7. The table.
  switch (k.key) {
    // The argument's sign is the direction, -1 towards the start and +1 towards the end.
    // Shift+Left gives moveCursor, -1, with extend set.
    case KeyInput::leftArrow: return move(KeyAction::moveCursor, -1, k);
    case KeyInput::rightArrow: return move(KeyAction::moveCursor, +1, k);
    case KeyInput::upArrow: return move(KeyAction::moveCursorRow, -1, k);
    case KeyInput::downArrow: return move(KeyAction::moveCursorRow, +1, k);
    case KeyInput::home: return move(KeyAction::moveCursorToEnd, -1, k);
    case KeyInput::end: return move(KeyAction::moveCursorToEnd, +1, k);
    case KeyInput::returnKey: return returnKey(k, c);
    case KeyInput::space: return spaceKey(k, c);
    case KeyInput::escape: return escapeKey(c);
    default: break;
  }
  return characterRow(k.characters, c);
}

}  // namespace zelto
