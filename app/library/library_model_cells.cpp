// Cursor, selection and the cells views bind to, fed in batches.
#include <algorithm>

#include "app/library/library_model.h"
#include "app/library/library_model_private.h"
#include "app/library/logic/selection_moves.h"

namespace zelto {

namespace {
// Requests leave the queue in the order they came, at most this many per read: 2500 waiting ids go
// out as 1000, 1000 and 500.
constexpr std::size_t kLoadBatch = 1000;
constexpr std::size_t kCacheLimit = 20000;
constexpr std::size_t kEditHashLimit = 20000;
// cell() prunes only when the map size is a multiple of 1000 from here on, so at 4000, 5000 and so
// on, which keeps the full scan off most cell creations.
constexpr std::size_t kCellPruneFrom = 4000;
}  // namespace

// ---- cursor and selection --------------------------------------------------

void LibraryModel::setCursor(std::optional<ImageID> c) {
  if (cursor_ == c) return;
  const std::optional<ImageID> old = cursor_;
  cursor_ = c;
  emit cursorChanged();
  // The old cursor is handed over because cursor_ already holds the new one.
  cursorDidChange(old);
}

// Only cells that exist are touched; one made later reads cursor_ in cell().
void LibraryModel::cursorDidChange(std::optional<ImageID> old) {
  if (old) {
    if (auto cell = cells_.find(*old); cell != cells_.end()) cell->second->setIsCursor(false);
  }
  if (cursor_) {
    if (auto cell = cells_.find(*cursor_); cell != cells_.end()) cell->second->setIsCursor(true);
  }
  previews_->holdBackground(0.4);
  schedulePrefetch();
}

// Only cells whose state differs are refreshed: going from {1, 2, 3} to {2, 3, 4} touches 1 and 4.
// The signal goes out before the cells are updated, so a directly connected slot sees the new
// selection_ but old cell flags.
void LibraryModel::setSelection(std::unordered_set<ImageID> s) {
  if (selection_ == s) return;
  std::swap(selection_, s);  // s is now the old selection
  emit selectionChanged();
  if (cells_.empty()) return;
  auto refresh = [&](ImageID id) {
    if (auto cell = cells_.find(id); cell != cells_.end()) {
      cell->second->setIsSelected(selection_.contains(id));
    }
  };
  for (ImageID id : s) {
    if (!selection_.contains(id)) refresh(id);
  }
  for (ImageID id : selection_) {
    if (!s.contains(id)) refresh(id);
  }
}

// Moves the cursor first, then picks one of three selections. Extending wins over toggling and
// replaces the selection with the range from the anchor. If the anchor or the id is not in the
// list, it falls through to the other two cases.
void LibraryModel::select(ImageID id, bool extend, bool toggle) {
  setCursor(id);
  if (extend && anchor_) {
    auto a = index(*anchor_), p = index(id);
    if (a && p) {
      auto range = rangeBetween(ids_, *a, *p);
      setSelection({range.begin(), range.end()});
      return;
    }
  }
  if (toggle) {
    auto s = selection_;
    // erase returns 0 when the id was not selected, and then it is added. The cursor and anchor
    // move to the id even when the toggle deselects it.
    if (!s.erase(id)) s.insert(id);
    setSelection(std::move(s));
  } else {
    setSelection({id});
  }
  // Not reached after a range selection, so repeated extending moves all measure from the same
  // anchor.
  anchor_ = id;
}

// Positions are looked up in a map built on first use. It mirrors ids_, so whatever changes ids_
// has to reset indexCache_, or ranges and cursor steps would use old positions.
std::optional<std::int64_t> LibraryModel::index(ImageID id) {
  if (!indexCache_) indexCache_ = indexOf(ids_);
  auto it = indexCache_->find(id);
  if (it == indexCache_->end()) return std::nullopt;
  return it->second;
}

void LibraryModel::moveCursor(qint64 step, bool extend) {
  if (ids_.empty()) return;
  // With no cursor, or one that is not in the list, the step counts from position 0.
  std::int64_t p = cursor_ ? index(*cursor_).value_or(0) : 0;
  // A first extending move starts its range at the cursor.
  if (extend && !anchor_ && cursor_) anchor_ = cursor_;
  select(ids_[static_cast<std::size_t>(clampedStep(static_cast<std::int64_t>(ids_.size()), p, step))],
         extend, false);
}

void LibraryModel::moveCursorToEnd(int direction, bool extend) {
  if (ids_.empty()) return;
  // This has to come before select(), which overwrites cursor_ and would lose the start of the
  // range.
  if (extend && !anchor_ && cursor_) anchor_ = cursor_;
  select(direction < 0 ? ids_.front() : ids_.back(), extend, false);
}

// With day groups in the grid, groupedRowTarget picks the photo. If it gives none, or the cursor
// is not in the list, the move is a plain step of one row's width: 4 columns and direction -1 make
// a step of -4.
void LibraryModel::moveCursorRow(int direction, bool extend) {
  if (ids_.empty()) return;
  const std::int64_t n = columns_ < 2 ? 1 : columns_;
  if (mode_ == LibraryMode::grid && !dayGroups_.empty() && cursor_) {
    if (auto p = index(*cursor_)) {
      if (auto target = groupedRowTarget(*p, direction, n, dayGroups_)) {
        if (extend && !anchor_) anchor_ = cursor_;
        select(ids_[static_cast<std::size_t>(*target)], extend, false);
        return;
      }
    }
  }
  moveCursor(direction * n, extend);
}

std::vector<ImageID> LibraryModel::targetIDs() const { return targetsOf(selection_, cursor_); }

// ---- cells ---------------------------------------------------------------------

std::shared_ptr<CellState> LibraryModel::cell(ImageID id) {
  // Views asking for the same id share one cell, which is how later loads reach them through
  // cells_.
  if (auto c = cells_.find(id); c != cells_.end()) return c->second;
  if (cells_.size() >= kCellPruneFrom && cells_.size() % 1000 == 0) pruneCells();
  // deleteLater keeps the object until its event loop runs, so dropping the last reference inside
  // one of its own signal handlers does not destroy it in mid-call.
  auto cell = std::shared_ptr<CellState>(new CellState, [](CellState* c) { c->deleteLater(); });
  auto summary = cache_.find(id);
  if (summary != cache_.end()) cell->updateSummary(summary->second);
  if (auto v = versionCounts_.find(id); v != versionCounts_.end()) cell->setVersionCount(v->second);
  cell->setIsCursor(cursor_ == id);
  cell->setIsSelected(selection_.contains(id));
  auto hash = editHashes_.find(id);
  if (hash != editHashes_.end()) cell->setEditHash(hash->second);
  cells_[id] = cell;
  // A stored hash of 0 counts as known and causes no load; only a missing entry does. A missing
  // version count alone does not ask for one either.
  if (summary == cache_.end() || hash == editHashes_.end()) requestLoad(id);
  return cell;
}

// A use count of 1 means only the map still holds the cell. A pruned cell is rebuilt from the
// caches when cell() is asked for it again.
void LibraryModel::pruneCells() {
  std::erase_if(cells_, [](const auto& entry) { return entry.second.use_count() == 1; });
}

std::optional<ImageSummary> LibraryModel::summary(ImageID id) {
  if (auto s = cache_.find(id); s != cache_.end()) return s->second;
  requestLoad(id);
  return std::nullopt;
}

// On a cache hit done runs before this returns; otherwise it runs from the background read's
// callback, with no value if the read fails or finds nothing.
void LibraryModel::loadSummary(ImageID id, std::function<void(std::optional<ImageSummary>)> done) {
  if (auto s = cache_.find(id); s != cache_.end()) {
    done(s->second);
    return;
  }
  // Taken when the read is issued, from the counter that flushPendingLoads also uses, so a higher
  // number means a later request.
  const std::uint64_t seq = ++nextSummarySeq_;
  inBackground([id](CatalogStore& s) { return s.summaries({id}); },
               [this, id, seq, done](Outcome<std::vector<ImageSummary>> o) {
                 if (!o.ok() || o.value->empty()) return done(std::nullopt);
                 // Another load may have filled the entry meanwhile; it is then kept, while done
                 // still gets the value read here.
                 if (!cache_.contains(id)) {
                   storeSummaries({o.value->front()}, seq, false);
                   ++summaryRevision_;
                   emit summaryRevisionChanged();
                 }
                 done(o.value->front());
               });
}

// pendingLoad_ drops duplicates and pendingOrder_ keeps the order, so the two must change
// together. loadScheduled_ allows one waiting timer however many ids are added.
void LibraryModel::requestLoad(ImageID id) {
  if (pendingLoad_.insert(id).second) pendingOrder_.push_back(id);
  if (loadScheduled_) return;
  loadScheduled_ = true;
  // A short wait lets the cells made during one layout pass share a batch.
  QTimer::singleShot(4, Qt::PreciseTimer, this, &LibraryModel::flushPendingLoads);
}

namespace {
// An absent map means that read failed and the old values stay; an empty map is a valid answer.
struct LoadedBatch {
  std::vector<ImageSummary> summaries;
  std::optional<std::unordered_map<ImageID, std::int64_t>> versionCounts;
  std::optional<std::unordered_map<ImageID, std::uint64_t>> editHashes;
};
}  // namespace

void LibraryModel::flushPendingLoads() {
  loadScheduled_ = false;
  const std::size_t n = std::min(kLoadBatch, pendingOrder_.size());
  if (n == 0) return;
  std::vector<ImageID> batch(pendingOrder_.begin(), pendingOrder_.begin() + static_cast<std::ptrdiff_t>(n));
  pendingOrder_.erase(pendingOrder_.begin(), pendingOrder_.begin() + static_cast<std::ptrdiff_t>(n));
  // The ids are released before the read starts, so a request made while it runs queues them again
  // instead of being dropped as a duplicate.
  for (ImageID id : batch) pendingLoad_.erase(id);
  const std::uint64_t seq = ++nextSummarySeq_;
  inBackground(
      [batch](CatalogStore& s) {
        LoadedBatch b;
        b.summaries = s.summaries(batch);
        // Counts and hashes are extras: if either read throws, the summaries are still delivered.
        try {
          b.versionCounts = s.versionCounts(batch);
        } catch (...) {
        }
        try {
          b.editHashes = s.editedRecipeHashes(batch);
        } catch (...) {
        }
        return b;
      },
      [this, batch, seq](Outcome<LoadedBatch> o) {
        if (o.ok()) {
          // The summary cache is emptied as a whole, not trimmed: 19,500 entries plus 600 new ones
          // exceed the limit, and only the 600 remain. The sequence numbers and version counts go
          // with it; edit hashes have their own limit below.
          if (cache_.size() + o.value->summaries.size() > kCacheLimit) {
            cache_.clear();
            summarySeq_.clear();
            versionCounts_.clear();
          }
          storeSummaries(o.value->summaries, seq, true);
          if (o.value->versionCounts) {
            for (const auto& [id, count] : *o.value->versionCounts) {
              versionCounts_[id] = count;
              if (auto c = cells_.find(id); c != cells_.end()) c->second->setVersionCount(count);
            }
          }
          if (o.value->editHashes) {
            if (editHashes_.size() > kEditHashLimit) {
              // Entries with a live cell stay, so the map can remain above the limit.
              std::erase_if(editHashes_, [&](const auto& e) { return !cells_.contains(e.first); });
            }
            for (ImageID id : batch) {
              auto h = o.value->editHashes->find(id);
              // An id without a hash is recorded as 0, otherwise cell() would request it again
              // each time its cell is rebuilt.
              std::uint64_t hash = h == o.value->editHashes->end() ? 0 : h->second;
              editHashes_[id] = hash;
              if (auto c = cells_.find(id); c != cells_.end()) c->second->setEditHash(hash);
            }
          }
          ++summaryRevision_;
          emit summaryRevisionChanged();
        }
        // Also reached after a failed batch, so the rest of the queue goes on; the failed ids are
        // not queued again.
        if (!pendingOrder_.empty() && !loadScheduled_) {
          loadScheduled_ = true;
          QTimer::singleShot(0, this, &LibraryModel::flushPendingLoads);
        }
      });
  // Requests made while this batch is read start further batches at once.
  if (!pendingOrder_.empty() && !loadScheduled_) {
    loadScheduled_ = true;
    QTimer::singleShot(0, this, &LibraryModel::flushPendingLoads);
  }
}

// requestLoad does not look at the cache, so cells already filled are read again too. It only
// queues, so cells_ does not change during the loop.
void LibraryModel::reloadAllCells() {
  for (const auto& [id, c] : cells_) requestLoad(id);
}

// Photos missing from the answer keep their previous count.
void LibraryModel::refreshVersionCounts(const std::vector<ImageID>& photos) {
  inBackground([photos](CatalogStore& s) { return s.versionCounts(photos); },
               [this](Outcome<std::unordered_map<ImageID, std::int64_t>> o) {
                 if (!o.ok()) return;
                 for (const auto& [id, count] : *o.value) {
                   versionCounts_[id] = count;
                   if (auto c = cells_.find(id); c != cells_.end()) c->second->setVersionCount(count);
                 }
                 ++summaryRevision_;
                 emit summaryRevisionChanged();
               });
}

void LibraryModel::startVersionWatch() {
  auto watch = std::make_unique<Watch>();
  watch->thread = std::jthread([this, store = store_, gate = gate_, done = watch->done](std::stop_token stop) {
    try {
      auto changes = store->versionChanges();
      while (changes->next(stop)) {
        gate->post([this] {
          // The timer is used in the posted call, not on the watch thread, because Qt timers must
          // be started from their own thread. A running one is not restarted, so a steady stream
          // of changes cannot keep putting off the refresh.
          if (!editHashDelay_.isActive()) editHashDelay_.start();
        });
      }
    } catch (...) {
    }
    *done = true;
  });
  versionWatch_ = std::move(watch);
}

void LibraryModel::refreshEditHashes() {
  std::vector<ImageID> photos;
  for (const auto& [id, c] : cells_) photos.push_back(id);
  inBackground([photos](CatalogStore& s) { return s.editedRecipeHashes(photos); },
               [this, photos](Outcome<std::unordered_map<ImageID, std::uint64_t>> o) {
                 if (!o.ok()) return;
                 std::unordered_map<ImageID, std::uint64_t> hashes;
                 for (ImageID id : photos) {
                   auto h = o.value->find(id);
                   hashes[id] = h == o.value->end() ? 0 : h->second;
                 }
                 // The whole map is replaced, which drops hashes of photos that had no cell when
                 // the read began, including any a batch stored meanwhile.
                 editHashes_ = std::move(hashes);
                 for (const auto& [id, cell] : cells_) {
                   auto h = editHashes_.find(id);
                   if (h != editHashes_.end()) {
                     cell->setEditHash(h->second);
                   } else {
                     requestLoad(id);  // made during the read
                   }
                 }
               });
}

void LibraryModel::pictureFailedFor(ImageID id) {
  picturesFailed_.insert(id);
  if (auto c = cells_.find(id); c != cells_.end()) c->second->bumpPreviewTick();
}

// The held editor picture is released once the preview with the same id and hash is ready, even if
// no cell exists. A preview for an older hash does not bump the cell.
void LibraryModel::editedPreviewReady(ImageID id, std::uint64_t hash) {
  if (editorPicture_ && editorPicture_->id == id && editorPicture_->hash == hash) editorPicture_.reset();
  auto c = cells_.find(id);
  if (c == cells_.end() || c->second->editHash() != hash) return;
  c->second->bumpPreviewTick();
}

// One picture is held at a time; a null picture or a hash of 0 just clears it.
void LibraryModel::holdEditorPicture(ImageID id, std::uint64_t hash, ImageRef picture) {
  editorPicture_.reset();
  if (picture && hash != 0) editorPicture_ = EditorPicture{id, hash, std::move(picture)};
}

ImageRef LibraryModel::editorPicture(ImageID id, std::uint64_t hash) const {
  if (!editorPicture_ || editorPicture_->id != id || editorPicture_->hash != hash) return nullptr;
  return editorPicture_->picture;
}

}  // namespace zelto
