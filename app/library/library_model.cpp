// The model as a whole: opening the catalog, modes and editing, the
// message line, presentation requests and the background start-up work.
#include "app/library/library_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "app/library/catalog_notice.h"
#include "app/library/opened_catalog.h"
#include "app/library/library_model_private.h"
#include "app/library/mosaic_cache.h"
#include "metadata/location_service.h"
#include "metadata/metadata_reader.h"
#include "photo/catalog_locator.h"
#include "raw/libraw_decoder.h"
#include "raw/raw_file_opener.h"

namespace zelto {

// Rethrows the exception in flight to sort it by type, so it may be called only while a handler is
// running; with nothing in flight, `throw;` ends the process.
std::string currentErrorDescription() {
  try {
    throw;
  } catch (const SQLite::Exception& e) {
    // SQLite's extended result codes keep the primary code in their low byte, so the mask catches
    // every variant: 266 (a read I/O error) masks to 10, the plain I/O error.
    if ((e.getErrorCode() & 0xff) == SQLITE_FULL) return kCatalogDiskFull;
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

LibraryEnvironment LibraryEnvironment::standard() {
  LibraryEnvironment env;
  env.dataFolder = CatalogLocator::applicationSupportDirectory();
  env.defaultPreviews = DiskPreviewCache::defaultDirectory();
  env.defaults = std::make_shared<JsonFileDefaults>(JsonFileDefaults::standardPath());
  // Only the variable's presence counts: an empty value or "0" turns smoke mode on as well.
  env.smoke = std::getenv("ZELTO_SMOKE") != nullptr;
  return env;
}

namespace {

// A missing or non-integer value (4.5, or a string) gives 6; an integer is pulled into 2 to 14, so
// 40 becomes 14 and 0 becomes 2.
std::int64_t columnsFromDefaults(const UserDefaults& d) {
  auto v = d.value("grid.columns");
  if (!v || !v->is_number_integer()) return 6;
  return std::clamp<std::int64_t>(v->get<std::int64_t>(), 2, 14);
}

std::int64_t diskCapFromDefaults(const UserDefaults& d) {
  auto v = d.value("previewCacheGB");
  double gb = (v && v->is_number()) ? v->get<double>() : 2.0;
  // Must come before the clamp: an infinite value would otherwise turn into the upper bound, and
  // NaN has no order for min and max to work with.
  if (!std::isfinite(gb)) gb = 2.0;
  gb = std::min(std::max(gb, 0.25), 9.0e9);  // 9e18 bytes still fit
  // Gigabytes are decimal here: the default 2.0 gives 2,000,000,000 bytes, and a setting of 0.1 is
  // first raised to 0.25, giving 250,000,000.
  return static_cast<std::int64_t>(gb * 1e9);
}

}  // namespace

LibraryModel::LibraryModel(LibraryEnvironment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      gate_(std::make_shared<GuiGate>(this)),
      marks_([this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }) {
  // The settings below are read through this pointer without a check, so a null one is replaced
  // before its first use.
  if (!env_.defaults) env_.defaults = std::make_shared<InMemoryDefaults>();
  mosaics_ = env_.mosaics ? env_.mosaics : &MosaicCache::shared();
  marksQueue_ = std::make_unique<SerialQueue>(WorkerPool::shared(), "zelto.library.marks");
  sidecarJournal_ = std::make_unique<SidecarJournal>();
  const UserDefaults& d = *env_.defaults;
  gridColumns_ = columnsFromDefaults(d);
  gridShowsWholePhoto_ = d.boolOr("grid.wholePhoto", false);
  groupByDay_ = d.boolOr("grid.groupByDay", false);
  diskPreviewCap_ = diskCapFromDefaults(d);
  connect(this, &LibraryModel::cursorChanged, this, &LibraryModel::targetCountChanged);
  connect(this, &LibraryModel::selectionChanged, this, &LibraryModel::targetCountChanged);

  // Starting a running timer again begins its interval anew, so a burst of requests ends in one
  // timeout. `silentWatch_` is left out because it has to keep repeating.
  for (QTimer* t : {&searchDelay_, &editHashDelay_, &prefetchTimer_, &hoverTimer_, &nearbyTimer_,
                    &importClear_}) {
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
  }
  searchDelay_.setInterval(200);
  editHashDelay_.setInterval(120);
  prefetchTimer_.setInterval(80);
  hoverTimer_.setInterval(250);
  nearbyTimer_.setInterval(150);
  importClear_.setInterval(3000);
  connect(&searchDelay_, &QTimer::timeout, this, &LibraryModel::reload);
  connect(&editHashDelay_, &QTimer::timeout, this, &LibraryModel::refreshEditHashes);
  connect(&importClear_, &QTimer::timeout, this, [this] { setImportProgress(std::nullopt); });
  // While a volume (or a file alone) does not answer it is looked at now
  // and then: the cheap look of its mount point, and a whole check only
  // once it answers.
  silentWatch_.setInterval(3000);
  connect(&silentWatch_, &QTimer::timeout, this, &LibraryModel::lookAtSilentVolumes);
  // The callback may run on another thread, so it touches nothing of the model itself: `this` is
  // used only inside the posted call, which the closed gate drops.
  lateAnswers_ = RawFileOpener::shared().whenLateAnswer([gate = gate_, this](const std::filesystem::path& file) {
    gate->post([this, path = file.string()] { fileAnsweredLate(path); });
  });

  // Needs `diskPreviewCap_`, read above, for the disk cache, and sets the `store_` that the
  // importer and the first reload use. Moving it either way would hand one of them an unset value.
  openCatalog(env_);
  // The callback captures the shared hook holder and not the model, so an import thread that
  // outlasts the model still finds a valid mutex and hook.
  importer_ = std::make_shared<Importer>(
      store_, std::make_shared<LibRawDecoder>(), 100, Importer::defaultConcurrency(),
      [hook = newImages_](const std::vector<InsertResult>& inserted) {
        std::vector<ImageID> ids;
        for (const InsertResult& r : inserted) {
          if (r.kind == InsertResult::Kind::inserted) ids.push_back(r.id);
        }
        // The lock is held while the hook runs: replacing the hook waits for a running call to
        // end, and a hook that called `setOnNewImages` itself would deadlock.
        const std::lock_guard lock(hook->mutex);
        if (hook->hook && !ids.empty()) hook->hook(ids);
      },
      MetadataReader::localCaptureTime);
  reload();
  reloadKeywordTree();
  refreshAfterExternalChange();
  backUpCatalogIfDue();
  startVersionWatch();
}

void LibraryModel::setOnNewImages(std::function<void(const std::vector<ImageID>&)> hook) {
  const std::lock_guard lock(newImages_->mutex);
  newImages_->hook = std::move(hook);
}

// Settles which store the session runs on. An opening without a store gets an in-memory catalog
// and remembers the backup found, if any; one with a store may still be read-only. `store_` is set
// on both paths.
void LibraryModel::openCatalog(const LibraryEnvironment& env) {
  const std::shared_ptr<const OpenedCatalog> opened =
      env.catalog ? env.catalog : std::make_shared<const OpenedCatalog>(OpenedCatalog::open(env.dataFolder));
  const std::filesystem::path& catalogFolder = opened->folder;
  const std::filesystem::path previewsFolder =
      CatalogLocator::previewsDirectory(catalogFolder, env.defaultPreviews, env.dataFolder);
  diskCache_ = std::make_shared<DiskPreviewCache>(previewsFolder, diskPreviewCap_);
  previews_ = std::make_unique<PreviewProvider>(std::make_shared<LibRawDecoder>(), diskCache_,
                                                MemoryPreviewCache::libraryCostLimit);
  const std::filesystem::path file = OpenedCatalog::fileIn(catalogFolder);
  const CatalogOpening& opening = opened->opening;
  catalogIsDamaged_ = opening.problem == CatalogOpening::Problem::damaged;
  if (opening.store) {
    store_ = opening.store;
  } else {
    store_ = CatalogStore::inMemory();
    catalogIsTemporary_ = true;
    if (opened->backup) latestBackup_ = opened->backup->backup.url;
  }
  if (opening.readOnly) {
    catalogIsReadOnly_ = true;
    readOnlyReason_ = opening.reason(file);
  }
  if (catalogIsTemporary_ || catalogIsReadOnly_) {
    // Nothing of this session reaches a disk: no backups, checks or sidecars.
    sidecarsEnabled_ = false;
    // The notice is kept apart from the message line because a later message replaces the line,
    // while the notice lasts for the session.
    catalogNotice_ = catalogNotice(opening, file, opened->backup);
    setErrorMessage(catalogNotice_);
  }
  dataDirectory_ = catalogFolder;
}

LibraryModel::~LibraryModel() {
  // Comes first: work still running holds callbacks into this object, and from here on its posts
  // do nothing.
  gate_->close();
  sidecarStop_.request_stop();
  // The marks already given reach the catalog, whose notes keep what their
  // sidecars owe for the next start.
  marksQueue_.reset();
  // Its flushes stop at their next group; none is left to run after the model.
  sidecarJournal_.reset();
  locationStop_.request_stop();
  // Only asks for the stop; the join happens when the `backup_` member is destroyed, after this
  // body. `store_` is declared before it and so is still alive then.
  backup_.request_stop();
  for (auto& track : imports_) track->stream->cancel();
  imports_.clear();
  watch_.reset();
  versionWatch_.reset();
  retiredWatches_.clear();
}

// ---- mode and editing -------------------------------------------------------

void LibraryModel::setMode(LibraryMode m) {
  // `modeChanged` goes out before the edit stage is left, so its listeners can still see
  // `isEditing` true. The sync runs even when the mode stays the same.
  if (mode_ != m) {
    mode_ = m;
    emit modeChanged();
  }
  syncEditingToMode();
}

void LibraryModel::setModeValue(int m) {
  // Values outside the enumeration are ignored, which relies on `cull` staying its highest value.
  if (m >= 0 && m <= static_cast<int>(LibraryMode::cull)) setMode(static_cast<LibraryMode>(m));
}

void LibraryModel::setIsEditing(bool v) {
  if (isEditing_ == v) return;
  // Runs while `isEditing_` is still true, so the callback sees the edit stage as active; calling
  // `setIsEditing(false)` from it would recurse.
  if (!v && leavingEdit_) leavingEdit_();
  isEditing_ = v;
  // Rejects are hidden for the time of the Edit stage only: however the
  // editor is left (Escape, the grid, cull), the user's filter comes back.
  if (!v && flowSavedFilter_) {
    // The filter is back before `isEditingChanged` is emitted, and the reset makes one saved
    // filter restore only once.
    setFlagFilter(*flowSavedFilter_);
    flowSavedFilter_.reset();
  }
  emit isEditingChanged();
}

void LibraryModel::syncEditingToMode() {
  if (mode_ != LibraryMode::loupe && isEditing_) setIsEditing(false);
}

// Answers from memory only: a live cell wins over the hash table, and 0 means that neither knows
// the photo.
std::uint64_t LibraryModel::editHash(ImageID id) const {
  if (auto c = cells_.find(id); c != cells_.end()) return c->second->editHash();
  if (auto h = editHashes_.find(id); h != editHashes_.end()) return h->second;
  return 0;
}

// ---- messages and presentation requests --------------------------------------

void LibraryModel::setErrorMessage(std::optional<std::string> text) {
  // The same text is still announced when it was last shown as a success or a lasting error,
  // because its presentation changes. Nullopt clears the line.
  if (errorMessage_ == text && !messageIsSuccess_ && !messageLasts_) return;
  errorMessage_ = std::move(text);
  messageIsSuccess_ = false;
  messageLasts_ = false;
  emit errorMessageChanged();
}

void LibraryModel::setLastingErrorMessage(std::string text) {
  if (errorMessage_ == text && !messageIsSuccess_ && messageLasts_) return;
  errorMessage_ = std::move(text);
  messageIsSuccess_ = false;
  messageLasts_ = true;
  emit errorMessageChanged();
}

void LibraryModel::setSuccessMessage(std::string text) {
  // Needs no look at `messageLasts_`: these three setters never leave a message both successful
  // and lasting.
  if (errorMessage_ == text && messageIsSuccess_) return;
  errorMessage_ = std::move(text);
  messageIsSuccess_ = true;
  messageLasts_ = false;
  emit errorMessageChanged();
}

QString LibraryModel::errorMessageText() const {
  return errorMessage_ ? QString::fromStdString(*errorMessage_) : QString();
}

// The field is assigned before the signal, so a slot reading the property gets the new value;
// setting an equal value emits nothing.
#define ZELTO_BOOL_SETTER(name, field, signal) \
  void LibraryModel::name(bool v) {            \
    if (field == v) return;                    \
    field = v;                                 \
    emit signal();                             \
  }
ZELTO_BOOL_SETTER(setShowPalette, showPalette_, showPaletteChanged)
ZELTO_BOOL_SETTER(setShowShortcuts, showShortcuts_, showShortcutsChanged)
ZELTO_BOOL_SETTER(setShowInfo, showInfo_, showInfoChanged)
ZELTO_BOOL_SETTER(setExportRequested, exportRequested_, exportRequestedChanged)
ZELTO_BOOL_SETTER(setShowImporter, showImporter_, showImporterChanged)
ZELTO_BOOL_SETTER(setAdvanceAfterRating, advanceAfterRating_, advanceAfterRatingChanged)
#undef ZELTO_BOOL_SETTER

void LibraryModel::toggleZoom() {
  // A counter and not a flag: each request is a new value, so two toggles in a row are both
  // noticed.
  ++zoomToggleTick_;
  emit zoomToggleTickChanged();
}

// ---- places and background work -------------------------------------------------

void LibraryModel::setPlaces(std::vector<PlaceCount> p) {
  if (places_ == p) return;
  places_ = std::move(p);
  emit placesListChanged();
}

void LibraryModel::reloadPlaces() {
  inBackground([](CatalogStore& s) { return s.placeCounts(200); },
               [this](Outcome<std::vector<PlaceCount>> o) {
                 // A failed read keeps the places shown so far and reports nothing.
                 if (o.ok()) setPlaces(std::move(*o.value));
               });
}

// How far this goes depends on the session: a temporary catalog starts nothing, a read-only one
// only lists places, a smoke run also writes owed sidecars, and a normal one goes on to the
// location service.
void LibraryModel::startBackgroundWork() {
  if (catalogIsTemporary_) return;
  reloadPlaces();
  if (catalogIsReadOnly_) return;  // the place pass writes what it finds
  writeOwedSidecars();
  if (env_.smoke) return;
  // Positions and place names in the background; each report bumps the
  // location revision on this thread (dropped once the model is gone).
  locationService();
  // With a single worker, a second call queues its run behind the first, so two runs never
  // overlap.
  if (!locationRuns_) locationRuns_ = std::make_unique<WorkerPool>(1);
  locationRuns_->submit(
      [service = locationService_, gate = gate_, stop = locationStop_.get_token(), self = this] {
        service->run([gate, self] { gate->post([self] { self->placesChanged(); }); }, stop);
      },
      Priority::background);
}

LocationService& LibraryModel::locationService() {
  if (!locationService_) {
    LocationService::Options options;
    // The switch is looked up on each call of this function, not fixed at creation, and the
    // captured pointer keeps the defaults alive as long as the service holds it.
    options.lookupOn = [defaults = env_.defaults] { return LocationService::lookupSwitch(defaults.get()); };
    if (env_.geocoder) options.geocoder = env_.geocoder;
    locationService_ = std::make_shared<LocationService>(store_, std::move(options));
  }
  return *locationService_;
}

void LibraryModel::placesChanged() {
  ++locationRevision_;
  emit locationRevisionChanged();
  reloadPlaces();
}

}  // namespace zelto

#include "moc_library_model.cpp"
