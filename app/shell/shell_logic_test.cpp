// Table tests of the shell's plain logic: the key sequences, the menus'
// states, the key table, the command vocabulary, the palette's filter, the
// window texts, the activity rows and the start-up rules.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QSet>
#include <map>
#include <set>

#include "app/shell/activity_rows.h"
#include "app/qt_text.h"
#include "app/shell/commands/app_action.h"
#include "app/shell/appearance.h"
#include "app/shell/commands/key_table.h"
#include "app/shell/commands/menu_table.h"
#include "app/shell/commands/palette_filter.h"
#include "app/shell/folder_picking.h"
#include "app/shell/quit_guard.h"
#include "app/shell/scene_list.h"
#include "app/shell/settings_model.h"
#include "app/shell/startup_wiring.h"
#include "app/shell/window_texts.h"
#include "app/shell/window_frames.h"
#include "platform/defaults/user_defaults.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// Parses text in Qt's portable form, so the tests compare key combinations and not spellings:
// "Ctrl+Alt+I" and "Alt+Ctrl+I" give equal sequences. Naming the format keeps the result
// independent of the machine's language.
QKeySequence sequence(std::string_view text) {
  return QKeySequence::fromString(q(text),
                                  QKeySequence::PortableText);
}

// Every sequence the application binds, with every feature built: each is
// valid, bound once, and none is one a desktop takes for itself.
TEST(KeySequences, EachIsValidUniqueAndFreeOnTheDesktop) {
  // Maps a sequence to the owner that bound it first. `emplace` leaves that entry alone on a
  // duplicate, so the message can name the first owner while the trace names the second.
  std::map<QKeySequence, std::string_view> seen;
  std::set<QKeySequence> reserved;
  for (std::string_view r : desktopReservedSequences()) reserved.insert(sequence(r));
  for (const BoundSequence& b : allKeySequences()) {
    SCOPED_TRACE(std::string(b.owner) + " " + std::string(b.sequence));
    QKeySequence k = sequence(b.sequence);
    // An empty text counts 0 and a chord such as "Ctrl+K, Ctrl+C" counts 2. The assertion ends the
    // test at the first such entry.
    ASSERT_EQ(k.count(), 1) << "not one valid key combination";
    auto [it, inserted] = seen.emplace(k, b.owner);
    EXPECT_TRUE(inserted) << "also bound by " << it->second;
    EXPECT_FALSE(reserved.contains(k)) << "the desktop takes it";
  }
  // The two that moved, and the one that stayed.
  std::map<std::string_view, std::string_view> owners;
  // Keyed by owner, so an owner with several sequences keeps the last one listed. For a missing
  // owner `operator[]` adds an empty text, whose sequence differs from the expected one and fails
  // the check.
  for (const BoundSequence& b : allKeySequences()) owners[b.owner] = b.sequence;
  EXPECT_EQ(sequence(owners["info"]), sequence("Ctrl+Alt+I"));
  EXPECT_EQ(sequence(owners["importCard"]), sequence("Ctrl+Alt+Shift+I"));
  EXPECT_EQ(sequence(owners["tether"]), sequence("Ctrl+Shift+T"));
}

// A command listed in the palette shows the menu sequence of the item that runs it.
TEST(KeySequences, PaletteHintsAgreeWithTheMenus) {
  std::map<std::string_view, std::string_view> menu;
  // The command's id joins the two lists: a palette action and a menu binding belong together when
  // `id` equals `owner`.
  for (const BoundSequence& b : allKeySequences()) menu[b.owner] = b.sequence;
  for (const AppAction& a : vocabulary({}, Features::all())) {
    auto it = menu.find(a.id);
    // Hints without Ctrl name the library window's own key ("G" for Cull).
    if (it == menu.end() || !a.hint.starts_with("Ctrl")) continue;
    SCOPED_TRACE(a.id);
    // Both sides are parsed before comparing, so a hint may name its modifiers in another order
    // than the menu does.
    EXPECT_EQ(sequence(a.hint), sequence(it->second));
  }
}

TEST(MenuTable, UnbuiltFeaturesLeaveNoItemsAndNoDoubleSeparators) {
  // This build's File menu: the folder import, then Quit.
  std::vector<std::string_view> ids;
  // Separators carry the id "-", which is why one stands in the expected list between the two
  // commands.
  for (const MenuEntry& e : visibleMenu("File", Features())) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"import", "-", "quit"}));
  // Adjust has nothing without the editor and the grid.
  EXPECT_TRUE(visibleMenu("Adjust", Features()).empty());
  for (std::string_view menu : menuTitles()) {
    // No features and all features are the two ends tried for a menu. A menu left empty passes, as
    // the loop below then has no entry to look at.
    for (Features f : {Features(), Features::all()}) {
      auto entries = visibleMenu(menu, f);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool sep = entries[i].kind == MenuKind::separator;
        EXPECT_FALSE(sep && (i == 0 || i + 1 == entries.size())) << menu;
        EXPECT_FALSE(sep && entries[i - 1].kind == MenuKind::separator) << menu;
      }
    }
  }
}

// Finds a menu row by its id for the table test below.
const MenuEntry& entry(std::string_view id) {
  for (const MenuEntry& e : menuTable()) {
    if (e.id == id) return e;
  }
  // A misspelt id in a case must not pass unnoticed. Throwing ends the test, and GoogleTest
  // reports the exception as a failure with the id in its message.
  throw std::runtime_error("no menu entry " + std::string(id));
}

// Checks title, enabled state and help text of menu items against library states. The states are
// copies of one another with a field or two changed, so when two cases on the same item differ in
// outcome, the changed field is the reason. A new field in `MenuState` reaches these cases with
// its default value.
TEST(MenuTable, EnabledStatesAndTitlesFollowTheLibrary) {
  struct Case {
    const char* name;
    MenuState state;
    std::string_view id;
    MenuItemState expected;
  };
  MenuState none;
  MenuState cursorOnly;
  cursorOnly.hasCursor = true;
  // More than one photo matters for "syncSettings": with 10 photos it is enabled, with the 1 of
  // `onePhoto` it is not, though both states have a cursor.
  cursorOnly.photoCount = 10;
  MenuState twoSelected = cursorOnly;
  twoSelected.selectionCount = 2;
  MenuState editing = cursorOnly;
  editing.isEditing = true;
  editing.mode = LibraryMode::loupe;
  MenuState editingWithUndo = editing;
  editingWithUndo.undoStackEmpty = false;
  // The cull title is set here on purpose beside the editor's own undo step: the expected title is
  // plain "Undo", which shows that the cull's undo is not offered while editing.
  editingWithUndo.cullUndoTitle = "Reject Blurry: 3 photos";
  MenuState cullUndo = cursorOnly;
  cullUndo.cullUndoTitle = "Reject Blurry: 3 photos";
  MenuState batchDone = cursorOnly;
  batchDone.batchRecordTitle = "Magic Edit";
  MenuState batchRunning = batchDone;
  // The record's title stays set, so the item still reads "Undo Magic Edit" and only its enabled
  // state changes.
  batchRunning.batchRunning = true;
  MenuState onePhoto = cursorOnly;
  onePhoto.photoCount = 1;
  MenuState archive = cursorOnly;
  archive.archiveConfigured = true;
  // The expected values are the title, whether the item is enabled, and a longer text that is
  // empty but for the two archive rows. One id can have several titles: "develop" reads "Edit"
  // before editing and "Done Editing" during it.
  const Case cases[] = {
      {"open needs a cursor", none, "loupe", {"Open", false, ""}},
      {"open with a cursor", cursorOnly, "loupe", {"Open", true, ""}},
      {"edit", cursorOnly, "develop", {"Edit", true, ""}},
      {"done editing", editing, "develop", {"Done Editing", true, ""}},
      {"the edit stage needs a photo", none, "stageEdit", {"Edit", false, ""}},
      {"the edit stage", cursorOnly, "stageEdit", {"Edit", true, ""}},
      {"the library stage", none, "stageLibrary", {"Library", true, ""}},
      {"compare needs two selected", cursorOnly, "compare", {"Compare Selected Photos", false, ""}},
      {"compare", twoSelected, "compare", {"Compare Selected Photos", true, ""}},
      {"survey ignores the cursor", twoSelected, "survey", {"Survey Selected Photos", true, ""}},
      {"sync needs two photos", onePhoto, "syncSettings", {"Sync Settings…", false, ""}},
      {"sync", cursorOnly, "syncSettings", {"Sync Settings…", true, ""}},
      {"magic on one photo", cursorOnly, "magicSelection", {"Magic Edit Photo", true, ""}},
      {"magic on the selection", twoSelected, "magicSelection", {"Magic Edit Selection", true, ""}},
      {"magic needs a cursor", none, "magicSelection", {"Magic Edit Photo", false, ""}},
      {"no batch to undo", cursorOnly, "undoBatch", {"Undo Batch Edit", false, ""}},
      {"batch undo", batchDone, "undoBatch", {"Undo Magic Edit", true, ""}},
      {"no batch undo while one runs", batchRunning, "undoBatch", {"Undo Magic Edit", false, ""}},
      {"archive not set up", cursorOnly, "archiveToNAS",
       {"Archive to NAS…", false, "Turn on and set up Archive in Settings"}},
      {"archive", archive, "archiveToNAS",
       {"Archive to NAS…", true, "Copy the folder to the NAS, verify it, optionally remove it from this computer"}},
      {"undo outside editing takes the cull's", cullUndo, "menuUndo", {"Undo Reject Blurry: 3 photos", true, ""}},
      {"undo with nothing", cursorOnly, "menuUndo", {"Undo", false, ""}},
      {"editing undo ignores the cull's", editing, "menuUndo", {"Undo", false, ""}},
      {"editing undo", editingWithUndo, "menuUndo", {"Undo", true, ""}},
      {"redo outside editing", cursorOnly, "redo", {"Redo", false, ""}},
      {"magic needs editing", cursorOnly, "magic", {"Magic", false, ""}},
      {"paste stays enabled", cursorOnly, "pasteSettings", {"Paste Settings", true, ""}},
      {"back to library in the grid", cursorOnly, "grid", {"Back to Library", false, ""}},
      {"back to library in the loupe", editing, "grid", {"Back to Library", true, ""}},
      {"stack is always enabled", none, "stack", {"Stack Selection", true, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole state is compared at once, so a wrong title fails a case even when the enabled
    // state is right.
    EXPECT_EQ(menuItemState(entry(c.id), c.state), c.expected);
  }
}

// Makes the input of a key that types something. Upper case stands for a shifted letter, as in the
// "C" row below, where the shift modifier itself is not set.
KeyInput key(std::string characters, KeyInput::Phase phase = KeyInput::Phase::down) {
  KeyInput k;
  k.characters = std::move(characters);
  k.phase = phase;
  return k;
}

// Short names for the key codes, so that the rows of the table below fit on a line.
struct NamedKeys {
  static constexpr char32_t left = KeyInput::leftArrow, right = KeyInput::rightArrow, up = KeyInput::upArrow,
                            down = KeyInput::downArrow, returnKey = KeyInput::returnKey, space = KeyInput::space,
                            escape = KeyInput::escape, home = KeyInput::home, end = KeyInput::end;
};

// Makes the input of a key known by its code, such as an arrow or Escape; `characters` keeps its
// default.
KeyInput special(char32_t which, KeyInput::Phase phase = KeyInput::Phase::down) {
  KeyInput k;
  k.key = which;
  k.phase = phase;
  return k;
}

// Runs single keys through `decideKey` in contexts that build on one another. The first expected
// value tells whether the key was taken. `{true, none}` is a key that is swallowed without effect,
// such as a held Return; `{false, none}` leaves it to others, such as an arrow while a list has
// the focus. Mixing up the two would either steal keys from controls or let them act twice.
TEST(KeyTable, Rows) {
  using A = KeyAction;
  using K = NamedKeys;
  using P = KeyInput::Phase;
  KeyContext grid;
  grid.hasCursor = true;
  grid.listEmpty = false;
  KeyContext gridSelected = grid;
  gridSelected.selectionCount = 3;
  // From here to `editingCrop` each context adds one layer to the one before. Escape is expected
  // to leave the innermost layer only: `cancelCrop` with a crop, `endActiveTools` with another
  // tool, `exitEdit` without a tool, `backToGrid` in the plain loupe.
  KeyContext loupe = grid;
  loupe.mode = LibraryMode::loupe;
  KeyContext editing = loupe;
  editing.isEditing = true;
  KeyContext editingTool = editing;
  editingTool.hasActiveTool = true;
  KeyContext editingCrop = editingTool;
  editingCrop.cropMode = true;
  KeyContext compare = grid;
  compare.mode = LibraryMode::compare;
  KeyContext cull = grid;
  cull.mode = LibraryMode::cull;
  // Left at the defaults, which the row "g with an empty list" relies on: the key is taken, but
  // cull is not entered.
  KeyContext empty;
  KeyContext palette = grid;
  palette.paletteShowing = true;
  KeyContext sidebar = grid;
  // Matters in the grid only: the same arrow with `focusInList` set in the loupe still moves the
  // cursor by a row.
  sidebar.focusInList = true;
  KeyContext peeking = editing;
  peeking.peekActive = true;
  KeyContext noCursor = grid;
  noCursor.hasCursor = false;

  KeyInput ctrlA = key("a");
  // The modifier fields are not named like the keys: `command` stands for Ctrl, `option` for Alt
  // and `control` for Super. Setting `control` for a Ctrl shortcut would test the Super key
  // instead.
  ctrlA.modifiers.command = true;
  KeyInput ctrlC = key("c");
  ctrlC.modifiers.command = true;
  KeyInput altP = key("p");
  altP.modifiers.option = true;
  KeyInput superP = key("p");
  superP.modifiers.control = true;
  // Takes the input by value, so the key passed in stays unshifted.
  auto shifted = [](KeyInput k) {
    k.modifiers.shift = true;
    return k;
  };

  struct Case {
    const char* name;
    KeyInput key;
    KeyContext context;
    KeyDecision expected;
  };
  // The number after the action depends on the action. For cursor moves it is the direction, -1
  // for left, up and Home and 1 for right, down and End. For `rate` it is the count of stars, and
  // for `flag` and `label` the enumerator cast to int. The last value, given in the shift rows
  // only, says that the selection is extended.
  const Case cases[] = {
      {"left", special(K::left), grid, {true, A::moveCursor, -1}},
      {"down a row", special(K::down), loupe, {true, A::moveCursorRow, 1}},
      {"shift-right extends", shifted(special(K::right)), grid, {true, A::moveCursor, 1, true}},
      {"shift-up extends by a row", shifted(special(K::up)), grid, {true, A::moveCursorRow, -1, true}},
      {"home goes to the first", special(K::home), grid, {true, A::moveCursorToEnd, -1}},
      {"end goes to the last", special(K::end), grid, {true, A::moveCursorToEnd, 1}},
      {"shift-end extends to the last", shifted(special(K::end)), grid, {true, A::moveCursorToEnd, 1, true}},
      {"end belongs to a focused list", special(K::end), sidebar, {false, A::none, 0}},
      {"arrows belong to a focused list", special(K::up), sidebar, {false, A::none, 0}},
      {"arrows outside the grid ignore the list", special(K::up), {.mode = LibraryMode::loupe, .focusInList = true},
       {true, A::moveCursorRow, -1}},
      {"return opens the loupe", special(K::returnKey), grid, {true, A::openLoupe, 0}},
      {"return held acts once", special(K::returnKey, P::repeat), grid, {true, A::none, 0}},
      {"return leaves the loupe", special(K::returnKey), loupe, {true, A::backToGrid, 0}},
      {"return leaves editing", special(K::returnKey), editing, {true, A::exitEdit, 0}},
      {"return ends a tool", special(K::returnKey), editingTool, {true, A::endToolsAndSave, 0}},
      {"return in compare", special(K::returnKey), compare, {true, A::backToGrid, 0}},
      {"space in the loupe zooms", special(K::space), loupe, {true, A::zoomTick, 0}},
      {"space editing zooms the editor", special(K::space), editing, {true, A::toggleDevelopZoom, 0}},
      {"escape cancels a crop", special(K::escape), editingCrop, {true, A::cancelCrop, 0}},
      {"escape ends a tool", special(K::escape), editingTool, {true, A::endActiveTools, 0}},
      {"escape repeats act", special(K::escape, P::repeat), editing, {true, A::exitEdit, 0}},
      {"escape shrinks a selection", special(K::escape), gridSelected, {true, A::selectCursorOnly, 0}},
      {"escape with one selected", special(K::escape), grid, {true, A::none, 0}},
      {"escape in the loupe", special(K::escape), loupe, {true, A::backToGrid, 0}},
      {"five stars", key("5"), grid, {true, A::rate, 5}},
      {"pick", key("p"), grid, {true, A::flag, static_cast<int>(Flag::pick)}},
      {"reject", key("x"), cull, {true, A::flag, static_cast<int>(Flag::reject)}},
      {"label blue", key("9"), grid, {true, A::label, static_cast<int>(ColorLabel::blue)}},
      {"info", key("i"), grid, {true, A::toggleInfo, 0}},
      {"info while editing does nothing", key("i"), editing, {true, A::none, 0}},
      {"z in the grid", key("z"), grid, {true, A::none, 0}},
      {"e enters editing", key("e"), loupe, {true, A::enterEdit, 0}},
      {"e leaves editing", key("e"), editing, {true, A::exitEdit, 0}},
      {"e in compare", key("e"), compare, {true, A::none, 0}},
      {"d needs a cursor", key("d"), noCursor, {true, A::none, 0}},
      {"c crops", key("c"), grid, {true, A::enterEditWithCrop, 0}},
      {"r toggles crop while editing", key("r"), editing, {true, A::toggleCrop, 0}},
      {"r outside editing", key("r"), grid, {true, A::none, 0}},
      {"shift-c compares", key("C"), grid, {true, A::compare, 0}},
      {"g with an empty list", key("g"), empty, {true, A::none, 0}},
      {"g enters cull", key("g"), grid, {true, A::enterCull, 0}},
      {"g leaves cull", key("g"), cull, {true, A::backToGrid, 0}},
      {"unknown key", key("q"), grid, {false, A::none, 0}},
      {"ctrl-a selects all", ctrlA, grid, {true, A::selectAll, 0}},
      {"ctrl-a with the palette open", ctrlA, palette, {false, A::none, 0}},
      {"ctrl-c is the menus'", ctrlC, grid, {false, A::none, 0}},
      {"alt-p", altP, grid, {false, A::none, 0}},
      {"super-p", superP, grid, {false, A::none, 0}},
      {"keys with the palette open", key("p"), palette, {false, A::none, 0}},
      {"a release", key("p", P::up), grid, {false, A::none, 0}},
      {"peek starts", key("\\"), editing, {true, A::startPeek, 0}},
      {"peek again keeps the first", key("\\"), peeking, {true, A::none, 0}},
      {"peek repeats", key("\\", P::repeat), peeking, {true, A::none, 0}},
      {"peek ends", key("\\", P::up), peeking, {true, A::endPeek, 0}},
      {"peek release outside editing", key("\\", P::up), grid, {true, A::endPeek, 0}},
      {"backslash outside editing", key("\\"), grid, {false, A::none, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decideKey(c.key, c.context), c.expected);
  }
}

// The optional third argument of `decideKey` lets the cull model claim a key before the table is
// asked. The test covers a claimed key, a declined one and a mode in which the model must not be
// asked.
TEST(KeyTable, CullModelGoesFirstInCullMode) {
  KeyContext cull{.mode = LibraryMode::cull, .hasCursor = true, .listEmpty = false};
  int asked = 0;
  // The comma expression counts the call and then claims the key.
  auto consumes = [&] { return ++asked, true; };
  // Space was claimed, so the key counts as taken and no action is left to run.
  EXPECT_EQ(decideKey(special(KeyInput::space), cull, consumes), (KeyDecision{true, KeyAction::none, 0}));
  EXPECT_EQ(asked, 1);
  // A model that declines lets the table decide, and "5" rates as it does in the grid.
  EXPECT_EQ(decideKey(key("5"), cull, [] { return false; }), (KeyDecision{true, KeyAction::rate, 5}));
  KeyContext grid{.hasCursor = true, .listEmpty = false};
  // The decision itself is not looked at; only the count matters, which must stay at 1.
  decideKey(key("5"), grid, consumes);
  EXPECT_EQ(asked, 1) << "asked only in cull mode";
}

// Pins the size and order of the command list along with sample titles and hints. A command added
// to the list changes the count below and has to be entered there.
TEST(Vocabulary, FullListOrderTitlesAndHints) {
  std::vector<CollectionInfo> collections = {{CollectionID{7}, "Trip", CollectionKind::manual, 3, {}}};
  auto all = vocabulary({}, Features::all());
  // The sum is 51; one collection adds one command, making 52. The `u` on the first number makes
  // the sum unsigned like `size()`.
  EXPECT_EQ(all.size(), 38u + 6 + 4 + 1 + 1 + 1);
  EXPECT_EQ(vocabulary(collections, Features::all()).size(), all.size() + 1);
  auto with = vocabulary(collections, Features::all());
  // The collection's command stands just before the last one: of 52 entries it has index 50, and
  // "showAll" has 51. Its id is built from the collection's number, 7, and its title from the
  // name.
  EXPECT_EQ(with[with.size() - 2].id, "addTo7");
  EXPECT_EQ(with[with.size() - 2].title, "Add to Collection: Trip");
  EXPECT_EQ(with.back().id, "showAll");
  std::map<std::string, AppAction> byId;
  std::set<std::string> ids;
  for (const AppAction& a : with) {
    // A repeated id is caught here, as `byId` would just overwrite the earlier action and hide it.
    EXPECT_TRUE(ids.insert(a.id).second) << a.id;
    byId[a.id] = a;
  }
  // Three forms are checked because zero stars has a wording of its own and one star is singular.
  EXPECT_EQ(byId["rate0"].title, "Clear Rating");
  EXPECT_EQ(byId["rate1"].title, "Rate 1 Star");
  EXPECT_EQ(byId["rate3"].title, "Rate 3 Stars");
  EXPECT_EQ(byId["rate3"].hint, "3");
  EXPECT_EQ(byId["labelRed"].title, "Label Red");
  EXPECT_EQ(byId["labelRed"].hint, "6");
  EXPECT_FALSE(byId.contains("labelPurple"));
  EXPECT_EQ(byId["compare"].hint, "Shift+C");
  // The hint is parsed and held against the key code, so the test does not depend on how the
  // backslash is written.
  EXPECT_EQ(sequence(byId["beforeAfter"].hint), QKeySequence(Qt::Key_Backslash));
}

// With no features built, commands that depend on one must be missing and the others present. Both
// lists are samples, so a command named in neither can change without failing this test.
TEST(Vocabulary, ThisBuildListsOnlyWhatItCanRun) {
  std::set<std::string> ids;
  for (const AppAction& a : vocabulary({}, Features())) ids.insert(a.id);
  for (const char* present : {"import", "stack", "unstack", "autostack", "collapse", "selectAll", "pick",
                              "reject", "unflag", "rate0", "rate5", "labelBlue", "labelNone",
                              "removeFromCollection", "showAll"}) {
    EXPECT_TRUE(ids.contains(present)) << present;
  }
  for (const char* absent : {"export", "develop", "cull", "info", "loupe", "compare", "mergeHDR", "undo",
                             "syncSettings"}) {
    EXPECT_FALSE(ids.contains(absent)) << absent;
  }
  // The menus' submenus take their commands from the list.
  std::vector<std::string> rating, flag;
  // The titles are gathered in list order and compared as vectors, so a changed order in a submenu
  // fails as well as a missing command.
  for (const AppAction& a : vocabulary({}, Features())) {
    if (inRatingMenu(a)) rating.push_back(a.title);
    if (inFlagMenu(a)) flag.push_back(a.title);
  }
  EXPECT_EQ(rating, (std::vector<std::string>{"Clear Rating", "Rate 1 Star", "Rate 2 Stars", "Rate 3 Stars",
                                              "Rate 4 Stars", "Rate 5 Stars"}));
  EXPECT_EQ(flag, (std::vector<std::string>{"Flag as Pick", "Flag as Reject", "Clear Flag"}));
}

// Pins how a query is read: case does not matter, blanks separate words, a title must contain
// every word, and the words may come in any order or inside longer words.
TEST(PaletteFilter, Queries) {
  std::vector<std::string> titles;
  for (const AppAction& a : vocabulary({{CollectionID{1}, "Best", CollectionKind::manual, 0, {}}},
                                       Features::all())) {
    titles.push_back(a.title);
  }
  // `paletteMatches` gives indices into `titles`. They are turned back into titles in the order
  // received, so the cases check the order too and a failure can be read.
  auto matches = [&](std::string_view query) {
    std::vector<std::string> out;
    for (std::size_t i : paletteMatches(query, titles)) out.push_back(titles[i]);
    return out;
  };
  EXPECT_EQ(matches("").size(), titles.size());
  // A query of blanks has no words, so it filters nothing out, just like the empty one.
  EXPECT_EQ(matches("   ").size(), titles.size());
  EXPECT_EQ(matches(" \t ").size(), titles.size());
  EXPECT_TRUE(matches("zzz nothing").empty());
  EXPECT_EQ(matches("CULL"), (std::vector<std::string>{"Cull"}));
  EXPECT_EQ(matches("rate 3"), (std::vector<std::string>{"Rate 3 Stars"}));
  // "Rate 1 Star" is missing because it does not contain "stars"; the reversed words still find
  // the other four.
  EXPECT_EQ(matches("stars rate"),
            (std::vector<std::string>{"Rate 2 Stars", "Rate 3 Stars", "Rate 4 Stars", "Rate 5 Stars"}));
  // "stack" is found inside "Unstack" and "Stacks" too, not only at the start of a word.
  EXPECT_EQ(matches("STACK"), (std::vector<std::string>{"Stack Selection", "Unstack Selection",
                                                         "Auto-Stack Bursts (3 s)", "Toggle Collapsed Stacks"}));
  // The three blanks count as one gap. "to" is found in "Toggle" and "col" in "Collapsed";
  // "Auto-Stack" has the first but not the second.
  EXPECT_EQ(matches("to   col"), (std::vector<std::string>{"Toggle Collapsed Stacks", "Add to Collection: Best"}));
}

TEST(WindowTexts, TitleAndStatus) {
  // The inputs below hold plain pointers to this map and to the list of collections, so both are
  // declared before the table and outlive it.
  std::map<std::string, std::string> aliases = {{"/photos/2026/trip", "Trip to Kyoto"}};
  std::vector<CollectionInfo> collections = {{CollectionID{4}, "Keepers", CollectionKind::manual, 2, {}}};
  struct TitleCase {
    TitleInputs in;
    std::string expected;
  };
  // Covers the fallbacks as well as the plain titles. A loupe without a file name falls back to
  // the scope's title, and a folder without an alias to its last path part, with a trailing slash
  // ignored: "/photos/2026/card/" gives "card". Collection 5 is not in the list, so it gets the
  // general word "Collection".
  const TitleCase titles[] = {
      {{.mode = LibraryMode::loupe, .cursorFileName = "IMG_1.CR2"}, "IMG_1.CR2"},
      {{.mode = LibraryMode::loupe}, "All Photographs"},
      {{.mode = LibraryMode::compare}, "Compare"},
      {{.mode = LibraryMode::survey}, "Survey"},
      {{.scope = LibraryScope::lastImport()}, "Last Import"},
      {{.scope = LibraryScope::folder("/photos/2026/trip"), .folderAliases = &aliases}, "Trip to Kyoto"},
      {{.scope = LibraryScope::folder("/photos/2026/card/"), .folderAliases = &aliases}, "card"},
      {{.scope = LibraryScope::collection(CollectionID{4}), .collections = &collections}, "Keepers"},
      {{.scope = LibraryScope::collection(CollectionID{5}), .collections = &collections}, "Collection"},
      {{.scope = LibraryScope::keyword(KeywordID{1})}, "Keyword"},
  };
  for (const TitleCase& c : titles) EXPECT_EQ(titleText(c.in), c.expected);

  struct StatusCase {
    StatusInputs in;
    std::string expected;
  };
  // A single selected photo is not mentioned, so 240 photos with one selected read "240 photos".
  // The cursor's index counts from 0, so 11 shows as "12 of 240"; without an index the loupe's
  // status is empty.
  const StatusCase statuses[] = {
      {{.count = 1}, "1 photo"},
      {{.count = 240, .selectionCount = 1}, "240 photos"},
      {{.count = 240, .selectionCount = 3}, "240 photos, 3 selected"},
      {{.count = 0}, "0 photos"},
      {{.mode = LibraryMode::loupe, .count = 240, .cursorIndex = 11}, "12 of 240"},
      {{.mode = LibraryMode::loupe, .count = 240}, ""},
      {{.mode = LibraryMode::compare, .count = 9}, "Two photos"},
      {{.mode = LibraryMode::survey, .surveyCount = 5}, "5 photos"},
  };
  for (const StatusCase& c : statuses) EXPECT_EQ(statusText(c.in), c.expected);
  StatusInputs cull;
  cull.mode = LibraryMode::cull;
  EXPECT_EQ(statusText(cull), "Cull");
  // The cull's own status replaces the plain word as soon as it is not empty.
  cull.cullStatus = "Group 2 of 9";
  EXPECT_EQ(statusText(cull), "Group 2 of 9");
}

TEST(WindowTexts, ViewerModesHideTheSidebarAndRestoreIt) {
  using M = LibraryMode;
  // One state is passed through a chain of mode changes, each step starting from the result of the
  // last. The order of the steps matters, as the columns to restore are carried in the state.
  ColumnState s;
  s = columnsAfterModeChange(s, M::grid, M::loupe);
  EXPECT_EQ(s.shown, Columns::detailOnly);
  // Going from one viewer to another must not remember the hidden sidebar as the user's choice. If
  // it did, the return to the grid two lines on would give `detailOnly`.
  s = columnsAfterModeChange(s, M::loupe, M::compare);
  EXPECT_EQ(s.shown, Columns::detailOnly);
  s = columnsAfterModeChange(s, M::compare, M::grid);
  EXPECT_EQ(s.shown, Columns::all);
  // Cull keeps the sidebar as the grid does, and leaving a viewer for cull restores it as well.
  s = columnsAfterModeChange(s, M::grid, M::cull);
  EXPECT_EQ(s.shown, Columns::all);
  s = columnsAfterModeChange(s, M::cull, M::loupe);
  EXPECT_EQ(s.shown, Columns::detailOnly);
  s = columnsAfterModeChange(s, M::loupe, M::cull);
  EXPECT_EQ(s.shown, Columns::all);
  // What was shown before the viewer comes back, also when it was detail only.
  ColumnState hidden{Columns::detailOnly, Columns::all};
  // The state starts with the sidebar hidden but `all` remembered. Entering the survey must
  // replace the remembered value by `detailOnly`, or the way back would show a sidebar that was
  // not there before.
  hidden = columnsAfterModeChange(hidden, M::grid, M::survey);
  EXPECT_EQ(columnsAfterModeChange(hidden, M::survey, M::grid).shown, Columns::detailOnly);
}

// Follows jobs through to their rows and to the overall fraction. A job left out of the input or
// not running gives no row, except a cancelled export whose note is kept. The rows come in a fixed
// order, which the cases with two jobs check by index.
TEST(ActivityRows, Table) {
  // Nothing running.
  EXPECT_TRUE(activities({}).empty());
  EXPECT_EQ(overallFraction({}), std::nullopt);
  EXPECT_EQ(launcherPercent(std::nullopt), std::nullopt);

  // Only the analysis: one row, not counted.
  auto analysis = activities({.analysis = CullRunJob{true, 12, 40}});
  // Asserted, not just expected, because the next lines read the first row.
  ASSERT_EQ(analysis.size(), 1u);
  EXPECT_EQ(analysis[0].title, "Checking shots");
  EXPECT_EQ(analysis[0].detail, "12 of 40: blur, closed eyes, look-alikes");
  // 12 of 40 would be 0.3, but the analysis does not count towards the whole, and no other row is
  // there to give a figure.
  EXPECT_EQ(overallFraction(analysis), std::nullopt);

  // An export that reported nothing yet.
  auto preparing = activities({.exportJob = ExportRunJob{true, std::nullopt}});
  ASSERT_EQ(preparing.size(), 1u);
  EXPECT_EQ(preparing[0], (AppActivity{ActivityKind::exportJob, "Exporting", "Preparing", std::nullopt, false,
                                       true, false, true}));
  // A row that counts but has no fraction yet gives 0 here, unlike the analysis above, which gives
  // no value at all.
  EXPECT_EQ(overallFraction(preparing), 0.0);

  // Export at 0.5 with an indeterminate archive; order archive first.
  ExportRunJob half{true, ExportRunJob::Progress{10, 3, 1, 1, 0, false, 0.5}};
  auto two = activities({.archive = ArchiveActivityJob{ArchiveActivityJob::Stage::running, "", "", false, std::nullopt},
                         .exportJob = half});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].title, "Archiving to NAS");
  EXPECT_EQ(two[0].detail, "Preparing");
  // The 5 is the sum of the three outcomes reported so far, 3 + 1 + 1, out of 10.
  EXPECT_EQ(two[1].detail, "5 of 10 photos");
  // The archive has no fraction and is left out of the mean. Counted as 0, it would pull the
  // result down to 0.25.
  EXPECT_EQ(overallFraction(two), 0.5);

  // A cancelled export says so while its last photo ends; the cancelled
  // photos do not fill its bar.
  auto cancelling = activities({.exportJob = ExportRunJob{true, ExportRunJob::Progress{80, 2, 0, 0, 77, false, 79.0 / 80}}});
  ASSERT_EQ(cancelling.size(), 1u);
  EXPECT_EQ(cancelling[0].title, "Cancelling export");
  EXPECT_EQ(cancelling[0].detail, "2 of 80 photos exported, 77 cancelled");
  // The job itself reports 79/80, which is 2 exported and 77 cancelled. The row counts the 2
  // alone, so the bar stands at 0.025.
  EXPECT_EQ(cancelling[0].fraction, 2.0 / 80);
  EXPECT_FALSE(cancelling[0].canCancel) << "nothing more to cancel";
  // Ended, it says so while its model keeps the note; then it goes.
  auto cancelled = activities({.exportJob = ExportRunJob{false, ExportRunJob::Progress{80, 2, 0, 0, 78, false, 1.0}, true}});
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].title, "Export cancelled");
  EXPECT_EQ(cancelled[0].detail, "2 of 80 photos exported, 78 cancelled");
  EXPECT_FALSE(cancelled[0].canCancel);
  // The same ended export without the last flag gives no row; the flag alone keeps the note.
  EXPECT_TRUE(activities({.exportJob = ExportRunJob{false, ExportRunJob::Progress{80, 2, 0, 0, 78, false, 1.0}}}).empty());

  // Two determinate rows average whatever their sizes.
  auto mean = activities({.ingest = IngestJob{true, IngestJob::Progress{100, 20, 0.2, false}},
                          .merge = MergeJob{true, true, MergeJob::Progress{0.9, "Blending"}}});
  ASSERT_EQ(mean.size(), 2u);
  EXPECT_EQ(mean[0].detail, "20 of 100 files");
  EXPECT_EQ(mean[1].title, "Stitching panorama");
  EXPECT_EQ(mean[1].canCancel, true);
  EXPECT_EQ(mean[1].canShow, false);
  // (0.2 + 0.9) / 2 is 0.55. The tolerance is needed because these fractions have no exact binary
  // form.
  EXPECT_NEAR(*overallFraction(mean), 0.55, 1e-12);

  // Adding photos: indeterminate before anything was scanned.
  auto adding = activities({.adding = ImportProgress{0, 0, 0, 0, false}});
  EXPECT_EQ(adding[0].detail, "0 of 0");
  // A total of 0 gives no fraction, so nothing is divided by zero and the bar does not claim any
  // progress.
  EXPECT_EQ(adding[0].fraction, std::nullopt);
  auto adding2 = activities({.adding = ImportProgress{8, 1, 1, 0, false}});
  EXPECT_EQ(adding2[0].detail, "2 of 8");
  // The counts 1 and 1 add up to 2 of 8. The value is exact in binary, so it can be compared
  // directly.
  EXPECT_EQ(adding2[0].fraction, 0.25);
  EXPECT_TRUE(adding2[0].canCancel) << "an import from a share that hangs can be stopped";
  EXPECT_TRUE(activities({.adding = ImportProgress{8, 8, 0, 0, true}}).empty());

  // Batch of 0 and a card at 0.999.
  auto batch = activities({.batch = BatchJob{"Magic Edit", 0, 0}});
  // A batch of 0 reads 0.0, where adding photos with a total of 0 has no fraction.
  EXPECT_EQ(batch[0].fraction, 0.0);
  auto card = activities({.card = CardImportJob{true, "EOS_DIGITAL", 0.999}});
  EXPECT_EQ(card[0].title, "Importing from EOS_DIGITAL");
  // The percentage is cut, not rounded, so a card at 0.999 does not read "100%" before it is done.
  EXPECT_EQ(card[0].detail, "99%");
}

// Covers the archive's row for its stages, then the texts for progress and duration on their own.
TEST(ActivityRows, Archive) {
  using Stage = ArchiveActivityJob::Stage;
  // 1 of 10 files but 500 of 1000 bytes: the two shares, 0.1 and 0.5, differ on purpose, so the
  // fraction below shows which one is used.
  ArchiveActivityJob::Progress bytes{1, 10, 500, 1000, 0, std::nullopt};
  auto byBytes = activities({.archive = ArchiveActivityJob{Stage::running, "", "Archiving 2026-10-10", false, bytes}});
  EXPECT_EQ(byBytes[0].title, "Archiving 2026-10-10");
  EXPECT_EQ(byBytes[0].fraction, 0.5) << "bytes win over files";
  auto empty = activities({.archive = ArchiveActivityJob{Stage::running, "", "", false, ArchiveActivityJob::Progress{}}});
  // A progress left at its defaults reads as full, not as empty.
  EXPECT_EQ(empty[0].fraction, 1.0);
  auto paused = activities({.archive = ArchiveActivityJob{Stage::running, "", "", true, bytes}});
  // The paused flag replaces the detail while the stage is still `running`. The stage `paused`,
  // tried next, brings a title of its own and shows its reason as the detail.
  EXPECT_EQ(paused[0].detail, "Paused");
  EXPECT_TRUE(paused[0].isPaused);
  auto reason = activities({.archive = ArchiveActivityJob{Stage::paused, "The NAS went away", "", false, std::nullopt}});
  EXPECT_EQ(reason[0].title, "Archive paused");
  EXPECT_EQ(reason[0].detail, "The NAS went away");
  EXPECT_TRUE(reason[0].isPaused);
  // These stages give no row even though a progress is passed along, so the stage decides and not
  // the numbers.
  for (Stage s : {Stage::idle, Stage::planning, Stage::ready, Stage::finished}) {
    EXPECT_TRUE(activities({.archive = ArchiveActivityJob{s, "", "", false, bytes}}).empty());
  }
  // The rate is in bytes per second and shown in decimal megabytes: 85,200,000 / 1,000,000 is
  // 85.2. The last number is in seconds, so 180 reads as 3 minutes.
  EXPECT_EQ(archiveProgressText(ArchiveActivityJob::Progress{120, 480, 0, 0, 85'200'000, 180}),
            "120 of 480 files, 85.2 MB/s, 3 min left");
  // A rate below zero and a missing time are both dropped, and the text ends after the files.
  EXPECT_EQ(archiveProgressText(ArchiveActivityJob::Progress{1, 2, 0, 0, -5, std::nullopt}), "1 of 2 files");
  EXPECT_EQ(durationText(42.4), "42 s");
  EXPECT_EQ(durationText(180), "3 min");
  // 5400 / 3600 is 1.5, so hours keep a decimal, while 42.4 seconds lose theirs.
  EXPECT_EQ(durationText(5400), "1.5 h");
}

TEST(ActivityRows, LauncherPercent) {
  struct Case {
    double fraction;
    int percent;
  };
  // The launcher's figure is rounded to the nearest percent with halves going up: 37.49 gives 37,
  // 0.5 gives 1 and 99.5 gives 100. The card's text above cuts instead, so the two can differ by
  // one for the same job.
  const Case cases[] = {{0.374, 37}, {0.3741, 37}, {0.3749, 37}, {0.995, 100}, {0.005, 1}, {0, 0}, {1, 100}};
  for (const Case& c : cases) EXPECT_EQ(launcherPercent(c.fraction), c.percent) << c.fraction;
  // Turning a name into a kind and back must give the same name. A kind added later is covered
  // only once its name is added here.
  for (std::string_view raw : {"archive", "export", "ingest", "card", "adding", "batch", "analysis", "merge"}) {
    auto k = activityKindFromRawValue(raw);
    ASSERT_TRUE(k) << raw;
    EXPECT_EQ(rawValue(*k), raw);
  }
  // Names are matched with their case, so a capital letter finds nothing.
  EXPECT_EQ(activityKindFromRawValue("Archive"), std::nullopt);
}

TEST(Startup, CommandLineFolder) {
  // Stands in for the check on the disk, so the cases need no real folders. "/photo.CR2" and
  // "/missing" are refused by it, as a file and an absent path would be.
  auto dirs = [](const std::filesystem::path& p) { return p == "/card" || p == "/second" || p == "/v"; };
  struct Case {
    std::vector<std::string> args;
    std::optional<std::filesystem::path> expected;
  };
  // The first argument that is a folder wins, and files or missing paths before it are passed
  // over. The folder after "--catalog" is taken as well: the value of an option is treated like
  // any other argument.
  const Case cases[] = {
      {{"zelto"}, std::nullopt},
      {{"zelto", "/card"}, "/card"},
      {{"zelto", "/card", "/second"}, "/card"},
      {{"zelto", "-v", "/card"}, "/card"},
      {{"zelto", "--catalog", "/v"}, "/v"},
      {{"zelto", "/photo.CR2", "/missing"}, std::nullopt},
      {{"zelto", "/photo.CR2", "/second"}, "/second"},
      {{"zelto", "-/card"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(firstFolderArgument(c.args, dirs), c.expected);
  auto age = secondsSinceProcessStart();
  ASSERT_TRUE(age);
  EXPECT_GE(*age, 0);
  // An hour is a loose bound for a test run, yet it catches an answer with a wrong origin, such as
  // seconds since 1970.
  EXPECT_LT(*age, 3600);
}

TEST(Appearance, DarkUnlessTheSystemIsAskedAndSaysLight) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::uint32_t> portal;
    bool dark;
  };
  // The portal's answer counts only when "system" is stored. Then 2 and 0 give light, while 1 and
  // no answer give dark. Other stored words read as dark whatever the portal says, also "light"
  // and the capitalised "Dark".
  const Case cases[] = {
      {std::nullopt, std::nullopt, true}, {std::nullopt, 2, true},  {"dark", 2, true},
      {"Dark", 2, true},                  {"system", std::nullopt, true}, {"system", 1, true},
      {"system", 2, false},               {"system", 0, false},     {"light", 2, true},
  };
  for (const Case& c : cases) {
    // In the message, -1 stands for a portal that gave no answer.
    EXPECT_EQ(isDarkAppearance(c.stored, c.portal), c.dark) << c.stored.value_or("none") << " "
                                                             << (c.portal ? int(*c.portal) : -1);
  }
  // Lightness runs from 0 to 255, so the bounds ask for the darkest and the lightest quarter
  // without fixing the exact colours.
  EXPECT_LT(darkPalette().color(QPalette::Window).lightness(), 64);
  EXPECT_GT(lightPalette().color(QPalette::Window).lightness(), 192);
}

TEST(SettingsTexts, TheHomeFolderIsWrittenAsTilde) {
  // The rows try the edges of the match: a home with a trailing slash, the home itself, a longer
  // name with the same start, the home's path deeper inside another one, and a home of "/", which
  // shortens nothing.
  const struct {
    const char* path;
    const char* home;
    const char* shown;
  } cases[] = {
      {"/home/ann/.local/share/Zelto/catalog.sqlite", "/home/ann", "~/.local/share/Zelto/catalog.sqlite"},
      {"/home/ann/x", "/home/ann/", "~/x"},
      {"/home/ann", "/home/ann", "~"},
      {"/home/anna/catalog.sqlite", "/home/ann", "/home/anna/catalog.sqlite"},  // another user's folder
      {"/mnt/home/ann/catalog.sqlite", "/home/ann", "/mnt/home/ann/catalog.sqlite"},
      {"/srv/catalog.sqlite", "/", "/srv/catalog.sqlite"},
  };
  for (const auto& c : cases) EXPECT_EQ(homeAbbreviatedPath(c.path, c.home), c.shown) << c.path << " in " << c.home;
}

TEST(QuitGuard, AsksOnlyWhereWorkWouldBeLost) {
  EXPECT_EQ(quitQuestion({}), "");
  EXPECT_EQ(quitQuestion({.exporting = true}),
            "An export is still running. It will be cancelled; photos already exported stay where they are.");
  const std::string both = quitQuestion({.exporting = true, .importing = true});
  // Position 0 means that the text starts with the export; the import must then follow after a
  // blank line, so both order and gap are checked.
  EXPECT_EQ(both.find("An export"), 0u);
  EXPECT_NE(both.find("\n\nAn import is still running."), std::string::npos) << both;
  // For these jobs only the presence of a question is checked, so their wording can change without
  // touching the test.
  for (UnfinishedWork w : {UnfinishedWork{.adding = true}, UnfinishedWork{.archiving = true},
                           UnfinishedWork{.merging = true}}) {
    EXPECT_FALSE(quitQuestion(w).empty());
  }
}

TEST(QuitGuard, NamesTheEditsTheCatalogCouldNotStore) {
  // Four names are the first number that is no longer spelled out; one, two and three try the
  // different joins.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"A.CR2"}, "Edits of A.CR2 are not saved"},
      {{"A.CR2", "B.NEF"}, "Edits of A.CR2 and B.NEF are not saved"},
      {{"A", "B", "C"}, "Edits of A, B and C are not saved"},
      {{"A", "B", "C", "D"}, "Edits of 4 photos are not saved"},
  };
  for (const auto& [photos, start] : cases) {
    const std::string text = quitQuestion({.unsavedPhotos = photos});
    // `rfind` with position 0 looks at the start of the text only, so the result is 0 exactly when
    // the text begins with `start`.
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_NE(text.find("Quitting now loses them."), std::string::npos) << text;
  }
  const std::string both = quitQuestion({.exporting = true, .unsavedPhotos = {"A.CR2"}});
  // The jobs' sentences come before the edits', so the edits must follow after the gap here.
  EXPECT_NE(both.find("\n\nEdits of A.CR2"), std::string::npos) << both;
  // Edits whose write waits on the catalog's disk come first: they may yet be stored.
  EXPECT_EQ(quitQuestion({.unsavedPhotos = {"A.CR2"}, .writingPhotos = {"B.NEF", "C.NEF"}}),
            "Edits of B.NEF and C.NEF are still being written: the catalog's disk does not answer. Quitting now may "
            "lose them.\n\nEdits of A.CR2 are not saved: the catalog could not store them. Quitting now loses them.");
}

// Checks the arithmetic of placing a window: moved first, shrunk only when it is larger than the
// screen, and then not below its minimum.
TEST(WindowFrames, FittedToTheScreenAndCentredOverTheParent) {
  const QRect screen(0, 0, 1600, 1000);
  struct Case {
    const char* name;
    QRect frame;
    QSize minimum;
    QRect expected;
  } cases[] = {
      {"on screen stays", {100, 100, 780, 700}, {}, {100, 100, 780, 700}},
      {"bottom edge off screen moves up", {1500, 900, 780, 700}, {}, {820, 300, 780, 700}},
      {"left of the screen moves right", {-300, 50, 600, 400}, {}, {0, 50, 600, 400}},
      {"taller than the screen shrinks", {0, 0, 800, 1400}, {}, {0, 0, 800, 1000}},
      {"but not below its minimum", {0, 0, 800, 1400}, {800, 1200}, {0, 0, 800, 1200}},
  };
  // In the second case 1500 + 780 passes the right edge at 1600, so x becomes 1600 - 780 = 820,
  // and y becomes 1000 - 700 = 300. In the last the minimum of 1200 wins over the screen's height
  // of 1000, and the window hangs over the bottom edge.
  for (const Case& c : cases) EXPECT_EQ(fitOnScreen(c.frame, screen, c.minimum), c.expected) << c.name;
  // The screen starts at x = 1600, so the limits must be taken from its own edges. Measured from
  // 0, a frame at 1700 would be moved for no reason.
  EXPECT_EQ(fitOnScreen({1700, 0, 400, 300}, {1600, 0, 1280, 1024}, {}), QRect(1700, 0, 400, 300)) << "a second screen";
  // A title bar of 20 and borders of 1: the decorated window fits a 1280 × 720 screen.
  const QMargins frame(1, 20, 1, 1);
  // The frame leaves 720 - 20 - 1 = 699 for the content, so the height shrinks by one and y moves
  // up to 20, just below the title bar. x stays, as 212 + 780 + 1 is well inside 1280.
  EXPECT_EQ(fitOnScreen({212, 40, 780, 700}, {0, 0, 1280, 720}, {}, frame), QRect(212, 20, 780, 699));
  // x moves from 0 to 1 to leave room for the left border.
  EXPECT_EQ(fitOnScreen({0, 0, 1200, 800}, {0, 0, 1280, 720}, {}, frame), QRect(1, 20, 1200, 699));
  EXPECT_EQ(fitOnScreen({100, 100, 600, 400}, {0, 0, 1280, 720}, {}, frame), QRect(100, 100, 600, 400)) << "room enough";
  // (1200 - 560) / 2 is 320 and (800 - 520) / 2 is 140. The next line shifts the parent and
  // compares centres, so the parent's own position has to be added.
  EXPECT_EQ(centredOver({560, 520}, {0, 0, 1200, 800}), QRect(320, 140, 560, 520));
  EXPECT_EQ(centredOver({560, 520}, {100, 50, 1200, 800}).center(), QRect(100, 50, 1200, 800).center());
}

TEST(WindowFrames, StoredUnderTheWindowsKeyAndRefusedWhenBroken) {
  InMemoryDefaults defaults;
  // Nothing has been stored yet, which must read as no frame and not as an empty rectangle.
  EXPECT_EQ(readWindowFrame(defaults, ""), std::nullopt);
  writeWindowFrame(defaults, "", {{10, 20, 1400, 900}, true});
  EXPECT_EQ(readWindowFrame(defaults, ""), (WindowFrame{{10, 20, 1400, 900}, true}));
  // The empty identifier of the library window is stored under the name "library", as the key
  // would otherwise have an empty part.
  EXPECT_TRUE(defaults.value("window.library.frame"));
  writeWindowFrame(defaults, "tether", {{0, 0, 980, 640}, false});
  EXPECT_EQ(readWindowFrame(defaults, "tether")->rect, QRect(0, 0, 980, 640));
  // A plain text, a width of 0 and a number stored as text. One bad member refuses the whole
  // frame, so a window is not opened from half of one.
  for (Json broken : {Json("big"), Json{{"x", 1}, {"y", 2}, {"width", 0}, {"height", 5}},
                      Json{{"x", 1}, {"y", "2"}, {"width", 3}, {"height", 5}}}) {
    defaults.set("window.about.frame", broken);
    EXPECT_EQ(readWindowFrame(defaults, "about"), std::nullopt) << broken.dump();
  }
}

// Goes through one picker's life in a temporary home: names refused or accepted, a folder made,
// then chosen, remembered and deleted. The later steps use the folder "Trip" made in the earlier
// ones, so their order matters.
TEST(FolderPicking, NewFoldersAndWhereThePickerOpens) {
  for (const char* bad : {"", "  ", ".", "..", "2024/05"}) EXPECT_TRUE(newFolderProblem(bad)) << bad;
  EXPECT_FALSE(newFolderProblem("Trip to Lisbon"));
  // The start folder expected further down lies in this home, so the object has to live until the
  // end of the test.
  TempHome home;
  const auto pictures = home.path() / "Pictures";
  std::filesystem::create_directories(pictures);
  // No value means success; a problem comes back as the text to show.
  EXPECT_EQ(createFolder(pictures, "Trip"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(pictures / "Trip"));
  EXPECT_EQ(createFolder(pictures, "Trip"), "\"Trip\" already exists here.");
  EXPECT_EQ(createFolder(pictures, "a/b"), "A folder name cannot contain \"/\".");
  // The parent does not exist and is not made along the way. The start alone is compared, as the
  // rest of the message is left open.
  EXPECT_TRUE(createFolder(home.path() / "missing", "x")->starts_with("The folder \"x\" could not be made"));

  InMemoryDefaults defaults;
  EXPECT_EQ(pickerStartFolder(defaults, "export"), pictures) << "the first time: Pictures";
  rememberPickedFolder(defaults, "export", pictures / "Trip");
  EXPECT_EQ(pickerStartFolder(defaults, "export"), pictures / "Trip") << "then the folder last chosen";
  EXPECT_EQ(pickerStartFolder(defaults, "import"), pictures) << "each purpose its own";
  // The removal works because "Trip" is still empty. The stored choice remains, so the last check
  // shows that the folder is looked for again when the picker opens.
  std::filesystem::remove(pictures / "Trip");
  EXPECT_EQ(pickerStartFolder(defaults, "export"), pictures) << "a vanished folder is not offered";
}

// Pins the count of windows and the sizes that matter, and checks that a scene is found only when
// its features are built.
TEST(SceneList, WindowsAndSizes) {
  EXPECT_EQ(scenes().size(), 6u);
  // Asserted because the next line reads through the pointer; a failed lookup ends the test here
  // and does not crash it.
  ASSERT_NE(findScene("settings", Features()), nullptr);
  EXPECT_FALSE(findScene("settings", Features())->resizable);
  EXPECT_EQ(findScene("tether", Features()), nullptr) << "no tether window without its content";
  for (const Scene& s : scenes()) {
    // Only three scenes have their sizes checked; for the library window it is the minimum, not
    // the opening size.
    if (s.id == "tether") {
      EXPECT_EQ(std::pair(s.width, s.height), std::pair(980, 640));
    } else if (s.id == "import") {
      EXPECT_EQ(std::pair(s.width, s.height), std::pair(780, 700));
    } else if (s.id.empty()) {
      EXPECT_EQ(std::pair(s.minWidth, s.minHeight), std::pair(900, 600));
    }
  }
}

}  // namespace
}  // namespace zelto
