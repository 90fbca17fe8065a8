// Warming previews and mosaics ahead of the user; cached preview lookups.
#include "app/library/library_model.h"
#include "app/library/mosaic_cache.h"
#include "app/library/logic/prefetch_windows.h"

namespace zelto {

namespace {

// Warms previews and mosaics for photos the user is likely to look at next, and answers lookups
// from what is already cached. The cursor, the pointer and newly appeared cells share one pattern:
// raise a generation number, restart a timer, and when it fires read the photos' summaries in the
// background. An answer whose generation is no longer current is dropped. The loupe's neighbours
// skip the timer and the generation. All four end in sendPrefetch, which decides for each photo
// whether its original may be read.
PreviewRequest requestFor(const ImageSummary& s, PreviewTier tier, PreviewPriority priority) {
  PreviewRequest r;
  r.imageID = s.id;
  r.fileURL = s.absolutePath;
  // Warming asks for hash 0, the one cachedPreview falls back to for a photo with edits.
  r.recipeHash = 0;
  r.tier = tier;
  r.priority = priority;
  return r;
}

}  // namespace

// Makes one request for each pair of row and tier, row by row: two rows with grid and fit give
// grid, fit, grid, fit.
void LibraryModel::sendPrefetch(const std::vector<ImageSummary>& rows, std::vector<PreviewTier> tiers,
                                PreviewPriority priority) {
  std::vector<PreviewRequest> requests;
  requests.reserve(rows.size() * tiers.size());
  for (const ImageSummary& row : rows) {
    // Warming ahead reads the original's stamp, never of a volume that is
    // offline or does not answer: those photos are warmed from what the
    // caches hold. A row read before its photo went offline is judged as
    // the model now knows the photo.
    const auto known = cache_.find(row.id);
    const ImageSummary& s = known != cache_.end() ? known->second : row;
    const bool reads = readsAhead(s);
    for (PreviewTier t : tiers) {
      PreviewRequest r = requestFor(s, t, priority);
      r.fromCachesOnly = !reads;
      requests.push_back(std::move(r));
    }
  }
  previews_->prefetch(std::move(requests));
}

void LibraryModel::fillCacheFrom(const std::vector<ImageSummary>& rows) {
  for (const ImageSummary& s : rows) {
    if (cache_.contains(s.id)) continue;  // never overwrite what the loader stored
    // The entry is stored with its volume state first and the cell is updated from that entry, so
    // the cache and the cell show the same thing.
    const ImageSummary& shown = cache_[s.id] = withVolumeState(s);
    if (auto c = cells_.find(s.id); c != cells_.end()) c->second->updateSummary(shown);
  }
}

// ---- cursor prefetch -----------------------------------------------------------

void LibraryModel::schedulePrefetch() {
  // Raised before the check for a cursor, so clearing the cursor also discards an answer still on
  // its way.
  ++prefetchGeneration_;
  prefetchTimer_.stop();
  // Without this each call would add another handler to the same timer, and one timeout would run
  // them all.
  prefetchTimer_.disconnect();
  if (!cursor_) return;
  const ImageID c = *cursor_;
  const std::uint64_t generation = prefetchGeneration_;
  connect(&prefetchTimer_, &QTimer::timeout, this, [this, c, generation] {
    if (generation == prefetchGeneration_ && cursor_ == c) runCursorPrefetch(c);
  });
  prefetchTimer_.start();
}

void LibraryModel::runCursorPrefetch(ImageID c) {
  std::vector<ImageID> list{c};
  // Neighbours are added only while editing, as far out as the radius worked out from the mosaic
  // cache's size. If the photo is not in the list, it is warmed alone.
  if (isEditing_) {
    if (auto p = index(c)) {
      const int radius = editingRadius(mosaics_->maxBytes());
      for (std::int64_t q : editingNeighbours(static_cast<std::int64_t>(ids_.size()), *p, radius)) {
        list.push_back(ids_[static_cast<std::size_t>(q)]);
      }
    }
  }
  const std::uint64_t generation = prefetchGeneration_;
  inBackground([list](CatalogStore& s) { return s.summaries(list); },
               [this, generation](Outcome<std::vector<ImageSummary>> o) {
                 if (!o.ok() || generation != prefetchGeneration_) return;
                 sendPrefetch(*o.value, {PreviewTier::fit}, PreviewPriority::selectedNeighbour);
                 for (const ImageSummary& s : *o.value) {
                   // A mosaic comes from the original file, so it is skipped where the original
                   // must not be read ahead; the preview requests above still go out, limited to
                   // the caches.
                   if (readsAhead(s)) mosaics_->prefetch(s.id, s.absolutePath);
                 }
               });
}

// ---- hover --------------------------------------------------------------------

void LibraryModel::hover(ImageID id, bool inside) {
  // Leaving a photo raises the number too, so a hover that ended neither starts a read nor uses
  // one under way.
  ++hoverGeneration_;
  hoverTimer_.stop();
  hoverTimer_.disconnect();
  if (!inside) return;
  const std::uint64_t generation = hoverGeneration_;
  connect(&hoverTimer_, &QTimer::timeout, this, [this, id, generation] {
    if (generation == hoverGeneration_) runHoverPrefetch(id);
  });
  hoverTimer_.start();
}

void LibraryModel::runHoverPrefetch(ImageID h) {
  const std::uint64_t generation = hoverGeneration_;
  inBackground([h](CatalogStore& s) { return s.summaries({h}); },
               [this, generation](Outcome<std::vector<ImageSummary>> o) {
                 // The photo may have no row in the catalog by now; front() needs at least one.
                 if (!o.ok() || o.value->empty() || generation != hoverGeneration_) return;
                 const ImageSummary& s = o.value->front();
                 sendPrefetch({s}, {PreviewTier::fit}, PreviewPriority::selectedNeighbour);
                 if (readsAhead(s)) mosaics_->prefetch(s.id, s.absolutePath);
               });
}

// ---- nearby cells ----------------------------------------------------------------

void LibraryModel::cellAppeared(ImageID id) {
  previews_->holdBackground(0.4);
  // Ids gather here while each further cell restarts the timer, so a burst of cells while
  // scrolling ends in one run over all of them.
  appendAppeared(appearedBuffer_, id);
  ++nearbyGeneration_;
  nearbyTimer_.stop();
  nearbyTimer_.disconnect();
  const std::uint64_t generation = nearbyGeneration_;
  connect(&nearbyTimer_, &QTimer::timeout, this, [this, generation] {
    if (generation == nearbyGeneration_) runNearbyPrefetch();
  });
  nearbyTimer_.start();
}

void LibraryModel::runNearbyPrefetch() {
  std::vector<ImageID> window = nearbyWindow(appearedBuffer_, columns_);
  // Cleared before any early return, so the next burst starts from an empty buffer.
  appearedBuffer_.clear();
  std::optional<std::int64_t> lo, hi;
  for (ImageID id : window) {
    // Finds the lowest and highest list position in the window: positions 12, 9, 15 end with lo 9
    // and hi 15. Photos no longer in the list are skipped, and if none is left lo stays empty and
    // the run ends.
    if (auto p = index(id)) {
      lo = std::min(lo.value_or(*p), *p);
      hi = std::max(hi.value_or(*p), *p);
    }
  }
  if (!lo || ids_.empty()) return;
  std::vector<ImageID> nearby;
  for (std::int64_t p : nearbyPositions(static_cast<std::int64_t>(ids_.size()), *lo, *hi, columns_)) {
    nearby.push_back(ids_[static_cast<std::size_t>(p)]);
  }
  if (nearby.empty()) return;
  const std::uint64_t generation = nearbyGeneration_;
  inBackground([nearby](CatalogStore& s) { return s.summaries(nearby); },
               [this, generation](Outcome<std::vector<ImageSummary>> o) {
                 if (!o.ok() || generation != nearbyGeneration_) return;
                 // Must come before sendPrefetch, which prefers the cached summary, with its
                 // volume state, to the row.
                 fillCacheFrom(*o.value);
                 sendPrefetch(*o.value, {PreviewTier::thumb}, PreviewPriority::nearby);
               });
}

// ---- loupe neighbours -------------------------------------------------------------

void LibraryModel::prefetchNeighbours(std::int64_t distance) {
  if (!cursor_ || ids_.empty()) return;
  auto i = index(*cursor_);
  if (!i) return;
  std::vector<ImageID> list;
  for (std::int64_t p : neighbourPositions(static_cast<std::int64_t>(ids_.size()), *i, distance)) {
    list.push_back(ids_[static_cast<std::size_t>(p)]);
  }
  inBackground([list](CatalogStore& s) { return s.summaries(list); },
               [this](Outcome<std::vector<ImageSummary>> o) {
                 if (!o.ok()) return;
                 fillCacheFrom(*o.value);
                 sendPrefetch(*o.value, {PreviewTier::grid, PreviewTier::fit},
                              PreviewPriority::selectedNeighbour);
               });
}

void LibraryModel::editorActivity() { previews_->holdBackground(0.6); }

// ---- cached lookups --------------------------------------------------------------

std::optional<CachedPreview> LibraryModel::cachedPreview(ImageID id, const std::vector<PreviewTier>& tiers) {
  // Tries all tiers with the photo's edits before any without them, in the caller's order. With
  // hash 7 and tiers fit, grid the lookups are (7, fit), (7, grid), (0, fit), (0, grid). The third
  // field is true for the first two and false for the fallbacks; with hash 0 only the second loop
  // runs and it is true.
  const std::uint64_t h = editHash(id);
  if (h != 0) {
    for (PreviewTier t : tiers) {
      if (auto p = previews_->cachedPreview(id, h, t)) return CachedPreview{p->image, t, true, p->isUndersized};
    }
  }
  for (PreviewTier t : tiers) {
    if (auto p = previews_->cachedPreview(id, 0, t)) return CachedPreview{p->image, t, h == 0, p->isUndersized};
  }
  return std::nullopt;
}

}  // namespace zelto
