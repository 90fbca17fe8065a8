/*
 * Keeps idle textures in one list per key and asks the device for more when a list runs short.
 * acquire tries takeFree first, recycle files a texture under the key read from the texture
 * itself, and trim and drain discard. Textures in use are not tracked: they leave their list when
 * handed out and return only through recycle.
 */
#include "render/texture_pool.h"

namespace zelto {

std::shared_ptr<Texture> TexturePool::takeFree(int width, int height, PixelFormat format, std::uint32_t usage,
                                               StorageMode storage) {
  Key key{width, height, static_cast<std::uint32_t>(format), usage, static_cast<std::uint32_t>(storage)};
  std::lock_guard lock(lock_);
  auto it = free_.find(key);
  // A key stays in the map after its last texture is taken, so an empty list has to count as a
  // miss too.
  if (it == free_.end() || it->second.empty()) return nullptr;
  std::shared_ptr<Texture> t = std::move(it->second.back());
  it->second.pop_back();
  return t;
}

bool TexturePool::reserve(int width, int height, PixelFormat format, std::uint32_t usage, StorageMode storage,
                          std::size_t count) {
  Key key{width, height, static_cast<std::uint32_t>(format), usage, static_cast<std::uint32_t>(storage)};
  // The lock is dropped while the device works, so the list is counted afresh on each turn; other
  // threads may have taken or returned textures meanwhile. On failure, those already made stay
  // free for later use.
  for (;;) {
    {
      std::lock_guard lock(lock_);
      auto it = free_.find(key);
      if (it != free_.end() && it->second.size() >= count) return true;
    }
    std::shared_ptr<Texture> t = device_->makeTexture({format, width, height, usage, storage});
    if (!t) return false;
    std::lock_guard lock(lock_);
    ++allocations_;
    free_[key].push_back(std::move(t));
  }
}

std::shared_ptr<Texture> TexturePool::acquire(int width, int height, PixelFormat format, std::uint32_t usage,
                                              StorageMode storage) {
  if (auto t = takeFree(width, height, format, usage, storage)) return t;
  std::shared_ptr<Texture> t = device_->makeTexture({format, width, height, usage, storage});
  if (!t) return nullptr;
  std::lock_guard lock(lock_);
  ++allocations_;
  return t;
}

void TexturePool::recycle(std::shared_ptr<Texture> t) {
  if (!t) return;
  // The key must be built before the move below empties t.
  Key key{t->width(), t->height(), static_cast<std::uint32_t>(t->pixelFormat()), t->usage(),
          static_cast<std::uint32_t>(t->storageMode())};
  std::lock_guard lock(lock_);
  free_[key].push_back(std::move(t));
}

void TexturePool::recycleInto(const std::weak_ptr<TexturePool>& pool, std::vector<std::shared_ptr<Texture>>& textures) {
  // The locked pointer keeps the pool alive until the loop ends.
  if (auto p = pool.lock()) {
    for (auto& t : textures) p->recycle(std::move(t));
  }
  textures.clear();
}

std::size_t TexturePool::pooledBytes() const {
  std::lock_guard lock(lock_);
  std::size_t bytes = 0;
  for (const auto& [key, list] : free_) {
    for (const auto& t : list) bytes += t->allocatedSize();
  }
  return bytes;
}

void TexturePool::trim(std::size_t limit) {
  // Locals are destroyed in reverse order, so this has to be declared before the guard for the
  // mutex to be free when the textures go.
  std::vector<std::shared_ptr<Texture>> dropped;  // released after the lock
  std::lock_guard lock(lock_);
  std::size_t bytes = 0;
  for (const auto& [key, list] : free_) {
    for (const auto& t : list) bytes += t->allocatedSize();
  }
  while (bytes > limit) {
    std::vector<std::shared_ptr<Texture>>* chosen = nullptr;
    for (auto& [key, list] : free_) {
      if (list.empty()) continue;
      // On a tie the list that comes first in key order stays chosen.
      if (!chosen || list.front()->allocatedSize() > chosen->front()->allocatedSize()) chosen = &list;
    }
    if (!chosen) break;
    bytes -= chosen->back()->allocatedSize();
    dropped.push_back(std::move(chosen->back()));
    chosen->pop_back();
  }
}

void TexturePool::drain() {
  std::map<Key, std::vector<std::shared_ptr<Texture>>> dropped;
  std::lock_guard lock(lock_);
  // The swap only exchanges the maps, so the lock is held briefly and the textures are destroyed
  // after it.
  dropped.swap(free_);
}

std::int64_t TexturePool::allocations() const {
  std::lock_guard lock(lock_);
  return allocations_;
}

}  // namespace zelto
