/*
 * Keeps the list of auto-apply rules in memory, loads and saves it through a store, tries it on
 * the selected photo and feeds the rule editor. load() comes first, since save() does nothing
 * until a store is set. Edits build a changed copy of the list, pass it to setRules() for
 * comparison and signals, then call save(). Slow work goes to options_.runner as a job that works
 * on captured copies and returns a second function, which applies the outcome to the model. A
 * revision counter lets test() drop results that an edit has overtaken.
 */
#include "app/presets/rules_model.h"

#include <algorithm>

#include "app/presets/rule_editing.h"
#include "app/library/library_model.h"
#include "app/qt_text.h"
#include "catalog/catalog_store.h"
#include "presets/preset_store.h"

namespace zelto {

namespace {

// What a load found in the rules file.
struct LoadOutcome {
  // Stays empty when loading fails; the flags below then tell why.
  std::vector<AutoApplyRule> rules;
  std::optional<std::string> problem;
  // Set for both a newer format and a store error; unreadable tells the two apart. An undecodable
  // file leaves it false, so a save may replace that file.
  bool readOnly = false;
  bool undecodable = false;
  bool unreadable = false;
};

LoadOutcome readRules(const AutoApplyRuleStore& store) {
  LoadOutcome out;
  try {
    out.rules = store.load();
  } catch (const AutoApplyRuleStore::StoreError& e) {
    out.readOnly = true;
    if (e.kase == AutoApplyRuleStore::StoreError::Case::newerVersion) {
      out.problem = "The rules file was written by a newer version of Zelto (format " + std::to_string(e.version) +
                    "). It is shown empty and will not be overwritten.";
    } else {
      out.unreadable = true;
      out.problem = "The rules file could not be read (" + std::string(e.what()) +
                    "). It is shown empty and will not be overwritten.";
    }
  } catch (const std::exception& e) {
    out.undecodable = true;
    out.problem = "The rules file could not be read (" + std::string(e.what()) + "). Saving will replace it.";
  }
  return out;
}

}  // namespace

const char* verdictName(AutoApplyEngine::Verdict verdict, bool photoHasEdits) {
  switch (verdict) {
    // Existing edits change this verdict alone: a matching rule is reported as leaving the photo
    // as it is.
    case AutoApplyEngine::Verdict::wouldApply: return photoHasEdits ? "leftAlone" : "wouldApply";
    case AutoApplyEngine::Verdict::disabled: return "disabled";
    case AutoApplyEngine::Verdict::noMatch: return "noMatch";
    case AutoApplyEngine::Verdict::shadowedByStop: return "shadowedByStop";
  }
  return "noMatch";
}

RulesModel::RulesModel(LibraryModel& library, Options options, QObject* parent)
    : QObject(parent), library_(library), options_(std::move(options)) {
  if (!options_.presetStore) options_.presetStore = std::make_shared<PresetStore>(PresetStore::defaultDirectory());
  if (!options_.runner) options_.runner = serialJobRunner(this, runnerState_, "zelto.rules");
  connect(&library_, &LibraryModel::cursorChanged, this, &RulesModel::canTestChanged);
}

// The body runs before the members are destroyed, so the runner state is released while the rest
// of the model still exists; job callbacks hold a plain this.
RulesModel::~RulesModel() { runnerState_.reset(); }

std::filesystem::path RulesModel::rulesURL() const {
  return options_.rulesURL ? options_.rulesURL() : AutoApplyRuleStore::defaultURL(library_.dataDirectory());
}

void RulesModel::setRules(std::vector<AutoApplyRule> rules) {
  // Counts each call, even one with an equal list. A test that captured revision 4 is discarded
  // once this makes it 5.
  ++revision_;
  // Read before the list is replaced: canTest() depends on whether there are rules, so adding the
  // first or deleting the last one can flip it.
  const bool wasTestable = canTest();
  if (rules != rules_) {
    rules_ = std::move(rules);
    emit rulesChanged();
  }
  if (canTest() != wasTestable) emit canTestChanged();
}

void RulesModel::setProblem(Problem kind, std::optional<std::string> text) {
  // Set before the early return, because the same text may arrive under another kind, and save()
  // decides by the kind what it may clear.
  problemKind_ = text ? kind : Problem::none;
  if (text == problem_) return;
  problem_ = std::move(text);
  emit problemChanged();
}

void RulesModel::setReadOnly(bool on) {
  if (on == readOnly_) return;
  readOnly_ = on;
  emit readOnlyChanged();
}

void RulesModel::setTestResult(std::optional<TestResult> result, std::optional<std::string> name) {
  testResult_ = std::move(result);
  testedName_ = std::move(name);
  emit testResultChanged();  // on every assignment
}

void RulesModel::setEditing(std::optional<std::string> id) {
  if (id == editing_) return;
  editing_ = std::move(id);
  emit editingChanged();
}

void RulesModel::load(std::function<void()> done) {
  AutoApplyRuleStore store{rulesURL(), {}};
  // Set at once rather than when the job finishes, so save() writes to the same store this load
  // reads.
  store_ = store;
  options_.runner([this, store, presets = options_.presetStore, done = std::move(done)]() -> std::function<void()> {
    LoadOutcome outcome = readRules(store);
    std::vector<DevelopPreset> listed = presets->listing().presets;
    return [this, outcome = std::move(outcome), listed = std::move(listed), done]() mutable {
      // readOnly is tested first, and within it unreadable separates an unreadable file from one
      // in a newer format.
      const Problem kind = outcome.readOnly     ? (outcome.unreadable ? Problem::unreadable : Problem::newerVersion)
                           : outcome.undecodable ? Problem::undecodable
                                                 : Problem::none;
      setReadOnly(outcome.readOnly);
      setRules(std::move(outcome.rules));
      setProblem(kind, std::move(outcome.problem));
      // setRules() may already have signalled while the old presets were in place, so the signal
      // below is sent even if the rules are equal.
      if (listed != presets_) presets_ = std::move(listed);
      emit rulesChanged();  // the summaries name the presets
      if (done) done();
    };
  });
}

void RulesModel::save() {
  // Without a store, or with a file that must not be overwritten, changes stay in memory.
  if (!store_ || readOnly_) return;
  // The verdicts belong to the rules as they were before this change.
  setTestResult(std::nullopt, std::nullopt);
  options_.runner([this, store = *store_, rules = rules_]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      store.save(rules);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [this, failure] {
      if (failure) {
        setProblem(Problem::saveFailed, "Could not save the rules: " + *failure);
      } else if (problemKind_ == Problem::saveFailed || problemKind_ == Problem::undecodable) {
        setProblem(Problem::none, std::nullopt);
      }
    };
  });
}

std::optional<AutoApplyRule> RulesModel::addRule() {
  if (readOnly_) return std::nullopt;
  AutoApplyRule rule = newRule(presets_);
  // Changing rules_ in place would make the comparison in setRules() find no difference and send
  // no signal.
  std::vector<AutoApplyRule> next = rules_;
  next.push_back(rule);
  setRules(std::move(next));
  save();
  return rule;
}

void RulesModel::updateRule(const AutoApplyRule& rule) {
  if (readOnly_) return;
  auto it = std::find_if(rules_.begin(), rules_.end(), [&](const AutoApplyRule& r) { return r.id == rule.id; });
  // An id that is gone is ignored, so a late edit does not bring a deleted rule back.
  if (it == rules_.end()) return;
  std::vector<AutoApplyRule> next = rules_;
  next[static_cast<std::size_t>(it - rules_.begin())] = rule;
  setRules(std::move(next));
  save();
}

void RulesModel::deleteRule(const std::string& id) {
  if (readOnly_) return;
  std::vector<AutoApplyRule> next = rules_;
  std::erase_if(next, [&](const AutoApplyRule& r) { return r.id == id; });
  // Closes the editor on the rule being deleted; with no editor open the empty optional equals no
  // id.
  if (editing_ == id) setEditing(std::nullopt);
  setRules(std::move(next));
  save();
}

void RulesModel::moveRule(const std::string& id, int offset) {
  if (readOnly_) return;
  auto it = std::find_if(rules_.begin(), rules_.end(), [&](const AutoApplyRule& r) { return r.id == id; });
  if (it == rules_.end()) return;
  const auto i = it - rules_.begin();
  const auto j = i + offset;
  if (j < 0 || j >= static_cast<std::ptrdiff_t>(rules_.size())) return;
  std::vector<AutoApplyRule> next = rules_;
  // The two rules trade places and those between stay: moving A by 2 in A, B, C gives C, B, A. A
  // target outside the list was refused above.
  std::swap(next[static_cast<std::size_t>(i)], next[static_cast<std::size_t>(j)]);
  setRules(std::move(next));
  save();
}

std::optional<std::string> RulesModel::presetName(const RuleAction& action) const {
  return presetNameFor(action, presets_);
}

void RulesModel::test(std::function<void()> done) {
  const std::optional<ImageID> cursor = library_.cursor();
  auto nothing = [this] {
    setTestResult(std::nullopt, std::nullopt);
    // An existing problem, such as an unreadable rules file, is not hidden behind this hint.
    if (!problem_) setProblem(Problem::noPhoto, "Select a photo in the library first.");
  };
  if (!cursor) {
    nothing();
    if (done) done();
    return;
  }
  options_.runner([this, id = *cursor, catalog = library_.store(), rules = rules_, revision = revision_, nothing,
                   done = std::move(done)]() -> std::function<void()> {
    std::optional<PhotoFacts> facts;
    bool edited = false;
    try {
      auto found = catalog->imageFacts({id});
      if (auto f = found.find(id); f != found.end()) facts = f->second;
      // Edits are looked up only for a photo whose facts were found.
      edited = facts && catalog->hasEdits(id);
    } catch (const std::exception&) {
      // Read as no facts: the user is asked to select a photo.
    }
    std::optional<TestResult> result;
    if (facts) {
      const std::vector<AutoApplyEngine::Verdict> verdicts = AutoApplyEngine::evaluate(rules, *facts, TimeZone::local);
      // Makes an empty list distinct from no result at all. The loop relies on evaluate() giving
      // one verdict per rule, in rule order.
      result.emplace();
      for (std::size_t i = 0; i < rules.size(); ++i) result->emplace_back(rules[i], verdicts[i]);
    }
    std::optional<std::string> name;
    if (facts) name = std::filesystem::path(facts->path).filename().string();
    return [this, result = std::move(result), name, edited, revision, nothing, done] {
      // The rules changed while the photo was read: that result is of rules no longer shown.
      if (revision == revision_) {
        // Set before the result is announced, because testRows() reads it to choose between
        // "wouldApply" and "leftAlone".
        testedPhotoHasEdits_ = edited;
        if (result) setTestResult(result, name);
        else nothing();
      }
      // Called even when the result was dropped, so a waiting caller is released.
      if (done) done();
    };
  });
}

void RulesModel::addRuleAndEdit() {
  if (std::optional<AutoApplyRule> rule = addRule()) openEditor(q(rule->id));
}

void RulesModel::setRuleEnabled(const QString& id, bool on) {
  const std::string key = id.toStdString();
  for (const AutoApplyRule& r : rules_) {
    if (r.id != key) continue;
    AutoApplyRule copy = r;
    copy.isEnabled = on;
    updateRule(copy);
    // Leaves the loop at once: updateRule() replaces rules_, after which r and the loop's
    // iterators may dangle.
    return;
  }
}

void RulesModel::openEditor(const QString& id) {
  const std::string key = id.toStdString();
  for (const AutoApplyRule& r : rules_) {
    if (r.id != key) continue;
    // Filled before editingChanged goes out, so an editor that opens on that signal finds the
    // right rule. An unknown id leaves the current editor alone.
    draft_.reset(r, presets_);
    setEditing(key);
    return;
  }
}

void RulesModel::saveDraft() {
  // A refused draft keeps the editor open with its contents.
  if (!editing_ || !draft_.canSave()) return;
  updateRule(draft_.rule());
  setEditing(std::nullopt);
}

// The draft keeps its unsaved values, but openEditor() resets it before the next use.
void RulesModel::closeEditor() { setEditing(std::nullopt); }

QVariantList RulesModel::ruleRows() const {
  QVariantList out;
  for (const AutoApplyRule& r : rules_) {
    // A single rule is both first and last. The summary looks preset names up in presets_, so a
    // renamed preset shows its current name.
    out.append(QVariantMap{{"id", q(r.id)},
                           {"name", q(r.name)},
                           {"isEnabled", r.isEnabled},
                           {"summary", q(rowSummary(r, presets_))},
                           {"isFirst", r.id == rules_.front().id},
                           {"isLast", r.id == rules_.back().id}});
  }
  return out;
}

QString RulesModel::problemText() const { return problem_ ? q(*problem_) : QString(); }

QVariantList RulesModel::testRows() const {
  QVariantList out;
  if (!testResult_) return out;
  // Reads the rule copies taken when the test started, so names and verdicts stay paired.
  for (const auto& [rule, verdict] : *testResult_) {
    out.append(QVariantMap{{"name", q(rule.name)}, {"verdict", verdictName(verdict, testedPhotoHasEdits_)}});
  }
  return out;
}

QString RulesModel::testTitle() const {
  return "Rules for " + (testedName_ ? q(*testedName_) : QString("the selected photo"));
}

// Changes with the cursor or the list: the constructor forwards the cursor's signal, and
// setRules() announces the rest.
bool RulesModel::canTest() const { return library_.cursor().has_value() && !rules_.empty(); }

QString RulesModel::editingText() const { return editing_ ? q(*editing_) : QString(); }

}  // namespace zelto

#include "moc_rules_model.cpp"
