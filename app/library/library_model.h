// app/library/library_model.h: the hub every library view reads.
//
// One `LibraryModel` lives on the GUI thread for the whole process. It owns
// the open catalog (a temporary in-memory one when the file cannot be
// opened), the preview provider with its caches, the importer and the
// sidecar writer, and holds the library's state: the photo list (ids only)
// of the current scope, filters, sort and search; the cursor, the selection
// and one `CellState` per photo a view asked for; grid settings and day
// groups; import progress; sidebar lists (folders, collections, keywords,
// archive state) and the one-line `errorMessage`.
//
// The GUI thread never waits on the disk: catalog reads and writes, sidecar
// writes and file checks run on the worker pool, and the live list and
// version feeds on watch threads; their answers come back as queued calls
// carrying the generation they were asked for, and an answer for a list,
// summary or cursor that has changed since is dropped. Summaries are read
// lazily in batches of 1000 for the photos views asked for, so showing a
// catalog of 100,000 photos costs the GUI thread no more than one of 100.
//
// Every property notifies only on a real change; the list settings that
// always reload (`minRating`, `flagFilter`, `sortKey`, `ascending`) reload
// on every assignment.
//
// Example:
//   LibraryModel library;                 // opens the active catalog
//   library.setMinRating(3);              // the list reloads
//   library.select(id, false, false);
//   library.setRating(5);                 // catalog and sidecar
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <cstdint>
#include <filesystem>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/library/cell_state.h"
#include "app/library/gui_gate.h"
#include "app/library/logic/library_types.h"
#include "app/library/logic/photo_list_query.h"
#include "app/library/logic/viewer_logic.h"
#include "app/library/logic/cell_presentation.h"
#include "app/library/logic/silent_volume.h"
#include "catalog/archive_records.h"
#include "catalog/catalog_store.h"
#include "photo/mount_info.h"
#include "catalog/places.h"
#include "files/importer.h"
#include "files/preview_provider.h"
#include "app/library/sidecar_journal.h"
#include "perf/interaction_marks.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

class Geocoder;
class LocationService;
class MosaicCache;
struct OpenedCatalog;

/// What the library model is opened on; `standard()` is the application's.
struct LibraryEnvironment {
  std::filesystem::path dataFolder;        // the data folder of catalogs
  std::filesystem::path defaultPreviews;   // the main catalog's preview cache folder
  std::shared_ptr<UserDefaults> defaults;
  bool smoke = false;                      // "ZELTO_SMOKE": no background start-up work
  MosaicCache* mosaics = nullptr;          // the shared cache when null
  std::shared_ptr<Geocoder> geocoder;      // place names; the platform's (`defaultGeocoder`) when null
  /// The catalog as opened already (the start opens it off the GUI thread);
  /// the model opens the one chosen last in `dataFolder` when null.
  std::shared_ptr<const OpenedCatalog> catalog;
  static LibraryEnvironment standard();
};

/// The outcome of background work: a value, or the error's description.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::string error;
  bool ok() const { return value.has_value(); }
};

/// A preview found in memory by `LibraryModel::cachedPreview`.
struct CachedPreview {
  ImageRef image;
  PreviewTier tier = PreviewTier::thumb;
  bool isCurrent = false;  // of the photo's current edit
  bool isUndersized = false;  // smaller than its tier: a camera's small embedded preview
};

class LibraryModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int mode READ modeValue WRITE setModeValue NOTIFY modeChanged)
  Q_PROPERTY(bool isEditing READ isEditing WRITE setIsEditing NOTIFY isEditingChanged)
  Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
  Q_PROPERTY(bool messageIsSuccess READ messageIsSuccess NOTIFY errorMessageChanged)
  Q_PROPERTY(bool catalogIsTemporary READ catalogIsTemporary CONSTANT)
  /// The catalog file is open for reading only (a full or read-only disk,
  /// no permission): photos are shown, every change is refused in words.
  Q_PROPERTY(bool catalogIsReadOnly READ catalogIsReadOnly CONSTANT)
  /// The catalog file is damaged (and kept as it is): the session runs on
  /// a temporary catalog.
  Q_PROPERTY(bool catalogIsDamaged READ catalogIsDamaged CONSTANT)
  /// The newest automatic backup of a damaged catalog; empty otherwise.
  Q_PROPERTY(QString latestBackup READ latestBackupText CONSTANT)
  /// What the window says for the whole session when the catalog cannot be
  /// saved into (read-only or temporary, and why); empty otherwise. It is
  /// also the first `errorMessage`.
  Q_PROPERTY(QString catalogNotice READ catalogNoticeText CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY idsChanged)
  Q_PROPERTY(qint64 idsRevision READ idsRevision NOTIFY idsRevisionChanged)
  Q_PROPERTY(qint64 summaryRevision READ summaryRevision NOTIFY summaryRevisionChanged)
  Q_PROPERTY(QString searchText READ searchTextValue WRITE setSearchTextValue NOTIFY searchTextChanged)
  Q_PROPERTY(int minRating READ minRatingValue WRITE setMinRatingValue NOTIFY minRatingChanged)
  Q_PROPERTY(QString flagFilter READ flagFilterText WRITE setFlagFilterText NOTIFY flagFilterChanged)
  Q_PROPERTY(bool ascending READ ascending WRITE setAscending NOTIFY ascendingChanged)
  Q_PROPERTY(bool collapseStacks READ collapseStacks WRITE setCollapseStacks NOTIFY collapseStacksChanged)
  Q_PROPERTY(int gridColumns READ gridColumnsValue WRITE setGridColumnsValue NOTIFY gridColumnsChanged)
  Q_PROPERTY(bool gridShowsWholePhoto READ gridShowsWholePhoto WRITE setGridShowsWholePhoto NOTIFY gridShowsWholePhotoChanged)
  Q_PROPERTY(int columns READ columnsValue WRITE setColumnsValue NOTIFY columnsChanged)
  Q_PROPERTY(bool groupByDay READ groupByDay WRITE setGroupByDay NOTIFY groupByDayChanged)
  Q_PROPERTY(bool advanceAfterRating READ advanceAfterRating WRITE setAdvanceAfterRating NOTIFY advanceAfterRatingChanged)
  Q_PROPERTY(QVariantMap importProgress READ importProgressMap NOTIFY importProgressChanged)
  Q_PROPERTY(bool showImporter READ showImporter WRITE setShowImporter NOTIFY showImporterChanged)
  Q_PROPERTY(bool showPalette READ showPalette WRITE setShowPalette NOTIFY showPaletteChanged)
  Q_PROPERTY(bool showShortcuts READ showShortcuts WRITE setShowShortcuts NOTIFY showShortcutsChanged)
  Q_PROPERTY(bool showInfo READ showInfo WRITE setShowInfo NOTIFY showInfoChanged)
  Q_PROPERTY(bool exportRequested READ exportRequested WRITE setExportRequested NOTIFY exportRequestedChanged)
  Q_PROPERTY(int targetCount READ targetCount NOTIFY targetCountChanged)
  Q_PROPERTY(qint64 zoomToggleTick READ zoomToggleTick NOTIFY zoomToggleTickChanged)
  Q_PROPERTY(qint64 missingCount READ missingCount NOTIFY missingCountChanged)
  Q_PROPERTY(qint64 offlineCount READ offlineCount NOTIFY offlineCountChanged)
  Q_PROPERTY(qint64 locationRevision READ locationRevision NOTIFY locationRevisionChanged)

 public:
  enum Mode { Grid, Loupe, Compare, Survey, Cull };
  Q_ENUM(Mode)

  /// Opens the catalog of `environment` and starts the start-up work.
  explicit LibraryModel(LibraryEnvironment environment = LibraryEnvironment::standard(),
                        QObject* parent = nullptr);
  ~LibraryModel() override;

  // ---- services ---------------------------------------------------------
  const std::shared_ptr<CatalogStore>& store() const { return store_; }
  PreviewProvider& previews() const { return *previews_; }
  const std::shared_ptr<Importer>& importer() const { return importer_; }
  /// Told (on the importer's thread) the ids of every batch of photos the
  /// importer newly inserts into this catalog; set once, at start-up.
  void setOnNewImages(std::function<void(const std::vector<ImageID>&)> hook);
  const std::filesystem::path& dataDirectory() const { return dataDirectory_; }
  bool catalogIsTemporary() const { return catalogIsTemporary_; }
  bool catalogIsReadOnly() const { return catalogIsReadOnly_; }
  bool catalogIsDamaged() const { return catalogIsDamaged_; }
  QString catalogNoticeText() const { return QString::fromStdString(catalogNotice_); }
  const std::filesystem::path& latestBackup() const { return latestBackup_; }
  QString latestBackupText() const { return QString::fromStdString(latestBackup_.string()); }
  std::int64_t diskPreviewCap() const { return diskPreviewCap_; }

  // ---- mode, editing, messages, presentation ----------------------------
  LibraryMode mode() const { return mode_; }
  void setMode(LibraryMode m);
  bool isEditing() const { return isEditing_; }
  void setIsEditing(bool v);
  void syncEditingToMode();
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  void setErrorMessage(std::optional<std::string> text);
  /// The same line for work that succeeded ("Relinked 6 files."): the
  /// toast shows it with a check mark, not the warning sign.
  void setSuccessMessage(std::string text);
  bool messageIsSuccess() const { return messageIsSuccess_; }
  /// An error the user must see before it goes (a failed backup): the
  /// notices keep it until it is dismissed or another message replaces it.
  void setLastingErrorMessage(std::string text);
  bool messageLasts() const { return messageLasts_; }
  std::uint64_t editHash(ImageID id) const;
  bool showPalette() const { return showPalette_; }
  void setShowPalette(bool v);
  bool showShortcuts() const { return showShortcuts_; }
  void setShowShortcuts(bool v);
  bool showInfo() const { return showInfo_; }
  void setShowInfo(bool v);
  bool exportRequested() const { return exportRequested_; }
  void setExportRequested(bool v);
  std::int64_t zoomToggleTick() const { return zoomToggleTick_; }
  Q_INVOKABLE void toggleZoom();
  const std::vector<PlaceCount>& places() const { return places_; }
  std::int64_t locationRevision() const { return locationRevision_; }
  void startBackgroundWork();
  void placesChanged();
  /// The place lookup service over the catalog, created on first use.
  LocationService& locationService();

  // ---- photo list ---------------------------------------------------------
  const std::vector<ImageID>& ids() const { return ids_; }
  const std::vector<ImageID>& unrestrictedIDs() const { return unrestrictedIDs_; }
  std::int64_t idsRevision() const { return idsRevision_; }
  std::int64_t summaryRevision() const { return summaryRevision_; }
  const LibraryScope& scope() const { return list_.scope; }
  void setScope(LibraryScope s);
  const std::optional<double>& lastImportStart() const { return list_.lastImportStart; }
  void setLastImportStart(std::optional<double> t);
  const std::string& searchText() const { return list_.searchText; }
  void setSearchText(std::string text);
  std::int64_t minRating() const { return list_.minRating; }
  void setMinRating(std::int64_t r);
  FlagFilter flagFilter() const { return list_.flagFilter; }
  void setFlagFilter(FlagFilter f);
  ImageSortKey sortKey() const { return list_.sortKey; }
  void setSortKey(ImageSortKey k);
  bool ascending() const { return list_.ascending; }
  void setAscending(bool v);
  bool collapseStacks() const { return list_.collapseStacks; }
  void setCollapseStacks(bool v);
  const std::set<StackID>& expandedStacks() const { return list_.expandedStacks; }
  const std::optional<std::unordered_set<ImageID>>& idRestriction() const { return idRestriction_; }
  void setIdRestriction(std::optional<std::unordered_set<ImageID>> r);
  ImageQuery currentQuery() const { return photoListQuery(list_); }
  std::optional<ImageQuery> filterQuery() const { return filterOnlyQuery(list_); }
  /// Rating, flag and search filters off, and no restriction to some photos.
  void clearFiltersAndSearch();
  Q_INVOKABLE void reload();
  using IndexMap = std::unordered_map<ImageID, std::int64_t>;
  static IndexMap indexOf(const std::vector<ImageID>& list);
  /// Shows `list` (less what the restriction leaves out); `places`, made
  /// for `list` off the GUI thread, saves making them here.
  void applyIDs(std::vector<ImageID> list, std::optional<IndexMap> places = std::nullopt);
  void refreshSummaries(const std::unordered_set<ImageID>& photos);
  void loadLastImportStart();
  std::vector<PlaceCount> placeSuggestions(const std::string& text, std::size_t limit = 12) const;

  // ---- cursor, selection, cells --------------------------------------------
  const std::optional<ImageID>& cursor() const { return cursor_; }
  void setCursor(std::optional<ImageID> c);
  const std::unordered_set<ImageID>& selection() const { return selection_; }
  void setSelection(std::unordered_set<ImageID> s);
  const std::optional<ImageID>& anchor() const { return anchor_; }
  void setAnchor(std::optional<ImageID> a) { anchor_ = a; }
  void select(ImageID id, bool extend, bool toggle);
  std::optional<std::int64_t> index(ImageID id);
  /// Cursor moves by photos, by rows, and to the first (-1) or last (+1)
  /// photo; with `extend` the selection runs from the anchor to the new cursor.
  Q_INVOKABLE void moveCursor(qint64 step, bool extend = false);
  Q_INVOKABLE void moveCursorRow(int direction, bool extend = false);
  Q_INVOKABLE void moveCursorToEnd(int direction, bool extend = false);
  std::vector<ImageID> targetIDs() const;
  /// The number of `targetIDs`; notified with every cursor or selection change.
  int targetCount() const { return static_cast<int>(targetIDs().size()); }
  std::shared_ptr<CellState> cell(ImageID id);
  std::optional<ImageSummary> summary(ImageID id);
  void loadSummary(ImageID id, std::function<void(std::optional<ImageSummary>)> done);
  void requestLoad(ImageID id);
  void reloadAllCells();
  void refreshVersionCounts(const std::vector<ImageID>& photos);
  void refreshEditHashes();
  void editedPreviewReady(ImageID id, std::uint64_t hash);
  /// Holds the photo as the editor last drew it under `hash`, for the loupe
  /// to show until the rendition under that hash is rendered (it is never
  /// stored as a preview); one photo at a time, let go once its rendition
  /// arrives.
  void holdEditorPicture(ImageID id, std::uint64_t hash, ImageRef picture);
  /// The picture held for the photo under `hash`, or nullptr.
  ImageRef editorPicture(ImageID id, std::uint64_t hash) const;
  /// Asks for the photo's rendition under `hash` to be rendered (views that
  /// found it missing call this); what it calls is set by the application
  /// (the edited-preview service), nothing until then.
  void requestEditedPreview(const ImageSummary& image, std::uint64_t hash) const {
    if (editedPreviewRequester_) editedPreviewRequester_(image, hash);
  }
  void setEditedPreviewRequester(std::function<void(const ImageSummary&, std::uint64_t)> r) {
    editedPreviewRequester_ = std::move(r);
  }
  /// Asks for the picture of a photo whose file holds no usable embedded
  /// preview to be rendered from its RAW data (views whose preview request
  /// was answered `unavailable` call this); set by the application like
  /// the requester above. Nothing for a photo whose picture failed.
  void requestPicture(const ImageSummary& image) const {
    if (pictureRequester_ && !pictureFailed(image.id)) pictureRequester_(image);
  }
  void setPictureRequester(std::function<void(const ImageSummary&)> r) { pictureRequester_ = std::move(r); }
  /// Runs as the edit stage is left, before anything hears of it.
  void setLeavingEdit(std::function<void()> f) { leavingEdit_ = std::move(f); }
  /// The photo's file could not be rendered into a picture: its cells say
  /// so from now on (until the catalog is opened again).
  void pictureFailedFor(ImageID id);
  bool pictureFailed(ImageID id) const { return picturesFailed_.contains(id); }
  std::size_t cellCount() const { return cells_.size(); }
  bool isCached(ImageID id) const { return cache_.contains(id); }

  // ---- the viewer and the photo commands of the grid and filmstrip ----------
  /// Selects `id` first when given (a plain click); then, with a cursor
  /// photo, shows it in the loupe. Nothing without a cursor.
  void openLoupe(std::optional<ImageID> id = std::nullopt);
  /// Unless `keepSelection`, selects `id` (or the cursor) as a plain click
  /// does; then, unless the edit stage is shown, opens the cursor photo in
  /// the edit stage of the loupe once its summary is read, except when its
  /// original is offline (the offline notice says so instead). `entered`
  /// runs once the edit stage shows, which may be after this returns.
  void enterEdit(std::optional<ImageID> id, bool keepSelection, std::function<void()> entered = {});
  /// Back to the grid (the mode setter also leaves the edit stage).
  void backToGrid();
  /// Leaves the edit stage; the loupe stays.
  void exitEdit();
  /// The library or edit stage. Edit without a flag filter hides the
  /// rejects while editing and opens the editor once the filtered list is
  /// in place; Library restores the filter and returns to the grid.
  void switchStage(WorkflowStage stage);
  /// The flag filter to restore when leaving the edit stage.
  const std::optional<FlagFilter>& flowSavedFilter() const { return flowSavedFilter_; }
  /// Runs `done` on the GUI thread once the reload started last has
  /// published its list (also when a newer reload replaced it).
  void whenListLoaded(std::function<void()> done);
  /// The loupe's pending latency mark (opening from the grid, stepping).
  InteractionMarks& interactionMarks() { return marks_; }
  /// The selection becomes exactly `photos`, the first the cursor and the
  /// anchor; nothing for an empty list.
  void selectPhotos(const std::vector<ImageID>& photos);
  /// Shows the target photos' files in the file manager: those whose
  /// summaries are cached (the others are queued for loading and skipped).
  void showInFiles();
  /// Replaces what `showInFiles` calls (tests record the files).
  void setFileRevealer(std::function<void(const std::vector<std::filesystem::path>&)> r) {
    revealer_ = std::move(r);
  }

  // ---- grid settings and day groups ----------------------------------------
  std::int64_t gridColumns() const { return gridColumns_; }
  void setGridColumns(std::int64_t v);
  bool gridShowsWholePhoto() const { return gridShowsWholePhoto_; }
  void setGridShowsWholePhoto(bool v);
  std::int64_t columns() const { return columns_; }
  void setColumns(std::int64_t v);
  bool groupByDay() const { return groupByDay_; }
  void setGroupByDay(bool v);
  const std::vector<DayGroup>& dayGroups() const { return dayGroups_; }
  bool dayGroupingActive() const;
  void updateDayGroups(bool loading);
  /// The heading of a group: its date in the user's locale, or "No Date".
  static QString dayGroupTitle(const DayGroup& group);

  // ---- ratings, flags and labels -------------------------------------------
  bool advanceAfterRating() const { return advanceAfterRating_; }
  void setAdvanceAfterRating(bool v);
  Q_INVOKABLE void setRating(int rating);
  void setFlagOnTargets(Flag flag);
  void setLabel(ColorLabel label);
  void advanceAfterRatingIfNeeded();
  /// Cull mode's bulk flags on explicit photos (no cursor step); `written`
  /// runs on this thread once the write has ended, failed or not.
  void setFlag(Flag flag, const std::vector<ImageID>& ids, std::function<void()> written = {});

  // ---- cull marks ------------------------------------------------------------
  /// Where the grid reads cull marks from (cull mode's model); none: no marks.
  void setCullBadgeSource(std::function<std::optional<CullBadge>(ImageID)> source);
  std::optional<CullBadge> cullBadge(ImageID id) const { return cullBadges_ ? cullBadges_(id) : std::nullopt; }

  // ---- previews and prefetch -----------------------------------------------
  void hover(ImageID id, bool inside);
  void cellAppeared(ImageID id);
  void prefetchNeighbours(std::int64_t distance);
  std::optional<CachedPreview> cachedPreview(ImageID id, const std::vector<PreviewTier>& tiers);
  /// The develop editor reports user activity.
  void editorActivity();
  const std::vector<ImageID>& appearedBuffer() const { return appearedBuffer_; }

  // ---- import ----------------------------------------------------------------
  const std::optional<ImportProgress>& importProgress() const { return importProgress_; }
  /// The folder of the latest folder import (the import notice counts what it left out).
  const std::optional<std::filesystem::path>& lastImportFolder() const { return lastImportFolder_; }
  bool showImporter() const { return showImporter_; }
  void setShowImporter(bool v);
  Q_INVOKABLE void importFolder(const QString& folder);
  void importFolder(const std::filesystem::path& folder);
  /// `done`, when given, runs on the GUI thread with the import's last
  /// progress once its stream has ended (after the list refresh was asked for).
  using ImportDone = std::function<void(const ImportProgress&)>;
  /// With a `run` of `beginImportRun`, the import counts into that run.
  void importFiles(const std::vector<std::filesystem::path>& files, ImportDone done = {}, std::uint64_t run = 0);
  /// A run of imports the display shows as one (a card import's batches):
  /// the values of its imports are summed, and the sum is finished once
  /// the run has ended and each of its imports has finished.
  std::uint64_t beginImportRun();
  /// No import joins `run` any more; one without imports shows nothing.
  void endImportRun(std::uint64_t run);
  /// On a catalog open read-only: says so in the message line and returns
  /// true, so that the import does not start.
  bool refuseImport();
  /// Follows a progress stream started elsewhere (card import, tethering, watched folders).
  void trackImport(std::unique_ptr<ImportStream> stream);
  /// Cancels the import the display shows (every import of its run): the
  /// photos it has read stay in the catalog, and its last value, finished
  /// and cancelled, is shown as its summary.
  Q_INVOKABLE void cancelImport();

  // ---- stacks, compare, survey ---------------------------------------------
  void stackSelection();
  void unstackSelection();
  void autoStackBursts(double gapSeconds, std::function<void()> done = {});
  void toggleStackExpansion(StackID stack);
  Q_INVOKABLE void compare();
  Q_INVOKABLE void survey();
  std::optional<ImageID> compareCandidate();
  Q_INVOKABLE void promoteCompareCandidate();
  const std::optional<ImageID>& compareAnchor() const { return compareAnchor_; }
  void setCompareAnchor(std::optional<ImageID> a);
  const std::vector<ImageID>& surveyIDs() const { return surveyIDs_; }
  void setSurveyIDs(std::vector<ImageID> ids);

  // ---- keywords and collections -------------------------------------------
  const std::vector<KeywordItem>& keywordTree() const { return keywordTree_; }
  const std::vector<CollectionInfo>& collections() const { return collections_; }
  const std::vector<CollectionNode>& collectionTree() const { return collectionTree_; }
  const std::optional<SmartEditorRequest>& smartEditor() const { return smartEditor_; }
  void setSmartEditor(std::optional<SmartEditorRequest> r);
  void reloadKeywordTree();
  void updateCatalogKeywords(const KeywordEdit& edit, const std::vector<ImageID>& ids);
  void createSmartCollectionFromFilter(const std::string& name);
  void editSmartCollection(CollectionID id, const std::string& name);
  void saveSmartCollection(std::optional<CollectionID> id, const std::string& name,
                           const SmartRuleGroup& rules);
  void createSet(const std::string& name, std::optional<CollectionID> parent);
  void createCollection(const std::string& name, const std::vector<ImageID>& ids);
  void deleteCollection(CollectionID id);
  void deleteCollectionTree(CollectionID id);
  void addTargetsToCollection(CollectionID id);
  void removeTargetsFromCollection();
  std::vector<CollectionInfo> manualCollections() const;

  // ---- catalog maintenance ---------------------------------------------------
  std::int64_t missingCount() const { return missingCount_; }
  std::int64_t offlineCount() const { return offlineCount_; }
  /// The volumes whose files did not answer the last file check, held
  /// until a check finds them answering; their photos' summaries have
  /// `isUnanswered` set. While there are any, each is looked at every few
  /// seconds, and once one answers every file is checked again and the
  /// sidecars owed are written.
  const std::vector<SilentVolume>& silentVolumes() const { return silentVolumes_; }
  /// A preview of the photo at `path` got no answer though its volume is
  /// not known to be silent: its summaries have `isBeingRead` set while
  /// the library looks, off the GUI thread, whether
  /// the file answers, until it does or its volume or the file is known
  /// not to, and takes its volume for silent in the one case (its cells
  /// then ask again once it answers). A file that does not answer while
  /// its volume does is held alone, its summaries with `isFileUnanswered`
  /// set, and looked at with the silent volumes until it answers. As soon
  /// as the open of a file that got no answer answers, its cells ask again.
  void previewNotRead(const std::string& path);
  /// The files that do not answer while their volumes do.
  const std::set<std::string>& silentFiles() const { return silentFiles_; }
  /// The silent volume holding `path`, or nullptr.
  const SilentVolume* silentVolumeOf(const std::string& path) const { return silentVolumeHolding(silentVolumes_, path); }
  const std::vector<FolderNode>& folders() const { return folders_; }
  void setFolders(std::vector<FolderNode> f);
  const std::map<std::string, std::string>& folderAliases() const { return folderAliases_; }
  void backUpCatalogIfDue(std::function<void()> done = {});
  /// Relinks moved archive folders that were renamed or moved on their
  /// volume, then checks every file against the disk.
  void verifyFiles(std::function<void()> done = {});
  /// Checks the originals at these paths against the disk now (a photo
  /// found gone when it was opened, shown or exported), so that they are
  /// marked missing at once; the rest of the catalog waits for the next
  /// full check.
  void recheckOriginals(std::vector<std::string> paths, std::function<void()> done = {});
  /// Mount points remembered while mounted (the archive root's share): a
  /// remembered mount point that is no longer mounted from the same source
  /// is offline, though its folder stays (from the next file check on).
  void setRememberedMounts(std::vector<RememberedMount> mounts);
  /// Whether an archive volume root is reachable, with the remembered mounts.
  CatalogStore::VolumeCheck volumeCheck() const;
  /// The search for a moved archive folder's new place: its catalogued path,
  /// its manifest hash (may be empty) and its catalogued files; none when no
  /// single place is proved. Called off the GUI thread. Unset: archive
  /// folders are never looked for.
  using MovedFolderLocator = std::function<std::optional<std::string>(
      const std::string& folderPath, const std::string& manifestHash, const std::vector<FolderFile>& files)>;
  void setMovedFolderLocator(MovedFolderLocator locate) { movedFolderLocator_ = std::move(locate); }
  /// Relinks each moved archive folder that is gone from its place on a
  /// connected volume and was found elsewhere; `done` gets how many were.
  void reconcileMovedArchiveFolders(std::function<void(std::int64_t)> done);
  void relinkFolder(const std::string& oldPath, const std::filesystem::path& newLocation,
                    std::function<void()> done = {});
  void renameFolder(const std::string& path, const std::optional<std::string>& name);

  // ---- archive and offline state ---------------------------------------------
  const std::vector<ArchiveLocation>& archiveLocations() const { return archiveLocations_; }
  const std::unordered_map<CollectionID, CollectionArchive>& collectionArchives() const {
    return collectionArchives_;
  }
  const ArchiveUsage& archiveUsage() const { return archiveUsage_; }
  /// Marks are still being written into sidecars (those a quit leaves
  /// unwritten are written at the next start).
  bool isWritingSidecars() const { return sidecarWork_ > 0; }
  const std::set<std::string>& disconnectedVolumes() const { return disconnectedVolumes_; }
  /// The disconnected volume roots where a file system is mounted now that
  /// is not the recorded one (`otherVolume`) or cannot be told from it
  /// (`unidentified`).
  const VolumesMounted& unconfirmedVolumes() const { return unconfirmedVolumes_; }
  const std::set<std::string>& lostArchiveFolders() const { return lostArchiveFolders_; }
  const std::optional<OfflineNotice>& offlineNotice() const { return offlineNotice_; }
  void setOfflineNotice(std::optional<OfflineNotice> n);
  std::optional<ArchiveLocation> archiveLocation(const std::string& path) const;
  void refreshArchiveState(std::function<void()> done = {});
  void reloadCollectionArchives(std::function<void()> done = {});
  void refreshAfterExternalChange(std::function<void()> done = {});
  bool ensureOriginalsAvailable(const std::vector<ImageSummary>& photos, const std::string& action);
  std::vector<std::string> archiveSourceFolders();

  // ---- QML faces of the properties above -------------------------------------
  int modeValue() const { return static_cast<int>(mode_); }
  void setModeValue(int m);
  QString errorMessageText() const;
  int count() const { return static_cast<int>(ids_.size()); }
  QString searchTextValue() const { return QString::fromStdString(list_.searchText); }
  void setSearchTextValue(const QString& t) { setSearchText(t.toStdString()); }
  int minRatingValue() const { return static_cast<int>(list_.minRating); }
  void setMinRatingValue(int r) { setMinRating(r); }
  QString flagFilterText() const;
  void setFlagFilterText(const QString& text);
  int gridColumnsValue() const { return static_cast<int>(gridColumns_); }
  void setGridColumnsValue(int v) { setGridColumns(v); }
  int columnsValue() const { return static_cast<int>(columns_); }
  void setColumnsValue(int v) { setColumns(v); }
  QVariantMap importProgressMap() const;

 signals:
  void writingSidecarsChanged();
  void modeChanged();
  void isEditingChanged();
  void errorMessageChanged();
  void idsChanged();
  void unrestrictedIDsChanged();
  void idsRevisionChanged();
  void idRestrictionChanged();
  void summaryRevisionChanged();
  void scopeChanged();
  void lastImportStartChanged();
  void searchTextChanged();
  void minRatingChanged();
  void flagFilterChanged();
  void sortKeyChanged();
  void ascendingChanged();
  void collapseStacksChanged();
  void expandedStacksChanged();
  void cursorChanged();
  void selectionChanged();
  void gridColumnsChanged();
  void gridShowsWholePhotoChanged();
  void columnsChanged();
  void groupByDayChanged();
  void dayGroupsChanged();
  void advanceAfterRatingChanged();
  void importProgressChanged();
  void showImporterChanged();
  void showPaletteChanged();
  void showShortcutsChanged();
  void showInfoChanged();
  void exportRequestedChanged();
  void targetCountChanged();
  void zoomToggleTickChanged();
  /// The cull marks were recomputed: cells redraw them.
  void cullBadgesChanged();
  void placesListChanged();
  void locationRevisionChanged();
  void compareAnchorChanged();
  void surveyIDsChanged();
  void keywordTreeChanged();
  void collectionsChanged();
  void collectionTreeChanged();
  void smartEditorChanged();
  void missingCountChanged();
  void offlineCountChanged();
  void silentVolumesChanged();
  void foldersChanged();
  void folderAliasesChanged();
  void archiveStateChanged();
  void collectionArchivesChanged();
  void offlineNoticeChanged();

 private:
  struct Watch;
  struct Change;
  struct ImportTrack;

  // Runs `work(store)` on the worker pool and `done(outcome)` back on the
  // GUI thread; `done` is dropped when the model is gone.
  template <class Work, class Done>
  void inBackground(Work work, Done done, Priority priority = Priority::userInitiated);
  // `inBackground` for the marks' writes: they run one at a time in the
  // order given, so a mark given just after another is the one kept.
  template <class Work, class Done>
  void inMarksOrder(Work work, Done done);
  template <class Work, class Done>
  std::function<void()> backgroundTask(Work work, Done done);

  void openCatalog(const LibraryEnvironment& env);
  void startWatch();
  void startVersionWatch();
  void reapWatches();
  void listLoaded(std::uint64_t generation);
  void restartSearchDelay();
  void scopeDidChange();
  void flushPendingLoads();
  void pruneCells();
  void cursorDidChange(std::optional<ImageID> old);
  void storeSummaries(const std::vector<ImageSummary>& rows, std::uint64_t seq, bool overwrite);
  void loadCaptureDays(std::vector<ImageID> photos);
  void applyChange(std::shared_ptr<Change> change);
  void writeChange(std::shared_ptr<Change> change, std::vector<ImageID> targets, std::function<void()> written = {});
  void reportSidecars(const SidecarJournal::Outcome& outcome);
  /// Writes the sidecars the catalog says still owe marks (a session that
  /// ended before writing them all).
  void writeOwedSidecars();
  /// Writes what the sidecars of `photos` owe (all owing photos when
  /// empty), after the others asked; ends a `beginSidecarWork`.
  void writeSidecars(std::vector<ImageID> photos, bool sayCatalogErrors);
  void beginSidecarWork();
  void endSidecarWork();
  void schedulePrefetch();
  void runCursorPrefetch(ImageID c);
  void runHoverPrefetch(ImageID h);
  void runNearbyPrefetch();
  void fillCacheFrom(const std::vector<ImageSummary>& rows);
  void sendPrefetch(const std::vector<ImageSummary>& rows, std::vector<PreviewTier> tiers,
                    PreviewPriority priority);
  struct ImportRun {
    std::map<std::uint64_t, ImportProgress> values;  // the newest of each import, by serial
    bool open = true;
  };
  void followImport(std::unique_ptr<ImportStream> stream, bool folder, ImportDone done = {}, std::uint64_t run = 0);
  void importValue(std::uint64_t serial, bool folder, std::uint64_t run, const ImportProgress& p);
  void importEnded(std::uint64_t serial, bool folder, std::uint64_t run);
  /// Shows `p` of the import (or run) `owner` when it owns the display, or
  /// takes the display when `mayTake` and it is empty or shows a finished import.
  void showImportValue(std::uint64_t owner, const ImportProgress& p, bool mayTake);
  /// Shows the sum of `run`'s imports; a finished run is forgotten.
  void showImportRun(std::uint64_t run);
  void setImportProgress(std::optional<ImportProgress> p);
  void afterCatalogChange() { refreshAfterExternalChange(); }
  void afterCollectionWrite(const std::string& prefix, Outcome<bool> o);
  struct VerifyOutcome;
  struct BackupRun;
  /// Backs the catalog up on a thread of its own (of the idle class with
  /// `BackupPriority::idle`) when it holds photos
  /// and no backup younger than `intervalSeconds` is there; `finished` gets
  /// what the run found, back on the GUI thread. Called only while no run
  /// goes on (two runs never write at once): a backup asked for meanwhile
  /// waits in `backupsWaiting_` for the run's end.
  enum class BackupPriority { idle, normal };
  void runBackup(double intervalSeconds, BackupPriority priority, std::function<void(const BackupRun&)> finished);
  /// The first backup of a catalog that had none, once it holds photos (an
  /// import has ended); nothing when none is owed.
  void backUpOwedCatalog();
  /// Says a backup that failed: in the library's notice and on stderr.
  void sayBackupFailure(const BackupRun& run);
  std::vector<RememberedMount> rememberedMounts_;
  /// The counts, the error or the reloaded cells of a file check.
  void showVerifyOutcome(Outcome<VerifyOutcome> o, std::function<void()> done);
  void setMissingCount(std::int64_t v);
  void setOfflineCount(std::int64_t v);
  /// True when the volumes changed.
  bool setSilentVolumes(std::vector<SilentVolume> v);
  /// The silent volumes and files are looked at every few seconds while
  /// there are any.
  void watchSilent();
  /// Takes these files as not answering, or as answering again; the cells follow.
  void addSilentFiles(const std::vector<std::string>& found);
  void dropSilentFiles(const std::vector<std::string>& answering);
  /// Adds volumes found not to answer outside a file check; the cells follow.
  void addSilentVolumes(const std::vector<SilentVolume>& found);
  /// Every cell's summary read again (after a change of file states).
  void reloadCellSummaries();
  /// The summaries and cells of `files` take the files' silent state again,
  /// in place: a file held silent alone changes nothing else the catalog holds.
  void restateFiles(const std::vector<std::string>& files);
  /// The open of `path` answered after its caller gave up: the file is no
  /// longer held silent, and the cells showing it ask for it again.
  void fileAnsweredLate(const std::string& path);
  void askPreviewsAgain(const std::string& path);  // the cells of that file ask for their previews again
  /// Looks whether a silent volume or file answers again, off the GUI thread.
  void lookAtSilentVolumes();
  /// Looks at the files of `previewNotRead` side by side, as many at once
  /// as a volume opens steadily, the rest waiting their turn.
  void lookAtUnreadPreviews();
  struct UnreadLook;
  /// Takes what the look at `path` found, and starts the next look.
  void unreadPreviewLooked(const std::string& path, const UnreadLook& found);
  /// `s` as the cells show it: `isUnanswered` from the silent volumes,
  /// `isFileUnanswered` from the silent files.
  ImageSummary withVolumeState(ImageSummary s) const;
  /// Whether the original of `s` may be read ahead now: it is not offline,
  /// and neither its volume nor the file itself is known to be silent.
  /// Copies nothing, and looks at the silent volumes and files only while
  /// there are any (the scroll path asks it of every row it warms).
  bool readsAhead(const ImageSummary& s) const;
  void setPlaces(std::vector<PlaceCount> p);
  void reloadPlaces();

  LibraryEnvironment env_;
  std::shared_ptr<GuiGate> gate_;
  std::shared_ptr<CatalogStore> store_;
  std::shared_ptr<DiskPreviewCache> diskCache_;
  std::unique_ptr<PreviewProvider> previews_;
  std::shared_ptr<Importer> importer_;
  struct NewImagesHook {
    std::mutex mutex;
    std::function<void(const std::vector<ImageID>&)> hook;
  };
  std::shared_ptr<NewImagesHook> newImages_ = std::make_shared<NewImagesHook>();
  std::unique_ptr<SerialQueue> marksQueue_;  // the marks' catalog writes; ended in the destructor
  std::unique_ptr<SidecarJournal> sidecarJournal_;  // ended in the destructor, once its flushes stopped
  std::stop_source sidecarStop_;  // requested when the model ends: the rest of the sidecars wait for the next start
  int sidecarWork_ = 0;           // mark writes and sidecar passes still running
  MosaicCache* mosaics_ = nullptr;
  std::filesystem::path dataDirectory_;
  std::int64_t diskPreviewCap_ = 0;
  bool sidecarsEnabled_ = true;
  bool catalogIsTemporary_ = false;
  bool catalogIsReadOnly_ = false;
  bool catalogIsDamaged_ = false;
  std::string readOnlyReason_;  // why the catalog is open read-only
  std::string catalogNotice_;   // the session's notice of a catalog that cannot be saved into
  std::filesystem::path latestBackup_;

  LibraryMode mode_ = LibraryMode::grid;
  bool isEditing_ = false;
  std::optional<std::string> errorMessage_;
  bool messageLasts_ = false;  // errorMessage_ stays until dismissed
  bool messageIsSuccess_ = false;
  std::vector<PlaceCount> places_;
  std::int64_t locationRevision_ = 0;
  std::shared_ptr<LocationService> locationService_;
  std::stop_source locationStop_;  // asked to stop when the model goes
  // The launch backup and its check, on a thread of the idle class; asked
  // to stop, and joined, when the model goes.
  std::jthread backup_;
  bool backupRunning_ = false;
  std::deque<std::function<void()>> backupsWaiting_;  // runs asked for while one went on
  // The session's start found no backup holding a catalog: the first
  // import that leaves photos in the catalog makes one.
  bool backupOwed_ = false;
  // The service's runs, one after another: a run can last minutes, which
  // no worker of the shared pool may be held for. Made on first use.
  std::unique_ptr<WorkerPool> locationRuns_;
  bool showPalette_ = false, showShortcuts_ = false, showInfo_ = false, exportRequested_ = false;
  std::int64_t zoomToggleTick_ = 0;
  std::function<std::optional<CullBadge>(ImageID)> cullBadges_;

  // photo list
  ListSettings list_;
  std::vector<ImageID> ids_, unrestrictedIDs_;
  std::int64_t idsRevision_ = 0;
  std::optional<std::unordered_set<ImageID>> idRestriction_;
  std::int64_t summaryRevision_ = 0;
  std::uint64_t listGeneration_ = 0;
  std::unique_ptr<Watch> watch_;
  std::vector<std::unique_ptr<Watch>> retiredWatches_;
  std::unique_ptr<Watch> versionWatch_;
  QTimer searchDelay_;
  QTimer editHashDelay_;

  // cursor, selection, cells
  std::optional<ImageID> cursor_;
  std::unordered_set<ImageID> selection_;
  std::optional<ImageID> anchor_;
  std::unordered_map<ImageID, std::shared_ptr<CellState>> cells_;
  std::unordered_map<ImageID, ImageSummary> cache_;
  std::unordered_map<ImageID, std::uint64_t> summarySeq_;  // read that filled each cache entry
  std::uint64_t nextSummarySeq_ = 0;
  std::unordered_map<ImageID, std::int64_t> versionCounts_;
  std::unordered_map<ImageID, std::uint64_t> editHashes_;
  std::optional<IndexMap> indexCache_;
  std::vector<ImageID> pendingOrder_;
  std::unordered_set<ImageID> pendingLoad_;
  bool loadScheduled_ = false;

  // grid
  std::int64_t gridColumns_ = 6;
  bool gridShowsWholePhoto_ = false;
  std::int64_t columns_ = 1;
  bool groupByDay_ = false;
  std::vector<DayGroup> dayGroups_;
  std::unordered_map<ImageID, std::int32_t> captureDays_;
  bool dayLoadRunning_ = false;

  bool advanceAfterRating_ = false;
  std::function<void(const std::vector<std::filesystem::path>&)> revealer_;
  std::function<void(const ImageSummary&, std::uint64_t)> editedPreviewRequester_;
  std::function<void(const ImageSummary&)> pictureRequester_;
  MovedFolderLocator movedFolderLocator_;
  std::unordered_set<ImageID> picturesFailed_;
  struct EditorPicture {
    ImageID id;
    std::uint64_t hash = 0;
    ImageRef picture;
  };
  std::optional<EditorPicture> editorPicture_;
  std::function<void()> leavingEdit_;

  // previews
  QTimer prefetchTimer_, hoverTimer_, nearbyTimer_;
  std::optional<ImageID> prefetchFor_, hoverFor_;
  std::uint64_t prefetchGeneration_ = 0, hoverGeneration_ = 0, nearbyGeneration_ = 0;
  std::vector<ImageID> appearedBuffer_;

  // import
  std::optional<ImportProgress> importProgress_;
  std::optional<std::filesystem::path> lastImportFolder_;
  bool showImporter_ = false;
  std::uint64_t nextImportSerial_ = 0;
  std::uint64_t folderImportSerial_ = 0;   // the running folder import
  std::int64_t folderImportShown_ = 0;     // its photos the last refresh showed
  std::uint64_t progressOwner_ = 0;        // the import whose values the display follows
  std::vector<std::unique_ptr<ImportTrack>> imports_;
  std::map<std::uint64_t, ImportRun> importRuns_;  // by run number, until finished
  QTimer importClear_;

  // viewer
  std::optional<FlagFilter> flowSavedFilter_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> listLoaded_;  // by list generation
  InteractionMarks marks_;

  // stacks, compare, survey
  std::optional<ImageID> compareAnchor_;
  std::vector<ImageID> surveyIDs_;

  // organisation
  std::vector<KeywordItem> keywordTree_;
  std::vector<CollectionInfo> collections_;
  std::vector<CollectionNode> collectionTree_;
  std::optional<SmartEditorRequest> smartEditor_;

  // maintenance and archive
  std::int64_t missingCount_ = 0, offlineCount_ = 0;
  std::vector<SilentVolume> silentVolumes_;
  std::set<std::string> silentFiles_;  // files that do not answer while their volumes do
  QTimer silentWatch_;
  bool lookingAtSilent_ = false;
  // The files whose previews got no answer, waiting for their looks or looked at; of those, the
  // ones waiting, in order; and how many looks are under way.
  std::set<std::string> unreadPreviews_;
  std::deque<std::string> unreadWaiting_;
  std::size_t unreadLooks_ = 0;
  std::map<std::string, int> previewAsksAgain_;  // files whose cells asked again once they answered
  // Tells of the files whose opens answered after their callers gave up.
  std::shared_ptr<void> lateAnswers_;
  std::vector<FolderNode> folders_;
  std::map<std::string, std::string> folderAliases_;
  std::vector<ArchiveLocation> archiveLocations_;
  std::unordered_map<CollectionID, CollectionArchive> collectionArchives_;
  ArchiveUsage archiveUsage_;
  std::set<std::string> disconnectedVolumes_, lostArchiveFolders_;
  VolumesMounted unconfirmedVolumes_;
  std::optional<OfflineNotice> offlineNotice_;
};

/// What a catalog write that failed on a full disk says, in our words.
inline constexpr const char* kCatalogDiskFull = "the disk holding the catalog is full";
/// The description of the exception in flight (for `catch (...)`): a
/// catalog write refused on a full disk says `kCatalogDiskFull`.
std::string currentErrorDescription();

template <class Work, class Done>
std::function<void()> LibraryModel::backgroundTask(Work work, Done done) {
  using T = std::decay_t<decltype(work(*store_))>;
  return [gate = gate_, store = store_, work = std::move(work), done = std::move(done)]() mutable {
    auto outcome = std::make_shared<Outcome<T>>();
    try {
      outcome->value = work(*store);
    } catch (...) {
      outcome->error = currentErrorDescription();
    }
    gate->post([outcome, done = std::move(done)]() mutable { done(std::move(*outcome)); });
  };
}

template <class Work, class Done>
void LibraryModel::inBackground(Work work, Done done, Priority priority) {
  WorkerPool::shared().submit(backgroundTask(std::move(work), std::move(done)), priority);
}

template <class Work, class Done>
void LibraryModel::inMarksOrder(Work work, Done done) {
  marksQueue_->async(backgroundTask(std::move(work), std::move(done)));
}

}  // namespace zelto
