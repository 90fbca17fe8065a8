// The adjustment panel as the user meets it: the real QML over the real
// develop model, catalog and GPU engine, offscreen, driven by real mouse and
// key events. The rendered picture is checked through the model's histogram
// of the edited render. Screenshots go to the artefacts folder.
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include "app/develop/panels/adjustment_panel_model.h"
#include "app/develop/develop_test_support.h"
#include "app/presets/preset_model.h"
#include "app/scene_graph_atlas.h"
#include "app/library/viewer/library_view_types.h"
#include "app/library/window_key_router.h"
#include "presets/preset_store.h"
#include "presets/recipe_sections.h"
#include "app/develop/panels/recipe_field.h"
#include "app/develop/logic/slider_entry.h"
#include "platform/defaults/user_defaults.h"
#include "profiles/testing/tiff_builder.h"

namespace zelto {
namespace {

using namespace develop_test;

// The panel fills the host window and the copy sheet sits beside it in the same window, so one
// item search reaches both. The QML reads its models through context properties, which have to be
// set on the engine before this source is instantiated.
const QByteArray kHostQml = hostWindowQml(300, 4200,
    "    AdjustmentPanel { anchors.fill: parent }\n"
    "    CopySettingsSheet {}",
    "import \"qrc:/zelto/develop/panels/qml\"\nimport \"qrc:/zelto/presets/qml\"\n");

/// The item named `name` under `root`, visible ones only; open popups are searched through the window's overlay.
QQuickItem* findIn(QQuickItem* root, const QString& name) {
  // The search is depth first and returns the first match, so a name used in several places, such
  // as "value" or "track", needs a narrower root. A null root gives null, and a hidden item counts
  // as absent; the tests use that null to mean "not shown".
  if (!root) return nullptr;
  if (root->objectName() == name && root->isVisible()) return root;
  for (QQuickItem* c : root->childItems()) {
    if (QQuickItem* f = findIn(c, name)) return f;
  }
  return nullptr;
}

// Appends to `out` without clearing it, in tree order, parents before children. A hidden item ends
// the walk for its whole subtree. A match doesn't end it: items nested in a matching item are
// tested too, and the root itself can be collected.
void collect(QQuickItem* root, const QString& prefix, std::vector<QQuickItem*>& out) {
  if (!root || !root->isVisible()) return;
  if (root->objectName().startsWith(prefix)) out.push_back(root);
  for (QQuickItem* c : root->childItems()) collect(c, prefix, out);
}

/// Mean level 0...255 of the edited render's luma histogram.
double meanLevel(const Histogram& h) {
  // The average of the bin numbers weighted by their counts: 3 pixels at level 10 and 1 at level
  // 20 give (30 + 20) / 4 = 12.5. An empty histogram gives 0 instead of a division by zero.
  double sum = 0, n = 0;
  for (std::size_t i = 0; i < h.luma.size(); ++i) {
    sum += static_cast<double>(i) * h.luma[i];
    n += h.luma[i];
  }
  return n > 0 ? sum / n : 0;
}

// One running panel per test: a photo open in the develop model, the panel's model, the QML engine
// and the shown window, with helpers that find items by object name and send them real input.
// Tests then compare the recipe, the undo depth and what the items show.
struct Panel {
  // The order matters: the recipe store is in place before the photo opens, the photo is open
  // before the panel's model is built on it, and the context properties exist before the QML is
  // created, since its bindings look them up by name as they are first evaluated.
  Panel() {
    fixture.model->setStore(std::make_shared<InMemoryRecipeStore>());
    EXPECT_TRUE(fixture.open(fixture.addPhoto(96, 64)));
    panel = std::make_unique<AdjustmentPanelModel>(*fixture.model, defaults);
    panel->setPresets(&presets);
    registerLibraryViewTypes();  // the panel writes its keys through the library's key names
    engine.rootContext()->setContextProperty("developPanel", panel.get());
    engine.rootContext()->setContextProperty("presetModel", &presets);
    engine.rootContext()->setContextProperty("develop", fixture.model.get());
    QQmlComponent component(&engine);
    // The URL is the base against which the source's relative references are resolved; the QML
    // itself comes from the string.
    component.setData(kHostQml, QUrl(QStringLiteral("qrc:/zelto/test/PanelHost.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    // A fatal assertion can't be used in a constructor, as it returns from the function with a
    // value expression. Without a window no helper works, so the process ends here with the QML
    // errors instead.
    if (!window) qFatal("%s", qPrintable(component.errorString()));
    if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the test window was never exposed");
    settle(20);
  }
  // The items go first, while the models and the engine their bindings read are still alive.
  ~Panel() { window.reset(); }

  DevelopModel& model() { return *fixture.model; }
  const EditRecipe& recipe() { return fixture.model->recipe(); }
  std::size_t undoDepth() { return fixture.model->undoStack().size(); }
  // Without `within` the search starts at the topmost ancestor of the content item, so that popups
  // drawn outside the content are found as well. A null `within` means the same whole-window
  // search, so an inner lookup is confined to its container only if that container was itself
  // found.
  QQuickItem* item(const QString& name, QQuickItem* within = nullptr) {
    if (within) return findIn(within, name);
    QQuickItem* top = window->contentItem();
    while (top->parentItem()) top = top->parentItem();
    return findIn(top, name);
  }
  QQuickItem* slider(const QString& key) { return item("slider:" + key); }
  /// A point of the item as the user sees it. An item just shown or resized
  /// keeps its old place until the window's next layout pass, and a click
  /// lets events run between press and release, so the pass could move the
  /// item away from under the pointer: the layout is finished first.
  QPoint at(QQuickItem* i, double fx = 0.5, double fy = 0.5) {
    EXPECT_TRUE(QQuickTest::qWaitForPolish(window.get())) << "the window's layout never finished";
    // The fractions run from the item's top left corner (0, 0) to its bottom right (1, 1), and the
    // result is rounded to whole pixels: 0.85 on an item 200 wide is 170 from its left edge.
    // Values derived from a click therefore carry a rounding error of up to half a pixel.
    return i->mapToScene(QPointF(i->width() * fx, i->height() * fy)).toPoint();
  }
  void click(QQuickItem* i, double fx = 0.5, double fy = 0.5) {
    // A failed assertion in a helper leaves only the helper. The test goes on without the click
    // and reports the checks that depended on it too.
    ASSERT_NE(i, nullptr);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at(i, fx, fy));
    settle(5);
  }
  void doubleClick(QQuickItem* i) {
    ASSERT_NE(i, nullptr);
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, at(i));
    settle(5);
  }
  /// A drag along the item through the given fractions of its width.
  void drag(QQuickItem* i, std::initializer_list<double> xs, double fy = 0.5) {
    // Presses at the first fraction, moves to each later one and releases at the last. `xs` must
    // hold at least one fraction. Two equal ones, as in {0.3, 0.3}, press and release on one spot
    // with moves that go nowhere.
    ASSERT_NE(i, nullptr);
    auto p = xs.begin();
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, at(i, *p, fy));
    for (++p; p != xs.end(); ++p) {
      // The four moves go to the same point, not to points between; a path with intermediate
      // positions has to name them in `xs`. The point is worked out anew for each event, so an
      // item that shifts during the drag is still followed.
      for (int step = 1; step <= 4; ++step) QTest::mouseMove(window.get(), at(i, *p, fy), 5);
    }
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, at(i, *(xs.end() - 1), fy), 5);
    settle(5);
  }
  void type(QQuickItem* sliderItem, const char* text, Qt::Key end = Qt::Key_Return) {
    click(item("value", sliderItem));
    ASSERT_NE(item("entry", sliderItem), nullptr) << "a click on the value opens the entry field";
    // Selects the text the field opened with, so that the typed characters replace it instead of
    // being added to it. The end key then decides: Return takes the entry, Escape drops it.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    for (const char* c = text; *c; ++c) QTest::keyClick(window.get(), *c);
    QTest::keyClick(window.get(), end);
    settle(5);
  }
  // The slider has to be on show: a slider in a closed section or a hidden mode isn't found, and
  // its value text then isn't looked up within it.
  QString valueText(const QString& key) { return item("value", slider(key))->property("text").toString(); }
  /// Opens a disclosure (a "more:<group>" or "sub:<name>" item) unless it is open.
  void open(const QString& name) {
    // A click on the header toggles, so an open disclosure must be left alone or it would close.
    // The header is found by the disclosure's title, read from the item, and clicked near its left
    // end.
    QQuickItem* d = item(name);
    ASSERT_NE(d, nullptr) << name.toStdString();
    if (!d->property("expanded").toBool()) click(item("disclosure:" + d->property("title").toString(), d), 0.1);
  }
  void openEverything() {
    // Outer disclosures come before the "sub:" ones because lookups see visible items only:
    // "sub:bw", for example, can be found once "more:colour" is open.
    for (const char* name : {"more:light", "more:colour", "more:detail", "more:effects", "sub:mixer", "sub:grading",
                             "sub:bw", "sub:skin"}) {
      open(name);
    }
  }
  void screenshot(const char* name) {
    window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/") + name);
  }

  // Declaration order is part of the design. `presets` takes its folder from `fixture`, and
  // members are destroyed in reverse: the window and engine before the panel's model, and that
  // before the presets, defaults and develop model it was given by pointer or reference.
  DevelopFixture fixture{false};
  std::shared_ptr<UserDefaults> defaults = std::make_shared<InMemoryDefaults>();
  PresetModel presets{std::make_shared<PresetStore>(fixture.home.path() / "DevelopPresets")};
  std::unique_ptr<AdjustmentPanelModel> panel;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

// Checks one gesture from four sides: the recipe's value, the number of undo steps, the brightness
// of the rendered picture and the text beside the slider.
TEST(ParamSlider, ADragIsOneUndoStepAndMovesThePicture) {
  Panel p;
  QQuickItem* track = p.item("track", p.slider("exposure"));
  ASSERT_NE(track, nullptr);
  p.click(track, 0.5);  // the value now sits exactly under the pointer
  // Not exactly one, because the middle of the track may already stand for the current value, and
  // then the click changes nothing.
  EXPECT_LE(p.undoDepth(), 1u) << "a click on the track is at most one step";
  const float start = p.recipe().exposure;
  const std::size_t depth = p.undoDepth();
  // The histogram follows the recipe with a delay. Read before the render is idle, it could still
  // describe the picture as it was before the click, and the later comparison would start from the
  // wrong level.
  ASSERT_TRUE(p.fixture.waitForHistogramIdle());
  const double before = meanLevel(*p.model().histogram());

  p.drag(track, {0.5, 0.6, 0.5});
  // Exact float equality holds here because the same pointer position on the same track gives the
  // same value; this is why the preceding click first put the value under the pointer.
  EXPECT_EQ(p.recipe().exposure, start) << "back where it began";
  EXPECT_EQ(p.undoDepth(), depth) << "a drag that ends where it began makes no step";

  // Passes through three positions after the press, yet one step is expected: moves within a
  // single press belong together, and the release closes the step.
  p.drag(track, {0.5, 0.55, 0.6, 0.7});
  EXPECT_GT(p.recipe().exposure, start + 1.5f);
  EXPECT_EQ(p.undoDepth(), depth + 1);
  ASSERT_TRUE(p.fixture.waitForHistogramIdle());
  EXPECT_GT(meanLevel(*p.model().histogram()), before + 10) << "brighter";
  EXPECT_TRUE(p.valueText("exposure").startsWith("+"));
  EXPECT_TRUE(p.valueText("exposure").endsWith(" EV"));

  p.click(p.item("undo"));
  // One undo goes back to the value before the press, not to one of the positions passed on the
  // way.
  EXPECT_EQ(p.recipe().exposure, start);
  EXPECT_EQ(p.valueText("exposure").toStdString(), formatSliderValue("%+.2f EV", start));
}

// A store whose reads wait until it is let go, as a catalog on a slow disk does.
struct HeldRecipeStore final : RecipeStore {
  // Declared before `released`, which is made from it: members are initialised in this order, and
  // a promise hands out its future once. A test calls set_value() a single time to let the reads
  // go; a second call would throw.
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  // Blocks the calling thread until the release and then reports that nothing is saved for the
  // photo. Once released, later loads return at once, as the shared future stays ready and can be
  // waited on repeatedly.
  std::optional<EditRecipe> load(ImageID) override {
    released.wait();
    return std::nullopt;
  }
  void save(const EditRecipe&, ImageID) override {}
};

// While the next photo's saved edits are read, the panel shows none: a drag
// on it changes nothing and says why, and once they are in it takes drags.
TEST(ParamSlider, ADragWhileThePhotosEditsAreReadIsRefusedInWords) {
  Panel p;
  auto store = std::make_shared<HeldRecipeStore>();
  // The test keeps its own pointer to the store so that it can release the read later, after the
  // model has started it.
  p.model().setStore(store);
  p.model().load(p.fixture.addPhoto(96, 64));
  // load() has returned although the store is still blocked, so the read runs on another thread.
  // Were it made on this one, the test would hang on the line above.
  ASSERT_FALSE(p.model().recipeKnown());
  QQuickItem* track = p.item("track", p.slider("tone.contrast"));
  ASSERT_NE(track, nullptr);
  p.drag(track, {0.5, 0.7, 0.9});
  // The refused drag leaves the default recipe in place, and the reason appears as an error
  // status. Both are checked before the release, while the outcome of the read is still open.
  EXPECT_EQ(p.recipe(), EditRecipe::defaultRecipe());
  EXPECT_TRUE(p.model().statusIsError());
  EXPECT_NE(p.model().status().find("are still being read"), std::string::npos) << p.model().status();

  store->go.set_value();
  // The release only lets the read finish; its result still has to travel back to the model, so
  // the second drag waits until the model accepts edits.
  ASSERT_TRUE(waitUntil([&] { return p.model().canEdit(); }));
  p.drag(track, {0.5, 0.7, 0.9});
  EXPECT_GT(p.recipe().tone.contrast, 20.f) << "the drag is taken once the edits are in";
}

TEST(ParamSlider, TypedValuesAreFilteredClampedAndOneStepEach) {
  Panel p;
  QQuickItem* exposure = p.slider("exposure");
  p.type(exposure, "+2.5 EV");
  // The sign and the unit are part of what may be typed. 2.5 is exact in binary, so the float can
  // be compared with ==.
  EXPECT_EQ(p.recipe().exposure, 2.5f);
  EXPECT_EQ(p.undoDepth(), 1u);
  p.type(exposure, "7");
  EXPECT_EQ(p.recipe().exposure, 5.0f) << "clamped";
  p.type(exposure, "5");
  // The count over these entries: 2.5 is step 1, 7 is clamped to 5 and is step 2, and typing 5
  // again equals the stored value and adds none.
  EXPECT_EQ(p.undoDepth(), 2u) << "the value it already has adds nothing";
  // Neither entry holds a number once filtered: "abc" has no usable character and "-" is a sign
  // alone. Return then closes the field and keeps the old value instead of reading the entry as 0.
  p.type(exposure, "abc");
  p.type(exposure, "-");
  EXPECT_EQ(p.recipe().exposure, 5.0f);
  EXPECT_EQ(p.item("entry", exposure), nullptr) << "the field closed";
  p.type(exposure, "1", Qt::Key_Escape);
  EXPECT_EQ(p.recipe().exposure, 5.0f) << "Escape discards";
  p.type(p.slider("tone.contrast"), "150");
  EXPECT_EQ(p.recipe().tone.contrast, 100);
  EXPECT_EQ(p.valueText("tone.contrast"), "+100");
}

TEST(ParamSlider, ResetsAndKeysAreUndoSteps) {
  Panel p;
  QQuickItem* shadows = p.slider("tone.shadows");
  // The reset button of an unchanged slider stays in the layout, transparent and disabled. Opacity
  // doesn't affect visibility, so item() still finds it and the test looks at opacity and enabled
  // state instead of expecting null.
  EXPECT_EQ(p.item("reset", shadows)->opacity(), 0);
  EXPECT_FALSE(p.item("reset", shadows)->isEnabled());
  p.doubleClick(p.item("label", shadows));
  EXPECT_EQ(p.undoDepth(), 0u) << "resetting a neutral value adds nothing";

  p.type(shadows, "30");
  EXPECT_EQ(p.item("reset", shadows)->opacity(), 1);
  p.click(p.item("reset", shadows));
  EXPECT_EQ(p.recipe().tone.shadows, 0);
  // Step 1 is the typed 30 and step 2 the reset. The reset is an edit of its own, so undoing it
  // brings the 30 back, as the double click on the label shows below.
  EXPECT_EQ(p.undoDepth(), 2u);
  p.type(shadows, "30");
  p.doubleClick(p.item("label", shadows));
  EXPECT_EQ(p.recipe().tone.shadows, 0);
  p.model().undo();
  EXPECT_EQ(p.recipe().tone.shadows, 30);

  // Keys on the unfocused-by-mouse slider: each step one undo entry.
  const std::size_t depth = p.undoDepth();
  // Key events go to the item with active focus, so the track has to receive it first. The depth
  // is taken after the undo above, which itself changes the history.
  p.item("track", shadows)->forceActiveFocus();
  QTest::keyClick(p.window.get(), Qt::Key_Right);
  QTest::keyClick(p.window.get(), Qt::Key_Right);
  settle(5);
  EXPECT_GT(p.recipe().tone.shadows, 30);
  EXPECT_EQ(p.undoDepth(), depth + 2);
}

TEST(AdjustmentPanel, EverySliderOfEverySectionChangesItsSetting) {
  Panel p;
  // Custom white balance and enabled black and white come first because their sliders are hidden
  // otherwise, and collect() skips hidden items.
  p.model().editRecipe([](EditRecipe& r) { r.wb.mode = WhiteBalance::Mode::custom; r.color.bw.enabled = true; });
  settle(5);
  p.openEverything();
  std::vector<QQuickItem*> sliders;
  collect(p.window->contentItem(), "slider:", sliders);
  // A slider added to or taken from the adjust workspace changes this number here and in the keys
  // test below. The count also guards the loop, which would pass without checking anything on an
  // empty list.
  EXPECT_EQ(sliders.size(), 49u) << "every slider of the adjust workspace";
  for (QQuickItem* s : sliders) {
    const QString key = s->property("key").toString();
    // The slider's key doubles as the path of its recipe field. The result is dereferenced
    // unchecked, so a slider's key has to name a field readRecipeField() knows.
    const float before = *readRecipeField(p.recipe(), key.toStdString());
    const std::size_t depth = p.undoDepth();
    // 85 % along the track has to differ from the value each slider starts with, otherwise the
    // click would change nothing and both checks would fail.
    p.click(p.item("track", s), 0.85);
    EXPECT_NE(*readRecipeField(p.recipe(), key.toStdString()), before) << key.toStdString();
    EXPECT_EQ(p.undoDepth(), depth + 1) << key.toStdString();
  }
  p.screenshot("adjustment_panel_all_open.png");
}

/// The visible text fields under `root` that take typing (a drop-down's
/// text is drawn by a field that takes none).
void collectTextFields(QQuickItem* root, std::vector<QQuickItem*>& out) {
  // The text item types are matched by class name, and inherits() also accepts types derived from
  // them, such as the text fields of Qt Quick Controls. Disabled fields are left out, since a
  // click can't give them focus.
  if (!root || !root->isVisible()) return;
  if ((root->inherits("QQuickTextInput") || root->inherits("QQuickTextEdit")) && root->isEnabled() &&
      !root->property("readOnly").toBool())
    out.push_back(root);
  for (QQuickItem* c : root->childItems()) collectTextFields(c, out);
}

// Once the pointer or an entry is done with a control of the panel, the
// editor's keys are the editor's: Right, which moves to the next photo,
// reaches the window's key handler (and moves no slider) after a drag of
// each slider, and after each text field's entry ends with Return, with
// Escape or with a click elsewhere (on the histogram), in every workspace.
TEST(AdjustmentPanel, EveryControlLeavesTheKeysToTheEditorOnceThePointerIsDone) {
  Panel p;
  WindowKeyRouter router(p.window.get());  // as in the library window
  int rights = 0;
  // Takes Right and declines the other keys, so typed letters, Return and Escape go on to the
  // focused field. Both phases of Right are consumed, but only the press is counted, so one key
  // click adds one.
  router.setHandler([&](const KeyInput& k) {
    if (k.key != KeyInput::rightArrow) return false;
    if (k.phase == KeyInput::Phase::down) ++rights;
    return true;
  });
  // Sends one Right and tells whether the handler saw exactly one press. The first settle() lets a
  // control finish giving up its focus, and the count is compared with its value just before, so
  // earlier presses don't matter.
  const auto rightReachesTheEditor = [&] {
    settle(5);
    const int before = rights;
    QTest::keyClick(p.window.get(), Qt::Key_Right);
    settle(5);
    return rights == before + 1;
  };
  p.model().editRecipe([](EditRecipe& r) { r.wb.mode = WhiteBalance::Mode::custom; r.color.bw.enabled = true; });
  settle(5);
  p.openEverything();
  std::vector<QQuickItem*> sliders;
  collect(p.window->contentItem(), "slider:", sliders);
  ASSERT_EQ(sliders.size(), 49u);
  for (QQuickItem* s : sliders) {
    const std::string key = s->property("key").toString().toStdString();
    p.drag(p.item("track", s), {0.4, 0.5, 0.6});
    // Taken after the drag and before Right is looked at again: a slider that kept the focus would
    // step away from this value, which the second check catches even if the handler had counted
    // the key.
    const float dragged = *readRecipeField(p.recipe(), key);
    EXPECT_TRUE(rightReachesTheEditor()) << key << ": the slider kept Right after its drag";
    EXPECT_EQ(*readRecipeField(p.recipe(), key), dragged) << key << ": Right moved the slider";
  }
  // A slider the keyboard focused (Tab) keeps its arrows, until a click elsewhere.
  QQuickItem* track = p.item("track", p.slider("exposure"));
  // The focus reason is the point: focus gained with Tab keeps the arrow keys on the slider,
  // whereas focus gained with the pointer is given up when the gesture ends.
  track->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_TRUE(track->hasActiveFocus());
  EXPECT_FALSE(rightReachesTheEditor()) << "a slider focused from the keyboard lost its arrows";
  p.click(p.item("histogramCanvas"));
  EXPECT_TRUE(rightReachesTheEditor()) << "a slider focused from the keyboard kept Right after a click elsewhere";
  p.type(p.slider("exposure"), "1.5");
  EXPECT_TRUE(rightReachesTheEditor()) << "the typed value's field kept Right";

  // The lens search field is inside this group, so unless the group is opened the field is
  // invisible and would be missed by the collection below.
  p.click(p.item("groupTitle", p.item("group:lens")), 0.2);  // Lens & Profile starts collapsed
  std::size_t fieldsSeen = 0;
  for (const char* workspace : {"adjust", "presets"}) {
    p.click(p.item(QString("tab:") + workspace));
    // Collected anew in each workspace, because switching the tab changes which fields are
    // visible.
    std::vector<QQuickItem*> fields;
    collectTextFields(p.window->contentItem(), fields);
    EXPECT_FALSE(fields.empty()) << workspace;
    fieldsSeen += fields.size();
    for (QQuickItem* field : fields) {
      // The parentheses matter: the colon text is first joined to a std::string, which can then be
      // added to the plain C string. Without them two character pointers would be added, which
      // doesn't compile.
      const std::string name = workspace + (": " + field->objectName().toStdString());
      // Each field is entered three times, once for each way an entry can end. A letter is typed
      // each time, so it is an entry in progress that ends and not just a focused field.
      for (const char* end : {"Return", "Escape", "a click elsewhere"}) {
        p.click(field);
        ASSERT_TRUE(field->hasActiveFocus()) << name;
        QTest::keyClick(p.window.get(), 'q');
        // Comparing with a std::string compares the characters; two plain literals would be
        // compared by address.
        if (end == std::string("Return")) QTest::keyClick(p.window.get(), Qt::Key_Return);
        else if (end == std::string("Escape")) QTest::keyClick(p.window.get(), Qt::Key_Escape);
        else p.click(p.item("histogramCanvas"));
        EXPECT_TRUE(rightReachesTheEditor()) << name << " kept Right after " << end;
      }
    }
  }
  EXPECT_GE(fieldsSeen, 3u) << "the lens search, the preset name and the snapshot name";
}

TEST(AdjustmentPanel, SectionSlidersMoveThePictureTheRightWay) {
  Panel p;
  // Types a value, measures the finished render and undoes the edit, waiting for the render both
  // times. Each measurement thus starts from the same unedited picture, and the results can all be
  // compared with one base level.
  auto levelAfter = [&](const char* key, const char* typed) {
    p.type(p.slider(key), typed);
    EXPECT_TRUE(p.fixture.waitForHistogramIdle());
    const double level = meanLevel(*p.model().histogram());
    p.model().undo();
    EXPECT_TRUE(p.fixture.waitForHistogramIdle());
    return level;
  };
  const double base = meanLevel(*p.model().histogram());
  // Two stops darker has to move the mean by more than 10 levels; for the shadows and the
  // vignette, which touch part of the picture, just the direction is checked.
  EXPECT_LT(levelAfter("exposure", "-2"), base - 10);
  EXPECT_GT(levelAfter("tone.shadows", "100"), base);
  p.open("more:effects");
  EXPECT_LT(levelAfter("vignette.amount", "-100"), base) << "a dark vignette";
}

TEST(AdjustmentPanel, GroupsCollapseResetAndMarkEdits) {
  Panel p;
  EXPECT_EQ(p.item("groupContent", p.item("group:lens")), nullptr) << "Lens & Profile starts collapsed";
  p.click(p.item("groupTitle", p.item("group:light")), 0.2);
  // The stored list holds the lens group, collapsed from the start, followed by the one just
  // closed. Writing the first change thus keeps the initial state instead of replacing it.
  EXPECT_EQ(p.defaults->stringOr("develop.collapsedSections", ""), "lens,light");
  EXPECT_EQ(p.item("groupContent", p.item("group:light")), nullptr);
  // Opens the group again; the exposure slider used next couldn't be found in a collapsed one.
  p.click(p.item("groupTitle", p.item("group:light")), 0.2);

  EXPECT_EQ(p.item("editedDot", p.item("group:light")), nullptr);
  EXPECT_EQ(p.item("tabDot", p.item("tab:adjust")), nullptr);
  p.type(p.slider("exposure"), "1.3");
  p.open("more:light");
  p.type(p.slider("highlightRecovery"), "40");
  // The tint is a change outside the Light group. It is there to show that the group's reset takes
  // back its own settings and no others.
  p.model().editRecipe([](EditRecipe& r) { r.wb.tint = 12; });
  EXPECT_TRUE(waitUntil([&] { return p.item("editedDot", p.item("group:light")) != nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return p.item("tabDot", p.item("tab:adjust")) != nullptr; }));
  EXPECT_EQ(p.item("tabDot", p.item("tab:presets")), nullptr);
  EXPECT_EQ(p.item("sync", p.item("group:light")), nullptr) << "no sync without other photos";

  const std::size_t depth = p.undoDepth();
  p.click(p.item("groupReset", p.item("group:light")));
  EXPECT_EQ(p.recipe().exposure, 0);
  // Both settings were changed in separate steps, yet one click on the group's reset returns both
  // to neutral and adds a single step.
  EXPECT_EQ(p.recipe().highlightRecovery, 0);
  EXPECT_EQ(p.recipe().wb.tint, 12) << "white balance is Colour's";
  EXPECT_EQ(p.undoDepth(), depth + 1);
  EXPECT_EQ(p.item("groupReset", p.item("group:light")), nullptr);

  std::optional<PresetScope> synced;
  // The variable starts empty and is also empty after a call without a scope, so the assertion
  // below proves both that the callback ran and that it was given a scope.
  p.panel->onSync = [&](std::optional<PresetScope> s) { synced = s; };
  p.panel->setCanSync(true);
  ASSERT_TRUE(waitUntil([&] { return p.item("sync", p.item("group:colour")) != nullptr; }));
  p.click(p.item("sync", p.item("group:colour")));
  ASSERT_TRUE(synced);
  // The scope is a set of bits. 0xF1 is 0x80 + 0x40 + 0x20 + 0x10 + 0x01 and lacks 0x02, the
  // exposure bit, so syncing this group leaves the other photos' exposure out.
  EXPECT_EQ(synced->rawValue, 0xF1u);
}

TEST(AdjustmentPanel, WorkspacesDriveTheToolsAndAreKept) {
  Panel p;
  p.click(p.item("tab:crop"));
  EXPECT_TRUE(p.model().cropMode());
  EXPECT_EQ(p.defaults->stringOr("develop.workspace", ""), "crop");
  // Relies on the chevron being the first child of the group's title; another item placed before
  // it in the QML would be the one tested here.
  EXPECT_EQ(p.item("groupTitle", p.item("group:geometry"))->childItems().front()->isVisible(), false)
      << "no chevron outside the adjust workspace";
  p.click(p.item("tab:adjust"));
  EXPECT_FALSE(p.model().cropMode()) << "leaving the crop workspace ends crop mode";

  // The link runs both ways: choosing the crop tab turns crop mode on, and crop mode turned on by
  // other code selects the tab. The tab is numbered 1 in the model, the masks tab 3.
  p.model().setCropMode(true);
  settle(5);
  EXPECT_EQ(p.panel->workspace(), 1) << "crop mode from outside shows the crop workspace";
  p.click(p.item("tab:adjust"));

  p.click(p.item("pickWB"));
  EXPECT_TRUE(p.model().pickingWB());
  p.click(p.item("tab:masks"));
  EXPECT_FALSE(p.model().pickingWB()) << "leaving the colour group ends picking";

  // A second panel model on the same defaults stands in for the next session. It starts in the
  // workspace chosen last, so the choice was written when it was made and not when the first panel
  // closes.
  AdjustmentPanelModel again(p.model(), p.defaults);
  EXPECT_EQ(again.workspace(), 3) << "the workspace outlives the panel";
}

TEST(AdjustmentPanel, WhiteBalanceModeAndBlackAndWhiteFollowTheRecipe) {
  Panel p;
  // Set through the model because the selector offers no automatic mode of its own. The panel
  // treats it like As Shot and hides the temperature slider.
  p.model().editRecipe([](EditRecipe& r) { r.wb.mode = WhiteBalance::Mode::auto_; });
  settle(5);
  EXPECT_EQ(p.slider("wb.temperature"), nullptr) << "auto reads as As Shot";
  p.click(p.item("segment:custom", p.item("wbMode")));
  EXPECT_EQ(p.recipe().wb.mode, WhiteBalance::Mode::custom);
  ASSERT_NE(p.slider("wb.temperature"), nullptr);
  EXPECT_EQ(p.valueText("wb.temperature"), "5500 K");
  p.type(p.slider("wb.temperature"), "1500");
  // 1500 lies below the slider's range and is clamped to its lower end, 2000. Going back to As
  // Shot hides the slider but leaves the number in the recipe, ready for the next switch to
  // custom.
  EXPECT_EQ(p.recipe().wb.temperature, 2000);
  p.click(p.item("segment:asShot", p.item("wbMode")));
  EXPECT_EQ(p.slider("wb.temperature"), nullptr);
  EXPECT_EQ(p.recipe().wb.temperature, 2000) << "kept while hidden";

  p.open("more:colour");
  p.open("sub:bw");
  // Opening the section isn't enough: its sliders appear once black and white is switched on.
  EXPECT_EQ(p.slider("bw.red"), nullptr);
  p.click(p.item("bwEnabled"));
  EXPECT_TRUE(p.recipe().color.bw.enabled);
  ASSERT_NE(p.slider("bw.magenta"), nullptr);
  EXPECT_TRUE(p.item("sub:bw")->property("dot").toBool());

  p.open("sub:grading");
  p.type(p.slider("grading.blend"), "60");
  EXPECT_TRUE(p.item("sub:grading")->property("dot").toBool());
  // The selector decides whose sliders are shown, one tonal range at a time: with the midtones
  // chosen, the sliders of the shadows are no longer visible and lookups return null.
  p.click(p.item("segment:midtones", p.item("wheel")));
  EXPECT_NE(p.slider("grading.midtones.hue"), nullptr);
  EXPECT_EQ(p.slider("grading.shadows.hue"), nullptr);
  EXPECT_TRUE(p.valueText("grading.midtones.hue").endsWith(QString::fromUtf8("\u00b0")));
}

TEST(HistogramView, IndicatorsToggleTheClippingWarnings) {
  Panel p;
  p.screenshot("adjustment_panel_fresh.png");
  EXPECT_TRUE(p.panel->hasHistogram());
  QQuickItem* shadows = p.item("shadowClipping");
  ASSERT_NE(shadows, nullptr);
  p.click(shadows);
  EXPECT_TRUE(p.model().viewOverlays().clipping);
  EXPECT_EQ(shadows->opacity(), 1) << "full strength while the warnings are on";
  // Both indicators act on one shared flag, so the highlight indicator turns off what the shadow
  // indicator turned on.
  p.click(p.item("highlightClipping"));
  EXPECT_FALSE(p.model().viewOverlays().clipping);
  p.click(p.item("disclosure:Histogram"), 0.1);
  // The fallback is true, so a false result can come only from a stored value: closing the section
  // was written to the defaults.
  EXPECT_FALSE(p.defaults->boolOr("edit.histogramExpanded", true));
}

TEST(CurveEditor, PressAddsAndDragsAPointAsOneStep) {
  Panel p;
  p.open("more:light");
  QQuickItem* area = p.item("curveArea");
  ASSERT_NE(area, nullptr);
  EXPECT_FALSE(p.item("curveReset")->isEnabled());
  p.drag(area, {0.5, 0.55}, 0.3);  // unit (0.5, 0.7) moved right
  // The two end points and the new one. The new point is at index 1 because it lies between them.
  ASSERT_EQ(p.recipe().curve.rgb.size(), 3u);
  // The height is measured upwards while item coordinates run downwards, so 0.3 from the top is 1
  // - 0.3 = 0.7. The tolerance of 0.02 covers rounding to whole pixels.
  EXPECT_NEAR(p.recipe().curve.rgb[1].y, 0.7, 0.02);
  EXPECT_EQ(p.undoDepth(), 1u);
  EXPECT_TRUE(p.item("curveReset")->isEnabled());

  p.model().undo();
  EXPECT_TRUE(p.recipe().curve.isIdentity(CurveChannel::rgb));

  // The R channel's reset leaves RGB alone.
  p.drag(area, {0.3, 0.3}, 0.2);
  // The editor shows one channel at a time, and presses and the reset act on that one. The RGB
  // curve therefore keeps its third point from the press before the switch.
  p.click(p.item("segment:red", p.item("curveChannel")));
  p.drag(area, {0.6, 0.6}, 0.6);
  EXPECT_EQ(p.recipe().curve.red.size(), 3u);
  p.click(p.item("curveReset"));
  EXPECT_TRUE(p.recipe().curve.isIdentity(CurveChannel::red));
  EXPECT_EQ(p.recipe().curve.rgb.size(), 3u);
}

TEST(AdjustmentPanel, ResetAllRestoresTheDefaultRecipeAsOneStep) {
  Panel p;
  p.click(p.item("more"));
  EXPECT_FALSE(p.item("resetAll")->isEnabled());
  // Closes the menu, so that the next click on its button opens it again and the slider isn't
  // covered meanwhile.
  QTest::keyClick(p.window.get(), Qt::Key_Escape);
  settle(5);
  p.type(p.slider("tone.contrast"), "40");
  p.click(p.item("more"));
  p.click(p.item("resetAll"));
  EXPECT_EQ(p.recipe(), EditRecipe::defaultRecipe());
  // One step for the typed contrast and one for the reset, although the reset replaces the whole
  // recipe. Undo brings the 40 back.
  EXPECT_EQ(p.undoDepth(), 2u);
  p.click(p.item("undo"));
  EXPECT_EQ(p.recipe().tone.contrast, 40);
}

TEST(AdjustmentPanel, CropAndGeometryControlsEditTheGeometry) {
  Panel p;
  p.click(p.item("tab:crop"));
  EXPECT_EQ(p.item("clearCrop"), nullptr) << "hidden for the full frame";
  p.click(p.item("segment:portrait", p.item("cropOrientation")));
  p.click(p.item("aspect:16:9"));
  ASSERT_TRUE(p.model().cropAspect());
  // The button names the landscape ratio, and the portrait choice made before inverts it: 16:9
  // becomes 9 / 16 = 0.5625.
  EXPECT_FLOAT_EQ(*p.model().cropAspect(), 9.0f / 16.0f);
  EXPECT_EQ(p.item("aspectState")->property("text").toString(), "Locked");
  p.click(p.item("freeAspect"));
  EXPECT_FALSE(p.model().cropAspect());
  EXPECT_EQ(p.item("aspectState")->property("text").toString(), "Free");
  EXPECT_EQ(p.item("freeAspect"), nullptr) << "a free aspect is said once, not beside a dead \"Free\" button";
  p.click(p.item("cropButton"));  // done cropping keeps the crop
  EXPECT_FALSE(p.model().cropMode());
  // Freeing the aspect and leaving crop mode both keep the crop frame, so the photo is no longer
  // at full frame and the button to clear the crop appears.
  ASSERT_NE(p.item("clearCrop"), nullptr);
  p.click(p.item("clearCrop"));
  EXPECT_EQ(p.recipe().geometry.crop, CropRect::full());

  const std::size_t depth = p.undoDepth();
  p.click(p.item("rotateRight"));
  p.click(p.item("rotateRight"));
  // Two quarter turns to the right make half a turn, and each turn is an undo step of its own.
  EXPECT_EQ(p.recipe().geometry.orientation, Orientation::down);
  EXPECT_EQ(p.undoDepth(), depth + 2);
  p.click(p.item("flip"));
  EXPECT_TRUE(p.recipe().geometry.flipHorizontal);
  p.model().undo();
  EXPECT_FALSE(p.recipe().geometry.flipHorizontal);

  p.open("more:geometry");
  EXPECT_FALSE(p.item("resetPerspective")->isEnabled());
  p.type(p.slider("perspective.scale"), "120");
  EXPECT_TRUE(p.item("resetPerspective")->isEnabled());
  p.doubleClick(p.item("label", p.slider("perspective.scale")));
  EXPECT_EQ(p.recipe().geometry.perspective.scale, 100) << "Scale's neutral is 100";
  EXPECT_EQ(p.valueText("perspective.scale"), "100 %");
  p.type(p.slider("geometry.angle"), "3.25");
  // 3.25 is exact in binary, so showing one decimal is a true tie, and printf-style rounding goes
  // to the even digit: 3.2, not 3.3. The recipe isn't rounded by the display.
  EXPECT_EQ(p.valueText("geometry.angle"), QString::fromUtf8("+3.2\u00b0"));
  p.screenshot("adjustment_panel_crop.png");
}

TEST(CopySettingsSheet, CopiesTheCheckedSectionsOnly) {
  Panel p;
  p.type(p.slider("exposure"), "1");
  const std::size_t depth = p.undoDepth();
  p.model().setShowCopySheet(true);
  settle(10);
  ASSERT_NE(p.item("copy"), nullptr);
  // The check boxes are named after their scope bit in decimal, so "section:4096" is the section
  // with bit 0x1000.
  EXPECT_TRUE(p.item("section:4096")->property("checked").toBool()) << "every section to begin with";
  p.click(p.item("quick:None"));
  EXPECT_FALSE(p.item("copy")->isEnabled());
  p.click(p.item("section:8"));
  p.click(p.item("section:2"));
  p.click(p.item("copy"));
  EXPECT_FALSE(p.model().showCopySheet());
  ASSERT_TRUE(p.model().clipboard());
  // The clipboard takes the complete recipe whatever is checked; the scope stored beside it says
  // which parts count. Here it is 8 + 2 = 0xA.
  EXPECT_EQ(*p.model().clipboard(), p.recipe());
  EXPECT_EQ(p.model().clipboardScope().rawValue, 0xAu);
  EXPECT_EQ(p.undoDepth(), depth) << "copying leaves the history alone";

  p.model().setShowCopySheet(true);
  settle(10);
  p.click(p.item("quick:Look only"));
  EXPECT_FALSE(p.item("section:1")->property("checked").toBool());
  // The button shows its "&": the text drawn (the plain text item's own
  // text, under the label's shortcut marking) is the title itself.
  QQuickItem* without = p.item("quick:Without crop & white balance");
  ASSERT_NE(without, nullptr);
  QStringList drawn;
  // A std::function because the lambda calls itself. Within this test it hides the free function
  // of the same name.
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* i) {
    // Climbs to the QQuickText class and reads the property through that class's meta object. A
    // label type derived from it may declare a `text` of its own, which a plain property("text")
    // would return instead of the text being drawn.
    const QMetaObject* m = i->metaObject();
    while (m && QByteArray(m->className()) != "QQuickText") m = m->superClass();
    if (m) drawn << m->property(m->indexOfProperty("text")).read(i).toString();
    for (QQuickItem* c : i->childItems()) collect(c);
  };
  collect(without);
  EXPECT_TRUE(drawn.contains("Without crop & white balance")) << drawn.join("|").toStdString();
  p.click(p.item("cancelCopy"));
  EXPECT_FALSE(p.model().showCopySheet());
  EXPECT_EQ(p.model().clipboardScope().rawValue, 0xAu) << "Cancel copies nothing";

  // The keys: Escape closes without copying, Return copies the checked sections.
  p.model().setShowCopySheet(true);
  settle(10);
  QTest::keyClick(p.window.get(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !p.model().showCopySheet(); })) << "Escape left the sheet open";
  EXPECT_EQ(p.model().clipboardScope().rawValue, 0xAu);
  p.model().setShowCopySheet(true);
  settle(10);
  QTest::keyClick(p.window.get(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !p.model().showCopySheet(); })) << "Return left the sheet open";
  // All 16 bits are set although "Look only" was chosen before the cancel: the sheet starts with
  // every section checked each time it opens and doesn't remember the last selection.
  EXPECT_EQ(p.model().clipboardScope().rawValue, 0xFFFFu) << "Return copies every checked section";
}

TEST(PresetsSection, HoverPreviewsAClickAppliesAsOneStepAndTheLookSavesAsAPreset) {
  Panel p;
  p.click(p.item("tab:presets"));
  // A built-in preset that changes the open photo.
  const DevelopPreset* chosen = nullptr;
  // Picks the preset by its effect instead of by name, so the test survives changes to the
  // built-in list. A preset equal to the current recipe at half strength would make the preview
  // and undo checks meaningless. `chosen` points into the returned list, which therefore has to
  // outlive the loop.
  for (const DevelopPreset& d : DevelopPreset::builtIns()) {
    if (!(blendPreset(p.recipe(), d.recipe, d.scope, 0.5) == p.recipe())) {
      chosen = &d;
      break;
    }
  }
  ASSERT_NE(chosen, nullptr);
  QQuickItem* row = p.item("preset:" + QString::fromStdString(chosen->name));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(p.item("deletePreset", row), nullptr) << "built-in presets have no trash button";

  // The model counts in percent and blendPreset() in fractions, so 50 here corresponds to the 0.5
  // used above and for `half`.
  p.presets.setStrength(50);
  EXPECT_EQ(p.item("presetStrengthValue")->property("text").toString(), "50");
  const EditRecipe before = p.recipe();
  const EditRecipe half = blendPreset(before, chosen->recipe, chosen->scope, 0.5);
  QTest::mouseMove(p.window.get(), p.at(row));
  // Moving the pointer onto the row sets a separate hover recipe. The photo's own recipe and its
  // history stay as they are until the click, which applies the same blend and clears the preview.
  ASSERT_TRUE(waitUntil([&] { return p.model().hoverRecipe().has_value(); }));
  EXPECT_EQ(*p.model().hoverRecipe(), half) << "half the preset, previewed";
  EXPECT_EQ(p.panel->hoveredPreset().toStdString(), chosen->id);
  EXPECT_EQ(p.recipe(), before) << "a preview changes nothing";

  const std::size_t depth = p.undoDepth();
  p.click(row);
  EXPECT_EQ(p.recipe(), half);
  EXPECT_EQ(p.undoDepth(), depth + 1);
  EXPECT_FALSE(p.model().hoverRecipe());
  p.click(p.item("undo"));
  EXPECT_EQ(p.recipe(), before);

  // Save the current look with only exposure included.
  p.open("presetInclude");
  for (const QVariant& section : p.presets.orderedSectionRows()) {
    const int bits = section.toMap()["bits"].toInt();
    QQuickItem* box = p.item("include:" + QString::number(bits));
    ASSERT_NE(box, nullptr);
    // A click toggles, so it is sent only where the box differs from what is wanted: checked for
    // bit 0x2, exposure, and unchecked elsewhere. The result doesn't depend on how the boxes start
    // out.
    if (box->property("checked").toBool() != (bits == 0x2)) p.click(box);
  }
  EXPECT_EQ(p.presets.saveScope(), PresetScope::exposure);
  EXPECT_FALSE(p.item("savePreset")->isEnabled()) << "no name yet";
  p.click(p.item("presetName"));
  for (char c : std::string("Mine")) QTest::keyClick(p.window.get(), c);
  ASSERT_TRUE(p.item("savePreset")->isEnabled());
  p.click(p.item("savePreset"));
  ASSERT_TRUE(waitUntil([&] { return p.item("preset:Mine") != nullptr; }));
  EXPECT_EQ(p.item("presetMessage")->property("text").toString(), QString::fromUtf8("Saved \u201CMine\u201D."));
  EXPECT_NE(p.item("presetGroup:User"), nullptr);
  EXPECT_NE(p.item("deletePreset", p.item("preset:Mine")), nullptr);
  EXPECT_EQ(p.item("presetName")->property("text").toString(), "");
  QQuickItem* group = p.item("group:presets");
  ASSERT_NE(group, nullptr);
  // Grabs the whole window and cuts out the group, whose rectangle is first mapped from its own
  // coordinates to those of the scene.
  p.window->grabWindow()
      .copy(group->mapRectToScene(group->boundingRect()).toRect())
      .save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/presets_section.png"));
}

// The installed database holds two calibrations of the Sigma 18-50mm f/2.8
// EX DC for the same mounts, differing in their crop factor: each row says
// what sets it apart, and says it within the row.
TEST(LensGroup, RowsOfTheInstalledDatabaseNeverReadAlike) {
  const std::filesystem::path installed = "/usr/share/lensfun/version_1";
  // The test depends on data of the machine it runs on, so a missing database makes it skipped,
  // not failed.
  if (!std::filesystem::exists(installed / "slr-sigma.xml")) GTEST_SKIP() << "the lens database is not installed";
  Panel p;
  LensLibrary library({installed});
  p.model().setLensLibrary(&library);
  p.click(p.item("groupTitle", p.item("group:lens")), 0.2);
  QQuickItem* search = p.item("lensSearch");
  ASSERT_NE(search, nullptr);
  p.click(search);
  for (char c : std::string("sigma 18-50")) QTest::keyClick(p.window.get(), c);
  QTest::keyClick(p.window.get(), Qt::Key_Return);
  // The second row is awaited because a single one couldn't show whether two rows differ.
  ASSERT_TRUE(waitUntil([&] { return p.item("lensResult:1") != nullptr; }));
  std::vector<QQuickItem*> rows;
  collect(p.window->contentItem(), "lensResult:", rows);
  std::set<QString> seen;
  for (QQuickItem* row : rows) {
    std::vector<QQuickItem*> parts;
    collect(row, "lensRow", parts);
    QString shown;
    for (QQuickItem* part : parts) {
      // The prefix matches both the title and the detail of a row, in tree order. A title cut
      // short counts by its first 12 characters, so two long titles that begin alike must be told
      // apart by their details.
      const QString text = part->property("text").toString();
      if (part->objectName() == "lensRowDetail") {
        EXPECT_FALSE(part->property("truncated").toBool()) << text.toStdString() << " is cut off";
        // The right edge of the text in the row's own coordinates; half a pixel is allowed for
        // fractional layout positions.
        EXPECT_LE(part->mapToItem(row, QPointF(part->width(), 0)).x(), row->width() + 0.5) << text.toStdString();
      }
      // What the row shows: the elided title as drawn, then its detail.
      shown += part->property("truncated").toBool() ? text.left(12) + "…" : text;
      shown += " | ";
    }
    EXPECT_TRUE(seen.insert(shown).second) << "two rows read " << shown.toStdString();
  }
  QQuickItem* group = p.item("group:lens");
  p.window->grabWindow()
      .copy(group->mapRectToScene(group->boundingRect()).toRect())
      .save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/lens_rows_installed_database.png"));
}

TEST(LensGroup, DetectSearchAndAChosenLensSetTheProfile) {
  Panel p;
  const std::filesystem::path folder = p.fixture.home.path() / "lenses";
  std::filesystem::create_directories(folder);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the library reads the folder. One lens has a calibration and one has none; the search
  // lists both.
  std::ofstream(folder / "zeltar.xml") << R"(<lensdatabase version="1">
  <lens><maker>Zeltar</maker><model>Zeltar 50mm f/1.8</model><mount>Z</mount>
    <calibration><distortion model="poly3" focal="50" k1="-0.02"/></calibration></lens>
  <lens><maker>Zeltar</maker><model>Zeltar Plain</model><mount>Z</mount></lens>
</lensdatabase>
)";
  LensLibrary library({folder});
  p.model().setLensLibrary(&library);
  p.click(p.item("groupTitle", p.item("group:lens")), 0.2);
  ASSERT_NE(p.item("detectLens"), nullptr);
  EXPECT_EQ(p.item("lensStatus"), nullptr) << "no status before a lookup";
  EXPECT_EQ(p.item("profileSet"), nullptr);
  EXPECT_FALSE(p.item("applyLens")->isEnabled()) << "nothing to apply without a profile";
  EXPECT_EQ(p.slider("lens.distortion"), nullptr);

  p.click(p.item("detectLens"));
  // Gives an empty string while the status line is hidden, so the wait below covers the time
  // before the line appears as well as the time it says the lookup is running.
  const auto status = [&] {
    QQuickItem* line = p.item("lensStatus");
    return line ? line->property("text").toString() : QString();
  };
  ASSERT_TRUE(waitUntil([&] { return !status().isEmpty() && !status().startsWith("Looking up"); }));
  EXPECT_TRUE(status().contains("Search for the lens below") || status().contains("metadata")) << status().toStdString();
  EXPECT_EQ(p.item("profileSet"), nullptr) << "the generated photo names no known lens";

  QQuickItem* search = p.item("lensSearch");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->property("placeholderText").toString(), QString::fromUtf8("Search lens database\u2026"));
  p.click(search);
  for (char c : std::string("zeltar")) QTest::keyClick(p.window.get(), c);
  QTest::keyClick(p.window.get(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return p.item("lensResult:1") != nullptr; }));
  QQuickItem* first = p.item("lensResult:0");
  std::vector<QQuickItem*> rows;
  collect(p.window->contentItem(), "lensResult:", rows);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(p.panel->lensResults()[0].toMap()["title"].toString(), "Zeltar 50mm f/1.8");  // the maker once

  p.click(first);
  ASSERT_TRUE(waitUntil([&] { return p.item("profileSet") != nullptr; }));
  EXPECT_EQ(status(), QString::fromUtf8("Using \u201cZeltar 50mm f/1.8\u201d."));
  EXPECT_EQ(p.item("lensResult:0"), nullptr) << "a chosen lens empties the results";
  EXPECT_TRUE(p.recipe().lens.enabled);
  // Choosing a lens sets the profile and enables the correction together in one step; the toggle
  // below adds the second.
  EXPECT_EQ(p.undoDepth(), 1u);
  ASSERT_TRUE(waitUntil([&] { return p.slider("lens.distortion") != nullptr; }));
  EXPECT_TRUE(p.item("applyLens")->isEnabled());
  EXPECT_EQ(p.item("lensSearch")->property("text").toString(), "zeltar") << "the query stays";
  QQuickItem* group = p.item("group:lens");
  p.window->grabWindow()
      .copy(group->mapRectToScene(group->boundingRect()).toRect())
      .save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/lens_rows.png"));

  p.click(p.item("applyLens"));
  EXPECT_FALSE(p.recipe().lens.enabled);
  EXPECT_EQ(p.undoDepth(), 2u);
  p.click(p.item("undo"));
  p.click(p.item("undo"));
  // The first undo switches the correction on again and the second takes the chosen lens away, so
  // the controls for a profile disappear.
  EXPECT_TRUE(waitUntil([&] { return p.item("profileSet") == nullptr; })) << "gone with the profile";

  // The earlier query is still in the field, so Return alone repeats the search. It is then
  // replaced with a space to show that a blank query clears old rows instead of leaving them.
  p.click(p.item("lensSearch"));
  QTest::keyClick(p.window.get(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return p.item("lensResult:0") != nullptr; }));
  QTest::keyClick(p.window.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(p.window.get(), Qt::Key_Space);
  QTest::keyClick(p.window.get(), Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return p.item("lensResult:0") == nullptr; })) << "an all-space search empties the rows";
}

// The camera profile picker: the neutral profile and the built-in looks, then,
// once a profile is imported, a divider and the library's profiles.
TEST(LensGroup, ProfilePickerChoosesALookAndListsImportedProfilesAfterADivider) {
  Panel p;
  p.click(p.item("groupTitle", p.item("group:lens")), 0.2);
  QQuickItem* picker = p.item("profilePicker");
  ASSERT_NE(picker, nullptr);
  const auto choose = [&](const QString& name) {
    p.click(picker);
    QQuickItem* entry = nullptr;
    // An entry can exist before the popup has laid it out, with a height of 0, and a click would
    // then miss it. Hence the wait for a height as well as for the item.
    ASSERT_TRUE(waitUntil([&] { return (entry = p.item(name)) != nullptr && entry->height() > 0; })) << name.toStdString();
    settle(30);  // the popup's opening transition
    p.click(entry);
  };
  choose("profileChoice:neutral");
  EXPECT_EQ(p.item("profileDivider"), nullptr) << "no divider without imported profiles";
  EXPECT_EQ(p.recipe().profile, ProfileRef::builtin("Neutral"));
  EXPECT_EQ(picker->property("displayText").toString(), "Neutral (matrix only)");
  // Taken after the neutral choice, so the test doesn't depend on whether that one changed the
  // recipe.
  const std::size_t start = p.undoDepth();
  choose("profileChoice:builtin:Vivid");
  EXPECT_EQ(p.recipe().profile, ProfileRef::builtin("Vivid"));
  EXPECT_EQ(p.undoDepth(), start + 1);
  EXPECT_EQ(picker->property("displayText").toString(), "Vivid");
  choose("profileChoice:builtin:Vivid");
  EXPECT_EQ(p.undoDepth(), start + 1) << "the choice already made adds no undo step";

  testing::TiffBuilder dcp;
  dcp.addText(0, 50936, std::string("Studio Look") + '\0');
  // The length is given because the text contains its terminating zero; built from the literal
  // alone, the string would end before it.
  dcp.addText(0, 50708, std::string("Cam\0", 4));
  dcp.addFloats(0, 50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  const std::filesystem::path file = p.fixture.home.path() / "studio.dcp";
  // Binary mode keeps the bytes unaltered, and the temporary stream closes the file before the
  // picker looks into the folder.
  std::ofstream(file, std::ios::binary) << dcp.build();
  // "Import DCP…" opens the program's picker on ".dcp" files; Cancel imports nothing.
  QObject* importer = p.item("group:lens")->findChild<QObject*>("profileImporter");
  ASSERT_NE(importer, nullptr);
  const auto openImporter = [&] {
    p.click(p.item("importDCP"));
    ASSERT_TRUE(waitUntil([&] { return importer->property("opened").toBool(); })) << "Import DCP… opens the picker";
    // Functions declared in QML take their arguments as QVariant, so the URL is wrapped in one;
    // with another type the call wouldn't find the function.
    QMetaObject::invokeMethod(importer, "openFolder", Q_ARG(QVariant, QUrl::fromLocalFile(QString::fromStdString(p.fixture.home.path().string()))));
  };
  openImporter();
  auto* list = importer->findChild<QQuickItem*>("folderPickerList");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() >= 1; }));
  // Raises the button's clicked signal directly, so the picker's own layout and position play no
  // part in this test.
  QMetaObject::invokeMethod(importer->findChild<QQuickItem*>("folderPickerCancel"), "clicked");
  ASSERT_TRUE(waitUntil([&] { return !importer->property("visible").toBool(); }));
  settle(20);
  EXPECT_TRUE(p.model().userProfiles().empty()) << "a cancelled choice imports nothing";
  EXPECT_EQ(picker->property("displayText").toString(), "Vivid");

  // Choosing the profile file imports it.
  openImporter();
  QQuickItem* row = nullptr;
  // The rows are searched again on every poll because the list creates them as the folder is read;
  // they are recognised by their file name property, not by an object name.
  ASSERT_TRUE(waitUntil([&] {
    std::vector<QQuickItem*> rows;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (i->property("fileName").toString() == "studio.dcp") rows.push_back(i);
      for (QQuickItem* c : i->childItems()) walk(c);
    };
    walk(list);
    row = rows.empty() ? nullptr : rows.front();
    return row != nullptr;
  })) << "the picker lists the profile file";
  QMetaObject::invokeMethod(row, "clicked");
  auto* importButton = importer->findChild<QQuickItem*>("folderPickerChoose");
  ASSERT_NE(importButton, nullptr);
  EXPECT_EQ(importButton->property("text").toString(), "Import");
  // The button becomes enabled only after the selection has taken effect, so the import waits for
  // it.
  ASSERT_TRUE(waitUntil([&] { return importButton->isEnabled(); }));
  QMetaObject::invokeMethod(importButton, "clicked");
  ASSERT_TRUE(waitUntil([&] { return p.model().userProfiles().size() == 1; })) << p.model().status();
  EXPECT_EQ(p.model().status(), "Imported camera profile \u201cStudio Look\u201d.");
  EXPECT_TRUE(waitUntil([&] { return picker->property("displayText").toString() == "Studio Look"; }))
      << "the imported profile is the photo's";
  p.click(picker);
  QQuickItem* divider = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (divider = p.item("profileDivider")) != nullptr && divider->height() > 0; }));
  QQuickItem* portrait = p.item("profileChoice:builtin:Portrait");
  QQuickItem* user = p.item(QString::fromStdString("profileChoice:user:" + p.model().userProfiles()[0].id));
  ASSERT_TRUE(portrait && user);
  // The three are compared by y in their parent's coordinates, which gives the order in the list:
  // looks, divider, imported profiles.
  EXPECT_LT(portrait->y(), divider->y());
  EXPECT_LT(divider->y(), user->y()) << "the divider stands between the looks and the imported profiles";
  EXPECT_FALSE(divider->isEnabled());
  const int pickerY = static_cast<int>(picker->mapToScene(QPointF(0, 0)).y());
  p.window->grabWindow().copy(0, pickerY - 200, 300, 420).save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/profile_picker.png"));
  const std::size_t depth = p.undoDepth();
  settle(30);
  // A click on the divider lands on a disabled entry, so the recipe and the history stay
  // unchanged.
  p.click(divider);
  EXPECT_EQ(p.undoDepth(), depth) << "the divider chooses nothing";
}

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  zelto::askForLargeTextureAtlas();
  // Also when CTest lists the tests, which happens without the test environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Both variables must be set before the application object is built, since Qt reads the platform
  // choice while constructing it. Values already present in the environment are kept, so a run on
  // a real display or GPU backend can still be asked for.
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Runs while `app` is alive; the windows, fonts and events the tests use need the application
  // object until the last one has finished.
  return RUN_ALL_TESTS();
}
