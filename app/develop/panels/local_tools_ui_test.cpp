// The mask, spot and soft-proof tools as the user meets them: the real
// editor canvas (viewport and on-photo overlays) beside the real Masks and
// Retouch panels, over the real develop model, catalog and GPU engine,
// offscreen, driven by mouse events. The photo has four upright patches:
// saturated red, green and blue, then grey. Screenshots go to the
// artefacts folder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMap>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include "app/controls/accessible_item.h"
#include "app/controls/testing/accessibility_check.h"
#include "app/develop/panels/adjustment_panel_model.h"
#include "app/develop/panels/mask_panel_model.h"
#include "app/develop/panels/tool_group.h"
#include "app/develop/develop_test_support.h"
#include "app/develop/viewport/develop_viewport.h"
#include "app/develop/viewport/mask_edit_overlay_view.h"
#include "app/develop/viewport/spot_edit_overlay_view.h"
#include "app/develop/viewport/viewport_view_types.h"
#include "app/library/viewer/library_view_types.h"
#include "platform/color/installed_profiles.h"

namespace zelto {

namespace {

using namespace develop_test;

// The panels bind to `developPanel` by name, so that context property has to be set on the engine
// before this text is instantiated. The object name `editCanvas` lets a test drag over the canvas
// as a whole, even when no overlay is shown.
const QByteArray kHost = hostWindowQml(820, 1500,
    "    Row {\n"
    "        EditCanvas { objectName: \"editCanvas\"; width: 508; height: 388 }\n"
    "        Column {\n"
    "            width: 300\n"
    "            spacing: 12\n"
    "            MaskLayersPanel { width: 300; panel: developPanel }\n"
    "            SpotControls { width: 300; panel: developPanel }\n"
    "        }\n"
    "    }",
    "import \"qrc:/zelto/library/viewer/qml\"\nimport \"qrc:/zelto/develop/panels/qml\"\n");

struct Tools {
  // Builds the whole scene in the order QML needs: types registered, a photo opened, the context
  // properties set, then the host created. A binding evaluated during creation would otherwise
  // fail on an unknown type or name. A test can use the items as soon as this returns, but waits
  // for the first frame itself with frameSettled().
  explicit Tools(const std::string& photo = "patches") {
    installAccessibleItems();  // as the program does
    registerLibraryViewTypes();
    registerDevelopViewportTypes();
    f.model->setStore(std::make_shared<InMemoryRecipeStore>());
    EXPECT_TRUE(f.open(f.addPhoto(240, 160, photo)));
    panel = std::make_unique<AdjustmentPanelModel>(*f.model, nullptr);
    engine.rootContext()->setContextProperty("develop", f.model.get());
    engine.rootContext()->setContextProperty("developPanel", panel.get());
    engine.rootContext()->setContextProperty("app", &slotHost);
    // A null object still defines the name, so QML that mentions `library` reads null instead of
    // raising a reference error.
    engine.rootContext()->setContextProperty("library", static_cast<QObject*>(nullptr));
    QQmlComponent c(&engine);
    c.setData(kHost, QUrl("qrc:/test/ToolsHost.qml"));
    window.reset(qobject_cast<QQuickWindow*>(c.create()));
    // A constructor cannot use ASSERT_*, which returns from its function, so a scene that fails to
    // load stops the program here with the QML errors. Going on would dereference a null window.
    if (!window) qFatal("%s", qPrintable(c.errorString()));
    if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the test window was never exposed");
    settle(20);
  }
  // The window's items hold bindings to the panel and the model, so the window goes while both are
  // still alive.
  ~Tools() { window.reset(); }

  /// The visible item named `name`, popups included.
  template <class T = QQuickItem>
  T* item(const QString& name, QQuickItem* within = nullptr) {
    // Depth first, parents before children, and an invisible item hides its whole subtree from the
    // search. An item with the right name but another type does not end the walk; its children are
    // still searched. Null therefore means "not shown", which the tests use to check that a
    // control is gone.
    std::function<T*(QQuickItem*)> walk = [&](QQuickItem* i) -> T* {
      if (!i->isVisible()) return nullptr;
      if (i->objectName() == name) {
        if (auto* t = qobject_cast<T*>(i)) return t;
      }
      for (QQuickItem* child : i->childItems()) {
        if (T* found = walk(child)) return found;
      }
      return nullptr;
    };
    // Without `within` the search starts at the topmost ancestor of the content item. With it the
    // search stays in that subtree, which is how a test picks the `delete` button of one layer row
    // among several of the same name.
    QQuickItem* top = within ? within : window->contentItem();
    while (!within && top->parentItem()) top = top->parentItem();
    return walk(top);
  }
  /// A point of the item where the finished layout puts it (an item just
  /// shown keeps its old place until the window's next layout pass).
  QPoint at(QQuickItem* i, double fx = 0.5, double fy = 0.5) {
    EXPECT_TRUE(QQuickTest::qWaitForPolish(window.get())) << "the window's layout never finished";
    // The fractions run from the item's top left corner: 0.375 across an item 400 wide is 150 from
    // its left edge. The result is in scene coordinates, the ones the window's mouse events use.
    return i->mapToScene(QPointF(i->width() * fx, i->height() * fy)).toPoint();
  }
  void click(QQuickItem* i, double fx = 0.5, double fy = 0.5) {
    // The assertion leaves this helper alone, not the calling test. A name that finds no item is
    // recorded as a failure and the test goes on without the click.
    ASSERT_NE(i, nullptr);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at(i, fx, fy));
    settle(5);
  }
  void click(const QString& name) { click(item(name)); }
  // Opens the menu, waits for the entry to become visible and clicks it. It does not wait for the
  // layer itself, so a caller adding a kind that needs longer, such as `subject`, waits for the
  // recipe to change.
  void addLayer(const char* kind) {
    click("newLayer");
    ASSERT_TRUE(waitUntil([&] { return item(QString("kind:") + kind) != nullptr; }));
    click(QString("kind:") + kind);
  }
  /// A drag over `i` through the given points (fractions of its size).
  void drag(QQuickItem* i, std::initializer_list<QPointF> points) {
    // The list needs at least one point, since the first is read for the press. Each further point
    // gets three moves to the same place, with nothing interpolated between points. The release
    // repeats the last point, so a list of one point is a press and release in place.
    ASSERT_NE(i, nullptr);
    auto p = points.begin();
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, at(i, p->x(), p->y()));
    for (++p; p != points.end(); ++p) {
      for (int step = 0; step < 3; ++step) QTest::mouseMove(window.get(), at(i, p->x(), p->y()), 5);
    }
    const QPointF last = *(points.end() - 1);
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, at(i, last.x(), last.y()), 5);
    settle(5);
  }
  DevelopViewport* viewport() { return item<DevelopViewport>("developViewport"); }
  /// Waits for a frame after `shown` frames, then until no further one comes.
  bool frameAfter(int shown) {
    // `shown` has to be read before the action that causes the frame. Read afterwards, it may
    // already count that frame, and the wait would then run out although the picture is right.
    return waitUntil([&] { return viewport() && viewport()->framesShown() > shown; }) && frameSettled();
  }
  /// Waits until the newest frame is shown and no further one comes.
  bool frameSettled() {
    // Equal generations alone are not enough: the view must exist and have a frame, and no
    // interaction may be running. The viewport is looked up again on each try because it may not
    // be visible yet.
    return waitUntil(
        [&] {
          auto* v = viewport();
          if (!v || !v->hasFrame() || f.model->isInteracting()) return false;
          settle(10);  // a frame asked for on this turn is requested by now
          return v->shownGeneration() == v->requestedGeneration();
        },
        30000);
  }
  /// The share of the photo area's pixels in the patch column `k` (0…3) that `test` accepts.
  double share(int k, const std::function<bool(QRgb)>& test) {
    // A std::function accepts only callables that fit its signature, so the number of parameters
    // of the caller's lambda picks the overload. The two-parameter lambda here goes to the other
    // one, with the current image as its own reference.
    return share(k, [&](QRgb now, QRgb) { return test(now); });
  }
  /// The same, with the pixel of `reference` (a frame taken before) beside it.
  double share(int k, const std::function<bool(QRgb, QRgb)>& test, const QImage& reference = {}) {
    // Both images are brought to one pixel format so that their channels compare directly. The
    // reference must have the size of the current image, because the same coordinates are read
    // from both.
    const QImage img = viewport()->image().convertToFormat(QImage::Format_RGB32);
    const QImage ref = reference.isNull() ? img : reference.convertToFormat(QImage::Format_RGB32);
    // The photo (3:2) fills the view's width; its patches are quarter columns.
    const int w = img.width(), h = img.height();
    // Samples the middle half of the photo's height and leaves a sixteenth of the width free on
    // each side of the column, away from the patch borders. In an image of 480 by 360 the photo is
    // 320 high and starts at 20, so column 1 covers x 150 to 209 and y 100 to 259.
    const int photoH = w * 2 / 3, top = (h - photoH) / 2;
    int hits = 0, n = 0;
    for (int y = top + photoH / 4; y < top + photoH * 3 / 4; ++y) {
      for (int x = w * k / 4 + w / 16; x < w * (k + 1) / 4 - w / 16; ++x) {
        ++n;
        if (test(img.pixel(x, y), ref.pixel(x, y))) ++hits;
      }
    }
    // An image too small to sample gives 0 instead of a division by zero.
    return n ? double(hits) / n : 0;
  }
  void screenshot(const char* name) { window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/") + name); }
  const EditRecipe& recipe() { return f.model->recipe(); }
  std::size_t undoDepth() { return f.model->undoStack().size(); }

  // Members are destroyed in reverse order, so this order matters: the engine's context holds
  // plain pointers to the model, the panel and the slot host, which are declared before it and
  // thus outlive it. The window, made by the engine, comes last and goes first.
  DevelopFixture f;
  std::unique_ptr<AdjustmentPanelModel> panel;
  develop_test::DevelopSlots slotHost{{
      {"canvas.viewport", "DevelopViewportView.qml"}, {"canvas.gestures", "ViewportGestures.qml"},
      {"canvas.maskEdit", "MaskEditOverlay.qml"},     {"canvas.rangePick", "RangePickOverlay.qml"},
      {"canvas.spotEdit", "SpotEditOverlay.qml"}}};
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

// None of the photo's own patches passes: red lacks the blue, blue lacks the red, and in a grey
// the green is as high as the other two, so it cannot be below 90 while they are above 150.
bool magenta(QRgb p) { return qRed(p) > 150 && qBlue(p) > 150 && qGreen(p) < 90; }

TEST(LocalToolsUI, LayersAreAddedReorderedInvertedAndDeleted) {
  Tools t;
  EXPECT_NE(t.item("masksHint"), nullptr) << "an empty list shows the hint";
  t.addLayer("brush");
  t.addLayer("radial");
  ASSERT_EQ(t.recipe().masks.size(), 2u);
  EXPECT_EQ(t.recipe().masks[0].name, "Brush 1");
  // The number counts layers across kinds, so the first radial gradient is 2 when a brush layer
  // came before it.
  EXPECT_EQ(t.recipe().masks[1].name, "Radial gradient 2");
  EXPECT_EQ(t.f.model->selectedMaskID(), t.recipe().masks[1].id) << "a new layer is selected";
  EXPECT_EQ(t.item("masksHint"), nullptr);
  // The first row cannot move up and the last cannot move down.
  EXPECT_FALSE(t.item("moveUp", t.item("layer:0"))->isEnabled());
  EXPECT_FALSE(t.item("moveDown", t.item("layer:1"))->isEnabled());

  // Kept by id, because the move below changes the layer's index from 1 to 0.
  const std::string radial = t.recipe().masks[1].id;
  const std::size_t depth = t.undoDepth();
  t.click(t.item("moveUp", t.item("layer:1")));
  EXPECT_EQ(t.recipe().masks[0].id, radial) << "moved up: applied first";
  EXPECT_EQ(t.undoDepth(), depth + 1);

  t.click("invertSelection");
  EXPECT_TRUE(t.recipe().masks[0].invert);
  EXPECT_FALSE(t.recipe().masks[1].invert) << "only the selected layer";

  t.click(t.item("delete", t.item("layer:1")));  // the brush layer, not selected
  ASSERT_EQ(t.recipe().masks.size(), 1u);
  EXPECT_EQ(t.f.model->selectedMaskID(), radial) << "deleting another layer keeps the selection";
  t.click(t.item("delete", t.item("layer:0")));
  EXPECT_TRUE(t.recipe().masks.empty());
  EXPECT_EQ(t.f.model->selectedMaskID(), std::nullopt);
  EXPECT_EQ(t.item("maskDetail"), nullptr);
  // The two deletions were separate steps, so one undo brings back the radial layer and not the
  // brush layer.
  t.f.model->undo();
  EXPECT_EQ(t.recipe().masks.size(), 1u) << "each action is one undo step";
}

TEST(LocalToolsUI, SubjectAndBackgroundSelectTheBallAndPeopleFindNobody) {
  Tools t("subject");
  ASSERT_TRUE(t.frameSettled());
  // Taken before a layer exists, so a later rise in red can only come from the selection's tint.
  const QImage untinted = t.viewport()->image().convertToFormat(QImage::Format_RGB32);
  // The share of tinted pixels inside (or outside) the ball, in the photo that fills the view's width.
  const auto tinted = [&](bool inBall) {
    const QImage now = t.viewport()->image().convertToFormat(QImage::Format_RGB32);
    const int w = now.width(), photoH = w * 2 / 3, top = (now.height() - photoH) / 2;
    int hits = 0, n = 0;
    for (int y = top; y < top + photoH; y += 2) {
      for (int x = 0; x < w; x += 2) {
        // Distance from the ball's centre in units of its radius, 1 being the rim. Points between
        // 0.8 and 1.25 are skipped so that a soft mask edge counts for neither side. In a photo of
        // 480 by 320 the centre is (168, 160) and the radius 80; a point 100 to the right of the
        // centre gives 1.25 and counts as outside.
        const double d = std::hypot(x - 0.35 * w, y - top - 0.5 * photoH) / (0.25 * photoH);
        if (inBall ? d > 0.8 : d < 1.25) continue;
        ++n;
        hits += qRed(now.pixel(x, y)) > qRed(untinted.pixel(x, y)) + 40;
      }
    }
    return n ? double(hits) / n : 0;
  };

  int shown = t.viewport()->framesShown();
  t.addLayer("subject");
  // The selection is computed in the background and ends in either a layer or an error. Waiting
  // for both lets a failure show at once with its message instead of after a minute.
  ASSERT_TRUE(waitUntil([&] { return !t.recipe().masks.empty() || t.f.model->aiError(); }, 60000));
  // The message is evaluated only when the assertion fails, that is when there is an error, so the
  // optional is not dereferenced while empty.
  ASSERT_EQ(t.f.model->aiError(), std::nullopt) << *t.f.model->aiError();
  EXPECT_EQ(t.recipe().masks[0].name, "Subject 1");
  EXPECT_NE(t.item("aiEstimateNote"), nullptr) << "the panel says the subject is an estimate";
  ASSERT_TRUE(t.frameAfter(shown));
  EXPECT_GT(tinted(true), 0.9) << "the ball is selected";
  EXPECT_LT(tinted(false), 0.02) << "the ground is not";
  t.screenshot("subject-mask.png");

  shown = t.viewport()->framesShown();
  t.addLayer("background");
  ASSERT_TRUE(waitUntil([&] { return t.recipe().masks.size() == 2; }));
  EXPECT_EQ(t.recipe().masks[1].name, "Background 2");
  // The inversion sits in the AI shape itself and not in the layer's own `invert` flag.
  EXPECT_TRUE(t.recipe().masks[1].shape.as<AIShape>()->invert);
  ASSERT_TRUE(t.frameAfter(shown));
  // The subject layer is still in the recipe, so an untinted ball also shows that the overlay
  // follows the selected layer and not the sum of all layers.
  EXPECT_LT(tinted(true), 0.05) << "the background leaves the ball out";
  EXPECT_GT(tinted(false), 0.9);

  // Read after the two successful layers, so that a failed search which still pushed an undo step
  // would show as a difference.
  const std::size_t depth = t.undoDepth();
  t.addLayer("people");
  ASSERT_TRUE(waitUntil([&] { return t.item("aiError") != nullptr; }, 60000));
  EXPECT_EQ(t.item("aiError")->property("text").toString(), "People: no people found");
  EXPECT_EQ(t.undoDepth(), depth) << "nothing found changes nothing";
}

TEST(LocalToolsUI, BrushPaintsAndErasesAndTheOverlayTintsTheSelection) {
  Tools t;
  ASSERT_TRUE(t.frameSettled());
  const QImage untinted = t.viewport()->image();
  t.addLayer("brush");
  QQuickItem* overlay = t.item("maskEditOverlay");
  ASSERT_NE(overlay, nullptr) << "a brush layer waits for its strokes";
  // Read after the layer was added, so the difference below is the stroke's alone.
  const std::size_t depth = t.undoDepth();
  int shown = t.viewport()->framesShown();
  t.drag(overlay, {{0.15, 0.5}, {0.3, 0.5}, {0.45, 0.5}});
  // Returns a copy read afresh from the recipe on each call, so it also sees strokes added later.
  // The first layer has to be a brush, as the shape pointer is used unchecked.
  const auto strokes = [&] { return t.recipe().masks[0].shape.as<BrushShape>()->strokes; };
  ASSERT_EQ(strokes().size(), 1u);
  EXPECT_GE(strokes()[0].points.size(), 2u);
  EXPECT_FALSE(strokes()[0].erase);
  EXPECT_EQ(t.undoDepth(), depth + 1) << "a stroke is one undo step";
  EXPECT_EQ(t.item("value", t.item("maskSlider:brush.size"))->property("text").toString(), "40 pt");

  ASSERT_TRUE(t.frameAfter(shown));
  const auto redder = [](QRgb now, QRgb before) { return qRed(now) > qRed(before) + 40; };
  // The stroke runs from 0.15 to 0.45 of the width and crosses column 1 (0.25 to 0.5) as a band,
  // so a tenth of the samples is enough. Column 3 begins at 0.75, well clear of it.
  EXPECT_GT(t.share(1, redder, untinted), 0.1) << "the painted part of the green patch is tinted red";
  EXPECT_LT(t.share(3, redder, untinted), 0.01) << "the unpainted grey patch is not";
  t.screenshot("mask-overlay.png");

  t.click("brushErase");
  EXPECT_TRUE(t.f.model->brush().erase);
  t.drag(overlay, {{0.3, 0.45}, {0.3, 0.55}});
  ASSERT_EQ(strokes().size(), 2u);
  EXPECT_TRUE(strokes()[1].erase) << "the next stroke erases";

  // The erasing stroke may still have a frame on its way. Counting before it arrives would let
  // that frame pass for the one without the overlay.
  ASSERT_TRUE(t.frameSettled());
  shown = t.viewport()->framesShown();
  t.click("showMaskOverlay");
  EXPECT_FALSE(t.f.model->showMaskOverlay());
  ASSERT_TRUE(t.frameAfter(shown));
  EXPECT_LT(t.share(1, redder, untinted), 0.01) << "without the overlay no tint";
}

TEST(LocalToolsUI, RadialHandlesRepaintOnlyTheShape) {
  Tools t;
  t.addLayer("radial");
  auto* overlay = t.item<MaskEditOverlayView>("maskEditOverlay");
  ASSERT_NE(overlay, nullptr);
  const auto shape = [&] { return *t.recipe().masks[0].shape.as<RadialGradient>(); };
  // Maps the middle of the photo to the overlay's pixels; dividing by the overlay's size gives the
  // fractions that drag() takes. The press then lands on the centre handle wherever the photo sits
  // in the view.
  const auto centre = t.f.model->viewPoint({0.5f, 0.5f}, overlay->width(), overlay->height());
  ASSERT_TRUE(centre);
  const QPointF c(centre->x / overlay->width(), centre->y / overlay->height());
  t.drag(overlay, {c, c + QPointF(0.1, 0.05)});
  EXPECT_GT(shape().center.x, 0.55f) << "the centre handle moves the ellipse";
  // An unchanged radius shows that the drag took the centre handle and not one on the ellipse's
  // edge.
  EXPECT_FLOAT_EQ(shape().radiusX, 0.25f);
  const QRectF dirty = overlay->lastDirty();
  EXPECT_LT(dirty.width() * dirty.height(), 0.9 * overlay->width() * overlay->height())
      << "only the ellipse's area is repainted";
  EXPECT_NE(t.item("maskSlider:shape.angle"), nullptr);
  EXPECT_EQ(t.item("value", t.item("maskSlider:shape.angle"))->property("text").toString(), "+0°");
}

TEST(LocalToolsUI, ColourAndLuminanceRangesArePickedOnThePhoto) {
  Tools t;
  t.addLayer("colorRange");
  QQuickItem* pick = t.item("rangePickOverlay");
  ASSERT_NE(pick, nullptr) << "a colour-range layer waits for its colour";
  EXPECT_EQ(t.item("pickHint")->property("text").toString(), "Click the colour to select · Esc to cancel");
  EXPECT_EQ(t.item("maskEditOverlay"), nullptr) << "a range-only layer needs no placing";
  // The patches are quarter columns, so their middles lie at 0.125, 0.375, 0.625 and 0.875 of the
  // width.
  t.click(pick, 0.375, 0.5);  // the green patch
  // One click both sets the colour and ends the pick.
  EXPECT_EQ(t.f.model->pickingRange(), std::nullopt);
  ASSERT_TRUE(t.recipe().masks[0].range && t.recipe().masks[0].range->color);
  const float hue = t.recipe().masks[0].range->color->hue;
  EXPECT_GT(hue, 100.f);
  EXPECT_LT(hue, 170.f) << "a green hue";

  t.addLayer("luminanceRange");
  EXPECT_EQ(t.f.model->pickingRange(), std::nullopt) << "a luminance-range layer starts no pick";
  EXPECT_EQ(t.item("value", t.item("maskSlider:lum.min"))->property("text").toString(), "60");
  t.click("pickLuminance");
  ASSERT_NE(t.item("rangePickOverlay"), nullptr);
  EXPECT_EQ(t.item("pickHint")->property("text").toString(), "Click a tone to select · Esc to cancel");
  t.click(t.item("rangePickOverlay"), 0.875, 0.5);  // the grey patch
  const auto lum = *t.recipe().masks[1].range->luminance;
  // Checks the band's width, which does not depend on the exact tone that the grey patch has after
  // rendering.
  EXPECT_NEAR(lum.max - lum.min, 0.3f, 1e-4) << "a band of ±0.15 around the tone";
  EXPECT_GE(lum.smoothness, 0.15f);
  // The recipe keeps the limit as a fraction and the slider shows it in whole hundredths: 0.372
  // reads as "37".
  EXPECT_EQ(t.item("value", t.item("maskSlider:lum.min"))->property("text").toString(),
            QString::number(std::lround(lum.min * 100)));
}

// Saturation -100 on the red patch's colour, then "Invert selection": the
// red patch keeps its colour and the other patches lose theirs, the layer
// staying a colour-range layer (no brush controls, nothing to place).
TEST(LocalToolsUI, AnInvertedColourRangeChangesEverythingButItsColour) {
  Tools t;
  t.addLayer("colorRange");
  t.click(t.item("rangePickOverlay"), 0.125, 0.5);  // the red patch
  ASSERT_TRUE(t.recipe().masks[0].range && t.recipe().masks[0].range->color);
  auto* masks = qobject_cast<MaskPanelModel*>(t.panel->masks());
  // The value is set through the panel's model between the begin and end of a drag, as one slider
  // gesture, instead of by mouse.
  masks->beginDrag();
  masks->setSlider("local.saturation", -100);
  masks->endDrag();
  // The overlay's red tint would change the channels that the grey test below compares.
  t.click("showMaskOverlay");  // the photo itself, untinted
  QQuickItem* invert = t.item("invertSelection");
  ASSERT_NE(invert, nullptr);
  EXPECT_FALSE(invert->property("checked").toBool()) << "a new colour-range layer selects its colour";
  const auto grey = [](QRgb p) {
    // Grey means that the channels lie close together: (120, 125, 118) spans 7 and passes, (200,
    // 40, 40) spans 160 and does not.
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) < 24;
  };
  ASSERT_TRUE(t.frameSettled());
  EXPECT_GT(t.share(0, grey), 0.9) << "the red patch loses its colour";
  EXPECT_LT(t.share(1, grey), 0.05) << "the green patch keeps its colour";

  const std::size_t depth = t.undoDepth();
  int shown = t.viewport()->framesShown();
  t.click(invert);
  EXPECT_TRUE(invert->property("checked").toBool());
  EXPECT_EQ(t.undoDepth(), depth + 1);
  const LocalAdjustment& layer = t.recipe().masks[0];
  EXPECT_TRUE(layer.range && layer.range->invert && layer.range->color) << "the colour's range is inverted";
  // A range-only layer is the empty shape with `invert` set, so the shape covers the whole photo
  // and the range alone narrows it. Inverting the selection must flip the range's flag and leave
  // this one set; flipping it instead would leave a layer that covers nothing.
  EXPECT_TRUE(layer.invert && layer.shape == LocalShape::empty()) << "still a range-only layer";
  EXPECT_EQ(t.item("maskSlider:brush.size"), nullptr) << "no brush controls";
  EXPECT_EQ(t.item("maskEditOverlay"), nullptr) << "nothing to place or paint";
  EXPECT_NE(t.item("maskSlider:col.hue"), nullptr) << "the colour's limits stay";
  ASSERT_TRUE(t.frameAfter(shown));
  EXPECT_LT(t.share(0, grey), 0.05) << "the picked red is kept";
  EXPECT_GT(t.share(1, grey), 0.9) << "the green patch loses its colour";
  EXPECT_GT(t.share(2, grey), 0.9) << "the blue patch loses its colour";
  t.screenshot("colour-range-inverted.png");

  shown = t.viewport()->framesShown();
  t.click(invert);
  EXPECT_FALSE(invert->property("checked").toBool());
  EXPECT_FALSE(t.recipe().masks[0].range->invert);
  // The layer's own flag is true in both states, so the tick follows the range's flag.
  EXPECT_TRUE(t.recipe().masks[0].invert);
  ASSERT_TRUE(t.frameAfter(shown));
  EXPECT_GT(t.share(0, grey), 0.9) << "unticked: the red patch alone again";
}

// The Masks group's Reset, Reset All Adjustments or Undo, while a new
// colour-range layer waits for its colour: the pick ends with the layer, and
// the next click on the photo is the photo's again. The group's Reset also
// ends the selection; after the others it stays, naming no layer, for a redo.
TEST(LocalToolsUI, ResettingTheMasksEndsAPendingPick) {
  struct Ending {
    const char* name;
    std::function<void(Tools&)> end;
    // Whether this ending also clears the selected layer's id.
    bool deselects;
  };
  const std::vector<Ending> endings = {
      {"the Masks group's Reset", [](Tools& t) { t.panel->resetGroup("masks"); }, true},
      {"Reset All Adjustments", [](Tools& t) { t.panel->resetAll(); }, false},
      {"Undo", [](Tools& t) { t.f.model->undo(); }, false},
  };
  for (const auto& [name, end, deselects] : endings) {
    // A fresh scene for each ending, so that no selection, pick or undo step is carried over from
    // the one before.
    Tools t;
    t.addLayer("colorRange");
    ASSERT_NE(t.item("rangePickOverlay"), nullptr) << name;
    ASSERT_NE(t.item("toolBanner"), nullptr) << name;
    end(t);
    settle(5);
    EXPECT_TRUE(t.recipe().masks.empty()) << name;
    EXPECT_EQ(t.f.model->pickingRange(), std::nullopt) << name;
    // The list is empty in all three cases, yet the id is gone after the group's Reset alone.
    EXPECT_EQ(t.f.model->selectedMaskID().has_value(), !deselects) << name;
    EXPECT_EQ(t.item("rangePickOverlay"), nullptr) << name;
    EXPECT_EQ(t.item("toolBanner"), nullptr) << name << ": no banner offers Done for a pick that is over";
    EXPECT_EQ(t.item("deselect"), nullptr) << name << ": no Deselect when no layer is left";
  }
}

TEST(LocalToolsUI, HealAndCloneSpotsAreAddedAndDrawn) {
  Tools t;
  t.click("spotTool");
  EXPECT_TRUE(t.f.model->spotToolActive());
  auto* overlay = t.item<SpotEditOverlayView>("spotEditOverlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(t.item("spotCount"), nullptr);

  t.click(overlay, 0.2, 0.5);  // a click: heal with an automatic source
  ASSERT_EQ(t.recipe().spots.size(), 1u);
  // A copy, since the recipe changes further down while these values are still compared.
  const HealSpot heal = t.recipe().spots[0];
  EXPECT_EQ(heal.mode, SpotMode::heal);
  EXPECT_NEAR(heal.center.x, 0.2f, 0.02f);
  EXPECT_NE(heal.source, heal.center);
  EXPECT_EQ(t.f.model->selectedSpotID(), heal.id);
  EXPECT_EQ(t.item("spotCountText")->property("text").toString(), "1 spot");
  // A screen reader names the tool's switch and the selected spot's buttons.
  std::set<QString> unheard;
  // The inspection collects the names of unlabelled controls in `unheard`. The lower bound on
  // buttons seen keeps the check from passing because it looked at nothing.
  fit::AccessibilityInspection heard("Retouch", unheard);
  heard.run(t.item("spotTool")->parentItem());
  EXPECT_GE(heard.buttonsSeen, 5);
  EXPECT_TRUE(unheard.empty()) << fit::joined(unheard);

  t.click(t.item("segment:clone", t.item("spotMode")));
  EXPECT_EQ(t.f.model->spotTool().mode, SpotMode::clone);
  EXPECT_EQ(t.recipe().spots[0].mode, SpotMode::heal) << "the tool's mode changes no spot";
  // The middle point at 0.45 shows that the source is taken from the end of the drag and not from
  // its first move.
  t.drag(overlay, {{0.6, 0.3}, {0.6, 0.45}, {0.6, 0.7}});  // a drag: the source where it ends
  ASSERT_EQ(t.recipe().spots.size(), 2u);
  const HealSpot clone = t.recipe().spots[1];
  EXPECT_EQ(clone.mode, SpotMode::clone);
  // The drag is given in fractions of the view, the spot in fractions of the photo. In a view of
  // 480 by 360 the photo is 320 high and starts at 20, so 0.3 becomes (108 - 20) / 320 = 0.275,
  // which the tolerance of 0.03 allows for.
  EXPECT_NEAR(clone.center.y, 0.3f, 0.03f);
  EXPECT_NEAR(clone.source.y, 0.7f, 0.03f);
  EXPECT_EQ(t.item("spotCountText")->property("text").toString(), "2 spots");
  const QRectF dirty = overlay->lastDirty();
  EXPECT_LT(dirty.width(), overlay->width()) << "only the spots' area is repainted";
  ASSERT_TRUE(t.frameSettled());
  t.screenshot("spot-overlay.png");

  const std::size_t depth = t.undoDepth();
  t.click(t.item("deleteSpot"));
  EXPECT_EQ(t.recipe().spots.size(), 1u);
  EXPECT_EQ(t.item("selectedSpot"), nullptr);
  EXPECT_EQ(t.undoDepth(), depth + 1);
  t.click("removeAllSpots");
  EXPECT_TRUE(t.recipe().spots.empty());
}

// Leaving Retouch or Masks for another workspace (a tab of the panel) ends
// the tool there: no overlay, banner or handles stay over the photo.
TEST(LocalToolsUI, ChangingTheWorkspaceEndsTheSpotToolAndTheLayerSelection) {
  Tools t;
  const int adjust = workspaceIndex("adjust");
  t.panel->setWorkspace(workspaceIndex("retouch"));
  t.click("spotTool");
  ASSERT_NE(t.item("spotEditOverlay"), nullptr);
  ASSERT_NE(t.item("toolBanner"), nullptr);
  t.panel->setWorkspace(adjust);
  settle(5);
  EXPECT_FALSE(t.f.model->spotToolActive());
  EXPECT_EQ(t.item("spotEditOverlay"), nullptr);
  EXPECT_EQ(t.item("toolBanner"), nullptr);

  t.panel->setWorkspace(workspaceIndex("masks"));
  t.addLayer("radial");
  ASSERT_TRUE(t.f.model->selectedMaskID());
  ASSERT_NE(t.item("maskEditOverlay"), nullptr);
  // A radial layer starts no pick of its own, so one is set on the model. Leaving the workspace
  // then has both a selection and a pending pick to end.
  t.f.model->setPickingRange(RangePick::color);
  t.panel->setWorkspace(adjust);
  settle(5);
  EXPECT_EQ(t.f.model->selectedMaskID(), std::nullopt);
  EXPECT_FALSE(t.f.model->pickingRange());
  EXPECT_EQ(t.item("maskEditOverlay"), nullptr);
  // A copy is needed, as the recipe read after the drag is compared with it. The drag starts in
  // the middle of the canvas, where a new radial gradient has its centre handle.
  const EditRecipe before = t.recipe();
  t.drag(t.item("editCanvas"), {{0.5, 0.5}, {0.7, 0.6}});
  EXPECT_EQ(t.recipe(), before) << "a drag over the photo moves no handle";
}

// Each component row shows its shape's title whole beside its operation,
// "Not", "Edit" and remove buttons, and its operation menu changes it.
TEST(LocalToolsUI, ComponentRowsShowTheirShapesTitles) {
  Tools t;
  t.addLayer("radial");
  auto* masks = qobject_cast<MaskPanelModel*>(t.panel->masks());
  ASSERT_NE(masks, nullptr);
  masks->addComponent("subtract", "linear");
  masks->addComponent("intersect", "radial");
  masks->addComponent("add", "brush");
  settle(5);
  // In the order in which the components were added. The brush component has no strokes yet and is
  // titled "Whole image".
  const char* titles[] = {"Linear gradient", "Radial gradient", "Whole image"};
  const char* ops[] = {"Subtract", "Intersect", "Add"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QQuickItem* row = t.item(QString("component:%1").arg(i));
    ASSERT_NE(row, nullptr);
    QQuickItem* title = t.item("componentTitle", row);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), titles[i]);
    EXPECT_FALSE(title->property("truncated").toBool()) << "width " << title->width();
    EXPECT_TRUE(t.item("op", row)->property("text").toString().startsWith(ops[i]));
    QQuickItem* remove = t.item("removeComponent", row);
    ASSERT_NE(remove, nullptr);
    // The button's right edge in the row's coordinates; beyond the row's width it would be cut off
    // or lie outside the panel.
    EXPECT_LE(remove->mapToItem(row, QPointF(remove->width(), 0)).x(), row->width()) << "the row fits the panel";
  }
  t.screenshot("mask-component-rows.png");
  t.click(t.item("op", t.item("component:0")));
  // The menu's entries can be found only once it has opened, so the click waits for the entry.
  ASSERT_TRUE(waitUntil([&] { return t.item("op:intersect") != nullptr; }));
  t.click("op:intersect");
  EXPECT_EQ(t.recipe().masks[0].components[0].op, MaskOp::intersect);
}

TEST(LocalToolsUI, SoftProofGamutWarningMarksTheSaturatedPatches) {
  // A display profile of narrow primaries, far inside sRGB, installed for this user.
  constexpr double primaries[6] = {0.45, 0.35, 0.33, 0.45, 0.25, 0.22};
  constexpr double white[2] = {0.3127, 0.3290};
  constexpr double gamma[1] = {2.2};
  auto icc = makeMatrixTRCProfile(primaries, white, 0, gamma, "Narrow Proof");
  // Bytes 12 to 15 of an ICC header hold the device class, and `mntr` marks a display profile.
  // Four bytes are copied, without the terminating zero.
  std::copy_n("mntr", 4, icc.begin() + 12);
  Tools t;
  const auto folder = profileFolders()[2];
  std::filesystem::create_directories(folder);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the profiles are loaded.
  std::ofstream(folder / "narrow.icc", std::ios::binary)
      .write(reinterpret_cast<const char*>(icc.data()), std::streamsize(icc.size()));
  bool listed = false;
  // The list arrives through a callback, and `listed` has to stay alive until then, which the wait
  // below ensures.
  t.f.model->loadInstalledProfiles([&] { listed = true; });
  ASSERT_TRUE(waitUntil([&] { return listed; }));
  // The desktop's own profiles may be listed too: the one installed here is found by name.
  const auto& installed = t.f.model->installedProfiles();
  const auto narrow = std::find_if(installed.begin(), installed.end(),
                                   [](const ProofProfile& p) { return p.name == "Narrow Proof"; });
  ASSERT_NE(narrow, installed.end());
  const ProofProfile narrowProfile = *narrow;

  // The View menu's submenu works on this develop model: it lists the
  // installed profile after the built-ins and its switch turns soft proof on.
  QQmlComponent menuComponent(&t.engine, QUrl("qrc:/zelto/develop/viewport/qml/SoftProofMenu.qml"));
  std::unique_ptr<QObject> menu(menuComponent.create());
  ASSERT_NE(menu, nullptr) << menuComponent.errorString().toStdString();
  QObject* proof = menu->property("proof").value<QObject*>();
  ASSERT_NE(proof, nullptr);
  const QVariantList profiles = proof->property("profiles").toList();
  // Three built-in profiles come first, hence the search for the installed one starts at index 3.
  ASSERT_EQ(profiles.size(), 3 + static_cast<int>(installed.size()));
  EXPECT_EQ(profiles[2].toMap()["name"].toString(), "Adobe RGB (1998)") << "the built-ins first";
  EXPECT_TRUE(std::any_of(profiles.begin() + 3, profiles.end(),
                          [](const QVariant& p) { return p.toMap()["name"].toString() == "Narrow Proof"; }));
  proof->setProperty("enabled", true);
  EXPECT_TRUE(t.f.model->softProof().enabled);
  // Switched off again, because the next check needs a frame without soft proof.
  proof->setProperty("enabled", false);

  ASSERT_TRUE(t.frameSettled());
  EXPECT_EQ(t.share(0, magenta), 0) << "soft proof off";
  SoftProofSettings s;
  s.enabled = true;
  s.gamutWarning = true;
  s.profile = narrowProfile;
  int shown = t.viewport()->framesShown();
  t.f.model->setSoftProof(s);
  ASSERT_TRUE(t.f.model->displayTransform() && t.f.model->displayTransform()->softProof);
  ASSERT_TRUE(t.frameAfter(shown));
  // Near-complete coverage is expected for the three saturated patches, whose colours the narrow
  // profile cannot hold.
  for (int patch : {0, 1, 2}) EXPECT_GT(t.share(patch, magenta), 0.9) << "saturated patch " << patch;
  EXPECT_LT(t.share(3, magenta), 0.01) << "the grey patch is in gamut";
  t.screenshot("soft-proof-gamut-warning.png");

  // The gamut warning stays set in `s`, so the check below shows that `enabled` alone takes the
  // marking away.
  s.enabled = false;
  shown = t.viewport()->framesShown();
  t.f.model->setSoftProof(s);
  ASSERT_TRUE(t.frameAfter(shown));
  EXPECT_EQ(t.share(0, magenta), 0) << "soft proof off again";
}

}  // namespace
}  // namespace zelto
