/*
 * Presents the library's lists as a flat Qt list model and turns sidebar actions into calls on the
 * library. A catalog commit wakes the feed thread, which starts a short timer on the GUI thread;
 * the timer has the library re-read its lists, and the library's change signals then schedule one
 * rebuild. The rebuild compares new rows with old ones and signals the smallest change it can
 * express. The sheet, rename and relink states are kept here until they are committed or
 * cancelled, and the selection is not stored but derived from the library's scope.
 */
#include "app/sidebar/sidebar_model.h"

#include <QPointer>
#include <atomic>
#include <thread>

#include "app/library/file_revealer.h"
#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/library/logic/photo_list_query.h"
#include "app/qt_text.h"
#include "app/sidebar/smart_rules_editor.h"
#include "catalog/db/table_observation.h"
#include "platform/core/uuid.h"

namespace zelto {

namespace {

// These names are what the view receives for `kindRole`, so renaming one breaks the view's
// comparisons. The return after the switch covers a value outside the enumerators.
const char* kindName(SidebarRow::Kind k) {
  switch (k) {
    case SidebarRow::Kind::header: return "header";
    case SidebarRow::Kind::source: return "source";
    case SidebarRow::Kind::folder: return "folder";
    case SidebarRow::Kind::keyword: return "keyword";
    case SidebarRow::Kind::collection: return "collection";
  }
  return "header";
}

// The tables behind the sidebar's lists: folders and their counts, names,
// keywords, collections with their counts, and the archive records.
const std::set<std::string> kSidebarTables = {"file", "image", "folder_alias", "keyword", "image_keyword",
                                              "collection", "collection_image", "archive_location",
                                              "collection_archive"};

}  // namespace

/// The catalog's commits to the sidebar's tables, heard on a thread of its own.
struct SidebarModel::Feed {
  // Shared ownership lets the watch thread hold its own reference to the channel and the gate.
  std::shared_ptr<SignalChannel> channel = std::make_shared<SignalChannel>();
  std::shared_ptr<TableChangeObserver> observer;
  std::shared_ptr<GuiGate> gate;
  // Declared last, so it is destroyed first: the jthread requests a stop and joins while the
  // observer, gate and channel still exist.
  std::jthread thread;
  // The body runs before any member is destroyed. Closing the channel ends the thread's wait,
  // which the join that follows depends on.
  ~Feed() {
    gate->close();
    channel->close();
  }
};

// Signals are connected first, then the rows are built once directly, so the model is filled when
// the constructor returns; the feed starts last.
SidebarModel::SidebarModel(LibraryModel& library, QObject* parent)
    : QAbstractListModel(parent), library_(library), editor_(std::make_unique<SmartRulesEditor>(library)) {
  // An interval of zero fires on the next turn of the event loop, so several list signals sent in
  // one go lead to a single rebuild.
  rebuildSoon_.setSingleShot(true);
  rebuildSoon_.setInterval(0);
  connect(&rebuildSoon_, &QTimer::timeout, this, &SidebarModel::rebuild);
  // Commits come in bursts while an import runs; one re-read per burst.
  refreshSoon_.setSingleShot(true);
  refreshSoon_.setInterval(150);
  connect(&refreshSoon_, &QTimer::timeout, this, [this] {
    library_.refreshAfterExternalChange();
    library_.reloadKeywordTree();
  });
  for (auto signal : {&LibraryModel::foldersChanged, &LibraryModel::folderAliasesChanged,
                      &LibraryModel::keywordTreeChanged, &LibraryModel::collectionTreeChanged,
                      &LibraryModel::archiveStateChanged, &LibraryModel::collectionArchivesChanged}) {
    connect(&library_, signal, this, &SidebarModel::scheduleRebuild);
  }
  // A new scope changes no row content, only which row is highlighted. The old and new rows are
  // not tracked, so `selectedRole` is announced for the whole range; the check avoids an invalid
  // index(-1) on an empty list.
  connect(&library_, &LibraryModel::scopeChanged, this, [this] {
    const int before = static_cast<int>(rows_.size());
    if (before > 0) emit dataChanged(index(0), index(before - 1), {selectedRole});
    emit selectedRowChanged();
  });
  // Only the collection sheet's message depends on the number of target photos; the other kinds
  // show fixed texts and need no signal.
  auto targetsChanged = [this] {
    if (addKind_ == AddKind::collection) emit sheetChanged();
  };
  connect(&library_, &LibraryModel::selectionChanged, this, targetsChanged);
  connect(&library_, &LibraryModel::cursorChanged, this, targetsChanged);
  connect(&library_, &LibraryModel::errorMessageChanged, this, &SidebarModel::messageChanged);
  rebuild();
  startFeed();
}

// Defined here because destroying the unique_ptr members needs the complete `Feed` and
// `SmartRulesEditor`. `feed_` is declared after the timers in the class, so the thread is joined
// before the timer its posted calls use goes away.
SidebarModel::~SidebarModel() = default;

// The thread is started last, once the channel, gate and observer it works with are in place.
void SidebarModel::startFeed() {
  feed_ = std::make_unique<Feed>();
  feed_->gate = std::make_shared<GuiGate>(this);
  feed_->observer = observeTables(library_.store()->writer(), kSidebarTables, feed_->channel);
  feed_->thread = std::jthread([channel = feed_->channel, gate = feed_->gate, this](std::stop_token stop) {
    while (channel->wait(stop)) {
      // A QTimer may be started only from its own thread, so the watch thread posts the start
      // through the gate.
      gate->post([this] {
        // A running timer is not restarted, so steady commits cannot put off the re-read. Commits
        // at 0, 50 and 100 ms give one re-read at about 150 ms; one at 160 ms starts the next
        // interval.
        if (!refreshSoon_.isActive()) refreshSoon_.start();
      });
    }
  });
}

// An unchanged state is dropped here, so repeated progress reports cost no rebuild.
void SidebarModel::setArchiving(ArchivingNow now) {
  if (now == archiving_) return;
  archiving_ = std::move(now);
  scheduleRebuild();
}

void SidebarModel::scheduleRebuild() {
  if (!rebuildSoon_.isActive()) rebuildSoon_.start();
}

// There are three outcomes. Equal rows send no signal; the same keys in the same order send
// `dataChanged` for the rows that differ; anything else resets the model. If only the count of row
// 1 moves from 4 to 5, just row 1 is announced and the view keeps its state, while an added folder
// causes a reset.
void SidebarModel::rebuild() {
  const SidebarInputs in{&library_.folders(),          &library_.folderAliases(),
                         &library_.keywordTree(),      &library_.collectionTree(),
                         &library_.archiveLocations(), &library_.collectionArchives(),
                         &library_.disconnectedVolumes(), &library_.lostArchiveFolders(),
                         &archiving_,                  &library_.unconfirmedVolumes()};
  std::vector<SidebarRow> rows = buildSidebarRows(in, viewState_);
  if (rows == rows_) return;
  const bool sameKeys = rows.size() == rows_.size() &&
                        std::equal(rows.begin(), rows.end(), rows_.begin(),
                                   [](const SidebarRow& a, const SidebarRow& b) { return a.key == b.key; });
  if (sameKeys) {
    // The new rows are in place before the first signal, because views call `data` from within
    // `dataChanged`.
    std::vector<SidebarRow> old = std::exchange(rows_, std::move(rows));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (!(rows_[i] == old[i])) emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
    }
  } else {
    // Qt requires the rows to be replaced between these two calls; views drop their indexes and
    // read everything again.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  // The selected row's number can shift even though the scope stayed the same.
  emit selectedRowChanged();
  emit rowsRebuilt();
}

int SidebarModel::rowOf(const QString& key) const {
  const std::string k = key.toStdString();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].key == k) return static_cast<int>(i);
  }
  return -1;
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: tree depth is only a role, so a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const SidebarRow& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case kindRole: return QString(kindName(r.kind));
    case keyRole: return q(r.key);
    case Qt::DisplayRole:
    case titleRole: return q(r.title);
    case symbolRole: return q(r.symbol);
    // A missing count gives an invalid QVariant, which the view can tell from a count of 0. The
    // archive fraction below does the same.
    case countRole: return r.count ? QVariant(static_cast<qint64>(*r.count)) : QVariant();
    case depthRole: return r.depth;
    case expandableRole: return r.expandable;
    case expandedRole: return r.expanded;
    case tooltipRole: return q(r.tooltip);
    case markSymbolRole: return q(r.mark.symbol);
    case markColourRole: return q(r.mark.colour);
    case markHelpRole: return q(r.mark.help);
    case markNameRole: return q(r.mark.accessibleName);
    case offlineRole: return r.offline;
    case pathRole: return q(r.path);
    case collectionKindRole: return q(std::string(toString(r.collectionKind)));
    // Computed from the library's scope at each read, which is why the constructor announces this
    // role when the scope changes. Headers are excluded whatever their scope holds.
    case selectedRole: return r.kind != SidebarRow::Kind::header && r.scope == library_.scope();
    case archivingRole: return r.archiving;
    case archiveFractionRole: return r.archiveFraction ? QVariant(*r.archiveFraction) : QVariant();
    default: return {};
  }
}

QHash<int, QByteArray> SidebarModel::roleNames() const {
  return {{kindRole, "kind"},          {keyRole, "key"},
          {titleRole, "title"},        {symbolRole, "symbol"},
          {countRole, "count"},        {depthRole, "depth"},
          {expandableRole, "expandable"}, {expandedRole, "expanded"},
          {tooltipRole, "tooltip"},    {markSymbolRole, "markSymbol"},
          {markColourRole, "markColour"}, {markHelpRole, "markHelp"},
          {markNameRole, "markName"},  {offlineRole, "offline"},
          {pathRole, "path"},          {collectionKindRole, "collectionKind"},
          {selectedRole, "selected"},  {archivingRole, "archiving"},
          {archiveFractionRole, "archiveFraction"}};
}

// ---- selection and the tree --------------------------------------------------------

int SidebarModel::selectedRow() const {
  // The first matching row wins; -1 means that no row shown carries the current scope.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].kind != SidebarRow::Kind::header && rows_[i].scope == library_.scope()) return static_cast<int>(i);
  }
  return -1;
}

// Emits nothing itself: the highlight moves when the library reports `scopeChanged`.
void SidebarModel::select(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  const SidebarRow& r = rows_[static_cast<std::size_t>(row)];
  if (r.kind == SidebarRow::Kind::header) return;
  library_.setScope(r.scope);
}

void SidebarModel::clearSelection() { library_.setScope(LibraryScope::all()); }

void SidebarModel::toggleExpanded(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[static_cast<std::size_t>(row)].expandable) return;
  const SidebarRow& r = rows_[static_cast<std::size_t>(row)];
  // Keyword and collection ids are separate number ranges, so each has its own set; an equal id in
  // the other tree must not collapse too.
  std::set<std::int64_t>& collapsed =
      r.kind == SidebarRow::Kind::keyword ? viewState_.collapsedKeywords : viewState_.collapsedCollections;
  // The sets hold collapsed nodes, so a node not listed counts as expanded. For id 7, the first
  // toggle erases nothing and inserts it; the second erases it again.
  if (!collapsed.erase(r.scope.id)) collapsed.insert(r.scope.id);
  // Rebuilt directly rather than scheduled, so the click takes effect at once. It may replace
  // `rows_`, so `r` must not be used after this.
  rebuild();
}

// ---- context menus ---------------------------------------------------------------

QVariantList SidebarModel::menu(int row) const {
  QVariantList out;
  if (row < 0 || row >= static_cast<int>(rows_.size())) return out;
  // An unset callback counts as not configured; calling an empty std::function would throw. It is
  // asked each time a menu is built, so the entries follow the current setting.
  const bool configured = archive_.configured && archive_.configured();
  for (const SidebarMenuEntry& e : sidebarMenu(rows_[static_cast<std::size_t>(row)], configured)) {
    out.append(QVariantMap{{"title", q(e.title)}, {"action", q(e.action)}, {"enabled", e.enabled},
                           {"destructive", e.destructive}});
  }
  return out;
}

void SidebarModel::trigger(int row, const QString& action) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // A copy, so the row stays valid even if an action below leads to `rows_` being replaced.
  const SidebarRow r = rows_[static_cast<std::size_t>(row)];
  // Taken from the scope whatever the row's kind, so it means a collection only in the collection
  // actions.
  const CollectionID id{r.scope.id};
  if (action == "reveal") {
    // The QPointer turns null when the library is destroyed, so a problem reported late is dropped
    // instead of reaching a dead object.
    revealFiles({std::filesystem::path(r.path)}, [library = QPointer<LibraryModel>(&library_)](const std::string& problem) {
      if (library) library->setErrorMessage(problem);
    });
  } else if (action == "rename") {
    startRename(r);
  } else if (action == "ownName") {
    // Passes no name at all, whereas `commitRename` passes the typed text.
    library_.renameFolder(r.path, std::nullopt);
  } else if (action == "relink") {
    setRelinkSource(r.path);
  } else if (action == "locateArchive" && r.lostArchivePath) {
    // Without a lost archive path the condition fails, no later branch matches and nothing
    // happens.
    setRelinkSource(*r.lostArchivePath);
  } else if (action == "addSelection") {
    library_.addTargetsToCollection(id);
  } else if (action == "editRules") {
    library_.editSmartCollection(id, r.title);
  } else if (action == "delete") {
    library_.deleteCollection(id);
  } else if (action == "deleteTree") {
    library_.deleteCollectionTree(id);
  } else if (action == "newSetInside") {
    beginAddSet(id);
  } else if (action == "archive" || action == "freeUp") {
    // Both actions share one callback: "freeUp" passes true for its `move` parameter, "archive"
    // passes false.
    if (archive_.archiveFolder) archive_.archiveFolder(r.path, action == "freeUp");
  } else if (action == "archiveCollection") {
    if (archive_.archiveCollection) archive_.archiveCollection(id);
  } else if (action == "connect") {
    if (archive_.connect) archive_.connect(r.volumeRoot);
  }
}

// ---- the creation sheet -------------------------------------------------------------

void SidebarModel::beginAdd(const QString& kind) {
  if (kind == "smartRules") {
    // The rules editor replaces the sheet, so `addKind_` stays untouched. The fresh UUID sets this
    // request apart from earlier ones, and the nullopt stands where an existing collection's id
    // would go.
    library_.setSmartEditor(SmartEditorRequest{newUUIDString(), std::nullopt, "", SmartRuleGroup{}});
    return;
  }
  if (kind == "set") return beginAddSet(std::nullopt);
  // An unknown kind leaves a sheet that is already open as it was.
  if (kind != "collection" && kind != "smart") return;
  addKind_ = kind == "collection" ? AddKind::collection : AddKind::smart;
  addParent_.reset();
  newName_.clear();
  emit sheetChanged();
}

void SidebarModel::beginAddSet(std::optional<CollectionID> parent) {
  addKind_ = AddKind::set;
  addParent_ = parent;
  newName_.clear();
  emit sheetChanged();
}

QString SidebarModel::addKind() const {
  // An empty string tells the view that no sheet is open.
  if (!addKind_) return {};
  switch (*addKind_) {
    case AddKind::collection: return "collection";
    case AddKind::set: return "set";
    case AddKind::smart: return "smart";
  }
  return {};
}

void SidebarModel::setNewName(const QString& name) {
  // The equality check stops a text field bound in both directions from triggering itself
  // endlessly. The signal also refreshes `canCreate`.
  if (name.toStdString() == newName_) return;
  newName_ = name.toStdString();
  emit sheetChanged();
}

QString SidebarModel::sheetTitle() const {
  if (!addKind_) return {};
  switch (*addKind_) {
    case AddKind::collection: return "New Collection";
    case AddKind::set: return "New Collection Set";
    case AddKind::smart: return "New Smart Collection";
  }
  return {};
}

QString SidebarModel::sheetMessage() const {
  if (!addKind_) return {};
  switch (*addKind_) {
    case AddKind::collection: return q(newCollectionMessage(library_.targetIDs().size()));
    case AddKind::set: return "A set groups collections. Give it a name.";
    case AddKind::smart: return "Keeps itself up to date with the photos that match the current search and filters.";
  }
  return {};
}

// A name of only spaces and tabs counts as empty.
bool SidebarModel::canCreate() const { return !trimSpacesAndTabs(newName_).empty(); }

void SidebarModel::create() {
  if (!addKind_) return;
  switch (*addKind_) {
    // The targets are read now, not when the sheet opened, so a selection changed in between is
    // the one used.
    case AddKind::collection: library_.createCollection(newName_, library_.targetIDs()); break;
    case AddKind::set: library_.createSet(newName_, addParent_); break;
    case AddKind::smart: library_.createSmartCollectionFromFilter(newName_); break;
  }
  closeSheet();
}

void SidebarModel::cancelSheet() { closeSheet(); }

// Clears all three fields before the single signal, so the view never sees a half-closed sheet.
void SidebarModel::closeSheet() {
  addKind_.reset();
  addParent_.reset();
  newName_.clear();
  emit sheetChanged();
}

// ---- renaming and relinking -----------------------------------------------------------

void SidebarModel::startRename(const SidebarRow& row) {
  // Both fields are set before the signal, so the text field opens already filled with the current
  // title.
  folderName_ = row.title;  // the display name, else the folder's own name
  renamingFolder_ = row.path;
  emit renamingChanged();
}

void SidebarModel::setFolderName(const QString& name) {
  if (name.toStdString() == folderName_) return;
  folderName_ = name.toStdString();
  emit renamingChanged();
}

void SidebarModel::commitRename() {
  if (!renamingFolder_) return;
  // The state is cleared before the library is called, so a second commit, for example Enter
  // followed by loss of focus, finds nothing to rename.
  const std::string path = *std::exchange(renamingFolder_, std::nullopt);
  emit renamingChanged();
  library_.renameFolder(path, folderName_);
}

void SidebarModel::cancelRename() {
  if (!renamingFolder_) return;
  renamingFolder_.reset();
  emit renamingChanged();
}

void SidebarModel::setRelinkSource(std::optional<std::string> path) {
  if (relinkSource_ == path) return;
  relinkSource_ = std::move(path);
  emit relinkSourceChanged();
}

void SidebarModel::relinkChosen(const QUrl& folder) {
  // Copied first, because the next line clears `relinkSource_`. The request ends even when the
  // chosen URL is not a local file; then nothing is relinked.
  const auto source = relinkSource_;
  setRelinkSource(std::nullopt);
  if (source && folder.isLocalFile()) library_.relinkFolder(*source, folder.toLocalFile().toStdString());
}

void SidebarModel::cancelRelink() { setRelinkSource(std::nullopt); }

QString SidebarModel::message() const { return library_.errorMessageText(); }

QObject* SidebarModel::editorObject() const { return editor_.get(); }

}  // namespace zelto

#include "moc_sidebar_model.cpp"
