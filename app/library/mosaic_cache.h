// app/library/mosaic_cache.h: decoded sensor data of the photos about to be edited.
//
// Keeps the undemosaiced mosaics of at most 8 RAW photos within a byte
// budget (a tenth of physical memory, 320 MB to 1.2 GB; inside a memory
// limit at most a tenth of what it leaves caches), least recently
// used leaving first; the entry just inserted always stays, so one mosaic
// larger than the budget is kept alone. Entries are keyed by photo and
// served only while the file's stamp (modification time and size) is the
// one read before their decode; a stale entry is bypassed, not removed,
// until a new decode replaces it. Concurrent requests for one photo share
// one decode. Memory pressure (warning or critical) drops every entry but
// the most recent. Members are safe from any thread; `mosaic` blocks its
// caller for the decode, `prefetch` returns at once and decodes on threads
// kept for prefetches (half the usable cores, at least one), never on the
// shared worker pool: a decode holds its thread for seconds, which no
// worker of that pool may be held for. Prefetches still queued when the
// cache goes are decoded first.
//
// Example:
//   auto r = MosaicCache::shared().mosaic(id, "/p/IMG_1.CR2", Priority::userInitiated);
//   if (r.prefetched) ...   // came from the cache or a decode already under way
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "files/preview_types.h"
#include "photo/image_id.h"
#include "platform/dispatch/worker_pool.h"
#include "raw/raw_types.h"
#include "render/memory_pressure_monitor.h"

namespace zelto {

class MosaicCache {
 public:
  using Decode = std::function<RawMosaic(const std::filesystem::path&)>;
  static constexpr std::int64_t kMaxEntries = 8;

  struct Entry {
    std::optional<SourceStamp> stamp;
    std::shared_ptr<const RawMosaic> mosaic;
    std::int64_t bytes = 0;  // samples * 2
  };
  struct Result {
    std::shared_ptr<const RawMosaic> mosaic;
    bool prefetched = false;  // from the cache or a decode another request started
  };

  /// Prefetches decode on `prefetches`, else on threads of the cache's own.
  MosaicCache(std::int64_t maxBytes, Decode decode, WorkerPool* prefetches = nullptr);
  /// Threads for prefetches: half the usable cores, at least one.
  static std::size_t prefetchThreads();
  ~MosaicCache();
  MosaicCache(const MosaicCache&) = delete;
  MosaicCache& operator=(const MosaicCache&) = delete;

  /// The process's cache: LibRaw decodes, the budget of the memory the
  /// process may use, trimmed by the memory-pressure notifications.
  static MosaicCache& shared();
  /// P / 10 of physical memory P clamped to 320,000,000 ... 1,200,000,000,
  /// held inside a limit to a tenth of what it leaves caches.
  static std::int64_t budgetFor(const MemoryLimit& memory);

  /// The photo's mosaic; throws the decoder's error. An unusable mosaic is
  /// returned but not cached.
  Result mosaic(ImageID id, const std::filesystem::path& file, Priority priority);
  /// Starts a decode unless the photo is held (whatever its stamp) or being decoded.
  void prefetch(ImageID id, const std::filesystem::path& file);
  /// Stores `entry` and evicts down to the limits.
  void insert(Entry entry, ImageID id);
  /// Drops every entry but the most recently used.
  void trimForMemoryPressure();
  /// Trims on each memory-pressure level `monitor` reports from now on.
  void watchMemoryPressure(MemoryPressureMonitor::Options options);

  std::int64_t maxBytes() const { return maxBytes_; }
  std::int64_t totalBytes() const;
  bool holds(ImageID id) const;
  /// Least recently used first.
  std::vector<ImageID> order() const;
  /// Requests waiting for the decode of `id` another request runs.
  std::size_t joinedRequests(ImageID id) const;

 private:
  struct Flight {
    std::mutex m;
    std::condition_variable done;
    std::size_t joined = 0;  // under the cache's lock
    bool finished = false;
    std::shared_ptr<const RawMosaic> mosaic;
    std::exception_ptr error;
  };
  void touchLocked(ImageID id);
  void insertLocked(Entry entry, ImageID id);
  std::int64_t totalBytesLocked() const;

  const std::int64_t maxBytes_;
  Decode decode_;
  mutable std::mutex m_;
  std::unordered_map<ImageID, Entry> entries_;
  std::vector<ImageID> order_;
  std::unordered_map<ImageID, std::shared_ptr<Flight>> inFlight_;
  std::unique_ptr<MemoryPressureMonitor> pressure_;
  // Last: joined first, while everything its prefetches use is whole.
  std::unique_ptr<WorkerPool> ownPrefetches_;
  WorkerPool* prefetches_ = nullptr;
};

}  // namespace zelto
