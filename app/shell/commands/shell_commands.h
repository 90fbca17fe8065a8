// app/shell/commands/shell_commands.h: the menu bar and the command palette's commands, for QML.
//
// `menus` is the menu bar of this build (from `visibleMenu`), fixed for the
// life of the process: a list of {title, entries}, each entry {id, title,
// shortcut (portable text), nativeShortcut (as the desktop writes it),
// kind ("item", "check", "submenu", "separator"), entries}. The Rating and
// Flag submenus list the vocabulary's rating and flag commands. An item's
// title, enabled state, tooltip and check mark follow the library through
// `itemState(id)`, which QML re-reads whenever `revision` changes.
// `trigger(id)` runs an item or a command of the vocabulary by id; a
// disabled item does nothing, so its shortcut does nothing either. A
// command keeps its condition wherever it runs (`isEnabled`, from
// `commandEnabled`): the palette and the context menus ask the same.
//
// Example (QML):
//   MenuItem { enabled: { app.commands.revision; return app.commands.itemState(id).enabled } }
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/library/logic/native_key_text.h"
#include "app/shell/commands/app_action.h"
#include "app/shell/commands/menu_table.h"
#include "app/shell/commands/shell_features.h"

namespace zelto {

class LibraryModel;

class ShellCommands : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList menus READ menus CONSTANT)
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

 public:
  /// `openWindow` opens a window by identifier; `quit` ends the application.
  ShellCommands(LibraryModel& library, Features built, std::function<void(const QString&)> openWindow,
                std::function<void()> quit, QObject* parent = nullptr);

  QVariantList menus() const { return menus_; }
  int revision() const { return revision_; }

  /// {title, enabled, help, checked} of the menu item `id`.
  Q_INVOKABLE QVariantMap itemState(const QString& id) const;
  /// Runs the menu item or command `id`; false when there is none or it is disabled.
  Q_INVOKABLE bool trigger(const QString& id);
  /// Whether the menu item or command `id` may run now.
  Q_INVOKABLE bool isEnabled(const QString& id) const;
  /// Whether something runs the menu item or command `id` in this application.
  bool handles(std::string_view id) const;
  Q_INVOKABLE bool hasHandler(const QString& id) const { return handles(id.toStdString()); }

  /// The library's state that the items follow.
  MenuState menuState() const;
  /// The command list of the moment, with actions.
  std::vector<AppAction> actions() const;
  Features features() const { return built_; }
  /// Runs `action` for the menu item `id` (one of a model joined later).
  void setMenuHandler(std::string id, std::function<void()> action) { handlers_[std::move(id)] = std::move(action); }
  /// Adds a model's part of the state the items follow (the develop
  /// model's history, the cull's undo entry, the last batch, ...).
  void addStateSource(std::function<void(MenuState&)> source) { stateSources_.push_back(std::move(source)); }
  /// The check mark of a checkable item a model owns (none: not its item).
  void setCheckedSource(std::function<std::optional<bool>(std::string_view)> source) {
    checkedSource_ = std::move(source);
  }
  /// Makes QML re-read the items' states.
  void refresh();
  /// Whether the archive is set up, for "Archive to NAS…".
  void setArchiveConfigured(std::function<bool()> configured) { archiveConfigured_ = std::move(configured); }
  /// Whether this build updates, and why not ("Check for Updates…").
  void setUpdateState(bool configured, std::string explanation) {
    updatesConfigured_ = configured;
    updatesExplanation_ = std::move(explanation);
  }

 signals:
  void revisionChanged();

 private:
  QVariantList menuEntries(std::string_view menu) const;
  const MenuEntry* entry(std::string_view id) const;
  void addOwnHandlers();

  LibraryModel& library_;
  Features built_;
  std::function<void(const QString&)> openWindow_;
  std::function<void()> quit_;
  QVariantList menus_;
  std::map<std::string, std::function<void()>> handlers_;
  std::vector<std::function<void(MenuState&)>> stateSources_;
  std::function<std::optional<bool>(std::string_view)> checkedSource_;
  std::function<bool()> archiveConfigured_;
  bool updatesConfigured_ = false;
  std::string updatesExplanation_;
  int revision_ = 0;
};

}  // namespace zelto
