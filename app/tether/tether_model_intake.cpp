// The intake of arrived frames: import into the open catalog, the fit
// preview as the last photo, and the selection in the library.
#include <QTimer>
#include <algorithm>

#include "app/library/gui_gate.h"
#include "app/library/image_wrap.h"
#include "app/library/library_model.h"
#include "app/tether/tether_model_private.h"
#include "catalog/catalog_store.h"
#include "files/preview_provider.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

void TetherModel::receive(const TetherFrame& frame, std::function<void()> done) {
  ++receivedCount_;
  if (message_ && message_->rfind("The camera accepted the shutter", 0) == 0) setMessage(std::nullopt);
  latestFrame_ = frame;
  emit frameChanged();
  if (!library_) {
    done();
    emit frameTaken(q(frame.url.string()));
    return;
  }
  // The fit preview is made while the import runs; its end is where the
  // photo is looked up and the preview asked for.
  library_->previews().prepare(frame.url, PreviewTier::fit);
  library_->importFiles({frame.url}, [this, frame, done](const ImportProgress& imported) {
    frameImported(frame, done, imported.duplicateOf);
  });
}

namespace {

// The preset's sections copied onto the photo's stored recipe (the default
// one when it has none); the log line of the outcome, and the error when it failed.
std::pair<std::string, std::optional<std::string>> applyArrivalPreset(CatalogStore& store, ImageID id,
                                                                      const DevelopPreset& preset) {
  try {
    const std::optional<EditRecipe> stored = store.recipe(id);
    const EditRecipe& base = stored ? *stored : EditRecipe::defaultRecipe();
    store.saveRecipe(preset.apply(base, MaskApplication::replace), id);
    return {"preset \u201C" + preset.name + "\u201D applied to " + id.description(), std::nullopt};
  } catch (const std::exception& e) {
    return {"preset failed for " + id.description() + ": " + e.what(), std::string(e.what())};
  }
}

// The frame's own photo; else, when the import found it the same picture as
// a catalogued photo, that photo and its file name.
std::optional<std::pair<ImageSummary, bool>> arrivedPhoto(const CatalogStore& store, const std::filesystem::path& file,
                                                          std::optional<ImageID> duplicateOf) {
  try {
    if (std::optional<ImageID> id = store.imageID(file.string())) {
      return std::pair(ImageSummary{.id = *id, .fileName = file.filename().string(), .absolutePath = file.string()},
                       false);
    }
    if (duplicateOf) {
      for (ImageSummary& row : store.summaries({*duplicateOf})) return std::pair(std::move(row), true);
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Whether `filters` leave out the photo among those of its folder.
bool hiddenBy(const CatalogStore& store, const std::optional<ImageQuery>& filters, const ImageSummary& photo) {
  if (!filters) return false;
  ImageQuery query = *filters;
  query.folderPath = std::filesystem::path(photo.absolutePath).parent_path().string();
  try {
    const std::vector<ImageID> shown = store.imageIDs(query);
    return std::ranges::find(shown, photo.id) == shown.end();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TetherModel::frameImported(const TetherFrame& frame, std::function<void()> done,
                                std::optional<ImageID> duplicateOf) {
  if (!library_) {
    done();
    return;
  }
  // A preset that is not listed (deleted since) is skipped without a word.
  std::optional<DevelopPreset> preset;
  if (prefs_.applyPreset && prefs_.presetID && findPreset_) preset = findPreset_(*prefs_.presetID);
  WorkerPool::shared().submit(
      [this, gate = gate_, store = library_->store(), previews = &library_->previews(), frame, done, preset,
       filters = library_->filterQuery(), duplicateOf] {
        const auto found = arrivedPhoto(*store, frame.url, duplicateOf);
        const bool copy = found && found->second;
        // A copy keeps its own develop settings: the preset is for new photos.
        std::optional<std::pair<std::string, std::optional<std::string>>> applied;
        if (found && !copy && preset) applied = applyArrivalPreset(*store, found->first.id, *preset);
        ImageRef picture;
        std::optional<Arrival> arrival;
        if (found) {
          const ImageSummary& photo = found->first;
          arrival = Arrival{photo.id, photo.absolutePath, frame.url, hiddenBy(*store, filters, photo)};
          PreviewRequest request{photo.id, arrival->photo, PreviewTier::fit, PreviewPriority::visible, 0};
          if (auto result = previews->preview(request); result && result->isReady()) picture = result->image().image;
        }
        gate->post([this, frame, done, arrival, copy, picture, applied] {
          done();
          const std::string name = frame.url.filename().string();
          const char* presetLeft = prefs_.applyPreset ? "; the preset was not applied." : ".";
          if (!arrival) {
            log_->write("app", "imported frame not found in the catalog: " + name);
            setMessage(name + " arrived but is not in the catalog yet" + presetLeft);
            emit frameTaken(q(frame.url.string()));
            return;
          }
          if (copy) {
            const std::string original = arrival->photo.filename().string();
            log_->write("app", "arrived frame " + name + " is a copy of the catalogued " + original);
            setMessage(name + " is the same picture as " + original + " in the catalog; that photo is shown" +
                       presetLeft);
          }
          if (applied) {
            log_->write("app", applied->first);
            if (applied->second) setMessage("Could not apply the preset: " + *applied->second);
          }
          if (picture) {
            latestImage_ = wrapImage(picture);
            emit latestImageChanged();
          }
          revealArrival(*arrival, 0);
        });
      },
      Priority::userInitiated);
}

void TetherModel::revealArrival(const Arrival& arrival, int attempt) {
  if (!library_) return;
  const ImageID id = arrival.id;
  const std::string name = arrival.photo.filename().string();
  if (library_->isEditing()) {
    if (!viewToast_ || viewToast_->first != id || viewToast_->second != name) {
      viewToast_ = std::pair(id, name);
      emit viewToastChanged();
    }
    emit frameTaken(q(arrival.frame.string()));
    return;
  }
  if (attempt == 0 && !std::exchange(scopeSwitched_, true)) {
    const LibraryScope& scope = library_->scope();
    const std::string folder = arrival.photo.parent_path().string();
    const bool keep = scope.kind == LibraryScope::Kind::all || scope.kind == LibraryScope::Kind::lastImport ||
                      (scope.kind == LibraryScope::Kind::folder && scope.path == folder);
    if (!keep) library_->setScope(LibraryScope::folder(folder));
  }
  if (attempt == 0) {
    const auto& restriction = library_->idRestriction();
    if (arrival.hidden || (restriction && !restriction->contains(id))) library_->clearFiltersAndSearch();
  }
  if (library_->index(id)) {
    library_->select(id, false, false);
    emit frameTaken(q(arrival.frame.string()));
    return;
  }
  if (attempt >= 100) {
    emit frameTaken(q(arrival.frame.string()));
    return;
  }
  QTimer::singleShot(50, this, [this, arrival, attempt] { revealArrival(arrival, attempt + 1); });
}

}  // namespace zelto
