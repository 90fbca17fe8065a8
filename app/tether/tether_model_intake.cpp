// The intake of arrived frames: import into the open catalog, the fit
// preview as the last photo, and the selection in the library.
#include <QTimer>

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
  library_->importFiles({frame.url}, [this, frame, done](const ImportProgress&) { frameImported(frame, done); });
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

}  // namespace

void TetherModel::frameImported(const TetherFrame& frame, std::function<void()> done) {
  if (!library_) {
    done();
    return;
  }
  // A preset that is not listed (deleted since) is skipped without a word.
  std::optional<DevelopPreset> preset;
  if (prefs_.applyPreset && prefs_.presetID && findPreset_) preset = findPreset_(*prefs_.presetID);
  WorkerPool::shared().submit(
      [this, gate = gate_, store = library_->store(), previews = &library_->previews(), frame, done, preset,
       library = QPointer<LibraryModel>(library_)] {
        std::optional<ImageID> id;
        try {
          id = store->imageID(frame.url.string());
        } catch (const std::exception&) {
        }
        std::optional<std::pair<std::string, std::optional<std::string>>> applied;
        if (id && preset) applied = applyArrivalPreset(*store, *id, *preset);
        ImageRef picture;
        if (id) {
          PreviewRequest request{*id, frame.url, PreviewTier::fit, PreviewPriority::visible, 0};
          if (auto result = previews->preview(request); result && result->isReady()) picture = result->image().image;
        }
        gate->post([this, frame, done, id, picture, applied] {
          done();
          if (!id) {
            const std::string name = frame.url.filename().string();
            log_->write("app", "imported frame not found in the catalog: " + name);
            setMessage(name + " arrived but is not in the catalog yet" +
                       (prefs_.applyPreset ? "; the preset was not applied." : "."));
            emit frameTaken(q(frame.url.string()));
            return;
          }
          if (applied) {
            log_->write("app", applied->first);
            if (applied->second) setMessage("Could not apply the preset: " + *applied->second);
          }
          if (picture) {
            latestImage_ = wrapImage(picture);
            emit latestImageChanged();
          }
          revealArrival(*id, frame.url, 0);
        });
      },
      Priority::userInitiated);
}

void TetherModel::revealArrival(ImageID id, const std::filesystem::path& file, int attempt) {
  if (!library_) return;
  const std::string name = file.filename().string();
  if (library_->isEditing()) {
    if (!viewToast_ || viewToast_->first != id || viewToast_->second != name) {
      viewToast_ = std::pair(id, name);
      emit viewToastChanged();
    }
    emit frameTaken(q(file.string()));
    return;
  }
  if (attempt == 0 && !std::exchange(scopeSwitched_, true)) {
    const LibraryScope& scope = library_->scope();
    const std::string folder = file.parent_path().string();
    const bool keep = scope.kind == LibraryScope::Kind::all || scope.kind == LibraryScope::Kind::lastImport ||
                      (scope.kind == LibraryScope::Kind::folder && scope.path == folder);
    if (!keep) library_->setScope(LibraryScope::folder(folder));
  }
  if (library_->index(id)) {
    library_->select(id, false, false);
    emit frameTaken(q(file.string()));
    return;
  }
  if (attempt >= 100) {
    emit frameTaken(q(file.string()));
    return;
  }
  QTimer::singleShot(50, this, [this, id, file, attempt] { revealArrival(id, file, attempt + 1); });
}

}  // namespace zelto
