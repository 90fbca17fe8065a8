// app/shell/zelto_app.h: the application object.
//
// `ZeltoApp` creates every long-lived model once, in this order, and keeps
// it until the process ends: the library model (which opens the current
// catalog, or a temporary one and says so); then the models of the other
// subsystems as they are built, in their place in that order. After the
// models it starts the GUI thread's stall watch. Then come the shell's own
// objects: the menu commands, the settings, the appearance, the activity
// rows and the launcher's progress. Nothing else in the application
// creates a model: windows, menus and the settings window work on these.
//
// Windows: `showLibraryWindow` loads the library window into a QML engine
// whose context gets `app` (this object) and `library` (the library
// model); `openWindow(id)` opens a single window of the scene list,
// creating it on first use and raising it afterwards.
//
// Start-up: every time the library window is shown the stored appearance
// is applied; once per process, at its first frame, the first-frame
// latency is recorded and the start-up work that the first frame does not
// need begins (the library's background work and the command-line folder).
//
// Example:
//   ZeltoApp app({.arguments = QCoreApplication::arguments()});
//   QQmlApplicationEngine engine;
//   app.showLibraryWindow(engine);
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/library/library_model.h"
#include "app/shell/commands/shell_features.h"
#include "ingest/volume_info.h"
#include "photo/catalog_registry.h"

namespace zelto {

class ArchiveModel;
class AutoApplyService;
class BatchEditModel;
class ActivityModel;
class Appearance;
class CardImportModel;
class CardMonitor;
class CatalogCenter;
class CommandPaletteModel;
class CullModel;
class MapTiles;
class DevelopModel;
class AdjustmentPanelModel;
class PresetModel;
class RulesModel;
class EditedPreviewService;
class EventWorkflow;
class IngestModel;
class WatchModel;
class ExportModel;
class MergeModel;
class MetadataModel;
class OnboardingModel;
class FirstRunWelcome;
class ConsentPresenter;
class EventQueue;
class TelemetryCenter;
class ToastModel;
class QuitKey;
class NativeWindowWatch;
class UpdateModel;
class GuiGate;
class GuiTimers;
class LauncherProgress;
class LibraryWindowModel;
class SettingsModel;
class ShellCommands;
class SidebarModel;
class StallWatch;
class TetherModel;

class ZeltoApp : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* commands READ commandsObject CONSTANT)
  Q_PROPERTY(QObject* palette READ paletteObject CONSTANT)
  Q_PROPERTY(QObject* settings READ settingsObject CONSTANT)
  Q_PROPERTY(QObject* appearance READ appearanceObject CONSTANT)
  Q_PROPERTY(QObject* activity READ activityObject CONSTANT)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(bool startedUp READ hasStartedUp NOTIFY startedUpChanged)
  Q_PROPERTY(QString aboutCredits READ aboutCredits CONSTANT)
  Q_PROPERTY(bool quitting READ isQuitting NOTIFY quittingChanged)
  Q_PROPERTY(QString quitQuestion READ quitQuestion NOTIFY quitQuestionChanged)
  /// A card import copies, or the copy dialog's import runs: a catalog switch warns of it.
  Q_PROPERTY(bool importRunning READ importRunning NOTIFY importRunningChanged)

 public:
  struct Options {
    LibraryEnvironment environment = LibraryEnvironment::standard();
    /// With `environment.catalog`: the list of catalogs as the start read
    /// it. None: the catalog centre reads it as it is made.
    std::optional<CatalogRegistry> catalogs;
    /// The telemetry queue as the start read it (TelemetryCenter::readQueue).
    /// None: the telemetry centre reads its file as it is made.
    std::shared_ptr<EventQueue> telemetryQueue;
    QStringList arguments;           // the process's, program first
    Features features = builtFeatures();
    std::optional<QDBusConnection> bus;  // for the launcher; the session bus when none
    /// Starts the program anew after a catalog switch; none: the standard relaunch.
    std::function<void()> relauncher;
    /// The process ends at once after this object (main's `_Exit`): the
    /// develop model's reads and the cull model's analyses still under way
    /// are not waited for. Edits are written either way.
    bool processEndsAtOnce = false;
    /// Seconds since the program was launched, for the first-frame measure;
    /// none: the process's age.
    std::function<std::optional<double>()> secondsSinceLaunch;
    /// The clock of the batch note's life; none: `GuiTimers::real()`.
    GuiTimers* batchTimers = nullptr;
  };

  explicit ZeltoApp(Options options, QObject* parent = nullptr);
  ~ZeltoApp() override;

  LibraryModel& library() { return *library_; }
  CatalogCenter& catalogs() { return *catalogs_; }
  SidebarModel& sidebar() { return *sidebar_; }
  DevelopModel& develop() { return *develop_; }
  AdjustmentPanelModel& developPanel() { return *developPanel_; }
  PresetModel& presets() { return *presets_; }
  RulesModel& rules() { return *rules_; }
  EditedPreviewService& editedPreviews() { return *editedPreviews_; }
  ExportModel& exporter() { return *export_; }
  MergeModel& merger() { return *merge_; }
  BatchEditModel& batch() { return *batch_; }
  CullModel& cull() { return *cull_; }
  ArchiveModel& archive() { return *archive_; }
  ToastModel& toasts() { return *toasts_; }
  TetherModel& tether() { return *tether_; }
  CardImportModel& cardImport() { return *cardImport_; }
  IngestModel& ingest() { return *ingest_; }
  WatchModel& watchFolders() { return *watch_; }
  CardMonitor& cardMonitor() { return *cardMonitor_; }
  EventWorkflow& eventWorkflow() { return *eventWorkflow_; }
  OnboardingModel& onboarding() { return *onboarding_; }
  UpdateModel& updates() { return *updates_; }
  TelemetryCenter& telemetry() { return *telemetry_; }
  ConsentPresenter& consentPresenter() { return *consentPresenter_; }
  Features features() const { return features_; }
  ShellCommands& commands() { return *commands_; }
  CommandPaletteModel& palette() { return *palette_; }
  SettingsModel& settings() { return *settings_; }
  Appearance& appearance() { return *appearance_; }
  ActivityModel& activity() { return *activity_; }
  LauncherProgress& launcher() { return *launcher_; }
  LibraryWindowModel* libraryWindowModel() { return libraryWindowModel_.get(); }

  /// Loads the library window into `engine` and shows it; nullptr when its
  /// QML failed to load (the engine's warnings say why).
  QQuickWindow* showLibraryWindow(QQmlEngine& engine);
  QQuickWindow* libraryWindow() const { return libraryWindow_; }

  /// Opens the single window `id`; false when this build has no such window.
  Q_INVOKABLE bool openWindow(const QString& id);
  /// The single window `id` once opened, else nullptr.
  QQuickWindow* window(const QString& id) const { return windows_.value(id); }

  /// The URL of the view that fills `slot` of the library window ("" when none).
  Q_INVOKABLE QString viewURL(const QString& slot) const;
  Q_INVOKABLE bool hasFeature(const QString& name) const;
  /// Whether a sheet or another modal popup covers the library window (its menus' keys then wait).
  Q_INVOKABLE bool librarySheetOpen() const;

  /// The folder picker's helpers (folder_picking.h): where it opens for
  /// `purpose`, remembering the chosen folder, "New Folder" ("" when
  /// made, else why not), its places ({name, folder, kind} with kind
  /// "home", "pictures", "card" or "share") and a typed path ({folder} of
  /// the folder it names, else {problem}, with {file, fileName,
  /// fileFolder} when it names a readable file).
  Q_INVOKABLE QUrl pickerFolder(const QString& purpose) const;
  Q_INVOKABLE void rememberPickerFolder(const QString& purpose, const QUrl& folder);
  Q_INVOKABLE QString createFolder(const QUrl& parent, const QString& name);
  Q_INVOKABLE QVariantList pickerPlaces() const;
  Q_INVOKABLE QVariantMap typedFolder(const QUrl& shown, const QString& typed) const;

  /// Quit (Ctrl+Q, File > Quit, closing the library window, the session's
  /// end): once the editor's writes asked for now are answered (or after
  /// two seconds without their answer), at once when nothing would be lost,
  /// else `quitQuestion` is set and the library window asks; `confirmQuit`
  /// then quits, `cancelQuit` keeps working.
  Q_INVOKABLE void requestQuit();
  Q_INVOKABLE void confirmQuit();
  Q_INVOKABLE void cancelQuit();
  /// The end a signal asks for (SIGTERM as a session ends, Ctrl+C in a
  /// terminal): no one is there to answer a question, so none is asked; the
  /// running jobs stop and the pending edits are written, as Quit does.
  void endWithoutQuestion() { quitNow(); }
  /// True from the moment the program ends: every window then accepts its close.
  bool isQuitting() const { return quitting_; }
  /// The question's text while it is asked, else empty.
  QString quitQuestion() const { return quitQuestion_; }
  /// True once Quit was confirmed while the question named edits still
  /// being written: the catalog's disk does not answer, and the program's
  /// end need not wait long for it.
  bool quitLeavesWritesHeld() const { return quitLeavesWritesHeld_; }

  /// The catalog switch's restart: cancels what still runs (as Quit does),
  /// waits (a little) for the settings to be in their file, then starts the
  /// program anew on the active catalog.
  void relaunch();
  bool importRunning() const;
  /// File > "Import from <card>…": the import window on the mounted card at `path`.
  Q_INVOKABLE void importFromCard(const QString& path);

  /// True once the first-frame start-up work has run.
  bool hasStartedUp() const { return startedUp_; }

  QObject* commandsObject() const;
  QObject* paletteObject() const;
  QObject* settingsObject() const;
  QObject* appearanceObject() const;
  QObject* activityObject() const;
  QString version() const;
  /// The About window's credits: four paragraphs at most, separated by blank lines.
  static QString aboutCredits();

 signals:
  /// The first frame's start-up work ran.
  void startedUpChanged();
  void quittingChanged();
  void quitQuestionChanged();
  void importRunningChanged();

 private:
  void libraryWindowShown();
  void firstFrame();
  void importCommandLineFolder();
  void wireDevelop();
  void wireBatch();
  void wireBatchCommands();
  void wireCardImport();
  /// Resets the card import for `card` (none: the source step) and opens the import window.
  void openCardImport(const std::optional<VolumeInfo>& card);
  void editCursorPhoto();
  /// Stops the running jobs, writes pending edits and leaves the event loop;
  /// the rest of the shutdown (telemetry, catalogs) runs as the objects end.
  void quitNow();
  /// The quit question for the work running now; empty when quitting loses nothing.
  QString currentQuitQuestion() const;
  /// Keeps an open quit question to the work still running; quits once none is.
  void followQuitQuestion();
  /// Quits, or asks where work would be lost.
  void askQuitQuestion();
  void wireQuitQuestion();
  /// Cancels the running exports, imports, archive runs and merges.
  void cancelUnfinishedWork();
  /// Writes pending edits and the windows' frames as the event loop ends.
  void endOfLoop();
  /// Gives `window` its stored frame, else centres it over the library
  /// window, fitted to its screen; true when it was stored maximised.
  bool placeWindow(QQuickWindow* window, const QString& id);
  /// Fits `window` again once it is on the screen and its decorations are known.
  void fitWithDecorations(QQuickWindow* window);
  /// Follows `window`'s frame and stores it when the window is closed.
  void rememberFrame(QQuickWindow* window, const QString& id);
  void storeFrame(QQuickWindow* window, const QString& id);
  void wireOnboarding(const std::shared_ptr<UserDefaults>& defaults);
  /// Gives the engine `provider` under `id`; the application's end takes it back.
  void provideImages(const QString& id, QQmlImageProviderBase* provider);

  Options options_;
  Features features_;
  // The long-lived models, in creation order.
  std::unique_ptr<LibraryModel> library_;
  std::unique_ptr<CatalogCenter> catalogs_;
  std::unique_ptr<SidebarModel> sidebar_;
  std::unique_ptr<DevelopModel> develop_;
  std::unique_ptr<AdjustmentPanelModel> developPanel_;
  std::unique_ptr<PresetModel> presets_;
  std::unique_ptr<RulesModel> rules_;
  std::unique_ptr<EditedPreviewService> editedPreviews_;
  std::unique_ptr<AutoApplyService> autoApply_;
  std::unique_ptr<BatchEditModel> batch_;
  std::shared_ptr<const MapTiles> mapTiles_;  // none when the environment names no tile service
  std::unique_ptr<MetadataModel> metadata_;
  std::unique_ptr<CullModel> cull_;
  std::unique_ptr<ExportModel> export_;
  std::unique_ptr<MergeModel> merge_;
  std::unique_ptr<TetherModel> tether_;
  std::unique_ptr<EventWorkflow> eventWorkflow_;
  std::unique_ptr<CardMonitor> cardMonitor_;
  std::unique_ptr<CardImportModel> cardImport_;
  std::unique_ptr<IngestModel> ingest_;
  std::unique_ptr<WatchModel> watch_;
  std::unique_ptr<OnboardingModel> onboarding_;
  std::unique_ptr<UpdateModel> updates_;
  std::unique_ptr<StallWatch> stallWatch_;
  // The shell's own objects.
  std::unique_ptr<Appearance> appearance_;
  std::unique_ptr<ShellCommands> commands_;
  std::unique_ptr<CommandPaletteModel> palette_;
  std::unique_ptr<SettingsModel> settings_;
  std::unique_ptr<ActivityModel> activity_;
  std::unique_ptr<LauncherProgress> launcher_;
  std::unique_ptr<LibraryWindowModel> libraryWindowModel_;
  std::shared_ptr<GuiGate> gate_;
  std::unique_ptr<ArchiveModel> archive_;
  // After the models: telemetry, and the presenters of the first run.
  std::unique_ptr<TelemetryCenter> telemetry_;
  std::unique_ptr<FirstRunWelcome> welcome_;
  std::unique_ptr<ConsentPresenter> consentPresenter_;
  std::unique_ptr<ToastModel> toasts_;
  std::unique_ptr<QuitKey> quitKey_;
  std::unique_ptr<NativeWindowWatch> nativeWindows_;  // the single windows whose native window another client destroyed

  QQmlEngine* engine_ = nullptr;
  QStringList imageProviders_;  // the ids of the engine's providers over this application's models
  QPointer<QQuickWindow> libraryWindow_;
  QHash<QString, QPointer<QQuickWindow>> windows_;
  std::shared_ptr<UserDefaults> defaults_;
  QHash<QQuickWindow*, QRect> normalFrames_;  // each window's frame while it was last neither maximised nor full screen
  bool startedUp_ = false;
  bool quitting_ = false;
  /// Counts the quits asked for and cancelled: the write answers and the
  /// bound a quit waits for act only for the request still standing.
  std::uint64_t quitRequest_ = 0;
  bool quitLeavesWritesHeld_ = false;
  bool ended_ = false;  // endOfLoop ran
  bool importRunning_ = false;
  QString quitQuestion_;
};

}  // namespace zelto
