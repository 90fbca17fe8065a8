// Every menu, submenu and context menu of every window, walked as the user
// meets them: the menu bar (the menu table and the QML it builds), the
// menus the windows' views declare, and the photo's context menu in the
// grid and in the editor's filmstrip; with nothing chosen, one photo, two
// selected and in the editor. An item without a title, an item enabled
// otherwise than its command may run, and an item or command that nothing
// carries out are each a fault. The command palette keeps the same
// conditions: a command its menu item would not run does nothing there.
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQmlExpression>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <set>
#include <sstream>

#include "app/controls/testing/fit_check.h"
#include "app/develop/develop_model.h"
#include "app/develop/panels/adjustment_panel_model.h"
#include "app/merge/merge_model.h"
#include "app/presets/batch_edit_model.h"
#include "app/library/library_model_test_support.h"
#include "app/library/window_probe.h"
#include "app/shell/commands/command_palette_model.h"
#include "app/shell/commands/menu_table.h"
#include "app/shell/commands/shell_commands.h"
#include "app/shell/scene_list.h"
#include "app/shell/view_slots.h"
#include "app/shell/zelto_app.h"
#include "app/sidebar/sidebar_model.h"
#include "platform/color/color_space.h"
#include "platform/color/installed_profiles.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using testing_support::settle;
using testing_support::waitUntil;

// The program over three small photos, its library window and every single window open.
struct Program {
  Program() {
    for (int i = 0; i < 3; ++i) {
      DngOptions d;
      d.pixels.assign(32 * 32, static_cast<std::uint16_t>(200 + 40 * i));
      writeTestFile(home.path() / "photos" / ("p" + std::to_string(i) + ".dng"), makeDng(d));
    }
    ZeltoApp::Options o;
    o.environment = LibraryEnvironment::standard();
    o.environment.smoke = true;
    o.arguments = {"zelto", QString::fromStdString((home.path() / "photos").string())};
    o.features = builtFeatures() | Feature::develop;
    o.environment.defaults->set("onboarding.completed.v1", true);
    app = std::make_unique<ZeltoApp>(std::move(o));
    library = app->showLibraryWindow(engine);
    EXPECT_TRUE(waitUntil([&] { return app->hasStartedUp() && app->library().ids().size() == 3; }));
    for (const Scene& s : scenes()) {
      const QString id = QString::fromUtf8(s.id.data(), s.id.size());
      if (!s.id.empty() && app->openWindow(id)) windows.push_back(app->window(id));
    }
    windows.insert(windows.begin(), library);
  }
  ~Program() { app.reset(); }

  LibraryModel& model() { return app->library(); }
  ShellCommands& commands() { return app->commands(); }

  TempHome home;
  QQmlApplicationEngine engine;
  std::unique_ptr<ZeltoApp> app;
  QQuickWindow* library = nullptr;
  std::vector<QQuickWindow*> windows;
};

// The library's states the menus are walked in.
enum class Stage { nothing, onePhoto, twoSelected, editing };
const char* nameOf(Stage s) {
  switch (s) {
    case Stage::nothing: return "nothing chosen";
    case Stage::onePhoto: return "one photo";
    case Stage::twoSelected: return "two selected";
    case Stage::editing: return "in the editor";
  }
  return "";
}

void enter(Program& p, Stage stage) {
  LibraryModel& l = p.model();
  if (l.isEditing()) l.exitEdit();
  l.setMode(LibraryMode::grid);
  l.setSelection({});
  l.setCursor(std::nullopt);
  if (stage == Stage::nothing) return;
  const std::vector<ImageID> ids = l.ids();
  l.select(ids[0], false, false);
  if (stage == Stage::twoSelected) l.select(ids[1], false, true);
  if (stage != Stage::editing) return;
  l.enterEdit(std::nullopt, true);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing() && p.app->develop().hasPhoto(); }));
}

// Every menu of a window (in its object and visual trees).
std::vector<QObject*> menusOf(QQuickWindow* window) {
  std::vector<QObject*> out;
  for (QObject* popup : fit::popupsOf(window)) {
    if (popup->inherits("QQuickMenu")) out.push_back(popup);
  }
  return out;
}

std::vector<QQuickItem*> itemsOf(QObject* menu) {
  std::vector<QQuickItem*> out;
  const int count = menu->property("count").toInt();
  for (int i = 0; i < count; ++i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    if (item && item->inherits("QQuickMenuItem") && item->height() > 0) out.push_back(item);
  }
  return out;
}

// The command a menu item runs: a menu bar item's id, or the one it names.
QString commandOf(const QQuickItem* item) {
  if (item->objectName().startsWith("menu.")) return item->objectName().mid(5);
  return QQmlProperty::read(item, "appCommand").toString();
}

// True when `menu` is the program's fitted menu, as wide as its widest title
// and no taller than its window (a plain one cuts either short).
bool isFitted(const QObject* menu) {
  for (const QMetaObject* m = menu->metaObject(); m; m = m->superClass()) {
    if (QByteArray(m->className()).startsWith("FittedMenu")) return true;
  }
  return false;
}

// Checks `menu`, its items and its submenus as `where`.
void checkMenu(ShellCommands& commands, QObject* menu, const QString& where, std::set<std::string>& faults,
               int& items) {
  const QString title = menu->property("title").toString();
  if (!isFitted(menu)) {
    faults.insert((where + " ▸ " + (title.isEmpty() ? menu->objectName() : title)).toStdString() +
                  ": a plain menu, not one that fits its titles and its window");
  }
  for (QQuickItem* item : itemsOf(menu)) {
    ++items;
    const QString text = item->property("text").toString();
    const QString command = commandOf(item);
    const std::string at = (where + " ▸ " + (title.isEmpty() ? QString("menu") : title) + " ▸ «" + text + "»" +
                            (command.isEmpty() ? QString() : " (" + command + ")")).toStdString();
    if (text.trimmed().isEmpty()) faults.insert(at + ": no title");
    if (auto* sub = item->property("subMenu").value<QObject*>()) {
      checkMenu(commands, sub, where, faults, items);
      continue;
    }
    if (command.isEmpty()) continue;
    if (!commands.handles(command.toStdString())) faults.insert(at + ": nothing carries it out");
    if (item->isEnabled() != commands.isEnabled(command)) {
      faults.insert(at + (item->isEnabled() ? ": enabled where its command may not run"
                                            : ": disabled where its command may run"));
    }
  }
}

// Opens the photo context menu of `window` for `photo` as a right click does.
QObject* openContextMenu(QQuickWindow* window, ImageID photo) {
  for (QObject* menu : menusOf(window)) {
    if (menu->objectName() != "photoContextMenu" || !qobject_cast<QQuickItem*>(menu->parent())) continue;
    auto* view = qobject_cast<QQuickItem*>(menu->parent());
    if (!view->isVisible()) continue;
    QMetaObject::invokeMethod(menu, "openFor", Q_ARG(QVariant, QVariant::fromValue(photo.rawValue)),
                              Q_ARG(QVariant, 10), Q_ARG(QVariant, 10));
    if (waitUntil([&] { return menu->property("opened").toBool(); }, 3000)) return menu;
  }
  return nullptr;
}

// Opens the photo context menu shown in `window` on the cursor photo and checks it.
void checkContextMenu(Program& p, QQuickWindow* window, const QString& where, std::set<std::string>& faults,
                      int& items) {
  const std::optional<ImageID> cursor = p.model().cursor();
  if (!cursor) return;
  QObject* menu = openContextMenu(window, *cursor);
  if (!menu) return;
  checkMenu(p.commands(), menu, where + " ▸ photo", faults, items);
  std::set<QString> unfit;  // and it fits: no title cut short
  settle(50);
  fit::inspectPopup(window, menu, where + " ▸ photo", unfit);
  for (const QString& f : unfit) faults.insert(f.toStdString());
  QMetaObject::invokeMethod(menu, "close");
  waitUntil([&] { return !menu->property("visible").toBool(); }, 3000);
}

TEST(MenuWalk, EveryItemIsTitledEnabledAsItsCommandAndCarriedOut) {
  Program p;
  std::set<std::string> faults;
  int items = 0;
  ShellCommands& commands = p.commands();
  // The table and the vocabulary, built or not yet shown: every item and
  // command has a title and something that carries it out. (A submenu that
  // is a view of its own carries out its items itself.)
  std::function<void(std::string_view)> walkTable = [&](std::string_view menu) {
    for (const MenuEntry& e : visibleMenu(menu, commands.features())) {
      if (e.kind == MenuKind::separator) continue;
      const std::string at = std::string(menu) + " ▸ " + std::string(e.id);
      if (commands.itemState(QString::fromUtf8(e.id.data(), e.id.size()))["title"].toString().isEmpty()) {
        faults.insert(at + ": no title");
      }
      if (e.kind == MenuKind::submenu) {
        if (viewURL("menu." + std::string(e.id)).empty()) walkTable(e.id);
      } else if (!commands.handles(e.id)) {
        faults.insert(at + ": nothing carries it out");
      }
    }
  };
  for (std::string_view menu : menuTitles()) walkTable(menu);
  for (const AppAction& a : commands.actions()) {
    if (a.title.empty()) faults.insert("command " + a.id + ": no title");
    if (!commands.handles(a.id)) faults.insert("command " + a.id + ": nothing carries it out");
  }
  // The QML menus of every window and the photo's context menus, in each stage.
  for (Stage stage : {Stage::nothing, Stage::onePhoto, Stage::twoSelected, Stage::editing}) {
    enter(p, stage);
    ASSERT_TRUE(waitUntil([&] { return p.library->findChild<QObject*>("photoContextMenu") != nullptr; }));
    settle(50);
    for (QQuickWindow* w : p.windows) {
      const QString where = (w->title().isEmpty() ? QString("window") : w->title()) + ", " + nameOf(stage);
      for (QObject* menu : menusOf(w)) {
        if (menu->objectName() != "photoContextMenu") checkMenu(commands, menu, where, faults, items);
      }
      checkContextMenu(p, w, where, faults, items);
    }
  }
  std::ostringstream all;
  for (const std::string& f : faults) all << "\n  " << f;
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << all.str();
  EXPECT_GT(items, 400) << "every stage walks the menu bar, the views' menus and the context menu";
}

// The item titled `text` of an open menu, if it is there.
QQuickItem* itemTitled(QObject* menu, const QString& text) {
  for (QQuickItem* item : itemsOf(menu)) {
    if (item->property("text").toString() == text) return item;
  }
  return nullptr;
}

// Chooses the item titled `text` of an open menu, as a click on it does.
void choose(QObject* menu, const QString& text) {
  QQuickItem* item = itemTitled(menu, text);
  ASSERT_NE(item, nullptr) << text.toStdString();
  ASSERT_TRUE(item->isEnabled()) << text.toStdString();
  QMetaObject::invokeMethod(item, "triggered");
  QMetaObject::invokeMethod(menu, "close");
}

TEST(MenuWalk, ThePhotosContextMenuRunsTheApplicationsCommands) {
  Program p;
  LibraryModel& l = p.model();
  DevelopModel& d = p.app->develop();
  const std::vector<ImageID> ids = l.ids();
  // In the editor, the filmstrip's Copy Edits… opens the copy sheet.
  enter(p, Stage::editing);
  EditRecipe brighter = d.recipe();
  brighter.exposure = 1.25f;
  d.pushUndo(d.recipe());
  d.setRecipe(brighter);
  QObject* strip = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (strip = openContextMenu(p.library, ids[0])) != nullptr; }));
  choose(strip, "Copy Edits\u2026");
  EXPECT_TRUE(p.app->developPanel().showCopySheet()) << "Copy Edits… opened no sheet";
  p.app->developPanel().setShowCopySheet(false);
  d.copySettings(PresetScope::all);
  enter(p, Stage::nothing);

  // In the grid, Paste Edits on another photo pastes there, as Paste Settings does.
  QObject* grid = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (grid = openContextMenu(p.library, ids[2])) != nullptr; }));
  for (const char* batch : {"Sync Settings\u2026", "Match Look\u2026", "Magic Edit", "Apply Rules to Selection"}) {
    ASSERT_NE(itemTitled(grid, batch), nullptr) << batch;
    EXPECT_TRUE(itemTitled(grid, batch)->isEnabled()) << batch << " is disabled";
  }
  choose(grid, "Paste Edits");
  EXPECT_EQ(l.cursor(), ids[2]) << "the clicked photo is the target";
  ASSERT_TRUE(waitUntil([&] {
    const auto stored = l.store()->recipe(ids[2]);
    return stored && stored->exposure == 1.25f;
  })) << "Paste Edits pasted nothing";

  // Sync Settings… opens the sync sheet for the clicked photo.
  ASSERT_TRUE(waitUntil([&] { return (grid = openContextMenu(p.library, ids[1])) != nullptr; }));
  choose(grid, "Sync Settings\u2026");
  EXPECT_TRUE(waitUntil([&] { return p.app->batch().syncSheet().has_value(); })) << "Sync Settings… opened nothing";
}

// A menu longer than its window stays inside it and scrolls, and is as
// wide as its longest title: View ▸ Soft Proof ▸ Profile with sixty
// installed profiles, one of them named at length.
TEST(MenuWalk, ALongMenuStaysInsideItsWindowScrollsAndShowsItsLongestTitle) {
  Program p;
  const double primaries[6] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, white[2] = {0.3127, 0.3290};
  const double gamma[1] = {2.2};
  const std::filesystem::path folder = profileFolders()[2];  // $XDG_DATA_HOME/color/icc of the test home
  const std::string longest = "Fine Art Baryta Paper, Matte Black Ink, Studio Printer Pro";
  for (int i = 0; i < 60; ++i) {
    const std::string name = i == 30 ? longest : "Press Profile " + std::to_string(100 + i);
    const std::vector<std::uint8_t> icc = makeMatrixTRCProfile(primaries, white, 0, gamma, name.c_str());
    writeTestFile(folder / ("p" + std::to_string(i) + ".icc"), std::string(icc.begin(), icc.end()));
  }
  QQuickWindow* w = p.library;
  QObject* menu = w->findChild<QObject*>("softProofProfiles");
  ASSERT_NE(menu, nullptr);
  menu->setProperty("parent", QVariant::fromValue(w->contentItem()));
  QMetaObject::invokeMethod(menu, "open");  // reads the colour folders
  ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool() && menu->property("count").toInt() >= 63; }))
      << menu->property("count").toInt() << " profiles listed";
  settle(100);
  std::set<QString> faults;
  fit::inspectPopup(w, menu, "View ▸ Soft Proof ▸ Profile", faults);
  EXPECT_TRUE(faults.empty()) << fit::joined(faults);
  auto* list = menu->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(list, nullptr);
  EXPECT_LE(menu->property("height").toReal(), w->height());
  EXPECT_GT(list->property("contentHeight").toReal(), list->height()) << "the list is longer than the menu";
  EXPECT_TRUE(list->property("interactive").toBool()) << "and scrolls";
  QMetaObject::invokeMethod(menu, "close");
}

// The colour `role` of `item`'s palette in `group` ("active", "disabled").
QColor colourOf(QObject* item, const char* group, const char* role) {
  return QQmlExpression(qmlContext(item), item, QString("palette.%1.%2").arg(group, role)).evaluate().value<QColor>();
}

// Inside the viewer and the editor, which are dark whatever the appearance,
// a disabled item or control keeps the dark look's dimmer text; the rule
// editor's "+" menu wears the sheet's colours, not the default light ones.
TEST(MenuWalk, MenusAndControlsKeepTheColoursOfWhereTheyOpen) {
  Program p;
  enter(p, Stage::editing);
  QQuickItem* area = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (area = testing_support::findItem(p.library->contentItem(), "photoArea")) != nullptr; }));
  for (const char* role : {"windowText", "text", "buttonText"}) {
    EXPECT_NE(colourOf(area, "disabled", role), colourOf(area, "active", role))
        << role << ": disabled items in the viewer look enabled";
  }
  enter(p, Stage::nothing);
  p.app->sidebar().beginAdd("smartRules");
  QObject* sheet = nullptr;
  QQuickItem* plus = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QObject* o : fit::popupsOf(p.library)) {
      if (o->objectName() == "smartRulesEditor") sheet = o;
    }
    if (sheet) plus = testing_support::findItem(sheet->property("contentItem").value<QQuickItem*>(), "groupAddButton");
    return plus && plus->isVisible() && plus->width() > 0;
  }));
  QMetaObject::invokeMethod(plus, "clicked");
  QObject* menu = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QObject* o : fit::popupsOf(sheet)) {
      if (o->inherits("QQuickMenu") && o->property("opened").toBool()) menu = o;
    }
    return menu != nullptr;
  }));
  for (const char* role : {"base", "windowText"}) {
    EXPECT_EQ(colourOf(menu, "active", role), colourOf(sheet, "active", role)) << role << " of the + menu";
  }
}

// What a command may change, to see that one that may not run changed nothing.
std::string snapshot(Program& p) {
  LibraryModel& l = p.model();
  std::ostringstream s;
  s << static_cast<int>(l.mode()) << l.isEditing() << l.selection().size() << l.showImporter() << l.showInfo()
    << l.exportRequested() << l.showShortcuts() << p.app->developPanel().showCopySheet()
    << p.app->merger().isPresented() << (p.app->develop().recipe() == EditRecipe::defaultRecipe());
  return s.str();
}

TEST(MenuWalk, ThePaletteRunsACommandOnlyWhereItsMenuItemWould) {
  Program p;
  CommandPaletteModel& palette = p.app->palette();
  ShellCommands& commands = p.commands();
  for (Stage stage : {Stage::onePhoto, Stage::editing}) {
    SCOPED_TRACE(nameOf(stage));
    enter(p, stage);
    p.model().setShowPalette(true);
    ASSERT_GT(palette.count(), 40);
    for (int i = 0; i < palette.count(); ++i) {
      const QModelIndex row = palette.index(i);
      const QString id = palette.data(row, CommandPaletteModel::idRole).toString();
      const bool runnable = palette.data(row, CommandPaletteModel::enabledRole).toBool();
      EXPECT_EQ(runnable, commands.isEnabled(id)) << id.toStdString();
      if (auto* item = p.library->findChild<QQuickItem*>("menu." + id)) {
        EXPECT_EQ(runnable, item->isEnabled()) << id.toStdString() << ": the palette and the menu item disagree";
      }
      if (runnable) continue;
      const std::string before = snapshot(p);
      palette.run(i);
      EXPECT_TRUE(p.model().showPalette()) << id.toStdString() << ": the palette closed for a command that may not run";
      settle(20);
      EXPECT_EQ(snapshot(p), before) << id.toStdString() << " ran where its menu item is disabled";
    }
    p.model().setShowPalette(false);
  }

  // Copy Develop Settings… does nothing in the library and opens the sheet in the editor.
  const auto runTitled = [&](const char* title) {
    p.model().setShowPalette(true);
    palette.setQuery(title);
    EXPECT_EQ(palette.count(), 1) << title;
    palette.run(0);
  };
  enter(p, Stage::onePhoto);
  runTitled("Copy Develop Settings");
  EXPECT_FALSE(p.app->developPanel().showCopySheet());
  EXPECT_TRUE(p.model().showPalette()) << "nothing ran";
  p.model().setShowPalette(false);
  enter(p, Stage::editing);
  runTitled("Copy Develop Settings");
  EXPECT_TRUE(p.app->developPanel().showCopySheet());
  p.app->developPanel().setShowCopySheet(false);
  // "Edit Photo" enters the editor and never leaves it; the menu's item does.
  runTitled("Edit Photo");
  settle(50);
  EXPECT_TRUE(p.model().isEditing()) << "Edit Photo left the editor";
  EXPECT_TRUE(commands.trigger("develop"));
  EXPECT_FALSE(p.model().isEditing()) << "Photo ▸ Done Editing leaves it";
}

}  // namespace
}  // namespace zelto
