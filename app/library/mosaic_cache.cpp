/*
 * Serves decoded mosaics from a small map, or runs the decoder on the caller's thread and lets
 * later requests for the same photo wait for that result. One lock guards the entries, their order
 * of use and the table of running decodes; it is never held during a decode. Each running decode
 * has a lock of its own for handing over its result or its error. Prefetches take the same path
 * from a worker thread, so they share decodes with direct requests.
 */
#include "app/library/mosaic_cache.h"

#include <algorithm>

#include "raw/libraw_decoder.h"

namespace zelto {

MosaicCache::MosaicCache(std::int64_t maxBytes, Decode decode, WorkerPool* prefetches)
    : maxBytes_(maxBytes), decode_(std::move(decode)), prefetches_(prefetches) {
  if (!prefetches_) {
    ownPrefetches_ = std::make_unique<WorkerPool>(prefetchThreads());
    prefetches_ = ownPrefetches_.get();
  }
}

// Integer division makes 7 cores 3 threads and a single core 0, which is raised to 1.
std::size_t MosaicCache::prefetchThreads() { return std::max<std::size_t>(1, WorkerPool::usableCores() / 2); }

// The monitor's callback trims this cache, so the monitor goes before the members it uses.
MosaicCache::~MosaicCache() { pressure_.reset(); }

MosaicCache& MosaicCache::shared() {
  // Joined at exit, its queued prefetches decoded first, as the shared
  // pool's tasks are.
  static WorkerPool prefetches(prefetchThreads());
  // The cache is never deleted: prefetches still queued at exit run while the static pool is
  // joined, and they use it.
  static MosaicCache* cache = [] {
    auto decoder = std::make_shared<LibRawDecoder>();
    auto* c = new MosaicCache(budgetFor(MemoryLimit::process()),
                              [decoder](const std::filesystem::path& f) { return decoder->mosaic(f); },
                              &prefetches);
    c->watchMemoryPressure({});
    return c;
  }();
  return *cache;  // lives for the process, like the decodes it hands out
}

std::int64_t MosaicCache::budgetFor(const MemoryLimit& memory) {
  // 8 GiB gives 858,993,459 bytes; 2 GiB would give 214,748,364 and is raised to the floor.
  const auto onPhysical = std::clamp<std::int64_t>(static_cast<std::int64_t>(memory.physicalBytes / 10),
                                                   320'000'000, 1'200'000'000);
  return memory.budget(onPhysical, 10);
}

std::size_t MosaicCache::joinedRequests(ImageID id) const {
  std::lock_guard g(m_);
  auto f = inFlight_.find(id);
  return f == inFlight_.end() ? 0 : f->second->joined;
}

MosaicCache::Result MosaicCache::mosaic(ImageID id, const std::filesystem::path& file, Priority) {
  // Read before the decode: if the file changes meanwhile, the entry carries the old stamp and the
  // next request decodes again.
  const std::optional<SourceStamp> stamp = SourceStamp::read(file);
  std::shared_ptr<Flight> flight;
  bool joined = false;
  {
    std::lock_guard g(m_);
    auto e = entries_.find(id);
    if (e != entries_.end() && e->second.stamp == stamp) {
      touchLocked(id);
      return {e->second.mosaic, true};
    }
    auto f = inFlight_.find(id);
    if (f != inFlight_.end()) {
      flight = f->second;
      ++flight->joined;
      joined = true;
    } else {
      flight = std::make_shared<Flight>();
      inFlight_[id] = flight;
    }
  }
  if (joined) {
    std::unique_lock l(flight->m);
    // The flag is tested under the flight's lock, so a decode that ended before this wait began is
    // not missed.
    flight->done.wait(l, [&] { return flight->finished; });
    if (flight->error) std::rethrow_exception(flight->error);
    return {flight->mosaic, true};
  }
  // This request runs the decode on its own thread.
  std::shared_ptr<const RawMosaic> decoded;
  std::exception_ptr error;
  try {
    decoded = std::make_shared<const RawMosaic>(decode_(file));
  } catch (...) {
    // Held back until the flight is closed; leaving here would strand the waiting requests and
    // block the photo's later ones.
    error = std::current_exception();
  }
  {
    std::lock_guard g(m_);
    if (decoded && decoded->isUsable()) {
      insertLocked({stamp, decoded, static_cast<std::int64_t>(decoded->pixels.size()) * 2}, id);
    }
    // Erased under the same lock as the insertion, so no request finds a usable mosaic neither
    // cached nor in flight. Waiters keep the flight alive through their own pointers.
    inFlight_.erase(id);
  }
  {
    std::lock_guard l(flight->m);
    flight->finished = true;
    flight->mosaic = decoded;
    flight->error = error;
  }
  flight->done.notify_all();
  if (error) std::rethrow_exception(error);
  return {decoded, false};
}

void MosaicCache::prefetch(ImageID id, const std::filesystem::path& file) {
  {
    std::lock_guard g(m_);
    // The lock is released before the task runs, so two prefetches may both be queued; the later
    // one then finds the entry or joins the decode.
    if (entries_.contains(id) || inFlight_.contains(id)) return;
  }
  prefetches_->submit(
      [this, id, file] {
        try {
          mosaic(id, file, Priority::utility);
        } catch (...) {  // a prefetch has nobody to tell
        }
      },
      Priority::utility);
}

void MosaicCache::insert(Entry entry, ImageID id) {
  std::lock_guard g(m_);
  insertLocked(std::move(entry), id);
}

void MosaicCache::insertLocked(Entry entry, ImageID id) {
  entries_[id] = std::move(entry);
  touchLocked(id);
  while (static_cast<std::int64_t>(entries_.size()) > kMaxEntries || totalBytesLocked() > maxBytes_) {
    // The newest entry is at the back, so finding it in front means it is alone and stays even
    // over the budget.
    if (order_.empty() || order_.front() == id) break;
    entries_.erase(order_.front());
    order_.erase(order_.begin());
  }
}

void MosaicCache::touchLocked(ImageID id) {
  std::erase(order_, id);
  order_.push_back(id);
}

void MosaicCache::trimForMemoryPressure() {
  std::lock_guard g(m_);
  while (order_.size() >= 2) {
    entries_.erase(order_.front());
    order_.erase(order_.begin());
  }
}

void MosaicCache::watchMemoryPressure(MemoryPressureMonitor::Options options) {
  pressure_ = std::make_unique<MemoryPressureMonitor>();
  pressure_->start([this](MemoryPressureLevel) { trimForMemoryPressure(); }, std::move(options));
}

std::int64_t MosaicCache::totalBytesLocked() const {
  std::int64_t total = 0;
  for (const auto& [id, e] : entries_) total += e.bytes;
  return total;
}

std::int64_t MosaicCache::totalBytes() const {
  std::lock_guard g(m_);
  return totalBytesLocked();
}

bool MosaicCache::holds(ImageID id) const {
  std::lock_guard g(m_);
  return entries_.contains(id);
}

std::vector<ImageID> MosaicCache::order() const {
  std::lock_guard g(m_);
  return order_;
}

}  // namespace zelto
