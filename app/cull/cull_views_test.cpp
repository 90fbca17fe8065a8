// The compare, survey and cull views: the real QML over a real catalog whose
// photos have grid-tier previews of their own colour, offscreen; the
// screenshots go to the artefacts folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QAccessible>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/cull/cull_model.h"
#include "app/cull/cull_model_test_support.h"
#include "app/cull/preview_image_view.h"
#include "app/library/library_model_test_support.h"
#include "app/library/viewer/library_view_types.h"
#include "app/library/window_key_router.h"
#include "files/disk_preview_cache.h"
#include "platform/dispatch/test_support/pool_hold.h"
#include "recipe/edit_recipe.h"

namespace zelto {
namespace {

using testing_support::LibraryFixture;
using testing_support::waitUntil;

QColor colourOf(int i) { return QColor::fromHsv((i * 67) % 360, 160, 210); }

/// Whether two hues are within 3 degrees on the colour circle.
bool nearHue(int a, int b) { return std::min((a - b + 360) % 360, (b - a + 360) % 360) <= 3; }

struct ViewHarness {
  explicit ViewHarness(int photos) : fixture(photos, false) {
    DiskPreviewCache disk(fixture.home.path() / "previews");
    for (int i = 0; i < photos; ++i) {
      auto image = Image::make(300, 200);
      const QColor c = colourOf(i);
      for (std::int64_t y = 0; y < image->height(); ++y)
        for (std::int64_t x = 0; x < image->width(); ++x) {
          std::uint8_t* p = image->pixel(x, y);
          p[0] = static_cast<std::uint8_t>(c.red()), p[1] = static_cast<std::uint8_t>(c.green());
          p[2] = static_cast<std::uint8_t>(c.blue());
        }
      for (PreviewTier t : {PreviewTier::thumb, PreviewTier::grid})
        disk.store(*image, PreviewKey{fixture.id(i), 0, t}, *SourceStamp::read(fixture.photoPath(i)), false);
    }
    fixture.open();
  }
  ~ViewHarness() {
    router.reset();
    delete root;
    window.reset();
    cull.reset();
  }

  void load(const char* url) {
    registerLibraryViewTypes();
    registerCullViewTypes();
    engine.rootContext()->setContextProperty(QStringLiteral("library"), fixture.model.get());
    engine.rootContext()->setContextProperty(QStringLiteral("cull"), cull.get());
    QQmlComponent component(&engine, QUrl(QString::fromUtf8(url)));
    QObject* made = component.create();
    ASSERT_TRUE(made) << component.errorString().toStdString();
    root = qobject_cast<QQuickItem*>(made);
    window = std::make_unique<QQuickWindow>();
    window->resize(900, 600);
    root->setParentItem(window->contentItem());
    root->setSize(QSizeF(900, 600));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // The cull view over a cull model whose analysis of the seeded cache has
  // finished, with photo `shown` selected.
  void openCullView(const std::filesystem::path& cache, int shown) {
    auto& lib = *fixture.model;
    cull = std::make_unique<CullModel>(lib, cache, fixture.defaults);
    cull->scheduleAnalysis(true);
    ASSERT_TRUE(waitUntil([&] { return cull->suggestions().closedEyes.size() == 2 && !cull->isRunning(); }));
    lib.select(fixture.id(shown), false, false);
    lib.setMode(LibraryMode::cull);
    load("qrc:/zelto/cull/qml/CullModeView.qml");
  }
  // openCullView over analyses seeded in the home's "cull" folder, the
  // window's keys offered to the cull model first as in the library window.
  void openCullReview(int shown) {
    const auto cache = fixture.home.path() / "cull";
    testing_support::seedAnalyses(fixture, cache);
    ASSERT_NO_FATAL_FAILURE(openCullView(cache, shown));
    router = std::make_unique<WindowKeyRouter>(window.get());
    router->setHandler([this](const KeyInput& k) { return cull->handleKey(k); });
  }
  // Delegates are visual children only, so the walk follows child items.
  static void collect(QQuickItem* item, std::vector<PreviewImageView*>& out) {
    if (auto* v = qobject_cast<PreviewImageView*>(item); v && v->isVisible() && v->imageID() > 0) out.push_back(v);
    for (QQuickItem* c : item->childItems()) collect(c, out);
  }
  std::vector<PreviewImageView*> images() const {
    std::vector<PreviewImageView*> out;
    collect(root, out);
    return out;
  }
  QQuickItem* item(const QString& name) const { return find(root, name); }
  static QQuickItem* find(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* c : item->childItems())
      if (auto* f = find(c, name)) return f;
    return nullptr;
  }
  bool allShown(std::size_t count) const {
    const auto v = images();
    return v.size() == count && std::all_of(v.begin(), v.end(), [](auto* i) { return i->hasImage(); });
  }
  QImage shot(const char* name) {
    testing_support::settle(50);
    QImage frame = window->grabWindow();
    frame.save(QString::fromUtf8(ZELTO_ARTEFACTS_DIR) + "/" + name);
    return frame;
  }

  LibraryFixture fixture;
  std::unique_ptr<CullModel> cull;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* root = nullptr;
  std::unique_ptr<WindowKeyRouter> router;  // made by openCullReview
};

// Long work holds every worker of the shared pool (two in these tests, as on
// a two-core machine): a photo whose summary is known still shows its
// preview from the disk cache.
TEST(ComparisonViews, APreviewComesWhileLongWorkHoldsEveryWorker) {
  ViewHarness h(1);
  auto& lib = *h.fixture.model;
  const ImageID id = h.fixture.id(0);
  ASSERT_TRUE(waitUntil([&] { return lib.summary(id).has_value(); }));
  lib.previews().clearMemory();
  auto hold = std::make_unique<PoolHold>(WorkerPool::shared());
  ASSERT_TRUE(waitUntil([&] { return hold->holdsEveryWorker(); }));
  PreviewImageView view;
  view.setModel(&lib);
  view.setTierName(QStringLiteral("grid"));
  view.setImageID(id.rawValue);
  EXPECT_TRUE(waitUntil([&] { return view.hasImage(); }));
  EXPECT_TRUE(hold->holdsEveryWorker());
  hold.reset();
}

TEST(ComparisonViews, SurveyShowsEveryPhotoAndClickSelects) {
  ViewHarness h(6);
  auto& lib = *h.fixture.model;
  lib.setSurveyIDs({h.fixture.id(0), h.fixture.id(1), h.fixture.id(2), h.fixture.id(3), h.fixture.id(4)});
  h.load("qrc:/zelto/cull/qml/SurveyView.qml");
  ASSERT_TRUE(waitUntil([&] { return h.allShown(5); }));
  const QImage frame = h.shot("survey_view.png");
  // Wide window, 5 photos: 3 columns (ceil √5 × 1.3 = 3.9), 2 rows.
  auto* firstCell = h.item(QStringLiteral("surveyCell.1"));
  ASSERT_TRUE(firstCell);
  const QPointF inFirst = firstCell->mapToScene(QPointF(firstCell->width() / 2, firstCell->height() / 2));
  EXPECT_TRUE(nearHue(frame.pixelColor(inFirst.toPoint()).hue(), colourOf(0).hue()));
  auto* cell = h.item(QStringLiteral("surveyCell.3"));
  ASSERT_TRUE(cell);
  EXPECT_NEAR(cell->width(), (900 - 16) / 3.0, 0.5);
  const QPointF centre = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2));
  QTest::mouseClick(h.window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  EXPECT_TRUE(waitUntil([&] { return lib.cursor() == h.fixture.id(2); }));
}

TEST(ComparisonViews, CompareShowsSelectAndCandidate) {
  ViewHarness h(4);
  auto& lib = *h.fixture.model;
  lib.select(h.fixture.id(1), false, false);
  lib.select(h.fixture.id(2), true, false);
  lib.compare();
  h.load("qrc:/zelto/cull/qml/CompareView.qml");
  ASSERT_TRUE(waitUntil([&] { return h.allShown(2); }));
  const QImage frame = h.shot("compare_view.png");
  const QColor left = frame.pixelColor(225, 300), right = frame.pixelColor(675, 300);
  // The select and the candidate are the two selected photos, one per pane.
  const int a = colourOf(1).hue(), b = colourOf(2).hue();
  EXPECT_TRUE((nearHue(left.hue(), a) && nearHue(right.hue(), b)) || (nearHue(left.hue(), b) && nearHue(right.hue(), a)))
      << left.name().toStdString() << " " << right.name().toStdString();
}

// The zoom of both panes holds while the cursor moves without changing the
// candidate (from the select onto the photo that was already the
// candidate) and goes back to 1 once another photo is the candidate.
TEST(ComparisonViews, TheZoomHoldsUntilTheCandidateChanges) {
  ViewHarness h(4);
  auto& lib = *h.fixture.model;
  lib.select(h.fixture.id(1), false, false);
  lib.compare();
  ASSERT_EQ(lib.compareCandidate(), h.fixture.id(2));
  h.load("qrc:/zelto/cull/qml/CompareView.qml");
  ASSERT_TRUE(waitUntil([&] { return h.allShown(2); }));
  QTest::mouseDClick(h.window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(450, 300));
  ASSERT_TRUE(waitUntil([&] { return h.root->property("scale").toReal() == 2.5; }));

  lib.select(h.fixture.id(2), false, false);
  ASSERT_EQ(lib.compareCandidate(), h.fixture.id(2));
  EXPECT_EQ(h.root->property("scale").toReal(), 2.5) << "the same candidate keeps its zoom";

  lib.select(h.fixture.id(3), false, false);
  EXPECT_TRUE(waitUntil([&] { return h.root->property("scale").toReal() == 1; })) << "another candidate starts at 1";
}

TEST(ComparisonViews, AnEditedPhotoWithoutItsRenditionShowsThePlainOneAndAsksForIt) {
  ViewHarness h(2);
  auto& lib = *h.fixture.model;
  std::vector<std::pair<ImageID, std::uint64_t>> asked;
  lib.setEditedPreviewRequester([&](const ImageSummary& s, std::uint64_t hash) { asked.emplace_back(s.id, hash); });
  EditRecipe r = EditRecipe::defaultRecipe();
  r.exposure = 0.5f;
  lib.store()->saveRecipe(r, h.fixture.id(1));
  PreviewImageView view;
  view.setModel(&lib);
  view.setTierName(QStringLiteral("grid"));
  view.setImageID(h.fixture.id(1).rawValue);
  lib.refreshEditHashes();
  ASSERT_TRUE(waitUntil([&] { return !asked.empty() && view.hasImage(); }));
  testing_support::settle(100);
  ASSERT_EQ(asked.size(), 1u) << "one request per edit";
  EXPECT_EQ(asked[0], std::make_pair(h.fixture.id(1), r.recipeHash()));
}

TEST(CullViews, ReviewShowsTheShotAndKeysFlagIt) {
  ViewHarness h(6);
  auto& lib = *h.fixture.model;
  ASSERT_NO_FATAL_FAILURE(h.openCullReview(0));
  h.root->forceActiveFocus();
  ASSERT_TRUE(waitUntil([&] { return h.allShown(6); })) << "one carousel thumbnail per photo";
  h.shot("cull_view.png");
  auto* empty = h.item(QStringLiteral("emptyState"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->isVisible());

  // The carousel's cells are made again whenever the review changes: each mark is looked up anew.
  const auto markOf = [&](int photo) -> QString {
    QQuickItem* mark = h.item(QStringLiteral("carouselFlag.%1").arg(h.fixture.id(photo).rawValue));
    return mark && mark->isVisible() ? mark->property("glyph").toString() : QString();
  };
  ASSERT_TRUE(h.item(QStringLiteral("carouselFlag.%1").arg(h.fixture.id(0).rawValue)));
  EXPECT_EQ(markOf(0), QString()) << "an unflagged shot has no mark in the carousel";

  QTest::keyClick(h.window.get(), Qt::Key_X, Qt::NoModifier);
  EXPECT_EQ(h.cull->lastActionTitle(), "Reject: 1 photo");
  EXPECT_EQ(lib.cursor(), h.fixture.id(1));
  EXPECT_TRUE(waitUntil([&] { return markOf(0) == QString::fromUtf8("\u2716"); }))
      << "the rejected shot is marked in the carousel";
  QTest::keyClick(h.window.get(), Qt::Key_P, Qt::NoModifier);
  EXPECT_TRUE(waitUntil([&] { return markOf(1) == QString::fromUtf8("\u2691"); }))
      << "the picked shot is marked in the carousel";
  // Every photo is a group of its own here: the first, rejected, is decided
  // and faded, unless it is the one under review again.
  ASSERT_EQ(h.cull->session()->groups.size(), 6u);
  ASSERT_NE(h.cull->session()->groupIndex, 0);
  const auto groupOpacity = [&](int group) {
    QQuickItem* cell = h.item(QStringLiteral("carouselGroup.%1").arg(group));
    return cell ? cell->opacity() : -1.0;
  };
  EXPECT_TRUE(waitUntil([&] { return groupOpacity(0) == 0.5; })) << "a decided group is faded";
  h.cull->selectPhoto(h.fixture.id(0).rawValue);
  EXPECT_TRUE(waitUntil([&] { return groupOpacity(0) == 1.0; })) << "the group under review is never faded";
  // Each thumbnail reads to accessibility as its file name; the shot under review is the selected one.
  const auto spoken = [&](int photo) -> QAccessibleInterface* {
    QQuickItem* thumb = h.item(QStringLiteral("carouselThumb.%1").arg(h.fixture.id(photo).rawValue));
    return thumb ? QAccessible::queryAccessibleInterface(thumb) : nullptr;
  };
  ASSERT_TRUE(spoken(0));
  EXPECT_EQ(spoken(0)->text(QAccessible::Name).toStdString(), lib.summary(h.fixture.id(0))->fileName);
  EXPECT_TRUE(waitUntil([&] { return spoken(0) && spoken(0)->state().selected && !spoken(1)->state().selected; }));
  h.cull->selectPhoto(h.fixture.id(1).rawValue);
  EXPECT_TRUE(waitUntil([&] { return spoken(1) && spoken(1)->state().selected && !spoken(0)->state().selected; }));

  ASSERT_TRUE(waitUntil([&] { return h.cull->undoEntry().has_value(); }));
  auto* undo = h.item(QStringLiteral("undoLink"));
  ASSERT_TRUE(undo);
  EXPECT_TRUE(waitUntil([&] { return undo->isVisible(); }));
  h.shot("cull_view_after_reject.png");

  h.cull->endSession();
  EXPECT_TRUE(waitUntil([&] { return empty->isVisible(); }));
  h.shot("cull_view_nothing.png");
}

// A burst is checked in detail shot after shot: Z zooms the loupe, and the
// next shot (Right within a group, Down to the next group) opens at the same
// zoom and place.
TEST(CullViews, TheLoupeKeepsItsZoomFromShotToShot) {
  ViewHarness h(3);
  auto& lib = *h.fixture.model;
  ASSERT_NO_FATAL_FAILURE(h.openCullReview(0));
  QQuickItem* loupe = h.item(QStringLiteral("loupeImage"));
  ASSERT_TRUE(loupe);
  ASSERT_TRUE(waitUntil([&] { return loupe->property("hasImage").toBool(); }));
  QTest::keyClick(h.window.get(), Qt::Key_Z, Qt::NoModifier);
  ASSERT_TRUE(waitUntil([&] { return loupe->property("magnificationText").toString() == "250%"; }));
  const QPointF offset = loupe->property("offset").toPointF();
  QTest::keyClick(h.window.get(), Qt::Key_Down, Qt::NoModifier);
  ASSERT_TRUE(waitUntil([&] { return lib.cursor() == h.fixture.id(1); }));
  ASSERT_TRUE(waitUntil([&] { return loupe->property("loadedID").toLongLong() == h.fixture.id(1).rawValue; }));
  EXPECT_EQ(loupe->property("magnificationText").toString().toStdString(), "250%");
  EXPECT_EQ(loupe->property("offset").toPointF(), offset);
  h.shot("cull_view_zoomed_next_shot.png");
}

TEST(CullViews, FaceRowShowsTheShotsFacesOneAtATimeLarge) {
  ViewHarness h(6);
  auto& lib = *h.fixture.model;
  ASSERT_NO_FATAL_FAILURE(h.openCullReview(3));  // one face; the next shot has none
  h.root->forceActiveFocus();
  h.cull->selectPhoto(h.fixture.id(3).rawValue);
  auto* header = h.item(QStringLiteral("faceHeader"));
  auto* large = h.item(QStringLiteral("largeFace"));
  ASSERT_TRUE(header && large);
  ASSERT_TRUE(waitUntil([&] { return header->isVisible() && h.item(QStringLiteral("faceTile.0")); }));
  EXPECT_FALSE(h.item(QStringLiteral("analysisSpinner"))->isVisible()) << "analysis has ended";
  auto* tile = h.item(QStringLiteral("faceTile.0"));
  const auto click = [&](QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(h.window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  };
  click(tile);
  ASSERT_TRUE(waitUntil([&] { return large->isVisible(); }));
  ASSERT_TRUE(waitUntil([&] { return h.images().size() >= 2 && h.images().back()->hasImage(); }));
  h.shot("cull_view_large_face.png");
  click(tile);  // the same face again: the whole photo
  EXPECT_TRUE(waitUntil([&] { return !large->isVisible(); }));

  click(tile);
  ASSERT_TRUE(waitUntil([&] { return large->isVisible(); }));
  QTest::keyClick(h.window.get(), Qt::Key_Down);  // the next shot has no faces
  EXPECT_TRUE(waitUntil([&] { return !large->isVisible() && !header->isVisible(); }))
      << "current " << lib.cursor()->rawValue << " focus " << h.window->activeFocusItem()->metaObject()->className();
  QTest::keyClick(h.window.get(), Qt::Key_Up);
  EXPECT_TRUE(waitUntil([&] { return header->isVisible(); }));
  EXPECT_FALSE(large->isVisible()) << "coming back shows the whole photo";
  QTest::keyClick(h.window.get(), Qt::Key_F);  // faces off
  EXPECT_TRUE(waitUntil([&] { return !header->isVisible(); }));
}

// The review's carousel shows each photo as shot: an edited photo's thumbnail
// is its unedited rendition, and the carousel asks for no edited one.
TEST(CullViews, CarouselThumbnailsShowThePhotosAsShot) {
  ViewHarness h(6);
  auto& lib = *h.fixture.model;
  const auto cache = h.fixture.home.path() / "cull";
  testing_support::seedAnalyses(h.fixture, cache);
  std::vector<std::pair<ImageID, std::uint64_t>> asked;
  lib.setEditedPreviewRequester([&](const ImageSummary& s, std::uint64_t hash) { asked.emplace_back(s.id, hash); });
  EditRecipe r = EditRecipe::defaultRecipe();
  r.exposure = 0.5f;
  const int edited = 4;  // no faces: its carousel thumbnail is all there is of it
  lib.store()->saveRecipe(r, h.fixture.id(edited));
  const auto cell = lib.cell(h.fixture.id(edited));  // the edit hashes are read for the photos in view
  lib.refreshEditHashes();
  ASSERT_TRUE(waitUntil([&] { return cell->editHash() == r.recipeHash(); }));
  ASSERT_NO_FATAL_FAILURE(h.openCullView(cache, 0));
  QQuickItem* thumb = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    thumb = h.item(QStringLiteral("carouselThumb.%1").arg(h.fixture.id(edited).rawValue));
    return thumb && h.allShown(6);
  }));
  testing_support::settle(100);
  for (const auto& [id, hash] : asked) EXPECT_NE(id, h.fixture.id(edited)) << "the carousel asked for the edited rendition";
  const QImage frame = h.shot("cull_carousel_as_shot.png");
  const QColor seen = frame.pixelColor(thumb->mapToScene(QPointF(thumb->width() / 2, thumb->height() / 2)).toPoint());
  EXPECT_TRUE(nearHue(seen.hue(), colourOf(edited).hue())) << seen.name().toStdString();
}

// The review follows the review filter: the carousel holds only the photos
// that pass it, and a filter that passes none leaves nothing to cull.
TEST(CullViews, TheReviewKeepsToTheReviewFilter) {
  ViewHarness h(6);
  ASSERT_NO_FATAL_FAILURE(h.openCullReview(4));
  ASSERT_TRUE(waitUntil([&] { return h.allShown(6); }));
  auto* empty = h.item(QStringLiteral("emptyState"));
  ASSERT_TRUE(empty);

  h.cull->setReviewFilter(ReviewFilter::blurry);  // photos 1 and 2
  EXPECT_TRUE(waitUntil([&] {
    return h.item(QStringLiteral("carouselThumb.%1").arg(h.fixture.id(0).rawValue)) &&
           !h.item(QStringLiteral("carouselThumb.%1").arg(h.fixture.id(4).rawValue));
  })) << "the carousel lists the blurry photos only";
  const auto shown = h.cull->session()->currentImageID();
  EXPECT_TRUE(shown == h.fixture.id(0) || shown == h.fixture.id(1));
  EXPECT_FALSE(empty->isVisible());

  // No photo has a look-alike here: the duplicates filter passes none.
  h.cull->setReviewFilter(ReviewFilter::duplicates);
  EXPECT_TRUE(waitUntil([&] { return h.fixture.model->ids().empty() && empty->isVisible(); }));
  EXPECT_EQ(h.cull->session()->currentImageID(), std::nullopt);
  for (const char* name : {"cullStage", "carousel", "infoStrip"}) {
    SCOPED_TRACE(name);
    QQuickItem* part = h.item(QString::fromUtf8(name));
    EXPECT_TRUE(part && !part->isVisible());
  }
  h.shot("cull_view_nothing_passes_the_filter.png");
}

// A review filter, a search, or a rating filter with a search that hides
// every photo from the review: "Nothing to cull" shows and offers the
// library's command that clears them all at once, and the review comes
// back; with nothing to clear it offers none.
TEST(CullViews, NothingToCullOffersToClearWhatHidesThePhotos) {
  ViewHarness h(6);
  auto& lib = *h.fixture.model;
  ASSERT_NO_FATAL_FAILURE(h.openCullReview(4));
  ASSERT_TRUE(waitUntil([&] { return h.allShown(6); }));
  QQuickItem* empty = h.item(QStringLiteral("emptyState"));
  QQuickItem* clear = h.item(QStringLiteral("clearFilters"));
  ASSERT_TRUE(empty && clear);
  EXPECT_EQ(clear->property("text").toString(), QStringLiteral("Clear Filters and Search"));
  const std::vector<std::pair<const char*, std::function<void()>>> hiders{
      {"the review filter", [&] { h.cull->setReviewFilter(ReviewFilter::duplicates); }},
      {"a search", [&] { lib.setSearchText("no such photo"); }},
      // Either alone leaves a photo (the rating IMG_0000, rated 3; the
      // search IMG_0004): the review comes back whole only when both go.
      {"a rating filter and a search", [&] {
         lib.setMinRating(3);
         lib.setSearchText("IMG_0004");
       }}};
  for (const auto& [what, hide] : hiders) {
    SCOPED_TRACE(what);
    hide();
    ASSERT_TRUE(waitUntil([&] { return lib.ids().empty() && empty->isVisible() && clear->isVisible(); }))
        << "the panel offers to clear " << what;
    h.shot((std::string("cull_view_nothing_under_") + what + ".png").c_str());
    const QPointF centre = clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2));
    QTest::mouseClick(h.window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_TRUE(waitUntil([&] { return lib.ids().size() == 6u && !empty->isVisible(); })) << "the review is back";
    EXPECT_EQ(h.cull->reviewFilter(), ReviewFilter::none);
    EXPECT_EQ(lib.minRating(), 0);
    EXPECT_EQ(lib.searchText(), "");
  }
  h.cull->endSession();
  ASSERT_TRUE(waitUntil([&] { return empty->isVisible(); }));
  EXPECT_FALSE(clear->isVisible()) << "nothing hides the photos: nothing to clear";
}

// A review filter that leaves no photo says so, and its button lifts the review filter with the others.
TEST(CullViews, AnEmptyReviewFilterOffersToClearIt) {
  ViewHarness h(6);
  auto& lib = *h.fixture.model;
  const auto cache = h.fixture.home.path() / "cull";
  const CullResultStore store(cache);
  for (int i = 0; i < 6; ++i) store.save(testing_support::analysis(i + 1, 0.9f), *SourceStamp::read(h.fixture.photoPath(i)));
  h.cull = std::make_unique<CullModel>(lib, cache, h.fixture.defaults);
  h.cull->scheduleAnalysis(true);
  ASSERT_TRUE(waitUntil([&] { return h.cull->analyses().size() == 6u && !h.cull->isRunning(); }));
  h.load("qrc:/zelto/library/grid/qml/GridView.qml");
  h.cull->setReviewFilter(ReviewFilter::blurry);
  auto* title = h.item(QStringLiteral("emptyStateTitle"));
  ASSERT_TRUE(title);
  ASSERT_TRUE(waitUntil([&] { return lib.ids().empty() && title->isVisible(); }));
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("No Matching Photos"));
  h.shot("grid_empty_under_review_filter.png");
  QQuickItem* clear = nullptr;
  for (QQuickItem* c : title->parentItem()->childItems())
    for (QQuickItem* b : c->childItems())
      if (b->isVisible() && b->property("text").toString() == QStringLiteral("Clear Filters and Search")) clear = b;
  ASSERT_TRUE(clear) << "the panel offers to clear the filters";
  const QPointF centre = clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2));
  QTest::mouseClick(h.window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  EXPECT_TRUE(waitUntil([&] { return lib.ids().size() == 6u; })) << "every photo shows again";
  EXPECT_EQ(h.cull->reviewFilter(), ReviewFilter::none);
  EXPECT_FALSE(title->isVisible());
}

}  // namespace
}  // namespace zelto
