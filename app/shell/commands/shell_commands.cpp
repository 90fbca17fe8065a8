/*
 * Builds the menu tree once, in the constructor, and afterwards answers questions about single
 * ids. An item's state is not cached: menuState gathers a fresh snapshot for each question from
 * the library, the values set on this object and the added sources, and menuItemState or
 * commandEnabled judges it. To run an id, trigger checks that condition first, then looks in
 * handlers_, then among the vocabulary's actions. The setters announce nothing, so after a change
 * that the connected library signals do not cover, refresh must be called for QML to read again.
 */
#include "app/shell/commands/shell_commands.h"

#include <QKeySequence>

#include "app/library/library_model.h"
#include "app/qt_text.h"

namespace zelto {

namespace {

const char* kindName(MenuKind k) {
  switch (k) {
    case MenuKind::item: return "item";
    case MenuKind::checkable: return "check";
    case MenuKind::submenu: return "submenu";
    case MenuKind::separator: return "separator";
  }
  return "item";
}

}  // namespace

ShellCommands::ShellCommands(LibraryModel& library, Features built,
                             std::function<void(const QString&)> openWindow, std::function<void()> quit,
                             QObject* parent)
    : QObject(parent),
      library_(library),
      built_(built),
      openWindow_(std::move(openWindow)),
      quit_(std::move(quit)) {
  for (std::string_view title : menuTitles()) {
    QVariantList entries = menuEntries(title);
    if (entries.isEmpty()) continue;
    menus_.append(QVariantMap{{"title", q(title)}, {"entries", entries}});
  }
  addOwnHandlers();
  auto bump = [this] { refresh(); };
  // The braced list deduces one type, so it takes only signals of the same signature; another kind
  // needs its own connect.
  for (auto signal : {&LibraryModel::cursorChanged, &LibraryModel::selectionChanged,
                      &LibraryModel::idsChanged, &LibraryModel::isEditingChanged,
                      &LibraryModel::modeChanged, &LibraryModel::gridShowsWholePhotoChanged}) {
    connect(&library_, signal, this, bump);
  }
}

void ShellCommands::refresh() {
  ++revision_;
  emit revisionChanged();
}

QVariantList ShellCommands::menuEntries(std::string_view menu) const {
  QVariantList out;
  auto add = [&out](std::string_view id, std::string_view title, std::string_view shortcut,
                    MenuKind kind, QVariantList children) {
    out.append(QVariantMap{{"id", q(id)},
                           {"title", q(title)},
                           {"shortcut", q(shortcut)},
                           {"nativeShortcut", nativeKeyText(shortcut)},
                           {"kind", kindName(kind)},
                           {"entries", children}});
  };
  for (const MenuEntry& e : visibleMenu(menu, built_)) {
    if (e.id == "ratingMenu" || e.id == "flagMenu") {
      QVariantList children;
      for (const AppAction& a : vocabulary({}, built_)) {
        if (e.id == "ratingMenu" ? inRatingMenu(a) : inFlagMenu(a)) {
          children.append(QVariantMap{{"id", QString::fromStdString(a.id)},
                                      {"title", QString::fromStdString(a.title)},
                                      {"shortcut", QString()},
                                      {"nativeShortcut", QString()},
                                      {"kind", "item"},
                                      {"entries", QVariantList()}});
        }
      }
      add(e.id, e.title, e.shortcut, e.kind, children);
    } else {
      // A submenu's id is the menu name of its own entries, which is what the recursion looks up;
      // a submenu placed under its own id would recurse without end.
      add(e.id, e.title, e.shortcut, e.kind, e.kind == MenuKind::submenu ? menuEntries(e.id) : QVariantList());
    }
  }
  return out;
}

// An entry whose features are not built counts as absent here, so itemState then treats its id as
// a vocabulary command. The pointer refers into the table itself.
const MenuEntry* ShellCommands::entry(std::string_view id) const {
  for (const MenuEntry& e : menuTable()) {
    if (e.id == id && built_.covers(e.needs)) return &e;
  }
  return nullptr;
}

MenuState ShellCommands::menuState() const {
  MenuState s;
  s.hasCursor = library_.cursor().has_value();
  s.selectionCount = library_.selection().size();
  s.photoCount = library_.ids().size();
  s.isEditing = library_.isEditing();
  s.mode = library_.mode();
  s.archiveConfigured = archiveConfigured_ && archiveConfigured_();
  s.updatesConfigured = updatesConfigured_;
  s.updatesExplanation = updatesExplanation_;
  // Sources run last, in the order they were added, so one can overwrite the fields filled above
  // or by an earlier source. They run for each itemState, isEnabled and trigger call, so a slow
  // one delays the whole menu.
  for (const auto& source : stateSources_) source(s);
  return s;
}

QVariantMap ShellCommands::itemState(const QString& id) const {
  const std::string key = id.toStdString();
  QVariantMap out;
  if (const MenuEntry* e = entry(key)) {
    MenuItemState s = menuItemState(*e, menuState());
    out = {{"title", QString::fromStdString(s.title)}, {"enabled", s.enabled},
           {"help", QString::fromStdString(s.help)}};
  } else {
    // A command the menus take from the vocabulary (Rating, Flag).
    QString title;
    for (const AppAction& a : vocabulary(library_.manualCollections(), built_)) {
      if (a.id == key) title = QString::fromStdString(a.title);
    }
    out = {{"title", title}, {"enabled", commandEnabled(key, menuState())}, {"help", QString()}};
  }
  std::optional<bool> checked;
  if (checkedSource_) checked = checkedSource_(key);
  // A source that answers false still wins; the library's value for "wholePhotos" counts only when
  // there is no source or it returns nothing.
  out["checked"] = checked.value_or(key == "wholePhotos" && library_.gridShowsWholePhoto());
  return out;
}

std::vector<AppAction> ShellCommands::actions() const {
  std::vector<AppAction> list = AppAction::all(library_, built_);
  // A command a model joined later carries out runs its handler.
  for (AppAction& a : list) {
    // An action that already has its own perform keeps it here, whereas trigger prefers the
    // handler; for an id with both, the two can do different things.
    if (a.perform) continue;
    if (auto h = handlers_.find(a.id); h != handlers_.end() && h->second) a.perform = h->second;
  }
  return list;
}

// The items the shell itself carries out.
void ShellCommands::addOwnHandlers() {
  LibraryModel* l = &library_;
  setMenuHandler("quit", [this] { if (quit_) quit_(); });
  // openWindow_ is called without a test, so the constructor needs a callable one, while quit may
  // be empty. Capturing window by value copies a pointer to a literal, which outlives the loop.
  for (const char* window : {"settings", "about", "tether"}) {
    setMenuHandler(window, [this, window] { openWindow_(window); });
  }
  setMenuHandler("palette", [l] { l->setShowPalette(true); });
  setMenuHandler("autostackMenu", [l] { l->autoStackBursts(3.0); });
  setMenuHandler("stageLibrary", [l] { l->switchStage(WorkflowStage::library); });
  setMenuHandler("stageEdit", [l] { l->switchStage(WorkflowStage::edit); });
  setMenuHandler("shortcuts", [l] { l->setShowShortcuts(true); });
  setMenuHandler("wholePhotos", [l] { l->setGridShowsWholePhoto(!l->gridShowsWholePhoto()); });
  // Photo ▸ Edit leaves the edit stage too ("Done Editing"); the command only enters it.
  setMenuHandler("develop", [l] { l->isEditing() ? l->exitEdit() : l->enterEdit(std::nullopt, true); });
}

bool ShellCommands::isEnabled(const QString& id) const { return commandEnabled(id.toStdString(), menuState()); }

// Ignores the enabled state: an item disabled at the moment is still handled. An empty function
// set as handler counts as none.
bool ShellCommands::handles(std::string_view id) const {
  if (auto h = handlers_.find(std::string(id)); h != handlers_.end() && h->second) return true;
  for (const AppAction& a : actions()) {
    if (a.id == id && a.perform) return true;
  }
  return false;
}

// True means that something was called, not that it succeeded.
bool ShellCommands::trigger(const QString& id) {
  const std::string key = id.toStdString();
  if (!commandEnabled(key, menuState())) return false;
  if (auto h = handlers_.find(key); h != handlers_.end() && h->second) {
    h->second();
    return true;
  }
  for (const AppAction& a : actions()) {
    if (a.id == key && a.perform) {
      a.perform();
      return true;
    }
  }
  return false;
}

}  // namespace zelto

#include "moc_shell_commands.cpp"
