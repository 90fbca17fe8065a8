// app/sidebar/smart_rules_editor.h: the model of the smart rules editor sheet.
//
// The sheet is open while the library model's `smartEditor` holds a
// request; each request (a fresh id every time) starts the sheet anew from
// its name and rules, converted to drafts (app/sidebar/smart_rule_drafts.h).
// The sheet's views edit the drafts through this model by id: groups gain
// conditions and (at depth 0 and 1 only) groups, lose them, switch between
// "all" and "any"; conditions change kind and values. `tree` is the
// structure the views draw; it changes only when the structure or a
// condition's kind changes, so typing in a field keeps its focus, while
// `warning` follows every edit.
//
// Save converts the drafts (incomplete conditions and emptied groups left
// out) and checks the rules with the catalog's rule compiler first: a rule
// the compiler refuses (a value out of range, a number that is not finite)
// keeps the sheet open with the compiler's error and saves nothing.
// Otherwise the library model writes them and the sheet closes at once.
//
// Example:
//   editor.addCondition(editor.rootID());   // rating at least 3
//   editor.setName("Best");
//   editor.save();
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <string>

#include "app/library/logic/library_types.h"
#include "app/sidebar/smart_rule_drafts.h"

namespace zelto {

class LibraryModel;

class SmartRulesEditor : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
  Q_PROPERTY(QString requestID READ requestID NOTIFY openChanged)
  Q_PROPERTY(QString title READ title NOTIFY openChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(bool canSave READ canSave NOTIFY nameChanged)
  Q_PROPERTY(QVariantMap tree READ tree NOTIFY treeChanged)
  Q_PROPERTY(QString warning READ warning NOTIFY draftsChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(QVariantList keywords READ keywords NOTIFY keywordsChanged)
  Q_PROPERTY(QStringList kindTitles READ kindTitles CONSTANT)

 public:
  explicit SmartRulesEditor(LibraryModel& library, QObject* parent = nullptr);

  bool isOpen() const { return request_.has_value(); }
  QString requestID() const;
  QString title() const;
  QString name() const { return QString::fromStdString(name_); }
  void setName(const QString& name);
  bool canSave() const;
  QString warning() const;
  QString error() const { return QString::fromStdString(error_); }
  QVariantList keywords() const;
  QStringList kindTitles() const;
  const GroupDraft& root() const { return root_; }
  Q_INVOKABLE QString rootID() const { return QString::fromStdString(root_.id); }

  /// {id, match, depth, canAddGroup, removable, conditions: [...], groups: [...]};
  /// a condition is {id, kind (its title), and every draft field}.
  QVariantMap tree() const;

  Q_INVOKABLE void addCondition(const QString& groupID);
  Q_INVOKABLE void addGroup(const QString& groupID);
  Q_INVOKABLE void removeCondition(const QString& conditionID);
  Q_INVOKABLE void removeGroup(const QString& groupID);
  Q_INVOKABLE void setMatch(const QString& groupID, const QString& match);
  /// By the kind's title; nothing else of the draft changes.
  Q_INVOKABLE void setKind(const QString& conditionID, const QString& title);
  /// One draft field by name ("text", "minText", "intValue", "date" as
  /// milliseconds since 1970, "keywordID" with -1 for none, ...).
  Q_INVOKABLE void setValue(const QString& conditionID, const QString& field, const QVariant& value);
  /// The condition's current values, as in `tree`.
  Q_INVOKABLE QVariantMap condition(const QString& conditionID) const;

  /// Checks and hands the rules to the library; false (with `error`) when
  /// the rule compiler refuses them or the name is blank.
  Q_INVOKABLE bool save();
  Q_INVOKABLE void cancel();

 signals:
  void openChanged();
  void nameChanged();
  void treeChanged();
  void draftsChanged();
  void errorChanged();
  void keywordsChanged();

 private:
  void follow();
  GroupDraft* group(const std::string& id);
  ConditionDraft* draft(const std::string& id);
  void setError(std::string text);
  void structureChanged();

  LibraryModel& library_;
  std::optional<std::string> request_;
  std::optional<CollectionID> collectionID_;
  std::string name_;
  GroupDraft root_;
  std::string error_;
};

/// The keyword tree in pre-order as (id, path) pairs, each keyword before its children.
std::vector<std::pair<KeywordID, std::string>> flattenKeywords(const std::vector<KeywordItem>& tree);

}  // namespace zelto
