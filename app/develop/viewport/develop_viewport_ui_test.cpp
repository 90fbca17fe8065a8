// The editor's photo area as the user meets it: the real edit canvas with
// the viewport and its overlays over a real develop model, catalog and
// llvmpipe engine, offscreen, driven by real mouse events.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QMap>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>

#include "app/develop/viewport/crop_overlay_view.h"
#include "app/develop/develop_test_support.h"
#include "app/develop/viewport/develop_viewport.h"
#include "app/develop/viewport/guide_grid_view.h"
#include "app/develop/viewport/soft_proof_model.h"
#include "app/develop/viewport/viewport_renderer.h"
#include "app/develop/viewport/viewport_view_types.h"
#include "app/library/viewer/library_view_types.h"
#include "platform/color/color_space.h"
#include "platform/gpu/render_thread.h"

namespace zelto {

namespace {

using develop_test::DevelopFixture;
using develop_test::settle;
using develop_test::waitUntil;

double meanLuma(const QImage& image, QRect r = {}) {
  if (r.isNull()) r = image.rect();
  double sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) sum += qGray(image.pixel(x, y));
  }
  return sum / double(r.width() * r.height());
}

struct Canvas {
  Canvas() {
    registerLibraryViewTypes();
    registerDevelopViewportTypes();
    photo = f.addPhoto(240, 160);
    engine.rootContext()->setContextProperty("develop", f.model.get());
    engine.rootContext()->setContextProperty("app", &slotHost);
    engine.rootContext()->setContextProperty("library", static_cast<QObject*>(nullptr));
    QQmlComponent c(&engine);
    c.setData(R"(
import QtQuick
import "qrc:/zelto/library/viewer/qml"
Window {
    width: 508
    height: 388
    visible: true
    EditCanvas { objectName: "editCanvas"; anchors.fill: parent }
})",
              QUrl("qrc:/test/Host.qml"));
    window.reset(qobject_cast<QQuickWindow*>(c.create()));
    if (!window) {
      ADD_FAILURE() << c.errorString().toStdString();
      return;
    }
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  /// The item named `name`: in the object tree, or in the visual tree (the canvas's layers).
  template <class T = QQuickItem>
  T* item(const char* name) {
    if (auto* found = window->findChild<T*>(name)) return found;
    std::function<T*(QQuickItem*)> walk = [&](QQuickItem* i) -> T* {
      if (i->objectName() == QLatin1String(name)) {
        if (auto* t = qobject_cast<T*>(i)) return t;
      }
      for (QQuickItem* child : i->childItems()) {
        if (T* f = walk(child)) return f;
      }
      return nullptr;
    };
    return walk(window->contentItem());
  }
  DevelopViewport* viewport() { return item<DevelopViewport>("developViewport"); }
  /// Waits for the frame of the newest request: none is asked for or being
  /// rendered, and no further frame follows for a moment.
  bool frameSettled() {
    return waitUntil([&] {
      auto* v = viewport();
      return v && v->hasFrame() && nothingPending(v) && shownAll(v);
    });
  }
  static bool nothingPending(DevelopViewport* v) {
    return !v->frameScheduled() && v->shownGeneration() == v->requestedGeneration();
  }
  bool shownAll(DevelopViewport* v) {
    settle(10);
    const int before = v->framesShown();
    settle(60);
    return v->framesShown() == before && v->hasFrame() && nothingPending(v);
  }
  QPoint at(QQuickItem* i, QPointF p) { return i->mapToScene(p).toPoint(); }
  // Opens a photo large enough to have a proxy, and waits for the proxy.
  bool openLarge() {
    return f.open(f.addPhoto(2400, 1600, "large")) && waitUntil([&] { return bool(f.model->proxy()); });
  }
  // The largest grey-level difference over every third pixel of each third row.
  static int greyDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < b.height(); y += 3)
      for (int x = 0; x < b.width(); x += 3) worst = std::max(worst, std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))));
    return worst;
  }
  EditRecipe edited(const std::function<void(EditRecipe&)>& change) {
    EditRecipe r = f.model->recipe();
    change(r);
    return r;
  }

  DevelopFixture f;
  ImageSummary photo;
  develop_test::DevelopSlots slotHost{{
      {"canvas.viewport", "DevelopViewportView.qml"}, {"canvas.crop", "CropOverlay.qml"},
      {"canvas.wbPick", "WBPickOverlay.qml"},         {"canvas.skinPick", "SkinPickOverlay.qml"},
      {"canvas.guides", "GuideGridOverlay.qml"},      {"canvas.gestures", "ViewportGestures.qml"},
      {"canvas.perfHUD", "DevelopHUD.qml"}}};
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST(DevelopViewportUiTest, SliderChangesMoveThePictureAndCompareLayoutsReuseTheBeforeImage) {
  Canvas c;
  ASSERT_TRUE(c.window);
  ASSERT_TRUE(c.f.open(c.photo));
  ASSERT_TRUE(c.frameSettled());
  DevelopViewport* v = c.viewport();
  EXPECT_EQ(v->image().size(), QSize(480, 360)) << "the canvas less its 14-point margin";
  const double plain = meanLuma(v->image());

  c.f.model->setRecipe(c.edited([](EditRecipe& r) { r.exposure = 1; }));
  ASSERT_TRUE(waitUntil([&] { return c.f.model->lastLatencyMs().has_value(); }));
  ASSERT_TRUE(c.frameSettled());
  const double brighter = meanLuma(v->image());
  EXPECT_GT(brighter, plain + 15) << "one stop more is visibly brighter";
  EXPECT_FALSE(c.f.model->stats().frameTimes.empty());

  // Split: the before image over the left half, rendered once for slider changes.
  c.f.model->setProperty("beforeAfter", "split");
  c.f.model->setSplitPosition(0.5);
  ASSERT_TRUE(c.frameSettled());
  const QImage split = v->image();
  const QRect left(0, 0, 240, 360), right(240, 0, 240, 360);
  const QImage single = [&] {
    c.f.model->setProperty("beforeAfter", "off");
    EXPECT_TRUE(c.frameSettled());
    return v->image();
  }();
  EXPECT_LT(meanLuma(split, left), meanLuma(single, left) - 10) << "the before side is the unedited photo";
  EXPECT_NEAR(meanLuma(split, right), meanLuma(single, right), 1.0) << "the edited side as before";
  c.f.model->setProperty("beforeAfter", "split");
  ASSERT_TRUE(c.frameSettled());
  const int beforeRenders = v->renderer()->beforeRenders();
  c.f.model->setRecipe(c.edited([](EditRecipe& r) { r.exposure = 1.5; }));
  ASSERT_TRUE(c.frameSettled());
  EXPECT_EQ(v->renderer()->beforeRenders(), beforeRenders) << "a slider change reuses the before image";

  // Side by side with an odd width leaves one grey column between the halves.
  c.f.model->setProperty("beforeAfter", "sideBySide");
  c.window->setWidth(509);
  ASSERT_TRUE(waitUntil([&] { return v->image().width() == 481; }));
  ASSERT_TRUE(c.frameSettled());
  EXPECT_NEAR(qGray(v->image().pixel(240, 180)), 0.18 * 255, 2) << "column 240 of 481 is the backdrop";
  c.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/develop-viewport-side-by-side.png"));

  // Closing the photo clears the view.
  c.f.model->unload();
  ASSERT_TRUE(waitUntil([&] { return !v->hasFrame(); }));
}

// Photos opened one after the other with the same settings, each drawn at
// under half its size: the next photo's settled frame is that photo, in its
// own proportions, never the one before squeezed into its frame.
TEST(DevelopViewportUiTest, TheNextPhotoIsDrawnAndNotTheOneBeforeInItsFrame) {
  Canvas c;
  ASSERT_TRUE(c.window);
  DevelopViewport* v = c.viewport();
  const auto reddish = [&](int x, int y) {
    const QColor p = v->image().pixelColor(x, y);
    return p.red() > p.green() + 40 && p.red() > p.blue() + 40;
  };
  // Red, green, blue and grey patches, left to right, over a 480 x 360 frame.
  ASSERT_TRUE(c.f.open(c.f.addPhoto(1600, 1200, "patches")));
  ASSERT_TRUE(c.frameSettled());
  ASSERT_TRUE(reddish(60, 180));
  // A portrait photo of a blue ball on grey: 270 x 360 in the middle of the frame.
  ASSERT_TRUE(c.f.open(c.f.addPhoto(900, 1200, "subject")));
  ASSERT_TRUE(c.frameSettled());
  EXPECT_FALSE(reddish(120, 40)) << "the patches were drawn for the portrait photo";
  EXPECT_NEAR(qGray(v->image().pixel(90, 180)), 0.18 * 255, 2) << "the backdrop left of the portrait photo";
  const QColor ground = v->image().pixelColor(360, 40);
  EXPECT_NEAR(ground.red(), ground.blue(), 12) << "the grey ground at its top right";
}

// A quick drag at actual pixels, where every frame draws the full-size
// source: each value comes as soon as the frame of the one before is under
// way, and the photo still changes during the drag, not only at its end.
// The drag's frames filter noise in the part of the photo shown alone; the
// settled frame is the whole photo's, the picture a still edit shows.
TEST(DevelopViewportUiTest, AQuickDragAtActualPixelsShowsPicturesWhileItLasts) {
  Canvas c;
  ASSERT_TRUE(c.window);
  ASSERT_TRUE(c.openLarge()) << "a photo larger than the proxy has one";
  DevelopModel& m = *c.f.model;
  m.setViewport(Viewport::actualPixels({0.5f, 0.5f}));
  m.setRecipe(c.edited([&](EditRecipe& r) { r.detail.lumaNoiseReduction = 80; }));  // the drag's last value
  c.f.advance(std::chrono::milliseconds(250));  // the edit settles
  ASSERT_FALSE(m.isInteracting());
  ASSERT_TRUE(c.frameSettled());
  DevelopViewport* v = c.viewport();
  const QImage still = v->image();
  const auto partialFrames = [&] { return v->renderer()->engine()->stats().partialFrames; };
  const std::int64_t partialBefore = partialFrames();
  m.beginContinuousEdit();
  const int before = v->framesShown();
  for (int step = 1; step <= 8; ++step) {
    const std::uint64_t asked = v->requestedGeneration();
    m.setRecipe(c.edited([&](EditRecipe& r) { r.detail.lumaNoiseReduction = float(40 + 5 * step); }));
    ASSERT_TRUE(waitUntil([&] {
      return v->requestedGeneration() > asked && v->renderer()->generationUnderWay() == v->requestedGeneration();
    })) << "the frame of value " << step << " never started";
  }
  const int duringDrag = v->framesShown() - before;
  m.endContinuousEdit();
  EXPECT_GE(duringDrag, 5) << "of the 7 frames finished before the drag's last value";
  EXPECT_GE(partialFrames() - partialBefore, duringDrag) << "drag frames filter the shown part alone";
  ASSERT_TRUE(c.frameSettled());
  ASSERT_TRUE(c.f.waitForHistogramIdle());
  c.f.advance(std::chrono::milliseconds(250));
  ASSERT_FALSE(m.isInteracting());
  ASSERT_TRUE(c.frameSettled());
  EXPECT_LE(Canvas::greyDifference(v->image(), still), 1) << "the settled picture is the still edit's";
  // The whole photo's filtering follows the settled frame unseen: a pan draws from it.
  ASSERT_TRUE(waitUntil([&] { return !v->renderer()->frameUnderWay(); }));
  const auto filtered = [&] { return v->renderer()->engine()->stats().executed[PipelineStage::noiseReduction]; };
  const std::int64_t partialSettled = partialFrames(), filteredSettled = filtered();
  m.setViewport(Viewport::actualPixels({0.3f, 0.6f}));
  ASSERT_TRUE(c.frameSettled());
  EXPECT_EQ(partialFrames(), partialSettled);
  EXPECT_EQ(filtered(), filteredSettled) << "the pan filtered the photo again";
}

// At fit a drag draws from a small proxy; the frame its settling shows
// (the full-size photo) is rendered into the engine's cache, unseen, as soon
// as the drag's last picture and histogram are done, while the edit has
// yet to settle. The settled frame then filters nothing again and shows
// what a still edit shows.
TEST(DevelopViewportUiTest, ADragsSettledFrameIsRenderedAheadWhileTheEditSettles) {
  Canvas c;
  ASSERT_TRUE(c.window);
  ASSERT_TRUE(c.openLarge());
  DevelopModel& m = *c.f.model;
  m.setRecipe(c.edited([&](EditRecipe& r) { r.detail.lumaNoiseReduction = 60; }));  // the drag's last value
  c.f.advance(std::chrono::milliseconds(250));
  ASSERT_TRUE(c.frameSettled());
  DevelopViewport* v = c.viewport();
  const QImage still = v->image();
  const auto filtered = [&] { return v->renderer()->engine()->stats().executed[PipelineStage::noiseReduction]; };
  m.beginContinuousEdit();
  for (float value : {50.0f, 55.0f, 60.0f}) {
    m.setRecipe(c.edited([&](EditRecipe& r) { r.detail.lumaNoiseReduction = value; }));
    ASSERT_TRUE(c.frameSettled());
  }
  ASSERT_TRUE(c.f.waitForHistogramIdle());
  const std::int64_t filteredInDrag = filtered();
  const std::uint64_t shown = v->shownGeneration();
  m.endContinuousEdit();
  ASSERT_TRUE(waitUntil([&] { return filtered() > filteredInDrag && !v->renderer()->frameUnderWay(); }))
      << "nothing was rendered ahead";
  EXPECT_TRUE(m.isInteracting());
  EXPECT_EQ(v->shownGeneration(), shown) << "the frame rendered ahead was shown";
  c.f.advance(std::chrono::milliseconds(250));
  ASSERT_FALSE(m.isInteracting());
  ASSERT_TRUE(c.frameSettled());
  EXPECT_GT(v->shownGeneration(), shown);
  EXPECT_EQ(filtered(), filteredInDrag + 1) << "the settled frame filtered the photo again";
  EXPECT_LE(Canvas::greyDifference(v->image(), still), 1) << "the settled picture is the still edit's";
}

// The GPU held by a task of its own, as a photo's demosaic holds it for
// seconds on a software rasteriser, until released (at the latest when the
// holder ends). The task shares its state: it may wake only after the holder
// has ended.
struct ViewportRendererGpuHold {
  struct State {
    std::mutex m;
    std::condition_variable changed;
    bool holding = false, released = false;
  };
  std::shared_ptr<State> state = std::make_shared<State>();
  explicit ViewportRendererGpuHold(RenderEngine& engine) {
    engine.device().renderThread()->post([s = state] {
      std::unique_lock l(s->m);
      s->holding = true;
      s->changed.notify_all();
      s->changed.wait(l, [&] { return s->released; });
    });
    std::unique_lock l(state->m);
    state->changed.wait(l, [this] { return state->holding; });
  }
  void release() {
    std::lock_guard g(state->m);
    state->released = true;
    state->changed.notify_all();
  }
  ~ViewportRendererGpuHold() { release(); }
};

TEST(ViewportRendererEnding, EndsAtOnceWhileItsFrameWaitsForTheGpuAndSendsNothingAfter) {
  auto engine = develop_test::sharedEngine();
  auto source = engine->makeTexture(64, 48, std::vector<std::uint16_t>(64 * 48 * 3, 30000));
  std::atomic<int> frames{0};
  const long holders = engine.use_count();
  // As the application's renderer: its process ends at once after it.
  auto renderer = std::make_unique<ViewportRenderer>(engine, [&](ViewportFrame) { ++frames; }, false);
  ViewportFrameRequest r;
  r.generation = 1;
  r.source = source;
  r.sourceID = 1;
  r.recipe = EditRecipe::defaultRecipe();
  r.beforeRecipe = r.recipe;
  r.layout = frameLayout(BeforeAfterMode::off, 0.5, 64, 48);
  ViewportRendererGpuHold hold(*engine);
  renderer->request(r);
  ASSERT_TRUE(develop_test::waitUntil([&] { return renderer->frameUnderWay(); }));
  auto ended = std::async(std::launch::async, [&] { renderer.reset(); });
  const bool endedWhileHeld = ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  hold.release();
  ended.wait();
  EXPECT_TRUE(endedWhileHeld) << "ending waited for the frame's GPU work";
  // The thread lets go of the engine once it has finished the frame.
  ASSERT_TRUE(develop_test::waitUntil([&] { return engine.use_count() == holders; }));
  EXPECT_EQ(frames.load(), 0) << "no frame is handed on after the end";
}

// A frame prepared ahead goes on when the settled frame it prepares is asked
// for (the same source and recipe), whose stages it is computing, and is
// then that frame, not drawn a second time; it gives way to any other frame.
TEST(ViewportRendererPrepared, GoesOnUnderTheFrameItPreparesAndGivesWayToAnother) {
  auto engine = develop_test::sharedEngine();
  const int w = 240, h = 160;
  std::vector<std::uint16_t> pixels(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint16_t(20000 + (i * 7919) % 9000);
  auto source = engine->makeTexture(w, h, pixels);
  std::atomic<int> frames{0};
  auto renderer = std::make_unique<ViewportRenderer>(engine, [&](ViewportFrame) { ++frames; }, false);
  const auto request = [&](std::uint64_t generation, float noiseReduction) {
    ViewportFrameRequest r;
    r.generation = generation;
    r.source = source;
    r.sourceID = 1;
    r.recipe = EditRecipe::defaultRecipe();
    r.recipe.detail.lumaNoiseReduction = noiseReduction;
    r.beforeRecipe = r.recipe;
    r.layout = frameLayout(BeforeAfterMode::off, 0.5, w, h);
    r.givesWay = ViewportFrameRequest::GivesWay::toAny;
    return r;
  };
  const auto filtered = [&] { return engine->stats().executed[PipelineStage::noiseReduction]; };
  const auto done = [&](int shown) {
    return develop_test::waitUntil([&] { return frames.load() == shown && !renderer->frameUnderWay(); });
  };
  // Ahead of the settled frame of the same edit, asked for while it runs.
  std::int64_t before = filtered(), drawn = engine->stats().frames;
  {
    ViewportRendererGpuHold hold(*engine);
    renderer->prepare(request(1, 60));
    ASSERT_TRUE(develop_test::waitUntil([&] { return renderer->frameUnderWay(); }));
    renderer->request(request(2, 60));
  }
  ASSERT_TRUE(done(1));
  EXPECT_EQ(filtered(), before + 1);
  EXPECT_EQ(engine->stats().frames, drawn + 1) << "the settled frame was drawn again after the one prepared for it";
  // Asked for once the prepared one is done: shown without a frame drawn.
  drawn = engine->stats().frames;
  renderer->prepare(request(5, 65));
  ASSERT_TRUE(develop_test::waitUntil([&] { return engine->stats().frames == drawn + 1 && !renderer->frameUnderWay(); }));
  renderer->request(request(6, 65));
  ASSERT_TRUE(done(2));
  EXPECT_EQ(engine->stats().frames, drawn + 1) << "the settled frame was drawn again after the one prepared for it";
  // Ahead of one edit, while a frame of another is asked for.
  before = filtered();
  {
    ViewportRendererGpuHold hold(*engine);
    renderer->prepare(request(3, 70));
    ASSERT_TRUE(develop_test::waitUntil([&] { return renderer->frameUnderWay(); }));
    renderer->request(request(4, 80));
  }
  ASSERT_TRUE(done(3));
  EXPECT_EQ(filtered(), before + 1) << "the frame prepared for another edit did not give way";
}

TEST(DevelopViewportUiTest, CropOverlayDrawsMovesAndStraightens) {
  Canvas c;
  ASSERT_TRUE(c.window);
  ASSERT_TRUE(c.f.open(c.photo));
  c.f.model->setCropMode(true);
  QQuickItem* overlayItem = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (overlayItem = c.item("cropOverlay")) != nullptr; }));
  auto* crop = qobject_cast<CropOverlayView*>(overlayItem);
  ASSERT_TRUE(crop);
  ASSERT_TRUE(c.frameSettled());
  c.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/develop-crop-overlay.png"));
  // The frame, 3:2, fitted into the overlay less 52 points a side: 404 x 284 -> 404 x 269.33.
  const double fx = 52, fy = 52 + (284 - 404.0 / 1.5) / 2, fw = 404, fh = 404.0 / 1.5;
  const auto point = [&](double u, double v) { return c.at(crop, {fx + u * fw, fy + v * fh}); };
  const std::size_t undo = c.f.model->undoStack().size();

  // With the crop at the full frame a drag inside draws a new one.
  QTest::mousePress(c.window.get(), Qt::LeftButton, Qt::NoModifier, point(0.2, 0.25));
  QTest::mouseMove(c.window.get(), point(0.5, 0.5));
  QTest::mouseMove(c.window.get(), point(0.7, 0.75));
  EXPECT_EQ(c.f.model->recipe().geometry.crop, CropRect::full()) << "nothing is written while dragging";
  QTest::mouseRelease(c.window.get(), Qt::LeftButton, Qt::NoModifier, point(0.7, 0.75));
  const CropRect drawn = c.f.model->recipe().geometry.crop;
  EXPECT_NEAR(drawn.x, 0.2, 0.01);
  EXPECT_NEAR(drawn.y, 0.25, 0.01);
  EXPECT_NEAR(drawn.width, 0.5, 0.01);
  EXPECT_NEAR(drawn.height, 0.5, 0.01);
  EXPECT_EQ(c.f.model->undoStack().size(), undo + 1);

  // A drag inside moves it, keeping its size, within the frame.
  QTest::mousePress(c.window.get(), Qt::LeftButton, Qt::NoModifier, point(0.45, 0.5));
  QTest::mouseMove(c.window.get(), point(0.6, 0.5));
  QTest::mouseMove(c.window.get(), point(0.95, 0.5));
  QTest::mouseRelease(c.window.get(), Qt::LeftButton, Qt::NoModifier, point(0.95, 0.5));
  const CropRect moved = c.f.model->recipe().geometry.crop;
  EXPECT_NEAR(moved.x, 0.5, 0.01) << "stopped at the frame's right edge";
  EXPECT_NEAR(moved.width, 0.5, 0.01);
  EXPECT_NEAR(moved.y, 0.25, 0.01);
  EXPECT_EQ(c.f.model->undoStack().size(), undo + 2) << "one entry per handle drag";

  // A new crop drawn with the modifier and too thin to keep is dropped.
  QTest::mousePress(c.window.get(), Qt::LeftButton, Qt::ShiftModifier, point(0.6, 0.4));
  QTest::mouseMove(c.window.get(), point(0.62, 0.42));
  QTest::mouseRelease(c.window.get(), Qt::LeftButton, Qt::ShiftModifier, point(0.62, 0.42));
  EXPECT_EQ(c.f.model->recipe().geometry.crop, moved);
  EXPECT_EQ(c.f.model->undoStack().size(), undo + 2);
  EXPECT_NEAR(crop->cropRect().x(), 0.5, 0.01) << "the former crop is shown again";

  // The ruler: 35 points to the right lowers the angle by 5 degrees, one undo step.
  QQuickItem* ruler = c.item("straightenRuler");
  ASSERT_TRUE(ruler);
  const QPoint r0 = c.at(ruler, {120, 10});
  QTest::mousePress(c.window.get(), Qt::LeftButton, Qt::NoModifier, r0);
  QTest::mouseMove(c.window.get(), r0 + QPoint(20, 0));
  EXPECT_EQ(crop->gridDivisions(), 9);
  QTest::mouseMove(c.window.get(), r0 + QPoint(35, 0));
  QTest::mouseRelease(c.window.get(), Qt::LeftButton, Qt::NoModifier, r0 + QPoint(35, 0));
  EXPECT_NEAR(c.f.model->recipe().geometry.angle, -5, 1e-4);
  EXPECT_EQ(crop->gridDivisions(), 3);
  EXPECT_EQ(c.item("angleReadout")->property("text").toString(), QString::fromUtf8("-5.0\u00b0"));
  EXPECT_EQ(c.f.model->undoStack().size(), undo + 3);

  // The level tool: a line rising 3 degrees to the right turns the photo by +3 from where it is.
  QTest::mouseClick(c.window.get(), Qt::LeftButton, Qt::NoModifier, c.at(c.item("levelButton"), {10, 10}));
  ASSERT_TRUE(crop->levelling());
  EXPECT_TRUE(c.item("levelHint")->isVisible());
  const QPointF a(fx + 50, fy + 150);
  const QPointF b = a + QPointF(200 * std::cos(3 * std::numbers::pi / 180), -200 * std::sin(3 * std::numbers::pi / 180));
  QTest::mousePress(c.window.get(), Qt::LeftButton, Qt::NoModifier, c.at(crop, a));
  QTest::mouseMove(c.window.get(), c.at(crop, (a + b) / 2));
  QTest::mouseRelease(c.window.get(), Qt::LeftButton, Qt::NoModifier, c.at(crop, b));
  EXPECT_NEAR(c.f.model->recipe().geometry.angle, -2, 0.3);
  EXPECT_FALSE(crop->levelling()) << "one line, then the tool is off";

  // Undo moves the shown crop at once.
  c.f.model->undo();
  c.f.model->undo();
  c.f.model->undo();
  EXPECT_NEAR(crop->cropRect().x(), 0.2, 0.01);
}

TEST(DevelopViewportUiTest, PickersGuidesAndZoomGestures) {
  Canvas c;
  ASSERT_TRUE(c.window);
  ASSERT_TRUE(c.f.open(c.photo));
  ASSERT_TRUE(c.frameSettled());

  // One click on the photo picks white balance and ends the picker.
  c.f.model->setPickingWB(true);
  QQuickItem* wb = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (wb = c.item("wbPickOverlay")) != nullptr; }));
  // The picker's hint sits clear of the banner that names the tool.
  QQuickItem* banner = c.item("toolBanner");
  QQuickItem* wbHint = wb->findChild<QQuickItem*>("pickHint");
  ASSERT_TRUE(banner && wbHint);
  ASSERT_TRUE(waitUntil([&] { return banner->isVisible() && banner->height() > 0; }));
  const QRectF bannerRect = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
  const QRectF hintRect = wbHint->mapRectToScene(QRectF(0, 0, wbHint->width(), wbHint->height()));
  EXPECT_FALSE(bannerRect.intersects(hintRect)) << "banner bottom " << bannerRect.bottom() << ", hint top "
                                                << hintRect.top();
  QTest::mouseClick(c.window.get(), Qt::LeftButton, Qt::NoModifier, c.at(wb, {wb->width() / 2, wb->height() / 2}));
  EXPECT_FALSE(c.f.model->pickingWB());
  EXPECT_EQ(c.f.model->recipe().wb.mode, WhiteBalance::Mode::custom) << c.f.model->status();

  // A click on the skin picker's hint still reaches the photo and ends the picker.
  c.f.model->setPickingSkin(true);
  QQuickItem* skin = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (skin = c.item("skinPickOverlay")) != nullptr; }));
  auto* hint = skin->findChild<QQuickItem*>("pickHint");
  ASSERT_TRUE(hint);
  QTest::mouseClick(c.window.get(), Qt::LeftButton, Qt::NoModifier, c.at(hint, {hint->width() / 2, hint->height() / 2}));
  EXPECT_FALSE(c.f.model->pickingSkin());

  // At fit the guide grid spans the photo, not the view.
  c.f.model->setShowGuides(true);
  GuideGridView* grid = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (grid = c.item<GuideGridView>("guideGrid")) != nullptr; }));
  EXPECT_EQ(grid->gridRect(), QRectF(0, 20, 480, 320)) << "240 x 160 fitted into 480 x 360";

  // A plain drag at fit pans nothing; a Ctrl-drag zooms into its marquee; a double-click returns to fit.
  QQuickItem* gestures = c.item("viewportGestures");
  ASSERT_TRUE(gestures);
  const QPoint from = c.at(gestures, {100, 100});
  QTest::mousePress(c.window.get(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(c.window.get(), from + QPoint(60, 40));
  QTest::mouseRelease(c.window.get(), Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 40));
  EXPECT_EQ(c.f.model->viewport(), Viewport::fit());
  QTest::mousePress(c.window.get(), Qt::LeftButton, Qt::ControlModifier, from);
  QTest::mouseMove(c.window.get(), from + QPoint(60, 30));
  QTest::mouseMove(c.window.get(), from + QPoint(120, 90));
  EXPECT_TRUE(c.item("marquee")->isVisible());
  QTest::mouseRelease(c.window.get(), Qt::LeftButton, Qt::ControlModifier, from + QPoint(120, 90));
  EXPECT_FALSE(c.item("marquee")->isVisible());
  EXPECT_NEAR(c.f.model->zoomRelativeToFit(), 4, 0.05) << "120 x 90 points fill the 480 x 360 view";
  EXPECT_EQ(c.item("zoomIndicator")->property("text").toString(), QString("%1%").arg(c.f.model->zoomPercentValue()));
  EXPECT_NE(grid->gridRect(), QRectF(0, 20, 480, 320)) << "the grid follows the zoom";
  ASSERT_TRUE(c.frameSettled());
  c.window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/develop-viewport-zoomed.png"));
  QTest::mouseDClick(c.window.get(), Qt::LeftButton, Qt::NoModifier, from);
  EXPECT_EQ(c.f.model->viewport().zoom, Viewport::Zoom::relativeToFit(1));
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

// A profile copied into ~/.local/share/icc while the program runs is
// offered the next time the menu opens, without a restart.
TEST(SoftProofMenu, OpeningItReadsTheColourFoldersAgain) {
  develop_test::DevelopFixture f(false);
  SoftProofModel proof;
  proof.setDevelop(f.model.get());
  auto offered = [&](const QString& name) {
    for (const QVariant& p : proof.profiles()) {
      if (p.toMap()["name"].toString() == name) return true;
    }
    return false;
  };
  bool loaded = false;
  f.model->loadInstalledProfiles([&] { loaded = true; });
  ASSERT_TRUE(waitUntil([&] { return loaded; }));
  EXPECT_FALSE(offered("Copied Printer"));
  const double primaries[6] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06}, white[2] = {0.3127, 0.3290}, gamma[1] = {2.2};
  std::vector<std::uint8_t> icc = makeMatrixTRCProfile(primaries, white, 0, gamma, "Copied Printer");
  std::copy_n("prtr", 4, icc.begin() + 12);
  writeTestFile(f.home.path() / ".local/share/icc/printers/copied.icc",
                std::string_view(reinterpret_cast<const char*>(icc.data()), icc.size()));
  proof.refreshProfiles();
  EXPECT_TRUE(waitUntil([&] { return offered("Copied Printer"); }));
}

}  // namespace
}  // namespace zelto
