// The application object with the real QML and the real library model over
// a temporary home: windows and sizes, menus, the palette, the settings
// window, keys, drops, the activity indicators and the launcher's signal,
// and the start-up work with a folder named on the command line.
#include <fstream>

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <xcb/xproto.h>

#include "app/archive/archive_model.h"
#include "app/cull/cull_model.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/telemetry_center.h"
#include "app/onboarding/update_model.h"
#include "app/develop/panels/adjustment_panel_model.h"
#include "app/presets/batch_edit_model.h"
#include "app/presets/rules_model.h"
#include "app/develop/develop_model.h"
#include "app/develop/viewport/develop_viewport.h"
#include "app/export/export_model.h"
#include "app/ingest/card_import_model.h"
#include "app/ingest/card_monitor.h"
#include "app/ingest/event_workflow.h"
#include "app/ingest/ingest_model.h"
#include "app/merge/merge_model.h"
#include "app/qt_text.h"
#include "app/scene_graph_atlas.h"
#include "app/sidebar/catalog_center.h"
#include "app/library/cell_state.h"
#include "app/library/library_model_test_support.h"
#include "app/library/logic/native_key_text.h"
#include "app/library/logic/viewer_logic.h"
#include "app/library/viewer/loupe_image.h"
#include "app/library/logic/shortcut_table.h"
#include "app/shell/commands/menu_table.h"
#include "profiles/testing/tiff_builder.h"
#include "app/shell/activity_model.h"
#include "app/shell/app_environment.h"
#include "app/shell/appearance.h"
#include "app/shell/catalog_lock.h"
#include "platform/core/process_facts.h"
#include "platform/fs/lock_file.h"
#include "app/shell/slow_start_window.h"
#include "app/shell/start_catalog.h"
#include "app/library/opened_catalog.h"
#include "catalog/catalog_test_support.h"
#include "app/shell/commands/command_palette_model.h"
#include "app/shell/launcher_progress.h"
#include "app/shell/library_window_model.h"
#include "app/shell/settings_model.h"
#include "app/shell/start_alert.h"
#include "app/shell/start_folders.h"
#include "app/shell/commands/shell_commands.h"
#include "app/shell/scene_list.h"
#include "app/shell/window_frames.h"
#include "app/shell/zelto_app.h"
#include "app/sidebar/sidebar_model.h"
#include "perf/perf_recorder.h"
#include "photo/catalog_locator.h"
#include "platform/dispatch/test_support/pool_hold.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/wait_limits.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelto {
namespace {

using testing_support::settle;
using testing_support::waitUntil;

std::int64_t metricCount(const char* name) {
  for (const MetricSummary& m : PerfRecorder::shared().snapshot(false).metrics) {
    if (m.name == name) return m.count;
  }
  return 0;
}

void typeText(QWindow* window, const char* text) {
  for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

/// The item `name` of the window: in its object tree, or in its visual tree
/// (an open menu's items, delegates).
QQuickItem* namedItem(QQuickWindow* window, const char* name) {
  if (auto* found = window->findChild<QQuickItem*>(name)) return found;
  std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* i) -> QQuickItem* {
    if (i->objectName() == QLatin1String(name)) return i;
    for (QQuickItem* c : i->childItems()) {
      if (QQuickItem* f = walk(c)) return f;
    }
    return nullptr;
  };
  QQuickItem* top = window->contentItem();
  while (top->parentItem()) top = top->parentItem();
  return walk(top);
}

/// Clicks the middle of `item` once it is shown (a menu's item after its opening transition).
void clickShown(QQuickWindow* window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(waitUntil([&] { return item->isVisible() && item->width() > 0 && item->opacity() == 1.0; }))
      << qPrintable(item->objectName());
  // A control that slides in (the editor's panel as the stage changes) is
  // clicked once it stands still.
  const auto centre = [&] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
  ASSERT_TRUE(waitUntil([&] {
    const QPointF before = centre();
    settle(50);
    return centre() == before;
  })) << qPrintable(item->objectName()) << " never stood still";
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre().toPoint());
  settle(30);
}

/// The names of the window's shown items among `names`, ordered by where they
/// stand from left to right.
std::vector<std::string> leftToRight(QQuickWindow* window, std::initializer_list<const char*> names) {
  std::vector<std::pair<qreal, std::string>> shown;
  for (const char* name : names) {
    QQuickItem* item = namedItem(window, name);
    if (item && item->isVisible() && item->width() > 0) shown.emplace_back(item->mapToScene(QPointF(0, 0)).x(), name);
  }
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> out;
  for (auto& [x, name] : shown) out.push_back(name);
  return out;
}

// A fresh home with a card folder holding the real CR2, and a ZeltoApp over
// it with its library window shown.
// With `dataOnShare`, the data folder (the catalog) is served by bindfs,
// whose server the test can stop (`share`, none where bindfs cannot run).
// With `settingsOnSlowShare`, the settings' folder is served from
// "config-real" by a share that answers each open late (`share` too).
struct Shell {
  explicit Shell(bool withCardArgument = false, Features features = builtFeatures(),
                 std::optional<QDBusConnection> bus = std::nullopt, std::function<void()> relauncher = {},
                 bool dataOnShare = false, bool settingsOnSlowShare = false) {
    std::filesystem::create_directories(card);
    if (dataOnShare) {
      const std::filesystem::path data = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
      std::filesystem::create_directories(home.path() / "data-real");
      share = FuseMount::bindfs(home.path() / "data-real", data, "entry_timeout=0,attr_timeout=0");
      if (!share) return;
    }
    if (settingsOnSlowShare) {
      const std::filesystem::path config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
      std::filesystem::create_directories(config);
      std::filesystem::create_directories(home.path() / "config-real");
      share = FuseMount::slow(home.path() / "config-real", config, std::chrono::milliseconds(100),
                              std::chrono::milliseconds(200));
      if (!share) return;
    }
    std::filesystem::copy_file(ZELTO_CR2_SAMPLE, card / "IMG_5952.CR2");
    start(withCardArgument, features, std::move(bus), std::move(relauncher));
  }
  /// Ends the program as Quit does and starts it again in the same home.
  void restart(Features features = builtFeatures()) {
    window = nullptr;
    app.reset();
    start(false, features, std::nullopt, {});
  }

  void start(bool withCardArgument, Features features, std::optional<QDBusConnection> bus,
             std::function<void()> relauncher) {
    ZeltoApp::Options o;
    o.environment = LibraryEnvironment::standard();
    o.environment.smoke = true;
    o.arguments = {"zelto", "--verbose"};
    if (withCardArgument) o.arguments << QString::fromStdString(card.string());
    o.features = features;
    o.bus = bus;
    o.relauncher = std::move(relauncher);
    // Launched now: its first frame is measured from here, however long the
    // test process has already run.
    o.secondsSinceLaunch = [made = std::chrono::steady_clock::now()] {
      return std::optional<double>(std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count());
    };
    defaults = o.environment.defaults;
    defaults->set("onboarding.completed.v1", true);  // no welcome window over these tests
    app = std::make_unique<ZeltoApp>(std::move(o));
    window = app->showLibraryWindow(engine);
    // The menus' items come after the first frame.
    EXPECT_TRUE(waitUntil([&] { return app->hasStartedUp(); }));
  }
  ~Shell() {
    if (share) share->continueServer();  // the catalog's writes held on it end
    app.reset();
  }

  LibraryModel& library() { return app->library(); }
  QObject* find(const char* name) { return window ? window->findChild<QObject*>(name) : nullptr; }
  bool visible(const char* name) {
    QObject* o = find(name);
    return o && o->property("visible").toBool();
  }
  /// Imports a folder of `n` small DNG files, long enough to be seen running.
  void importDngs(int n) {
    const auto folder = home.path() / "dngs";
    for (int i = 0; i < n; ++i) {
      DngOptions o;
      o.pixels.assign(32 * 32, static_cast<std::uint16_t>(10 + i));
      writeTestFile(folder / ("d" + std::to_string(i) + ".dng"), makeDng(o));
    }
    library().importFolder(folder);
  }
  /// Imports `n` DNGs and waits until the library holds them all; their ids.
  std::vector<ImageID> importedDngs(int n) {
    importDngs(n);
    EXPECT_TRUE(waitUntil([&] { return library().ids().size() == static_cast<std::size_t>(n); }))
        << library().ids().size() << " of " << n << " imported";
    return library().ids();
  }
  /// Opens photo `id` in the editor; true once it is loaded there.
  [[nodiscard]] bool editorLoaded(ImageID id) {
    DevelopModel& d = app->develop();
    library().select(id, false, false);
    library().enterEdit(std::nullopt, true);
    return waitUntil([&] { return d.hasPhoto() && d.currentID() == id && !d.isLoading(); });
  }
  /// Turns the archive on, to a NAS folder in the home; the archive model.
  ArchiveModel& archiveToNAS() {
    ArchiveModel& archive = app->archive();
    ArchiveSettings settings = archive.settings();
    settings.enabled = true;
    settings.rootPath = (home.path() / "nas").string();
    std::filesystem::create_directories(settings.rootPath);
    archive.setSettings(settings);
    return archive;
  }
  /// Imports the card and waits for its photo.
  void importCard() {
    library().importFolder(card);
    ASSERT_TRUE(waitUntil([&] { return library().ids().size() == 1; }));
  }

  TempHome home;
  std::filesystem::path card = home.path() / "card";
  std::unique_ptr<FuseMount> share;
  QQmlApplicationEngine engine;
  std::shared_ptr<UserDefaults> defaults;
  std::unique_ptr<ZeltoApp> app;
  QQuickWindow* window = nullptr;
};

TEST(LibraryWindow, OpensDarkAtLeastItsMinimumWithTitleAndStatus) {
  Shell shell;
  QQuickWindow* window = shell.window;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), "All Photographs \u2014 Zelto");
  EXPECT_GE(window->width(), 900);
  EXPECT_GE(window->height(), 600);
  EXPECT_EQ(window->minimumSize(), QSize(900, 600));
  EXPECT_LT(window->color().lightness(), 64) << "dark by default";
  EXPECT_EQ(shell.find("statusText")->property("text").toString(), "0 photos");
  EXPECT_EQ(shell.find("emptyStateTitle")->property("text").toString(), "Welcome to Zelto");
  EXPECT_EQ(shell.find("searchField")->property("placeholderText").toString(),
            "Search names, cameras, keywords, places");
  // The sidebar; nothing of what is not built: no inspector, no activity.
  EXPECT_TRUE(shell.visible("sidebarColumn"));
  EXPECT_FALSE(shell.visible("inspectorSlot"));
  EXPECT_FALSE(shell.visible("activityButton"));

  settle(100);
  QImage image = window->grabWindow();
  ASSERT_FALSE(image.isNull());
  image.save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-window.png"));
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 2) << "the window image is blank";
}

TEST(LibraryWindow, CommandLineFolderEndsAsPhotosAndStartUpRunsOnce) {
  const std::int64_t framesBefore = metricCount("launch.first-frame");
  Shell shell(true);
  ASSERT_TRUE(waitUntil([&] { return shell.app->hasStartedUp(); }));
  ASSERT_TRUE(waitUntil([&] { return shell.library().ids().size() == 1; }));
  EXPECT_TRUE(waitUntil([&] { return metricCount("launch.first-frame") == framesBefore + 1; }));
  EXPECT_EQ(shell.find("statusText")->property("text").toString(), "1 photo");
  EXPECT_FALSE(shell.visible("emptyState"));
  ASSERT_TRUE(waitUntil([&] {
    auto p = shell.library().importProgress();
    return !p || p->finished;
  }));

  // A second appearance repeats neither the import nor the first-frame work.
  int imports = 0;
  QObject::connect(&shell.library(), &LibraryModel::importProgressChanged, [&] {
    // (The finished import's display is cleared a few seconds after its end.)
    auto p = shell.library().importProgress();
    if (p && !p->finished) ++imports;
  });
  shell.window->hide();
  settle(50);
  shell.window->show();
  settle(400);
  EXPECT_EQ(imports, 0);
  EXPECT_EQ(metricCount("launch.first-frame"), framesBefore + 1);
}

TEST(LibraryWindow, EditStageKeysActOnTheEditor) {
  Shell shell(false, builtFeatures() | Feature::develop);
  shell.importCard();
  LibraryModel& l = shell.library();
  DevelopModel& d = shell.app->develop();
  l.select(l.ids()[0], false, false);
  shell.window->requestActivate();
  settle(50);
  auto press = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(shell.window, k, m);
    settle(20);
  };
  press(Qt::Key_E);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing() && d.hasPhoto(); }));

  struct Toggle {
    Qt::Key key;
    const char* name;
    std::function<bool()> value;
  } toggles[] = {{Qt::Key_B, "before", [&] { return d.showBefore(); }},
                 {Qt::Key_J, "clipping", [&] { return d.showClipping(); }},
                 {Qt::Key_F, "peaking", [&] { return d.showFocusPeaking(); }},
                 {Qt::Key_W, "white balance picker", [&] { return d.pickingWB(); }}};
  for (const Toggle& t : toggles) {
    SCOPED_TRACE(t.name);
    const bool before = t.value();
    press(t.key);
    EXPECT_NE(t.value(), before);
    press(t.key);
    EXPECT_EQ(t.value(), before);
  }

  // Holding the backslash key peeks at the original; releasing it restores the mode.
  d.setBeforeAfter(BeforeAfterMode::split);
  QTest::keyPress(shell.window, Qt::Key_Backslash);
  settle(20);
  EXPECT_EQ(d.beforeAfter(), BeforeAfterMode::flip);
  QTest::keyRelease(shell.window, Qt::Key_Backslash);
  settle(20);
  EXPECT_EQ(d.beforeAfter(), BeforeAfterMode::split);

  // "c" turns crop mode on; Esc cancels the crop and stays in the editor;
  // Return ends a picker and stays too.
  press(Qt::Key_C);
  EXPECT_TRUE(d.cropMode());
  EXPECT_TRUE(d.hasActiveTool());
  press(Qt::Key_Escape);
  EXPECT_FALSE(d.cropMode());
  EXPECT_TRUE(l.isEditing());
  press(Qt::Key_W);
  ASSERT_TRUE(d.pickingWB());
  press(Qt::Key_Return);
  EXPECT_FALSE(d.pickingWB());
  EXPECT_TRUE(l.isEditing());

  // Leaving the editor during a peek restores the mode at once.
  QTest::keyPress(shell.window, Qt::Key_Backslash);
  settle(20);
  EXPECT_EQ(d.beforeAfter(), BeforeAfterMode::flip);
  l.exitEdit();
  EXPECT_TRUE(waitUntil([&] { return !l.isEditing(); }));
  EXPECT_EQ(d.beforeAfter(), BeforeAfterMode::split);
  QTest::keyRelease(shell.window, Qt::Key_Backslash);
  settle(20);
  EXPECT_EQ(d.beforeAfter(), BeforeAfterMode::split);
}

// The mean difference between a picture's channels: 0 for a grey one.
double colourfulness(const Image& image) {
  double sum = 0;
  for (std::int64_t y = 0; y < image.height(); ++y) {
    for (std::int64_t x = 0; x < image.width(); ++x) {
      const std::uint8_t* p = image.pixel(x, y);
      sum += std::abs(p[0] - p[1]) + std::abs(p[1] - p[2]) + std::abs(p[0] - p[2]);
    }
  }
  return sum / double(std::max<std::int64_t>(1, image.width() * image.height()));
}

// Leaving the editor of an edited photo, the loupe shows the edit from its
// first picture on, while the edited rendition is still being rendered,
// never the camera's unedited preview in between.
TEST(LibraryWindow, LeavingTheEditorTheLoupeNeverShowsTheUneditedPicture) {
  Shell shell(false, builtFeatures() | Feature::develop);
  shell.importCard();
  LibraryModel& l = shell.library();
  DevelopModel& d = shell.app->develop();
  const ImageID id = l.ids()[0];
  ASSERT_TRUE(shell.editorLoaded(id));
  ASSERT_TRUE(waitUntil([&] { return l.cachedPreview(id, {PreviewTier::fit}).has_value(); }));
  ASSERT_GT(colourfulness(*l.cachedPreview(id, {PreviewTier::fit})->image), 10.0) << "the camera's preview has colour";
  d.editRecipe([](EditRecipe& r) { r.color.saturation = -100; });
  const std::uint64_t edited = d.recipe().recipeHash();
  auto* viewport = qobject_cast<DevelopViewport*>(shell.find("developViewport"));
  ASSERT_TRUE(viewport);
  auto greyFrame = [&] {
    const QImage& f = viewport->image();
    if (f.isNull()) return false;
    const QImage c = f.convertToFormat(QImage::Format_RGB888);
    const QRgb mid = c.pixel(c.width() / 2, c.height() / 2);
    return qRed(mid) == qGreen(mid) && qGreen(mid) == qBlue(mid);
  };
  ASSERT_TRUE(waitUntil([&] { return greyFrame() && l.editHash(id) == edited; }));

  l.exitEdit();
  auto* loupe = qobject_cast<LoupeImage*>(shell.find("loupeImage"));
  ASSERT_TRUE(loupe) << "the loupe is there as the editor goes";
  std::vector<std::pair<QString, double>> shown;  // tier and colourfulness of each picture shown
  auto record = [&] {
    if (loupe->image()) shown.emplace_back(loupe->shownTier(), colourfulness(*loupe->image()));
  };
  record();
  ASSERT_TRUE(loupe->hasImage()) << "a picture at once";
  const ImageRef first = loupe->image();
  QObject::connect(loupe, &LoupeImage::imageChanged, record);
  ASSERT_TRUE(waitUntil([&] {
    auto c = l.cachedPreview(id, {PreviewTier::fit});
    return c && c->isCurrent && loupe->shownTier() == "fit" && loupe->image() == c->image;
  })) << "the edited rendition arrives";
  const ImageRef last = loupe->image();
  EXPECT_NEAR(double(first->width()) / double(first->height()), double(last->width()) / double(last->height()), 0.02)
      << "the first picture is the photo, without the editor's ground around it";
  for (const auto& [tier, colour] : shown) {
    EXPECT_LT(colour, 3.0) << "a colourful picture (" << tier.toStdString() << ") showed between the edited ones";
  }
}

// A virtual copy made in the editor shows in the photo's version badge at
// once, not from the next launch on.
TEST(LibraryWindow, ANewVirtualCopyShowsInTheVersionBadge) {
  Shell shell(false, builtFeatures() | Feature::develop);
  shell.importCard();
  LibraryModel& l = shell.library();
  const ImageID photo = l.ids()[0];
  const auto cell = l.cell(photo);
  ASSERT_TRUE(waitUntil([&] { return cell->hasSummary(); }));
  ASSERT_EQ(cell->versionCount(), 1);
  l.select(photo, false, false);
  l.enterEdit(photo, false);
  ASSERT_TRUE(waitUntil([&] { return shell.app->develop().hasPhoto(); }));
  shell.app->developPanel().newVirtualCopy();
  EXPECT_TRUE(waitUntil([&] { return cell->versionCount() == 2; })) << cell->versionCount();
}

TEST(LibraryWindow, AdjustMenuActsOnTheEditorAndFollowsIt) {
  Shell shell(false, builtFeatures() | Feature::develop);
  shell.importCard();
  LibraryModel& l = shell.library();
  DevelopModel& d = shell.app->develop();
  ShellCommands& c = shell.app->commands();
  l.select(l.ids()[0], false, false);
  EXPECT_FALSE(c.trigger("copySettings")) << "disabled outside the edit stage";
  EXPECT_FALSE(c.trigger("resetSettings"));
  EXPECT_TRUE(c.itemState("clipping")["enabled"].toBool());

  l.enterEdit(std::nullopt, true);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing() && d.hasPhoto(); }));
  // Reset on an unedited photo makes no undo step.
  EXPECT_TRUE(c.trigger("resetSettings"));
  EXPECT_FALSE(d.canUndo());
  EXPECT_FALSE(c.itemState("menuUndo")["enabled"].toBool());
  EditRecipe edited = d.recipe();
  edited.exposure = 1.5f;
  d.pushUndo(d.recipe());
  d.setRecipe(edited);
  EXPECT_TRUE(c.itemState("menuUndo")["enabled"].toBool());
  EXPECT_TRUE(c.trigger("resetSettings"));
  EXPECT_EQ(d.recipe(), EditRecipe::defaultRecipe());
  EXPECT_TRUE(c.trigger("menuUndo"));
  EXPECT_EQ(d.recipe().exposure, 1.5f) << "one undo brings the edits back";
  EXPECT_TRUE(c.itemState("redo")["enabled"].toBool());

  // The display switches and the before/after modes carry check marks.
  const int revision = c.revision();
  EXPECT_TRUE(c.trigger("clipping"));
  EXPECT_TRUE(d.showClipping());
  EXPECT_GT(c.revision(), revision);
  EXPECT_TRUE(c.itemState("clipping")["checked"].toBool());
  EXPECT_TRUE(c.trigger("baSplit"));
  EXPECT_TRUE(c.itemState("baSplit")["checked"].toBool());
  EXPECT_FALSE(c.itemState("baOff")["checked"].toBool());
  EXPECT_TRUE(c.trigger("showBefore"));
  EXPECT_TRUE(c.itemState("baFlip")["checked"].toBool());

  // Copy Settings… presents the sheet.
  EXPECT_TRUE(c.trigger("copySettings"));
  EXPECT_TRUE(shell.app->developPanel().showCopySheet());
}

// A camera profile imported in the editor is offered again after a restart,
// and the photo whose recipe names it shows it in the picker.
TEST(LibraryWindow, AnImportedCameraProfileIsOfferedAfterARestart) {
  const Features features = builtFeatures() | Feature::develop;
  Shell shell(false, features);
  const ImageID photo = shell.importedDngs(1).front();
  testing::TiffBuilder dcp;
  dcp.addText(0, 50936, std::string("Canon EOS 40D\0", 14));
  dcp.addText(0, 50708, std::string("Canon EOS 40D\0", 14));
  dcp.addFloats(0, 50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  const std::filesystem::path file = shell.home.path() / "Canon EOS 40D.dcp";
  writeTestFile(file, dcp.build());

  auto edit = [&] {
    shell.library().select(photo, false, false);
    shell.library().enterEdit(std::nullopt, true);
    ASSERT_TRUE(waitUntil([&] { return shell.app->develop().hasPhoto(); }));
  };
  edit();
  bool imported = false;
  shell.app->develop().importProfile(file, [&] { imported = true; });
  ASSERT_TRUE(waitUntil([&] { return imported; }));
  ASSERT_EQ(shell.app->develop().status(), "Imported camera profile \u201cCanon EOS 40D\u201d.");
  const QString tag = shell.app->developPanel().profileTag();
  ASSERT_TRUE(tag.startsWith("user:")) << qPrintable(tag);
  shell.library().exitEdit();
  ASSERT_TRUE(waitUntil([&] { return !shell.library().isEditing(); }));

  shell.restart(features);
  auto offered = [&] {
    for (const QVariant& c : shell.app->developPanel().profileChoices()) {
      if (c.toMap()["tag"].toString() == tag) return c.toMap()["title"].toString();
    }
    return QString();
  };
  EXPECT_TRUE(waitUntil([&] { return offered() == "Canon EOS 40D"; })) << "the picker offers the profile";
  edit();
  EXPECT_EQ(shell.app->developPanel().profileTag(), tag) << "the photo keeps the profile it was given";
}

// A paste, in the grid or in the editor, is undone: by "Undo Paste Settings"
// for every target, and by the editor's undo for the open photo.
TEST(LibraryWindow, PasteSettingsIsUndoneInTheGridAndInTheEditor) {
  Shell shell(false, builtFeatures() | Feature::develop);
  const std::vector<ImageID> ids = shell.importedDngs(2);
  LibraryModel& l = shell.library();
  DevelopModel& d = shell.app->develop();
  ShellCommands& c = shell.app->commands();
  EditRecipe profiled = EditRecipe::defaultRecipe();
  profiled.profile = ProfileRef::user("cam-dcp", "Imported DCP");
  profiled.lens.enabled = true;
  profiled.lens.distortion = 60;
  l.store()->saveRecipe(profiled, ids[1]);
  auto stored = [&] { return l.store()->recipe(ids[1]).value_or(EditRecipe::defaultRecipe()); };

  l.select(ids[0], false, false);
  l.enterEdit(std::nullopt, true);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing() && d.hasPhoto() && d.currentID() == ids[0]; }));
  d.copySettings(PresetScope::all);
  l.exitEdit();
  ASSERT_TRUE(waitUntil([&] { return !l.isEditing(); }));

  l.select(ids[1], false, false);
  EXPECT_TRUE(c.trigger("pasteSettings"));
  ASSERT_TRUE(waitUntil([&] { return c.itemState("undoBatch")["enabled"].toBool(); })) << "the paste is undoable";
  EXPECT_EQ(c.itemState("undoBatch")["title"].toString(), "Undo Paste Settings");
  EXPECT_EQ(stored().profile, EditRecipe::defaultRecipe().profile) << "All pastes the camera profile too";
  EXPECT_FALSE(stored().lens.enabled);
  EXPECT_TRUE(c.trigger("undoBatch"));
  ASSERT_TRUE(waitUntil([&] { return stored() == profiled; })) << "the undo gives profile and lens back";

  l.enterEdit(std::nullopt, true);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing() && d.hasPhoto() && d.currentID() == ids[1]; }));
  ASSERT_EQ(d.recipe().profile, profiled.profile);
  EXPECT_TRUE(c.trigger("pasteSettings"));
  ASSERT_TRUE(waitUntil([&] { return !d.recipe().lens.enabled; }));
  EXPECT_TRUE(c.itemState("menuUndo")["enabled"].toBool());
  EXPECT_TRUE(c.trigger("menuUndo"));
  EXPECT_EQ(d.recipe().profile, profiled.profile);
  EXPECT_TRUE(d.recipe().lens.enabled);
}

// An edit the catalog refuses to store is said on the editor's status line;
// leaving the photo tries it once more and the line then names the photo,
// also over the next photo's load; the quit question says it is not saved;
// the next save once the catalog takes it stores it.
TEST(LibraryWindow, AnEditTheCatalogRefusesIsSaidOnTheStatusLine) {
  Shell shell(false, builtFeatures() | Feature::develop);
  const std::vector<ImageID> ids = shell.importedDngs(2);
  LibraryModel& l = shell.library();
  DevelopModel& d = shell.app->develop();
  const std::string catalog = (shell.app->catalogs().activeDirectory() / "catalog.sqlite").string();
  auto sql = [&](const std::string& statement) {
    ASSERT_EQ(std::system(("sqlite3 '" + catalog + "' \"" + statement + "\"").c_str()), 0) << statement;
  };
  auto line = [&] {
    QQuickItem* i = namedItem(shell.window, "statusLine");
    return i && i->isVisible() ? i->property("text").toString() : QString("(no status line)");
  };
  auto warned = [&] {
    QQuickItem* i = namedItem(shell.window, "statusWarning");
    return i && i->isVisible();
  };
  auto open = [&](ImageID id) {
    l.select(id, false, false);
    if (!l.isEditing()) l.enterEdit(std::nullopt, true);
    return waitUntil([&] { return l.isEditing() && d.hasPhoto() && d.currentID() == id && !d.isLoading(); });
  };

  ASSERT_TRUE(open(ids[0]));
  EXPECT_TRUE(waitUntil([&] { return line().startsWith("d0.dng \u2014 32\u00d732"); })) << qPrintable(line());
  EXPECT_FALSE(warned());
  sql("CREATE TRIGGER refuse_insert BEFORE INSERT ON version BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON version BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  d.editRecipe([](EditRecipe& r) { r.exposure = 3.71f; });
  ASSERT_TRUE(waitUntil([&] { return line().startsWith("Could not save edits: "); })) << qPrintable(line());
  EXPECT_TRUE(line().contains("disk says no")) << qPrintable(line());
  EXPECT_TRUE(warned());
  shell.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/editor-status-line-failed-save.png"));

  const QString named =
      "Edits of " + QString::fromStdString(l.store()->summaries({ids[0]}).front().fileName) + " not saved: ";
  ASSERT_TRUE(open(ids[1]));
  ASSERT_TRUE(waitUntil([&] { return line().startsWith(named); })) << qPrintable(line());
  EXPECT_TRUE(line().contains("disk says no")) << qPrintable(line());
  EXPECT_TRUE(warned());
  ASSERT_TRUE(open(ids[0]));
  EXPECT_EQ(d.recipe().exposure, 3.71f) << "the edit is kept";
  ASSERT_TRUE(open(ids[1]));
  shell.app->requestQuit();
  EXPECT_TRUE(waitUntil([&] { return shell.app->quitQuestion().contains("are not saved"); }))
      << qPrintable(shell.app->quitQuestion());
  shell.app->cancelQuit();

  // Once the catalog takes it, the next save stores it, and it is not said again.
  sql("DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;");
  d.editRecipe([](EditRecipe& r) { r.exposure = 1.5f; });
  ASSERT_TRUE(waitUntil([&] { return l.store()->recipe(ids[0]).value_or(EditRecipe{}).exposure == 3.71f; }));
  ASSERT_TRUE(waitUntil([&] { return l.store()->recipe(ids[1]).value_or(EditRecipe{}).exposure == 1.5f; }));
  EXPECT_TRUE(waitUntil([&] { return line().isEmpty() && d.unsavedEdits().empty(); })) << qPrintable(line());
  EXPECT_FALSE(warned());
}

// A move to the next photo whose record is not in memory (the library read
// its cells again) reads it before the editor loads the photo: an edit made
// meanwhile never reaches the photo left; it is refused in words.
TEST(LibraryWindow, AnEditWhileTheNextPhotosRecordIsReadNeverReachesThePhotoLeft) {
  Shell shell(false, builtFeatures() | Feature::develop);
  const std::vector<ImageID> ids = shell.importedDngs(3);
  LibraryModel& l = shell.library();
  DevelopModel& d = shell.app->develop();
  l.select(ids[0], false, false);
  l.enterEdit(std::nullopt, true);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing() && d.hasPhoto() && d.currentID() == ids[0] && !d.isLoading(); }));
  // A file gone since it was catalogued: the check of the files reads every cell again.
  const std::optional<ImageSummary> gone = l.summary(ids[2]);
  ASSERT_TRUE(gone);
  std::filesystem::rename(gone->absolutePath, gone->absolutePath + ".moved");
  bool moved = false;
  QString said;
  l.verifyFiles([&] {
    l.select(ids[1], false, false);
    d.editRecipe([](EditRecipe& r) { r.exposure = 2.5f; });
    said = d.statusText();
    moved = true;
  });
  ASSERT_TRUE(waitUntil([&] { return moved; }));
  ASSERT_TRUE(waitUntil([&] { return d.currentID() == ids[1] && !d.isLoading(); }));
  settle(300);
  EXPECT_EQ(l.store()->recipe(ids[0]).value_or(EditRecipe{}).exposure, 0.0f) << "the edit reached the photo left";
  EXPECT_EQ(d.recipe().exposure, 0.0f) << "the refused edit was made after all";
  EXPECT_NE(said.indexOf("still being read"), -1) << qPrintable(said);
}

// The panel's sync actions are offered with another photo in the list, and
// a group's sync button opens the sync sheet with that group's sections.
TEST(LibraryWindow, TheEditorPanelSyncsAGroupOrEverythingWithTwoPhotos) {
  Shell shell(false, builtFeatures() | Feature::develop);
  const std::vector<ImageID> ids = shell.importedDngs(2);
  LibraryModel& l = shell.library();
  DevelopModel& d = shell.app->develop();
  l.select(ids[0], false, false);
  l.enterEdit(std::nullopt, true);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing() && d.hasPhoto() && d.currentID() == ids[0]; }));
  d.editRecipe([](EditRecipe& r) { r.exposure = 1; });
  // The shown item of that name (the menu bar's items share some names).
  std::function<QQuickItem*(QQuickItem*, const char*)> shownIn = [&](QQuickItem* i, const char* name) -> QQuickItem* {
    if (!i->isVisible()) return nullptr;
    if (i->objectName() == QLatin1String(name)) return i;
    for (QQuickItem* c : i->childItems()) {
      if (QQuickItem* f = shownIn(c, name)) return f;
    }
    return nullptr;
  };
  auto shown = [&](const char* name) {
    QQuickItem* top = shell.window->contentItem();
    while (top->parentItem()) top = top->parentItem();
    return shownIn(top, name);
  };
  QQuickItem* panel = shown("adjustmentPanel");
  ASSERT_NE(panel, nullptr);
  clickShown(shell.window, shownIn(panel, "more"));
  QQuickItem* all = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (all = shown("syncSettings")) != nullptr; })) << "the menu offers Sync Settings";
  clickShown(shell.window, all);
  ASSERT_TRUE(shell.app->batch().syncSheet());
  EXPECT_EQ(shell.app->batch().syncSheet()->scope, std::nullopt) << "every section";
  QQuickItem* cancel = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (cancel = shown("cancelSync")) != nullptr; }));
  clickShown(shell.window, cancel);
  ASSERT_TRUE(waitUntil([&] { return !shell.app->batch().syncSheet() && !shown("syncSettingsSheet"); }));

  QQuickItem* light = shownIn(panel, "group:light");
  ASSERT_NE(light, nullptr);
  QQuickItem* sync = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (sync = shownIn(light, "sync")) != nullptr; })) << "an edited group offers its sync";
  clickShown(shell.window, sync);
  ASSERT_TRUE(shell.app->batch().syncSheet());
  EXPECT_EQ(shell.app->batch().syncSheet()->scope, PresetScope{0xE}) << "exposure, tone and curve";
}

TEST(LibraryWindow, TypingAPlaceOffersItUnderTheSearchField) {
  Shell shell;
  shell.importCard();
  LibraryModel& l = shell.library();
  l.store()->setPlace("Lisbon, Portugal", PlaceSource::geocoder, {l.ids()[0]});
  l.placesChanged();
  auto* field = qobject_cast<QQuickItem*>(shell.find("searchField"));
  ASSERT_NE(field, nullptr);
  shell.window->requestActivate();
  field->forceActiveFocus();
  for (char c : std::string("lis")) QTest::keyClick(shell.window, c);
  ASSERT_TRUE(waitUntil([&] { return shell.visible("searchSuggestionsPopup"); }));
  auto* slot = qobject_cast<QQuickItem*>(shell.find("searchPlacesSlot"));
  ASSERT_NE(slot, nullptr);
  // Repeated rows are children of the list as items, not as objects.
  std::function<QQuickItem*(QQuickItem*)> rowIn = [&](QQuickItem* item) -> QQuickItem* {
    if (item->objectName() == "placeSuggestion_Lisbon, Portugal") return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = rowIn(child)) return found;
    }
    return nullptr;
  };
  QQuickItem* row = rowIn(slot);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->property("text").toString(), "Lisbon, Portugal  (1)");
  settle(100);
  shell.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-window-place-suggestions.png"));
  QMetaObject::invokeMethod(row, "clicked");
  EXPECT_EQ(l.searchText(), "Lisbon, Portugal");
  EXPECT_TRUE(waitUntil([&] { return !shell.visible("searchSuggestionsPopup"); }))
      << "a completed place matches no longer partly";
}

// Escape in the search field clears the search and hands the keys back to
// the photos, as the search fields of the Linux desktops do.
TEST(LibraryWindow, EscapeInTheSearchFieldClearsItAndGivesTheKeysBack) {
  Shell shell;
  const std::vector<ImageID> ids = shell.importedDngs(3);
  LibraryModel& l = shell.library();
  l.select(ids[0], false, false);
  auto* field = qobject_cast<QQuickItem*>(shell.find("searchField"));
  ASSERT_NE(field, nullptr);
  shell.window->requestActivate();
  field->forceActiveFocus();
  for (char c : std::string("d1")) QTest::keyClick(shell.window, c);
  EXPECT_EQ(l.searchText(), "d1");
  ASSERT_TRUE(waitUntil([&] { return l.ids().size() == 1; }));
  QTest::keyClick(shell.window, Qt::Key_Escape);
  EXPECT_EQ(l.searchText(), "");
  EXPECT_EQ(field->property("text").toString(), "");
  EXPECT_FALSE(field->hasActiveFocus());
  ASSERT_TRUE(waitUntil([&] { return l.ids().size() == 3; }));
  l.select(ids[0], false, false);
  QTest::keyClick(shell.window, Qt::Key_Right);
  EXPECT_EQ(l.cursor(), ids[1]) << "the arrows move through the photos again";
}

TEST(LibraryWindow, MenuBarHoldsOnlyWhatThisBuildHas) {
  Shell shell;
  QVariantList menus = shell.app->commands().menus();
  QStringList titles;
  for (const QVariant& m : menus) titles << m.toMap()["title"].toString();
  // The grid brings the Adjust menu with its whole-photo switch, the viewer the View menu.
  EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Photo", "Adjust", "Help"}));
  for (const char* present : {"menu.import", "menu.quit", "menu.settings", "menu.stack", "menu.unstack",
                              "menu.wholePhotos", "menu.export", "menu.exportOriginals", "menu.loupe",
                              "menu.shortcuts", "menu.tether", "menu.importCard", "menu.welcome",
                              "menu.autostackMenu", "menu.palette", "menu.rate3", "menu.pick", "menu.about",
                              "menu.info", "menu.develop", "menu.menuUndo", "menu.archiveToNAS", "menu.ingest",
                              "menu.syncSettings", "menu.applyRules", "menu.undoBatch"}) {
    EXPECT_NE(shell.find(present), nullptr) << present;
  }
  QObject* import = shell.find("menu.import");
  EXPECT_EQ(import->property("text").toString(), "Import Folder…");
  EXPECT_TRUE(import->property("enabled").toBool());
  // Choosing it asks the window for its folder picker.
  EXPECT_TRUE(shell.app->commands().trigger("import"));
  EXPECT_TRUE(shell.library().showImporter());
  EXPECT_TRUE(waitUntil([&] { QObject* d = shell.find("importFolderDialog"); return d && d->property("visible").toBool(); }));
}

// A menu closed by Escape while the pointer still rests on its title ends
// the menu bar's menu mode: the next click on another title opens that menu
// (and does not open it on the way and close it again at once).
TEST(LibraryWindow, AfterEscapeTheNextClickOnATitleOpensItsMenu) {
  Shell shell;
  QQuickItem* bar = namedItem(shell.window, "menuBar");
  ASSERT_NE(bar, nullptr);
  auto title = [&](int i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    if (item) item->setProperty("hoverEnabled", true);  // as under a desktop's pointer
    return item;
  };
  auto menuOf = [&](QQuickItem* item) { return item->property("menu").value<QObject*>(); };
  auto centre = [&](QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };
  shell.window->requestActivate();
  settle(50);
  QQuickItem* edit = title(1);
  QQuickItem* view = title(2);
  ASSERT_TRUE(edit && view);
  QTest::mouseMove(shell.window, centre(edit));
  ASSERT_TRUE(waitUntil([&] { return edit->property("hovered").toBool(); }));
  QTest::mouseClick(shell.window, Qt::LeftButton, Qt::NoModifier, centre(edit));
  ASSERT_TRUE(waitUntil([&] { return menuOf(edit)->property("opened").toBool(); }));
  QTest::keyClick(shell.window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !menuOf(edit)->property("visible").toBool(); }));
  EXPECT_TRUE(waitUntil([&] { return !bar->hasActiveFocus(); })) << "the keys are the window's again";
  QTest::mouseMove(shell.window, centre(view));
  settle(300);
  QTest::mouseClick(shell.window, Qt::LeftButton, Qt::NoModifier, centre(view));
  settle(300);
  EXPECT_TRUE(menuOf(view)->property("visible").toBool()) << "one click on View opens its menu";
  QTest::mouseClick(shell.window, Qt::LeftButton, Qt::NoModifier, centre(view));
  settle(300);
  EXPECT_FALSE(menuOf(view)->property("visible").toBool()) << "a second click on View closes it for good";
}

// The item objects of the menu that holds `item`, in menu order.
QList<QObject*> menuItemsAround(QObject* item) {
  QList<QObject*> out;
  QObject* menu = item ? item->property("menu").value<QObject*>() : nullptr;
  if (!menu) return out;
  for (int i = 0; i < menu->property("count").toInt(); ++i) {
    QQuickItem* it = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, i));
    out << it;
  }
  return out;
}

VolumeInfo shellCardVolume(const std::filesystem::path& root, std::string name) {
  VolumeInfo v;
  v.url = root;
  v.name = std::move(name);
  v.isRemovable = true;
  v.isInternal = false;
  v.dcimURL = root / "DCIM";
  return v;
}

TEST(LibraryWindow, TheDiagnosticsFileTakesTheChannelChosenSinceStartUp) {
  Shell shell;
  shell.app->updates().setChannel("beta");
  QSignalSpy saved(&shell.app->telemetry(), &TelemetryCenter::diagnosticsSaved);
  const auto file = shell.home.path() / "diagnostics.json";
  shell.app->telemetry().saveDiagnostics(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
  std::ifstream in(file);
  EXPECT_EQ(nlohmann::json::parse(in).value("channel", ""), "beta");
}

TEST(LibraryWindow, FileMenuHasAnItemPerMountedCard) {
  Shell shell;
  const std::filesystem::path second = shell.home.path() / "NIKON";
  std::filesystem::create_directories(second);
  shell.app->cardMonitor().setCards({shellCardVolume(shell.card, "EOS_DIGITAL"), shellCardVolume(second, "NIKON Z 9")});
  ASSERT_TRUE(waitUntil([&] { return shell.find("menu.importCard.1"); }));
  EXPECT_EQ(shell.find("menu.importCard.0")->property("text").toString(), "Import from EOS_DIGITAL\u2026");
  EXPECT_EQ(shell.find("menu.importCard.1")->property("text").toString(), "Import from NIKON Z 9\u2026");
  // In the monitor's order, between "Import from Card or Folder…" and the separator before the catalogs.
  const QList<QObject*> items = menuItemsAround(shell.find("menu.importCard"));
  const auto at = [&](const char* name) { return items.indexOf(shell.find(name)); };
  ASSERT_GE(at("menu.importCard"), 0);
  EXPECT_EQ(at("menu.importCard.0"), at("menu.importCard") + 1);
  EXPECT_EQ(at("menu.importCard.1"), at("menu.importCard") + 2);
  EXPECT_EQ(QString(items[at("menu.importCard") + 3]->metaObject()->className()).contains("MenuSeparator"), true);
  EXPECT_EQ(at("menu.newCatalog"), at("menu.importCard") + 4);

  // Choosing a card opens the import window on it.
  QMetaObject::invokeMethod(shell.find("menu.importCard.0"), "triggered");
  ASSERT_TRUE(waitUntil([&] { return shell.app->window("import") && shell.app->window("import")->isVisible(); }));
  EXPECT_EQ(shell.app->cardImport().card()->name, "EOS_DIGITAL");
  EXPECT_EQ(shell.app->cardMonitor().openCardKey().toStdString(), shell.card.string());

  shell.app->cardMonitor().setCards({});
  EXPECT_TRUE(waitUntil([&] { return !shell.find("menu.importCard.0"); })) << "no card, no item";
}

// The settings end with the application: their end waits (a little) for
// the writes still under way, so that the process's end, right after it,
// cuts none short (a change just made was lost, its temporary left in the
// settings folder). Nothing the engine keeps past the application holds them.
TEST(LibraryWindow, TheSettingsEndWithTheApplication) {
  Shell shell;
  const std::weak_ptr<UserDefaults> settings = shell.defaults;
  shell.defaults.reset();
  shell.window = nullptr;
  shell.app.reset();
  EXPECT_TRUE(settings.expired()) << "the settings outlive the application, and their last writes with them";
}

// The catalog switch's restart starts the next process only once the
// settings changed before it are in their file, however slowly their
// folder answers, so that the next process reads them.
TEST(LibraryWindow, TheRestartStartsTheNextProcessWithTheSettingsWritten) {
  std::optional<std::int64_t> columnsStored;
  Shell shell(false, builtFeatures(), std::nullopt, [&] {
    columnsStored = JsonFileDefaults(shell.home.path() / "config-real" / "Zelto" / "defaults.json").intOr("grid.columns", 0);
  }, false, true);
  if (!shell.share) GTEST_SKIP() << "the tests' FUSE server or /dev/fuse is not usable here";
  shell.library().setGridColumns(9);
  shell.app->relaunch();
  EXPECT_EQ(columnsStored, 9);
}

// Settings whose folder cannot be made (a file stands at its place, as on
// a full or read-only home): the program says so and goes on, whichever
// model changes a setting next (the welcome's completion, the cull view's
// faces, the editor's panel), where such a change ended the program. What
// it says stays, in the library window and at the top of the Settings
// window, for as long as changes cannot be saved (not as a notice that
// goes), and goes once they can.
TEST(LibraryWindow, SettingsThatCannotBeWrittenAreSaidAsLongAsTheyCannotAndEndNothing) {
  Shell shell;
  const std::filesystem::path config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
  shell.window = nullptr;
  shell.app.reset();
  std::filesystem::remove_all(config / "Zelto");
  writeTestFile(config / "Zelto", "not a folder");
  shell.start(false, builtFeatures(), std::nullopt, {});
  shell.library().setGridColumns(7);
  ASSERT_TRUE(waitUntil([&] { return shell.visible("unsavedSettingsToast"); })) << "the failed write is said";
  const QString said = shell.find("unsavedSettingsToast")->property("text").toString();
  EXPECT_TRUE(said.startsWith("Settings are not being saved: ")) << said.toStdString();
  EXPECT_TRUE(said.contains("Not a directory")) << said.toStdString();
  EXPECT_FALSE(shell.library().errorMessage()) << "said twice, once in a notice that goes";
  ASSERT_TRUE(shell.app->openWindow("settings"));
  QQuickWindow* settings = shell.app->window("settings");
  ASSERT_NE(settings, nullptr);
  QQuickItem* line = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (line = namedItem(settings, "unsavedSettingsLine")) && line->isVisible(); }))
      << "the Settings window does not say that its changes are not saved";
  EXPECT_EQ(line->property("text").toString(), said);
  EXPECT_NO_THROW({
    shell.app->onboarding().markCompleted();
    shell.app->cull().setShowFaces(true);
    shell.app->onboarding().markCompleted();
  });
  EXPECT_TRUE(shell.app->onboarding().isCompleted()) << "the completion holds for the session";
  EXPECT_TRUE(shell.visible("unsavedSettingsToast")) << "said only once, while the changes are still not saved";

  std::filesystem::remove(config / "Zelto");
  shell.library().setGridColumns(8);
  EXPECT_TRUE(waitUntil([&] { return !shell.visible("unsavedSettingsToast") && !line->isVisible(); }))
      << "still said once the settings are saved again";
  EXPECT_EQ(JsonFileDefaults(config / "Zelto" / "defaults.json").intOr("grid.columns", 0), 8);
}

TEST(LibraryWindow, OpenCatalogListsTheCatalogsAndASwitchDuringACardImportWarnsAndCancelsIt) {
  int relaunches = 0;
  Shell shell(false, builtFeatures(), std::nullopt, [&] { ++relaunches; });
  CatalogCenter& catalogs = shell.app->catalogs();
  CatalogCenter::openCatalogStore("Studio", shell.home.path(), catalogs.dataFolder());
  catalogs.reloadRegistry();
  ASSERT_TRUE(waitUntil([&] { return shell.find("openCatalog.1"); }));
  QObject* main = shell.find("openCatalog.0");
  QObject* studio = shell.find("openCatalog.1");
  EXPECT_EQ(main->property("text").toString(), QString::fromStdString(catalogs.activeEntry().name));
  EXPECT_TRUE(main->property("checked").toBool());
  EXPECT_EQ(studio->property("text").toString(), "Studio");
  EXPECT_FALSE(studio->property("checked").toBool());
  ASSERT_TRUE(shell.find("openCatalog.open"));
  EXPECT_EQ(shell.find("openCatalog.open")->property("text").toString(), "Open\u2026");
  QMetaObject::invokeMethod(shell.find("openCatalog.open"), "triggered");
  ASSERT_TRUE(waitUntil([&] { return shell.visible("openCatalogPanel"); })) << "Open… asks for a catalog folder";
  QMetaObject::invokeMethod(shell.find("openCatalogPanel"), "reject");
  EXPECT_TRUE(waitUntil([&] { return !shell.visible("openCatalogPanel"); }));

  // The open catalog does nothing and keeps its mark.
  QMetaObject::invokeMethod(main, "triggered");
  settle(100);
  EXPECT_TRUE(catalogs.confirmationMap().isEmpty());
  EXPECT_TRUE(main->property("checked").toBool());

  // Another catalog while nothing runs: the plain question.
  QMetaObject::invokeMethod(studio, "triggered");
  ASSERT_TRUE(waitUntil([&] { return !catalogs.confirmationMap().isEmpty(); }));
  EXPECT_TRUE(catalogs.confirmationMap()["text"].toString().startsWith("Zelto closes the current catalog"));
  EXPECT_FALSE(studio->property("checked").toBool());
  catalogs.answerConfirmation(false);

  // A card import copying: the sidebar's switcher warns of it, and the restart cancels
  // the import instead of cutting it off. All before the import can end: no event loop
  // runs between starting it and the relaunch.
  shell.app->cardMonitor().setCards({shellCardVolume(shell.card, "EOS_DIGITAL")});
  shell.app->importFromCard(QString::fromStdString(shell.card.string()));
  ASSERT_TRUE(waitUntil([&] { return shell.app->cardImport().canImport(); }));
  shell.app->cardImport().startImport();
  ASSERT_EQ(shell.app->cardImport().phase(), CardImportModel::Phase::importing);
  EXPECT_TRUE(shell.app->importRunning());
  EXPECT_TRUE(shell.find("catalogSwitcher")->property("importRunning").toBool());
  QObject* switcherStudio = shell.find("catalogMenu.1");
  ASSERT_TRUE(switcherStudio);
  EXPECT_EQ(switcherStudio->property("text").toString(), "Studio");
  QMetaObject::invokeMethod(switcherStudio, "triggered");
  shell.app->relaunch();
  EXPECT_EQ(relaunches, 1);
  ASSERT_TRUE(waitUntil([&] { return !catalogs.confirmationMap().isEmpty(); }));
  EXPECT_TRUE(catalogs.confirmationMap()["text"].toString().startsWith(
      "An import is still running. It will be cancelled; files already copied stay where they are."));
  ASSERT_TRUE(waitUntil([&] { return shell.visible("restartQuestion"); }));
  settle(300);  // the dialog's opening transition
  shell.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-window-catalog-switch-during-import.png"));
  ASSERT_TRUE(waitUntil([&] { return shell.app->cardImport().phase() == CardImportModel::Phase::finished; }));
  ASSERT_TRUE(shell.app->cardImport().result());
  EXPECT_TRUE(shell.app->cardImport().result()->wasCancelled);
  EXPECT_FALSE(shell.app->importRunning());
}

// Every feature's items, to see titles and enabled states follow the library.
TEST(LibraryWindow, MenuItemsEnableAndRetitleAsTheLibraryChanges) {
  Shell shell(false, Features::all());
  auto enabled = [&](const char* name) { return shell.find(name)->property("enabled").toBool(); };
  auto text = [&](const char* name) { return shell.find(name)->property("text").toString(); };
  ASSERT_NE(shell.find("menu.loupe"), nullptr);
  EXPECT_FALSE(enabled("menu.loupe"));
  EXPECT_FALSE(enabled("menu.develop"));
  EXPECT_FALSE(enabled("menu.compare"));
  EXPECT_FALSE(enabled("menu.magic"));
  EXPECT_TRUE(enabled("menu.pasteSettings"));
  EXPECT_EQ(text("menu.magicSelection"), "Magic Edit Photo");
  EXPECT_FALSE(enabled("menu.grid"));
  EXPECT_FALSE(shell.app->commands().trigger("loupe")) << "a disabled item does nothing";
  shell.importCard();
  shell.library().select(shell.library().ids()[0], false, false);
  EXPECT_TRUE(enabled("menu.loupe"));
  EXPECT_TRUE(enabled("menu.develop"));
  EXPECT_FALSE(enabled("menu.syncSettings")) << "needs two photos in view";
  EXPECT_FALSE(enabled("menu.compare")) << "one photo selected";
  shell.library().setIsEditing(true);
  EXPECT_EQ(text("menu.develop"), "Done Editing");
  EXPECT_TRUE(enabled("menu.magic"));
  shell.library().setMode(LibraryMode::loupe);
  EXPECT_TRUE(enabled("menu.grid"));
  EXPECT_TRUE(shell.app->commands().trigger("grid"));
  EXPECT_EQ(shell.library().mode(), LibraryMode::grid);
  EXPECT_FALSE(shell.library().isEditing());
}

TEST(LibraryWindow, PaletteFiltersByTypedTextAndRunsTheChosenCommand) {
  Shell shell;
  CommandPaletteModel& palette = shell.app->palette();
  shell.library().setScope(LibraryScope::lastImport());
  shell.library().setShowPalette(true);
  ASSERT_TRUE(waitUntil([&] { return shell.visible("commandPalette"); }));
  auto* field = qobject_cast<QQuickItem*>(shell.find("paletteField"));
  ASSERT_NE(field, nullptr);
  shell.window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
  const int everything = palette.count();
  EXPECT_EQ(everything, static_cast<int>(shell.app->commands().actions().size()));
  // Every command listed does something when chosen, also those a model joined later carries out.
  for (const AppAction& a : shell.app->commands().actions()) EXPECT_TRUE(a.perform) << a.id;
  typeText(shell.window, "stars rate");
  EXPECT_EQ(palette.query(), "stars rate");
  EXPECT_EQ(palette.count(), 4);
  EXPECT_EQ(palette.data(palette.index(0), CommandPaletteModel::titleRole).toString(), "Rate 2 Stars");
  EXPECT_EQ(palette.data(palette.index(0), CommandPaletteModel::hintRole).toString(), "2");
  QTest::keyClick(shell.window, Qt::Key_Down);
  QTest::keyClick(shell.window, Qt::Key_Down);
  EXPECT_EQ(palette.highlighted(), 2);
  for (int i = 0; i < 5; ++i) QTest::keyClick(shell.window, Qt::Key_Down);
  EXPECT_EQ(palette.highlighted(), 3) << "no wrap-around";
  QTest::keyClick(shell.window, Qt::Key_Backspace);
  EXPECT_EQ(palette.highlighted(), 0) << "typing resets the highlight";
  // No match: Return does nothing and the palette stays.
  field->setProperty("text", "");
  typeText(shell.window, "zzz");
  EXPECT_EQ(palette.count(), 0);
  ASSERT_TRUE(waitUntil([&] { return shell.visible("paletteNoMatch"); })) << "an empty list says why";
  EXPECT_EQ(shell.find("paletteNoMatch")->property("text").toString(), "No matching commands");
  QTest::keyClick(shell.window, Qt::Key_Down);
  EXPECT_EQ(palette.highlighted(), 0);
  QTest::keyClick(shell.window, Qt::Key_Return);
  EXPECT_TRUE(shell.library().showPalette());
  // "Show All Photographs" hides the palette first, then changes the scope.
  std::vector<std::string> order;
  QObject::connect(&shell.library(), &LibraryModel::showPaletteChanged, [&] { order.push_back("palette"); });
  QObject::connect(&shell.library(), &LibraryModel::scopeChanged, [&] { order.push_back("scope"); });
  field->setProperty("text", "");
  typeText(shell.window, "show all");
  ASSERT_EQ(palette.count(), 1);
  QTest::keyClick(shell.window, Qt::Key_Return);
  EXPECT_EQ(order, (std::vector<std::string>{"palette", "scope"}));
  EXPECT_EQ(shell.library().scope(), LibraryScope::all());
  EXPECT_FALSE(shell.visible("commandPalette"));
  // Reopened, it starts fresh; Escape closes it.
  shell.library().setShowPalette(true);
  EXPECT_EQ(palette.query(), "");
  EXPECT_EQ(palette.count(), everything);
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
  EXPECT_FALSE(shell.visible("paletteNoMatch"));
  QTest::keyClick(shell.window, Qt::Key_Escape);
  EXPECT_FALSE(shell.library().showPalette());
}

TEST(LibraryWindow, ShiftArrowsExtendAndHomeEndMoveInTheGrid) {
  Shell shell;
  const std::vector<ImageID> ids = shell.importedDngs(8);
  shell.library().select(ids[2], false, false);
  shell.window->requestActivate();
  settle(50);
  auto selected = [&] { return shell.library().selection(); };
  QTest::keyClick(shell.window, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(shell.window, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(selected(), (std::unordered_set<ImageID>{ids[2], ids[3], ids[4]}));
  EXPECT_EQ(shell.library().cursor(), ids[4]);
  QTest::keyClick(shell.window, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(selected(), (std::unordered_set<ImageID>{ids[2], ids[3]})) << "shrinks back toward the anchor";
  QTest::keyClick(shell.window, Qt::Key_End);
  EXPECT_EQ(shell.library().cursor(), ids[7]);
  EXPECT_EQ(selected(), (std::unordered_set<ImageID>{ids[7]}));
  QTest::keyClick(shell.window, Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(shell.library().cursor(), ids[0]);
  EXPECT_EQ(selected().size(), 8u);
  QTest::keyClick(shell.window, Qt::Key_Home);
  EXPECT_EQ(selected(), (std::unordered_set<ImageID>{ids[0]}));
}

// The first visible, enabled button of the window that can take the focus.
QQuickItem* firstButton(QQuickItem* item) {
  if (!item || !item->isVisible()) return nullptr;
  if (item->inherits("QQuickAbstractButton") && item->isEnabled() && item->width() > 0) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* b = firstButton(child)) return b;
  }
  return nullptr;
}

TEST(LibraryWindow, ReturnKeepsTheCropWhileAButtonHasTheFocus) {
  Shell shell;
  shell.importCard();
  shell.library().select(shell.library().ids()[0], false, false);
  shell.window->requestActivate();
  settle(50);
  QTest::keyClick(shell.window, Qt::Key_C);  // into the editor, cropping
  ASSERT_TRUE(waitUntil([&] { return shell.app->develop().cropMode(); }));
  QQuickItem* button = firstButton(shell.window->contentItem());
  ASSERT_NE(button, nullptr);
  button->forceActiveFocus(Qt::MouseFocusReason);  // as after clicking it
  ASSERT_TRUE(waitUntil([&] { return shell.window->activeFocusItem() == button; }));
  QTest::keyClick(shell.window, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return !shell.app->develop().cropMode(); })) << "Return keeps the crop";
  EXPECT_TRUE(shell.library().isEditing()) << "and stays in the editor";
}

// A click on a toolbar button or on the loupe's stars leaves the photo keys
// (arrows, Space) to the window, as the toolbars of the Linux desktops do.
TEST(LibraryWindow, ClickedToolbarAndRatingButtonsLeaveArrowsAndSpaceToThePhotos) {
  Shell shell;
  const std::vector<ImageID> ids = shell.importedDngs(3);
  LibraryModel& l = shell.library();
  l.select(ids[0], false, false);
  shell.window->requestActivate();
  settle(50);
  auto clickNamed = [&](const char* name) {
    QQuickItem* item = namedItem(shell.window, name);
    ASSERT_NE(item, nullptr) << name;
    clickShown(shell.window, item);
  };
  clickNamed("infoToggle");
  clickNamed("infoToggle");
  QTest::keyClick(shell.window, Qt::Key_Right);
  EXPECT_EQ(l.cursor(), ids[1]) << "Right after a toolbar click";
  QTest::keyClick(shell.window, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return l.mode() == LibraryMode::loupe; })) << "Space after a toolbar click";
  settle(100);
  clickNamed("star3");
  EXPECT_TRUE(waitUntil([&] { return l.store()->summaries({ids[1]}).front().rating == 3; }));
  QTest::keyClick(shell.window, Qt::Key_Right);
  EXPECT_EQ(l.cursor(), ids[2]) << "Right after a click on a star";
}

// C on a photo whose details the grid has not read yet (far down a long
// list) opens the editor once they arrive, and still in crop mode.
TEST(LibraryWindow, CropsAPhotoTheGridHasNotReadYet) {
  Shell shell;
  shell.importedDngs(120);
  shell.window->requestActivate();
  settle(50);
  shell.library().select(shell.library().ids().back(), false, false);
  QTest::keyClick(shell.window, Qt::Key_C);
  ASSERT_TRUE(waitUntil([&] { return shell.library().isEditing(); }));
  EXPECT_TRUE(shell.app->develop().cropMode());
}

TEST(LibraryWindow, KeysRateFlagAndSelectThroughTheKeyTable) {
  Shell shell;
  shell.importCard();
  const ImageID photo = shell.library().ids()[0];
  shell.library().select(photo, false, false);
  auto cell = shell.library().cell(photo);
  shell.window->requestActivate();
  settle(50);
  QTest::keyClick(shell.window, Qt::Key_4);
  ASSERT_TRUE(waitUntil([&] { return cell->rating() == 4; }));
  shell.library().setSelection({});
  QTest::keyClick(shell.window, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(shell.library().selection().size(), 1u);
  // Keys typed into the search field are the field's.
  auto* search = qobject_cast<QQuickItem*>(shell.find("searchField"));
  search->forceActiveFocus();
  QTest::keyClick(shell.window, Qt::Key_2);
  settle(100);
  EXPECT_EQ(cell->rating(), 4);
  EXPECT_EQ(search->property("text").toString(), "2");
}

// Return, Space and Escape between the grid, the loupe and the edit stage,
// through the window's key router, with the real viewer and toolbar.
TEST(LibraryWindow, ReturnSpaceAndEscapeMoveBetweenGridLoupeAndEdit) {
  Shell shell(false, builtFeatures() | Feature::develop);
  shell.importCard();
  LibraryModel& l = shell.library();
  l.select(l.ids()[0], false, false);
  shell.window->requestActivate();
  settle(50);
  auto press = [&](Qt::Key k) {
    QTest::keyClick(shell.window, k);
    settle(30);
  };
  press(Qt::Key_Return);
  ASSERT_EQ(l.mode(), LibraryMode::loupe);
  QPointer<QQuickItem> loupe = shell.window->findChild<QQuickItem*>("loupeImage");
  ASSERT_NE(loupe, nullptr);
  // The embedded preview of the camera file comes from the preview provider.
  ASSERT_TRUE(waitUntil([&] { return loupe->property("hasImage").toBool(); }));
  EXPECT_TRUE(shell.visible("backButton"));
  EXPECT_FALSE(shell.visible("sidebarColumn"));
  settle(300);
  shell.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-window-loupe.png"));
  press(Qt::Key_Space);
  EXPECT_TRUE(waitUntil([&] { return loupe->property("zoom").toDouble() == 2.5; })) << "Space zooms in the loupe";
  press(Qt::Key_Space);
  EXPECT_TRUE(waitUntil([&] { return loupe->property("zoom").toDouble() == 1; }));
  press(Qt::Key_Escape);
  EXPECT_EQ(l.mode(), LibraryMode::grid);
  ASSERT_FALSE(loupe.isNull()) << "the viewer is kept behind the grid";
  EXPECT_FALSE(loupe->isVisible());
  press(Qt::Key_Space);
  EXPECT_EQ(l.mode(), LibraryMode::loupe) << "Space opens the photo from the grid";
  EXPECT_EQ(shell.window->findChild<QQuickItem*>("loupeImage"), loupe.data())
      << "the second entry shows the viewer built by the first";
  EXPECT_TRUE(waitUntil([&] { return loupe->isVisible() && loupe->property("hasImage").toBool(); }));
  press(Qt::Key_Return);
  EXPECT_EQ(l.mode(), LibraryMode::grid) << "Return goes back from the loupe";

  QTest::keyClick(shell.window, Qt::Key_E);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing(); }));
  EXPECT_EQ(l.mode(), LibraryMode::loupe);
  EXPECT_TRUE(shell.visible("editCanvas"));
  EXPECT_FALSE(shell.visible("backButton"));
  press(Qt::Key_Return);
  EXPECT_FALSE(l.isEditing()) << "Return leaves the editor for the loupe";
  EXPECT_EQ(l.mode(), LibraryMode::loupe);
  QTest::keyClick(shell.window, Qt::Key_E);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing(); }));
  press(Qt::Key_Escape);
  EXPECT_FALSE(l.isEditing());
  press(Qt::Key_Escape);
  EXPECT_EQ(l.mode(), LibraryMode::grid);

  // The Help menu's sheet lists the shortcuts with the desktop's key names.
  EXPECT_TRUE(shell.app->commands().trigger("shortcuts"));
  ASSERT_TRUE(waitUntil([&] { return shell.find("shortcutsDone") && shell.visible("shortcutsDone"); }));
  settle(300);
  shell.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-window-shortcuts.png"));
  // Each row's keys fit their column and end before the words of the row.
  std::vector<QQuickItem*> keys;
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* i) {
    if (i->objectName() == QLatin1String("shortcutKeys")) keys.push_back(i);
    for (QQuickItem* c : i->childItems()) collect(c);
  };
  QQuickItem* top = shell.window->contentItem();
  while (top->parentItem()) top = top->parentItem();
  collect(top);
  ASSERT_GT(keys.size(), 10u);
  QQuickItem* longest = nullptr;
  for (QQuickItem* k : keys) {
    const QString text = k->property("text").toString();
    if (text == "Ctrl+Alt+C, Ctrl+Alt+V") longest = k;
    EXPECT_GE(k->width() + 0.5, k->implicitWidth()) << qPrintable(text);
    QQuickItem* words = nullptr;
    for (QQuickItem* sibling : k->parentItem()->childItems())
      if (sibling->objectName() == QLatin1String("shortcutDescription")) words = sibling;
    ASSERT_NE(words, nullptr);
    EXPECT_GE(words->x(), k->x() + k->implicitWidth()) << qPrintable(text) << " runs into its description";
  }
  ASSERT_NE(longest, nullptr);
  // The sheet scrolled to the longest keys, for the screenshot.
  auto* flick = namedItem(shell.window, "shortcutsScroll")->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(flick, nullptr);
  const QPointF at = longest->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
  const qreal end = flick->property("contentHeight").toReal() - flick->height();
  flick->setProperty("contentY", std::clamp(at.y() - 120, 0.0, std::max(0.0, end)));
  settle(200);
  shell.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-window-shortcuts-longest-keys.png"));
  press(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return !l.showShortcuts(); }));
}

TEST(LibraryWindow, DropsImportFoldersAndFilesAndRefuseTheRest) {
  Shell shell;
  LibraryWindowModel& w = *shell.app->libraryWindowModel();
  EXPECT_FALSE(w.acceptDrop({QUrl("https://example.org/photo.CR2")}));
  w.setGridDragInProgress(true);
  EXPECT_FALSE(w.acceptDrop({QUrl::fromLocalFile(QString::fromStdString(shell.card.string()))}));
  w.setGridDragInProgress(false);
  EXPECT_TRUE(w.acceptDrop({QUrl::fromLocalFile(QString::fromStdString(shell.card.string())),
                            QUrl("https://example.org/x")}));
  ASSERT_TRUE(waitUntil([&] { return shell.library().ids().size() == 1; }));
  w.setDropTargeted(true);
  settle(20);
  EXPECT_TRUE(shell.visible("dropHighlight"));
}

TEST(LibraryWindow, AnActivityShowsInTheIndicatorAndTheSidebarBlock) {
  Shell shell;
  bool sawButton = false, sawRow = false;
  ActivityModel& activity = shell.app->activity();
  QObject::connect(&activity, &ActivityModel::rowsChanged, [&] {
    if (activity.activities().empty()) return;
    EXPECT_EQ(activity.activities()[0].title, "Adding photos");
    sawButton = sawButton || shell.visible("activityButton");
    sawRow = sawRow || (shell.visible("sidebarColumn") && shell.visible("sidebarActivity"));
  });
  // Adding photos offers no Show: a registered action is not run for it.
  bool shown = false;
  activity.setActions(ActivityKind::adding, {.show = [&] { shown = true; }});
  QObject::connect(&activity, &ActivityModel::rowsChanged, [&] {
    if (!activity.activities().empty()) activity.show("adding");
  });
  // The window's toolbar and sidebar are there before the import starts: a
  // loaded machine could otherwise finish it before they are made.
  ASSERT_TRUE(waitUntil([&] { return shell.find("activityButton") && shell.visible("sidebarColumn"); }));
  shell.importDngs(120);
  ASSERT_TRUE(waitUntil([&] { return shell.library().ids().size() == 120; }));
  EXPECT_FALSE(shown);
  EXPECT_TRUE(sawButton);
  EXPECT_TRUE(sawRow);
  ASSERT_TRUE(waitUntil([&] { return activity.activities().empty(); }));
  EXPECT_FALSE(shell.visible("activityButton"));
  EXPECT_FALSE(shell.visible("sidebarActivity"));
}

TEST(LibraryWindow, ABatchEditShowsInTheIndicatorUntilItEnds) {
  Shell shell;
  ASSERT_TRUE(waitUntil([&] { return shell.find("activityButton") != nullptr; }));
  shell.importedDngs(8);
  ActivityModel& activity = shell.app->activity();
  const auto batchRow = [&]() -> const AppActivity* {
    for (const AppActivity& a : activity.activities()) {
      if (a.kind == ActivityKind::batch) return &a;
    }
    return nullptr;
  };
  std::string title, batchTitle;
  bool sawButton = false, sawLauncherBar = false;
  QObject::connect(&activity, &ActivityModel::rowsChanged, [&] {
    if (const AppActivity* row = batchRow()) {
      title = row->title;
      batchTitle = shell.app->batch().progressTitle().toStdString();
      sawButton = sawButton || shell.visible("activityButton");
      sawLauncherBar = sawLauncherBar || shell.app->launcher().shownPercent().has_value();
    }
  });
  shell.app->batch().magicEdit(shell.library().ids());
  ASSERT_TRUE(waitUntil([&] { return !title.empty(); })) << "the running batch has its row";
  EXPECT_EQ(title, batchTitle);
  EXPECT_TRUE(sawButton);
  EXPECT_TRUE(sawLauncherBar) << "the launcher's bar follows the batch too";
  ASSERT_TRUE(waitUntil([&] { return !shell.app->batch().isBusy(); }));
  EXPECT_EQ(batchRow(), nullptr) << "the row goes when the batch ends";
  EXPECT_TRUE(waitUntil([&] { return !shell.app->launcher().shownPercent().has_value(); }));
}

// An export cancelled with its row's ✕ ends once the photos being rendered
// are done; its row then says it was cancelled and what was exported, with
// nothing left to cancel, and goes a while later.
TEST(LibraryWindow, ACancelledExportsRowSaysSoOnceItEnds) {
  Shell shell;
  shell.library().selectPhotos(shell.importedDngs(4));
  ExportModel& exporter = shell.app->exporter();
  ActivityModel& activity = shell.app->activity();
  exporter.chooseDestination(shell.home.path() / "out");
  auto hold = std::make_unique<PoolHold>(WorkerPool::shared());  // nothing is rendered before the cancel
  ASSERT_TRUE(waitUntil([&] { return hold->holdsEveryWorker(); }));
  exporter.startExport(shell.library());
  const auto exportRow = [&]() -> const AppActivity* {
    for (const AppActivity& a : activity.activities()) {
      if (a.kind == ActivityKind::exportJob) return &a;
    }
    return nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return exportRow() && exportRow()->canCancel; }));
  activity.cancel("export");  // the row's ✕
  hold.reset();
  ASSERT_TRUE(waitUntil([&] { return !exporter.isRunning(); }));
  settle(50);
  ASSERT_NE(exportRow(), nullptr) << "the row went with the run, saying nothing of the cancel";
  EXPECT_EQ(exportRow()->title, "Export cancelled");
  EXPECT_TRUE(exportRow()->detail.ends_with(" cancelled")) << exportRow()->detail;
  EXPECT_FALSE(exportRow()->canCancel);
  QQuickItem* row = namedItem(shell.window, "activityRow.export");
  ASSERT_NE(row, nullptr) << "the sidebar shows it";
  EXPECT_EQ(row->property("title").toString(), "Export cancelled");
  EXPECT_TRUE(waitUntil([&] { return exportRow() == nullptr; })) << "the row goes a while later";
}

// A progress report changes a row's words where it stands: the sidebar's
// rows, their buttons and the popover's rows stay the same items while their
// jobs run (a press on a button that is made again is lost), also when
// another job's row comes before them.
TEST(LibraryWindow, ActivityRowsKeepTheirItemsWhileTheirJobsReport) {
  Shell shell;
  ActivityModel& activity = shell.app->activity();
  std::optional<BatchJob> batch = BatchJob{"Editing 4 photos", 1, 4};
  CardImportJob card{false, "EOS_DIGITAL", 0.1};
  activity.setBatchSource([&] { return batch; });
  activity.setCardSource([&] { return card; });
  auto item = [&](const std::string& name) { return namedItem(shell.window, name.c_str()); };
  // The items of this moment, each marked to be known again.
  const std::vector<std::string> names = {"activityRow.batch", "activityPopoverRow.batch", "activityRow.card",
                                          "activityCancel.card", "activityPopoverRow.card"};
  ASSERT_TRUE(waitUntil([&] { return shell.visible("activityButton") && item(names[0]); }));
  clickShown(shell.window, item("activityButton"));
  ASSERT_TRUE(waitUntil([&] { return item(names[1]) && item(names[1])->isVisible(); })) << "the popover lists the batch";
  item(names[0])->setProperty("seenBefore", true);
  item(names[1])->setProperty("seenBefore", true);
  card.importing = true;
  activity.refresh();
  ASSERT_TRUE(waitUntil([&] { return item(names[2]) && item(names[4]); })) << "the card import has its rows";
  for (std::size_t i = 2; i < names.size(); ++i) item(names[i])->setProperty("seenBefore", true);
  for (int done = 2; done <= 4; ++done) {
    batch->done = done;
    card.importFraction = done / 10.0;
    activity.refresh();
    const auto says = [&](const char* name, const QString& text) {
      return item(name) && item(name)->property("text").toString() == text;
    };
    ASSERT_TRUE(waitUntil([&] {
      return says("activityDetail.batch", QString("%1 of 4 photos").arg(done)) &&
             says("activityDetail.card", QString("%1%").arg(done * 10));
    })) << "report " << done << " is shown";
    for (const std::string& name : names) {
      ASSERT_NE(item(name), nullptr) << name;
      EXPECT_TRUE(item(name)->property("seenBefore").toBool()) << name << " was made again at report " << done;
    }
  }
  batch.reset();
  activity.refresh();
  EXPECT_TRUE(waitUntil([&] { return item(names[0]) == nullptr; })) << "the batch's row goes with it";
  EXPECT_TRUE(item(names[2])->property("seenBefore").toBool()) << "the card's row stays";
}

// The Photo menu's batch Undo item follows the batch: greyed until one has
// run, then "Undo" and its title until it is undone.
TEST(LibraryWindow, UndoBatchEditFollowsTheLastBatch) {
  Shell shell(false, Features::all());
  const auto ids = shell.importedDngs(3);
  QObject* undo = shell.find("menu.undoBatch");
  ASSERT_NE(undo, nullptr);
  EXPECT_FALSE(undo->property("enabled").toBool());
  shell.library().select(ids[0], false, false);
  shell.library().select(ids[2], false, true);
  ASSERT_TRUE(shell.app->commands().trigger("magicSelection"));
  ASSERT_TRUE(waitUntil([&] { return shell.app->batch().lastRecord().has_value() && !shell.app->batch().isBusy(); }));
  EXPECT_TRUE(waitUntil([&] { return undo->property("enabled").toBool(); })) << "the batch can be undone from the menu";
  EXPECT_TRUE(undo->property("text").toString().startsWith("Undo ")) << qPrintable(undo->property("text").toString());
  ASSERT_TRUE(shell.app->commands().trigger("undoBatch"));
  EXPECT_TRUE(waitUntil([&] { return !shell.app->batch().lastRecord() && !undo->property("enabled").toBool(); }));
}

// Archive to NAS with nothing to archive says what to do and opens no sheet.
TEST(LibraryWindow, ArchiveWithNothingToArchiveAsksForAPhotoOrAFolder) {
  Shell shell(false, Features::all());
  ArchiveModel& archive = shell.archiveToNAS();
  ASSERT_TRUE(waitUntil([&] { return shell.find("menu.archiveToNAS")->property("enabled").toBool(); }));
  ASSERT_TRUE(shell.app->commands().trigger("archiveToNAS"));
  EXPECT_EQ(shell.library().errorMessage().value_or(""), "Select a photo or a folder to archive.");
  EXPECT_FALSE(archive.isPresented());
}

// A folder being archived shows the ring and its percentage in the sidebar
// for as long as the archive runs; its badge comes back afterwards.
TEST(LibraryWindow, TheSidebarShowsTheArchiveRingOnTheFolderBeingArchived) {
  Shell shell;
  shell.importCard();
  LibraryModel& l = shell.library();
  ASSERT_TRUE(waitUntil([&] { return l.folders().size() == 1; }));
  const std::string folder = l.folders()[0].path;
  SidebarModel& sidebar = shell.app->sidebar();
  const QString key = QString::fromStdString("folder:" + folder);
  ASSERT_TRUE(waitUntil([&] { return sidebar.rowOf(key) >= 0 && namedItem(shell.window, qPrintable("row." + key)); }));
  QString help;
  bool sawRing = false;
  QObject::connect(&sidebar, &SidebarModel::rowsRebuilt, [&] {
    const QModelIndex row = sidebar.index(sidebar.rowOf(key));
    if (!sidebar.data(row, SidebarModel::archivingRole).toBool()) return;
    help = sidebar.data(row, SidebarModel::markHelpRole).toString();
    QQuickItem* rowItem = namedItem(shell.window, qPrintable("row." + key));
    auto* ring = rowItem ? rowItem->findChild<QQuickItem*>("archiveRing") : nullptr;
    const bool shown = ring && ring->isVisible() && qvariant_cast<QObject*>(ring->property("item")) != nullptr;
    if (shown) shell.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/sidebar-archive-ring.png"));
    sawRing = sawRing || shown;
  });

  ArchiveModel& archive = shell.archiveToNAS();
  archive.beginArchive(std::vector<std::string>{folder}, false);
  ASSERT_TRUE(waitUntil([&] { return archive.stage().is(ArchiveStage::Case::ready); }));
  archive.setLocalChoice(ArchiveLocalChoice::keep);
  archive.requestStart();
  archive.close();  // the sheet goes; the archive runs on
  ASSERT_TRUE(waitUntil([&] { return archive.stage().is(ArchiveStage::Case::finished); }));
  EXPECT_TRUE(sawRing) << "the ring replaced the badge while the folder was archived";
  EXPECT_TRUE(help.startsWith("Archiving to the NAS: ") && help.endsWith("%")) << qPrintable(help);
  ASSERT_TRUE(waitUntil([&] {
    return !sidebar.data(sidebar.index(sidebar.rowOf(key)), SidebarModel::archivingRole).toBool();
  })) << "no ring once the archive has finished";
}

TEST(LibraryWindow, ExportCommandsPresentTheSheetAndTheRingFollowsTheExport) {
  Shell shell;
  shell.importCard();
  shell.library().selectPhotos(shell.library().ids());
  ExportModel& exporter = shell.app->exporter();
  ASSERT_TRUE(shell.app->commands().trigger("export"));
  EXPECT_TRUE(exporter.isPresented());
  EXPECT_FALSE(shell.library().exportRequested());  // ready for the next request
  QObject* slot = shell.find("exportSheetSlot");
  ASSERT_NE(slot, nullptr);
  auto* sheet = qvariant_cast<QObject*>(slot->property("item"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(waitUntil([&] { return sheet->property("visible").toBool(); }));

  exporter.chooseDestination(shell.home.path() / "out");
  exporter.setIsPresented(false);
  ASSERT_TRUE(shell.app->commands().trigger("exportOriginals"));
  EXPECT_TRUE(exporter.isPresented());
  ASSERT_TRUE(waitUntil([&] { return !exporter.isRunning(); }));
  EXPECT_EQ(exporter.message(), "Copied 1 original");

  // A running export has its row, with Show and Cancel; the row goes when it ends.
  exporter.setLimitSize(true);
  exporter.setLongEdge(300);
  exporter.setIsPresented(false);
  bool sawRow = false;
  QObject::connect(&shell.app->activity(), &ActivityModel::rowsChanged, [&] {
    for (const AppActivity& a : shell.app->activity().activities()) sawRow = sawRow || a.kind == ActivityKind::exportJob;
  });
  exporter.startExport(shell.library());
  ASSERT_TRUE(waitUntil([&] { return sawRow; }));
  shell.app->activity().show("export");
  EXPECT_TRUE(exporter.isPresented());
  ASSERT_TRUE(waitUntil([&] { return !exporter.isRunning(); }));
  EXPECT_TRUE(exporter.message() && exporter.message()->starts_with("Exported")) << exporter.message().value_or("");
  // Other work (the cull analysis of the new photos) may still have its row.
  const auto& rows = shell.app->activity().activities();
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const AppActivity& a) { return a.kind == ActivityKind::exportJob; }));
}

// The menus' keys are the window's: behind the open export sheet they do
// nothing (the window stays in the editor), and they act again once it closed.
TEST(LibraryWindow, MenuKeysWaitWhileTheExportSheetIsOpen) {
  Shell shell(false, builtFeatures() | Feature::develop);
  shell.importCard();
  LibraryModel& l = shell.library();
  ASSERT_TRUE(shell.editorLoaded(l.ids()[0]));
  shell.window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(shell.window));
  ASSERT_TRUE(shell.app->commands().trigger("export"));
  auto* sheet = qvariant_cast<QObject*>(shell.find("exportSheetSlot")->property("item"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
  QTest::keyClick(shell.window, Qt::Key_1, Qt::ControlModifier);
  EXPECT_TRUE(l.isEditing()) << "Ctrl+1 behind the sheet";
  EXPECT_TRUE(sheet->property("opened").toBool());

  shell.app->exporter().setIsPresented(false);
  ASSERT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
  QTest::keyClick(shell.window, Qt::Key_1, Qt::ControlModifier);
  EXPECT_TRUE(waitUntil([&] { return !l.isEditing(); })) << "Ctrl+1 with the sheet closed";
}

TEST(LibraryWindow, WithoutADestinationExportLooksAsDisabledAsItIs) {
  Shell shell;
  shell.importCard();
  shell.library().selectPhotos(shell.library().ids());
  ASSERT_FALSE(shell.app->exporter().destination());
  ASSERT_TRUE(shell.app->commands().trigger("export"));
  auto* sheet = qvariant_cast<QObject*>(shell.find("exportSheetSlot")->property("item"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
  auto* exportButton = sheet->findChild<QQuickItem*>("export");
  auto* originals = sheet->findChild<QQuickItem*>("exportOriginals");
  auto* close = sheet->findChild<QQuickItem*>("close");
  ASSERT_TRUE(exportButton && originals && close);
  EXPECT_FALSE(exportButton->isEnabled());
  EXPECT_FALSE(originals->isEnabled());
  auto textColour = [](QQuickItem* button) {
    return qvariant_cast<QColor>(qvariant_cast<QQuickItem*>(button->property("contentItem"))->property("color"));
  };
  EXPECT_NE(textColour(originals), textColour(close)) << "a disabled button is drawn apart from an enabled one";
  EXPECT_LT(textColour(originals).lightness(), textColour(close).lightness());
}

// The grid's Import and More menus and cull mode's controls, clicked in
// the real window over the real cull model.
TEST(LibraryToolbar, ImportMoreAndCullControlsReachTheirModels) {
  Shell shell;
  shell.importedDngs(4);
  LibraryModel& l = shell.library();
  QQuickWindow* w = shell.window;
  CullModel& cull = shell.app->cull();
  // Wide enough for every control of the grid's toolbar beside the search field.
  w->resize(1500, 820);
  ASSERT_TRUE(waitUntil([&] { return w->width() == 1500; }));
  settle(50);

  // Holding Import opens its menu; its second item opens the import dialog.
  QQuickItem* importButton = namedItem(w, "importButton");
  ASSERT_NE(importButton, nullptr);
  EXPECT_TRUE(importButton->property("tip").toString().endsWith("Hold for copy from card"));
  const QPoint importAt = importButton->mapToScene(QPointF(importButton->width() / 2, importButton->height() / 2)).toPoint();
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, importAt);
  QQuickItem* copyItem = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    copyItem = namedItem(w, "copyFromCardItem");
    return copyItem && copyItem->isVisible() && copyItem->width() > 0;
  })) << "the menu opens while the button is held";
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, importAt);
  EXPECT_FALSE(l.showImporter()) << "a hold is not a click";
  EXPECT_EQ(copyItem->property("text").toString(), QString::fromUtf8("Copy from Card or Folder\u2026"));
  clickShown(w, copyItem);
  EXPECT_TRUE(shell.app->ingest().isPresented());
  auto* ingestSheet = qvariant_cast<QObject*>(shell.find("ingestSheetSlot")->property("item"));
  ASSERT_NE(ingestSheet, nullptr);
  EXPECT_TRUE(waitUntil([&] { return ingestSheet->property("opened").toBool(); }));
  shell.app->ingest().setIsPresented(false);
  ASSERT_TRUE(waitUntil([&] { return !ingestSheet->property("visible").toBool(); }));

  // The More menu starts with the cull assists; with nothing to undo the undo item is there, disabled.
  ASSERT_TRUE(waitUntil([&] { return !cull.isRunning(); }));
  clickShown(w, namedItem(w, "moreButton"));
  QQuickItem* undo = namedItem(w, "undoCull");
  QQuickItem* blurry = namedItem(w, "rejectBlurry");
  ASSERT_TRUE(undo && blurry);
  ASSERT_TRUE(waitUntil([&] { return undo->isVisible(); }));
  EXPECT_EQ(undo->property("text").toString(), "Undo Review Action");
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_EQ(blurry->property("text").toString(), QStringLiteral("Reject All Blurry (%1)").arg(cull.suggestions().blurry.size()));
  EXPECT_EQ(blurry->isEnabled(), !cull.suggestions().blurry.empty());
  QTest::keyClick(w, Qt::Key_Escape);
  settle(30);

  // Cull mode: Reject Group, the Faces toggle and Done.
  clickShown(w, namedItem(w, "cullButton"));
  ASSERT_EQ(l.mode(), LibraryMode::cull);
  ASSERT_TRUE(waitUntil([&] { return cull.session().has_value(); }));
  QQuickItem* rejectGroup = namedItem(w, "rejectGroupButton");
  QQuickItem* faces = namedItem(w, "facesToggle");
  ASSERT_TRUE(rejectGroup && faces);
  EXPECT_TRUE(rejectGroup->isVisible());
  EXPECT_EQ(rejectGroup->property("tip").toString(), "Reject every shot of this group and move on (Shift+X)");
  EXPECT_FALSE(shell.visible("backButton"));
  settle(100);
  EXPECT_EQ(leftToRight(w, {"doneButton", "filterButton", "facesToggle", "rejectGroupButton"}),
            (std::vector<std::string>{"rejectGroupButton", "facesToggle", "filterButton", "doneButton"}));
  w->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-toolbar-cull.png"));
  const bool facesBefore = cull.showFaces();
  clickShown(w, faces);
  EXPECT_EQ(cull.showFaces(), !facesBefore);
  EXPECT_EQ(shell.defaults->boolOr("cull.showFaces", facesBefore), !facesBefore) << "kept across launches";
  EXPECT_EQ(faces->property("checked").toBool(), !facesBefore);
  clickShown(w, rejectGroup);
  ASSERT_TRUE(cull.lastActionTitle().has_value());
  ASSERT_TRUE(waitUntil([&] { return cull.undoEntry().has_value(); }));
  clickShown(w, namedItem(w, "doneButton"));
  ASSERT_TRUE(waitUntil([&] { return l.mode() == LibraryMode::grid; }));

  // Back in the grid, the More menu offers to undo what was just done.
  clickShown(w, namedItem(w, "moreButton"));
  ASSERT_TRUE(waitUntil([&] { return undo->isVisible(); }));
  EXPECT_EQ(undo->property("text").toString(), QString::fromStdString("Undo " + cull.undoEntry()->title));
  EXPECT_TRUE(undo->isEnabled());
  clickShown(w, undo);
  EXPECT_TRUE(waitUntil([&] { return !cull.undoEntry().has_value(); }));

  clickShown(w, namedItem(w, "moreButton"));
  // The More menu ends with the merge dialog's own "Merge" submenu and the
  // entry that opens the tether window.
  auto* more = w->findChild<QObject*>("moreMenu");
  ASSERT_NE(more, nullptr);
  const auto itemAt = [&](int fromEnd) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(more, "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                              Q_ARG(int, more->property("count").toInt() - fromEnd));
    return item;
  };
  QQuickItem* tether = itemAt(1);
  ASSERT_NE(tether, nullptr);
  EXPECT_EQ(tether->objectName(), "tetherButton");
  QQuickItem* mergeItem = itemAt(2);
  ASSERT_NE(mergeItem, nullptr);
  auto* merge = qvariant_cast<QObject*>(mergeItem->property("subMenu"));
  ASSERT_NE(merge, nullptr) << "the item before it opens a submenu";
  EXPECT_EQ(merge->property("title").toString(), "Merge");
  clickShown(w, mergeItem);
  MergeModel& merger = shell.app->merger();
  QSignalSpy scanning(&merger, &MergeModel::isScanningChanged);
  clickShown(w, namedItem(w, "merge.findBrackets"));
  EXPECT_TRUE(waitUntil([&] { return scanning.count() >= 2 && !merger.isScanning(); })) << "a scan ran to its end";

  clickShown(w, namedItem(w, "moreButton"));
  ASSERT_TRUE(waitUntil([&] { return tether->isVisible() && tether->opacity() == 1.0; }));
  w->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-toolbar-more.png"));
  clickShown(w, tether);
  EXPECT_TRUE(waitUntil([&] {
    QQuickWindow* window = shell.app->window("tether");
    return window && window->isVisible();
  })) << "Tether opens the tether window";
  w->requestActivate();

  // The filter menu's "Needs Review" choices narrow the list through the cull
  // model; "Clear Filters" lifts them again.
  clickShown(w, namedItem(w, "filterButton"));
  QQuickItem* heading = namedItem(w, "reviewHeading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->property("text").toString(), "Needs Review");
  const int blurryChoice = static_cast<int>(cull.property("reviewFilters").toStringList().indexOf("Blurry"));
  ASSERT_GE(blurryChoice, 0);
  clickShown(w, namedItem(w, qPrintable(QStringLiteral("reviewFilter.%1").arg(blurryChoice))));
  EXPECT_EQ(cull.reviewFilter(), ReviewFilter::blurry);
  EXPECT_TRUE(waitUntil([&] { return l.ids().size() == cull.suggestions().blurry.size(); }));
  EXPECT_EQ(namedItem(w, "filterButton")->property("tip").toString(),
            "Filters are on. Filter by rating, flag or review status");
  clickShown(w, namedItem(w, "filterButton"));
  clickShown(w, namedItem(w, "clearFilters"));
  EXPECT_EQ(cull.reviewFilter(), ReviewFilter::none);
  EXPECT_TRUE(waitUntil([&] { return l.ids().size() == 4; }));
}

/// The first control of the toolbar that reaches under the search field, or
/// "" when every one stands clear of it; the search field must be whole.
std::string controlUnderTheSearchField(Shell& shell) {
  QQuickWindow* w = shell.window;
  auto* toolbar = qvariant_cast<QQuickItem*>(shell.find("toolbarSlot")->property("item"));
  QQuickItem* search = namedItem(w, "searchField");
  if (!toolbar || !search) return "no toolbar";
  const qreal searchLeft = search->mapToScene(QPointF(0, 0)).x();
  if (searchLeft + search->width() > w->width()) return "the search field";
  for (QQuickItem* control : toolbar->childItems()) {
    if (!control->isVisible() || control->width() <= 0) continue;
    if (control->mapToScene(QPointF(control->width(), 0)).x() > searchLeft) return control->objectName().toStdString();
  }
  return "";
}

// At the window's smallest width every control of the grid's toolbar stands
// clear of the activity ring and the search field, none under another.
// Three copies of one shot are one group of look-alikes: "Pick Best of Each
// Group" counts that group once, not the three photos in it.
TEST(LibraryToolbar, PickBestCountsTheGroupsOfLookAlikes) {
  Shell shell;
  const auto folder = shell.home.path() / "burst";
  std::filesystem::create_directories(folder);
  for (int i = 1; i <= 3; ++i) {
    const auto copy = folder / ("IMG_000" + std::to_string(i) + ".CR2");
    std::filesystem::copy_file(ZELTO_CR2_SAMPLE, copy);
    std::ofstream(copy, std::ios::binary | std::ios::app) << "copy " << i;  // distinct files
  }
  shell.library().importFolder(folder);
  ASSERT_TRUE(waitUntil([&] { return shell.library().ids().size() == 3; }));
  CullModel& cull = shell.app->cull();
  ASSERT_TRUE(waitUntil([&] { return !cull.isRunning() && cull.suggestions().duplicateGroups.size() == 1; }))
      << cull.suggestions().duplicateGroups.size() << " groups of look-alikes";
  QQuickWindow* w = shell.window;
  w->resize(1500, 820);
  ASSERT_TRUE(waitUntil([&] { return w->width() == 1500; }));
  settle(50);
  clickShown(w, namedItem(w, "moreButton"));
  QQuickItem* best = namedItem(w, "pickBest");
  ASSERT_NE(best, nullptr);
  ASSERT_TRUE(waitUntil([&] { return best->isVisible(); }));
  EXPECT_EQ(best->property("text").toString().toStdString(), "Pick Best of Each Group (1)");
  EXPECT_TRUE(best->isEnabled());
  clickShown(w, best);
  EXPECT_EQ(cull.lastActionTitle(), "Pick Best of Each Group: 3 photos") << "the note counts the photos it flags";
}

TEST(LibraryToolbar, GridControlsStandClearOfTheSearchFieldAtTheSmallestWidth) {
  Shell shell;
  shell.importedDngs(4);
  QQuickWindow* w = shell.window;
  w->resize(900, 600);
  ASSERT_TRUE(waitUntil([&] { return w->width() == 900; }));
  settle(50);
  EXPECT_EQ(controlUnderTheSearchField(shell), "");
  EXPECT_GT(namedItem(w, "searchField")->width(), 100) << "the search field keeps room to type in";
  // A running job: its ring stands before the mode's controls, and still none runs under the search field.
  ActivityModel& activity = shell.app->activity();
  activity.setBatchSource([]() -> std::optional<BatchJob> { return BatchJob{"Editing 4 photos", 1, 4}; });
  activity.refresh();
  ASSERT_TRUE(waitUntil([&] { return shell.visible("activityButton"); }));
  settle(50);
  EXPECT_EQ(leftToRight(w, {"filterButton", "activityButton", "stageBar"}),
            (std::vector<std::string>{"stageBar", "activityButton", "filterButton"}));
  EXPECT_EQ(controlUnderTheSearchField(shell), "");
  w->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/library-toolbar-narrow.png"));
  activity.setBatchSource([]() -> std::optional<BatchJob> { return std::nullopt; });
  activity.refresh();
  w->resize(1500, 820);
  ASSERT_TRUE(waitUntil([&] { return w->width() == 1500; }));
  settle(50);
  EXPECT_EQ(namedItem(w, "exportButton")->property("text").toString(), QString::fromUtf8("\u21EA Export"))
      << "with room the titles come back";
}

// Cull mode's line of keys shows every hint whole, none over another and
// none past the view's edge: in the default window with the info panel open
// as at the window's smallest width.
TEST(CullMode, EveryKeyHintShowsWholeWithTheInfoPanelOpen) {
  Shell shell;
  shell.importedDngs(4);
  LibraryModel& l = shell.library();
  QQuickWindow* w = shell.window;
  l.setShowInfo(true);
  l.setMode(LibraryMode::cull);
  ASSERT_TRUE(waitUntil([&] { return shell.app->cull().session().has_value(); }));
  for (const int width : {1200, 900}) {
    SCOPED_TRACE(width);
    w->resize(width, 800);
    QQuickItem* footer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      footer = namedItem(w, "cullFooter");
      return w->width() == width && footer && footer->isVisible() && footer->height() > 0;
    }));
    settle(100);
    ASSERT_TRUE(namedItem(w, "inspectorSlot")->isVisible()) << "the info panel is open";
    const QRectF view = namedItem(w, "cullModeView")->mapRectToScene(QRectF(QPointF(), namedItem(w, "cullModeView")->size()));
    std::vector<std::pair<QString, QRectF>> hints;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (!i->isVisible()) return;
      if (i->inherits("QQuickText") && !i->property("text").toString().isEmpty()) {
        const QString text = i->property("text").toString();
        EXPECT_GE(i->width() + 0.5, i->property("contentWidth").toReal() + i->property("rightPadding").toReal())
            << "«" << text.toStdString() << "» is squeezed to " << i->width();
        hints.emplace_back(text, i->mapRectToScene(QRectF(QPointF(), i->size())));
      }
      for (QQuickItem* c : i->childItems()) walk(c);
    };
    walk(footer);
    EXPECT_EQ(hints.size(), 9u) << "every key has its hint";
    for (std::size_t a = 0; a < hints.size(); ++a) {
      EXPECT_TRUE(view.contains(hints[a].second)) << "«" << hints[a].first.toStdString() << "» runs past the view";
      for (std::size_t b = a + 1; b < hints.size(); ++b) {
        EXPECT_FALSE(hints[a].second.intersects(hints[b].second))
            << "«" << hints[a].first.toStdString() << "» and «" << hints[b].first.toStdString() << "» overlap";
      }
    }
    w->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/cull-keys-%1.png").arg(width));
  }
}

// The edit stage's Overlays menu ends with a separator and the soft-proof submenu.
TEST(LibraryToolbar, OverlaysMenuEndsWithTheSoftProofSubmenu) {
  Shell shell(false, builtFeatures() | Feature::develop);
  shell.importCard();
  LibraryModel& l = shell.library();
  l.select(l.ids()[0], false, false);
  l.enterEdit(l.ids()[0], false);
  ASSERT_TRUE(waitUntil([&] { return l.isEditing(); }));
  QQuickWindow* w = shell.window;
  ASSERT_TRUE(waitUntil([&] { auto* b = namedItem(w, "overlaysButton"); return b && b->isVisible(); }));
  settle(50);
  EXPECT_EQ(leftToRight(w, {"exportButton", "syncButton", "overlaysButton", "beforeAfterButton"}),
            (std::vector<std::string>{"beforeAfterButton", "overlaysButton", "syncButton", "exportButton"}))
      << "the edit stage's group, left to right";
  clickShown(w, namedItem(w, "overlaysButton"));
  QQuickItem* separator = namedItem(w, "overlaysSeparator");
  ASSERT_NE(separator, nullptr);
  EXPECT_TRUE(waitUntil([&] { return separator->isVisible(); }));
  auto* menu = w->findChild<QObject*>("overlaysMenu");
  ASSERT_NE(menu, nullptr);
  const int count = menu->property("count").toInt();
  QQuickItem* last = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, count - 1));
  ASSERT_NE(last, nullptr);
  auto* submenu = qvariant_cast<QObject*>(last->property("subMenu"));
  ASSERT_NE(submenu, nullptr) << "the last item opens a submenu";
  EXPECT_EQ(submenu->property("title").toString(), "Soft Proof");
  QQuickItem* beforeLast = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, beforeLast), Q_ARG(int, count - 2));
  EXPECT_EQ(beforeLast, separator);

  // Opening it and choosing "Soft Proof" switches proofing on for the photo being edited.
  clickShown(w, last);
  auto* proof = qvariant_cast<QObject*>(submenu->property("proof"));
  ASSERT_NE(proof, nullptr);
  const bool wasOn = proof->property("enabled").toBool();
  QQuickItem* on = nullptr;
  QMetaObject::invokeMethod(submenu, "itemAt", Q_RETURN_ARG(QQuickItem*, on), Q_ARG(int, 0));
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->property("text").toString(), "Soft Proof");
  clickShown(w, on);
  EXPECT_TRUE(waitUntil([&] { return proof->property("enabled").toBool() != wasOn; }));

  // At the window's smallest width the edit stage's controls stand clear of the search field too.
  w->resize(900, 600);
  ASSERT_TRUE(waitUntil([&] { return w->width() == 900; }));
  settle(50);
  EXPECT_EQ(controlUnderTheSearchField(shell), "");
}

// Ctrl+W closes a window of its own (settings, About, tether), as on the
// Linux desktops; the library window stays.
TEST(SettingsWindow, CtrlWClosesEachSecondaryWindow) {
  Shell shell;
  for (const char* id : {"settings", "about"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(shell.app->openWindow(id));
    QQuickWindow* w = shell.app->window(id);
    ASSERT_NE(w, nullptr);
    w->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return w->isExposed(); }));
    settle(50);
    QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }));
    EXPECT_TRUE(shell.window->isVisible());
  }
}

// A window whose native window went from under it (destroyed by another
// client of the display, not closed through the program) counts as closed:
// its menu item opens it again, and the Import window's card prompt ends,
// so that a card inserted later is offered.
TEST(Windows, OneWhoseNativeWindowWasDestroyedOpensAgain) {
  Shell shell;
  for (const Scene& scene : scenes()) {
    if (scene.id.empty() || !findScene(scene.id, builtFeatures())) continue;
    const QString id = q(scene.id);
    SCOPED_TRACE(id.toStdString());
    ASSERT_TRUE(id == "import" ? shell.app->commands().trigger("importCard") : shell.app->openWindow(id));
    QQuickWindow* w = shell.app->window(id);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w->isExposed(); }));
    if (id == "import") {
      ASSERT_FALSE(shell.app->cardMonitor().openCardKey().isEmpty());
    }
    xcb_destroy_notify_event_t gone{};
    gone.response_type = XCB_DESTROY_NOTIFY;
    gone.event = gone.window = static_cast<xcb_window_t>(w->winId());
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &gone, &result);
    EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); })) << "still counted as shown";
    if (id == "import") {
      EXPECT_TRUE(shell.app->cardMonitor().openCardKey().isEmpty()) << "the card prompt stays open";
    }
    ASSERT_TRUE(shell.app->openWindow(id));
    EXPECT_TRUE(waitUntil([&] { return w->isVisible() && w->isExposed(); })) << "not shown again";
    w->close();
  }
}

// A setting that cannot be changed looks so: with one folder per import
// off, the workflow's own controls are drawn nearer the window's ground than
// once it is on: a check box's text and box, a button's face.
TEST(SettingsWindow, DisabledSettingsLookDisabled) {
  Shell shell;
  shell.app->settings().setTab("import");
  ASSERT_TRUE(shell.app->openWindow("settings"));
  QQuickWindow* settings = shell.app->window("settings");
  ASSERT_NE(settings, nullptr);
  QQuickItem* sections = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (sections = namedItem(settings, "workflowSections")) && sections->isVisible(); }));
  ASSERT_FALSE(sections->isEnabled()) << "one folder per import is off on a fresh home";
  QQuickItem* ticked = nullptr;
  QQuickItem* unticked = nullptr;
  QQuickItem* button = nullptr;
  std::function<void(QQuickItem*)> find = [&](QQuickItem* i) {
    const QString text = i->property("text").toString();
    if (i->inherits("QQuickCheckBox") && text == "Ask for an event name") ticked = i;
    if (!unticked && i->inherits("QQuickCheckBox") && !i->property("checked").toBool()) unticked = i;
    if (i->inherits("QQuickButton") && text == "Reset Names to Default") button = i;
    for (QQuickItem* c : i->childItems()) find(c);
  };
  find(sections);
  ASSERT_TRUE(ticked && unticked && button);
  ASSERT_TRUE(ticked->property("checked").toBool());
  // The pane scrolls so that the three stand in the window.
  QObject* scroll = namedItem(settings, "importPane")->property("contentItem").value<QObject*>();
  ASSERT_NE(scroll, nullptr);
  scroll->setProperty("contentY", 250);
  const auto shown = [&](QQuickItem* i) {
    return QRectF(0, 0, settings->width(), settings->height()).contains(i->mapRectToScene(i->boundingRect()));
  };
  ASSERT_TRUE(waitUntil([&] { return shown(ticked) && shown(unticked) && shown(button); }));
  const auto part = [](QQuickItem* control, const char* name) { return qvariant_cast<QQuickItem*>(control->property(name)); };
  // The brightest pixel of a control's text: its text colour.
  const auto textLightness = [&](const QImage& image, QQuickItem* control) {
    QQuickItem* text = part(control, "contentItem");
    const QRect r = text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toRect();
    int most = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) most = std::max(most, image.pixelColor(x, y).lightness());
    return most;
  };
  // How far the pixel at `at` of `item` stands from the window's ground.
  const auto contrast = [&](const QImage& image, QQuickItem* item, QPointF at) {
    return std::abs(image.pixelColor(item->mapToScene(at).toPoint()).lightness() - settings->color().lightness());
  };
  struct Look {
    int text, box, face;
  };
  const auto look = [&](const char* shot) {
    settle(200);
    const QImage image = settings->grabWindow();
    image.save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/") + shot);
    QQuickItem* box = part(unticked, "indicator");
    QQuickItem* face = part(button, "background");
    return Look{textLightness(image, ticked), contrast(image, box, {box->width() / 2, box->height() / 2}),
                contrast(image, face, {3, face->height() / 2})};
  };
  const Look off = look("settings-import-disabled.png");
  shell.app->eventWorkflow().setValue("enabled", true);
  ASSERT_TRUE(waitUntil([&] { return sections->isEnabled(); }));
  const Look on = look("settings-import-enabled.png");
  EXPECT_GE(on.text - off.text, 60) << "enabled " << on.text << ", disabled " << off.text;
  EXPECT_LE(off.box, 2) << "a disabled box is of the ground";
  EXPECT_GE(on.box - off.box, 5) << "enabled " << on.box << ", disabled " << off.box;
  EXPECT_GE(on.face - off.face, 12) << "enabled " << on.face << ", disabled " << off.face;
}

// The tip of "Test Against Selected Photo" shows while the pointer rests on
// the button, also once the button has been clicked, and the result it
// brings above the button stays readable beside it.
TEST(SettingsWindow, TheRulesTestTipLeavesItsResultReadable) {
  ScopedEnv hover("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");  // as on a desktop with a mouse
  Shell shell;
  shell.importCard();
  shell.library().select(shell.library().ids().front(), false, false);
  shell.app->settings().setTab("rules");
  ASSERT_TRUE(shell.app->commands().trigger("settings"));
  QQuickWindow* settings = shell.app->window("settings");
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(waitUntil([&] { return shell.app->rules().store().has_value(); }));
  ASSERT_TRUE(shell.app->rules().addRule());
  QQuickItem* button = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    button = namedItem(settings, "testRules");
    return button && button->isVisible() && button->isEnabled();
  }));
  settle(100);
  const QPoint middle = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
  int nudge = 0;
  ASSERT_TRUE(waitUntil([&] {
    QTest::mouseMove(settings, middle + QPoint(++nudge % 2, 0));
    settle(20);
    return button->property("hovered").toBool();
  })) << "the pointer rests on the button";
  QTest::mouseClick(settings, Qt::LeftButton, Qt::NoModifier, middle);
  const QString tipText = "Shows which rules would apply to the photo selected in the library";
  // The tip's popup: the shown popup that holds its text.
  const auto tip = [&]() -> QQuickItem* {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (!i->isVisible() || found) return;
      if (i->inherits("QQuickText") && i->property("text").toString() == tipText) {
        for (QQuickItem* up = i; up && !found; up = up->parentItem()) {
          if (up->inherits("QQuickPopupItem")) found = up;
        }
      }
      for (QQuickItem* c : i->childItems()) walk(c);
    };
    QQuickItem* top = settings->contentItem();
    while (top->parentItem()) top = top->parentItem();
    walk(top);
    return found && found->opacity() == 1.0 ? found : nullptr;
  };
  QQuickItem* result = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    result = namedItem(settings, "testResult");
    return result && result->isVisible() && result->height() > 0 && tip();
  })) << "the result shows, and the tip while the pointer rests on the button";
  settle(100);
  const QRectF tipRect = tip()->mapRectToScene(QRectF(QPointF(), tip()->size()));
  const QRectF resultRect = result->mapRectToScene(QRectF(QPointF(), result->size()));
  settings->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/settings-rules-test-tip.png"));
  EXPECT_FALSE(tipRect.intersects(resultRect)) << "the tip (" << tipRect.top() << " to " << tipRect.bottom()
                                               << ") covers the result (" << resultRect.top() << " to "
                                               << resultRect.bottom() << ")";
  EXPECT_TRUE(QRectF(0, 0, settings->width(), settings->height()).contains(tipRect)) << "the tip fits the window";
}

TEST(SettingsWindow, OpensOnceAtItsSizeAndWritesItsDefaults) {
  Shell shell;
  ASSERT_TRUE(shell.app->commands().trigger("settings"));
  QQuickWindow* settings = shell.app->window("settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->size(), QSize(560, 520));
  EXPECT_EQ(settings->minimumSize(), settings->maximumSize());
  settings->close();
  EXPECT_TRUE(shell.app->openWindow("settings"));
  EXPECT_EQ(shell.app->window("settings"), settings) << "raised, not created again";
  EXPECT_TRUE(settings->isVisible());
  EXPECT_FALSE(shell.app->openWindow("noSuchWindow"));

  auto* cacheSize = settings->findChild<QObject*>("cacheSize");
  auto* appearance = settings->findChild<QObject*>("appearance");
  ASSERT_NE(cacheSize, nullptr);
  ASSERT_NE(appearance, nullptr);
  // A fresh installation: general tab, 2 GB, dark.
  EXPECT_EQ(shell.app->settings().tab(), "general");
  EXPECT_EQ(cacheSize->property("currentText").toString(), "2 GB");
  EXPECT_EQ(appearance->property("currentText").toString(), "Dark");
  EXPECT_TRUE(waitUntil([&] { return !settings->findChild<QObject*>("cacheInUse")->property("text").toString().isEmpty(); }));

  // Choosing in the window writes the keys.
  cacheSize->setProperty("currentIndex", 3);
  QMetaObject::invokeMethod(cacheSize, "activated", Q_ARG(int, 3));
  EXPECT_EQ(shell.defaults->doubleOr("previewCacheGB", 0), 5.0);
  appearance->setProperty("currentIndex", 1);
  QMetaObject::invokeMethod(appearance, "activated", Q_ARG(int, 1));
  EXPECT_EQ(shell.defaults->stringOr("appearance", ""), "system");
  shell.app->settings().setTab("general");
  shell.app->settings().setBeforeKeepsCrop(false);
  EXPECT_FALSE(shell.defaults->boolOr("edit.beforeKeepsCrop", true));
  shell.app->settings().setCullStartsOnSuggestion(false);
  EXPECT_FALSE(shell.defaults->boolOr("cull.startOnSuggestion", true));
  // Without a desktop portal "system" cannot be known and stays dark.
  EXPECT_TRUE(shell.app->appearance().dark());
  EXPECT_EQ(cacheSize->property("currentText").toString(), "5 GB");

  // Every choice of a drop-down fits in it, the longest included.
  for (const char* name : {"cacheSize", "appearance", "cullStart"}) {
    auto* combo = settings->findChild<QQuickItem*>(name);
    ASSERT_NE(combo, nullptr) << name;
    auto* content = qvariant_cast<QQuickItem*>(combo->property("contentItem"));
    ASSERT_NE(content, nullptr) << name;
    const QFontMetricsF metrics(qvariant_cast<QFont>(combo->property("font")));
    const int count = combo->property("count").toInt();
    for (int i = 0; i < count; ++i) {
      QString text;
      QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
      EXPECT_LE(metrics.horizontalAdvance(text), content->width() + 1) << name << " " << qPrintable(text);
    }
  }

  // Clearing the cache measures it again.
  shell.app->settings().clearPreviewCache();
  EXPECT_TRUE(waitUntil([&] { return shell.app->settings().cacheBytesText() == "Zero bytes"; }));

  // Every tab shows its own pane, filling the window below the tab bar.
  QObject* tabBar = settings->findChild<QObject*>("settingsTabs");
  auto* general = settings->findChild<QQuickItem*>("generalPane");
  auto* pane = settings->findChild<QQuickItem*>("paneSlot");
  ASSERT_TRUE(tabBar && general && pane);
  const QVariantList tabs = shell.app->settings().tabs();
  for (int i = 0; i < tabs.size(); ++i) {
    const QString tag = tabs[i].toMap()["tag"].toString();
    shell.app->settings().setTab(tag);
    EXPECT_EQ(tabBar->property("currentIndex").toInt(), i) << qPrintable(tag);
    EXPECT_EQ(general->isVisible(), tag == "general") << qPrintable(tag);
    if (tag == "general") continue;
    auto* view = qvariant_cast<QQuickItem*>(pane->property("item"));
    ASSERT_NE(view, nullptr) << qPrintable(tag);
    EXPECT_EQ(pane->property("source").toString(), shell.app->viewURL("settings." + tag));
    EXPECT_GT(view->height(), 400) << qPrintable(tag);
  }
}

// The General pane's Catalog and Location sections and the watched folders' caption.
TEST(SettingsWindow, CatalogAndLocationSectionsShowTheOpenCatalogAndThePlaceLookupSwitch) {
  Shell shell;
  ASSERT_TRUE(shell.app->openWindow("settings"));
  QQuickWindow* settings = shell.app->window("settings");
  ASSERT_NE(settings, nullptr);
  QQuickItem* name = namedItem(settings, "openCatalogName");
  QQuickItem* location = namedItem(settings, "catalogLocation");
  ASSERT_TRUE(name && location);
  EXPECT_TRUE(name->isVisible());
  EXPECT_EQ(name->property("text").toString(), shell.app->catalogs().activeName());
  EXPECT_FALSE(name->property("text").toString().isEmpty());
  const QString file = location->property("text").toString();
  EXPECT_TRUE(file.startsWith("~/")) << qPrintable(file) << ": the catalog lies in the home folder";
  EXPECT_TRUE(file.endsWith("/catalog.sqlite")) << qPrintable(file);
  EXPECT_EQ(QDir::homePath() + file.mid(1),
            QString::fromStdString((shell.app->catalogs().activeDirectory() / "catalog.sqlite").string()));
  QQuickItem* caption = namedItem(settings, "watchedFoldersCaption");
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(caption->isVisible()) << "no watched folders yet";
  EXPECT_EQ(caption->property("text").toString(),
            "New photos that appear in a watched folder are added to the library automatically.");
  settle(100);
  settings->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/settings-general-catalog.png"));

  // The place-lookup switch writes its key each way; its caption says that
  // it turns the map's tiles off with the lookup.
  QQuickItem* locationCaption = namedItem(settings, "locationCaption");
  ASSERT_NE(locationCaption, nullptr);
  EXPECT_TRUE(locationCaption->property("text").toString().contains(
      "With this off, no place name is looked up and no map tile is downloaded"));
  QQuickItem* lookUp = namedItem(settings, "lookUpPlaceNames");
  ASSERT_NE(lookUp, nullptr);
  EXPECT_TRUE(lookUp->property("checked").toBool()) << "on by default";
  auto* pane = qobject_cast<QQuickItem*>(settings->findChild<QObject*>("generalPane"));
  ASSERT_NE(pane, nullptr);
  auto* flick = qvariant_cast<QQuickItem*>(pane->property("contentItem"));
  ASSERT_NE(flick, nullptr);
  // Scroll the switch into view before clicking it.
  const QPointF inContent = lookUp->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
  flick->setProperty("contentY", std::max(0.0, inContent.y() - 200));
  settle(50);
  clickShown(settings, lookUp);
  EXPECT_FALSE(shell.defaults->boolOr("lookUpPlaceNames", true));
  EXPECT_FALSE(lookUp->property("checked").toBool());
  settle(50);
  settings->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/settings-general-location.png"));
  clickShown(settings, lookUp);
  EXPECT_TRUE(shell.defaults->boolOr("lookUpPlaceNames", false));
}

TEST(AboutWindow, NamesTheApplicationAndItsComponents) {
  Shell shell;
  ASSERT_TRUE(shell.app->commands().trigger("about"));
  QQuickWindow* about = shell.app->window("about");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->title(), "About Zelto");
  EXPECT_EQ(about->findChild<QObject*>("aboutName")->property("text").toString(), "Zelto");
  QString credits = about->findChild<QObject*>("aboutCredits")->property("text").toString();
  EXPECT_EQ(credits.split("\n\n").size(), 3);
  // Every library the program links is named with its licence.
  const std::vector<std::pair<QString, QString>> components{
      {"libraw", "LibRaw (LGPL 2.1 or CDDL 1.0)"}, {"libopenraw", "libopenraw (LGPL 2.1 or later)"},
      {"libexiv2", "exiv2 (GPL 2 or later)"}, {"libturbojpeg", "libjpeg-turbo (IJG, BSD and zlib licences)"},
      {"libjpeg", "libjpeg-turbo (IJG, BSD and zlib licences)"}, {"libpng", "libpng (libpng licence)"},
      {"libtiff", "libtiff (libtiff licence)"}, {"liblcms2", "Little CMS (MIT)"},
      {"libsqlite3", "SQLite (public domain)"}, {"libSQLiteCpp", "SQLiteCpp (MIT)"},
      {"libssl", "OpenSSL (Apache 2.0)"}, {"libcrypto", "OpenSSL (Apache 2.0)"}, {"libcurl", "libcurl (curl licence)"},
      {"libopencv", "OpenCV (Apache 2.0)"}, {"libdlib", "dlib (Boost Software Licence 1.0)"},
      {"libblas", "BLAS and LAPACK (BSD)"}, {"liblapack", "BLAS and LAPACK (BSD)"},
      {"libexpat", "expat (MIT)"}, {"libpugixml", "pugixml (MIT)"}, {"libutf8proc", "utf8proc (MIT)"},
      {"libicu", "ICU (Unicode licence)"}, {"libzstd", "zstd (BSD)"}, {"libz.", "zlib (zlib licence)"},
      {"libpango", "Pango (LGPL 2 or later)"}, {"libcairo", "cairo (LGPL 2.1 or MPL 1.1)"},
      {"libglib", "GLib (LGPL 2.1 or later)"}, {"libgobject", "GLib (LGPL 2.1 or later)"}, {"libgio", "GLib (LGPL 2.1 or later)"},
      {"libgphoto2", "libgphoto2 (LGPL 2.1 or later)"}, {"libavahi", "Avahi (LGPL 2.1 or later)"},
      {"libseccomp", "libseccomp (LGPL 2.1)"}, {"libblkid", "libblkid (LGPL 2.1 or later)"}, {"libEGL", "libglvnd (MIT)"}, {"libOpenGL", "libglvnd (MIT)"},
      {"libGL", "libglvnd (MIT)"}, {"libQt6", "Qt (LGPL 3)"}};
  // The C and C++ runtimes are the system's own.
  const QStringList runtime{"libc.", "libm.", "libstdc++", "libgcc_s", "ld-linux"};
  QProcess readelf;
  readelf.setProcessEnvironment([] {
    auto e = QProcessEnvironment::systemEnvironment();
    e.insert("LC_ALL", "C");
    return e;
  }());
  readelf.start("readelf", {"-d", ZELTO_PROGRAM});
  ASSERT_TRUE(readelf.waitForFinished(30000));
  const QRegularExpression needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  int linked = 0;
  for (auto m = needed.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput())); m.hasNext();) {
    const QString soname = m.next().captured(1);
    ++linked;
    if (std::any_of(runtime.begin(), runtime.end(), [&](const QString& r) { return soname.startsWith(r); })) continue;
    const auto credited = std::find_if(components.begin(), components.end(),
                                       [&](const auto& c) { return soname.startsWith(c.first); });
    if (credited == components.end()) {
      ADD_FAILURE() << "the program links " << soname.toStdString() << ", which the credits do not name";
      continue;
    }
    EXPECT_TRUE(credits.contains(credited->second))
        << soname.toStdString() << ": the credits do not say " << credited->second.toStdString();
  }
  EXPECT_GT(linked, 20) << "read the program's libraries";
  for (const char* other : {"Mac", "Dock", "Finder"}) EXPECT_FALSE(credits.contains(other)) << other;
  // The second paragraph names every request the program can make.
  const QString privacy = credits.split("\n\n").value(1);
  for (const char* request : {"update check", "place-name lookup", "about 1 km", "map", "tiles",
                              "opt in under Settings \u25B8 Privacy", "switches off both"})
    EXPECT_TRUE(privacy.contains(QString::fromUtf8(request))) << request << " in: " << qPrintable(privacy);
  // Every line can be reached: the credits fit, or the view scrolls to their end.
  auto* scroll = about->findChild<QQuickItem*>("aboutCreditsScroll");
  auto* label = about->findChild<QQuickItem*>("aboutCredits");
  ASSERT_TRUE(scroll && label);
  EXPECT_TRUE(waitUntil([&] { return label->height() > 0; }));
  EXPECT_GE(scroll->property("contentHeight").toDouble(), label->height() - 1);
  EXPECT_TRUE(about->minimumSize() != about->maximumSize()) << "the window can be made larger";
}

// What another platform's texts would show: its key symbols (as characters
// and as QML/C++ escapes) and its backup program.
const char* const kForeignKeyWords[] = {"\u2318", "\u2325", "\u21E7", "\u2303", "\\u2318", "\\u2325",
                                        "\\u21E7", "\\u21e7", "\\u2303", "Time Machine",
                                        "startup disk", "Finder", "this Mac"};

TEST(ShownTexts, NameKeysAsTheLinuxDesktopDoes) {
  Shell shell;
  auto expectNative = [](const QString& text, const QString& where) {
    for (const char* word : kForeignKeyWords) EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << qPrintable(where);
  };
  // Every view of the program, as it is built into it.
  int files = 0;
  for (QDirIterator it(":/zelto", {"*.qml", "*.js"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    expectNative(QString::fromUtf8(file.readAll()), file.fileName());
    ++files;
  }
  EXPECT_GT(files, 100);
  // The texts the C++ side writes: menus, palette hints, the tool banner.
  for (const MenuEntry& e : menuTable()) expectNative(nativeKeyText(e.shortcut), q(e.id));
  for (const AppAction& a : shell.app->commands().actions()) expectNative(nativeKeyText(a.hint), QString::fromStdString(a.id));
  EXPECT_EQ(nativeKeyText("Ctrl+Shift+Z"), "Ctrl+Shift+Z");
  EXPECT_EQ(nativeKeyText("Alt"), "Alt");
  const auto crop = activeToolInfo({.cropMode = true});
  ASSERT_TRUE(crop);
  EXPECT_NE(crop->hint.find("(Alt-drag redraws)"), std::string::npos) << crop->hint;
  expectNative(QString::fromStdString(crop->hint), "crop hint");
}

// Every character outside ASCII that a view writes, literally or as a
// \\uXXXX escape (surrogate pairs joined), with the first file that has it.
std::map<char32_t, QString> symbolsOfTheViews() {
  std::map<char32_t, QString> used;
  static const QRegularExpression escape(R"(\\u([0-9A-Fa-f]{4})(?:\\u([dD][c-fC-F][0-9A-Fa-f]{2}))?)");
  for (QDirIterator it(":/zelto", {"*.qml", "*.js"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    for (char32_t c : text.toUcs4()) {
      if (c >= 0x80) used.emplace(c, file.fileName());
    }
    for (auto m = escape.globalMatch(text); m.hasNext();) {
      const auto match = m.next();
      char32_t c = match.captured(1).toUInt(nullptr, 16);
      if (!match.captured(2).isEmpty()) {
        c = QChar::surrogateToUcs4(char16_t(c), char16_t(match.captured(2).toUInt(nullptr, 16)));
      }
      if (c >= 0x80) used.emplace(c, file.fileName());
    }
  }
  return used;
}

TEST(ShownTexts, EverySymbolIsDrawnByTheInstalledInterfaceFont) {
  // The interface font that scripts/packages.txt installs (fonts-dejavu-core).
  const QRawFont font = QRawFont::fromFont(QFont("DejaVu Sans", 24));
  ASSERT_TRUE(font.isValid());
  ASSERT_EQ(font.familyName(), "DejaVu Sans");
  auto used = symbolsOfTheViews();
  EXPECT_GT(used.size(), 20u);
  // And the texts the C++ side writes into menus, the palette and the shortcuts sheet.
  Shell shell;
  const auto add = [&used](std::string_view text, const char* where) {
    for (char32_t c : q(text).toUcs4()) {
      if (c >= 0x80) used.emplace(c, QString::fromUtf8(where));
    }
  };
  for (const MenuEntry& e : menuTable()) add(e.title, "the menu table");
  for (const AppAction& a : shell.app->commands().actions()) {
    add(a.title, "the commands' titles");
    add(a.hint, "the commands' hints");
  }
  for (const ShortcutSection& section : shortcutSections()) {
    for (const ShortcutRow& row : section.rows) {
      add(row.keys, "the shortcuts sheet");
      add(row.description, "the shortcuts sheet");
    }
  }
  for (const auto& [c, file] : used) {
    const bool variationSelector = c >= 0xFE00 && c <= 0xFE0F;
    if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format || variationSelector) continue;  // nothing to draw
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&c, 1));
    const bool drawn = glyphs.size() == 1 && glyphs[0] != 0 && !font.pathForGlyph(glyphs[0]).boundingRect().isEmpty();
    EXPECT_TRUE(drawn) << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c) << " in " << qPrintable(file)
                       << " is an empty box";
  }
}

// Runs the application's own loop, as main does, with `act` run from inside
// it; true when QCoreApplication::exit(0) ended it within 5 s. (The loop
// is the application's because a quit marks every other loop of the thread
// as ended until the application's loop runs again.)
bool quitEndsTheLoop(const std::function<void()>& act) {
  QTimer start;
  start.setSingleShot(true);
  QObject::connect(&start, &QTimer::timeout, act);
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  start.start(0);
  limit.start(5000);
  return QCoreApplication::exec() == 0;
}

TEST(Quit, EndsTheLoopWithSecondaryWindowsOpenAndShown) {
  Shell shell;
  ASSERT_TRUE(shell.app->openWindow("settings"));
  ASSERT_TRUE(shell.app->openWindow("about"));
  shell.app->window("about")->close();  // closed once, still alive
  EXPECT_TRUE(shell.app->window("about"));
  EXPECT_TRUE(quitEndsTheLoop([&] { shell.app->commands().trigger("quit"); }));
  EXPECT_TRUE(shell.app->isQuitting());
  EXPECT_TRUE(shell.app->quitQuestion().isEmpty());
}

TEST(Quit, TheQuitKeyEndsTheLoopFromSettingsWithAPickerOpenInIt) {
  Shell shell;
  ASSERT_TRUE(shell.app->openWindow("settings"));
  QQuickWindow* settings = shell.app->window("settings");
  ASSERT_NE(settings, nullptr);
  QObject* picker = settings->findChild<QObject*>("folderPicker");
  ASSERT_NE(picker, nullptr);
  QMetaObject::invokeMethod(picker, "open");
  ASSERT_TRUE(waitUntil([&] { return picker->property("opened").toBool(); }));
  EXPECT_TRUE(quitEndsTheLoop([&] { QTest::keyClick(settings, Qt::Key_Q, Qt::ControlModifier); }));
  EXPECT_TRUE(shell.app->isQuitting());
}

TEST(Quit, ClosingTheLibraryWindowQuitsAndARunningExportIsAskedAbout) {
  Shell shell;
  shell.importCard();
  shell.library().selectPhotos(shell.library().ids());
  ExportModel& exporter = shell.app->exporter();
  exporter.chooseDestination(shell.home.path() / "out");
  exporter.setLimitSize(true);
  exporter.setLongEdge(2000);
  exporter.startExport(shell.library());
  ASSERT_TRUE(exporter.isRunning());
  // Closed by the window manager's button: asked, not ended.
  shell.window->close();
  EXPECT_TRUE(shell.window->isVisible());
  EXPECT_FALSE(shell.app->isQuitting());
  EXPECT_TRUE(shell.app->quitQuestion().startsWith("An export is still running.")) << qPrintable(shell.app->quitQuestion());
  QObject* question = shell.find("quitQuestion");
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(waitUntil([&] { return question->property("opened").toBool(); }));
  shell.app->cancelQuit();
  EXPECT_TRUE(waitUntil([&] { return !question->property("visible").toBool(); }));
  EXPECT_TRUE(exporter.isRunning() || exporter.message()) << "Cancel keeps working";
  // Asked again, "Quit" cancels the export and ends the loop.
  if (!exporter.isRunning()) GTEST_SKIP() << "the export ended before the second question";
  shell.app->requestQuit();
  ASSERT_FALSE(shell.app->quitQuestion().isEmpty());
  EXPECT_TRUE(quitEndsTheLoop([&] { shell.app->confirmQuit(); }));
  EXPECT_TRUE(shell.app->isQuitting());
}

// The question is about the work still running: when the export ends under
// it, the quit that was asked for goes ahead.
TEST(Quit, AnExportEndingUnderTheQuestionLetsTheQuitGoAhead) {
  Shell shell;
  const std::vector<ImageID> photos = shell.importedDngs(1);
  shell.library().selectPhotos(photos);
  ExportModel& exporter = shell.app->exporter();
  exporter.chooseDestination(shell.home.path() / "out");
  auto hold = std::make_unique<PoolHold>(WorkerPool::shared());  // the export waits for a worker
  ASSERT_TRUE(waitUntil([&] { return hold->holdsEveryWorker(); }));
  exporter.startExport(shell.library());
  ASSERT_TRUE(exporter.isRunning());
  shell.app->requestQuit();
  ASSERT_TRUE(shell.app->quitQuestion().startsWith("An export is still running."));
  hold.reset();
  EXPECT_TRUE(waitUntil([&] { return shell.app->isQuitting(); })) << "the export is running: " << exporter.isRunning();
  EXPECT_FALSE(exporter.isRunning()) << "it ended, not cancelled";
  EXPECT_TRUE(shell.app->quitQuestion().isEmpty());
}

// An edit made just before Quit is written before the question is decided:
// one the catalog refuses is named in it, instead of the program ending
// without it.
TEST(Quit, AnEditTheCatalogRefusesAtTheQuitIsNamedInTheQuestion) {
  Shell shell(false, builtFeatures() | Feature::develop);
  ASSERT_TRUE(shell.editorLoaded(shell.importedDngs(1).at(0)));
  DevelopModel& d = shell.app->develop();
  const std::string catalog = (shell.app->catalogs().activeDirectory() / "catalog.sqlite").string();
  ASSERT_EQ(std::system(("sqlite3 '" + catalog +
                         "' \"CREATE TRIGGER refuse_update BEFORE UPDATE ON version BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"
                         "CREATE TRIGGER refuse_insert BEFORE INSERT ON version BEGIN SELECT RAISE(ABORT, 'disk says no'); END;\"")
                            .c_str()),
            0);
  d.editRecipe([](EditRecipe& r) { r.exposure = 3.71f; });  // its save would wait for the timer
  shell.app->requestQuit();
  ASSERT_TRUE(waitUntil([&] { return shell.app->isQuitting() || !shell.app->quitQuestion().isEmpty(); }));
  EXPECT_FALSE(shell.app->isQuitting()) << "the program ended with the edit not stored";
  EXPECT_TRUE(shell.app->quitQuestion().startsWith("Edits of d0.dng are not saved")) << qPrintable(shell.app->quitQuestion());
  shell.app->cancelQuit();
}

// The catalog's disk stops answering (its share's server stopped) just
// before an edit and Quit: the question does not wait for the write's
// answer without end; it comes, names the edit whose write waits, and Quit
// ends the loop. A quit cancelled stays so when the write's answer comes.
TEST(Quit, AnEditWhoseWriteTheCatalogHoldsIsNamedInTheQuestion) {
  Shell shell(false, builtFeatures() | Feature::develop, std::nullopt, {}, true);
  if (!shell.share) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  ASSERT_TRUE(shell.editorLoaded(shell.importedDngs(1).at(0)));
  DevelopModel& d = shell.app->develop();
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "quit" : "cancelled, then answered");
    shell.share->stopServer();
    d.editRecipe([&](EditRecipe& r) { r.exposure = confirm ? 2.5f : 1.25f; });
    shell.app->requestQuit();
    ASSERT_TRUE(waitUntil([&] { return shell.app->isQuitting() || !shell.app->quitQuestion().isEmpty(); }))
        << "no question while the write waits";
    ASSERT_FALSE(shell.app->isQuitting()) << "the program ended with the edit's write not answered";
    EXPECT_TRUE(shell.app->quitQuestion().startsWith("Edits of d0.dng are still being written"))
        << qPrintable(shell.app->quitQuestion());
    if (confirm) {
      EXPECT_TRUE(quitEndsTheLoop([&] { shell.app->confirmQuit(); }));
      EXPECT_TRUE(shell.app->isQuitting());
      EXPECT_TRUE(shell.app->quitLeavesWritesHeld()) << "the end would wait on the catalog's disk";
      break;
    }
    // Cancelled: the write's answer, when it comes, quits nothing.
    shell.app->cancelQuit();
    const std::int64_t saves = d.savesCompleted();
    shell.share->continueServer();
    ASSERT_TRUE(waitUntil([&] { return d.savesCompleted() > saves; }));
    settle(testing_support::kQuietPeriodMs);
    EXPECT_FALSE(shell.app->isQuitting()) << "the quit that was cancelled went ahead";
    EXPECT_TRUE(shell.app->quitQuestion().isEmpty());
  }
}

TEST(Windows, SecondaryWindowsOpenCentredOnScreenAndRememberTheirFrames) {
  Shell shell;
  ASSERT_TRUE(shell.app->openWindow("import"));
  QQuickWindow* import = shell.app->window("import");
  ASSERT_NE(import, nullptr);
  const QRect screen = import->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(import->frameGeometry())) << "wholly on its screen, with its decorations";
  EXPECT_EQ(import->geometry(), fitOnScreen(centredOver({780, 700}, shell.window->geometry()), screen, import->minimumSize(),
                                            shell.window->frameMargins()))
      << "centred over the library window as far as the screen allows";
  import->setGeometry(screen.left() + 10, screen.top() + 20, 800, 600);
  import->close();
  EXPECT_EQ(readWindowFrame(*shell.defaults, "import"), (WindowFrame{QRect(screen.left() + 10, screen.top() + 20, 800, 600), false}));
  // The library window's frame is stored as it changes (a killed program
  // comes back with it), and when the program quits.
  const QRect resized(screen.left() + 30, screen.top() + 40, 1000, 700);
  shell.window->setGeometry(resized);
  EXPECT_TRUE(waitUntil([&] {
    const auto stored = readWindowFrame(*shell.defaults, "");
    return stored && stored->rect == shell.window->geometry();
  })) << "the frame was not kept as it changed";
  EXPECT_TRUE(quitEndsTheLoop([&] { shell.app->requestQuit(); }));
  const auto library = readWindowFrame(*shell.defaults, "");
  ASSERT_TRUE(library);
  EXPECT_EQ(library->rect.size(), shell.window->size());
}

TEST(FolderPicker, OpensInPicturesMakesANewFolderAndImportsTheChosenOne) {
  Shell shell;
  const auto pictures = shell.home.path() / "Pictures";
  std::filesystem::create_directories(pictures / "Family");
  shell.library().setShowImporter(true);
  QObject* picker = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (picker = shell.find("importFolderDialog")) && picker->property("opened").toBool(); }));
  EXPECT_EQ(picker->property("currentFolder").toUrl().toLocalFile().toStdString(), pictures.string()) << "Pictures the first time";
  auto* title = picker->findChild<QQuickItem*>("folderPickerTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_GT(qvariant_cast<QColor>(title->property("color")).lightness(), 160) << "a light title on the dark theme";

  // "New Folder": a bad name is refused with its reason, a good one is made and opened.
  auto* name = picker->findChild<QQuickItem*>("folderPickerNewName");
  auto* create = picker->findChild<QQuickItem*>("folderPickerCreate");
  auto* problem = picker->findChild<QQuickItem*>("folderPickerProblem");
  ASSERT_TRUE(name && create && problem);
  QMetaObject::invokeMethod(picker->findChild<QQuickItem*>("folderPickerNewFolder"), "clicked");
  name->setProperty("text", "a/b");
  QMetaObject::invokeMethod(create, "clicked");
  EXPECT_EQ(problem->property("text").toString(), "A folder name cannot contain \"/\".");
  name->setProperty("text", "Trip");
  QMetaObject::invokeMethod(create, "clicked");
  EXPECT_TRUE(std::filesystem::is_directory(pictures / "Trip"));
  EXPECT_EQ(picker->property("currentFolder").toUrl().toLocalFile().toStdString(), (pictures / "Trip").string());

  std::filesystem::copy_file(ZELTO_CR2_SAMPLE, pictures / "Trip" / "IMG_5952.CR2");
  QMetaObject::invokeMethod(picker, "choose");
  ASSERT_TRUE(waitUntil([&] { return shell.library().ids().size() == 1; }));
  EXPECT_EQ(shell.defaults->stringOr("picker.import.folder", ""), (pictures / "Trip").string()) << "where it opens next time";
}

TEST(FolderPicker, EveryFolderChoiceIsTheProgramsPicker) {
  Shell shell;
  static const QRegularExpression platformDialog(R"(\b(FolderDialog|FileDialog)\s*\{)");
  for (QDirIterator it(":/zelto", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(file.readAll()).contains(platformDialog))
        << qPrintable(file.fileName()) << " asks for a folder or file through the platform's unthemed dialog";
  }
  // The welcome tour's "Choose a Folder to Import…": readable, in Pictures, with "New Folder".
  const auto pictures = shell.home.path() / "Pictures";
  std::filesystem::create_directories(pictures);
  ASSERT_TRUE(shell.app->openWindow("welcome"));
  QQuickWindow* welcome = shell.app->window("welcome");
  ASSERT_NE(welcome, nullptr);
  QObject* panel = welcome->findChild<QObject*>("importPanel");
  ASSERT_NE(panel, nullptr);
  QMetaObject::invokeMethod(panel, "open");
  ASSERT_TRUE(waitUntil([&] { return panel->property("opened").toBool(); })) << "the program's picker opens";
  EXPECT_EQ(panel->property("currentFolder").toUrl().toLocalFile().toStdString(), pictures.string());
  auto* title = panel->findChild<QQuickItem*>("folderPickerTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_GT(qvariant_cast<QColor>(title->property("color")).lightness(), 160);
  auto* newFolder = panel->findChild<QQuickItem*>("folderPickerNewFolder");
  ASSERT_NE(newFolder, nullptr);
  EXPECT_TRUE(newFolder->isVisible());
  settle(100);
  welcome->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/folder-picker-welcome.png"));
}

// The window holds several pickers, closed: none of them reads or watches a
// folder (each would list the program's working folder and read it again at
// each change there); one that opens lists its folder, and lets it go as it
// closes.
TEST(FolderPicker, AClosedPickerReadsNoFolder) {
  Shell shell;
  const auto readers = [] {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      n += std::getline(comm, name) && name == "FileInfoThread";
    }
    return n;
  };
  settle(300);
  EXPECT_EQ(readers(), 0) << "closed pickers read folders";
  std::filesystem::create_directories(shell.home.path() / "Pictures" / "Shoot");
  ASSERT_TRUE(shell.app->openWindow("welcome"));
  QObject* panel = shell.app->window("welcome")->findChild<QObject*>("importPanel");
  ASSERT_NE(panel, nullptr);
  QMetaObject::invokeMethod(panel, "open");
  ASSERT_TRUE(waitUntil([&] { return panel->property("opened").toBool(); }));
  auto* list = panel->findChild<QQuickItem*>("folderPickerList");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(waitUntil([&] { return list->property("count").toInt() == 1; })) << "the open picker lists its folder";
  QMetaObject::invokeMethod(panel, "close");
  EXPECT_TRUE(waitUntil([&] { return !panel->property("visible").toBool() && list->property("count").toInt() == 0; }));
}

// The picker's path field opens the folder typed ("~" is the home folder, a
// relative path starts in the shown one) and says why it refuses a path
// that is no folder; its places are the home folder, Pictures and the
// cards and shares mounted, each opening its folder.
TEST(FolderPicker, ATypedPathOrAPlaceOpensItsFolderAndABadPathSaysWhy) {
  const auto nas = std::filesystem::temp_directory_path() / ("zelto-picker-nas-" + std::to_string(::getpid()));
  std::filesystem::create_directories(nas / "Photos");
  const std::string table = (nas.parent_path() / (nas.filename().string() + ".mountinfo")).string();
  writeTestFile(table, "36 1 0:99 / " + nas.string() + " rw,relatime shared:1 - fuse.sshfs nas:/photos rw\n");
  ScopedEnv mounts("ZELTO_MOUNT_TABLE", table.c_str());
  Shell shell;
  const auto pictures = shell.home.path() / "Pictures";
  const auto sintra = pictures / "2026-07 Sintra";
  std::filesystem::create_directories(sintra);
  writeTestFile(pictures / "a.jpg", "x");
  shell.library().setShowImporter(true);
  QObject* picker = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (picker = shell.find("importFolderDialog")) && picker->property("opened").toBool(); }));
  auto* field = picker->findChild<QQuickItem*>("folderPickerPathField");
  auto* problem = picker->findChild<QQuickItem*>("folderPickerProblem");
  ASSERT_TRUE(field && problem);
  const auto shown = [&] { return picker->property("currentFolder").toUrl().toLocalFile().toStdString(); };
  EXPECT_EQ(field->property("text").toString().toStdString(), pictures.string()) << "the field shows the folder shown";

  const struct {
    std::string typed;
    std::filesystem::path opens;  // the folder shown afterwards
    std::string says;
  } cases[] = {
      {"~/Pictures/2026-07 Sintra", sintra, ""},
      {"..", pictures, ""},
      {" 2026-07 Sintra/ ", sintra, ""},
      {"~/Pictures/a.jpg", sintra, "\u201C" + (pictures / "a.jpg").string() + "\u201D is a file, not a folder."},
      {"~/Pictures/a.jpg/x", sintra, "There is no folder \u201C" + (pictures / "a.jpg/x").string() + "\u201D."},
      {"/no/such/folder", sintra, "There is no folder \u201C/no/such/folder\u201D."},
      {"", sintra, "Type the path of a folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    field->setProperty("text", QString::fromStdString(c.typed));
    QMetaObject::invokeMethod(field, "accepted");
    EXPECT_EQ(shown(), c.opens.string());
    EXPECT_EQ(problem->property("text").toString().toStdString(), c.says);
  }

  // The places, in their order, each opening its folder.
  QQuickItem* list = picker->findChild<QQuickItem*>("folderPickerPlaces");
  ASSERT_NE(list, nullptr);
  const QVariantList places = list->property("model").toList();
  QStringList names;
  for (const QVariant& p : places) names << p.toMap().value("name").toString();
  EXPECT_EQ(names, (QStringList{"Home", "Pictures", nas.filename().c_str()}));
  const auto place = [&](const QString& name) -> QQuickItem* {
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* i) -> QQuickItem* {
      if (i->objectName() == "folderPickerPlace:" + name) return i;
      for (QQuickItem* c : i->childItems()) {
        if (QQuickItem* found = walk(c)) return found;
      }
      return nullptr;
    };
    return walk(list);
  };
  for (const auto& [name, folder] : {std::pair{QString("Home"), shell.home.path()}, std::pair{QString("Pictures"), pictures},
                                     std::pair{QString::fromStdString(nas.filename().string()), nas}}) {
    SCOPED_TRACE(name.toStdString());
    QQuickItem* item = place(name);
    ASSERT_NE(item, nullptr);
    QMetaObject::invokeMethod(item, "clicked");
    EXPECT_EQ(shown(), folder.string());
    EXPECT_TRUE(item->property("highlighted").toBool()) << "the place that holds the shown folder is marked";
  }
  QMetaObject::invokeMethod(picker, "reject");
  std::filesystem::remove_all(nas);
  std::filesystem::remove(table);
}

// In a picker of a file to open (the watermark image), a typed path to a
// file of its kind chooses it; a file of another kind is refused, saying so.
TEST(FolderPicker, ATypedPathToAFileOfItsKindChoosesIt) {
  Shell shell;
  const auto brand = shell.home.path() / "brand";
  writeTestFile(brand / "logo.png", "x");
  writeTestFile(brand / "notes.txt", "x");
  ExportModel& exporter = shell.app->exporter();
  ASSERT_TRUE(shell.app->commands().trigger("export"));
  auto* sheet = qvariant_cast<QObject*>(shell.find("exportSheetSlot")->property("item"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
  sheet->setProperty("pickingWatermark", true);
  auto* picker = sheet->findChild<QObject*>("watermarkPicker");
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(waitUntil([&] { return picker->property("opened").toBool(); }));
  auto* field = picker->findChild<QQuickItem*>("folderPickerPathField");
  auto* problem = picker->findChild<QQuickItem*>("folderPickerProblem");
  ASSERT_TRUE(field && problem);
  const auto type = [&](const std::filesystem::path& path) {
    field->setProperty("text", QString::fromStdString(path.string()));
    QMetaObject::invokeMethod(field, "accepted");
  };

  type(brand / "notes.txt");
  EXPECT_EQ(problem->property("text").toString().toStdString(),
            "\u201Cnotes.txt\u201D is not one of the files asked for: Images (*.png *.jpg *.jpeg *.tif *.tiff *.webp "
            "*.bmp *.gif).");
  EXPECT_TRUE(picker->property("opened").toBool());
  type(brand);
  EXPECT_EQ(picker->property("currentFolder").toUrl().toLocalFile().toStdString(), brand.string()) << "a folder opens";
  type(brand / "logo.png");
  EXPECT_TRUE(waitUntil([&] { return !picker->property("visible").toBool(); })) << "the file is chosen";
  EXPECT_EQ(exporter.watermarkImagePathText().toStdString(), (brand / "logo.png").string());
}

TEST(FolderPicker, SavesAFileByNameInTheShownFolder) {
  Shell shell;
  const auto pictures = shell.home.path() / "Pictures";
  std::filesystem::create_directories(pictures / "Reports");
  writeTestFile(pictures / "old.json", "{}");
  writeTestFile(pictures / "photo.jpg", "x");
  ASSERT_TRUE(shell.app->commands().trigger("diagnostics"));
  QObject* panel = shell.find("diagnosticsSavePanel");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitUntil([&] { return panel->property("opened").toBool(); }));
  auto* name = panel->findChild<QQuickItem*>("folderPickerFileName");
  auto* save = panel->findChild<QQuickItem*>("folderPickerChoose");
  auto* list = panel->findChild<QQuickItem*>("folderPickerList");
  ASSERT_TRUE(name && save && list);
  EXPECT_TRUE(name->isVisible());
  EXPECT_TRUE(name->property("text").toString().endsWith(".json")) << qPrintable(name->property("text").toString());
  // The folder, and the files its filter lets through: the JSON file, not the photo.
  ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 2; })) << list->property("count").toInt();
  name->setProperty("text", "");
  EXPECT_FALSE(save->isEnabled()) << "no name, nothing to save";
  name->setProperty("text", "session");
  EXPECT_TRUE(save->isEnabled());
  QSignalSpy accepted(panel, SIGNAL(accepted()));
  QMetaObject::invokeMethod(save, "clicked");
  ASSERT_EQ(accepted.count(), 1);
  EXPECT_EQ(panel->property("selectedFile").toUrl().toLocalFile().toStdString(), (pictures / "session.json").string());
  EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(pictures / "session.json"); })) << "the diagnostics are written there";
}

TEST(CatalogLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  TempDir dir;
  auto first = std::make_unique<CatalogLock>(dir.path() / "Main.zeltocatalog");
  ASSERT_TRUE(first->acquire(std::chrono::milliseconds(0)));
  CatalogLock second(dir.path() / "Main.zeltocatalog");
  EXPECT_FALSE(second.acquire(std::chrono::milliseconds(100)));
  EXPECT_FALSE(second.unusable());
  EXPECT_EQ(second.holder(), QCoreApplication::applicationPid());
  EXPECT_EQ(catalogHeldText("Main", 42),
            "The catalog \u201cMain\u201d is already open in another Zelto window (process 42). Switch to that "
            "window, or quit it and open Zelto again.");
  first.reset();
  EXPECT_TRUE(second.acquire(std::chrono::milliseconds(0)));
}

// The text of the lock file this process writes for `folder`'s catalog
// (the lock let go again).
std::string lockFileText(const std::filesystem::path& folder) {
  CatalogLock mine(folder);
  EXPECT_TRUE(mine.acquire(std::chrono::milliseconds(0)));
  std::ifstream in(folder / "zelto.lock");
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lock file as process `pid` writes it: its id in place of ours.
void writeLockOf(const std::filesystem::path& folder, const std::string& text, pid_t pid) {
  std::ofstream(folder / "zelto.lock") << pid << text.substr(text.find('\n'));
}

// A child that waits for a byte on `go`, then opens and locks `folder`'s
// lock file as its holder does, then does `then`; its id.
template <class Then>
pid_t lockingChild(const std::filesystem::path& folder, int go, Then then) {
  const pid_t child = fork();
  if (child != 0) return child;
  char c;
  if (read(go, &c, 1) != 1) _exit(1);
  static LockFile lock = LockFile::take(folder / "zelto.lock");  // held until the child ends
  if (lock.state() != LockFile::State::taken) _exit(1);
  then();
  _exit(0);
}

std::string threadWaits(pid_t pid) {
  std::string found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream wchan(task.path() / "wchan");
    std::string line;
    std::getline(wchan, line);
    found += line + " ";
  }
  return found;
}

// A process that has ended but lingers, its lock file still open and
// locked, holds no catalog: its lock is taken over at once, while a live
// holder's is not. It lingers so when its main thread has ended and
// another is still held (a zombie: so does a quit program whose threads
// the kernel holds in a share that does not answer), and when it was
// killed while the kernel holds its main thread in such a share.
TEST(CatalogLock, TheLockOfAProcessThatHasEndedButLingersIsTakenOver) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "Main.zeltocatalog";
  const std::string text = lockFileText(folder);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t ended = lockingChild(folder, go[0], [] {
    pthread_t held;
    pthread_create(&held, nullptr, [](void*) -> void* { for (;;) pause(); }, nullptr);
    syscall(SYS_exit, 0);  // the main thread alone ends
  });
  ASSERT_GE(ended, 0);
  writeLockOf(folder, text, ended);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  ASSERT_TRUE(testing_support::pollUntil([&] { return processHasEnded(ended); })) << "the child's main thread never ended";
  EXPECT_FALSE(processHasEnded(getpid()));
  {
    CatalogLock next(folder);
    EXPECT_TRUE(next.acquire(std::chrono::milliseconds(0))) << "the ended holder " << ended << " still counts";
    CatalogLock third(folder);
    EXPECT_FALSE(third.acquire(std::chrono::milliseconds(0))) << "a live holder's lock is taken over";
  }
  kill(ended, SIGKILL);
  waitpid(ended, nullptr, 0);

  // A share whose server took the request and waits on a NAS that is
  // stopped: the request cannot be cut short, not even by SIGKILL.
  const std::filesystem::path real = dir.path() / "nas-real", nas = dir.path() / "nas", share = dir.path() / "share";
  std::filesystem::create_directories(real);
  auto far = FuseMount::bindfs(real, nas);
  auto near = far ? FuseMount::bindfs(nas, share) : nullptr;
  if (!near) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  far->stopServer();
  const pid_t killed = lockingChild(folder, go[0], [&] {
    struct statfs st {};
    statfs(share.c_str(), &st);
  });
  ASSERT_GE(killed, 0);
  writeLockOf(folder, text, killed);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  ASSERT_TRUE(testing_support::pollUntil([&] { return near->serverWaits(); })) << "the share's server never took the request";
  EXPECT_FALSE(processHasEnded(killed));
  EXPECT_FALSE(CatalogLock(folder).acquire(std::chrono::milliseconds(0))) << "a live holder's lock is taken over";
  kill(killed, SIGKILL);
  EXPECT_TRUE(testing_support::pollUntil([&] { return processHasEnded(killed); }))
      << "the killed holder does not count as ended; its threads wait in " << threadWaits(killed);
  // The kill wakes the held thread, which runs until it sleeps again in the
  // same request; a busy machine may take its time to run it that far.
  EXPECT_TRUE(testing_support::pollUntil(
      [&] { return threadWaits(killed).find("request_wait_answer") != std::string::npos; }))
      << "the killed holder is gone already; its threads wait in " << threadWaits(killed);
  EXPECT_TRUE(CatalogLock(folder).acquire(std::chrono::milliseconds(0))) << "the killed holder " << killed << " still counts";
  far->continueServer();
  waitpid(killed, nullptr, 0);
  close(go[0]);
  close(go[1]);
}

TEST(CatalogLock, TheSecondStartsNoticeWearsTheChosenAppearance) {
  // A second start shows its notice before any library window: as a fresh
  // process, it starts from the toolkit's light colours.
  QGuiApplication::setPalette(lightPalette());
  QQmlEngine engine;
  auto defaults = std::make_shared<InMemoryDefaults>();  // no appearance chosen: dark
  std::unique_ptr<QObject> alert = catalogHeldAlert(engine, "The catalog is already open.", defaults);
  auto* window = qobject_cast<QQuickWindow*>(alert.get());
  ASSERT_NE(window, nullptr);
  auto* text = window->findChild<QQuickItem*>("alertText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->property("text").toString(), "The catalog is already open.");
  EXPECT_GT(qvariant_cast<QColor>(text->property("color")).lightness(), 160) << "light text on the dark theme";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_LT(window->grabWindow().pixelColor(5, 5).lightness(), 80) << "a dark ground";
  window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/catalog-held-notice.png"));
}

// The data folder on a share whose server is stopped: the start's first
// look gives up within its bound and says which share does not answer;
// its window offers Try Again and Quit, and Try Again finds the share
// answering once its server goes on. Folders on a disk that answers (one
// not made yet among them) hold no start.
TEST(StartFolders, AShareThatDoesNotAnswerIsSaidUntilItAnswers) {
  TempDir dir;
  AppFolders folders;
  folders.data = dir.path() / "data";
  folders.config = dir.path() / "config";
  folders.caches = dir.path() / "not-made-yet";
  std::filesystem::create_directories(folders.config);
  EXPECT_EQ(silentStartFolder(folders, kStartFolderLookLimit), std::nullopt);

  std::filesystem::create_directories(dir.path() / "data-real");
  auto share = FuseMount::bindfs(dir.path() / "data-real", folders.data);
  if (!share) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  share->stopServer();
  const auto silent = silentStartFolder(folders, std::chrono::milliseconds(300));
  ASSERT_TRUE(silent.has_value()) << "the stopped share answered";
  EXPECT_EQ(silent->heading, "Zelto cannot open its catalog");
  EXPECT_EQ(silent->text, "Could not open the catalog: the share at " + folders.data.string() +
                              " does not answer. Nothing was changed. Quit Zelto, or try again once the share answers.");

  QQmlEngine engine;
  StartFolderLook look(folders, std::chrono::milliseconds(300));
  std::unique_ptr<QObject> alert =
      startAlert(engine, {QString::fromStdString(silent->title), QString::fromStdString(silent->heading),
                          QString::fromStdString(silent->text)},
                 std::make_shared<InMemoryDefaults>(), &look);
  auto* window = qobject_cast<QQuickWindow*>(alert.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), "Zelto Cannot Open Its Catalog");
  auto shown = [&](const char* name) {
    auto* item = window->findChild<QQuickItem*>(name);
    return item && item->isVisible();
  };
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_TRUE(shown("tryAgainButton"));
  EXPECT_TRUE(shown("quitButton"));
  EXPECT_FALSE(shown("okButton"));
  window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/start-folder-does-not-answer.png"));

  QSignalSpy silentAgain(&look, &StartFolderLook::stillSilent), answered(&look, &StartFolderLook::answered),
      quit(&look, &StartFolderLook::quitRequested);
  QTest::keyClick(window, Qt::Key_Return);
  // The try may already have ended: the opener may know the share is silent.
  EXPECT_TRUE(look.looking() || !silentAgain.isEmpty()) << "Return did not try again";
  ASSERT_TRUE(waitUntil([&] {
    return !silentAgain.isEmpty();
  })) << "Try Again never ended while the share is stopped";
  EXPECT_TRUE(answered.isEmpty());

  share->continueServer();
  ASSERT_TRUE(waitUntil([&] {
    if (!look.looking() && answered.isEmpty()) look.tryAgain();
    return !answered.isEmpty();
  })) << "Try Again never found the share answering";

  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quit.count(), 1) << "Ctrl+Q does not quit";
}

// The catalog chosen last lies on a share of its own, the data folder on a
// disk that answers: the look names that share once its server stops.
TEST(StartFolders, TheCatalogChosenLastOnAShareThatDoesNotAnswerIsSaid) {
  TempDir dir;
  AppFolders folders;
  folders.data = dir.path() / "data";
  folders.config = dir.path() / "config";
  folders.caches = dir.path() / "cache";
  std::filesystem::create_directories(dir.path() / "nas-real");
  auto share = FuseMount::bindfs(dir.path() / "nas-real", dir.path() / "nas");
  if (!share) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  const CatalogEntry trip = CatalogRegistry::createCatalog("Trip", dir.path() / "nas", folders.data);
  CatalogLocator::updateRegistry(folders.data, [&](CatalogRegistry& r) { r.activeID = trip.id; });
  EXPECT_EQ(silentStartFolder(folders, kStartFolderLookLimit), std::nullopt);
  share->stopServer();
  const auto silent = silentStartFolder(folders, std::chrono::milliseconds(300));
  ASSERT_TRUE(silent.has_value()) << "the stopped share answered";
  EXPECT_EQ(silent->mountPoint, (dir.path() / "nas").string());
  EXPECT_NE(silent->text.find("Could not open the catalog: the share at " + (dir.path() / "nas").string() + " does not answer"),
            std::string::npos)
      << silent->text;
}

// The start's folders answer, but the catalog's file does not as it is
// opened (the share's server takes every open of it and never answers):
// the wait says so of that file within its bound, Try Again waits for the
// open under way (the share sees no second open of the file), and once the
// file answers the catalog is open, its lock held. Quit meanwhile lets go
// of the lock, so that the next start finds the catalog free.
TEST(StartCatalog, AnOpenHeldByTheCatalogsFileIsSaidAndWaitedFor) {
  TempDir dir;
  const auto real = dir.path() / "data-real", data = dir.path() / "data";
  std::filesystem::create_directories(real);
  CatalogStore(real / "catalog.sqlite").createCollection("Trip");
  const std::string heldWords = "Could not open the catalog: its file " + (data / "catalog.sqlite").string() +
                                " does not answer, though the rest of the share at " + data.string() +
                                " does. Nothing was changed. Quit Zelto, or try again once the file answers.";
  // The folder answers within the start's own bound, and the file is judged
  // at the first look: the test waits for no more than one look each time.
  constexpr std::chrono::milliseconds kLook = kStartFolderLookLimit, kFile{0};
  for (const bool quits : {true, false}) {
    SCOPED_TRACE(quits ? "Quit" : "Try Again");
    auto share = FuseMount::slow(real, data, std::chrono::milliseconds(0), std::chrono::milliseconds(0), "catalog.sqlite");
    if (!share) GTEST_SKIP() << "/dev/fuse is not usable here";
    const auto opening = StartCatalogOpening::begin(data);
    const auto held = opening->waitUntilEndedOrHeld(kLook, kFile);
    ASSERT_TRUE(held.has_value()) << "the open ended though its file does not answer";
    EXPECT_EQ(held->text, heldWords);
    EXPECT_EQ(held->mountPoint, data.string());
    if (quits) {
      EXPECT_FALSE(CatalogLock(data).acquire(std::chrono::milliseconds(0))) << "the open under way holds no lock";
      opening->abandon(std::chrono::seconds(1));
      EXPECT_TRUE(CatalogLock(data).acquire(std::chrono::milliseconds(0))) << "Quit kept the catalog's lock";
      // The open given up on ends before its share goes (and before the next
      // case serves the same catalog).
      share->answerHeldFile();
      EXPECT_EQ(opening->waitUntilEndedOrHeld(testing_support::kWaitLimit, testing_support::kWaitLimit), std::nullopt);
      continue;
    }
    StartFolderLook look([opening, kLook, kFile] { return opening->waitUntilEndedOrHeld(kLook, kFile); });
    QSignalSpy silentAgain(&look, &StartFolderLook::stillSilent), answered(&look, &StartFolderLook::answered);
    look.tryAgain();
    ASSERT_TRUE(waitUntil([&] {
      return !silentAgain.isEmpty();
    })) << "Try Again never ended while the file does not answer";
    EXPECT_EQ(silentAgain.front().at(2).toString().toStdString(), heldWords);
    EXPECT_EQ(share->mostOpensAtOnce(), 1) << "Try Again opened the catalog's file a second time";
    share->answerHeldFile();
    ASSERT_TRUE(waitUntil([&] {
      if (!look.looking() && answered.isEmpty()) look.tryAgain();
      return !answered.isEmpty();
    })) << "Try Again never found the open ended";
    const auto catalog = opening->catalog();
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(opening->heldText(), std::nullopt);
    ASSERT_NE(catalog->opened->opening.store, nullptr);
    EXPECT_FALSE(catalog->opened->opening.readOnly);
    EXPECT_EQ(catalog->opened->opening.store->collections().size(), 1u);
    EXPECT_FALSE(CatalogLock(data).acquire(std::chrono::milliseconds(0))) << "the opened catalog's lock is not held";
  }
}

// A share that answers every open after a while, the catalog's open waiting
// on several files in turn (the catalog, its write-ahead log and index):
// each answers within the file's limit though the whole open outlasts it,
// and the wait ends with the catalog open, nothing said to not answer. On a
// share whose every call is slow, the wait's own look at the folder takes
// as long as a file's open: the files that answered meanwhile count.
TEST(StartCatalog, ACatalogOnASlowShareIsWaitedForAsLongAsItsFilesAnswer) {
  struct Case {
    const char* share;
    bool slowFolders;
    std::chrono::milliseconds eachOpen, look, file;
  };
  using std::chrono::milliseconds;
  for (const Case& c : {Case{"slow files", false, milliseconds(500), milliseconds(1200), milliseconds(1200)},
                        Case{"every call slow", true, milliseconds(1000), milliseconds(1800), milliseconds(1700)}}) {
    SCOPED_TRACE(c.share);
    TempDir dir;
    const auto real = dir.path() / "data-real", data = dir.path() / "data";
    std::filesystem::create_directories(real);
    // The catalog as a session leaves it while it runs: its write-ahead log
    // and index beside it, each opened in turn.
    {
      CatalogStore running(dir.path() / "catalog.sqlite");
      running.createCollection("Trip");
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::copy_file(dir.path() / ("catalog.sqlite" + std::string(suffix)),
                                   real / ("catalog.sqlite" + std::string(suffix)));
      }
    }
    auto share = c.slowFolders ? FuseMount::crawling(real, data, c.eachOpen, c.eachOpen)
                               : FuseMount::slow(real, data, c.eachOpen, c.eachOpen);
    if (!share) GTEST_SKIP() << "/dev/fuse is not usable here";
    const auto started = std::chrono::steady_clock::now();
    const auto opening = StartCatalogOpening::begin(data);
    const auto held = opening->waitUntilEndedOrHeld(c.look, c.file);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
    if (held) {
      ADD_FAILURE() << "a slow share's catalog was said not to answer after " << took.count() << " ms: " << held->text;
      ASSERT_EQ(opening->waitUntilEndedOrHeld(testing_support::kWaitLimit, testing_support::kWaitLimit), std::nullopt);
    }
    EXPECT_GT(took, c.file) << "the open waited on too few of its files to show anything";
    const auto catalog = opening->catalog();
    ASSERT_TRUE(catalog.has_value());
    ASSERT_NE(catalog->opened->opening.store, nullptr);
    EXPECT_EQ(catalog->opened->opening.store->collections().size(), 1u);
    opening->abandon(std::chrono::seconds(5));
  }
}

// Another live process holds the catalog: the start's open ends once the
// lock's wait for an ending holder is over, with the words that say who
// holds it, and opens nothing.
TEST(StartCatalog, ACatalogHeldByAnotherProcessIsSaid) {
  TempDir dir;
  CatalogLock holder(dir.path());
  ASSERT_TRUE(holder.acquire(std::chrono::milliseconds(0)));
  const auto opening = StartCatalogOpening::begin(dir.path());
  EXPECT_EQ(opening->waitUntilEndedOrHeld(kStartFolderLookLimit), std::nullopt) << "the lock's wait was taken for a silent share";
  EXPECT_EQ(opening->heldText(), catalogHeldText("Main Catalog", ::getpid()));
  EXPECT_EQ(opening->catalog(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(OpenedCatalog::fileIn(dir.path()))) << "a held catalog was opened";
}

// The share holding the data folder stops answering once the start's look
// found it answering: the wait names the share within its bound, and
// nothing of the GUI thread touches it meanwhile (the volume guard).
TEST(StartCatalog, AShareThatStopsAsTheCatalogOpensIsSaid) {
  TempDir dir;
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(dir.path() / "data-real");
  auto share = FuseMount::bindfs(dir.path() / "data-real", data);
  if (!share) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  share->stopServer();
  const auto opening = StartCatalogOpening::begin(data);
  const auto held = opening->waitUntilEndedOrHeld(std::chrono::milliseconds(300));
  EXPECT_TRUE(held.has_value()) << "the open ended on a share that does not answer";
  if (held) {
    EXPECT_EQ(held->text, "Could not open the catalog: the share at " + data.string() +
                              " does not answer. Nothing was changed. Quit Zelto, or try again once the share answers.");
  }
  // The open, let go, ends before the test does: the test program's end
  // would take away what it still uses (the program itself ends at once).
  share->continueServer();
  EXPECT_EQ(opening->waitUntilEndedOrHeld(testing_support::kWaitLimit), std::nullopt);
}

// Whether this process holds `file` open.
bool holdsOpen(const std::filesystem::path& file) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == file) return true;
  }
  return false;
}

// The catalog on a share that answers slowly (its file's opens held until
// the test lets them answer): once the start has waited past the window's
// moment, a window says that the catalog is being opened on that share,
// with Quit alone, and the open is never taken for one that does not
// answer. When the file answers the catalog is open, and the window goes
// with close(); Quit (Ctrl+Q) instead ends the start, its lock let go.
TEST(StartCatalog, ACatalogOpeningOnASlowShareIsSaidUntilItIsOpen) {
  TempDir dir;
  const auto real = dir.path() / "data-real", data = dir.path() / "data";
  std::filesystem::create_directories(real);
  CatalogStore(real / "catalog.sqlite").createCollection("Trip");
  AppFolders folders;
  folders.data = data;
  folders.config = dir.path() / "config";
  folders.caches = dir.path() / "cache";
  using Clock = SlowStartWindow::Clock;
  for (const bool quits : {false, true}) {
    SCOPED_TRACE(quits ? "Quit" : "the file answers");
    auto share = FuseMount::slow(real, data, std::chrono::milliseconds(0), std::chrono::milliseconds(0), "catalog.sqlite");
    if (!share) GTEST_SKIP() << "/dev/fuse is not usable here";
    QQmlEngine engine;
    const Clock::time_point begun = Clock::now();
    SlowStartWindow slow(engine, begun + std::chrono::milliseconds(200));
    std::optional<Clock::duration> shownAfter;
    QString words;
    bool quitAlone = false, saidSilent = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      for (QWindow* other : QGuiApplication::topLevelWindows()) {
        if (saidSilent || !other->isVisible() || other->title() != "Zelto Cannot Open Its Catalog") continue;
        saidSilent = true;
        share->answerHeldFile();
        QTest::keyClick(other, Qt::Key_Q, Qt::ControlModifier);
      }
      auto* window = qobject_cast<QQuickWindow*>(slow.window());
      if (shownAfter || !window || !window->isExposed()) return;
      shownAfter = Clock::now() - begun;
      EXPECT_EQ(window->title(), "Zelto Is Opening Its Catalog");
      words = window->findChild<QQuickItem*>("alertText")->property("text").toString();
      const auto shown = [&](const char* name) {
        auto* item = window->findChild<QQuickItem*>(name);
        return item && item->isVisible();
      };
      quitAlone = shown("quitButton") && !shown("tryAgainButton") && !shown("okButton");
      window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/start-on-a-slow-share.png"));
      if (quits) {
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
      } else {
        share->answerHeldFile();
      }
    });
    look.start(20);
    const auto catalog = openStartCatalog(engine, folders, std::make_shared<InMemoryDefaults>(), slow);
    look.stop();
    EXPECT_FALSE(saidSilent) << "the slow open was said not to answer";
    ASSERT_TRUE(shownAfter.has_value()) << "no window while the catalog opened on the slow share";
    EXPECT_LT(*shownAfter, std::chrono::seconds(kStartFolderLookLimit)) << "the window came late";
    EXPECT_EQ(words, SlowStartWindow::words(data.string()).text);
    EXPECT_TRUE(quitAlone) << "the window offers more than Quit";
    if (quits) {
      EXPECT_EQ(catalog, std::nullopt);
      EXPECT_TRUE(waitUntil([&] { return CatalogLock(data).acquire(std::chrono::milliseconds(0)); }))
          << "Quit kept the catalog's lock";
      share->answerHeldFile();
      // The open given up on ends before its share goes.
      EXPECT_TRUE(waitUntil([&] { return !holdsOpen(data / "catalog.sqlite"); }));
      continue;
    }
    ASSERT_TRUE(catalog.has_value());
    ASSERT_NE(catalog->opened->opening.store, nullptr);
    EXPECT_EQ(catalog->opened->opening.store->collections().size(), 1u);
    slow.close();
    EXPECT_EQ(slow.window(), nullptr);
  }
}

// The start reads the list of catalogs once, off the GUI thread, and the
// catalog centre made with what it read reads none: a share that stops
// answering once the catalog is open holds nothing of the GUI thread (the
// volume guard watches it while its server is stopped).
TEST(StartCatalog, TheCatalogListTheStartReadServesTheCatalogCentre) {
  TempDir dir;
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(dir.path() / "data-real");
  auto share = FuseMount::bindfs(dir.path() / "data-real", data);
  if (!share) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  const CatalogEntry trip = CatalogCenter::openCatalogStore("Trip", CatalogLocator::catalogsDirectory(data), data);
  CatalogLocator::updateRegistry(data, [&](CatalogRegistry& r) { r.activeID = trip.id; });
  const auto opening = StartCatalogOpening::begin(data);
  ASSERT_EQ(opening->waitUntilEndedOrHeld(testing_support::kWaitLimit, testing_support::kWaitLimit), std::nullopt);
  const auto catalog = opening->catalog();
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(catalog->folder, trip.directoryURL());
  EXPECT_EQ(catalog->catalogs, CatalogLocator::loadRegistry(data));
  share->stopServer();
  {
    const CatalogCenter centre(data, catalog->catalogs, catalog->folder, {});
    EXPECT_EQ(centre.activeName(), "Trip");
    EXPECT_EQ(centre.catalogList().size(), 2);
    EXPECT_EQ(centre.activePath().toStdString(), trip.directoryURL().string());
  }
  share->continueServer();
}

// `data` served by bindfs from a folder beside it in `dir` (nullptr where
// bindfs or FUSE cannot be used).
std::unique_ptr<FuseMount> bindfsShareOf(const TempDir& dir, const std::filesystem::path& data) {
  std::filesystem::create_directories(dir.path() / "data-real");
  return FuseMount::bindfs(dir.path() / "data-real", data);
}

// The start's catalog opened in `data`, once its open has ended (nullopt
// when it did not end well).
std::optional<StartCatalog> startCatalogIn(const std::filesystem::path& data) {
  const auto opening = StartCatalogOpening::begin(data);
  if (opening->waitUntilEndedOrHeld(testing_support::kWaitLimit) != std::nullopt) return std::nullopt;
  return opening->catalog();
}

// The program's end copies the catalog's log into its file, so that the
// file alone holds the session. On a share that does not answer the end
// waits no longer than its limit, and nothing of the GUI thread touches the
// share meanwhile (the volume guard); nothing is lost, and once the share
// answers, the next end copies it all.
TEST(StartCatalog, TheEndLeavesTheSessionInTheFileAloneAndAShareThatDoesNotAnswerHoldsItNoLonger) {
  TempDir dir;
  const auto data = dir.path() / "data";
  auto share = bindfsShareOf(dir, data);
  if (!share) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  const auto catalog = startCatalogIn(data);
  ASSERT_TRUE(catalog.has_value());
  const std::shared_ptr<CatalogStore> store = catalog->opened->opening.store;
  ASSERT_NE(store, nullptr);
  const auto file = OpenedCatalog::fileIn(data);
  store->insertImages({testing_support::photo("/p/a.cr2"), testing_support::photo("/p/b.cr2")});
  share->stopServer();
  EXPECT_FALSE(checkpointAtEnd(*catalog, std::chrono::milliseconds(300))) << "the end copied to a share that does not answer";
  share->continueServer();
  EXPECT_EQ(store->imageCount(), 2) << "the end on a share that did not answer lost photos";
  // The end given up on may still be under way when the share answers: the
  // next end is told so until it has ended.
  EXPECT_TRUE(waitUntil([&] { return checkpointAtEnd(*catalog, kEndCheckpointLimit); }));
  EXPECT_EQ(testing_support::photosInTheFileAlone(file), "2");
  // What is written just before the end reaches the file alone too.
  store->insertImages({testing_support::photo("/p/c.cr2")});
  EXPECT_TRUE(checkpointAtEnd(*catalog, kEndCheckpointLimit));
  EXPECT_EQ(testing_support::photosInTheFileAlone(file), "3");
}

// The program's end lets go of the catalog's lock last, through the file
// opener: a share that stops answering then holds the end no longer than
// its limit, and nothing of the GUI thread touches the share (the volume
// guard). The lock goes once the share answers, and the next start takes
// the catalog.
TEST(StartCatalog, TheEndLetsGoOfTheLockAndAShareThatDoesNotAnswerHoldsItNoLonger) {
  TempDir dir;
  const auto data = dir.path() / "data";
  auto share = bindfsShareOf(dir, data);
  if (!share) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  const auto catalog = startCatalogIn(data);
  ASSERT_TRUE(catalog.has_value());
  ASSERT_NE(catalog->lock, nullptr);
  share->stopServer();
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(releaseAtEnd(*catalog, std::chrono::milliseconds(300))) << "the lock was let go on a share that does not answer";
  // The end's deadline, should it come meanwhile, waits no longer either.
  EXPECT_FALSE(releaseAtEnd(*catalog, std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3)) << "the end waited on the share";
  share->continueServer();
  EXPECT_TRUE(waitUntil([&] { return releaseAtEnd(*catalog, kLockReleaseLimit); }));
  EXPECT_TRUE(CatalogLock(data).acquire(std::chrono::milliseconds(0))) << "the end kept the catalog's lock";
}

// A private session bus, so the test hears the launcher signal without a desktop.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted(3000) || !daemon_.waitForReadyRead(3000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus("zelto-app");
    QDBusConnection::disconnectFromBus("zelto-listener");
    daemon_.kill();
    daemon_.waitForFinished(3000);
  }
  bool ok() const { return !address_.isEmpty(); }
  QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }

 private:
  QProcess daemon_;
  QString address_;
};

class LauncherListener : public QObject {
  Q_OBJECT
 public:
  std::vector<QVariantMap> updates;
 public slots:
  void update(const QString& uri, const QVariantMap& properties) {
    EXPECT_EQ(uri, "application://zelto.desktop");
    updates.push_back(properties);
  }
};

TEST(LauncherProgress, AnImportShowsAndThenRemovesTheBar) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon cannot start here";
  QDBusConnection listenerBus = bus.connect("zelto-listener");
  LauncherListener listener;
  ASSERT_TRUE(listenerBus.connect("", LauncherProgress::kObjectPath, LauncherProgress::kInterface, "Update",
                                  &listener, SLOT(update(QString, QVariantMap))));
  // The subscription goes to the bus without an answer; a call on the same
  // connection returns only after the bus has taken it, so no signal sent
  // from now on can pass the listener by.
  ASSERT_TRUE(listenerBus.interface()->isServiceRegistered("org.freedesktop.DBus").value());
  Shell shell(false, builtFeatures(), bus.connect("zelto-app"));
  // While no photo can be read the import is surely under way when the bar is looked for.
  std::optional<PoolHold> hold(std::in_place, WorkerPool::shared());
  ASSERT_TRUE(waitUntil([&] { return hold->holdsEveryWorker(); }));
  shell.importDngs(120);
  const bool shown = waitUntil([&] { return !listener.updates.empty(); });
  hold.reset();
  ASSERT_TRUE(shown) << "the bar appears while the import runs";
  ASSERT_TRUE(waitUntil([&] { return shell.library().ids().size() == 120; }));
  ASSERT_TRUE(waitUntil([&] { return shell.app->activity().activities().empty(); }));
  const auto seen = [&] {
    std::string out;
    for (const QVariantMap& u : listener.updates) {
      out += u["progress-visible"].toBool() ? " shown " + std::to_string(u["progress"].toDouble()) : " hidden";
    }
    return out;
  };
  ASSERT_TRUE(waitUntil(
      [&] { return !listener.updates.empty() && !listener.updates.back()["progress-visible"].toBool(); }))
      << "updates:" << seen();
  EXPECT_TRUE(listener.updates.front()["progress-visible"].toBool());
  EXPECT_TRUE(listener.updates.front().contains("progress"));
  int hides = 0;
  for (const QVariantMap& u : listener.updates) hides += u["progress-visible"].toBool() ? 0 : 1;
  EXPECT_EQ(hides, 1) << "the bar is removed once; updates:" << seen();
}

}  // namespace
}  // namespace zelto

// The application object must outlive every test and die before Qt's own
// statics, so it lives on main's stack.
int main(int argc, char** argv) {
  zelto::askForLargeTextureAtlas();
  // Test discovery runs this program at build time, outside CTest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // As in the other application tests: the shared pool of a machine with n cores.
  if (const char* workers = std::getenv("ZELTO_TEST_WORKERS"); workers && std::atoi(workers) > 0)
    zelto::WorkerPool::sizeShared(static_cast<std::size_t>(std::atoi(workers)));
  QGuiApplication app(argc, argv);
  zelto::setUpApplication();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "library_window_test.moc"
