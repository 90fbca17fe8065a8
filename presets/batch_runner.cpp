// presets/batch_runner.cpp: the read, the bounded transforms, the write and the undo.
#include "presets/batch_runner.h"

#include <mutex>
#include <unordered_set>

#include "platform/dispatch/worker_pool.h"
#include "presets/look_source.h"

namespace zelto {

std::vector<ImageID> distinctIDs(const std::vector<ImageID>& ids) {
  std::vector<ImageID> out;
  std::unordered_set<ImageID> seen;
  for (ImageID id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

namespace {

std::string photos(int n) { return std::to_string(n) + (n == 1 ? " photo" : " photos"); }

std::vector<ImageID> keysOf(const std::unordered_map<ImageID, EditRecipe>& m) {
  std::vector<ImageID> out;
  out.reserve(m.size());
  for (const auto& [id, r] : m) out.push_back(id);
  return out;
}

bool sameOpenPhoto(const std::optional<OpenPhoto>& a, const std::optional<OpenPhoto>& b) {
  return a && b && a->id == b->id && a->version == b->version;
}

}  // namespace

std::string batchNote(const std::string& title, int changed, int skipped) {
  if (changed == 0) return title + ": nothing to change";
  std::string note = title + ": " + photos(changed) + " changed";
  if (skipped > 0) note += ", " + std::to_string(skipped) + " left as they were";
  return note;
}

std::string undoNote(const std::string& title, int editedSince) {
  std::string note = "Undid " + title;
  if (editedSince > 0) note += " (" + std::to_string(editedSince) + " edited since, left alone)";
  return note;
}

BatchTransform magicEditTransform(FileURLs urls) {
  auto held = std::make_shared<const FileURLs>(std::move(urls));
  return [held](ImageID id, const EditRecipe& r) -> std::optional<EditRecipe> {
    auto url = held->find(id);
    if (url == held->end()) return std::nullopt;
    const std::optional<LookStats> stats = measurePhoto(url->second, r.geometry);
    if (!stats) return std::nullopt;
    return applySuggestion(r, magicBaselineSuggestion(*stats));
  };
}

BatchTransform matchLookTransform(FileURLs urls, LookStats reference, MatchLook::Options options, double strength) {
  auto held = std::make_shared<const FileURLs>(std::move(urls));
  return [held, reference = std::move(reference), options, strength](ImageID id,
                                                                      const EditRecipe& r) -> std::optional<EditRecipe> {
    auto url = held->find(id);
    if (url == held->end()) return std::nullopt;
    const std::optional<LookStats> stats = measurePhoto(url->second);
    if (!stats) return std::nullopt;
    return matchedRecipe(r, *stats, reference, options, strength);
  };
}

struct BatchRunner::Job {
  BatchRequest request;
  BatchEditor* editor = nullptr;
  std::optional<OpenPhoto> open;  // only when it is one of the ids
  std::function<void(int)> progress;
  std::function<void(BatchOutcome)> done;

  std::vector<std::pair<ImageID, EditRecipe>> work;  // (id, before) in id order
  std::mutex mutex;                                  // guards what the transforms merge into
  std::unordered_map<ImageID, EditRecipe> after;
  std::size_t next = 0;
  std::size_t finished = 0;
  BatchOutcome outcome;
};

struct BatchRunner::UndoJob {
  BatchRecord record;
  BatchEditor* editor = nullptr;
  std::optional<OpenPhoto> open;
  std::function<void(UndoOutcome)> done;
  UndoOutcome outcome;
};

BatchRunner::BatchRunner(std::shared_ptr<CatalogStore> store, Post post, WorkerPool* pool)
    : store_(std::move(store)), post_(std::move(post)), pool_(pool ? *pool : WorkerPool::shared()) {}

void BatchRunner::run(BatchRequest request, BatchEditor* editor, std::function<void(int)> progress,
                      std::function<void(BatchOutcome)> done) {
  auto job = std::make_shared<Job>();
  job->request = std::move(request);
  job->request.limit = std::max(job->request.limit, 1);
  job->editor = editor;
  job->progress = std::move(progress);
  job->done = std::move(done);
  if (editor) {
    std::optional<OpenPhoto> open = editor->openPhoto();
    const auto& ids = job->request.ids;
    if (open && std::find(ids.begin(), ids.end(), open->id) != ids.end()) job->open = std::move(open);
  }
  pool_.submit([this, job] { read(job); }, Priority::userInitiated);
}

void BatchRunner::read(std::shared_ptr<Job> job) {
  const std::string& title = job->request.title;
  std::unordered_map<ImageID, EditRecipe> recipes;
  std::unordered_set<ImageID> unreadable;
  try {
    std::tie(recipes, unreadable) = store_->recipes(job->request.ids);
  } catch (const std::exception&) {
    job->outcome.error = title + ": could not read the photos' edits.";
    job->outcome.report = {0, 0, static_cast<int>(job->request.ids.size())};
    post_([job] { job->done(std::move(job->outcome)); });
    return;
  }
  for (ImageID id : job->request.ids) {
    if (unreadable.contains(id)) {
      ++job->outcome.report.skipped;  // a recipe that cannot be read is never overwritten
      continue;
    }
    if (job->open && job->open->id == id) {
      job->work.emplace_back(id, job->open->live);
      continue;
    }
    auto it = recipes.find(id);
    job->work.emplace_back(id, it != recipes.end() ? it->second : EditRecipe::defaultRecipe());
  }
  if (job->work.empty()) return write(job);
  const std::size_t first = std::min(job->work.size(), static_cast<std::size_t>(job->request.limit));
  job->next = first;
  for (std::size_t i = 0; i < first; ++i) launch(job, i);
}

void BatchRunner::launch(std::shared_ptr<Job> job, std::size_t index) {
  pool_.submit(
      [this, job, index] {
        const auto& [id, before] = job->work[index];
        std::optional<EditRecipe> result;
        try {
          result = job->request.transform(id, before);
        } catch (const std::exception&) {
          result.reset();  // a transform that fails leaves its photo as it was
        }
        std::optional<std::size_t> nextIndex;
        std::size_t finished = 0;
        {
          const std::lock_guard lock(job->mutex);
          if (!result || *result == before) {
            ++job->outcome.report.skipped;
          } else {
            job->after[id] = std::move(*result);
          }
          finished = ++job->finished;
          if (job->next < job->work.size()) nextIndex = job->next++;
        }
        if (job->progress) post_([job, finished] { job->progress(static_cast<int>(finished)); });
        if (nextIndex) launch(job, *nextIndex);
        if (finished == job->work.size()) write(job);
      },
      Priority::userInitiated);
}

void BatchRunner::write(std::shared_ptr<Job> job) {
  if (job->after.empty()) {
    post_([this, job] { finish(job); });
    return;
  }
  std::vector<std::pair<ImageID, EditRecipe>> pairs;
  pairs.reserve(job->after.size());
  for (const auto& [id, before] : job->work) {
    if (job->open && job->open->id == id) continue;  // the editor's, stored by the editor
    auto it = job->after.find(id);
    if (it != job->after.end()) pairs.emplace_back(id, it->second);
  }
  try {
    store_->saveRecipes(pairs);
  } catch (const std::exception& e) {
    job->outcome.error = job->request.title + " failed and was not applied: " + e.what();
    job->outcome.report.failed = static_cast<int>(job->after.size());
    job->after.clear();
    post_([job] { job->done(std::move(job->outcome)); });
    return;
  }
  post_([this, job] { finishOpen(job); });
}

void BatchRunner::storeOpenOutOfEditor(ImageID id, const std::optional<VersionID>& version,
                                       const EditRecipe& recipe) const {
  if (version) {
    store_->saveVersionRecipe(recipe, *version);
  } else {
    store_->saveRecipes({{id, recipe}});
  }
}

// On the editor's thread: the open photo goes to the editor while it still
// shows it; otherwise it is stored where it was read from.
void BatchRunner::finishOpen(std::shared_ptr<Job> job) {
  if (!job->open || !job->after.contains(job->open->id)) return finish(job);
  const OpenPhoto& open = *job->open;
  if (job->editor && sameOpenPhoto(job->editor->openPhoto(), job->open)) {
    job->editor->handOver(job->after.at(open.id));
    return finish(job);
  }
  pool_.submit(
      [this, job] {
        const OpenPhoto& o = *job->open;
        try {
          storeOpenOutOfEditor(o.id, o.version, job->after.at(o.id));
        } catch (const std::exception& e) {
          job->after.erase(o.id);
          job->outcome.report.failed += 1;
          job->outcome.error = job->request.title + " could not store one photo: " + e.what();
        }
        post_([this, job] { finish(job); });
      },
      Priority::userInitiated);
}

void BatchRunner::finish(std::shared_ptr<Job> job) {
  BatchOutcome& out = job->outcome;
  const int n = static_cast<int>(job->after.size());
  out.report.changed = n;
  out.note = batchNote(job->request.title, n, out.report.skipped);
  if (n > 0) {
    BatchRecord record;
    record.title = job->request.title;
    for (const auto& [id, before] : job->work) {
      if (job->after.contains(id)) record.before.emplace(id, before);
    }
    record.after = job->after;
    if (job->open && job->open->version && job->after.contains(job->open->id)) {
      record.version = std::pair{job->open->id, *job->open->version};
    }
    out.touched = keysOf(job->after);
    out.record = std::move(record);
  }
  job->done(std::move(out));
}

void BatchRunner::undo(BatchRecord record, BatchEditor* editor, std::function<void(UndoOutcome)> done) {
  auto job = std::make_shared<UndoJob>();
  job->record = std::move(record);
  job->editor = editor;
  job->done = std::move(done);
  if (editor) {
    std::optional<OpenPhoto> open = editor->openPhoto();
    if (open && job->record.before.contains(open->id)) job->open = std::move(open);
  }
  pool_.submit([this, job] { undoRead(job); }, Priority::userInitiated);
}

void BatchRunner::undoRead(std::shared_ptr<UndoJob> job) {
  const BatchRecord& rec = job->record;
  UndoOutcome& out = job->outcome;
  auto fail = [&](const std::exception& e) {
    out = UndoOutcome{};
    out.error = "Could not undo " + rec.title + ": " + e.what();
    out.keep = rec;
    post_([job] { job->done(std::move(job->outcome)); });
  };
  const std::optional<ImageID> openID = job->open ? std::optional(job->open->id) : std::nullopt;
  const bool versionPhotoOutside = rec.version && rec.version->first != openID;
  std::unordered_map<ImageID, EditRecipe> current;
  std::unordered_set<ImageID> unreadable;
  std::optional<EditRecipe> versionCurrent;
  try {
    std::tie(current, unreadable) = store_->recipes(keysOf(rec.before));
    if (versionPhotoOutside) versionCurrent = store_->versionRecipe(rec.version->second);
  } catch (const std::exception& e) {
    return fail(e);  // the current recipes are unknown: nothing may be restored on that read
  }
  std::vector<std::pair<ImageID, EditRecipe>> restores;
  std::optional<EditRecipe> versionRestore;
  for (const auto& [id, old] : rec.before) {
    if (id == openID) continue;
    const bool inVersion = versionPhotoOutside && rec.version->first == id;
    if (!inVersion && unreadable.contains(id)) {
      ++out.editedSince;
      continue;
    }
    const auto it = current.find(id);
    const EditRecipe& cur = inVersion ? *versionCurrent : it != current.end() ? it->second : EditRecipe::defaultRecipe();
    if (cur.storageForm() != rec.after.at(id).storageForm()) {
      ++out.editedSince;
      continue;
    }
    if (inVersion) {
      versionRestore = old;
    } else {
      restores.emplace_back(id, old);
    }
  }
  try {
    store_->saveRecipes(restores);
    if (versionRestore) store_->saveVersionRecipe(*versionRestore, rec.version->second);
  } catch (const std::exception& e) {
    return fail(e);
  }
  out.restored = static_cast<int>(restores.size()) + (versionRestore ? 1 : 0);
  post_([this, job] { undoFinishOpen(job); });
}

void BatchRunner::undoFinishOpen(std::shared_ptr<UndoJob> job) {
  const BatchRecord& rec = job->record;
  UndoOutcome& out = job->outcome;
  auto finish = [job] {
    UndoOutcome& o = job->outcome;
    o.note = undoNote(job->record.title, o.editedSince);
    o.touched = keysOf(job->record.before);
    job->done(std::move(o));
  };
  if (!job->open) return finish();
  const ImageID id = job->open->id;
  const std::optional<OpenPhoto> now = job->editor ? job->editor->openPhoto() : std::nullopt;
  if (sameOpenPhoto(now, job->open)) {
    if (now->live == rec.after.at(id)) {
      job->editor->handOver(rec.before.at(id));
      ++out.restored;
    } else {
      ++out.editedSince;
    }
    return finish();
  }
  // The editor moved on: the photo is restored like the others, from its store.
  pool_.submit(
      [this, job, id, finish] {
        const BatchRecord& r = job->record;
        const std::optional<VersionID> version = job->open->version;
        try {
          const std::optional<EditRecipe> stored =
              version ? std::optional(store_->versionRecipe(*version)) : store_->recipe(id);
          const EditRecipe cur = stored.value_or(EditRecipe::defaultRecipe());
          if (cur.storageForm() == r.after.at(id).storageForm()) {
            storeOpenOutOfEditor(id, version, r.before.at(id));
            ++job->outcome.restored;
          } else {
            ++job->outcome.editedSince;
          }
        } catch (const std::exception& e) {
          job->outcome.error = "Could not undo " + r.title + " on one photo: " + e.what();
        }
        post_(finish);
      },
      Priority::userInitiated);
}

}  // namespace zelto
