// The photo list: settings, the live catalog feed and the lists it yields.
#include <algorithm>

#include "app/library/library_model.h"
#include "app/library/library_model_private.h"
#include "catalog/query/image_list_feed.h"

namespace zelto {

namespace {
// refreshSummaries reads at most this many rows per store call: 4500 wanted photos go as 2000,
// 2000 and 500.
constexpr std::size_t kRefreshChunk = 2000;
// The cache is looked through for leftovers only above this size. Pruning drops just the photos
// outside the list, so a longer list can keep more entries than this.
constexpr std::size_t kCachePruneAbove = 4000;
constexpr double kLastImportGap = 1800;
}  // namespace

// ---- settings ------------------------------------------------------------

void LibraryModel::setScope(LibraryScope s) {
  if (list_.scope == s) return;
  list_.scope = std::move(s);
  emit scopeChanged();
  scopeDidChange();
}

// Cursor and selection are cleared before the reload, so the new list starts at its first photo
// instead of near the old place. For the last import, the list is first queried with the start
// already held; a different start read from the catalog then reloads it.
void LibraryModel::scopeDidChange() {
  setCursor(std::nullopt);
  setSelection({});
  reload();
  if (list_.scope.kind == LibraryScope::Kind::lastImport) loadLastImportStart();
}

void LibraryModel::setLastImportStart(std::optional<double> t) {
  if (list_.lastImportStart == t) return;
  list_.lastImportStart = t;
  emit lastImportStartChanged();
  if (list_.scope.kind == LibraryScope::Kind::lastImport) reload();
}

void LibraryModel::setSearchText(std::string text) {
  if (list_.searchText == text) return;
  list_.searchText = std::move(text);
  emit searchTextChanged();
  restartSearchDelay();
}

void LibraryModel::restartSearchDelay() { searchDelay_.start(); }

// The signal goes out only on a real change, but the reload runs either way, so setting the same
// rating again still starts a fresh watch.
void LibraryModel::setMinRating(std::int64_t r) {
  if (list_.minRating != r) {
    list_.minRating = r;
    emit minRatingChanged();
  }
  reload();
}

void LibraryModel::setFlagFilter(FlagFilter f) {
  if (list_.flagFilter != f) {
    list_.flagFilter = f;
    emit flagFilterChanged();
  }
  reload();
}

// The rating and flag setters each reload, and the second watch supersedes the first. The search
// text comes after them because reload() stops the search delay that a changed text starts.
void LibraryModel::clearFiltersAndSearch() {
  setMinRating(0);
  setFlagFilter(FlagFilter::all);
  if (!list_.searchText.empty()) setSearchText({});
  // Lifting the restriction lifts the review filter: the cull model follows it.
  setIdRestriction(std::nullopt);
}

QString LibraryModel::flagFilterText() const {
  return QString::fromUtf8(rawValue(list_.flagFilter).data(),
                           static_cast<qsizetype>(rawValue(list_.flagFilter).size()));
}

// Text that names no filter is ignored and the current filter stays.
void LibraryModel::setFlagFilterText(const QString& text) {
  if (auto f = flagFilterFromRawValue(text.toStdString())) setFlagFilter(*f);
}

void LibraryModel::setSortKey(ImageSortKey k) {
  const bool changed = list_.sortKey != k;
  if (changed) {
    list_.sortKey = k;
    emit sortKeyChanged();
  }
  reload();
  if (changed) updateDayGroups(true);
}

void LibraryModel::setAscending(bool v) {
  if (list_.ascending != v) {
    list_.ascending = v;
    emit ascendingChanged();
  }
  reload();
}

void LibraryModel::setCollapseStacks(bool v) {
  if (list_.collapseStacks == v) return;
  list_.collapseStacks = v;
  emit collapseStacksChanged();
  reload();
}

// No query runs here: the full list kept from the last load is filtered again, so lifting the
// restriction brings every photo back. An empty set is not the same as none: it leaves the list
// empty.
void LibraryModel::setIdRestriction(std::optional<std::unordered_set<ImageID>> r) {
  if (idRestriction_ == r) return;
  idRestriction_ = std::move(r);
  emit idRestrictionChanged();
  applyIDs(unrestrictedIDs_);
}

// ---- the live list ----------------------------------------------------------

void LibraryModel::reload() {
  // The watch started next takes the current query, so a search delay still pending would only
  // start another one.
  searchDelay_.stop();
  startWatch();
}

void LibraryModel::reapWatches() {
  // Destroying a watch joins its thread. Only those that have set done, their last step, are
  // dropped, so the join does not wait for a running query.
  std::erase_if(retiredWatches_, [](const std::unique_ptr<Watch>& w) { return w->done->load(); });
}

void LibraryModel::startWatch() {
  // Work that an older watch has already posted carries its old number and is dropped when it
  // runs; a stop request alone could not call it back.
  const std::uint64_t generation = ++listGeneration_;
  if (watch_) {
    watch_->thread.request_stop();
    retiredWatches_.push_back(std::move(watch_));
  }
  reapWatches();
  auto watch = std::make_unique<Watch>();
  // The thread works on its own copies of the store, gate and query. The model's fields are
  // touched only in the closures posted through the gate.
  watch->thread = std::jthread([this, store = store_, gate = gate_, query = currentQuery(),
                                generation, done = watch->done](std::stop_token stop) {
    try {
      auto feed = store->imageListChanges(query);
      while (auto change = feed->next(stop)) {
        if (stop.stop_requested()) break;
        // With the order unchanged the ids need no new query; only the summaries of the changed
        // photos are read again.
        if (!change->orderChanged) {
          gate->post([this, generation, changed = std::move(change->changedIDs)] {
            if (generation == listGeneration_) refreshSummaries(changed);
          });
          continue;
        }
        std::vector<ImageID> list;
        try {
          list = store->imageIDs(query);
        } catch (...) {
          continue;  // the list stays; a later change retries
        }
        if (stop.stop_requested()) break;
        // Each photo's place in the list, made here rather than on the GUI
        // thread: on a large catalog the first frame would wait for it.
        IndexMap places = indexOf(list);
        gate->post([this, generation, list = std::move(list), places = std::move(places)]() mutable {
          if (generation != listGeneration_) return;  // a newer query owns the list
          applyIDs(std::move(list), std::move(places));
          std::unordered_set<ImageID> cached;
          for (const auto& [id, s] : cache_) cached.insert(id);
          // This follows applyIDs so that photos just pruned from the cache are not read again.
          // The read runs in the background, so the waiters told next may still see old summaries.
          refreshSummaries(cached);
          listLoaded(generation);
        });
      }
    } catch (...) {
      // The feed could not be set up; the list stays as it was.
    }
    *done = true;
  });
  watch_ = std::move(watch);
}

// The callback is tied to the generation current now, so call this after the reload it should wait
// for.
void LibraryModel::whenListLoaded(std::function<void()> done) {
  listLoaded_.emplace_back(listGeneration_, std::move(done));
}

void LibraryModel::listLoaded(std::uint64_t generation) {
  std::vector<std::function<void()>> due;
  // A list of generation 5 releases waiters of 4 and 5 and keeps those of 6. They are taken out
  // before being called, so a callback may register a new waiter.
  std::erase_if(listLoaded_, [&](auto& waiting) {
    if (waiting.first > generation) return false;
    due.push_back(std::move(waiting.second));
    return true;
  });
  for (auto& f : due) f();
}

LibraryModel::IndexMap LibraryModel::indexOf(const std::vector<ImageID>& list) {
  IndexMap places;
  places.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) places.emplace(list[i], static_cast<std::int64_t>(i));
  return places;
}

void LibraryModel::applyIDs(std::vector<ImageID> list, std::optional<IndexMap> places) {
  if (unrestrictedIDs_ != list) {
    unrestrictedIDs_ = list;
    emit unrestrictedIDsChanged();
  }
  if (idRestriction_) {
    std::erase_if(list, [&](ImageID id) { return !idRestriction_->contains(id); });
  }
  std::int64_t remembered = 0;
  // The cursor's place must be read before ids_ is replaced. If its photo is gone, the cursor
  // takes the same place, or the last one: place 7 in a new list of 5 gives min(7, 4) = 4.
  if (cursor_) remembered = index(*cursor_).value_or(0);
  const bool changed = ids_ != list;
  ids_ = std::move(list);
  // Places made for the unrestricted list hold only while nothing was left out.
  if (places && places->size() == ids_.size()) {
    indexCache_ = std::move(places);
  } else {
    indexCache_.reset();
  }
  // The revision is told once the list it stands for is in place: a view
  // that follows the revision reads the new list.
  ++idsRevision_;
  if (changed) emit idsChanged();
  emit idsRevisionChanged();

  if (cursor_ && !index(*cursor_)) {
    if (ids_.empty()) {
      setCursor(std::nullopt);
    } else {
      setCursor(ids_[static_cast<std::size_t>(
          std::min<std::int64_t>(remembered, static_cast<std::int64_t>(ids_.size()) - 1))]);
    }
  }
  if (!cursor_ && !ids_.empty()) setCursor(ids_.front());
  if (!selection_.empty()) {
    std::unordered_set<ImageID> kept;
    for (ImageID id : selection_) {
      if (index(id)) kept.insert(id);
    }
    setSelection(std::move(kept));
  }
  if (cache_.size() > kCachePruneAbove) {
    std::erase_if(cache_, [&](const auto& entry) { return !index(entry.first); });
    // This runs after the cache is pruned, since it keeps only the numbers of photos still cached.
    std::erase_if(summarySeq_, [&](const auto& entry) { return !cache_.contains(entry.first); });
  }
  ++summaryRevision_;
  emit summaryRevisionChanged();
  updateDayGroups(true);
}

void LibraryModel::refreshSummaries(const std::unordered_set<ImageID>& photos) {
  std::vector<ImageID> wanted;
  for (ImageID id : photos) {
    if (cache_.contains(id)) wanted.push_back(id);
  }
  if (wanted.empty()) return;
  // Numbers are given when a read is asked for, not when it ends. If read 8 finishes before read
  // 7, storeSummaries skips the rows of 7 that 8 has already stored.
  const std::uint64_t seq = ++nextSummarySeq_;
  inBackground(
      [wanted](CatalogStore& s) {
        std::vector<ImageSummary> rows;
        for (std::size_t i = 0; i < wanted.size(); i += kRefreshChunk) {
          std::vector<ImageID> chunk(wanted.begin() + static_cast<std::ptrdiff_t>(i),
                                     wanted.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(wanted.size(), i + kRefreshChunk)));
          auto part = s.summaries(chunk);
          rows.insert(rows.end(), part.begin(), part.end());
        }
        return rows;
      },
      [this, seq](Outcome<std::vector<ImageSummary>> o) {
        if (!o.ok()) return;
        storeSummaries(*o.value, seq, true);
        ++summaryRevision_;
        emit summaryRevisionChanged();
      });
}

void LibraryModel::storeSummaries(const std::vector<ImageSummary>& rows, std::uint64_t seq,
                                  bool overwrite) {
  for (const ImageSummary& row : rows) {
    auto known = summarySeq_.find(row.id);
    if (known != summarySeq_.end() && known->second > seq) continue;  // a newer read stored it
    // Without overwrite, rows only fill gaps: a cached summary and its number stay as they are.
    if (!overwrite && cache_.contains(row.id)) continue;
    const ImageSummary& shown = cache_[row.id] = withVolumeState(row);
    summarySeq_[row.id] = seq;
    if (auto c = cells_.find(row.id); c != cells_.end()) c->second->updateSummary(shown);
  }
}

void LibraryModel::loadLastImportStart() {
  inBackground([](CatalogStore& s) { return s.lastImportStart(kLastImportGap); },
               [this](Outcome<std::optional<double>> o) {
                 // A failed read, or a catalog that gives no start, leaves the current start and
                 // list alone.
                 if (o.ok() && *o.value) setLastImportStart(*o.value);
               });
}

std::vector<PlaceCount> LibraryModel::placeSuggestions(const std::string& text,
                                                       std::size_t limit) const {
  return zelto::placeSuggestions(text, places_, limit);
}

}  // namespace zelto
