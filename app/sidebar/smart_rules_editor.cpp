/*
 * Keeps an editable draft tree of groups and conditions for a smart collection and hands it back
 * as rules. The library model owns the open request: follow() copies each new request into the
 * drafts, and save() and cancel() close the sheet by clearing that request. Views receive plain
 * variant maps and send edits back by id; each edit finds its draft by searching from root_.
 * Structural edits emit both treeChanged and draftsChanged, while value edits emit draftsChanged
 * without treeChanged.
 */
#include "app/sidebar/smart_rules_editor.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "app/library/library_model.h"
#include "app/qt_text.h"
#include "catalog/smart_rule_compiler.h"

namespace zelto {

namespace {

// The limit applies to the parent, so a new group can itself sit at depth 2. Deeper groups that
// arrive with a request are still drawn, since groupMap recurses without a limit.
constexpr int kMaxNewGroupDepth = 1;  // groups are added at depth 0 and 1 only

// Turns a name from the views back into an enum case by comparing it with toString() of each
// listed case. The list is thus also the set of accepted values; another name gives nullopt.
template <class E>
std::optional<E> caseNamed(const QString& name, std::initializer_list<E> cases) {
  for (E e : cases) {
    if (q(toString(e)) == name) return e;
  }
  return std::nullopt;
}

// Exports every field whatever the condition's kind, so the views can switch kinds without asking
// for more. An absent keyword becomes -1, which setValue turns back into none.
QVariantMap conditionMap(const ConditionDraft& d) {
  return {{"id", q(d.id)},
          {"kind", q(ConditionDraft::title(d.kind))},
          {"comparison", q(toString(d.comparison))},
          {"intValue", static_cast<qint64>(d.intValue)},
          {"flag", q(toString(d.flag))},
          {"label", q(toString(d.label))},
          {"textMatch", q(toString(d.textMatch))},
          {"text", q(d.text)},
          {"minText", q(d.minText)},
          {"maxText", q(d.maxText)},
          {"date", static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           d.date.time_since_epoch()).count())},
          {"days", static_cast<qint64>(d.days)},
          {"keywordID", d.keywordID ? static_cast<qint64>(d.keywordID->rawValue) : qint64(-1)},
          {"includeDescendants", d.includeDescendants},
          {"includeSubfolders", d.includeSubfolders},
          {"boolValue", d.boolValue}};
}

// Builds the nested map from the leaves up. The flags follow from depth: the root (0) can gain
// groups but not be removed, a group at depth 1 allows both, and one at depth 2 can only be
// removed.
QVariantMap groupMap(const GroupDraft& g, int depth) {
  QVariantList conditions, groups;
  for (const ConditionDraft& c : g.conditions) conditions.append(conditionMap(c));
  for (const GroupDraft& child : g.groups) groups.append(groupMap(child, depth + 1));
  return {{"id", q(g.id)},
          {"match", g.match == SmartRuleGroup::Match::all ? "all" : "any"},
          {"depth", depth},
          {"canAddGroup", depth <= kMaxNewGroupDepth},
          {"removable", depth > 0},
          {"conditions", conditions},
          {"groups", groups}};
}

// Depth-first search; null when no group has the id. The pointer leads into a vector owned by the
// parent group, so use it before groups are added or removed there.
GroupDraft* findGroup(GroupDraft& g, const std::string& id) {
  if (g.id == id) return &g;
  for (GroupDraft& child : g.groups) {
    if (GroupDraft* found = findGroup(child, id)) return found;
  }
  return nullptr;
}

// Looks through a group's own conditions before its subgroups. The same pointer rule holds as for
// findGroup.
ConditionDraft* findCondition(GroupDraft& g, const std::string& id) {
  for (ConditionDraft& c : g.conditions) {
    if (c.id == id) return &c;
  }
  for (GroupDraft& child : g.groups) {
    if (ConditionDraft* found = findCondition(child, id)) return found;
  }
  return nullptr;
}

// Removes the member of `list` with `id` from the first group below `g`
// (itself included) that holds one; false when none does.
template <class T>
bool eraseByID(GroupDraft& g, std::vector<T> GroupDraft::*list, const std::string& id) {
  // The member pointer picks which list to search, so one function serves conditions and groups.
  // The id of `g` itself is not compared, which is why the root can never be removed. Erasing a
  // group takes its whole subtree with it.
  if (std::erase_if(g.*list, [&](const T& x) { return x.id == id; }) > 0) return true;
  return std::any_of(g.groups.begin(), g.groups.end(),
                     [&](GroupDraft& child) { return eraseByID(child, list, id); });
}

// Appends to one shared vector through the recursion. A with child B, followed by C, comes out as
// A, B, C.
void flatten(const std::vector<KeywordItem>& items, std::vector<std::pair<KeywordID, std::string>>& out) {
  for (const KeywordItem& k : items) {
    out.emplace_back(k.node.id, k.node.path);
    flatten(k.children, out);
  }
}

}  // namespace

std::vector<std::pair<KeywordID, std::string>> flattenKeywords(const std::vector<KeywordItem>& tree) {
  std::vector<std::pair<KeywordID, std::string>> out;
  flatten(tree, out);
  return out;
}

SmartRulesEditor::SmartRulesEditor(LibraryModel& library, QObject* parent)
    : QObject(parent), library_(library) {
  connect(&library_, &LibraryModel::smartEditorChanged, this, &SmartRulesEditor::follow);
  connect(&library_, &LibraryModel::keywordTreeChanged, this, &SmartRulesEditor::keywordsChanged);
  // A request may have been set before the connections existed, so the current state is read once
  // by hand.
  follow();
}

void SmartRulesEditor::follow() {
  const auto& request = library_.smartEditor();
  if (!request) {
    if (!request_) return;
    // Closing resets the request alone; the name and drafts keep their last values until the next
    // request replaces them.
    request_.reset();
    emit openChanged();
    return;
  }
  // The library may signal again for the same request. Returning here keeps the user's edits,
  // which reloading the drafts would discard.
  if (request_ == request->id) return;
  // All fields are replaced before the first signal, so a slot that reads several properties sees
  // one consistent request.
  request_ = request->id;
  collectionID_ = request->collectionID;
  name_ = request->name;
  root_ = GroupDraft(request->rules);
  error_.clear();
  emit openChanged();
  emit nameChanged();
  emit errorChanged();
  structureChanged();
}

QString SmartRulesEditor::requestID() const { return q(request_.value_or("")); }

QString SmartRulesEditor::title() const {
  // An absent collection id marks a collection that does not exist yet.
  return collectionID_ ? "Edit Smart Collection" : "New Smart Collection";
}

void SmartRulesEditor::setName(const QString& name) {
  const std::string text = name.toStdString();
  if (text == name_) return;
  name_ = text;
  emit nameChanged();
}

// Trimming serves this test only; name_ stays as typed.
bool SmartRulesEditor::canSave() const { return !trimmedHorizontalSpace(name_).empty(); }

// Gives an empty string when nothing is incomplete, "1 incomplete condition will be ignored." for
// one, and the plural for two or more.
QString SmartRulesEditor::warning() const {
  const std::int64_t n = root_.incompleteCount();
  if (n < 1) return {};
  return QString::number(n) + " incomplete condition" + (n == 1 ? "" : "s") + " will be ignored.";
}

QVariantList SmartRulesEditor::keywords() const {
  QVariantList out;
  for (const auto& [id, path] : flattenKeywords(library_.keywordTree())) {
    out.append(QVariantMap{{"id", static_cast<qint64>(id.rawValue)}, {"text", q(path)}});
  }
  return out;
}

// Titles stand for kinds at this interface: conditionMap writes them and setKind parses them.
QStringList SmartRulesEditor::kindTitles() const {
  QStringList out;
  for (auto k : ConditionDraft::allKinds()) out.append(q(ConditionDraft::title(k)));
  return out;
}

QVariantMap SmartRulesEditor::tree() const { return groupMap(root_, 0); }

GroupDraft* SmartRulesEditor::group(const std::string& id) { return findGroup(root_, id); }
ConditionDraft* SmartRulesEditor::draft(const std::string& id) { return findCondition(root_, id); }

// A structural change can also alter the number of incomplete conditions, so the warning is
// refreshed along with the tree.
void SmartRulesEditor::structureChanged() {
  emit treeChanged();
  emit draftsChanged();
}

void SmartRulesEditor::setError(std::string text) {
  if (error_ == text) return;
  error_ = std::move(text);
  emit errorChanged();
}

void SmartRulesEditor::addCondition(const QString& groupID) {
  if (GroupDraft* g = group(groupID.toStdString())) {
    // The new condition has the default draft values; an unknown group id adds nothing.
    g->conditions.emplace_back();
    structureChanged();
  }
}

void SmartRulesEditor::addGroup(const QString& groupID) {
  // Depth of the group: how many groups lie above it.
  std::function<int(const GroupDraft&, int)> depthOf = [&](const GroupDraft& g, int depth) -> int {
    // Matching starts at the root with depth 0, and -1 means not found. For a root holding A,
    // which holds B, the id of B gives 2.
    if (g.id == groupID.toStdString()) return depth;
    for (const GroupDraft& child : g.groups) {
      if (int d = depthOf(child, depth + 1); d >= 0) return d;
    }
    return -1;
  };
  const int depth = depthOf(root_, 0);
  // Enforces the same limit that canAddGroup shows to the views. A depth of 0 or more also proves
  // that the group exists, so the lookup below cannot return null.
  if (depth < 0 || depth > kMaxNewGroupDepth) return;
  group(groupID.toStdString())->groups.emplace_back();
  structureChanged();
}

void SmartRulesEditor::removeCondition(const QString& conditionID) {
  if (eraseByID(root_, &GroupDraft::conditions, conditionID.toStdString())) structureChanged();
}

void SmartRulesEditor::removeGroup(const QString& groupID) {
  if (eraseByID(root_, &GroupDraft::groups, groupID.toStdString())) structureChanged();
}

void SmartRulesEditor::setMatch(const QString& groupID, const QString& match) {
  GroupDraft* g = group(groupID.toStdString());
  // Unknown ids and any word other than the two exact ones are ignored.
  if (!g || (match != "all" && match != "any")) return;
  const auto m = match == "all" ? SmartRuleGroup::Match::all : SmartRuleGroup::Match::any;
  // Choosing the current value again emits nothing, which spares the views a redraw of the tree.
  if (g->match == m) return;
  g->match = m;
  structureChanged();
}

void SmartRulesEditor::setKind(const QString& conditionID, const QString& title) {
  ConditionDraft* d = draft(conditionID.toStdString());
  auto kind = ConditionDraft::kindFromTitle(title.toStdString());
  if (!d || !kind || d->kind == *kind) return;
  // The kind is part of the drawn structure, hence the full structureChanged() instead of
  // draftsChanged alone.
  d->kind = *kind;
  structureChanged();
}

void SmartRulesEditor::setValue(const QString& conditionID, const QString& field, const QVariant& value) {
  ConditionDraft* d = draft(conditionID.toStdString());
  if (!d) return;
  // Enum and text fields read this string; numbers and booleans are converted from the variant
  // itself.
  const QString s = value.toString();
  if (field == "comparison") {
    if (auto c = caseNamed(s, {Comparison::atLeast, Comparison::atMost, Comparison::equals})) d->comparison = *c;
  } else if (field == "intValue") {
    // A variant that does not convert counts as 0. An input of 9 is stored as 5, and -2 as 0.
    d->intValue = std::clamp<std::int64_t>(value.toLongLong(), 0, 5);  // the stepper's range
  } else if (field == "flag") {
    if (auto f = caseNamed(s, {Flag::none, Flag::pick, Flag::reject})) d->flag = *f;
  } else if (field == "label") {
    if (auto l = caseNamed(s, {ColorLabel::none, ColorLabel::red, ColorLabel::yellow, ColorLabel::green,
                               ColorLabel::blue, ColorLabel::purple}))
      d->label = *l;
  } else if (field == "textMatch") {
    if (auto m = caseNamed(s, {TextMatch::equals, TextMatch::contains, TextMatch::beginsWith})) d->textMatch = *m;
  } else if (field == "text") {
    d->text = s.toStdString();
  } else if (field == "minText") {
    d->minText = s.toStdString();
  } else if (field == "maxText") {
    d->maxText = s.toStdString();
  } else if (field == "date") {
    d->date = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(value.toLongLong())));
  } else if (field == "days") {
    // At least one day is kept: 0 becomes 1, and 5000 becomes 3650.
    d->days = std::clamp<std::int64_t>(value.toLongLong(), 1, 3650);
  } else if (field == "keywordID") {
    const qint64 id = value.toLongLong();
    // Any negative number means no keyword, while 0 is kept as an id.
    d->keywordID = id < 0 ? std::nullopt : std::optional<KeywordID>(KeywordID{id});
  } else if (field == "includeDescendants") {
    d->includeDescendants = value.toBool();
  } else if (field == "includeSubfolders") {
    d->includeSubfolders = value.toBool();
  } else if (field == "boolValue") {
    d->boolValue = value.toBool();
  } else {
    // An unknown field name leaves the error text alone and emits nothing.
    return;
  }
  // An error from an earlier save no longer describes the edited drafts. treeChanged is left out
  // so that the views are not rebuilt during typing.
  setError({});
  emit draftsChanged();
}

QVariantMap SmartRulesEditor::condition(const QString& conditionID) const {
  auto* self = const_cast<SmartRulesEditor*>(this);  // the lookup does not change the drafts
  ConditionDraft* d = self->draft(conditionID.toStdString());
  // An unknown id gives an empty map.
  return d ? conditionMap(*d) : QVariantMap{};
}

bool SmartRulesEditor::save() {
  if (!request_ || !canSave()) return false;
  // The checked rules and the stored rules are this same object.
  const SmartRuleGroup rules = root_.ruleGroup();
  try {
    (void)SmartRuleCompiler::compile(rules, std::chrono::system_clock::now());
  } catch (const std::exception& e) {
    // The compiled result is discarded; only an exception matters. The request stays set, so the
    // drafts remain open for correction.
    setError(std::string("Could not save the smart collection: ") + e.what());
    return false;
  }
  library_.saveSmartCollection(collectionID_, name_, rules);
  // request_ is not reset here; follow() does that when the library reports the change.
  library_.setSmartEditor(std::nullopt);
  return true;
}

void SmartRulesEditor::cancel() { library_.setSmartEditor(std::nullopt); }

}  // namespace zelto

#include "moc_smart_rules_editor.cpp"
