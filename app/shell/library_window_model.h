// app/shell/library_window_model.h: the library window's own state and reactions.
//
// One per library window, given to its QML as `libraryWindow`. It holds
// the window's title and status texts, whether the sidebar column is shown
// (viewer modes hide it and browsing modes bring back what was shown), the
// drop target's state, and the reactions to the library's mode: the
// feature counter "feature.mode.<mode>" on every change and "feature.edit"
// on entering the edit stage. Its key router (app/library/window_key_router.h)
// hands the window's keys to the key table (`decideKey`) and on to the
// models; the router leaves text fields, popups and focused controls alone.
//
// Dropped files: folders are imported through the folder import (each
// cancels the import before it) and other existing files together through
// the file import. The paths are checked on the worker pool, never on the
// GUI thread; `acceptDrop` answers at once whether anything local was
// dropped, and the imports start when the check comes back.
//
// Example (QML):
//   title: libraryWindow.titleText
//   DropArea { onDropped: (drop) => drop.accepted = libraryWindow.acceptDrop(drop.urls) }
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/library/logic/viewer_logic.h"
#include "app/shell/commands/key_table.h"
#include "app/shell/commands/shell_features.h"
#include "app/shell/window_texts.h"

namespace zelto {

class DevelopModel;
class GuiGate;
class LibraryModel;
class WindowKeyRouter;

class LibraryWindowModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString titleText READ titleText NOTIFY textsChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY textsChanged)
  Q_PROPERTY(bool sidebarShown READ sidebarShown NOTIFY columnsChanged)
  Q_PROPERTY(bool dropTargeted READ dropTargeted WRITE setDropTargeted NOTIFY dropTargetedChanged)
  Q_PROPERTY(bool gridDragInProgress READ gridDragInProgress WRITE setGridDragInProgress NOTIFY
                 gridDragInProgressChanged)

 public:
  LibraryWindowModel(LibraryModel& library, Features built, QObject* parent = nullptr);
  ~LibraryWindowModel() override;
  /// Cull mode's own key handler, asked first while the library is in cull mode.
  void setCullKeys(std::function<bool(const KeyInput&)> handler) { cullKeys_ = std::move(handler); }
  /// Cull mode's status line; `cullStatusChanged` shows its new text.
  void setCullStatus(std::function<std::optional<std::string>()> source) { cullStatus_ = std::move(source); }
  void cullStatusChanged() { updateTexts(); }
  /// The editor the edit stage's keys act on (none: those keys do nothing).
  void setDevelop(DevelopModel* develop) { develop_ = develop; }

  QString titleText() const { return title_; }
  QString statusText() const { return status_; }
  bool sidebarShown() const { return columns_.shown == Columns::all; }
  bool dropTargeted() const { return dropTargeted_; }
  void setDropTargeted(bool v);
  /// Set by the grid while photos are dragged out of it; such drops are refused.
  bool gridDragInProgress() const { return gridDragInProgress_; }
  void setGridDragInProgress(bool v);

  /// Takes a drop of `urls`; true when any of them is a local file or folder.
  Q_INVOKABLE bool acceptDrop(const QList<QUrl>& urls);

  /// Imports the folder chosen in the import-folder picker.
  Q_INVOKABLE void importFolderURL(const QUrl& folder);

  /// Carries out the key table's decision for `key`; true when consumed.
  bool handleKey(const KeyInput& key);
  /// The window whose keys this model routes (its key router).
  void attach(QQuickWindow* window);

 signals:
  void textsChanged();
  void columnsChanged();
  void dropTargetedChanged();
  void gridDragInProgressChanged();

 private:
  void updateTexts();
  void modeDidChange();
  KeyContext keyContext() const;
  void perform(const KeyDecision& d);
  bool viewBuilt(LibraryMode mode) const;
  bool performEditorKey(const KeyDecision& d);
  void endPeek();

  LibraryModel& library_;
  Features built_;
  std::function<bool(const KeyInput&)> cullKeys_;
  std::function<std::optional<std::string>()> cullStatus_;
  DevelopModel* develop_ = nullptr;
  std::optional<BeforeAfterMode> peekRestore_;  // the mode a peek at the original restores
  QString title_, status_;
  ColumnState columns_;
  LibraryMode lastMode_;
  bool dropTargeted_ = false;
  bool gridDragInProgress_ = false;
  QPointer<QQuickWindow> window_;
  std::unique_ptr<WindowKeyRouter> router_;
  std::shared_ptr<GuiGate> gate_;  // closed when the model goes
};

}  // namespace zelto
