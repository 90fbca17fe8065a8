// files/memory_preview_cache.h: decoded previews held in memory.
//
// A least-recently-used cache keyed by `PreviewKey` and bounded by the
// bytes of the images it holds (bytes per row × height, at least 1 per
// entry), so the grid, filmstrip and loupe get what they asked for a moment
// ago without touching the disk. Each entry remembers the `SourceStamp` it
// was made from; a lookup with a stamp refuses an older version (and leaves
// it in place until replaced or evicted). Eviction runs from the least
// recently used end and never takes the entry being inserted. One lock
// guards everything and is never held while calling out; every member is
// safe from any thread. The library creates it with 268,435,456 bytes.
//
// Example:
//   MemoryPreviewCache cache(256 << 20);
//   cache.insert(key, image, stamp, false);
//   if (auto e = cache.lookup(key, stamp)) show(e->image);
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "files/preview_types.h"

namespace zelto {

class MemoryPreviewCache {
 public:
  struct Entry {
    ImageRef image;
    SourceStamp stamp;
    bool isUndersized = false;
    std::int64_t cost = 1;
  };

  static constexpr std::int64_t libraryCostLimit = 268'435'456;

  explicit MemoryPreviewCache(std::int64_t costLimit);
  MemoryPreviewCache(const MemoryPreviewCache&) = delete;
  MemoryPreviewCache& operator=(const MemoryPreviewCache&) = delete;

  /// The entry of `key` when held and (with a stamp) of that version; a hit
  /// makes it the most recently used. Counts a hit or a miss.
  std::optional<Entry> lookup(const PreviewKey& key,
                              std::optional<SourceStamp> stamp = std::nullopt);
  /// Replaces any entry of `key`, then evicts least recently used entries
  /// while over the limit (never this one).
  void insert(const PreviewKey& key, ImageRef image, SourceStamp stamp, bool isUndersized);
  /// Held in any version; counts nothing, moves nothing.
  bool contains(const PreviewKey& key) const;
  /// Drops every entry; the counters stay.
  void removeAll();
  std::int64_t count() const;
  std::int64_t usedBytes() const;
  /// (hits, misses) since creation.
  std::pair<std::int64_t, std::int64_t> counters() const;

 private:
  using Order = std::list<std::pair<PreviewKey, Entry>>;  // front: most recent
  mutable std::mutex lock_;
  Order order_;
  std::unordered_map<PreviewKey, Order::iterator> nodes_;
  std::int64_t bytes_ = 0;
  std::int64_t hits_ = 0;
  std::int64_t misses_ = 0;
  const std::int64_t costLimit_;
};

}  // namespace zelto
