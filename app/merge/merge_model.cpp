/*
 * Keeps the state behind the merge sheet on the GUI thread and pushes file, catalog and merge work
 * to the shared pool through runBlocking. A merge passes through run, execute, succeeded,
 * waitForCatalogID and selectWhenShown, each starting the next from a callback, and isRunning_
 * stays set until finishRun. The two flags isPreparing_ and isScanning_ guard the sheet's loading
 * and the bracket scan in the same way. Callbacks hold the library through a QPointer, because it
 * can be destroyed while work is under way.
 */
#include "app/merge/merge_model.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/library/grid/photo_menu.h"
#include "app/qt_text.h"
#include "merge/linear_dng_writer.h"
#include "perf/perf.h"
#include "platform/dispatch/worker_pool.h"
#include "raw/libraw_decoder.h"
#include "recipe/edit_recipe.h"

namespace zelto {

namespace {

// Runs `work` on the shared pool at user-initiated priority and hands its
// result to `done` on the GUI thread; dropped when the model is gone.
template <class Work, class Done>
void runBlocking(MergeModel* model, Work work, Done done) {
  // `done` runs only if `work` returns, so a step that must end in a state change has to turn its
  // exceptions into a result, as mergeOutcome does.
  QPointer<MergeModel> held(model);
  WorkerPool::shared().submit(
      [held, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<decltype(work())>(work());
        QMetaObject::invokeMethod(
            held.data() ? static_cast<QObject*>(held.data()) : QCoreApplication::instance(),
            [held, result, done = std::move(done)]() mutable {
              // Tested again on the GUI thread, since the model can be deleted between the posting
              // of this call and its delivery.
              if (held) done(std::move(*result));
            },
            Qt::QueuedConnection);
      },
      Priority::userInitiated);
}

// The match is exact and case-sensitive; for other text begin() does nothing.
std::optional<MergeKind> kindFromText(const QString& text) {
  if (text == "hdr") return MergeKind::hdr;
  if (text == "panorama") return MergeKind::panorama;
  return std::nullopt;
}

// The element type of `cases` decides which rawValue is meant, so &PanoramaOptions::rawValue
// serves both projections and blends.
template <class E>
QStringList namesOf(const std::vector<E>& cases, std::string (*name)(E)) {
  QStringList out;
  for (E c : cases) out << q(name(c));
  return out;
}

// The outcome of one merge on the worker.
struct MergeOutcome {
  // Empty when the merge threw; `error` then holds the exception's text.
  std::optional<MergeOutput> output;
  std::string error;
  bool cancelled = false;
};

// Turns exceptions into a value, so that execute's callback runs after a failed merge too and can
// release isRunning_.
MergeOutcome mergeOutcome(const MergeRequest& request, MergeControl& control) {
  try {
    return {performMerge(request, control), {}, false};
  } catch (const MergeError& e) {
    // A cancelled merge also arrives as an exception; its case is kept so the message can tell a
    // stop from a failure.
    return {std::nullopt, e.what(), e.kase == MergeError::Case::cancelled};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what(), false};
  }
}

}  // namespace

MergeModel::MergeModel(QObject* parent) : QObject(parent) {}

// Lets a merge in progress stop early. The worker's lambda shares ownership of the control, so it
// stays valid there after the model has gone.
MergeModel::~MergeModel() {
  if (control_) control_->cancel();
}

// Takes the field by reference, so it serves the model's own flags and the booleans inside
// settings_ alike. The signal goes out after the write and only on a change.
void MergeModel::setBool(bool& field, bool value, void (MergeModel::*signal)()) {
  if (field == value) return;
  field = value;
  emit(this->*signal)();
}

// ---- starting and filling the sheet -----------------------------------------

void MergeModel::begin(const QString& kind, LibraryModel* library) {
  auto k = kindFromText(kind);
  if (k && library) begin(*k, *library);
}

void MergeModel::begin(MergeKind kind, LibraryModel& library) {
  const std::vector<ImageID> ids = library.targetIDs();
  // The refusals come before any state changes, so a refused call leaves the current sheet as it
  // was. The upper limit applies to HDR alone.
  if (ids.size() < 2) return library.setErrorMessage(MergeTexts::needTwo);
  if (kind == MergeKind::hdr && static_cast<std::int64_t>(ids.size()) > MergeTexts::hdrLimit) {
    return library.setErrorMessage(MergeTexts::hdrLimitMessage());
  }
  if (isRunning_) return library.setErrorMessage(MergeTexts::running);
  Perf::count("feature.merge." + rawText(kind), 1);
  // A second call while the first is still loading is dropped without a message, and the sheet
  // opens for the first call's kind and photos.
  if (isPreparing_) return;
  setBool(isPreparing_, true, &MergeModel::isPreparingChanged);
  struct Loaded {
    std::vector<ImageSummary> rows;
    std::vector<std::optional<RawMetadata>> metadata;
    std::optional<std::string> error;
  };
  QPointer<LibraryModel> lib(&library);
  runBlocking(
      this,
      [store = library.store(), ids] {
        Loaded loaded;
        try {
          loaded.rows = store->summaries(ids);
        } catch (const std::exception& e) {
          loaded.error = e.what();
        }
        // After a failed lookup `rows` is still empty, so no paths are passed on here.
        loaded.metadata = readMetadata(pathsOf(loaded.rows), LibRawDecoder());
        return loaded;
      },
      [this, kind, lib](Loaded loaded) {
        // Cleared before the error test, so that both outcomes allow the next begin().
        setBool(isPreparing_, false, &MergeModel::isPreparingChanged);
        // A catalog that cannot answer says so instead of an empty sheet.
        if (loaded.error) {
          if (lib) lib->setErrorMessage(*loaded.error);
          return;
        }
        openSheet(kind, loaded.rows, loaded.metadata);
      });
}

void MergeModel::openSheet(MergeKind kind, const std::vector<ImageSummary>& rows,
                           const std::vector<std::optional<RawMetadata>>& metadata) {
  if (kind_ != kind) {
    kind_ = kind;
    emit kindChanged();
  }
  // Ordered before it is stored, because the proposed name and folder below are derived from the
  // ordered list.
  sources_ = orderSources(makeSources(rows, metadata));
  emit sourcesChanged();  // every write notifies
  // 0 means no reference photo. An ID chosen for the previous sources must not carry over to
  // these.
  setReferenceIDValue(0);
  setOutputName(q(proposedName(kind, sources_)));
  setOutputFolder(q(proposedFolder(sources_)));
  refreshNote();
  setIsPresented(true);
}

// Depends on kind_ and sources_, so it has to run after both are set, as openSheet does.
void MergeModel::refreshNote() {
  auto note = mergeNote(kind_, sources_);
  if (note == note_) return;
  note_ = std::move(note);
  emit noteChanged();
}

// ---- the bracket scan ---------------------------------------------------------

void MergeModel::findBrackets(LibraryModel* library) {
  if (!library || isScanning_) return;
  setBool(isScanning_, true, &MergeModel::isScanningChanged);
  QPointer<LibraryModel> lib(library);
  runBlocking(
      this, [store = library->store(), ids = library->ids()] { return scanBrackets(*store, ids, LibRawDecoder()); },
      [this, lib](std::vector<BracketSuggestion> found) {
        // Read before the move below, which leaves `found` unusable for this test.
        const bool none = found.empty();
        setSuggestions(std::move(found));
        setBool(isScanning_, false, &MergeModel::isScanningChanged);
        if (none && lib) lib->setErrorMessage(MergeTexts::noBrackets);
      });
}

void MergeModel::mergeSuggestion(int index, LibraryModel* library) {
  if (!library || index < 0 || index >= static_cast<int>(suggestions_.size())) return;
  // A copy, so that it stays valid if a slot reacting to the new selection replaces suggestions_.
  // The suggestion must hold at least one ID, since front() is called on it.
  const BracketSuggestion s = suggestions_[static_cast<std::size_t>(index)];
  // Selection, cursor and anchor are set first because begin() takes no photos as arguments and
  // asks the library for its targets.
  library->setSelection({s.ids.begin(), s.ids.end()});
  library->setCursor(s.ids.front());
  library->setAnchor(s.ids.front());
  begin(MergeKind::hdr, *library);
}

// The shot count is the number of names and the label is the first one: three names starting with
// A.CR3 and a span of 4 give the title shown in the header. `names` must not be empty.
std::vector<std::string> MergeModel::suggestionTitles() const {
  std::vector<std::string> out;
  for (const auto& s : suggestions_) out.push_back(bracketSuggestionTitle(s.names.size(), s.names.front(), s.evSpan));
  return out;
}

// ---- the run --------------------------------------------------------------------

bool MergeModel::canRun() const {
  // A name of blanks alone counts as missing. run() goes by destination() instead, which tests the
  // cleaned name.
  return !isRunning_ && !outputName_.trimmed().isEmpty() && !outputFolder_.isEmpty();
}

void MergeModel::run(LibraryModel* library) {
  if (!library || isRunning_ || sources_.size() < 2) return;
  const std::string path = destination();
  if (path.empty()) return library->setErrorMessage(MergeTexts::chooseName);
  // The request is a snapshot of the sheet, so later edits to the options do not reach the merge
  // under way.
  MergeRequest request = buildRequest(kind_, sources_, settings_, path);
  setIsPresented(false);
  execute(std::move(request), *library);
}

// Folder "/photos/out" and a cleaned name "A-HDR" give "/photos/out/A-HDR.dng".
std::string MergeModel::destination() const {
  const std::string name = cleanOutputName(outputName_.toStdString());
  if (name.empty() || outputFolder_.isEmpty()) return {};
  return (std::filesystem::path(outputFolder_.toStdString()) / (name + ".dng")).string();
}

// The folder may be on a share that does not answer: it is looked at on the
// pool, and an answer for a name or folder changed since is dropped.
void MergeModel::refreshDestinationNote() {
  // The path doubles as the ticket for the answer. If the user types "A" and then "AB", the reply
  // for "A.dng" no longer equals destination() and is ignored.
  const std::string path = destination();
  const auto show = [this](const QString& note) {
    if (note == destinationNote_) return;
    destinationNote_ = note;
    emit destinationNoteChanged();
  };
  // With no path there is nothing to look up, so the old note is cleared at once.
  if (path.empty()) return show(QString());
  runBlocking(
      this, [path] { return MergeTexts::takenName(path, freeDestination(path)); },
      [this, path, show](const std::string& note) {
        if (destination() == path) show(q(note));
      });
}

// Only sends the request: isRunning_ stays true until the outcome comes back and finishRun() is
// reached.
void MergeModel::cancel() {
  if (control_) control_->cancel();
}

void MergeModel::execute(MergeRequest request, LibraryModel& library) {
  if (isRunning_) return;
  // Set before any work is queued, so that a second run() or begin() is turned away from here on.
  setBool(isRunning_, true, &MergeModel::isRunningChanged);
  if (runKind_ != request.kind) {
    runKind_ = request.kind;
    emit runKindChanged();
  }
  setProgress(MergeProgress{0, "Starting"});
  // Takes away the previous merge's result, so `finished` can't be mistaken for this run's.
  clearFinished();
  QPointer<MergeModel> self(this);
  // Progress is posted to the GUI thread, because the callback may be called on a worker and must
  // not touch the model there.
  control_ = MergeControl::make([self](const MergeProgress& p) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, p] {
          // A report can still be queued when the run ends; without the isRunning_ test it would
          // bring the progress back after finishRun() cleared it.
          if (self && self->isRunning_) self->setProgress(p);
        },
        Qt::QueuedConnection);
  });
  // Shared because both the worker's lambda and the callback after it need the request.
  auto shared = std::make_shared<MergeRequest>(std::move(request));
  QPointer<LibraryModel> lib(&library);
  runBlocking(
      this, [shared, control = control_] { return mergeOutcome(*shared, *control); },
      [this, shared, lib](MergeOutcome outcome) {
        // With the library gone there is nowhere to import or report to, but the run still has to
        // be closed.
        if (!lib) return finishRun();
        if (!outcome.output) return failed(shared->kind, outcome.error, outcome.cancelled, *lib);
        succeeded(*shared, *outcome.output, *lib);
      });
}

// The DNG is written at this point, yet the run goes on: isRunning_ stays true through import,
// recipe, stacking and selection. `request` and `output` are captured by value because the
// references end with this call.
void MergeModel::succeeded(const MergeRequest& request, const MergeOutput& output, LibraryModel& library) {
  QPointer<MergeModel> self(this);
  QPointer<LibraryModel> lib(&library);
  // The import's end, not a poll: a file the importer counts as a copy of a
  // catalogued photo is said at once.
  library.importFiles({output.url}, [self, lib, request, output](const ImportProgress& imported) {
    if (self && lib) self->waitForCatalogID(request, output, *lib, imported);
  });
}

void MergeModel::waitForCatalogID(const MergeRequest& request, const MergeOutput& output, LibraryModel& library,
                                  const ImportProgress& imported) {
  struct Stored {
    std::optional<ImageID> id;
    std::optional<std::string> duplicateOf;  // the file name of the photo it copies
  };
  QPointer<LibraryModel> lib(&library);
  runBlocking(
      this,
      [store = library.store(), path = output.url, baseline = output.baselineExposureEV,
       stack = request.stackWithSources, sources = request.sourceIDs, original = imported.duplicateOf] {
        Stored s;
        try {
          // The catalog is asked by path. The importer's duplicate is looked at only when the path
          // has no entry, to name the photo in the message.
          s.id = store->imageID(path);
          if (!s.id && original) {
            for (const auto& row : store->summaries({*original})) s.duplicateOf = row.fileName;
          }
        } catch (const std::exception&) {
        }
        // Without an ID there is no photo to give a recipe or a stack.
        if (!s.id) return s;
        // A new photo: the default recipe with its "Standard" look.
        EditRecipe recipe = EditRecipe::defaultRecipe();
        // The merge's baseline exposure sets where the recipe's exposure starts; the other values
        // keep their defaults.
        recipe.exposure = startingExposure(baseline);
        try {
          // Recipe and stack have separate try blocks, so a failure in one neither prevents the
          // other nor fails the merge, whose photo is already in the catalog.
          store->saveRecipe(recipe, *s.id);
        } catch (const std::exception&) {
        }
        if (stack) {
          try {
            store->createStack(stackMembers(*s.id, sources), *s.id);
          } catch (const std::exception&) {
          }
        }
        return s;
      },
      [this, lib, output, kind = request.kind](Stored s) {
        if (!lib) return finishRun();
        if (!s.id) {
          lib->setErrorMessage(s.duplicateOf ? MergeTexts::duplicateResult(output.url, *s.duplicateOf)
                                             : MergeTexts::notImported(output.url));
          return finishRun();
        }
        // Built here but published by selectWhenShown, so `finished` is announced after the photo
        // is selected. The name is the last part of the path: "/photos/out/A-HDR.dng" gives
        // "A-HDR.dng".
        MergeFinished done{*s.id, std::filesystem::path(output.url).filename().string(), kind, output.warnings};
        selectWhenShown(*s.id, done, *lib, 0);
      });
}

void MergeModel::selectWhenShown(ImageID id, const MergeFinished& done, LibraryModel& library, int attempt) {
  const auto& ids = library.ids();
  // Looks for the new photo in the shown list every 100 ms. Attempts 0 to 39 wait, about 4 seconds
  // in all; attempt 40 selects the ID even if the list doesn't hold it, so the run ends in any
  // case.
  if (attempt < 40 && std::find(ids.begin(), ids.end(), id) == ids.end()) {
    QPointer<LibraryModel> lib(&library);
    QTimer::singleShot(100, this, [this, lib, id, done, attempt] {
      if (!lib) return finishRun();
      selectWhenShown(id, done, *lib, attempt + 1);
    });
    return;
  }
  library.setSelection({id});
  library.setCursor(id);
  library.setAnchor(id);
  if (finished_ != done) {
    finished_ = done;
    emit finishedChanged();
  }
  finishRun();
}

void MergeModel::failed(MergeKind kind, const std::string& text, bool cancelled, LibraryModel& library) {
  library.setErrorMessage(MergeTexts::failure(kind, text, cancelled));
  finishRun();
}

// The common end of a run, for success, failure and cancelling. isRunning_ is cleared last: a slot
// on isRunningChanged may start a new merge at once, and its control and progress must not be
// wiped by the lines above.
void MergeModel::finishRun() {
  control_.reset();
  setProgress(std::nullopt);
  setBool(isRunning_, false, &MergeModel::isRunningChanged);
}

void MergeModel::setProgress(std::optional<MergeProgress> p) {
  if (progress_ == p) return;
  progress_ = std::move(p);
  emit progressChanged();
}

// ---- values -----------------------------------------------------------------------

void MergeModel::setIsPresented(bool v) {
  if (v) refreshDestinationNote();  // a result of the last run may take the name now
  // The note above is refreshed even if the sheet is already open, since the comparison with the
  // old value happens only here.
  setBool(isPresented_, v, &MergeModel::isPresentedChanged);
}

QVariantList MergeModel::sourceRows() const {
  QVariantList out;
  for (const auto& s : sources_) {
    // Exposure text is shown for HDR sources with a known, positive shutter time; other rows carry
    // an empty string.
    const bool showExposure = kind_ == MergeKind::hdr && s.metadata && s.metadata->shutter > 0;
    out.append(QVariantMap{{"id", static_cast<qint64>(s.id.rawValue)},
                           {"name", q(s.name)},
                           {"exposureText", showExposure ? q(MergeTexts::exposureText(*s.metadata)) : QString()}});
  }
  return out;
}

QString MergeModel::title() const { return q(MergeTexts::sheetTitle(kind_, sources_.size())); }

// `i` is a position in allAlignments(), while alignmentIndex() returns the enum's numeric value,
// so the list must keep the enum's order. Indexes outside the list, such as -1, are ignored.
void MergeModel::setAlignmentIndex(int i) {
  const auto all = HDROptions::allAlignments();
  if (i < 0 || i >= static_cast<int>(all.size()) || all[static_cast<std::size_t>(i)] == settings_.alignment) return;
  settings_.alignment = all[static_cast<std::size_t>(i)];
  emit alignmentChanged();
}

void MergeModel::setDeghost(double v) {
  if (v == settings_.deghost) return;
  settings_.deghost = v;
  emit deghostChanged();
}

QString MergeModel::strengthText() const { return q(MergeTexts::strengthText(settings_.deghost)); }

// 0 stands for "no reference" on the QML side and becomes an empty optional, so no real photo can
// be chosen by ID 0.
void MergeModel::setReferenceIDValue(qint64 id) {
  std::optional<ImageID> next;
  if (id != 0) next = ImageID{id};
  if (next == settings_.referenceID) return;
  settings_.referenceID = next;
  emit referenceIDChanged();
}

// Follows the same index rule as setAlignmentIndex, with allProjections() as the list.
void MergeModel::setProjectionIndex(int i) {
  const auto all = PanoramaOptions::allProjections();
  if (i < 0 || i >= static_cast<int>(all.size()) || all[static_cast<std::size_t>(i)] == settings_.projection) return;
  settings_.projection = all[static_cast<std::size_t>(i)];
  emit projectionChanged();
}

// Here allBlends() must match the enum's order, because blendIndex() casts the value.
void MergeModel::setBlendIndex(int i) {
  const auto all = PanoramaOptions::allBlends();
  if (i < 0 || i >= static_cast<int>(all.size()) || all[static_cast<std::size_t>(i)] == settings_.blend) return;
  settings_.blend = all[static_cast<std::size_t>(i)];
  emit blendChanged();
}

void MergeModel::setAutoCrop(bool v) { setBool(settings_.autoCrop, v, &MergeModel::autoCropChanged); }
void MergeModel::setMatchExposure(bool v) { setBool(settings_.matchExposure, v, &MergeModel::matchExposureChanged); }
void MergeModel::setStackWithSources(bool v) {
  setBool(settings_.stackWithSources, v, &MergeModel::stackWithSourcesChanged);
}

void MergeModel::setOutputName(const QString& v) {
  if (v == outputName_) return;
  outputName_ = v;
  emit outputNameChanged();
  refreshDestinationNote();
}

void MergeModel::setOutputFolder(const QString& v) {
  // The folder chooser hands a file URL; the model keeps a path.
  const QString path = v.startsWith("file:") ? QUrl(v).toLocalFile() : v;
  if (path == outputFolder_) return;
  outputFolder_ = path;
  emit outputFolderChanged();
  refreshDestinationNote();
}

// An invalid QVariant, undefined in QML, means that no progress is held.
QVariant MergeModel::progressValue() const {
  if (!progress_) return {};
  return QVariantMap{{"fraction", progress_->fraction}, {"stage", q(progress_->stage)}};
}

QVariant MergeModel::finishedValue() const {
  if (!finished_) return {};
  QStringList warnings;
  for (const auto& w : finished_->warnings) warnings << q(w);
  return QVariantMap{{"id", static_cast<qint64>(finished_->id.rawValue)},
                     {"name", q(finished_->name)},
                     {"kind", q(rawText(finished_->kind))},
                     {"warnings", warnings}};
}

// The argument is there only because this is the write accessor of the `finished` property; its
// value is not read.
void MergeModel::clearFinished(const QVariant&) {
  if (!finished_) return;
  finished_.reset();
  emit finishedChanged();
}

QVariantList MergeModel::suggestionRows() const {
  QVariantList out;
  // Titles come in the order of suggestions_, one for each, so the same index serves both below.
  const auto titles = suggestionTitles();
  for (std::size_t i = 0; i < suggestions_.size(); ++i) {
    QVariantList ids;
    QStringList names;
    for (const auto& id : suggestions_[i].ids) ids << static_cast<qint64>(id.rawValue);
    for (const auto& n : suggestions_[i].names) names << q(n);
    out.append(QVariantMap{
        {"ids", ids}, {"names", names}, {"evSpan", suggestions_[i].evSpan}, {"title", q(titles[i])}});
  }
  return out;
}

// A scan that finds the same brackets again emits nothing, so views keep their rows.
void MergeModel::setSuggestions(std::vector<BracketSuggestion> s) {
  if (s == suggestions_) return;
  suggestions_ = std::move(s);
  emit suggestionsChanged();
}

// The names follow the order of allAlignments(), so a row in this list is the index
// setAlignmentIndex expects; the two lists below pair with their setters likewise.
QStringList MergeModel::alignmentNames() const { return namesOf(HDROptions::allAlignments(), &HDROptions::rawValue); }
QStringList MergeModel::projectionNames() const {
  return namesOf(PanoramaOptions::allProjections(), &PanoramaOptions::rawValue);
}
QStringList MergeModel::blendNames() const { return namesOf(PanoramaOptions::allBlends(), &PanoramaOptions::rawValue); }

}  // namespace zelto

#include "moc_merge_model.cpp"
