// render/texture_pool.h: textures kept for reuse, by exact description.
//
// Frames need many intermediate textures whose sizes and formats repeat
// from frame to frame; the pool hands back a free texture of the same key
// instead of asking the device for a new one. Free lists are last in, first
// out. Only `trim` and `drain` shrink the pool; the memory budget trims it
// after each frame. Every member is safe from any thread; textures are
// created outside the pool's lock. When the runtime's lock is also needed it
// is taken first. Completion handlers, which run on the render thread and
// may outlive the pool's owner, hold it through `weak_from_this()`.
//
// Example:
//   TexturePool pool(device);
//   auto t = pool.acquire(64, 48, PixelFormat::rgba16Float,
//                         usageShaderRead | usageShaderWrite, StorageMode::privateStorage);
//   pool.recycle(t);       // the next acquire of that key returns t
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gpu/device.h"

namespace zelto {

class TexturePool : public std::enable_shared_from_this<TexturePool> {
 public:
  struct Key {
    int w = 0;
    int h = 0;
    std::uint32_t format = 0;   // PixelFormat raw value
    std::uint32_t usage = 0;    // TextureUsage bits
    std::uint32_t storage = 0;  // StorageMode raw value
    auto operator<=>(const Key&) const = default;
  };

  explicit TexturePool(std::shared_ptr<Device> device) : device_(std::move(device)) {}

  /// The most recently recycled free texture of the key, else a new one
  /// (counted in `allocations`); nullptr when the device cannot make it.
  std::shared_ptr<Texture> acquire(int width, int height, PixelFormat format, std::uint32_t usage,
                                   StorageMode storage);
  /// A free texture of the description, or nullptr when there is none;
  /// never makes one. For textures that leave the pool for good (a source
  /// the caller keeps) but may have been made ahead by `reserve`.
  std::shared_ptr<Texture> takeFree(int width, int height, PixelFormat format, std::uint32_t usage,
                                    StorageMode storage);
  /// Makes free textures of the description (counted in `allocations`)
  /// until there are `count`, so that work known to come finds them; false
  /// when the device cannot make one. Blocks while the device makes them.
  bool reserve(int width, int height, PixelFormat format, std::uint32_t usage, StorageMode storage,
               std::size_t count = 1);
  /// Returns `t` to the free list of its own description.
  void recycle(std::shared_ptr<Texture> t);
  /// Recycles every texture of `textures` into `pool` when it still exists,
  /// else releases them; `textures` is left empty.
  static void recycleInto(const std::weak_ptr<TexturePool>& pool, std::vector<std::shared_ptr<Texture>>& textures);
  /// Bytes of all free textures.
  std::size_t pooledBytes() const;
  /// Drops free textures, largest oldest-in-list first, until the pooled
  /// bytes are at most `limit`. Takes the pool's lock itself (the caller
  /// holds the runtime's lock, which comes first).
  void trim(std::size_t limit);
  /// Empties every free list; `allocations` is unchanged.
  void drain();
  /// Textures the pool has created since it was made; never decreases.
  std::int64_t allocations() const;

 private:
  std::shared_ptr<Device> device_;
  mutable std::mutex lock_;
  std::map<Key, std::vector<std::shared_ptr<Texture>>> free_;
  std::int64_t allocations_ = 0;
};

}  // namespace zelto
