// app/develop/develop_model_ai_masks.cpp: on-device selections (subject,
// background, people, sky) as mask layers or components.
//
// A job finds the bitmap for its key in the registry or the store, or
// computes it from the analysis image on the pool and writes it as PNG
// (atomically). The analysis image it computes from must be of the photo
// its key names: a job whose photo is no longer open never reads the new
// photo's image, so nothing is ever stored under the wrong key. Only a job
// still current adds to the recipe.
#include "app/develop/develop_model_inl.h"
#include "photo/catalog_locator.h"
#include "platform/core/uuid.h"

namespace zelto {

namespace {

// The given folder, else "AIMasks" of the active catalog (reads the catalog list).
MaskBitmapStore storeIn(const std::filesystem::path& folder) {
  // An explicitly set folder wins and skips the catalog lookup. With an empty path the active
  // catalog is resolved on each call, so the answer follows a change of catalog.
  if (!folder.empty()) return {folder};
  const auto data = CatalogLocator::applicationSupportDirectory();
  return {CatalogLocator::aiMasksDirectory(CatalogLocator::resolveActiveCatalog(data))};
}

}  // namespace

MaskBitmapStore DevelopModel::aiMaskStore() const {
  return storeIn(local_.aiMaskFolder);
}

void DevelopModel::installAIMaskLoader() {
  // The loader captures no model, so it does not depend on this object's lifetime, and it resolves
  // the catalog folder afresh whenever the registry calls it.
  MaskBitmapRegistry::shared().setLoader(
      [](const std::string& key) { return storeIn({}).load(key); });
}

void DevelopModel::setAIProgress(std::optional<std::string> progress,
                                 std::optional<std::string> error) {
  // Unchanged values emit nothing, so callers can set the same state again without causing a
  // redraw of the mask controls.
  if (progress == local_.aiProgress && error == local_.aiError) return;
  local_.aiProgress = std::move(progress);
  local_.aiError = std::move(error);
  emit masksChanged();
}

// ---- the analysis image ----------------------------------------------------------

void DevelopModel::prepareAnalysisImage() {
  // Nothing starts when the image at hand already belongs to the open photo, when a read is under
  // way (analysisRead is not 0), or when no photo is open.
  if ((local_.analysisImage && analysisImageIsCurrent()) || local_.analysisRead != 0 || !currentID_)
    return;
  const SourceTexture& source = proxy_ ? proxy_ : texture_;
  if (!source) return;
  // The number identifies this read. Its completion compares it with analysisRead, so a result
  // arriving after that field has changed is recognised as stale.
  const std::uint64_t read = local_.analysisRead = local_.nextAnalysisRead++;
  readInBackground([texture = source.texture] { return AnalysisImage::readBack(*texture, 1024); },
               [this, read, photo = ticket()](std::optional<AnalysisImage> image) {
                 if (read != local_.analysisRead) return;  // cancelled by opening another photo
                 local_.analysisRead = 0;
                 // A failed read, or one for a photo since left, stores no image. The image and
                 // the identity it belongs to are set together, because a later use must be able
                 // to tell whose pixels these are.
                 if (isCurrent(photo) && image) {
                   local_.analysisImage = std::move(image);
                   local_.analysisImageFor = photo.image;
                 }
                 // The waiters run after a failed read too, so each has to check for an image
                 // itself. The list is swapped out first: a waiter that asks for the image again
                 // then appends to a fresh list, not to the one being walked.
                 for (auto& waiter : std::exchange(local_.analysisWaiters, {})) waiter();
               });
}

void DevelopModel::whenAnalysisImageReady(std::function<void()> then) {
  if (!(local_.analysisImage && analysisImageIsCurrent())) prepareAnalysisImage();
  // No read in flight means the image is ready or none could be started. Both cases call straight
  // through, so the callback may run before this method returns and may find no image.
  if (local_.analysisRead == 0) return then();
  local_.analysisWaiters.push_back(std::move(then));
}

// ---- jobs -------------------------------------------------------------------------

void DevelopModel::startAIJob(AIMaskKind kind, std::optional<std::string> layerID, MaskOp op) {
  // One job runs at a time; aiJob is 0 when idle and otherwise holds the number of the running
  // job.
  if (local_.aiJob != 0 || !currentID_) return;
  const std::string key = MaskLayers::aiMaskKey(*currentID_, kind);
  const std::uint64_t job = local_.aiJob = local_.nextAIJob++;
  setAIProgress(MaskLayers::aiProgressText(kind, false), std::nullopt);
  const PhotoTicket photo = ticket();
  ensureAIMaskBitmap(
      kind, key, false, photo, [this, job, photo, kind, key, layerID, op](AIOutcome outcome) {
        // The outcome has three states: no value means the bitmap is available, a non-empty string
        // is an error to show, and an empty string means the job was dropped because its photo was
        // left. The last one falls through both branches and changes nothing in the recipe.
        if (outcome && !outcome->empty()) {
          const std::string text = std::string(title(kind)) + ": " + *outcome;
          setAIProgress(local_.aiProgress, text);
          reportFailure(text);
        } else if (!outcome && job == local_.aiJob && isCurrent(photo)) {
          const AIShape shape = MaskLayers::aiShape(kind, key);
          if (layerID) {
            editRecipe([&](EditRecipe& r) {
              r.addMaskComponent(MaskComponent{newUUIDString(), op, shape, false}, *layerID);
            });
          } else {
            // The layer is built before the edit, from the mask count before it is appended, so
            // its id is still at hand to select it afterwards.
            const LocalAdjustment layer = MaskLayers::aiLayer(kind, key, recipe_.masks.size());
            editRecipe([&](EditRecipe& r) { r.appendMask(layer); });
            setSelectedMaskID(layer.id);
          }
        }
        finishAIJob(job);
      });
}

void DevelopModel::recomputeAIMask(AIMaskKind kind) {
  if (local_.aiJob != 0 || !currentID_) return;
  const std::string key = MaskLayers::aiMaskKey(*currentID_, kind);
  const std::uint64_t job = local_.aiJob = local_.nextAIJob++;
  setAIProgress(MaskLayers::aiProgressText(kind, true), std::nullopt);
  ensureAIMaskBitmap(kind, key, true, ticket(), [this, job, kind](AIOutcome outcome) {
    if (job == local_.aiJob) {
      if (!outcome) {
        // The key depends on the photo and kind, so a recomputed bitmap replaces the old one under
        // the same key and the recipe stays equal. Without purging the engine's caches and
        // signalling a change, the old mask could stay on screen.
        if (auto e = engine()) e->purgeCaches();
        changed();
      } else if (!outcome->empty()) {
        setAIProgress(local_.aiProgress, std::string(title(kind)) + ": " + *outcome);
      }
    }
    finishAIJob(job);
  });
}

void DevelopModel::finishAIJob(std::uint64_t job) {
  // A job that has been superseded must not clear its successor: if job 3 ends while aiJob is 4,
  // progress stays as it is. The error text is kept when progress is cleared, so the message
  // outlives the job. The callback below fires in either case.
  if (job == local_.aiJob) {
    local_.aiJob = 0;
    setAIProgress(std::nullopt, local_.aiError);
  }
  if (onAIJobFinished) onAIJobFinished();
}

void DevelopModel::ensureAIMaskBitmap(AIMaskKind kind, const std::string& key, bool force,
                                      const PhotoTicket& photo,
                                      std::function<void(AIOutcome)> done) {
  // Forcing skips both lookups, since either would return the very bitmap that is to be replaced.
  if (force) return computeAIMaskBitmap(kind, key, photo, std::move(done));
  inBackground(
      [key, folder = local_.aiMaskFolder] {
        const MaskBitmapStore store = storeIn(folder);
        auto& registry = MaskBitmapRegistry::shared();
        if (registry.bitmap(key)) return true;
        if (auto stored = store.load(key)) {
          // A bitmap found on disk is put in the registry, so the next lookup of this key ends
          // there.
          registry.store(std::move(*stored), key);
          return true;
        }
        return false;
      },
      [this, kind, key, photo, done = std::move(done)](bool found) mutable {
        if (found) return done(std::nullopt);
        computeAIMaskBitmap(kind, key, photo, std::move(done));
      });
}

void DevelopModel::computeAIMaskBitmap(AIMaskKind kind, const std::string& key,
                                       const PhotoTicket& photo,
                                       std::function<void(AIOutcome)> done) {
  // The empty string reports a dropped job, not a failure. The check is repeated once the image is
  // ready, because the photo can change during that wait.
  if (!isCurrent(photo)) return done(std::string());
  whenAnalysisImageReady([this, kind, key, photo, done = std::move(done)]() mutable {
    if (!isCurrent(photo)) return done(std::string());
    if (!local_.analysisImage || !analysisImageIsCurrent())
      return done(MaskComputeError::noImage().what());
    // The image is copied into the job, so opening another photo and replacing
    // local_.analysisImage does not affect the pixels being computed from.
    inBackground(
        [kind, key, image = *local_.analysisImage, folder = local_.aiMaskFolder]() -> AIOutcome {
          try {
            const MaskBitmapStore store = storeIn(folder);
            MaskBitmap bitmap = MaskComputer::compute(kind, image);
            // Saving comes before the registry call because that call moves the bitmap away.
            store.save(bitmap, key);  // a failed write leaves the bitmap in memory for this run
            MaskBitmapRegistry::shared().store(std::move(bitmap), key);
            return std::nullopt;
          } catch (const std::exception& e) {
            return std::string(e.what());
          }
        },
        std::move(done));
  });
}

}  // namespace zelto
