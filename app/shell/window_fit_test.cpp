// Every window, sheet, dialog, popup and menu of the program fits: each is
// found in the QML the program loads (the library window and every single
// window of the scene list, and each QML file of the resources that declares
// a popup, instantiated with the program's own context objects when the
// windows do not hold it yet), opened at its window's default size and at the
// smallest size the window allows, in the dark and the light appearance. A
// visible control that lies partly outside its window or popup (or outside a
// pane that clips it), two controls that overlap, a button's or menu item's
// text cut short, and a symbol that renders blank or is taken from the
// desktop's icon theme are each a fault, named with the file that declares it.
#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QTest>
#include <QSet>
#include <functional>
#include <vector>
#include <iostream>
#include <map>
#include <set>

#include "app/controls/testing/accessibility_check.h"
#include "app/controls/testing/fit_check.h"
#include "app/develop/develop_model.h"
#include "app/library/library_model_test_support.h"
#include "app/library/window_probe.h"
#include "app/shell/appearance.h"
#include "app/shell/scene_list.h"
#include "app/shell/zelto_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace fit {
namespace {

using testing_support::settle;
using testing_support::waitUntil;

// Runs the event loop until nothing in `w` moves, resizes or fades between
// two looks 50 ms apart (what slides in at the window's edge, such as a
// notice, has come to rest), for three seconds at the most: a busy machine
// draws an animation's frames late, so no fixed wait is long enough.
void untilAtRest(QQuickWindow* w) {
  const auto look = [w] {
    std::vector<qreal> seen;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (!i->isVisible()) return;
      const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
      seen.insert(seen.end(), {r.x(), r.y(), r.width(), r.height(), i->opacity()});
      for (QQuickItem* child : i->childItems()) walk(child);
    };
    walk(w->contentItem());
    return seen;
  };
  auto last = look();
  waitUntil(
      [&] {
        settle(50);
        auto now = look();
        const bool still = now == last;
        last = std::move(now);
        return still;
      },
      3000);
}

// The program with its library window and every single window open.
struct Program {
  Program() {
    std::filesystem::create_directories(card);
    std::filesystem::copy_file(ZELTO_CR2_SAMPLE, card / "IMG_5952.CR2");
    ZeltoApp::Options o;
    o.environment = LibraryEnvironment::standard();
    o.environment.smoke = true;
    o.arguments = {"zelto", QString::fromStdString(card.string())};
    o.features = builtFeatures() | Feature::develop;
    defaults = o.environment.defaults;
    defaults->set("onboarding.completed.v1", true);
    app = std::make_unique<ZeltoApp>(std::move(o));
    library = app->showLibraryWindow(engine);
    EXPECT_TRUE(waitUntil([&] { return app->hasStartedUp() && app->library().ids().size() == 1; }));
    for (const Scene& s : scenes()) {
      if (!s.id.empty() && app->openWindow(QString::fromUtf8(s.id.data(), s.id.size()))) {
        ids.push_back(QString::fromUtf8(s.id.data(), s.id.size()));
      }
    }
  }
  ~Program() { app.reset(); }

  // The dark look, or the light one as a desktop that prefers light asks for it.
  void look(const char* name) {
    const bool dark = std::string(name) == "dark";
    defaults->set("appearance", std::string(dark ? "dark" : "system"));
    if (!dark) {
      QMetaObject::invokeMethod(&app->appearance(), "portalSettingChanged", Q_ARG(QString, "org.freedesktop.appearance"),
                                Q_ARG(QString, "color-scheme"), Q_ARG(QDBusVariant, QDBusVariant(QVariant(2u))));
    }
    app->appearance().apply();
    EXPECT_EQ(app->appearance().dark(), dark);
  }

  std::vector<QQuickWindow*> windows() {
    std::vector<QQuickWindow*> out{library};
    for (const QString& id : ids) {
      if (QQuickWindow* w = app->window(id)) out.push_back(w);
    }
    return out;
  }

  TempHome home;
  std::filesystem::path card = home.path() / "card";
  QQmlApplicationEngine engine;
  std::shared_ptr<UserDefaults> defaults;
  std::unique_ptr<ZeltoApp> app;
  QQuickWindow* library = nullptr;
  std::vector<QString> ids;
};

// The resource QML files that declare a popup, a dialog, a menu or a window,
// as their root or inside, directly or through a type of their own (a file
// whose root is one of these is such a type).
std::vector<QString> popupFiles() {
  std::map<QString, QString> text, rootOf;
  const QRegularExpression rootType(R"(^([A-Z][A-Za-z0-9_.]*)\s*\{)", QRegularExpression::MultilineOption);
  for (QDirIterator it(":/zelto", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    text[path] = QString::fromUtf8(f.readAll());
    const auto m = rootType.match(text[path]);
    if (m.hasMatch()) rootOf[path] = m.captured(1);
  }
  QSet<QString> family{"Popup", "Dialog", "Menu", "Drawer", "Window", "ApplicationWindow"};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [path, root] : rootOf) {
      const QString type = QFileInfo(path).baseName();
      if (family.contains(root) && !family.contains(type)) grew = (family.insert(type), true);
    }
  }
  std::vector<QString> out;
  for (const auto& [path, body] : text) {
    for (const QString& type : family) {
      if (body.contains(QRegularExpression("(^|\\s)" + QRegularExpression::escape(type) + "\\s*\\{"))) {
        out.push_back("qrc" + path);
        break;
      }
    }
  }
  return out;
}

// The tab bars of the window itself (not of its popups).
std::vector<QQuickItem*> tabBarsOf(QQuickWindow* window) {
  std::vector<QQuickItem*> out;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
    if (i->inherits("QQuickTabBar") && i->isVisible()) out.push_back(i);
    for (QQuickItem* c : i->childItems()) walk(c);
  };
  walk(window->contentItem());
  return out;
}

// Opens `popup` in `window` without its transitions and waits until it has
// opened. A submenu, whose parent is given when its menu opens it, opens on
// its own in the window.
bool openShown(QQuickWindow* window, QObject* popup) {
  auto* parent = popup->property("parent").value<QQuickItem*>();
  if (!parent || !parent->window()) popup->setProperty("parent", QVariant::fromValue(window->contentItem()));
  QQmlProperty::write(popup, "enter", QVariant::fromValue<QObject*>(nullptr));
  QQmlProperty::write(popup, "exit", QVariant::fromValue<QObject*>(nullptr));
  QMetaObject::invokeMethod(popup, "open");
  return waitUntil([&] { return popup->property("opened").toBool(); }, 1500);
}

void closeShown(QObject* popup) {
  QMetaObject::invokeMethod(popup, "close");
  waitUntil([&] { return !popup->property("visible").toBool(); }, 3000);
}

// With ZELTO_FIT_SHOTS set, each popup is also saved to the artefacts as
// fit-<where>-<file>.png, to look at.
void inspectShown(QQuickWindow* window, QObject* popup, const QString& where, std::set<QString>& faults) {
  settle(20);
  inspectPopup(window, popup, where, faults);
  if (qEnvironmentVariableIsSet("ZELTO_FIT_SHOTS")) {
    QString name = "fit-" + where + "-" + declaredAt(popup).section('/', -1).section('.', 0, 0) + ".png";
    name.replace(QRegularExpression("[^A-Za-z0-9.-]+"), "-");
    window->grabWindow().save(QString(ZELTO_ARTEFACTS_DIR) + "/" + name);
  }
}

void inspectWindow(QQuickWindow* window, const QString& where, std::set<QString>& faults) {
  settle(20);
  Inspection(where, faults).run(window->contentItem(), QRectF(0, 0, window->width(), window->height()));
}

// The popups that the resource files declare and the windows do not hold,
// made with the program's context objects in a host item of `window`. A
// file that cannot be made alone (it needs what its user hands it) is left
// out and named in `unmade`.
std::vector<QObject*> madePopups(QQmlEngine& engine, QQuickWindow* window, const std::set<QString>& heldFiles,
                                 QQuickItem* host, std::vector<QString>& unmade) {
  std::vector<QObject*> out;
  for (const QString& url : popupFiles()) {
    if (heldFiles.count(url.section('/', -3))) continue;
    QQmlComponent component(&engine, QUrl(url));
    QObject* made = component.isReady() ? component.beginCreate(engine.rootContext()) : nullptr;
    if (!made) {
      unmade.push_back(url.section('/', -3));
      continue;
    }
    made->setParent(host);
    if (auto* item = qobject_cast<QQuickItem*>(made)) {
      item->setParentItem(host);
    } else if (made->inherits("QQuickPopup")) {
      made->setProperty("parent", QVariant::fromValue(window->contentItem()));
    }
    component.completeCreate();
    if (qobject_cast<QQuickWindow*>(made)) continue;  // a window: opened as a scene
    for (QObject* p : popupsOf(made)) out.push_back(p);
  }
  return out;
}

// No control of the resources' QML takes its symbol from the desktop's icon
// theme, and every symbol named in a literal is one of the program's icons.
TEST(WindowFit, EverySymbolIsOneOfTheProgramsOwnIcons) {
  const QRegularExpression themed(R"(icon\.name\s*:)");
  const QRegularExpression named(R"re(qrc:/zelto/controls/qml/icons/([A-Za-z0-9.]+)\.svg|Symbol\s*\{[^}]*name:\s*"([A-Za-z0-9.]+)")re");
  int files = 0, symbols = 0;
  for (QDirIterator it(":/zelto", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString body = QString::fromUtf8(f.readAll());
    ++files;
    EXPECT_FALSE(body.contains(themed)) << path.toStdString() << " takes a symbol from the desktop's icon theme";
    for (auto m = named.globalMatch(body); m.hasNext();) {
      const auto match = m.next();
      const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
      ++symbols;
      EXPECT_TRUE(QFile::exists(":/zelto/controls/qml/icons/" + name + ".svg"))
          << path.toStdString() << " names the symbol " << name.toStdString() << ", which the program does not have";
    }
  }
  EXPECT_GT(files, 100);
  EXPECT_GT(symbols, 30);
}

// A toolbar button's tip shows while the pointer rests on it, and goes when
// the button opens its menu (it would cover the menu's first item).
TEST(WindowFit, AToolbarTipGivesWayToTheMenuItsButtonOpens) {
  ScopedEnv hover("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");  // as on a desktop with a mouse
  Program program;
  QQuickWindow* w = program.library;
  QQuickItem* filter = w->findChild<QQuickItem*>("filterButton");
  ASSERT_NE(filter, nullptr);
  ASSERT_TRUE(waitUntil([&] { return filter->isVisible() && filter->width() > 0; }));
  const auto tipShown = [&] { return QQmlExpression(qmlContext(filter), filter, "ToolTip.visible").evaluate().toBool(); };
  // The pointer moved onto the button until it takes the hover (the
  // toolbar may still be laying itself out).
  QPoint middle;
  int nudge = 0;
  ASSERT_TRUE(waitUntil([&] {
    middle = filter->mapToScene(QPointF(filter->width() / 2, filter->height() / 2)).toPoint();
    QTest::mouseMove(w, middle + QPoint(++nudge % 2, 0));
    settle(20);
    return filter->property("hovered").toBool();
  }, 10000)) << "the pointer rests on the button";
  ASSERT_TRUE(waitUntil(tipShown, 5000)) << "the tip shows while the pointer rests on the button";
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, middle);
  QObject* menu = w->findChild<QObject*>("filterMenu");
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(waitUntil([&] { return menu->property("visible").toBool(); }));
  settle(100);
  EXPECT_FALSE(tipShown()) << "the tip covers the menu";
  QMetaObject::invokeMethod(menu, "close");
}

QString titleOf(QQuickWindow* w) { return w->title().isEmpty() ? QString("window") : w->title(); }

// In the editor, the hint of every picker on the photo (white balance, skin
// tone, and the colour and tone of a range layer) lies clear of the banner
// that names the tool, at the window's default and smallest size, in both
// appearances.
TEST(WindowFit, APickersHintStaysClearOfTheToolBanner) {
  Program program;
  LibraryModel& library = program.app->library();
  DevelopModel& develop = program.app->develop();
  library.select(library.ids().front(), false, false);
  library.enterEdit(std::nullopt, true);
  ASSERT_TRUE(waitUntil([&] { return library.isEditing(); }));
  develop.addRangeMask(MaskKind::colorRange);  // a colour-range layer starts its colour pick
  ASSERT_TRUE(develop.pickingRange());
  develop.setPickingRange(std::nullopt);
  const std::vector<std::pair<const char*, std::function<void(bool)>>> pickers{
      {"white balance", [&](bool on) { develop.setPickingWB(on); }},
      {"skin tone", [&](bool on) { develop.setPickingSkin(on); }},
      {"colour range", [&](bool on) { develop.setPickingRange(on ? std::optional(RangePick::color) : std::nullopt); }},
      {"tone range",
       [&](bool on) { develop.setPickingRange(on ? std::optional(RangePick::luminance) : std::nullopt); }}};
  QQuickWindow* w = program.library;
  const QSize normal = w->size(), least = w->minimumSize();
  int checked = 0;
  for (const char* look : {"dark", "light"}) {
    program.look(look);
    for (const QSize size : {normal, least}) {
      w->resize(size);
      waitUntil([&] { return w->size() == size; }, 2000);
      for (const auto& [name, pick] : pickers) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(size.width()) + "×" +
                     std::to_string(size.height()) + ", " + look);
        pick(true);
        QQuickItem *banner = nullptr, *hint = nullptr;
        ASSERT_TRUE(waitUntil([&] {
          banner = testing_support::findItem(w->contentItem(), "toolBanner");
          hint = testing_support::findItem(w->contentItem(), "pickHint");
          return banner && hint && banner->isVisible() && hint->isVisible() && banner->height() > 0 &&
                 hint->height() > 0;
        }));
        settle(50);  // laid out at the new size
        const QRectF b = sceneRect(banner), h = sceneRect(hint);
        EXPECT_FALSE(b.intersects(h)) << "the banner ends at " << b.bottom() << ", the hint starts at " << h.top();
        EXPECT_GE(h.top(), b.bottom()) << "the hint is under the banner";
        pick(false);
        ++checked;
      }
    }
  }
  w->resize(normal);
  EXPECT_EQ(checked, 16);
}

// The notice that archived photos are offline stays clear of the grid's
// column control, in a narrow window and a wide one.
TEST(WindowFit, TheOfflineNoticeStaysClearOfTheColumnControl) {
  Program program;
  LibraryModel& library = program.app->library();
  ArchiveLocation l;
  l.volumeRoot = (program.home.path() / "nas").string();  // not connected
  l.fileCount = 1;
  library.store()->moveFolderToArchive(program.card.string(), (program.home.path() / "nas" / "card").string(), l);
  bool verified = false;
  library.verifyFiles([&] { verified = true; });
  ASSERT_TRUE(waitUntil([&] { return verified && library.offlineCount() == 1; }));
  QQuickWindow* w = program.library;
  const QSize normal = w->size();
  for (const int width : {w->minimumWidth(), 1600}) {
    SCOPED_TRACE("at " + std::to_string(width) + " wide");
    w->resize(width, normal.height());
    QQuickItem *notice = nullptr, *control = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      QQuickItem* toasts = testing_support::findItem(w->contentItem(), "archiveToasts");
      notice = toasts ? testing_support::findItem(toasts, "toastText") : nullptr;
      control = testing_support::findItem(w->contentItem(), "columnControl");
      return w->width() == width && notice && control && notice->isVisible() && control->isVisible();
    })) << "notice " << (notice ? notice->isVisible() : -1) << ", control " << (control ? control->isVisible() : -1)
        << ", mode " << library.modeValue();
    settle(50);  // laid out at the new size
    const QRectF bubble = sceneRect(notice->parentItem()->parentItem()), c = sceneRect(control);
    EXPECT_FALSE(bubble.intersects(c)) << "the notice ends at " << bubble.right() << ", the control starts at " << c.left();
    EXPECT_GE(bubble.left(), 0);
    EXPECT_FALSE(notice->property("truncated").toBool()) << "the notice wraps within its slot";
  }
  w->resize(normal);
}

// Entering the loupe and going back to the grid moves the views with the
// viewer's spring, passing through the values between; where the desktop
// asks for less motion each view is in place at once.
TEST(ViewerMotion, TheGridAndLoupeSpringUnlessTheDesktopAsksForLessMotion) {
  Program program;
  LibraryModel& library = program.app->library();
  library.select(library.ids().front(), false, false);
  QQuickWindow* w = program.library;
  QQuickItem* grid = testing_support::findItem(w->contentItem(), "modeContent");
  QQuickItem* loupe = testing_support::findItem(w->contentItem(), "loupeSlot");
  ASSERT_TRUE(grid && loupe);
  std::vector<double> between;  // opacities seen strictly between hidden and shown
  for (QQuickItem* view : {grid, loupe}) {
    QObject::connect(view, &QQuickItem::opacityChanged, view, [&between, view] {
      if (view->opacity() > 0.001 && view->opacity() < 0.999) between.push_back(view->opacity());
    });
  }
  for (const bool less : {true, false}) {
    SCOPED_TRACE(less ? "less motion" : "motion");
    QMetaObject::invokeMethod(&program.app->appearance(), "portalSettingChanged",
                              Q_ARG(QString, "org.freedesktop.appearance"), Q_ARG(QString, "reduced-motion"),
                              Q_ARG(QDBusVariant, QDBusVariant(QVariant(less ? 1u : 0u))));
    ASSERT_EQ(program.app->appearance().reduceMotion(), less);
    between.clear();
    for (const LibraryMode mode : {LibraryMode::loupe, LibraryMode::grid}) {
      library.setMode(mode);
      QQuickItem* shown = mode == LibraryMode::loupe ? loupe : grid;
      ASSERT_TRUE(waitUntil([&] { return shown->opacity() == 1.0 && shown->scale() == 1.0; }));
    }
    if (less) {
      EXPECT_TRUE(between.empty()) << "first value between: " << between.front();
    } else {
      EXPECT_FALSE(between.empty()) << "the views fade in with the spring";
    }
  }
}

// A screen reader hears every button of every window, tab and popup by a
// name, each greyed control as greyed and every usable one as usable, and
// no label's markup.
TEST(WindowFit, ScreenReadersHearEveryControlByNameGreyedOnesAsGreyedAndNoMarkup) {
  Program program;
  std::set<QString> faults;
  int buttons = 0, greyed = 0;
  const auto inspect = [&](QQuickItem* root, const QString& where) {
    AccessibilityInspection seen(where, faults);
    seen.run(root);
    buttons += seen.buttonsSeen;
    greyed += seen.disabledSeen;
  };
  for (QQuickWindow* w : program.windows()) {
    untilAtRest(w);
    const QString where = titleOf(w);
    inspect(w->contentItem(), where);
    for (QQuickItem* bar : tabBarsOf(w)) {
      for (int i = bar->property("count").toInt() - 1; i >= 0; --i) {
        QQuickItem* tab = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, tab), Q_ARG(int, i));
        if (!tab || !tab->isVisible()) continue;
        QMetaObject::invokeMethod(tab, "clicked");
        bar->setProperty("currentIndex", i);
        untilAtRest(w);
        inspect(w->contentItem(), where + " ▸ " + tab->property("text").toString());
      }
    }
    for (QObject* popup : popupsOf(w)) {
      if (!openShown(w, popup)) continue;  // the fit test names a popup that never opens
      if (auto* content = popup->property("contentItem").value<QQuickItem*>(); content && content->parentItem()) {
        inspect(content->parentItem(), where + " ▸ " + declaredAt(popup));
      }
      closeShown(popup);
    }
  }
  EXPECT_GE(buttons, 200);
  EXPECT_GE(greyed, 5) << "greyed controls are among those heard";
  for (const QString& f : faults) ADD_FAILURE() << f.toStdString();
}

TEST(WindowFit, EveryWindowSheetDialogPopupAndMenuFitsInBothAppearances) {
  Program program;
  std::set<QString> faults, heldFiles;
  int windowsSeen = 0, popupsSeen = 0;
  std::vector<QString> unmade;
  // Opens `popup` of `w`, looks at it as `shown` and closes it.
  const auto inspectPopup = [&](QQuickWindow* w, QObject* popup, const QString& shown) {
    if (!openShown(w, popup)) {
      faults.insert(shown + ": " + describe(popup) + " never opened");
      return;
    }
    inspectShown(w, popup, shown, faults);
    closeShown(popup);
    ++popupsSeen;
  };
  for (const char* look : {"dark", "light"}) {
    program.look(look);
    for (QQuickWindow* w : program.windows()) {
      const QSize normal = w->size();
      std::vector<QSize> sizes{normal};
      const QSize least = w->minimumSize().expandedTo(QSize(1, 1));
      if (w->minimumWidth() > 0 && w->minimumHeight() > 0 && least != normal) sizes.push_back(least);
      for (const QSize size : sizes) {
        w->resize(size);
        waitUntil([&] { return w->size() == size; }, 2000);
        untilAtRest(w);
        const QString where = QString("%1 at %2×%3, %4").arg(titleOf(w)).arg(size.width()).arg(size.height()).arg(look);
        const auto inspectAll = [&](const QString& shown) {
          inspectWindow(w, shown, faults);
          ++windowsSeen;
          for (QObject* popup : popupsOf(w)) {
            heldFiles.insert(declaredAt(popup));
            inspectPopup(w, popup, shown);
          }
        };
        inspectAll(where);
        // Each tab of the window's tab bars, and what it holds.
        for (QQuickItem* bar : tabBarsOf(w)) {
          const int count = bar->property("count").toInt();
          for (int i = count - 1; i >= 0; --i) {
            QQuickItem* tab = nullptr;
            QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, tab), Q_ARG(int, i));
            if (!tab || !tab->isVisible()) continue;
            QMetaObject::invokeMethod(tab, "clicked");
            bar->setProperty("currentIndex", i);
            untilAtRest(w);
            inspectAll(where + " ▸ " + tab->property("text").toString());
          }
        }
      }
      w->resize(normal);
    }
  }
  // The popups no window holds until it is asked, in the library window.
  QQuickWindow* library = program.library;
  auto* host = new QQuickItem(library->contentItem());
  host->setSize(library->contentItem()->size());
  for (const char* look : {"dark", "light"}) {
    program.look(look);
    const QString where = QString("%1, %2").arg(titleOf(library)).arg(look);
    unmade.clear();
    for (QObject* popup : madePopups(program.engine, library, heldFiles, host, unmade)) {
      inspectPopup(library, popup, where);
    }
    for (QObject* o : host->children()) o->deleteLater();
    settle(20);
  }
  delete host;
  EXPECT_GE(windowsSeen, 8);
  EXPECT_GE(popupsSeen, 40);
  for (const QString& f : faults) ADD_FAILURE() << f.toStdString();
  std::cout << windowsSeen << " windows and " << popupsSeen << " popups seen";
  if (!unmade.empty()) std::cout << "; not made alone: " << QStringList(unmade.begin(), unmade.end()).join(", ").toStdString();
  std::cout << "\n";
}

}  // namespace
}  // namespace fit
}  // namespace zelto
