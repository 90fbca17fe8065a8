// app/shell/commands/command_palette_model.h: the command palette's list.
//
// The rows are the commands whose titles match `query` (`paletteMatches`),
// in the vocabulary's order, each with its title, its hint as the desktop
// writes key sequences and its id. The list is built afresh from the
// vocabulary whenever the palette opens or the query changes; opening
// starts with an empty query and the first row highlighted. A row is
// enabled as the command's menu item would be (`ShellCommands::isEnabled`).
// `run` hides the palette, then runs the command; an index outside the
// list, or a command that may not run now, does nothing and leaves the
// palette open. The highlight moves without
// wrapping and goes back to the first row whenever the query changes.
//
// Example (QML):
//   TextField { onTextEdited: palette.query = text; Keys.onReturnPressed: palette.run(palette.highlighted) }
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

#include "app/shell/commands/app_action.h"

namespace zelto {

class ShellCommands;
class LibraryModel;

class CommandPaletteModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { titleRole = Qt::UserRole + 1, hintRole, idRole, enabledRole };

  CommandPaletteModel(LibraryModel& library, ShellCommands& commands, QObject* parent = nullptr);

  QString query() const { return query_; }
  void setQuery(const QString& q);
  int highlighted() const { return highlighted_; }
  int count() const { return static_cast<int>(rows_.size()); }

  Q_INVOKABLE void run(int index);
  Q_INVOKABLE void moveDown();
  Q_INVOKABLE void moveUp();
  /// Escape: hides the palette.
  Q_INVOKABLE void dismiss();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void queryChanged();
  void highlightedChanged();
  void countChanged();

 private:
  void rebuild();
  void setHighlighted(int h);
  std::vector<AppAction> filtered() const;

  LibraryModel& library_;
  ShellCommands& commands_;
  QString query_;
  int highlighted_ = 0;
  std::vector<AppAction> rows_;
};

}  // namespace zelto
