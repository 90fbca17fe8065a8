/*
 * Runs the texture pool on the default device and follows two figures, textures created and bytes
 * lying free. Each test gets a new pool from the fixture. get asks for rgba32Float, 16 bytes a
 * pixel, so the expected totals are width x height x 16.
 */
#include "render/texture_pool.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

constexpr std::uint32_t kRW = usageShaderRead | usageShaderWrite;

class TexturePoolTest : public testing::Test {
 protected:
  std::shared_ptr<Device> device = Device::createDefault();
  // Must stay below device, because members are initialised in declaration order and the pool
  // copies that pointer.
  TexturePool pool{device};
  std::shared_ptr<Texture> get(int w, int h, std::uint32_t usage = kRW) {
    return pool.acquire(w, h, PixelFormat::rgba32Float, usage, StorageMode::privateStorage);
  }
};

TEST_F(TexturePoolTest, ReusesByExactKeyLastInFirstOut) {
  auto a = get(8, 8);
  auto b = get(8, 8);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pool.allocations(), 2);
  pool.recycle(a);
  pool.recycle(b);
  EXPECT_EQ(pool.pooledBytes(), 2u * 8 * 8 * 16);
  // The returned pointer is dropped, not recycled, so b leaves the pool here and the next call has
  // to find a.
  EXPECT_EQ(get(8, 8), b);  // the latest returned comes back first
  EXPECT_EQ(get(8, 8), a);
  EXPECT_EQ(pool.allocations(), 2);

  // Any differing field makes a different key: read-only is not read-write.
  pool.recycle(get(4, 4, usageShaderRead));
  EXPECT_EQ(pool.allocations(), 3);
  auto rw = get(4, 4);
  EXPECT_EQ(rw->usage(), kRW);
  EXPECT_EQ(pool.allocations(), 4);
  // The device refuses a texture beyond its size limit. acquire counts only after success, so the
  // total stays at 4.
  EXPECT_FALSE(pool.acquire(device->maxTextureSize() + 1, 1, PixelFormat::r8Unorm, kRW, StorageMode::shared));
  EXPECT_EQ(pool.allocations(), 4);
}

TEST_F(TexturePoolTest, ReserveTopsUpFreeTexturesAndTakeFreeNeverMakesOne) {
  EXPECT_FALSE(pool.takeFree(8, 8, PixelFormat::rgba32Float, kRW, StorageMode::privateStorage));
  pool.recycle(get(8, 8));
  // One texture is already free, so asking for 3 makes just two more.
  ASSERT_TRUE(pool.reserve(8, 8, PixelFormat::rgba32Float, kRW, StorageMode::privateStorage, 3));
  EXPECT_EQ(pool.allocations(), 3);  // the free one counted
  EXPECT_TRUE(pool.reserve(8, 8, PixelFormat::rgba32Float, kRW, StorageMode::privateStorage, 2));
  EXPECT_EQ(pool.allocations(), 3);
  // Each texture taken is let go without being recycled, which leaves the list empty for the check
  // that follows.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.takeFree(8, 8, PixelFormat::rgba32Float, kRW, StorageMode::privateStorage));
  EXPECT_FALSE(pool.takeFree(8, 8, PixelFormat::rgba32Float, kRW, StorageMode::privateStorage));
  EXPECT_FALSE(pool.reserve(device->maxTextureSize() + 1, 1, PixelFormat::r8Unorm, kRW, StorageMode::shared));
  EXPECT_EQ(pool.allocations(), 3);
}

// Sizes keep the ratio of two large and one small texture (4 : 1).
TEST_F(TexturePoolTest, TrimDropsFromTheLargestOldestFirstAndDrainEmpties) {
  const std::size_t big = 64 * 64 * 16, small = 32 * 32 * 16;
  auto a1 = get(64, 64), a2 = get(64, 64), b = get(32, 32);
  pool.recycle(a1);
  pool.recycle(a2);
  pool.recycle(b);
  pool.trim(2 * big + small);  // at the limit: nothing goes
  EXPECT_EQ(pool.pooledBytes(), 2 * big + small);
  // 147456 bytes are free and the limit is 81920, so dropping one big texture of 65536 meets it
  // exactly.
  pool.trim(big + small);
  EXPECT_EQ(pool.pooledBytes(), big + small);
  pool.trim(small);
  EXPECT_EQ(pool.pooledBytes(), small);  // the other big one went before the small one
  EXPECT_EQ(get(32, 32), b);
  pool.recycle(b);
  pool.trim(0);
  EXPECT_EQ(pool.pooledBytes(), 0u);

  pool.recycle(get(16, 16));
  const auto before = pool.allocations();
  pool.drain();
  EXPECT_EQ(pool.pooledBytes(), 0u);
  (void)get(16, 16);
  // The drained 16 x 16 texture cannot come back, so the same request has to create and count
  // another.
  EXPECT_EQ(pool.allocations(), before + 1);
}

}  // namespace
}  // namespace zelto
