// app/presets/rules_model.h: the auto-apply rules of the open catalog, for the settings' Rules tab.
//
// Holds the rules in running order as the catalog's rules file has them,
// the presets a preset action can name, the tab's one message line
// (`problem`) and the outcome of the last test against the library's
// current photo. Every change (add, update, delete, move, the enable
// switch, the editor's Save) is written at once; reads and writes run off
// the GUI thread, one at a time, in the order they were asked for.
//
// A rules file this build must not touch is never touched: one written by
// a newer version, or one that cannot be read at all (a folder, no
// permission), makes the model read-only: the list is shown empty, the
// message says why, and every change is refused (the pane disables its
// controls) until a later load meets a file it may replace. A file that
// reads but does not decode is shown empty with a message saying that
// saving will replace it. A successful save clears an earlier save failure
// or could-not-be-read message; any save clears a shown test result.
//
// The operations on one rule are `updateRule`, `deleteRule` and `moveRule`.
//
// Example:
//   RulesModel rules(library, {.presetStore = presets.store()});
//   rules.load();
//   AutoApplyRule r = *rules.addRule();      // "New rule", ISO from 1600
//   rules.moveRule(r.id, -1);
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/develop/background_jobs.h"
#include "app/presets/rule_draft.h"
#include "presets/auto_apply_engine.h"
#include "presets/auto_apply_rule_store.h"
#include "presets/develop_preset.h"

namespace zelto {

class LibraryModel;
class PresetStore;

class RulesModel : public QObject {
  Q_OBJECT
  /// Maps of id, name, isEnabled, summary, isFirst and isLast.
  Q_PROPERTY(QVariantList rules READ ruleRows NOTIFY rulesChanged)
  Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
  Q_PROPERTY(bool readOnly READ readOnly NOTIFY readOnlyChanged)
  Q_PROPERTY(bool hasTestResult READ hasTestResult NOTIFY testResultChanged)
  /// Maps of name and verdict ("wouldApply", "disabled", "noMatch", "shadowedByStop").
  Q_PROPERTY(QVariantList testResult READ testRows NOTIFY testResultChanged)
  /// "Rules for <file name>", or "Rules for the selected photo".
  Q_PROPERTY(QString testTitle READ testTitle NOTIFY testResultChanged)
  /// The library has a current photo and there are rules.
  Q_PROPERTY(bool canTest READ canTest NOTIFY canTestChanged)
  /// The id of the rule open in the editor; empty while it is closed.
  Q_PROPERTY(QString editing READ editingText NOTIFY editingChanged)
  Q_PROPERTY(RuleDraft* draft READ draft CONSTANT)

 public:
  using TestResult = std::vector<std::pair<AutoApplyRule, AutoApplyEngine::Verdict>>;

  struct Options {
    /// The rules file; none: the one in the library's catalog folder.
    std::function<std::filesystem::path()> rulesURL;
    /// The presets a rule can name; none: the default presets folder.
    std::shared_ptr<PresetStore> presetStore;
    /// None: one job at a time on the shared worker pool.
    JobRunner runner;
  };

  RulesModel(LibraryModel& library, Options options = {}, QObject* parent = nullptr);
  ~RulesModel() override;

  const std::vector<AutoApplyRule>& rules() const { return rules_; }
  const std::vector<DevelopPreset>& presets() const { return presets_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const std::optional<TestResult>& testResult() const { return testResult_; }
  const std::optional<std::string>& testedName() const { return testedName_; }
  const std::optional<std::string>& editing() const { return editing_; }
  const std::optional<AutoApplyRuleStore>& store() const { return store_; }
  bool readOnly() const { return readOnly_; }

  /// Reads the rules file and then the presets; `done` after both.
  void load(std::function<void()> done);
  Q_INVOKABLE void load() { load({}); }
  /// Writes `rules`; nothing without a store or while read-only.
  void save();
  /// Appends a new rule and saves it; none while read-only.
  std::optional<AutoApplyRule> addRule();
  /// Replaces the rule with the same id and saves; nothing when there is none.
  void updateRule(const AutoApplyRule& rule);
  void deleteRule(const std::string& id);
  /// Swaps the rule with its neighbour `offset` places away; nothing past either end.
  void moveRule(const std::string& id, int offset);
  std::optional<std::string> presetName(const RuleAction& action) const;
  /// Evaluates every rule for the library's current photo; `done` at the end.
  void test(std::function<void()> done);
  Q_INVOKABLE void test() { test({}); }

  // ---- what the pane calls ------------------------------------------------------
  /// Adds a rule and opens it in the editor.
  Q_INVOKABLE void addRuleAndEdit();
  Q_INVOKABLE void setRuleEnabled(const QString& id, bool on);
  Q_INVOKABLE void moveRule(const QString& id, int offset) { moveRule(id.toStdString(), offset); }
  Q_INVOKABLE void deleteRule(const QString& id) { deleteRule(id.toStdString()); }
  /// Opens the rule in the editor: `draft` becomes a copy of it.
  Q_INVOKABLE void openEditor(const QString& id);
  /// Stores the editor's copy (when it may be saved) and closes the editor.
  Q_INVOKABLE void saveDraft();
  Q_INVOKABLE void closeEditor();

  QVariantList ruleRows() const;
  QString problemText() const;
  bool hasTestResult() const { return testResult_.has_value(); }
  QVariantList testRows() const;
  QString testTitle() const;
  bool canTest() const;
  QString editingText() const;
  RuleDraft* draft() { return &draft_; }

 signals:
  void rulesChanged();
  void problemChanged();
  void readOnlyChanged();
  void testResultChanged();
  void canTestChanged();
  void editingChanged();

 private:
  enum class Problem { none, newerVersion, unreadable, undecodable, saveFailed, noPhoto };
  void setRules(std::vector<AutoApplyRule> rules);
  void setProblem(Problem kind, std::optional<std::string> text);
  void setReadOnly(bool on);
  void setTestResult(std::optional<TestResult> result, std::optional<std::string> name);
  void setEditing(std::optional<std::string> id);
  std::filesystem::path rulesURL() const;

  LibraryModel& library_;
  Options options_;
  std::shared_ptr<void> runnerState_;
  std::vector<AutoApplyRule> rules_;
  std::vector<DevelopPreset> presets_;
  std::optional<std::string> problem_;
  Problem problemKind_ = Problem::none;
  std::optional<TestResult> testResult_;
  std::optional<std::string> testedName_;
  bool testedPhotoHasEdits_ = false;  // rules leave it alone: a match is said as such
  std::optional<std::string> editing_;
  std::optional<AutoApplyRuleStore> store_;
  bool readOnly_ = false;
  std::uint64_t revision_ = 0;  // moves on with every change of `rules_`
  RuleDraft draft_;
};

/// The text form of a verdict, as the pane's lines name it; a rule that
/// would apply to a photo with edits is "leftAlone" (rules never touch one).
const char* verdictName(AutoApplyEngine::Verdict verdict, bool photoHasEdits);

}  // namespace zelto
