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
  auto bump = [this] { refresh(); };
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
      add(e.id, e.title, e.shortcut, e.kind, e.kind == MenuKind::submenu ? menuEntries(e.id) : QVariantList());
    }
  }
  return out;
}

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
    out = {{"title", QString()}, {"enabled", true}, {"help", QString()}};
  }
  std::optional<bool> checked;
  if (checkedSource_) checked = checkedSource_(key);
  out["checked"] = checked.value_or(key == "wholePhotos" && library_.gridShowsWholePhoto());
  return out;
}

std::vector<AppAction> ShellCommands::actions() const {
  std::vector<AppAction> list = AppAction::all(library_, built_);
  // A command a model joined later carries out runs its handler.
  for (AppAction& a : list) {
    if (a.perform) continue;
    if (auto h = handlers_.find(a.id); h != handlers_.end() && h->second) a.perform = h->second;
  }
  return list;
}

bool ShellCommands::runMenuOnly(std::string_view id) {
  if (auto h = handlers_.find(std::string(id)); h != handlers_.end() && h->second) {
    h->second();
  } else if (id == "quit") {
    if (quit_) quit_();
  } else if (id == "settings") {
    openWindow_("settings");
  } else if (id == "about") {
    openWindow_("about");
  } else if (id == "tether") {
    openWindow_("tether");
  } else if (id == "palette") {
    library_.setShowPalette(true);
  } else if (id == "autostackMenu") {
    library_.autoStackBursts(3.0);
  } else if (id == "stageLibrary" || id == "stageEdit") {
    library_.switchStage(id == "stageEdit" ? WorkflowStage::edit : WorkflowStage::library);
  } else if (id == "shortcuts") {
    library_.setShowShortcuts(true);
  } else if (id == "wholePhotos") {
    library_.setGridShowsWholePhoto(!library_.gridShowsWholePhoto());
  } else {
    return false;
  }
  return true;
}

bool ShellCommands::trigger(const QString& id) {
  const std::string key = id.toStdString();
  if (const MenuEntry* e = entry(key)) {
    if (!menuItemState(*e, menuState()).enabled) return false;
    if (runMenuOnly(key)) return true;
  } else if (auto h = handlers_.find(key); h != handlers_.end() && h->second) {
    h->second();  // a command of the palette that the application performs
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
