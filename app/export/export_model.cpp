/*
 * Drives the export dialog: it holds the edited fields, the presets, the destination and the
 * current run, and announces their changes as Qt signals. This state belongs to the GUI thread;
 * catalog reads, disk work and rendering go to worker threads, whose results come back through
 * `gate_->post`. An export passes through `startExport`, `continueExport` and `runQueue`, with GUI
 * steps in between that check that their `Run` is still the current one, and finishes in `endRun`;
 * `exportOriginals` follows a shorter path of the same shape. Chosen destinations are stored by
 * one serial writer. The functions at the end translate between Qt types and plain values for QML.
 */
#include "app/export/export_model.h"

#include <QLocale>
#include <QPointer>
#include <QVariantMap>
#include <unordered_map>
#include <unordered_set>

#include "app/export/export_jobs.h"
#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/qt_text.h"
#include "build_config.h"
#include "platform/fs/app_folders.h"
#include "export/gpu_export_renderer.h"
#include "perf/perf.h"
#include "photo/event_folders.h"
#include "photo/event_workflow_settings.h"
#include "photo/mount_info.h"
#include "platform/core/uuid.h"
#include "raw/libraw_decoder.h"

namespace zelto {

namespace {

// Holds the destination chosen outside an event. Folders chosen for an event go under
// `kEventFoldersKey`, by import folder, and leave this value untouched.
constexpr const char* kDestinationKey = "exportDestination";
constexpr const char* kEventFoldersKey = "eventExportFolders";

// Two submissions may overlap or finish in either order. Steps that depend on one another are
// therefore chained: the next is submitted only after the previous one has delivered its result.
void inBackground(std::function<void()> work) { WorkerPool::shared().submit(std::move(work), Priority::userInitiated); }

// Compares with `toString`, the same texts the matching getters give to QML, so a value read from
// the model can be written back. The match is exact; no match gives nothing, which the setters
// take as no change.
template <class E>
std::optional<E> caseNamed(const QString& text, std::initializer_list<E> cases) {
  const std::string name = text.toStdString();
  for (E e : cases) {
    if (toString(e) == name) return e;
  }
  return std::nullopt;
}

// "eventExportFolders" as a dictionary of texts; anything else is empty.
std::map<std::string, std::string> eventFoldersOf(const std::optional<Json>& stored) {
  std::map<std::string, std::string> out;
  if (!stored || !stored->is_object()) return out;
  for (const auto& [key, value] : stored->items()) {
    // One value that is not a text discards the entries already gathered too: {"a": "x", "b": 3}
    // gives an empty map, not one with "a".
    if (!value.is_string()) return {};
    out[key] = value.get<std::string>();
  }
  return out;
}

std::string parentFolder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Creates `folder` with its parents; the message of a failure.
std::optional<std::string> createExportFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // The return value is of no use here: it is false for a folder that already exists, which counts
  // as success. The check on the next line decides instead.
  std::filesystem::create_directories(folder, ec);
  if (!ec && std::filesystem::is_directory(folder, ec)) return std::nullopt;
  // Nothing reported an error, yet the path is no folder. Without a code set here, the message
  // below would end in the text for success.
  if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
  return "Could not create the export folder " + folder.filename().string() + ": " + ec.message();
}

std::shared_ptr<ExportRenderer> gpuRenderer() {
  return std::make_shared<GpuExportRenderer>(std::make_shared<LibRawDecoder>(), 2);
}

}  // namespace

// One run of an export or a copy of originals. The GUI thread and the
// worker stages hand it to each other, one at a time; only
// `cancelRequested` is touched by both at once.
namespace {

// Why the destination cannot take the export, measured before anything
// is rendered: its free space is below the files' low estimate.
std::optional<std::string> spaceShortfall(const std::vector<ImageSummary>& rows, const ExportSettings& settings,
                                          std::filesystem::path root) {
  std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
  for (const ImageSummary& r : rows) sizes.emplace_back(r.width, r.height);
  const std::int64_t needed = estimatedExportBytes(sizes, settings);
  std::error_code ec;
  // The destination may not exist yet, so the nearest existing parent is measured. For /mnt/a/b/c
  // with only /mnt/a present, the climb stops at /mnt/a. The file system's root is its own parent,
  // and the last test keeps the loop from staying there for ever.
  while (!root.empty() && !std::filesystem::exists(root, ec) && root.has_parent_path() && root != root.parent_path()) {
    root = root.parent_path();
  }
  const std::optional<std::int64_t> available = MountInfo::availableCapacity(root.string());
  // An unknown capacity does not hold the export back, nor does one exactly equal to the need. A
  // disk that fills up later is noticed through the failing jobs.
  if (!available || *available >= needed) return std::nullopt;
  return notEnoughSpaceLine(needed, *available);
}

}  // namespace

// Shared between `run_` and the lambdas of the stages, so it outlives the moment `endRun` empties
// `run_`: a stage still at work keeps a valid object, and its GUI step returns once `isCurrent`
// denies it.
struct ExportModel::Run {
  std::shared_ptr<CatalogStore> store;
  std::vector<ImageID> ids;
  ExportPreset preset;
  std::filesystem::path root;
  // Set only when the destination is the event's own export folder; for any other folder the first
  // stage creates nothing.
  std::optional<std::filesystem::path> folderToCreate;
  CollisionPolicy collision = CollisionPolicy::rename;
  std::shared_ptr<ExportQueue> queue;
  // Declared after `queue`, hence destroyed before it, as members go in reverse order.
  std::unique_ptr<ExportQueue::Subscription> subscription;
  ExportJobBatch batch;
  QPointer<LibraryModel> library;  // told of originals found gone
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> diskFull{false};  // a job found the destination full: the rest were cancelled
};

// The initialisers read `options_`, since `options` has been moved from, so `options_` must be
// declared ahead of the members built from it. The built-in presets need no disk access: one is
// selected and applied at once, and `reloadPresets` brings the saved ones later. Signals raised in
// here reach nobody, as nothing can be connected yet.
ExportModel::ExportModel(ExportModelOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      defaults_(options_.defaults ? options_.defaults : std::make_shared<InMemoryDefaults>()),
      presetStore_(options_.presetDirectory),
      gate_(std::make_shared<GuiGate>(this)),
      settingsWriter_(std::make_unique<SerialQueue>(WorkerPool::shared(), "zelto.export.settings")) {
  if (!options_.makeRenderer) options_.makeRenderer = gpuRenderer;
  if (options_.concurrency < 1) options_.concurrency = ExportQueue::defaultConcurrency();
  if (options_.version.empty()) options_.version = ZELTO_VERSION_STRING;
  presets_ = ExportPreset::builtIns();
  selectedPresetID_ = presets_.front().id;
  applySelectedPreset();
  destination_ = storedDestination();
  reloadPresets();
}

// Posted steps capture `this`, hence the gate is closed before anything else goes. Worker code in
// this class must keep to the same rule and use `this` only inside a posted step. The flag on the
// run is set as well as the queue cancelled, because a run in its first stage has a queue that is
// not in `queue_` yet.
ExportModel::~ExportModel() {
  gate_->close();
  if (run_) run_->cancelRequested = true;
  if (queue_) queue_->cancelAll();
  settingsWriter_.reset();  // waits for the settings still being written
}

// ---- settings -----------------------------------------------------------------

template <class T>
void ExportModel::assign(T ExportFields::*member, T value, void (ExportModel::*changed)()) {
  // A signal only on a real change also stops the echo when a QML binding writes back the value it
  // has just been given.
  if (fields_.*member == value) return;
  fields_.*member = std::move(value);
  emit(this->*changed)();
}

// Raises one signal per changed field, while the fields further down still hold their old values,
// so a handler that reads several of them can see a mixture. A field added to `ExportFields` needs
// a line here, or applying a preset would not carry it into the dialog.
void ExportModel::setFields(const ExportFields& f) {
  assign(&ExportFields::formatKind, f.formatKind, &ExportModel::formatKindChanged);
  assign(&ExportFields::quality, f.quality, &ExportModel::qualityChanged);
  assign(&ExportFields::sixteenBit, f.sixteenBit, &ExportModel::sixteenBitChanged);
  assign(&ExportFields::limitSize, f.limitSize, &ExportModel::limitSizeChanged);
  assign(&ExportFields::longEdge, f.longEdge, &ExportModel::longEdgeChanged);
  assign(&ExportFields::colorSpace, f.colorSpace, &ExportModel::colorSpaceChanged);
  assign(&ExportFields::sharpening, f.sharpening, &ExportModel::sharpeningChanged);
  assign(&ExportFields::metadataMode, f.metadataMode, &ExportModel::metadataModeChanged);
  assign(&ExportFields::copyright, f.copyright, &ExportModel::copyrightChanged);
  assign(&ExportFields::creator, f.creator, &ExportModel::creatorChanged);
  assign(&ExportFields::filenameTemplate, f.filenameTemplate, &ExportModel::filenameTemplateChanged);
  assign(&ExportFields::folderTemplate, f.folderTemplate, &ExportModel::folderTemplateChanged);
  assign(&ExportFields::collision, f.collision, &ExportModel::collisionChanged);
  assign(&ExportFields::watermarkKind, f.watermarkKind, &ExportModel::watermarkKindChanged);
  assign(&ExportFields::watermarkText, f.watermarkText, &ExportModel::watermarkTextChanged);
  assign(&ExportFields::watermarkImagePath, f.watermarkImagePath, &ExportModel::watermarkImagePathChanged);
  assign(&ExportFields::watermarkPosition, f.watermarkPosition, &ExportModel::watermarkPositionChanged);
  assign(&ExportFields::watermarkSize, f.watermarkSize, &ExportModel::watermarkSizeChanged);
  assign(&ExportFields::watermarkOpacity, f.watermarkOpacity, &ExportModel::watermarkOpacityChanged);
  assign(&ExportFields::watermarkMargin, f.watermarkMargin, &ExportModel::watermarkMarginChanged);
  assign(&ExportFields::watermarkLightText, f.watermarkLightText, &ExportModel::watermarkLightTextChanged);
}

// An id found in no preset is accepted: the fields stay as they are, and the preset's name becomes
// "Custom" in `startExport`. Choosing the selected preset again does nothing, so it does not undo
// edits made since.
void ExportModel::setSelectedPresetID(const std::string& id) {
  if (id == selectedPresetID_) return;
  selectedPresetID_ = id;
  emit selectedPresetIDChanged();
  applySelectedPreset();
}

void ExportModel::setNewPresetName(const std::string& name) {
  if (name == newPresetName_) return;
  newPresetName_ = name;
  emit newPresetNameChanged();
}

std::string ExportModel::softwareTag() const { return zelto::softwareTag(options_.version); }

void ExportModel::applySelectedPreset() {
  for (const ExportPreset& p : presets_) {
    if (p.id == selectedPresetID_) return setFields(appliedPreset(fields_, p));
  }
}

void ExportModel::setPresets(std::vector<ExportPreset> presets) {
  if (presets == presets_) return;
  presets_ = std::move(presets);
  emit presetsChanged();
}

// Built-ins come first, then the saved presets, without those that carry a built-in's id, so a
// stored file cannot double a built-in. The worker makes its own store from the directory and
// leaves `presetStore_` to the GUI thread. `done` runs after the new list is in place, even when
// the list did not change.
void ExportModel::reloadPresets(std::function<void()> done) {
  inBackground([gate = gate_, this, store = presetStore_.directory(), done = std::move(done)] {
    std::vector<ExportPreset> all = ExportPreset::builtIns();
    for (ExportPreset& p : ExportPresetStore(store).loadAll()) {
      if (!isBuiltInPreset(p.id)) all.push_back(std::move(p));
    }
    gate->post([this, all = std::move(all), done] {
      setPresets(all);
      if (done) done();
    });
  });
}

ExportPreset ExportModel::makePreset(const std::string& id, const std::string& name) const {
  return zelto::makePreset(fields_, id, name, softwareTag());
}

// Builds the preset from the fields as they are now, writes it on a worker, reloads the list and
// only then selects the new id, because an id not yet in `presets_` would find no preset to apply.
// The typed name is cleared last, so it survives a failed save. A blank name returns without a
// message.
void ExportModel::savePreset() {
  const std::string name = trimmedPresetName(newPresetName_);
  if (name.empty()) return;
  ExportPreset preset;
  try {
    preset = makePreset(newUUIDString(), name);
  } catch (const TemplateError& e) {
    setMessage(describe(e));
    return;
  }
  inBackground([gate = gate_, this, store = presetStore_.directory(), preset] {
    std::optional<std::string> failure;
    try {
      ExportPresetStore(store).save(preset);
    } catch (const std::exception& e) {
      failure = std::string("Could not save preset: ") + e.what();
    }
    gate->post([this, failure, id = preset.id] {
      if (failure) return setMessage(failure);
      reloadPresets([this, id] {
        setSelectedPresetID(id);
        setNewPresetName("");
      });
    });
  });
}

void ExportModel::deleteSelectedPreset() {
  if (isBuiltInPreset(selectedPresetID_)) return;
  inBackground([gate = gate_, this, store = presetStore_.directory(), id = selectedPresetID_] {
    try {
      ExportPresetStore(store).remove(id);
    } catch (const std::exception&) {
      // A preset that cannot be removed stays listed after the reload; the
      // selection goes back to the first built-in all the same.
    }
    // The selection moves after the reload, and moving it also applies the first built-in's values
    // to the fields.
    gate->post([this] { reloadPresets([this] { setSelectedPresetID(ExportPreset::builtIns().front().id); }); });
  });
}

// ---- destination and the event's export folder ---------------------------------

void ExportModel::writeDefault(std::string key, Json value) {
  // The task owns its key and value and shares `defaults_`, so it needs nothing of the model
  // itself.
  settingsWriter_->async([defaults = defaults_, key = std::move(key), value = std::move(value)] {
    try {
      defaults->set(key, value);
    } catch (const std::exception&) {
      // The value is still held in memory for this session; the defaults
      // file says why it could not be written at the next start.
    }
  });
}

std::map<std::string, std::string> ExportModel::storedEventFolders() const {
  return eventFoldersOf(defaults_->value(kEventFoldersKey));
}

std::optional<std::filesystem::path> ExportModel::storedDestination() const {
  const auto stored = defaults_->value(kDestinationKey);
  // A missing value, one that is no text and an empty text all mean that no destination was
  // chosen.
  if (!stored || !stored->is_string() || stored->get<std::string>().empty()) return std::nullopt;
  return std::filesystem::path(stored->get<std::string>());
}

// Changes only what the dialog shows. Storing is left to `chooseDestination`, so switching to an
// event's folder does not overwrite the general destination.
void ExportModel::setDestination(std::optional<std::filesystem::path> d) {
  if (d == destination_) return;
  destination_ = std::move(d);
  emit destinationChanged();
}

void ExportModel::setEventContext(std::optional<EventContext> c) {
  eventContext_ = std::move(c);
  emit eventContextChanged();
}

// The early return matters: `refreshEventContext` also comes here for photos outside any event,
// and the destination must then stay as it is. Only on leaving an event does the stored general
// destination come back.
void ExportModel::dropEventContext() {
  if (!eventContext_) return;
  setEventContext(std::nullopt);
  setDestination(storedDestination());
}

// The event context decides where the choice is remembered: without one as the general
// destination, otherwise for that event's import folder alone.
void ExportModel::chooseDestination(const std::filesystem::path& folder) {
  setDestination(folder);
  if (!eventContext_) return writeDefault(kDestinationKey, folder.string());
  const std::string event = eventContext_->importFolder.string();
  // Read, change and store the whole dictionary in one step of the writer,
  // so that two quick choices cannot lose one another.
  settingsWriter_->async([defaults = defaults_, event, chosen = folder.string()] {
    auto folders = eventFoldersOf(defaults->value(kEventFoldersKey));
    folders[event] = chosen;
    try {
      defaults->set(kEventFoldersKey, Json(folders));
    } catch (const std::exception&) {
      // Held in memory for this session, as above.
    }
  });
  // With the new folder in the context, `isEventExportFolder` holds for a folder picked by hand
  // too, so an export creates it if it is missing.
  setEventContext(EventContext{eventContext_->importFolder, folder});
}

// Finds the event of the photo under the cursor and makes its export folder the destination, in
// four hops: a worker reads the photo's path, the GUI thread resolves moved folders, a worker
// looks for the event, and the GUI thread applies the result. Both GUI steps give up when the
// cursor has moved on, so a slow answer for one photo cannot replace that of a later one.
void ExportModel::refreshEventContext(LibraryModel& library) {
  const EventWorkflowSettings settings = EventWorkflowSettings::load(*defaults_);
  if (!settings.enabled || !library.cursor()) return dropEventContext();
  const ImageID photo = *library.cursor();
  QPointer<LibraryModel> lib(&library);
  // Called in GUI steps only, because the library model and its cursor belong to that thread.
  auto stillCurrent = [lib, photo] { return lib && lib->cursor() == photo; };
  inBackground([gate = gate_, this, store = library.store(), photo, lib, stillCurrent] {
    std::vector<ImageSummary> rows;
    try {
      rows = store->summaries({photo});
    } catch (const std::exception&) {
      return;  // the context and destination stay as they were
    }
    if (rows.empty()) return;
    gate->post([gate, this, lib, stillCurrent, path = rows.front().absolutePath] {
      if (!stillCurrent()) return;
      std::string folder = parentFolder(path);
      if (auto location = lib->archiveLocation(folder); location && location->state == ArchiveLocationState::moved) {
        // Swaps the moved location for the original one and keeps the rest of the path. With the
        // original at /a/ev, the present folder at /b/ev and the photo in /b/ev/import/1, the
        // result is /a/ev/import/1. This relies on `folder` beginning with `folderPath`.
        folder = location->originalPath + folder.substr(location->folderPath.size());
      }
      // `chosen` is evaluated while still on the GUI thread, so the worker does not reach into the
      // model.
      inBackground([gate, this, stillCurrent, folder, chosen = storedEventFolders()] {
        const DefaultEventFolderNaming naming("import", "export");
        const auto event = EventFolders::eventFolder(folder, naming);
        std::optional<std::filesystem::path> exportFolder;
        // A folder chosen earlier for this event wins over the one derived from the naming.
        if (event) {
          if (auto it = chosen.find(event->string()); it != chosen.end()) exportFolder = it->second;
          else exportFolder = EventFolders::exportFolder(*event, naming);
        }
        gate->post([this, stillCurrent, event, exportFolder] {
          if (!stillCurrent()) return;
          // No event at all leads back to the general destination, whereas an event without an
          // export folder leaves context and destination alone.
          if (!event) return dropEventContext();
          if (!exportFolder) return;
          setEventContext(EventContext{*event, *exportFolder});
          setDestination(*exportFolder);
        });
      });
    });
  });
}

// Compares the paths as texts: /a/ev and /a/ev/ count as different, and links are not resolved.
bool ExportModel::isEventExportFolder() const {
  return eventContext_ && destination_ && destination_->string() == eventContext_->exportFolder.string();
}

std::optional<std::filesystem::path> ExportModel::eventFolderToCreate() const {
  if (!isEventExportFolder()) return std::nullopt;
  return destination_;
}

// ---- the run ----------------------------------------------------------------------

void ExportModel::setIsPresented(bool v) {
  if (v == isPresented_) return;
  isPresented_ = v;
  emit isPresentedChanged();
}

void ExportModel::setRunning(bool v) {
  if (v == isRunning_) return;
  isRunning_ = v;
  emit isRunningChanged();
}

void ExportModel::setProgress(std::optional<ExportProgress> p) {
  if (p == progress_) return;
  progress_ = std::move(p);
  emit progressChanged();
}

void ExportModel::setFailures(std::vector<std::string> f) {
  if (f == failures_) return;
  failures_ = std::move(f);
  emit failuresChanged();
}

// An export adds lines at two points: photos left out while the jobs were built, then jobs that
// failed in the queue.
void ExportModel::appendFailures(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::vector<std::string> all = failures_;
  all.insert(all.end(), lines.begin(), lines.end());
  setFailures(std::move(all));
}

void ExportModel::setMessage(std::optional<std::string> m) {
  if (m == message_) return;
  message_ = std::move(m);
  emit messageChanged();
}

void ExportModel::setQueue(std::shared_ptr<ExportQueue> q) {
  if (q == queue_) return;
  queue_ = std::move(q);
  emit queueChanged();
}

// An empty result means that the message is already set, so callers simply return.
std::optional<std::vector<ImageID>> ExportModel::targets(LibraryModel& library) {
  std::vector<ImageID> ids = inListOrder(library.targetIDs(), library.ids());
  if (ids.empty()) {
    setMessage("Nothing selected.");
    return std::nullopt;
  }
  return ids;
}

// Called only after the destination and the targets, and for an export the templates, have passed
// their checks. A refused start therefore leaves the failures and progress of the last run on
// view.
std::shared_ptr<ExportModel::Run> ExportModel::beginRun() {
  run_ = std::make_shared<Run>();
  setRunning(true);
  setFailures({});
  setMessage(std::nullopt);
  setProgress(std::nullopt);
  return run_;
}

// `run_` is emptied first, so steps still on their way for this run no longer find it current. The
// message is set before running ends, so a handler of `isRunningChanged` already sees it. Without
// a message the present one stays.
void ExportModel::endRun(std::optional<std::string> message) {
  std::shared_ptr<Run> run = std::move(run_);
  if (message) setMessage(std::move(message));
  setRunning(false);
  std::shared_ptr<ExportQueue> queue = queue_;
  setQueue(nullptr);
  // The queue's and renderer's threads are joined where no one waits for them.
  if (run || queue) {
    // `mutable` lets the task reset its own captures. The run goes first, since it holds the
    // subscription to the queue.
    WorkerPool::shared().submit([run = std::move(run), queue = std::move(queue)]() mutable {
      run.reset();
      queue.reset();
    }, Priority::utility);
  }
}

// The checks run here on the GUI thread, so a missing destination, a bad template or an empty
// selection is reported before a run exists. What the workers need is then copied into the `Run`,
// and edits made in the dialog afterwards do not affect the run under way.
void ExportModel::startExport(LibraryModel& library) {
  if (isRunning_) return;
  if (!destination_) return setMessage("Choose a destination folder first.");
  ExportPreset preset;
  try {
    preset = makePreset(selectedPresetID_, presetName(presets_, selectedPresetID_));
  } catch (const TemplateError& e) {
    return setMessage(describe(e));
  }
  auto ids = targets(library);
  if (!ids) return;
  Perf::count("feature.export", 1);
  std::shared_ptr<Run> run = beginRun();
  run->store = library.store();
  run->ids = std::move(*ids);
  run->preset = std::move(preset);
  run->root = *destination_;
  run->folderToCreate = eventFolderToCreate();
  QPointer<LibraryModel> lib(&library);
  inBackground([gate = gate_, this, run, lib, makeRenderer = options_.makeRenderer,
                concurrency = options_.concurrency] {
    // Captures by reference, which holds because it is called only while this stage is running.
    // The step it posts outlives the stage and therefore copies what it uses.
    auto fail = [&](std::string text) {
      gate->post([this, run, text] {
        if (isCurrent(run)) endRun(text);
      });
    };
    if (run->folderToCreate) {
      if (auto failure = createExportFolder(*run->folderToCreate)) return fail(*failure);
    }
    std::shared_ptr<ExportRenderer> renderer;
    try {
      renderer = makeRenderer();
    } catch (const std::exception& e) {
      return fail(std::string("Export failed: ") + e.what());
    }
    // Still private to the run: `queue_` receives it in the GUI step at the end of this stage. A
    // cancel before that leaves only `cancelRequested` behind, which `runQueue` looks at.
    run->queue = std::make_shared<ExportQueue>(std::move(renderer), concurrency, Priority::userInitiated);
    // Subscribed before any job exists, so no event of the run is missed.
    std::weak_ptr<Run> token = run;
    // The callback holds the run weakly. The run owns this subscription, so a strong pointer would
    // close a circle and keep both alive for ever.
    run->subscription = std::make_unique<ExportQueue::Subscription>(
        run->queue->events([gate, this, token](const ExportEvent& e) {
          // The first job that finds the disk full stops the run: the others would fail the same way.
          if (const auto* job = std::get_if<ExportJobUpdate>(&e)) {
            if (job->state.kind != ExportJobState::Kind::failed || !job->state.error || !isDiskFull(*job->state.error)) return;
            // `exchange` returns the old value, so of several jobs that find the disk full at the
            // same time only the first cancels the rest.
            if (auto r = token.lock(); r && !r->diskFull.exchange(true)) r->queue->cancelAll();
            return;
          }
          const auto* totals = std::get_if<ExportProgress>(&e);
          if (!totals) return;
          gate->post([this, token, p = *totals] {
            if (auto r = token.lock(); isCurrent(r)) setProgress(p);
          });
        }));
    std::vector<ImageSummary> rows;
    try {
      rows = run->store->summaries(run->ids);
    } catch (const std::exception& e) {
      return fail(std::string("Export failed: ") + e.what());
    }
    gate->post([this, run, lib, rows = std::move(rows)]() mutable {
      if (!isCurrent(run)) return;
      setQueue(run->queue);
      // `lib.data()` is null when the library model has gone in the meantime; the next stage then
      // ends the run.
      continueExport(run, lib.data(), std::move(rows));
    });
  });
}

void ExportModel::continueExport(std::shared_ptr<Run> run, LibraryModel* library, std::vector<ImageSummary> rows) {
  // When the library answers true, the run ends here without a message of its own.
  if (!library || library->ensureOriginalsAvailable(rows, "export")) return endRun(std::nullopt);
  run->library = library;
  inBackground([gate = gate_, this, run, rows = std::move(rows)] {
    std::optional<std::string> failure;
    try {
      // Both steps can block, the first on the catalog and the second on the file system, so they
      // share this worker stage. Nothing has been enqueued yet, and a shortfall ends the run
      // without a single file rendered.
      run->batch = readAndBuildJobs(*run->store, rows, run->preset, run->root);
      failure = spaceShortfall(rows, run->preset.settings, run->root);
    } catch (const std::exception& e) {
      failure = std::string("Export failed: ") + e.what();
    }
    gate->post([this, run, failure] {
      if (!isCurrent(run)) return;
      if (failure) return endRun(failure);
      appendFailures(run->batch.failures);
      // Reached when the saved edits of all the photos were unreadable, or no rows came back. The
      // lines added just before give the reason for each photo left out.
      if (run->batch.jobs.empty()) return endRun("Nothing to export.");
      runQueue(run);
    });
  });
}

// Occupies one worker thread until the queue is idle. Meanwhile the progress reaches the dialog
// through the subscription made in `startExport`.
void ExportModel::runQueue(std::shared_ptr<Run> run) {
  inBackground([gate = gate_, this, run] {
    ExportQueue& queue = *run->queue;
    queue.enqueue(run->batch.jobs);
    // An earlier cancel may have found no jobs to act on. The flag is read after `enqueue`, so a
    // request arriving later meets a filled queue through the call in `cancelExport`, and one
    // arriving sooner is seen here.
    if (run->cancelRequested) queue.cancelAll();
    queue.waitUntilIdle();
    // The follower ends before the final totals are read, so no late event
    // can overwrite them.
    run->subscription.reset();
    ExportProgress totals = queue.progress();
    // A run stopped for a full disk says so once: jobs that were in flight
    // and failed the same way count among those not exported.
    std::int64_t folded = 0;
    std::vector<std::string> lines =
        run->diskFull ? failureLines(queue, run->batch, isDiskFull, &folded) : failureLines(queue, run->batch);
    // Moves the folded failures without changing the sum. With 100 jobs, 40 completed, 3 failed on
    // the full disk and 57 cancelled, `folded` is 2, and the totals become 1 failed and 59
    // cancelled.
    totals.failed -= folded;
    totals.cancelled += folded;
    // Gathered from the job states and not from `lines`, so failures folded into one line are
    // included.
    std::vector<std::string> failedSources;
    for (const ExportJob& job : run->batch.jobs) {
      auto state = queue.state(job.id);
      if (state && state->kind == ExportJobState::Kind::failed) failedSources.push_back(job.source.url.string());
    }
    gate->post([this, run, totals, lines, failedSources] {
      // Originals that failed because they are gone are marked missing now.
      if (run->library) run->library->recheckOriginals(failedSources);
      if (!isCurrent(run)) return;
      setProgress(totals);
      appendFailures(lines);
      endRun(run->diskFull ? diskFullLine(totals) : resultLine(totals));
    });
  });
}

// Only asks for the stop. The run still winds down through its stages, and `runQueue` then reports
// the totals with the cancelled jobs counted. `cancelAll` is called on a worker, so the GUI thread
// does not wait for it.
void ExportModel::cancelExport() {
  if (!run_) return;
  run_->cancelRequested = true;
  if (queue_) inBackground([queue = queue_] { queue->cancelAll(); });
}

// Copies the files without rendering, so no preset is built and a faulty template does not stop
// it. The collision rule is taken straight from the fields for the same reason. No queue exists on
// this path, and the progress stays empty until the result line.
void ExportModel::exportOriginals(LibraryModel& library) {
  if (isRunning_) return;
  if (!destination_) return setMessage("Choose a destination folder first.");
  auto ids = targets(library);
  if (!ids) return;
  std::shared_ptr<Run> run = beginRun();
  run->store = library.store();
  run->ids = std::move(*ids);
  run->root = *destination_;
  run->folderToCreate = eventFolderToCreate();
  run->collision = fields_.collision;
  QPointer<LibraryModel> lib(&library);
  inBackground([gate = gate_, this, run, lib] {
    if (run->folderToCreate) {
      if (auto failure = createExportFolder(*run->folderToCreate)) {
        return gate->post([this, run, failure] {
          if (isCurrent(run)) endRun(failure);
        });
      }
    }
    std::vector<ImageSummary> rows;
    try {
      rows = run->store->summaries(run->ids);
    } catch (const std::exception&) {
      // Counted as no rows: the message says that no original was copied.
    }
    // Back to the GUI thread between two worker stages, since the library model has to be asked
    // before the copying starts.
    gate->post([gate, this, run, lib, rows] {
      if (!isCurrent(run)) return;
      if (!lib || lib->ensureOriginalsAvailable(rows, "export")) return endRun(std::nullopt);
      std::vector<std::filesystem::path> sources;
      for (const ImageSummary& r : rows) sources.emplace_back(r.absolutePath);
      inBackground([gate, this, run, sources] {
        auto result = OriginalsExporter::exportFiles(sources, run->root, run->collision, true,
                                                     [](const std::filesystem::path&) { return false; });
        gate->post([this, run, result] {
          if (!isCurrent(run)) return;
          // Replaces the list where an export appends: `beginRun` has emptied it, and nothing else
          // on this path adds a line.
          setFailures(result.failures);
          endRun(originalsLine(result));
        });
      });
    });
  });
}

// ---- QML faces -----------------------------------------------------------------------

namespace {
// Null for a null pointer and for an object of another type; the faces below then do nothing.
LibraryModel* libraryOf(QObject* o) { return qobject_cast<LibraryModel*>(o); }
}  // namespace

void ExportModel::startExport(QObject* library) {
  if (auto* l = libraryOf(library)) startExport(*l);
}
void ExportModel::exportOriginals(QObject* library) {
  if (auto* l = libraryOf(library)) exportOriginals(*l);
}
void ExportModel::refreshEventContext(QObject* library) {
  if (auto* l = libraryOf(library)) refreshEventContext(*l);
}
void ExportModel::chooseDestination(const QUrl& folder) {
  // A URL that is no local file is taken as its full text, and an empty one is ignored.
  const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
  if (!path.isEmpty()) chooseDestination(std::filesystem::path(path.toStdString()));
}

void ExportModel::chooseWatermarkImage(const QUrl& file) {
  const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
  if (!path.isEmpty()) setWatermarkImagePathText(path);
}

QString ExportModel::templateErrorText() const {
  auto e = templateError();
  return e ? QString::fromStdString(*e) : QString();
}

QString ExportModel::progressText() const { return progress_ ? QString::fromStdString(progressLine(*progress_)) : QString(); }
QString ExportModel::photoCount(int count) const { return QString::fromStdString(photoCountText(count)); }

QVariantList ExportModel::watermarkPositions() const {
  QVariantList out;
  for (Watermark::Position p : allWatermarkPositions()) {
    // `value` is the text `setWatermarkPositionText` compares with; `label` is for display only.
    out.append(QVariantMap{{"value", q(toString(p))}, {"label", QString::fromStdString(positionLabel(p))}});
  }
  return out;
}

QString ExportModel::formatPixels(qint64 value) const { return QLocale().toString(value); }

// Reads in the same locale that `formatPixels` writes in, so a grouped text comes back whole:
// under an English locale "2,048" gives 2048. False means the text was no number and the field is
// unchanged.
bool ExportModel::setLongEdgeText(const QString& text) {
  bool ok = false;
  const qlonglong value = QLocale().toLongLong(text.trimmed(), &ok);
  if (!ok) return false;
  setLongEdge(value);
  return true;
}

bool ExportModel::isBuiltIn(const QString& presetID) const { return isBuiltInPreset(presetID.toStdString()); }

QVariantList ExportModel::presetList() const {
  QVariantList out;
  for (const ExportPreset& p : presets_) {
    out.append(QVariantMap{{"id", QString::fromStdString(p.id)}, {"name", QString::fromStdString(p.name)}});
  }
  return out;
}

QString ExportModel::formatKindText() const { return q(rawValue(fields_.formatKind)); }
void ExportModel::setFormatKindText(const QString& v) {
  if (auto k = formatKindFromRawValue(v.toStdString())) assign(&ExportFields::formatKind, *k, &ExportModel::formatKindChanged);
}
// Kept as given: 92.7 stays 92.7 in the field and becomes 92 only in the preset made from it.
void ExportModel::setQuality(double v) { assign(&ExportFields::quality, v, &ExportModel::qualityChanged); }
void ExportModel::setSixteenBit(bool v) { assign(&ExportFields::sixteenBit, v, &ExportModel::sixteenBitChanged); }
void ExportModel::setLimitSize(bool v) { assign(&ExportFields::limitSize, v, &ExportModel::limitSizeChanged); }
void ExportModel::setLongEdge(qint64 v) {
  assign(&ExportFields::longEdge, static_cast<std::int64_t>(v), &ExportModel::longEdgeChanged);
}
QString ExportModel::colorSpaceText() const { return q(toString(fields_.colorSpace)); }
void ExportModel::setColorSpaceText(const QString& v) {
  using S = ExportColorSpace;
  if (auto s = caseNamed(v, {S::sRGB, S::displayP3, S::adobeRGB})) assign(&ExportFields::colorSpace, *s, &ExportModel::colorSpaceChanged);
}
QString ExportModel::sharpeningText() const { return q(toString(fields_.sharpening)); }
void ExportModel::setSharpeningText(const QString& v) {
  using S = OutputSharpening;
  if (auto s = caseNamed(v, {S::none, S::screen, S::print})) assign(&ExportFields::sharpening, *s, &ExportModel::sharpeningChanged);
}
QString ExportModel::metadataModeText() const { return q(toString(fields_.metadataMode)); }
void ExportModel::setMetadataModeText(const QString& v) {
  using M = MetadataPolicy::Mode;
  if (auto m = caseNamed(v, {M::keepAll, M::stripLocation, M::stripAll})) {
    assign(&ExportFields::metadataMode, *m, &ExportModel::metadataModeChanged);
  }
}
void ExportModel::setCopyrightText(const QString& v) { assign(&ExportFields::copyright, v.toStdString(), &ExportModel::copyrightChanged); }
void ExportModel::setCreatorText(const QString& v) { assign(&ExportFields::creator, v.toStdString(), &ExportModel::creatorChanged); }
void ExportModel::setFilenameTemplateText(const QString& v) {
  assign(&ExportFields::filenameTemplate, v.toStdString(), &ExportModel::filenameTemplateChanged);
}
void ExportModel::setFolderTemplateText(const QString& v) {
  assign(&ExportFields::folderTemplate, v.toStdString(), &ExportModel::folderTemplateChanged);
}
QString ExportModel::collisionText() const { return q(toString(fields_.collision)); }
void ExportModel::setCollisionText(const QString& v) {
  if (auto c = collisionPolicyFromString(v.toStdString())) assign(&ExportFields::collision, *c, &ExportModel::collisionChanged);
}
// Tries the destination, then the pictures folder, then the home folder. With the error code
// passed in, a path that cannot be examined counts as no folder and does not throw.
QUrl ExportModel::pickerFolder() const {
  std::error_code ec;
  if (destination_ && std::filesystem::is_directory(*destination_, ec)) {
    return QUrl::fromLocalFile(QString::fromStdString(destination_->string()));
  }
  const AppFolders folders = AppFolders::fromEnvironment();
  const auto& start = std::filesystem::is_directory(folders.pictures, ec) ? folders.pictures : folders.home;
  return QUrl::fromLocalFile(QString::fromStdString(start.string()));
}

QString ExportModel::destinationText() const {
  return destination_ ? QString::fromStdString(destination_->string()) : QString();
}
QString ExportModel::watermarkKindText() const { return q(rawValue(fields_.watermarkKind)); }
void ExportModel::setWatermarkKindText(const QString& v) {
  if (auto k = watermarkKindFromRawValue(v.toStdString())) {
    assign(&ExportFields::watermarkKind, *k, &ExportModel::watermarkKindChanged);
  }
}
void ExportModel::setWatermarkTextValue(const QString& v) {
  assign(&ExportFields::watermarkText, v.toStdString(), &ExportModel::watermarkTextChanged);
}
void ExportModel::setWatermarkImagePathText(const QString& v) {
  assign(&ExportFields::watermarkImagePath, v.toStdString(), &ExportModel::watermarkImagePathChanged);
}
QString ExportModel::watermarkPositionText() const { return q(toString(fields_.watermarkPosition)); }
void ExportModel::setWatermarkPositionText(const QString& v) {
  for (Watermark::Position p : allWatermarkPositions()) {
    if (q(toString(p)) == v) return assign(&ExportFields::watermarkPosition, p, &ExportModel::watermarkPositionChanged);
  }
}
void ExportModel::setWatermarkSize(double v) { assign(&ExportFields::watermarkSize, v, &ExportModel::watermarkSizeChanged); }
void ExportModel::setWatermarkOpacity(double v) {
  assign(&ExportFields::watermarkOpacity, v, &ExportModel::watermarkOpacityChanged);
}
void ExportModel::setWatermarkMargin(double v) {
  assign(&ExportFields::watermarkMargin, v, &ExportModel::watermarkMarginChanged);
}
void ExportModel::setWatermarkLightText(bool v) {
  assign(&ExportFields::watermarkLightText, v, &ExportModel::watermarkLightTextChanged);
}

QVariant ExportModel::progressValue() const {
  // An invalid QVariant arrives in QML as undefined, which tells "no progress yet" from a run
  // whose counts are all 0.
  if (!progress_) return {};
  const ExportProgress& p = *progress_;
  return QVariantMap{{"total", qint64(p.total)},         {"completed", qint64(p.completed)},
                     {"skipped", qint64(p.skipped)},     {"failed", qint64(p.failed)},
                     {"cancelled", qint64(p.cancelled)}, {"isPaused", p.isPaused},
                     {"fractionCompleted", p.fractionCompleted}};
}

QStringList ExportModel::failureList() const {
  QStringList out;
  for (const std::string& f : failures_) out << QString::fromStdString(f);
  return out;
}

QVariant ExportModel::eventContextValue() const {
  // Undefined in QML outside an event, as for the progress.
  if (!eventContext_) return {};
  return QVariantMap{{"importFolder", QString::fromStdString(eventContext_->importFolder.string())},
                     {"exportFolder", QString::fromStdString(eventContext_->exportFolder.string())}};
}

}  // namespace zelto

#include "moc_export_model.cpp"
