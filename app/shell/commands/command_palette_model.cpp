/*
 * Keeps a filtered copy of the command vocabulary as list rows and runs the command picked from
 * it. Showing the palette and editing the query both end in rebuild(), which replaces the rows and
 * returns the highlight to 0; data() serves the views from those rows. run() filters again instead
 * of trusting the rows, and enabled states are asked from ShellCommands at each read, so neither
 * depends on when the rows were built.
 */
#include "app/shell/commands/command_palette_model.h"

#include <algorithm>

#include "app/library/library_model.h"
#include "app/shell/commands/palette_filter.h"
#include "app/shell/commands/shell_commands.h"

namespace zelto {

CommandPaletteModel::CommandPaletteModel(LibraryModel& library, ShellCommands& commands, QObject* parent)
    : QAbstractListModel(parent), library_(library), commands_(commands) {
  connect(&library_, &LibraryModel::showPaletteChanged, this, [this] {
    // Hiding leaves query and rows as they are; the next opening clears them.
    if (!library_.showPalette()) return;
    query_.clear();
    emit queryChanged();
    rebuild();
  });
  rebuild();
}

std::vector<AppAction> CommandPaletteModel::filtered() const {
  std::vector<AppAction> all = commands_.actions();
  std::vector<std::string> titles;
  titles.reserve(all.size());
  for (const AppAction& a : all) titles.push_back(a.title);
  std::vector<AppAction> out;
  // The matches are indices into titles, which runs parallel to all. Each action is moved out, so
  // an index must not come twice.
  for (std::size_t i : paletteMatches(query_.toStdString(), titles)) out.push_back(std::move(all[i]));
  return out;
}

void CommandPaletteModel::rebuild() {
  // count() reads rows_, so the old count has to be taken before the rows are replaced.
  const int before = count();
  beginResetModel();
  rows_ = filtered();
  endResetModel();
  if (count() != before) emit countChanged();
  setHighlighted(0);
}

void CommandPaletteModel::setQuery(const QString& q) {
  if (q == query_) return;
  query_ = q;
  emit queryChanged();
  rebuild();
}

void CommandPaletteModel::setHighlighted(int h) {
  if (h == highlighted_) return;
  highlighted_ = h;
  emit highlightedChanged();
}

// On an empty list count() - 1 is -1 and the outer max lifts it to 0. With 3 rows and the
// highlight on 2, min(3, 2) keeps it on 2.
void CommandPaletteModel::moveDown() { setHighlighted(std::max(0, std::min(highlighted_ + 1, count() - 1))); }

void CommandPaletteModel::moveUp() { setHighlighted(std::max(highlighted_ - 1, 0)); }

void CommandPaletteModel::dismiss() { library_.setShowPalette(false); }

void CommandPaletteModel::run(int index) {
  // The list of this moment, not the rows shown: a collection may have
  // been renamed or removed since they were built.
  std::vector<AppAction> list = filtered();
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  AppAction chosen = list[static_cast<std::size_t>(index)];
  if (!commands_.isEnabled(QString::fromStdString(chosen.id))) return;  // as its menu item: nothing
  // Hidden first, so the action starts with the palette already closed.
  library_.setShowPalette(false);
  if (chosen.perform) chosen.perform();
}

int CommandPaletteModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : count();
}

QVariant CommandPaletteModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const AppAction& a = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case titleRole: return QString::fromStdString(a.title);
    case hintRole: return nativeKeyText(a.hint);
    case idRole: return QString::fromStdString(a.id);
    case enabledRole: return commands_.isEnabled(QString::fromStdString(a.id));
    default: return {};
  }
}

QHash<int, QByteArray> CommandPaletteModel::roleNames() const {
  return {{titleRole, "title"}, {hintRole, "hint"}, {idRole, "commandId"}, {enabledRole, "runnable"}};
}

}  // namespace zelto

#include "moc_command_palette_model.cpp"
