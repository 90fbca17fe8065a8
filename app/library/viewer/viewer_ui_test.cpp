// The viewer and the toolbar as the user meets them: the real QML over a
// real library model and catalog with cached previews, offscreen, driven by
// real mouse events; screenshots go to the artefacts folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

#include "app/library/library_model_test_support.h"
#include "app/library/viewer/loupe_image.h"
#include "app/library/viewer/library_view_types.h"
#include "catalog/catalog_store.h"
#include "files/disk_preview_cache.h"
#include "perf/perf_recorder.h"
#include "raw/raw_types.h"
#include "recipe/edit_recipe.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_mount.h"

namespace zelto {
namespace {

using testing_support::LibraryFixture;
using testing_support::settle;
using testing_support::waitUntil;

std::int64_t metricCount(const char* name, const char* tag = nullptr) {
  for (const MetricSummary& m : PerfRecorder::shared().snapshot(false).metrics) {
    if (m.name == name && (!tag || m.tag == tag)) return m.count;
  }
  return 0;
}

ImageRef flat(std::int64_t w, std::int64_t h, QColor c) {
  auto image = Image::make(w, h);
  const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                               static_cast<std::uint8_t>(c.blue())};
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint8_t* p = image->pixel(x, y);
      const bool mark = x < w / 8 && y < h / 8;  // a white corner shows where the photo's corner is
      for (int i = 0; i < 3; ++i) p[i] = mark ? 255 : rgb[i];
    }
  }
  return image;
}

/// The item named `name`: in the object tree, or in the visual tree (delegates, open menus).
QQuickItem* findNamed(QQuickWindow& window, const char* name) {
  if (auto* found = window.findChild<QQuickItem*>(name)) return found;
  std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* i) -> QQuickItem* {
    if (i->objectName() == QLatin1String(name)) return i;
    for (QQuickItem* c : i->childItems()) {
      if (QQuickItem* f = walk(c)) return f;
    }
    return nullptr;
  };
  QQuickItem* top = window.contentItem();
  while (top->parentItem()) top = top->parentItem();
  return walk(top);
}

const char* kHostQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "qrc:/zelto/controls/qml"
import "qrc:/zelto/library/grid/qml"
import "qrc:/zelto/library/viewer/qml"
ApplicationWindow {
    width: 1100
    height: 760
    visible: true
    color: "#1c1c1c"
    header: ToolBar { LibraryToolbar { objectName: "toolbar"; anchors.fill: parent; model: library; hasFeature: (n) => true } }
    // As in the library window: the grid's view goes on entering the loupe,
    // the viewer is built on its first entry and kept.
    Loader {
        objectName: "modeContent"
        anchors.fill: parent
        active: library.mode !== 1
        sourceComponent: GridView { model: library }
    }
    KeptLoader {
        objectName: "loupeSlot"
        shown: library.mode === 1
        anchors.fill: parent
        sourceComponent: ViewerView { model: library }
    }
}
)";

// Twelve photos: every photo has a cached grid preview (1024 x 683) of its
// own colour; even photos also a fit preview (2048 x 1365).
struct Viewer {
  /// `beforeOpen` adds to the catalog and the disk cache before the library opens them.
  explicit Viewer(const std::function<void(LibraryFixture&)>& beforeOpen = {}) : fixture(12, false) {
    DiskPreviewCache disk(fixture.home.path() / "previews");
    for (int i = 0; i < fixture.count; ++i) {
      auto stamp = SourceStamp::read(fixture.photoPath(i));
      disk.store(*flat(1024, 683, colour(i)), PreviewKey{fixture.id(i), 0, PreviewTier::grid}, *stamp, false);
      if (i % 2 == 0) {
        disk.store(*flat(2048, 1365, colour(i)), PreviewKey{fixture.id(i), 0, PreviewTier::fit}, *stamp, false);
      }
    }
    if (beforeOpen) beforeOpen(fixture);
    fixture.open();
    registerLibraryViewTypes();
    engine.rootContext()->setContextProperty(QStringLiteral("library"), fixture.model.get());
    QQmlComponent component(&engine);
    component.setData(kHostQml, QUrl(QStringLiteral("qrc:/zelto/test/ViewerHost.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) qFatal("%s", qPrintable(component.errorString()));
    if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the test window was never exposed");
    settle(30);
  }
  ~Viewer() { window.reset(); }

  static QColor colour(int i) { return QColor::fromHsv((i * 53) % 360, 160, 210); }
  LibraryModel& model() { return *fixture.model; }
  ImageID idAt(int position) const { return fixture.model->ids()[static_cast<std::size_t>(position)]; }
  int photoIndex(ImageID id) const { return static_cast<int>(id.rawValue - 1); }
  QQuickItem* item(const char* name) { return findNamed(*window, name); }
  LoupeImage* loupe() { return window->findChild<LoupeImage*>("loupeImage"); }
  QPoint centreOf(QQuickItem* i) { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }
  void click(QQuickItem* i, Qt::KeyboardModifiers m = Qt::NoModifier) {
    ASSERT_NE(i, nullptr);
    QTest::mouseClick(window.get(), Qt::LeftButton, m, centreOf(i));
    settle(20);
  }
  /// Opens the menu of `button` and clicks its item `name`.
  void choose(const char* button, const char* name) {
    click(item(button));
    QQuickItem* entry = item(name);
    ASSERT_NE(entry, nullptr) << name;
    ASSERT_TRUE(waitUntil([&] { return entry->isVisible() && entry->width() > 0; })) << name;
    settle(250);  // the menu's opening transition
    click(entry);
  }
  void save(const char* name) {
    settle(60);
    window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/") + name);
  }
  void openLoupe(int position) {
    model().select(idAt(position), false, false);
    model().openLoupe();
    ASSERT_TRUE(waitUntil([&] { return loupe() && loupe()->hasImage(); }));
    settle(30);
  }
  /// The window's pixel at the loupe's point `p`.
  QColor pixelAt(QPointF p) {
    const QImage frame = window->grabWindow();
    return frame.pixelColor(loupe()->mapToScene(p).toPoint());
  }

  LibraryFixture fixture;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 28 && std::abs(a.green() - b.green()) <= 28 &&
         std::abs(a.blue() - b.blue()) <= 28;
}

// The view types are registered when the library window is made, while
// other threads run (a backup's listing reads TZ through mktime, and a
// change of the environment under such a read crashed it): registering
// them leaves the environment as it was, even with no atlas size set yet.
TEST(LibraryViewTypes, RegisteringThemLeavesTheEnvironmentAlone) {
  const ScopedEnv width("QSG_ATLAS_WIDTH", nullptr), height("QSG_ATLAS_HEIGHT", nullptr);
  const auto variables = [] {
    std::vector<std::string> all;
    for (char** v = environ; *v; ++v) all.emplace_back(*v);
    return all;
  };
  const std::vector<std::string> before = variables();
  registerLibraryViewTypes();
  EXPECT_EQ(variables(), before);
}

TEST(Viewer, OpensTheCursorPhotoFromTheBestCachedTierAndTimesIt) {
  Viewer v;
  const std::int64_t opens = metricCount("grid.loupe-open") + metricCount("loupe.first-pixels", "open");
  v.openLoupe(0);
  LoupeImage* loupe = v.loupe();
  // Photo 0 has a fit preview on disk: shown fitted inside the inset, its colour on screen.
  ASSERT_TRUE(waitUntil([&] { return loupe->shownTier() == "fit"; }));
  EXPECT_EQ(loupe->imageSize(), QSize(2048, 1365));
  const QRectF r = loupe->photoRect();
  EXPECT_NEAR(std::max(r.width() / (loupe->width() - 28), r.height() / (loupe->height() - 28)), 1.0, 0.01)
      << "the photo fits the area less the 14-point inset";
  EXPECT_NEAR(r.center().x(), loupe->width() / 2, 0.5);
  EXPECT_TRUE(near(v.pixelAt(r.center()), Viewer::colour(v.photoIndex(v.idAt(0)))));
  EXPECT_TRUE(waitUntil([&] {
    return metricCount("grid.loupe-open") + metricCount("loupe.first-pixels", "open") == opens + 1;
  })) << "one latency sample for the opening";
  EXPECT_TRUE(v.item("ratingBar")->isVisible());
  EXPECT_TRUE(v.item("filmstrip")->isVisible());
  EXPECT_TRUE(v.item("backButton")->isVisible());
  EXPECT_FALSE(v.item("filterButton")->isVisible()) << "the loupe's group has no filter";
  v.save("viewer-loupe.png");

  // Stepping to a photo with only a grid preview shows it, then times the step.
  const std::int64_t steps = metricCount("loupe.step") + metricCount("loupe.first-pixels", "step");
  v.model().moveCursor(+1);
  ASSERT_TRUE(waitUntil([&] { return loupe->loadedID() == v.idAt(1).rawValue && loupe->hasImage(); }));
  EXPECT_EQ(loupe->imageSize(), QSize(1024, 683));
  EXPECT_TRUE(waitUntil([&] { return metricCount("loupe.step") + metricCount("loupe.first-pixels", "step") == steps + 1; }));
}

// A photo whose camera embedded a small preview says so and what shows it
// whole; a photo with a full preview says nothing of it.
TEST(Viewer, ASmallEmbeddedPreviewSaysWhatShowsThePhotoWhole) {
  const int small = 1;
  Viewer v([&](LibraryFixture& f) {
    DiskPreviewCache(f.home.path() / "previews")
        .store(*flat(1728, 1152, Viewer::colour(small)), PreviewKey{f.id(small), 0, PreviewTier::fit},
               *SourceStamp::read(f.photoPath(small)), true);
  });
  v.model().select(v.fixture.id(0), false, false);
  v.model().openLoupe();
  ASSERT_TRUE(waitUntil([&] { return v.loupe() && v.loupe()->shownTier() == "fit"; }));
  QQuickItem* note = v.item("undersizedNote");
  QQuickItem* hint = v.item("undersizedHint");
  ASSERT_TRUE(note && hint);
  EXPECT_FALSE(note->isVisible());
  EXPECT_FALSE(hint->isVisible());
  // The neighbour's small preview is in memory before the step (the loupe
  // warms its neighbours): the loupe shows it from there, saying so all the same.
  ASSERT_TRUE(waitUntil([&] { return v.model().cachedPreview(v.fixture.id(small), {PreviewTier::fit}).has_value(); }));
  v.model().select(v.fixture.id(small), false, false);
  ASSERT_TRUE(waitUntil([&] { return v.loupe()->loadedID() == v.fixture.id(small).rawValue && v.loupe()->undersized(); }));
  settle(30);
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->property("text").toString(), "Edit (Ctrl+E) shows it at full size");
  v.save("viewer-small-embedded-preview.png");
}

// A photo whose RAW data are known to be damaged says so in the loupe, in
// the words of its grid cell; a sound one says nothing of it.
TEST(Viewer, ADamagedPhotoSaysSoInTheLoupe) {
  const int damaged = 1;
  Viewer v([&](LibraryFixture& f) {
    CatalogStore(f.data / "catalog.sqlite").setDamage(f.photoPath(damaged).string(), kFileEndsEarly);
  });
  v.model().select(v.fixture.id(0), false, false);
  v.model().openLoupe();
  ASSERT_TRUE(waitUntil([&] { return v.loupe() && v.loupe()->loadedID() == v.fixture.id(0).rawValue; }));
  QQuickItem* note = v.item("damageNote");
  ASSERT_TRUE(note);
  EXPECT_FALSE(note->isVisible());
  v.model().select(v.fixture.id(damaged), false, false);
  ASSERT_TRUE(waitUntil([&] { return note->isVisible(); }));
  EXPECT_EQ(note->property("text").toString().toStdString(), "Damaged: " + std::string(kFileEndsEarly));
  v.save("viewer-damaged-photo.png");
}

// A file that alone does not answer (locked on the server, the rest of its
// share answering): while it is read the loupe says that its preview is
// loading, then that the file does not answer, over what the caches hold of
// it, in the info panel's words; once it answers, the words go.
TEST(Viewer, AFileThatDoesNotAnswerSaysSoInTheLoupeUntilItAnswers) {
  const int dead = 9;
  std::unique_ptr<FuseMount> volume;
  Viewer v([&](LibraryFixture& f) {
    const std::filesystem::path share = f.photos / "b", real = f.photos / "b-real";
    std::filesystem::rename(share, real);
    volume = FuseMount::slow(real, share, std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                             f.photoPath(dead).filename().string());
  });
  if (!volume) GTEST_SKIP() << "/dev/fuse is not usable here";
  const auto answersAtTheEnd = qScopeGuard([&] { volume->answerHeldFile(); });
  v.model().select(v.fixture.id(dead), false, false);
  v.model().openLoupe();
  QQuickItem* note = v.item("unreachableNote");
  QQuickItem* caption = v.item("loupeCaption");
  ASSERT_TRUE(note && caption);
  EXPECT_FALSE(note->isVisible());
  ASSERT_TRUE(waitUntil([&] { return caption->isVisible(); })) << "the loupe never said that the file is read";
  EXPECT_EQ(caption->property("text").toString().toStdString(), "Loading preview…");
  v.save("viewer-file-being-read.png");
  // The loupe's own load, which got no answer, has the library look at the file.
  ASSERT_TRUE(waitUntil([&] { return note->isVisible(); })) << silentVolumesNotice(v.model().silentVolumes());
  EXPECT_FALSE(caption->isVisible()) << "the verdict is said in its place";
  EXPECT_EQ(note->property("text").toString().toStdString(),
            "The original file cannot be read now: the file does not answer, though other files of its volume do");
  EXPECT_TRUE(v.model().silentVolumes().empty()) << silentVolumesNotice(v.model().silentVolumes());
  v.save("viewer-file-does-not-answer.png");

  volume->answerHeldFile();
  EXPECT_TRUE(waitUntil([&] { return !note->isVisible(); })) << "the file answers again";
}

// A photo of a share whose server stopped, its camera's small preview the
// best the caches hold: the loupe says that its volume does not answer, and
// neither that the embedded preview is small nor that the editor shows it
// whole, which it cannot while the file cannot be read.
TEST(Viewer, APhotoOfAShareThatDoesNotAnswerSaysSoInTheLoupeNotThatItsPreviewIsSmall) {
  const int small = 7;  // in the fixture's second folder, the share
  std::unique_ptr<FuseMount> volume;
  Viewer v([&](LibraryFixture& f) {
    DiskPreviewCache(f.home.path() / "previews")
        .store(*flat(1728, 1152, Viewer::colour(small)), PreviewKey{f.id(small), 0, PreviewTier::fit},
               *SourceStamp::read(f.photoPath(small)), true);
    const std::filesystem::path share = f.photos / "b", real = f.photos / "b-real";
    std::filesystem::rename(share, real);
    std::filesystem::create_directory(share);
    volume = FuseMount::bindfs(real, share, "entry_timeout=0,attr_timeout=0");
  });
  if (!volume) GTEST_SKIP() << "bindfs or /dev/fuse is not usable here";
  const auto answersAtTheEnd = qScopeGuard([&] { volume->continueServer(); });
  volume->stopServer();
  v.model().select(v.fixture.id(small), false, false);
  v.model().openLoupe();
  v.model().previewNotRead(v.fixture.photoPath(small).string());  // as the grid tells of a preview that got no answer
  QQuickItem* note = v.item("unreachableNote");
  ASSERT_TRUE(note);
  ASSERT_TRUE(waitUntil([&] { return v.loupe() && v.loupe()->undersized() && note->isVisible(); }))
      << "undersized " << (v.loupe() && v.loupe()->undersized()) << "; "
      << silentVolumesNotice(v.model().silentVolumes());
  settle(30);
  EXPECT_EQ(note->property("text").toString().toStdString(), "The original cannot be read now: its volume does not answer");
  EXPECT_FALSE(v.item("undersizedNote")->isVisible());
  EXPECT_FALSE(v.item("undersizedHint")->isVisible()) << "the editor cannot read the file either";
  v.save("viewer-share-does-not-answer.png");
}

// A photo whose original cannot be read (gone with its share), of which
// the cache holds only the thumbnail, shows that thumbnail rather than
// nothing: the editor lays this view over its canvas while it has no photo.
TEST(Viewer, AnUnreadableOriginalShowsTheThumbnailTheCacheHolds) {
  const int gone = 3;
  Viewer v([&](LibraryFixture& f) {
    DiskPreviewCache disk(f.home.path() / "previews");
    const SourceStamp stamp = *SourceStamp::read(f.photoPath(gone));
    std::filesystem::remove(disk.directory() /
                            DiskPreviewCache::fileName(PreviewKey{f.id(gone), 0, PreviewTier::grid}, stamp, false));
    disk.store(*flat(256, 171, Viewer::colour(gone)), PreviewKey{f.id(gone), 0, PreviewTier::thumb}, stamp, false);
    std::filesystem::remove(f.photoPath(gone));
  });
  v.model().select(v.fixture.id(gone), false, false);
  v.model().openLoupe();
  ASSERT_TRUE(waitUntil([&] { return v.loupe() && v.loupe()->loadedID() == v.fixture.id(gone).rawValue; }));
  ASSERT_TRUE(waitUntil([&] { return v.loupe()->hasImage(); })) << "the loupe shows nothing of the photo";
  EXPECT_EQ(v.loupe()->shownTier(), "thumb");
  EXPECT_TRUE(near(v.pixelAt(v.loupe()->photoRect().center()), Viewer::colour(gone)));
}

// An edited photo whose edited fit rendition is not cached yet (its smaller
// ones are: the grid asks for nothing) shows what there is and asks the
// edited-preview service for the fit rendition.
TEST(Viewer, AnEditedPhotoWithoutItsFitRenditionAsksForIt) {
  EditRecipe r = EditRecipe::defaultRecipe();
  r.exposure = 0.5f;
  const int photo = 0;
  Viewer v([&](LibraryFixture& f) {
    CatalogStore(f.data / "catalog.sqlite").saveRecipe(r, f.id(photo));
    DiskPreviewCache disk(f.home.path() / "previews");
    for (PreviewTier t : {PreviewTier::thumb, PreviewTier::grid}) {
      disk.store(*flat(1024, 683, Viewer::colour(photo + 5)), PreviewKey{f.id(photo), r.recipeHash(), t},
                 *SourceStamp::read(f.photoPath(photo)), false);
    }
  });
  const ImageID edited = v.fixture.id(photo);
  std::vector<std::pair<ImageID, std::uint64_t>> asked;
  v.model().setEditedPreviewRequester([&](const ImageSummary& s, std::uint64_t hash) { asked.emplace_back(s.id, hash); });
  ASSERT_TRUE(waitUntil([&] { return v.model().editHash(edited) == r.recipeHash(); }));
  settle(200);
  EXPECT_TRUE(asked.empty()) << "the grid has its edited thumbnail";
  v.model().select(edited, false, false);
  v.model().openLoupe();
  EXPECT_TRUE(waitUntil([&] { return !asked.empty(); })) << "the loupe asks for the edited fit rendition";
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], std::make_pair(edited, r.recipeHash()));
  EXPECT_TRUE(waitUntil([&] { return v.loupe() && v.loupe()->hasImage(); })) << "a smaller rendition shows meanwhile";
}

// The editor's loupe (shown while its photo decodes) never shows an edited
// photo without its edits: with only the plain previews cached it shows
// nothing, asks for the edited rendition and shows that once it is there.
TEST(Viewer, TheEditorsLoupeShowsAnEditedPhotoOnlyAsEdited) {
  EditRecipe r = EditRecipe::defaultRecipe();
  r.color.saturation = -100;
  const int photo = 0;  // plain grid and fit previews cached
  Viewer v([&](LibraryFixture& f) { CatalogStore(f.data / "catalog.sqlite").saveRecipe(r, f.id(photo)); });
  const ImageID edited = v.fixture.id(photo);
  std::vector<std::pair<ImageID, std::uint64_t>> asked;
  v.model().setEditedPreviewRequester([&](const ImageSummary& s, std::uint64_t hash) { asked.emplace_back(s.id, hash); });
  ASSERT_TRUE(waitUntil([&] { return v.model().editHash(edited) == r.recipeHash(); }));
  // The library's loupe shows the plain preview meanwhile, which memory then holds.
  v.model().select(edited, false, false);
  v.model().openLoupe();
  ASSERT_TRUE(waitUntil([&] { return v.loupe() && v.loupe()->hasImage(); }));
  ASSERT_TRUE(v.model().cachedPreview(edited, {PreviewTier::fit, PreviewTier::grid}).has_value());

  QQmlComponent component(&v.engine);
  component.setData("import Zelto.Library\nLoupeImage { model: library; editedOnly: true; width: 600; height: 400 }",
                    QUrl(QStringLiteral("qrc:/zelto/test/EditorLoupe.qml")));
  std::unique_ptr<QObject> made(component.create());
  auto* loupe = qobject_cast<LoupeImage*>(made.get());
  ASSERT_NE(loupe, nullptr) << component.errorString().toStdString();
  loupe->setParentItem(v.window->contentItem());
  std::vector<ImageRef> shown;
  QObject::connect(loupe, &LoupeImage::imageChanged, [&] { if (loupe->image()) shown.push_back(loupe->image()); });
  EXPECT_TRUE(waitUntil([&] { return !asked.empty(); })) << "the loupe asks for the edited rendition";
  EXPECT_FALSE(loupe->hasImage()) << "the plain preview of an edited photo";

  const ImageRef rendition = flat(2048, 1365, Qt::gray);
  ASSERT_TRUE(v.model().previews().storeEdited(rendition, edited, r.recipeHash(), v.fixture.photoPath(photo)));
  v.model().editedPreviewReady(edited, r.recipeHash());
  ASSERT_TRUE(waitUntil([&] { return loupe->hasImage(); })) << "the edited rendition shows";
  for (const ImageRef& image : shown) {
    const std::uint8_t* p = image->pixel(image->width() / 2, image->height() / 2);
    const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    EXPECT_LE(spread, 4) << "only grey, edited pictures were shown";
  }
}

// The viewer stays built, hidden, behind the grid: it lets go of its photo
// there, loads nothing and keeps its filmstrip still; the next entry shows
// the cursor photo at fit in the same items and times the opening.
TEST(Viewer, KeptViewerHoldsNoPhotoBehindTheGridAndShowsTheNextAtFit) {
  Viewer v;
  v.window->setWidth(720);  // narrower than the filmstrip's twelve cells
  v.openLoupe(0);
  QPointer<LoupeImage> loupe = v.loupe();
  QObject* strip = v.item("filmstrip")->property("collection").value<QObject*>()->property("flickable").value<QObject*>();
  v.model().toggleZoom();
  ASSERT_TRUE(waitUntil([&] { return loupe->zoom() == 2.5; }));

  v.model().backToGrid();
  settle(30);
  ASSERT_FALSE(loupe.isNull()) << "the viewer is kept";
  EXPECT_FALSE(loupe->isVisible());
  EXPECT_FALSE(loupe->hasImage()) << "the hidden loupe lets go of its photo";
  EXPECT_EQ(loupe->loadedID(), 0);
  EXPECT_EQ(loupe->zoom(), 1);
  const qreal stripAt = strip->property("contentX").toReal();
  v.model().select(v.idAt(11), false, false);
  settle(100);
  EXPECT_FALSE(loupe->hasImage()) << "nothing is loaded behind the grid";
  EXPECT_EQ(strip->property("contentX").toReal(), stripAt) << "the hidden filmstrip stays still";

  const std::int64_t opens = metricCount("grid.loupe-open") + metricCount("loupe.first-pixels", "open");
  v.model().openLoupe();
  EXPECT_EQ(v.loupe(), loupe.data()) << "the second entry shows the viewer built by the first";
  ASSERT_TRUE(waitUntil([&] { return loupe->loadedID() == v.idAt(11).rawValue && loupe->hasImage(); }));
  EXPECT_EQ(loupe->zoom(), 1);
  EXPECT_TRUE(waitUntil([&] { return strip->property("contentX").toReal() > stripAt; }))
      << "the filmstrip brings the cursor into view once shown";
  EXPECT_TRUE(waitUntil([&] {
    return metricCount("grid.loupe-open") + metricCount("loupe.first-pixels", "open") == opens + 1;
  })) << "one latency sample for the second opening";
  EXPECT_TRUE(near(v.pixelAt(loupe->photoRect().center()), Viewer::colour(v.photoIndex(v.idAt(11)))));
}

TEST(Viewer, ZoomTogglesPansAndZoomsIntoAMarquee) {
  Viewer v;
  v.openLoupe(0);
  LoupeImage* loupe = v.loupe();
  QQuickItem* area = v.item("loupe");
  ASSERT_NE(area, nullptr);
  const QPointF centre(loupe->width() / 2, loupe->height() / 2);
  const QPoint scene = loupe->mapToScene(centre + QPointF(100, 0)).toPoint();

  QTest::mouseDClick(v.window.get(), Qt::LeftButton, Qt::NoModifier, scene);
  ASSERT_TRUE(waitUntil([&] { return loupe->zoom() == 2.5; }));
  EXPECT_NEAR(loupe->offset().x(), -150, 0.5) << "the clicked point stays under the pointer";
  EXPECT_EQ(v.item("magnification")->property("text").toString(), "250%");
  settle(200);
  v.save("viewer-loupe-zoomed.png");

  // A drag pans while zoomed in.
  const QPoint from = loupe->mapToScene(centre).toPoint();
  QTest::mousePress(v.window.get(), Qt::LeftButton, Qt::NoModifier, from);
  for (int i = 1; i <= 5; ++i) QTest::mouseMove(v.window.get(), from + QPoint(10 * i, 6 * i));
  QTest::mouseRelease(v.window.get(), Qt::LeftButton, Qt::NoModifier, from + QPoint(50, 30));
  settle(20);
  EXPECT_NEAR(loupe->offset().x(), -100, 0.5);
  EXPECT_NEAR(loupe->offset().y(), 30, 0.5);

  // The zoom request of the keys goes back to fit, centred, without a label.
  v.model().toggleZoom();
  ASSERT_TRUE(waitUntil([&] { return loupe->zoom() == 1; }));
  EXPECT_EQ(loupe->offset(), QPointF(0, 0));
  settle(200);
  EXPECT_FALSE(v.item("magnification")->isVisible());

  // A plain drag at fit moves nothing; a Ctrl-drag zooms into its rectangle.
  QTest::mousePress(v.window.get(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(v.window.get(), from + QPoint(60, 40));
  QTest::mouseRelease(v.window.get(), Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 40));
  EXPECT_EQ(loupe->zoom(), 1);
  EXPECT_EQ(loupe->offset(), QPointF(0, 0));
  QTest::mousePress(v.window.get(), Qt::LeftButton, Qt::ControlModifier, from);
  QTest::mouseMove(v.window.get(), from + QPoint(100, 60));
  QTest::mouseMove(v.window.get(), from + QPoint(200, 120));
  EXPECT_TRUE(loupe->marqueeShown());
  QTest::mouseRelease(v.window.get(), Qt::LeftButton, Qt::ControlModifier, from + QPoint(200, 120));
  ASSERT_TRUE(waitUntil([&] { return loupe->zoom() > 4; }));
  EXPECT_FALSE(loupe->marqueeShown());

  // Another photo starts at fit again.
  v.model().moveCursor(+1);
  ASSERT_TRUE(waitUntil([&] { return loupe->loadedID() == v.idAt(1).rawValue; }));
  EXPECT_EQ(loupe->zoom(), 1);
}

TEST(Viewer, RatingBarTogglesTheCursorPhotosMarks) {
  Viewer v;
  v.openLoupe(1);
  const ImageID id = v.idAt(1);
  auto stored = [&] { return v.model().store()->summaries({id}).front(); };
  v.click(v.item("star3"));
  ASSERT_TRUE(waitUntil([&] { return stored().rating == 3; }));
  ASSERT_TRUE(waitUntil([&] { return v.item("star3")->property("tint").value<QColor>() == QColor("#ffd60a"); }));
  v.click(v.item("star3"));
  EXPECT_TRUE(waitUntil([&] { return stored().rating == 0; })) << "the same star clears";
  v.click(v.item("pickButton"));
  ASSERT_TRUE(waitUntil([&] { return stored().flag == Flag::pick; }));
  ASSERT_TRUE(waitUntil([&] { return v.item("pickButton")->property("tint").value<QColor>() == QColor("#30d158"); }));
  v.click(v.item("rejectButton"));
  EXPECT_TRUE(waitUntil([&] { return stored().flag == Flag::reject; })) << "reject replaces pick";
  v.save("viewer-rating-bar.png");
}

TEST(Viewer, ToolbarFilterAndSortMenusChangeTheList) {
  Viewer v;
  EXPECT_TRUE(v.item("filterButton")->isVisible());
  EXPECT_FALSE(v.item("backButton")->isVisible());
  EXPECT_FALSE(v.item("compareButton")->isVisible()) << "one photo selected";
  EXPECT_EQ(v.item("filterButton")->property("tip").toString(), "Filter by rating, flag or review status");

  v.choose("filterButton", "minRating.3");
  ASSERT_TRUE(waitUntil([&] { return v.model().ids().size() == 2; })) << "photos 0 and 10 are rated 3";
  EXPECT_EQ(v.model().minRating(), 3);
  EXPECT_EQ(v.item("filterButton")->property("tip").toString(),
            "Filters are on. Filter by rating, flag or review status");
  v.click(v.item("filterButton"));
  settle(250);
  v.save("viewer-toolbar-filter.png");
  QQuickItem* clear = v.item("clearFilters");
  ASSERT_TRUE(clear && clear->isVisible());
  v.click(clear);
  ASSERT_TRUE(waitUntil([&] { return v.model().ids().size() == 12; }));
  EXPECT_EQ(v.model().flagFilter(), FlagFilter::all);

  v.choose("sortButton", "sortKey.fileName");
  EXPECT_EQ(v.model().sortKey(), ImageSortKey::fileName);
  v.click(v.item("sortButton"));
  settle(250);
  EXPECT_FALSE(v.item("groupByDay")->isEnabled()) << "day headings need capture-time order";
  QTest::keyClick(v.window.get(), Qt::Key_Escape);
  v.choose("sortButton", "order.descending");
  EXPECT_FALSE(v.model().ascending());

  v.model().setSelection({v.idAt(0), v.idAt(1)});
  settle(20);
  EXPECT_TRUE(v.item("compareButton")->isVisible());
  EXPECT_TRUE(v.item("surveyButton")->isVisible());
}

TEST(Viewer, EditStageHidesRejectsUntilTheListIsInPlaceAndRestoresTheFilter) {
  Viewer v;
  const ImageID first = v.idAt(0);
  v.model().select(first, false, false);
  v.model().setFlagOnTargets(Flag::reject);
  ASSERT_TRUE(waitUntil([&] { return v.model().store()->summaries({first}).front().flag == Flag::reject; }));

  v.click(v.item("stage.edit"));
  EXPECT_EQ(v.model().flowSavedFilter(), FlagFilter::all);
  EXPECT_EQ(v.model().flagFilter(), FlagFilter::unrejected);
  ASSERT_TRUE(waitUntil([&] { return v.model().isEditing(); }));
  EXPECT_EQ(v.model().mode(), LibraryMode::loupe);
  EXPECT_EQ(v.model().ids().size(), 11u);
  EXPECT_EQ(v.model().cursor(), v.model().ids().front()) << "the rejected cursor gave way to the first photo";
  EXPECT_TRUE(v.item("stage.edit")->property("checked").toBool());
  EXPECT_TRUE(v.item("editCanvas")->isVisible());
  EXPECT_FALSE(v.item("ratingBar")->isVisible()) << "no rating bar while editing";
  EXPECT_TRUE(v.item("filmstrip")->isVisible());
  EXPECT_FALSE(v.item("backButton")->isVisible());
  v.save("viewer-edit-stage.png");

  v.click(v.item("stage.library"));
  ASSERT_TRUE(waitUntil([&] { return v.model().ids().size() == 12; }));
  EXPECT_EQ(v.model().flagFilter(), FlagFilter::all);
  EXPECT_FALSE(v.model().flowSavedFilter());
  EXPECT_EQ(v.model().mode(), LibraryMode::grid);
  EXPECT_FALSE(v.model().isEditing());

  // With a filter chosen, Edit opens at once and Library keeps the filter.
  v.model().setFlagFilter(FlagFilter::rejects);
  ASSERT_TRUE(waitUntil([&] { return v.model().ids().size() == 1; }));
  v.model().switchStage(WorkflowStage::edit);
  ASSERT_TRUE(waitUntil([&] { return v.model().isEditing(); }));
  EXPECT_FALSE(v.model().flowSavedFilter());
  v.model().switchStage(WorkflowStage::library);
  EXPECT_EQ(v.model().flagFilter(), FlagFilter::rejects);
  EXPECT_EQ(v.model().mode(), LibraryMode::grid);
}

TEST(Viewer, LeavingEditByAnyWayShowsTheRejectsAgain) {
  Viewer v;
  const ImageID first = v.idAt(0);
  v.model().select(first, false, false);
  v.model().setFlagOnTargets(Flag::reject);
  ASSERT_TRUE(waitUntil([&] { return v.model().store()->summaries({first}).front().flag == Flag::reject; }));
  // Escape from the editor to the loupe, or the grid straight from the editor:
  // the stage is Library again, and so is the filter the user had.
  for (bool toGrid : {false, true}) {
    SCOPED_TRACE(toGrid ? "to the grid" : "to the loupe");
    v.model().switchStage(WorkflowStage::edit);
    ASSERT_TRUE(waitUntil([&] { return v.model().isEditing(); }));
    ASSERT_EQ(v.model().flagFilter(), FlagFilter::unrejected);
    if (toGrid) v.model().backToGrid(); else v.model().exitEdit();
    EXPECT_EQ(v.model().flagFilter(), FlagFilter::all);
    EXPECT_FALSE(v.model().flowSavedFilter());
    EXPECT_TRUE(waitUntil([&] { return v.model().ids().size() == 12; })) << "the rejected photo is listed again";
    if (!toGrid) v.model().backToGrid();
    EXPECT_EQ(v.model().flagFilter(), FlagFilter::all);
  }
}

TEST(Viewer, EditStageWithAnEmptyListOpensNothing) {
  Viewer v;
  EXPECT_TRUE(v.item("stage.edit")->isEnabled());
  v.model().setMinRating(5);
  ASSERT_TRUE(waitUntil([&] { return v.model().ids().empty(); }));
  // Nothing to edit: the Edit segment says so rather than ignoring a click.
  EXPECT_TRUE(waitUntil([&] { return !v.item("stage.edit")->isEnabled(); }));
  EXPECT_TRUE(v.item("stage.library")->isEnabled());
  v.model().switchStage(WorkflowStage::edit);
  settle(200);
  EXPECT_EQ(v.model().flagFilter(), FlagFilter::unrejected);
  EXPECT_EQ(v.model().flowSavedFilter(), FlagFilter::all);
  EXPECT_FALSE(v.model().isEditing());
  EXPECT_EQ(v.model().mode(), LibraryMode::grid);
}

// The editor's decorations over a stand-in viewport (a gradient), with
// their inputs set as the edit canvas sets them from the develop model.
const char* kCanvasQml = R"(
import QtQuick
import QtQuick.Controls
import "qrc:/zelto/library/viewer/qml"
ApplicationWindow {
    width: 900
    height: 600
    visible: true
    property int clicksBeneath: 0
    property string chosen: ""
    property int finished: 0
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#2d4f7a" }
            GradientStop { position: 1; color: "#c8864a" }
        }
    }
    MouseArea { anchors.fill: parent; onClicked: clicksBeneath++ }
    BeforeAfterOverlay {
        id: overlay
        objectName: "overlay"
        anchors.fill: parent
        mode: "split"
        onPositionMoved: (f) => position = f
    }
    ActiveToolBanner {
        objectName: "banner"
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        onFinish: finished++
    }
    BeforeAfterMenu {
        objectName: "beforeAfterButton"
        x: 10
        y: 550
        mode: overlay.mode
        onModeChosen: (m) => { chosen = m; overlay.mode = m }
    }
}
)";

struct Canvas {
  Canvas() {
    registerLibraryViewTypes();
    QQmlComponent component(&engine);
    component.setData(kCanvasQml, QUrl(QStringLiteral("qrc:/zelto/test/CanvasHost.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) qFatal("%s", qPrintable(component.errorString()));
    if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the test window was never exposed");
    settle(30);
  }
  QQuickItem* item(const char* name) { return findNamed(*window, name); }
  QPoint at(double x, double y) { return QPoint(static_cast<int>(x), static_cast<int>(y)); }
  double position() { return item("overlay")->property("position").toDouble(); }
  void save(const char* name) {
    settle(60);
    window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/") + name);
  }
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST(BeforeAfter, SplitDividerFollowsTheStripWithinItsLimits) {
  Canvas c;
  EXPECT_NEAR(c.item("divider")->x(), 450 - 1, 0.01);
  EXPECT_NEAR(c.item("dividerHandle")->y(), 300 - 13, 0.01);
  EXPECT_EQ(c.item("beforeLabel")->position(), QPointF(10, 10));
  EXPECT_EQ(c.item("afterLabel")->x(), 900 - 60);
  c.save("before-after-split.png");
  // A press 10 points right of the divider, still on the strip, moves it there at once.
  QTest::mousePress(c.window.get(), Qt::LeftButton, Qt::NoModifier, c.at(460, 300));
  settle(10);
  EXPECT_NEAR(c.position(), 460.0 / 900, 1e-6);
  // Dragged far left and far right it stops at 3% and 97%.
  QTest::mouseMove(c.window.get(), c.at(2, 300));
  settle(10);
  EXPECT_NEAR(c.position(), 0.03, 1e-9);
  QTest::mouseMove(c.window.get(), c.at(899, 300));
  settle(10);
  EXPECT_NEAR(c.position(), 0.97, 1e-9);
  QTest::mouseRelease(c.window.get(), Qt::LeftButton, Qt::NoModifier, c.at(899, 300));
  EXPECT_NEAR(c.item("divider")->x(), 0.97 * 900 - 1, 0.01) << "the divider stays where the drag left it";
  // The labels take no clicks: they reach what lies beneath.
  QTest::mouseClick(c.window.get(), Qt::LeftButton, Qt::NoModifier, c.at(25, 18));
  settle(10);
  EXPECT_EQ(c.window->property("clicksBeneath").toInt(), 1);
}

TEST(BeforeAfter, MenuPicksTheModeAndSideBySideKeepsTheSplitPosition) {
  Canvas c;
  c.item("overlay")->setProperty("position", 0.3);
  QTest::mouseClick(c.window.get(), Qt::LeftButton, Qt::NoModifier,
                    c.item("beforeAfterButton")->mapToScene(QPointF(20, 10)).toPoint());
  QQuickItem* side = c.item("beforeAfter.sideBySide");
  ASSERT_NE(side, nullptr);
  ASSERT_TRUE(waitUntil([&] { return side->isVisible() && side->width() > 0; }));
  settle(250);
  EXPECT_TRUE(c.item("beforeAfter.split")->property("checked").toBool()) << "the current mode is checked";
  QTest::mouseClick(c.window.get(), Qt::LeftButton, Qt::NoModifier,
                    side->mapToScene(QPointF(side->width() / 2, side->height() / 2)).toPoint());
  settle(20);
  EXPECT_EQ(c.window->property("chosen").toString(), "sideBySide");
  EXPECT_FALSE(c.item("divider")->isVisible());
  EXPECT_FALSE(c.item("dragStrip")->isVisible());
  EXPECT_NEAR(c.item("middleLine")->x(), 450, 0.01);
  EXPECT_NEAR(c.item("afterLabel")->x(), 460, 0.01);
  c.save("before-after-side-by-side.png");
  c.item("overlay")->setProperty("mode", QStringLiteral("split"));
  settle(10);
  EXPECT_NEAR(c.item("divider")->x(), 0.3 * 900 - 1, 0.01) << "back in split, the divider is where it was";
}

TEST(ToolBanner, NamesTheActiveToolAndFinishesIt) {
  Canvas c;
  QQuickItem* banner = c.item("banner");
  EXPECT_FALSE(banner->isVisible()) << "no tool, no banner";
  banner->setProperty("tools", QVariantMap{{"pickingWB", true}});
  settle(10);
  ASSERT_TRUE(banner->isVisible());
  EXPECT_EQ(c.item("bannerTitle")->property("text").toString(), "White Balance");
  EXPECT_EQ(c.item("bannerHint")->property("text").toString(), "Click a neutral grey area");
  c.save("tool-banner.png");
  QQuickItem* done = c.item("bannerDone");
  QTest::mouseClick(c.window.get(), Qt::LeftButton, Qt::NoModifier,
                    done->mapToScene(QPointF(done->width() / 2, done->height() / 2)).toPoint());
  settle(10);
  EXPECT_EQ(c.window->property("finished").toInt(), 1);
}

}  // namespace
}  // namespace zelto
