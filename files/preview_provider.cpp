/*
 * Serves previews from memory, then disk, then the photo's embedded JPEG, and joins requests for
 * one key into a single job, called a flight. `preview` registers a waiter on the flight and
 * blocks; the job fills the caches, then `completeFlight` wakes the waiters. `prefetch` starts
 * flights with no waiter, and `prepare` makes a picture by path before an image id is known, for
 * `preview` to take later. The `actor` mutex guards this bookkeeping; stamps are read, pictures
 * decoded and waiters resumed outside it.
 */
#include "files/preview_provider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "files/preview_coding.h"
#include "files/preview_scheduler.h"
#include "perf/perf.h"
#include "platform/core/warm_memory.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace {

// A suspended caller: resumed exactly once, by completion or cancellation.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::optional<PreviewResult> result;

  void resume(std::optional<PreviewResult> r) {
    {
      std::lock_guard g(m);
      // Completion and cancellation can both reach a waiter; the first one wins and the later
      // result is dropped.
      if (done) return;
      done = true;
      result = std::move(r);
    }
    cv.notify_all();
  }
  std::optional<PreviewResult> wait() {
    std::unique_lock g(m);
    // The predicate covers a resume that came before the wait began, as well as spurious wakeups.
    cv.wait(g, [this] { return done; });
    // The result is moved out, so a waiter serves a single `wait` call.
    return std::move(result);
  }
};

// How a job ended. `unavailable` says this version of the file has no usable preview and is
// remembered by stamp; `failed` is not remembered, so a later request tries again. It is also the
// default, which makes a job that finds nothing report a failure.
struct Outcome {
  enum class Kind { ready, unavailable, failed };
  Kind kind = Kind::failed;
  PreviewImage image;

  std::optional<PreviewResult> result() const {
    switch (kind) {
      case Kind::ready: return PreviewResult::ready(image);
      case Kind::unavailable: return PreviewResult::unavailable();
      case Kind::failed: return std::nullopt;
    }
    return std::nullopt;
  }
};

// One job in progress for a key, with the callers waiting on it.
struct Flight {
  // Tells this flight from a later one under the same key.
  std::uint64_t token = 0;
  std::optional<std::uint64_t> jobID;
  PreviewPriority priority = PreviewPriority::background;
  // Set for prefetches: the job goes on when its last waiter leaves.
  bool keepAlive = false;
  bool fromCachesOnly = false;  // a warming of what the disk cache holds, for nobody to wait on
  std::map<std::uint64_t, std::shared_ptr<Waiter>> waiters;
};

// The tier's picture made from the file's embedded JPEG preview.
Outcome makeFromEmbedded(const RawDecoder& decoder, PreviewTier tier, const std::filesystem::path& file) {
  EmbeddedPreview embedded;
  try {
    embedded = decoder.embeddedPreview(file, longEdge(tier));
  } catch (const RawError& e) {
    // A missing preview is a property of the file and worth remembering; other errors may pass.
    return {e.kase == RawError::Case::noPreview ? Outcome::Kind::unavailable
                                                : Outcome::Kind::failed, {}};
  } catch (const std::exception&) {
    return {Outcome::Kind::failed, {}};
  }
  // A preview in another format, like a JPEG that yields no thumbnail below, counts as
  // unavailable, so the file is not decoded again until its stamp changes.
  if (embedded.format != EmbeddedPreview::Format::jpeg) return {Outcome::Kind::unavailable, {}};
  auto thumb = makeThumbnail(embedded.data, tier, embedded.orientation);
  if (!thumb) return {Outcome::Kind::unavailable, {}};
  return {Outcome::Kind::ready, PreviewImage{thumb->first, thumb->second, PreviewImage::Origin::generated}};
}

// What the disk cache holds of the key in any version, taken into memory
// under the stamp it was stored with: a later request for the file as it
// now is still tells a stale one by its stamp.
std::optional<PreviewImage> warmFromDisk(MemoryPreviewCache& memory, DiskPreviewCache& disk, const PreviewKey& key) {
  auto stored = disk.loadIgnoringStamp(key);
  if (!stored) return std::nullopt;
  memory.insert(key, stored->image, stored->stamp, stored->isUndersized);
  return PreviewImage{stored->image, stored->isUndersized, PreviewImage::Origin::disk};
}

// A made picture goes to memory at once and to disk behind the caller.
void keep(const Outcome& outcome, MemoryPreviewCache& memory, DiskPreviewCache& disk, const PreviewKey& key,
          SourceStamp stamp) {
  if (outcome.kind != Outcome::Kind::ready) return;
  memory.insert(key, outcome.image.image, stamp, outcome.image.isUndersized);
  disk.storeLater(outcome.image.image, key, stamp, outcome.image.isUndersized);
}

// The stamp was read before the decode. If the file changes meanwhile, the picture is stored under
// the old stamp and a request with the new one does not match it.
Outcome generatePreview(const RawDecoder& decoder, MemoryPreviewCache& memory,
                        DiskPreviewCache& disk, const PreviewKey& key,
                        const std::filesystem::path& file, SourceStamp stamp) {
  Outcome outcome = makeFromEmbedded(decoder, key.tier, file);
  keep(outcome, memory, disk, key, stamp);
  return outcome;
}

// A picture made for a file before it had a catalog id: the stamp the file
// had when the work began, and the outcome once it is there.
struct Prepared {
  std::mutex m;
  // The `_any` variant is needed because its wait accepts a stop token.
  std::condition_variable_any cv;
  bool done = false;
  std::optional<SourceStamp> stamp;
  Outcome outcome;
  // Age counts from the call to `prepare`, not from the end of the decode.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  void finish(std::optional<SourceStamp> s, Outcome o) {
    {
      std::lock_guard g(m);
      stamp = s;
      outcome = std::move(o);
      // Set under the same lock as the stamp and outcome, so a waiter that sees it sees both.
      done = true;
    }
    cv.notify_all();
  }
  // False when `stop` fired first.
  bool wait(std::stop_token stop) {
    std::unique_lock g(m);
    // Returns the predicate's value, so a picture that is finished when `stop` fires still counts
    // as done.
    return cv.wait(g, stop, [this] { return done; });
  }
};

// A picture made ahead waits this long for the request that takes it.
constexpr auto kPreparedLifetime = std::chrono::seconds(10);
// `dropStalePrepared` trims to 7 before `prepare` adds one, so the map holds at most 8.
constexpr std::size_t kMaxPrepared = 8;

}  // namespace

// The shared state behind the provider. It is held by shared pointer so that jobs and callbacks
// can refer to it weakly and find out whether it still exists.
struct PreviewProvider::Core : std::enable_shared_from_this<Core> {
  std::shared_ptr<const RawDecoder> decoder;
  std::shared_ptr<DiskPreviewCache> disk;
  std::shared_ptr<MemoryPreviewCache> memory;
  std::unique_ptr<PreviewScheduler> scheduler;
  std::unique_ptr<SerialQueue> prefetchQueue;
  // Set as the provider ends: a prefetch looks at no further file.
  std::atomic<bool> ending{false};

  // Guards `flights`, `unavailable`, `prepared` and `nextToken`. The memory cache's own lock may
  // be taken while this one is held.
  mutable std::mutex actor;
  std::unordered_map<PreviewKey, Flight> flights;
  // The file version found to have no preview; a different stamp lets the key be tried again.
  std::unordered_map<PreviewKey, SourceStamp> unavailable;
  // Pictures made ahead for files not yet in the catalog, by path and tier.
  std::map<std::pair<std::filesystem::path, PreviewTier>, std::shared_ptr<Prepared>> prepared;
  // One counter numbers both flights and waiters.
  std::uint64_t nextToken = 0;

  std::mutex drainLock;
  PreviewCacheStats drained;

  // Under `actor`. Without a stamp the flight warms memory from the disk
  // cache alone (a request from the caches only), and nothing waits on it.
  void startFlight(const PreviewRequest& request, std::optional<SourceStamp> stamp, bool keepAlive,
                   std::optional<std::pair<std::uint64_t, std::shared_ptr<Waiter>>> first) {
    const std::uint64_t token = ++nextToken;
    const PreviewKey key = request.key();
    // The job refers to the core weakly, so queued work does not keep it alive. The decoder and
    // caches are captured as shared owners and stay valid even after the core is gone.
    std::weak_ptr<Core> weak = weak_from_this();
    auto work = [weak, key, file = request.fileURL, stamp, token, dec = decoder, dsk = disk,
                 mem = memory] {
      Outcome outcome;
      try {
        if (!stamp) {
          // With nothing on disk the outcome stays `failed`, which leaves no mark on the file.
          if (auto stored = warmFromDisk(*mem, *dsk, key)) outcome = {Outcome::Kind::ready, *stored};
        } else if (auto hit = dsk->load(key, *stamp)) {
          Perf::count("preview.cache.disk-hit", 1);
          // Copied to memory under the requested stamp, so the next request need not go to disk.
          mem->insert(key, hit->first, *stamp, hit->second);
          outcome = {Outcome::Kind::ready,
                     PreviewImage{hit->first, hit->second, PreviewImage::Origin::disk}};
        } else if (key.recipeHash != 0) {
          // The embedded JPEG knows nothing of edits. A rendition with a recipe comes from
          // `storeEdited`, and without a cached one the request gets nothing.
          outcome = {Outcome::Kind::failed, {}};
        } else {
          Perf::count("preview.cache.miss", 1);
          outcome = Perf::measure("preview.generate", "embedded-jpeg", [&] {
            return generatePreview(*dec, *mem, *dsk, key, file, *stamp);
          });
        }
      } catch (const std::exception&) {
        // An exception becomes a failure so that `completeFlight` still runs; otherwise the
        // waiters would block on.
        outcome = {Outcome::Kind::failed, {}};
      }
      // The caches are filled before the flight is removed, so a request arriving just after can
      // find the picture in memory.
      if (auto self = weak.lock()) self->completeFlight(key, token, outcome, stamp);
    };
    Flight flight;
    flight.token = token;
    flight.priority = request.priority;
    flight.keepAlive = keepAlive;
    flight.fromCachesOnly = !stamp;
    // The first waiter joins before the job is submitted, so even an immediate completion finds
    // it.
    if (first) flight.waiters.emplace(first->first, first->second);
    // Recorded before submitting: the job may start at once, and its
    // completion must find the flight.
    auto& slot = flights[key] = std::move(flight);
    // A job that starts at once has to wait for `actor` before it can erase the flight, so `slot`
    // is still valid for this assignment.
    slot.jobID = scheduler->submit(request.priority, std::move(work));
  }

  void completeFlight(const PreviewKey& key, std::uint64_t token, const Outcome& outcome,
                      std::optional<SourceStamp> stamp) {
    std::vector<std::shared_ptr<Waiter>> resume;
    {
      std::lock_guard g(actor);
      // Recorded before the token check: what was learned about the file holds even when its
      // flight has been dropped or replaced.
      if (outcome.kind == Outcome::Kind::unavailable && stamp) unavailable[key] = *stamp;
      auto it = flights.find(key);
      // A cancelled or replaced job may still finish. Without the token comparison it would answer
      // the waiters of the newer flight with its own result.
      if (it == flights.end() || it->second.token != token) return;
      for (auto& [t, w] : it->second.waiters) resume.push_back(w);
      flights.erase(it);
    }
    const auto result = outcome.result();
    // Waiters are resumed after the lock is released, so woken callers do not run into it.
    for (auto& w : resume) w->resume(result);
  }

  // Under `actor`: forgets pictures made ahead that nobody asked for in
  // time, and the oldest beyond the most kept.
  void dropStalePrepared() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(prepared, [&](const auto& entry) { return now - entry.second->started > kPreparedLifetime; });
    // `>=` rather than `>` leaves room for the entry `prepare` is about to add.
    while (prepared.size() >= kMaxPrepared) {
      prepared.erase(std::min_element(prepared.begin(), prepared.end(), [](const auto& a, const auto& b) {
        return a.second->started < b.second->started;
      }));
    }
  }

  // Hands over the picture and removes it, so one request gets it and later ones go through the
  // caches. It may still be in the making; the caller waits for it.
  std::shared_ptr<Prepared> takePrepared(const std::filesystem::path& file, PreviewTier tier) {
    std::lock_guard g(actor);
    const auto it = prepared.find({file, tier});
    if (it == prepared.end()) return nullptr;
    auto made = it->second;
    prepared.erase(it);
    return made;
  }

  void cancelWaiter(const PreviewKey& key, std::uint64_t waiterToken) {
    std::shared_ptr<Waiter> waiter;
    {
      std::lock_guard g(actor);
      auto it = flights.find(key);
      // No flight or no waiter here means completion has already collected it and will resume it.
      if (it == flights.end()) return;
      auto w = it->second.waiters.find(waiterToken);
      if (w == it->second.waiters.end()) return;
      waiter = w->second;
      it->second.waiters.erase(w);
      // The job is cancelled when its last waiter leaves, unless it is a prefetch. If the
      // scheduler refuses, the flight stays until `completeFlight` removes it.
      if (it->second.waiters.empty() && it->second.jobID && !it->second.keepAlive &&
          scheduler->cancel(*it->second.jobID)) {
        flights.erase(it);
      }
    }
    waiter->resume(std::nullopt);
  }

  // Each list replaces the one before: prefetches it no longer names are cancelled, then flights
  // start for keys neither held in memory nor under way. Stamps are read between two locked
  // sections, so the state is checked again in the second.
  void applyPrefetch(const std::vector<PreviewRequest>& requests) {
    if (ending) return;
    std::unordered_set<PreviewKey> wanted;
    for (const auto& r : requests) wanted.insert(r.key());
    // These pointers lead into `requests`, which outlives them.
    std::vector<const PreviewRequest*> fresh;
    {
      std::lock_guard g(actor);
      for (auto it = flights.begin(); it != flights.end();) {
        const Flight& f = it->second;
        // Flights started by `preview`, and prefetches that a caller has since joined, are left
        // alone.
        if (f.keepAlive && f.waiters.empty() && f.jobID && !wanted.count(it->first) &&
            scheduler->cancel(*f.jobID)) {
          it = flights.erase(it);
        } else {
          ++it;
        }
      }
      for (const auto& r : requests)
        if (!flights.count(r.key()) && !memory->contains(r.key())) fresh.push_back(&r);
    }
    // The files' stamps are read without the lock: a volume that does not
    // answer holds this queue for its limit, never a caller of the provider.
    // A request from the caches only has none read: it warms memory from
    // the disk cache, whatever version that holds.
    std::vector<std::pair<const PreviewRequest*, std::optional<SourceStamp>>> stamped;
    for (const PreviewRequest* r : fresh) {
      if (ending) return;
      if (r->fromCachesOnly) {
        stamped.emplace_back(r, std::nullopt);
      } else if (auto stamp = SourceStamp::read(r->fileURL)) {
        // A file whose stamp cannot be read is passed over.
        stamped.emplace_back(r, *stamp);
      }
    }
    std::lock_guard g(actor);
    if (ending) return;
    for (const auto& [r, stamp] : stamped) {
      const PreviewKey key = r->key();
      // Flights and memory may have changed while the lock was released. This also catches a key
      // listed twice, since its first occurrence has just started a flight.
      if (flights.count(key) || memory->contains(key)) continue;
      // Without a stamp the mark is ignored, as the disk may still hold an older picture.
      if (auto u = unavailable.find(key); stamp && u != unavailable.end() && u->second == *stamp) continue;
      startFlight(*r, stamp, true, std::nullopt);
    }
  }
};

PreviewProvider::PreviewProvider(std::shared_ptr<const RawDecoder> decoder,
                                 std::shared_ptr<DiskPreviewCache> disk,
                                 std::int64_t memoryCostLimit,
                                 std::optional<std::int64_t> maxConcurrency) {
  keepFreedMemoryWarm();  // previews of megabytes, decoded and freed per photo
  // A configured value of 0 or less still gives one worker.
  const std::int64_t concurrency =
      std::max<std::int64_t>(1, maxConcurrency.value_or(PreviewScheduler::previewConcurrency()));
  // Made before the core because the scheduler is given a reference to this pool.
  jobs_ = std::make_unique<WorkerPool>(static_cast<std::size_t>(concurrency));
  core_ = std::make_shared<Core>();
  core_->decoder = std::move(decoder);
  core_->disk = std::move(disk);
  core_->memory = std::make_shared<MemoryPreviewCache>(memoryCostLimit);
  core_->scheduler = std::make_unique<PreviewScheduler>(concurrency, std::nullopt, *jobs_);
  // Stamps for prefetches are read on the shared pool, so a slow volume takes no worker from the
  // preview jobs.
  core_->prefetchQueue =
      std::make_unique<SerialQueue>(WorkerPool::shared(), "preview.prefetch", Priority::utility);
}

PreviewProvider::~PreviewProvider() {
  // Pending prefetch tasks hold only a weak reference; they end while the
  // core is still whole. The one under way stops after the file it looks
  // at, so a slow share holds the end for one look, not for every file.
  core_->ending = true;
  core_->prefetchQueue->waitUntilIdle();
}

ImageRef PreviewProvider::cachedImage(ImageID imageID, std::uint64_t recipeHash,
                                      PreviewTier tier) {
  auto e = cachedPreview(imageID, recipeHash, tier);
  return e ? e->image : nullptr;
}

std::optional<PreviewImage> PreviewProvider::cachedPreview(ImageID imageID, std::uint64_t recipeHash,
                                                           PreviewTier tier) {
  // Without a stamp any version will do and the file is not touched. The lookup still counts as a
  // hit or miss and refreshes the entry.
  auto e = core_->memory->lookup({imageID, recipeHash, tier});
  if (!e) return std::nullopt;
  return PreviewImage{e->image, e->isUndersized, PreviewImage::Origin::memory};
}

// Blocks until the picture is ready, found unavailable or failed, or until `stop` fires. An empty
// result stands for both failure and cancellation.
std::optional<PreviewResult> PreviewProvider::preview(const PreviewRequest& request,
                                                      std::stop_token stop) {
  if (stop.stop_requested()) return std::nullopt;
  Core& c = *core_;
  const PreviewKey key = request.key();
  if (request.fromCachesOnly) return storedPreview(key);
  const auto stamp = SourceStamp::read(request.fileURL);
  // When the file cannot be reached, a cached picture of any version is better than none.
  if (!stamp) return storedPreview(key);
  if (auto e = c.memory->lookup(key, *stamp)) {
    Perf::count("preview.cache.memory-hit", 1);
    return PreviewResult::ready({e->image, e->isUndersized, PreviewImage::Origin::memory});
  }
  // Prepared pictures come from the embedded JPEG, so they can answer only a request without
  // edits.
  if (request.recipeHash == 0) {
    if (auto made = c.takePrepared(request.fileURL, request.tier)) {
      // Waiting for a decode under way avoids a second one. The entry has already left the map, so
      // after a stop the next request starts afresh.
      if (!made->wait(stop)) return std::nullopt;
      // A stamp that could not be read during `prepare` never equals this one, so the request
      // falls through to a flight.
      if (made->stamp == *stamp) {
        if (made->outcome.kind == Outcome::Kind::unavailable) {
          // There is no flight on this path, so the mark that `completeFlight` would set is set
          // here.
          std::lock_guard g(c.actor);
          c.unavailable[key] = *stamp;
        }
        // Only now is the image id known, so the picture can enter the caches under its key.
        keep(made->outcome, *c.memory, *c.disk, key, *stamp);
        return made->outcome.result();
      }
      // The file changed since: made afresh below.
    }
  }
  auto waiter = std::make_shared<Waiter>();
  std::uint64_t waiterToken;
  {
    std::lock_guard g(c.actor);
    if (auto u = c.unavailable.find(key); u != c.unavailable.end() && u->second == *stamp) {
      return PreviewResult::unavailable();
    }
    waiterToken = ++c.nextToken;
    auto it = c.flights.find(key);
    if (it != c.flights.end() && it->second.fromCachesOnly) {
      // A warming from the disk cache alone answers nothing of the file as
      // it now is: the request makes its own flight in its place.
      if (it->second.jobID) c.scheduler->cancel(*it->second.jobID);
      c.flights.erase(it);
      it = c.flights.end();
    }
    if (it != c.flights.end()) {
      Flight& f = it->second;
      f.waiters.emplace(waiterToken, waiter);
      // A flight takes the highest priority among its requests and is not lowered when that caller
      // leaves.
      if (request.priority > f.priority && f.jobID) c.scheduler->promote(*f.jobID, request.priority);
      f.priority = std::max(f.priority, request.priority);
    } else {
      c.startFlight(request, *stamp, false, std::make_pair(waiterToken, waiter));
    }
  }
  std::weak_ptr<Core> weak = core_;
  // Registered after `actor` is released: if `stop` has already fired, the callback runs right
  // here and `cancelWaiter` takes that lock, which would otherwise deadlock.
  std::stop_callback onCancel(stop, [weak, key, waiterToken] {
    if (auto self = weak.lock()) self->cancelWaiter(key, waiterToken);
  });
  return waiter->wait();
}

// Answers from memory, then disk, in whatever version is held, without touching the photo. A disk
// hit is also put into memory.
std::optional<PreviewResult> PreviewProvider::storedPreview(const PreviewKey& key) {
  if (auto e = core_->memory->lookup(key)) {
    return PreviewResult::ready({e->image, e->isUndersized, PreviewImage::Origin::memory});
  }
  if (auto stored = warmFromDisk(*core_->memory, *core_->disk, key)) return PreviewResult::ready(*stored);
  return std::nullopt;
}

void PreviewProvider::prepare(const std::filesystem::path& file, PreviewTier tier) {
  auto made = std::make_shared<Prepared>();
  {
    std::lock_guard g(core_->actor);
    core_->dropStalePrepared();
    // Entered before the job is submitted, so a request arriving during the decode finds it and
    // waits. A caller that already took an older entry for this path keeps its own reference.
    core_->prepared[{file, tier}] = made;
  }
  core_->scheduler->submit(PreviewPriority::visible, [made, file, tier, dec = core_->decoder] {
    // Read before the decode, so that a change during it shows as a stamp mismatch in `preview`.
    // Without a stamp nothing is decoded and the outcome stays `failed`.
    const auto stamp = SourceStamp::read(file);
    Outcome outcome;
    try {
      if (stamp) {
        outcome = Perf::measure("preview.generate", "embedded-jpeg", [&] { return makeFromEmbedded(*dec, tier, file); });
      }
    } catch (const std::exception&) {
      outcome = {Outcome::Kind::failed, {}};
    }
    // Reached after an exception in the decode too, so a waiting request is always woken.
    made->finish(stamp, std::move(outcome));
  });
}

bool PreviewProvider::storeTiers(const ImageRef& image, ImageID imageID, std::uint64_t recipeHash,
                                 const SourceStamp& stamp) {
  for (PreviewTier tier : {PreviewTier::fit, PreviewTier::grid, PreviewTier::thumb}) {
    ImageRef tierImage = downscale(*image, longEdge(tier));
    // `downscale` returns nothing for an image no larger than the tier; the tier then shares the
    // image itself.
    if (!tierImage) tierImage = image;
    const PreviewKey key{imageID, recipeHash, tier};
    core_->memory->insert(key, tierImage, stamp, false);
    core_->disk->store(*tierImage, key, stamp, false);
  }
  return true;
}

bool PreviewProvider::storeEdited(const ImageRef& image, ImageID imageID,
                                  std::uint64_t recipeHash, const std::filesystem::path& fileURL) {
  // Recipe hash 0 is the key of the unedited picture, which an edited rendition must not
  // overwrite.
  if (recipeHash == 0 || !image) return false;
  const auto stamp = SourceStamp::read(fileURL);
  return stamp && storeTiers(image, imageID, recipeHash, *stamp);
}

bool PreviewProvider::storeRendered(const ImageRef& image, ImageID imageID, const std::filesystem::path& fileURL) {
  if (!image) return false;
  const auto stamp = SourceStamp::read(fileURL);
  if (!stamp || !storeTiers(image, imageID, 0, *stamp)) return false;
  std::lock_guard g(core_->actor);
  for (PreviewTier tier : {PreviewTier::fit, PreviewTier::grid, PreviewTier::thumb}) {
    // `preview` checks these marks before it starts a flight. One left behind would hide the disk
    // copy as soon as the picture is evicted from memory.
    core_->unavailable.erase(PreviewKey{imageID, 0, tier});
  }
  return true;
}

void PreviewProvider::prefetch(std::vector<PreviewRequest> requests) {
  // An empty list is ignored and so does not cancel earlier prefetches.
  if (requests.empty()) return;
  std::weak_ptr<Core> weak = core_;
  core_->prefetchQueue->async([weak, requests = std::move(requests)] {
    if (auto self = weak.lock()) self->applyPrefetch(requests);
  });
}

// Returns when the lists have been applied; the flights they started may still be running.
void PreviewProvider::waitForPrefetch() { core_->prefetchQueue->waitUntilIdle(); }

void PreviewProvider::holdBackground(double seconds) { core_->scheduler->holdBackground(seconds); }

// Jobs under way are not cancelled, so their pictures can enter the caches again afterwards.
// Clearing the marks lets files without a preview be tried anew.
void PreviewProvider::clearAll() {
  core_->memory->removeAll();
  core_->disk->removeAll();
  std::lock_guard g(core_->actor);
  core_->unavailable.clear();
}

void PreviewProvider::clearMemory() { core_->memory->removeAll(); }

std::int64_t PreviewProvider::diskUsage() { return core_->disk->totalBytes(); }

PreviewCacheStats PreviewProvider::drainStats() {
  const auto [mh, mm] = core_->memory->counters();
  const auto [dh, dm] = core_->disk->counters();
  std::lock_guard g(core_->drainLock);
  const PreviewCacheStats now{mh, mm, dh, dm};
  const PreviewCacheStats& d = core_->drained;
  // Reports the change since the previous call: 10 hits at the last drain and 14 now give 4.
  PreviewCacheStats out{now.memoryHits - d.memoryHits, now.memoryMisses - d.memoryMisses,
                        now.diskHits - d.diskHits, now.diskMisses - d.diskMisses};
  core_->drained = now;
  return out;
}

std::size_t PreviewProvider::flightCount() const {
  std::lock_guard g(core_->actor);
  return core_->flights.size();
}

std::optional<PreviewPriority> PreviewProvider::flightPriority(const PreviewKey& key) const {
  std::lock_guard g(core_->actor);
  auto it = core_->flights.find(key);
  if (it == core_->flights.end()) return std::nullopt;
  return it->second.priority;
}

// Gives 0 both when there is no flight and when a prefetch runs with no caller waiting.
std::size_t PreviewProvider::flightWaiters(const PreviewKey& key) const {
  std::lock_guard g(core_->actor);
  auto it = core_->flights.find(key);
  return it == core_->flights.end() ? 0 : it->second.waiters.size();
}

// Counts unfinished pictures too, and expired ones, since those are dropped only by the next
// `prepare`.
std::size_t PreviewProvider::preparedCount() const {
  std::lock_guard g(core_->actor);
  return core_->prepared.size();
}

}  // namespace zelto
