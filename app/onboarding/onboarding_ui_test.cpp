// The real application and its real QML over a temporary home: the first
// run's welcome and tour, the consent prompt against a local telemetry
// server, the privacy pane and its data sheet, the update pane and the
// update check's dialog against a local signed feed, and the notices with
// their timers. Screenshots go to the artefacts folder.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/cull/cull_model.h"
#include "app/cull/cull_model_test_support.h"
#include "app/develop/develop_model.h"
#include "app/develop/gui_timers.h"
#include "app/presets/batch_edit_model.h"
#include "app/ingest/card_import_model.h"
#include "app/ingest/card_monitor.h"
#include "app/ingest/event_workflow.h"
#include "app/ingest/testing/card_fixture.h"
#include "app/ingest/ingest_model.h"
#include "app/ingest/watch_model.h"
#include "app/library/library_model_test_support.h"
#include "app/library/grid/photo_grid_ui_support.h"
#include "app/merge/merge_model.h"
#include "app/onboarding/consent_presenter.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/telemetry_center.h"
#include "app/onboarding/testing/notice_states.h"
#include "app/onboarding/toast_model.h"
#include "app/onboarding/update_model.h"
#include "perf/perf_recorder.h"
#include "telemetry/telemetry_transport.h"
#include "app/shell/settings_model.h"
#include "platform/core/base64.h"
#include "app/shell/commands/shell_commands.h"
#include "app/shell/zelto_app.h"
#include "app/tether/tether_model.h"
#include "catalog/catalog_store.h"
#include "catalog/db/database.h"
#include "platform/update/test_support/signed_feed_server.h"
#include "platform/net/test_support/local_http_server.h"
#include "tests/support/named_pipe.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using testing_support::cardVolume;
using testing_support::connectHotFolder;
using testing_support::importSampleCopies;
using testing_support::settle;
using testing_support::waitUntil;
using testing_support::writeSampleCopy;

// The window is rendered to an image and written as a PNG named after the step, overwriting one of
// the same name. The result of saving is not looked at, so a picture that cannot be written does
// not fail a test; the assertions carry the checks.
void screenshot(QQuickWindow* window, const std::string& name) {
  std::filesystem::create_directories(ZELTO_ARTEFACTS_DIR);
  window->grabWindow().save(QString::fromStdString(std::string(ZELTO_ARTEFACTS_DIR) + "/" + name + ".png"));
}

// Searches the window's whole object tree by object name and gives null for a missing window or
// item, so it can be polled inside waitUntil while a window is still being made. Callers that use
// the result directly must already know that the item exists.
QQuickItem* findItem(QQuickWindow* w, const char* name) { return w ? w->findChild<QQuickItem*>(name) : nullptr; }

// Sends a real mouse click to the centre of the item, so hit testing decides who gets it: an item
// lying above takes the click instead. The assertion leaves only this helper on null; the calling
// test runs on with a recorded failure.
void click(QQuickItem* item) {
  ASSERT_TRUE(item);
  // The centre goes from the item's own coordinates to the window's. An unscaled 100 by 40 button
  // whose corner is at (250, 300) is clicked at (300, 320).
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

// A popup (sheet, dialog) of `w` by its object name.
QObject* findPopup(QQuickWindow* w, const char* name) { return w ? w->findChild<QObject*>(name) : nullptr; }
// A null popup counts as closed. Polling for open therefore works before the popup exists, but a
// check that something is not open also passes when there is no such popup, so tests first assert
// the pointer when that difference matters.
bool isOpen(QObject* popup) { return popup && popup->property("visible").toBool(); }
// Emits the button's clicked signal through the meta-object, without any mouse event. Position,
// overlap and fading play no part here, so a test of where clicks land must use click instead.
void press(QQuickItem* button) {
  ASSERT_TRUE(button);
  QMetaObject::invokeMethod(button, "clicked");
}

// isVisible already takes the parents into account, while opacity is the item's own value. An item
// that is part way through a fade still counts as shown; only full transparency or hiding ends it.
bool shown(QQuickItem* item) { return item && item->isVisible() && item->opacity() > 0; }
// Needs a toast that exists and holds a child named toastText, since neither is checked. Tests
// wait for the toast first and only then read its words.
QString textOf(QQuickItem* toast) { return toast->findChild<QQuickItem*>("toastText")->property("text").toString(); }
// A notice's condition (its card keeps showing while it fades out).
bool showing(QQuickItem* toast) { return toast && toast->property("shown").toBool(); }
// A notice fully in place, ready for clicks.
bool arrived(QQuickItem* toast) { return showing(toast) && toast->opacity() == 1.0; }

// The application over a fresh home, its telemetry configured towards a
// local server through the environment.
struct App {
  /// `batchTimers`: the batch note's clock, which then moves only when the test moves it.
  /// `before`: run on the fresh home before the program starts (a catalog left there, say).
  explicit App(bool tourDone = false, GuiTimers* batchTimers = nullptr,
               const std::function<void(const std::filesystem::path&)>& before = {}) {
    // Runs before anything else touches the home, so that files it leaves, such as a damaged
    // catalog, are what the program finds when it starts.
    if (before) before(home.path());
    std::filesystem::create_directories(card);
    // The card folder holds exactly one photo. The test that imports this folder relies on that
    // when it expects a library count of 1 and the words "Imported 1 photo".
    std::filesystem::copy_file(ZELTO_CR2_SAMPLE, card / "IMG_5952.CR2");
    // The members were constructed before this body runs, so the temporary home and both telemetry
    // variables are in place by the time the environment is made. Everything set on the options
    // has to come before they are moved into the application below.
    ZeltoApp::Options o;
    o.environment = LibraryEnvironment::standard();
    o.environment.smoke = true;
    o.arguments = {"zelto"};
    // The finished tour is written into the defaults before the application exists. Without it the
    // welcome window opens by itself and would stand in the way of tests that are about other
    // windows.
    if (tourDone) o.environment.defaults->set(OnboardingModel::completedKey, true);
    o.batchTimers = batchTimers;
    app = std::make_unique<ZeltoApp>(std::move(o));
    window = app->showLibraryWindow(engine);
    // A constructor cannot use the fatal assertions, so a start that never completes is recorded
    // as a failure and the test body still runs.
    EXPECT_TRUE(waitUntil([&] { return app->hasStartedUp(); }));
  }
  // The application goes first, while the engine, the scoped variables, the server and the home it
  // was started with are still alive.
  ~App() { app.reset(); }
  QQuickWindow* welcome() { return app->window("welcome"); }

  // The order of these members matters: the card path is built from the home, and the telemetry
  // host variable from the address of the server, so each must be declared before the one that
  // uses it. They are destroyed in the reverse order.
  TempHome home;
  std::filesystem::path card = home.path() / "card";
  LocalHttpServer server;
  ScopedEnv key{"ZELTO_POSTHOG_KEY", "phc_test"};
  ScopedEnv host{"ZELTO_POSTHOG_HOST", server.url("/").c_str()};
  QQmlApplicationEngine engine;
  std::unique_ptr<ZeltoApp> app;
  QQuickWindow* window = nullptr;
};

// Follows one first run from end to end. The server's request count is read at three points,
// before the tour ends, while the prompt stands and after the refusal, and must be 0 at each of
// them.
TEST(FirstRun, WelcomeTourThenConsentAndNothingSentBeforeTheAnswer) {
  App a;
  ASSERT_TRUE(waitUntil([&] { return a.welcome() && a.welcome()->isVisible(); })) << "the welcome opens by itself";
  QQuickWindow* w = a.welcome();
  EXPECT_EQ(w->title(), "Welcome to Zelto");
  EXPECT_EQ(w->width(), 600);
  settle(300);
  EXPECT_FALSE(findItem(w, "backButton")->isVisible());
  screenshot(w, "welcome_page0");

  // The tour has seven pages, 0 to 6. Six clicks on Continue lead from the first to the last, and
  // waiting for each page number keeps a click from landing before the previous one has taken
  // effect.
  for (int page = 1; page <= 6; ++page) {
    click(findItem(w, "continueButton"));
    ASSERT_TRUE(waitUntil([&] { return a.app->onboarding().page() == page; }));
    settle(250);
    if (page == 3) {
      screenshot(w, "welcome_page3_keys");
      // The meanings of the keys are in the interface font, not a serif fallback.
      QList<QQuickItem*> meanings;
      // Walks the visual tree through childItems, because an item's visual parent need not be its
      // QObject parent and a search by object ownership could miss some rows. It is a
      // std::function so that the lambda can call itself by name.
      std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == "keyMeaning") meanings << item;
        for (QQuickItem* child : item->childItems()) collect(child);
      };
      collect(w->contentItem());
      // Without this the loop below would pass over an empty list and prove nothing about the
      // fonts.
      ASSERT_FALSE(meanings.isEmpty());
      const QFont buttons = qvariant_cast<QFont>(findItem(w, "continueButton")->property("font"));
      for (QQuickItem* m : meanings) {
        const QFont font = qvariant_cast<QFont>(m->property("font"));
        EXPECT_EQ(font.family(), buttons.family()) << qPrintable(m->property("text").toString());
      }
    }
  }
  EXPECT_FALSE(findItem(w, "continueButton")->isVisible());
  EXPECT_TRUE(findItem(w, "startButton")->isVisible());
  EXPECT_EQ(findItem(w, "skipButton")->opacity(), 0.0) << "invisible, keeping its place";
  // The place-name lookup and the map's tiles are network requests, and the
  // page says where to switch them off.
  QQuickItem* requests = findItem(w, "networkRequests");
  ASSERT_TRUE(requests);
  EXPECT_TRUE(requests->property("text").toString().contains(
      "coordinates rounded to about 1 km are sent to OpenStreetMap's Nominatim service to name the place, "
      "and the Info panel's map downloads OpenStreetMap tiles of the area around the photo while it is shown; "
      "switch both off in Settings \u25B8 General"));
  screenshot(w, "welcome_page6_privacy");
  EXPECT_FALSE(a.app->consentPresenter().showing());
  EXPECT_EQ(a.server.requestCount(), 0u);

  click(findItem(w, "startButton"));
  EXPECT_TRUE(a.app->onboarding().isCompleted());
  EXPECT_FALSE(w->isVisible());
  ASSERT_TRUE(waitUntil([&] { return a.app->consentPresenter().showing(); })) << "1 s after the tour";
  // The presenter's state and the sheet in the library window are waited for separately: the first
  // says the question is due, the second that the user can see it.
  ASSERT_TRUE(waitUntil([&] { return isOpen(findPopup(a.window, "consentSheet")); }));
  QTest::keyClick(a.window, Qt::Key_Escape);
  settle(200);
  EXPECT_TRUE(a.app->consentPresenter().showing()) << "Escape does not close it";
  screenshot(a.window, "consent_prompt");
  EXPECT_EQ(a.server.requestCount(), 0u) << "nothing before the answer";

  click(findItem(a.window, "noThanks"));
  EXPECT_FALSE(a.app->consentPresenter().showing());
  EXPECT_EQ(a.app->telemetry().consent(), TelemetryConsent::optedOut);
  // The flush gives anything queued its chance to leave at once. A count of 0 afterwards then
  // means that nothing was there to send, not that the test ended too soon.
  a.app->telemetry().service().flush();
  settle(200);
  EXPECT_EQ(a.server.requestCount(), 0u) << "nor after No Thanks";
}

TEST(FirstRun, ClosingTheWelcomeLeavesTheTourNotCompleted) {
  App a;
  ASSERT_TRUE(waitUntil([&] { return a.welcome() && a.welcome()->isVisible(); }));
  a.welcome()->close();
  EXPECT_FALSE(a.welcome()->isVisible());
  EXPECT_FALSE(a.app->onboarding().isCompleted());
  // The wait of 3000 ms goes 500 ms past the 2.5 s check, so the prompt had its chance to appear
  // and did not.
  settle(3000);
  EXPECT_FALSE(a.app->consentPresenter().showing()) << "the 2.5 s check waits for the tour";
}

// Goes forward to `page` with Continue.
void tourToPage(App& a, int page);

TEST(FirstRun, ChoosingAFolderImportsItAndEndsTheTour) {
  App a;
  ASSERT_TRUE(waitUntil([&] { return a.welcome() && a.welcome()->isVisible(); }));
  tourToPage(a, 1);
  QObject* panel = findPopup(a.welcome(), "importPanel");
  ASSERT_TRUE(panel);
  // Cancelling the panel changes nothing: the tour stays open and not completed.
  click(findItem(a.welcome(), "chooseFolderButton"));
  ASSERT_TRUE(waitUntil([&] { return isOpen(panel); }));
  QMetaObject::invokeMethod(panel, "reject");
  EXPECT_TRUE(waitUntil([&] { return !isOpen(panel); }));
  settle(100);
  EXPECT_FALSE(a.app->onboarding().isCompleted());
  EXPECT_TRUE(a.welcome()->isVisible());
  EXPECT_EQ(a.app->library().count(), 0);

  click(findItem(a.welcome(), "chooseFolderButton"));
  ASSERT_TRUE(waitUntil([&] { return isOpen(panel); }));
  // The panel is driven through its properties instead of its list of files. The folder has to be
  // set before accept is invoked, because accepting is what acts on it.
  panel->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(a.card.string())));
  QMetaObject::invokeMethod(panel, "accept");
  // The end of the tour is checked without waiting, so it must happen while the panel is being
  // accepted. The import itself runs on afterwards and is waited for below.
  EXPECT_TRUE(a.app->onboarding().isCompleted());
  EXPECT_FALSE(a.welcome()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return a.app->library().count() == 1; }));
  QQuickItem* toast = nullptr;
  // The assignment inside the condition keeps the item found by the last poll, so that the pointer
  // can be used after the wait.
  ASSERT_TRUE(waitUntil([&] { return (toast = findItem(a.window, "importToast")) && shown(toast); }));
  EXPECT_EQ(toast->findChild<QQuickItem*>("toastText")->property("text").toString(), "Imported 1 photo");
  settle(400);
  screenshot(a.window, "toast_import");
}

void tourToPage(App& a, int page) {
  QQuickWindow* w = a.welcome();
  // Does nothing when the tour is already at the page or past it, so page 0 costs no click. If a
  // click has no effect, the assertion in the loop returns from the helper, which keeps the loop
  // from running for ever.
  while (a.app->onboarding().page() < page) {
    const int next = a.app->onboarding().page() + 1;
    click(findItem(w, "continueButton"));
    ASSERT_TRUE(waitUntil([&] { return a.app->onboarding().page() == next; }));
  }
  settle(250);  // the page's cross-fade
}

TEST(FirstRun, SkipAndCopyFromACardEndTheTour) {
  struct Exit {
    const char* name;
    int page;
    const char* button;
    bool opensCopyDialog;
  };
  // Each way out gets an application and a home of its own, since the first exit completes the
  // tour for good in that home. The last column says whether the copy dialog must open, so the two
  // Skip cases also prove that it stays shut.
  for (const Exit& exit : {Exit{"Skip on the first page", 0, "skipButton", false},
                           Exit{"Skip half way", 3, "skipButton", false},
                           Exit{"Copy from a Card", 1, "copyFromCardButton", true}}) {
    SCOPED_TRACE(exit.name);
    App a;
    ASSERT_TRUE(waitUntil([&] { return a.welcome() && a.welcome()->isVisible(); }));
    tourToPage(a, exit.page);
    if (exit.opensCopyDialog) screenshot(a.welcome(), "welcome_page1_import");
    click(findItem(a.welcome(), exit.button));
    EXPECT_TRUE(a.app->onboarding().isCompleted());
    EXPECT_FALSE(a.welcome()->isVisible());
    EXPECT_EQ(a.app->ingest().isPresented(), exit.opensCopyDialog);
    if (exit.opensCopyDialog) {
      EXPECT_TRUE(waitUntil([&] { return isOpen(findPopup(a.window, "ingestSheet")); }));
    }
  }
}

TEST(FirstRun, AWatchedFolderIsAddedAndTheTourStaysOpen) {
  App a;
  ASSERT_TRUE(waitUntil([&] { return a.welcome() && a.welcome()->isVisible(); }));
  tourToPage(a, 1);
  QQuickWindow* w = a.welcome();
  // The label is checked as hidden before and after a cancelled panel, so its later appearance can
  // only come from an accepted folder.
  EXPECT_FALSE(shown(findItem(w, "watchedAddedLabel")));
  const std::filesystem::path hot = a.home.path() / "Hot Folder";
  std::filesystem::create_directories(hot);
  QObject* panel = findPopup(w, "watchPanel");
  ASSERT_TRUE(panel);
  click(findItem(w, "addWatchedFolderButton"));
  ASSERT_TRUE(waitUntil([&] { return isOpen(panel); }));
  QMetaObject::invokeMethod(panel, "reject");
  EXPECT_TRUE(waitUntil([&] { return !isOpen(panel); }));
  // Events get a moment to run before the checks that nothing changed; otherwise a folder added
  // slightly later would go unnoticed.
  settle(20);
  EXPECT_TRUE(a.app->watchFolders().folders().empty()) << "a cancelled panel adds nothing";
  EXPECT_FALSE(shown(findItem(w, "watchedAddedLabel")));
  for (int time = 0; time < 2; ++time) {  // the second time the watch model ignores the duplicate
    click(findItem(w, "addWatchedFolderButton"));
    ASSERT_TRUE(waitUntil([&] { return isOpen(panel); }));
    panel->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(hot.string())));
    QMetaObject::invokeMethod(panel, "accept");
    settle(20);
    // The whole list is compared in both rounds: one entry after the first, and still one after
    // the same folder is chosen again.
    EXPECT_EQ(a.app->watchFolders().folders(), std::vector<std::filesystem::path>{hot});
    EXPECT_TRUE(shown(findItem(w, "watchedAddedLabel")));
    EXPECT_EQ(findItem(w, "watchedAddedLabel")->property("text").toString(), "\u2714 Hot Folder");
  }
  EXPECT_FALSE(a.app->onboarding().isCompleted());
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(a.app->onboarding().page(), 1);
  screenshot(w, "welcome_page1_watched");
}

TEST(FirstRun, PageTwoSetsUpTheImportWorkflow) {
  App a;
  ASSERT_TRUE(waitUntil([&] { return a.welcome() && a.welcome()->isVisible(); }));
  tourToPage(a, 2);
  QQuickWindow* w = a.welcome();
  EventWorkflow& workflow = a.app->eventWorkflow();
  // The switch toggles, so the click below turns the workflow on only if it starts out off. A
  // changed default stops the test here instead of inverting all that follows.
  ASSERT_FALSE(workflow.settings().enabled);
  EXPECT_FALSE(shown(findItem(w, "importRootRow")));
  EXPECT_EQ(findItem(w, "workflowNote")->property("text").toString(), "Off: you choose the destination each time, as before.");
  screenshot(w, "welcome_page2_off");

  click(findItem(w, "workflowSwitch"));
  EXPECT_TRUE(workflow.settings().enabled);
  ASSERT_TRUE(waitUntil([&] { return shown(findItem(w, "importRootRow")); }));
  EXPECT_TRUE(shown(findItem(w, "chooseImportRootButton")));
  EXPECT_TRUE(findItem(w, "workflowNote")->property("text").toString().startsWith("Next to it, exports can go"));

  // "Choose Folder…" opens the folder panel, which can make new folders; cancelling it keeps the root.
  const std::string rootBefore = workflow.settings().importRoot;
  QObject* panel = findPopup(w, "importRootPanel");
  ASSERT_TRUE(panel);
  click(findItem(w, "chooseImportRootButton"));
  ASSERT_TRUE(waitUntil([&] { return isOpen(panel); }));
  auto* newFolder = panel->findChild<QQuickItem*>("folderPickerNewFolder");
  ASSERT_TRUE(newFolder);
  EXPECT_TRUE(newFolder->isVisible());
  QMetaObject::invokeMethod(panel, "reject");
  EXPECT_TRUE(waitUntil([&] { return !isOpen(panel); }));
  EXPECT_EQ(workflow.settings().importRoot, rootBefore) << "a cancelled panel changes nothing";

  // The chosen folder is stored as its full path and shown from "~".
  const std::filesystem::path root = a.home.path() / "Shoots";
  std::filesystem::create_directories(root);
  click(findItem(w, "chooseImportRootButton"));
  ASSERT_TRUE(waitUntil([&] { return isOpen(panel); }));
  panel->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(root.string())));
  QMetaObject::invokeMethod(panel, "accept");
  EXPECT_EQ(workflow.settings().importRoot, root.string());
  settle(20);
  // The stored root and the shown one differ on purpose: a folder "Shoots" in the home is kept as
  // its full path and displayed as "~/Shoots".
  EXPECT_EQ(findItem(w, "importRootText")->property("text").toString(), "~/Shoots");

  // As with the workflow switch, the starting value is asserted because one click only flips it.
  ASSERT_TRUE(workflow.settings().promptOnCardInsert);
  click(findItem(w, "promptOnCardSwitch"));
  EXPECT_FALSE(workflow.settings().promptOnCardInsert);
  settle(100);
  screenshot(w, "welcome_page2_on");
  EXPECT_FALSE(a.app->onboarding().isCompleted()) << "nothing on this page ends the tour";
  EXPECT_TRUE(w->isVisible());
}

TEST(Settings, PrivacyPaneSwitchIdentifierAndDataSheet) {
  App a(/*tourDone=*/true);
  // The tab is chosen before the window opens, so the pane under test is the one to wait for once
  // the window is there.
  a.app->settings().setTab("privacy");
  ASSERT_TRUE(a.app->openWindow("settings"));
  QQuickWindow* s = a.app->window("settings");
  QQuickItem* toggle = nullptr;
  // The switch is kept in a variable because it is clicked twice: once here to opt in, and at the
  // end of the test to opt out again.
  ASSERT_TRUE(waitUntil([&] { return (toggle = findItem(s, "shareSwitch")) && toggle->isVisible(); }));
  EXPECT_FALSE(toggle->property("checked").toBool());
  EXPECT_EQ(findItem(s, "shareCaption")->property("text").toString(), "Off until you choose. Zelto asks once.");
  EXPECT_FALSE(findItem(s, "anonymousIDSection")->isVisible());

  click(toggle);
  EXPECT_EQ(a.app->telemetry().consent(), TelemetryConsent::optedIn);
  EXPECT_TRUE(a.app->telemetry().promptHandled()) << "the prompt will not ask";
  ASSERT_TRUE(waitUntil([&] { return findItem(s, "anonymousIDSection")->isVisible(); }));
  EXPECT_FALSE(findItem(s, "installID")->property("text").toString().isEmpty());
  EXPECT_TRUE(findItem(s, "shareCaption")->property("text").toString().startsWith("Helps find what is slow"));
  settle(200);
  screenshot(s, "privacy_pane_on");

  press(findItem(s, "showData"));
  QObject* sheet = findPopup(s, "telemetryDataSheet");
  ASSERT_TRUE(waitUntil([&] { return isOpen(sheet); }));
  QQuickItem* text = findItem(s, "dataText");
  // The sheet first shows a placeholder and fills in its text later, so reading it at once would
  // test only the placeholder. The check for the key's name that follows needs the real data.
  ASSERT_TRUE(waitUntil([&] { return text->property("text").toString() != QString::fromUtf8("Loading\u2026"); }));
  EXPECT_FALSE(text->property("text").toString().contains("api_key"));
  // The selected tab stands out from the other: the accent marks it.
  const auto accentIn = [&](const QImage& image, int tab) {
    // Counts the pixels of a tab button that are close to the accent colour, or gives -1 when the
    // tab does not exist. A missing selected tab thus fails the comparison, as -1 is never greater
    // than the other side.
    QQuickItem* button = nullptr;
    QMetaObject::invokeMethod(findItem(s, "dataTabs"), "itemAt", Q_RETURN_ARG(QQuickItem*, button), Q_ARG(int, tab));
    if (!button) return -1;
    const QColor accent = a.app->appearanceObject()->property("colors").toMap().value("highlight").value<QColor>();
    // The button's rectangle in the scene is used directly as pixel positions in the grabbed
    // image, which holds at a device pixel ratio of 1. Both loops include the far edge, because
    // QRect's right and bottom are the last pixels inside it.
    const QRect r = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toRect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The comparison adds 1 for each pixel whose three channel differences sum to less than
        // 40. Against an accent of (60, 120, 200), a pixel of (70, 130, 210) differs by 30 and
        // counts, while (75, 135, 215) differs by 45 and does not.
        n += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 40;
      }
    return n;
  };
  settle(200);
  QImage first = s->grabWindow();
  // (A few pixels of the accent may stand at the other tab's edge, where the window's focus frame is drawn.)
  EXPECT_GT(accentIn(first, 0), 10 * std::max(accentIn(first, 1), 4)) << "the selected tab, against the other";
  QMetaObject::invokeMethod(findItem(s, "dataTabs"), "setCurrentIndex", Q_ARG(int, 1));
  EXPECT_EQ(text->property("text").toString(), "Nothing has been sent yet.");
  settle(200);
  screenshot(s, "privacy_data_sheet");
  QImage second = s->grabWindow();
  // The selected tab needs more than ten times the accent pixels of the other, whose count is
  // taken as at least 4. With 0 in the other tab the selected one must exceed 40, with 10 it must
  // exceed 100.
  EXPECT_GT(accentIn(second, 1), 10 * std::max(accentIn(second, 0), 4));
  QTest::keyClick(s, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return !isOpen(sheet); })) << "Return is Done";

  // "Save Diagnostics File…" opens its panel over the settings window that asked.
  press(findItem(s, "saveDiagnostics"));
  QObject* panel = findPopup(s, "diagnosticsSavePanel");
  ASSERT_TRUE(panel) << "the panel belongs to the settings window";
  EXPECT_TRUE(waitUntil([&] { return isOpen(panel); }));
  // Also passes when the library window has no such panel at all, as a missing popup counts as
  // closed.
  EXPECT_FALSE(isOpen(findPopup(a.window, "diagnosticsSavePanel"))) << "nothing opens behind, in the library window";
  settle(200);
  screenshot(s, "privacy_diagnostics_panel");
  QMetaObject::invokeMethod(panel, "close");
  EXPECT_TRUE(waitUntil([&] { return !isOpen(panel); }));

  // The second click on the same switch withdraws the consent. The identifier section must
  // disappear with it, so the pane follows the answer in both directions.
  click(toggle);
  EXPECT_EQ(a.app->telemetry().consent(), TelemetryConsent::optedOut);
  EXPECT_TRUE(waitUntil([&] { return !findItem(s, "anonymousIDSection")->isVisible(); }));
}

TEST(Settings, UpdatePaneAndMenuSayWhyUpdatingIsOff) {
  App a(true);
  a.app->settings().setTab("updates");
  ASSERT_TRUE(a.app->openWindow("settings"));
  QQuickWindow* s = a.app->window("settings");
  QQuickItem* why = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (why = findItem(s, "updateExplanation")) && why->isVisible(); }));
  EXPECT_TRUE(why->property("text").toString().endsWith("This build has no update feed configured."));
  EXPECT_FALSE(findItem(s, "checkNow")->isVisible());
  // The menu entry must agree with the pane: it is disabled, and its help text is the sentence
  // that ends the pane's explanation.
  QVariantMap item = a.app->commands().itemState("checkUpdates");
  EXPECT_FALSE(item["enabled"].toBool());
  EXPECT_EQ(item["help"].toString(), "This build has no update feed configured.");
  settle(200);
  screenshot(s, "updates_pane_off");
}

// The update model against a local signed feed, with its dialog.
struct UpdateFixture : ::testing::Test {
  // The signer and the server both work in this folder, so it is declared before them and removed
  // after them.
  TempDir dir;
  TestSigner signer{dir.path()};
  SignedFeedServer server{dir.path()};
  // The fixture names this folder but does not create it, which lets a test take its absence as
  // proof that nothing has been downloaded.
  std::filesystem::path downloads = dir.path() / "Downloads";
  // Collects the paths the model asks to reveal, in place of opening a file manager. It also shows
  // how often that was asked.
  std::vector<std::filesystem::path> revealed;

  // Everything the model would take from the machine is passed in: the feed address, the key, the
  // versions, the defaults and the download folder. The reveal callback captures this fixture, so
  // a model must not outlive it; the tests hold theirs as locals.
  std::unique_ptr<UpdateModel> model(const std::string& key) {
    return std::make_unique<UpdateModel>(UpdateModel::Options{
        .feedURL = server.url("/feed.json"), .publicKeyBase64 = key, .version = "1.0.0",
        .systemVersion = "Debian GNU/Linux 12", .defaults = std::make_shared<InMemoryDefaults>(),
        .downloads = downloads, .caFile = server.caFile(),
        .reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); }});
  }
  QQuickWindow* dialogWindow(QQmlEngine& engine, UpdateModel& updates) {
    // The dialog's bindings look the name up as the window is created, so the property has to be
    // set before create is called. The model must stay alive for as long as the window does.
    engine.rootContext()->setContextProperty("updates", &updates);
    QQmlComponent c(&engine);
    // The text is compiled as if it stood at the address given last, so UpdateCheckDialog is
    // resolved in that directory. The file name itself only serves as a base and in messages.
    c.setData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 640; height: 420; visible: true\n"
              "  UpdateCheckDialog {} }",
              QUrl("qrc:/zelto/onboarding/qml/Host.qml"));
    // The caller owns the window, or gets null after the errors have been printed. Tests keep it
    // in a unique_ptr declared after the engine, so that it is destroyed before the engine.
    auto* w = qobject_cast<QQuickWindow*>(c.create());
    if (!w) qWarning() << c.errors();
    return w;
  }
};

TEST_F(UpdateFixture, GoodFeedOffersAndDownloadsOnlyWhenAccepted) {
  const std::string payload(4096, 'z');
  const std::string feed = feedJSON({testRelease("1.2.0", server.url("/zelto_1.2.0_amd64.deb"), payload)});
  // The signature is made over the exact text of the feed, so the feed has to be finished before
  // it is signed and must be served unchanged.
  server.serve({feed, signer.sign(feed), payload});
  auto updates = model(base64Encode(signer.publicKey()));
  ASSERT_TRUE(updates->isConfigured());
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> w(dialogWindow(engine, *updates));
  ASSERT_TRUE(w);
  updates->checkNow();
  ASSERT_TRUE(waitUntil([&] { return updates->checkState() == "available"; }));
  EXPECT_EQ(updates->offerVersion(), "1.2.0");
  EXPECT_FALSE(std::filesystem::exists(downloads)) << "nothing is fetched before the user accepts";
  settle(300);
  screenshot(w.get(), "update_available");
  press(findItem(w.get(), "downloadUpdate"));
  ASSERT_TRUE(waitUntil([&] { return updates->checkState() == "downloaded"; }));
  // Comparing the whole list proves that the finished download was revealed once, and under the
  // file name from its address.
  EXPECT_EQ(revealed, std::vector{downloads / "zelto_1.2.0_amd64.deb"});
  EXPECT_EQ(std::filesystem::file_size(downloads / "zelto_1.2.0_amd64.deb"), payload.size());
}

TEST_F(UpdateFixture, BadSignatureIsRefusedWithAPlainSentence) {
  const std::string feed = feedJSON({testRelease("1.2.0", server.url("/z.deb"), "z")});
  TestSigner other(dir.path(), "other");
  // The feed is well formed and its signature is a real one, but from a different signer than the
  // key built into the model. The only thing left to refuse is the mismatch of keys.
  server.serve({feed, other.sign(feed)});
  auto updates = model(base64Encode(signer.publicKey()));
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> w(dialogWindow(engine, *updates));
  updates->checkNow();
  ASSERT_TRUE(waitUntil([&] { return updates->checkState() == "failed"; }));
  EXPECT_EQ(updates->checkMessage(), "The update feed's signature does not match this build's key, so it was ignored.");
  EXPECT_TRUE(updates->offerVersion().isEmpty()) << "nothing of the feed is kept";
  settle(300);
  EXPECT_EQ(findItem(w.get(), "updateCheckText")->property("text").toString(), updates->checkMessage());
  screenshot(w.get(), "update_bad_signature");
}

TEST_F(UpdateFixture, SettingsWhileOnAndOff) {
  auto on = model(base64Encode(signer.publicKey()));
  QSignalSpy revisions(on.get(), &UpdateModel::revisionChanged);
  EXPECT_FALSE(on->checksAutomatically()) << "off until the user ticks it";
  on->setChannel("alpha");
  EXPECT_EQ(on->channelText(), "alpha");
  EXPECT_EQ(on->channelDescriptionText(), "Alpha and beta releases as well as final releases. Early builds that can break.");
  on->setChecksAutomatically(true);
  EXPECT_TRUE(on->checksAutomatically());
  // One revision for the channel and one for the automatic checks. Reading the settings in between
  // adds none.
  EXPECT_EQ(revisions.count(), 2);

  // The text is proper base64, but it holds only 31 bytes. The model counts as unconfigured and
  // explains it in the same words as a build without a key.
  auto off = model(base64Encode(std::string(31, 'k')));
  EXPECT_FALSE(off->isConfigured());
  EXPECT_EQ(off->explanation(), "This build has no update signing key.");
  off->setChecksAutomatically(true);
  EXPECT_FALSE(off->checksAutomatically());
  // The setting is refused, yet the revision still moves from 0 to 1. Whatever is bound to the
  // revision then reads the value again and finds it off.
  EXPECT_EQ(off->revision(), 1);
  off->checkNow();
  EXPECT_EQ(off->checkState(), "");
}

// The notices' timers over a real library model, driven by a manual clock.
// A notice stands over the photos (the filmstrip runs beneath the editor's
// notices): a click on its link, its text or its frame is the notice's, and
// nothing beneath it sees the click.
TEST(Toasts, TakeTheClicksThatFallOnThem) {
  QQmlEngine engine;
  QQmlComponent c(&engine);
  // The MouseArea fills the window and counts the clicks that get past the card. The card is
  // declared after it and so lies above it, as later siblings do in Qt Quick; the link counts its
  // own clicks separately.
  c.setData(R"(
import QtQuick
import "qrc:/zelto/onboarding/qml"
Window {
    id: host
    width: 480; height: 120; visible: true
    property int beneath: 0
    property int undone: 0
    MouseArea { anchors.fill: parent; onClicked: host.beneath++ }
    ToastCard {
        objectName: "card"
        x: 20; y: 40; width: 440
        shown: true
        text: "Paste Settings: 1 photo changed"
        ToastLink { objectName: "undo"; text: "Undo"; onClicked: host.undone++ }
    }
})",
            QUrl("qrc:/test/ToastHost.qml"));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(c.create()));
  ASSERT_TRUE(window) << c.errorString().toStdString();
  // Synthetic clicks need a window that is really on screen, so nothing is clicked before it is
  // exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QQuickItem* card = window->findChild<QQuickItem*>("card");
  ASSERT_TRUE(waitUntil([&] { return arrived(card); }));
  // Clicks an item at the fraction fx of its width and at half its height. Unlike the shared click
  // helper, it can aim at an edge instead of the centre.
  const auto clickOn = [&](const char* name, double fx) {
    QQuickItem* i = window->findChild<QQuickItem*>(name);
    EXPECT_TRUE(i) << name;
    if (!i) return;
    const QPointF at = i->mapToScene(QPointF(i->width() * fx, i->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, at.toPoint());
    settle(5);
  };
  clickOn("undo", 0.5);
  EXPECT_EQ(window->property("undone").toInt(), 1);
  clickOn("toastText", 0.2);
  // At 0.02 of a card 440 wide that starts at 20, the click falls at 28.8, rounded to 29: just
  // inside the card's left edge, on the frame and not on the text or the link.
  clickOn("card", 0.02);
  EXPECT_EQ(window->property("undone").toInt(), 1);
  EXPECT_EQ(window->property("beneath").toInt(), 0) << "a click on the notice went through it";
  // The card starts at y 40, so the point (240, 10) lies above it. This is the control case: it
  // proves that the counter beneath works, and that the 0 above was earned.
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(240, 10));
  settle(5);
  EXPECT_EQ(window->property("beneath").toInt(), 1) << "beside the notice, clicks are the window's";
}

TEST(Toasts, ErrorAndImportTimers) {
  testing_support::LibraryFixture f(3);
  ManualDelays delays;
  ToastModel toasts(*f.model, {}, delays);
  // On the manual clock the first message would end at 9 s. The second arrives at 5 s and moves
  // the end to 14 s, so the text must still stand at 10 s.
  f.model->setErrorMessage("Could not verify files: gone");
  delays.advance(5);
  f.model->setErrorMessage("Another problem");
  delays.advance(5);
  EXPECT_EQ(f.model->errorMessage(), "Another problem") << "a new message restarts its 9 s";
  f.model->setErrorMessage("Another problem");  // the same text restarts nothing
  // This brings the clock to 14 s, where the second message ends. Had repeating the same text at
  // 10 s restarted its time, it would have stood until 19 s.
  delays.advance(4);
  EXPECT_FALSE(f.model->errorMessage());
  // A lasting message has no time limit: it outlives 600 s and leaves only when it is dismissed.
  f.model->setLastingErrorMessage("Automatic catalog backup failed: its disk is full");
  delays.advance(600);
  EXPECT_EQ(f.model->errorMessage(), "Automatic catalog backup failed: its disk is full")
      << "a message the user must see went unseen";
  toasts.dismissError();
  EXPECT_FALSE(f.model->errorMessage());

  QSignalSpy visible(&toasts, &ToastModel::finishedVisibleChanged);
  const auto folder = f.home.path() / "card";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(ZELTO_CR2_SAMPLE, folder / "IMG_5952.CR2");
  // Beside the RAW photo: two files it leaves out, and three it does not count
  // (its sidecar, which reads, and two hidden files).
  for (const char* name : {"IMG_5953.JPG", "GOPR0001.GPR", ".hidden.JPG", ".thumbs/a.JPG"}) {
    // Only ".thumbs/a.JPG" needs a folder of its own. For the other names the parent is the folder
    // that exists already, and creating it again does nothing.
    std::filesystem::create_directories((folder / name).parent_path());
    writeTestFile(folder / name, "x");
  }
  writeTestFile(folder / "IMG_5952.xmp",
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>");
  f.model->importFolder(folder);
  ASSERT_TRUE(waitUntil([&] { return f.model->importProgress() && f.model->importProgress()->finished; }));
  EXPECT_TRUE(toasts.finishedVisible());
  EXPECT_TRUE(toasts.importResultText().startsWith("Imported 1 photo"));
  // The count of files left out may join the text after the import has finished, so only the start
  // of the sentence is checked at once and the whole of it is waited for.
  EXPECT_TRUE(waitUntil([&] { return toasts.importResultText() == "Imported 1 photo. 1 GPR file and 1 JPEG file are not imported"; }))
      << qPrintable(toasts.importResultText());
  // The notice stands for 6 s after the import: still there at 5.9 s and gone at 6.0 s. The manual
  // clock did not move while the real import ran, however long that took.
  delays.advance(5.9);
  EXPECT_TRUE(toasts.finishedVisible());
  delays.advance(0.1);
  EXPECT_FALSE(toasts.finishedVisible());
}

TEST(Toasts, CullNoteTimersCompareBeforeClearing) {
  testing_support::LibraryFixture f(6);
  const std::filesystem::path cache = f.home.path() / "cull";
  testing_support::seedAnalyses(f, cache);
  CullModel cull(*f.model, cache, f.defaults);
  cull.scheduleAnalysis(true);
  // The suggestions come from analyses seeded beforehand. Waiting for the expected two closed-eye
  // photos, and not just for the end of the run, makes sure the actions below have something to
  // reject.
  ASSERT_TRUE(waitUntil([&] { return !cull.isRunning() && cull.suggestions().closedEyes.size() == 2; }));
  ManualDelays delays;
  // The toast model gets a pointer to the cull model, which is therefore declared first and
  // destroyed last.
  ToastModel toasts(*f.model, {.cull = &cull}, delays);
  EXPECT_FALSE(toasts.actionNote()) << "a title from before the overlay is no note";

  cull.rejectBlurry();
  // The note can appear while the action is still being carried out, so the wait also covers the
  // pending work before the undo is tried.
  ASSERT_TRUE(waitUntil([&] { return toasts.actionNote() == "Reject Blurry: 2 photos" && !cull.actionsPending(); }));
  EXPECT_TRUE(toasts.cullCanUndo());
  // The spy starts only now, so it counts nothing but the changes that the undo brings: the old
  // note cleared and the new one set.
  QSignalSpy notes(&toasts, &ToastModel::actionNoteChanged);
  toasts.undoCullAction();
  ASSERT_TRUE(waitUntil([&] { return toasts.actionNote() == "Undid Reject Blurry"; })) << "its title comes as a new note";
  ASSERT_GE(notes.count(), 2) << "cleared first, then the new note";

  // The undo's note arrived at 0 s with a life of 8 s. The next note arrives at 5 s, so its own
  // end is at 13 s.
  delays.advance(5);
  cull.rejectClosedEyes();
  ASSERT_TRUE(waitUntil([&] { return toasts.actionNote() == "Reject Closed Eyes: 2 photos"; }));
  // The clock now stands at 8 s, when the older note's task runs. It compares the note with the
  // one it was started for and clears nothing, as a newer one is standing.
  delays.advance(3);
  EXPECT_EQ(toasts.actionNote(), "Reject Closed Eyes: 2 photos") << "the older note's task leaves the newer alone";
  // This makes 12.9 s, still inside the newer note's life; the last step of 0.1 s reaches 13 s and
  // clears it.
  delays.advance(4.9);
  EXPECT_TRUE(toasts.actionNote());
  delays.advance(0.1);
  EXPECT_FALSE(toasts.actionNote()) << "8 s after the newer arrived";
}

TEST(Toasts, MergeResultAndBracketNoticeOverARealMerge) {
  testing_support::LibraryFixture f(0);
  MergeModel merge;
  ManualDelays delays;
  ToastModel toasts(*f.model, {.merge = &merge}, delays);
  ASSERT_TRUE(testing_support::finishBracketMerge(*f.model, merge, f.home.path() / "brackets"));
  EXPECT_EQ(toasts.mergeResultText(), "HDR saved as " + QString::fromStdString(merge.finished()->name));
  EXPECT_EQ(toasts.bracketText(), "Found 1 exposure bracket");
  // The boundary is tested from both sides: the result is still held at 13.9 s and released at
  // 14.0 s. The text of the notice and the model's finished result leave together.
  delays.advance(13.9);
  EXPECT_TRUE(merge.finished());
  delays.advance(0.1);
  EXPECT_FALSE(merge.finished()) << "the result leaves after 14 s";

  // Opens the merge sheet for a bracket and selects its photos in the library, which is why three
  // are selected afterwards.
  toasts.mergeBrackets();
  ASSERT_TRUE(waitUntil([&] { return merge.isPresented(); })) << "the HDR sheet for the first bracket";
  EXPECT_EQ(f.model->selection().size(), 3u);
  toasts.dismissBrackets();
  EXPECT_TRUE(merge.suggestions().empty());
}

TEST_F(UpdateFixture, AnUnconfiguredPaneNamesTheBoxItSpeaksOf) {
  auto off = model(base64Encode(std::string(31, 'k')));
  QQmlEngine engine;
  // Set before the pane is created, as its bindings read the model then. The model is declared
  // before the engine and the window, so it outlives both.
  engine.rootContext()->setContextProperty("updates", off.get());
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 520; height: 400; visible: true\n"
            "  UpdateSettingsPane { anchors.fill: parent } }",
            QUrl("qrc:/zelto/onboarding/qml/Host.qml"));
  std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(c.create()));
  ASSERT_TRUE(w) << c.errorString().toStdString();
  settle(50);
  QQuickItem* note = findItem(w.get(), "updateOffNote");
  ASSERT_TRUE(note);
  EXPECT_FALSE(findItem(w.get(), "automaticChecks")->isVisible()) << "this build shows no box";
  EXPECT_EQ(note->property("text").toString().contains("above"), false) << "no box is shown above it";
  EXPECT_TRUE(note->property("text").toString().contains("\u201cCheck for updates automatically\u201d"));
}

TEST(Tour, TheKeysPageSaysWhatRatingDoes) {
  testing_support::LibraryFixture f(3);
  f.model->setCursor(f.id(0));
  // The real model is exercised first and the tour's wording read second, so the sentence on the
  // keys page is held against what a rating does: the cursor stays where it was.
  f.model->setRating(3);
  EXPECT_EQ(f.model->cursor(), f.id(0)) << "a rating leaves the cursor on its photo";
  OnboardingModel tour(std::make_shared<InMemoryDefaults>());
  const QStringList rows = tour.keyRows();
  // The rows form one flat list in which each key is followed by its meaning, so the text wanted
  // is at the next index. A missing key gives -1, and the assertion stops the test before that
  // index is used.
  const auto at = rows.indexOf("0 \u2013 5");
  ASSERT_GE(at, 0);
  EXPECT_EQ(rows[at + 1], "Rate. Sidecars update immediately");
}

// One notice of the library window, made from its QML file over the models given.
struct ToastItem {
  ToastItem(LibraryModel& library, ToastModel& toasts, const char* qml) {
    // Both names must be known to the engine before the item is created, because its bindings use
    // them from the start. The library and the toast model are held by address and must outlive
    // this object.
    engine.rootContext()->setContextProperty("library", &library);
    engine.rootContext()->setContextProperty("toasts", &toasts);
    QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/zelto/onboarding/qml/") + QString::fromUtf8(qml)));
    item.reset(c.create());
    // The component ends with the constructor, so its errors are copied out for the test to print
    // when the item is null.
    error = c.errorString().toStdString();
  }
  // Declared before the item, so that the item is destroyed while its engine still exists.
  QQmlEngine engine;
  std::unique_ptr<QObject> item;
  std::string error;
};

TEST(Toasts, ASuccessWearsACheckMarkAndAFailureTheWarningSign) {
  testing_support::LibraryFixture f(2);
  ManualDelays delays;
  ToastModel toasts(*f.model, {}, delays);
  const ToastItem made(*f.model, toasts, "ErrorToast.qml");
  ASSERT_TRUE(made.item) << made.error;
  QObject* toast = made.item.get();

  const std::string oldFolder = f.photoPath(0).parent_path().string();
  const auto moved = f.home.path() / "moved";
  // The folder is moved on disk first, which leaves the library pointing at a path that is gone.
  // That is the state in which relinking has something to do.
  std::filesystem::rename(oldFolder, moved);
  bool done = false;
  // Relinking reports its end through the callback, and the flag is what the test polls. The
  // message is set by then, so it is checked without another wait.
  f.model->relinkFolder(oldFolder, moved, [&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_TRUE(toast->property("text").toString().startsWith("Relinked ")) << toast->property("text").toString().toStdString();
  EXPECT_EQ(toast->property("symbol").toString(), "\u2714");

  // The same notice item serves successes and failures; only the message decides which symbol it
  // carries.
  f.model->setErrorMessage("Relink failed: gone");
  EXPECT_EQ(toast->property("symbol").toString(), "\u26A0");
}

// A card import whose second backup copy fails (a file stands where its
// folder should be), with the library's import notice over it; its photos
// go to the main catalog or, with `ownCatalogs`, to an event catalog of
// their own.
struct FailedBackupImport {
  explicit FailedBackupImport(bool ownCatalogs) {
    // The settings are completed and stored in the workflow before the import model is attached to
    // it, so the import starts with the failing backup already arranged.
    EventWorkflowSettings s;
    s.enabled = true;
    s.importRoot = (f.home.path() / "Pictures/Zelto").string();
    // One photo is enough to make an event here. The test with a single photo depends on that.
    s.minimumEventPhotos = 1;
    // Erasing has to be asked for, since only then is there a refusal to report when the backup
    // fails.
    s.eraseAfterVerifiedImport = true;
    s.separateCatalogs = ownCatalogs;
    if (ownCatalogs) s.catalogsFolder = (f.home.path() / "Catalogs").string();
    s.secondBackupEnabled = true;
    s.secondBackupPath = (f.home.path() / "Backup").string();
    // A folder cannot be created where a regular file stands, so the backup copy fails each time
    // without any need for special permissions.
    writeTestFile(s.secondBackupPath, "a file where the backup folder should be");
    workflow.setSettings(s);
    cardImport.attach(f.model.get(), &workflow, nullptr);
    toasts = std::make_unique<ToastModel>(*f.model, ToastModel::Sources{.cardImport = &cardImport}, delays);
    made = std::make_unique<ToastItem>(*f.model, *toasts, "ImportToast.qml");
  }
  QObject* toast() const { return made->item.get(); }
  /// Imports a card of photos taken at `dates`; false unless it ends saying the card was not erased.
  [[nodiscard]] bool importCard(std::initializer_list<const char*> dates) {
    // Each date string adds one photo to the card, so the number of dates is the number of photos
    // to expect in the notice.
    testing::CardFixture card(f.home.path() / "CARD");
    for (const char* date : dates) card.addPhoto(date);
    cardImport.start(card.root(), std::nullopt);
    // The scan runs by itself after start, and the import may only begin once that phase is over.
    // A scan that does not end makes the helper return false instead of blocking the test.
    if (!waitUntil([&] { return cardImport.phase() != CardImportModel::Phase::scanning; })) return false;
    cardImport.startImport();
    return waitUntil([&] { return cardImport.phase() == CardImportModel::Phase::finished; }) &&
           cardImport.outcomeMap()["eraseSkippedText"].toString() == "The card was not erased: the backup copy failed.";
  }

  // The order of declaration is the order of dependence: the workflow and the import model share
  // the defaults, the toast model points to the import model and the delays, and the notice item
  // uses the toast model. Destruction runs the other way round.
  testing_support::LibraryFixture f{0};
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  EventWorkflow workflow{defaults};
  CardImportModel cardImport{defaults, f.data};
  ManualDelays delays;
  std::unique_ptr<ToastModel> toasts;
  std::unique_ptr<ToastItem> made;
};

// The window says the card was not erased, and the library's notice of the
// import warns of it too, with the warning sign instead of the check mark.
TEST(Toasts, AnImportWhoseBackupFailedWarns) {
  FailedBackupImport run(false);
  ASSERT_TRUE(run.made->item) << run.made->error;
  ASSERT_TRUE(run.importCard({"2026:10:10 09:00:00", "2026:10:10 09:01:00", "2026:10:10 09:02:00"}));
  QObject* toast = run.toast();
  ASSERT_TRUE(waitUntil([&] { return toast->property("shown").toBool(); }));
  EXPECT_EQ(toast->property("text").toString().toStdString(),
            "Imported 3 photos. The backup copy failed, so the card was not erased");
  EXPECT_EQ(toast->property("symbol").toString(), "\u26A0");
}

// No import notice stands (the photos went to an event catalog of their
// own, or the notice left before a long backup ended): the warning is said
// on its own then, and the next import of a folder, which has nothing to do
// with the card, says only what it imported.
TEST(Toasts, ABackupWarningWithoutItsNoticeIsSaidAloneAndJoinsNoLaterImport) {
  FailedBackupImport run(true);
  ASSERT_TRUE(run.made->item) << run.made->error;
  ASSERT_TRUE(run.importCard({"2026:10:10 09:00:00"}));
  ASSERT_TRUE(run.cardImport.ownCatalogs());
  QObject* toast = run.toast();
  EXPECT_FALSE(toast->property("shown").toBool()) << "the photos went to the event's catalog";
  run.delays.advance(2);  // no notice of an import came meanwhile
  // With no import notice to carry it, the warning comes through the library's error message. A
  // missing message is compared as "none", so the failure would say so plainly.
  EXPECT_EQ(run.f.model->errorMessage().value_or("none"), "The backup copy failed, so the card was not erased");

  const auto folder = run.f.home.path() / "shoot";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(ZELTO_CR2_SAMPLE, folder / "IMG_5952.CR2");
  run.f.model->importFolder(folder);
  ASSERT_TRUE(waitUntil([&] { return toast->property("shown").toBool(); }));
  // The words must end after the photo count. Any trace of the card's warning would show here, as
  // it was not to be kept for a later import.
  EXPECT_EQ(toast->property("text").toString().toStdString(), "Imported 1 photo");
  EXPECT_EQ(toast->property("symbol").toString(), "\u2714");
}

TEST(ScrollTelemetry, AFlickOfTheRealGridCountsOneSession) {
  testing_support::GridHarness h;
  TempDir dir;
  // The centre is given the address of this recorder and the test reads its counters at the end,
  // so the recorder is declared first and outlives the centre.
  PerfRecorder recorder;
  TelemetryCenter::Options o;
  o.defaults = std::make_shared<InMemoryDefaults>();
  o.queueFile = dir.path() / "queue.json";
  o.transport = std::make_shared<HttpTransport>();
  o.recorder = &recorder;
  o.runsBackgroundWork = false;
  TelemetryCenter center(std::move(o));
  // The grid finds the telemetry centre under this name, so it is set before the grid is rendered.
  h.engine.rootContext()->setContextProperty("telemetryCenter", &center);
  ASSERT_TRUE(h.render());
  // The spy is connected before the flick, so that the end of the movement cannot slip by unseen.
  QSignalSpy ended(h.flickable, SIGNAL(movementEnded()));
  // A negative vertical velocity moves the content up, so contentY grows from 0. The check after
  // the wait confirms that the grid really scrolled.
  QMetaObject::invokeMethod(h.flickable, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -4000));
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
  EXPECT_GT(h.flickable->property("contentY").toDouble(), 0);
  const std::map<std::string, std::int64_t> counters = recorder.snapshot(false).counters;
  // A counter that was never written is absent from the map, and at would throw for it. Reading it
  // as 0 turns that case into an ordinary failed comparison.
  EXPECT_EQ(counters.count("grid.scroll-sessions") ? counters.at("grid.scroll-sessions") : 0, 1);
  EXPECT_GT(counters.count("grid.scroll-frames") ? counters.at("grid.scroll-frames") : 0, 0) << "frames while it moved";
  EXPECT_FALSE(center.scroll().isMeasuring()) << "the end of the movement ends the measurement";
}

// The clock of the batch note's life, which moves only when a test moves it:
// no note goes while a test looks at it or clicks it, however slowly the
// machine gets there.
struct ManualClock {
  ManualTimers batchClock;
};

// The application's own notices in its library window, over its real models.
struct NoticeApp : ManualClock, App {
  // The clock is the first base and the application the second. Bases are constructed in that
  // order and destroyed in reverse, so the timers passed by address exist before the application
  // starts and after it is gone.
  explicit NoticeApp(const std::function<void(const std::filesystem::path&)>& before = {})
      : App(/*tourDone=*/true, &batchClock, before) {
    app->telemetry().setPromptHandled(true);  // no consent sheet over them
  }
  // Polls until the notice item exists, because it need not be there when the test asks. After a
  // time-out it records a failure and returns null; a fatal assertion cannot be used in a function
  // that returns a value.
  QQuickItem* toast(const char* name) {
    QQuickItem* item = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (item = findItem(window, name)) != nullptr; })) << name;
    return item;
  }
  // Where the notices stand, in the window's coordinates.
  QRectF toastArea() const { return sceneRect(window->findChild<QQuickItem*>("toastOverlay")); }
  // IMG_0001.CR2 imported beside a sidecar of 17 MiB, larger than one the
  // program rewrites, and selected; false when it was not catalogued.
  [[nodiscard]] bool importBesideAnOversizedSidecar() {
    const auto shoot = home.path() / "shoot";
    writeSampleCopy(shoot / "IMG_0001.CR2");
    std::ofstream(shoot / "IMG_0001.xmp") << "<x/>";
    // The size is 17 × 1,048,576 = 17,825,792 bytes, above the 16 MiB (16,777,216) named in the
    // refusal. The temporary stream in the statement before has closed the file by now, so
    // resizing works on finished contents.
    std::filesystem::resize_file(shoot / "IMG_0001.xmp", 17 << 20);
    LibraryModel& library = app->library();
    library.importFolder(shoot);
    // Waits for the store as well as for the photo, since the store pointer may still be null
    // while the library gets ready.
    if (!waitUntil([&] { return library.store() && library.store()->imageIDs({}).size() == 1; })) return false;
    library.select(library.store()->imageIDs({}).front(), false, false);
    return true;
  }
  // Takes the item's rectangle at its own origin and maps it to the window, so items with
  // different parents can be compared with each other.
  static QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(QPointF(), item->size())); }
};

TEST(Toasts, CardNoticeWhileEditingAndItsButtons) {
  NoticeApp a;
  CardMonitor& monitor = a.app->cardMonitor();
  QQuickItem* card = a.toast("cardToast");
  // This decides where an offered card shows up: while a photo is being edited it is announced in
  // a notice, otherwise the import window opens at once. The last part of the test turns it off to
  // see the second case.
  a.app->library().setIsEditing(true);
  const VolumeInfo dated = cardVolume(a.card, "EOS_DIGITAL", "0A1B-2C3D");
  monitor.setOffer(CardMonitor::Offer{dated.key(), dated});
  ASSERT_TRUE(waitUntil([&] { return shown(card); }));
  EXPECT_EQ(textOf(card), "EOS_DIGITAL connected");
  EXPECT_TRUE(findItem(a.window, "neverAskCard")->isVisible());
  EXPECT_FALSE(a.app->window("import")) << "while a photo is edited the card waits for the notice";
  settle(400);
  screenshot(a.window, "toast_card");

  click(findItem(a.window, "neverAskCard"));
  EXPECT_FALSE(monitor.offer());
  EXPECT_EQ(monitor.openCardKey(), "");
  EXPECT_EQ(monitor.workflow()->dismissedCards().count("0A1B-2C3D"), 1u) << "recorded as dismissed";
  EXPECT_TRUE(waitUntil([&] { return !showing(card); }));

  // The same folder is offered again without a UUID. A dismissal is recorded under the UUID, so
  // for this card the link that records one must be hidden.
  const VolumeInfo plain = cardVolume(a.card, "NO_UUID", std::nullopt);
  monitor.setOffer(CardMonitor::Offer{plain.key(), plain});
  ASSERT_TRUE(waitUntil([&] { return arrived(card); }));
  EXPECT_FALSE(findItem(a.window, "neverAskCard")->isVisible()) << "a card without a UUID cannot be dismissed";
  click(findItem(a.window, "importCard"));
  EXPECT_FALSE(monitor.offer());
  ASSERT_TRUE(a.app->cardImport().card());
  EXPECT_EQ(a.app->cardImport().card()->name, "NO_UUID");
  // Without a UUID the card is known by its path, so the open card's key is the folder itself.
  EXPECT_EQ(monitor.openCardKey().toStdString(), a.card.string());
  EXPECT_NE(a.app->cardImport().phase(), CardImportModel::Phase::idle) << "the card is being read";
  ASSERT_TRUE(waitUntil([&] { return a.app->window("import") && a.app->window("import")->isVisible(); }));
  // The window is closed so that the next offer starts from a clean state and the wait at the end
  // sees it open anew.
  a.app->window("import")->close();

  monitor.setOffer(CardMonitor::Offer{plain.key(), plain});
  ASSERT_TRUE(waitUntil([&] { return showing(card); }));
  press(findItem(a.window, "closeCard"));
  EXPECT_FALSE(monitor.offer());
  EXPECT_EQ(monitor.openCardKey(), "");
  // The one entry is the card dismissed earlier by its UUID. Closing the notice only puts the
  // offer away, and the card may be offered again.
  EXPECT_EQ(monitor.workflow()->dismissedCards().size(), 1u) << "closing dismisses nothing";

  a.app->library().setIsEditing(false);
  monitor.setOffer(CardMonitor::Offer{plain.key(), plain});
  ASSERT_TRUE(waitUntil([&] { return a.app->window("import") && a.app->window("import")->isVisible(); }))
      << "not editing: the import window opens by itself";
  EXPECT_FALSE(showing(card));
}

// A damaged catalog, offered a backup that cannot be matched to it: the
// notice's longest words read whole at the window's own size, beside the
// link that opens the backup.
TEST(Toasts, TheDamagedCatalogNoticeReadsWhole) {
  // The lambda runs on the fresh home before the application starts, so the damage is already in
  // place when the catalog is first opened.
  NoticeApp a([](const std::filesystem::path& home) {
    const auto data = home / ".local/share/Zelto";
    const auto catalog = data / "catalog.sqlite";
    const auto backup = data / "Backups" / "catalog-20261201-100000.sqlite";
    {
      // The inner scope closes the store before the files are altered below. Otherwise it would
      // still hold open the catalog that is about to be cut.
      CatalogStore store(catalog);
      store.writeBackup(backup);
    }
    Database(backup.string(), OpenMode::readWrite).executeScript("PRAGMA user_version = 0");  // made before identities
    // Cutting the file to half its length leaves a database whose header still promises more pages
    // than there are, which the program must recognise as damage.
    std::filesystem::resize_file(catalog, std::filesystem::file_size(catalog) / 2);
  });
  ASSERT_TRUE(a.app->library().catalogIsDamaged());
  QQuickItem* toast = a.toast("temporaryCatalogToast");
  ASSERT_TRUE(waitUntil([&] { return arrived(toast); }));
  settle(400);
  screenshot(a.window, "toast_damaged_catalog");
  QQuickItem* text = toast->findChild<QQuickItem*>("toastText");
  const QString said = text->property("text").toString();
  EXPECT_TRUE(said.contains("could not be matched to this catalog")) << said.toStdString();
  EXPECT_TRUE(said.endsWith("Changes in this session will NOT be saved.")) << said.toStdString();
  EXPECT_TRUE(findItem(a.window, "openLatestBackup")->isVisible());
  // The notice's text item reports itself whether any words were cut. The message adds the line
  // count and widths, which tell a layout that is too narrow from a text that is too long.
  EXPECT_FALSE(text->property("truncated").toBool())
      << "the notice is cut off (" << text->property("lineCount").toInt() << " lines, " << text->width()
      << " wide, window " << a.window->width() << ") : " << said.toStdString();
  const QRectF area = a.toastArea();
  const QRectF card = NoticeApp::sceneRect(toast);
  EXPECT_TRUE(area.contains(card)) << "the notice runs past its area";
}

// A rating that a sidecar past its bound cannot take is said in the error
// notice whole: why it was refused, not only that it was.
TEST(Toasts, ASidecarTooLargeToRewriteIsSaidWhole) {
  NoticeApp a;
  ASSERT_TRUE(a.importBesideAnOversizedSidecar());
  LibraryModel& library = a.app->library();
  // The photo was imported and selected by the helper, so the rating applies to it and leads to an
  // attempt to write its sidecar, which is refused for its size.
  library.setRating(3);
  QQuickItem* toast = a.toast("errorToast");
  ASSERT_TRUE(waitUntil([&] { return arrived(toast) && textOf(toast).startsWith("Sidecar not written"); }))
      << library.errorMessage().value_or("no message");
  settle(400);
  const QString said = textOf(toast);
  EXPECT_EQ(said.toStdString(),
            "Sidecar not written for IMG_0001.CR2: IMG_0001.xmp is larger than 16 MiB and was left alone");
  EXPECT_EQ(toast->property("tip").toString(), said) << "the whole text, also where the notice is narrow";
  screenshot(a.window, "toast_sidecar_too_large");
  QQuickItem* text = toast->findChild<QQuickItem*>("toastText");
  EXPECT_FALSE(text->property("truncated").toBool())
      << "the notice is cut off (" << text->property("lineCount").toInt() << " lines, " << text->width()
      << " wide): " << said.toStdString();
}

// A sidecar's notice goes whole when it is dismissed and when its time is
// up: no card without words stays behind.
TEST(Toasts, TheSidecarNoticeLeavesNoEmptyCard) {
  NoticeApp a;
  ASSERT_TRUE(a.importBesideAnOversizedSidecar());
  LibraryModel& library = a.app->library();
  QQuickItem* toast = a.toast("errorToast");
  // Describes the state that must not occur: a card still visible, even if fading, whose words are
  // gone already.
  auto emptyCardShown = [&] { return shown(toast) && textOf(toast).isEmpty(); };
  // Both ways for the notice to leave run in one application. The ratings differ, 3 and then 4, so
  // that the second round is a change again and brings a new refusal.
  for (const bool dismiss : {true, false}) {
    SCOPED_TRACE(dismiss ? "dismissed" : "timed out");
    library.setRating(dismiss ? 3 : 4);
    ASSERT_TRUE(waitUntil([&] { return arrived(toast) && textOf(toast).startsWith("Sidecar not written"); }))
        << library.errorMessage().value_or("no message");
    if (dismiss) click(findItem(a.window, "dismissError"));
    // The manual clock drives only the batch note, so in the second round this waits for the error
    // notice's own time to run out in real time.
    ASSERT_TRUE(waitUntil([&] { return !showing(toast); }));
    // At this moment the notice's condition has ended but the card may still be fading out, which
    // is when its words have to be there still.
    EXPECT_FALSE(emptyCardShown()) << "the card shows without its words as it goes";
    EXPECT_TRUE(waitUntil([&] { return !shown(toast); }));
    settle(400);
    EXPECT_FALSE(shown(toast));
    screenshot(a.window, dismiss ? "toast_sidecar_dismissed" : "toast_sidecar_timed_out");
  }
}

// Two sidecars that are no regular files: the finished import says so
// whole, in its own notice, with no word cut off.
TEST(Toasts, TheImportNoticeSaysWhichSidecarsItLeftAloneWhole) {
  NoticeApp a;
  const auto shoot = a.home.path() / "shoot";
  writeSampleCopy(shoot / "IMG_0001.CR2");
  writeSampleCopy(shoot / "IMG_0002.CR2");
  // Neither sidecar can simply be read: opening a pipe for reading waits for a writer, and
  // /dev/zero never ends. An import that tried either would not finish, so reaching the notice
  // already proves that they were left alone.
  NamedPipe pipe(shoot / "IMG_0001.xmp");
  std::filesystem::create_symlink("/dev/zero", shoot / "IMG_0002.xmp");
  a.app->library().importFolder(shoot);
  QQuickItem* toast = a.toast("importToast");
  ASSERT_TRUE(waitUntil([&] { return arrived(toast); }));
  QQuickItem* text = toast->findChild<QQuickItem*>("toastText");
  const QString said = text->property("text").toString();
  // The notice names one sidecar and counts the other, and the test does not fix which one is
  // named. It therefore matches the shared beginning IMG_000 and, below, the shared ending.
  EXPECT_TRUE(said.startsWith("Imported 2 photos. Left the sidecar IMG_000")) << said.toStdString();
  EXPECT_TRUE(said.endsWith(".xmp (not a regular file) and 1 other alone")) << said.toStdString();
  settle(400);
  EXPECT_FALSE(text->property("truncated").toBool()) << "the notice is cut off: " << said.toStdString();
  const QRectF area = a.toastArea();
  const QRectF card = NoticeApp::sceneRect(toast);
  EXPECT_TRUE(area.contains(card)) << "the notice runs past its area: " << card.right() << " > " << area.right();
  // Nor does it cover the grid's column control in the corner below.
  QQuickItem* columns = findItem(a.window, "columnControl");
  ASSERT_NE(columns, nullptr);
  const QRectF control = NoticeApp::sceneRect(columns);
  // Staying inside the notices' area is not enough, since the column control lies close by. Both
  // rectangles are in window coordinates, so they can be compared directly.
  EXPECT_FALSE(card.intersects(control)) << "the notice covers the column control: " << card.right() << " > "
                                          << control.left();
  screenshot(a.window, "toast_import_left_sidecars");
}

TEST(Toasts, BatchNoteHidesWhileABatchRunsAndUndoes) {
  NoticeApp a;
  const std::vector<ImageID> ids = importSampleCopies(a.app->library(), a.home.path() / "shoot", 2);
  ASSERT_EQ(ids.size(), 2u);
  BatchEditModel& batch = a.app->batch();
  QQuickItem* note = a.toast("batchToast");
  // The note is posted directly, without a batch behind it, so its Undo link must stay hidden.
  batch.postNote("Magic Edit: 2 photos changed");
  ASSERT_TRUE(waitUntil([&] { return shown(note) && textOf(note) == "Magic Edit: 2 photos changed"; }));
  EXPECT_FALSE(findItem(a.window, "undoBatch")->isVisible()) << "no batch to undo yet";

  EditRecipe source = EditRecipe::defaultRecipe();
  source.tone.contrast = 25;
  // Only the first photo gets the changed recipe. Syncing it to the second then changes exactly
  // one photo, which is what the note has to say.
  a.app->library().store()->saveRecipe(source, ids[0]);
  bool ran = false, shownWhileRunning = false;
  // The batch may be over before a poll could catch it, so the note is sampled at each progress
  // change while the batch is busy. The flag ran proves that at least one such moment was seen.
  QObject::connect(&batch, &BatchEditModel::progressChanged, [&] {
    if (!batch.isBusy()) return;
    ran = true;
    shownWhileRunning = shownWhileRunning || showing(note);
  });
  batch.syncSettings(ids[0], PresetScope::tone, {ids[1]});
  ASSERT_TRUE(waitUntil([&] { return ran && !batch.isBusy() && batch.canUndo(); }));
  EXPECT_FALSE(shownWhileRunning) << "no note while a batch runs";
  EXPECT_EQ(textOf(note), "Sync Settings: 1 photo changed");
  ASSERT_TRUE(waitUntil([&] { return arrived(note) && findItem(a.window, "undoBatch")->isVisible(); }));
  settle(400);
  screenshot(a.window, "toast_batch");

  click(findItem(a.window, "undoBatch"));
  ASSERT_TRUE(waitUntil([&] { return textOf(note) == "Undid Sync Settings"; }));
  EXPECT_FALSE(findItem(a.window, "undoBatch")->isVisible());
  // The undo may leave the photo without a stored recipe or with one equal to the default. Falling
  // back to the default recipe makes both count as undone.
  EXPECT_EQ(a.app->library().store()->recipe(ids[1]).value_or(EditRecipe::defaultRecipe()).tone.contrast,
            EditRecipe::defaultRecipe().tone.contrast);

  click(findItem(a.window, "closeBatch"));
  // The note's text goes at once, whereas the notice on screen is given time to follow.
  EXPECT_EQ(batch.noteText(), "");
  EXPECT_TRUE(waitUntil([&] { return !showing(note); }));
}

// True once no notice keeps the spot where it stood a moment ago.
bool noTrailStands(QQuickWindow* window) {
  // Searches the visual tree and stops at the first trail that still has an area. A trail of zero
  // width or height blocks no click and counts as gone, so the items themselves may stay in the
  // tree.
  std::function<bool(QQuickItem*)> stands = [&](QQuickItem* item) {
    if (item->objectName() == "toastTrail" && item->width() > 0 && item->height() > 0) return true;
    for (QQuickItem* child : item->childItems()) {
      if (stands(child)) return true;
    }
    return false;
  };
  return !stands(window->contentItem());
}

// In the editor the batch note stands over the filmstrip. A click on its
// Undo, and a second click on the same spot once the note has changed under
// it (narrower without its link, then its new words), as a double-click
// gives, stay in the note; so does a click on that spot while the next
// note is still coming. None reaches the filmstrip's cell beneath: the
// editor stays on its photo and the undo takes.
TEST(Toasts, ClicksWhereTheBatchNoteStoodStayInIt) {
  NoticeApp a;
  const std::vector<ImageID> ids =
      importSampleCopies(a.app->library(), a.home.path() / "shoot", 12);
  ASSERT_EQ(ids.size(), 12u);
  LibraryModel& library = a.app->library();
  BatchEditModel& batch = a.app->batch();
  EditRecipe source = EditRecipe::defaultRecipe();
  source.tone.contrast = 25;
  library.store()->saveRecipe(source, ids[0]);
  // The second photo is opened, not the one that serves as the source of the sync, so a click that
  // reached another filmstrip cell would show as a change of the current photo.
  library.select(ids[1], false, false);
  ASSERT_TRUE(a.app->commands().trigger("develop"));
  ASSERT_TRUE(waitUntil([&] {
    return library.mode() == LibraryMode::loupe && a.app->develop().currentID() == ids[1];
  }));
  // Reads the stored recipe and not the editor's display, so the test sees whether the undo really
  // reached the catalog. A photo without a recipe counts as having the default contrast.
  const auto contrast = [&] {
    return library.store()->recipe(ids[1]).value_or(EditRecipe::defaultRecipe()).tone.contrast;
  };
  QQuickItem* note = a.toast("batchToast");
  QQuickItem* undo = findItem(a.window, "undoBatch");
  const auto sync = [&] { batch.syncSettings(ids[0], PresetScope::tone, {ids[1]}); };
  sync();
  ASSERT_TRUE(waitUntil([&] { return arrived(note) && undo->isVisible() && contrast() == 25; }));
  settle(400);
  // The spot is fixed while the link is still visible. Afterwards the note changes its width and
  // the link is hidden, so the position could no longer be taken from it.
  const QPoint spot = undo->mapToScene(QPointF(undo->width() / 2, undo->height() / 2)).toPoint();
  // A click that fell through would select another photo, so both the editor's photo and the
  // library's cursor are checked. The short wait lets the click be handled without giving the note
  // time to settle into its next state.
  const auto stillOnTheSecondPhoto = [&](const char* when) {
    settle(5);
    EXPECT_EQ(a.app->develop().currentID(), ids[1]) << when << ": the click reached the filmstrip";
    EXPECT_EQ(library.cursor(), ids[1]) << when;
  };

  QTest::mouseClick(a.window, Qt::LeftButton, {}, spot);
  ASSERT_TRUE(waitUntil([&] { return !undo->isVisible(); }));
  // The second half of a double-click: the same spot, now that the link is gone and the note may
  // no longer reach that far.
  QTest::mouseClick(a.window, Qt::LeftButton, {}, spot);
  stillOnTheSecondPhoto("the note without its link");
  ASSERT_TRUE(waitUntil([&] { return textOf(note) == "Undid Sync Settings"; }));
  QTest::mouseClick(a.window, Qt::LeftButton, {}, spot);
  stillOnTheSecondPhoto("the note's new words");
  EXPECT_TRUE(waitUntil([&] { return contrast() == EditRecipe::defaultRecipe().tone.contrast; }))
      << "the undo did not take";
  screenshot(a.window, "toast_batch_undid_in_editor");

  // The next note, on its way in: a click where its link comes stays in it.
  click(findItem(a.window, "closeBatch"));
  ASSERT_TRUE(waitUntil([&] { return !shown(note); }));
  ASSERT_TRUE(waitUntil([&] { return noTrailStands(a.window); }))
      << "where the note stood is kept a moment only";
  // The undo restored the second photo, so the same sync has something to change again and brings
  // a note with an Undo link. Repeated without the undo, it would find nothing to change.
  sync();
  // Waits only until the note is visible, not until it has arrived, so the click falls while it is
  // still coming in.
  ASSERT_TRUE(waitUntil([&] { return shown(note); }));
  QTest::mouseClick(a.window, Qt::LeftButton, {}, spot);
  stillOnTheSecondPhoto("the note coming");
  ASSERT_TRUE(waitUntil([&] { return arrived(note) && undo->isVisible(); }));
}

TEST(Toasts, ABatchThatChangesNothingOffersNoUndo) {
  NoticeApp a;
  const std::vector<ImageID> ids = importSampleCopies(a.app->library(), a.home.path() / "shoot", 2);
  ASSERT_EQ(ids.size(), 2u);
  BatchEditModel& batch = a.app->batch();
  QQuickItem* note = a.toast("batchToast");
  EditRecipe source = EditRecipe::defaultRecipe();
  source.tone.contrast = 25;
  a.app->library().store()->saveRecipe(source, ids[0]);
  // The first sync changes the second photo; the identical one below finds it already equal. The
  // two notes must therefore differ in their words and in whether they offer Undo.
  batch.syncSettings(ids[0], PresetScope::tone, {ids[1]});
  ASSERT_TRUE(waitUntil([&] { return arrived(note) && textOf(note) == "Sync Settings: 1 photo changed"; }));
  ASSERT_TRUE(waitUntil([&] { return findItem(a.window, "undoBatch")->isVisible(); }));
  batch.syncSettings(ids[0], PresetScope::tone, {ids[1]});  // the same again
  ASSERT_TRUE(waitUntil([&] { return textOf(note) == "Sync Settings: nothing to change" && showing(note); }));
  settle(400);
  // The link belongs to the note and not to the model: the earlier copy can still be undone, but a
  // link beside "nothing to change" would undo something other than what the note speaks of.
  EXPECT_FALSE(findItem(a.window, "undoBatch")->isVisible()) << "its Undo would take back the first copy";
  EXPECT_TRUE(batch.canUndo()) << "the Edit menu's Undo still has the first copy";
  screenshot(a.window, "toast_batch_nothing_to_change");
}

TEST(Toasts, TetherPhotoWhileEditingAndView) {
  NoticeApp a;
  TetherModel& tether = a.app->tether();
  const std::filesystem::path hot = a.home.path() / "hot";
  // The files copied into the hot folder later stand in for photos coming from a camera, so the
  // test needs no device.
  ASSERT_TRUE(connectHotFolder(tether, hot, a.home.path() / "session"));
  QQuickItem* toast = a.toast("tetherToast");
  a.app->library().setIsEditing(true);
  auto arrive = [&](const char* name) { writeSampleCopy(hot / name); };

  arrive("DSC_0001.CR2");
  ASSERT_TRUE(waitUntil([&] { return tether.viewToastID().has_value(); }));
  ASSERT_TRUE(waitUntil([&] { return shown(toast); }));
  // The expected words are built from the name the model holds, so the test does not depend on how
  // the session names the photo.
  const std::string name = tether.viewToastName().toStdString();
  EXPECT_EQ(textOf(toast).toStdString(), "New photo " + name);
  EXPECT_TRUE(a.app->library().selection().empty()) << "while editing the photo is offered, not selected";
  settle(400);
  screenshot(a.window, "toast_tether");
  // The identifier is copied before the click, because View clears it in the model and the
  // selection is compared with it afterwards.
  const ImageID photo = *tether.viewToastID();
  click(findItem(a.window, "viewTether"));
  EXPECT_FALSE(tether.viewToastID());
  EXPECT_EQ(a.app->library().selection(), (std::unordered_set<ImageID>{photo}));
  EXPECT_TRUE(waitUntil([&] { return !showing(toast); }));

  arrive("DSC_0002.CR2");
  ASSERT_TRUE(waitUntil([&] { return arrived(toast); }));
  // Without a library there is nowhere to show the photo. View must then leave the offer standing
  // instead of losing it, and closing the notice still has to work.
  tether.setLibrary(nullptr);
  click(findItem(a.window, "viewTether"));
  EXPECT_TRUE(showing(toast)) << "without its library View does nothing";
  click(findItem(a.window, "closeTether"));
  EXPECT_FALSE(tether.viewToastID());
  EXPECT_TRUE(waitUntil([&] { return !showing(toast); }));
  // The library is given back before the application is torn down, so it ends in the state in
  // which it was started.
  tether.setLibrary(&a.app->library());
}

}  // namespace
}  // namespace zelto
