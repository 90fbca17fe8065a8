// presets/batch_runner.cpp: the read, the bounded transforms, the write and the undo.
#include "presets/batch_runner.h"

#include <atomic>
#include <chrono>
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

/// `a.storageForm() == b.storageForm()` without the copies: the default
/// recipe is stored as the plain one.
bool sameStorageForm(const EditRecipe& a, const EditRecipe& b) {
  return a == b || (a.isDefault() && b.isDefault());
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

// One photo of a batch: where its before comes from, and what its transform made.
struct BatchRunner::Item {
  ImageID id;
  std::optional<std::string> stored;  // its stored recipe JSON; none: no row (or the open photo)
  std::optional<EditRecipe> live;     // the open photo's live recipe
  std::optional<EditRecipe> before;  // with `after`, set only when changed
  std::optional<EditRecipe> after;
  std::optional<StoredRecipe> afterStored;
};

struct BatchRunner::Job {
  BatchRequest request;
  BatchEditor* editor = nullptr;
  std::optional<OpenPhoto> open;  // only when it is one of the ids
  std::function<void(int)> progress;
  std::function<void(BatchOutcome)> done;

  std::vector<Item> work;  // in id order; each item touched by one transform task only
  std::atomic<std::size_t> next = 0;
  std::atomic<std::size_t> finished = 0;
  std::atomic<int> skipped = 0;
  std::atomic<bool> progressPending = false;
  std::mutex mutex;                         // guards encodeError
  std::optional<std::string> encodeError;  // a changed recipe that cannot be stored fails the write
  std::unordered_map<ImageID, EditRecipe> after;  // changed photos, gathered for the write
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
  pool_.submit([self = shared_from_this(), job] { self->read(job); }, Priority::userInitiated);
}

void BatchRunner::read(std::shared_ptr<Job> job) {
  const std::string& title = job->request.title;
  std::unordered_map<ImageID, std::string> stored;
  try {
    stored = store_->storedRecipeJSONs(job->request.ids);
  } catch (const std::exception&) {
    job->outcome.error = title + ": could not read the photos' edits.";
    job->outcome.report = {0, 0, static_cast<int>(job->request.ids.size())};
    post_([job] { job->done(std::move(job->outcome)); });
    return;
  }
  job->work.reserve(job->request.ids.size());
  for (ImageID id : job->request.ids) {
    Item& item = job->work.emplace_back();
    item.id = id;
    if (job->open && job->open->id == id) {
      item.live = job->open->live;
    } else if (auto it = stored.find(id); it != stored.end()) {
      item.stored = std::move(it->second);
    }
  }
  if (job->work.empty()) return write(job);
  const std::size_t workers = std::min(job->work.size(), static_cast<std::size_t>(job->request.limit));
  for (std::size_t i = 0; i < workers; ++i) launch(job);
}

namespace {

/// The photo's before recipe: the live one, the decoded stored one or the
/// default. None when the stored recipe does not decode (a newer schema among them).
std::optional<EditRecipe> beforeOf(const std::optional<EditRecipe>& live, const std::optional<std::string>& stored) {
  if (live) return *live;
  if (!stored) return EditRecipe::defaultRecipe();
  try {
    EditRecipe r = EditRecipe::decodedJSON(*stored);
    if (r == EditRecipe::plainRecipe()) return EditRecipe::defaultRecipe();
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A worker gives the pool back after this long, so other work interleaves
// with long runs of cheap transforms.
constexpr auto kWorkerSlice = std::chrono::milliseconds(20);

}  // namespace

// One of at most `limit` workers: takes the next photo of the list, decodes
// its before, runs the transform and keeps the result in the photo's own
// item (encoded for the write), until the list is done or its slice ends.
void BatchRunner::launch(std::shared_ptr<Job> job) {
  pool_.submit(
      [this, self = shared_from_this(), job] {
        const auto sliceEnd = std::chrono::steady_clock::now() + kWorkerSlice;
        while (true) {
          const std::size_t index = job->next.fetch_add(1);
          if (index >= job->work.size()) return;
          transformOne(*job, job->work[index]);
          const std::size_t finished = job->finished.fetch_add(1) + 1;
          if (job->progress && !job->progressPending.exchange(true)) {
            post_([job] {
              job->progressPending = false;
              job->progress(static_cast<int>(job->finished.load()));
            });
          }
          if (finished == job->work.size()) return write(job);
          if (std::chrono::steady_clock::now() >= sliceEnd) return launch(job);
        }
      },
      Priority::userInitiated);
}

void BatchRunner::transformOne(Job& job, Item& item) {
  std::optional<EditRecipe> before = beforeOf(item.live, item.stored);
  item.stored.reset();
  if (!before) {
    ++job.skipped;  // a recipe that cannot be read is never overwritten
    return;
  }
  std::optional<EditRecipe> result;
  try {
    result = job.request.transform(item.id, *before);
  } catch (const std::exception&) {
    result.reset();  // a transform that fails leaves its photo as it was
  }
  if (!result || *result == *before) {
    ++job.skipped;
    return;
  }
  if (!item.live) {
    try {
      item.afterStored = CatalogStore::storedForm(*result);
    } catch (const std::exception& e) {
      const std::lock_guard lock(job.mutex);
      if (!job.encodeError) job.encodeError = e.what();
    }
  }
  item.before = std::move(before);
  item.after = std::move(result);
}

void BatchRunner::write(std::shared_ptr<Job> job) {
  job->outcome.report.skipped = job->skipped;
  std::vector<std::pair<ImageID, StoredRecipe>> pairs;
  std::size_t changed = 0;
  for (Item& item : job->work) {
    if (!item.after) continue;
    ++changed;
    if (item.afterStored) pairs.emplace_back(item.id, std::move(*item.afterStored));  // the open photo: the editor's
  }
  if (changed == 0) {
    post_([self = shared_from_this(), job] { self->finish(job); });
    return;
  }
  try {
    if (job->encodeError) throw Error(*job->encodeError);
    store_->saveStoredRecipes(pairs);
  } catch (const std::exception& e) {
    job->outcome.error = job->request.title + " failed and was not applied: " + e.what();
    job->outcome.report.failed = static_cast<int>(changed);
    post_([job] { job->done(std::move(job->outcome)); });
    return;
  }
  job->after.reserve(changed);
  for (Item& item : job->work) {
    if (item.after) job->after.emplace(item.id, std::move(*item.after));
  }
  post_([self = shared_from_this(), job] { self->finishOpen(job); });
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
// shows it; otherwise it is stored where it was read from, after the
// editor's saves on their way.
void BatchRunner::finishOpen(std::shared_ptr<Job> job) {
  if (!job->open || !job->after.contains(job->open->id)) return finish(job);
  const OpenPhoto& open = *job->open;
  if (job->editor && sameOpenPhoto(job->editor->openPhoto(), job->open)) {
    job->editor->handOver(job->after.at(open.id));
    return finish(job);
  }
  // The editor moved on, saving the photo's recipe from before the batch as
  // it left: the batch's result is stored once that save is answered, so
  // that it lands last.
  auto store = [this, self = shared_from_this(), job] {
    pool_.submit(
        [this, self, job] {
          const OpenPhoto& o = *job->open;
          try {
            storeOpenOutOfEditor(o.id, o.version, job->after.at(o.id));
          } catch (const std::exception& e) {
            job->after.erase(o.id);
            job->outcome.report.failed += 1;
            job->outcome.error = job->request.title + " could not store one photo: " + e.what();
          }
          post_([self, job] { self->finish(job); });
        },
        Priority::userInitiated);
  };
  if (!job->editor) return store();
  job->editor->whenWritesAnswered(store);
}

void BatchRunner::finish(std::shared_ptr<Job> job) {
  BatchOutcome& out = job->outcome;
  const int n = static_cast<int>(job->after.size());
  out.report.changed = n;
  out.note = batchNote(job->request.title, n, out.report.skipped);
  if (n > 0) {
    BatchRecord record;
    record.title = job->request.title;
    record.before.reserve(job->after.size());
    for (Item& item : job->work) {
      if (job->after.contains(item.id)) record.before.emplace(item.id, std::move(*item.before));
    }
    if (job->open && job->open->version && job->after.contains(job->open->id)) {
      record.version = std::pair{job->open->id, *job->open->version};
    }
    out.touched = keysOf(job->after);
    record.after = std::move(job->after);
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
  auto read = [self = shared_from_this(), job] {
    self->pool_.submit([self, job] { self->undoRead(job); }, Priority::userInitiated);
  };
  if (!editor) return read();
  editor->whenWritesAnswered(read);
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
    if (!sameStorageForm(cur, rec.after.at(id))) {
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
  post_([self = shared_from_this(), job] { self->undoFinishOpen(job); });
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
  // The editor moved on: the photo is restored like the others, from its
  // store, once the editor's save of it (made as it moved on) is answered.
  auto restore = [this, self = shared_from_this(), job, id, finish] {
    pool_.submit(
        [this, self, job, id, finish] {
          const BatchRecord& r = job->record;
          const std::optional<VersionID> version = job->open->version;
          try {
            const std::optional<EditRecipe> stored =
                version ? std::optional(store_->versionRecipe(*version)) : store_->recipe(id);
            const EditRecipe cur = stored.value_or(EditRecipe::defaultRecipe());
            if (sameStorageForm(cur, r.after.at(id))) {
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
  };
  if (!job->editor) return restore();
  job->editor->whenWritesAnswered(restore);
}

}  // namespace zelto
