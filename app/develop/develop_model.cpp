// app/develop/develop_model.cpp: construction, the recipe's change handling, undo and saving.
#include "app/develop/develop_model.h"

#include <algorithm>
#include <thread>

#include "app/develop/develop_gpu.h"
#include "app/develop/develop_model_inl.h"
#include "app/develop/proxy_scaler.h"
#include "app/library/gui_gate.h"
#include "app/library/mosaic_cache.h"
#include "export/denoise_cache.h"
#include "export/raw_denoiser.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/worker_pool.h"
#include "platform/fs/app_folders.h"
#include "raw/libraw_decoder.h"

namespace zelto {

DevelopGpu::~DevelopGpu() = default;

namespace {

std::filesystem::path profileFolderOf(const DevelopModel::Options& o) {
  if (!o.profileFolder.empty()) return o.profileFolder;
  return AppFolders::fromEnvironment().data / "CameraProfiles";
}

}  // namespace

DevelopModel::DevelopModel(Options options, std::shared_ptr<RecipeStore> store, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      timers_(options_.timers ? *options_.timers : GuiTimers::real()),
      mosaics_(options_.mosaics ? *options_.mosaics : MosaicCache::shared()),
      pool_(WorkerPool::shared()),
      gate_(std::make_shared<GuiGate>(this)),
      saves_(std::make_unique<SerialQueue>(pool_, "zelto.develop.save")),
      store_(store ? std::move(store) : std::make_shared<InMemoryRecipeStore>()),
      profileStore_(std::make_unique<ProfileStore>(profileFolderOf(options_))),
      recipe_(EditRecipe::defaultRecipe()) {
  if (!options_.decoder) options_.decoder = std::make_shared<LibRawDecoder>();
  gpuPromise_ = std::make_unique<std::promise<std::shared_ptr<DevelopGpu>>>();
  gpu_ = gpuPromise_->get_future().share();
  connectLocalToolViews();
}

void DevelopModel::prepareEngine() {
  if (!gpuPromise_) return;
  // The engine compiles every kernel when it is made: a thread of its own
  // keeps that off the GUI thread and out of the worker pool.
  engineMaker_ = std::thread([made = std::move(*gpuPromise_), make = options_.makeEngine, warm = options_.warmUp,
                              profiles = *profileStore_]() mutable {
    made.set_value(makeDevelopGpu(make, profiles, warm));
  });
  gpuPromise_.reset();
}

namespace {

void awaitNoneRunning(const std::atomic<int>& running) {
  while (running.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

DevelopModel::~DevelopModel() {
  gate_->close();
  reads_->ended = true;  // reads not yet begun are skipped, a denoise stops at its next tile
  awaitNoneRunning(*busy_);
  saves_.reset();  // writes what was handed to it
  if (!options_.awaitReadsAtEnd) {
    // The process ends at once: the reads and the engine's making are cut short there.
    if (engineMaker_.joinable()) engineMaker_.detach();
    return;
  }
  // GPU work must not outlive the engine, nor a GL context be torn down by
  // the process's exit while it compiles.
  awaitNoneRunning(reads_->running);
  if (engineMaker_.joinable()) engineMaker_.join();
}

std::shared_ptr<DevelopGpu> DevelopModel::gpu() const {
  if (gpu_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
  return gpu_.get();
}

std::shared_ptr<RenderEngine> DevelopModel::engine() const {
  auto g = gpu();
  return g ? g->engine : nullptr;
}

bool DevelopModel::engineSettled() const {
  return gpu_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::shared_ptr<RenderEngine> DevelopModel::waitForEngine() {
  prepareEngine();
  auto g = gpu_.get();
  return g ? g->engine : nullptr;
}

bool DevelopModel::beforeKeepsCrop() const {
  if (!options_.defaults) return true;
  auto v = options_.defaults->value("edit.beforeKeepsCrop");
  return !(v && v->is_boolean()) || v->get<bool>();
}

void DevelopModel::changed() const {
  if (onChange) onChange();
}

SourceTexture DevelopModel::adopt(std::shared_ptr<Texture> t) {
  if (!t) return {};
  return {std::move(t), nextTextureID_++};
}

// ---- observed fields -------------------------------------------------------------

void DevelopModel::setStatus(std::string s) {
  if (s == status_ && !statusIsError_ && !statusIsOutcome_) return;
  status_ = std::move(s);
  statusIsError_ = false;
  statusIsOutcome_ = false;
  unsavedEditOf_.reset();
  emit statusChanged();
}

void DevelopModel::reportFailure(std::string s) {
  if (s == status_ && statusIsError_) return;
  status_ = std::move(s);
  statusIsError_ = true;
  statusIsOutcome_ = false;
  unsavedEditOf_.reset();
  emit statusChanged();
}

void DevelopModel::reportOutcome(std::string s) {
  setStatus(std::move(s));
  statusIsOutcome_ = true;
}

void DevelopModel::setLoadStatus(std::string s) {
  if (!unsavedEditOf_) setStatus(std::move(s));
}

void DevelopModel::clearStatusOnChange() {
  if ((statusIsError_ && !editsProtected_) || statusIsOutcome_) setStatus({});
}

void DevelopModel::refuseUnknownRecipe() {
  const std::string photo = awaiting_ ? std::string("this photo") : fileNameOfCurrent();
  reportFailure("Not changed: the saved edits of " + photo + " are still being read. Try again.");
  refusedWhileAwaiting_ = awaiting_;
}

void DevelopModel::awaitPhoto() {
  const bool wasKnown = recipeKnown();
  awaiting_ = true;
  if (wasKnown) emit recipeKnownChanged();
}

void DevelopModel::stopAwaiting() {
  if (!awaiting_) return;
  awaiting_ = false;
  refusedWhileAwaiting_ = false;
  if (!recipeKnown()) return;
  emit recipeKnownChanged();
  for (auto& then : std::exchange(recipeWaiters_, {})) then();
}

std::string DevelopModel::fileNameOf(const ImageSummary& s) {
  return s.fileName.empty() ? std::filesystem::path(s.absolutePath).filename().string() : s.fileName;
}

std::string DevelopModel::fileNameOfCurrent() const { return currentSummary_ ? fileNameOf(*currentSummary_) : std::string(); }

void DevelopModel::whenRecipeKnown(std::function<void()> then) {
  if (recipeKnown()) return then();
  recipeWaiters_.push_back(std::move(then));
}

void DevelopModel::setIsLoading(bool v) {
  if (v == isLoading_) return;
  isLoading_ = v;
  emit isLoadingChanged();
}

void DevelopModel::setEditsProtected(bool v) {
  if (v == editsProtected_) return;
  editsProtected_ = v;
  emit editsProtectedChanged();
}

void DevelopModel::setIsInteracting(bool v) {
  if (v == isInteracting_) return;
  isInteracting_ = v;
  emit isInteractingChanged();
}

void DevelopModel::setTexture(SourceTexture t) {
  const bool other = !(t == texture_);
  texture_ = std::move(t);
  if (texture_) preview_ = {};  // the full source replaces it
  if (other) emit textureChanged();
  changed();
  if (other) refreshDenoise();
}

void DevelopModel::setProxy(SourceTexture t) {
  if (t == proxy_) return;
  proxy_ = std::move(t);
  viewProxy_ = {};
  viewProxyState_.failed.reset();
  emit proxyChanged();
  refreshViewProxy();
}

void DevelopModel::setPreview(SourceTexture t) {
  if (t == preview_) return;
  preview_ = std::move(t);
  changed();
}

void DevelopModel::setHistogram(std::optional<Histogram> h) {
  if (h == histogram_) return;
  histogram_ = std::move(h);
  emit histogramChanged();
}

void DevelopModel::setViewport(const Viewport& v) {
  if (v == viewport_) return;
  viewport_ = v;
  emit viewportChanged();
  changed();
}

void DevelopModel::setViewGeometry(double pixelWidth, double pixelHeight, double scale) {
  const double s = scale > 0 ? scale : 1;
  if (pixelWidth != viewPixelWidth_ || pixelHeight != viewPixelHeight_ || s != viewScale_) {
    viewPixelWidth_ = pixelWidth;
    viewPixelHeight_ = pixelHeight;
    viewScale_ = s;
    emit viewportChanged();  // the zoom percentage depends on the view's size
  }
  refreshViewProxy();  // each frame comes through here: the view proxy follows the view and the crop
}

// ---- the recipe ------------------------------------------------------------------

void DevelopModel::setRecipe(const EditRecipe& r) {
  if (r == recipe_) return;
  if (!isRestoring_ && !recipeKnown()) return refuseUnknownRecipe();
  const EditRecipe previous = std::exchange(recipe_, r);
  emit recipeChanged();
  recipeDidChange(previous);
}

void DevelopModel::recipeDidChange(const EditRecipe& previous) {
  if (recipe_ == previous) return;
  // No pick waits for a click on the photo for a layer the recipe no longer
  // holds (Reset All, an undo); the selection itself stays, for a redo.
  if (local_.pickingRange && !selectedMaskIndex()) setPickingRange(std::nullopt);
  if (!pendingChangeAt_ && !isRestoring_) pendingChangeAt_ = timers_.nowNanos();
  if (!isRestoring_) clearStatusOnChange();
  markInteracting();
  changed();
  scheduleHistogram();
  if (!isRestoring_) scheduleSave();
  switchSourceIfNeeded();
  if (recipe_.detail.denoise != previous.detail.denoise) refreshDenoise();
}

void DevelopModel::restoreRecipe(const EditRecipe& r) {
  isRestoring_ = true;
  setRecipe(r);
  isRestoring_ = false;
}

void DevelopModel::markInteracting() {
  if (onUserActivity) onUserActivity();
  settledFrameOffer_ = false;  // a change after the drag's end: its own settling follows
  if (!proxy_) return;
  setIsInteracting(true);
  armSettleTimer();
}

void DevelopModel::armSettleTimer() {
  settleTimer_ = timers_.after(std::chrono::milliseconds(220), [this] {
    settleTimer_.reset();
    settledFrameOffer_ = false;
    setIsInteracting(false);
    changed();
    if (histogramPending_ && !histogramInFlight_) scheduleHistogram();
  });
}

void DevelopModel::offerSettledFrame() {
  if (!settledFrameOffer_ || !isInteracting_ || editBaseline_ || pendingChangeAt_ || histogramInFlight_ ||
      histogramPending_)
    return;
  settledFrameOffer_ = false;
  emit settledFrameCanBePrepared();
}

void DevelopModel::editRecipe(const std::function<void(EditRecipe&)>& change) {
  if (!recipeKnown()) return refuseUnknownRecipe();
  EditRecipe after = recipe_;
  change(after);
  if (after == recipe_) return;
  pushUndo(recipe_);
  setRecipe(after);
}

void DevelopModel::setHistory(std::vector<EditRecipe> undo, std::vector<EditRecipe> redo) {
  undoStack_ = std::move(undo);
  redoStack_ = std::move(redo);
  undoIDs_.resize(undoStack_.size());
  for (auto& id : undoIDs_) {
    if (id == 0) id = nextUndoID_++;
  }
  emit historyChanged();
}

void DevelopModel::pushUndo(const EditRecipe& r) {
  if (!recipeKnown()) return;  // the change that follows is refused
  undoStack_.push_back(r);
  undoIDs_.push_back(nextUndoID_++);
  if (undoStack_.size() > kUndoLimit) {
    undoStack_.erase(undoStack_.begin());
    undoIDs_.erase(undoIDs_.begin());
  }
  redoStack_.clear();
  emit historyChanged();
}

void DevelopModel::stepHistory(std::vector<EditRecipe>& from, std::vector<EditRecipe>& to) {
  if (from.empty()) return;
  EditRecipe taken = std::move(from.back());
  from.pop_back();
  to.push_back(recipe_);
  undoIDs_.resize(undoStack_.size());
  for (auto& id : undoIDs_) {
    if (id == 0) id = nextUndoID_++;
  }
  emit historyChanged();
  setRecipe(taken);
}

void DevelopModel::undo() { stepHistory(undoStack_, redoStack_); }
void DevelopModel::redo() { stepHistory(redoStack_, undoStack_); }

void DevelopModel::beginContinuousEdit() {
  if (!editBaseline_) editBaseline_ = recipe_;
}

void DevelopModel::endContinuousEdit() {
  if (!editBaseline_) return;
  EditRecipe baseline = std::move(*editBaseline_);
  editBaseline_.reset();
  settledFrameOffer_ = isInteracting_;
  offerSettledFrame();
  if (recipe_ == baseline) return;
  pushUndo(baseline);
  // The drag is over: nothing is left to gather into one write, so it is
  // saved now instead of 0.4 s later (a crash in between would lose it).
  flushSave();
}

// ---- saving ------------------------------------------------------------------------

std::optional<DevelopModel::SaveTarget> DevelopModel::saveTarget() const {
  // Edits made while the photo decodes are its own once its recipe is in.
  if (!canEdit() || editsProtected_) return std::nullopt;
  SaveTarget t{*currentID_, std::nullopt};
  for (const VersionInfo& v : versions_) {
    if (activeVersionID_ && v.id == *activeVersionID_ && !v.isDefault) t.version = v.id;
  }
  return t;
}

DevelopModel::UnsavedEdit DevelopModel::currentWrite(const SaveTarget& target) const {
  return {target, recipe_, store_, fileNameOfCurrent(), {}, std::nullopt};
}

namespace {

// A stored recipe as kept edits compare it: none, or an unedited one, is the default recipe.
EditRecipe comparable(const std::optional<EditRecipe>& r) {
  return r && !r->isDefault() ? *r : EditRecipe::defaultRecipe();
}

// What the edit's target holds now (none: no recipe); throws the store's errors.
std::optional<EditRecipe> storedAt(const DevelopModel::UnsavedEdit& edit, const std::shared_ptr<CatalogStore>& catalog) {
  if (edit.target.version && catalog) return catalog->versionRecipe(*edit.target.version);
  return edit.store->load(edit.target.image);
}

void writeAt(const DevelopModel::UnsavedEdit& edit, const std::shared_ptr<CatalogStore>& catalog) {
  if (edit.target.version && catalog) {
    catalog->saveVersionRecipe(edit.recipe, *edit.target.version);
  } else {
    edit.store->save(edit.recipe, edit.target.image);
  }
}

}  // namespace

bool DevelopModel::UnsavedEdit::overtakenBy(const std::optional<EditRecipe>& stored) const {
  if (!base) return false;
  const EditRecipe now = comparable(stored);
  return now != *base && now != comparable(recipe);
}

void DevelopModel::writeCopy(UnsavedEdit edit, std::function<void(std::optional<std::string>)> done) {
  // The catalog is read when the write runs; the store is the one in place
  // when the save was asked for. Writes run one after another, in order.
  writing_.push_back(edit);
  saves_->async([gate = gate_, edit = std::move(edit), catalog = catalog_, this, done = std::move(done)]() mutable {
    std::optional<std::string> error;
    bool overtaken = false;
    try {
      // A kept edit goes in only over what it was made on.
      overtaken = edit.base && edit.overtakenBy(storedAt(edit, catalog));
      if (!overtaken) writeAt(edit, catalog);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error && !edit.base) {
      // Nothing was written: what the target holds is what a later try must find there.
      try {
        edit.base = comparable(storedAt(edit, catalog));
      } catch (const std::exception&) {
        // Not known: a later try writes whatever the target holds.
      }
    }
    gate->post([this, error, overtaken, done, edit = std::move(edit)]() mutable {
      writing_.pop_front();
      ++savesCompleted_;
      const SaveTarget target = edit.target;
      if (overtaken) {
        dropOvertaken(edit);
      } else if (error) {
        // Said of the photo open, in the words of the editor; of another, by its name.
        reportFailure(currentID_ == target.image ? "Could not save edits: " + *error
                                                 : "Edits of " + edit.fileName + " not saved: " + *error);
        unsavedEditOf_ = target.image;
        edit.error = *error;
        keepUnsaved(std::move(edit));
      } else {
        dropUnsaved(target);
        if (onSaved && currentSummary_ && currentSummary_->id == target.image && !target.version) {
          onSaved(*currentSummary_, edit.recipe);
        }
      }
      if (done) done(error);
      while (!answerWaiters_.empty() && answerWaiters_.front().first <= savesCompleted_) {
        std::exchange(answerWaiters_.front().second, {})();
        answerWaiters_.pop_front();
      }
    });
  });
}

std::vector<std::string> DevelopModel::photosBeingWritten() const {
  std::vector<std::string> names;
  for (const UnsavedEdit& w : writing_) {
    if (std::find(names.begin(), names.end(), w.fileName) == names.end()) names.push_back(w.fileName);
  }
  return names;
}

void DevelopModel::whenWritesAnswered(std::function<void()> then) {
  if (armedSave_) startArmedSave();
  if (writing_.empty()) return then();
  answerWaiters_.emplace_back(savesCompleted_ + static_cast<std::int64_t>(writing_.size()), std::move(then));
}

void DevelopModel::keepUnsaved(UnsavedEdit edit) {
  auto it = std::find_if(unsaved_.begin(), unsaved_.end(), [&](const UnsavedEdit& u) { return u.target == edit.target; });
  if (it != unsaved_.end()) {
    *it = std::move(edit);
  } else {
    unsaved_.push_back(std::move(edit));
  }
  emit unsavedEditsChanged();
}

void DevelopModel::dropUnsaved(const SaveTarget& target) {
  // Writes run in order: what was just stored is the photo's newest recipe.
  if (std::erase_if(unsaved_, [&](const UnsavedEdit& u) { return u.target == target; }) > 0) {
    emit unsavedEditsChanged();
  }
  if (unsavedEditOf_ != target.image) return;
  if (unsaved_.empty()) return setStatus({});  // the edit that was not stored is now
  // Another photo's edit is still not stored: the line says so.
  const UnsavedEdit& left = unsaved_.back();
  reportFailure("Edits of " + left.fileName + " not saved: " + left.error);
  unsavedEditOf_ = left.target.image;
}

void DevelopModel::dropOvertaken(const UnsavedEdit& edit) {
  const auto same = [&](const UnsavedEdit& u) { return u.target == edit.target && u.recipe == edit.recipe; };
  if (std::erase_if(unsaved_, same) > 0) emit unsavedEditsChanged();
  reportFailure("Edits of " + edit.fileName + " not saved: the photo was edited elsewhere since, and that edit is kept");
  unsavedEditOf_ = edit.target.image;
}

void DevelopModel::retryUnsaved(const std::optional<SaveTarget>& except) {
  // Nothing is tried again on a timer: each save the user's work makes is the next chance.
  for (UnsavedEdit u : unsaved_) {
    if (except && u.target == *except) continue;
    u.error.clear();
    writeCopy(std::move(u));
  }
}

void DevelopModel::scheduleSave() {
  auto target = saveTarget();
  if (!target) return;
  armedSave_ = currentWrite(*target);
  saveTimer_ = timers_.after(std::chrono::milliseconds(400), [this] { startArmedSave(); });
}

void DevelopModel::startArmedSave() {
  saveTimer_.reset();
  std::optional<UnsavedEdit> edit = std::exchange(armedSave_, std::nullopt);
  retryUnsaved(edit ? std::optional(edit->target) : std::nullopt);
  if (edit) writeCopy(std::move(*edit));
}

void DevelopModel::flushSave() {
  auto target = saveTarget();
  // Nothing to save to (the editor awaits the next photo): a save armed
  // before still goes to the photo it was made on.
  if (!target) return startArmedSave();
  retryUnsaved(target);
  saveTimer_.reset();
  armedSave_.reset();
  writeCopy(currentWrite(*target));
}

void DevelopModel::saveNow(std::function<void(std::optional<std::string>)> done) {
  auto target = saveTarget();
  if (!target) {
    done(std::nullopt);
    return;
  }
  saveTimer_.reset();
  armedSave_.reset();
  retryUnsaved(target);
  writeCopy(currentWrite(*target), std::move(done));
}

void DevelopModel::unload() {
  flushSave();
  reads_->latestLoad = ++loadGeneration_;  // a decode under way uploads nothing
  pendingLoad_.reset();
  currentID_.reset();
  currentSummary_.reset();
  shownFrame_ = QImage();
  awaiting_ = false;
  refusedWhileAwaiting_ = false;
  if (!recipeKnown_) {
    recipeKnown_ = true;
    emit recipeKnownChanged();
  }
  setTexture({});
  setProxy({});
  setPreview({});
  pendingChangeAt_.reset();
  setIsInteracting(false);
  setVersionLists({}, std::nullopt, {});
  setIsLoading(false);
  for (auto& then : std::exchange(recipeWaiters_, {})) then();
}

void DevelopModel::setVersionLists(std::vector<VersionInfo> v, std::optional<VersionID> active,
                                   std::vector<SnapshotInfo> s) {
  if (v == versions_ && active == activeVersionID_ && s == snapshots_) return;
  versions_ = std::move(v);
  activeVersionID_ = active;
  snapshots_ = std::move(s);
  emit versionsChanged();
}

}  // namespace zelto

#include "moc_develop_model.cpp"
