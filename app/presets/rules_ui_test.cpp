// The Rules tab and the rule editor as the user meets them: the real QML
// over the real rules model, a real rules file, a real preset folder and a
// library on a real catalog, offscreen, driven by clicks and keys.
#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include "app/develop/develop_test_support.h"
#include "app/presets/preset_model.h"
#include "app/presets/rules_model.h"
#include "app/library/library_model_test_support.h"
#include "platform/core/uuid.h"
#include "platform/fs/atomic_file.h"
#include "presets/preset_store.h"
#include "presets/preset_test_support.h"

namespace zelto {
namespace {

using testing::noiseRule;
using testing::storedRules;
using testing_support::LibraryFixture;
using testing_support::settle;
using testing_support::waitUntil;

const QByteArray kHostQml = develop_test::hostWindowQml(640, 560,
    "    RulesSettingsPane { anchors.fill: parent }", "import \"qrc:/zelto/presets/qml\"\n");

// Searches depth first and returns the first match. An invisible item ends the search of its whole
// subtree, so null means "not shown" as well as "not there", and the tests use it for both. Names
// such as "moveUp" repeat in each row, so those lookups start from the row's own item.
QQuickItem* findIn(QQuickItem* root, const QString& name) {
  if (!root || !root->isVisible()) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* c : root->childItems()) {
    if (QQuickItem* f = findIn(c, name)) return f;
  }
  return nullptr;
}

// Shows the pane in a real window over a model with the default job runner. Reads and writes
// therefore finish on a worker thread at some later moment, and tests wait for their effects with
// `waitUntil`. The model is declared before the engine and the window, so it outlives the QML
// bound to it.
struct Pane {
  /// Writes `rules` (unless none) before the pane is shown.
  explicit Pane(std::optional<std::vector<AutoApplyRule>> rules = std::nullopt, const char* locale = "en_GB") {
    // The locale is set before any QML exists, so the fields format their first texts with it.
    QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
    if (rules) AutoApplyRuleStore{url, {}}.save(*rules);
    engine.rootContext()->setContextProperty("rulesModel", &model);
    QQmlComponent component(&engine);
    component.setData(kHostQml, QUrl(QStringLiteral("qrc:/zelto/test/RulesHost.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    // A fatal assertion returns from its function, which a constructor does not allow, so a window
    // that cannot be made ends the run instead.
    if (!window) qFatal("%s", qPrintable(component.errorString()));
    if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the test window was never exposed");
    // Showing the pane loads the file.
    EXPECT_TRUE(waitUntil([&] { return model.store().has_value(); }));
    settle(100);
  }
  ~Pane() {
    // The window goes first, while the engine and the model its bindings use are still alive. The
    // default locale is global to the process, so it is put back for the tests that follow.
    window.reset();
    QLocale::setDefault(QLocale::c());
  }

  QQuickItem* item(const QString& name, QQuickItem* within = nullptr) {
    if (within) return findIn(within, name);
    // The climb to the topmost parent lets the search reach items that lie beside the window's
    // content item, not just those inside it.
    QQuickItem* top = window->contentItem();
    while (top->parentItem()) top = top->parentItem();
    return findIn(top, name);
  }
  QString text(const QString& name, QQuickItem* within = nullptr) {
    QQuickItem* i = item(name, within);
    // A missing item gives a text with its name, so a failed comparison says what was not found
    // instead of crashing on null.
    return i ? i->property("text").toString() : QString("<missing " + name + ">");
  }
  void click(QQuickItem* i) {
    // This ends only `click`, not the calling test, which goes on after the failure is recorded.
    ASSERT_NE(i, nullptr);
    // Where the finished layout puts the item: one just shown keeps its old
    // place until the window's next layout pass.
    EXPECT_TRUE(QQuickTest::qWaitForPolish(window.get())) << "the window's layout never finished";
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
                      i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    settle(10);
  }
  /// Replaces a field's text as typed, then leaves it with Tab (Return would also save the rule).
  void type(QQuickItem* field, const QString& text) {
    click(field);
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    // `toLatin1` limits the typed text to Latin-1 characters. An empty text sends no keys here and
    // just leaves the field cleared.
    for (QChar c : text) QTest::keyClick(window.get(), c.toLatin1());
    QTest::keyClick(window.get(), Qt::Key_Tab);
    settle(10);
  }
  /// Reads the rules file and the presets again, as showing the pane does.
  void reload() {
    bool done = false;
    model.load([&] { done = true; });
    // `done` is called after both the rules and the presets have been read, so a preset saved
    // before `reload` can be named afterwards.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle(20);
  }
  const RuleCondition& condition(int i) { return model.draft()->rule().conditions.at(static_cast<std::size_t>(i)); }
  QString conditionID(int i) { return QString::fromStdString(condition(i).id); }
  void screenshot(const char* name) { window->grabWindow().save(QStringLiteral(ZELTO_ARTEFACTS_DIR "/") + name); }

  LibraryFixture library{4};
  std::filesystem::path url = library.home.path() / "catalog" / "auto-apply-rules.json";
  std::shared_ptr<PresetStore> presets = std::make_shared<PresetStore>(library.home.path() / "DevelopPresets");
  RulesModel model{*library.model, {.rulesURL = [this] { return url; }, .presetStore = presets}};
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST(RuleEditor, TimesAndNumbersReadInTheUsersLocale) {
  Pane p;
  p.click(p.item("addRule"));
  ASSERT_TRUE(waitUntil([&] { return p.item("ruleEditor") != nullptr; }));
  RuleDraft& draft = *p.model.draft();
  EXPECT_EQ(p.text("min"), "1600");

  // A new ISO row switched to a time of day: 1600 minutes is no time, so the
  // start shows the current time and the end its default.
  draft.setConditionKind(p.conditionID(0), 4);
  settle(10);
  EXPECT_EQ(p.text("end"), "05:00");
  EXPECT_EQ(p.condition(0).min, 1600) << "nothing stored until a time is picked";
  p.type(p.item("start"), "06:30");
  // 6 × 60 + 30 = 390: a time is stored as minutes since midnight, in the same field that held the
  // ISO bound.
  EXPECT_EQ(p.condition(0).min, 390);
  // The 05:00 in the end field is only shown. Picking a start must not store it, so the upper
  // bound stays open.
  EXPECT_EQ(p.condition(0).max, std::nullopt);
  p.type(p.item("start"), "half past six");
  EXPECT_EQ(p.condition(0).min, 390) << "text that is no time changes nothing";
  EXPECT_EQ(p.text("start"), "06:30");

  // Rating keeps the bounds; an empty field opens that bound.
  draft.setConditionKind(p.conditionID(0), 9);
  settle(10);
  p.type(p.item("min"), "");
  EXPECT_EQ(p.condition(0).min, std::nullopt);
}

TEST(RuleEditor, ANumberFieldReadsTheDecimalCommaOfAGermanUser) {
  Pane p(std::nullopt, "de_DE");
  p.model.addRuleAndEdit();
  settle(20);
  RuleDraft& draft = *p.model.draft();
  draft.setConditionKind(p.conditionID(0), 2);  // aperture
  settle(10);
  // In the German locale the comma is the decimal separator, so this has to be read as 2.8,
  // neither refused nor taken as 28.
  p.type(p.item("min"), "2,8");
  EXPECT_EQ(p.condition(0).min, 2.8);
  p.type(p.item("max"), "inf");
  EXPECT_EQ(p.condition(0).max, std::nullopt) << "no number that is not finite is taken";
  EXPECT_EQ(p.text("min"), "2,8");
}

TEST(RuleEditor, SaveNeedsAPresetForAPresetActionAndShowsTheStrength) {
  const DevelopPreset night = DevelopPreset::capturing(EditRecipe{}, PresetScope::exposure, "Night", "User", newUUIDString());
  Pane p;
  p.presets->save(night);
  // The preset went straight into the store, so the model learns of it only by reading again.
  // Without this, the new rule would name a built-in preset and the check on `night.id` below
  // would fail.
  p.reload();
  p.model.addRuleAndEdit();
  settle(20);
  RuleDraft& draft = *p.model.draft();
  ASSERT_EQ(draft.rule().action.presetID, night.id);
  draft.choosePreset("");  // "Choose…"
  settle(10);
  QQuickItem* save = p.item("ruleSave");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->isEnabled());
  // Return is a second way to save, next to the button, and has to obey the same condition.
  QTest::keyClick(p.window.get(), Qt::Key_Return);
  settle(10);
  EXPECT_NE(p.item("ruleEditor"), nullptr) << "Return does not save";
  // The draft is a copy, so clearing its preset must not reach the rule in the list before a save.
  EXPECT_EQ(p.model.rules()[0].action.presetID, night.id) << "the stored rule is unchanged";

  draft.setStrength(0.125);
  settle(10);
  EXPECT_EQ(p.text("ruleStrengthText"), "13%");
  EXPECT_EQ(p.item("ruleSections")->property("title").toString(), "Sections (all)");
  // Another kind of action hides the strength but leaves it in the draft, which is why 13% can
  // come back further down.
  draft.setActionKind(2);  // "Detect the lens profile": no preset needed
  settle(10);
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(p.item("ruleStrengthText"), nullptr) << "the preset controls are hidden";
  draft.setActionKind(0);
  draft.choosePreset(QString::fromStdString(night.id));
  settle(10);
  // The name is stored along with the id, so the rule can still show it after the preset has been
  // deleted.
  EXPECT_EQ(draft.rule().action.presetName, "Night");
  EXPECT_EQ(p.text("ruleStrengthText"), "13%") << "the earlier strength is back";
  p.screenshot("rule_editor.png");
  p.click(save);
  EXPECT_EQ(p.item("ruleEditor"), nullptr);
  // The label rounds to 13%, but the stored value must be the exact 0.125, not 0.13.
  EXPECT_EQ(p.model.rules()[0].action.strength, 0.125);
}

TEST(RulesPane, VerdictLinesForTheSelectedPhoto) {
  AutoApplyRule first = noiseRule("Alpha first", {{newUUIDString(), RuleCondition::Kind::cameraMake, {}, {}, "alpha"}}, true);
  AutoApplyRule second = noiseRule("Everything");
  AutoApplyRule off = noiseRule("Switched off");
  off.isEnabled = false;
  AutoApplyRule missing = noiseRule("Gone preset");
  // The action has an id that no preset has and no name to fall back on, so its row can only say
  // "missing preset". It has no effect on the verdict, which depends on the conditions and the
  // order.
  missing.action = RuleAction{RuleAction::Kind::preset, newUUIDString(), std::nullopt, 1, PresetScope::all};
  Pane p(std::vector<AutoApplyRule>{first, second, off, missing});
  ASSERT_EQ(p.model.rules().size(), 4u);
  EXPECT_NE(p.text("ruleSummary", p.item("rule:Gone preset")).indexOf(QString::fromUtf8("\u201Cmissing preset\u201D")), -1);
  EXPECT_FALSE(p.item("moveUp", p.item("rule:Alpha first"))->isEnabled());
  EXPECT_FALSE(p.item("moveDown", p.item("rule:Gone preset"))->isEnabled());
  EXPECT_TRUE(p.item("moveDown", p.item("rule:Alpha first"))->isEnabled());

  p.library.model->setCursor(std::nullopt);
  settle(10);
  EXPECT_FALSE(p.item("testRules")->isEnabled()) << "no photo selected";
  p.library.model->setCursor(p.library.id(0));  // an "Alpha" photo
  settle(10);
  ASSERT_TRUE(p.item("testRules")->isEnabled());
  p.click(p.item("testRules"));
  ASSERT_TRUE(waitUntil([&] { return p.item("testResult") != nullptr; }));
  EXPECT_EQ(p.item("testResult")->property("title").toString(),
            "Rules for " + QString::fromStdString(p.library.photoPath(0).filename().string()));
  auto verdict = [&](const char* name) { return p.text("verdictText", p.item(QString("verdict:") + name)); };
  EXPECT_EQ(verdict("Alpha first"), "would apply");
  EXPECT_EQ(verdict("Everything"), "matches, but an earlier rule stops further rules");
  EXPECT_EQ(verdict("Switched off"), "off");
  EXPECT_EQ(verdict("Gone preset"), "matches, but an earlier rule stops further rules");
  p.screenshot("rules_pane.png");

  // Rules leave an edited photo alone: a rule that matches it says so.
  EditRecipe edited = EditRecipe::defaultRecipe();
  edited.exposure = 0.5f;
  // The recipe goes straight into the catalog, so the next test has to find the edits there for
  // the verdict to change.
  p.library.model->store()->saveRecipe(edited, p.library.id(0));
  p.click(p.item("testRules"));
  // The earlier result may still be on show after the click, so waiting for the item to exist
  // would prove nothing. The wait is for the new text.
  EXPECT_TRUE(waitUntil([&] { return verdict("Alpha first") == "matches, but the photo has edits and is left alone"; }))
      << verdict("Alpha first").toStdString();
  EXPECT_EQ(verdict("Switched off"), "off");
  // Edits change only the line of a rule that would otherwise apply; the rules that are off or
  // shadowed keep their verdicts.
  EXPECT_EQ(verdict("Everything"), "matches, but an earlier rule stops further rules");
  p.screenshot("rules_pane_edited_photo.png");

  // Switching a rule on writes the file, and the result belongs to the rules as they were.
  p.click(p.item("ruleEnabled", p.item("rule:Switched off")));
  EXPECT_EQ(p.item("testResult"), nullptr);
  EXPECT_TRUE(waitUntil([&] { return storedRules(p.url)[2].isEnabled; }));
}

// A rules file changed while the settings window was closed is read again
// when the window opens on the pane.
TEST(RulesPane, ShowingThePaneAgainReadsTheRulesFileAgain) {
  Pane p(std::vector<AutoApplyRule>{noiseRule("First")});
  ASSERT_TRUE(waitUntil([&] { return p.model.rules().size() == 1; }));
  p.window->hide();
  // A separate store object writes the file, so the model gets no notice and can show the second
  // rule only by reading again.
  AutoApplyRuleStore{p.url, {}}.save({noiseRule("First"), noiseRule("Second")});
  p.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(p.window.get()));
  EXPECT_TRUE(waitUntil([&] { return p.model.rules().size() == 2; })) << "the pane shows the rules the file holds now";
}

TEST(RulesPane, AddRuleWritesAFileThatAnotherReaderUnderstands) {
  Pane p;
  EXPECT_NE(p.item("noRules"), nullptr);
  EXPECT_FALSE(p.item("testRules")->isEnabled());
  p.click(p.item("addRule"));
  ASSERT_TRUE(waitUntil([&] { return p.item("ruleEditor") != nullptr; }));
  // `addRule` has already stored the rule when the editor opens, so Cancel drops only the draft.
  p.click(p.item("ruleCancel"));
  EXPECT_EQ(p.item("ruleEditor"), nullptr);
  EXPECT_NE(p.item("rule:New rule"), nullptr) << "an added rule stays when the editor is cancelled";
  // A single rule is both first and last, so neither arrow has a neighbour to swap with.
  EXPECT_FALSE(p.item("moveUp", p.item("rule:New rule"))->isEnabled());
  EXPECT_FALSE(p.item("moveDown", p.item("rule:New rule"))->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(p.url); }));

  QProcess python;
  // Python's own JSON parser reads the file, so a mistake shared by this program's writer and
  // reader cannot hide.
  python.start("python3", {"-c",
                           "import json, sys\n"
                           "d = json.load(open(sys.argv[1]))\n"
                           "r = d['rules'][0]\n"
                           "print(d['version'], len(d['rules']), r['name'], r['isEnabled'], r['conditions'][0]['kind'],"
                           " r['conditions'][0]['min'], 'max' in r['conditions'][0], r['action']['kind'])",
                           QString::fromStdString(p.url.string())});
  ASSERT_TRUE(python.waitForFinished(10000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  // In order: format 1, one rule, its name, enabled, kind `iso`, lower bound 1600.0. "False" means
  // the open upper bound is left out of the file, not written as null. The action is `preset` even
  // though the preset folder is empty, because the built-in presets are there to choose from.
  EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(), "1 1 New rule True iso 1600.0 False preset");
}

TEST(RulesPane, ANewerRulesFileLocksEveryControlThatWouldChangeIt) {
  Pane p;
  // The entry is no valid rule, so the version has to be judged before the rules are decoded.
  // Otherwise the file would count as undecodable, and saving would be allowed to replace it.
  const std::string newer = R"({"rules": [{"future": true}], "version": 3})";
  std::filesystem::create_directories(p.url.parent_path());
  writeFileAtomically(p.url, newer);
  p.reload();
  ASSERT_TRUE(p.model.readOnly());
  EXPECT_NE(p.text("rulesProblem").indexOf("newer version of Zelto (format 3)"), -1);
  EXPECT_NE(p.item("noRules"), nullptr);
  QQuickItem* add = p.item("addRule");
  EXPECT_FALSE(add->isEnabled());
  p.click(add);
  // Jobs run one at a time in the order asked for, so a write wrongly queued by the click would be
  // finished by the time this load is done, and the comparison below would catch it.
  p.reload();
  EXPECT_TRUE(p.model.rules().empty());
  EXPECT_EQ(readFile(p.url), newer);
  p.screenshot("rules_pane_newer.png");

  // A file it may replace makes it writable again.
  writeFileAtomically(p.url, "not json");
  p.reload();
  EXPECT_TRUE(p.item("addRule")->isEnabled());
  EXPECT_NE(p.text("rulesProblem").indexOf("Saving will replace it."), -1);
  p.click(p.item("addRule"));
  p.click(p.item("ruleCancel"));
  EXPECT_TRUE(waitUntil([&] { return p.item("rulesProblem") == nullptr; })) << "the successful save cleared the message";
  EXPECT_EQ(storedRules(p.url).size(), 1u);
}

}  // namespace
}  // namespace zelto
