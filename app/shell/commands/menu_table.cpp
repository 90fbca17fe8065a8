/*
 * Holds all menus as one flat table and answers from it which items to show, how each is titled
 * and enabled, and which key sequences are in use. An entry's menu field names either a top-level
 * menu or the id of a submenu entry, so both kinds are looked up the same way. visibleMenu()
 * filters by the features built in, while menuItemState() applies the state of the moment from
 * MenuState. commandEnabled() sends a bare command id through those same rules. The tables are
 * constants with static lifetime, so the spans handed out stay valid.
 */
#include "app/shell/commands/menu_table.h"

#include <array>

namespace zelto {

namespace {

using F = Feature;
constexpr MenuKind sep = MenuKind::separator;
constexpr MenuKind check = MenuKind::checkable;
constexpr MenuKind sub = MenuKind::submenu;

// The menu bar's titles in order. Each must equal the menu field of its entries exactly, since the
// lookup compares text.
constexpr std::array<std::string_view, 6> kMenus = {"File", "Edit", "View", "Photo", "Adjust", "Help"};

// Ids equal to a command id of the command vocabulary run that command.
const MenuEntry kEntries[] = {
    // File: the new-item group, then the tether and import groups.
    {"File", "import", "Import Folder…", "Ctrl+Shift+I", {}},
    {"File", "ingest", "Import from Folder (Copy, Advanced)…", "", F::ingest},
    {"File", "export", "Export…", "Ctrl+Shift+E", F::exportDialog},
    {"File", "exportOriginals", "Export Originals (As Shot)", "Ctrl+Alt+E", F::exportDialog},
    {"File", "-", "", "", {}, sep},
    {"File", "archiveToNAS", "Archive to NAS…", "", F::archive},
    {"File", "-", "", "", {}, sep},
    {"File", "tether", "Tether…", "Ctrl+Shift+T", F::tether},
    {"File", "importCard", "Import from Card or Folder…", "Ctrl+Alt+Shift+I", F::cardImport},
    {"File", "-", "", "", {}, sep},  // the mounted cards' items come before it
    {"File", "newCatalog", "New Catalog…", "", F::catalogs},
    {"File", "openCatalog", "Open Catalog", "", F::catalogs, sub},
    {"File", "-", "", "", {}, sep},
    {"File", "quit", "Quit", "Ctrl+Q", {}},

    // Edit: undo and redo, then the settings window.
    {"Edit", "menuUndo", "Undo", "Ctrl+Z", F::develop},
    {"Edit", "redo", "Redo", "Ctrl+Shift+Z", F::develop},
    {"Edit", "-", "", "", {}, sep},
    {"Edit", "settings", "Settings…", "Ctrl+,", {}},

    // View
    {"View", "stageLibrary", "Library", "Ctrl+1", F::develop},
    {"View", "stageEdit", "Edit", "Ctrl+2", F::develop},
    {"View", "-", "", "", {}, sep},
    {"View", "grid", "Back to Library", "", F::gridView | F::loupeView},
    {"View", "info", "Toggle Info Panel", "Ctrl+Alt+I", F::infoPanel},
    {"View", "-", "", "", {}, sep},
    {"View", "softProofMenu", "Soft Proof", "", F::develop, sub},

    // Photo
    {"Photo", "loupe", "Open", "", F::loupeView},
    {"Photo", "develop", "Edit", "Ctrl+E", F::develop},
    {"Photo", "-", "", "", {}, sep},
    {"Photo", "compare", "Compare Selected Photos", "", F::compareView},
    {"Photo", "survey", "Survey Selected Photos", "", F::surveyView},
    {"Photo", "cull", "Cull", "Ctrl+Alt+G", F::cullView},
    {"Photo", "-", "", "", {}, sep},
    {"Photo", "stack", "Stack Selection", "Ctrl+G", {}},
    {"Photo", "unstack", "Unstack Selection", "Ctrl+Shift+G", {}},
    {"Photo", "autostackMenu", "Auto-Stack Bursts", "", {}},
    {"Photo", "mergeMenu", "Merge", "", F::merge, sub},
    {"Photo", "-", "", "", {}, sep},
    {"Photo", "syncSettings", "Sync Settings…", "Ctrl+Shift+S", F::batch},
    {"Photo", "matchLook", "Match Look…", "", F::batch},
    {"Photo", "matchLookSelection", "Match Look of Selection to Reference…", "", F::batch},
    {"Photo", "magicSelection", "Magic Edit Photo", "", F::batch},
    {"Photo", "applyRules", "Apply Rules to Selection", "", F::batch},
    {"Photo", "undoBatch", "Undo Batch Edit", "Ctrl+Alt+Z", F::batch},
    {"Photo", "-", "", "", {}, sep},
    {"Photo", "ratingMenu", "Rating", "", {}, sub},
    {"Photo", "flagMenu", "Flag", "", {}, sub},
    {"Photo", "-", "", "", {}, sep},
    {"Photo", "palette", "Command Palette…", "Ctrl+K", {}},

    // Adjust
    {"Adjust", "magic", "Magic", "Ctrl+Shift+M", F::develop},
    {"Adjust", "-", "", "", {}, sep},
    {"Adjust", "copySettings", "Copy Settings…", "Ctrl+Alt+C", F::develop},
    {"Adjust", "pasteSettings", "Paste Settings", "Ctrl+Alt+V", F::develop},
    {"Adjust", "resetSettings", "Reset All Adjustments", "Ctrl+Alt+R", F::develop},
    {"Adjust", "-", "", "", {}, sep},
    {"Adjust", "showBefore", "Show Before (B)", "", F::develop, check},
    {"Adjust", "beforeAfter", "Cycle Before / After", "", F::develop},
    {"Adjust", "beforeAfterMenu", "Before / After", "", F::develop, sub},
    {"Adjust", "-", "", "", {}, sep},
    {"Adjust", "wholePhotos", "Show Whole Photos in the Grid", "", F::gridView, check},
    {"Adjust", "clipping", "Show Clipping (J)", "", F::develop, check},
    {"Adjust", "peaking", "Focus Peaking (F)", "", F::develop, check},
    {"Adjust", "guides", "Show Guides", "", F::develop, check},

    // Help
    {"Help", "welcome", "Welcome to Zelto", "", F::onboarding},
    {"Help", "shortcuts", "Keyboard Shortcuts", "Ctrl+/", F::shortcutsSheet},
    {"Help", "diagnostics", "Save Diagnostics File…", "", F::telemetryCentre},
    {"Help", "-", "", "", {}, sep},
    {"Help", "about", "About Zelto", "", {}},
    {"Help", "checkUpdates", "Check for Updates…", "", F::updates},

    // Submenus.
    {"softProofMenu", "softProofOn", "Soft Proof", "", F::develop, check},
    {"softProofMenu", "proofProfile", "Profile", "", F::develop, sub},
    {"softProofMenu", "proofIntent", "Rendering Intent", "", F::develop, sub},
    {"softProofMenu", "proofBPC", "Black Point Compensation", "", F::develop, check},
    {"softProofMenu", "proofPaper", "Simulate Paper and Ink", "", F::develop, check},
    {"softProofMenu", "gamutWarning", "Gamut Warning", "", F::develop, check},
    {"softProofMenu", "-", "", "", {}, sep},
    {"softProofMenu", "useEDR", "HDR Preview (EDR displays)", "", F::develop, check},
    {"mergeMenu", "mergeHDR", "HDR\u2026", "", F::merge},
    {"mergeMenu", "mergePano", "Panorama\u2026", "", F::merge},
    {"mergeMenu", "-", "", "", {}, sep},
    {"mergeMenu", "findBrackets", "Find Exposure Brackets", "", F::merge},
    {"beforeAfterMenu", "baOff", "After Only", "", F::develop, check},
    {"beforeAfterMenu", "baFlip", "Before (Toggle)", "", F::develop, check},
    {"beforeAfterMenu", "baSplit", "Split View", "", F::develop, check},
    {"beforeAfterMenu", "baSide", "Side by Side", "", F::develop, check},
};

// The library window's own modified keys (its key table takes Ctrl+A).
const BoundSequence kWindowKeys[] = {{"key.selectAll", "Ctrl+A"}};

// Taken by GNOME, KDE Plasma, Xfce or Cinnamon in their default set-up.
constexpr std::array<std::string_view, 9> kReserved = {
    "Ctrl+Alt+T",         "Ctrl+Alt+Del",        "Ctrl+Alt+L",          "Ctrl+Alt+D",
    "Ctrl+Alt+Backspace", "Ctrl+Alt+Esc",        "Ctrl+Alt+Left",       "Ctrl+Alt+Right",
    "Ctrl+Alt+Up"};

}  // namespace

std::span<const std::string_view> menuTitles() { return kMenus; }

// The whole table regardless of features, with separators and submenu rows included. Separators
// share the id "-", so an id identifies an entry only among the others.
std::span<const MenuEntry> menuTable() { return kEntries; }

// Returns copies in table order; `menu` may also be a submenu's id, such as "mergeMenu", and an
// unknown name gives an empty list. Separators are tidied after filtering: in a View menu without
// F::develop, the first separator would lead the menu and is skipped, and the last would have
// nothing after it and is removed at the end.
std::vector<MenuEntry> visibleMenu(std::string_view menu, Features built) {
  std::vector<MenuEntry> out;
  for (const MenuEntry& e : kEntries) {
    if (e.menu != menu || !built.covers(e.needs)) continue;
    // Tested after the feature check, so a group that disappears whole does not leave two lines in
    // a row. Without F::archive, the separators on both sides of "archiveToNAS" meet and the
    // second is dropped.
    if (e.kind == MenuKind::separator && (out.empty() || out.back().kind == MenuKind::separator)) {
      continue;
    }
    out.push_back(e);
  }
  while (!out.empty() && out.back().kind == MenuKind::separator) out.pop_back();
  return out;
}

// Starts from the table's title, enabled and with no help text, and lets one branch override that.
// An id without a branch therefore stays enabled, so a new entry that depends on state needs a
// branch here.
MenuItemState menuItemState(const MenuEntry& e, const MenuState& s) {
  MenuItemState out{std::string(e.title), true, {}};
  const std::string_view id = e.id;
  const bool twoSelected = s.selectionCount >= 2;
  if (id == "loupe" || id == "matchLook" || id == "applyRules") {
    out.enabled = s.hasCursor;
  } else if (id == "develop") {
    out.title = s.isEditing ? "Done Editing" : "Edit";
    out.enabled = s.hasCursor;
  } else if (id == "compare" || id == "survey" || id == "matchLookSelection") {
    out.enabled = twoSelected;
  } else if (id == "mergeHDR" || id == "mergePano") {
    // A second merge cannot be started while one is running.
    out.enabled = twoSelected && !s.mergeRunning;
  } else if (id == "syncSettings") {
    // Needs the cursor photo and at least one other photo in view; the selection size is not
    // looked at here.
    out.enabled = s.hasCursor && s.photoCount >= 2;
  } else if (id == "magicSelection") {
    // The title follows the selection but the enabled state follows the cursor, so two selected
    // photos without a cursor give a disabled "Magic Edit Selection".
    out.title = twoSelected ? "Magic Edit Selection" : "Magic Edit Photo";
    out.enabled = s.hasCursor;
  } else if (id == "undoBatch") {
    // A record titled "Paste Settings" reads "Undo Paste Settings". The title stays while a batch
    // runs; only the item is disabled.
    out.title = s.batchRecordTitle ? "Undo " + *s.batchRecordTitle : "Undo Batch Edit";
    out.enabled = s.batchRecordTitle.has_value() && !s.batchRunning;
  } else if (id == "archiveToNAS") {
    out.enabled = s.archiveConfigured;
    // The help text changes with the state, so a disabled item tells the user how to enable it.
    out.help = s.archiveConfigured
                   ? "Copy the folder to the NAS, verify it, optionally remove it from this computer"
                   : "Turn on and set up Archive in Settings";
  } else if (id == "checkUpdates") {
    out.enabled = s.updatesConfigured;
    if (!s.updatesConfigured) out.help = s.updatesExplanation;
  } else if (id == "menuUndo") {
    // The same split as the "menuUndo" handler in wireDevelopCommands(). The two must stay in
    // step, or the item would be enabled for one history and act on the other.
    if (s.isEditing) {
      out.enabled = !s.undoStackEmpty;
    } else {
      out.enabled = s.cullUndoTitle.has_value();
      if (s.cullUndoTitle) out.title = "Undo " + *s.cullUndoTitle;
    }
  } else if (id == "redo") {
    // Outside the edit stage Undo can take back a cull action, but there is no matching redo, so
    // this stays disabled there.
    out.enabled = s.isEditing && !s.redoStackEmpty;
  } else if (id == "magic" || id == "copySettings" || id == "resetSettings" || id == "showBefore" ||
             id == "beforeAfter") {
    // "pasteSettings" is left out on purpose of its reach: it works on the selection or the cursor
    // photo and so does not need the edit stage.
    out.enabled = s.isEditing;
  } else if (id == "grid") {
    out.enabled = s.mode != LibraryMode::grid;
  } else if (id == "stageEdit") {
    out.enabled = s.isEditing || s.photoCount > 0;  // with no photo in view there is nothing to edit
  }
  return out;
}

bool commandEnabled(std::string_view id, const MenuState& s) {
  // The table has "menuUndo" but no "undo", which would otherwise reach the final return and count
  // as enabled. This command concerns the editor's history only, never the last cull action.
  if (id == "undo") return s.isEditing && !s.undoStackEmpty;
  for (const MenuEntry& e : kEntries) {
    // Only the enabled flag is used, so a command and the menu item of the same id cannot
    // disagree.
    if (e.id == id) return menuItemState(e, s).enabled;
  }
  // Commands with no menu entry have no rule here and count as enabled.
  return true;
}

// Lists the table's shortcuts first, then the window's own keys. Features are not consulted, so
// the sequence of an entry hidden in this build is still reported as taken.
std::vector<BoundSequence> allKeySequences() {
  std::vector<BoundSequence> out;
  for (const MenuEntry& e : kEntries) {
    // An empty shortcut means the entry has none; listing those would make unrelated entries
    // appear to share a sequence.
    if (!e.shortcut.empty()) out.push_back({e.id, e.shortcut});
  }
  // Ctrl+A is handled by decideKey() and has no menu entry, so the loop over the table cannot find
  // it.
  for (const BoundSequence& k : kWindowKeys) out.push_back(k);
  return out;
}

// Written in the same form as the table's shortcuts, for example "Ctrl+Alt+L", so the two lists
// can be compared as text. No comparison is made here.
std::span<const std::string_view> desktopReservedSequences() { return kReserved; }

}  // namespace zelto
