// The batch sheets as the user meets them: the real QML over the real
// batch model and library model, offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <set>

#include "app/presets/batch_edit_model.h"
#include "app/presets/match_look_session.h"
#include "app/library/library_model_test_support.h"
#include "raw/testing/tiff_writer.h"

namespace zelto {
namespace {

using testing_support::LibraryFixture;
using testing_support::waitUntil;

// Holds the library, the batch model, the QML engine and the window for one test. The members are
// declared so that the window and the engine go before the models their bindings read.
struct Sheets {
  // beforeOpen runs while the library is still closed, so a test can put its own photo files in
  // place before they are read.
  explicit Sheets(int photos, const std::function<void(LibraryFixture&)>& beforeOpen = {}) : f(photos, false) {
    if (beforeOpen) beforeOpen(f);
    f.open();
    batch = std::make_unique<BatchEditModel>(*f.model, nullptr, nullptr);
    // The names must be set before the component is created, because its bindings look up batch
    // and library at that moment.
    engine.rootContext()->setContextProperty("batch", batch.get());
    engine.rootContext()->setContextProperty("library", f.model.get());
    // The engine takes ownership of the provider, so nothing here deletes it.
    engine.addImageProvider("matchlook", new MatchLookImageProvider(*batch));
    window = std::make_unique<QQuickWindow>();
    window->resize(900, 820);
    QQmlComponent c(&engine, QUrl("qrc:/zelto/presets/qml/BatchSheets.qml"));
    root = qobject_cast<QQuickItem*>(c.create());
    // EXPECT, since ASSERT returns from its function and cannot be used in a constructor. The next
    // line therefore has to cope with a null root.
    EXPECT_TRUE(root) << c.errorString().toStdString();
    // Sets the visual parent only. The created object still belongs to this struct, which is why
    // the destructor deletes it.
    if (root) root->setParentItem(window->contentItem());
    window->show();
  }
  ~Sheets() {
    // The item goes first, while the window, the engine and the models it is bound to are still
    // there.
    delete root;
    window.reset();
  }
  /// Any object of the window by name: items, popups and what the popups hold.
  QObject* find(const char* name) const {
    // Walks the QObject children and the visual child items, because an item's visual parent need
    // not be its QObject parent. Many objects are reached both ways, and seen keeps them from
    // being visited twice. The result is null while a sheet has not been created yet, so tests
    // wait for a name before they use it.
    std::vector<QObject*> todo = {window->contentItem()};
    std::set<QObject*> seen;
    while (!todo.empty()) {
      QObject* o = todo.back();
      todo.pop_back();
      if (!o || !seen.insert(o).second) continue;
      if (o->objectName() == QLatin1String(name)) return o;
      for (QObject* c : o->children()) todo.push_back(c);
      if (auto* item = qobject_cast<QQuickItem*>(o)) {
        for (QQuickItem* c : item->childItems()) todo.push_back(c);
      }
    }
    return nullptr;
  }
  // A missing object reads as an empty text, so a wait on a text can start before its item exists.
  QString text(const char* name) const { return find(name) ? find(name)->property("text").toString() : QString(); }
  void click(const char* name) {
    QObject* o = find(name);
    ASSERT_TRUE(o) << name;
    // Emits the signal directly, without a mouse event. It would also fire on a disabled or hidden
    // button, so tests check enabled and visible themselves.
    QMetaObject::invokeMethod(o, "clicked");
  }
  void shoot(const QString& file) {
    // Gives the event loop time to lay out and draw the last change before the picture is taken.
    QTest::qWait(50);
    QImage image = window->grabWindow();
    QDir().mkpath(QStringLiteral(ZELTO_ARTEFACTS_DIR));
    image.save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/") + file);
  }
  std::vector<ImageID> ids() const { return f.model->ids(); }

  LibraryFixture f;
  std::unique_ptr<BatchEditModel> batch;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* root = nullptr;
};

TEST(SyncSettingsSheet, CountsTargetsAndCopiesTheCheckedSections) {
  Sheets s(10);
  const std::vector<ImageID> all = s.ids();
  // The source all[0] is left out of both counts: three selected give 2, ten in view give 9.
  s.f.model->selectPhotos({all[0], all[4], all[7]});
  s.batch->openSyncSettings();
  ASSERT_TRUE(waitUntil([&] { return s.find("syncSettingsSheet") && s.find("sync"); }));
  EXPECT_EQ(s.text("segment:selection"), "Selected (2)");
  EXPECT_EQ(s.text("segment:all"), "All in view (9)");
  EXPECT_EQ(s.text("sync"), "Sync 2 Photos");
  for (const char* off : {"section:1", "section:4096"}) EXPECT_FALSE(s.find(off)->property("checked").toBool()) << off;
  EXPECT_TRUE(s.find("section:4")->property("checked").toBool());
  s.click("segment:all");
  EXPECT_EQ(s.text("sync"), "Sync 9 Photos");
  s.click("quick:None");
  // With no section checked there is nothing to copy, so the button must be off.
  EXPECT_FALSE(s.find("sync")->property("enabled").toBool());
  s.click("only:Light");
  // 0xE is 2 + 4 + 8, which is why section:8 is checked below and section:16 is not.
  EXPECT_EQ(s.find("syncSettingsSheet")->property("scope").toInt(), 0xE);
  EXPECT_TRUE(s.find("section:8")->property("checked").toBool());
  EXPECT_FALSE(s.find("section:16")->property("checked").toBool());
  s.shoot("sync-settings-sheet.png");

  s.click("sync");
  EXPECT_EQ(s.batch->sheetKind(), "");
  ASSERT_TRUE(waitUntil([&] { return !s.batch->isBusy() && !s.batch->noteText().isEmpty(); }));
  EXPECT_EQ(s.batch->noteText(), "Sync Settings: nothing to change") << "every target already had the source's light";
  // The note is the notices overlay's to show; a second box with the same
  // words here would cover it.
  QTest::qWait(50);
  EXPECT_FALSE(s.find("batchNotice")->property("visible").toBool()) << "the finished batch's note is shown twice";
}

TEST(SyncSettingsSheet, WithoutASelectionItSyncsToTheOtherPhotoInView) {
  Sheets s(2);
  // The scope given here replaces the usual preselection: section 256 comes up checked and section
  // 2 does not.
  s.batch->openSyncSettings(PresetScope::detail.rawValue);
  ASSERT_TRUE(waitUntil([&] { return s.find("sync") != nullptr; }));
  EXPECT_EQ(s.text("syncAllLine"), "To all 1 other photos in view. Select photos first to sync to just those.");
  EXPECT_EQ(s.text("sync"), "Sync 1 Photo");
  EXPECT_FALSE(s.find("syncTarget")->property("visible").toBool());
  EXPECT_TRUE(s.find("section:256")->property("checked").toBool());
  EXPECT_FALSE(s.find("section:2")->property("checked").toBool());
  s.click("cancelSync");
  EXPECT_TRUE(waitUntil([&] { return s.batch->sheetKind().isEmpty(); })) << "Cancel closes and copies nothing";
  EXPECT_TRUE(s.batch->noteText().isEmpty());
}

TEST(MatchLookSheet, AnalysesTargetAndReferenceBeforeMatching) {
  Sheets s(4, [](LibraryFixture& f) {
    for (int i = 0; i < 4; ++i) {
      DngOptions o;
      o.width = 120;
      o.height = 80;
      // Each photo gets another neutral, from 0.4, 1, 0.8 for the first to 0.7, 1, 0.5 for the
      // last, so target and reference differ in white balance.
      o.asShotNeutral = {0.4 + 0.1 * i, 1.0, 0.8 - 0.1 * i};
      writeTestFile(f.photoPath(i), makeDng(o));
    }
  });
  const std::vector<ImageID> all = s.ids();
  // Only all[3] stays outside the targets, which makes it the one photo that can serve as
  // reference.
  s.f.model->selectPhotos({all[0], all[1], all[2]});
  s.batch->openMatchLook(true);
  ASSERT_TRUE(waitUntil([&] { return s.find("matchLookSheet") && s.find("match"); }));
  EXPECT_EQ(s.text("matchTitle"), "Match Look of 3 Photos");
  EXPECT_EQ(s.text("match"), "Match 3 Photos");
  EXPECT_TRUE(s.find("firstPhotoCaption")->property("visible").toBool());
  EXPECT_FALSE(s.find("showAll")->property("visible").toBool()) << "no preferred references";
  EXPECT_FALSE(s.find("match")->property("enabled").toBool());

  MatchLookSession* session = s.batch->matchSession();
  ASSERT_TRUE(session);
  // Not working alone would also hold before the analysis starts, so the wait asks for the
  // target's statistics too.
  ASSERT_TRUE(waitUntil([&] { return !session->isWorking() && session->targetStats(); })) << session->status();
  EXPECT_EQ(session->status(), "Choose a reference photo.");
  EXPECT_FALSE(s.find("match")->property("enabled").toBool()) << "no reference yet";
  // A target is turned down before any work is queued, so the status can be read at once.
  session->chooseReference(all[1].rawValue);
  EXPECT_EQ(session->status(), "Pick a photo that is not being matched.");
  session->chooseReference(all[3].rawValue);
  EXPECT_FALSE(s.find("match")->property("enabled").toBool()) << "while the reference is analysed";
  ASSERT_TRUE(waitUntil([&] { return s.find("match")->property("enabled").toBool(); }));
  // The refresh waits 0.12 s on the real timers, then renders.
  ASSERT_TRUE(waitUntil([&] { return !s.text("resultSummary").isEmpty() && session->status() == "Ready."; }));
  EXPECT_TRUE(s.text("resultSummary").startsWith("Full strength: exposure ")) << s.text("resultSummary").toStdString();
  EXPECT_FALSE(session->afterImage().isNull());
  EXPECT_EQ(session->afterImage().format(), QImage::Format_RGB32);
  // The preview's longer side is 560 even though the photo is only 120 pixels wide.
  EXPECT_EQ(std::max(session->afterImage().width(), session->afterImage().height()), 560);
  s.shoot("match-look-sheet.png");

  // Match closes the session, so the session pointer must not be used from here on.
  s.click("match");
  EXPECT_EQ(s.batch->sheetKind(), "") << "Match closes the sheet before the batch runs";
  ASSERT_TRUE(waitUntil([&] { return !s.batch->isBusy() && !s.batch->noteText().isEmpty(); }));
  EXPECT_TRUE(s.batch->noteText().startsWith("Match Look: ")) << s.batch->noteText().toStdString();
}

// The reference cells show their photos when the memory cache no longer
// holds their thumbnails (the editor's previews pushed them out): from the
// disk cache, or made anew for a photo never shown before.
TEST(MatchLookSheet, EveryReferenceCellShowsItsPhotoWhenMemoryHoldsNone) {
  constexpr int photos = 5;
  Sheets s(photos, [](LibraryFixture& f) {
    for (int i = 0; i < photos; ++i) {
      DngOptions o;
      o.width = 64;
      o.height = 48;
      // The embedded preview is larger than the 64 by 48 raw image, so the 160 by 120 expected
      // below shows which of them was used.
      o.previews = {{160, 120}};
      writeTestFile(f.photoPath(i), makeDng(o));
    }
  });
  const std::vector<ImageID> all = s.ids();
  PreviewProvider& previews = s.f.model->previews();
  for (int i = 0; i < 2; ++i) {  // two were shown before: their thumbnails are on disk too
    ASSERT_TRUE(previews.preview(PreviewRequest{all[i], s.f.photoPath(i), PreviewTier::thumb}));
  }
  // The preview call can return before its thumbnail is on disk. Clearing memory sooner could
  // leave nothing to read back.
  ASSERT_TRUE(waitUntil([&] { return previews.diskUsage() > 0; }));
  previews.clearMemory();

  MatchLookImageProvider provider(*s.batch);
  for (ImageID id : all) {
    QSize size;
    const QImage image = provider.requestImage("thumb/" + QString::number(id.rawValue), &size, QSize(78, 78));
    EXPECT_FALSE(image.isNull()) << "photo " << id.rawValue;
    // The size reported is the one before scaling, although the returned image is fitted into 78
    // by 78.
    EXPECT_EQ(size, QSize(160, 120)) << "photo " << id.rawValue;
  }

  // The requests above may have put the thumbnails back in memory, so it is emptied again before
  // the sheet asks for them.
  previews.clearMemory();
  s.f.model->selectPhotos({all[0]});
  s.batch->openMatchLook(false);
  ASSERT_TRUE(waitUntil([&] { return s.find(("reference:" + std::to_string(all[photos - 1].rawValue)).c_str()); }));
  auto drawn = [&](ImageID id) {
    QObject* cell = s.find(("reference:" + std::to_string(id.rawValue)).c_str());
    QObject* thumb = cell ? cell->findChild<QObject*>("referenceThumb") : nullptr;
    // Status 1 is Ready for a QML Image; the width check also rules out a picture without content.
    return thumb && thumb->property("status").toInt() == 1 && thumb->property("implicitWidth").toDouble() > 0;
  };
  // Starts at 1 because all[0] is the target and gets no reference cell.
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_TRUE(waitUntil([&] { return drawn(all[i]); })) << "cell " << i;
  s.shoot("match-look-references.png");
  // The target's analysis (on the GPU) ends before the sheet does.
  MatchLookSession* session = s.batch->matchSession();
  ASSERT_TRUE(session);
  EXPECT_TRUE(waitUntil([&] { return !session->isWorking(); })) << session->status();
}

TEST(MatchLookTexts, ResultSummaryNamesTheEnabledParts) {
  MatchLook::Result r;
  r.exposure = 0.35f;
  r.saturation = 4;
  r.vibrance = -2;
  EXPECT_EQ(matchResultSummary(r),
            "Full strength: exposure +0.35 EV \u00b7 white balance unchanged \u00b7 saturation +4, vibrance -2");
  // Both numbers are cut towards zero, not rounded: 5600.7 gives 5600 and -3.9 gives -3.
  r.temperature = 5600.7f;
  r.tint = -3.9f;
  r.options.matchTone = false;
  r.options.matchColor = false;
  EXPECT_EQ(matchResultSummary(r), "Full strength: white balance 5600 K, tint -3");
  // The one option left on has no words in the summary, so only the prefix remains.
  r.options = {false, false, false, true, false};
  EXPECT_EQ(matchResultSummary(r), "Full strength: ");
}

}  // namespace
}  // namespace zelto
