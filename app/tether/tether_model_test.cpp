// The tether model without a window: real session, real catalog, the
// simulated tether backend and the simulated PTP/IP camera on 127.0.0.1.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <cstdio>
#include <functional>
#include <set>

#include "app/tether/tether_prefs.h"
#include "app/tether/tether_test_support.h"
#include "catalog/catalog_store.h"
#include "platform/core/uuid.h"

namespace zelto {
namespace {

using namespace testing_support;

// The id also fills the second field, and the backend is "mock", so these cameras serve as list
// entries for events and not as something to connect to.
TetherCamera cameraOf(std::string id, TetherVendor vendor, TetherConnection connection) {
  return TetherCamera{id, id, vendor, connection, {0x11}, "mock", std::nullopt, std::nullopt};
}

TEST(TetherModelIntake, AShotLandsInTheCatalogSelectedWithItsPreview) {
  TetherRig rig;
  ASSERT_TRUE(rig.connectMock());
  auto path = rig.shootAndWait();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), rig.folder);
  // No session name or template is set here, so the name shows the defaults: the session name, an
  // underscore and a four-digit counter starting at 0001.
  EXPECT_EQ(path->filename(), "Session 2024-05-17_0001.CR2");
  EXPECT_TRUE(std::filesystem::exists(*path));

  // The catalog file on disk has its row, and the library selects it.
  CatalogStore reader(rig.library.data / "catalog.sqlite");
  // The lookup goes through a second store opened on the same file, so a row held just in the
  // model's memory would not pass.
  std::optional<ImageID> id = reader.imageID(path->string());
  ASSERT_TRUE(id);
  EXPECT_EQ(rig.library.model->selection(), (std::unordered_set<ImageID>{*id}));
  EXPECT_TRUE(rig.model->hasLatestImage());
  EXPECT_EQ(rig.model->receivedCount(), 1);
  EXPECT_EQ(rig.model->receivedText(), "Session 2024-05-17_0001.CR2  ·  1 received");

  // While a photo is being edited the frame is offered instead of selected.
  rig.library.model->setIsEditing(true);
  auto second = rig.shootAndWait();
  ASSERT_TRUE(second);
  // The counter moves on to 0002 although the frame is not selected: the file is taken as usual,
  // and editing changes just how it is presented.
  EXPECT_EQ(rig.model->viewToastName(), "Session 2024-05-17_0002.CR2");
  EXPECT_EQ(rig.library.model->selection(), (std::unordered_set<ImageID>{*id}));
}

TEST(TetherModelIntake, TheChosenPresetIsAppliedToEachArrivingPhoto) {
  TetherRig rig;
  EditRecipe look;
  look.wb = {WhiteBalance::Mode::custom, 7200, 12};
  look.exposure = 2;  // outside the preset's scope
  // Capturing with the white balance scope leaves the exposure of 2 out of the preset, which the
  // check on the stored recipe relies on.
  const DevelopPreset warm = DevelopPreset::capturing(look, PresetScope::whiteBalance, "Warm", "User", newUUIDString());
  rig.make();
  rig.model->setPresetLookup([&](const std::string& id) -> std::optional<DevelopPreset> {
    return id == warm.id ? std::optional(warm) : std::nullopt;
  });
  rig.model->setApplyPreset(true);
  // The id goes in lower case and must read back exactly as warm.id. The lookup above compares
  // strings exactly, so an id left in lower case would find no preset.
  rig.model->setPresetIDText(QString::fromStdString(warm.id).toLower());
  EXPECT_EQ(rig.model->presetIDText().toStdString(), warm.id);
  ASSERT_TRUE(rig.connectMock());
  auto path = rig.shootAndWait();
  ASSERT_TRUE(path);
  CatalogStore reader(rig.library.data / "catalog.sqlite");
  std::optional<ImageID> id = reader.imageID(path->string());
  ASSERT_TRUE(id);
  std::optional<EditRecipe> stored = reader.recipe(*id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->wb, look.wb);
  // The default exposure, not 2, shows that applying the preset left settings outside its scope
  // alone.
  EXPECT_EQ(stored->exposure, EditRecipe::defaultRecipe().exposure);
  const std::vector<std::string> lines = rig.log->recentLines(20, std::set<std::string>{"app"});
  // Restricting the log to "app" lines keeps session and transfer entries out, so the last line
  // can be expected to be the one about the preset.
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("preset \u201CWarm\u201D applied to " + id->description()), std::string::npos)
      << lines.back();

  // A preset deleted since is skipped without a word.
  rig.model->setPresetIDText(QString::fromStdString(newUUIDString()));
  auto second = rig.shootAndWait();
  ASSERT_TRUE(second);
  std::optional<ImageID> secondID = reader.imageID(second->string());
  ASSERT_TRUE(secondID);
  // No stored recipe at all means the photo was left untouched, not given a default recipe.
  EXPECT_EQ(reader.recipe(*secondID), std::nullopt);
  // An unchanged number of "app" lines shows that the missing preset was not logged either.
  EXPECT_EQ(rig.log->recentLines(20, std::set<std::string>{"app"}).size(), lines.size());
}

TEST(TetherModelIntake, AFrameTheImportCannotTakeIsReportedWithoutThePreset) {
  TetherRig rig;
  // Bytes no decoder reads: the import ends without a catalog row.
  rig.mock->setShotFactory([](std::int64_t) {
    // The name looks like a raw file but 4096 equal bytes do not decode, so the frame passes the
    // download and fails at the import.
    return std::vector<MockFrame>{{"DSC_0001.CR2", MockContent::bytes(Bytes(4096, 0x5a)), std::nullopt, std::nullopt}};
  });
  const DevelopPreset warm = DevelopPreset::capturing(EditRecipe::defaultRecipe(), PresetScope::whiteBalance, "Warm",
                                                      "User", newUUIDString());
  rig.make();
  // This lookup returns the preset for whatever id it is given, so a missing preset cannot be the
  // reason it is not applied.
  rig.model->setPresetLookup([&](const std::string&) { return std::optional(warm); });
  rig.model->setApplyPreset(true);
  rig.model->setPresetIDText(QString::fromStdString(warm.id));
  ASSERT_TRUE(rig.connectMock());
  auto path = rig.shootAndWait();
  ASSERT_TRUE(path);
  EXPECT_TRUE(std::filesystem::exists(*path)) << "the frame itself is kept";
  // The counter follows frames that reached the folder, not rows in the catalog, so a failed
  // import still counts as one.
  EXPECT_EQ(rig.model->receivedCount(), 1);
  EXPECT_EQ(rig.model->message().toStdString(),
            path->filename().string() + " arrived but is not in the catalog yet; the preset was not applied.");
  // Without a catalog row there is no id to select.
  EXPECT_TRUE(rig.library.model->selection().empty());
  const std::vector<std::string> lines = rig.log->recentLines(20, std::set<std::string>{"app"});
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("imported frame not found in the catalog: " + path->filename().string()),
            std::string::npos);
}

TEST(TetherModelIntake, AFrameTheCatalogAlreadyHoldsShowsThePhotoItCopies) {
  TetherRig rig;
  ASSERT_TRUE(rig.connectMock());
  auto first = rig.shootAndWait();
  ASSERT_TRUE(first);
  CatalogStore reader(rig.library.data / "catalog.sqlite");
  std::optional<ImageID> firstID = reader.imageID(first->string());
  ASSERT_TRUE(firstID);
  // The camera sends the same picture again: the catalog keeps one photo of it.
  rig.mock->setShotFactory([source = *first](std::int64_t) {
    // The camera-side name differs from the first shot's while the content is a copy of it, so a
    // match by name cannot explain the result. The path is captured by value because the factory
    // runs later, when the camera shoots.
    return std::vector<MockFrame>{{"DSC_0002.CR2", MockContent::copy(source), std::nullopt, std::nullopt}};
  });
  auto second = rig.shootAndWait();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::filesystem::exists(*second)) << "the frame itself is kept";
  // The second file stays on disk without a row of its own, so a lookup by its path finds nothing
  // and the selection has to fall back on the first photo's id.
  EXPECT_EQ(reader.imageID(second->string()), std::nullopt);
  EXPECT_EQ(rig.library.model->selection(), (std::unordered_set<ImageID>{*firstID}));
  EXPECT_EQ(rig.model->message().toStdString(),
            second->filename().string() + " is the same picture as " + first->filename().string() +
                " in the catalog; that photo is shown.");
  // A duplicate also ends without a row for the new path, just like the unreadable frame in the
  // test before. The absence of a "not found" line proves the two outcomes are told apart.
  for (const std::string& line : rig.log->recentLines(20, std::set<std::string>{"app"}))
    EXPECT_EQ(line.find("not found"), std::string::npos) << line;
}

TEST(TetherModelIntake, AnArrivalTheSearchOrFiltersHideIsRevealed) {
  struct Case {
    std::string search;
    FlagFilter flags;
    bool hidden;
  };
  // The first case hides the arrival by search text and the second by flag, since a fresh photo is
  // not a pick. In the third, "Session" matches the default file name and the photo is not
  // rejected, so nothing hides it.
  for (const Case& c : {Case{"no such picture", FlagFilter::all, true}, Case{"", FlagFilter::picks, true},
                        Case{"Session", FlagFilter::unrejected, false}}) {
    SCOPED_TRACE(c.search + " / " + std::string(rawValue(c.flags)));
    // Each case builds its own rig, so neither filters nor numbering carry over from the case
    // before.
    TetherRig rig;
    rig.library.model->setScope(LibraryScope::all());
    rig.library.model->setSearchText(c.search);
    rig.library.model->setFlagFilter(c.flags);
    ASSERT_TRUE(rig.connectMock());
    auto path = rig.shootAndWait();
    ASSERT_TRUE(path);
    CatalogStore reader(rig.library.data / "catalog.sqlite");
    std::optional<ImageID> id = reader.imageID(path->string());
    ASSERT_TRUE(id);
    EXPECT_EQ(rig.library.model->selection(), (std::unordered_set<ImageID>{*id}));
    // Traced through the cases: "no such picture" becomes empty, picks becomes all, and "Session"
    // with unrejected stays as it was. Filters are given up just when they would hide the new
    // photo.
    EXPECT_EQ(rig.library.model->searchText(), c.hidden ? "" : c.search);
    EXPECT_EQ(rig.library.model->flagFilter(), c.hidden ? FlagFilter::all : c.flags);
  }
}

TEST(TetherModelIntake, APreferenceChangeNeverRestartsTheNumbering) {
  TetherRig rig;
  rig.make();
  std::filesystem::create_directories(rig.folder);
  // The files are empty because the numbering looks at their names. With 0001 to 1200 taken, the
  // next free number is 1201, which also shows that the count goes on past three digits.
  for (int i = 1; i <= 1200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Studio_%04d.CR2", i);
    writeTestFile(rig.folder / name, "");
  }
  rig.model->setSessionName("Studio");
  // Starting with a delay of 2 makes the later 0 a real change, so there is something to push into
  // the running session.
  rig.model->setCaptureDelay(2);
  ASSERT_TRUE(rig.connectMock());
  rig.model->setCaptureDelay(0);  // pushed to the running session
  // The push is asynchronous. Shooting before the session reports the new delay would not test a
  // capture made after the change.
  ASSERT_TRUE(waitUntil([&] { return rig.model->session()->currentSettings().captureDelay == 0; }));
  auto path = rig.shootAndWait();
  ASSERT_TRUE(path);
  // A numbering that restarted with the changed settings would not give 1201.
  EXPECT_EQ(path->filename(), "Studio_1201.CR2");
}

TEST(TetherModelIntake, TheHotFolderCopiesNewFilesIntoTheSession) {
  // Without the USB mock the hot folder is the one camera listed, which is why the test can wait
  // for a list of exactly one.
  TetherRig rig({.withUSBMock = false});
  std::filesystem::path hot = rig.library.home.path() / "hot";
  std::filesystem::create_directories(hot);
  rig.make();
  rig.model->setHotFolder(QString::fromStdString(hot.string()));
  // The spy is attached before the session starts so that no frameTaken signal can be missed; the
  // signal's first argument is the path of the stored file.
  QSignalSpy taken(rig.model.get(), &TetherModel::frameTaken);
  // This test starts the session itself, so it also sets the destination that the landed file is
  // compared with below.
  rig.model->setCustomFolder(QString::fromStdString(rig.folder.string()));
  std::filesystem::create_directories(rig.folder);
  rig.model->startSession();
  ASSERT_TRUE(waitUntil([&] { return rig.model->cameraList().size() == 1; }));
  rig.model->connectCamera();
  ASSERT_TRUE(waitUntil([&] { return rig.model->isConnected(); }));
  // The file is put in after the connection stands, so it counts as new to the hot folder.
  std::filesystem::copy_file(sampleCR2(), hot / "IMG_5952.CR2");
  ASSERT_TRUE(waitUntil([&] { return taken.count() == 1; }));
  std::filesystem::path landed(taken.first().first().toString().toStdString());
  EXPECT_EQ(landed.parent_path(), rig.folder);
  EXPECT_TRUE(rig.library.model->store()->imageID(landed.string()));
  EXPECT_TRUE(std::filesystem::exists(hot / "IMG_5952.CR2")) << "the hot folder's file is copied, never moved";
}

TEST(TetherModelIntake, AFolderThatIsGoneIsReportedAndThePreferenceKept) {
  {
    // Each block has its own rig, so the message left by the first failure cannot satisfy the wait
    // in the second.
    TetherRig rig;
    rig.make();
    const std::filesystem::path blocker = rig.library.home.path() / "blocker";
    // A plain file in place of the parent makes creating blocker/Shoot fail whatever rights the
    // test runs with, which removing write permission would not guarantee.
    writeTestFile(blocker, "a file where the folder's parent should be");
    const QString blocked = QString::fromStdString((blocker / "Shoot").string());
    rig.model->setCustomFolder(blocked);
    ASSERT_TRUE(rig.connectMock());
    rig.model->shutter();
    ASSERT_TRUE(waitUntil([&] { return !rig.model->message().isEmpty(); }));
    // The expected text is built from the error itself, so the test ties the message to the cause
    // and path and not to one wording.
    EXPECT_EQ(rig.model->message().toStdString(),
              TetherError::destinationUnwritable(blocked.toStdString()).message());
    // The setting still holds the path the user chose, so the same folder works again once it is
    // back; the failure does not switch to another folder by itself.
    EXPECT_EQ(rig.model->customFolder(), blocked);
    EXPECT_EQ(rig.model->receivedCount(), 0);
  }
  {
    TetherRig rig({.withUSBMock = false});
    rig.make();
    const QString missing = QString::fromStdString((rig.library.home.path() / "gone").string());
    rig.model->setHotFolder(missing);
    rig.model->startSession();
    ASSERT_TRUE(waitUntil([&] { return rig.model->cameraList().size() == 1; }));
    rig.model->connectCamera();
    ASSERT_TRUE(waitUntil([&] { return !rig.model->message().isEmpty(); }));
    EXPECT_TRUE(rig.model->message().contains("does not exist")) << rig.model->message().toStdString();
    // As with the blocked destination, the missing hot folder stays in the preferences.
    EXPECT_EQ(rig.model->hotFolder(), missing);
  }
}

TEST(TetherModelEvents, EachEventAppliedInTurn) {
  TetherRig rig;
  TetherModel& m = rig.make();
  // Events go straight into handle() without a session, so each effect can be checked on the next
  // line without waiting. The hot folder is listed first on purpose: taking the first entry would
  // select "hot" instead of "usb".
  m.handle({TetherEvent::CamerasChanged{{cameraOf("hot", TetherVendor::folder, TetherConnection::hotFolder),
                                         cameraOf("usb", TetherVendor::nikon, TetherConnection::usb)}}});
  EXPECT_EQ(m.selectedCameraID(), "usb") << "a real camera before the hot folder";
  m.handle({TetherEvent::CamerasChanged{{cameraOf("hot", TetherVendor::folder, TetherConnection::hotFolder),
                                         cameraOf("usb", TetherVendor::nikon, TetherConnection::usb),
                                         cameraOf("b", TetherVendor::canon, TetherConnection::usb)}}});
  EXPECT_EQ(m.selectedCameraID(), "usb") << "a listed selection stays";

  m.handle({TetherEvent::Progress{"DSC_1.NEF", 0.4}});
  EXPECT_EQ(m.downloadName(), "DSC_1.NEF");
  // A fraction of 1.0 counts as finished and clears the name, so no separate event is needed to
  // end the progress display.
  m.handle({TetherEvent::Progress{"DSC_1.NEF", 1.0}});
  EXPECT_EQ(m.downloadName(), "");
  m.handle({TetherEvent::Countdown{3}});
  EXPECT_EQ(m.shutterLabel(), "Shooting in 3…");
  // Zero ends the countdown instead of showing "Shooting in 0…".
  m.handle({TetherEvent::Countdown{0}});
  EXPECT_FALSE(m.hasCountdown());

  m.setMessageText("earlier");
  // A disconnect without a reason must leave the earlier message standing; the next one carries a
  // reason and replaces it.
  m.handle({TetherEvent::Status{CameraStatus{CameraStatus::Disconnected{}}}});
  EXPECT_EQ(m.message(), "earlier");
  m.handle({TetherEvent::Status{CameraStatus{CameraStatus::Disconnected{"The camera was unplugged."}}}});
  EXPECT_EQ(m.message(), "The camera was unplugged.");
  EXPECT_EQ(m.statusText(), "Disconnected");
  // A failed connect reports its error twice: the status, then the error
  // itself. Dismissed, the same failure of a retry stays away on both; a
  // new one shows.
  const auto failedConnect = [&](const TetherError& error) {
    // Both events are sent in the order a failed connect produces them, so a dismissal that
    // covered just one of the two paths would let the banner return through the other.
    m.handle({TetherEvent::Status{CameraStatus{CameraStatus::Disconnected{error.message()}}}});
    m.handle({TetherEvent::Failure{error}});
  };
  const TetherError refused = TetherError::connectionFailed("the camera refused the connection");
  failedConnect(refused);
  EXPECT_EQ(m.message().toStdString(), refused.message());
  // The dismissal is tied to this failure's text. The repeat of it stays hidden, while the timeout
  // after it has another text and gets through.
  m.dismissMessage();
  failedConnect(refused);
  EXPECT_EQ(m.message(), "") << "a failed automatic reconnect brings back no dismissed banner";
  failedConnect(TetherError::timedOut());
  EXPECT_EQ(m.message().toStdString(), TetherError::timedOut().message());

  // The 2 is the number of shots reached before the failure and appears in the interval text,
  // while the reason goes to the message.
  m.handle({TetherEvent::Interval{IntervalState::failed(2, "The card is full.")}});
  EXPECT_EQ(m.message(), "The card is full.");
  EXPECT_EQ(m.intervalText(), "Failed after 2");
  m.handle({TetherEvent::Failure{TetherError::cardFull()}});
  EXPECT_EQ(m.message().toStdString(), TetherError::cardFull().message());
  m.handle({TetherEvent::LiveView{LiveViewState::failed(TetherError::cameraBusy())}});
  EXPECT_EQ(m.liveViewState(), "failed");
  EXPECT_FALSE(m.liveViewActive());
}

TEST(TetherModelShooting, TheArrivalWindowStartsAtTheRelease) {
  auto clock = std::make_shared<ManualTetherClock>();
  TetherRig rig({.clock = clock});
  // The simulated camera releases without delivering a photo, so the test decides itself when, and
  // whether, a frame arrives.
  rig.mock->setShotFactory([](std::int64_t) { return std::vector<MockFrame>{}; });
  rig.make();
  rig.model->setCaptureDelay(10);
  ASSERT_TRUE(rig.connectMock());
  QSignalSpy taken(rig.model.get(), &TetherModel::frameTaken);

  // The clock moves in small steps so every sleep of the countdown ends in turn.
  auto advanceUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 80 && !done(); ++i) {
      clock->advance(0.5);
      settle(20);
    }
    return done();
  };
  rig.model->shutter();
  ASSERT_TRUE(advanceUntil([&] { return rig.mock->captureCount() == 1; }));  // the 10 s countdown
  // This pause lets the shutter task get from the release into its window sleep. If the clock
  // moved earlier, the window would start late and the times below would not hold.
  settle(100);
  clock->advance(5);
  rig.mock->emitFile(cr2Shots(1)[0], "mock-z9");  // 5 s after the release
  ASSERT_TRUE(waitUntil([&] { return taken.count() == 1; }));
  // 5 s and 8 s make 13 s since the release, past the 12 s window, so the check has run by now and
  // found the frame counted.
  clock->advance(8);
  settle(200);
  EXPECT_EQ(rig.model->message(), "") << "15 s after the press, 5 s after the release: no warning";

  // A release whose photo never comes is reported 12 s after the release.
  rig.model->shutter();
  ASSERT_TRUE(advanceUntil([&] { return rig.mock->captureCount() == 2; }));
  settle(100);
  // 11 s stays inside the window and must be silent; the further 1.5 s make 12.5 s and let the
  // warning appear.
  clock->advance(11);
  settle(200);
  EXPECT_EQ(rig.model->message(), "");
  clock->advance(1.5);
  ASSERT_TRUE(waitUntil([&] { return !rig.model->message().isEmpty(); }));
  EXPECT_TRUE(rig.model->message().startsWith("The camera accepted the shutter but no photo arrived."));
}

TEST(TetherModelSession, ARefusedTemplateShowsAndIsRetried) {
  TetherRig rig;
  rig.make();
  // The missing closing brace makes the template invalid, so startSession refuses before a session
  // becomes active and the message repeats the template error.
  rig.model->setFilenameTemplate("{session");
  rig.model->startSession();
  EXPECT_FALSE(rig.model->isActive());
  EXPECT_TRUE(rig.model->templateError().startsWith("The filename template is invalid"));
  EXPECT_EQ(rig.model->message(), rig.model->templateError());

  rig.model->setFilenameTemplate("{session}_{counter:3}");
  // A refused start must not block the next one: the corrected template starts the session and
  // clears the error without a separate reset.
  rig.model->startSession();
  EXPECT_TRUE(rig.model->isActive());
  EXPECT_EQ(rig.model->templateError(), "");
  // While the session runs a refused template keeps the old one.
  rig.model->setFilenameTemplate("{counter");
  // With a session running, the template is checked asynchronously, so the error has to be waited
  // for, unlike the refusal at the start.
  ASSERT_TRUE(waitUntil([&] { return !rig.model->templateError().isEmpty(); }));
  EXPECT_EQ(rig.model->session()->currentSettings().filenameTemplate, "{session}_{counter:3}");
  rig.model->setFilenameTemplate("{counter}");
  ASSERT_TRUE(waitUntil([&] { return rig.model->templateError().isEmpty(); }));
}

TEST(TetherModelPrefs, StoredRecordsRestoreAndNothingIsLost) {
  TetherRig rig;
  // The second record has no name and cannot be read. It must cost just itself: the other two
  // load, hence the size of 2 below.
  Json cameras = Json::array({{{"host", "10.0.0.2"}, {"port", 15740}, {"name", "A"}},
                              {{"host", "10.0.0.3"}, {"port", 15740}},
                              {{"host", "10.0.0.4"}, {"port", 15741}, {"name", "C"}}});
  rig.defaults->set(kWirelessCamerasKey, cameras);
  rig.defaults->set(kTetherPrefsKey, Json{{"sessionName", "Studio"}});  // no template: unreadable
  TetherModel& m = rig.make();
  EXPECT_EQ(m.savedCameras().size(), 2u);
  // The record without a template is refused as a whole, so even its readable session name
  // "Studio" gives way to the default.
  EXPECT_EQ(m.sessionName(), "Session 2024-05-17");
  EXPECT_TRUE(m.liveViewGrid());
  EXPECT_EQ(m.intervalCount(), 10);

  m.addWirelessCamera("10.0.0.9", "15740", "");
  Json saved = *rig.defaults->value(kWirelessCamerasKey);
  // Two readable cameras and the new one make three; the unreadable record is gone from the list
  // but survives under the ".corrupt" key checked below.
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[2]["name"], "Camera at 10.0.0.9");
  m.setLiveViewCross(true);
  EXPECT_TRUE(rig.defaults->value(kTetherPrefsKey)->at("liveCross").get<bool>());
  // JSON has no NaN, so the value must become 0 before it is stored.
  m.setCaptureDelay(NAN);
  EXPECT_EQ(rig.defaults->value(kTetherPrefsKey)->at("captureDelay"), 0);

  // Both unreadable records were kept beside themselves before the first save.
  EXPECT_EQ(rig.defaults->value(std::string(kWirelessCamerasKey) + ".corrupt"), cameras);
  EXPECT_EQ(rig.defaults->value(std::string(kTetherPrefsKey) + ".corrupt"), (Json{{"sessionName", "Studio"}}));

  // A later model restores what was saved.
  rig.model.reset();
  // The second model shares nothing with the first but the defaults, so whatever it shows must
  // have been saved.
  TetherModel& again = rig.make();
  EXPECT_TRUE(again.liveViewCross());
  EXPECT_EQ(again.savedCameras().size(), 3u);
  // Adding a camera also selects it, and the id is built from address and port, so the selection
  // still names the same camera after a restart.
  EXPECT_EQ(again.selectedCameraID(), "ptpip:10.0.0.9:15740");
}

// Wi-Fi cameras -----------------------------------------------------------------

TEST(TetherModelWireless, TestAddAndConnectByAddress) {
  auto camera = MockPTPIPCamera::make({.model = "Z 8"});
  const std::uint16_t port = camera->start();
  TetherRig rig({.withUSBMock = false});
  TetherModel& m = rig.make();
  const QString portText = QString::number(port);
  m.testWirelessCamera("127.0.0.1\n", portText);  // trimmed for the test as for adding
  // The state changes inside the call, before the worker has an answer, so it can be checked
  // without waiting.
  EXPECT_EQ(m.testState(), "testing");
  ASSERT_TRUE(waitUntil([&] { return m.testState() != "testing"; }));
  EXPECT_EQ(m.testState(), "ok") << m.testText().toStdString();
  EXPECT_TRUE(m.testText().startsWith("Reached ") && m.testText().contains("Z 8") && m.testText().endsWith(" ms."));

  m.addWirelessCamera("  127.0.0.1\n", portText, " ");
  ASSERT_EQ(m.savedCameras().size(), 1u);
  // A name of nothing but a space counts as empty, so the name is made from the trimmed address.
  EXPECT_EQ(m.savedCameras()[0].name, "Camera at 127.0.0.1");
  const QString id = "ptpip:127.0.0.1:" + portText;
  EXPECT_EQ(m.selectedCameraID(), id);
  std::filesystem::create_directories(rig.folder);
  m.setCustomFolder(QString::fromStdString(rig.folder.string()));
  m.startSession();
  // The rows come from the session's camera event and not from the saved list, so they must be
  // waited for before connecting.
  ASSERT_TRUE(waitUntil([&] { return !m.cameraRows().isEmpty(); }));
  m.connectCamera();
  ASSERT_TRUE(waitUntil([&] { return m.isConnected(); }));
  EXPECT_TRUE(m.showLinkRow());
}

TEST(TetherModelWireless, OnlyTheNewestTestWritesTheResult) {
  auto slow = MockPTPIPCamera::make({.model = "Slow"});
  auto fast = MockPTPIPCamera::make({.model = "Fast"});
  const std::uint16_t slowPort = slow->start(), fastPort = fast->start();
  // The delay on the responses keeps the first test running while the reset and the second test
  // overtake it.
  slow->updateFaults([](MockPTPIPCamera::Faults& f) { f.responseDelay = 0.4; });
  TetherRig rig({.withUSBMock = false});
  TetherModel& m = rig.make();
  m.testWirelessCamera("127.0.0.1", QString::number(slowPort));
  m.resetWirelessTest();  // the sheet closes
  // The reset shows idle at once although the slow test is still waiting for its camera.
  EXPECT_EQ(m.testState(), "idle");
  m.testWirelessCamera("127.0.0.1", QString::number(fastPort));
  ASSERT_TRUE(waitUntil([&] { return m.testState() == "ok"; }));
  // Without this wait the check below could pass just because the slow answer had not come yet.
  settle(2500);  // the slow test has ended by now
  EXPECT_TRUE(m.testText().contains("Fast")) << m.testText().toStdString();
}

TEST(TetherModelWireless, PairingShowsTheCodeThenConnects) {
  TetherRig rig({.withUSBMock = false});
  TetherModel& m = rig.make();
  auto camera = addNikonToPair(m);
  m.startSession();
  // The banner needs both the camera in the list and its pairing status, so its appearance also
  // means there is a first row to read.
  ASSERT_TRUE(waitUntil([&] { return m.pairingBanner() == "pairFirst"; }))
      << m.cameraRows().size();
  EXPECT_TRUE(m.cameraRows()[0].toMap()["label"].toString().endsWith(" (Needs pairing)"));
  m.startPairing();
  EXPECT_TRUE(m.showPairingSheet());
  EXPECT_EQ(m.pairingTitle(), "Pair Studio Z 8");
  ASSERT_TRUE(waitUntil([&] { return m.pairingState() == "code"; }));
  EXPECT_EQ(m.pairingCode(), "8027");
  EXPECT_EQ(m.pairingBanner(), "") << "no banner while the pairing runs";
  m.startPairing();  // ignored while in progress
  // The user presses OK on the camera once it holds the pair: the code shows
  // before the confirmation reaches the camera.
  ASSERT_TRUE(waitUntil([&] { return camera->hasPendingPair(); }));
  ASSERT_TRUE(camera->commitPendingPair());
  // The test does not call connectCamera: the connection follows from the paired phase by itself.
  ASSERT_TRUE(waitUntil([&] { return m.isConnected(); })) << m.pairingState().toStdString();
  EXPECT_EQ(m.pairingState(), "idle");
  EXPECT_FALSE(m.showPairingSheet());
  EXPECT_EQ(m.pairingBanner(), "");
}

TEST(TetherModelWireless, ACameraPairedElsewhereOffersNoRetry) {
  TetherRig rig({.withUSBMock = false});
  TetherModel& m = rig.make();
  // With the second argument set the camera acts as one that another computer has already paired,
  // so the pairing fails instead of reaching a code.
  auto camera = addNikonToPair(m, true);
  m.startSession();
  ASSERT_TRUE(waitUntil([&] { return !m.cameraRows().isEmpty(); }));
  m.startPairing();
  ASSERT_TRUE(waitUntil([&] { return m.pairingState() == "failed"; }));
  // Repeating the attempt from here cannot change a pairing held by another computer, so no retry
  // is offered.
  EXPECT_FALSE(m.pairingCanRetry());
  EXPECT_EQ(m.pairingBanner(), "pairedElsewhere");
  m.closePairingSheet();
  EXPECT_EQ(m.pairingState(), "idle");
  EXPECT_FALSE(m.showPairingSheet());
}

TEST(TetherModelWireless, CopiedDiagnosticsMaskThePairingIdentifier) {
  TetherRig rig({.withUSBMock = false});
  TetherModel& m = rig.make();
  rig.log->write("pair", "pairing started with guid 00112233445566778899AABBCCDDEEFF");
  // The "app" tag is not among those copied, so this line must be missing from the clipboard.
  rig.log->write("app", "not a wireless line");
  m.copyWirelessDiagnostics();
  // The flag is set after the clipboard has been filled, so once it is true the text can be read.
  ASSERT_TRUE(waitUntil([&] { return m.diagnosticsCopied(); }));
  const QString text = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(text.startsWith("Zelto wireless diagnostics\n"));
  // Four characters of the identifier stay readable, enough to tell two pairings apart, and an
  // ellipsis replaces the rest.
  EXPECT_TRUE(text.contains("guid 0011…"));
  EXPECT_FALSE(text.contains("00112233445566778899"));
  EXPECT_FALSE(text.contains("not a wireless line"));
}

}  // namespace
}  // namespace zelto
