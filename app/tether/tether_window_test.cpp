// The tether window's real QML over the real model, offscreen: sections by
// state, keys, the add sheet's port rules and the pairing sheet.
#include <gtest/gtest.h>

#include <functional>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "app/controls/testing/fit_check.h"
#include "app/tether/live_view_item.h"
#include "app/tether/tether_test_support.h"

namespace zelto {
namespace {

using namespace testing_support;

// Hosts the QML view over a given model in a 980 by 640 window and looks items up by objectName.
// The context property is a plain pointer that the engine does not own, so the model has to
// outlive this struct; the tests declare the rig first for that reason.
struct Window {
  explicit Window(TetherModel& model) {
    // Has to come before setData, which compiles the QML and needs the types it names to be
    // registered by then.
    registerTetherViewTypes();
    engine.rootContext()->setContextProperty("tether", &model);
    QQmlComponent component(&engine);
    component.setData(R"(
      import QtQuick
      import QtQuick.Controls
      import "qrc:/zelto/tether/qml"
      ApplicationWindow { width: 980; height: 640; visible: true; TetherWindow { anchors.fill: parent } }
    )", QUrl("qrc:/test/Main.qml"));
    // Null when the QML fails to compile or its root is not a window. A constructor cannot use
    // ASSERT_TRUE, so the errors are recorded here and each test checks w.window itself before
    // going on.
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
      for (const QQmlError& e : component.errors()) ADD_FAILURE() << e.toString().toStdString();
      return;
    }
    // Items get active focus only in an active window, and the key tests depend on that focus. The
    // wait gives the event loop time to deliver the activation and the first layout.
    window->requestActivate();
    settle(100);
  }
  QQuickItem* find(const char* name) const { return window->findChild<QQuickItem*>(name); }
  // False for an item that does not exist as well as for a hidden one. isVisible also takes hidden
  // parents into account, so an item inside a collapsed section counts as not shown.
  bool shows(const char* name) const {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  // Waits first so that pending changes are in the picture. The result of the save is not checked,
  // so the pictures are for people to look at and do not decide a test.
  void save(const char* name) {
    settle(150);
    window->grabWindow().save(QString::fromUtf8(ZELTO_ARTEFACTS_DIR) + "/" + name);
  }
  // Emits the clicked signal directly, with no mouse event, so the item's position, scrolling and
  // enabled state play no part. Check isEnabled separately where it matters. A failed ASSERT_TRUE
  // leaves only this function, not the calling test.
  void click(const char* name) {
    QQuickItem* item = find(name);
    ASSERT_TRUE(item) << name;
    QMetaObject::invokeMethod(item, "clicked");
  }

  // Declared before window because members are destroyed in reverse order: the window has to go
  // while its engine still exists.
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST(TetherWindow, NoCameraShowsHelpAndAStartingState) {
  // The empty list is passed explicitly, since a rig built without arguments comes with a mock
  // camera to connect to.
  TetherRig rig({.cameras = std::vector<TetherCamera>{}});
  TetherModel& m = rig.make();
  Window w(m);
  ASSERT_TRUE(w.window);
  EXPECT_TRUE(m.isActive()) << "showing the window starts the session";
  EXPECT_TRUE(w.shows("lookingForCameras"));
  EXPECT_FALSE(w.shows("cameraList"));
  EXPECT_TRUE(w.shows("noCameraHelp"));
  EXPECT_EQ(w.find("statusText")->property("text").toString(), "Not connected");
  EXPECT_EQ(w.find("statusDot")->property("colourName").toString(), "gray");
  EXPECT_FALSE(w.find("connectButton")->isEnabled());
  EXPECT_FALSE(w.find("shootButton")->isEnabled());
  EXPECT_FALSE(w.shows("liveViewSection"));
  EXPECT_FALSE(w.shows("cameraSettingsSection"));
  EXPECT_FALSE(w.shows("errorBanner"));
  EXPECT_EQ(w.find("emptyText")->property("text").toString(), "Connect a camera to start");
  EXPECT_EQ(w.find("hotFolderPath")->property("text").toString(), "None");
  w.save("tether-no-camera.png");
}

// A connected source that cannot release the shutter (a hot folder) never
// asks for Space; Space says why nothing happens; the no-camera help goes.
TEST(TetherWindow, ASourceThatCannotShootSaysSoForSpace) {
  // Starts from the mock's ready-made camera and changes what makes it a folder. The id stays
  // "mock-z9", which is what the selection is compared with below.
  TetherCamera folder = MockTetherBackend::makeCamera("mock", "mock-z9");
  folder.name = "Hot folder";
  folder.vendor = TetherVendor::folder;
  folder.connection = TetherConnection::hotFolder;
  // Receiving files is the only capability left, so canShoot stays false even when connected.
  folder.capabilities = {TetherCapabilities::receivesFiles};
  TetherRig rig({.cameras = std::vector<TetherCamera>{folder}});
  TetherModel& m = rig.make();
  Window w(m);
  ASSERT_TRUE(w.window);
  std::filesystem::create_directories(rig.folder);
  m.setCustomFolder(QString::fromStdString(rig.folder.string()));
  m.startSession();
  ASSERT_TRUE(waitUntil([&] { return m.selectedCameraID() == "mock-z9"; }));
  m.connectCamera();
  ASSERT_TRUE(waitUntil([&] { return m.isConnected(); }));
  settle(50);
  EXPECT_FALSE(m.canShoot());
  EXPECT_TRUE(w.shows("noShutterNote"));
  EXPECT_EQ(w.find("emptyText")->property("text").toString(), "Press the camera's own button to take the first picture");
  EXPECT_FALSE(w.shows("noCameraHelp")) << "a source is connected";
  // The key still has an effect without a shutter: it puts the reason into the model's message,
  // which the banner shows.
  QTest::keyClick(w.window.get(), Qt::Key_Space);
  EXPECT_TRUE(waitUntil([&] { return w.shows("errorBanner"); })) << "Space says why it takes no picture";
  EXPECT_TRUE(m.message().contains("cannot release the shutter"));
}

TEST(TetherWindow, FramesFasterThanDrawingLeaveOnlyTheNewest) {
  TetherRig rig({.cameras = std::vector<TetherCamera>{}});
  TetherModel& m = rig.make();
  Window w(m);
  ASSERT_TRUE(w.window);
  auto* live = qobject_cast<LiveViewItem*>(w.find("liveView"));
  ASSERT_TRUE(live);
  // The count may already be above zero once the window is up, so the check below is relative to
  // this value.
  const int drawn = live->picturesDrawn();
  // 100 pictures before the GUI thread gets a turn: one drain, the newest picture.
  for (int i = 0; i < 100; ++i)
    m.liveSink().push(Image::make(i == 99 ? 16 : 4, i == 99 ? 9 : 3), LiveViewFrame{}, 1000, 0.001);
  ASSERT_TRUE(waitUntil([&] { return live->picturesDrawn() > drawn; }));
  // A second queued drain would run here and raise the count to drawn + 2, so the next check would
  // catch it.
  QCoreApplication::processEvents();  // anything else queued meanwhile
  EXPECT_EQ(live->picturesDrawn(), drawn + 1);
  // Only the last push is 16 by 9; the 99 before it are 4 by 3. An aspect of about 1.78 rather
  // than 1.33 therefore shows that the newest picture was the one drawn.
  EXPECT_NEAR(live->aspect(), 16.0 / 9, 1e-9);
  // The sink counts what was pushed, not what was drawn: 100 frames against a single drawing.
  EXPECT_EQ(m.liveSink().stats().frames, 100);
}

TEST(TetherWindow, TheCameraListPutsNetworkCamerasLastUnderTheirHeading) {
  TetherRig rig;
  TetherModel& m = rig.make();
  m.setFilenameTemplate("{session");  // no session starts, so only the events below reach the model
  Window w(m);
  ASSERT_TRUE(w.window);
  ASSERT_FALSE(m.isActive());
  auto camera = [](std::string id, std::string name, TetherVendor vendor, TetherConnection connection) {
    return TetherCamera{id, name, vendor, connection, {0x11}, "mock", std::nullopt, std::nullopt};
  };
  // The network cameras are sent first and last on purpose. The expected rows move both behind the
  // USB camera and the folder, while each group keeps the order of arrival: "Studio Z 8" stays
  // ahead of "R5".
  m.handle({TetherEvent::CamerasChanged{{camera("ptpip:10.0.0.2:15740", "Studio Z 8", TetherVendor::nikon, TetherConnection::network),
                                         camera("usb", "Z 9", TetherVendor::nikon, TetherConnection::usb),
                                         camera("hot", "Hot folder", TetherVendor::folder, TetherConnection::hotFolder),
                                         camera("ptpip:10.0.0.3:15740", "R5", TetherVendor::canon, TetherConnection::network)}}});
  struct Row {
    const char* label;
    const char* icon;
    bool network;
  } expected[] = {{"Z 9", "drive-removable-media", false},
                  {"Hot folder", "folder", false},
                  {"Studio Z 8", "network-wireless", true},
                  {"R5", "network-wireless", true}};
  const QVariantList rows = m.cameraRows();
  ASSERT_EQ(rows.size(), 4);
  for (int i = 0; i < 4; ++i) {
    const QVariantMap row = rows[i].toMap();
    EXPECT_EQ(row["label"].toString(), expected[i].label) << i;
    EXPECT_EQ(row["icon"].toString(), expected[i].icon) << i;
    EXPECT_EQ(row["section"].toString(), expected[i].network ? "Wireless / Network" : "") << i;
  }
  // The selection goes by the order in the event, not by the order of the rows: "Studio Z 8"
  // arrived first, although "Z 9" heads the list.
  EXPECT_EQ(m.selectedCameraID(), "ptpip:10.0.0.2:15740") << "the first camera that is no folder";
  ASSERT_TRUE(waitUntil([&] { return w.shows("cameraList"); }));
  EXPECT_EQ(w.find("cameraList")->property("count").toInt(), 4);
  // The box shows the selected camera, here the third row, and not simply the first one.
  EXPECT_EQ(w.find("cameraList")->property("displayText").toString(), "Studio Z 8");
  EXPECT_FALSE(w.shows("noCameraHelp"));

  // A hot folder alone is listed, and the help stays.
  m.handle({TetherEvent::CamerasChanged{{camera("hot", "Hot folder", TetherVendor::folder, TetherConnection::hotFolder)}}});
  ASSERT_TRUE(waitUntil([&] { return w.find("cameraList")->property("count").toInt() == 1; }));
  // The camera selected before is no longer in the list, so the selection falls back to the
  // folder, which is passed over as long as a real camera is there.
  EXPECT_EQ(m.selectedCameraID(), "hot");
  EXPECT_TRUE(w.shows("noCameraHelp"));
}

TEST(TetherWindow, ConnectedWithLiveViewKeysAndAShot) {
  TetherRig rig;
  TetherModel& m = rig.make();
  Window w(m);
  ASSERT_TRUE(w.window);
  ASSERT_TRUE(rig.connectMock());
  ASSERT_TRUE(waitUntil([&] { return w.shows("cameraSettingsSection"); }));
  EXPECT_TRUE(w.shows("cameraList"));
  EXPECT_FALSE(w.shows("noCameraHelp"));
  EXPECT_EQ(w.find("statusText")->property("text").toString(), "Connected to Nikon Z 9 (mock)");
  EXPECT_EQ(w.find("connectButton")->property("text").toString(), "Disconnect");
  EXPECT_TRUE(w.shows("liveViewSection"));
  EXPECT_EQ(w.find("emptyText")->property("text").toString(), "Press Space to take the first picture");
  {  // the left pane's content fits its width once connected, with a long camera name too
    // Written straight to the item, not through the model, to try a name longer than the mock's
    // own.
    w.find("statusText")->setProperty("text", "Connected to Canon EOS 5D Mark IV (usb:001,005)");
    settle(100);
    // The inspection adds each misfit it finds to this set, so an empty set means that everything
    // fits.
    std::set<QString> faults;
    fit::Inspection("tether window", faults)
        .run(w.window->contentItem(), QRectF(0, 0, w.window->width(), w.window->height()));
    EXPECT_TRUE(faults.empty()) << fit::joined(faults);
    w.save("tether-connected.png");
  }

  // Space in the session name types a space; on the window it shoots.
  auto* name = w.find("sessionName");
  name->forceActiveFocus();
  // End puts the cursor behind the last character, so the space typed next becomes the trailing
  // one in the expected name. The model holds the name untrimmed.
  QTest::keyClick(w.window.get(), Qt::Key_End);
  QTest::keyClick(w.window.get(), Qt::Key_Space);
  EXPECT_EQ(m.sessionName(), "Session 2024-05-17 ");
  QTest::keyClick(w.window.get(), Qt::Key_Return);
  // That something does not happen cannot be polled for, so a fixed wait gives a wrongly triggered
  // shot time to show up in captureCount.
  settle(200);
  EXPECT_EQ(rig.mock->captureCount(), 0);
  // Takes the focus out of the text field; from here on Space means the shutter again.
  w.find("tetherView")->forceActiveFocus();
  // Created before the key press, as a spy records only signals emitted after its construction.
  QSignalSpy taken(&m, &TetherModel::frameTaken);
  QTest::keyClick(w.window.get(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return taken.count() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return w.shows("lastPhoto"); }));
  EXPECT_TRUE(w.find("receivedText")->property("text").toString().endsWith("1 received"));

  // V starts live view; frames reach the surface.
  QTest::keyClick(w.window.get(), Qt::Key_V);
  ASSERT_TRUE(waitUntil([&] { return m.liveViewState() == "running"; }));
  auto* live = qobject_cast<LiveViewItem*>(w.find("liveView"));
  ASSERT_TRUE(live);
  // More than one picture is asked for, to show a running stream and not just a first frame.
  ASSERT_TRUE(waitUntil([&] { return live->picturesDrawn() > 2; }));
  EXPECT_TRUE(live->isVisible());
  EXPECT_FALSE(w.shows("lastPhoto"));
  EXPECT_EQ(w.find("liveViewButton")->property("text").toString(), "Stop Live View");

  // A focus area is drawn as a yellow frame over the picture; the window sets none.
  EXPECT_TRUE(live->property("focusArea").toRectF().isEmpty());
  // The area is given in fractions of the picture: it starts a quarter in from the left and a
  // tenth down, and is half as wide and a fifth as high as the picture.
  live->setProperty("focusArea", QRectF(0.25, 0.1, 0.5, 0.2));
  // The picture need not fill the item, so its own rectangle comes first. focusFrame gets only its
  // width and height, which makes the frame relative to the picture; r.x and r.y are added back
  // below.
  const ViewRect r = pictureRect(live->width(), live->height(), live->aspect());
  const ViewRect f = focusFrame({0.25, 0.1, 0.5, 0.2}, r.width, r.height);
  // The middle of the frame's top edge: across, 0.25 + 0.5 / 2 = 0.5 of the picture; down, 0.1.
  // The next point is the frame's centre, at 0.1 + 0.2 / 2 = 0.2 down.
  const QPointF top = live->mapToScene(QPointF(r.x + f.x + f.width / 2, r.y + f.y));
  const QPointF inside = live->mapToScene(QPointF(r.x + f.x + f.width / 2, r.y + f.y + f.height / 2));
  // Leaves room for blending at the edge of the line: (255, 255, 0) passes, while white fails on
  // its blue and dark picture areas fail on their red.
  auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 150 && c.blue() < 90; };
  // Grabs again on every try, because the new property shows only after a repaint.
  const bool framed = waitUntil([&] { return yellow(w.window->grabWindow().pixelColor(top.toPoint())); });
  w.save("tether-live-view.png");  // before the checks, so a failure leaves the picture to look at
  ASSERT_TRUE(framed) << top.x() << "," << top.y() << " "
                      << w.window->grabWindow().pixelColor(top.toPoint()).name().toStdString();
  EXPECT_FALSE(yellow(w.window->grabWindow().pixelColor(inside.toPoint()))) << "an outline, not a fill";
  live->setProperty("focusArea", QRectF());
  QTest::keyClick(w.window.get(), Qt::Key_V);
  ASSERT_TRUE(waitUntil([&] { return !m.liveViewActive(); }));
  EXPECT_TRUE(w.shows("lastPhoto")) << "the last photo returns";
}

// Space releases the shutter wherever the focus is, but in a text field:
// a clicked Connect button, a camera list or a switch does not take it.
TEST(TetherWindow, SpaceShootsWhileAButtonHasTheFocus) {
  TetherRig rig;
  TetherModel& m = rig.make();
  Window w(m);
  ASSERT_TRUE(w.window);
  ASSERT_TRUE(rig.connectMock());
  // Waits for the button itself, not just the model. Once it reads "Disconnect", pressing it would
  // drop the connection, and that is what the isConnected check in the loop looks for.
  ASSERT_TRUE(waitUntil([&] { return w.find("connectButton")->property("text").toString() == "Disconnect"; }));
  QSignalSpy taken(&m, &TetherModel::frameTaken);
  // The spy is never cleared, so the expected count grows by one per control. A control that
  // swallows Space leaves the count behind.
  int shots = 0;
  for (const char* name : {"connectButton", "cameraList", "showLogButton"}) {
    SCOPED_TRACE(name);
    QQuickItem* item = w.find(name);
    ASSERT_TRUE(item);
    // Gives the focus the way a mouse click would, without also pressing the control.
    item->forceActiveFocus(Qt::MouseFocusReason);
    QTest::keyClick(w.window.get(), Qt::Key_Space);
    ++shots;
    ASSERT_TRUE(waitUntil([&] { return taken.count() == shots; })) << "Space took no picture";
    EXPECT_TRUE(m.isConnected()) << "Space pressed the focused control";
  }
  w.save("tether-after-space.png");
}

// A chosen hot folder says what it does and that it is watched only once
// its camera is connected; files already in it are not imported.
TEST(TetherWindow, AChosenHotFolderSaysWhatItWaitsFor) {
  TetherRig rig;
  TetherModel& m = rig.make();
  Window w(m);
  ASSERT_TRUE(w.window);
  EXPECT_FALSE(w.shows("hotFolderHint"));
  // The path ends in a slash, yet the hint has to name the folder "hot"; taking only what follows
  // the last slash would give an empty name.
  m.setHotFolder("/srv/shoot/hot/");
  ASSERT_TRUE(waitUntil([&] { return w.shows("hotFolderHint"); }));
  const QString hint = w.find("hotFolderHint")->property("text").toString();
  EXPECT_TRUE(hint.contains(QString::fromUtf8("\u201cHot folder: hot\u201d in the camera list"))) << hint.toStdString();
  EXPECT_TRUE(hint.contains("already there are left alone")) << hint.toStdString();
  m.setHotFolder("");
  EXPECT_TRUE(waitUntil([&] { return !w.shows("hotFolderHint"); }));
}

// A refused live view is told in the banner at the top of the column,
// which is scrolled into sight; the interval steppers show their values
// once, in their labels, and are arrows with no empty field beside them.
TEST(TetherWindow, AMessageIsScrolledIntoSightAndSteppersShowTheirValueOnce) {
  TetherRig rig;
  TetherModel& m = rig.make();
  Window w(m);
  ASSERT_TRUE(w.window);
  QQuickItem* column = w.find("controlColumn");
  ASSERT_TRUE(column);
  // The column's contentItem is the part that scrolls. Moving it down to 600 puts the top of the
  // column, where the banner appears, out of sight, so the message has to bring it back.
  QObject* flick = column->property("contentItem").value<QObject*>();
  ASSERT_TRUE(flick);
  flick->setProperty("contentY", 600);
  m.setMessageText("This camera or backend does not support live view.");
  ASSERT_TRUE(waitUntil([&] { return w.shows("errorBanner"); }));
  QQuickItem* banner = w.find("errorBanner");
  // Mapped to the column, which stays in place while its content moves. A y from 0 up to the
  // column's height is therefore the visible part, whatever contentY is.
  const QPointF top = banner->mapToItem(column, QPointF(0, 0));
  EXPECT_GE(top.y(), 0) << "the banner is above the visible part of the column";
  EXPECT_LE(top.y() + banner->height(), column->height());

  EXPECT_EQ(w.find("framesLabel")->property("text").toString(), "Frames: " + QString::number(m.intervalCount()));
  for (const char* name : {"intervalCount", "intervalSeconds"}) {
    QStringList shown;
    // Walks the whole item tree below the stepper and gathers the visible texts. The classes are
    // matched by name because Qt keeps them in private headers; inherits also accepts types
    // derived from them.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* i) {
      if (i->isVisible() && (i->inherits("QQuickText") || i->inherits("QQuickTextInput"))) {
        shown << i->property("text").toString();
      }
      for (QQuickItem* c : i->childItems()) collect(c);
    };
    QQuickItem* stepper = w.find(name);
    collect(stepper);
    EXPECT_TRUE(shown.join("").trimmed().isEmpty()) << name << " shows " << shown.join("|").toStdString()
                                                    << " beside its label";
    auto* up = stepper->property("up").value<QObject*>();
    ASSERT_TRUE(up);
    auto* arrows = up->property("indicator").value<QQuickItem*>();
    ASSERT_TRUE(arrows);
    // A stepper hardly wider than its arrows has no room for a field; the 4 pixels are tolerance.
    EXPECT_LE(stepper->width(), arrows->width() + 4) << name << " draws an empty field beside its arrows";
  }
  auto* content = flick->property("contentItem").value<QQuickItem*>();
  // Scrolls the stepper to about 100 pixels below the top edge. The mouse click below is a real
  // one at a window position, so the arrow has to be inside the visible area.
  flick->setProperty("contentY", w.find("intervalCount")->mapToItem(content, QPointF(0, 0)).y() - 100);
  w.save("tether-interval-steppers.png");
  const int frames = m.intervalCount();
  QQuickItem* up = w.find("intervalCount")->property("up").value<QObject*>()->property("indicator").value<QQuickItem*>();
  QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, up->mapToScene(QPointF(up->width() / 2, up->height() / 2)).toPoint());
  EXPECT_TRUE(waitUntil([&] { return m.intervalCount() == frames + 1; })) << "the up arrow steps the frames";
  EXPECT_EQ(w.find("framesLabel")->property("text").toString(), "Frames: " + QString::number(frames + 1));
}

// A Wi-Fi camera as the camera section tells it: a refused live view is
// said once and goes with the camera the user disconnects; a camera that
// went away reads as reconnecting, as its link does, not as connected.
TEST(TetherWindow, AWiFiCamerasSectionFollowsItsLink) {
  auto camera = MockPTPIPCamera::make({.model = "Z 8"});
  // The port is known only once the mock camera has started, so this has to precede
  // addWirelessCamera.
  const QString port = QString::number(camera->start());
  // Without the USB mock the network camera is the only one listed, so connectCamera needs no
  // selection first.
  TetherRig rig({.withUSBMock = false});
  TetherModel& m = rig.make();
  // "Studio" is the name the status texts use below, not the model "Z 8" that the camera was made
  // with.
  m.addWirelessCamera("127.0.0.1", port, "Studio");
  std::filesystem::create_directories(rig.folder);
  m.setCustomFolder(QString::fromStdString(rig.folder.string()));
  Window w(m);
  ASSERT_TRUE(w.window);
  m.startSession();
  ASSERT_TRUE(waitUntil([&] { return !m.cameraRows().isEmpty(); }));
  m.connectCamera();
  ASSERT_TRUE(waitUntil([&] { return m.isConnected(); }));
  auto text = [&](const char* name) { return w.find(name)->property("text").toString().toStdString(); };

  m.toggleLiveView();
  ASSERT_TRUE(waitUntil([&] { return w.shows("errorBanner"); }));
  EXPECT_EQ(text("messageText"), "This camera or backend does not support live view.");
  m.disconnectCamera();
  ASSERT_TRUE(waitUntil([&] { return !m.isConnected(); }));
  EXPECT_TRUE(waitUntil([&] { return !w.shows("errorBanner"); })) << text("messageText");

  // Connects a second time, as the next part needs a live link that breaks without the user's
  // doing.
  m.connectCamera();
  ASSERT_TRUE(waitUntil([&] { return m.isConnected(); }));
  ASSERT_TRUE(waitUntil([&] { return text("statusText") == "Connected to Studio"; })) << text("statusText");
  // The camera goes away without disconnectCamera being called, so the model tries to get it back
  // and does not return to "Not connected".
  camera->stop();
  ASSERT_TRUE(waitUntil([&] { return text("linkSummary").starts_with("Connection lost, reconnecting"); }))
      << text("linkSummary");
  EXPECT_EQ(text("statusText"), "Reconnecting to Studio…");
  EXPECT_EQ(w.find("statusDot")->property("colourName").toString(), "yellow");
  w.save("tether-wifi-reconnecting.png");
}

TEST(TetherWindow, TheAddSheetAcceptsOnlyUsablePorts) {
  TetherRig rig({.withUSBMock = false});
  TetherModel& m = rig.make();
  Window w(m);
  ASSERT_TRUE(w.window);
  w.click("addCameraButton");
  ASSERT_TRUE(waitUntil([&] { return w.shows("addCameraSheet") || w.shows("hostField"); }));
  auto* host = w.find("hostField");
  auto* port = w.find("portField");
  auto* add = w.find("addButton");
  auto* test = w.find("testButton");
  EXPECT_EQ(port->property("text").toString(), "15740");
  EXPECT_FALSE(add->isEnabled()) << "no host yet";
  // A host of blanks alone counts as no host.
  host->setProperty("text", "   ");
  EXPECT_FALSE(add->isEnabled());
  host->setProperty("text", "192.168.1.20");
  // The accepted edges: a trailing blank, a leading plus, and both ends of the range, 0 and 65535.
  // The refused list starts one above, at 65536, which no longer fits into 16 bits.
  for (const char* ok : {"15740 ", "+80", "0", "65535"}) {
    port->setProperty("text", ok);
    EXPECT_TRUE(add->isEnabled()) << ok;
    EXPECT_TRUE(test->isEnabled()) << ok;
  }
  for (const char* bad : {"65536", "-1", "80a", ""}) {
    port->setProperty("text", bad);
    EXPECT_FALSE(add->isEnabled()) << bad;
    EXPECT_FALSE(test->isEnabled()) << bad;
  }
  // The loop left the field empty. click does not look at the enabled state, so a usable port has
  // to be put back before adding.
  port->setProperty("text", "15740");
  w.click("addButton");
  ASSERT_EQ(m.savedCameras().size(), 1u);
  EXPECT_TRUE(waitUntil([&] { return w.find("savedCameras")->property("count").toInt() == 1; }));
}

TEST(TetherWindow, ThePairingSheetFollowsThePairing) {
  TetherRig rig({.withUSBMock = false});
  TetherModel& m = rig.make();
  // Nothing below reads this variable; it keeps the returned object alive until the test ends.
  auto camera = addNikonToPair(m);
  Window w(m);
  ASSERT_TRUE(w.window);
  ASSERT_TRUE(waitUntil([&] { return w.shows("pairFirstBanner"); }));
  w.save("tether-pairing-banner.png");
  w.click("pairButton");
  ASSERT_TRUE(waitUntil([&] { return m.pairingState() == "code"; }));
  // The model reaches the state first and the sheet follows, so the two are waited for separately.
  ASSERT_TRUE(waitUntil([&] { return w.shows("pairingCode"); }));
  EXPECT_EQ(w.find("pairingCode")->property("text").toString(), "8027");
  EXPECT_TRUE(w.shows("cancelPairingButton"));
  EXPECT_FALSE(w.shows("closePairingButton"));
  EXPECT_FALSE(w.shows("tryAgainButton"));
  EXPECT_FALSE(w.shows("pairFirstBanner"));
  w.save("tether-pairing-code.png");

  // Escape cancels: the sheet goes and the backend ends the pairing.
  QTest::keyClick(w.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !m.showPairingSheet(); }));
  // The sheet closes at once, while the end of the pairing arrives from the backend later, hence a
  // second wait.
  ASSERT_TRUE(waitUntil([&] { return m.pairingState() == "failed"; }));
  EXPECT_TRUE(m.pairingCanRetry());
  EXPECT_FALSE(w.shows("pairingSheet"));
}

TEST(TetherWindow, APairingRefusedElsewhereOffersOnlyClose) {
  TetherRig rig({.withUSBMock = false});
  TetherModel& m = rig.make();
  auto camera = addNikonToPair(m, true);
  Window w(m);
  ASSERT_TRUE(w.window);
  ASSERT_TRUE(waitUntil([&] { return !m.cameraRows().isEmpty(); }));
  // Started on the model directly, without going through the banner's button.
  m.startPairing();
  ASSERT_TRUE(waitUntil([&] { return m.pairingState() == "failed"; }));
  ASSERT_TRUE(waitUntil([&] { return w.shows("closePairingButton"); }));
  EXPECT_FALSE(w.shows("tryAgainButton"));
  EXPECT_FALSE(w.shows("cancelPairingButton"));
  // With Close as the only button offered, Return has to trigger it.
  QTest::keyClick(w.window.get(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !m.showPairingSheet(); }));
  // Closing a refused pairing resets the state, and the banner then goes on telling why the camera
  // cannot be used.
  EXPECT_EQ(m.pairingState(), "idle");
  EXPECT_TRUE(waitUntil([&] { return w.shows("pairedElsewhereBanner"); }));
}

}  // namespace
}  // namespace zelto

// A main of its own, because a QGuiApplication has to exist before any test opens a window. Both
// variables are set ahead of it, as the platform is chosen when it is constructed; software
// rendering lets the grabs work without a graphics card.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
