/*
 * Backs the editor form: getters turn the held rule into locale text, indexes and row maps, and
 * setters parse what the form sends back into the rule. Setters for a condition find it by id
 * through condition(), and a stored change ends in edited(), which emits the one changed() signal
 * that the rule's properties share. Several setters return early when the value is the same, so a
 * two-way binding settles instead of echoing. reset() supplies both the rule and the preset list
 * that presetIndex() and choosePreset() search.
 */
#include "app/presets/rule_draft.h"

#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "app/presets/preset_model.h"
#include "app/presets/rule_editing.h"
#include "app/presets/scope_sections.h"
#include "app/qt_text.h"

namespace zelto {

namespace {

// The position is the index the form uses and the word is what the condition's text holds, so
// flagIndex() and setFlag() depend on this one order.
constexpr const char* kFlags[] = {"pick", "reject", "none"};

QString controlName(ConditionControl c) {
  switch (c) {
    case ConditionControl::numbers: return "numbers";
    case ConditionControl::times: return "times";
    case ConditionControl::text: return "text";
    case ConditionControl::flag: return "flag";
    case ConditionControl::fileTypes: return "fileTypes";
  }
  return "numbers";
}

// The user's locale without group separators: a bound of 1600 shows as "1600".
QLocale fieldLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

QString boundText(const std::optional<double>& bound) {
  return bound ? fieldLocale().toString(*bound, 'g', QLocale::FloatingPointShortest) : QString();
}

// The time a picker shows: the bound, else its default; the current time
// when that names no minute of the day.
QString timeText(const std::optional<double>& bound, double fallback) {
  // A bound of 390.7 names minute 390, and 390 / 60 = 6 with 390 % 60 = 30 gives half past six.
  // The fallback is display only and is not written to the bound.
  const std::optional<int> m = minuteOfDayOf(bound ? *bound : fallback);
  const QTime t = m ? QTime(*m / 60, *m % 60) : QTime::currentTime();
  return QLocale().toString(t, QLocale::ShortFormat);
}

int flagIndex(const std::string& text) {
  for (int i = 0; i < 3; ++i) {
    if (text == kFlags[i]) return i;
  }
  return -1;
}

}  // namespace

void RuleDraft::reset(AutoApplyRule rule, std::vector<DevelopPreset> presets) {
  rule_ = std::move(rule);
  // The list is replaced and announced before changed(), so whoever rereads presetIndex on
  // changed() counts within the new list.
  if (presets != presets_) {
    presets_ = std::move(presets);
    emit presetsChanged();
  }
  emit changed();
}

void RuleDraft::edited() { emit changed(); }

// The pointer aims into the conditions vector: adding or removing a condition, or reset(), can
// invalidate it, so fetch it anew for each edit. Null means an unknown id.
RuleCondition* RuleDraft::condition(const QString& id) {
  const std::string key = id.toStdString();
  for (RuleCondition& c : rule_.conditions) {
    if (c.id == key) return &c;
  }
  return nullptr;
}

QString RuleDraft::name() const { return q(rule_.name); }
void RuleDraft::setName(const QString& name) {
  if (name.toStdString() == rule_.name) return;
  rule_.name = name.toStdString();
  edited();
}

void RuleDraft::setStopsProcessing(bool on) {
  if (on == rule_.stopsProcessing) return;
  rule_.stopsProcessing = on;
  edited();
}

void RuleDraft::setActionKind(int index) {
  // actionKind() reports the enum's value while this indexes allKinds, so the two agree only while
  // allKinds follows the enum's order. Just the kind changes; preset, scope and strength stay for
  // a later switch back.
  if (index < 0 || index >= static_cast<int>(RuleAction::allKinds.size()) || index == actionKind()) return;
  rule_.action.kind = RuleAction::allKinds[static_cast<std::size_t>(index)];
  edited();
}

void RuleDraft::setStrength(double strength) {
  // Must come before the clamp: NaN fails both of clamp's comparisons and would pass through
  // unchanged.
  if (!std::isfinite(strength)) return;
  strength = std::clamp(strength, 0.0, 1.0);
  if (strength == rule_.action.strength) return;
  rule_.action.strength = strength;
  edited();
}

void RuleDraft::setScope(int raw) {
  const PresetScope s{static_cast<std::uint32_t>(raw)};
  if (s == rule_.action.scope) return;
  rule_.action.scope = s;
  edited();
}

bool RuleDraft::scopeHas(int bits) const { return hasSection(rule_.action.scope, static_cast<std::uint32_t>(bits)); }
void RuleDraft::setSection(int bits, bool on) {
  setScope(static_cast<int>(withSection(rule_.action.scope, static_cast<std::uint32_t>(bits), on).rawValue));
}

int RuleDraft::presetIndex() const {
  if (!rule_.action.presetID) return 0;
  for (std::size_t i = 0; i < presets_.size(); ++i) {
    if (presets_[i].id == *rule_.action.presetID) return static_cast<int>(i) + 1;
  }
  // An id that is no longer listed is kept apart from 0, no choice made; canSave() still accepts
  // such a rule.
  return -1;
}

QVariantList RuleDraft::conditionRows() const {
  QVariantList out;
  for (const RuleCondition& c : rule_.conditions) {
    // Each row carries the values for all controls, whatever its kind. An open bound shows as
    // 20:00 (1200 minutes) in start or 05:00 (300) in end, while min and max stay empty.
    out.append(QVariantMap{{"id", q(c.id)},
                           {"kind", static_cast<int>(c.kind)},
                           {"control", controlName(conditionControl(c.kind))},
                           {"min", boundText(c.min)},
                           {"max", boundText(c.max)},
                           {"start", timeText(c.min, 1200)},
                           {"end", timeText(c.max, 300)},
                           {"text", q(c.text)},
                           {"flag", flagIndex(c.text)}});
  }
  return out;
}

QString RuleDraft::summary() const { return q(rule_.summary()); }
bool RuleDraft::canSave() const { return canSaveRule(rule_); }
QString RuleDraft::strengthText() const { return q(strengthPercentText(rule_.action.strength)); }
QString RuleDraft::sectionsLabel() const { return q(zelto::sectionsLabel(rule_.action.scope)); }

QVariantList RuleDraft::presetRows() const {
  QVariantList out;
  for (const DevelopPreset& p : presets_) out.append(QVariantMap{{"id", q(p.id)}, {"name", q(p.name)}});
  return out;
}

QStringList RuleDraft::conditionKinds() const {
  QStringList out;
  for (RuleCondition::Kind k : RuleCondition::allKinds) out << q(conditionKindLabel(k));
  return out;
}

QStringList RuleDraft::actionKinds() const {
  QStringList out;
  for (RuleAction::Kind k : RuleAction::allKinds) out << q(actionKindLabel(k));
  return out;
}

QVariantList RuleDraft::sectionRows() const { return sectionChecklistRows(); }

void RuleDraft::addCondition() {
  rule_.conditions.push_back(newCondition());
  edited();
}

void RuleDraft::removeCondition(const QString& id) {
  const std::string key = id.toStdString();
  std::erase_if(rule_.conditions, [&](const RuleCondition& c) { return c.id == key; });
  edited();
}

void RuleDraft::setConditionKind(const QString& id, int index) {
  RuleCondition* c = condition(id);
  if (!c || index < 0 || index >= static_cast<int>(RuleCondition::allKinds.size())) return;
  c->kind = RuleCondition::allKinds[static_cast<std::size_t>(index)];
  edited();
}

bool RuleDraft::setBound(const QString& id, const QString& which, const QString& text) {
  RuleCondition* c = condition(id);
  if (!c) return false;
  // Any word other than "max" selects the lower bound.
  std::optional<double>& bound = which == "max" ? c->max : c->min;
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    bound.reset();
  } else {
    bool ok = false;
    const double v = fieldLocale().toDouble(t, &ok);
    // Returning before edited() leaves the old bound and sends no signal; the finite check keeps
    // infinity and NaN out of the rule.
    if (!ok || !std::isfinite(v)) return false;
    bound = v;
  }
  edited();
  return true;
}

void RuleDraft::setText(const QString& id, const QString& text) {
  RuleCondition* c = condition(id);
  if (!c || c->text == text.toStdString()) return;
  c->text = text.toStdString();
  edited();
}

void RuleDraft::setFlag(const QString& id, int index) {
  // Also drops the -1 that flagIndex() gives for an unknown word, which would index outside
  // kFlags.
  if (index < 0 || index > 2) return;
  setText(id, kFlags[index]);
}

bool RuleDraft::setTime(const QString& id, const QString& which, const QString& text) {
  RuleCondition* c = condition(id);
  if (!c) return false;
  QTime t = QLocale().toTime(text.trimmed(), QLocale::ShortFormat);
  // A second try for 24-hour text such as "18:30" where the locale's short format expects
  // something else.
  if (!t.isValid()) t = QTime::fromString(text.trimmed(), "H:mm");
  if (!t.isValid()) return false;
  (which == "max" ? c->max : c->min) = t.hour() * 60 + t.minute();
  edited();
  return true;
}

void RuleDraft::choosePreset(const QString& id) {
  std::optional<std::string> chosen;
  if (!id.isEmpty()) chosen = id.toStdString();
  rule_.action.presetID = chosen;
  // Cleared first so that an id missing from the list does not keep the previous preset's name.
  rule_.action.presetName.reset();
  for (const DevelopPreset& p : presets_) {
    if (chosen && p.id == *chosen) {
      rule_.action.presetName = p.name;
      break;
    }
  }
  edited();
}

}  // namespace zelto

#include "moc_rule_draft.cpp"
