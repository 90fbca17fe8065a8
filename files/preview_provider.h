// files/preview_provider.h: the one place previews come from.
//
// A request is answered from the memory cache, else the disk cache, else
// made from the JPEG preview embedded in the RAW file (sensor data is never
// decoded here). Concurrent requests for one key share one flight: one job
// on the `PreviewScheduler`, promoted when a more urgent caller joins;
// callers that give up (their stop token fires) are released at once, and a
// queued job nobody waits for any more is cancelled. Versions of files that
// have no usable embedded preview are remembered (per key and stamp) and
// answered `unavailable` without work until the file changes. Prefetch
// starts keep-alive flights around what is on screen and cancels queued
// ones no longer wanted. A file being imported can have its picture made
// ahead (`prepare`), before its catalog id exists. Edited renditions are never generated here: the
// develop session renders them and hands them in with `storeEdited`; so
// is the picture of a file without an embedded preview (`storeRendered`). A
// generated preview goes to memory before its callers resume, and to disk
// behind them (`DiskPreviewCache::storeLater`).
//
// The jobs run on the provider's own threads (as many as its concurrency),
// never on the shared worker pool: long decodes then take no worker from
// the pool's short tasks, and a pool task may wait in `preview`, since what
// it waits for never needs a worker of the pool.
//
// The provider's own state (flights, unavailable, tokens) sits behind one
// lock that is never held while waiting or while resuming callers; the
// caches and the scheduler guard themselves. `preview` blocks its caller:
// run it off the GUI thread. The provider must outlive its callers' calls;
// jobs that finish after it is gone drop their outcome (they still fill
// the caches). Its end waits for a prefetch's look at one file at most,
// never for the files still to be looked at.
//
// Example:
//   auto disk = std::make_shared<DiskPreviewCache>(DiskPreviewCache::defaultDirectory());
//   PreviewProvider provider(std::make_shared<LibRawDecoder>(), disk,
//                            MemoryPreviewCache::libraryCostLimit);
//   auto result = provider.preview(request, stopToken);   // nullopt: no answer
//   if (result && result->isReady()) show(result->image().image);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "files/disk_preview_cache.h"
#include "files/memory_preview_cache.h"
#include "files/preview_types.h"
#include "raw/raw_decoder.h"

namespace zelto {

class WorkerPool;

class PreviewProvider {
 public:
  /// `maxConcurrency` absent: `PreviewScheduler::previewConcurrency()`.
  PreviewProvider(std::shared_ptr<const RawDecoder> decoder,
                  std::shared_ptr<DiskPreviewCache> disk, std::int64_t memoryCostLimit,
                  std::optional<std::int64_t> maxConcurrency = std::nullopt);
  ~PreviewProvider();
  PreviewProvider(const PreviewProvider&) = delete;
  PreviewProvider& operator=(const PreviewProvider&) = delete;

  /// The memory cache's image of the key in any version; never reads the
  /// disk or starts work. Callable from the GUI thread.
  ImageRef cachedImage(ImageID imageID, std::uint64_t recipeHash, PreviewTier tier);
  /// The same, with whether it is smaller than the tier asks (a camera's
  /// small embedded preview); nullopt when memory does not hold it.
  std::optional<PreviewImage> cachedPreview(ImageID imageID, std::uint64_t recipeHash, PreviewTier tier);

  /// The preview of `request`; nullopt when cancelled (`stop` fired, before
  /// or while waiting), when generation failed, or when the file cannot be
  /// read and nothing is cached. A request from the caches only is
  /// answered as `storedPreview` answers its key.
  std::optional<PreviewResult> preview(const PreviewRequest& request,
                                       std::stop_token stop = {});

  /// What the caches hold of `key` in any version (memory, else disk, which
  /// is then kept in memory under the stamp it was stored with), without
  /// touching the photo's file: for a photo whose original cannot be read
  /// now. Blocks on the disk cache: run it off the GUI thread.
  std::optional<PreviewResult> storedPreview(const PreviewKey& key);

  /// Starts making the unedited `tier` picture of a file that has no
  /// catalog id yet (a file being imported), so that the first `preview` of
  /// that file and tier takes it instead of starting over, when the file's
  /// stamp is still the one the work began with. Returns at once and
  /// touches no file; a picture nobody asks for within 10 s is dropped, and
  /// at most 8 are kept.
  void prepare(const std::filesystem::path& file, PreviewTier tier);

  /// Stores an edited rendition (`recipeHash` ≠ 0) in both caches at every
  /// tier (fit, grid, thumb), scaled down where larger. False for hash 0 or
  /// an unreadable file.
  bool storeEdited(const ImageRef& image, ImageID imageID, std::uint64_t recipeHash,
                   const std::filesystem::path& fileURL);

  /// Stores the unedited rendition (recipe hash 0) of a file without a
  /// usable embedded preview, rendered from its RAW data elsewhere, in both
  /// caches at every tier under the file's current stamp, as `storeEdited`
  /// does; the file's `unavailable` marks are dropped, so that later
  /// requests find it on disk once memory has let it go. False for an
  /// unreadable file or no image.
  bool storeRendered(const ImageRef& image, ImageID imageID, const std::filesystem::path& fileURL);

  /// Replaces the prefetch set; returns at once, work continues behind. A
  /// request from the caches only takes into memory what the disk cache
  /// holds of its key, and reads nothing of its file.
  void prefetch(std::vector<PreviewRequest> requests);
  void holdBackground(double seconds);

  /// Empties both caches and forgets files without previews; flights in
  /// progress still complete.
  void clearAll();
  void clearMemory();
  /// Bytes of the disk cache's files (reads its index on first use).
  std::int64_t diskUsage();

  /// Hits and misses of both caches since the previous drain.
  PreviewCacheStats drainStats();
  PreviewCacheStats cacheStats() { return drainStats(); }

  /// Diagnostics: flights in progress, a flight's priority, and how many
  /// requests wait for it (none when there is no such flight).
  std::size_t flightCount() const;
  std::optional<PreviewPriority> flightPriority(const PreviewKey& key) const;
  std::size_t flightWaiters(const PreviewKey& key) const;
  /// Pictures made ahead (`prepare`) that no request has taken yet.
  std::size_t preparedCount() const;
  /// Waits until every prefetch call made so far has been applied.
  void waitForPrefetch();

  struct Core;

 private:
  bool storeTiers(const ImageRef& image, ImageID imageID, std::uint64_t recipeHash, const SourceStamp& stamp);

  // The jobs' threads, outside the core: a job may hold the core's last
  // reference, and the threads must not be joined from one of their own.
  // Declared first, so they are joined after the core has stopped the
  // scheduler.
  std::unique_ptr<WorkerPool> jobs_;
  std::shared_ptr<Core> core_;
};

}  // namespace zelto
