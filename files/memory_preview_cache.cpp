/*
 * Pairs a recency list that owns the entries with a hash map from key to list node; both change
 * together under the lock, and `bytes_` stays the sum of the held costs. A hit moves its node to
 * the front, an insert adds one there, and eviction takes from the back.
 */
#include "files/memory_preview_cache.h"

namespace zelto {

MemoryPreviewCache::MemoryPreviewCache(std::int64_t costLimit) : costLimit_(costLimit) {}

std::optional<MemoryPreviewCache::Entry> MemoryPreviewCache::lookup(
    const PreviewKey& key, std::optional<SourceStamp> stamp) {
  std::lock_guard guard(lock_);
  auto it = nodes_.find(key);
  // A stale stamp counts as a miss, and the entry keeps its place in the recency order.
  if (it == nodes_.end() || (stamp && it->second->second.stamp != *stamp)) {
    ++misses_;
    return std::nullopt;
  }
  ++hits_;
  // Splicing relinks the node without invalidating iterators, so those stored in `nodes_` stay
  // valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

void MemoryPreviewCache::insert(const PreviewKey& key, ImageRef image, SourceStamp stamp,
                                bool isUndersized) {
  std::int64_t cost = image ? image->bytesPerRow() * image->height() : 0;
  if (cost < 1) cost = 1;
  // Evicted images are released after the lock, so freeing pixels never
  // lengthens the critical section.
  Order released;
  {
    std::lock_guard guard(lock_);
    if (auto it = nodes_.find(key); it != nodes_.end()) {
      bytes_ -= it->second->second.cost;
      released.splice(released.end(), order_, it->second);
      nodes_.erase(it);
    }
    order_.emplace_front(key, Entry{std::move(image), stamp, isUndersized, cost});
    nodes_[key] = order_.begin();
    bytes_ += cost;
    // The size test keeps the newest entry even when it alone is over the limit.
    while (bytes_ > costLimit_ && order_.size() > 1) {
      auto last = std::prev(order_.end());
      bytes_ -= last->second.cost;
      nodes_.erase(last->first);
      released.splice(released.end(), order_, last);
    }
  }
}

bool MemoryPreviewCache::contains(const PreviewKey& key) const {
  std::lock_guard guard(lock_);
  return nodes_.count(key) != 0;
}

void MemoryPreviewCache::removeAll() {
  // Declared before the guard and therefore destroyed after it: the images are freed once the lock
  // is released.
  Order released;
  std::lock_guard guard(lock_);
  nodes_.clear();
  released.swap(order_);
  bytes_ = 0;
}

std::int64_t MemoryPreviewCache::count() const {
  std::lock_guard guard(lock_);
  return static_cast<std::int64_t>(nodes_.size());
}

std::int64_t MemoryPreviewCache::usedBytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

std::pair<std::int64_t, std::int64_t> MemoryPreviewCache::counters() const {
  std::lock_guard guard(lock_);
  return {hits_, misses_};
}

}  // namespace zelto
