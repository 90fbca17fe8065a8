// app/presets/batch_edit_model.cpp: the batches, the undo, the sheets and the note.
#include "app/presets/batch_edit_model.h"

#include <QUuid>
#include <algorithm>
#include <QVariantMap>

#include "app/develop/develop_model.h"
#include "app/presets/match_look_session.h"
#include "app/presets/scope_sections.h"
#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/qt_text.h"
#include "perf/perf.h"
#include "platform/dispatch/worker_pool.h"
#include "presets/auto_apply_service.h"
#include "presets/recipe_sections.h"

namespace zelto {

namespace {

constexpr auto noteLife = std::chrono::seconds(9);

}  // namespace

// The develop model as a batch sees it.
class BatchEditModel::Editor final : public BatchEditor {
 public:
  explicit Editor(const BatchEditModel& model) : model_(model) {}
  std::optional<OpenPhoto> openPhoto() const override {
    // An id comes back only when `develop_` is set, so the dereference below needs no test of its
    // own.
    const std::optional<ImageID> id = model_.openPhoto();
    if (!id) return std::nullopt;
    DevelopModel& d = *model_.develop_;
    const auto target = d.saveTarget();
    return OpenPhoto{*id, target ? target->version : std::nullopt, d.recipe()};
  }
  void handOver(const EditRecipe& recipe) override {
    DevelopModel& d = *model_.develop_;
    // An unchanged recipe returns early, so the batch leaves no empty step in the editor's undo.
    // Otherwise the old recipe must be pushed before the new one is set, or the undo step would
    // hold the new values.
    if (recipe == d.recipe()) return;
    d.pushUndo(d.recipe());
    d.setRecipe(recipe);
  }
  void whenWritesAnswered(std::function<void()> then) override {
    if (!model_.develop_) return then();  // no editor, no saves of its own
    model_.develop_->whenWritesAnswered(std::move(then));
  }

 private:
  const BatchEditModel& model_;
};

// Null options fall back to the real timers and the shared pool. The runner is built in the body
// from `gate_` and `pool_`, and its post function holds the gate by shared pointer rather than the
// model, so a late result still finds a gate to post to.
BatchEditModel::BatchEditModel(LibraryModel& library, DevelopModel* develop, AutoApplyService* autoApply,
                               Options options, QObject* parent)
    : QObject(parent),
      library_(library),
      develop_(develop),
      autoApply_(autoApply),
      timers_(options.timers ? *options.timers : GuiTimers::real()),
      pool_(options.pool ? *options.pool : WorkerPool::shared()),
      gate_(std::make_shared<GuiGate>(this)),
      editor_(std::make_unique<Editor>(*this)),
      thumbnails_(std::make_shared<MatchLookThumbnails>(library)) {
  runner_ = std::make_shared<BatchRunner>(
      library_.store(), [gate = gate_](std::function<void()> f) { gate->post(std::move(f)); }, &pool_);
}

BatchEditModel::~BatchEditModel() {
  gate_->close();
  thumbnails_->detach();  // a thumbnail being read on QML's image thread ends first
}

// ---- state ------------------------------------------------------------------

QString BatchEditModel::sheetKind() const {
  // At most one of `sync_` and `match_` is set, since the callers of `setSheet` pass one or
  // neither.
  if (sync_) return QStringLiteral("sync");
  if (match_) return QStringLiteral("matchLook");
  return {};
}

QString BatchEditModel::sheetID() const {
  if (sync_) return QStringLiteral("sync");
  // The session's own id is part of the name, so replacing one match sheet with another changes
  // `sheetID` while `sheetKind` stays the same.
  if (match_) return QStringLiteral("match-") + match_->id().toString(QUuid::WithoutBraces).toUpper();
  return {};
}

QObject* BatchEditModel::matchSessionObject() const { return match_.get(); }
QString BatchEditModel::progressTitle() const { return progress_ ? q(progress_->title) : QString(); }
QString BatchEditModel::undoTitle() const { return lastRecord_ ? q(lastRecord_->title) : QString(); }
QString BatchEditModel::noteText() const { return note_ ? q(*note_) : QString(); }

// Empty text means no note. Text set here does not count as telling of the last batch, so it also
// withdraws an Undo that the previous note offered.
void BatchEditModel::setNoteText(const QString& text) {
  setNote(text.isEmpty() ? std::nullopt : std::optional(text.toStdString()));
}

void BatchEditModel::setNote(std::optional<std::string> text, bool ofLastRecord) {
  // A missing note cannot tell of a batch. Clearing the flag here also lets the comparison below
  // see that clearing an absent note changes nothing, so no signal goes out.
  ofLastRecord = ofLastRecord && text.has_value();
  if (text == note_ && ofLastRecord == noteOfRecord_) return;
  note_ = std::move(text);
  noteOfRecord_ = ofLastRecord;
  emit noteChanged();
}

void BatchEditModel::setProgress(std::optional<Progress> p) {
  if (p == progress_) return;
  progress_ = std::move(p);
  emit progressChanged();
}

void BatchEditModel::setLastRecord(std::optional<BatchRecord> r) {
  // `noteOffersUndo` depends on the record as well as on the note. When an undo takes the record
  // away, the note's text stays but its offer turns from true to false, and its readers must hear
  // of that through `noteChanged`.
  const bool offered = noteOffersUndo();
  lastRecord_ = std::move(r);
  emit lastRecordChanged();
  if (offered != noteOffersUndo()) emit noteChanged();
}

void BatchEditModel::setSheet(std::optional<SyncSheet> sync, std::unique_ptr<MatchLookSession> match) {
  // The old session is kept in a local until after the signal, so handlers of `sheetChanged`
  // already see the new state while the old object still exists.
  std::unique_ptr<MatchLookSession> old = std::move(match_);
  sync_ = std::move(sync);
  match_ = std::move(match);
  emit sheetChanged();
  if (old) old.release()->deleteLater();  // its own call may be on the stack
}

void BatchEditModel::postNote(std::optional<std::string> text, bool ofLastRecord) {
  setNote(text, ofLastRecord);
  // Dropping the handle restarts the time: with one note posted at 0 seconds and another at 5, the
  // second stays until 14 and is not cut off at 9.
  noteTimer_.reset();
  if (!text) return;
  noteTimer_ = timers_.after(noteLife, [this] {
    noteTimer_.reset();
    setNote(std::nullopt);
  });
}

std::optional<ImageID> BatchEditModel::openPhoto() const {
  if (!library_.isEditing() || !develop_) return std::nullopt;
  return develop_->currentID();
}

// False means the caller goes on at once; true means it must return, because `retry` runs the
// whole call again later. The conditions are therefore tested afresh, as another photo may be open
// by then. The weak pointer covers a develop model that outlives this one.
bool BatchEditModel::waitForOpenRecipe(std::function<void()> retry) {
  if (!openPhoto() || develop_->recipeKnown()) return false;
  develop_->whenRecipeKnown([self = QPointer<BatchEditModel>(this), retry = std::move(retry)] {
    if (self) retry();
  });
  return true;
}

std::optional<EditRecipe> BatchEditModel::liveRecipe(ImageID id) const {
  // An empty `openPhoto()` never equals an id, so past this line `develop_` is set.
  if (openPhoto() != id) return std::nullopt;
  return develop_->recipe();
}

// ---- sheets -----------------------------------------------------------------

std::vector<ImageID> BatchEditModel::actionTargets() const {
  const auto& selection = library_.selection();
  // A single selected photo does not count: with only photo 5 selected and the cursor on 7, the
  // result is 7. With no cursor either, the list is empty and the batch ends without work.
  if (selection.size() < 2) {
    if (const auto& c = library_.cursor()) return {*c};
    return {};
  }
  return {selection.begin(), selection.end()};
}

void BatchEditModel::magicEditSelection() {
  Perf::count("feature.magic-edit", 1);
  magicEdit(actionTargets());
}

void BatchEditModel::applyRulesSelection() {
  Perf::count("feature.apply-rules", 1);
  applyRules(actionTargets());
}

void BatchEditModel::openSyncSettings(int scope) {
  const std::optional<ImageID> source = library_.cursor();
  // Syncing needs a source and at least one other photo in view. The target list may still end up
  // empty, which `confirmSync` takes to mean all the others.
  if (!source || library_.ids().size() < 2) return;
  SyncSheet s{*source, {}, std::nullopt};
  for (ImageID id : library_.selection()) {
    if (id != *source) s.targets.push_back(id);
  }
  // Puts the targets in a fixed order by id: a selection of 9, 3 and 5 with the cursor on 5 gives
  // 3, 9.
  std::sort(s.targets.begin(), s.targets.end(), [](ImageID a, ImageID b) { return a.rawValue < b.rawValue; });
  // Only a negative number means that no scope was given; 0 is kept as an explicit empty scope,
  // and `syncSettings` then does nothing.
  if (scope >= 0) s.scope = PresetScope{static_cast<std::uint16_t>(scope)};
  setSheet(std::move(s), nullptr);
}

void BatchEditModel::openMatchLook(bool selectionMode) {
  std::unique_ptr<MatchLookSession> session = MatchLookSession::create(*this, selectionMode);
  if (!session) return;
  // The plain pointer is taken before ownership moves away. `prepare` runs last, when the session
  // is already the current sheet, so `closeMatchSheet` would recognise it from then on.
  MatchLookSession* started = session.get();
  setSheet(std::nullopt, std::move(session));
  started->prepare();
}

void BatchEditModel::closeSheet() {
  if (match_) match_->stop();
  // The test avoids a `sheetChanged` when no sheet was open.
  if (sync_ || match_) setSheet(std::nullopt, nullptr);
}

void BatchEditModel::closeMatchSheet(const MatchLookSession* session) {
  // Compared by identity, so a late call from a session already replaced leaves the newer sheet
  // open.
  if (match_.get() == session) setSheet(std::nullopt, nullptr);
}

int BatchEditModel::syncInitialScope() const {
  const PresetScope scope = sync_ && sync_->scope ? *sync_->scope : PresetScope::allButCropAndWhiteBalance;
  return static_cast<int>(scope.rawValue);
}

std::vector<ImageID> BatchEditModel::syncAllTargets() const {
  std::vector<ImageID> out;
  if (!sync_) return out;
  for (ImageID id : library_.ids()) {
    if (id != sync_->source) out.push_back(id);
  }
  return out;
}

QString BatchEditModel::syncDescription() {
  std::optional<ImageSummary> s = sync_ ? library_.summary(sync_->source) : std::nullopt;
  const QString name = s ? q(s->fileName) : QStringLiteral("the current photo");
  return QStringLiteral("Copies the checked settings of %1 onto other photos. Everything else on them stays as it "
                        "is. One Undo reverts the whole batch.")
      .arg(name);
}

void BatchEditModel::confirmSync(int scope, bool toAll) {
  if (!sync_) return;
  // Source and targets are copied out first, because `setSheet` clears `sync_`. An empty target
  // list widens to all even when `toAll` is false: with 1, 2 and 3 in view and source 2, the
  // targets are 1 and 3.
  const ImageID source = sync_->source;
  std::vector<ImageID> targets = toAll || sync_->targets.empty() ? syncAllTargets() : sync_->targets;
  setSheet(std::nullopt, nullptr);
  syncSettings(source, PresetScope{static_cast<std::uint16_t>(scope)}, std::move(targets));
}

namespace {

QVariantList scopeList(const std::vector<QuickScope>& scopes) {
  QVariantList out;
  for (const QuickScope& s : scopes) out.append(QVariantMap{{"title", QString::fromUtf8(s.title)}, {"bits", s.raw}});
  return out;
}

}  // namespace

QVariantList BatchEditModel::scopeSections() const {
  QVariantList out;
  // The namespace is spelled out because the member of the same name would hide the free function.
  for (std::uint32_t bit : zelto::scopeSections()) out.append(QVariantMap{{"title", q(sectionTitle(bit))}, {"bits", bit}});
  return out;
}

QVariantList BatchEditModel::quickScopes() const { return scopeList(zelto::quickScopes()); }
QVariantList BatchEditModel::onlyScopes() const { return scopeList(zelto::onlyScopes()); }

// ---- batches ----------------------------------------------------------------

void BatchEditModel::runBatch(const std::string& title, const std::vector<ImageID>& targets, int limit,
                              BatchTransform transform, Done done) {
  auto finish = [done](BatchReport r) {
    if (done) done(r);
  };
  // Comes before the busy test, so a batch that had to wait meets that test when it really starts.
  // The arguments are captured by value, since the caller's references may be gone by then.
  if (waitForOpenRecipe([=, this] { runBatch(title, targets, limit, transform, done); })) return;
  // A refused batch still calls `done`, with an empty report, so a caller waiting for it is not
  // left hanging.
  if (progress_) return finish({});
  std::vector<ImageID> ids = distinctIDs(targets);
  if (ids.empty()) return finish({});
  // `progress_` is also the busy flag and has to be set before the runner starts. The total is
  // taken from the distinct ids, so targets 4, 4 and 7 count as 2.
  setProgress(Progress{title, 0, static_cast<int>(ids.size())});
  runner_->run(
      {title, std::move(ids), limit, std::move(transform)}, editor_.get(),
      [this](int n) {
        // Accepts only a higher count: if 3 arrives before 2, the display stays at 3.
        if (progress_ && n > progress_->done) setProgress(Progress{progress_->title, n, progress_->total});
      },
      [this, finish](BatchOutcome out) {
        if (out.error) library_.setErrorMessage(out.error);
        const bool recorded = out.record.has_value();
        // A batch that recorded nothing leaves the earlier record in place, so the batch before it
        // can still be undone.
        if (recorded) setLastRecord(std::move(out.record));
        // When the batch failed and changed nothing, the error message stands alone. A note about
        // a recorded batch comes after `setLastRecord`, so its Undo refers to the new record.
        if (out.note && !(out.error && out.report.changed == 0)) postNote(out.note, recorded);
        if (!out.touched.empty()) library_.refreshVersionCounts(out.touched);
        // Cleared before `finish`, so that `done` can start the next batch without being refused
        // as busy.
        setProgress(std::nullopt);
        finish(out.report);
      });
}

void BatchEditModel::currentRecipe(ImageID id, std::function<void(EditRecipe)> done) {
  // Waits only if the wanted photo is the open one. A live recipe is then answered within this
  // call, while a stored one comes later through the gate, so callers must cope with both.
  if (openPhoto() == id && waitForOpenRecipe([this, id, done] { currentRecipe(id, done); })) return;
  if (std::optional<EditRecipe> live = liveRecipe(id)) return done(*live);
  pool_.submit([store = library_.store(), gate = gate_, id, done] {
    EditRecipe r = EditRecipe::defaultRecipe();
    try {
      if (std::optional<EditRecipe> stored = store->recipe(id)) r = *stored;
    } catch (const std::exception&) {
      // An unreadable recipe: the default values are what is copied.
    }
    gate->post([r, done] { done(r); });
  });
}

void BatchEditModel::fileURLs(const std::vector<ImageID>& ids, std::function<void(FileURLs)> done) {
  pool_.submit([store = library_.store(), gate = gate_, ids, done] {
    FileURLs urls;
    try {
      for (const ImageSummary& s : store->summaries(ids)) urls.try_emplace(s.id, s.absolutePath);
    } catch (const std::exception&) {
      // Drops the paths gathered before the failure too, so the batch does not run on part of
      // them.
      urls.clear();  // every photo of the batch is skipped
    }
    gate->post([urls = std::move(urls), done] { done(urls); });
  });
}

void BatchEditModel::syncSettings(ImageID source, PresetScope scope, std::vector<ImageID> targets, Done done) {
  if (scope.isEmpty()) {
    if (done) done({});
    return;
  }
  // The source must not be a target of its own settings; callers may pass it in the list.
  std::erase(targets, source);
  // `from` is read once and copied into the transform, so each target gets the same settings even
  // if the source is edited meanwhile.
  currentRecipe(source, [this, scope, targets, done](EditRecipe from) {
    runBatch("Sync Settings", targets, 8,
             [from, scope](ImageID, const EditRecipe& r) -> std::optional<EditRecipe> {
               return copyRecipeSections(scope, from, r, MaskApplication::replace);
             },
             done);
  });
}

void BatchEditModel::pasteSettings(const EditRecipe& clipboard, PresetScope scope,
                                   const std::vector<ImageID>& targets, Done done) {
  if (scope.isEmpty()) {
    if (done) done({});
    return;
  }
  // The transform holds its own copy of the clipboard because it runs after this call has
  // returned.
  runBatch("Paste Settings", targets, 8,
           [clipboard, scope](ImageID, const EditRecipe& r) -> std::optional<EditRecipe> {
             return copyRecipeSections(scope, clipboard, r, MaskApplication::replace);
           },
           done);
}

void BatchEditModel::magicEdit(const std::vector<ImageID>& targets, Done done) {
  // The model is not busy while the paths are read. Of two quick calls both read them, and
  // whichever reaches `runBatch` second, with the first still running, ends with an empty report.
  fileURLs(targets, [this, targets, done](FileURLs urls) {
    runBatch("Magic Edit", targets, 2, magicEditTransform(std::move(urls)), done);
  });
}

void BatchEditModel::applyRules(const std::vector<ImageID>& targets, Done done) {
  if (!autoApply_) {
    if (done) done({});
    return;
  }
  // The service prepares the transform on the worker, and the batch itself starts back on the GUI
  // thread, where `progress_` may be touched.
  pool_.submit([this, service = autoApply_, gate = gate_, targets, done] {
    BatchTransform t = service->applyOnDemand(targets);
    gate->post([this, t = std::move(t), targets, done] { runBatch("Apply Rules", targets, 2, t, done); });
  });
}

void BatchEditModel::applyMatchLook(const std::vector<ImageID>& targets, const LookStats& reference,
                                    MatchLook::Options options, double strength, Done done) {
  // `reference` is captured by value, since the paths arrive after the caller's object may have
  // gone.
  fileURLs(targets, [this, targets, reference, options, strength, done](FileURLs urls) {
    runBatch("Match Look", targets, 2, matchLookTransform(std::move(urls), reference, options, strength), done);
  });
}

void BatchEditModel::undoLastBatch(std::function<void(int)> done) {
  if (waitForOpenRecipe([this, done] { undoLastBatch(done); })) return;
  auto finish = [done](int n) {
    if (done) done(n);
  };
  // Nothing to undo, or a batch still running, reports 0 restored photos.
  if (!lastRecord_ || progress_) return finish(0);
  BatchRecord record = std::move(*lastRecord_);
  setLastRecord(std::nullopt);  // a second undo meanwhile finds nothing
  runner_->undo(std::move(record), editor_.get(), [this, finish](UndoOutcome out) {
    if (out.error) library_.setErrorMessage(out.error);
    // A record handed back is put in place again, so the undo can be retried; it reports 0 and
    // posts no note.
    if (out.keep) {
      setLastRecord(std::move(out.keep));
      return finish(0);
    }
    if (!out.touched.empty()) library_.refreshVersionCounts(out.touched);
    // Posted without the record flag, so the note about an undo offers no Undo itself.
    if (out.note) postNote(out.note);
    finish(out.restored);
  });
}

}  // namespace zelto

#include "moc_batch_edit_model.cpp"
