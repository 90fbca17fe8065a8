// The real application and its real QML over a temporary home: the first
// run's welcome and tour, the consent prompt against a local telemetry
// server, the privacy pane and its data sheet, the update pane and the
// update check's dialog against a local signed feed, and the notices with
// their timers. Screenshots go to the artefacts folder.
#include <gtest/gtest.h>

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

#include "app/library/library_model_test_support.h"
#include "app/onboarding/consent_presenter.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/telemetry_center.h"
#include "app/onboarding/toast_model.h"
#include "app/onboarding/update_model.h"
#include "app/shell/settings_model.h"
#include "platform/core/base64.h"
#include "app/shell/shell_commands.h"
#include "app/shell/zelto_app.h"
#include "platform/update/test_support/signed_feed_server.h"
#include "telemetry/test_support/local_http_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using testing_support::settle;
using testing_support::waitUntil;

void screenshot(QQuickWindow* window, const std::string& name) {
  std::filesystem::create_directories(ZELTO_ARTEFACTS_DIR);
  window->grabWindow().save(QString::fromStdString(std::string(ZELTO_ARTEFACTS_DIR) + "/" + name + ".png"));
}

QQuickItem* findItem(QQuickWindow* w, const char* name) { return w ? w->findChild<QQuickItem*>(name) : nullptr; }

void click(QQuickItem* item) {
  ASSERT_TRUE(item);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

// A popup (sheet, dialog) of `w` by its object name.
QObject* findPopup(QQuickWindow* w, const char* name) { return w ? w->findChild<QObject*>(name) : nullptr; }
bool isOpen(QObject* popup) { return popup && popup->property("visible").toBool(); }
void press(QQuickItem* button) {
  ASSERT_TRUE(button);
  QMetaObject::invokeMethod(button, "clicked");
}

bool shown(QQuickItem* item) { return item && item->isVisible() && item->opacity() > 0; }

// The application over a fresh home, its telemetry configured towards a
// local server through the environment.
struct App {
  explicit App(bool tourDone = false) {
    std::filesystem::create_directories(card);
    std::filesystem::copy_file(ZELTO_CR2_SAMPLE, card / "IMG_5952.CR2");
    ZeltoApp::Options o;
    o.environment = LibraryEnvironment::standard();
    o.environment.smoke = true;
    o.arguments = {"zelto"};
    if (tourDone) o.environment.defaults->set(OnboardingModel::completedKey, true);
    app = std::make_unique<ZeltoApp>(std::move(o));
    window = app->showLibraryWindow(engine);
    EXPECT_TRUE(waitUntil([&] { return app->hasStartedUp(); }));
  }
  ~App() { app.reset(); }
  QQuickWindow* welcome() { return app->window("welcome"); }

  TempHome home;
  std::filesystem::path card = home.path() / "card";
  LocalHttpServer server;
  ScopedEnv key{"ZELTO_POSTHOG_KEY", "phc_test"};
  ScopedEnv host{"ZELTO_POSTHOG_HOST", server.url("/").c_str()};
  QQmlApplicationEngine engine;
  std::unique_ptr<ZeltoApp> app;
  QQuickWindow* window = nullptr;
};

TEST(FirstRun, WelcomeTourThenConsentAndNothingSentBeforeTheAnswer) {
  App a;
  ASSERT_TRUE(waitUntil([&] { return a.welcome() && a.welcome()->isVisible(); }, 3000)) << "the welcome opens by itself";
  QQuickWindow* w = a.welcome();
  EXPECT_EQ(w->title(), "Welcome to Zelto");
  EXPECT_EQ(w->width(), 600);
  settle(300);
  EXPECT_FALSE(findItem(w, "backButton")->isVisible());
  screenshot(w, "welcome_page0");

  for (int page = 1; page <= 6; ++page) {
    click(findItem(w, "continueButton"));
    ASSERT_TRUE(waitUntil([&] { return a.app->onboarding().page() == page; }));
    settle(250);
    if (page == 3) screenshot(w, "welcome_page3_keys");
  }
  EXPECT_FALSE(findItem(w, "continueButton")->isVisible());
  EXPECT_TRUE(findItem(w, "startButton")->isVisible());
  EXPECT_EQ(findItem(w, "skipButton")->opacity(), 0.0) << "invisible, keeping its place";
  screenshot(w, "welcome_page6_privacy");
  EXPECT_FALSE(a.app->consentPresenter().showing());
  EXPECT_EQ(a.server.requestCount(), 0u);

  click(findItem(w, "startButton"));
  EXPECT_TRUE(a.app->onboarding().isCompleted());
  EXPECT_FALSE(w->isVisible());
  ASSERT_TRUE(waitUntil([&] { return a.app->consentPresenter().showing(); }, 2500)) << "1 s after the tour";
  ASSERT_TRUE(waitUntil([&] { return isOpen(findPopup(a.window, "consentSheet")); }));
  QTest::keyClick(a.window, Qt::Key_Escape);
  settle(200);
  EXPECT_TRUE(a.app->consentPresenter().showing()) << "Escape does not close it";
  screenshot(a.window, "consent_prompt");
  EXPECT_EQ(a.server.requestCount(), 0u) << "nothing before the answer";

  click(findItem(a.window, "noThanks"));
  EXPECT_FALSE(a.app->consentPresenter().showing());
  EXPECT_EQ(a.app->telemetry().consent(), TelemetryConsent::optedOut);
  a.app->telemetry().service().flush();
  settle(200);
  EXPECT_EQ(a.server.requestCount(), 0u) << "nor after No Thanks";
}

TEST(FirstRun, ClosingTheWelcomeLeavesTheTourNotCompleted) {
  App a;
  ASSERT_TRUE(waitUntil([&] { return a.welcome() && a.welcome()->isVisible(); }, 3000));
  a.welcome()->close();
  EXPECT_FALSE(a.welcome()->isVisible());
  EXPECT_FALSE(a.app->onboarding().isCompleted());
  settle(3000);
  EXPECT_FALSE(a.app->consentPresenter().showing()) << "the 2.5 s check waits for the tour";
}

TEST(FirstRun, ChoosingAFolderImportsItAndEndsTheTour) {
  App a;
  ASSERT_TRUE(waitUntil([&] { return a.welcome() && a.welcome()->isVisible(); }, 3000));
  QQuickItem* view = findItem(a.welcome(), "onboardingView");
  ASSERT_TRUE(view);
  QMetaObject::invokeMethod(view, "importChosen", Q_ARG(QVariant, QUrl::fromLocalFile(QString::fromStdString(a.card.string()))));
  EXPECT_TRUE(a.app->onboarding().isCompleted());
  EXPECT_FALSE(a.welcome()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return a.app->library().count() == 1; }, 10000));
  QQuickItem* toast = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (toast = findItem(a.window, "importToast")) && shown(toast); }));
  EXPECT_EQ(toast->findChild<QQuickItem*>("toastText")->property("text").toString(), "Imported 1 photo");
  settle(400);
  screenshot(a.window, "toast_import");
}

TEST(Settings, PrivacyPaneSwitchIdentifierAndDataSheet) {
  App a(/*tourDone=*/true);
  a.app->settings().setTab("privacy");
  ASSERT_TRUE(a.app->openWindow("settings"));
  QQuickWindow* s = a.app->window("settings");
  QQuickItem* toggle = nullptr;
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
  ASSERT_TRUE(waitUntil([&] { return text->property("text").toString() != QString::fromUtf8("Loading\u2026"); }));
  EXPECT_FALSE(text->property("text").toString().contains("api_key"));
  sheet->setProperty("tab", 1);
  EXPECT_EQ(text->property("text").toString(), "Nothing has been sent yet.");
  settle(200);
  screenshot(s, "privacy_data_sheet");
  QTest::keyClick(s, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return !isOpen(sheet); })) << "Return is Done";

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
  QVariantMap item = a.app->commands().itemState("checkUpdates");
  EXPECT_FALSE(item["enabled"].toBool());
  EXPECT_EQ(item["help"].toString(), "This build has no update feed configured.");
  settle(200);
  screenshot(s, "updates_pane_off");
}

// The update model against a local signed feed, with its dialog.
struct UpdateFixture : ::testing::Test {
  TempDir dir;
  TestSigner signer{dir.path()};
  SignedFeedServer server{dir.path()};
  std::filesystem::path downloads = dir.path() / "Downloads";
  std::vector<std::filesystem::path> revealed;

  std::unique_ptr<UpdateModel> model(const std::string& key) {
    return std::make_unique<UpdateModel>(UpdateModel::Options{
        .feedURL = server.url("/feed.json"), .publicKeyBase64 = key, .version = "1.0.0",
        .systemVersion = "Debian GNU/Linux 12", .defaults = std::make_shared<InMemoryDefaults>(),
        .downloads = downloads, .caFile = server.caFile(),
        .reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); }});
  }
  QQuickWindow* dialogWindow(QQmlEngine& engine, UpdateModel& updates) {
    engine.rootContext()->setContextProperty("updates", &updates);
    QQmlComponent c(&engine);
    c.setData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 640; height: 420; visible: true\n"
              "  UpdateCheckDialog {} }",
              QUrl("qrc:/zelto/onboarding/qml/Host.qml"));
    auto* w = qobject_cast<QQuickWindow*>(c.create());
    if (!w) qWarning() << c.errors();
    return w;
  }
};

TEST_F(UpdateFixture, GoodFeedOffersAndDownloadsOnlyWhenAccepted) {
  const std::string payload(4096, 'z');
  const std::string feed = feedJSON({testRelease("1.2.0", server.url("/zelto_1.2.0_amd64.deb"), payload)});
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
  EXPECT_EQ(revealed, std::vector{downloads / "zelto_1.2.0_amd64.deb"});
  EXPECT_EQ(std::filesystem::file_size(downloads / "zelto_1.2.0_amd64.deb"), payload.size());
}

TEST_F(UpdateFixture, BadSignatureIsRefusedWithAPlainSentence) {
  const std::string feed = feedJSON({testRelease("1.2.0", server.url("/z.deb"), "z")});
  TestSigner other(dir.path(), "other");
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
  EXPECT_EQ(revisions.count(), 2);

  auto off = model(base64Encode(std::string(31, 'k')));
  EXPECT_FALSE(off->isConfigured());
  EXPECT_EQ(off->explanation(), "This build has no update signing key.");
  off->setChecksAutomatically(true);
  EXPECT_FALSE(off->checksAutomatically());
  EXPECT_EQ(off->revision(), 1);
  off->checkNow();
  EXPECT_EQ(off->checkState(), "");
}

// The notices' timers over a real library model, driven by a manual clock.
TEST(Toasts, ErrorAndImportTimers) {
  testing_support::LibraryFixture f(3);
  ManualDelays delays;
  ToastModel toasts(*f.model, nullptr, nullptr, delays);
  f.model->setErrorMessage("Could not verify files: gone");
  delays.advance(5);
  f.model->setErrorMessage("Another problem");
  delays.advance(5);
  EXPECT_EQ(f.model->errorMessage(), "Another problem") << "a new message restarts its 9 s";
  f.model->setErrorMessage("Another problem");  // the same text restarts nothing
  delays.advance(4);
  EXPECT_FALSE(f.model->errorMessage());

  QSignalSpy visible(&toasts, &ToastModel::finishedVisibleChanged);
  const auto folder = f.home.path() / "card";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(ZELTO_CR2_SAMPLE, folder / "IMG_5952.CR2");
  f.model->importFolder(folder);
  ASSERT_TRUE(waitUntil([&] { return f.model->importProgress() && f.model->importProgress()->finished; }, 10000));
  EXPECT_TRUE(toasts.finishedVisible());
  EXPECT_TRUE(toasts.importResultText().startsWith("Imported 1 photo"));
  delays.advance(5.9);
  EXPECT_TRUE(toasts.finishedVisible());
  delays.advance(0.1);
  EXPECT_FALSE(toasts.finishedVisible());
}

}  // namespace
}  // namespace zelto
