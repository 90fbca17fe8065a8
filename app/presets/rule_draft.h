// app/presets/rule_draft.h: the rule editor's working copy of one rule.
//
// The editor edits this copy only; nothing is stored before its Save,
// which hands `rule()` to the rules model. Number fields show and read
// numbers in the user's locale (an empty field is an open bound; text that
// is no finite number leaves the bound as it was), and the time pickers
// show and read hours and minutes in the user's locale, stored as minutes
// after midnight. A bound that names no minute of the day shows the
// current time and stores nothing until a time is picked. So no number
// that is not finite ever reaches the rule.
//
// Example (QML):
//   draft.setTime(conditionId, "min", "06:30")   // min = 390
//   draft.choosePreset(presetId)                 // canSave becomes true
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

#include "presets/auto_apply_rule.h"
#include "presets/develop_preset.h"

namespace zelto {

class RuleDraft : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(bool stopsProcessing READ stopsProcessing WRITE setStopsProcessing NOTIFY changed)
  /// The index of the action kind in `actionKinds`.
  Q_PROPERTY(int actionKind READ actionKind WRITE setActionKind NOTIFY changed)
  Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY changed)
  Q_PROPERTY(int scope READ scope WRITE setScope NOTIFY changed)
  /// 0: "Choose…"; i + 1: `presets[i]`; -1: a preset that is not listed.
  Q_PROPERTY(int presetIndex READ presetIndex NOTIFY changed)
  /// Maps of id, kind (index), control ("numbers", "times", "text",
  /// "flag", "fileTypes"), min and max (field texts), start and end (time
  /// texts), text and flag (index, -1 for none).
  Q_PROPERTY(QVariantList conditions READ conditionRows NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(QString strengthText READ strengthText NOTIFY changed)
  Q_PROPERTY(QString sectionsLabel READ sectionsLabel NOTIFY changed)
  /// Maps of id and name, in the order handed in.
  Q_PROPERTY(QVariantList presets READ presetRows NOTIFY presetsChanged)
  Q_PROPERTY(QStringList conditionKinds READ conditionKinds CONSTANT)
  Q_PROPERTY(QStringList actionKinds READ actionKinds CONSTANT)
  /// Maps of bits and label: the sixteen sections in bit order.
  Q_PROPERTY(QVariantList sections READ sectionRows CONSTANT)

 public:
  explicit RuleDraft(QObject* parent = nullptr) : QObject(parent) {}

  void reset(AutoApplyRule rule, std::vector<DevelopPreset> presets);
  const AutoApplyRule& rule() const { return rule_; }

  QString name() const;
  void setName(const QString& name);
  bool stopsProcessing() const { return rule_.stopsProcessing; }
  void setStopsProcessing(bool on);
  int actionKind() const { return static_cast<int>(rule_.action.kind); }
  void setActionKind(int index);
  double strength() const { return rule_.action.strength; }
  /// Clamped to 0...1; a value that is not finite is ignored.
  void setStrength(double strength);
  int scope() const { return static_cast<int>(rule_.action.scope.rawValue); }
  void setScope(int raw);
  int presetIndex() const;
  QVariantList conditionRows() const;
  QString summary() const;
  bool canSave() const;
  QString strengthText() const;
  QString sectionsLabel() const;
  QVariantList presetRows() const;
  QStringList conditionKinds() const;
  QStringList actionKinds() const;
  QVariantList sectionRows() const;

  Q_INVOKABLE void addCondition();
  Q_INVOKABLE void removeCondition(const QString& id);
  /// Writes the kind alone: bounds and text stay.
  Q_INVOKABLE void setConditionKind(const QString& id, int index);
  /// `which` is "min" or "max"; false (nothing stored) for text that is no number.
  Q_INVOKABLE bool setBound(const QString& id, const QString& which, const QString& text);
  Q_INVOKABLE void setText(const QString& id, const QString& text);
  /// 0 "pick", 1 "reject", 2 "none".
  Q_INVOKABLE void setFlag(const QString& id, int index);
  /// A time typed or picked in the user's locale (or as HH:mm); false when it reads as none.
  Q_INVOKABLE bool setTime(const QString& id, const QString& which, const QString& text);
  /// An empty id is "Choose…".
  Q_INVOKABLE void choosePreset(const QString& id);
  /// Whether `bits` are all in the scope, and the scope with them on or off.
  Q_INVOKABLE bool scopeHas(int bits) const;
  Q_INVOKABLE void setSection(int bits, bool on);

 signals:
  void changed();
  void presetsChanged();

 private:
  RuleCondition* condition(const QString& id);
  void edited();

  AutoApplyRule rule_;
  std::vector<DevelopPreset> presets_;
};

}  // namespace zelto
