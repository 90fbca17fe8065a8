// Every menu, submenu and context menu of every window, walked as the user
// meets them: the menu bar (the menu table and the QML it builds), the
// menus the windows' views declare, and the photo's context menu in the
// grid and in the editor's filmstrip; with nothing chosen, one photo, two
// selected, in the editor's every workspace with its groups open (Masks
// with a layer chosen) and with a card's events in the import window. An
// item without a title, an item enabled otherwise than its command may
// run, an item or command that nothing carries out, and a QML file whose
// menus the walk never met are each a fault. The command palette keeps
// the same conditions: a command its menu item would not run does nothing
// there.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QQmlExpression>
#include <QQmlProperty>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QQuickWindow>
#include <functional>
#include <set>
#include <sstream>

#include "app/controls/testing/fit_check.h"
#include "app/develop/develop_model.h"
#include "app/develop/panels/adjustment_panel_model.h"
#include "app/develop/panels/tool_group.h"
#include "app/ingest/card_import_model.h"
#include "app/ingest/ingest_model.h"
#include "app/ingest/testing/card_fixture.h"
#include "app/library/grid/photo_menu_model.h"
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

// The program over three small photos (with `placed`, the first holds its
// position), its library window and every single window open.
struct Program {
  explicit Program(bool placed = false) {
    for (int i = 0; i < 3; ++i) {
      DngOptions d;
      d.pixels.assign(32 * 32, static_cast<std::uint16_t>(200 + 40 * i));
      writeTestFile(home.path() / "photos" / ("p" + std::to_string(i) + ".dng"), makeDng(d));
    }
    if (placed) {  // the first photo, in Lisbon
      const std::string photo = (home.path() / "photos" / "p0.dng").string();
      const std::string command = "exiftool -q -overwrite_original -GPSLatitude=38.7139 -GPSLatitudeRef=N "
                                  "-GPSLongitude=9.1394 -GPSLongitudeRef=W '" + photo + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    const std::size_t count = 3;
    ZeltoApp::Options o;
    o.environment = LibraryEnvironment::standard();
    o.environment.smoke = true;
    o.arguments = {"zelto", QString::fromStdString((home.path() / "photos").string())};
    o.features = builtFeatures() | Feature::develop;
    o.environment.defaults->set("onboarding.completed.v1", true);
    app = std::make_unique<ZeltoApp>(std::move(o));
    library = app->showLibraryWindow(engine);
    EXPECT_TRUE(waitUntil([&] { return app->hasStartedUp() && app->library().ids().size() == count; }))
        << app->library().ids().size() << " photos";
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
enum class Stage { nothing, onePhoto, twoSelected, loupe, editing };
const char* nameOf(Stage s) {
  switch (s) {
    case Stage::nothing: return "nothing chosen";
    case Stage::onePhoto: return "one photo";
    case Stage::twoSelected: return "two selected";
    case Stage::loupe: return "in the loupe with the info panel";
    case Stage::editing: return "in the editor";
  }
  return "";
}

void enter(Program& p, Stage stage) {
  LibraryModel& l = p.model();
  if (l.isEditing()) l.exitEdit();
  l.setMode(LibraryMode::grid);
  l.setShowInfo(false);
  l.setSelection({});
  l.setCursor(std::nullopt);
  if (stage == Stage::nothing) return;
  const std::vector<ImageID> ids = l.ids();
  l.select(ids[0], false, false);
  if (stage == Stage::twoSelected) l.select(ids[1], false, true);
  if (stage == Stage::loupe) {  // the photo with a position, when there is one
    const std::vector<ImageSummary> all = l.store()->summaries(ids);
    const auto placed = std::find_if(all.begin(), all.end(), [](const ImageSummary& s) {
      return s.absolutePath.ends_with("p0.dng");
    });
    l.openLoupe(placed != all.end() ? placed->id : ids[0]);
    l.setShowInfo(true);
  }
  if (stage != Stage::editing) return;
  l.enterEdit(std::nullopt, true);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing() && p.app->develop().hasPhoto(); }));
}

// The editor's workspace `index` with every group of it open, the photo
// with a virtual copy (whose row has a menu); in Masks, a radial layer with
// a second component is chosen, so that the layer's row and its
// components' menus are shown.
void enterWorkspace(Program& p, int index) {
  AdjustmentPanelModel& panel = p.app->developPanel();
  if (panel.versions().isEmpty()) panel.newVirtualCopy();
  ASSERT_TRUE(waitUntil([&] { return !panel.versions().isEmpty(); })) << "no virtual copy was made";
  panel.setWorkspace(index);
  for (const QString& group : panel.groupsOf(index)) panel.setCollapsed(group, false);
  if (std::string_view(workspaces()[index].raw) != "masks") return;
  QObject* masks = panel.masks();
  if (!masks->property("hasSelection").toBool()) {
    QMetaObject::invokeMethod(masks, "addLayer", Q_ARG(QString, "radial"));
    QMetaObject::invokeMethod(masks, "addComponent", Q_ARG(QString, "subtract"), Q_ARG(QString, "linear"));
  }
  ASSERT_TRUE(waitUntil([&] { return masks->property("hasSelection").toBool(); })) << "no mask layer is chosen";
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

// The photo context menu's model that carries out `item`'s entry, when the
// item is one of that menu's (in it or one of its submenus).
const PhotoMenuModel* photoMenusOf(const QObject* item) {
  if (item->metaObject()->indexOfProperty("command") < 0) return nullptr;
  for (const QObject* o = item->parent(); o; o = o->parent()) {
    if (auto* m = o->findChild<PhotoMenuModel*>(QString(), Qt::FindDirectChildrenOnly)) return m;
  }
  return nullptr;
}

// Counts the connections of an object's signal, QML handlers included
// (QObject keeps the count to itself and to its subclasses).
struct SignalPeek : QObject {
  static int receiversOf(const QObject* o, const char* signal) { return (o->*(&SignalPeek::receivers))(signal); }
};

// The connections every menu item of a menu has: those the menu itself
// makes to close on a choice and follow the pointer. An item with no more
// than these runs nothing.
struct Bare {
  std::map<std::string, int> receivers;
  static Bare measure(QQmlEngine& engine) {
    QQmlComponent c(&engine);
    c.setData("import QtQuick.Controls\nimport \"qrc:/zelto/controls/qml\"\n"
              "FittedMenu { MenuItem { text: \"bare\" } }",
              QUrl("qrc:/test/BareMenu.qml"));
    std::unique_ptr<QObject> menu(c.create());
    if (!menu) qFatal("%s", qPrintable(c.errorString()));
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu.get(), "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, 0));
    Bare b;
    for (const char* s : kSignals) b.receivers[s] = SignalPeek::receiversOf(item, s);
    return b;
  }
  // Whether choosing `item` does something beyond what a bare item does.
  bool runs(const QQuickItem* item) const {
    if (!item->property("action").isNull() && item->property("action").value<QObject*>()) return true;
    for (const char* s : kSignals) {
      if (SignalPeek::receiversOf(item, s) > receivers.at(s)) return true;
    }
    return false;
  }
  // Not constexpr: a debug build's SIGNAL() records where it was written.
  static inline const char* const kSignals[] = {SIGNAL(triggered()), SIGNAL(clicked()), SIGNAL(toggled())};
};

// True when `menu` is the program's fitted menu, as wide as its widest title
// and no taller than its window (a plain one cuts either short).
bool isFitted(const QObject* menu) {
  for (const QMetaObject* m = menu->metaObject(); m; m = m->superClass()) {
    if (QByteArray(m->className()).startsWith("FittedMenu")) return true;
  }
  return false;
}

// The file names of the program's QML files that declare a menu.
std::set<QString> filesDeclaringMenus() {
  static const QRegularExpression menu(R"(^\s*(component\s+\w+\s*:\s*)?(Menu|FittedMenu)\s*\{)",
                                       QRegularExpression::MultilineOption);
  std::set<QString> out;
  for (QDirIterator it(":/zelto", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    QFile f(it.next());
    if (f.fileName().endsWith("/FittedMenu.qml") || !f.open(QIODevice::ReadOnly)) continue;
    if (menu.match(QString::fromUtf8(f.readAll())).hasMatch()) out.insert(QFileInfo(f.fileName()).fileName());
  }
  return out;
}

// What one walk found: its faults, the items it checked and the QML files
// whose menus it met (the file that declares a menu, and the file of its
// type where that is one of the program's own).
struct Walk {
  ShellCommands& commands;
  Bare bare;
  std::set<std::string> faults;
  int items = 0;
  std::set<QString> filesMet;
  QQuickWindow* window = nullptr;  // the window walked

  void meet(const QObject* menu) {
    filesMet.insert(QUrl(fit::declaredAt(menu)).fileName());
    filesMet.insert(QString(menu->metaObject()->className()).section("_QML", 0, 0) + ".qml");
  }
  // Whether something carries out the leaf item `item`, which runs `command`.
  bool carriedOut(const QQuickItem* item, const QString& command) const {
    if (!command.isEmpty()) return commands.handles(command.toStdString());
    if (const PhotoMenuModel* m = photoMenusOf(item)) return m->handles(item->property("command").toString());
    return bare.runs(item);
  }
};

// `menu` opened as the user does, unless it is open, for as long as this
// lives: a submenu from the item that carries it, a menu of the menu bar
// (which has no place of its own until then) in `window`. (An item that
// hides itself while it has nothing to offer is measured only in an open
// menu.)
class OpenMenu {
 public:
  OpenMenu(QObject* menu, QQuickItem* carrier, QQuickWindow* window)
      : menu_(menu), parent_(menu->property("parent")), ours_(!menu->property("opened").toBool()) {
    if (!ours_) return;
    if (carrier) {
      QMetaObject::invokeMethod(carrier, "triggered");
    } else {
      if (!parent_.value<QQuickItem*>()) menu->setProperty("parent", QVariant::fromValue(window->contentItem()));
      QMetaObject::invokeMethod(menu, "open");
    }
    waitUntil([&] { return menu->property("opened").toBool(); });
  }
  ~OpenMenu() {
    if (!ours_) return;
    QMetaObject::invokeMethod(menu_, "close");
    waitUntil([&] { return !menu_->property("visible").toBool(); });
    if (menu_->property("parent") != parent_) menu_->setProperty("parent", parent_);
  }
  bool isOpen() const { return menu_->property("opened").toBool(); }

 private:
  QObject* menu_;
  QVariant parent_;
  bool ours_;
};

// The submenus the items of `menus` carry.
std::set<QObject*> submenusOf(const std::vector<QObject*>& menus) {
  std::set<QObject*> out;
  for (QObject* menu : menus) {
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      if (QObject* sub = item ? item->property("subMenu").value<QObject*>() : nullptr) out.insert(sub);
    }
  }
  return out;
}

// Checks `menu`, its items and its submenus as `where`, the menu open
// (`carrier`: the item that opens it from its parent menu).
void checkMenu(Walk& walk, QObject* menu, const QString& where, QQuickItem* carrier = nullptr) {
  walk.meet(menu);
  const OpenMenu open(menu, carrier, walk.window);
  if (!open.isOpen()) walk.faults.insert((where + " ▸ " + fit::describe(menu)).toStdString() + ": does not open");
  std::set<QString> unfit;  // and what it shows fits: no title cut short, inside its window
  QQuickTest::qWaitForPolish(walk.window);
  fit::inspectPopup(walk.window, menu, where, unfit);
  for (const QString& f : unfit) walk.faults.insert(f.toStdString());
  std::set<std::string>& faults = walk.faults;
  const QString title = menu->property("title").toString();
  if (!isFitted(menu)) {
    faults.insert((where + " ▸ " + (title.isEmpty() ? menu->objectName() : title)).toStdString() +
                  ": a plain menu, not one that fits its titles and its window");
  }
  const std::vector<QQuickItem*> items = itemsOf(menu);
  for (const QPointer<QQuickItem>& item : std::vector<QPointer<QQuickItem>>(items.begin(), items.end())) {
    if (!item) continue;
    ++walk.items;
    const QString text = item->property("text").toString();
    const QString command = commandOf(item);
    const std::string at = (where + " ▸ " + (title.isEmpty() ? QString("menu") : title) + " ▸ «" + text + "»" +
                            (command.isEmpty() ? QString() : " (" + command + ")")).toStdString();
    if (text.trimmed().isEmpty()) faults.insert(at + ": no title");
    if (auto* sub = item->property("subMenu").value<QObject*>()) {
      checkMenu(walk, sub, where, item);
      continue;
    }
    if (item->isEnabled() && !walk.carriedOut(item, command)) faults.insert(at + ": nothing carries it out");
    if (command.isEmpty()) continue;
    if (item->isEnabled() != walk.commands.isEnabled(command)) {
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
void checkContextMenu(Program& p, Walk& walk, QQuickWindow* window, const QString& where) {
  const std::optional<ImageID> cursor = p.model().cursor();
  if (!cursor) return;
  QObject* menu = openContextMenu(window, *cursor);
  if (!menu) return;
  checkMenu(walk, menu, where + " ▸ photo");
  QMetaObject::invokeMethod(menu, "close");
  waitUntil([&] { return !menu->property("visible").toBool(); }, 3000);
}

// Checks every menu of every window of the program as it stands, as `state`.
void checkWindows(Program& p, Walk& walk, const QString& state) {
  settle(50);
  for (QQuickWindow* w : p.windows) {
    const QString where = (w->title().isEmpty() ? QString("window") : w->title()) + ", " + state;
    walk.window = w;
    const std::vector<QObject*> menus = menusOf(w);
    const std::set<QObject*> submenus = submenusOf(menus);  // walked from their menus
    for (const QPointer<QObject>& menu : std::vector<QPointer<QObject>>(menus.begin(), menus.end())) {
      if (!menu) continue;  // gone while another was walked (a menu rebuilt as it opened)
      // A menu of a view that is not shown (a closed sheet, the editor's
      // panel under the grid) is walked where it is.
      const auto* view = menu->property("parent").value<QQuickItem*>();
      if (view && !view->isVisible()) continue;
      if (menu->objectName() != "photoContextMenu" && !submenus.contains(menu)) checkMenu(walk, menu, where);
    }
    checkContextMenu(p, walk, w, where);
  }
}

TEST(MenuWalk, EveryItemIsTitledEnabledAsItsCommandAndCarriedOut) {
  Program p(/*placed=*/true);
  ShellCommands& commands = p.commands();
  Walk walk{commands, Bare::measure(p.engine), {}, 0, {}, nullptr};
  std::set<std::string>& faults = walk.faults;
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
  // The QML menus of every window and the photo's context menus, in each
  // stage; in the editor, in each workspace.
  for (Stage stage : {Stage::nothing, Stage::onePhoto, Stage::twoSelected, Stage::loupe, Stage::editing}) {
    enter(p, stage);
    ASSERT_TRUE(waitUntil([&] { return p.library->findChild<QObject*>("photoContextMenu") != nullptr; }));
    checkWindows(p, walk, nameOf(stage));
  }
  for (int w = 0; w < static_cast<int>(workspaces().size()); ++w) {
    enterWorkspace(p, w);
    checkWindows(p, walk, QString("in the editor's ") + workspaces()[w].title + " workspace");
  }
  // The sheets: the smart rule editor and the advanced import, with a card to offer.
  enter(p, Stage::onePhoto);
  VolumeInfo card{.url = p.home.path() / "CARD", .name = "CARD", .isRemovable = true, .isInternal = false};
  p.app->sidebar().beginAdd("smartRules");
  p.app->ingest().setIsPresented(true);
  ASSERT_TRUE(waitUntil([&] {
    int open = 0;
    for (QObject* o : fit::popupsOf(p.library)) {
      if (o->objectName() == "smartRulesEditor" || o->objectName() == "ingestSheet") open += o->property("opened").toBool();
    }
    return open == 2;
  })) << "the sheets did not open";
  p.app->ingest().setCards({card});
  checkWindows(p, walk, "the sheets open");
  p.app->ingest().setIsPresented(false);
  p.app->sidebar().cancelSheet();

  // A card's events in the import window: each event's menus.
  enter(p, Stage::nothing);
  testing::CardFixture folder(p.home.path() / "EOS_DIGITAL");
  folder.addPhoto("2026:10:10 09:00:00");
  folder.addPhoto("2026:10:12 14:00:00");
  CardImportModel& cards = p.app->cardImport();
  cards.openFolder(QUrl::fromLocalFile(QString::fromStdString(folder.root().string())));
  ASSERT_TRUE(waitUntil([&] { return cards.phaseName() == "ready"; })) << cards.scanErrorText().toStdString();
  cards.setSplitIntoEvents(true);  // the events are listed as rows
  ASSERT_TRUE(waitUntil([&] {
    return std::any_of(p.windows.begin(), p.windows.end(), [](QQuickWindow* w) {
      return testing_support::findItem(w->contentItem(), "eventRow") != nullptr;
    });
  })) << "the import window shows no event";
  checkWindows(p, walk, "a card's events shown");

  for (const QString& file : filesDeclaringMenus()) {
    if (!walk.filesMet.contains(file)) faults.insert(file.toStdString() + ": its menus were never walked");
  }
  std::ostringstream all;
  for (const std::string& f : faults) all << "\n  " << f;
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << all.str();
  EXPECT_GT(walk.items, 400) << "every stage walks the menu bar, the views' menus and the context menu";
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
