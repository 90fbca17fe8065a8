// app/sidebar/sidebar_model.h: the catalog sidebar's list and its actions.
//
// `SidebarModel` lives on the GUI thread beside the library model and
// turns the library's lists (folders and their display names, keywords,
// the collection tree, archive records) into the sidebar's rows
// (app/sidebar/sidebar_rows.h). It follows the catalog live: a watch thread
// waits on the catalog's commits to the tables the sidebar shows and, a
// moment after the last one, has the library re-read its lists; every
// change of those lists rebuilds the rows once, in one pass on the next
// turn of the event loop, and tells the view only what changed. Nothing is
// polled.
//
// Selecting a row sets the library's scope; everything else (creating,
// renaming, relinking, deleting, editing rules) is a call on the library
// model, which writes the catalog in the background and reports failures
// in its `errorMessage`. The view state of the sidebar lives here: the
// creation sheet (`addKind`, `newName`, and the set a new set goes into),
// the folder being renamed, the folder being relinked and the collapsed
// tree nodes.
//
// Example:
//   SidebarModel sidebar(library);
//   sidebar.beginAdd("set");          // the creation sheet opens
//   sidebar.setNewName("Trips");
//   sidebar.create();                 // the set appears once it is written
#pragma once

#include <QAbstractListModel>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sidebar/sidebar_rows.h"

namespace zelto {

class LibraryModel;
class SmartRulesEditor;

class SidebarModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
  Q_PROPERTY(QString addKind READ addKind NOTIFY sheetChanged)
  Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY sheetChanged)
  Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY sheetChanged)
  Q_PROPERTY(QString sheetMessage READ sheetMessage NOTIFY sheetChanged)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY sheetChanged)
  Q_PROPERTY(QString renamingFolder READ renamingFolder NOTIFY renamingChanged)
  Q_PROPERTY(QString folderName READ folderName WRITE setFolderName NOTIFY renamingChanged)
  Q_PROPERTY(QString relinkSource READ relinkSource NOTIFY relinkSourceChanged)
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
  Q_PROPERTY(QObject* editor READ editorObject CONSTANT)

 public:
  enum Role {
    kindRole = Qt::UserRole + 1,  // "header", "source", "folder", "keyword", "collection"
    keyRole, titleRole, symbolRole, countRole, depthRole, expandableRole, expandedRole,
    tooltipRole, markSymbolRole, markColourRole, markHelpRole, markNameRole, offlineRole,
    pathRole, collectionKindRole, selectedRole, archivingRole, archiveFractionRole,
  };

  explicit SidebarModel(LibraryModel& library, QObject* parent = nullptr);
  ~SidebarModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<SidebarRow>& rows() const { return rows_; }
  /// Rebuilds the rows now (the model does it by itself after changes).
  void rebuild();
  /// The row with `key`, or -1.
  Q_INVOKABLE int rowOf(const QString& key) const;

  // ---- selection and the tree ----
  int selectedRow() const;
  /// Sets the library's scope to the row's; headers do nothing.
  Q_INVOKABLE void select(int row);
  /// A cleared selection shows all photographs.
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE void toggleExpanded(int row);

  // ---- context menus ----
  /// What the archive entries of the menus call; unset: they do nothing.
  struct ArchiveActions {
    std::function<bool()> configured;
    std::function<void(const std::string& path, bool move)> archiveFolder;
    std::function<void(CollectionID)> archiveCollection;
    std::function<void(const std::string& volumeRoot)> connect;
  };
  void setArchiveActions(ArchiveActions actions) { archive_ = std::move(actions); }
  /// What the archive front end is archiving now; its rows show the ring.
  void setArchiving(ArchivingNow now);
  /// [{title, action, enabled, destructive}]; a separator has an empty title.
  Q_INVOKABLE QVariantList menu(int row) const;
  Q_INVOKABLE void trigger(int row, const QString& action);

  // ---- the creation sheet ----
  /// "collection", "set" or "smart" opens the sheet; "smartRules" opens
  /// the rules editor for a new smart collection instead.
  Q_INVOKABLE void beginAdd(const QString& kind);
  /// The sheet for a set inside the set `parent`.
  void beginAddSet(std::optional<CollectionID> parent);
  QString addKind() const;
  QString newName() const { return QString::fromStdString(newName_); }
  void setNewName(const QString& name);
  QString sheetTitle() const;
  QString sheetMessage() const;
  bool canCreate() const;
  /// Hands the name to the library for the sheet's kind, then closes the sheet.
  Q_INVOKABLE void create();
  /// Cancel, or the sheet closed by the system.
  Q_INVOKABLE void cancelSheet();

  // ---- renaming and relinking folders ----
  QString renamingFolder() const { return QString::fromStdString(renamingFolder_.value_or("")); }
  QString folderName() const { return QString::fromStdString(folderName_); }
  void setFolderName(const QString& name);
  Q_INVOKABLE void commitRename();
  Q_INVOKABLE void cancelRename();
  QString relinkSource() const { return QString::fromStdString(relinkSource_.value_or("")); }
  /// The folder chosen for `relinkSource`; the library relinks to it.
  Q_INVOKABLE void relinkChosen(const QUrl& folder);
  Q_INVOKABLE void cancelRelink();

  QString message() const;
  QObject* editorObject() const;
  SmartRulesEditor& editor() const { return *editor_; }

 signals:
  void selectedRowChanged();
  void sheetChanged();
  void renamingChanged();
  void relinkSourceChanged();
  void messageChanged();
  /// After each rebuild that changed rows.
  void rowsRebuilt();

 private:
  struct Feed;
  void scheduleRebuild();
  void startFeed();
  void startRename(const SidebarRow& row);
  void setRelinkSource(std::optional<std::string> path);
  void closeSheet();

  LibraryModel& library_;
  std::vector<SidebarRow> rows_;
  SidebarViewState viewState_;
  QTimer rebuildSoon_;   // coalesces list changes into one rebuild
  QTimer refreshSoon_;   // coalesces catalog commits into one re-read
  std::unique_ptr<Feed> feed_;
  std::unique_ptr<SmartRulesEditor> editor_;

  enum class AddKind { collection, set, smart };
  std::optional<AddKind> addKind_;
  std::optional<CollectionID> addParent_;
  std::string newName_;
  std::optional<std::string> renamingFolder_;
  std::string folderName_;
  std::optional<std::string> relinkSource_;
  ArchiveActions archive_;
  ArchivingNow archiving_;
};

}  // namespace zelto
