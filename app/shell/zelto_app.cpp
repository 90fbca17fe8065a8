#include "app/shell/zelto_app.h"

#include <QCoreApplication>
#include <QStringList>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTimer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/controls/accessible_item.h"
#include "app/archive/archive_model.h"
#include "app/archive/archive_sheet_model.h"
#include "app/archive/archive_status_model.h"
#include "app/cull/cull_model.h"
#include "app/cull/preview_image_view.h"
#include "app/develop/panels/adjustment_panel_model.h"
#include "app/presets/batch_edit_model.h"
#include "app/presets/match_look_session.h"
#include "app/develop/develop_model.h"
#include "app/develop/edited_preview_service.h"
#include "app/develop/viewport/viewport_view_types.h"
#include "app/export/export_model.h"
#include "app/ingest/card_import_model.h"
#include "app/ingest/card_monitor.h"
#include "app/ingest/card_thumbnail_provider.h"
#include "app/ingest/event_workflow.h"
#include "app/ingest/ingest_model.h"
#include "app/ingest/watch_model.h"
#include "app/library/gui_gate.h"
#include "app/library/viewer/library_view_types.h"
#include "app/merge/merge_model.h"
#include "build_config.h"
#include "app/metadata/map_tile_provider.h"
#include "metadata/location_service.h"
#include "metadata/map_tiles.h"
#include "platform/fs/app_folders.h"
#include "platform/net/metered_network.h"
#include "app/metadata/metadata_model.h"
#include "app/presets/preset_model.h"
#include "app/presets/rules_model.h"
#include "app/qt_text.h"
#include "presets/preset_store.h"
#include "app/tether/live_view_item.h"
#include "app/tether/tether_model.h"
#include "app/onboarding/consent_presenter.h"
#include "app/onboarding/onboarding_model.h"
#include "app/onboarding/telemetry_center.h"
#include "app/onboarding/toast_model.h"
#include "app/onboarding/update_model.h"
#include "app/shell/commands/menu_table.h"
#include "app/shell/folder_picking.h"
#include "photo/mount_info.h"
#include "app/shell/quit_guard.h"
#include "app/shell/quit_key.h"
#include "app/shell/window_frames.h"
#include "app/library/opened_catalog.h"
#include "app/library/window_key_router.h"
#include "app/shell/activity_model.h"
#include "app/shell/appearance.h"
#include "app/shell/commands/command_palette_model.h"
#include "app/shell/commands/develop_commands.h"
#include "app/shell/launcher_progress.h"
#include "app/shell/native_window_watch.h"
#include "app/shell/library_window_model.h"
#include "app/shell/scene_list.h"
#include "app/shell/settings_model.h"
#include "app/shell/commands/shell_commands.h"
#include "app/shell/stall_watch.h"
#include "app/shell/startup_wiring.h"
#include "app/shell/view_slots.h"
#include "app/sidebar/catalog_center.h"
#include "app/sidebar/sidebar_model.h"
#include "app/sidebar/smart_rules_editor.h"
#include "perf/perf.h"
#include "telemetry/device_context.h"
#include "photo/catalog_locator.h"
#include "presets/auto_apply_rule_store.h"
#include "presets/auto_apply_service.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace {

// How long Quit waits for the catalog to answer the editor's writes before
// it asks anyway: a local disk answers in milliseconds, a busy machine in
// well under this; the question then comes well within the program's exit
// deadline.
constexpr std::chrono::milliseconds kWriteAnswerWait{2000};

// How long the catalog switch's restart waits for the settings to be in
// their file, so that the next process reads them: a local disk takes
// milliseconds; a settings folder that does not answer holds no restart.
constexpr std::chrono::milliseconds kSettingsWrittenWait{2000};

// The photos whose edits the catalog refused; one whose edit is being
// written again is named among those being written instead.
std::vector<std::string> unsavedPhotoNames(const DevelopModel& develop) {
  const std::vector<std::string> writing = develop.photosBeingWritten();
  std::vector<std::string> names;
  for (const DevelopModel::UnsavedEdit& u : develop.unsavedEdits()) {
    if (std::find(writing.begin(), writing.end(), u.fileName) != writing.end()) continue;
    if (std::find(names.begin(), names.end(), u.fileName) == names.end()) names.push_back(u.fileName);
  }
  return names;
}

IngestJob ingestJob(const IngestModel& m) {
  IngestJob job{m.isRunning(), std::nullopt};
  if (const auto& p = m.progress()) {
    job.progress = IngestJob::Progress{p->totalFiles, p->completedFiles, p->fractionCompleted, p->isPaused};
  }
  return job;
}

}  // namespace

ZeltoApp::ZeltoApp(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), features_(options_.features) {
  // Screen readers hear a greyed control as greyed, and labels without their markup.
  installAccessibleItems();
  // 1. The library model, with its catalog open, before any other model.
  library_ = std::make_unique<LibraryModel>(options_.environment);
  // The models of the other subsystems join here, in their order.
  // 2. The catalog centre and the sidebar over the library's catalog.
  // The relaunch ends the process: what still runs is cancelled first, as on Quit, never cut off.
  // The list the start read, when it did: the GUI thread reads no share for it.
  const std::shared_ptr<const OpenedCatalog>& opened = options_.environment.catalog;
  catalogs_ = options_.catalogs && opened
                  ? std::make_unique<CatalogCenter>(options_.environment.dataFolder, *options_.catalogs,
                                                    opened->folder, [this] { relaunch(); })
                  : std::make_unique<CatalogCenter>(options_.environment.dataFolder, [this] { relaunch(); });
  sidebar_ = std::make_unique<SidebarModel>(*library_);
  // 3. The develop model over an empty in-memory store, then wired to the
  // catalog; the edited-preview service keeps edited photos' previews current.
  DevelopModel::Options developOptions;
  developOptions.defaults = options_.environment.defaults;
  developOptions.awaitReadsAtEnd = !options_.processEndsAtOnce;
  develop_ = std::make_unique<DevelopModel>(developOptions, std::make_shared<InMemoryRecipeStore>());
  DevelopModel::installAIMaskLoader();  // selections of earlier runs, for the render engine
  editedPreviews_ = std::make_unique<EditedPreviewService>(library_->store(), library_->previews(),
                                                           EditedPreviewService::Options{});
  wireDevelop();
  wireBatch();
  // The metadata model behind the info panel, with the presets of the data folder.
  // Its map's tiles, cached with the other rebuildable files; the Location
  // switch turns them off with the place lookup, and a metered connection
  // fetches none.
  if (auto tiles = MapTiles::standardOptions(AppFolders::fromEnvironment().caches / "map-tiles",
                                             "Zelto/" ZELTO_VERSION_STRING " (photo manager; Linux)")) {
    // A smoke run (tests, journeys) asks no outside service.
    tiles->enabled = [defaults = options_.environment.defaults, smoke = options_.environment.smoke] {
      return !smoke && LocationService::lookupSwitch(defaults.get());
    };
    tiles->metered = [] { return MeteredNetwork().isMetered(); };
    mapTiles_ = std::make_shared<MapTiles>(std::move(*tiles));
  }
  metadata_ = std::make_unique<MetadataModel>(MetadataModel::Options{
      options_.environment.dataFolder / "MetadataPresets", mapTiles_ != nullptr});
  // The develop presets, shared by the editor, the tether window and the rules.
  presets_ = std::make_unique<PresetModel>(
      std::make_shared<PresetStore>(options_.environment.dataFolder / "DevelopPresets"));
  rules_ = std::make_unique<RulesModel>(*library_, RulesModel::Options{.presetStore = presets_->store()});
  developPanel_ = std::make_unique<AdjustmentPanelModel>(*develop_, options_.environment.defaults);
  // The ingest dialog's model, before the cull model.
  ingest_ = std::make_unique<IngestModel>(options_.environment.defaults);
  developPanel_->setPresets(presets_.get());
  // 4. The cull model, analysing the library's photo list once it settles.
  cull_ = std::make_unique<CullModel>(
      *library_,
      CullModel::cacheFolderFor(catalogs_->activeDirectory(), options_.environment.dataFolder),
      options_.environment.defaults);
  if (options_.processEndsAtOnce) cull_->leaveRunningAnalysesAtEnd();
  // Watched folders, after the cull model: restored when the library window first shows.
  watch_ = std::make_unique<WatchModel>(options_.environment.defaults);
  // 5. The export model.
  export_ = std::make_unique<ExportModel>(ExportModelOptions{.defaults = options_.environment.defaults});
  // 5. The merge model.
  merge_ = std::make_unique<MergeModel>();
  // 6. The tether model: its session starts when the tether window is first shown.
  tether_ = std::make_unique<TetherModel>(TetherModel::Options{.defaults = options_.environment.defaults});
  tether_->setLibrary(library_.get());
  tether_->setPresetLookup([presets = presets_.get()](const std::string& id) -> std::optional<DevelopPreset> {
    const DevelopPreset* p = presets->preset(id);
    return p ? std::optional(*p) : std::nullopt;
  });
  // 6. The card import: its workflow store, the card monitor, the model.
  eventWorkflow_ = std::make_unique<EventWorkflow>(options_.environment.defaults);
  cardMonitor_ = std::make_unique<CardMonitor>(std::make_shared<SystemVolumeProvider>());
  cardImport_ = std::make_unique<CardImportModel>(options_.environment.defaults, options_.environment.dataFolder);
  cardImport_->attach(library_.get(), eventWorkflow_.get(), cardMonitor_.get());
  cardImport_->recoverInterruptedImport();
  ingest_->attach(library_.get(), cardMonitor_.get());
  // 6. The onboarding model and the update model.
  onboarding_ = std::make_unique<OnboardingModel>(options_.environment.defaults);
  updates_ = std::make_unique<UpdateModel>(UpdateModel::standardOptions(
      options_.environment.defaults, "Linux " + readOSVersion("/")));

  // After the models: the GUI thread's stall watch.
  stallWatch_ = std::make_unique<StallWatch>(PerfRecorder::shared());

  std::shared_ptr<UserDefaults> defaults = options_.environment.defaults;
  if (!defaults) defaults = std::make_shared<InMemoryDefaults>();
  defaults_ = defaults;
  appearance_ = std::make_unique<Appearance>(defaults);
  appearance_->apply();  // before any window, which takes the application's palette
  commands_ = std::make_unique<ShellCommands>(
      *library_, features_, [this](const QString& id) { openWindow(id); },
      [this] { requestQuit(); });
  wireBatchCommands();
  commands_->setMenuHandler("newCatalog", [this] { emit catalogs_->newCatalogRequested(); });
  wireDevelopCommands(*commands_, *library_, *develop_, *developPanel_, cull_.get(), batch_.get());
  palette_ = std::make_unique<CommandPaletteModel>(*library_, *commands_);
  settings_ = std::make_unique<SettingsModel>(*library_, defaults, *appearance_, features_);
  activity_ = std::make_unique<ActivityModel>(*library_);
  activity_->attachExport(*export_);
  activity_->attachCull(*cull_);
  activity_->attachMerge(*merge_);
  activity_->setBatchSource([b = batch_.get()]() -> std::optional<BatchJob> {
    if (!b->progress()) return std::nullopt;
    return BatchJob{b->progress()->title, b->progress()->done, b->progress()->total};
  });
  connect(batch_.get(), &BatchEditModel::progressChanged, activity_.get(), &ActivityModel::refresh);
  wireCardImport();
  commands_->setMenuHandler("mergeHDR", [this] { merge_->begin(MergeKind::hdr, *library_); });
  commands_->setMenuHandler("mergePano", [this] { merge_->begin(MergeKind::panorama, *library_); });
  commands_->setMenuHandler("findBrackets", [this] { merge_->findBrackets(library_.get()); });
  commands_->addStateSource([this](MenuState& s) { s.mergeRunning = merge_->isRunning(); });
  connect(merge_.get(), &MergeModel::isRunningChanged, commands_.get(), &ShellCommands::refresh);
  commands_->setMenuHandler("exportOriginals", [this] {
    export_->setIsPresented(true);
    export_->exportOriginals(*library_);
  });
  // "Export…" from the menu, the palette or the grid's menu presents the sheet.
  connect(library_.get(), &LibraryModel::exportRequestedChanged, this, [this] {
    if (!library_->exportRequested()) return;
    library_->setExportRequested(false);
    export_->setIsPresented(true);
  });
  launcher_ = std::make_unique<LauncherProgress>(*activity_, options_.bus ? *options_.bus : QDBusConnection::sessionBus());
  libraryWindowModel_ = std::make_unique<LibraryWindowModel>(*library_, features_);
  libraryWindowModel_->setCullKeys([this](const KeyInput& key) { return cull_->handleKey(key); });
  libraryWindowModel_->setCullStatus([this] { return cull_->statusLine(); });
  libraryWindowModel_->setDevelop(develop_.get());
  connect(cull_.get(), &CullModel::sessionChanged, libraryWindowModel_.get(),
          [w = libraryWindowModel_.get()] { w->cullStatusChanged(); });
  archive_ = std::make_unique<ArchiveModel>(defaults);  // the last long-lived model
  library_->setMovedFolderLocator(&ArchiveModel::locateMovedFolder);
  activity_->attachArchive(*archive_);
  wireQuitQuestion();
  commands_->setArchiveConfigured([this] { return archive_->settings().isConfigured(); });
  connect(archive_.get(), &ArchiveModel::settingsChanged, commands_.get(), &ShellCommands::refresh);
  sidebar_->setArchiveActions(
      {[this] { return archive_->settings().isConfigured(); },
       [this](const std::string& path, bool move) { archive_->beginArchive(std::vector<std::string>{path}, move); },
       [this](CollectionID id) { archive_->beginCollectionArchive(static_cast<qint64>(id.rawValue)); },
       [this](const std::string& volumeRoot) { archive_->connectArchive(QString::fromStdString(volumeRoot)); }});
  commands_->setMenuHandler("archiveToNAS", [this] {
    const auto folders = library_->archiveSourceFolders();
    if (folders.empty()) return library_->setErrorMessage("Select a photo or a folder to archive.");
    archive_->beginArchive(folders, false);
  });
  // The rows of what is being archived show the ring while it runs or pauses.
  for (auto signal : {&ArchiveModel::stageChanged, &ArchiveModel::progressChanged, &ArchiveModel::previewChanged,
                      &ArchiveModel::collectionPreviewChanged}) {
    connect(archive_.get(), signal, sidebar_.get(), [this] {
      sidebar_->setArchiving({archive_->archivingFolderPaths(), archive_->archivingCollection(), archive_->archiveFraction()});
    });
  }
  gate_ = std::make_shared<GuiGate>(this);
  wireOnboarding(defaults);
  // However the event loop ends (Quit, the catalog switch's relaunch, the session's end).
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ZeltoApp::endOfLoop);
  quitKey_ = std::make_unique<QuitKey>([this] { requestQuit(); });
  nativeWindows_ = std::make_unique<NativeWindowWatch>();
}

// The auto-apply service over the open catalog's rules and the shared
// presets, fed by the importer; the batch model over the library and the editor.
void ZeltoApp::wireBatch() {
  autoApply_ = std::make_unique<AutoApplyService>(
      library_->store(),
      AutoApplyRuleStore::defaultURL(catalogs_->activeDirectory()),
      std::make_shared<PresetStore>(PresetStore::defaultDirectory()));
  batch_ =
      std::make_unique<BatchEditModel>(*library_, develop_.get(), autoApply_.get(),
                                       BatchEditModel::Options{.timers = options_.batchTimers});
  autoApply_->setOnApplied([gate = batch_->gate(), batch = batch_.get()](int n) {
    gate->post([batch, n] {
      batch->postNote("Rules applied to " + std::to_string(n) + " new photo" + (n == 1 ? "" : "s"));
    });
  });
  library_->setOnNewImages([service = autoApply_.get()](const std::vector<ImageID>& ids) { service->enqueue(ids); });
}

void ZeltoApp::wireBatchCommands() {
  commands_->setMenuHandler("syncSettings", [this] { batch_->openSyncSettings(); });
  commands_->setMenuHandler("matchLook", [this] { batch_->openMatchLook(false); });
  commands_->setMenuHandler("matchLookSelection", [this] { batch_->openMatchLook(true); });
  commands_->setMenuHandler("magicSelection", [this] { batch_->magicEditSelection(); });
  commands_->setMenuHandler("applyRules", [this] { batch_->applyRulesSelection(); });
  commands_->setMenuHandler("undoBatch", [this] { batch_->undoLast(); });
  commands_->addStateSource([this](MenuState& s) {
    if (batch_->lastRecord()) s.batchRecordTitle = batch_->lastRecord()->title;
    s.batchRunning = batch_->isBusy();
  });
  // "Undo Batch Edit" follows the last batch and whether one runs.
  for (auto signal : {&BatchEditModel::lastRecordChanged, &BatchEditModel::progressChanged}) {
    connect(batch_.get(), signal, commands_.get(), &ShellCommands::refresh);
  }
  // The editor panel's sync actions open the same sheet, for one group's
  // sections or all; they are offered while the list holds another photo.
  developPanel_->onSync = [batch = batch_.get()](std::optional<PresetScope> scope) {
    batch->openSyncSettings(scope ? int(scope->rawValue) : -1);
  };
  auto offerSync = [panel = developPanel_.get(), library = library_.get()] {
    panel->setCanSync(library->ids().size() >= 2);
  };
  connect(library_.get(), &LibraryModel::idsChanged, developPanel_.get(), offerSync);
  offerSync();
}

void ZeltoApp::wireOnboarding(const std::shared_ptr<UserDefaults>& defaults) {
  // After every other model: the telemetry centre, started once.
  TelemetryCenter::Options telemetry = TelemetryCenter::standardOptions(defaults, std::string(rawValue(updates_->channel())));
  telemetry.currentChannel = [updates = updates_.get()] { return std::string(rawValue(updates->channel())); };
  telemetry.queue = options_.telemetryQueue;
  telemetry_ = std::make_unique<TelemetryCenter>(std::move(telemetry));
  telemetry_->start();
  auto librarySize = [this] {
    std::int64_t photos = 0;
    for (const FolderNode& f : library_->folders()) photos += f.imageCount;
    telemetry_->recordLibrarySize(photos);
  };
  connect(library_.get(), &LibraryModel::foldersChanged, telemetry_.get(), librarySize);
  librarySize();
  welcome_ = std::make_unique<FirstRunWelcome>(*onboarding_, Delays::real(), [this](const QString& id) { openWindow(id); });
  consentPresenter_ = std::make_unique<ConsentPresenter>(*telemetry_, *onboarding_, Delays::real());
  toasts_ = std::make_unique<ToastModel>(
      *library_,
      ToastModel::Sources{cull_.get(), merge_.get(), batch_.get(), tether_.get(), cardMonitor_.get(), cardImport_.get(),
                          [this](const QString& id) { openWindow(id); }},
      Delays::real());
  onboarding_->setShortcutLookup([](const QString& id) {
    for (const MenuEntry& e : menuTable()) {
      if (e.id == id.toStdString()) return q(e.shortcut);
    }
    return QString();
  });
  commands_->setMenuHandler("welcome", [this] { openWindow("welcome"); });
  commands_->setMenuHandler("diagnostics", [this] { telemetry_->requestDiagnosticsSave(); });
  commands_->setMenuHandler("checkUpdates", [this] { updates_->checkNow(); });
  // The soft-proof commands flip one setting of the develop model.
  const auto flipProof = [this](bool SoftProofSettings::*field) {
    SoftProofSettings s = develop_->softProof();
    s.*field = !(s.*field);
    develop_->setSoftProof(s);
  };
  commands_->setMenuHandler("softProof", [flipProof] { flipProof(&SoftProofSettings::enabled); });
  commands_->setMenuHandler("gamutWarning", [flipProof] { flipProof(&SoftProofSettings::gamutWarning); });
  commands_->setUpdateState(updates_->isConfigured(), updates_->explanation().toStdString());
  updates_->checkIfDue();
}

ZeltoApp::~ZeltoApp() {
  quitKey_.reset();  // no key quits an application half ended
  nativeWindows_.reset();
  gate_->close();
  library_->setOnNewImages(nullptr);  // an import still running no longer feeds the rules
  // The windows first: their views read the models to the end.
  for (auto& w : windows_) delete w.data();
  delete libraryWindow_.data();
  toasts_.reset();
  consentPresenter_.reset();
  welcome_.reset();
  // The engine outlives the application: its image providers go now, and
  // with the map tiles' the settings, whose end waits for their last writes.
  if (engine_) {
    for (const QString& id : imageProviders_) engine_->removeImageProvider(id);
  }
}

void ZeltoApp::provideImages(const QString& id, QQmlImageProviderBase* provider) {
  engine_->addImageProvider(id, provider);
  imageProviders_ << id;
}

QString ZeltoApp::currentQuitQuestion() const {
  const UnfinishedWork work{
      .exporting = export_->isRunning(),
      .importing = importRunning(),
      .adding = library_->importProgress() && !library_->importProgress()->finished,
      .archiving = archive_->isRunning(),
      .merging = merge_->isRunning(),
      .writingSidecars = library_->isWritingSidecars(),
      .unsavedPhotos = unsavedPhotoNames(*develop_),
      .writingPhotos = develop_->photosBeingWritten(),
  };
  return QString::fromStdString(zelto::quitQuestion(work));
}

void ZeltoApp::followQuitQuestion() {
  if (quitting_ || quitQuestion_.isEmpty()) return;
  const QString question = currentQuitQuestion();
  if (question.isEmpty()) return quitNow();  // what the question was about has ended: the quit goes ahead
  if (question == quitQuestion_) return;
  quitQuestion_ = question;
  emit quitQuestionChanged();
}

void ZeltoApp::wireQuitQuestion() {
  // The question names only work still running, and a quit asked for goes
  // ahead once none is left.
  const auto follow = [this] { QTimer::singleShot(0, this, &ZeltoApp::followQuitQuestion); };
  connect(export_.get(), &ExportModel::isRunningChanged, this, follow);
  connect(merge_.get(), &MergeModel::isRunningChanged, this, follow);
  connect(archive_.get(), &ArchiveModel::runningChanged, this, follow);
  connect(library_.get(), &LibraryModel::importProgressChanged, this, follow);
  connect(library_.get(), &LibraryModel::writingSidecarsChanged, this, follow);
  connect(this, &ZeltoApp::importRunningChanged, this, follow);
  connect(develop_.get(), &DevelopModel::unsavedEditsChanged, this, follow);
}

void ZeltoApp::requestQuit() {
  if (quitting_) return;
  // Edits the catalog refused before are tried once more, and the edit made
  // last is written now: the question is decided once they are answered,
  // and names those still not stored (it goes once they are). A catalog
  // whose disk does not answer is not waited for past a bound: the question
  // then names the edits still being written, and follows their answers.
  const std::uint64_t request = ++quitRequest_;
  develop_->flushSave();
  develop_->whenWritesAnswered([this, request] {
    if (request != quitRequest_) return;  // cancelled, or asked again since
    if (quitQuestion_.isEmpty()) return askQuitQuestion();
    followQuitQuestion();
  });
  QTimer::singleShot(kWriteAnswerWait, this, [this, request] {
    if (request == quitRequest_ && quitQuestion_.isEmpty()) askQuitQuestion();
  });
}

void ZeltoApp::askQuitQuestion() {
  if (quitting_) return;
  const QString question = currentQuitQuestion();
  if (question.isEmpty()) return quitNow();
  quitQuestion_ = question;
  emit quitQuestionChanged();
  if (libraryWindow_) {
    libraryWindow_->show();
    libraryWindow_->raise();
    libraryWindow_->requestActivate();
  }
}

void ZeltoApp::confirmQuit() {
  if (quitQuestion_.isEmpty()) return;
  quitLeavesWritesHeld_ = !develop_->photosBeingWritten().empty();
  quitNow();
}

void ZeltoApp::cancelQuit() {
  ++quitRequest_;  // an answer still awaited decides nothing now
  if (quitQuestion_.isEmpty()) return;
  quitQuestion_.clear();
  emit quitQuestionChanged();
}

void ZeltoApp::quitNow() {
  if (quitting_) return;
  quitting_ = true;
  emit quittingChanged();
  if (!quitQuestion_.isEmpty()) {
    quitQuestion_.clear();
    emit quitQuestionChanged();
  }
  cancelUnfinishedWork();
  endOfLoop();
  // Leaving the loop directly: no window can refuse its close and so keep
  // the process alive. The models close their catalogs as they end.
  QCoreApplication::exit(0);
}

void ZeltoApp::cancelUnfinishedWork() {
  if (export_->isRunning()) export_->cancelExport();
  if (ingest_->isRunning()) ingest_->cancelCopy();
  if (cardImport_->phase() == CardImportModel::Phase::importing) cardImport_->cancelImport();
  if (archive_->isRunning()) archive_->cancel();
  if (merge_->isRunning()) merge_->cancel();
}

void ZeltoApp::relaunch() {
  cancelUnfinishedWork();
  if (!defaults_->waitUntilWritten(kSettingsWrittenWait)) {
    std::fprintf(stderr, "Zelto: restarting before the settings were written; the new start may not see the last changes\n");
  }
  if (options_.relauncher) return options_.relauncher();
  CatalogCenter::standardRelauncher()();
}

bool ZeltoApp::importRunning() const {
  return cardImport_->phase() == CardImportModel::Phase::importing || ingest_->isRunning();
}

void ZeltoApp::importFromCard(const QString& path) {
  for (const VolumeInfo& card : cardMonitor_->cards()) {
    if (QString::fromStdString(card.url.string()) == path) return openCardImport(card);
  }
}

void ZeltoApp::endOfLoop() {
  if (ended_) return;
  ended_ = true;
  quitting_ = true;
  develop_->flushSave();
  if (libraryWindow_) storeFrame(libraryWindow_, QString());
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it.value() && it.value()->isVisible()) storeFrame(it.value(), it.key());
  }
}

QObject* ZeltoApp::commandsObject() const { return commands_.get(); }
QObject* ZeltoApp::paletteObject() const { return palette_.get(); }
QObject* ZeltoApp::settingsObject() const { return settings_.get(); }
QObject* ZeltoApp::appearanceObject() const { return appearance_.get(); }
QObject* ZeltoApp::activityObject() const { return activity_.get(); }
QString ZeltoApp::version() const { return QCoreApplication::applicationVersion(); }

namespace {

// The libraries the program is built with, each with its licence as its
// Debian copyright file gives it.
struct CreditedComponent {
  const char* name;
  const char* licence;
};
constexpr CreditedComponent kCreditedComponents[] = {
    {"LibRaw", "LGPL 2.1 or CDDL 1.0"},
    {"libopenraw", "LGPL 2.1 or later"},
    {"exiv2", "GPL 2 or later"},
    {"libjpeg-turbo", "IJG, BSD and zlib licences"},
    {"libpng", "libpng licence"},
    {"libtiff", "libtiff licence"},
    {"Little CMS", "MIT"},
    {"SQLite", "public domain"},
    {"SQLiteCpp", "MIT"},
    {"OpenSSL", "Apache 2.0"},
    {"libcurl", "curl licence"},
    {"OpenCV", "Apache 2.0"},
    {"dlib", "Boost Software Licence 1.0"},
    {"BLAS and LAPACK", "BSD"},
    {"expat", "MIT"},
    {"pugixml", "MIT"},
    {"utf8proc", "MIT"},
    {"ICU", "Unicode licence"},
    {"zstd", "BSD"},
    {"zlib", "zlib licence"},
    {"Pango", "LGPL 2 or later"},
    {"cairo", "LGPL 2.1 or MPL 1.1"},
    {"GLib", "LGPL 2.1 or later"},
    {"libgphoto2", "LGPL 2.1 or later"},
    {"Avahi", "LGPL 2.1 or later"},
    {"libseccomp", "LGPL 2.1"},
    {"libblkid", "LGPL 2.1 or later"},
    {"libglvnd", "MIT"},
    {"Qt", "LGPL 3"},
};

}  // namespace

QString ZeltoApp::aboutCredits() {
  // What the program is; what it sends; the components it contains. (A
  // credit of an AI model joins them with the model.)
  QStringList components;
  for (const CreditedComponent& c : kCreditedComponents) {
    components << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(c.name), QString::fromUtf8(c.licence));
  }
  const QString last = components.takeLast();
  return QStringLiteral(
             "Zelto is a RAW photo manager and editor for Linux, built for speed: browse a card as fast "
             "as you can scroll, pick the keepers, edit them on the graphics processor.\n\n"
             "Your photos never leave this computer. Zelto has no accounts and no tracking. Its only "
             "network requests are the optional update check (when the build names an update feed), the "
             "place-name lookup for photos with a GPS position (the position, rounded to about 1 km, goes "
             "to OpenStreetMap's Nominatim service), the Info panel's map, which downloads OpenStreetMap "
             "tiles of the area around the photo while it is shown (Settings \u25B8 General \u25B8 "
             "Location switches off both), and, only after you opt in under Settings \u25B8 Privacy, "
             "anonymous speed and crash data. Your photo files themselves are never modified.\n\n"
             "Zelto contains ") +
         components.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last +
         QStringLiteral(". Their licences are installed with them, under /usr/share/doc.");
}

QString ZeltoApp::viewURL(const QString& slot) const {
  return q(zelto::viewURL(slot.toStdString()));
}

QUrl ZeltoApp::pickerFolder(const QString& purpose) const {
  return QUrl::fromLocalFile(QString::fromStdString(pickerStartFolder(*defaults_, purpose.toStdString()).string()));
}

void ZeltoApp::rememberPickerFolder(const QString& purpose, const QUrl& folder) {
  if (folder.isLocalFile()) rememberPickedFolder(*defaults_, purpose.toStdString(), folder.toLocalFile().toStdString());
}

QString ZeltoApp::createFolder(const QUrl& parent, const QString& name) {
  if (!parent.isLocalFile()) return QStringLiteral("New folders can only be made on this computer's disks.");
  return q(zelto::createFolder(parent.toLocalFile().toStdString(), name.toStdString()).value_or(""));
}

QVariantList ZeltoApp::pickerPlaces() const {
  static const char* const kinds[] = {"home", "pictures", "card", "share"};
  QVariantList out;
  for (const PickerPlace& p : zelto::pickerPlaces(MountTable::current())) {
    out.push_back(QVariantMap{{"name", q(p.name)},
                              {"folder", QUrl::fromLocalFile(q(p.folder.string()))},
                              {"kind", kinds[static_cast<int>(p.kind)]}});
  }
  return out;
}

QVariantMap ZeltoApp::typedFolder(const QUrl& shown, const QString& typed) const {
  const TypedFolder found = zelto::typedFolder(shown.toLocalFile().toStdString(), typed.toStdString());
  if (found.file) {
    return {{"problem", q(found.problem)},
            {"file", QUrl::fromLocalFile(q(found.file->string()))},
            {"fileName", q(found.file->filename().string())},
            {"fileFolder", QUrl::fromLocalFile(q(found.file->parent_path().string()))}};
  }
  if (!found.folder) return {{"problem", q(found.problem)}};
  return {{"folder", QUrl::fromLocalFile(q(found.folder->string()))}};
}

bool ZeltoApp::librarySheetOpen() const { return modalPopupOpen(libraryWindow_); }

bool ZeltoApp::hasFeature(const QString& name) const {
  // QML asks for the few features whose frames it draws.
  if (name == "sidebar") return features_.has(Feature::sidebar);
  if (name == "infoPanel") return features_.has(Feature::infoPanel);
  if (name == "toolbar") return features_.has(Feature::toolbar);
  if (name == "notices") return features_.has(Feature::notices);
  if (name == "develop") return features_.has(Feature::develop);
  if (name == "compareView") return features_.has(Feature::compareView);
  if (name == "surveyView") return features_.has(Feature::surveyView);
  if (name == "cullView") return features_.has(Feature::cullView);
  if (name == "exportDialog") return features_.has(Feature::exportDialog);
  if (name == "merge") return features_.has(Feature::merge);
  if (name == "batch") return features_.has(Feature::batch);
  if (name == "tether") return features_.has(Feature::tether);
  if (name == "cardImport") return features_.has(Feature::cardImport);
  if (name == "cull") return features_.has(Feature::cull);
  return false;
}

QQuickWindow* ZeltoApp::showLibraryWindow(QQmlEngine& engine) {
  if (libraryWindow_) {
    libraryWindow_->show();
    libraryWindow_->raise();
    return libraryWindow_;
  }
  engine_ = &engine;
  registerLibraryViewTypes();
  registerCullViewTypes();
  registerTetherViewTypes();
  registerDevelopViewportTypes();
  QQmlContext* root = engine.rootContext();
  root->setContextProperty("app", this);
  root->setContextProperty("library", library_.get());
  root->setContextProperty("develop", develop_.get());
  root->setContextProperty("batch", batch_.get());
  provideImages("matchlook", new MatchLookImageProvider(*batch_));
  if (mapTiles_) provideImages("maptiles", new MapTileProvider(mapTiles_));
  root->setContextProperty("developPanel", developPanel_.get());
  root->setContextProperty("presetModel", presets_.get());
  root->setContextProperty("rulesModel", rules_.get());
  root->setContextProperty("cull", cull_.get());
  root->setContextProperty("exportModel", export_.get());
  root->setContextProperty("mergeModel", merge_.get());
  root->setContextProperty("tether", tether_.get());
  root->setContextProperty("libraryWindow", libraryWindowModel_.get());
  root->setContextProperty("catalogs", catalogs_.get());
  root->setContextProperty("sidebar", sidebar_.get());
  root->setContextProperty("rulesEditor", &sidebar_->editor());
  root->setContextProperty("archiveModel", archive_.get());
  root->setContextProperty("metadataModel", metadata_.get());
  metadata_->setLibrary(library_.get());  // the library window is shown for the first time
  root->setContextProperty("archiveSheet", new ArchiveSheetModel(*archive_, archive_.get()));
  root->setContextProperty("archiveStatus", new ArchiveStatusModel(*archive_, *library_, archive_.get()));
  root->setContextProperty("cardImport", cardImport_.get());
  root->setContextProperty("cardMonitor", cardMonitor_.get());
  root->setContextProperty("eventWorkflow", eventWorkflow_.get());
  root->setContextProperty("ingest", ingest_.get());
  root->setContextProperty("watchFolders", watch_.get());
  provideImages("cardthumbs", new CardThumbnailProvider(cardImport_.get()));
  root->setContextProperty("onboarding", onboarding_.get());
  root->setContextProperty("updates", updates_.get());
  root->setContextProperty("telemetryCenter", telemetry_.get());
  root->setContextProperty("consentPresenter", consentPresenter_.get());
  root->setContextProperty("toasts", toasts_.get());
  archive_->attach(library_.get());  // the library window is shown for the first time
  QQmlComponent component(&engine, QUrl(q(kLibraryWindowURL)));
  QObject* object = component.create(root);
  if (!object) {
    for (const QQmlError& e : component.errors()) qWarning().noquote() << e.toString();
    return nullptr;
  }
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    delete object;
    return nullptr;
  }
  libraryWindow_ = window;
  libraryWindowModel_->attach(window);
  connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
    if (visible) libraryWindowShown();
  });
  // The render loop may swap on its own thread; the start-up work runs on the GUI thread.
  connect(window, &QQuickWindow::frameSwapped, this, &ZeltoApp::firstFrame, Qt::QueuedConnection);
  if (window->isVisible()) libraryWindowShown();
  const bool maximized = placeWindow(window, QString());
  rememberFrame(window, QString());
  maximized ? window->showMaximized() : window->show();
  return window;
}

bool ZeltoApp::placeWindow(QQuickWindow* window, const QString& id) {
  const std::optional<WindowFrame> stored = readWindowFrame(*defaults_, id.toStdString());
  QQuickWindow* parent = id.isEmpty() ? nullptr : libraryWindow_.data();
  QRect rect;
  if (stored) {
    rect = stored->rect;
    if (window->minimumSize() == window->maximumSize()) rect.setSize(window->size());  // a fixed size stays fixed
  } else if (parent && parent->isVisible()) {
    rect = centredOver(window->size(), parent->geometry());
  }
  // The screen it opens on: the one under the frame's centre, else the parent's, else the window's own.
  QScreen* screen = rect.isValid() ? QGuiApplication::screenAt(rect.center()) : nullptr;
  if (!screen) screen = parent ? parent->screen() : window->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  window->setScreen(screen);
  // Until it is shown its own decorations are not known: the library window's stand for them.
  const QMargins decorations = parent && parent->isVisible() ? parent->frameMargins() : window->frameMargins();
  fitWithDecorations(window);
  if (!rect.isValid()) {
    // No frame of its own and no parent: the desktop places it; it only has to fit.
    const QRect fitted = fitOnScreen(QRect(area.topLeft(), window->size()), area, window->minimumSize(), decorations);
    window->resize(fitted.size());
    normalFrames_[window] = window->geometry();
    return false;
  }
  window->setGeometry(fitOnScreen(rect, area, window->minimumSize(), decorations));
  normalFrames_[window] = window->geometry();
  return stored && stored->maximized;
}

void ZeltoApp::fitWithDecorations(QQuickWindow* window) {
  // The desktop frames a window when it maps it, often after its first
  // frame (openbox: frame extents set after the first frame, and the window
  // moved below its title bar). So the fit is made again at each frame and
  // move until the decorations are known, or for a few seconds when the
  // window has none.
  constexpr auto kDecorationsWait = std::chrono::seconds(3);
  auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
  const auto until = std::chrono::steady_clock::now() + kDecorationsWait;
  const auto fit = [window, connections, until] {
    const QMargins decorations = window->frameMargins();
    if (window->windowStates() == Qt::WindowNoState && window->screen()) {
      const QRect fitted =
          fitOnScreen(window->geometry(), window->screen()->availableGeometry(), window->minimumSize(), decorations);
      if (fitted != window->geometry()) window->setGeometry(fitted);
    }
    if (decorations.isNull() && std::chrono::steady_clock::now() < until) return;
    for (const QMetaObject::Connection& c : *connections) QObject::disconnect(c);
    connections->clear();
  };
  connections->push_back(connect(window, &QQuickWindow::frameSwapped, this, fit, Qt::QueuedConnection));
  connections->push_back(connect(window, &QWindow::xChanged, this, fit, Qt::QueuedConnection));
  connections->push_back(connect(window, &QWindow::yChanged, this, fit, Qt::QueuedConnection));
}

void ZeltoApp::rememberFrame(QQuickWindow* window, const QString& id) {
  // Also stored as it changes, half a second after the last move or resize
  // (a drag is one write), so that a program that was killed comes back
  // with the frame it had, as it comes back with the edits.
  auto* store = new QTimer(window);
  store->setSingleShot(true);
  store->setInterval(500);
  connect(store, &QTimer::timeout, this, [this, window, id] {
    if (window->isVisible() && !quitting_) storeFrame(window, id);
  });
  const auto follow = [this, window, store] {
    if (!window->isVisible()) return;
    if (window->windowStates() == Qt::WindowNoState) normalFrames_[window] = window->geometry();
    store->start();
  };
  for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
    connect(window, signal, this, follow);
  }
  connect(window, &QWindow::windowStateChanged, this, follow);
  connect(window, &QWindow::visibleChanged, this, [this, window, id](bool visible) {
    if (!visible && !quitting_) storeFrame(window, id);
  });
  connect(window, &QObject::destroyed, this, [this, window] { normalFrames_.remove(window); });
}

void ZeltoApp::storeFrame(QQuickWindow* window, const QString& id) {
  const bool maximized = window->windowStates().testFlag(Qt::WindowMaximized);
  QRect rect = normalFrames_.value(window);
  if (!maximized && window->windowStates() == Qt::WindowNoState) rect = window->geometry();
  if (!rect.isValid()) return;
  writeWindowFrame(*defaults_, id.toStdString(), {rect, maximized});
}

void ZeltoApp::libraryWindowShown() {
  appearance_->apply();
  if (features_.has(Feature::cardImport)) cardMonitor_->start(eventWorkflow_.get());
  if (features_.has(Feature::watch)) watch_->attach(library_.get());
  welcome_->contentAppeared();
  consentPresenter_->contentAppeared();
}

void ZeltoApp::wireCardImport() {
  commands_->setMenuHandler("importCard", [this] { openCardImport(std::nullopt); });
  commands_->setMenuHandler("ingest", [this] { ingest_->setIsPresented(true); });
  activity_->setIngestSource([m = ingest_.get()] { return ingestJob(*m); });
  for (auto signal : {&IngestModel::isRunningChanged, &IngestModel::progressChanged}) {
    connect(ingest_.get(), signal, activity_.get(), &ActivityModel::refresh);
  }
  activity_->setActions(ActivityKind::ingest, {[m = ingest_.get()] { m->setIsPresented(true); },
                                               [m = ingest_.get()] { m->togglePause(); },
                                               [m = ingest_.get()] { m->cancelCopy(); }});
  cardMonitor_->onCardRemoved = [this](const VolumeInfo& v) {
    if (cardImport_->card() && cardImport_->card()->url == v.url) cardImport_->markCardRemoved();
  };
  // The card prompt: a new offer opens the window, unless a photo is being edited.
  connect(cardMonitor_.get(), &CardMonitor::offerChanged, this, [this] {
    if (const auto& offer = cardMonitor_->offer(); offer && !library_->isEditing()) openCardImport(offer->volume);
  });
  activity_->setCardSource([m = cardImport_.get()] {
    return CardImportJob{m->phase() == CardImportModel::Phase::importing, m->sourceName(), m->overallFraction()};
  });
  connect(cardImport_.get(), &CardImportModel::changed, activity_.get(), &ActivityModel::refresh);
  // The busy rule of the catalog switch: a card import copying, else the copy dialog's import.
  auto followImports = [this] {
    const bool running = importRunning();
    if (running == importRunning_) return;
    importRunning_ = running;
    emit importRunningChanged();
  };
  connect(cardImport_.get(), &CardImportModel::changed, this, followImports);
  connect(ingest_.get(), &IngestModel::isRunningChanged, this, followImports);
  activity_->setActions(ActivityKind::card,
                        {[this] { openWindow("import"); }, {}, [m = cardImport_.get()] { m->cancelImport(); }});
}

void ZeltoApp::openCardImport(const std::optional<VolumeInfo>& card) {
  // During an import every way in only brings the window to the front.
  cardImport_->prepareCard(card);
  openWindow("import");
}

void ZeltoApp::wireDevelop() {
  develop_->setStore(std::make_shared<CatalogRecipeStore>(library_->store()));
  develop_->setCatalog(library_->store());
  develop_->onUserActivity = [this] {
    library_->editorActivity();
    editedPreviews_->hold(1.0);
  };
  develop_->onOriginalMissing = [this](const ImageSummary& s) { library_->recheckOriginals({s.absolutePath}); };
  develop_->onSaved = [this](const ImageSummary& s, const EditRecipe& r) {
    editedPreviews_->request(s, r.isDefault() ? 0 : r.recipeHash());
  };
  // A virtual copy made or removed in the editor shows in the photo's version badge at once.
  develop_->onVersionsChanged = [this](ImageID photo) { library_->refreshVersionCounts({photo}); };
  editedPreviews_->onReady = [this](ImageID id, std::uint64_t hash) { library_->editedPreviewReady(id, hash); };
  library_->setEditedPreviewRequester(
      [this](const ImageSummary& s, std::uint64_t hash) { editedPreviews_->request(s, hash); });
  // Files without an embedded preview get theirs rendered from the RAW data.
  library_->setPictureRequester([this](const ImageSummary& s) { editedPreviews_->requestPicture(s); });
  editedPreviews_->onFailed = [this](ImageID id, std::uint64_t) { library_->pictureFailedFor(id); };
  // The photo open in the editor is never rendered behind the user's back.
  connect(develop_.get(), &DevelopModel::textureChanged, this,
          [this] { editedPreviews_->setEditing(develop_->currentID()); });
  // The loupe that comes shows the edit as last drawn until its rendition is rendered.
  library_->setLeavingEdit([this] {
    if (!develop_->currentID()) return;
    const EditRecipe& r = develop_->recipe();
    library_->holdEditorPicture(*develop_->currentID(), r.isDefault() ? 0 : r.recipeHash(), develop_->shownPicture());
  });
  // The edit stage edits the cursor photo; leaving it closes the photo (its edits saved).
  connect(library_.get(), &LibraryModel::isEditingChanged, this, &ZeltoApp::editCursorPhoto);
  connect(library_.get(), &LibraryModel::cursorChanged, this, &ZeltoApp::editCursorPhoto);
}

void ZeltoApp::editCursorPhoto() {
  const std::optional<ImageID> photo = library_->isEditing() ? library_->cursor() : std::nullopt;
  if (!photo || !features_.has(Feature::develop)) {
    if (develop_->currentID()) develop_->unload();
    return;
  }
  if (develop_->currentID() == photo) {
    develop_->stopAwaiting();  // back on the open photo before the other's record came
    return;
  }
  // Until the photo's record is read (at once when the library holds it),
  // the photo left takes none of the edits the user makes in the editor of
  // the photo the window moved to.
  develop_->awaitPhoto();
  library_->loadSummary(*photo, [this, photo](std::optional<ImageSummary> s) {
    if (!library_->isEditing() || library_->cursor() != photo) return;  // moved on meanwhile
    if (s) {
      develop_->load(*s);
    } else {
      develop_->stopAwaiting();  // the record could not be read: the editor stays as it was
    }
  });
}

void ZeltoApp::firstFrame() {
  if (startedUp_) return;
  startedUp_ = true;
  disconnect(libraryWindow_, &QQuickWindow::frameSwapped, this, &ZeltoApp::firstFrame);
  Perf::event("first-frame");
  telemetry_->recordFirstFrame(options_.secondsSinceLaunch ? options_.secondsSinceLaunch()
                                                           : secondsSinceProcessStart());
  library_->startBackgroundWork();
  if (features_.has(Feature::develop)) {
    develop_->prepareEngine();
    develop_->loadInstalledProfiles();
    develop_->reloadUserProfiles();  // the camera profiles imported at earlier starts
  }
  importCommandLineFolder();
  emit startedUpChanged();
}

void ZeltoApp::importCommandLineFolder() {
  std::vector<std::string> arguments;
  for (const QString& a : options_.arguments) arguments.push_back(a.toStdString());
  if (arguments.size() < 2) return;
  // Looking at the paths reads the disk: the worker pool does it.
  WorkerPool::shared().submit(
      [gate = gate_, arguments, library = library_.get()] {
        auto folder = firstFolderArgument(arguments, [](const std::filesystem::path& p) {
          std::error_code ec;
          return std::filesystem::is_directory(p, ec);
        });
        if (!folder) return;
        gate->post([library, folder = std::filesystem::absolute(*folder)] { library->importFolder(folder); });
      },
      Priority::userInitiated);
}

bool ZeltoApp::openWindow(const QString& id) {
  if (QPointer<QQuickWindow> open = windows_.value(id)) {
    open->show();
    open->raise();
    open->requestActivate();
    return true;
  }
  const Scene* scene = findScene(id.toStdString(), features_);
  if (!scene || !engine_) return false;
  QQmlComponent component(engine_, QUrl(q(kSceneWindowURL)));
  QVariantMap initial{{"sceneId", id},
                      {"title", q(scene->title)},
                      {"content", q(scene->content)},
                      {"width", scene->width},
                      {"height", scene->height}};
  if (!scene->resizable) {
    initial["minimumWidth"] = scene->width;
    initial["maximumWidth"] = scene->width;
    initial["minimumHeight"] = scene->height;
    initial["maximumHeight"] = scene->height;
  } else if (scene->minWidth > 0) {
    initial["minimumWidth"] = scene->minWidth;
    initial["minimumHeight"] = scene->minHeight;
  }
  QObject* object = component.createWithInitialProperties(initial, engine_->rootContext());
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    for (const QQmlError& e : component.errors()) qWarning().noquote() << e.toString();
    delete object;
    return false;
  }
  windows_.insert(id, window);
  nativeWindows_->watch(window);
  // The small fixed windows (settings, About, the tour) belong to the library window, as dialogs do.
  if (!scene->resizable) window->setTransientParent(libraryWindow_);
  const bool maximized = placeWindow(window, id);
  rememberFrame(window, id);
  maximized ? window->showMaximized() : window->show();
  window->raise();
  window->requestActivate();
  return true;
}

}  // namespace zelto

#include "moc_zelto_app.cpp"
