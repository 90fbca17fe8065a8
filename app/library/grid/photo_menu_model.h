// app/library/grid/photo_menu_model.h: the context menu of a photo in the grid or the filmstrip, for QML.
//
// `entries` answers the menu for one right click as a list of maps (kind
// "item", "separator" or "menu"; title; enabled; command; children) built
// from the library's state at that moment; `run` performs one entry's
// command on the clicked photo. Most commands first make the clicked photo
// part of what they act on: outside the selection (or without a cursor) it
// becomes the only selected photo, as a plain click makes it; inside a
// selection of several, the selection stays and the command acts on all.
// The edit-copying and batch commands are the application's commands
// ("copySettings", "pasteSettings", "syncSettings", "matchLook",
// "matchLookSelection", "magicSelection", "applyRules"), run through
// `commands` (its invokables `trigger(id)` and `hasHandler(id)`) with the
// conditions they have everywhere; without it the batch entries are
// disabled and the edit-copying ones do nothing. `handles` says whether
// `run` carries out a command, so that no entry is one that runs nothing.
//
// Example (QML):
//   PhotoMenuModel { id: menus; model: library }
//   menus.entries(photo)    // [{kind: "item", title: "Open", ...}, ...]
//   menus.run("rating:5", photo)
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>

#include "app/library/library_model.h"
#include "app/library/grid/photo_menu.h"

namespace zelto {

class PhotoMenuModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(zelto::LibraryModel* model READ model WRITE setModel NOTIFY modelChanged)
  // The merge model, where the build has one: read through its properties
  // (isRunning, isScanning, suggestions) and invokable operations.
  Q_PROPERTY(QObject* merge READ merge WRITE setMerge NOTIFY mergeChanged)
  // The application's commands, where there are any.
  Q_PROPERTY(QObject* commands READ commands WRITE setCommands NOTIFY commandsChanged)

 public:
  explicit PhotoMenuModel(QObject* parent = nullptr) : QObject(parent) {}
  LibraryModel* model() const { return model_; }
  void setModel(LibraryModel* m);
  QObject* merge() const { return merge_; }
  void setMerge(QObject* m);
  QObject* commands() const { return commands_; }
  void setCommands(QObject* c);

  /// The menu entries for a right click on `photo`.
  std::vector<PhotoMenuEntry> menuFor(ImageID photo) const;
  Q_INVOKABLE QVariantList entries(qint64 photo) const;
  /// Runs `command` (photo_menu.h) for a click on `photo`; unknown commands do nothing.
  Q_INVOKABLE void run(const QString& command, qint64 photo);
  /// Whether `run` carries out `command`: false for an unknown one, or one
  /// whose model (the merge model, the application's commands) is missing.
  Q_INVOKABLE bool handles(const QString& command) const;

 signals:
  void modelChanged();
  void mergeChanged();
  void commandsChanged();

 private:
  /// What `run` does for `command` on `photo`; empty when nothing carries it out.
  std::function<void()> actionFor(const QString& command, ImageID photo) const;
  /// The action of a command that first makes the clicked photo a target.
  std::function<void()> targetedAction(const QString& verb, const QString& arg) const;
  void target(ImageID photo) const;
  void runMerge(const QString& verb, const QString& arg) const;
  bool askCommands(const char* method, const char* id) const;
  QPointer<LibraryModel> model_;
  QPointer<QObject> merge_;
  QPointer<QObject> commands_;
};

}  // namespace zelto
