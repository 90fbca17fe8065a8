// The ingest sheet as the user meets it: the real QML over the real
// ingest and library models, offscreen, from an empty form to a finished
// copy of a card-shaped folder.
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "app/ingest/ingest_model.h"
#include "app/ingest/testing/card_fixture.h"
#include "app/library/library_model_test_support.h"
#include "app/library/window_probe.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using testing::CardFixture;
using testing_support::LibraryFixture;
using testing_support::settle;
using testing_support::waitUntil;
using testing_support::WindowProbe;

// Hosts the real sheet in a small window. Members are destroyed in reverse order: the window goes
// first, then the engine, then the model its bindings read, and the library last. The helpers that
// look up items by name, such as `text`, `shown` and `click`, come from the `WindowProbe` base.
struct IngestSheetUI : ::testing::Test, WindowProbe<IngestSheetUI> {
  IngestSheetUI() {
    model.attach(lib.model.get(), nullptr);
    // Must be set before the component is created, because the sheet's bindings look up `ingest`
    // as they are first evaluated.
    engine.rootContext()->setContextProperty("ingest", &model);
    QQmlComponent component(&engine);
    component.setData(R"(
      import QtQuick
      import QtQuick.Controls
      ApplicationWindow {
          width: 700; height: 760; visible: true
          Loader { source: "qrc:/zelto/ingest/qml/IngestSheet.qml" }
      })", QUrl("qrc:/test/IngestHost.qml"));
    // The cast gives null when creation fails; the loop below then reports the QML errors as test
    // failures.
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    for (const QQmlError& e : component.errors()) ADD_FAILURE() << e.toString().toStdString();
    model.setIsPresented(true);
    EXPECT_TRUE(waitUntil([&] { return shown("ingestFooter"); }));
  }
  /// Scrolls the form to its end (the photo list).
  void scrollFormToEnd() { scrollToEnd("formScroll"); }
  // Saves a picture for people to look at; nothing compares it. The pause lets pending layout and
  // drawing finish first.
  void save(const char* file) {
    settle(80);
    window->grabWindow().save(QString::fromStdString((fs::path(ZELTO_ARTEFACTS_DIR) / file).string()));
  }

  LibraryFixture lib{0};
  IngestModel model{std::make_shared<InMemoryDefaults>()};
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(IngestSheetUI, FromAnEmptyFormToAFinishedCopy) {
  EXPECT_EQ(text("sourcePath"), "No source chosen");
  EXPECT_EQ(text("destinationPath"), "No folder chosen");
  EXPECT_FALSE(shown("cardsButton")) << "no cards, no menu";
  EXPECT_FALSE(enabled("scan"));
  // Without a plan `copyCount` is 0, and the button shows that number rather than hiding it.
  EXPECT_EQ(text("copy"), "Copy 0 Photos");
  EXPECT_FALSE(enabled("copy"));
  EXPECT_TRUE(enabled("close"));
  save("ingest-sheet-empty.png");

  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  card.addPhoto("2026:10:10 09:00:00", "", /*withJpeg=*/true);
  card.addPhoto("2026:10:11 10:00:00");
  // No monitor is attached, so the card is described by hand and given to the model through
  // `setCards`.
  VolumeInfo volume;
  volume.url = card.root();
  volume.name = "EOS_DIGITAL";
  volume.dcimURL = card.root() / "DCIM";
  model.setCards({volume});
  ASSERT_TRUE(waitUntil([&] { return shown("cardsButton"); }));
  model.chooseCard(0);
  EXPECT_EQ(model.source(), card.root() / "DCIM") << "a card is copied from its camera folder";
  model.chooseDestination(lib.home.path() / "Pictures");
  ASSERT_TRUE(waitUntil([&] { return enabled("scan"); }));

  // A template that does not parse: the error in red in place of the help, no scan.
  model.setFilenameTemplate("{name");
  settle(30);
  EXPECT_EQ(text("templateHelp"), "unterminatedToken");
  EXPECT_FALSE(enabled("scan"));
  EXPECT_TRUE(enabled("close"));
  model.setFilenameTemplate("{name}");
  settle(30);
  EXPECT_TRUE(text("templateHelp").startsWith("Tokens: {name}"));

  click("scan");
  // Waits for the plan itself rather than for planning to end, so a failed planning times out here
  // and prints its message.
  ASSERT_TRUE(waitUntil([&] { return model.hasPlan(); })) << model.messageText().toStdString();
  settle(60);
  EXPECT_EQ(text("scan"), "Rescan");
  // The button counts files (two raw files and one JPEG), while the list below has one row per
  // item, so 2.
  EXPECT_EQ(text("copy"), "Copy 3 Photos");
  EXPECT_TRUE(text("planSummary").startsWith("3 to copy ("));
  EXPECT_EQ(item("planRows")->property("count").toInt(), 2);
  EXPECT_FALSE(shown("moreRows"));
  // Brings the photo rows into view, both for the picture and for the check box clicks that
  // follow.
  scrollFormToEnd();
  save("ingest-sheet-planned.png");

  // Deselecting a photo through its check box changes the count.
  click("select.IMG_0002.CR2");
  EXPECT_EQ(text("copy"), "Copy 2 Photos");
  click("select.IMG_0002.CR2");
  EXPECT_EQ(text("copy"), "Copy 3 Photos");

  click("copy");
  // Right after the click there may be neither a run nor a message. A short run can also end
  // between two polls, so either sign is accepted before waiting for the end.
  ASSERT_TRUE(waitUntil([&] { return model.isRunning() || model.hasMessage(); }));
  ASSERT_TRUE(waitUntil([&] { return !model.isRunning() && model.hasMessage(); }));
  settle(80);
  EXPECT_EQ(text("message"), "Copied 2 \u00b7 verified");
  EXPECT_FALSE(shown("copyProgress")) << "the bar goes when the copy ends";
  EXPECT_EQ(text("status.IMG_0001.CR2"), "\u2714");
  EXPECT_TRUE(enabled("ingestForm"));
  save("ingest-sheet-finished.png");

  // A new source drops the plan and its section.
  model.chooseSource(card.root());
  settle(30);
  EXPECT_EQ(text("scan"), "Scan");
  EXPECT_FALSE(shown("planRows"));
  click("close");
  EXPECT_FALSE(model.isPresented());
}

// Files that vanish from the card between the scan and the copy each fail:
// their lines overflow the footer's short list, whose scroll bar is drawn
// before the user touches the list.
TEST_F(IngestSheetUI, AFailureListThatScrollsShowsItsScrollBar) {
  CardFixture card(lib.home.path() / "EOS_DIGITAL");
  std::vector<fs::path> photos;
  for (int i = 0; i < 8; ++i) photos.push_back(card.addUndatedPhoto());
  model.chooseSource(card.root() / "DCIM");
  model.chooseDestination(lib.home.path() / "Pictures");
  ASSERT_TRUE(waitUntil([&] { return enabled("scan"); }));
  click("scan");
  ASSERT_TRUE(waitUntil([&] { return model.hasPlan(); })) << model.messageText().toStdString();
  // The order matters: the files must exist for the scan to plan them, and be gone before the copy
  // opens them. Each of the 8 items then yields one failure line.
  for (const fs::path& p : photos) fs::remove(p);
  click("copy");
  ASSERT_TRUE(waitUntil([&] { return model.isRunning() || model.hasMessage(); }));
  ASSERT_TRUE(waitUntil([&] { return !model.isRunning() && model.hasMessage(); }));
  ASSERT_EQ(model.failures().size(), photos.size());
  ASSERT_TRUE(waitUntil([&] { return shown("failures"); }));

  QQuickItem* list = item("failures");
  // Before layout the height is 0, and any content would seem to overflow it, making the next
  // check meaningless.
  ASSERT_TRUE(waitUntil([&] { return list->height() > 0; }));
  ASSERT_GT(list->property("contentHeight").toDouble(), list->height()) << "the list scrolls";
  QQuickItem* bar = nullptr;
  for (QQuickItem* child : list->childItems()) {
    // The scroll bar is a visual child of the list and its C++ class is private to Qt, so it is
    // found by class name. The orientation check rules out a horizontal bar.
    if (child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical) bar = child;
  }
  ASSERT_TRUE(bar);
  auto* thumb = qvariant_cast<QQuickItem*>(bar->property("contentItem"));
  ASSERT_TRUE(thumb);
  save("ingest-sheet-failures.png");
  EXPECT_TRUE(bar->isVisible());
  // Visibility alone is not enough: a bar can stay visible while its thumb has faded to zero
  // opacity. The test sends the list no hover, wheel or drag beforehand, so the thumb has to be
  // drawn without any such input.
  EXPECT_GT(thumb->opacity(), 0.5) << "the scroll bar is drawn while the list is left alone";
}

}  // namespace
}  // namespace zelto
